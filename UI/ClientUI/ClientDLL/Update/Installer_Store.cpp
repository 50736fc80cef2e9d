#include "Installer_Store.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "Update_Master.h"
#include "qvplatform/win_kernel.h"
#include "qvplatform/win_process.h"

namespace
{
namespace fs = std::filesystem;

// A path held in a buffer of 260 characters with its terminating zero.
bool Fits(const std::string& path)
{
    return !path.empty() && path.size() < MAX_PATH;
}

std::string Fallback_Folder()
{
    char temp[MAX_PATH + 1];
    const DWORD length = GetTempPathA(sizeof(temp), temp);
    if (length == 0 || length >= sizeof(temp))
        return std::string();
    return std::string(temp, length) + "Kovrin/Temp/";
}

// The name can be taken by a rename: free, or an earlier file's.
bool Replaceable(const std::string& path)
{
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    return status.type() == fs::file_type::not_found || status.type() == fs::file_type::regular;
}

std::string Temporary_Name(const std::string& path)
{
    // (snprintf, not std::to_string: its digit table would be exported.)
    char suffix[32];
    std::snprintf(suffix, sizeof(suffix), ".%lu.part", static_cast<unsigned long>(GetCurrentProcessId()));
    return path + suffix;
}

bool Write_New(const std::string& temporary, const unsigned char* data, ESL_UINT32 length)
{
    std::error_code ignored;
    fs::remove(temporary, ignored);
    // "x": a name that appeared meanwhile (a link planted there) is not
    // followed.
    FILE* file = std::fopen(temporary.c_str(), "wbx");
    if (file == nullptr)
        return false;
    fs::permissions(temporary, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ignored);
    bool ok = length == 0 || std::fwrite(data, 1, length, file) == length;
    ok = std::fclose(file) == 0 && ok;
    if (!ok)
        fs::remove(temporary, ignored);
    return ok;
}

} // namespace

namespace Installer_Store
{

std::string local_path(const char* local_name)
{
    const std::string executable = Current_Executable_Path();
    if (executable.empty())
        return std::string();
    const size_t slash = executable.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : executable.substr(0, slash + 1);
    const std::string path = folder + (local_name ? local_name : "");
    return Fits(path) ? path : std::string();
}

bool write_file(const std::string& path, const unsigned char* data, ESL_UINT32 length)
{
    const std::string temporary = Temporary_Name(path);
    if (!Write_New(temporary, data, length))
        return false;
    std::error_code error;
    fs::rename(temporary, path, error);
    if (!error)
        return true;
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return false;
}

Stored store(const std::string& path, const unsigned char* data, ESL_UINT32 length)
{
    if (Replaceable(path) && Write_New(Temporary_Name(path), data, length))
        return Stored{Temporary_Name(path), path};
    const std::string folder = Fallback_Folder();
    if (folder.empty())
        return Stored{};
    const std::string fallback = folder + fs::path(path).filename().string();
    if (!Fits(fallback))
        return Stored{};
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        return Stored{};
    if (Replaceable(fallback) && Write_New(Temporary_Name(fallback), data, length))
        return Stored{Temporary_Name(fallback), fallback};
    return Stored{};
}

} // namespace Installer_Store

// Shared libraries loaded at run time, over the dynamic loader.

#include "qvplatform/win_kernel.h"

#include <dlfcn.h>
#include <link.h>
#include <string.h>
#include <sys/stat.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace
{

// The loader's handles that LoadLibraryA gave out, with how many loads each
// still holds: FreeLibrary of anything else fails instead of handing the
// loader a pointer it never made.
struct Loaded_Modules
{
    std::mutex lock;
    std::map<void*, unsigned> counts;
};

Loaded_Modules& loaded_modules()
{
    static Loaded_Modules* modules = new Loaded_Modules;   // outlives every static destructor
    return *modules;
}

// The folders the dynamic loader searches for a library the program loads
// by name: its run path, LD_LIBRARY_PATH and the system folders, in the
// loader's order (dlinfo of the program itself).
std::vector<std::string> loader_folders()
{
    std::vector<std::string> folders;
    void* program = dlopen(nullptr, RTLD_NOW);
    if (program == nullptr)
        return folders;
    Dl_serinfo size;
    if (dlinfo(program, RTLD_DI_SERINFOSIZE, &size) == 0 && size.dls_size >= sizeof(Dl_serinfo))
    {
        std::unique_ptr<unsigned char[]> storage(new unsigned char[size.dls_size]);
        auto* info = reinterpret_cast<Dl_serinfo*>(storage.get());
        // The count and the size the first call gave tell the second how
        // much room there is.
        *info = size;
        if (dlinfo(program, RTLD_DI_SERINFO, info) == 0)
            for (unsigned i = 0; i < info->dls_cnt; ++i)
                if (info->dls_serpath[i].dls_name != nullptr && info->dls_serpath[i].dls_name[0] != '\0')
                    folders.push_back(info->dls_serpath[i].dls_name);
    }
    dlclose(program);
    return folders;
}

std::vector<std::string> split_folders(const char* path)
{
    std::vector<std::string> folders;
    std::string rest = path;
    size_t start = 0;
    while (start <= rest.size())
    {
        const size_t end = rest.find(':', start);
        const std::string folder = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!folder.empty())
            folders.push_back(folder);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return folders;
}

} // namespace

DWORD SearchPathA(LPCSTR path, LPCSTR file_name, LPCSTR extension, DWORD buffer_length, LPSTR buffer,
                  LPSTR* file_part)
{
    if (file_name == nullptr || file_name[0] == '\0' || (buffer == nullptr && buffer_length != 0))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string name = file_name;
    if (extension != nullptr && name.find('.') == std::string::npos)
        name += extension;
    std::vector<std::string> folders;
    if (path != nullptr)
        folders = split_folders(path);
    else
    {
        char program[4096];
        const DWORD n = GetModuleFileNameA(nullptr, program, sizeof(program));
        if (n > 0 && n < sizeof(program))
        {
            std::string own(program, n);
            const size_t slash = own.rfind('/');
            if (slash != std::string::npos)
                folders.push_back(slash == 0 ? "/" : own.substr(0, slash));
        }
        for (std::string& folder : loader_folders())
            folders.push_back(std::move(folder));
    }
    for (const std::string& folder : folders)
    {
        const std::string candidate = folder.back() == '/' ? folder + name : folder + "/" + name;
        struct stat info;
        if (stat(candidate.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        if (candidate.size() + 1 > buffer_length)
        {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return static_cast<DWORD>(candidate.size() + 1);
        }
        memcpy(buffer, candidate.c_str(), candidate.size() + 1);
        if (file_part != nullptr)
            *file_part = buffer + candidate.rfind('/') + 1;
        return static_cast<DWORD>(candidate.size());
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
}

HMODULE LoadLibraryA(LPCSTR file_name)
{
    if (file_name == nullptr || file_name[0] == '\0')
    {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    void* handle = dlopen(file_name, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    Loaded_Modules& modules = loaded_modules();
    std::lock_guard<std::mutex> guard(modules.lock);
    ++modules.counts[handle];
    return static_cast<HMODULE>(handle);
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name)
{
    if (module == nullptr)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (name == nullptr)
    {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    {
        Loaded_Modules& modules = loaded_modules();
        std::lock_guard<std::mutex> guard(modules.lock);
        if (modules.counts.find(module) == modules.counts.end())
        {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
    }
    void* symbol = dlsym(module, name);
    if (symbol == nullptr)
    {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(symbol);
}

BOOL FreeLibrary(HMODULE module)
{
    Loaded_Modules& modules = loaded_modules();
    {
        std::lock_guard<std::mutex> guard(modules.lock);
        auto found = module != nullptr ? modules.counts.find(module) : modules.counts.end();
        if (found == modules.counts.end())
        {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        if (--found->second == 0)
            modules.counts.erase(found);
    }
    // Outside the lock: unloading runs the library's static destructors,
    // which may load or free libraries themselves.
    dlclose(module);
    return TRUE;
}

HMODULE QvModuleOfAddress(const void* address)
{
    Dl_info info;
    if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fname == nullptr)
        return nullptr;
    // RTLD_NOLOAD only finds a library that is loaded already; the count it
    // adds goes back at once, so the caller holds no load.
    void* handle = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr)
        return nullptr;
    dlclose(handle);
    return static_cast<HMODULE>(handle);
}

#include "Download_File.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "ESL_Exception.h"

namespace
{

std::atomic<unsigned> temporary_count{0};

// The path a write to name lands on: a link's target when name is one.
std::string Resolved(const std::string& name)
{
    struct stat link;
    if (lstat(name.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
        return name;
    char real[PATH_MAX];
    // A dangling link: the rename replaces the link itself, like a
    // create through it would make the missing file.
    return realpath(name.c_str(), real) != nullptr ? std::string(real) : name;
}

std::string Folder_Of(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return std::string();
    return path.substr(0, slash + 1);
}

std::string Base_Of(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

Download_File::Download_File(const char* name, const char* mode)
{
    if (name == nullptr)
        throw ESL_Exception("Unable to open file %s", "");
    target_ = Resolved(name);
    struct stat existing;
    const bool exists = stat(target_.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode))
    {
        file_ = std::fopen(target_.c_str(), mode);
        if (file_ == nullptr)
            throw ESL_Exception("Unable to open file %s", name);
        return;
    }
    // O_EXCL: a name planted meanwhile (a link) is never followed.
    const std::string stem = Folder_Of(target_) + "." + Base_Of(target_) + ".";
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt)
    {
        char suffix[48];
        std::snprintf(suffix, sizeof(suffix), "%ld-%u.part", static_cast<long>(getpid()), temporary_count++);
        temporary_ = stem + suffix;
        fd = open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd >= 0 && exists)
        (void)fchmod(fd, existing.st_mode & 07777);
    if (fd >= 0)
        file_ = fdopen(fd, mode);
    if (file_ == nullptr)
    {
        if (fd >= 0)
        {
            close(fd);
            unlink(temporary_.c_str());
        }
        throw ESL_Exception("Unable to open file %s", name);
    }
}

Download_File::~Download_File()
{
    if (file_ == nullptr)
        return;
    std::fclose(file_);
    if (!temporary_.empty())
        unlink(temporary_.c_str());
}

bool Download_File::commit()
{
    std::FILE* file = file_;
    file_ = nullptr;
    const bool closed = std::fclose(file) == 0;
    if (temporary_.empty())
        return closed;
    if (closed && rename(temporary_.c_str(), target_.c_str()) == 0)
        return true;
    unlink(temporary_.c_str());
    return false;
}

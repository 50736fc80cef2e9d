// Program start, signature check and temporary folder (qvplatform/win_process.h).

#include "qvplatform/win_process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "qvplatform/win_kernel.h"

extern char** environ;

namespace
{

const char* const gpgv_program = "/usr/bin/gpgv";

DWORD Error_From_Errno(int error)
{
    switch (error)
    {
    case ENOENT:
    case ENOTDIR:
        return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
        return ERROR_ACCESS_DENIED;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    default:
        return static_cast<DWORD>(error);
    }
}

// The child's descriptors: standard input on /dev/null, output on out (or
// /dev/null when -1), error on /dev/null, nothing else.
class Child_Files final
{
public:
    explicit Child_Files(int out)
    {
        ok_ = posix_spawn_file_actions_init(&actions_) == 0;
        if (!ok_)
            return;
        ok_ = posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0) == 0 &&
              (out >= 0 ? posix_spawn_file_actions_adddup2(&actions_, out, 1)
                        : posix_spawn_file_actions_addopen(&actions_, 1, "/dev/null", O_WRONLY, 0)) == 0 &&
              posix_spawn_file_actions_addopen(&actions_, 2, "/dev/null", O_WRONLY, 0) == 0 &&
              posix_spawn_file_actions_addclosefrom_np(&actions_, 3) == 0;
    }
    ~Child_Files() { posix_spawn_file_actions_destroy(&actions_); }
    bool ok() const { return ok_; }
    const posix_spawn_file_actions_t* get() const { return &actions_; }

    Child_Files(const Child_Files&) = delete;
    Child_Files& operator=(const Child_Files&) = delete;

private:
    posix_spawn_file_actions_t actions_;
    bool ok_ = false;
};

// Default signal handling and an empty mask, optionally a new group.
class Child_Attributes final
{
public:
    explicit Child_Attributes(bool own_group)
    {
        ok_ = posix_spawnattr_init(&attributes_) == 0;
        if (!ok_)
            return;
        sigset_t all, none;
        sigfillset(&all);
        sigemptyset(&none);
        short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
        if (own_group)
            flags |= POSIX_SPAWN_SETPGROUP;
        ok_ = posix_spawnattr_setsigdefault(&attributes_, &all) == 0 &&
              posix_spawnattr_setsigmask(&attributes_, &none) == 0 &&
              posix_spawnattr_setpgroup(&attributes_, 0) == 0 && posix_spawnattr_setflags(&attributes_, flags) == 0;
    }
    ~Child_Attributes() { posix_spawnattr_destroy(&attributes_); }
    bool ok() const { return ok_; }
    const posix_spawnattr_t* get() const { return &attributes_; }

    Child_Attributes(const Child_Attributes&) = delete;
    Child_Attributes& operator=(const Child_Attributes&) = delete;

private:
    posix_spawnattr_t attributes_;
    bool ok_ = false;
};

bool Has_Line(const std::string& status, const char* prefix, int* count)
{
    *count = 0;
    const std::string wanted = std::string("[GNUPG:] ") + prefix;
    size_t at = 0;
    while (at < status.size())
    {
        size_t end = status.find('\n', at);
        if (end == std::string::npos)
            end = status.size();
        const std::string line = status.substr(at, end - at);
        if (line.compare(0, wanted.size(), wanted) == 0 &&
            (line.size() == wanted.size() || line[wanted.size()] == ' '))
            ++*count;
        at = end + 1;
    }
    return *count != 0;
}

} // namespace

DWORD GetTempPathA(DWORD size, LPSTR buffer)
{
    std::string folder;
    const char* cache = getenv("XDG_CACHE_HOME");
    const char* home = getenv("HOME");
    if (cache != nullptr && cache[0] == '/')
        folder = cache;
    else if (home != nullptr && home[0] == '/')
        folder = std::string(home) + "/.cache";
    else
        return 0;
    if (folder.back() != '/')
        folder += '/';
    if (buffer == nullptr || folder.size() + 1 > size)
        return static_cast<DWORD>(folder.size() + 1);
    memcpy(buffer, folder.c_str(), folder.size() + 1);
    return static_cast<DWORD>(folder.size());
}

BOOL QvStartProcess(LPCSTR path, LPDWORD process_id)
{
    return QvStartProcessWithArguments(path, nullptr, process_id);
}

BOOL QvStartProcessWithArguments(LPCSTR path, const char* const* arguments, LPDWORD process_id)
{
    if (path == nullptr || path[0] != '/')
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Child_Files files(-1);
    Child_Attributes attributes(true);
    if (!files.ok() || !attributes.ok())
    {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    std::vector<char*> argv{const_cast<char*>(path)};
    for (const char* const* word = arguments; word != nullptr && *word != nullptr; ++word)
        argv.push_back(const_cast<char*>(*word));
    argv.push_back(nullptr);
    pid_t child = 0;
    const int error = posix_spawn(&child, path, files.get(), attributes.get(), argv.data(), environ);
    if (error != 0)
    {
        SetLastError(Error_From_Errno(error));
        return FALSE;
    }
    // Nobody waits for the program; its end is collected here so that it
    // leaves no zombie behind.
    std::thread([child] {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR)
        {
        }
    }).detach();
    if (process_id != nullptr)
        *process_id = static_cast<DWORD>(child);
    return TRUE;
}

BOOL QvVerifyDetachedSignature(LPCSTR file, LPCSTR signature, LPCSTR keyring)
{
    if (file == nullptr || signature == nullptr || keyring == nullptr || keyring[0] != '/')
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int status_pipe[2];
    if (pipe2(status_pipe, O_CLOEXEC) != 0)
    {
        SetLastError(Error_From_Errno(errno));
        return FALSE;
    }
    Child_Files files(status_pipe[1]);
    Child_Attributes attributes(false);
    if (!files.ok() || !attributes.ok())
    {
        close(status_pipe[0]);
        close(status_pipe[1]);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    // "--" ends the options: names that begin with a dash stay names.
    std::vector<std::string> arguments = {gpgv_program, "--status-fd", "1", "--keyring", keyring,
                                          "--", signature, file};
    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    const int error = posix_spawn(&child, gpgv_program, files.get(), attributes.get(), argv.data(), environ);
    close(status_pipe[1]);
    if (error != 0)
    {
        close(status_pipe[0]);
        SetLastError(Error_From_Errno(error));
        return FALSE;
    }
    std::string status;
    char block[4096];
    for (;;)
    {
        const ssize_t n = read(status_pipe[0], block, sizeof(block));
        if (n > 0)
            status.append(block, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    close(status_pipe[0]);
    int exit_status = 0;
    while (waitpid(child, &exit_status, 0) < 0)
    {
        if (errno != EINTR)
        {
            exit_status = -1;
            break;
        }
    }
    int good = 0, valid = 0, count = 0;
    Has_Line(status, "GOODSIG", &good);
    Has_Line(status, "VALIDSIG", &valid);
    const bool bad = Has_Line(status, "BADSIG", &count) || Has_Line(status, "ERRSIG", &count) ||
                     Has_Line(status, "EXPSIG", &count) || Has_Line(status, "EXPKEYSIG", &count) ||
                     Has_Line(status, "REVKEYSIG", &count) || Has_Line(status, "PLAINTEXT", &count);
    const bool exited_well = exit_status != -1 && WIFEXITED(exit_status) && WEXITSTATUS(exit_status) == 0;
    if (good == 1 && valid == 1 && !bad && exited_well)
        return TRUE;
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
}

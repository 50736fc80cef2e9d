#include "qvplatform/login_lock.h"

#include "PrivateFolder.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace
{
std::string lock_folder()
{
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/')
        return std::string(runtime) + "/qvplatform-logins";
    return "/tmp/qvplatform-logins-" + std::to_string(static_cast<unsigned long>(geteuid()));
}

// A folder of our own, closed to others; false when it cannot be had or
// belongs to someone else.
bool prepare_folder(const std::string& folder)
{
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    return qvkernel::claim_private_folder(folder);
}

// Letters, digits, '-', '_' and '.' stay (a leading '.' does not); every
// other byte becomes %XX. A long name keeps its first part and gets the
// FNV-1a hash of the whole name, so the file name stays within NAME_MAX.
std::string file_name(const char* name)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char* p = name; *p != '\0'; ++p)
    {
        const unsigned char c = static_cast<unsigned char>(*p);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '_' || (c == '.' && p != name);
        if (plain)
            encoded += static_cast<char>(c);
        else
        {
            encoded += '%';
            encoded += hex[c >> 4];
            encoded += hex[c & 0x0F];
        }
    }
    constexpr size_t k_keep = 180;
    if (encoded.size() > k_keep)
    {
        uint64_t hash = 14695981039346656037ull;
        for (const char* p = name; *p != '\0'; ++p)
            hash = (hash ^ static_cast<unsigned char>(*p)) * 1099511628211ull;
        std::string tail;
        for (int shift = 60; shift >= 0; shift -= 4)
            tail += hex[(hash >> shift) & 0x0F];
        encoded = encoded.substr(0, k_keep) + "#" + tail;
    }
    return encoded + ".lock";
}
} // namespace

int QvAcquireLoginLock(const char* name, QV_LOGIN_LOCK* lock)
{
    if (lock == nullptr)
        return QV_LOGIN_LOCK_ERROR;
    *lock = QV_NO_LOGIN_LOCK;
    if (name == nullptr)
        return QV_LOGIN_LOCK_ERROR;
    const std::string folder = lock_folder();
    if (!prepare_folder(folder))
        return QV_LOGIN_LOCK_ERROR;
    const std::string path = folder + "/" + file_name(name);
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return QV_LOGIN_LOCK_ERROR;
    int result;
    do
        result = flock(fd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result != 0)
    {
        const int error = errno;
        close(fd);
        return error == EWOULDBLOCK ? QV_LOGIN_LOCK_BUSY : QV_LOGIN_LOCK_ERROR;
    }
    // The file stays: removing it while another process waits to open it
    // would let two holders lock two different files of the same name.
    *lock = fd;
    return QV_LOGIN_LOCK_HELD;
}

void QvReleaseLoginLock(QV_LOGIN_LOCK lock)
{
    if (lock == QV_NO_LOGIN_LOCK || lock < 0)
        return;
    close(static_cast<int>(lock)); // drops the flock with the last descriptor
}

int QvLoginLockFolder(char* buffer, int size)
{
    if (buffer == nullptr || size <= 0)
        return 0;
    const std::string folder = lock_folder();
    const size_t n = folder.size() < static_cast<size_t>(size - 1) ? folder.size() : static_cast<size_t>(size - 1);
    memcpy(buffer, folder.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

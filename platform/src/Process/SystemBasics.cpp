// Last error, clocks, thread and process ids, module path and code pages.

#include "qvplatform/win_kernel.h"

#include "StaticTls.h"

#include <errno.h>
#include <string.h>
#include <time.h>
#include <sched.h>
#include <unistd.h>
#include <sys/syscall.h>

namespace
{
thread_local DWORD t_last_error QV_STATIC_TLS = ERROR_SUCCESS;
thread_local DWORD t_thread_id QV_STATIC_TLS = 0;

// Distance from 1601-01-01 to 1970-01-01 in hundreds of nanoseconds.
constexpr ULONGLONG k_filetime_unix_epoch = 116444736000000000ULL;
} // namespace

DWORD GetLastError(void)
{
    return t_last_error;
}

void SetLastError(DWORD code)
{
    t_last_error = code;
}

DWORD GetCurrentThreadId(void)
{
    if (t_thread_id == 0)
        t_thread_id = static_cast<DWORD>(syscall(SYS_gettid));
    return t_thread_id;
}

DWORD GetCurrentProcessId(void)
{
    return static_cast<DWORD>(getpid());
}

void Sleep(DWORD ms)
{
    if (ms == 0)
    {
        sched_yield();
        return;
    }
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR)
    {
    }
}

ULONGLONG GetTickCount64(void)
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<ULONGLONG>(ts.tv_sec) * 1000u + static_cast<ULONGLONG>(ts.tv_nsec) / 1000000u;
}

DWORD GetTickCount(void)
{
    return static_cast<DWORD>(GetTickCount64());
}

void GetSystemTimeAsFileTime(LPFILETIME time)
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    const ULONGLONG t = static_cast<ULONGLONG>(ts.tv_sec) * 10000000u +
                        static_cast<ULONGLONG>(ts.tv_nsec) / 100u + k_filetime_unix_epoch;
    time->dwLowDateTime = static_cast<DWORD>(t);
    time->dwHighDateTime = static_cast<DWORD>(t >> 32);
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size)
{
    if (module != nullptr || buffer == nullptr || size == 0)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0)
    {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    // As the original: a short buffer gets the truncated, terminated path,
    // the return value is the buffer size and the error is set.
    if (static_cast<DWORD>(n) >= size)
    {
        memcpy(buffer, path, size - 1);
        buffer[size - 1] = '\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    memcpy(buffer, path, static_cast<size_t>(n));
    buffer[n] = '\0';
    return static_cast<DWORD>(n);
}

BOOL CharToOemA(LPCSTR source, LPSTR destination)
{
    if (source == nullptr || destination == nullptr)
        return FALSE;
    if (source != destination)
        memmove(destination, source, strlen(source) + 1);
    return TRUE;
}

BOOL OemToCharA(LPCSTR source, LPSTR destination)
{
    return CharToOemA(source, destination);
}

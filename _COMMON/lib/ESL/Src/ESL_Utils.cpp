#include "ESL_Utils.h"

#include "ESL_Assert.h"

#include "qvplatform/win_kernel.h"

#include <string.h>

ESL_String ESL_Utils::module_file_name()
{
    // Linux paths may be far longer than the 260 bytes of MAX_PATH.
    char file_name[4096];
    ESL_ASSERT(::GetModuleFileNameA(0, file_name, sizeof(file_name)) > 0);
    file_name[sizeof(file_name) - 1] = '\0';
    return ESL_String(file_name);
}

ESL_String ESL_Utils::directory_of(const char* path)
{
    // No drives here: the directory part is everything up to the last "/".
    const char* slash = strrchr(path, '/');
    ESL_String directory;
    if (slash)
        directory.assign(path, (ESL_UINT32)(slash - path + 1));
    return directory;
}

void ESL_Utils::current_time(ESL_Time_Value& time)
{
    FILETIME file_time;
    GetSystemTimeAsFileTime(&file_time);
    ESL_UINT64 ticks = ((ESL_UINT64)file_time.dwHighDateTime << 32) | file_time.dwLowDateTime;
    ticks -= 116444736000000000ull; // 100 ns units from 1601-01-01 to 1970-01-01
    time.seconds = (ESL_UINT32)(ticks / 10000000u);
    time.nanoseconds = (ESL_UINT32)(ticks % 10000000u) * 100u;
}

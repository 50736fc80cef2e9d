#include "Update_Master.h"

#include <cctype>
#include <cstdio>

#include "qvplatform/win_kernel.h"

std::string Current_Executable_Path()
{
    char path[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof(path));
    // A path cut at the buffer's end is no path.
    if (length == 0 || length > MAX_PATH)
        return std::string();
    return std::string(path, length);
}

std::string Update_Master::mutex_name(const char* version, const std::string& executable)
{
    std::string path = executable;
    for (char& c : path)
        c = c == '\\' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    char name[517];
    std::snprintf(name, sizeof(name), "3B1A5D1B-1B3F-4BB9-B430-E90BA554CC16 Kovrin QVOR Update Master %s %s",
                  version ? version : "", path.c_str());
    return name;
}

Update_Master::Update_Master(const char* version)
{
    const std::string executable = Current_Executable_Path();
    if (executable.empty())
        return;
    SetLastError(0);
    mutex_ = CreateMutexA(nullptr, TRUE, mutex_name(version, executable).c_str());
    is_master_ = mutex_ != nullptr && GetLastError() != ERROR_ALREADY_EXISTS;
}

Update_Master::~Update_Master()
{
    if (mutex_ != nullptr)
    {
        // Owned only when this process created it.
        if (is_master_)
            ReleaseMutex(mutex_);
        CloseHandle(mutex_);
    }
}

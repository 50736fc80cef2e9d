#include "TSP_Port_Mapping.h"

#include <stdio.h>

#include "qvplatform/win_kernel.h"

void TSP_Port_Mapping_Name(char* buffer, size_t size, const char* version)
{
    snprintf(buffer, size, "{A31149A7-8478-423F-9E80-3F2B271AC031} %s", version);
}

void TSP_Port_Guard_Name(char* buffer, size_t size, const char* version)
{
    snprintf(buffer, size, "D4BAF5E7-E862-4822-916F-F464515FE941 %s", version);
}

TSP_Port_Mapping::TSP_Port_Mapping(const char* version)
{
    char name[MAX_PATH];
    // Named objects live in the user's own table (mode 0600): the guard
    // gets default security, never an unrestricted one, so no other user
    // can hold it and block the provider.
    TSP_Port_Guard_Name(name, sizeof name, version);
    guard_ = CreateMutexA(nullptr, FALSE, name);

    TSP_Port_Mapping_Name(name, sizeof name, version);
    mapping_ = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4, name);
    if (!mapping_)
        return;
    const bool existed = GetLastError() == static_cast<DWORD>(ERROR_ALREADY_EXISTS);
    view_ = static_cast<volatile ESL_UINT32*>(MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    if (!view_)
    {
        CloseHandle(mapping_);
        mapping_ = nullptr;
        return;
    }
    if (!existed)
        write_port(0);
}

TSP_Port_Mapping::~TSP_Port_Mapping()
{
    if (view_)
        UnmapViewOfFile(const_cast<ESL_UINT32*>(view_));
    if (mapping_)
        CloseHandle(mapping_);
    if (guard_)
        CloseHandle(guard_);
}

void TSP_Port_Mapping::write_port(ESL_UINT32 port)
{
    if (!view_)
        return;
    if (guard_)
        WaitForSingleObject(guard_, INFINITE);
    *view_ = port;
    if (guard_)
        ReleaseMutex(guard_);
}

ESL_UINT32 TSP_Port_Mapping::read_port()
{
    if (!view_)
        return 0;
    if (guard_)
        WaitForSingleObject(guard_, INFINITE);
    const ESL_UINT32 port = *view_;
    if (guard_)
        ReleaseMutex(guard_);
    return port;
}

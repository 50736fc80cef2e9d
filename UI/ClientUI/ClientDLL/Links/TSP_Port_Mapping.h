#pragma once

// The shared word through which the process that holds the telephony-
// provider role tells the provider its port: a 4-byte named mapping, read
// and written only under its named guard mutex. Both names carry the
// product version, so only processes of the same version meet.
//
// Owned by the provider thread object, opened when it is built and closed
// when it goes. Any thread may read or write; the guard serialises them
// across processes.
//
// Failures are silent: without a view the port reads as 0, which the
// provider takes as "no client".

#include "ESL_Config.h"
#include "qvplatform/win_types.h"

class TSP_Port_Mapping final
{
public:
    explicit TSP_Port_Mapping(const char* version);
    ~TSP_Port_Mapping();

    void write_port(ESL_UINT32 port);
    // 0 when there is no view.
    ESL_UINT32 read_port();

    TSP_Port_Mapping(const TSP_Port_Mapping&) = delete;
    TSP_Port_Mapping& operator=(const TSP_Port_Mapping&) = delete;

private:
    HANDLE guard_ = nullptr;
    HANDLE mapping_ = nullptr;
    volatile ESL_UINT32* view_ = nullptr;
};

// The names, formatted with the version text.
void TSP_Port_Mapping_Name(char* buffer, size_t size, const char* version);
void TSP_Port_Guard_Name(char* buffer, size_t size, const char* version);

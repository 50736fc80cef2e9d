#pragma once

// Thin wrappers over the system calls that the foundation library needs in
// more than one place.

#include "ESL_Config.h"

struct ESL_OS
{
    static ESL_UINT32 current_thread_id();
    static void sleep(ESL_UINT32 ms);

    static ESL_UINT32 create_tss_key();
    static bool destroy_tss_key(ESL_UINT32 key);
    static void* get_tss_value(ESL_UINT32 key);
    static bool set_tss_value(ESL_UINT32 key, void* value);
};

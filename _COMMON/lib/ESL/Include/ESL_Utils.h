#pragma once

// Process path and wall-clock helpers. Any thread may call them.

#include "ESL_Config.h"
#include "ESL_String.h"

// A moment in universal time: seconds since 1970-01-01 00:00:00 UTC and the
// nanoseconds within that second. Also the deadline form of ESL_Condition.
struct ESL_Time_Value
{
    ESL_UINT32 seconds;
    ESL_UINT32 nanoseconds;
};

struct ESL_Utils
{
    // Full path of the process's executable.
    static ESL_String module_file_name();
    // The directory part of a path, ending with "/"; empty when the path
    // has no directory part.
    static ESL_String directory_of(const char* path);
    // The system time, microsecond resolution or better.
    static void current_time(ESL_Time_Value& time);
};

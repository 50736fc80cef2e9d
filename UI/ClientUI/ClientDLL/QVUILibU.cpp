// The small helpers the client program uses: XRPC memory and time decoding.

#include "QVUILibU.h"

#include <time.h>

#include "XRPC_Memory.h"

void* UDLL_XRPC_MemAlloc(size_t size)
{
    if (size == 0)
        return nullptr;
    return XRPC_MemAlloc(size);
}

void UDLL_XRPC_MemFree(void* block)
{
    XRPC_MemFree(block);
}

bool CMN_Decode_time_t(ESL_INT32 t, ESL_INT32* year, ESL_INT32* month, ESL_INT32* day,
                       ESL_INT32* hour, ESL_INT32* minute, ESL_INT32* second)
{
    // The Windows runtime refuses times before 1970 and callers count on
    // that; glibc would convert them.
    if (t < 0)
        return false;
    const time_t value = t;
    struct tm local;
    // localtime_r (C23, POSIX): localtime's static result is shared with
    // every other thread of the process.
    if (!localtime_r(&value, &local))
        return false;
    *year = local.tm_year + 1900;
    *month = local.tm_mon + 1;
    *day = local.tm_mday;
    *hour = local.tm_hour;
    *minute = local.tm_min;
    *second = local.tm_sec;
    return true;
}

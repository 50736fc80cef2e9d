/*
 * Forwards thread id, sleep and thread-local storage calls to Win32, turning BOOL results into
 * bool.
 */
#include "ESL_OS.h"

#include "qvplatform/win_kernel.h"

ESL_UINT32 ESL_OS::current_thread_id()
{
    return GetCurrentThreadId();
}

void ESL_OS::sleep(ESL_UINT32 ms)
{
    Sleep(ms);
}

ESL_UINT32 ESL_OS::create_tss_key()
{
    // A failure reaches the caller as TLS_OUT_OF_INDEXES.
    return TlsAlloc();
}

bool ESL_OS::destroy_tss_key(ESL_UINT32 key)
{
    return TlsFree(key) != FALSE;
}

void* ESL_OS::get_tss_value(ESL_UINT32 key)
{
    return TlsGetValue(key);
}

bool ESL_OS::set_tss_value(ESL_UINT32 key, void* value)
{
    return TlsSetValue(key, value) != FALSE;
}

#include "qvplatform/win_kernel.h"

#include "StaticTls.h"

#include <pthread.h>

static_assert(sizeof(pthread_key_t) <= sizeof(DWORD), "pthread keys must fit a TLS index");

DWORD TlsAlloc(void)
{
    pthread_key_t key;
    if (pthread_key_create(&key, nullptr) != 0)
    {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return TLS_OUT_OF_INDEXES;
    }
    return static_cast<DWORD>(key);
}

BOOL TlsFree(DWORD index)
{
    if (pthread_key_delete(static_cast<pthread_key_t>(index)) != 0)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

LPVOID TlsGetValue(DWORD index)
{
    SetLastError(ERROR_SUCCESS);
    return pthread_getspecific(static_cast<pthread_key_t>(index));
}

BOOL TlsSetValue(DWORD index, LPVOID value)
{
    if (pthread_setspecific(static_cast<pthread_key_t>(index), value) != 0)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

namespace
{
thread_local HANDLE t_cancel_event QV_STATIC_TLS = nullptr;
} // namespace

void QvSetThreadCancelEvent(HANDLE event)
{
    t_cancel_event = event;
}

HANDLE QvGetThreadCancelEvent(void)
{
    return t_cancel_event;
}

/*
 * Wraps a Win32 semaphore: the constructor creates it, acquire() waits without limit for one
 * count, and release() adds release_count back.
 */
#include "ESL_Semaphore.h"

#include "ESL_Assert.h"
#include "qvplatform/win_kernel.h"

ESL_Semaphore::ESL_Semaphore(LONG maximum, LONG initial, const char* name)
    : ESL_Win32_Kernel_Object(::CreateSemaphoreA(0, initial, maximum, name))
{
}

void ESL_Semaphore::acquire()
{
    ESL_ASSERT(::WaitForSingleObject(handle_, 0xFFFFFFFF) == ((((DWORD )0x00000000L) ) + 0 ));
}

void ESL_Semaphore::release(LONG release_count)
{
    ESL_ASSERT(::ReleaseSemaphore(handle_, release_count, 0));
}

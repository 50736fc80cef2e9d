#include "ESL_Mutex.h"

#include "ESL_Assert.h"
#include "qvplatform/win_kernel.h"

ESL_Mutex::ESL_Mutex(const char* name) : ESL_Win32_Kernel_Object(::CreateMutexA(0, FALSE, name))
{
}

void ESL_Mutex::acquire()
{
    // WAIT_ABANDONED_0 passes the check: the mutex is ours all the same.
    ESL_ASSERT(::WaitForSingleObject(handle_, 0xFFFFFFFF) != (DWORD)0xFFFFFFFF);
}

void ESL_Mutex::release()
{
    ESL_ASSERT(::ReleaseMutex(handle_));
}

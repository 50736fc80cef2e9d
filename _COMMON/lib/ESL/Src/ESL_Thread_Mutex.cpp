/*
 * Wraps one Windows critical section, so the owning thread may acquire again and must release as
 * often.
 */
#include "ESL_Thread_Mutex.h"

ESL_Thread_Mutex::ESL_Thread_Mutex()
{
    InitializeCriticalSection(&section_);
}

ESL_Thread_Mutex::~ESL_Thread_Mutex()
{
    DeleteCriticalSection(&section_);
}

void ESL_Thread_Mutex::acquire()
{
    EnterCriticalSection(&section_);
}

void ESL_Thread_Mutex::release()
{
    LeaveCriticalSection(&section_);
}

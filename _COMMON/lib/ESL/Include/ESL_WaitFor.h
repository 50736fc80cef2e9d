#pragma once

// Waits on kernel objects (events, mutexes, semaphores, threads). The
// results are those of WaitForSingleObject / WaitForMultipleObjects and are
// returned unchanged: WAIT_OBJECT_0 + i names the i-th argument,
// WAIT_ABANDONED_0 + i an abandoned mutex, WAIT_TIMEOUT, WAIT_FAILED.
// A time-out of 0xFFFFFFFF (INFINITE) waits forever. Any thread.

#include "ESL_Win32_Kernel_Object.h"

DWORD ESL_WaitFor(const ESL_Win32_Kernel_Object& object, DWORD timeout = 0xFFFFFFFF);

// wait_all false: returns when any one is signalled (the lowest index wins).
DWORD ESL_WaitFor(const ESL_Win32_Kernel_Object& a, const ESL_Win32_Kernel_Object& b,
                  DWORD timeout = 0xFFFFFFFF, bool wait_all = false);
DWORD ESL_WaitFor(const ESL_Win32_Kernel_Object& a, const ESL_Win32_Kernel_Object& b,
                  const ESL_Win32_Kernel_Object& c, DWORD timeout = 0xFFFFFFFF, bool wait_all = false);
DWORD ESL_WaitFor(const ESL_Win32_Kernel_Object& a, const ESL_Win32_Kernel_Object& b,
                  const ESL_Win32_Kernel_Object& c, const ESL_Win32_Kernel_Object& d,
                  DWORD timeout = 0xFFFFFFFF, bool wait_all = false);

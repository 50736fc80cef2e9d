#pragma once

// Owner of one kernel handle (event, mutex, semaphore, thread). The handle
// is closed when the object goes unless it is null or INVALID_HANDLE_VALUE.
// A failed creation leaves a null handle: later calls on it fail their
// assertions instead of being checked here.
//
// Not copyable. The handle may be passed to the platform's waits (together
// with other handles, see ESL_WaitFor.h); closing races with such waits are
// the owner's business.

#include "qvplatform/win_types.h"

class ESL_Win32_Kernel_Object
{
public:
    explicit ESL_Win32_Kernel_Object(HANDLE handle = 0) : handle_(handle) {}
    ~ESL_Win32_Kernel_Object() { close(); }

    ESL_Win32_Kernel_Object(const ESL_Win32_Kernel_Object&) = delete;
    ESL_Win32_Kernel_Object& operator=(const ESL_Win32_Kernel_Object&) = delete;

    HANDLE handle() const { return handle_; }
    operator HANDLE() const { return handle_; }

    // Closes the handle now; the object then holds a null handle.
    void close();

protected:
    HANDLE handle_;
};

#include "ESL_WaitFor.h"

#include "qvplatform/win_kernel.h"

DWORD ESL_WaitFor(const ESL_Win32_Kernel_Object& object, DWORD timeout)
{
    return ::WaitForSingleObject(object.handle(), timeout);
}

DWORD ESL_WaitFor(const ESL_Win32_Kernel_Object& a, const ESL_Win32_Kernel_Object& b, DWORD timeout,
                  bool wait_all)
{
    const HANDLE handles[2] = {a.handle(), b.handle()};
    return ::WaitForMultipleObjects(2, handles, wait_all ? TRUE : FALSE, timeout);
}

DWORD ESL_WaitFor(const ESL_Win32_Kernel_Object& a, const ESL_Win32_Kernel_Object& b,
                  const ESL_Win32_Kernel_Object& c, DWORD timeout, bool wait_all)
{
    const HANDLE handles[3] = {a.handle(), b.handle(), c.handle()};
    return ::WaitForMultipleObjects(3, handles, wait_all ? TRUE : FALSE, timeout);
}

DWORD ESL_WaitFor(const ESL_Win32_Kernel_Object& a, const ESL_Win32_Kernel_Object& b,
                  const ESL_Win32_Kernel_Object& c, const ESL_Win32_Kernel_Object& d, DWORD timeout,
                  bool wait_all)
{
    const HANDLE handles[4] = {a.handle(), b.handle(), c.handle(), d.handle()};
    return ::WaitForMultipleObjects(4, handles, wait_all ? TRUE : FALSE, timeout);
}

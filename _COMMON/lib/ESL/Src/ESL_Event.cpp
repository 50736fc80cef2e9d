#include "ESL_Event.h"

#include "ESL_Assert.h"
#include "qvplatform/win_kernel.h"

ESL_Event::ESL_Event(bool manual_reset, const char* name)
    : ESL_Win32_Kernel_Object(::CreateEventA(0, manual_reset ? TRUE : FALSE, FALSE, name))
{
}

void ESL_Event::set()
{
    ESL_ASSERT(::SetEvent(handle_));
}

void ESL_Event::reset()
{
    ESL_ASSERT(::ResetEvent(handle_));
}

bool ESL_Event::wait(DWORD timeout)
{
    // The check is spelt out so that the wait result survives it; the
    // report text is that of the one-line check.
    const DWORD res = ::WaitForSingleObject(handle_, timeout);
    if (res == (DWORD)0xFFFFFFFF &&
        ESL_Assertion_Failed(__FILE__, __LINE__, "::WaitForSingleObject(handle_, timeout) != (DWORD)0xFFFFFFFF"))
        ESL_Debug_Break();
    return res == WAIT_OBJECT_0;
}

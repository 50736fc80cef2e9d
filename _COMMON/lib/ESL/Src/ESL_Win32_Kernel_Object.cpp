#include "ESL_Win32_Kernel_Object.h"

#include "qvplatform/win_kernel.h"

void ESL_Win32_Kernel_Object::close()
{
    if (handle_ != 0 && handle_ != INVALID_HANDLE_VALUE)
        ::CloseHandle(handle_);
    handle_ = 0;
}

// A shared library the module tests load, resolve and unload.

#include "qvplatform/export.h"
#include "qvplatform/win_kernel.h"

QV_EXTERN_C QVPLATFORM_API int QvTestModuleAdd(int a, int b)
{
    return a + b;
}

// The module this code lives in, as the library itself finds it.
QV_EXTERN_C QVPLATFORM_API HMODULE QvTestModuleSelf(void)
{
    return QvModuleOfAddress(reinterpret_cast<const void*>(&QvTestModuleAdd));
}

// A shared library the module tests load, resolve and unload.

#include "qvplatform/export.h"

QV_EXTERN_C QVPLATFORM_API int QvTestModuleAdd(int a, int b)
{
    return a + b;
}

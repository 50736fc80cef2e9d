#include "ExceptionDll.h"

#include "ESL_Assert.h"
#include "QVUILibU.h"

UDLL_Exception_Handler ExceptionCallback = nullptr;

void UDLL_SetExceptionCallback(UDLL_Exception_Handler callback)
{
    ESL_ASSERT(!ExceptionCallback);
    ExceptionCallback = callback;
}

void UDLL_DelExceptionCallback(void)
{
    ESL_ASSERT(ExceptionCallback);
    ExceptionCallback = nullptr;
}

void raise_exception_callback(const char* text)
{
    ESL_ASSERT(ExceptionCallback);
    const UDLL_Exception_Handler handler = ExceptionCallback;
    if (handler)
        handler(text);
}

#pragma once

// A counting kernel semaphore. A named one is shared by every process of
// the user that uses the name (an existing one keeps its own counts).

#include "ESL_Win32_Kernel_Object.h"

class ESL_Semaphore : public ESL_Win32_Kernel_Object
{
public:
    ESL_Semaphore(LONG maximum, LONG initial, const char* name = 0);

    void acquire();                         // waits without limit for one unit
    void release(LONG release_count = 1);   // past the maximum is an assertion
};

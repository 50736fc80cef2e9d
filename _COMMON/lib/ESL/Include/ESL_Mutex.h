#pragma once

// A kernel mutex, not owned at creation, recursive on its owning thread.
// A named mutex is shared by every process of the user that uses the name.
// A mutex whose owner ended without releasing it (thread or process) is
// "abandoned": the next acquire takes it as usual, so data it guards may be
// half-written.

#include "ESL_Win32_Kernel_Object.h"

class ESL_Mutex : public ESL_Win32_Kernel_Object
{
public:
    explicit ESL_Mutex(const char* name = 0);

    void acquire();   // waits without limit
    void release();   // only by the owning thread
};

#pragma once

// A kernel event, manual-reset or auto-reset, created not signalled.
// A named event is shared by every process of the user that opens the same
// name (an existing one is opened and keeps its own reset mode).
// Any thread may set, reset or wait.

#include "ESL_Win32_Kernel_Object.h"

class ESL_Event : public ESL_Win32_Kernel_Object
{
public:
    explicit ESL_Event(bool manual_reset, const char* name = 0);

    void set();
    void reset();
    // Waits at most timeout milliseconds (0xFFFFFFFF: forever); true when
    // the event was signalled, false on time-out.
    bool wait(DWORD timeout = 0xFFFFFFFF);
};

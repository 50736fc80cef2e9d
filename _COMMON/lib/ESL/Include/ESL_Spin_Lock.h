#pragma once

// A lock held for a few instructions only: not recursive, yields the
// processor between attempts. The word is 0 when free and 1 when held; any
// other value means the lock's memory was overwritten, and acquire then
// stops the process (a memory check) rather than spin on garbage.

#include "ESL_Config.h"

class ESL_Spin_Lock final
{
public:
    ESL_Spin_Lock() = default;
    ESL_Spin_Lock(const ESL_Spin_Lock&) = delete;
    ESL_Spin_Lock& operator=(const ESL_Spin_Lock&) = delete;

    void acquire();
    void release();

private:
    volatile ESL_UINT32 word_ = 0;
};

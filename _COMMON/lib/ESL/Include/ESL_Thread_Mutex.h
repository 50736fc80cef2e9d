#pragma once

// The in-process recursive mutex on which the library's other locks rest.
// The owning thread may acquire it again and must release it as often.
// Use it through ESL_Guard. Not copyable.

#include "qvplatform/win_kernel.h"

class ESL_Thread_Mutex final
{
public:
    ESL_Thread_Mutex();
    ~ESL_Thread_Mutex();

    ESL_Thread_Mutex(const ESL_Thread_Mutex&) = delete;
    ESL_Thread_Mutex& operator=(const ESL_Thread_Mutex&) = delete;

    void acquire();
    void release();

private:
    CRITICAL_SECTION section_;
};

#pragma once

// Process-wide bookkeeping of ESL_Threads: how many run, which ESL_Thread
// runs on the calling thread, and the per-thread stores (ESL_TSS) that are
// told when such a thread begins and ends. Its mutex also guards the list
// of stores.
//
// Lives in static storage; the object manager starts it after the string
// manager and stops it before the string manager. Stopping it while an
// ESL_Thread still runs is an assertion. Any thread may call instance() and
// current_thread() while it runs.

#include "ESL_Config.h"
#include "ESL_TSS.h"
#include "ESL_Thread_Mutex.h"
#include "ESL_Uninitialized.h"

class ESL_Thread;

class ESL_Thread_Manager final
{
public:
    static void start();
    static void stop();
    static ESL_Thread_Manager* instance();

    // The ESL_Thread running on the calling thread, or null on a thread not
    // made by ESL_Thread (and on one whose execute has returned).
    ESL_Thread* current_thread();

    // Called by ESL_Thread on its own thread, around execute.
    void thread_started(ESL_Thread* p);
    void thread_finished(ESL_Thread* p);

    ESL_Thread_Mutex& lock() { return mutex_; }

private:
    struct Current_Thread_Cell
    {
        ESL_Thread* thread = 0;
    };

    ESL_Thread_Manager();
    ~ESL_Thread_Manager() = default;

    ESL_Thread_Mutex mutex_;
    ESL_Uninitialized<ESL_TSS<Current_Thread_Cell> > current_thread_;   // built once instance_ is set
    ESL_UINT32 main_thread_id_;
    volatile ESL_INT32 thread_count_ = 0;

    static ESL_Thread_Manager* instance_;

    friend class ESL_Uninitialized<ESL_Thread_Manager>;
};

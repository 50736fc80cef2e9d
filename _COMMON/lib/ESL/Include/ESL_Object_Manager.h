#pragma once

// Start-up and shut-down spine of a library that carries the foundation
// library. The first start brings up the string manager, the thread manager
// and the debug manager, in this order; the last stop runs the exit queue
// (last queued first: singletons go in the reverse order of their creation)
// and then takes the debug, thread and string managers down. Starts and
// stops nest; each start/stop cycle begins with an empty exit queue.
//
// start and stop are for the library's owner (UDLL_Init / UDLL_Fini).
// at_exit and singleton creation serialise on lock(); active() may be read
// from any thread. Exit functions run while the managers still work, so
// destructors may print and use strings.

#include "ESL_Config.h"
#include "ESL_Pointer_Vector.h"
#include "ESL_Thread_Mutex.h"
#include "ESL_Uninitialized.h"

class ESL_Object_Manager final
{
public:
    typedef void (*Exit_Function)();

    static void start();
    static void stop();
    static bool active();
    static ESL_Object_Manager* instance();   // only while active

    ESL_Thread_Mutex& lock() { return *mutex_->get(); }

    // Queues a function for the last stop; only while active.
    void at_exit(Exit_Function function);

    ESL_Object_Manager(const ESL_Object_Manager&) = delete;
    ESL_Object_Manager& operator=(const ESL_Object_Manager&) = delete;

private:
    ESL_Object_Manager();
    ~ESL_Object_Manager();

    ESL_Uninitialized<ESL_Thread_Mutex>* mutex_;
    ESL_Uninitialized<ESL_Pointer_Vector_Base>* exit_queue_;   // Exit_Functions, step 16

    static ESL_Object_Manager* instance_;
    static volatile ESL_UINT32 active_;
    static volatile ESL_UINT32 start_count_;

    friend class ESL_Uninitialized<ESL_Object_Manager>;
};

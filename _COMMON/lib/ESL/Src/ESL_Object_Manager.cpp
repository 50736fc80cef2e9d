/*
 * Controls the lifetime of the library's core managers by counting starts and stops. The first
 * start builds the object manager, whose constructor starts the string, thread and debug managers;
 * the stop that brings the count back to 0 destroys it. Its destructor runs the functions
 * registered through at_exit and then stops the three managers in reverse order.
 */
#include "ESL_Object_Manager.h"

#include "ESL_Assert.h"
#include "ESL_Debug_Manager.h"
#include "ESL_Exception.h"
#include "ESL_Guard.h"
#include "ESL_String.h"
#include "ESL_Thread_Manager.h"

namespace
{
// The manager itself is built by start; the mutex and the queue are built by its constructor and
// destroyed by its destructor, so each cycle gets new ones.
ESL_Uninitialized<ESL_Object_Manager> object_manager_storage;
ESL_Uninitialized<ESL_Thread_Mutex> mutex_storage;
ESL_Uninitialized<ESL_Pointer_Vector_Base> exit_queue_storage;
} // namespace

ESL_Object_Manager* ESL_Object_Manager::instance_ = 0;
volatile ESL_UINT32 ESL_Object_Manager::active_ = 0;
volatile ESL_UINT32 ESL_Object_Manager::start_count_ = 0;

void ESL_Object_Manager::start()
{
    if (ESL_Atomic_Increment(&start_count_) == 1)
        object_manager_storage.construct();
}

void ESL_Object_Manager::stop()
{
    // A stop without a start must not wrap the count: the next start would
    // then never build the manager.
    if (ESL_Atomic_Read(&start_count_) == 0)
        return;
    if (ESL_Atomic_Decrement(&start_count_) == 0)
        object_manager_storage.destroy();
}

bool ESL_Object_Manager::active()
{
    return ESL_Atomic_Read(&active_) != 0;
}

ESL_Object_Manager* ESL_Object_Manager::instance()
{
    ESL_ASSERT(instance_);
    ESL_ASSERT(active());
    return instance_;
}

ESL_Object_Manager::ESL_Object_Manager() : mutex_(&mutex_storage), exit_queue_(&exit_queue_storage)
{
    ESL_ASSERT(!active());
    ESL_ASSERT(!instance_);
    ESL_Debug_Printf("ESL_Object_Manager is starting...\n");
    exit_queue_->construct(16);
    mutex_->construct();
    ESL_String_Manager::start();
    ESL_Thread_Manager::start();
    ESL_Debug_Manager::start();
    ESL_Atomic_Exchange(&active_, (ESL_UINT32)1);
    instance_ = this;
    ESL_Debug_Printf("ESL_Object_Manager has been started!\n");
}

ESL_Object_Manager::~ESL_Object_Manager()
{
    ESL_Debug_Manager::shutdown_device();
    // Cleared before the exit functions run, so active() is already false for them and a call of
    // at_exit from one of them fails its assertion.
    ESL_Atomic_Exchange(&active_, (ESL_UINT32)0);

    ESL_Pointer_Vector_Base& queue = *exit_queue_->get();
    ESL_Debug_Printf("ESL_Object_Manager is stopping, (exit queue: %d items) ...\n", (int)queue.size());
    // Newest first: a function registered later may depend on something registered earlier, which
    // must therefore still exist.
    for (ESL_UINT32 i = queue.size(); i > 0; --i)
    {
        Exit_Function function = reinterpret_cast<Exit_Function>(queue[i - 1]);
        // An exception that left this destructor would end the process, and the remaining
        // functions would not run.
        try
        {
            function();
        }
        catch (const ESL_Exception& e)
        {
            ESL_Debug_Printf("ESL_Exception during at_exit_func: '%s'\n", e.what());
        }
        catch (...)
        {
            ESL_Debug_Printf("Unknown exception during at_exit_func\n");
        }
    }

    instance_ = 0;
    mutex_->destroy();
    exit_queue_->destroy();

    ESL_Debug_Manager::stop();
    ESL_Thread_Manager::stop();
    ESL_String_Manager::stop();
    ESL_Debug_Printf("ESL_Object_Manager has been shut down\n");
}

void ESL_Object_Manager::at_exit(Exit_Function function)
{
    ESL_Guard<ESL_Thread_Mutex> guard(lock());
    ESL_ASSERT(active());
    exit_queue_->get()->push_back(reinterpret_cast<void*>(function));
}

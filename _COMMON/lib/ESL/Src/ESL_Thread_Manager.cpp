#include "ESL_Thread_Manager.h"

#include "ESL_Assert.h"
#include "ESL_OS.h"

namespace
{
ESL_Uninitialized<ESL_Thread_Manager> thread_manager_storage;
}

ESL_Thread_Manager* ESL_Thread_Manager::instance_ = 0;

ESL_Thread_Manager::ESL_Thread_Manager() : main_thread_id_(ESL_OS::current_thread_id())
{
}

void ESL_Thread_Manager::start()
{
    ESL_ASSERT(!instance_);
    if (instance_)
        return;
    ESL_Thread_Manager* manager = thread_manager_storage.construct();
    instance_ = manager;
    // The store links itself into the store list under our mutex, so it
    // can be built only now.
    manager->current_thread_.construct();
    ESL_Debug_Printf("ESL_Thread_Manager has been started, main tid = 0x%x!\n", manager->main_thread_id_);
}

void ESL_Thread_Manager::stop()
{
    ESL_ASSERT(instance_);
    if (!instance_)
        return;
    ESL_Thread_Manager* manager = instance_;
    ESL_Debug_Printf("ESL_Thread_Manager is stopping...\n");
    manager->current_thread_.destroy();
    instance_ = 0;
    ESL_ASSERT(manager->thread_count_ == 0);
    ESL_Debug_Printf("ESL_Thread_Manager has been shut down\n");
    thread_manager_storage.destroy();
}

ESL_Thread_Manager* ESL_Thread_Manager::instance()
{
    ESL_ASSERT(instance_);
    return instance_;
}

ESL_Thread* ESL_Thread_Manager::current_thread()
{
    // No cell is made for threads that never ran an ESL_Thread, so plain
    // threads asking do not pile up cells until the manager stops.
    Current_Thread_Cell* cell = current_thread_->existing_ts_object();
    return cell ? cell->thread : 0;
}

void ESL_Thread_Manager::thread_started(ESL_Thread* p)
{
    ESL_ASSERT(p);
    ESL_Atomic_Increment(&thread_count_);
    ESL_TSS<>::thread_started_all();
    current_thread_->ts_object()->thread = p;
}

void ESL_Thread_Manager::thread_finished(ESL_Thread*)
{
    // Every store lets go of this thread's object, our cell included.
    ESL_TSS<>::thread_finished_all();
    // The count changes on other threads: read it atomically, report it
    // with the check's own text.
    if (!(ESL_Atomic_Read(&thread_count_) > 0) &&
        ESL_Assertion_Failed(__FILE__, __LINE__, "thread_count_ > 0"))
        ESL_Debug_Break();
    ESL_Atomic_Decrement(&thread_count_);
}

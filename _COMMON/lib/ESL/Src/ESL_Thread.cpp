#include "ESL_Thread.h"

#include <pthread.h>
#include <string.h>

#include "ESL_Assert.h"
#include "ESL_Exception.h"
#include "ESL_Guard.h"
#include "ESL_OS.h"
#include "ESL_Thread_Manager.h"
#include "ESL_WaitFor.h"
#include "qvplatform/win_kernel.h"

ESL_Thread::ESL_Thread(const char* name, int priority, unsigned stack_size) : stop_event_(true)
{
    unsigned id = 0;
    handle_ = (HANDLE)::_beginthreadex(0, stack_size, &ESL_Thread::thread_proc, this, CREATE_SUSPENDED, &id);
    id_ = id;
    if (!handle_)
    {
        ESL_Win32_Error error("Failed to create ESL_Thread, name = '%s', stack_size = %u, errno = %d\n",
                              name ? name : "", stack_size, (int)::GetLastError());
        ESL_Debug_Printf("%s", error.what());
        throw error;
    }
    strncpy(name_, name ? name : "", sizeof(name_) - 1);
    name_[sizeof(name_) - 1] = 0;
    set_priority(priority);
}

ESL_Thread::~ESL_Thread()
{
    ESL_Guard<ESL_Thread_Mutex> guard(mutex_);
    ESL_ASSERT_MEM(state_ == ts_waiting || state_ == ts_stopped);
}

unsigned ESL_Thread::thread_proc(void* argument)
{
    ESL_Thread* self = static_cast<ESL_Thread*>(argument);
    // The name shows in the kernel's task list (ps, top, /proc), cut to
    // the 15 characters the kernel keeps.
    if (self->name_[0])
    {
        char name[16] = {};
        memcpy(name, self->name_, strnlen(self->name_, sizeof name - 1));
        pthread_setname_np(pthread_self(), name);
    }
    ESL_Thread_Manager::instance()->thread_started(self);

    unsigned exit_code = 0;
    try
    {
        self->execute();
    }
    catch (...)
    {
        ESL_Debug_Printf("ESL_Thread.0x%x (%s), unexpected exception in execute()\n", self->id_, self->name_);
        exit_code = 0xDEADBEEF;
    }

    {
        ESL_Guard<ESL_Thread_Mutex> guard(self->mutex_);
        self->state_ = ts_stopped;
    }
    ESL_Thread_Manager::instance()->thread_finished(self);

    self->mutex_.acquire();
    const bool auto_delete = self->auto_delete_;
    if (auto_delete)
        self->delete_pending_ = true;
    self->release_and_finish_call();   // deletes now unless a stop call is still inside
    if (auto_delete && exit_code == 0)
        exit_code = 0xDEADFACE;
    return exit_code;
}

void ESL_Thread::release_and_finish_call()
{
    const bool delete_now = delete_pending_ && stop_calls_ == 0;
    if (delete_now)
        delete_pending_ = false;   // exactly one caller deletes
    mutex_.release();
    if (delete_now)
        delete this;
}

void ESL_Thread::start()
{
    ESL_Guard<ESL_Thread_Mutex> guard(mutex_);
    ESL_ASSERT(state_ == ts_waiting);
    if (state_ != ts_waiting)
        return;
    ESL_ASSERT(::ResumeThread(handle_) == 1);
    state_ = ts_running;
}

void ESL_Thread::request_stop_locked()
{
    switch (state_)
    {
    case ts_waiting:
    case ts_running:
    {
        const bool resume = state_ == ts_waiting;
        state_ = ts_stopping;
        // Set before the resume, so a thread stopped before its start
        // finds the event set when execute begins.
        stop_event_.set();
        if (resume)
            ESL_ASSERT(::ResumeThread(handle_) == 1);
        ++stop_calls_;
        mutex_.release();
        try
        {
            on_stop();
        }
        catch (...)
        {
            mutex_.acquire();
            --stop_calls_;
            throw;
        }
        mutex_.acquire();
        --stop_calls_;
        break;
    }
    case ts_stopping:
    case ts_stopped:
        break;
    default:
        ESL_ASSERT(0);
    }
}

void ESL_Thread::request_stop_and_release()
{
    try
    {
        request_stop_locked();
    }
    catch (...)
    {
        release_and_finish_call();
        throw;
    }
    release_and_finish_call();
}

void ESL_Thread::stop()
{
    mutex_.acquire();
    request_stop_and_release();
}

void ESL_Thread::stop_and_wait()
{
    {
        ESL_Guard<ESL_Thread_Mutex> guard(mutex_);
        ESL_ASSERT(!auto_delete_ && (state_ != ts_waiting));
        if (auto_delete_)
            return;   // the object may be gone once the stop is through
    }
    stop();
    ESL_ASSERT(ESL_WaitFor(*this) == ((((DWORD )0x00000000L) ) + 0 ));
}

void ESL_Thread::wait()
{
    {
        ESL_Guard<ESL_Thread_Mutex> guard(mutex_);
        ESL_ASSERT(!auto_delete_ && (state_ != ts_waiting));
        // Going on would wait forever on a thread nobody starts, or on the
        // handle of an object that deletes itself.
        if (auto_delete_ || state_ == ts_waiting)
            return;
    }
    ESL_ASSERT(ESL_WaitFor(*this) == ((((DWORD )0x00000000L) ) + 0 ));
}

void ESL_Thread::stop_and_delete()
{
    stop_and_wait();
    delete this;
}

void ESL_Thread::stop_and_release()
{
    // One hold of the mutex from the flag to the stop request: the thread
    // cannot end and delete itself in between.
    mutex_.acquire();
    ESL_ASSERT(state_ == ts_running || ESL_OS::current_thread_id() == id_);
    auto_delete_ = true;
    request_stop_and_release();
}

bool ESL_Thread::is_stopping()
{
    return state_.load(std::memory_order_acquire) == ts_stopping;
}

bool ESL_Thread::is_stopped()
{
    ESL_Guard<ESL_Thread_Mutex> guard(mutex_);
    ESL_ASSERT(!auto_delete_);
    return state_ == ts_stopped;
}

int ESL_Thread::get_priority()
{
    return ::GetThreadPriority(handle_);
}

void ESL_Thread::set_priority(int priority)
{
    ::SetThreadPriority(handle_, priority);
}

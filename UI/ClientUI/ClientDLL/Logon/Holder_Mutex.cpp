#include "Holder_Mutex.h"

#include <chrono>

#include "ESL_Thread.h"
#include "ESL_Thread_Manager.h"
#include "WinTCPClientConnection.h"

void Holder_Mutex::acquire()
{
    mutex_.lock();
    if (depth_++ == 0)
        owner_.store(std::this_thread::get_id());
}

void Holder_Mutex::release()
{
    if (--depth_ == 0)
        owner_.store(std::thread::id());
    mutex_.unlock();
}

bool Holder_Mutex::acquire_unless_cancelled(HANDLE cancel)
{
    if (!cancel)
    {
        acquire();
        return true;
    }
    for (;;)
    {
        if (mutex_.try_lock_for(std::chrono::milliseconds(poll_ms)))
        {
            if (depth_++ == 0)
                owner_.store(std::this_thread::get_id());
            return true;
        }
        if (WaitForSingleObject(cancel, 0) == WAIT_OBJECT_0)
        {
            // The owner may have changed meanwhile; whoever holds the lock
            // now is what keeps this thread waiting.
            const std::thread::id owner = owner_.load();
            if (owner != std::thread::id())
                WinTCPClientConnection::cancel_calls_of(owner);
            return false;
        }
    }
}

HANDLE Calling_Thread_Cancel_Event()
{
    ESL_Thread* thread = ESL_Thread_Manager::instance()->current_thread();
    return thread ? thread->stop_event().handle() : QvGetThreadCancelEvent();
}

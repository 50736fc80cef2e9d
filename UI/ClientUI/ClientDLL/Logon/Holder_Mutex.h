#pragma once

// The connection holder's lock: a re-entrant mutex that knows its owner, so
// a thread that waits for it can be cancelled and then end the owner's call
// (acquire_unless_cancelled). Use it through Holder_Lock (ESL_Guard).

#include <atomic>
#include <mutex>
#include <thread>

#include "qvplatform/win_kernel.h"

class Holder_Mutex final
{
public:
    Holder_Mutex() = default;
    Holder_Mutex(const Holder_Mutex&) = delete;
    Holder_Mutex& operator=(const Holder_Mutex&) = delete;

    void acquire();
    void release();

    // acquire(), unless the manual-reset event cancel is set first (it is
    // looked at every poll_ms): then the calls in flight of the thread that
    // holds the lock are cancelled (WinTCPClientConnection::cancel_calls_of),
    // so it lets go soon, and the answer is false without the lock. A null
    // event waits as acquire() does.
    bool acquire_unless_cancelled(HANDLE cancel);

    static constexpr int poll_ms = 20;

private:
    std::recursive_timed_mutex mutex_;
    std::atomic<std::thread::id> owner_{};
    int depth_ = 0; // the owner's
};

// The scope of acquire_unless_cancelled: holds the lock to its end when
// acquired() says so.
class Holder_Lock_Unless_Cancelled final
{
public:
    Holder_Lock_Unless_Cancelled(Holder_Mutex& mutex, HANDLE cancel)
        : mutex_(mutex), acquired_(mutex.acquire_unless_cancelled(cancel))
    {
    }
    ~Holder_Lock_Unless_Cancelled()
    {
        if (acquired_)
            mutex_.release();
    }
    bool acquired() const { return acquired_; }

    Holder_Lock_Unless_Cancelled(const Holder_Lock_Unless_Cancelled&) = delete;
    Holder_Lock_Unless_Cancelled& operator=(const Holder_Lock_Unless_Cancelled&) = delete;

private:
    Holder_Mutex& mutex_;
    const bool acquired_;
};

// The cancel event the calling thread's socket waits end on: an ESL_Thread's
// stop event, else the one it gave the platform (QvSetThreadCancelEvent), or
// null.
HANDLE Calling_Thread_Cancel_Event();

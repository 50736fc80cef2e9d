#pragma once

// A condition variable with its own mutex and a FIFO queue of waiters.
//
//   ESL_Guard<ESL_Condition> guard(condition);
//   while (!ready)
//       if (condition.wait(&deadline) == 10060) break;   // timed out
//
// wait is called with the condition held (acquire); it gives the mutex back
// while it waits and takes it again before it returns. notify wakes the
// oldest waiter, notify_all every waiter, oldest first; a waiter queued
// before a notify is never missed by it. Notifying does not need the
// condition's mutex. Destroying the condition while threads wait is an
// assertion.

#include "ESL_Config.h"
#include "ESL_List.h"
#include "ESL_Thread_Mutex.h"
#include "ESL_Utils.h"

class ESL_Condition final
{
public:
    // The time-out result of wait (the value of WSAETIMEDOUT).
    static constexpr int timed_out = 10060;

    ESL_Condition();
    ~ESL_Condition();

    ESL_Condition(const ESL_Condition&) = delete;
    ESL_Condition& operator=(const ESL_Condition&) = delete;

    void acquire();
    void release();

    // deadline: universal time as ESL_Utils::current_time gives it; null
    // waits without limit. Returns 0 when notified, 10060 when the deadline
    // passed first (a deadline already past gives 10060 at once).
    int wait(const ESL_Time_Value* deadline = 0);
    int wait(const ESL_Time_Value& deadline) { return wait(&deadline); }

    void notify();
    void notify_all();

private:
    struct Waiter;

    ESL_Thread_Mutex mutex_;
    ESL_Thread_Mutex waiters_mutex_;
    ESL_List<Waiter> waiters_;   // arrival order; the waiters live on their threads' stacks
};

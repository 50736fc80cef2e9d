#include "ESL_Condition.h"

#include "ESL_Assert.h"
#include "ESL_Event.h"
#include "ESL_Guard.h"
#include "ESL_WaitFor.h"
#include "qvplatform/win_kernel.h"

struct ESL_Condition::Waiter : ESL_List_Link
{
    ESL_Event event{false};   // auto-reset
    bool signalled = false;   // guarded by waiters_mutex_
};

namespace
{
// Milliseconds from now to the deadline, 0 when it has passed or is less
// than a millisecond away.
DWORD timeout_until(const ESL_Time_Value& deadline)
{
    ESL_Time_Value now;
    ESL_Utils::current_time(now);
    const ESL_INT64 s = (ESL_INT64)deadline.seconds - (ESL_INT64)now.seconds;
    if (s < 0)
        return 0;
    const ESL_INT64 m = ((ESL_INT64)deadline.nanoseconds - (ESL_INT64)now.nanoseconds) / 1000000;
    if (m > 0 || s >= 1)
    {
        const ESL_INT64 ms = s * 1000 + m;
        // Never INFINITE by accident: a deadline some 50 days away waits
        // just under that long.
        return ms >= (ESL_INT64)0xFFFFFFFF ? 0xFFFFFFFE : (DWORD)ms;
    }
    return 0;
}
} // namespace

ESL_Condition::ESL_Condition() : waiters_(false)
{
}

ESL_Condition::~ESL_Condition()
{
    ESL_Guard<ESL_Thread_Mutex> guard(waiters_mutex_);
    ESL_ASSERT(waiters_.empty());
}

void ESL_Condition::acquire()
{
    mutex_.acquire();
}

void ESL_Condition::release()
{
    mutex_.release();
}

int ESL_Condition::wait(const ESL_Time_Value* deadline)
{
    Waiter waiter;
    {
        ESL_Guard<ESL_Thread_Mutex> guard(waiters_mutex_);
        waiters_.push_back(&waiter);
    }
    mutex_.release();

    const DWORD timeout = deadline ? timeout_until(*deadline) : 0xFFFFFFFF;
    const DWORD res = ESL_WaitFor(waiter.event, timeout);
    ESL_ASSERT(res != WAIT_FAILED);

    bool signalled;
    {
        ESL_Guard<ESL_Thread_Mutex> guard(waiters_mutex_);
        // A notify between the time-out and here has already taken the
        // waiter off the queue and counts as a wake-up.
        if (res != WAIT_OBJECT_0 && !waiter.signalled)
            waiters_.remove(&waiter);
        signalled = waiter.signalled;
    }
    mutex_.acquire();
    return signalled ? 0 : timed_out;
}

void ESL_Condition::notify()
{
    ESL_Guard<ESL_Thread_Mutex> guard(waiters_mutex_);
    Waiter* waiter = waiters_.front();
    if (waiter == 0)
        return;
    waiters_.remove(waiter);
    waiter->signalled = true;
    waiter->event.set();
}

void ESL_Condition::notify_all()
{
    ESL_Guard<ESL_Thread_Mutex> guard(waiters_mutex_);
    while (Waiter* waiter = waiters_.front())
    {
        waiters_.remove(waiter);
        waiter->signalled = true;
        waiter->event.set();
    }
}

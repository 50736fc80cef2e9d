#include "KP_Fake_Clock.h"

#include "ESL_Utils.h"

namespace KP
{

FakeClock::FakeClock(ESL_INT64 start_seconds) : now_us_(start_seconds * 1000000)
{
}

void FakeClock::Now(ESL_Time_Value& now)
{
    const ESL_INT64 us = now_us_.load();
    now.seconds = (ESL_UINT32)(us / 1000000);
    now.nanoseconds = (ESL_UINT32)(us % 1000000) * 1000u;
}

int FakeClock::Wait(ESL_Condition& condition, ESL_UINT32 milliseconds,
                    const std::atomic<ESL_UINT32>& notifications)
{
    if (milliseconds == 0)
        return condition.wait();
    const ESL_INT64 deadline = now_us_.load() + (ESL_INT64)milliseconds * 1000;
    const ESL_UINT32 seen = notifications.load(std::memory_order_relaxed);
    ++timed_waiters_;
    int result;
    for (;;)
    {
        // One real millisecond at a time; the condition stays a real one, so
        // a notification is never mistaken for the clock and never lost.
        ESL_Time_Value slice;
        ESL_Utils::current_time(slice);
        slice.nanoseconds += 1000000;
        if (slice.nanoseconds >= 1000000000u)
        {
            slice.nanoseconds -= 1000000000u;
            ++slice.seconds;
        }
        // A slice that ends as a notification comes gives the waiter up
        // before the notifier sees it: the count tells.
        if (condition.wait(&slice) == 0 || notifications.load(std::memory_order_relaxed) != seen)
        {
            result = 0;
            break;
        }
        if (now_us_.load() >= deadline)
        {
            result = ESL_Condition::timed_out;
            break;
        }
    }
    --timed_waiters_;
    return result;
}

void FakeClock::Advance(ESL_INT64 milliseconds)
{
    now_us_ += milliseconds * 1000;
}

void FakeClock::AdvanceMicroseconds(ESL_INT64 microseconds)
{
    now_us_ += microseconds;
}

} // namespace KP

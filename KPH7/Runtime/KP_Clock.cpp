/*
 * Keeps one atomic pointer to the clock in use, which starts at the built-in system clock. Readers
 * load it with acquire order and an installer exchanges it, so a thread that sees a new clock also
 * sees it constructed.
 */
#include "KP_Clock.h"

#include <atomic>

namespace KP
{
namespace
{

class SystemClock final : public Clock
{
public:
    void Now(ESL_Time_Value& now) override { ESL_Utils::current_time(now); }

    int Wait(ESL_Condition& condition, ESL_UINT32 milliseconds, const std::atomic<ESL_UINT32>&) override
    {
        if (milliseconds == 0)
            return condition.wait();
        // The deadline: now plus the milliseconds, nanoseconds carried into
        // whole seconds.
        ESL_Time_Value deadline;
        ESL_Utils::current_time(deadline);
        // At 10 s and 700000000 ns, 1500 ms gives 1200000000 ns here, so the deadline is 10 + 1 +
        // 1 = 12 s and 200000000 ns.
        ESL_UINT64 nanoseconds =
            (ESL_UINT64)deadline.nanoseconds + (ESL_UINT64)(milliseconds % 1000) * 1000000u;
        deadline.seconds += milliseconds / 1000 + (ESL_UINT32)(nanoseconds / 1000000000u);
        deadline.nanoseconds = (ESL_UINT32)(nanoseconds % 1000000000u);
        return condition.wait(&deadline);
    }
};

SystemClock system_clock;
std::atomic<Clock*> current_clock{&system_clock};

} // namespace

Clock& GetClock()
{
    return *current_clock.load(std::memory_order_acquire);
}

Clock* SetClock(Clock* clock)
{
    Clock* previous = current_clock.exchange(clock ? clock : &system_clock, std::memory_order_acq_rel);
    // The built-in clock is reported as null, which SetClock accepts as a request to restore it.
    return previous == &system_clock ? nullptr : previous;
}

bool UsesSystemClock()
{
    return current_clock.load(std::memory_order_acquire) == &system_clock;
}

} // namespace KP

#pragma once

// A clock for tests that a test moves by hand: behaviour of seconds or
// minutes runs in milliseconds. Install it with KP::FakeClock::Scope.
//
// A timed wait on it returns 0 when notified, or 10060 once Advance has
// moved the clock past its deadline; it re-checks the clock every real
// millisecond, so waiters notice an advance within about one millisecond.
// A notification that reaches the condition between two of those checks
// ends the wait with 0 even when it went to another waiter: on this clock
// a timed wait may wake spuriously, never miss a notification.

#include <atomic>

#include "KP_Clock.h"

namespace KP
{

class FakeClock final : public Clock
{
public:
    // Starts at 2026-01-01 00:00:00 UTC unless told otherwise.
    explicit FakeClock(ESL_INT64 start_seconds = 1767225600);

    void Now(ESL_Time_Value& now) override;
    int Wait(ESL_Condition& condition, ESL_UINT32 milliseconds,
             const std::atomic<ESL_UINT32>& notifications) override;

    void Advance(ESL_INT64 milliseconds);
    void AdvanceMicroseconds(ESL_INT64 microseconds);
    ESL_INT64 NowMicroseconds() const { return now_us_.load(); }
    // Threads inside a timed wait on this clock: a test waits for a worker
    // to settle before it moves the clock.
    int TimedWaiters() const { return timed_waiters_.load(); }

    // Installs the clock for its scope.
    class Scope final
    {
    public:
        explicit Scope(FakeClock& clock) : previous_(SetClock(&clock)) {}
        ~Scope() { SetClock(previous_); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        Clock* previous_;
    };

private:
    std::atomic<ESL_INT64> now_us_;
    std::atomic<int> timed_waiters_{0};
};

} // namespace KP

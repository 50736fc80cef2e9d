#pragma once

// The engine's clock: the time of day that KP::GetTimeOfDay, the timer
// service and monitor waits go by. The product runs on the system clock;
// tests install a fake one (KP::FakeClock) so that behaviour of 60 or 300
// seconds runs in milliseconds.
//
// Install a clock before engine threads start and put the old one back after
// they end: the clock in use is read without a lock on every call, and the
// installed object must outlive every wait on it.

#include <atomic>

#include "ESL_Condition.h"
#include "ESL_Config.h"
#include "ESL_Utils.h"

namespace KP
{

class Clock
{
public:
    virtual ~Clock() = default;

    // Universal time, seconds since 1970 and nanoseconds.
    virtual void Now(ESL_Time_Value& now) = 0;

    // Called with the condition acquired, as ESL_Condition::wait. Waits
    // until the condition is notified (0) or milliseconds of this clock have
    // passed (ESL_Condition::timed_out); 0 milliseconds waits without limit.
    // notifications: counts the notifications of the condition (changed
    // only with the condition acquired).
    virtual int Wait(ESL_Condition& condition, ESL_UINT32 milliseconds,
                     const std::atomic<ESL_UINT32>& notifications) = 0;
};

// The clock in use: the system clock unless another one is installed.
Clock& GetClock();
// Installs a clock (null: the system clock again); returns the previous one.
Clock* SetClock(Clock* clock);
// Whether the clock in use is the system clock: a wait on something else
// than a condition (a socket) may then take the whole time in one system
// call, while another clock must be asked again at short intervals.
bool UsesSystemClock();

} // namespace KP

/*
 * Blocks callers until Ksp_object shows a result or a bound on the engine clock passes. Both waits
 * on Ksp_object hold its monitor while they check, then sleep for at most one poll and check
 * again, so a change made under that monitor can't slip in between. Deadlines are fixed at the
 * start, so early wake-ups don't stretch the bound.
 */
#include "KSP_Waits.h"

#include "KP_Monitor.h"
#include "KP_Utils.h"
#include "Ksp_object.h"

namespace
{

ESL_INT64 now_ms()
{
    KP::TimeValue now;
    KP::GetTimeOfDay(&now);
    return now.tv_sec * 1000 + now.tv_usec / 1000;
}

// One round: the time left before the deadline, at most one poll.
bool next_round(ESL_INT64 deadline, ESL_UINT32& wait)
{
    const ESL_INT64 left = deadline - now_ms();
    if (left <= 0)
        return false;
    // With 900 ms left the wait is 200, with 50 left it is 50.
    wait = left < kPollInterval ? static_cast<ESL_UINT32>(left) : kPollInterval;
    return true;
}

} // namespace

Ksp_Ty_InitResult WaitForInitResult(Ksp_object& ksp, const std::function<bool()>& quit, ESL_UINT32 limit)
{
    const ESL_INT64 deadline = now_ms() + limit;
    KP::Monitor::Guard guard(ksp);
    for (;;)
    {
        // Looked at first, so a verdict wins over a quit request and over a deadline that has just
        // passed.
        const Ksp_Ty_InitResult result = ksp.GetInitResult();
        if (result != KSP_IR_NONE)
            return result;
        if (quit())
            return KSP_IR_NONE;
        ESL_UINT32 wait = 0;
        if (!next_round(deadline, wait))
            return KSP_IR_REGISTRATION_FAILURE;
        guard.wait(wait);
    }
}

int WaitForLineActivation(Ksp_object& ksp, ESL_UINT32 activations_before, ESL_UINT32 limit)
{
    const ESL_INT64 deadline = now_ms() + limit;
    KP::Monitor::Guard guard(ksp);
    for (;;)
    {
        if (ksp.GetActivationCount() != activations_before)
            return ksp.GetLastActivatedLine();
        ESL_UINT32 wait = 0;
        if (!next_round(deadline, wait))
            return 0;
        guard.wait(wait);
    }
}

void EngineSleep(ESL_UINT32 milliseconds)
{
    KP::Monitor monitor;
    KP::Monitor::Guard guard(monitor);
    const ESL_INT64 deadline = now_ms() + milliseconds;
    // Nothing notifies this monitor, but a fake clock's wait may still wake
    // early: sleep out the rest.
    for (ESL_INT64 left = milliseconds; left > 0; left = deadline - now_ms())
        guard.wait(static_cast<ESL_UINT32>(left));
}

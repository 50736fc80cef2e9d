#pragma once

// The consult call left behind by an attended transfer: once the NOTIFY
// on our REFER has ended the transferred call, the target is expected to
// end the consult dialog, which its new call replaced. A target that does
// not leaves the consult line talking to nobody; when the interval has
// passed and the consult line still holds that call, the session
// controller hangs it up.

#include "CallTimerEvent.h"

class ConsultEndTimerEvent final : public CallTimerEvent
{
public:
    // How long the target has to end the consult call itself.
    static constexpr ESL_INT64 kIntervalMs = 4000;

    ConsultEndTimerEvent(Sdf_st_callObject* call, KPbaseSession* session)
        : CallTimerEvent(call, session, kIntervalMs)
    {
    }
};

#pragma once

// The no-answer forwarding of a ringing call: the admission starts a
// ForwardTimerEvent for the call and its session; when the interval has
// passed without an answer, the session controller forwards the call if it
// still rings on its line (the redirect happens on the dispatch thread,
// never on the timer's).

#include "CallTimerEvent.h"

class ForwardTimerEvent final : public CallTimerEvent
{
public:
    // How long a call rings before it is forwarded.
    static constexpr ESL_INT64 kIntervalMs = 10000;

    ForwardTimerEvent(Sdf_st_callObject* call, KPbaseSession* session)
        : CallTimerEvent(call, session, kIntervalMs)
    {
    }
};

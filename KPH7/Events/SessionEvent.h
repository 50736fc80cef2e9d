#pragma once

// SessionEvent: base of the session timers' events (second-call ring,
// no-answer forward) for the session manager. Dumps in the base form.

#include "KPEvent.h"

class SessionEvent : public KPEvent
{
public:
    SessionEvent() : KPEvent(KP_Session_Event) {}
};

#pragma once

// A session event that waits on the global timer for one call of one
// session: when its interval has passed, the timer calls OnTimer, which
// posts the event to the session manager's queue. The session controller
// handles it on the dispatch thread and the session manager releases it.
//
// The event keeps a reference of the call object, so that no later call
// gets its address while the event waits: the controller's "is this still
// the line's call" test compares addresses.

#include "ESL_Config.h"
#include "SessionEvent.h"

class KPbaseSession;
struct Sdf_st_callObject;

class CallTimerEvent : public SessionEvent
{
public:
    ~CallTimerEvent() override;
    CallTimerEvent(const CallTimerEvent&) = delete;
    CallTimerEvent& operator=(const CallTimerEvent&) = delete;

    // Puts the event on the global timer; the timer entry owns it until it
    // fires (a timer that goes first releases it unfired).
    void Start();
    // The timer's thread: hands the event over to the session manager.
    void OnTimer();

    Sdf_st_callObject* GetCall() const { return call_; }
    KPbaseSession* GetSession() const { return session_; }

protected:
    // The session is not owned; the call gets a reference of the event's.
    CallTimerEvent(Sdf_st_callObject* call, KPbaseSession* session, ESL_INT64 interval_ms);

private:
    Sdf_st_callObject* call_;
    KPbaseSession* session_;
    ESL_INT64 interval_ms_;
};

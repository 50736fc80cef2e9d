#pragma once

// The no-answer forwarding of a ringing call: the admission starts a
// ForwardTimerEvent for the call and its session; when the interval has
// passed without an answer, the global timer calls OnTimer, which posts the
// event to the session manager's queue. The session controller handles it
// on the dispatch thread (the redirect happens there, never on the timer's
// thread) and the session manager releases it.
//
// The event keeps a reference of the call object, so that no later call
// gets its address while the event waits: the controller's "is this still
// the line's call" test compares addresses.

#include "ESL_Config.h"
#include "SessionEvent.h"

class KPbaseSession;
struct Sdf_st_callObject;

class ForwardTimerEvent final : public SessionEvent
{
public:
    // How long a call rings before it is forwarded.
    static constexpr ESL_INT64 kIntervalMs = 10000;

    // The session is not owned; the call gets a reference of the event's.
    ForwardTimerEvent(Sdf_st_callObject* call, KPbaseSession* session);
    ~ForwardTimerEvent() override;
    ForwardTimerEvent(const ForwardTimerEvent&) = delete;
    ForwardTimerEvent& operator=(const ForwardTimerEvent&) = delete;

    // Puts the event on the global timer; the timer entry owns it until it
    // fires (a timer that goes first releases it unfired).
    void Start();
    // The timer's thread: hands the event over to the session manager.
    void OnTimer();

    Sdf_st_callObject* GetCall() const { return call_; }
    KPbaseSession* GetSession() const { return session_; }

private:
    Sdf_st_callObject* call_;
    KPbaseSession* session_;
};

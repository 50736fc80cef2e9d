#pragma once

// Delayed requests: call-control actions parked on a call until its next
// SIP event (a cancel that may still be answered, a blind transfer waiting
// for the cancel of the second call), and DelayedRequestProcessor, which
// keeps them, carries them out and, on "SIP_Delay_Req", throws away those
// that waited 301 s or more, removing their calls from the call table.
//
// The list operations run on the dispatch thread and the toolkit's callback
// and timer threads; the mutex guards every walk and change of the list and
// is not held while an action runs.

#include <atomic>
#include <list>

#include "ESL_String.h"
#include "KP_Log.h"
#include "KP_Monitor.h"
#include "KP_Thread.h"

class KPSessionManager;
class SipEvent;
struct Sdf_st_callObject;

class SipDelayedReq
{
public:
    enum Kind
    {
        BlindTransfer = 0,
        CancelCompletion = 1,
        CallRelease = 2
    };

    // Takes the creation time (seconds) from the engine clock.
    SipDelayedReq(int kind, Sdf_st_callObject* call);
    virtual ~SipDelayedReq() = default;
    SipDelayedReq(const SipDelayedReq&) = delete;
    SipDelayedReq& operator=(const SipDelayedReq&) = delete;

    virtual const char* Name() const;

    int kind;
    Sdf_st_callObject* call; // not owned
    ESL_INT64 created;       // seconds since 1970
};

class DelayedBlindTransfer final : public SipDelayedReq
{
public:
    // call: the call being cancelled; second_call: the call being
    // transferred, on which the REFER goes out. target may be null.
    DelayedBlindTransfer(const char* target, Sdf_st_callObject* call, Sdf_st_callObject* second_call);

    ESL_String target;
    Sdf_st_callObject* second_call; // not owned
};

class DelayedRequestProcessor final : public KP::KLog, public KP::Thread
{
public:
    // Starts "SIP_Delay_Req" at once.
    explicit DelayedRequestProcessor(KPSessionManager& manager);
    // Stops and waits for the thread; destroys the requests left.
    ~DelayedRequestProcessor() override;

    // Takes the request over (destroys it when stopping).
    void AddDelayedRequest(SipDelayedReq* request);
    // Takes the first request of the call out of the list and gives it.
    SipDelayedReq* IsCallInDelayedList(Sdf_st_callObject* call);
    void DeleteDelayedRequest(Sdf_st_callObject* call);
    // Carries out the request the event triggers; true when the event's call
    // had one.
    bool ProcessSipEvent(SipEvent& event);

    size_t Count();
    // Expiry sweeps so far (every 120 s of the engine clock).
    unsigned long Sweeps() const { return sweeps_.load(); }

protected:
    void execute() override;
    void on_stop() override;

private:
    void Sweep();

    KPSessionManager& manager_;
    std::list<SipDelayedReq*> requests_; // owned, guarded by monitor_
    KP::Monitor monitor_;
    std::atomic<bool> stopping_{false};
    std::atomic<unsigned long> sweeps_{0};
    // The sweep period counts from construction.
    ESL_INT64 started_ms_;
};

#pragma once

// SipEvent: a SIP request or response that the SIP toolkit's callbacks
// report for a call, for the session manager. The event owns its media
// description; the toolkit's call object is not owned.
//
// The session manager marks the events still queued for a call it removes
// as invalidated (under its queue's lock); such an event is answered
// instead of dispatched.

#include <atomic>

#include "KPEvent.h"
#include "KPMediaInfo.h"
#include "KP_Event_Names.h"

// The SIP toolkit's call object.
struct Sdf_st_callObject;

class SipEvent final : public KPEvent
{
public:
    SipEvent(int kind, Sdf_st_callObject* call);
    // Takes the media description (may be null).
    SipEvent(int kind, Sdf_st_callObject* call, KPMediaInfo* media);
    SipEvent(int kind, Sdf_st_callObject* call, int failure_code);
    // Kind, call and failure code, a media copy of its own, not invalidated.
    SipEvent(const SipEvent& other);
    ~SipEvent() override;

    SipEvent& operator=(const SipEvent&) = delete;

    // "KP_Sip_Event(<kind name>)"
    ESL_String Dump() const override;

    int GetKind() const { return kind_; }
    Sdf_st_callObject* GetCall() const { return call_; }
    KPMediaInfo* GetMedia() const { return media_; }
    int GetFailureCode() const { return failure_code_; }
    bool IsInvalidated() const { return invalidated_.load(std::memory_order_acquire); }
    void Invalidate() { invalidated_.store(true, std::memory_order_release); }

private:
    int kind_;
    Sdf_st_callObject* call_;
    KPMediaInfo* media_;
    int failure_code_;
    std::atomic<bool> invalidated_{false};
};

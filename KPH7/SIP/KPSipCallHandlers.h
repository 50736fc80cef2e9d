#pragma once

// KPSipCallHandlers: what the session controller's SIP dispatch asks of a
// line session: the keys of its calls, and its handlers of the SIP events
// of those calls. KPSession is the line session that has them; a session
// without them takes no SIP event.
//
// The controller calls every handler on the dispatch thread, with its own
// lock held; a handler may raise TSipError.

class KPMediaInfo;
struct Sdf_st_callObject;
struct SipCallKey;

class KPSipCallHandlers
{
public:
    // The key of the main (or the auxiliary) call; null for none. The
    // session keeps it.
    virtual SipCallKey* GetCallKey(bool aux = false) const = 0;

    // media: null when the message had no SDP.
    // A new INVITE offered to the reserved line. Without a key of the call
    // the session frees the call object itself.
    virtual void ProcessIncomingInvite(Sdf_st_callObject* call, KPMediaInfo* media) = 0;
    // An INVITE whose Replaces header names this session's call.
    virtual void ReplaceCall(Sdf_st_callObject* call, KPMediaInfo* media) = 0;
    virtual void ProcessReInvite(Sdf_st_callObject* call, KPMediaInfo* media) = 0;
    virtual void NotifyAckReceived(Sdf_st_callObject* call, KPMediaInfo* media) = 0;
    virtual void NotifyInviteAccepted(Sdf_st_callObject* call, KPMediaInfo* media) = 0;
    virtual void NotifyReInviteAccepted(Sdf_st_callObject* call, KPMediaInfo* media) = 0;
    virtual void NotifyFarEndRinging(Sdf_st_callObject* call) = 0;
    virtual void NotifyCallTerminated(Sdf_st_callObject* call) = 0;
    virtual void NotifyCancelReceived(Sdf_st_callObject* call) = 0;
    virtual void NotifyCancelCompleted(Sdf_st_callObject* call) = 0;
    // call may be null (a failed transfer).
    virtual void NotifyCallFailed(int code, Sdf_st_callObject* call) = 0;
    virtual void NotifyRetransmissionTimeout(Sdf_st_callObject* call) = 0;

protected:
    ~KPSipCallHandlers() = default;
};

#pragma once

// KPSipCallHandlers: what the session controller's SIP dispatch asks of a
// line session: the keys of its calls, and its handlers of the SIP events
// of those calls. KPSession is the line session that has them; a session
// without them takes no SIP event.
//
// The controller calls every handler on the dispatch thread, with its own
// lock held; a handler may raise TSipError.

#include "ESL_String.h"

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

    // Transfer (RFC 3515 REFER, RFC 3891 Replaces), park and redirect.
    // A REFER of the far end on this session's call.
    virtual void ProcessRefer(Sdf_st_callObject* call) = 0;
    // A 3xx answer to our INVITE.
    virtual void NotifyRedirected(Sdf_st_callObject* call) = 0;
    // Our REFER was accepted; consult_connected: the consult call is up
    // (an attended transfer, which the controller completes).
    virtual void NotifyReferAccepted(Sdf_st_callObject* call, bool consult_connected) = 0;
    // The NOTIFY of the implicit subscription of our REFER.
    virtual void NotifyReferNotify(Sdf_st_callObject* call) = 0;
    // The NOTIFY on our park REFER; parking_id null: it named no place.
    virtual void NotifyParked(Sdf_st_callObject* call, const char* parking_id) = 0;
    // A CANCEL of the outgoing INVITE (null: the main call's).
    virtual void CancelCall(Sdf_st_callObject* call) = 0;
    // Sends the REFER with the Refer-To line on the session's main call.
    virtual void CompleteTransfer(const char* refer_to) = 0;
    // "Refer-To: " and the SIP address of a number or address (blind
    // transfer, park).
    virtual ESL_String BuildReferTo(const char* target) = 0;
    // "Refer-To: " and this session's far end, with the Replaces parameter
    // of its dialog when asked for or in a call; empty when the call is
    // not known.
    virtual ESL_String BuildReferToWithReplaces(bool with_replaces) = 0;
    // Starts an encryption change of the call (the re-INVITE); errors are
    // thrown as TSipError.
    virtual void RequestEncryptionChange(bool on) = 0;

protected:
    ~KPSipCallHandlers() = default;
};

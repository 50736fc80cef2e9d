/*
 * Turns the calls that sessions, the delayed request processor, the decoder and the event package
 * make through their interfaces into calls on one session manager. Arguments are converted on the
 * way: header text is split into lines, and integers become request kinds or 16-bit status codes.
 * Call objects are looked up in the manager's table through an accessor, either with the fetch
 * released at once or with the release left to the caller. Install() and Uninstall() swap an
 * altered copy of the session parts in and out, so that copy has to stay alive while it is in use.
 */
#include "KPSessionManagerFaces.h"

#include "DelayedRequestProcessor.h"
#include "KPConfigAccessors.h"
#include "KPPartyAddress.h"
#include "KPSessionManager.h"
#include "SipEvent.h"
#include "TalkTimeCalculator.h"
#include "sdf/sdf_toolkit.h"
#include "sip_utils.h"

// ---- The sessions' and the controller's operations ------------------------

Sdf_st_callObject* KPSessionOpsFace::GetCallObject(SipCallKey* key)
{
    if (!key)
        return nullptr;
    KPSessionManager::CallTableAccessor accessor(manager_);
    auto* call = static_cast<Sdf_st_callObject*>(sdf_ivk_uaHashFetch(accessor.GetTable(), key));
    // The fetch is released before returning, so the caller gets a pointer that this lookup does
    // not keep alive and must not release it again. FetchCall() below differs: its fetch stays
    // open until ReleaseCall().
    if (call)
        sdf_ivk_uaHashRelease(accessor.GetTable(), key);
    return call;
}

void KPSessionOpsFace::FreeCallObject(Sdf_st_callObject* call)
{
    // The toolkit wants the address of a pointer. Here that is the parameter, so the caller's own
    // variable keeps its old value after the call.
    sdf_ivk_uaFreeCallObject(&call);
}

void KPSessionOpsFace::StartTalkTime()
{
    manager_.GetTalkTimeCalculator().start_calc();
}

void KPSessionOpsFace::StopTalkTime()
{
    manager_.GetTalkTimeCalculator().stop_calc();
}

void KPSessionOpsFace::AddDelayedRequest(SipDelayedReq* request)
{
    // The caller gives the request away: without a processor it is deleted here, so it must not be
    // touched after this call.
    if (DelayedRequestProcessor* processor = manager_.GetDelayedRequestProcessor())
        processor->AddDelayedRequest(request);
    else
        delete request;
}

void KPSessionOpsFace::PostEvent(KPEvent* event, bool at_front)
{
    manager_.PostEvent(event, at_front);
}

void KPSessionOpsFace::Send200OnInvite(Sdf_st_callObject* call, bool far_end_holds)
{
    manager_.AcceptInvite(call, far_end_holds);
}

bool KPSessionOpsFace::SendRequest(Sdf_st_callObject* call, int kind, KPSession* session,
                                   const char* extra_headers, const char* body)
{
    // The split lines live just for the duration of the manager's call. Null header text is passed
    // on as a null pointer, which keeps "no extra headers" apart from an empty list.
    const KPHeaderLines lines = SplitHeaderLines(extra_headers);
    return manager_.SendRequest(call, static_cast<KPSipRequestKind>(kind), session,
                                extra_headers ? &lines : nullptr, body);
}

void KPSessionOpsFace::SendResponse(Sdf_st_callObject* call, const char* method, int code)
{
    manager_.SendResponse(call, method, code);
}

bool KPSessionOpsFace::Send302Response(Sdf_st_callObject* call, const char* method,
                                       const char* target)
{
    return manager_.Send302Response(call, method, target);
}

void KPSessionOpsFace::ReportRejectedCall(Sdf_st_callObject* call)
{
    // The kind is not CALL_NOTICE_DIALLED, so the party is read from the From information, and a
    // missed call event goes to the UI.
    manager_.ReportCallFromCallObject(call, CALL_NOTICE_REJECTED);
}

KP::ISessionManagerOps::MakeCallResult KPSessionOpsFace::MakeCall(Sdf_st_callObject* call,
                                                                  ESL_UINT16 port,
                                                                  const char* profile,
                                                                  const char* mikey,
                                                                  const char* extra_headers)
{
    const KPHeaderLines lines = SplitHeaderLines(extra_headers);
    // Starts as false, so a failure on which the manager leaves it alone is reported as
    // MC_FailedFreed.
    bool in_table = false;
    if (manager_.MakeCall(call, port, profile, mikey, extra_headers ? &lines : nullptr, &in_table))
        return MC_Sent;
    return in_table ? MC_FailedInTable : MC_FailedFreed;
}

void KPSessionOpsFace::RemoveCall(Sdf_st_callObject* call)
{
    manager_.RemoveCall(call);
}

void KPSessionOpsFace::MarkOutgoingCall(KPPartyAddress& party)
{
    // Stamps the caller's party object with the time and kind; a dialled call raises no UI event.
    manager_.ReportCall(party, CALL_NOTICE_DIALLED);
}

std::string KPSessionOpsFace::FindPagingGroupExtension(const char* name)
{
    return manager_.FindPagingGroupExtension(name);
}

void KPSessionOpsFace::SendAck(Sdf_st_callObject* call)
{
    manager_.SendAck(call);
}

void KPSessionOpsFace::RejectRequest(Sdf_st_callObject* call, int code)
{
    manager_.SendReject(call, static_cast<ESL_UINT16>(code));
}

void KPSessionOpsFace::MarkMissedCall(KPPartyAddress& party)
{
    // Besides stamping the party, this kind posts a missed call event to the UI.
    manager_.ReportCall(party, CALL_NOTICE_MISSED);
}

void KPSessionOpsFace::MarkAnsweredCall(KPPartyAddress& party)
{
    manager_.ReportCall(party, CALL_NOTICE_ANSWERED);
}

int KPSessionOpsFace::GetProxyState()
{
    return manager_.GetProxyState();
}

void KPSessionOpsFace::ReportMissedCall(Sdf_st_callObject* call)
{
    manager_.ReportCallFromCallObject(call, CALL_NOTICE_MISSED);
}

void KPSessionOpsFace::ReportInternalState(bool dnd, bool mute, int forward_condition,
                                           const char* forward_address)
{
    if (KP::ISipHost* host = manager_.GetHost())
        host->ReportInternalState(dnd, mute, forward_condition, forward_address);
}

bool KPSessionOpsFace::ProcessDelayedSipEvent(SipEvent& event)
{
    DelayedRequestProcessor* processor = manager_.GetDelayedRequestProcessor();
    // Without a processor the answer is false, the same as when the processor returns false for
    // the event.
    return processor && processor->ProcessSipEvent(event);
}

bool KPSessionOpsFace::SendRefer(Sdf_st_callObject* call, const char* refer_to)
{
    return manager_.SendRefer(call, refer_to);
}

int KPSessionOpsFace::GetRegistrarKind()
{
    // The flag is copied out in a scope of its own, so the configuration accessor is gone before
    // the manager is called.
    bool backup;
    {
        KP::sip_configReadAccessor sip;
        backup = sip->backup_proxy;
    }
    return backup ? manager_.GetBackupRegistrarKind() : manager_.GetPrimaryRegistrarKind();
}

// ---- The delayed requests ----------------------------------------------------

void KPRequestSenderFace::SendReject(Sdf_st_callObject* call, int status)
{
    manager_.SendReject(call, static_cast<ESL_UINT16>(status));
}

void KPRequestSenderFace::SendAck(Sdf_st_callObject* call)
{
    manager_.SendAck(call);
}

void KPRequestSenderFace::ReleaseCall(Sdf_st_callObject* call)
{
    manager_.ReleaseCall(call);
}

void KPRequestSenderFace::SendRefer(Sdf_st_callObject* call, const char* target)
{
    // The manager's success flag is dropped because this interface returns nothing;
    // KPSessionOpsFace::SendRefer() passes it on.
    manager_.SendRefer(call, target);
}

// ---- The message decoder's host ----------------------------------------------

bool KPDecoderHostFace::IsCallsBlocked()
{
    return manager_.IsCallsBlocked();
}

KPProfileManager* KPDecoderHostFace::GetProfileManager()
{
    return manager_.GetProfileManager();
}

Sdf_st_callObject* KPDecoderHostFace::FetchCall(Sdf_st_callObjectKey* key, SipMessage* message)
{
    // The key and the message together form the lookup. A call that is found stays fetched after
    // the accessor is gone, and ReleaseCall() with the same key ends that.
    SipCallKey lookup{key, message};
    KPSessionManager::CallTableAccessor accessor(manager_);
    return static_cast<Sdf_st_callObject*>(sdf_ivk_uaHashFetch(accessor.GetTable(), &lookup));
}

void KPDecoderHostFace::ReleaseCall(Sdf_st_callObjectKey* key)
{
    // No message is at hand when releasing, so the entry is named by its key alone.
    SipCallKey lookup{key, nullptr};
    KPSessionManager::CallTableAccessor accessor(manager_);
    sdf_ivk_uaHashRelease(accessor.GetTable(), &lookup);
}

bool KPDecoderHostFace::SendReject(Sdf_st_callObject* call, int code)
{
    return manager_.SendReject(call, static_cast<ESL_UINT16>(code));
}

bool KPDecoderHostFace::SendAck(Sdf_st_callObject* call)
{
    return manager_.SendAck(call);
}

void KPDecoderHostFace::PostEvent(KPEvent* event)
{
    // Decoder events join the back of the queue, which keeps them in the order they were decoded.
    manager_.PostEvent(event, false);
}

// ---- The event package's answers -----------------------------------------

void KPEventPackageRequestsFace::SendSuccessResponse(Sdf_st_callObject* call)
{
    manager_.SendSuccessResponse(call, "NOTIFY", 200);
}

void KPEventPackageRequestsFace::Subscribe()
{
    manager_.Subscribe();
}

// ---- Installing the session operations ---------------------------------------

void KPSessionManagerFaces::Install()
{
    // A second install would copy parts_ onto itself and make previous_ point at parts_, losing
    // the way back.
    if (installed_)
        return;
    // Starting from a copy of the parts in use leaves the members not replaced below as they were.
    parts_ = KP::GetSessionParts();
    parts_.manager = &session_ops;
    // The profile manager is read once, here. If there is none yet, the one already in the parts
    // stays.
    if (KPProfileManager* profiles = manager_.GetProfileManager())
        parts_.profiles = profiles;
    previous_ = KP::SetSessionParts(&parts_);
    installed_ = true;
}

void KPSessionManagerFaces::Uninstall()
{
    if (!installed_)
        return;
    installed_ = false;
    // The address tells whose parts are in use. If another object was installed on top, its parts
    // stay and previous_ is not put back.
    if (&KP::GetSessionParts() == &parts_)
        KP::SetSessionParts(previous_);
}

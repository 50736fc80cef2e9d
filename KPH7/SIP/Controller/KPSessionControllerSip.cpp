// KPSessionController: the SIP events of the calls. A new INVITE is
// admitted or refused (do-not-disturb, paging, forwarding, the encryption
// policy, the frame size, a free line); every later event goes to the
// session whose call it concerns, and a call's end keeps the lines and the
// conference consistent. The session timers' events come back here too.

#include <string.h>

#include <string>

#include "ConsultEndTimerEvent.h"
#include "ForwardTimerEvent.h"
#include "HookEvent.h"
#include "KPConfigAccessors.h"
#include "KPMediaInfo.h"
#include "KPSession.h"
#include "KPSessionController.h"
#include "KPSipCallHandlers.h"
#include "KP_Event_Names.h"
#include "KP_UIManager.h"
#include "SipEvent.h"
#include "TSipError.h"
#include "TelephonyEvent.h"
#include "sdf/sdf_callobject.h"
#include "sdf/sdf_forming.h"
#include "sdf/sdf_headers.h"
#include "sdf/sdf_sdp.h"
#include "sip_utils.h"

namespace
{

// Takes each SIP event under the controller's lock, admits a new INVITE to a line or finds the
// session that has the call, and then derives the phone-wide state from the lines that are still
// active. Session handlers run inside a wrapper that logs a TSipError, so the line bookkeeping
// after a handler still happens. The hook controller is the shared record of active, held, ringing
// and joined lines; when a call ends, it is often brought up to date by a key press made up for
// that purpose. Timer events enter separately and first check that their call is still the one on
// the line.
typedef std::lock_guard<std::recursive_mutex> Lock;

// The text a caught session error leaves in the log, without its line end.
std::string SipErrorText(const TSipError& error)
{
    std::string text = error.Report();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// A key record of the call's current key (FreeCallKey); null without one.
SipCallKey* KeyOf(Sdf_st_callObject* call)
{
    if (!call)
        return nullptr;
    Sdf_st_callObjectKey* key = nullptr;
    Sdf_st_error err{};
    if (!sdf_ivk_uaGetCallObjectKeyFromCallObject(call, &key, &err) || !key)
        return nullptr;
    auto* record = static_cast<SipCallKey*>(sdf_memget(sizeof(SipCallKey)));
    // The toolkit key has no other owner yet: without the record to carry it to FreeCallKey it
    // must be freed here or it leaks.
    if (!record)
    {
        sdf_ivk_uaFreeCallObjectKey(&key);
        return nullptr;
    }
    record->key = key;
    // The record is raw memory from sdf_memget and no constructor ran, so both fields have to be
    // set by hand.
    record->message = nullptr;
    return record;
}

// These texts come from the toolkit and go back through sdf_memfree; the default deleter of
// unique_ptr would use delete on them.
struct FreeSdfText
{
    void operator()(Sdf_ty_s8bit* text) const { sdf_memfree(text); }
};
typedef std::unique_ptr<Sdf_ty_s8bit, FreeSdfText> SdfText;

// The dialog a Replaces header names (RFC 3891); empty Call-ID when the
// request has none or it could not be read.
struct ReplacesTarget
{
    // True as soon as the header was found, even when its parts could not be read. Only the null
    // call_id tells that second case apart.
    bool present = false;
    SdfText call_id;
    SdfText to_tag;   // ours
    SdfText from_tag; // the far end's
};

ReplacesTarget ReadReplaces(Sdf_st_callObject* call)
{
    ReplacesTarget target;
    SipMessage* request = call ? sdf_ivk_uaGetSipMessageFromTransaction(
                                     sdf_ivk_uaGetUasTransaction(call))
                               : nullptr;
    SipHeader* header = nullptr;
    Sdf_st_error err{};
    if (!request || !sip_getHeader(request, SipHdrTypeReplaces, &header, &err) || !header)
        return target;
    target.present = true;
    Sdf_ty_s8bit* call_id = nullptr;
    Sdf_ty_s8bit* to_tag = nullptr;
    Sdf_ty_s8bit* from_tag = nullptr;
    // The raw pointers are taken over only when the read succeeded, so after a failure all three
    // texts stay null.
    if (sip_getReplacesFromHeader(header, &call_id, &to_tag, &from_tag, &err))
    {
        target.call_id.reset(call_id);
        target.to_tag.reset(to_tag);
        target.from_tag.reset(from_tag);
    }
    sip_freeSipHeader(header);
    return target;
}

// The "Parking-ID" of the NOTIFY on a park REFER, when it is printable
// text of at most 64 characters (it is shown to the user); empty otherwise.
std::string ParkingIdOf(Sdf_st_callObject* call)
{
    // Looks for a NOTIFY server transaction first and falls back to the call's UAS transaction
    // when there is none.
    Sdf_st_transaction* notify =
        call ? sdf_ivk_uaGetServerTransactionOfMethod(call, "NOTIFY") : nullptr;
    if (call && !notify)
        notify = sdf_ivk_uaGetUasTransaction(call);
    const char* id = notify ? GetParkingIdFromTransaction(notify) : nullptr;
    if (!id)
        return std::string();
    std::string text = id;
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
    size_t start = text.find_first_not_of(" \t");
    text = start == std::string::npos ? std::string() : text.substr(start);
    // The limit counts after trimming: 64 characters with a blank on each side still pass, 65
    // without blanks do not.
    if (text.empty() || text.size() > 64)
        return std::string();
    // Bytes from 0x7F up are refused as well, so an ID with any non-ASCII letter counts as no ID,
    // and NotifyOnRefer then passes null to the session.
    for (unsigned char c : text)
        if (c < 0x20 || c >= 0x7F)
            return std::string();
    return text;
}

// The three named kinds are refused whatever their value; any other kind must lie between
// KP_Sip_Invite and KP_Sip_Timeout, both included. A new kind placed outside these bounds would be
// refused here before RouteToSession could see it.
bool IsUnsupportedKind(int kind)
{
    return kind == KP_Sip_ReInvt_Ack || kind == KP_Sip_ReInvt_Failed ||
           kind == KP_Sip_Notify_On_Refer_Ok || kind < KP_Sip_Invite || kind > KP_Sip_Timeout;
}

} // namespace

// Gives null both for no session and for a session that does not implement the SIP call handlers,
// so one check covers the two cases.
KPSipCallHandlers* KPSessionController::HandlersOf(KPbaseSession* session)
{
    return session ? dynamic_cast<KPSipCallHandlers*>(session) : nullptr;
}

bool KPSessionController::IsIdle()
{
    Lock lock(m_lock);
    // The state alone is not enough: UpdateStateAfterSipEvent sets it to idle whenever no line is
    // active, even while a call is ringing. The sessions are asked so that a ringing phone does
    // not count as idle.
    return m_state == SM_State_Idle && AreAllSessionsIdle();
}

// TSipError is thrown as a pointer, so the catch owns it: the text is taken first, then the object
// is deleted. Any other exception passes through. Callers rely on coming back here after a failed
// handler, as TearDown does to put the lines in order.
void KPSessionController::GiveSipEvent(const char* kind, const std::function<void()>& handler)
{
    try
    {
        handler();
    }
    catch (TSipError* failure)
    {
        error("Failed to process SIP event %s: %s", kind, SipErrorText(*failure).c_str());
        delete failure;
    }
}

void KPSessionController::DispatchSipEvent(SipEvent* event)
{
    if (!event)
        return;
    // Held for the whole event: the client program's thread rejects,
    // redirects and reads the lines and sessions under it, so no handler
    // may run beside it. It is recursive: handlers call back in.
    Lock lock(m_lock);
    if (m_state == SM_Uninitialized)
        return;
    const int kind = event->GetKind();
    if (kind == KP_Sip_Invite)
        AdmitInvite(*event);
    else if (IsUnsupportedKind(kind))
        error("Unsupported SIP event.");
    else
        RouteToSession(*event);
    // Runs after refused and unsupported events too, so the state and the noted active lines
    // follow the hook controller whatever became of the event.
    UpdateStateAfterSipEvent();
}

void KPSessionController::AdmitInvite(SipEvent& event)
{
    Sdf_st_callObject* call = event.GetCall();
    KPMediaInfo* media = event.GetMedia();
    KP::ISessionManagerOps& manager = *KP::GetSessionParts().manager;

    // Comes before forwarding, so a phone with both flags on answers 603 and not 302.
    if (IsDndOn() || IsPagingActive())
    {
        manager.SendResponse(call, "INVITE", 603);
        manager.ReportRejectedCall(call);
        return;
    }

    bool no_answer_forward = false;
    // The address is tested only for the conditions 1 to 3 that could need it. When it is unusable
    // the whole switch is skipped, and the call goes on as if forwarding were off.
    if (IsForwardOn() && m_forwardMode >= 1 && m_forwardMode <= 3 &&
        !UsableForwardAddress(ForwardAddress()))
        warning("Forwarding address is empty or holds a control character: the call is admitted.");
    else if (IsForwardOn())
    {
        // The same text is logged for every condition; m_forwardMode decides what is done.
        diag("Process unconditional call forward");
        switch (m_forwardMode)
        {
        case 0:
            break;
        // Answered before a line is reserved, so there is nothing to undo.
        case 1:
            manager.Send302Response(call, "INVITE", ForwardAddress().c_str());
            return;
        case 2:
            // Only remembered here. The timer needs the session, which is not known until a line
            // has been reserved.
            no_answer_forward = true;
            break;
        case 3:
            // Busy means that some line is active or ringing. With neither, the call is admitted
            // like any other.
            if (m_hooks->GetActiveLine() != 0 || m_hooks->FindRingingLine() != 0)
            {
                manager.ReportMissedCall(call);
                manager.Send302Response(call, "INVITE", ForwardAddress().c_str());
                return;
            }
            break;
        default:
            // Never leave the caller without an answer.
            warning("Unknown forwarding condition %d: the call is admitted.", m_forwardMode);
            break;
        }
    }

    // With null media there is no offer to judge, so neither the encryption policy nor the packet
    // time is looked at.
    if (media)
    {
        int policy;
        {
            // The accessor lives only for this inner block and is closed before anything is logged
            // or sent.
            KP::sip_configReadAccessor sip;
            policy = sip->encryption;
        }
        const bool encrypted = media->encrypted != 0;
        info("KP_Sip_Invite: encryption=%d", encrypted ? 1 : 0);
        info("Encryption policy: %d", policy);
        // Policy 2 refuses a plain call and policy 3 an encrypted one; every other value lets both
        // pass. Policy 2 with media->encrypted at 0 gives 488.
        const bool policy_refuses = (policy == 2 && !encrypted) || (policy == 3 && encrypted);
        // A packet time other than ours is a hint (RFC 4566 6): we send
        // 20 ms and take what comes. A refusal is 488, for this device
        // only: a 6xx would stop the other branches of a forking proxy.
        if (media->frame_size != 20)
            info("Incoming call asks for %d ms packets; sending 20 ms.", media->frame_size);
        if (policy_refuses)
        {
            warning("Incomming call does not match encryption policy");
            warning("Reject call");
            // Refused by this device's policy before it rang: the user
            // never saw the call, so it is no rejected or missed call.
            manager.SendResponse(call, "INVITE", 488);
            return;
        }
    }

    // Looked up after the refusals above, so a replacing call has to pass them like a new one.
    // When a session is found no line is reserved, which lets the call in even if no line is free.
    KPbaseSession* session = FindSessionByReplaces(call);
    // Made before the session takes the call, which may free it.
    ForwardTimerEvent* forward = nullptr;
    int line = 0;
    if (!session)
    {
        // Reserving changes the hook controller, and the earlier refusals return without undoing
        // anything, so it has to wait until they are all passed. Zero means that no line could be
        // reserved.
        line = m_hooks->ReserveIncomingLine();
        if (line == 0)
        {
            manager.SendResponse(call, "INVITE", 486);
            return;
        }
    }

    // The origin of the offer for the session; ours until the session is done.
    SdpOrigin* origin = nullptr;
    if (media)
    {
        origin = GetSdpOriginFromTransaction(0, call);
        media->sdp_origin = origin;
    }
    manager.SendResponse(call, "INVITE", 100);
    manager.SendResponse(call, "INVITE", 180);

    if (!session)
    {
        session = GetSession(line);
        if (no_answer_forward)
            forward = new ForwardTimerEvent(call, session);
        session->Reserve();
        // The call gets the line's audio role only when no line is active and exactly one is
        // ringing. A second incoming call is therefore reserved but not made active.
        if (m_hooks->CountActiveLines() == 0 && m_hooks->CountRingingLines() == 1)
            session->SetActive(1);
        if (KPSipCallHandlers* handlers = HandlersOf(session))
            GiveSipEvent("KP_Sip_Invite",
                         [&] { handlers->ProcessIncomingInvite(call, media); });
        else
            warning("Session %d takes no SIP call.", line);
    }
    else
    {
        KPSipCallHandlers* handlers = HandlersOf(session);
        GiveSipEvent("KP_Sip_Invite", [&] { handlers->ReplaceCall(call, media); });
    }
    // The call object may be gone now (a session that could not key it
    // frees it): only the media are ours to clean.
    if (media)
    {
        // The media belong to the event and outlive this call, so their pointer is cleared before
        // the origin it names is freed.
        media->sdp_origin = nullptr;
        if (origin)
            sip_freeSdpOrigin(origin);
    }

    if (forward)
    {
        // Only a call that rings on its line is forwarded later.
        if (session->GetState() == KPbaseSession::S_State_Ringing && MainCall(*session) == call)
            forward->Start();
        else
            forward->Release();
    }
}

// Each null result makes AdmitInvite treat the INVITE as a new call on a line of its own. A
// session comes back only when the Call-ID and both tags fit.
KPbaseSession* KPSessionController::FindSessionByReplaces(Sdf_st_callObject* call)
{
    ReplacesTarget target = ReadReplaces(call);
    if (!target.present)
        return nullptr;
    debug("Retrieving call id from Replaces header.");
    debug("Call id in Replaces: %s", target.call_id ? target.call_id.get() : "(null)");
    if (!target.call_id)
        return nullptr;
    KPbaseSession* session = FindSessionByCallId(target.call_id.get());
    if (!session)
        return nullptr;

    // The Call-ID alone would let anyone who learnt it take the call over:
    // the tags must name this very dialog.
    Sdf_st_callObject* own = MainCall(*session);
    Sdf_ty_s8bit* local = nullptr;
    Sdf_ty_s8bit* remote = nullptr;
    Sdf_st_error err{};
    if (!own || !sdf_ivk_uaGetDialogTagsFromCallObject(own, &local, &remote, &err))
    {
        warning("Replaces: the dialog of line %d is not known; the call is a new one.",
                session->GetLine());
        return nullptr;
    }
    SdfText ours(local), theirs(remote);
    // The header's to-tag must equal our own tag and its from-tag the far end's. With ours 7 and
    // theirs 9, to-tag 7 and from-tag 9 match, while the two swapped do not. Empty tags are ruled
    // out first, since two empty texts would compare as equal.
    const bool same = *ours && *theirs && strcmp(ours.get(), target.to_tag.get()) == 0 &&
                      strcmp(theirs.get(), target.from_tag.get()) == 0;
    if (!same)
    {
        warning("Replaces names the Call-ID of line %d but not its tags; the call is a new one.",
                session->GetLine());
        return nullptr;
    }
    return session;
}

// Returns the address by value, so it stays valid once the accessor is closed. It is read afresh
// on each call, so an address changed while a call rings is the one the no-answer timer uses.
ESL_String KPSessionController::ForwardAddress()
{
    KP::sip_configReadAccessor sip;
    return sip->fwd_address;
}

bool KPSessionController::UsableForwardAddress(const ESL_String& address)
{
    // The Contact of the 302 is built of it: a line end would add headers.
    const char* text = address.c_str();
    if (!text || !*text)
        return false;
    for (const char* c = text; *c; ++c)
        if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F)
            return false;
    return true;
}

void KPSessionController::RouteToSession(SipEvent& event)
{
    const int kind = event.GetKind();
    const char* name = KPSipEventKindName(kind);
    Sdf_st_callObject* call = event.GetCall();
    KP::ISessionManagerOps& manager = *KP::GetSessionParts().manager;

    // The key serves this one lookup and is freed straight after it; the session found does not
    // depend on it.
    SipCallKey* key = KeyOf(call);
    KPbaseSession* session = FindSessionByCall(key);
    FreeCallKey(key);
    KPSipCallHandlers* handlers = HandlersOf(session);

    if (!session)
    {
        // An event that no session owns may belong to a call in the session manager's delayed
        // list, so that list is asked before the event is given up.
        const bool found = manager.ProcessDelayedSipEvent(event);
        if (!found)
        {
            warning("KPDispatchSipEvent Session not found by call id and call not found in "
                    "delayed list.");
            // No session will ever release this call, so it is removed here.
            if (kind == KP_Sip_Bye)
                manager.RemoveCall(call);
        }
        // A REFER of a dialog whose line is gone still gets its answer.
        if (kind == KP_Sip_Refer && !found)
            manager.SendResponse(call, "REFER", 481);
        if (kind != KP_Sip_Notify_On_Refer)
            return;
        // The NOTIFY is answered whether or not the delayed list knew the call, and before the
        // call object may be freed below.
        manager.SendResponse(call, "NOTIFY", 200);
        if (!found && call)
        {
            debug("Freeing call object in session controller. RefCount: %d",
                  static_cast<int>(sdf_ivk_uaGetRefCountCallObject(call)));
            sdf_ivk_uaFreeCallObject(&call);
        }
        // With a null session the call is not used; only the closing check for a conference
        // reduced to one active line runs.
        NotifyOnRefer(nullptr, call);
        return;
    }

    switch (kind)
    {
    case KP_Sip_ReInvt:
        GiveSipEvent(name, [&] { handlers->ProcessReInvite(call, event.GetMedia()); });
        break;
    case KP_Sip_Ringing:
        GiveSipEvent(name, [&] { handlers->NotifyFarEndRinging(call); });
        break;
    case KP_Sip_Ok:
        GiveSipEvent(name, [&] { handlers->NotifyInviteAccepted(call, event.GetMedia()); });
        break;
    case KP_Sip_ReInvt_Ok:
        GiveSipEvent(name, [&] { handlers->NotifyReInviteAccepted(call, event.GetMedia()); });
        break;
    case KP_Sip_Ack:
        GiveSipEvent(name, [&] { handlers->NotifyAckReceived(call, event.GetMedia()); });
        break;
    case KP_Sip_Bye:
    case KP_Sip_Timeout:
        // Both kinds end the call, but TearDown tells the session at different moments: a BYE
        // before the lines are put in order, a time-out after.
        TearDown(*session, call, kind);
        break;
    case KP_Sip_Cancel:
        GiveSipEvent(name, [&] { handlers->NotifyCancelReceived(call); });
        break;
    case KP_Sip_Cancel_Completed:
        GiveSipEvent(name, [&] { handlers->NotifyCancelCompleted(call); });
        // The session has finished with the cancelled call, yet the delayed list is told as well,
        // unlike for the other events that have a session.
        manager.ProcessDelayedSipEvent(event);
        break;
    case KP_Sip_Call_Failed:
        GiveSipEvent(name, [&] { handlers->NotifyCallFailed(event.GetFailureCode(), call); });
        break;
    case KP_Sip_Refer:
        GiveSipEvent(name, [&] { handlers->ProcessRefer(call); });
        break;
    case KP_Sip_Refer_Accepted:
        ProcessReferResult(*session, call, event);
        break;
    case KP_Sip_Notify_On_Refer:
        NotifyOnRefer(session, call);
        break;
    case KP_Sip_Redirected:
        GiveSipEvent(name, [&] { handlers->NotifyRedirected(call); });
        break;
    default:
        error("Unsupported SIP event.");
        break;
    }
}

void KPSessionController::TearDown(KPbaseSession& session, Sdf_st_callObject* call, int kind)
{
    KPSipCallHandlers& handlers = *HandlersOf(&session);
    const int line = session.GetLine();
    // Noted before the BYE handler runs, because that handler may move the session out of the call
    // state and the test further down needs the old one.
    const bool was_in_call = session.GetState() == KPbaseSession::S_State_In_Call;
    if (kind == KP_Sip_Bye)
        GiveSipEvent("KP_Sip_Bye", [&] { handlers.NotifyCallTerminated(call); });

    // Kept apart from in_conference, which may be cleared below. The later step has to know that
    // the line began in the conference even when the conference is over by then.
    const bool was_in_conference = m_hooks->IsLineInConference(line);
    bool in_conference = was_in_conference;
    KPbaseSession* partner = nullptr;
    if (in_conference)
    {
        if (m_hooks->IsLineActive(line))
        {
            // The line leaves the conference as if its key were pressed.
            HookEvent press(KPMediaHookController::LineToButton(line), nullptr, -1);
            m_hooks->UpdateController(press);
        }
        if (m_hooks->GetInConfLinesCount() == 0)
        {
            in_conference = false;
            if (m_state == SM_State_In_Conference)
                SetState(SM_State_In_Active_Session);
            // The remaining lines are no longer marked as joined at this point, so the call
            // depends on m_prevActive, the active lines noted earlier, to find them.
            NotifyConferenceStopped();
            if (m_hooks->CountActiveLines() == 1)
                if (KPbaseSession* left = GetSession(m_hooks->GetActiveLine()))
                    left->SwapMixerVsAnalog();
        }
        else if (m_hooks->IsConferenceOnHold() && m_hooks->GetInConfLinesCount() == 2)
        {
            // On hold the ending line was not active, so no press removed it and the count of 2
            // still includes it. That leaves a single partner, which needs its own stop event
            // because nobody stays to talk to.
            for (int other = 1; other <= 4 && !partner; ++other)
                if (other != line && m_hooks->IsLineInConference(other))
                    partner = GetSession(other);
        }
    }
    // A conference line has left the conference above; a second press of
    // its key would take the line that is left (and leave its call
    // without a line).
    if (!was_in_conference && !session.IsActive() && was_in_call)
    {
        // With every hook on, the line is reset directly. Otherwise the hook controller gets the
        // line's key, so that it updates its records as for a real press.
        if (m_hooks->AllHooksOn())
            m_hooks->CompleteLineReset(line);
        else
        {
            HookEvent press(KPMediaHookController::LineToButton(line), nullptr, -1);
            m_hooks->UpdateController(press);
        }
    }
    m_hooks->DropHeldLine(line);

    KP::UIManager* ui = KP::GetSessionParts().ui_manager;
    // Still true when the conference goes on without this line or is on hold. When it ended above,
    // NotifyConferenceStopped has already done the reporting and a second event would be a
    // duplicate.
    if (in_conference)
        ui->PostEvent(new TelephonyEvent(KP_Tel_Conf_Stopped_Ev_Type, &session, 0), false);
    if (partner)
        ui->PostEvent(new TelephonyEvent(KP_Tel_Conf_Stopped_Ev_Type, partner, 0), false);
    // The time-out reaches the session last, after the hook controller has let go of the line.
    if (kind == KP_Sip_Timeout)
        GiveSipEvent("KP_Sip_Timeout", [&] { handlers.NotifyRetransmissionTimeout(call); });
}

void KPSessionController::NotifyOnRefer(KPbaseSession* session, Sdf_st_callObject* call)
{
    if (KPSipCallHandlers* handlers = HandlersOf(session))
    {
        const int line = session->GetLine();
        if (m_hooks->IsLineParked(line))
        {
            const std::string parking_id = ParkingIdOf(call);
            // Null tells the session that the NOTIFY had no usable ID, which is the case for a
            // missing, overlong or unprintable one.
            GiveSipEvent("KP_Sip_Notify_On_Refer", [&] {
                handlers->NotifyParked(call, parking_id.empty() ? nullptr : parking_id.c_str());
            });
        }
        // An attended transfer: the consult call the target should end
        // once the transferred call is gone.
        KPbaseSession* consult = nullptr;
        // Only a NOTIFY for the main call of the line being transferred can concern a consult
        // call; in all other cases consult stays null and no timer is started.
        if (m_hooks->GetTransferredLine() == line && MainCall(*session) == call)
            consult = GetSession(m_hooks->GetTransferConsultLine());
        // Taken before the handler runs, since the handler may change the sessions.
        Sdf_st_callObject* consult_call =
            consult && consult->GetState() == KPbaseSession::S_State_In_Call ? MainCall(*consult) : nullptr;
        GiveSipEvent("KP_Sip_Notify_On_Refer", [&] { handlers->NotifyReferNotify(call); });
        // The line having lost this call during the handler is the sign that the transfer went
        // through. Only then does the consult call get its timer; EndLeftConsultCall checks again
        // later whether the call is still up.
        if (consult_call && MainCall(*session) != call)
            (new ConsultEndTimerEvent(consult_call, consult))->Start();
    }
    // One active line is no conference any more. This check runs without a session too, which is
    // why RouteToSession calls in with null.
    if (m_hooks->CountActiveLines() == 1 && m_state == SM_State_In_Conference)
    {
        SetState(SM_State_In_Active_Session);
        NotifyConferenceStopped();
    }
}

void KPSessionController::ProcessReferResult(KPbaseSession& session, Sdf_st_callObject* call,
                                             SipEvent& event)
{
    KPSipCallHandlers* handlers = HandlersOf(&session);
    const int line = session.GetLine();
    // A failure code of 0 means that the REFER was accepted.
    const bool failed = event.GetFailureCode() != 0;
    // A park is a REFER as well, so it is sorted out first; otherwise its result would be handled
    // as that of a transfer.
    if (m_hooks->IsLineParked(line))
    {
        // Accepted: the park's NOTIFY completes it.
        if (failed)
        {
            // Without this a later NOTIFY on the same line would still be taken for the answer to
            // a park.
            m_hooks->ClearLineParked(line);
            KP::GetSessionParts().ui_manager->PostEvent(
                new ParkEvent(&session, "XX", m_hooks->IsLineInConference(line), 7), false);
        }
        return;
    }

    const int consult_line = m_hooks->GetTransferConsultLine();
    if (failed)
    {
        if (consult_line != 0)
            GiveBackConsultCall(consult_line);
        return;
    }
    KPbaseSession* consult = GetSession(consult_line);
    const int consult_state = consult ? consult->GetState() : KPbaseSession::S_State_Idle;
    // A consult call that is still trying is left alone only when the registrar kind is 0; with
    // any other kind it is reset below like a line that never got through.
    const bool consult_trying = consult && KP::GetSessionParts().manager->GetRegistrarKind() == 0 &&
                                consult_state == KPbaseSession::S_State_Trying;
    const bool consult_in_call = consult && consult_state == KPbaseSession::S_State_In_Call;
    if (consult && !consult_trying && !consult_in_call)
    {
        // The session is reset first, then the hook controller drops the line: directly when every
        // hook is on, otherwise through the line's key.
        consult->Reset();
        if (m_hooks->AllHooksOn())
            m_hooks->CompleteLineReset(consult_line);
        else
        {
            HookEvent hang_up(KPMediaHookController::LineToButton(consult_line), nullptr, -1);
            m_hooks->UpdateController(hang_up);
        }
    }
    GiveSipEvent("KP_Sip_Refer_Accepted",
                 [&] { handlers->NotifyReferAccepted(call, consult_in_call); });
    // With the consult call connected the transferred line keeps its place among the held lines
    // for now; in the other cases nothing more is expected of it.
    if (!consult_in_call)
        m_hooks->DropHeldLine(line);
}

void KPSessionController::NotifyConferenceStopped()
{
    KP::UIManager* ui = KP::GetSessionParts().ui_manager;
    for (int line = 1; line <= 4; ++line)
    {
        KPbaseSession* session = GetSession(line);
        // A line still dialling is passed over, since its third party had not joined the
        // conference yet.
        if (!session || session->GetState() == KPbaseSession::S_State_Dialing)
            continue;
        // Either mark is enough: a line may have lost its conference mark just before this call
        // and be known only from the active lines noted earlier.
        if (m_hooks->IsLineInConference(line) || m_prevActive.Contains(line))
            ui->PostEvent(new TelephonyEvent(KP_Tel_Conf_Stopped_Ev_Type, session, 0), false);
    }
}

void KPSessionController::UpdateStateAfterSipEvent()
{
    Lock lock(m_lock);
    // Noted on every pass, even when the phone stays busy, because NotifyConferenceStopped uses
    // this set during a later event.
    m_hooks->GetActiveLineSet(m_prevActive);
    // With a line still active the state is left as it is. The change from conference to a single
    // call is made where the conference ends, not here.
    if (m_hooks->CountActiveLines() != 0)
        return;
    SetState(SM_State_Idle);
    // While a call rings the state does become idle, but the client program is not told so; the
    // idle event waits for a pass with no ringing line.
    if (m_hooks->CountRingingLines() == 0)
        KP::GetSessionParts().ui_manager->PostEvent(
            new TelephonyEvent(KP_Tel_Idle_Ev_Type, nullptr, 0), false);
}

void KPSessionController::DispatchSessionEvent(SessionEvent* event)
{
    if (!event)
        return;
    Lock lock(m_lock);
    // The kind is found by trying each known event class in turn; an event of another class is
    // dropped without a message.
    if (auto* forward = dynamic_cast<ForwardTimerEvent*>(event))
    {
        ForwardUnansweredCall(*forward);
        return;
    }
    if (auto* end = dynamic_cast<ConsultEndTimerEvent*>(event))
    {
        EndLeftConsultCall(*end);
        return;
    }
    auto* ring = dynamic_cast<SecondCallRingTimerEvent*>(event);
    if (!ring)
        return;
    diag("start processing SecondCallRingTimerEvent");
    KPSession* session = ring->GetSession();
    if (!session)
        return;
    SipCallKey* own = session->GetCallKey(false);
    SipCallKey* rung = ring->GetCallKey();
    // The timer may fire after its call has ended and another has taken the line, so the keys must
    // match and the session must still be ringing. A missing key on either side counts as another
    // call.
    const bool same_call = own && rung && CompareCallKeys(own, rung) == 0;
    if (same_call && session->GetState() == KPbaseSession::S_State_Ringing)
    {
        diag("before PlaySecondCallRing()");
        session->PlaySecondCallRing();
    }
    else
        info("Second call ring is ignored for session %d", session->GetLine());
}

void KPSessionController::EndLeftConsultCall(ConsultEndTimerEvent& event)
{
    KPbaseSession* session = event.GetSession();
    Sdf_st_callObject* call = event.GetCall();
    // Ended by the target, or by the user, or the line holds another call.
    if (!session || !call || MainCall(*session) != call ||
        session->GetState() != KPbaseSession::S_State_In_Call)
        return;
    info("Consult call of line %d not ended by the transfer target: hanging it up.", session->GetLine());
    // Goes the way of a real key press, so that the hook controller and the session release the
    // line together.
    HangUpByLineKey(session);
    // Needed here because a timer event does not pass through DispatchSipEvent, which otherwise
    // brings the state up to date.
    UpdateStateAfterSipEvent();
}

void KPSessionController::ForwardUnansweredCall(ForwardTimerEvent& event)
{
    diag("Processing No-Answer-Forward timer event");
    KPbaseSession* session = event.GetSession();
    Sdf_st_callObject* call = event.GetCall();
    // Answered, cancelled, or the line holds another call by now.
    if (!session || !call || MainCall(*session) != call ||
        session->GetState() != KPbaseSession::S_State_Ringing)
        return;
    // One copy is both checked and sent, so a change of the setting in between cannot slip an
    // unchecked address into the 302.
    const ESL_String target = ForwardAddress();
    if (!UsableForwardAddress(target))
    {
        warning("Forwarding address is empty or holds a control character: line %d rings on.",
                session->GetLine());
        return;
    }
    KP::ISessionManagerOps& manager = *KP::GetSessionParts().manager;
    manager.ReportMissedCall(call);
    manager.Send302Response(call, "INVITE", target.c_str());
    // Both records have to be cleared: a ringing mark left in the hook controller would still be
    // counted by UpdateStateAfterSipEvent and hold back the idle event, and the session would
    // still show the call as ringing.
    m_hooks->ClearRinging(session->GetLine());
    session->Reset();
}

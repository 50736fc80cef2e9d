// KPSession: what a hook or a key does in each state of the call.

#include "ButtonEvent.h"
#include "DelayedRequestProcessor.h"
#include "HookEvent.h"
#include "KPConfigAccessors.h"
#include "KPMediaHookController.h"
#include "KPSession.h"
#include "KPSessionParts.h"
#include "KP_Event_Names.h"
#include "TSipError.h"
#include "profile_manager.h"
#include "sip_utils.h"

namespace
{

const char kSource[] = "KPSessionHook.cpp";

// Queues work on a call that outlives the session's interest in it. The request is allocated here
// and not deleted here; the manager has it from then on.
void Delay(int kind, Sdf_st_callObject* call)
{
    KP::GetSessionParts().manager->AddDelayedRequest(new SipDelayedReq(kind, call));
}

// Call kind of a hook event's kind: 0 park, 1 paging, else ordinary.
int CallKindOf(const HookEvent* event)
{
    // A missing event counts as kind 2, which falls through to an ordinary call.
    const int kind = event ? event->GetKind() : 2;
    return kind == 0   ? KPSession::CK_Park
           : kind == 1 ? KPSession::CK_Paging
                       : KPSession::CK_Ordinary;
}

} // namespace

// One entry point for lifting and for hanging up: the state alone decides which it is. A number in
// the event matters only in the idle and dialing states. Failures are thrown as pointers to
// TSipError, so whoever catches one must delete it. The guard on m_activeLock is released on those
// paths as well.
void KPSession::ProcessHook(HookEvent* event)
{
    Guard active(m_activeLock);
    diag("Got hook for session: %d.", m_line);
    Dump(false);
    KP::ISessionManagerOps& manager = *KP::GetSessionParts().manager;
    const char* number = event ? event->GetNumber() : nullptr;

    switch (m_state)
    {
    case S_State_Idle:
    case S_State_Idle_Reserved:
    {
        // A session that only lost the audio has nothing to start.
        if (!event)
            break;
        // Set before MakeCall, whose destination depends on the kind.
        m_callKind = CallKindOf(event);
        SetState(S_State_Dialing);
        int policy;
        {
            // The setting is copied so that the accessor is closed before events are posted and
            // the call is made.
            KP::sip_configReadAccessor sip;
            policy = sip->encryption;
        }
        // Policies 0 and 2 begin encrypted, any other value begins plain. The encrypt key can
        // still change this while dialing.
        if (policy == 2 || policy == 0)
        {
            PostTelephonyEvent(KP_Tel_Encrypt_On_Ev_Type);
            m_encrypted = 1;
            m_encryptRequested = 1;
        }
        // With a number the call goes out at once. Without one the line stays in Dialing with dial
        // tone 2, and a later hook either brings the number or hangs up.
        if (number)
            MakeCall(number);
        else
            StartTone(2);
        break;
    }
    case S_State_Error:
    case S_State_Call_End:
        Reset();
        break;
    case S_State_Dialing:
        StopTone();
        if (number)
        {
            m_callKind = CallKindOf(event);
            MakeCall(number);
        }
        else
            Reset();
        break;
    case S_State_Trying:
    {
        // CancelCall may find no call and reset the session by itself, so both lookups after it
        // are checked for null.
        CancelCall();
        if (Sdf_st_callObject* aux = GetCallObject(true))
            manager.SendRequest(aux, 0, this, nullptr, nullptr);
        // A CANCEL does not end the INVITE by itself, so the completion is queued. This comes
        // before Reset because the call is looked up through the session's key.
        if (Sdf_st_callObject* call = GetCallObject())
            Delay(SipDelayedReq::CancelCompletion, call);
        Reset();
        break;
    }
    case S_State_Ringing:
        if (!AnswerCall())
            throw new TSipError(kSource, __LINE__, "Failed to answer call.");
        break;
    case S_State_In_Call:
    case S_State_Far_End_Hold:
    {
        StopTalkTime();
        Sdf_st_callObject* call = GetCallObject();
        if (!call)
        {
            // The error state is set before the throw, so the next hook takes the Error branch and
            // resets the line.
            SetState(S_State_Error);
            throw new TSipError(kSource, __LINE__, "Call not found in hash");
        }
        // Request 0 is the BYE. If it cannot be sent, the call is queued for release, since Reset
        // makes the session forget it.
        if (!manager.SendRequest(call, 0, this, nullptr, nullptr))
            Delay(SipDelayedReq::CallRelease, call);
        if (Sdf_st_callObject* aux = GetCallObject(true))
            manager.SendRequest(aux, 0, this, nullptr, nullptr);
        Reset();
        break;
    }
    case S_State_On_Hold:
        // A hook on a held line that is not active is ignored; the call stays held.
        if (IsActive() && !RetrieveFromHold())
            throw new TSipError(kSource, __LINE__, "Cannot retrieve the call from hold.");
        break;
    case S_State_Trans_To_On_Hold:
    case S_State_Trans_To_Off_Hold:
    case S_State_Encrypt_Trans:
    {
        StopTalkTime();
        Sdf_st_callObject* call = GetCallObject();
        if (!call)
        {
            SetState(S_State_Error);
            throw new TSipError(kSource, __LINE__, "Call not found in hash");
        }
        // No BYE while the re-INVITE is pending.
        Delay(SipDelayedReq::CallRelease, call);
        Reset();
        break;
    }
    case S_State_Conference_Hold:
        if (IsActive())
            NotifyRetrieved();
        break;
    default:
        break;
    }
    diag("Hook processed for session: %d", m_line);
    Dump(false);
}

// Works in two passes: the first switch handles the line, digit and park keys by state, the second
// only the encrypt key. Unlike ProcessHook it needs a non-null event.
void KPSession::ProcessButton(ButtonEvent* event)
{
    Guard active(m_activeLock);
    const int button = event->GetButton();
    KP::ISessionManagerOps& manager = *KP::GetSessionParts().manager;

    switch (m_state)
    {
    case S_State_Idle:
    case S_State_Idle_Reserved:
        if (button == BN_CONF)
        {
            // The line becomes the conference's consult line.
            SetState(S_State_Dialing);
            StartTone(2);
        }
        break;
    case S_State_Trying:
        if (button == BN_CONF)
            SwapMixerVsAnalog();
        break;
    case S_State_Ringing:
        if (button == BN_CONF && !AnswerCall())
            throw new TSipError(kSource, __LINE__, "Failed to answer call.");
        break;
    case S_State_In_Call:
        if (button == BN_PARK)
        {
            KPMediaHookController* hooks = KPMediaHookController::instance();
            // The state stays In_Call while a park is under way, so only this flag keeps a second
            // press from sending another transfer.
            if (hooks->IsLineParked(m_line))
            {
                info("Park button ignored: park is already in progress.");
                return;
            }
            diag("Call Park Started (line: %d).", m_line);
            ESL_String extension;
            {
                // Copied under the accessor; an empty setting falls back to "*7" below.
                KP::sip_configReadAccessor sip;
                extension = sip->call_park_extension;
            }
            // Parking is a blind transfer to the park extension.
            const ESL_String refer_to = BuildReferTo(extension.length() ? extension.c_str() : "*7");
            CompleteTransfer(refer_to.c_str());
            hooks->SetLineParked(m_line);
            return;
        }
        // Park works only in a connected call; every other key acts the same when the far end
        // holds us.
        [[fallthrough]];
    case S_State_Far_End_Hold:
        if (button == BN_HOLD)
        {
            Sdf_st_callObject* call = GetCallObject();
            // On failure the state is left as it was. Trans_To_On_Hold is entered only once the
            // request is accepted, and NotifyReInviteAccepted completes the hold.
            if (!call || !manager.SendRequest(call, 2, this, nullptr, nullptr))
                throw new TSipError(kSource, __LINE__, "Cannot put the call on hold.");
            SetState(S_State_Trans_To_On_Hold);
        }
        else if (button == BN_CONF)
            SwapMixerVsAnalog();
        else if (const char digit = KeyButtonToDialChar(button))
            SendDtmf(digit, 0);
        break;
    // Digits do nothing here. Unlike the hook, these keys retrieve the call without asking whether
    // the session is active.
    case S_State_On_Hold:
        if ((button == BN_HOLD || button == BN_CONF) && !RetrieveFromHold())
            throw new TSipError(kSource, __LINE__, "Cannot retrieve the call from hold.");
        break;
    case S_State_Conference_Hold:
        if (button == BN_HOLD || button == BN_CONF)
            NotifyRetrieved();
        break;
    default:
        break;
    }

    if (button != BN_ENCRYPT)
        return;
    // The key toggles: with m_encrypted 0 it asks for encryption, otherwise for a plain call.
    const bool request = m_encrypted == 0;
    diag("BN_ENCRYPT pressed: encryption %s requested.", request ? "on" : "off");
    switch (m_state)
    {
    case S_State_Dialing:
        // No far end is involved yet, so the flags simply change and no request is sent.
        PostTelephonyEvent(request ? KP_Tel_Encrypt_On_Ev_Type : KP_Tel_Encrypt_Off_Ev_Type);
        m_encrypted = request ? 1 : 0;
        m_encryptRequested = request ? 1 : 0;
        break;
    case S_State_In_Call:
        if (request)
        {
            // Only switching on announces a setup and notes its start time, which is written under
            // the session's own lock.
            PostTelephonyEvent(KP_Tel_Encrypt_Setup_Ev_Type);
            Guard guard(*this);
            KP::GetTimeOfDay(&m_encryptRequestTime);
        }
        RequestEncryptionChange(request);
        break;
    case S_State_Encrypt_Trans:
        warning("BN_ENCRYPT ignored. The encryption change under way is not complete.");
        break;
    default:
        break;
    }
}

// Asks the far end to resume the call. False means the session is already in the error state and
// the caller reports it. On success the state is only transitional until NotifyReInviteAccepted
// puts the call back to In_Call.
bool KPSession::RetrieveFromHold()
{
    diag("Retrieving the call from hold.");
    Sdf_st_callObject* call = GetCallObject();
    if (!call)
    {
        SetState(S_State_Error);
        return false;
    }
    if (KPProfileManager* profiles = KP::GetSessionParts().profiles)
    {
        // The profile is a bare pointer into the manager, so it is applied to the call while the
        // lock is held, and before the request goes out.
        KPProfileManager::Guard guard(*profiles);
        diag("The call takes the %s profile.", m_encrypted ? "encrypted" : "plain");
        Sdf_st_error err{};
        if (Sdf_st_initData* profile = profiles->GetProfile(m_encrypted ? 1 : 0))
            SetInitDataInCallObject(call, profile, &err);
    }
    if (!KP::GetSessionParts().manager->SendRequest(call, 3, this, nullptr, nullptr))
    {
        SetState(S_State_Error);
        return false;
    }
    SetState(S_State_Trans_To_Off_Hold);
    return true;
}

// A null argument means the session's main call. Only the request is sent here; after that the
// state is up to the caller.
void KPSession::CancelCall(Sdf_st_callObject* call)
{
    if (!call)
        call = GetCallObject();
    if (!call)
    {
        // Error does not last: Reset follows, and the session ends up idle.
        SetState(S_State_Error);
        error("Unable to cancel call: Call not found in hash.");
        Reset();
        return;
    }
    KP::GetSessionParts().manager->SendRequest(call, 1, this, nullptr, nullptr);
}

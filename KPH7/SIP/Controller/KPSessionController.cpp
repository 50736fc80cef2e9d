/*
 * Routes hook and button presses to the sessions of four lines and keeps one overall state: idle,
 * one active session, or conference. DispatchHwEvent handles phone-wide buttons first, notes which
 * lines are active, lets the hook controller work out the new set, and passes the event to the
 * handler of the current state. The hook handlers compare the set before with the set after and
 * tell the sessions what changed. Other entry points redirect, reject, release or look up calls. A
 * conference changes its encryption as a transaction tracked per line, with a rollback when one
 * line fails.
 */
#include "KPSessionController.h"

#include <string.h>

#include <string>

#include "ButtonEvent.h"
#include "DelayedRequestProcessor.h"
#include "ESL_String.h"
#include "HookEvent.h"
#include "ESL_Exception.h"
#include "KPConfigAccessors.h"
#include "KPPageReceiver.h"
#include "KPSession.h"
#include "KPSipCallHandlers.h"
#include "KP_Debug_Groups.h"
#include "KP_Event_Names.h"
#include "KP_RTPManager.h"
#include "KP_UIManager.h"
#include "SipEvent.h"
#include "TSipError.h"
#include "TelephonyEvent.h"
#include "sdf/sdf_callobject.h"
#include "sip_utils.h"
#include "sip_utils_dial.h"

namespace
{

// Recursive because locked methods call each other: ReleaseAllCalls holds the lock when it calls
// RejectRingingCalls, and so does DispatchHwEvent when the do-not-disturb button leads there.
typedef std::lock_guard<std::recursive_mutex> Lock;

// The collaborators of the running phone; the second constructor takes the same set as an
// argument, so others can be put in their place.
KPSessionController::Environment DefaultEnvironment()
{
    KPSessionController::Environment environment;
    environment.hooks = KPMediaHookController::instance();
    environment.create_session = [](ESL_UINT8 line) { return std::make_unique<KPSession>(line); };
    environment.main_call = [](KPbaseSession& session) -> Sdf_st_callObject*
    {
        // A session of another class yields null, which callers treat as having no call object.
        KPSession* call_session = dynamic_cast<KPSession*>(&session);
        return call_session ? call_session->GetCallObject() : nullptr;
    };
    return environment;
}

// The text a caught session error leaves in the log, without its line end.
std::string ErrorText(const TSipError& error)
{
    std::string text = error.Report();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// Both transitions count as held, so ReleaseAllCalls also catches a call whose hold or retrieval
// has not been answered yet.
bool IsHeldState(int state)
{
    return state == KPbaseSession::S_State_On_Hold ||
           state == KPbaseSession::S_State_Trans_To_Off_Hold ||
           state == KPbaseSession::S_State_Trans_To_On_Hold ||
           state == KPbaseSession::S_State_Conference_Hold;
}

bool IsOutgoingState(int state)
{
    return state == KPbaseSession::S_State_Trying || state == KPbaseSession::S_State_Dialing;
}

// The error and ended states are included so that a line whose call is over but which has not
// returned to idle is cleared as well.
bool IsConnectedOrEndedState(int state)
{
    return state == KPbaseSession::S_State_In_Call ||
           state == KPbaseSession::S_State_Far_End_Hold || state == KPbaseSession::S_State_Error ||
           state == KPbaseSession::S_State_Call_End;
}

} // namespace

KPSessionController::KPSessionController() : KPSessionController(DefaultEnvironment()) {}

KPSessionController::KPSessionController(Environment environment)
    : KP::KLog(KP::GetDebugGroup(KP::DG_SS)), m_hooks(environment.hooks),
      m_mainCall(environment.main_call)
{
    m_prevActive.Clear();
    SetState(SM_State_Idle);

    // The port is copied out so that the configuration accessor is closed before the RTP manager
    // is called.
    ESL_UINT16 base_port;
    {
        KP::sip_configReadAccessor sip;
        base_port = sip->rtp_start_port;
    }
    KP::GetSessionParts().rtp_manager->SetBasePort(base_port);

    // Line numbers run from 1 to 4 and sit at index line - 1. The loops below use GetSession for
    // these four numbers without a null check, so each slot must hold a session.
    for (ESL_UINT8 line = 1; line <= 4; ++line)
    {
        m_sessions.push_back(environment.create_session(line));
        m_confEncryptState[line - 1] = 0;
    }
    try
    {
        KPMediaHookController* hooks = m_hooks;
        KPPageReceiver::Checks checks;
        checks.active_line = [hooks] { return hooks ? hooks->GetActiveLine() : 0; };
        m_pageReceiver = std::make_unique<KPPageReceiver>(checks);
    }
    catch (const ESL_Exception& e)
    {
        // Paging is optional: without the receiver the phone still handles calls, so the failure
        // is logged and construction goes on.
        error("Page receiver not created: %s", e.what());
    }
}

KPSessionController::~KPSessionController()
{
    // The receiver goes first, while the sessions still exist.
    m_pageReceiver.reset();
    m_sessions.clear();
}

KPbaseSession* KPSessionController::GetSession(int line)
{
    if (line < 1 || line > static_cast<int>(m_sessions.size()))
        return nullptr;
    return m_sessions[line - 1].get();
}

KP::ISession* KPSessionController::EngineController::GetSession(int line)
{
    // A null session passes through the cast as null, so the range check of the inner lookup also
    // covers this one.
    return dynamic_cast<KP::ISession*>(controller_.GetSession(line));
}

void KPSessionController::SetState(int state)
{
    m_state = state;
}

const char* KPSessionController::StateName(int state)
{
    switch (state)
    {
    case SM_State_Idle:
        return "SM_State_Idle";
    case SM_State_In_Active_Session:
        return "SM_State_In_Active_Session";
    case SM_State_In_Conference:
        return "SM_State_In_Conference";
    default:
        return "SM_Uninitialized";
    }
}

const char* KPSessionController::GetStateName() const
{
    return StateName(m_state);
}

bool KPSessionController::AreAllSessionsIdle()
{
    for (auto& session : m_sessions)
        if (session->GetState() != KPbaseSession::S_State_Idle)
            return false;
    return true;
}

KPbaseSession* KPSessionController::FindIdleSession()
{
    // The lowest idle line wins. Nothing is reserved: until its state changes, a second call
    // returns the same session.
    for (auto& session : m_sessions)
        if (session->GetState() == KPbaseSession::S_State_Idle)
            return session.get();
    return nullptr;
}

bool KPSessionController::IsPagingActive()
{
    for (auto& session : m_sessions)
        if (session->IsPaging())
            return true;
    return false;
}

void KPSessionController::DumpState(bool to_terminal)
{
    if (!to_terminal)
    {
        diag("Session Controller: State: %s", GetStateName());
        return;
    }
    KP::IDebugTerminal* terminal = KP::GetSessionParts().terminal;
    if (!terminal)
        return;
    ESL_String text;
    text.format("Session Controller: State: %s\n", GetStateName());
    terminal->Print(text);
}

void KPSessionController::DumpSessions(bool to_terminal)
{
    for (auto& session : m_sessions)
        session->Dump(to_terminal);
}

void KPSessionController::DispatchHwEvent(KPEvent* event)
{
    if (!event)
        return;
    diag("dispatching HW event: %s", event->Dump().c_str());
    Lock lock(m_lock);

    // Events claimed here are finished in any state. The others go on, among them the encryption
    // button when the policy leaves the choice open.
    if (ProcessGlobalButton(event))
        return;
    // This must come before UpdateController, which changes the active lines; the handlers work
    // out who joined or left by comparing against this snapshot.
    m_hooks->GetActiveLineSet(m_prevActive);

    // The type is checked before each cast, so past the next test exactly one of the two pointers
    // is set.
    HookEvent* hook = event->GetType() == KP_Hook_Event ? static_cast<HookEvent*>(event) : nullptr;
    ButtonEvent* button =
        event->GetType() == KP_Button_Event ? static_cast<ButtonEvent*>(event) : nullptr;
    if (!hook && !button)
    {
        warning("Not a hardware event: %s", event->Dump().c_str());
        return;
    }
    if (hook)
    {
        if (hook->GetButton() == BN_SOFT_HOOK)
        {
            info("Ignoring BN_SOFT_HOOK.");
            return;
        }
        // The test for a completing hang-up has to run before UpdateController. Once the
        // controller took the hang-up, the consult line would no longer be the active one, and the
        // press would end the consult call and not transfer to it.
        if (hook->GetButton() == BN_TRANS || IsTransferCompletionHook(hook))
        {
            debug("Processing Transfer Button...");
            ProcessTransfer(hook);
            return;
        }
        // Only hook events go to the controller here; for buttons the handlers decide themselves
        // whether to toggle a hold or build a conference.
        m_hooks->UpdateController(*hook);
    }

    DumpState(false);
    // The state is still the one from before the event, while the hook controller already holds
    // the lines after it.
    switch (m_state)
    {
    case SM_State_Idle:
        if (hook)
            ProcessHookWhenIdle(hook);
        else
            ProcessButtonWhenIdle(button);
        break;
    case SM_State_In_Active_Session:
        if (hook)
            ProcessHookWhenInSession(hook);
        else
            ProcessButtonWhenInSession(button);
        break;
    case SM_State_In_Conference:
        if (hook)
            ProcessHookWhenInConference(hook);
        else
            ProcessButtonWhenInConference(button);
        break;
    case SM_Uninitialized:
        break;
    default:
        warning("Unsupported State in Hardware Event processing.");
        break;
    }
}

namespace
{
// The four values of the internal-state report, copied under the
// SIP_CONFIG accessor so that the client's callback runs without it.
struct InternalState
{
    bool dnd = false;
    bool mute = false;
    int forward_condition = 0;
    ESL_String forward_address;
};

InternalState CopyInternalState(const KP::sip_config& sip)
{
    return {sip.dnd_status, sip.mute_status, static_cast<int>(sip.fwd_condition), sip.fwd_address};
}

void ReportInternalState(const InternalState& state)
{
    KP::GetSessionParts().manager->ReportInternalState(state.dnd, state.mute, state.forward_condition,
                                                       state.forward_address.c_str());
}

// For events that concern the whole phone and not one line, hence the null session.
void PostPhoneEvent(int type)
{
    KP::GetSessionParts().ui_manager->PostEvent(new TelephonyEvent(type, nullptr, 0), false);
}
} // namespace

// True means that the press is finished; false lets DispatchHwEvent pass it to the handler of the
// current state.
bool KPSessionController::ProcessGlobalButton(KPEvent* event)
{
    if (event->GetType() != KP_Button_Event)
        return false;
    InternalState state;
    switch (static_cast<ButtonEvent*>(event)->GetButton())
    {
    case BN_DND:
    {
        ToggleFlags(F_Dnd);
        const bool on = IsDndOn();
        // Only switching on touches calls, and it rejects those that ring before the new status is
        // stored and reported. Switching off leaves the calls alone.
        if (on)
            RejectRingingCalls();
        {
            KP::sip_configWriteAccessor sip;
            sip->dnd_status = on;
            state = CopyInternalState(*sip);
        }
        ReportInternalState(state);
        PostPhoneEvent(on ? KP_Tel_BusyOn_Ev_Type : KP_Tel_BusyOff_Ev_Type);
        return true;
    }
    case BN_FWD:
    {
        {
            KP::sip_configReadAccessor sip;
            state = CopyInternalState(*sip);
        }
        // The button does not choose a mode; it brings the flag in line with the configured
        // condition. The flag is toggled only when it differs: with condition 2 and forwarding off
        // the press turns it on, and a second press leaves it on and only repeats the event and
        // the report.
        if (state.forward_condition == 0)
        {
            if (IsForwardOn())
                ToggleFlags(F_Forward);
            PostPhoneEvent(KP_Tel_FrwdOff_Ev_Type);
        }
        else
        {
            if (!IsForwardOn())
                ToggleFlags(F_Forward);
            PostPhoneEvent(KP_Tel_FrwdOn_Ev_Type);
            m_forwardMode = static_cast<ESL_UINT8>(state.forward_condition);
            diag("forward state changed to %d", state.forward_condition);
        }
        ReportInternalState(state);
        return true;
    }
    case BN_MUTE:
        ToggleMute();
        {
            // ToggleMute has stored the new value and closed its write accessor by now, so this
            // copy reports the state after the press.
            KP::sip_configReadAccessor sip;
            state = CopyInternalState(*sip);
        }
        ReportInternalState(state);
        return true;
    case BN_ENCRYPT:
    {
        // The policy fixes the encryption of every call.
        KP::sip_configReadAccessor sip;
        // With these two values the press is swallowed; with others it goes on to the sessions.
        return sip->encryption == 2 || sip->encryption == 3;
    }
    default:
        return false;
    }
}

void KPSessionController::ToggleMute()
{
    for (int line = 1; line <= 4; ++line)
        GetSession(line)->ToggleMute();
    const bool muted = GetSession(1)->IsMuted();
    PostPhoneEvent(muted ? KP_Tel_Muted_Ev_Type : KP_Tel_UnMuted_Ev_Type);
    KP::sip_configWriteAccessor sip;
    sip->mute_status = muted;
}

// Tells whether putting the phone down means "transfer now". That needs a pending consult call
// which is also the active line, an event that goes on hook, and a consult call that has a target.
bool KPSessionController::IsTransferCompletionHook(HookEvent* event)
{
    const int active = m_hooks->GetActiveLine();
    if (active == 0 || m_hooks->GetPendingConsultLine() == 0)
        return false;
    if (active != m_hooks->GetTransferConsultLine())
        return false;
    const int button = event->GetButton();
    if (!m_hooks->IsGoingOnHook(button, event->GetNumber()))
        return false;
    KPbaseSession* consult = GetSession(active);
    const int state = consult ? consult->GetState() : KPbaseSession::S_State_Idle;
    // While the consult line still dials, a hang-up without a number has nobody to transfer to and
    // is an ordinary hang-up; with a number it completes a blind transfer.
    if (state == KPbaseSession::S_State_Dialing && !event->GetNumber())
        return false;
    if (state != KPbaseSession::S_State_Dialing && state != KPbaseSession::S_State_Trying &&
        state != KPbaseSession::S_State_In_Call)
        return false;
    // A line key leaves the consult call, it does not transfer it.
    return button != BN_CALL1 && button != BN_CALL2 && button != BN_CALL3 && button != BN_CALL4;
}

void KPSessionController::GiveBackConsultCall(int consult_line)
{
    if (KPbaseSession* consult = GetSession(consult_line))
    {
        // The consult line is made active again and its call hears of the failure, so the user is
        // left with a working call and not a silent line.
        consult->SetActive(1);
        if (KPSipCallHandlers* handlers = HandlersOf(consult))
            GiveSipEvent("transfer failure", [&] { handlers->NotifyCallFailed(10, nullptr); });
    }
    if (m_hooks->AllHooksOn())
    {
        // The consult call goes on over the speaker.
        HookEvent speaker(BN_SPEAKER, nullptr, -1);
        m_hooks->UpdateController(speaker);
    }
}

// An empty Refer-To is the sign of failure: the consult call is given back, and the caller must
// return without touching state or lines. True means that the request was handed to the session,
// not that the far end accepted it.
bool KPSessionController::SendTransfer(KPSipCallHandlers& transferred, const ESL_String& refer_to,
                                       int consult_line)
{
    if (refer_to.length() == 0)
    {
        error("Transfer failed: no Refer-To could be built for the consult call of line %d.",
              consult_line);
        GiveBackConsultCall(consult_line);
        return false;
    }
    GiveSipEvent("transfer", [&] { transferred.CompleteTransfer(refer_to.c_str()); });
    return true;
}

// Works in two steps told apart by the pending consult line. The first press holds the active call
// and opens a consult line; the second, or a completing hang-up, sends the REFER for the held
// call.
void KPSessionController::ProcessTransfer(HookEvent* event)
{
    if (m_state == SM_State_Idle || m_state == SM_State_In_Conference)
    {
        warning("Transfer button ignored: Wrong state.");
        return;
    }
    if (m_hooks->GetPendingConsultLine() == 0)
    {
        KPbaseSession* active = GetSession(m_hooks->GetActiveLine());
        if (!active || active->GetState() != KPbaseSession::S_State_In_Call)
        {
            warning("Transfer button ignored: line is not in call state.");
            return;
        }
        // Success is read back from the pending consult line, which stays 0 when the controller
        // could not start the consultation.
        m_hooks->StartTransferConsult();
        if (m_hooks->GetPendingConsultLine() == 0)
        {
            error("Failed to initiate transfer.");
            return;
        }
        const int transferred = m_hooks->GetTransferredLine();
        const int consult = m_hooks->GetTransferConsultLine();
        if (transferred == 0)
            error("Failed to initiate transfer: no transferred line.");
        else if (consult == 0)
            error("Failed to initiate transfer: no consult call line.");
        else
        {
            // Once the hold is answered the consult line goes off hook.
            ButtonEvent hold(BN_HOLD, -1);
            GiveButton(GetSession(transferred), &hold);
        }
        return;
    }

    const int transferred_line = m_hooks->GetTransferredLine();
    const int consult_line = m_hooks->GetTransferConsultLine();
    if (transferred_line == 0)
    {
        error("Failed to complete transfer: no transferred line.");
        return;
    }
    if (consult_line == 0)
    {
        error("Failed to complete transfer: no consult call line.");
        return;
    }
    KPbaseSession* ts = GetSession(transferred_line);
    KPbaseSession* cs = GetSession(consult_line);
    KPSipCallHandlers* transferred = HandlersOf(ts);
    KPSipCallHandlers* consult = HandlersOf(cs);
    // Both sides must have SIP handlers: one builds the Refer-To from the consult call, the other
    // sends it in the transferred call.
    if (!transferred || !consult)
    {
        error("Can not complete transfer. Consult call is in wrong state.");
        return;
    }
    KP::ISessionManagerOps& manager = *KP::GetSessionParts().manager;
    const int state = cs->GetState();
    const bool own_pbx = manager.GetRegistrarKind() == 0;
    // The state of the consult call picks the kind of transfer. Dialing gives a blind one to the
    // number. Trying gives a cancel followed by a later REFER when the registrar kind is not 0.
    // Trying with kind 0, or In_Call, gives a REFER that replaces the consult dialog.
    if (state == KPbaseSession::S_State_Dialing)
    {
        // Blind: no consult call was placed; the number is the target.
        const char* number = event->GetNumber();
        if (!number)
        {
            warning("Can not complete transfer: dnis is NULL.");
            return;
        }
        if (!SendTransfer(*transferred, consult->BuildReferTo(number), consult_line))
            return;
        // First is 0 when no line was active before the event; only then does the controller go
        // idle here, otherwise the state is left as it is.
        if (m_prevActive.First() == 0)
            SetState(SM_State_Idle);
    }
    else if (state == KPbaseSession::S_State_Trying && !own_pbx)
    {
        // Delayed blind: a third-party server may not take a Replaces of
        // an early dialog, so the consult INVITE is cancelled and the REFER
        // to its target goes out once the CANCEL completed.
        const ESL_String refer_to = consult->BuildReferToWithReplaces(false);
        // The Refer-To is built and checked before the CANCEL, while the consult call is still
        // whole. With an empty one SendTransfer sends nothing; it is called for its log line and
        // to give the consult call back.
        if (refer_to.length() == 0)
        {
            SendTransfer(*transferred, refer_to, consult_line);
            return;
        }
        // Both call objects are fetched before the cancel and the reset below, after which the
        // sessions may no longer name them.
        Sdf_st_callObject* consult_call = MainCall(*cs);
        Sdf_st_callObject* transferred_call = MainCall(*ts);
        GiveSipEvent("transfer", [&] { consult->CancelCall(nullptr); });
        cs->SetActive(0);
        // Queued before the transferred session is reset, because the request is built from the
        // call which that session still holds.
        manager.AddDelayedRequest(
            new DelayedBlindTransfer(refer_to.c_str(), consult_call, transferred_call));
        m_hooks->DropHeldLine(transferred_line);
        ts->Reset();
        // A press of the consult line's own key is made up so that the hook controller lets the
        // line go. The session does not get this event; its call was cancelled above.
        HookEvent hang_up(KPMediaHookController::LineToButton(consult_line), nullptr, -1);
        m_hooks->UpdateController(hang_up);
        if (m_prevActive.First() == 0)
            SetState(SM_State_Idle);
    }
    else if (state == KPbaseSession::S_State_Trying || state == KPbaseSession::S_State_In_Call)
    {
        // Attended: the transferee replaces our consult dialog (RFC 3891).
        const ESL_String refer_to = consult->BuildReferToWithReplaces(true);
        // The consult line loses the audio only when there is something to send, so a failed build
        // leaves the user talking on it.
        if (refer_to.length() != 0)
            cs->SetActive(0);
        if (!SendTransfer(*transferred, refer_to, consult_line))
            return;
    }
    else
    {
        error("Can not complete transfer. Consult call is in wrong state.");
        return;
    }

    // DispatchHwEvent returns right after this method, before its UpdateController call, so the
    // controller still takes the handset as lifted. Without this step the next lift of the handset
    // would not look like a change.
    if (m_hooks->IsPrimaryHookOff() && event->GetButton() == BN_HOOK)
    {
        // The hang-up that completed the transfer never reached the hook
        // controller.
        debug("Synchronizing primary hook on transfer completion.");
        m_hooks->SetPrimaryHook(false);
        m_hooks->Dump(nullptr, false);
    }
}

namespace
{
// The mixer's handset channel: the local device's side of a conference.
constexpr int kMixerHandset = 4;

void PostLineEvent(int type, KPbaseSession* session)
{
    KP::GetSessionParts().ui_manager->PostEvent(new TelephonyEvent(type, session, 0), false);
}
} // namespace

void KPSessionController::ProcessConferenceButton(ButtonEvent* event)
{
    // The hook controller builds or extends the conference (eligible
    // calls, matching encryption, a consult line for a third party).
    const bool was_idle = m_state == SM_State_Idle;
    HookEvent conference(BN_CONF, nullptr, -1);
    m_hooks->UpdateController(conference);
    // Fewer than two active lines means that no conference came about, so the state and the
    // sessions are left alone.
    if (m_hooks->CountActiveLines() < 2)
        return;
    SetState(SM_State_In_Conference);
    for (int line = 1; line <= 4; ++line)
    {
        if (!m_hooks->IsLineActive(line))
            continue;
        KPbaseSession* session = GetSession(line);
        Activate(session, event);
        // A line that still dials has no call to announce yet. When the button was pressed on an
        // idle phone, a line that was active already gets no event either.
        if (session->GetState() != KPbaseSession::S_State_Dialing &&
            !(was_idle && m_prevActive.Contains(line)))
            PostLineEvent(KP_Tel_Conf_Started_Ev_Type, session);
    }
}

// Compares the number of active lines now with the snapshot. None left ends the conference, one
// left turns it into a plain call, an equal number means that only the audio path changed or a
// number was dialled, and otherwise a line has dropped out.
void KPSessionController::ProcessHookWhenInConference(HookEvent* event)
{
    const int count = m_hooks->CountActiveLines();
    KP::IAudioRouting& audio = *KP::GetSessionParts().audio;
    if (count == 0)
    {
        // The conference was left: every line of it hears the hang-up.
        SetState(SM_State_Idle);
        // The snapshot is used because the hook controller no longer lists any of these lines as
        // active.
        for (int line = 1; line <= 4; ++line)
            if (m_prevActive.Contains(line))
                GiveHook(GetSession(line), event);
        NotifyConferenceStopped();
        audio.DiscSrc(KP::AP_Codec, 0);
        audio.DiscDst(KP::AP_Codec, 0);
        PostPhoneEvent(KP_Tel_Idle_Ev_Type);
        return;
    }
    if (count == 1)
    {
        // One call is left: its audio moves from the mixer to the device.
        SetState(SM_State_In_Active_Session);
        for (int line = 1; line <= 4; ++line)
        {
            const bool now = m_hooks->IsLineActive(line);
            const bool before = m_prevActive.Contains(line);
            KPbaseSession* session = GetSession(line);
            if (now && before)
                session->SwapMixerVsAnalog();
            else if (now)
                Activate(session, event);
            else if (before)
                Activate(session, event, 0);
        }
        // The handset leaves the mixer only after the remaining session has switched over.
        audio.DiscDst(KP::AP_Mixer, kMixerHandset);
        NotifyConferenceStopped();
        return;
    }
    if (count == static_cast<int>(m_prevActive.Count()))
    {
        // Nothing left or joined: a number dialled goes to the line that
        // still dials, any other press only changed the audio path.
        if (event->GetNumber() && !m_hooks->AllConfLinesPastDialing())
        {
            for (int line = 1; line <= 4; ++line)
            {
                KPbaseSession* session = GetSession(line);
                if (m_hooks->IsLineActive(line) &&
                    session->GetState() == KPbaseSession::S_State_Dialing)
                {
                    GiveHook(session, event);
                    return;
                }
            }
        }
        info("Media source changed for conference. Ignoring Hook event.");
        return;
    }
    for (int line = 1; line <= 4; ++line)
    {
        if (m_hooks->IsLineActive(line) || !m_prevActive.Contains(line))
            continue;
        KPbaseSession* session = GetSession(line);
        Activate(session, event, 0);
        if (session->GetState() != KPbaseSession::S_State_Dialing)
            PostLineEvent(KP_Tel_Conf_Stopped_Ev_Type, session);
        return;
    }
}

void KPSessionController::ProcessButtonWhenInConference(ButtonEvent* event)
{
    switch (event->GetButton())
    {
    case BN_HOLD:
    {
        // A hold is ignored while a line of the conference still dials, because that line has no
        // call to hold.
        if (!m_hooks->AllConfLinesPastDialing())
            return;
        // A local hold: no re-INVITE; the far ends stay joined in the
        // mixer while the device leaves it.
        for (int line = 1; line <= 4; ++line)
            if (m_hooks->IsLineActive(line))
                GetSession(line)->SetConferenceHold();
        // The sessions are marked first because the loop above picks them by IsLineActive, which
        // the toggle changes. One active line is passed in for the whole conference.
        m_hooks->ToggleHold(m_hooks->GetActiveLine());
        KP::IAudioRouting& audio = *KP::GetSessionParts().audio;
        audio.DiscSrc(KP::AP_Mixer, kMixerHandset);
        audio.DiscSrc(KP::AP_Codec, 0);
        SetState(SM_State_Idle);
        PostPhoneEvent(KP_Tel_Idle_Ev_Type);
        return;
    }
    case BN_CONF:
    {
        HookEvent conference(BN_CONF, nullptr, -1);
        m_hooks->UpdateController(conference);
        // No more lines than in the snapshot means that the controller added nobody, so there is
        // no session to start.
        if (m_hooks->CountActiveLines() <= static_cast<int>(m_prevActive.Count()))
            return;
        for (int line = 1; line <= 4; ++line)
        {
            if (!m_hooks->IsLineActive(line) || m_prevActive.Contains(line))
                continue;
            KPbaseSession* session = GetSession(line);
            Activate(session, event);
            if (m_hooks->IsLinePastDialing(line))
                PostLineEvent(KP_Tel_Conf_Started_Ev_Type, session);
        }
        return;
    }
    case BN_ENCRYPT:
        // Only switching encryption on needs the transaction; switching it off goes straight to
        // the sessions.
        if (!m_hooks->IsConferenceEncrypted())
        {
            // All calls of the conference change together, or none does.
            for (int line = 1; line <= 4; ++line)
                if (m_hooks->IsLineInConference(line) && !m_hooks->IsLinePastDialing(line))
                {
                    warning("BN_ENCRYPT ignored. Line %d not connected.", line);
                    return;
                }
            // The transaction must be open before the sessions get the button, since
            // NotifyConfEncryptTrans drops reports that arrive without one.
            if (!BeginConfEncryptTrans())
            {
                warning("BN_ENCRYPT ignored. Cannot encrypt conference.");
                return;
            }
        }
        break;
    default:
        break;
    }
    // Other buttons land here as well and go to each line that was active when the event came in.
    for (int line = 1; line <= 4; ++line)
        if (m_prevActive.Contains(line))
            GiveButton(GetSession(line), event);
}

// Sessions throw the error as a pointer, so whoever catches it must delete it. It is caught for
// each session, so that a failure on one line does not keep a loop from reaching the others. The
// event may be null, the session may not.
void KPSessionController::GiveHook(KPbaseSession* session, HookEvent* event)
{
    try
    {
        session->ProcessHook(event);
    }
    catch (TSipError* failure)
    {
        error("Failed to process hook event: %s", ErrorText(*failure).c_str());
        delete failure;
    }
}

void KPSessionController::GiveButton(KPbaseSession* session, ButtonEvent* event)
{
    try
    {
        session->ProcessButton(event);
    }
    catch (TSipError* failure)
    {
        error("Failed to process button event: %s", ErrorText(*failure).c_str());
        delete failure;
    }
}

// The session learns whether it has the audio before it sees the event. A value of 0 is for a line
// that has just lost it. A null event is passed on as a hook without data.
void KPSessionController::Activate(KPbaseSession* session, KPEvent* event, int value)
{
    if (!session)
        return;
    session->SetActive(value);
    if (event && event->GetType() == KP_Button_Event)
        GiveButton(session, static_cast<ButtonEvent*>(event));
    else
        GiveHook(session, static_cast<HookEvent*>(event));
}

void KPSessionController::ActivateEachActiveLine(KPEvent* event)
{
    for (int line = 1; line <= 4; ++line)
        if (m_hooks->IsLineActive(line))
            Activate(GetSession(line), event);
}

// Only ever moves to idle; with a line still active the state is left alone. It must run after the
// hook controller has dropped its lines.
void KPSessionController::IdleWhenNoLineActive()
{
    if (m_hooks->CountActiveLines() == 0)
        SetState(SM_State_Idle);
}

Sdf_st_callObject* KPSessionController::MainCall(KPbaseSession& session)
{
    return m_mainCall ? m_mainCall(session) : nullptr;
}

void KPSessionController::ProcessHookWhenIdle(HookEvent* event)
{
    const int count = m_hooks->CountActiveLines();
    if (count == 0)
        return;
    // One press can bring up several lines at once, in which case the state goes straight to
    // conference.
    SetState(count == 1 ? SM_State_In_Active_Session : SM_State_In_Conference);
    ActivateEachActiveLine(event);
}

void KPSessionController::ProcessButtonWhenIdle(ButtonEvent* event)
{
    switch (event->GetButton())
    {
    case BN_HOLD:
    {
        const int line = m_hooks->GetLastHeldLine();
        if (line == 0)
            return;
        m_hooks->ToggleHold(line);
        const int count = m_hooks->CountActiveLines();
        if (count == 0)
            return; // nothing was retrieved: the phone stays idle
        if (count == 1)
            SetState(SM_State_In_Active_Session);
        else
        {
            SetState(SM_State_In_Conference);
            // The snapshot from the dispatch predates the retrieval, so it is taken again to hold
            // the lines that just came back.
            m_hooks->GetActiveLineSet(m_prevActive);
        }
        ActivateEachActiveLine(event);
        break;
    }
    case BN_CONF:
        ProcessConferenceButton(event);
        break;
    default:
        info("Button %s ignored.", KPButtonName(event->GetButton()));
        break;
    }
}

// Compares the line that is active now (lnum) with the first one from the snapshot (active). The
// same line means a dialled number or a change of audio device, 0 means a hang-up, and a different
// one means that another line's key took over.
void KPSessionController::ProcessHookWhenInSession(HookEvent* event)
{
    const int lnum = m_hooks->GetActiveLine();
    const int active = m_prevActive.First();
    info("ProcessHookWhenInSession: lnum %d; active %d", lnum, active);
    KPbaseSession* session = GetSession(active);
    if (!session)
    {
        // No line held the audio before: the state lagged behind, so the
        // press is taken as one on an idle phone.
        warning("ProcessHookWhenInSession: no line was active.");
        SetState(SM_State_Idle);
        ProcessHookWhenIdle(event);
        return;
    }

    if (lnum == active)
    {
        // Something is still off hook and no number came, so the press only moved the audio, for
        // example from the handset to the speaker, and the session need not know.
        if (!m_hooks->AllHooksOn() && event->GetNumber() == nullptr)
            diag("Session Controller: hook is ignored (media source changed).");
        else
            Activate(session, event);
        return;
    }
    if (lnum == 0)
    {
        SetState(SM_State_Idle);
        Activate(session, event, 0);
        KP::GetSessionParts().ui_manager->PostEvent(
            new TelephonyEvent(KP_Tel_Idle_Ev_Type, nullptr, 0), false);
        return;
    }

    // Another line's key: the old session only learns that it lost the audio.
    session->SetActive(0);
    GiveHook(session, nullptr);
    // More than one active line means that the key brought back a conference, so the state changes
    // and each of its lines is started.
    if (m_hooks->CountActiveLines() < 2)
        Activate(GetSession(lnum), event);
    else
    {
        SetState(SM_State_In_Conference);
        ActivateEachActiveLine(event);
    }
}

void KPSessionController::ProcessButtonWhenInSession(ButtonEvent* event)
{
    if (event->GetButton() == BN_CONF)
    {
        ProcessConferenceButton(event);
        return;
    }
    KPbaseSession* session = GetSession(m_hooks->GetActiveLine());
    if (!session)
    {
        warning("Button %s ignored: no line is active.", KPButtonName(event->GetButton()));
        return;
    }
    GiveButton(session, event);
}

// True only when the 302 was handed over. The lock is taken here because this can be entered
// without DispatchHwEvent.
bool KPSessionController::RedirectCall(int line, const char* target)
{
    Lock lock(m_lock);
    KPbaseSession* session = GetSession(line);
    if (!session || !session->IsDefaultSession())
    {
        warning("Can not redirect call: not SIP session.");
        return false;
    }
    // The call may have been answered or ended since the redirect was decided, so the ringing
    // state is checked again under the lock.
    if (session->GetState() != KPbaseSession::S_State_Ringing)
    {
        warning("Can not redirect call: session is either not in ringing state.");
        return false;
    }
    Sdf_st_callObject* call = MainCall(*session);
    if (!call || !target)
    {
        error("Call not found by id. Can't redirect line %d", line);
        return false;
    }
    // The call keeps ringing when the redirect did not go out.
    if (!KP::GetSessionParts().manager->Send302Response(call, "INVITE", target))
    {
        error("Redirect of line %d was not sent.", line);
        return false;
    }
    // The session is reset only after the 302 went out, since the response needs its call. The
    // ringing mark goes next, so that the count of active lines is right for the idle test.
    session->Reset();
    m_hooks->ClearRinging(line);
    IdleWhenNoLineActive();
    return true;
}

void KPSessionController::RejectRingingCalls()
{
    Lock lock(m_lock);
    KP::ISessionManagerOps& manager = *KP::GetSessionParts().manager;
    for (int line = 1; line <= 4; ++line)
    {
        KPbaseSession* session = GetSession(line);
        // Lines in other states are skipped, so a call in progress goes on when do-not-disturb is
        // switched on.
        if (session->GetState() != KPbaseSession::S_State_Ringing)
            continue;
        if (session->IsDefaultSession())
        {
            Sdf_st_callObject* call = MainCall(*session);
            // A missing call is only logged; the line is still reset and its ringing cleared, so
            // it does not ring on without a call. A session that is not a SIP one has no call to
            // answer and is only reset.
            if (!call)
                error("Call not found by id. Can't reject ringing line %d", line);
            else
            {
                manager.SendResponse(call, "INVITE", 603);
                manager.ReportRejectedCall(call);
            }
        }
        session->Reset();
        m_hooks->ClearRinging(line);
    }
    IdleWhenNoLineActive();
}

// Ends a call as if the user had pressed the key of its line, with the controller updated before
// the session is told, as in DispatchHwEvent. The event is referenced while the session handles it
// and must not be used after the final Release.
void KPSessionController::HangUpByLineKey(KPbaseSession* session)
{
    HookEvent* event =
        new HookEvent(KPMediaHookController::LineToButton(session->GetLine()), nullptr, -1);
    event->AddRef();
    m_hooks->UpdateController(*event);
    GiveHook(session, event);
    event->Unref();
    event->Release();
}

// Works in four passes: ringing, held, outgoing, then connected or ended. Each pass reads the
// states afresh, so a line that an earlier pass returned to idle is not handled twice.
void KPSessionController::ReleaseAllCalls()
{
    Lock lock(m_lock);
    RejectRingingCalls();

    KP::ISessionManagerOps& manager = *KP::GetSessionParts().manager;
    for (int line = 1; line <= 4; ++line)
    {
        KPbaseSession* session = GetSession(line);
        if (!IsHeldState(session->GetState()))
            continue;
        // A held line is not the active one, so it is dropped from the hook controller directly
        // and not through its line key.
        m_hooks->DropHeldLine(line);
        if (session->IsDefaultSession())
        {
            Sdf_st_callObject* call = MainCall(*session);
            if (!call)
                error("Call not found by id. Can't disconnect line on hold %d", line);
            else
                manager.SendRequest(call, 0, dynamic_cast<KPSession*>(session), nullptr, nullptr);
        }
        // Reset comes after the request, which needs the call and the session, and also runs when
        // the call was missing.
        session->Reset();
    }

    // Calls still being set up go before the connected ones, so a half-dialled consult call is
    // gone before the call it belongs to is hung up.
    for (int line = 1; line <= 4; ++line)
        if (IsOutgoingState(GetSession(line)->GetState()))
            HangUpByLineKey(GetSession(line));
    IdleWhenNoLineActive();

    for (int line = 1; line <= 4; ++line)
        if (IsConnectedOrEndedState(GetSession(line)->GetState()))
            HangUpByLineKey(GetSession(line));
    IdleWhenNoLineActive();
}

KPbaseSession* KPSessionController::FindSessionByCall(SipCallKey* key)
{
    if (!key)
        return nullptr;
    for (auto& session : m_sessions)
    {
        KPSipCallHandlers* calls = HandlersOf(session.get());
        if (!calls || !session->IsDefaultSession())
            continue;
        // A session can hold a main and an auxiliary call, and a match with either one finds it.
        // Keys that are not set are skipped.
        SipCallKey* main = calls->GetCallKey(false);
        SipCallKey* aux = calls->GetCallKey(true);
        if ((main && CompareCallKeys(main, key) == 0) || (aux && CompareCallKeys(aux, key) == 0))
            return session.get();
    }
    return nullptr;
}

KPbaseSession* KPSessionController::FindSessionByCallId(const char* call_id)
{
    if (!call_id)
        return nullptr;
    // An identifier from outside may arrive percent-escaped: "a%40b" is also tried as "a@b". The
    // raw text is compared first, because a percent sign can be a genuine part of a Call-ID.
    const bool escaped = strchr(call_id, '%') != nullptr;
    const std::string decoded = escaped ? UnescapeText(call_id) : std::string();
    for (auto& session : m_sessions)
    {
        KPSipCallHandlers* calls = HandlersOf(session.get());
        if (!calls || !session->IsDefaultSession())
            continue;
        // Only the main call is considered here, unlike in FindSessionByCall.
        SipCallKey* key = calls->GetCallKey(false);
        if (!key || !key->key)
            continue;
        const char* own = sdf_ivk_uaGetCallIdFromCallObjectKey(key->key);
        // Replaces null so that the log line and strcmp below get a valid string.
        if (!own)
            own = "";
        debug("Comparing call ids %s %s", own, call_id);
        if (strcmp(own, call_id) == 0)
        {
            debug("Call id matched with session %d", session->GetLine());
            return session.get();
        }
        if (escaped)
        {
            debug("Comparing call ids %s %s", own, decoded.c_str());
            if (decoded == own)
            {
                debug("Call id matched with session %d", session->GetLine());
                return session.get();
            }
        }
        debug("Call ids didn't match.");
    }
    return nullptr;
}

// Answers a SIP event that no longer has a session to handle it, so that the far end is not left
// waiting. It also takes over the event's reference to the call and gives it back at the end.
void KPSessionController::ProcessInvalidatedTransaction(SipEvent* event)
{
    if (!event)
        return;
    info("Processing Invalidated transaction: %s", event->Dump().c_str());
    Sdf_st_callObject* call = event->GetCall();
    if (!call)
        return;
    KP::ISessionManagerOps& manager = *KP::GetSessionParts().manager;
    switch (event->GetKind())
    {
    case KP_Sip_Invite:
    case KP_Sip_ReInvt:
    case KP_Sip_Cancel:
    case KP_Sip_Refer:
    case KP_Sip_Refer_Accepted:
    case KP_Sip_Notify_On_Refer:
        // 481 tells the far end that no such call or transaction exists, so it can give up the
        // request.
        manager.RejectRequest(call, 481);
        break;
    case KP_Sip_Ok:
    case KP_Sip_ReInvt_Ok:
        // A 2xx to an INVITE is repeated until an ACK arrives, so it is acknowledged even though
        // nobody wants the call any more.
        manager.SendAck(call);
        break;
    case KP_Sip_Call_Failed:
    case KP_Sip_Redirected:
        // The toolkit acknowledged the failure in its INVITE transaction.
        info("Invalidated failure: acknowledged already.");
        break;
    default:
        info("Performing no action on invalidated transaction.");
        break;
    }
    // Each kind of event ends up here, those without an answer included. Only the local pointer is
    // passed, so the one inside the event must not be used afterwards.
    sdf_ivk_uaFreeCallObject(&call);
}

// Opens the change for the conference. Each line's entry is 0 when it takes no part, 1 while its
// answer is awaited, 2 after a failure and 3 after a success.
bool KPSessionController::BeginConfEncryptTrans()
{
    diag("BeginConfEncryptTrans");
    for (int line = 1; line <= 4; ++line)
    {
        const bool taking_part = m_hooks->IsLineInConference(line) && m_hooks->IsLinePastDialing(line);
        if (taking_part && GetSession(line)->GetState() != KPbaseSession::S_State_In_Call)
        {
            EndConfEncryptTrans();
            warning("BeginConfEncryptTrans: invalid state");
            return false;
        }
        m_confEncryptState[line - 1] = taking_part ? 1 : 0;
    }
    m_confEncryptActive = 1;
    return true;
}

void KPSessionController::NotifyConfEncryptTrans(int line, bool success)
{
    if (!m_confEncryptActive || line < 1 || line > 4)
        return;
    diag("NotifyConfEncryptTrans: line=%d success=%d", line, success ? 1 : 0);
    // Only a waiting line can change its entry, so a repeated report or one from a line outside
    // the change has no effect.
    if (m_confEncryptState[line - 1] == 1)
        m_confEncryptState[line - 1] = success ? 3 : 2;
    bool pending = false;
    for (int each = 1; each <= 4; ++each)
    {
        // One failure starts the rollback at once, even while other lines are still waiting.
        if (m_confEncryptState[each - 1] == 2)
        {
            RollbackConfEncryptTrans();
            return;
        }
        pending = pending || m_confEncryptState[each - 1] == 1;
    }
    if (!pending)
        EndConfEncryptTrans();
}

// Clears the active flag as well as the entries, so reports that come in late are ignored.
void KPSessionController::EndConfEncryptTrans()
{
    diag("EndConfEncryptTrans");
    m_confEncryptActive = 0;
    for (ESL_INT32& state : m_confEncryptState)
        state = 0;
}

void KPSessionController::RollbackConfEncryptTrans()
{
    warning("RollbackConfEncryptTrans");
    // Settled means that no line is still waiting for its answer.
    bool settled = true;
    for (ESL_INT32 state : m_confEncryptState)
        settled = settled && state != 1;
    for (int line = 1; line <= 4; ++line)
    {
        ESL_INT32& state = m_confEncryptState[line - 1];
        // While a line is still waiting the failure mark stays, because it is what makes
        // NotifyConfEncryptTrans start the rollback again when that last answer arrives.
        if (state == 2 && settled)
            state = 0;
        else if (state == 3)
        {
            // Asked once: the line leaves the transaction, so a later
            // rollback (another line still pending now) does not send a
            // second re-INVITE while this one may be outstanding.
            state = 0;
            KPSipCallHandlers* handlers = HandlersOf(GetSession(line));
            if (!handlers)
                continue;
            try
            {
                handlers->RequestEncryptionChange(false);
            }
            catch (TSipError* failure)
            {
                // The error is caught inside the loop, so the remaining lines are still reverted.
                error("Failed to process button event: %s", ErrorText(*failure).c_str());
                delete failure;
            }
        }
    }
    // The reverting answers are not reported back (the sessions report
    // only changes to encryption), so a settled rollback ends it here.
    if (settled)
        EndConfEncryptTrans();
}

#pragma once

// KPSessionController: the switchboard above the four line sessions. The
// session manager makes one at its initialisation (KP::ISipSessionController)
// and hands it every hook and button press, SIP event and session timer
// event on its dispatch thread. The controller keeps the phone-wide state
// (idle, one line holds the audio, conference), lets the hook controller
// apply each press to the lines first, then decides which sessions get the
// press and which of them hold the audio. It admits or refuses each new
// INVITE and ties every later SIP event to its session. It also answers a
// ringing call with a redirect, rejects every ringing call and releases
// every call at shut-down. The engine's boundary sees it through
// GetEngineController (KP::ISessionController).
//
// Lock: m_lock is held for a whole hardware, SIP or session event and by
// every operation that the client program's or the console's thread may
// call (redirect, reject, release, the line queries of the engine
// interface), so that those never run beside a session's handler. It is
// recursive: a feature may reject the ringing calls in the middle of a
// hardware event, and session handlers call back into the controller.

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "ESL_Config.h"
#include "ESL_String.h"
#include "KPEngineParts.h"
#include "KPMediaHookController.h"
#include "KPSessionParts.h"
#include "KPSipParts.h"
#include "KP_Log.h"

class ButtonEvent;
class ConsultEndTimerEvent;
class ForwardTimerEvent;
class HookEvent;
class KPEvent;
class KPSession;
class KPSipCallHandlers;
class SessionEvent;
class SipEvent;
class KPbaseSession;
class KPPageReceiver;
struct Sdf_st_callObject;
struct SipCallKey;

class KPSessionController final : public KP::KLog,
                                  public KP::ILineTable,
                                  public KP::ISipSessionController
{
public:
    enum State
    {
        SM_Uninitialized = 0,
        SM_State_Idle = 1,
        SM_State_In_Active_Session = 2,
        SM_State_In_Conference = 3
    };

    // What the controller is built on: the hook controller of the phone,
    // how a line's session is made and how a session's main toolkit call
    // object is found. The defaults are the phone's own hook controller and
    // KPSession; tests put recording sessions in.
    struct Environment
    {
        KPMediaHookController* hooks = nullptr;
        std::function<std::unique_ptr<KPbaseSession>(ESL_UINT8 line)> create_session;
        // Null when the session has no call (or the call table dropped it).
        std::function<Sdf_st_callObject*(KPbaseSession&)> main_call;
    };

    // Idle; hands RTP_START_PORT of SIP_CONFIG to the RTP manager, then
    // makes the sessions of lines 1 to 4 in order.
    KPSessionController();
    explicit KPSessionController(Environment environment);
    // The four sessions go.
    ~KPSessionController() override;
    KPSessionController(const KPSessionController&) = delete;
    KPSessionController& operator=(const KPSessionController&) = delete;

    // KP::ILineTable. Lines 1 to 4; null for any other.
    KPbaseSession* GetSession(int line) override;
    void SetControllerState(int state) override { SetState(state); }
    void NotifyConfEncryptTrans(int line, bool success) override;

    // KP::ISipSessionController: the session manager's dispatch thread.
    void DispatchHardwareEvent(KPEvent& event) override { DispatchHwEvent(&event); }
    void DispatchSipEvent(SipEvent& event) override { DispatchSipEvent(&event); }
    void ProcessInvalidatedTransaction(SipEvent& event) override
    {
        ProcessInvalidatedTransaction(&event);
    }
    void DispatchSessionEvent(SessionEvent& event) override { DispatchSessionEvent(&event); }
    void EndAllCalls() override { ReleaseAllCalls(); }
    // Idle and every session idle.
    bool IsIdle() override;
    bool IsDnd() override { return IsDndOn(); }

    // What the engine's boundary reads of the lines, and the lock it holds
    // for that.
    KP::ISessionController& GetEngineController() { return m_engineController; }

    void SetState(int state);
    int GetState() const { return m_state; }
    // "SM_State_Idle" ...; "SM_Uninitialized" for 0 and any unknown value.
    const char* GetStateName() const;
    static const char* StateName(int state);

    bool AreAllSessionsIdle();
    // The first idle session in line order; null when there is none.
    KPbaseSession* FindIdleSession();
    bool IsPagingActive();
    // To the diag log, or to the active debug terminal.
    void DumpState(bool to_terminal);
    void DumpSessions(bool to_terminal);

    // A ButtonEvent or a HookEvent; the dispatch thread only. Keeps no
    // reference to the event.
    void DispatchHwEvent(KPEvent* event);

    // A 302 with the target as Contact for the ringing call of the line;
    // false when the line has no ringing call.
    bool RedirectCall(int line, const char* target);
    // 603 to every ringing call.
    void RejectRingingCalls();
    // Ringing calls rejected, held calls ended, the others hung up.
    void ReleaseAllCalls();

    // Do-not-disturb, forwarding and mute flags.
    static constexpr ESL_UINT8 F_Dnd = 0x01;
    static constexpr ESL_UINT8 F_Forward = 0x02;
    bool IsDndOn() const { return (m_flags & F_Dnd) != 0; }
    bool IsForwardOn() const { return (m_flags & F_Forward) != 0; }
    void ToggleFlags(ESL_UINT8 mask) { m_flags ^= mask; }
    // The forwarding condition in force: 0 off, 1 unconditional, 2 on no
    // answer, 3 on busy (what the forwarding button puts in force).
    void SetForwardMode(ESL_UINT8 mode) { m_forwardMode = mode; }
    // A global button (do-not-disturb, forwarding, mute, encryption
    // policy) taken by the controller itself; true when consumed. Each
    // change is stored in SIP_CONFIG (DND_STATUS, MUTE_STATUS) and
    // reported to the client program (the internal-state callback, raised
    // after the SIP_CONFIG accessor is closed).
    bool ProcessGlobalButton(KPEvent* event);
    // All four sessions muted or unmuted together; MUTE_STATUS follows
    // line 1.
    void ToggleMute();
    ESL_UINT8 GetForwardMode() const { return m_forwardMode; }

    // The conference encryption transaction: all conference calls change
    // their encryption together, or none. Per line: 0 not taking part, 1
    // pending, 2 failed, 3 succeeded. Begin fails (and leaves no
    // transaction) when a conference line past dialling is not in a call.
    bool BeginConfEncryptTrans();
    void EndConfEncryptTrans();
    // The lines that succeeded drop their encryption again; the
    // transaction stays open until their answers settle it.
    void RollbackConfEncryptTrans();
    bool IsConfEncryptTransActive() const { return m_confEncryptActive != 0; }
    int GetConfEncryptState(int line) const { return m_confEncryptState[line - 1]; }

    // A SIP event of the toolkit: a new INVITE is admitted (100 and 180, a
    // reserved line) or refused (603, 302, 606, 486); any other goes to the
    // session of its call. Keeps no reference to the event.
    void DispatchSipEvent(SipEvent* event);
    // The closing step of every SIP event: the ACTIVE lines noted; with none
    // the phone is idle.
    void UpdateStateAfterSipEvent();
    // A session timer's event (the second-call ring, the no-answer
    // forwarding); keeps no reference.
    void DispatchSessionEvent(SessionEvent* event);

    // A SIP event whose call left the call table while the event waited:
    // its request is refused with 481 or its response acknowledged, and
    // the reference the table gave the event goes back.
    void ProcessInvalidatedTransaction(SipEvent* event);

    // The line session whose main or auxiliary call has the key; null for
    // none.
    KPbaseSession* FindSessionByCall(SipCallKey* key);
    // The line session whose main call has the Call-ID, as given or with
    // its %XX escapes decoded; null for none.
    KPbaseSession* FindSessionByCallId(const char* call_id);

    // Held by the engine interface's line queries and rejects.
    std::recursive_mutex& GetLock() { return m_lock; }

private:
    void ProcessHookWhenIdle(HookEvent* event);
    void ProcessButtonWhenIdle(ButtonEvent* event);
    void ProcessHookWhenInSession(HookEvent* event);
    void ProcessButtonWhenInSession(ButtonEvent* event);
    void ProcessHookWhenInConference(HookEvent* event);
    void ProcessButtonWhenInConference(ButtonEvent* event);
    bool IsTransferCompletionHook(HookEvent* event);
    void ProcessTransfer(HookEvent* event);
    // The consult call after a failed transfer: its audio back, the
    // failure (code 10) reported, the speaker on when no hook is off.
    void GiveBackConsultCall(int consult_line);
    // The REFER on the transferred call; an empty Refer-To (none could be
    // built) is not sent but fails the transfer. True when sent.
    bool SendTransfer(KPSipCallHandlers& transferred, const ESL_String& refer_to,
                      int consult_line);
    void ProcessConferenceButton(ButtonEvent* event);

    // SetActive(value) and the event to the session, guarded.
    void Activate(KPbaseSession* session, KPEvent* event, int value = 1);
    void ActivateEachActiveLine(KPEvent* event);
    // The session's ProcessHook or ProcessButton; a TSipError is logged.
    void GiveHook(KPbaseSession* session, HookEvent* event);
    void GiveButton(KPbaseSession* session, ButtonEvent* event);
    // A hang-up of the line as if its key were pressed.
    void HangUpByLineKey(KPbaseSession* session);
    void IdleWhenNoLineActive();
    Sdf_st_callObject* MainCall(KPbaseSession& session);

    // SIP events.
    static KPSipCallHandlers* HandlersOf(KPbaseSession* session);
    // The handler's TSipError is logged; the dispatch goes on.
    void GiveSipEvent(const char* kind, const std::function<void()>& handler);
    void AdmitInvite(SipEvent& event);
    // The session whose dialog the INVITE's Replaces header names by
    // Call-ID and both tags; null for none.
    KPbaseSession* FindSessionByReplaces(Sdf_st_callObject* call);
    ESL_String ForwardAddress();
    // Not empty, no control character or line end: fit for a 302's Contact.
    static bool UsableForwardAddress(const ESL_String& address);
    // The no-answer timer's event: a call still ringing on its line is
    // reported missed, answered 302 and its line reset.
    void ForwardUnansweredCall(ForwardTimerEvent& event);
    // The consult call an attended transfer left up: hung up when its
    // line still holds it in call.
    void EndLeftConsultCall(ConsultEndTimerEvent& event);
    void RouteToSession(SipEvent& event);
    // The far end's BYE or the retransmission time-out of the session's call.
    void TearDown(KPbaseSession& session, Sdf_st_callObject* call, int kind);
    // The NOTIFY on our REFER (session null: none has the call).
    void NotifyOnRefer(KPbaseSession* session, Sdf_st_callObject* call);
    // The final answer to the REFER the session sent (a transfer or a park).
    void ProcessReferResult(KPbaseSession& session, Sdf_st_callObject* call, SipEvent& event);
    // Conf_Stopped for every line of the conference or of m_prevActive
    // that is past dialling.
    void NotifyConferenceStopped();

    // KP::ISessionController over this controller.
    class EngineController final : public KP::ISessionController
    {
    public:
        explicit EngineController(KPSessionController& controller) : controller_(controller) {}
        KP::ISession* GetSession(int line) override;
        bool RedirectCall(int line, const char* address) override
        {
            return controller_.RedirectCall(line, address);
        }
        void Lock() override { controller_.m_lock.lock(); }
        void Unlock() override { controller_.m_lock.unlock(); }

    private:
        KPSessionController& controller_;
    };

    KPLineSet m_prevActive;
    std::vector<std::unique_ptr<KPbaseSession>> m_sessions;
    std::unique_ptr<KPPageReceiver> m_pageReceiver; // null when the RTP manager had no medium for it
    std::recursive_mutex m_lock;
    ESL_INT32 m_state = SM_Uninitialized;
    ESL_UINT8 m_flags = 0;
    ESL_UINT8 m_forwardMode = 0;
    ESL_UINT8 m_confEncryptActive = 0;
    ESL_INT32 m_confEncryptState[4] = {0, 0, 0, 0};
    KPMediaHookController* m_hooks;
    std::function<Sdf_st_callObject*(KPbaseSession&)> m_mainCall;
    EngineController m_engineController{*this};
};

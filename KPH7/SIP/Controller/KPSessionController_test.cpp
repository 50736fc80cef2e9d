/*
 * Drives the session controller through hardware events and checks what comes out: the calls each
 * line's session received, the controller's state, the hook controller's line states and what the
 * fakes collected. The fixture builds the controller over four recording sessions that share one
 * journal, so the order of calls across lines is checked along with their content. Taking the
 * journal also empties it, so a test arranges its lines, drops the entries made by that, presses,
 * and then compares. The configuration is reached through accessors and is shared between tests,
 * so a test that changes a setting puts it back at its end. One test swaps the recorders for real
 * line sessions to look them up by call.
 */
#include "KPSessionController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "ButtonEvent.h"
#include "testing/ControllerTestRig.h"
#include "HookEvent.h"
#include "KPConfigAccessors.h"
#include "KP_Debug_Capture.h"
#include "KP_Debug_Level.h"
#include "KP_Event_Names.h"
#include "testing/SessionTestFakes.h"
#include "SipEvent.h"
#include "TSipError.h"
#include "sdf/sdf_callobject.h"
#include "sip_utils.h"

namespace
{

typedef KPMediaHookController HC;
typedef KPSessionController SC;

// A line's session that records what the controller hands it.
class RecordingSession final : public KPbaseSession
{
public:
    RecordingSession(ESL_UINT8 line, Journal& journal) : KPbaseSession(line, 0), journal_(journal)
    {
        // The tests start from a phone on which every session is idle, so the state is set here
        // and not left to the base class.
        SetState(S_State_Idle);
    }
    // A session counts as a SIP session unless a test sets foreign; RedirectCall must refuse a
    // foreign one.
    bool IsDefaultSession() override { return !foreign; }
    bool IsPaging() override { return paging; }
    void Reset() override
    {
        Note("Reset");
        // The field is cleared directly and not through SetActive, so a reset leaves one journal
        // entry and not two.
        m_active = 0;
        SetState(S_State_Idle);
    }
    void SetActive(int value) override
    {
        Note("SetActive " + std::to_string(value));
        m_active = value;
    }
    void ProcessHook(HookEvent* event) override
    {
        // A null event is legal here and is noted as "Hook none"; a line gets it when the key of
        // another line takes the audio away.
        Note(event ? std::string("Hook ") + KPButtonName(event->GetButton())
                   : std::string("Hook none"));
        // The entry is noted before the throw, so the journal shows the call even when it fails.
        // The error is thrown as a pointer, so only a handler for a pointer catches it.
        if (fail)
            throw new TSipError("session.cpp", 7, "no transaction");
    }
    void ProcessButton(ButtonEvent* event) override
    {
        Note(std::string("Button ") + KPButtonName(event->GetButton()));
        if (fail)
            throw new TSipError("session.cpp", 8, "no transaction");
    }
    void ToggleMute() override
    {
        Note("ToggleMute");
        // Flips a single bit and leaves the other media flags alone, so a line that was muted
        // beforehand becomes unmuted.
        m_mediaFlags ^= MF_Muted;
    }

    bool foreign = false;
    bool paging = false;
    // While set, both ProcessHook and ProcessButton throw, after noting the call.
    bool fail = false;

private:
    void Note(const std::string& what)
    {
        // Each entry starts with the line it belongs to, for example "L2 Hook BN_CALL2"; the
        // expected lists in the tests depend on this exact form.
        journal_.Add("L" + std::to_string(GetLine()) + " " + what);
    }
    // Held by reference and shared by the four sessions, so the journal has to outlive them.
    Journal& journal_;
};

// Distinct addresses that stand for the toolkit call objects of the lines.
Sdf_st_callObject* CallOf(int line)
{
    // Only the addresses matter, and nothing may look inside such an object. The array is static
    // so that a line gives the same address at each call, which lets tests compare pointers:
    // CallOf(3) is always &calls[2]. Lines run from 1 to 4; other numbers would leave the array.
    static char calls[4];
    return reinterpret_cast<Sdf_st_callObject*>(&calls[line - 1]);
}

class SessionControllerTest : public ::testing::Test, protected ControllerTestRig<RecordingSession>
{
protected:
    SessionControllerTest()
    {
        // The lambda reads has_call when it is asked and not when the rig is built, so a test can
        // take a line's call away later. A null result means that the line has no call object.
        Build([this](KPbaseSession& session) -> Sdf_st_callObject*
              {
                  const int line = session.GetLine();
                  return has_call[line - 1] ? CallOf(line) : nullptr;
              });
    }

    void Hook(int button, const char* number = nullptr, int argument = -1)
    {
        // The event lives on the stack and is gone when this helper returns, so the dispatch has
        // to finish with it inside the call.
        HookEvent event(button, number, argument);
        controller->DispatchHwEvent(&event);
    }
    void Button(int button)
    {
        ButtonEvent event(button, -1);
        controller->DispatchHwEvent(&event);
    }
    // A connected call on the line, which holds the audio, on the handset.
    void InCall(int line)
    {
        // The hook controller, the session and the session controller each keep their own record
        // of the call, so all three are set to agree before a press is made.
        hooks->SetHookFlags(HC::PR_HOOK);
        hooks->SetLineState(line, HC::ACTIVE);
        sessions[line - 1]->SetState(KPbaseSession::S_State_In_Call);
        sessions[line - 1]->SetActive(1);
        controller->SetState(SC::SM_State_In_Active_Session);
        // Drops the "SetActive 1" entry written just above, so that a test's list begins with its
        // own press.
        journal.Take();
    }
    void Held(int line)
    {
        hooks->SetLineState(line, HC::ON_HOLD);
        // The line state alone is not enough: the hold list keeps the order in which lines were
        // held, and that order decides which one is retrieved first.
        hooks->AddLineToHoldList(line);
        sessions[line - 1]->SetState(KPbaseSession::S_State_On_Hold);
    }
    void Ringing(int line)
    {
        // Leaves the controller's state alone, so a test that needs something other than idle sets
        // it itself.
        hooks->SetLineState(line, HC::RINGING);
        sessions[line - 1]->SetState(KPbaseSession::S_State_Ringing);
    }
    std::vector<std::string> Told() { return journal.Take(); }
    int IdleEvents()
    {
        const std::vector<int> types = fakes.ui.TelephonyTypes();
        return static_cast<int>(std::count(types.begin(), types.end(), KP_Tel_Idle_Ev_Type));
    }

    bool has_call[4] = {true, true, true, true};
};

typedef std::vector<std::string> Lines;

TEST_F(SessionControllerTest, StartsIdleWithFourSessionsAndTheConfiguredRtpBasePort)
{
    EXPECT_EQ(controller->GetState(), SC::SM_State_Idle);
    EXPECT_STREQ(controller->GetStateName(), "SM_State_Idle");
    ESL_UINT16 configured;
    {
        // The braces end the accessor's life as soon as the value has been copied out.
        KP::sip_configReadAccessor sip;
        configured = sip->rtp_start_port;
    }
    EXPECT_EQ(fakes.rtp.base_port, configured);
    for (int line = 1; line <= 4; ++line)
        EXPECT_EQ(controller->GetSession(line), sessions[line - 1]);
    // Valid lines are 1 to 4, and the numbers just outside that range give null.
    EXPECT_EQ(controller->GetSession(0), nullptr);
    EXPECT_EQ(controller->GetSession(5), nullptr);
    EXPECT_FALSE(controller->IsDndOn());
    EXPECT_FALSE(controller->IsForwardOn());
}

TEST_F(SessionControllerTest, StateNames)
{
    const struct
    {
        int state;
        // Only 1, 2 and 3 have names of their own; any other number tried here, negative or too
        // large, is stored but reads as uninitialized.
        const char* name;
    } cases[] = {{0, "SM_Uninitialized"},           {1, "SM_State_Idle"},
                 {2, "SM_State_In_Active_Session"}, {3, "SM_State_In_Conference"},
                 {4, "SM_Uninitialized"},           {-1, "SM_Uninitialized"}};
    for (const auto& c : cases)
    {
        controller->SetState(c.state);
        EXPECT_STREQ(controller->GetStateName(), c.name) << c.state;
    }
}

TEST_F(SessionControllerTest, QueriesOverTheSessions)
{
    EXPECT_TRUE(controller->AreAllSessionsIdle());
    EXPECT_EQ(controller->FindIdleSession(), sessions[0]);
    EXPECT_FALSE(controller->IsPagingActive());
    sessions[0]->SetState(KPbaseSession::S_State_In_Call);
    sessions[1]->SetState(KPbaseSession::S_State_Idle_Reserved);
    sessions[2]->paging = true;
    EXPECT_FALSE(controller->AreAllSessionsIdle());
    EXPECT_EQ(controller->FindIdleSession(), sessions[2]);
    EXPECT_TRUE(controller->IsPagingActive());
    for (RecordingSession* s : sessions)
        s->SetState(KPbaseSession::S_State_In_Call);
    EXPECT_EQ(controller->FindIdleSession(), nullptr);
}

class PrintingTerminal final : public KP::IDebugTerminal
{
public:
    void Print(const char* text) override { printed += text; }
    std::string printed;
};

TEST_F(SessionControllerTest, DumpStateToLogOrTerminal)
{
    KP::DebugLevelScope level(KP::DG_SS);
    KP::DebugCapture capture;
    controller->DumpState(false);
    EXPECT_TRUE(capture.Contains("Session Controller: State: SM_State_Idle"));

    PrintingTerminal terminal;
    own_parts.terminal = &terminal;
    controller->SetState(SC::SM_State_In_Conference);
    controller->DumpState(true);
    // The terminal receives the bare text with a line break at the end, compared in full, while
    // the log is only searched for the text.
    EXPECT_EQ(terminal.printed, "Session Controller: State: SM_State_In_Conference\n");
    // The terminal is a local of this test, so the pointer to it is withdrawn before it goes out
    // of scope.
    own_parts.terminal = nullptr;
}

TEST_F(SessionControllerTest, SoftHookReachesNeitherTheHookControllerNorASession)
{
    KP::DebugLevelScope level(KP::DG_SS);
    KP::DebugCapture capture;
    Hook(BN_SOFT_HOOK);
    EXPECT_TRUE(capture.Contains("[INFO] Ignoring BN_SOFT_HOOK."));
    EXPECT_EQ(Told(), Lines{});
    // Hook flags still at zero show that the event was dropped before the hook controller saw it,
    // not merely kept from the sessions.
    EXPECT_EQ(hooks->GetHookFlags(), 0);
    EXPECT_EQ(hooks->CountActiveLines(), 0);
    EXPECT_EQ(controller->GetState(), SC::SM_State_Idle);
}

TEST_F(SessionControllerTest, DialFromIdleActivatesTheNewLineSession)
{
    Hook(BN_SEND, "201");
    EXPECT_EQ(hooks->GetActiveLine(), 1);
    EXPECT_EQ(controller->GetState(), SC::SM_State_In_Active_Session);
    // The session is made active before it gets the event, so it already holds the audio when it
    // handles the dialled number.
    EXPECT_EQ(Told(), (Lines{"L1 SetActive 1", "L1 Hook BN_SEND"}));
}

TEST_F(SessionControllerTest, HookThatLeavesNoLineActiveChangesNothingWhileIdle)
{
    Hook(BN_SEND); // no number: the hook controller ignores it
    EXPECT_EQ(Told(), Lines{});
    EXPECT_EQ(controller->GetState(), SC::SM_State_Idle);
}

TEST_F(SessionControllerTest, HangingUpTheOnlyLineGoesIdleWithOneIdleEvent)
{
    InCall(1);
    Hook(BN_HOOK, nullptr, 1); // the handset goes down
    EXPECT_EQ(hooks->CountActiveLines(), 0);
    EXPECT_EQ(controller->GetState(), SC::SM_State_Idle);
    // The line loses the audio first and then gets the event that hangs it up.
    EXPECT_EQ(Told(), (Lines{"L1 SetActive 0", "L1 Hook BN_HOOK"}));
    EXPECT_EQ(IdleEvents(), 1);
}

TEST_F(SessionControllerTest, LiftingTheHeadsetDuringAHandsetCallOnlyChangesTheMediaSource)
{
    KP::DebugLevelScope level(KP::DG_SS);
    KP::DebugCapture capture;
    InCall(1);
    Hook(BN_HOOK2);
    EXPECT_TRUE(capture.Contains("Session Controller: hook is ignored (media source changed)."));
    EXPECT_EQ(Told(), Lines{});
    EXPECT_EQ(controller->GetState(), SC::SM_State_In_Active_Session);
}

TEST_F(SessionControllerTest, AnotherLineKeyMovesTheAudioToThatLine)
{
    InCall(1);
    Ringing(2);
    Hook(BN_CALL2);
    EXPECT_EQ(hooks->GetActiveLine(), 2);
    EXPECT_EQ(Told(),
              (Lines{"L1 SetActive 0", "L1 Hook none", "L2 SetActive 1", "L2 Hook BN_CALL2"}));
    EXPECT_EQ(controller->GetState(), SC::SM_State_In_Active_Session);
}

TEST_F(SessionControllerTest, KeyThatLeavesTwoLinesActiveEntersConference)
{
    // Lines 1 and 2 form a conference on hold but line 2 talks alone; the
    // key of line 1 retrieves the whole conference.
    hooks->SetHookFlags(HC::PR_HOOK);
    for (int line = 1; line <= 2; ++line)
    {
        sessions[line - 1]->SetState(KPbaseSession::S_State_In_Call);
        hooks->AddToConference(line);
    }
    hooks->SetLineState(1, HC::ON_HOLD);
    hooks->SetLineState(2, HC::ACTIVE);
    controller->SetState(SC::SM_State_In_Active_Session);
    Told();

    Hook(BN_CALL1);
    ASSERT_EQ(hooks->CountActiveLines(), 2);
    EXPECT_EQ(controller->GetState(), SC::SM_State_In_Conference);
    EXPECT_EQ(Told(), (Lines{"L2 SetActive 0", "L2 Hook none", "L1 SetActive 1", "L1 Hook BN_CALL1",
                             "L2 SetActive 1", "L2 Hook BN_CALL1"}));
}

TEST_F(SessionControllerTest, ButtonsWhileIdle)
{
    KP::DebugLevelScope level(KP::DG_SS);
    KP::DebugCapture capture;
    Button(BN_ONE);
    EXPECT_TRUE(capture.Contains("[INFO] Button BN_ONE ignored."));
    Button(BN_HOLD); // nothing held
    EXPECT_EQ(Told(), Lines{});
    EXPECT_EQ(controller->GetState(), SC::SM_State_Idle);
}

TEST_F(SessionControllerTest, HoldWhileIdleRetrievesTheLastHeldLine)
{
    Held(2);
    Held(3);
    Button(BN_HOLD);
    EXPECT_EQ(hooks->GetLineState(3), HC::ACTIVE);
    EXPECT_EQ(hooks->GetLineState(2), HC::ON_HOLD);
    EXPECT_EQ(controller->GetState(), SC::SM_State_In_Active_Session);
    EXPECT_EQ(Told(), (Lines{"L3 SetActive 1", "L3 Button BN_HOLD"}));
}

TEST_F(SessionControllerTest, ButtonInACallGoesToTheActiveSessionOnly)
{
    InCall(2);
    Button(BN_FIVE);
    EXPECT_EQ(Told(), (Lines{"L2 Button BN_FIVE"}));
}

// The telephony events of the phone as a whole that reached the client's side.
Lines PhoneEvents(session_test::FakeParts& fakes)
{
    Lines out;
    for (const std::string& dump : fakes.ui.Dumps())
        for (const char* type : {"KP_Tel_BusyOn_Ev_Type", "KP_Tel_BusyOff_Ev_Type", "KP_Tel_FrwdOn_Ev_Type",
                                 "KP_Tel_FrwdOff_Ev_Type", "KP_Tel_Muted_Ev_Type", "KP_Tel_UnMuted_Ev_Type"})
            if (dump.find(std::string("type=") + type + ",") != std::string::npos)
                out.push_back(type);
    return out;
}

// Do-not-disturb: each press flips it and stores DND_STATUS; switched on,
// every ringing call is answered 603 and reported as refused. The press
// reaches no session, and each change is reported with the stored values.
TEST_F(SessionControllerTest, DoNotDisturbRefusesTheRingingCallsAndIsStored)
{
    {
        KP::sip_configWriteAccessor sip;
        // Stored before the presses so that the reported states below have forwarding values to
        // carry: a change of do-not-disturb must report them as they are, not reset them.
        sip->fwd_condition = 1;
        sip->fwd_address = "205";
    }
    InCall(1);
    for (int line : {2, 3})
    {
        hooks->SetLineState(line, HC::RINGING);
        sessions[line - 1]->SetState(KPbaseSession::S_State_Ringing);
        has_call[line - 1] = true;
    }
    journal.Take();
    Button(BN_DND);
    EXPECT_TRUE(controller->IsDndOn());
    EXPECT_EQ(fakes.manager.responses,
              (std::vector<std::pair<Sdf_st_callObject*, std::string>>{{CallOf(2), "INVITE 603"},
                                                                       {CallOf(3), "INVITE 603"}}));
    EXPECT_EQ(fakes.manager.rejected, (std::vector<Sdf_st_callObject*>{CallOf(2), CallOf(3)}));
    // Refusing the calls may leave other entries in the journal, so the check is only that none of
    // them names the key.
    for (const std::string& entry : journal.Take())
        EXPECT_EQ(entry.find("BN_DND"), std::string::npos) << entry;
    {
        KP::sip_configReadAccessor sip;
        EXPECT_TRUE(sip->dnd_status);
    }
    // Emptied so that the check after the second press sees only what switching off would send,
    // which is nothing.
    fakes.manager.responses.clear();
    Button(BN_DND);
    EXPECT_FALSE(controller->IsDndOn());
    EXPECT_TRUE(fakes.manager.responses.empty());
    {
        KP::sip_configReadAccessor sip;
        EXPECT_FALSE(sip->dnd_status);
    }
    EXPECT_EQ(PhoneEvents(fakes), (Lines{"KP_Tel_BusyOn_Ev_Type", "KP_Tel_BusyOff_Ev_Type"}));
    EXPECT_EQ(fakes.manager.internal_states,
              (Lines{"dnd=1 mute=0 forward=1 address=205", "dnd=0 mute=0 forward=1 address=205"}));
    KP::sip_configWriteAccessor sip;
    // The configuration outlives this test, and the mute test expects its reports to say
    // forward=0.
    sip->fwd_condition = 0;
    sip->fwd_address = "";
}

// The forwarding key is no toggle: it puts in force the condition stored
// last (0 switches forwarding off), and says so each time.
TEST_F(SessionControllerTest, ForwardingKeyAppliesTheStoredCondition)
{
    // The rows build on each other, because one controller goes through them all. Storing 3 twice
    // shows that an unchanged condition is still reported. The last row switches forwarding off
    // but keeps mode 2 from the row before, so the mode means something only while IsForwardOn is
    // true.
    const struct
    {
        int stored;
        bool on;
        int mode;
        const char* event;
    } presses[] = {{0, false, 0, "KP_Tel_FrwdOff_Ev_Type"}, {1, true, 1, "KP_Tel_FrwdOn_Ev_Type"},
                   {3, true, 3, "KP_Tel_FrwdOn_Ev_Type"},  {3, true, 3, "KP_Tel_FrwdOn_Ev_Type"},
                   {2, true, 2, "KP_Tel_FrwdOn_Ev_Type"},  {0, false, 2, "KP_Tel_FrwdOff_Ev_Type"}};
    for (const auto& press : presses)
    {
        SCOPED_TRACE(press.stored);
        {
            KP::sip_configWriteAccessor sip;
            sip->fwd_condition = press.stored;
            sip->fwd_address = "sip:205@pbx";
        }
        // Cleared on each pass, so that a row is compared with its own event and state report
        // only.
        fakes.ui.Clear();
        fakes.manager.internal_states.clear();
        Button(BN_FWD);
        EXPECT_EQ(controller->IsForwardOn(), press.on);
        EXPECT_EQ(controller->GetForwardMode(), press.mode);
        EXPECT_EQ(PhoneEvents(fakes), Lines{press.event});
        EXPECT_EQ(fakes.manager.internal_states,
                  Lines{"dnd=0 mute=0 forward=" + std::to_string(press.stored) + " address=sip:205@pbx"});
    }
    EXPECT_EQ(Told(), Lines{});
    KP::sip_configWriteAccessor sip;
    sip->fwd_address = "";
}

// Mute flips all four sessions, idle ones too; MUTE_STATUS and the event
// follow line 1.
TEST_F(SessionControllerTest, MuteFlipsEverySessionAndFollowsLineOne)
{
    InCall(2);
    sessions[2]->ToggleMute(); // line 3 alone muted beforehand
    journal.Take();
    Button(BN_MUTE);
    EXPECT_EQ(Told(), (Lines{"L1 ToggleMute", "L2 ToggleMute", "L3 ToggleMute", "L4 ToggleMute"}));
    EXPECT_TRUE(sessions[0]->IsMuted());
    EXPECT_FALSE(sessions[2]->IsMuted());
    {
        KP::sip_configReadAccessor sip;
        EXPECT_TRUE(sip->mute_status);
    }
    Button(BN_MUTE);
    Told();
    {
        KP::sip_configReadAccessor sip;
        EXPECT_FALSE(sip->mute_status);
    }
    EXPECT_EQ(PhoneEvents(fakes), (Lines{"KP_Tel_Muted_Ev_Type", "KP_Tel_UnMuted_Ev_Type"}));
    EXPECT_EQ(fakes.manager.internal_states,
              (Lines{"dnd=0 mute=1 forward=0 address=", "dnd=0 mute=0 forward=0 address="}));
}

// A policy of encrypted or plain calls only fixes every call's
// encryption: the key is swallowed; otherwise it reaches the line.
TEST_F(SessionControllerTest, EncryptionKeyIsSwallowedWhileThePolicyFixesIt)
{
    const struct
    {
        int policy;
        Lines told;
    } cases[] = {{2, {}}, {3, {}}, {0, {"L1 Button BN_ENCRYPT"}}, {1, {"L1 Button BN_ENCRYPT"}}};
    InCall(1);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.policy);
        {
            KP::sip_configWriteAccessor sip;
            // The policy changes between presses on the same controller, so it has to be looked up
            // at each press and cannot be kept from construction.
            sip->encryption = c.policy;
        }
        Button(BN_ENCRYPT);
        EXPECT_EQ(Told(), c.told);
    }
    KP::sip_configWriteAccessor sip;
    sip->encryption = 0;
}

TEST_F(SessionControllerTest, SessionErrorIsLoggedAndTheDispatchGoesOn)
{
    KP::DebugLevelScope level(KP::DG_SS);
    KP::DebugCapture capture;
    InCall(1);
    Ringing(2);
    sessions[0]->fail = true;
    Hook(BN_CALL2);
    EXPECT_TRUE(capture.Contains("[ERR] Failed to process hook event: "));
    EXPECT_TRUE(capture.Contains("no transaction"));
    EXPECT_EQ(Told(),
              (Lines{"L1 SetActive 0", "L1 Hook none", "L2 SetActive 1", "L2 Hook BN_CALL2"}));

    sessions[1]->fail = true;
    capture.Clear();
    Button(BN_FIVE);
    EXPECT_TRUE(capture.Contains("[ERR] Failed to process button event: "));
}

TEST_F(SessionControllerTest, RedirectOnlyARingingLine)
{
    KP::DebugLevelScope level(KP::DG_SS);
    KP::DebugCapture capture;
    InCall(1);
    // A call that is already answered cannot be redirected: the request fails, nothing is sent and
    // the session keeps its state.
    EXPECT_FALSE(controller->RedirectCall(1, "300"));
    EXPECT_TRUE(capture.Contains("Can not redirect call: session is either not in ringing state."));
    EXPECT_EQ(sessions[0]->GetState(), KPbaseSession::S_State_In_Call);
    EXPECT_TRUE(fakes.manager.responses.empty());

    Ringing(2);
    sessions[1]->foreign = true;
    EXPECT_FALSE(controller->RedirectCall(2, "300"));
    EXPECT_TRUE(capture.Contains("Can not redirect call: not SIP session."));
    EXPECT_FALSE(controller->RedirectCall(7, "300"));

    sessions[1]->foreign = false;
    // A redirect answers the INVITE with 302 and the new target, then frees both the session and
    // the hook controller's line.
    EXPECT_TRUE(controller->RedirectCall(2, "300"));
    ASSERT_EQ(fakes.manager.responses.size(), 1u);
    EXPECT_EQ(fakes.manager.responses[0].first, CallOf(2));
    EXPECT_EQ(fakes.manager.responses[0].second, "INVITE 302 300");
    EXPECT_EQ(sessions[1]->GetState(), KPbaseSession::S_State_Idle);
    EXPECT_EQ(hooks->GetLineState(2), HC::IDLE);
    EXPECT_EQ(controller->GetState(), SC::SM_State_In_Active_Session); // line 1 still talks
}

TEST_F(SessionControllerTest, RedirectOfTheLastCallGoesIdleAndWithoutACallObjectFails)
{
    Ringing(1);
    Ringing(2);
    has_call[0] = false;
    EXPECT_FALSE(controller->RedirectCall(1, "300"));
    EXPECT_EQ(sessions[0]->GetState(), KPbaseSession::S_State_Ringing);
    // Set by hand because Ringing leaves the controller idle; otherwise the last check would hold
    // even if the redirect did not touch the state.
    controller->SetState(SC::SM_State_In_Active_Session);
    EXPECT_TRUE(controller->RedirectCall(2, "300"));
    EXPECT_EQ(controller->GetState(), SC::SM_State_Idle);
}

TEST_F(SessionControllerTest, RejectRingingCallsAnswers603AndReportsEachCall)
{
    KP::DebugLevelScope level(KP::DG_SS);
    KP::DebugCapture capture;
    Ringing(1);
    Ringing(3);
    has_call[2] = false;
    controller->RejectRingingCalls();
    ASSERT_EQ(fakes.manager.responses.size(), 1u);
    EXPECT_EQ(fakes.manager.responses[0].first, CallOf(1));
    EXPECT_EQ(fakes.manager.responses[0].second, "INVITE 603");
    EXPECT_EQ(fakes.manager.rejected, std::vector<Sdf_st_callObject*>{CallOf(1)});
    EXPECT_TRUE(capture.Contains("Call not found by id. Can't reject ringing line 3"));
    EXPECT_EQ(Told(), (Lines{"L1 Reset", "L3 Reset"}));
    EXPECT_EQ(hooks->CountRingingLines(), 0);
    EXPECT_EQ(controller->GetState(), SC::SM_State_Idle);
}

TEST_F(SessionControllerTest, ReleaseAllCallsRejectsThenEndsHeldThenHangsUp)
{
    InCall(3);
    Ringing(1);
    Held(2);
    controller->ReleaseAllCalls();

    ASSERT_EQ(fakes.manager.responses.size(), 1u);
    EXPECT_EQ(fakes.manager.responses[0].second, "INVITE 603");
    ASSERT_EQ(fakes.manager.requests.size(), 1u);
    EXPECT_EQ(fakes.manager.requests[0].first, CallOf(2));
    EXPECT_EQ(fakes.manager.requests[0].second, 0); // BYE
    // The active line gets its own line key as a hook event and no reset from the controller;
    // ending the call is left to the session.
    EXPECT_EQ(Told(), (Lines{"L1 Reset", "L2 Reset", "L3 Hook BN_CALL3"}));
    EXPECT_EQ(hooks->CountActiveLines(), 0);
    EXPECT_EQ(hooks->CountHeldLines(), 0);
    EXPECT_EQ(controller->GetState(), SC::SM_State_Idle);
}

TEST_F(SessionControllerTest, ReleaseHangsUpOutgoingCallsAndLogsAHeldLineWithoutCall)
{
    KP::DebugLevelScope level(KP::DG_SS);
    KP::DebugCapture capture;
    InCall(1);
    // The call has not been answered yet, and the release still treats it as the active line and
    // sends it its key.
    sessions[0]->SetState(KPbaseSession::S_State_Trying);
    Held(4);
    has_call[3] = false;
    controller->ReleaseAllCalls();
    EXPECT_TRUE(capture.Contains("Call not found by id. Can't disconnect line on hold 4"));
    EXPECT_TRUE(fakes.manager.requests.empty());
    EXPECT_EQ(Told(), (Lines{"L4 Reset", "L1 Hook BN_CALL1"}));
    EXPECT_EQ(controller->GetState(), SC::SM_State_Idle);
}

// The client program's redirect against the dispatch thread's presses: the
// lock keeps them apart (the sanitizer build checks the lines' records).
TEST_F(SessionControllerTest, RedirectFromAnotherThreadBesideTheDispatch)
{
    Ringing(4);
    std::thread application([this] { controller->RedirectCall(4, "300"); });
    for (int i = 0; i < 20; ++i)
    {
        Hook(BN_SEND, "201");
        Hook(BN_CALL1);
    }
    // The checks below read without any lock, so the other thread has to be finished first; it
    // also uses the fixture's controller.
    application.join();
    EXPECT_EQ(hooks->GetLineState(4), HC::IDLE);
    EXPECT_EQ(sessions[3]->GetState(), KPbaseSession::S_State_Idle);
}

// The controller over the line sessions themselves, each call formed by
// the toolkit.
TEST(SessionControllerCalls, SessionsAreFoundByCallKeyAndCallId)
{
    session_test::FakeParts fakes;
    session_test::ProxyProfiles profiles(fakes, "10.0.0.7", 5060);
    HC hooks;
    SC::Environment environment;
    environment.hooks = &hooks;
    // The controller asks for each line's session by number and takes ownership of what the
    // factory returns.
    environment.create_session = [](ESL_UINT8 line) { return std::make_unique<KPSession>(line); };
    SC controller(environment);
    KP::SessionParts parts = fakes.Parts();
    // The factory gives a session nothing but its line number, so the controller is made known to
    // the sessions through these parts.
    parts.lines = &controller;
    const KP::SessionParts* previous = KP::SetSessionParts(&parts);

    // The cast holds because the factory above makes a KPSession for every line.
    auto* second = static_cast<KPSession*>(controller.GetSession(2));
    auto* third = static_cast<KPSession*>(controller.GetSession(3));
    second->MakeCall("202");
    third->MakeCall("203");
    ASSERT_NE(second->GetCallKey(), nullptr);
    ASSERT_NE(third->GetCallKey(), nullptr);

    EXPECT_EQ(controller.FindSessionByCall(third->GetCallKey()), third);
    EXPECT_EQ(controller.FindSessionByCall(second->GetCallKey()), second);
    EXPECT_EQ(controller.FindSessionByCall(nullptr), nullptr);

    const std::string call_id = sdf_ivk_uaGetCallIdFromCallObjectKey(third->GetCallKey()->key);
    ASSERT_NE(call_id.find('@'), std::string::npos);
    EXPECT_EQ(controller.FindSessionByCallId(call_id.c_str()), third);
    std::string escaped = call_id;
    // An address may carry the call identifier with its at sign escaped, as in a%40b for a@b, and
    // the search has to treat both forms as the same call.
    escaped.replace(escaped.find('@'), 1, "%40");
    EXPECT_EQ(controller.FindSessionByCallId(escaped.c_str()), third);
    EXPECT_EQ(controller.FindSessionByCallId("other@host"), nullptr);
    // One extra character must be enough to miss: the whole identifier is compared, not just its
    // beginning.
    EXPECT_EQ(controller.FindSessionByCallId((call_id + "x").c_str()), nullptr);

    for (auto& made : fakes.manager.made)
        sdf_ivk_uaFreeCallObject(&made.call);
    second->Reset();
    third->Reset();

    // A call that timed out with no line left active leaves the phone idle
    // (not uninitialised, which would drop every later press).
    controller.SetState(SC::SM_State_In_Active_Session);
    second->NotifyRetransmissionTimeout(nullptr);
    EXPECT_EQ(controller.GetState(), SC::SM_State_Idle);
    // The installed parts and the controller they point to are locals, so the earlier parts go
    // back in before these are destroyed.
    KP::SetSessionParts(previous);
}

TEST_F(SessionControllerTest, InvalidatedEventsAreAnsweredAndGiveTheirReferenceBack)
{
    const struct
    {
        // Requests that expect a final answer get 481, the code for a call or transaction that
        // does not exist. A successful answer gets its ACK, because the other side would otherwise
        // keep repeating it. The remaining kinds get nothing.
        int kind;
        const char* answer; // "481", "ACK" or ""
    } cases[] = {{KP_Sip_Invite, "481"},
                 {KP_Sip_ReInvt, "481"},
                 {KP_Sip_Cancel, "481"},
                 {KP_Sip_Refer, "481"},
                 {KP_Sip_Refer_Accepted, "481"},
                 {KP_Sip_Notify_On_Refer, "481"},
                 {KP_Sip_Ok, "ACK"},
                 {KP_Sip_ReInvt_Ok, "ACK"},
                 // A failure's ACK is the toolkit's own: nothing more.
                 {KP_Sip_Call_Failed, ""},
                 {KP_Sip_Redirected, ""},
                 {KP_Sip_Bye, ""},
                 {KP_Sip_Timeout, ""}};
    for (const auto& c : cases)
    {
        Sdf_st_callObject* call = nullptr;
        Sdf_st_error err{};
        ASSERT_TRUE(sdf_ivk_uaInitCall(&call, &err));
        // The new call object starts with one reference and this makes two. Processing the event
        // has to give back exactly one, which leaves the single reference checked below and
        // released at the end of the pass.
        sdf_ivk_uaIncRefCountCallObject(call); // the table's, given to the event
        fakes.manager.rejects.clear();
        fakes.manager.acks.clear();
        SipEvent event(c.kind, call);
        event.Invalidate();
        controller->ProcessInvalidatedTransaction(&event);
        // Brings the two kinds of record down to one text that can be compared with the table: the
        // reject code if there is one, else "ACK", else empty.
        const std::string answer = !fakes.manager.rejects.empty()
                                       ? std::to_string(fakes.manager.rejects[0].second)
                                   : !fakes.manager.acks.empty() ? "ACK"
                                                                 : "";
        EXPECT_EQ(answer, c.answer) << c.kind;
        EXPECT_EQ(sdf_ivk_uaGetRefCountCallObject(call), 1u) << c.kind;
        sdf_ivk_uaFreeCallObject(&call);
    }
    fakes.manager.rejects.clear();
    SipEvent none(KP_Sip_Invite, nullptr); // no call: nothing to answer
    controller->ProcessInvalidatedTransaction(&none);
    EXPECT_TRUE(fakes.manager.rejects.empty());
}

} // namespace

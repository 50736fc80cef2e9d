/*
 * Feeds hand-made events to the UI manager and checks which application callbacks come out, what
 * their fields hold, and how the engine state, init result and line flags in the Ksp_object
 * singleton change. Most tests hand the event over on the test thread, so its callback has already
 * been recorded when the call returns. The later ones post to the queue, let the manager's own
 * thread raise the callbacks and wait on the recorder before they look. Two tests are tables in
 * which a row gives the event, the starting conditions and the expected outcome.
 */
#include "KP_UIManagerImpl.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <thread>

#include "ButtonEvent.h"
#include "KP_Debug_Capture.h"
#include "KP_Debug_Level.h"
#include "KP_Event_Names.h"
#include "KP_Recording_Parts.h"
#include "KP_UIEvent.h"
#include "KSP_Callback_Recorder.h"
#include "Ksp_object.h"
#include "SystemEvent.h"
#include "TelephonyEvent.h"

namespace
{

using KP::CallbackRecorder;
using KP::FakeSession;
using KP::UIManagerImpl;

// A session that only knows its line, as events of other senders carry.
class PlainLine final : public KPLineSession
{
public:
    // Gives an event a line number and nothing else, so a handler that needs the full session has
    // to treat it like a missing one.
    explicit PlainLine(int line) : line_(line) {}
    int GetLineNumber() const override { return line_; }

private:
    int line_;
};

class UIManagerTest : public testing::Test
{
protected:
    // Ksp_object is a singleton that outlives each test, so whatever an earlier test left in it
    // would decide how events are handled here.
    void SetUp() override
    {
        Ksp_object& ksp = Ksp_object::Instance();
        ksp.SetState(Ksp_object::Starting);
        ksp.SetInitResult(KSP_IR_NONE);
        // With this flag off the primary's registration result ends the registering state; with it
        // on, the backup's does.
        ksp.SetVerdictFromBackup(false);
        for (int line = 1; line <= 4; ++line)
            ksp.SetLineFlag(line, 0);
    }

    // Dispatches one event as "UIMgr" does, on the test thread.
    void Dispatch(KPEvent* event)
    {
        // The manager gets a plain pointer and the event stays owned here, so callers can pass a
        // new expression directly and the event is freed even when dispatching throws.
        std::unique_ptr<KPEvent> owned(event);
        manager_.Dispatch(event);
    }

    // The recorder outlives the manager, whose thread calls it.
    CallbackRecorder recorder_;
    // Members are destroyed in reverse order of declaration, so this must stay below recorder_.
    UIManagerImpl manager_;
};

// One row: the event to build and the callback it should give. With raised false only the absence
// of a callback is checked, and callback, result and callback_line are mere fillers.
struct TelephonyCase
{
    const char* name;
    int type;
    // The failure code handed to the event; 0 where nothing failed.
    int failure;
    int line;         // 0: no session
    int line_state;   // of the session
    Ksp_cbType callback;
    int result;       // the arm's result, -1 for none
    // 255 where the event has no session to take a line from; -1 skips the check, as for the
    // transfer result, whose record has no line.
    int callback_line;
    bool raised;
};

// All rows share the fixture's recorder, so each is judged by how the number of records grows.
TEST_F(UIManagerTest, TelephonyEventsRaiseTheirCallbacks)
{
    const TelephonyCase cases[] = {
        {"line activated", KP_Tel_Line_Activated_Ev_Type, 0, 2, 0, KSP_CB_LINEACTIVATED, -1, 2, true},
        {"line activated, no line", KP_Tel_Line_Activated_Ev_Type, 0, 0, 0, KSP_CB_LINEACTIVATED, -1, 255, true},
        {"trying", KP_Tel_Proceeding_Ev_Type, 0, 1, KSP_LS_CALLING, KSP_CB_TRYING, -1, 1, true},
        {"far end ringing", KP_Tel_Proceeding_Ev_Type, 0, 3, KSP_LS_FARENDRINGING, KSP_CB_RINGING, -1, 3, true},
        {"proceeding, connected", KP_Tel_Proceeding_Ev_Type, 0, 3, KSP_LS_CONNECTED, KSP_CB_TRYING, -1, 0, false},
        {"proceeding, no session", KP_Tel_Proceeding_Ev_Type, 0, 0, 0, KSP_CB_TRYING, -1, 0, false},
        {"far end busy", KP_Tel_Proceeding_Ev_Type, 1, 0, 0, KSP_CB_MAKECALLRESULT, KSP_SCR_FAR_END_BUSY, 255, true},
        {"other failure", KP_Tel_Proceeding_Ev_Type, 2, 1, 0, KSP_CB_MAKECALLRESULT, KSP_SCR_NETWORK_BUSY, 1, true},
        {"not acceptable", KP_Tel_Proceeding_Ev_Type, 3, 1, 0, KSP_CB_MAKECALLRESULT, KSP_SCR_NETWORK_BUSY, 1, true},
        {"no call leg", KP_Tel_Proceeding_Ev_Type, 12, 1, 0, KSP_CB_MAKECALLRESULT, KSP_SCR_NETWORK_BUSY, 1, true},
        {"not responding", KP_Tel_Proceeding_Ev_Type, 4, 2, 0, KSP_CB_MAKECALLRESULT, KSP_SCR_NOT_RESPONDING, 2, true},
        {"invalid address", KP_Tel_Proceeding_Ev_Type, 5, 2, 0, KSP_CB_MAKECALLRESULT, KSP_SCR_INVALID_ADDRESS, 2, true},
        {"declined", KP_Tel_Proceeding_Ev_Type, 8, 2, 0, KSP_CB_MAKECALLRESULT, KSP_SCR_DECLINED, 2, true},
        {"hold failed", KP_Tel_Proceeding_Ev_Type, 9, 0, 0, KSP_CB_HOLDRESULT, KSP_SCR_HOLD_FAILURE, 255, true},
        {"transfer failed", KP_Tel_Proceeding_Ev_Type, 10, 0, 0, KSP_CB_TRANSFERRESULT, KSP_SCR_TRANSFER_FAILURE, -1,
         true},
        {"encryption rejected", KP_Tel_Proceeding_Ev_Type, 11, 0, 0, KSP_CB_ENCRYPTIONRESULT,
         KSP_SCR_ENCRYPTION_REJECTED, 255, true},
        {"failure 6", KP_Tel_Proceeding_Ev_Type, 6, 1, 0, KSP_CB_TRYING, -1, 0, false},
        {"failure 7", KP_Tel_Proceeding_Ev_Type, 7, 1, 0, KSP_CB_TRYING, -1, 0, false},
        {"failure 13", KP_Tel_Proceeding_Ev_Type, 13, 1, 0, KSP_CB_TRYING, -1, 0, false},
        {"connected", KP_Tel_Connected_Ev_Type, 0, 0, 0, KSP_CB_MAKECALLRESULT, KSP_SCR_CONNECTED, 255, true},
        {"disconnected", KP_Tel_Disconnected_Ev_Type, 0, 0, 0, KSP_CB_DISCONNECT, -1, 255, true},
        {"on hold", KP_Tel_OnHold_Ev_Type, 0, 0, 0, KSP_CB_HOLDRESULT, KSP_SCR_ON_HOLD, 255, true},
        {"off hold", KP_Tel_OffHold_Ev_Type, 0, 4, 0, KSP_CB_HOLDRESULT, KSP_SCR_OFF_HOLD, 4, true},
        {"far end disconnect", KP_Tel_FarEndDisconnect_Ev_Type, 0, 0, 0, KSP_CB_FARENDDISCONNECT, -1, 255, true},
        {"conference started", KP_Tel_Conf_Started_Ev_Type, 0, 0, 0, KSP_CB_LINEINCONFERENCE, 1, 255, true},
        {"conference stopped", KP_Tel_Conf_Stopped_Ev_Type, 0, 0, 0, KSP_CB_LINEINCONFERENCE, 0, 255, true},
        {"encryption off", KP_Tel_Encrypt_Off_Ev_Type, 0, 0, 0, KSP_CB_ENCRYPTIONRESULT, KSP_SCR_ENCRYPTION_OFF, 255,
         true},
        {"far end encryption off", KP_Tel_Encrypt_Far_Off_Ev_Type, 0, 0, 0, KSP_CB_FARENDENCRYPTIONOFF, -1, 255, true},
        {"encryption rejected row", KP_Tel_Encrypt_Rejected_Ev_Type, 0, 0, 0, KSP_CB_ENCRYPTIONRESULT,
         KSP_SCR_ENCRYPTION_REJECTED, 255, true},
        {"ringing, no session", KP_Tel_Ringing_Ev_Type, 0, 0, 0, KSP_CB_NEWCALLARRIVED, -1, 0, false},
        {"encryption on, no session", KP_Tel_Encrypt_On_Ev_Type, 0, 0, 0, KSP_CB_ENCRYPTIONRESULT, -1, 0, false},
        {"idle", KP_Tel_Idle_Ev_Type, 0, 1, 0, KSP_CB_TRYING, -1, 0, false},
        {"muted", KP_Tel_Muted_Ev_Type, 0, 1, 0, KSP_CB_TRYING, -1, 0, false},
        {"forward on", KP_Tel_FrwdOn_Ev_Type, 0, 1, 0, KSP_CB_TRYING, -1, 0, false},
        {"call missed", KP_Tel_CallMissed_Ev_Type, 0, 1, 0, KSP_CB_TRYING, -1, 0, false},
        {"park", KP_Tel_Park_Ev_Type, 0, 1, 0, KSP_CB_TRYING, -1, 0, false},
        {"encryption setup", KP_Tel_Encrypt_Setup_Ev_Type, 0, 1, 0, KSP_CB_TRYING, -1, 0, false},
        {"IM on", KP_Tel_IM_On_Ev_Type, 0, 0, 0, KSP_CB_TRYING, -1, 0, false},
    };
    // Callbacks expected so far, which is also the index of the next new record. After two rows
    // that raise one each it is 2, so the third row's record is number 2.
    size_t raised = 0;
    for (const TelephonyCase& c : cases)
    {
        FakeSession session(c.line);
        // Set before the event is built: no state is passed to the event here, so the progress
        // rows depend on the session's.
        session.line_state = c.line_state;
        Dispatch(new TelephonyEvent(c.type, c.line ? &session : nullptr, c.failure));
        // A copy of the list, but the pointers are the recorder's own clones, valid as long as
        // recorder_ lives.
        const std::vector<Ksp_cbParams*> records = recorder_.Records();
        if (!c.raised)
        {
            // An unchanged count is the whole check; the row leaves nothing to index, so raised
            // stays as it is.
            EXPECT_EQ(records.size(), raised) << c.name;
            continue;
        }
        // Fatal rather than a plain expectation, because the next step indexes the new record.
        ASSERT_EQ(records.size(), raised + 1) << c.name;
        const Ksp_cbParams& record = *records[raised++];
        // Also fatal: the type selects which arm is read below, so a wrong one would make the
        // later comparisons meaningless.
        ASSERT_EQ(record.Type, c.callback) << c.name;
        // Every arm with a line has it first, one byte.
        if (c.callback_line >= 0)
        {
            // Reads the line through one arm whatever the record's type, which works only while
            // the layout rule above holds.
            EXPECT_EQ(record.LineActivated().line, c.callback_line) << c.name;
        }
        // Stays -1 for callbacks without a result, matching the -1 in their rows.
        int result = -1;
        switch (record.Type)
        {
        case KSP_CB_MAKECALLRESULT:
            result = record.MakeCallResult().result;
            break;
        case KSP_CB_HOLDRESULT:
            result = record.HoldResult().result;
            break;
        case KSP_CB_TRANSFERRESULT:
            result = record.TransferResult().result;
            break;
        case KSP_CB_ENCRYPTIONRESULT:
            result = record.EncryptionResult().result;
            // The encryption rows of this table are off and rejected, and neither may carry a key.
            EXPECT_EQ(record.EncryptionResult().key, nullptr) << c.name;
            break;
        case KSP_CB_LINEINCONFERENCE:
            // Turned into 1 or 0 so that it fits the same column as the call results.
            result = record.LineInConference().result ? 1 : 0;
            break;
        default:
            break;
        }
        EXPECT_EQ(result, c.result) << c.name;
    }
}

TEST_F(UIManagerTest, ProgressFollowsTheStateItWasRaisedInNotTheSessionsNow)
{
    // The 100's event is handled only after the 180 moved the session on:
    // the client still hears "trying" first, then "ringing" once.
    FakeSession session(1);
    // The session is already at its final state before either event is handled. A handler that
    // asked the session would report ringing twice.
    session.line_state = KSP_LS_FARENDRINGING;
    // The fourth argument is the state at the time the event was raised, and it must win over the
    // session's present one.
    Dispatch(new TelephonyEvent(KP_Tel_Proceeding_Ev_Type, &session, 0, KSP_LS_CALLING));
    Dispatch(new TelephonyEvent(KP_Tel_Proceeding_Ev_Type, &session, 0, KSP_LS_FARENDRINGING));
    const std::vector<Ksp_cbParams*> records = recorder_.Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]->Type, KSP_CB_TRYING);
    EXPECT_EQ(records[1]->Type, KSP_CB_RINGING);
}

// Covers three event types whose handling needs more than a line number. Without a full session
// they must be dropped with a warning and must not reach the client.
TEST_F(UIManagerTest, RowsThatAskTheSessionWarnWithoutOne)
{
    KP::DebugLevelScope level(KP::DG_UI);
    KP::DebugCapture capture;
    // Not null, yet still no full session: the proceeding event below has to be refused just as
    // the two with a null pointer are.
    PlainLine line2(2);
    Dispatch(new TelephonyEvent(KP_Tel_Ringing_Ev_Type, nullptr, 0));
    Dispatch(new TelephonyEvent(KP_Tel_Proceeding_Ev_Type, &line2, 0));
    Dispatch(new TelephonyEvent(KP_Tel_Encrypt_On_Ev_Type, nullptr, 0));
    EXPECT_TRUE(recorder_.Records().empty());
    EXPECT_TRUE(capture.Contains("[WARN] KP_Tel_Ringing_Ev_Type without a session ignored"));
    EXPECT_TRUE(capture.Contains("[WARN] KP_Tel_Proceeding_Ev_Type without a session ignored"));
    EXPECT_TRUE(capture.Contains("[WARN] KP_Tel_Encrypt_On_Ev_Type without a session ignored"));
    // A row that does not ask still takes the plain line's number.
    Dispatch(new TelephonyEvent(KP_Tel_Connected_Ev_Type, &line2, 0));
    ASSERT_EQ(recorder_.Records().size(), 1u);
    EXPECT_EQ(recorder_.Records()[0]->checked_MakeCallResult().line, 2);
}

TEST_F(UIManagerTest, LineFlagsFollowActivationAndDisconnectButNotLine255)
{
    Ksp_object& ksp = Ksp_object::Instance();
    FakeSession line3(3);
    // SetUp does not reset this counter, so the test compares against its value at the start.
    const ESL_UINT32 activations = ksp.GetActivationCount();
    Dispatch(new TelephonyEvent(KP_Tel_Line_Activated_Ev_Type, &line3, 0));
    EXPECT_EQ(ksp.GetLineFlag(3), 1);
    EXPECT_EQ(ksp.GetActivationCount(), activations + 1);
    EXPECT_EQ(ksp.GetLastActivatedLine(), 3);
    Dispatch(new TelephonyEvent(KP_Tel_Disconnected_Ev_Type, nullptr, 0));
    EXPECT_EQ(ksp.GetLineFlag(3), 1);
    // The client does hear of an activation without a line, but it must not count as one here.
    Dispatch(new TelephonyEvent(KP_Tel_Line_Activated_Ev_Type, nullptr, 0));
    EXPECT_EQ(ksp.GetActivationCount(), activations + 1);
    Dispatch(new TelephonyEvent(KP_Tel_Disconnected_Ev_Type, &line3, 0));
    EXPECT_EQ(ksp.GetLineFlag(3), 0);
    // 0 and 5 lie just outside the valid range of 1 to 4, and 255 is the number for no line.
    // Setting a flag for them must have no effect.
    for (int line : {0, 5, 255})
    {
        ksp.SetLineFlag(line, 1);
        EXPECT_EQ(ksp.GetLineFlag(line), 0) << line;
    }
}

// The session's remote party must arrive as the caller and its local party as the callee; swapped
// parties would fail the address checks.
TEST_F(UIManagerTest, AnIncomingCallCarriesItsPartiesAndAnEmptyNameIsNull)
{
    FakeSession session(1);
    session.remote = {"", "sip:201@pbx"};
    session.local = {"Desk", "sip:300@pbx"};
    Dispatch(new TelephonyEvent(KP_Tel_Ringing_Ev_Type, &session, 0));
    ASSERT_EQ(recorder_.Records().size(), 1u);
    // Refers into the recorder's clone, so it stays valid to the end of the test.
    const NewCallArrived_param& call = recorder_.Records()[0]->checked_NewCallArrived();
    EXPECT_EQ(call.line, 1);
    EXPECT_EQ(call.from_addr._display_name, nullptr);
    EXPECT_STREQ(call.from_addr._address, "sip:201@pbx");
    EXPECT_STREQ(call.to_addr._display_name, "Desk");
    EXPECT_STREQ(call.to_addr._address, "sip:300@pbx");
}

TEST_F(UIManagerTest, EncryptionOnCarriesTheSaltText)
{
    FakeSession session(2);
    session.salt = "00112233445566778899AABBCCDD";
    Dispatch(new TelephonyEvent(KP_Tel_Encrypt_On_Ev_Type, &session, 0));
    // Changing the salt after the first dispatch also shows that the first record holds its own
    // copy of the text and does not point into the session.
    session.salt = "";
    Dispatch(new TelephonyEvent(KP_Tel_Encrypt_On_Ev_Type, &session, 0));
    ASSERT_EQ(recorder_.Records().size(), 2u);
    EXPECT_EQ(recorder_.Records()[0]->checked_EncryptionResult().result, KSP_SCR_ENCRYPTION_ON);
    EXPECT_STREQ(recorder_.Records()[0]->checked_EncryptionResult().key, "00112233445566778899AABBCCDD");
    EXPECT_EQ(recorder_.Records()[1]->checked_EncryptionResult().key, nullptr);
}

// Five events go in and two records come out: the button, button state and key events have no
// callback, so the DTMF record must directly follow the missed call.
TEST_F(UIManagerTest, MissedCallsDtmfAndIgnoredClasses)
{
    Dispatch(new KP::MissedCallEvent("Eve", "sip:206@pbx"));
    Dispatch(new KP::DtmfRcvEvent(3, '7'));
    Dispatch(new ButtonEvent(BN_HOLD, -1));
    Dispatch(new ButtonStateEvent(BN_MUTE, false));
    Dispatch(new KP::KeyEvent(1, BN_ONE));
    ASSERT_EQ(recorder_.Records().size(), 2u);
    const MissedCall_param& missed = recorder_.Records()[0]->checked_MissedCall();
    EXPECT_STREQ(missed.from._display_name, "Eve");
    EXPECT_STREQ(missed.from._address, "sip:206@pbx");
    EXPECT_EQ(recorder_.Records()[1]->checked_DtmfReceived().line, 3);
    EXPECT_EQ(recorder_.Records()[1]->checked_DtmfReceived().dtmf, '7');
}

// One row: the engine state and flag to start from, one event, and the state, init result and
// complete list of callbacks that must follow.
struct VerdictCase
{
    const char* name;
    int state_before;
    bool backup_verdict;
    // A factory instead of a finished event, so each event is made only when its row runs and
    // ownership passes straight to Dispatch.
    std::function<KPEvent*()> event;
    int state_after;
    Ksp_Ty_InitResult result;
    // Compared as a whole, so an empty list asserts that the client hears nothing.
    std::vector<Ksp_cbType> callbacks;
};

// Checks that the same event means different things in states 0, 1 and 2, which the rows call
// starting, registering and running.
TEST_F(UIManagerTest, VerdictsInEachEngineState)
{
    // Event 24 shows the pattern: in state 0 it only sets the init result, while in states 1 and 2
    // it leaves the result alone and raises the audio failure callback. A primary registration
    // result calls the client in each state, but moves state 1 to 2 only with the backup flag off.
    // With the flag on, the backup's result 2 moves 1 to 2 as a registration failure, without any
    // callback.
    const VerdictCase cases[] = {
        {"cfg incomplete", 0, false, [] { return new SystemEvent(5); }, 0, KSP_IR_INCOMPLETE_CONFIG, {}},
        {"network failed", 0, false, [] { return new SystemEvent(6); }, 0, KSP_IR_NETWORK_FAILURE, {}},
        {"registering", 0, false, [] { return new SystemEvent(8); }, 1, KSP_IR_NONE, {}},
        {"sound failed while starting", 0, false, [] { return new SystemEvent(24); }, 0, KSP_IR_SOUND_ENGINE_FAILURE,
         {}},
        {"start-up exception", 0, false, [] { return new SystemEvent(25); }, 0, KSP_INTERNAL_ERROR, {}},
        {"ready", 0, false, [] { return new SystemEvent(26); }, 2, KSP_IR_OK, {KSP_CB_REGISTRATIONRESULT}},
        {"boot", 0, false, [] { return new SystemEvent(0); }, 0, KSP_IR_NONE, {}},
        {"primary OK", 1, false, [] { return new KP::SipRegEvent(true, 0); }, 2, KSP_IR_OK,
         {KSP_CB_REGISTRATIONRESULT}},
        {"primary timeout", 1, false, [] { return new KP::SipRegEvent(true, 1); }, 2, KSP_IR_REGISTRATION_FAILURE,
         {KSP_CB_REGISTRATIONRESULT}},
        {"backup while registering", 1, false, [] { return new KP::SipRegEvent(false, 0); }, 1, KSP_IR_NONE, {}},
        {"backup alone gives the verdict", 1, true, [] { return new KP::SipRegEvent(false, 2); }, 2,
         KSP_IR_REGISTRATION_FAILURE, {}},
        {"primary ignored for a backup verdict", 1, true, [] { return new KP::SipRegEvent(true, 0); }, 1,
         KSP_IR_NONE, {KSP_CB_REGISTRATIONRESULT}},
        {"ready while registering", 1, false, [] { return new SystemEvent(26); }, 1, KSP_IR_NONE, {}},
        {"primary while starting", 0, false, [] { return new KP::SipRegEvent(true, 0); }, 0, KSP_IR_NONE,
         {KSP_CB_REGISTRATIONRESULT}},
        {"sound failed while registering", 1, false, [] { return new SystemEvent(24); }, 1, KSP_IR_NONE,
         {KSP_CB_AUDIOFAILURE}},
        {"sound failed while running", 2, false, [] { return new SystemEvent(24); }, 2, KSP_IR_NONE,
         {KSP_CB_AUDIOFAILURE}},
        {"ready while running", 2, false, [] { return new SystemEvent(26); }, 2, KSP_IR_NONE, {}},
        {"primary while running", 2, false, [] { return new KP::SipRegEvent(true, 2); }, 2, KSP_IR_NONE,
         {KSP_CB_REGISTRATIONRESULT}},
    };
    Ksp_object& ksp = Ksp_object::Instance();
    for (const VerdictCase& c : cases)
    {
        // A recorder for each row takes the callback over from recorder_, so its list holds this
        // row's callbacks alone.
        CallbackRecorder recorder;
        // The row before may have changed the state and the result, so all three settings are made
        // again before the event.
        ksp.SetState(c.state_before);
        ksp.SetInitResult(KSP_IR_NONE);
        ksp.SetVerdictFromBackup(c.backup_verdict);
        Dispatch(c.event());
        EXPECT_EQ(ksp.GetState(), c.state_after) << c.name;
        EXPECT_EQ(ksp.GetInitResult(), c.result) << c.name;
        EXPECT_EQ(recorder.Types(), c.callbacks) << c.name;
    }
    ksp.SetVerdictFromBackup(false);
}

TEST_F(UIManagerTest, RegistrationResultsReachTheClientAsTheirNumbers)
{
    // In this state a primary registration result is reported without touching the state, so four
    // can follow one another.
    Ksp_object::Instance().SetState(Ksp_object::Running);
    Dispatch(new KP::SipRegEvent(true, 0));
    Dispatch(new KP::SipRegEvent(true, 1));
    Dispatch(new KP::SipRegEvent(true, 2));
    // A code other than 0, 1 and 2; the client must see it as rejected, the same as 2.
    Dispatch(new KP::SipRegEvent(true, 9));
    // The ready event reports a skipped registration only from the starting state; while running
    // it would raise nothing.
    Ksp_object::Instance().SetState(Ksp_object::Starting);
    Dispatch(new SystemEvent(26));
    std::vector<int> results;
    for (Ksp_cbParams* record : recorder_.Records())
        results.push_back(record->checked_RegistrationResult().result);
    EXPECT_EQ(results, (std::vector<int>{KSP_RR_OK, KSP_RR_TIMEOUT, KSP_RR_REJECTED, KSP_RR_REJECTED, KSP_RR_SKIPPED}));
}

// Three events, one posted before the thread starts and two after, must reach the client in
// posting order and never on the test's thread.
TEST_F(UIManagerTest, TheLoopRaisesCallbacksOnItsOwnThreadInOrder)
{
    KP::DebugLevelScope level(KP::DG_UI);
    KP::DebugCapture capture;
    // Posted before the thread runs: waits in the queue.
    manager_.PostEvent(new TelephonyEvent(KP_Tel_Connected_Ev_Type, nullptr, 0), false);
    manager_.Initialize();
    manager_.PostEvent(new TelephonyEvent(KP_Tel_OnHold_Ev_Type, nullptr, 0), false);
    manager_.PostEvent(new KP::DtmfRcvEvent(1, '5'), false);
    // Waiting before the shutdown keeps the test from depending on whether events still queued at
    // that moment are handled.
    ASSERT_TRUE(recorder_.WaitForCount(3));
    manager_.Shutdown();
    EXPECT_EQ(recorder_.Types(),
              (std::vector<Ksp_cbType>{KSP_CB_MAKECALLRESULT, KSP_CB_HOLDRESULT, KSP_CB_DTMFRECEIVED}));
    for (std::thread::id id : recorder_.Threads())
        EXPECT_NE(id, std::this_thread::get_id());
    EXPECT_TRUE(capture.Contains("[INFO] UIManagerImpl::MainLoop() begin"));
    // The test posts no boot event itself, yet the loop must log one. Boot raises no callback, so
    // the count above is still three.
    EXPECT_TRUE(capture.Contains("[INFO] Got event: SystemEvent: reason=boot"));
    EXPECT_TRUE(capture.Contains("[INFO] UIManagerImpl::MainLoop() end"));
    EXPECT_TRUE(capture.Contains("[DIAG] UIManagerImpl::Shutdown() end"));
}

// The call result is posted first and the hold result second but at the front, so the client must
// hear them in reverse.
TEST_F(UIManagerTest, AnEventPostedAtTheFrontComesFirst)
{
    manager_.PostEvent(new TelephonyEvent(KP_Tel_Connected_Ev_Type, nullptr, 0), false);
    manager_.PostEvent(new TelephonyEvent(KP_Tel_OnHold_Ev_Type, nullptr, 0), true);
    // Started only after both posts; a running thread could take the first event before the second
    // was put in front of it.
    manager_.Initialize();
    ASSERT_TRUE(recorder_.WaitForCount(2));
    manager_.Shutdown();
    EXPECT_EQ(recorder_.Types(), (std::vector<Ksp_cbType>{KSP_CB_HOLDRESULT, KSP_CB_MAKECALLRESULT}));
}

// An exception from the client must end the handling of that event only: the loop logs it and goes
// on to the next one.
TEST_F(UIManagerTest, AThrowingCallbackCostsOnlyItsEvent)
{
    KP::DebugCapture capture;
    // Installed before the thread starts, since the recorder reads it without holding its lock.
    recorder_.on_callback = [](Ksp_cbParams* params) {
        if (params->Type == KSP_CB_HOLDRESULT)
            throw std::runtime_error("client failure");
    };
    manager_.Initialize();
    manager_.PostEvent(new TelephonyEvent(KP_Tel_OnHold_Ev_Type, nullptr, 0), false);
    manager_.PostEvent(new TelephonyEvent(KP_Tel_Connected_Ev_Type, nullptr, 0), false);
    // The hook throws before the recorder stores or counts anything, so the hold event adds
    // nothing and the one callback awaited is the call result.
    ASSERT_TRUE(recorder_.WaitForCount(1));
    manager_.Shutdown();
    EXPECT_EQ(recorder_.Types(), (std::vector<Ksp_cbType>{KSP_CB_MAKECALLRESULT}));
    EXPECT_TRUE(capture.Contains("[ERR] Exception in UI main loop"));
}

TEST_F(UIManagerTest, ShutdownWithoutInitializeDoesNothingAndQueuedEventsAreReleased)
{
    // No thread has been started, so there is nothing to stop or wait for and the call must simply
    // return.
    manager_.Shutdown();
    // Released by the destructor, undelivered; the sanitizer build would
    // report them otherwise.
    manager_.PostEvent(new TelephonyEvent(KP_Tel_Connected_Ev_Type, nullptr, 0), false);
    // Handled in the starting state this would raise a registration result, and the event before
    // it a call result, so an empty record list shows that neither ran.
    manager_.PostEvent(new SystemEvent(26), false);
    EXPECT_TRUE(recorder_.Records().empty());
}

} // namespace

/*
 * Drives the exported KSP_ functions and the waits behind them with recording parts in place of
 * the engine's own, then compares what was posted, called, logged or reported. Fixtures install
 * the parts through a scope; the transfer fixtures also run the user-interface manager and record
 * callbacks, one of them on a fake clock. The start-up wait is called directly, and the tests of a
 * started engine only set its flag. Ksp_object and that flag outlive a single test, so tests set
 * what they depend on first and put back what would disturb later ones.
 */
#include "KSP_Exports.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "KPConfigAccessors.h"
#include "KP_Debug_Capture.h"
#include "KP_Debug_Level.h"
#include "KP_Event_Names.h"
#include "KP_Fake_Clock.h"
#include "KP_Recording_Parts.h"
#include "KP_UIManager.h"
#include "KSP_Callback_Recorder.h"
#include "KSP_Toolkit_State.h"
#include "KSP_Waits.h"
#include "Ksp_object.h"
#include "XRPC_Memory.h"

namespace
{

using KP::PostedEvent;

// The address of a static int serves as a non-null call handle. It may be compared and passed on,
// but not dereferenced, as no call object lies behind it.
Sdf_st_callObject* fake_call()
{
    static int call;
    return reinterpret_cast<Sdf_st_callObject*>(&call);
}

class ExportsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        parts_.session_manager.controller = &controller_;
        for (int i = 0; i < 4; ++i)
            controller_.sessions[i] = &sessions_[i];
        // The line flags live in the shared Ksp_object, so a line that a transfer test activated
        // would still be active here without this reset.
        Ksp_object& ksp = Ksp_object::Instance();
        for (int line = 1; line <= 4; ++line)
            ksp.SetLineFlag(line, 0);
    }

    // What was posted, as "hook 15", "hook 20 201", "button 25".
    std::vector<std::string> Posted()
    {
        std::vector<std::string> texts;
        for (const PostedEvent& event : parts_.session_manager.Posted())
        {
            // An event of any type other than KP_Hook_Event is written as a button.
            std::string text = event.type == KP_Hook_Event ? "hook " : "button ";
            text += std::to_string(event.button);
            // Tells an event without text from one with empty text: the latter would give "hook 20
            // " with a trailing space and fail the comparison.
            if (event.has_text)
                text += " " + event.text;
            // No expected text in these tests has this suffix, so an event posted at the front of
            // the queue fails its comparison.
            if (event.at_front)
                text += " (front)";
            texts.push_back(text);
        }
        return texts;
    }

    KP::RecordingParts parts_;
    // Declared after parts_, so it is built on finished parts and destroyed before them.
    KP::RecordingParts::Scope scope_{parts_};
    KP::FakeSessionController controller_;
    KP::FakeSession sessions_[4] = {KP::FakeSession(1), KP::FakeSession(2), KP::FakeSession(3), KP::FakeSession(4)};
};

TEST_F(ExportsTest, RequestsPostTheirButtonsAndHooks)
{
    // An unknown hook type (9) falls back to the primary hook, 15, and a null number posts hook 20
    // without text. The tone keys count from '1' as 0 to '9' as 8, then '0' is 9, '*' is 10 and
    // '#' is 11.
    const struct
    {
        std::function<void()> call;
        std::string posted;
    } cases[] = {
        {[] { KSP_SelectHook(KSP_HT_PRIMARY); }, "hook 15"},
        {[] { KSP_SelectHook(KSP_HT_LINE1); }, "hook 16"},
        {[] { KSP_SelectHook(KSP_HT_LINE3); }, "hook 18"},
        {[] { KSP_SelectHook(KSP_HT_LINE4); }, "hook 19"},
        {[] { KSP_SelectHook(static_cast<Ksp_Ty_HookType>(9)); }, "hook 15"},
        {[] { KSP_MakeCall("201"); }, "hook 20 201"},
        {[] { KSP_MakeCall(nullptr); }, "hook 20"},
        {[] { KSP_SelectHold(); }, "button 25"},
        {[] { KSP_SelectMute(); }, "button 37"},
        {[] { KSP_SelectEncryption(); }, "button 47"},
        {[] { KSP_CreateConference(); }, "button 27"},
        {[] { KSP_SelectDND(); }, "button 34"},
        {[] { KSP_CompleteTwoStepTransfer(); }, "hook 26"},
        {[] { KSP_SendDtmf('#'); }, "button 11"},
        {[] { KSP_SendDtmf('*'); }, "button 10"},
        {[] { KSP_SendDtmf('0'); }, "button 9"},
        {[] { KSP_SendDtmf('1'); }, "button 0"},
        {[] { KSP_SendDtmf('9'); }, "button 8"},
    };
    for (const auto& c : cases)
    {
        // Each call is compared with a list of exactly one event, so events of the previous case
        // have to go first.
        parts_.session_manager.ClearPosted();
        c.call();
        EXPECT_EQ(Posted(), std::vector<std::string>{c.posted}) << c.posted;
    }
}

TEST_F(ExportsTest, DtmfPlaysTheToneForAcceptedDigitsAndRefusesTheRest)
{
    KP::DebugLevelScope level(KP::DG_Ksp);
    KP::DebugCapture capture;
    KSP_SendDtmf('#');
    // The last number is the length of the tone, 90 ms.
    EXPECT_EQ(parts_.audio_manager.Calls(), std::vector<std::string>{"ReplaceSrcByDst 0 0 14 35 90"});
    EXPECT_TRUE(capture.Contains("[INFO] ==> KSP_SendDtmf: #"));
    // '\0' is worth its place: a strchr search of the accepted digits would find the string's
    // terminator and take it for a digit.
    for (char refused : {'A', '\0', ' ', 'a', '+'})
    {
        parts_.session_manager.ClearPosted();
        capture.Clear();
        KSP_SendDtmf(refused);
        EXPECT_TRUE(Posted().empty()) << static_cast<int>(refused);
        EXPECT_TRUE(capture.Contains("[ERR] ==> KSP_SendDtmf: wrong argument")) << static_cast<int>(refused);
    }
    // The one call is the tone of '#' above, so the refused characters played nothing.
    EXPECT_EQ(parts_.audio_manager.Calls().size(), 1u);
}

TEST_F(ExportsTest, ForwardTypesAreStoredInTheConfigurationsNumbering)
{
    // The rows build on each other and must stay in this order. A null address keeps the stored
    // one, so row two still expects sip:301@pbx; the unknown type 7 leaves both condition 1 and
    // address 302 of the row before it, although it brings an address.
    const struct
    {
        Ksp_Ty_ForwardType type;
        const char* address;
        int condition;
        const char* stored_address;
    } cases[] = {
        {KSP_FT_ON_BUSY, "sip:301@pbx", 3, "sip:301@pbx"},
        {KSP_FT_ON_NO_ANSWER, nullptr, 2, "sip:301@pbx"},
        {KSP_FT_UNCONDITIONAL, "302", 1, "302"},
        {static_cast<Ksp_Ty_ForwardType>(7), "sip:999@pbx", 1, "302"},
        {KSP_FT_OFF, nullptr, 0, "302"},
    };
    for (const auto& c : cases)
    {
        KSP_SelectCallForward(c.address, c.type);
        // Taken after the call and gone at the end of the round, before the next call stores its
        // choice.
        KP::sip_configReadAccessor sip;
        EXPECT_EQ(sip->fwd_condition, c.condition) << c.type;
        EXPECT_STREQ(sip->fwd_address.c_str(), c.stored_address) << c.type;
    }
    // Each stored choice is put in force by the forwarding key (45); an
    // unknown type stores nothing and presses nothing.
    EXPECT_EQ(Posted(), std::vector<std::string>(4, "button 45"));
}

TEST_F(ExportsTest, ContactStringJoinsContactAndUserAgent)
{
    Ksp_object& ksp = Ksp_object::Instance();
    // With both parts empty the separating space remains, so the result is " " and not null.
    ksp.SetContactStr("");
    ksp.SetUserAgentStr("");
    char* text = KSP_GetContactString();
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, " ");
    // The text is an XRPC block owned by the caller, who frees it with XRPC_MemFree and not with
    // free or delete.
    XRPC_MemFree(text);
    ksp.SetContactStr("<sip:300@10.0.0.5:5060>");
    ksp.SetUserAgentStr("QV Softphone 2.0.23");
    text = KSP_GetContactString();
    EXPECT_STREQ(text, "<sip:300@10.0.0.5:5060> QV Softphone 2.0.23");
    XRPC_MemFree(text);
    ksp.SetContactStr("");
    ksp.SetUserAgentStr("");
}

TEST_F(ExportsTest, LineStatesComeFromTheSessionsUnderTheControllersLock)
{
    KP::DebugLevelScope level(KP::DG_Ksp);
    KP::DebugCapture capture;
    sessions_[1].line_state = KSP_LS_CONNECTED;
    // 15 stands for a state outside the known ones: it is reported as idle, with an error line.
    sessions_[2].line_state = 15;
    EXPECT_EQ(KSP_GetLineState(2), KSP_LS_CONNECTED);
    EXPECT_TRUE(capture.Contains("[INFO] ==> KSP_GetLineState[2]: KSP_LS_CONNECTED"));
    EXPECT_EQ(KSP_GetLineState(3), KSP_LS_IDLE);
    EXPECT_TRUE(capture.Contains("[ERR] ==> KSP_GetLineState[3]: Unknown state 15"));
    // Emptied so that the check below proves that line numbers out of range, 0 and 5, return idle
    // without logging anything.
    capture.Clear();
    EXPECT_EQ(KSP_GetLineState(0), KSP_LS_IDLE);
    EXPECT_EQ(KSP_GetLineState(5), KSP_LS_IDLE);
    EXPECT_TRUE(capture.Lines().empty());
    EXPECT_TRUE(controller_.SessionsReadUnderLock());
    controller_.sessions[0] = nullptr;
    EXPECT_EQ(KSP_GetLineState(1), KSP_LS_IDLE);
    parts_.session_manager.controller = nullptr;
    EXPECT_EQ(KSP_GetLineState(2), KSP_LS_IDLE);
}

TEST_F(ExportsTest, RejectingARingingCallAnswers603AndReportsTheCaller)
{
    KP::DebugLevelScope level(KP::DG_Ksp);
    KP::DebugCapture capture;
    sessions_[1].state = KP::kSessionStateRinging;
    sessions_[1].call = fake_call();
    KSP_RejectCall(2);
    // The comparison fixes the order too: the INVITE is answered with 603 before the rejected call
    // is reported.
    EXPECT_EQ(parts_.session_manager.Calls(),
              (std::vector<std::string>{"SendResponse INVITE 603", "ReportRejectedCall"}));
    EXPECT_EQ(sessions_[1].resets, 1);
    // The hook controller is given the line number, 2, and not the session's index, 1.
    EXPECT_EQ(parts_.hook_controller.Cleared(), std::vector<int>{2});
    EXPECT_TRUE(capture.Contains("[INFO] ==> KSP_RejectCall[2]: call rejected"));
    EXPECT_TRUE(controller_.SessionsReadUnderLock());
}

TEST_F(ExportsTest, RejectingLeavesACallThatIsNotRingingAlone)
{
    KP::DebugLevelScope level(KP::DG_Ksp);
    KP::DebugCapture capture;
    sessions_[0].state = 7;   // in call
    sessions_[0].call = fake_call();
    KSP_RejectCall(1);
    EXPECT_TRUE(capture.Contains("==> KSP_RejectCall[1]: session not found or not ringing"));
    // An empty session slot is treated like a call that is not ringing.
    controller_.sessions[2] = nullptr;
    KSP_RejectCall(3);
    EXPECT_TRUE(capture.Contains("==> KSP_RejectCall[3]: session not found or not ringing"));
    // The values next to the valid range 1 to 4, and the largest an 8-bit line number can hold.
    for (ESL_UINT8 line : {0, 5, 255})
        KSP_RejectCall(line);
    EXPECT_TRUE(capture.Contains("[ERR] ==> KSP_RejectCall[5]: no such line"));
    EXPECT_TRUE(parts_.session_manager.Calls().empty());
    EXPECT_EQ(sessions_[0].resets, 0);
    EXPECT_TRUE(parts_.hook_controller.Cleared().empty());
}

TEST_F(ExportsTest, RejectingARingingSessionWithoutItsCallStillFreesTheLine)
{
    KP::DebugCapture capture;
    // The session rings but is given no call, so there is nothing to answer or report. The reset
    // and the cleared hook must still happen, or the line would stay occupied.
    sessions_[3].state = KP::kSessionStateRinging;
    KSP_RejectCall(4);
    EXPECT_TRUE(capture.Contains("[ERR] KSP_RejectCall[4]: can't reject, call not found by id"));
    EXPECT_TRUE(parts_.session_manager.Calls().empty());
    EXPECT_EQ(sessions_[3].resets, 1);
    EXPECT_EQ(parts_.hook_controller.Cleared(), std::vector<int>{4});
}

TEST_F(ExportsTest, RedirectAsksTheControllerAndLogsTheOutcome)
{
    KP::DebugLevelScope level(KP::DG_Ksp);
    KP::DebugCapture capture;
    KSP_RedirectCall(2, "sip:400@pbx");
    controller_.redirect_result = false;
    KSP_RedirectCall(3, "401");
    KSP_RedirectCall(9, "402");
    EXPECT_EQ(controller_.Redirects(),
              (std::vector<std::pair<int, std::string>>{{2, "sip:400@pbx"}, {3, "401"}}));
    EXPECT_TRUE(capture.Contains("[INFO] ==> KSP_RedirectCall[2]: call redirected to sip:400@pbx"));
    EXPECT_TRUE(capture.Contains("[ERR] ==> KSP_RedirectCall[3]: failed to redirect ringing call to 401"));
    EXPECT_TRUE(capture.Contains("[ERR] ==> KSP_RedirectCall[9]: no such line"));
}

TEST_F(ExportsTest, EchoCancellingSwitchesHeadsetAndSpeaker)
{
    KP::DebugLevelScope level(KP::DG_Ksp);
    KP::DebugCapture capture;
    KSP_UseAEC(true);
    KSP_UseAEC(false);
    // One switch sets both devices to the same value, headset first.
    EXPECT_EQ(parts_.audio_manager.Calls(), (std::vector<std::string>{"SetHeadsetAEC 1", "SetSpeakerAEC 1",
                                                                       "SetHeadsetAEC 0", "SetSpeakerAEC 0"}));
    EXPECT_TRUE(capture.Contains("[INFO] ==> KSP_UseAEC: AEC is On"));
    EXPECT_TRUE(capture.Contains("[INFO] ==> KSP_UseAEC: AEC is Off"));
}

TEST_F(ExportsTest, ExportsThatOnlyLogSayTheirNames)
{
    KP::DebugLevelScope level(KP::DG_Ksp);
    KP::DebugCapture capture;
    KSP_EnableIM();
    KSP_DisableIM();
    KSP_EnablePaging();
    KSP_DisablePaging();
    for (const char* line : {"==> KSP_EnableIM", "==> KSP_DisableIM", "==> KSP_EnablePaging", "==> KSP_DisablePaging"})
        EXPECT_TRUE(capture.Contains(std::string("[INFO] ") + line)) << line;
    EXPECT_TRUE(Posted().empty());
}

TEST_F(ExportsTest, AnInstantMessageGoesToTheSessionManager)
{
    KP::DebugLevelScope level(KP::DG_Ksp);
    KP::DebugCapture capture;
    KSP_SendIM("sip:201@pbx", "hello");
    EXPECT_TRUE(capture.Contains("[INFO] ==> KSP_SendIM"));
    // The message is a direct call on the session manager, so it shows in Calls() and not among
    // the posted events.
    EXPECT_EQ(parts_.session_manager.Calls(), std::vector<std::string>{"SendInstantMessage sip:201@pbx hello"});
}

// The transfers: the user-interface manager runs, so that the callbacks
// of a give-up arrive as the client program sees them.
class TransferTest : public ExportsTest
{
protected:
    void SetUp() override
    {
        // The base fixture comes first: the parts and line flags must be in place before the
        // manager runs.
        ExportsTest::SetUp();
        KP::GetUIManager()->Initialize();
    }
    // GoogleTest runs TearDown before it destroys the fixture's members, so the manager stops
    // while the recorder and the parts still exist.
    void TearDown() override { KP::GetUIManager()->Shutdown(); }

    // The session controller's answer to the first transfer key: the consult
    // line becomes active, as the user-interface manager reports it.
    void ActivateOnTransfer(int line)
    {
        // The line is captured by value because the hook outlives this function. An activation may
        // come before the export begins to wait, which is why WaitForLineActivation takes a count
        // noted earlier.
        parts_.session_manager.on_post = [line](const PostedEvent& event) {
            // The second key of a blind transfer is the same button with the target as its text;
            // it must not activate the line again.
            if (event.button == BN_TRANS && !event.has_text)
                Ksp_object::Instance().SetLineFlag(line, 1);
        };
    }

    KP::CallbackRecorder recorder_;
};

TEST_F(TransferTest, BlindTransferWaitsForTheConsultLineAndSendsTheTarget)
{
    ActivateOnTransfer(2);
    KSP_BlindTransfer("sip:500@pbx");
    // The first key, without text, asks for the consult line; the second carries the target once
    // that line is active.
    EXPECT_EQ(Posted(), (std::vector<std::string>{"hook 26", "hook 26 sip:500@pbx"}));
    EXPECT_TRUE(recorder_.Records().empty());
}

TEST_F(TransferTest, TwoStepTransferDialsTheTargetOnTheConsultLine)
{
    // The line the controller activates, not the first idle one, counts.
    parts_.hook_controller.idle_line = 1;
    ActivateOnTransfer(3);
    KSP_StartTwoStepTransfer("501");
    // After the same first key the target is dialled with hook 20, the event that KSP_MakeCall
    // posts.
    EXPECT_EQ(Posted(), (std::vector<std::string>{"hook 26", "hook 20 501"}));
}

TEST_F(TransferTest, WithoutAnIdleLineTheTransferGivesUpAtOnce)
{
    KP::DebugCapture capture;
    // 0 means that no line is idle. The transfer then stops before its first key, so nothing is
    // posted.
    parts_.hook_controller.idle_line = 0;
    KSP_BlindTransfer("sip:500@pbx");
    EXPECT_TRUE(Posted().empty());
    // The callback arrives through the running manager, so the test waits for it. A failed wait
    // has to end the test, as the lines below index the first record.
    ASSERT_TRUE(recorder_.WaitForCount(1));
    ASSERT_EQ(recorder_.Types(), std::vector<Ksp_cbType>{KSP_CB_TRANSFERRESULT});
    EXPECT_EQ(recorder_.Records()[0]->checked_TransferResult().result, KSP_SCR_TRANSFER_FAILURE);
    EXPECT_TRUE(capture.Contains("[ERR] ==> KSP_BlindTransfer: no idle line for the consult call"));
}

// The engine clock is a fake one from before the user-interface manager
// starts until after it stopped, as every wait on it must end first.
class TransferGiveUpTest : public ExportsTest
{
protected:
    void SetUp() override
    {
        ExportsTest::SetUp();
        // SetClock hands back the clock it replaces, which TearDown needs to restore it.
        previous_clock_ = KP::SetClock(&clock_);
        KP::GetUIManager()->Initialize();
    }
    void TearDown() override
    {
        KP::GetUIManager()->Shutdown();
        KP::SetClock(previous_clock_);
    }

    KP::FakeClock clock_;
    KP::Clock* previous_clock_ = nullptr;
    KP::CallbackRecorder recorder_;
};

TEST_F(TransferGiveUpTest, AConsultLineThatNeverComesIsGivenUpAfterTenSeconds)
{
    KP::DebugCapture capture;
    std::atomic<bool> done{false};
    // The transfer blocks its caller, so it runs on a thread of its own while this one moves the
    // clock. No activation is set up, so only the deadline can end it.
    std::thread caller([&] {
        KSP_StartTwoStepTransfer("502");
        done = true;
    });
    // Moves the clock while the transfer waits (10 s are 50 polls), for at
    // most a minute of real time.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done && std::chrono::steady_clock::now() < give_up)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        clock_.Advance(kPollInterval);
    }
    caller.join();
    // Only the request for a consult line went out; the target is not dialled after a give-up.
    EXPECT_EQ(Posted(), std::vector<std::string>{"hook 26"});
    ASSERT_TRUE(recorder_.WaitForCount(1));
    EXPECT_EQ(recorder_.Records()[0]->checked_TransferResult().result, KSP_SCR_TRANSFER_FAILURE);
    EXPECT_TRUE(capture.Contains("[ERR] ==> KSP_StartTwoStepTransfer: no consult line activated within 10 s"));
}

TEST(InitWait, TheVerdictEndsTheWait)
{
    Ksp_object& ksp = Ksp_object::Instance();
    ksp.SetInitResult(KSP_IR_NONE);
    // The verdict may come before or during the wait. Both orders pass, because the wait looks at
    // the result before it first sleeps.
    std::thread uimgr([&] { ksp.SetInitResult(KSP_IR_OK); });
    EXPECT_EQ(WaitForInitResult(ksp, [] { return false; }, kInitVerdictLimit), KSP_IR_OK);
    uimgr.join();
    ksp.SetInitResult(KSP_IR_NONE);
}

TEST(InitWait, AQuitRequestEndsTheWaitWithoutAVerdict)
{
    Ksp_object& ksp = Ksp_object::Instance();
    ksp.SetInitResult(KSP_IR_NONE);
    // quit() is true at the first look, so this returns without sleeping and needs no fake clock.
    EXPECT_EQ(WaitForInitResult(ksp, [] { return true; }, kInitVerdictLimit), KSP_IR_NONE);
}

TEST(InitWait, WithoutAVerdictTheWaitEndsAfterNinetySecondsAsARegistrationFailure)
{
    Ksp_object& ksp = Ksp_object::Instance();
    ksp.SetInitResult(KSP_IR_NONE);
    KP::FakeClock clock;
    KP::FakeClock::Scope scope(clock);
    std::atomic<bool> done{false};
    // A plain variable is enough: it is read only after join(), which makes the thread's write
    // visible. The flag read while the thread runs is atomic.
    Ksp_Ty_InitResult result = KSP_IR_NONE;
    std::thread caller([&] {
        result = WaitForInitResult(ksp, [] { return false; }, kInitVerdictLimit);
        done = true;
    });
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto advance = [&] {
        // Only while the caller waits: it has taken its deadline by then.
        while (clock.TimedWaiters() == 0 && !done && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        clock.Advance(kPollInterval);
    };
    // Up to 89.8 s the wait goes on.
    for (ESL_UINT32 elapsed = 0; elapsed + kPollInterval < kInitVerdictLimit; elapsed += kPollInterval)
        advance();
    EXPECT_FALSE(done);
    // One more step reaches 90 s, where no time is left and the wait gives up.
    while (!done && std::chrono::steady_clock::now() < give_up)
        advance();
    caller.join();
    EXPECT_EQ(result, KSP_IR_REGISTRATION_FAILURE);
}

// Sets the started flag without starting an engine. TearDown has to clear it, or later tests would
// find an engine that seems to run.
class ToolkitStateTest : public testing::Test
{
protected:
    void SetUp() override { SetToolkitStarted(true); }
    void TearDown() override { SetToolkitStarted(false); }
    KP::RecordingParts parts_;
    KP::RecordingParts::Scope scope_{parts_};
};

TEST_F(ToolkitStateTest, ASecondInitialisationIsRefusedAndChangesNothing)
{
    KP::CallbackRecorder recorder;
    EXPECT_EQ(KSP_InitToolkit(nullptr, "other.cfg", "pw", true), KSP_INTERNAL_ERROR);
    EXPECT_TRUE(parts_.audio_hardware.Calls().empty());
    EXPECT_TRUE(parts_.audio_manager.Calls().empty());
    // A refused start must not mark the running engine as stopped.
    EXPECT_TRUE(IsToolkitStarted());
}

TEST_F(ToolkitStateTest, CloseFromInsideTheCallbackIsRefused)
{
    KP::DebugCapture capture;
    KP::CallbackRecorder recorder;
    recorder.on_callback = [](Ksp_cbParams*) { KSP_CloseToolkit(); };
    // The recorder closes the toolkit from inside this callback. The checks follow without a wait,
    // so the callback must have run by the time this returns.
    KSP_CB_Trying(1);
    EXPECT_TRUE(IsToolkitStarted());
    EXPECT_TRUE(capture.Contains("[ERR] ==> KSP_CloseToolkit: called from the application callback; ignored"));
    EXPECT_TRUE(parts_.audio_manager.Calls().empty());
    EXPECT_TRUE(parts_.debug_console.Calls().empty());
}

TEST(ToolkitState, CloseWithoutInitialisationDoesNothing)
{
    KP::RecordingParts parts;
    KP::RecordingParts::Scope scope(parts);
    // Ends the test if an earlier one left the flag set, since the close would then go on to stop
    // an engine that was never started.
    ASSERT_FALSE(IsToolkitStarted());
    KSP_CloseToolkit();
    EXPECT_TRUE(parts.audio_manager.Calls().empty());
    EXPECT_TRUE(parts.session_manager.Calls().empty());
}

} // namespace

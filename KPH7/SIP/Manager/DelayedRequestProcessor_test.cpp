/*
 * Tests the delayed requests against a fake clock, a fake host that records what is sent, and a
 * real session manager. A table of cases pairs each kind of request with an event and checks what
 * went out and what stayed in the list. The expiry tests move the clock one sweep period at a time
 * and wait for the processor's own thread to finish the sweep. Tests that need the call table
 * start the manager, and must destroy the processor before they shut the manager down. One further
 * test checks the report text of TSipError.
 */
#include "DelayedRequestProcessor.h"

#include <gtest/gtest.h>

#include "KP_Debug_Capture.h"
#include "KP_Debug_Level.h"
#include "KP_Fake_Clock.h"
#include "testing/SipTestFakes.h"
#include "TSipError.h"

using sip_test::FakeHost;
using sip_test::MakeCall;
using sip_test::WaitFor;

namespace
{

// The processor alone: its manager is not started; the call table is
// started by hand where a test needs it.
class DelayedRequestsTest : public testing::Test
{
protected:
    // Members are built in the order of their declaration, so the clock and its scope exist before
    // the manager and outlive it.
    DelayedRequestsTest() : scope_(clock_), host_(manager_)
    {
        manager_.SetHost(&host_);
        call_ = MakeCall("first");
        second_ = MakeCall("second");
    }
    ~DelayedRequestsTest() override
    {
        // The processor goes first, because requests still parked in it point to the calls freed
        // next.
        processor_.reset();
        sdf_ivk_uaFreeCallObject(&call_);
        sdf_ivk_uaFreeCallObject(&second_);
    }
    DelayedRequestProcessor& Processor()
    {
        // Built on first use, so a test decides at which clock time the sweep period begins.
        if (!processor_)
            processor_ = std::make_unique<DelayedRequestProcessor>(manager_);
        return *processor_;
    }
    // Moves the clock by a sweep period, and on in small steps until the
    // thread has swept (it may have been between two waits).
    void NextSweep()
    {
        const unsigned long sweeps = Processor().Sweeps();
        clock_.Advance(120000);
        // Gives up after 20000 rounds of at least 1 ms, some 20 s of real time. Every tenth round
        // adds 100 ms to the fake clock, for a thread that worked out its wait from the old time
        // and began it after the big step.
        for (int i = 0; i < 20000 && Processor().Sweeps() == sweeps; ++i)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (i % 10 == 9)
                clock_.Advance(100);
        }
        ASSERT_GT(Processor().Sweeps(), sweeps);
    }
    // The manager's one-second settle runs on the engine clock.
    void ShutdownManager()
    {
        std::atomic<bool> done{false};
        // Shutdown blocks until the fake clock moves, so it runs on a helper thread while this one
        // keeps moving the clock.
        std::thread stopper([&] {
            manager_.Shutdown();
            done = true;
        });
        while (!done)
        {
            clock_.Advance(100);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        stopper.join();
    }

    KP::FakeClock clock_;
    KP::FakeClock::Scope scope_;
    KPSessionManager manager_;
    FakeHost host_;
    Sdf_st_callObject* call_;
    Sdf_st_callObject* second_;
    std::unique_ptr<DelayedRequestProcessor> processor_;
};

// One row of the table: a request of request_kind is parked on the first call, then an event of
// event_kind arrives for that call. The kinds are the numbers of SipDelayedReq::Kind: 0
// BlindTransfer, 1 CancelCompletion, 2 CallRelease.
struct ActionCase
{
    const char* name;
    int request_kind;
    int event_kind;
    std::vector<std::string> sent;
    size_t left;        // requests left in the list
    int left_kind;      // kind of the one left, when one is
    bool on_second;     // the requests went out on the second call
};

class DelayedActionTest : public DelayedRequestsTest, public testing::WithParamInterface<ActionCase>
{
};

TEST_P(DelayedActionTest, CarriesOutTheActionOfEventAndRequest)
{
    const ActionCase& c = GetParam();
    KP::DebugLevelScope level(KP::DG_SIP);
    if (c.request_kind == SipDelayedReq::BlindTransfer)
        Processor().AddDelayedRequest(new DelayedBlindTransfer("sip:300@pbx", call_, second_));
    else
        Processor().AddDelayedRequest(new SipDelayedReq(c.request_kind, call_));
    SipEvent event(c.event_kind, call_);
    // True also for the rows whose request stays, since the call did have one.
    EXPECT_TRUE(Processor().ProcessSipEvent(event));
    const auto sent = host_.sender.Sent();
    // Must stop the test on a mismatch, as the loop below indexes both lists by the same position.
    ASSERT_EQ(sent.size(), c.sent.size());
    for (size_t i = 0; i < sent.size(); ++i)
    {
        EXPECT_EQ(sent[i].what, c.sent[i]);
        EXPECT_EQ(sent[i].call, c.on_second ? second_ : call_);
    }
    ASSERT_EQ(Processor().Count(), c.left);
    if (c.left)
    {
        // Takes the request out of the list, so the test owns it and deletes it below.
        SipDelayedReq* left = Processor().IsCallInDelayedList(c.on_second ? second_ : call_);
        ASSERT_NE(left, nullptr);
        EXPECT_EQ(left->kind, c.left_kind);
        delete left;
    }
}

// In "TransferThenCancelCompleted" the one request left is not the transfer but the CallRelease
// made for the second call, hence kind 2 and on_second. In the rows ending in "Stays" nothing is
// sent and the same request goes back.
INSTANTIATE_TEST_SUITE_P(
    Table, DelayedActionTest,
    testing::Values(
        ActionCase{"CancelThenOk", 1, KP_Sip_Ok, {"ACK", "BYE"}, 0, 0, false},
        ActionCase{"TransferThenCancelCompleted", 0, KP_Sip_Cancel_Completed, {"REFER sip:300@pbx"}, 1, 2, true},
        ActionCase{"ReleaseThenReInvite", 2, KP_Sip_ReInvt, {"reject 481"}, 0, 0, false},
        ActionCase{"ReleaseThenRinging", 2, KP_Sip_Ringing, {"BYE"}, 0, 0, false},
        ActionCase{"TransferThenOkStays", 0, KP_Sip_Ok, {}, 1, 0, false},
        ActionCase{"ReleaseThenCancelCompletedStays", 2, KP_Sip_Cancel_Completed, {}, 1, 2, false},
        ActionCase{"CancelThenRingingStays", 1, KP_Sip_Ringing, {}, 1, 1, false}),
    [](const testing::TestParamInfo<ActionCase>& info) { return std::string(info.param.name); });

// Covers both ways to a false result: first with no request at all, then with one parked on
// another call, which must still be there afterwards.
TEST_F(DelayedRequestsTest, EventOfAnotherCallFindsNothing)
{
    KP::DebugLevelScope level(KP::DG_SIP);
    KP::DebugCapture capture;
    SipEvent event(KP_Sip_Ok, call_);
    EXPECT_FALSE(Processor().ProcessSipEvent(event));
    EXPECT_TRUE(capture.Contains("[INFO] Ignore action: delayed list is empty."));
    Processor().AddDelayedRequest(new SipDelayedReq(SipDelayedReq::CallRelease, second_));
    EXPECT_FALSE(Processor().ProcessSipEvent(event));
    EXPECT_TRUE(capture.Contains("[INFO] Ignore action: call not found in delayed list."));
    EXPECT_EQ(Processor().Count(), 1u);
}

// The 487's ACK went in the toolkit's INVITE transaction: the processor
// only removes the call.
TEST_F(DelayedRequestsTest, CallFailedAfterCancelRemovesTheCallWithoutASecondAck)
{
    manager_.Init();
    ASSERT_TRUE(manager_.AddCall(call_));
    Processor().AddDelayedRequest(new SipDelayedReq(SipDelayedReq::CancelCompletion, call_));
    SipEvent event(KP_Sip_Call_Failed, call_);
    EXPECT_TRUE(Processor().ProcessSipEvent(event));
    // A count of 1 is the test's own reference, so the call table has given up the one it took in
    // AddCall.
    EXPECT_EQ(sdf_ivk_uaGetRefCountCallObject(call_), 1u);
    EXPECT_TRUE(host_.sender.Sent().empty());
    // The processor refers to the manager, and its thread would go on sweeping while
    // ShutdownManager moves the clock.
    processor_.reset();
    ShutdownManager();
}

TEST_F(DelayedRequestsTest, ExpiresAtTheFirstSweepAtWhichItIs301SecondsOld)
{
    manager_.Init();
    ASSERT_TRUE(manager_.AddCall(call_));
    ASSERT_TRUE(manager_.AddCall(second_));
    // Made with the processor: 120 s and 240 s are too early, 360 s is not.
    Processor().AddDelayedRequest(new DelayedBlindTransfer(nullptr, call_, second_));
    NextSweep();
    NextSweep();
    // At 240 s the request is still 61 s short of the limit, which leaves room for the small steps
    // NextSweep may add.
    EXPECT_EQ(Processor().Count(), 1u);
    NextSweep();
    EXPECT_EQ(Processor().Count(), 0u);
    // Both calls left the table.
    EXPECT_EQ(sdf_ivk_uaGetRefCountCallObject(call_), 1u);
    // The second call is released as well, because Sweep removes both calls of a blind transfer.
    EXPECT_EQ(sdf_ivk_uaGetRefCountCallObject(second_), 1u);
    processor_.reset();
    ShutdownManager();
}

TEST_F(DelayedRequestsTest, RequestMadeLaterWaitsForItsOwnAge)
{
    // Built before the clock moves, so the sweeps are counted from 0 s.
    Processor();
    NextSweep(); // 120 s
    // Sets the creation time apart from the sweep, so the test shows that age counts from the
    // request and not from the processor's start.
    clock_.Advance(1000);
    Processor().AddDelayedRequest(new SipDelayedReq(SipDelayedReq::CallRelease, call_)); // 121 s
    NextSweep(); // 241 s: 120 s old
    NextSweep(); // 361 s: 240 s old
    // The processor has run for 361 s by now, but the request is only 240 s old.
    EXPECT_EQ(Processor().Count(), 1u);
    NextSweep(); // 481 s: 360 s old
    EXPECT_EQ(Processor().Count(), 0u);
}

TEST_F(DelayedRequestsTest, DeleteAndNames)
{
    KP::DebugCapture capture;
    // Nothing is parked yet, so this must only warn.
    Processor().DeleteDelayedRequest(call_);
    EXPECT_TRUE(capture.Contains("[WARN] DeleteDelayedRequest: request not found."));
    Processor().AddDelayedRequest(new SipDelayedReq(SipDelayedReq::CancelCompletion, call_));
    Processor().DeleteDelayedRequest(call_);
    EXPECT_EQ(Processor().Count(), 0u);
    EXPECT_STREQ(SipDelayedReq(0, nullptr).Name(), "Blind_Transfer_Del_Req");
    EXPECT_STREQ(SipDelayedReq(1, nullptr).Name(), "Cancel_Trans_Complete_Req");
    EXPECT_STREQ(SipDelayedReq(2, nullptr).Name(), "Call_Release_Del_Req");
    // 7 is no Kind and takes the default branch. A null call is fine here because Name reads only
    // the kind.
    EXPECT_STREQ(SipDelayedReq(7, nullptr).Name(), "Unknown");
}

TEST(TSipError, ReportText)
{
    try
    {
        throw TSipError("KPProfileManager.cpp", 42, nullptr);
    }
    catch (const TSipError& e)
    {
        // The null message must come out as empty text. The whole string is compared, so a change
        // of wording or a lost final newline fails the test.
        EXPECT_EQ(e.Report(),
                  "error: exception occured in the file KPProfileManager.cpp, line 42, message: \n");
    }
}

} // namespace

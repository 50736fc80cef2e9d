/*
 * Tests the one KPSipTimer against a fake clock, so that timer durations cost almost no real time.
 * The fixture SipTimerTest installs the clock, owns the keys and the timer thread, and empties the
 * shared timer table after a test. Record and Block are the timer callbacks: the first notes call
 * ID and clock time in g_fired, the second holds the timer thread until it is released. Tests
 * start timers, let AdvanceUntil move the clock from one due time to the next, then check what
 * fired. The clock may move only once the loop sleeps on it, which the tests see through
 * TimedWaiters and Passes.
 */
#include "KPSipTimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KP_Debug_Capture.h"
#include "KP_Debug_Level.h"
#include "KP_Fake_Clock.h"
#include "sdf/sdf_transaction.h"

namespace
{

struct Fired
{
    std::string callId;
    ESL_INT64 at_ms;
};

// Record appends on the timer thread while the test's thread reads, so each access to g_fired
// takes this lock.
std::mutex g_fired_lock;
std::vector<Fired> g_fired;
// Record is a plain function pointer and can capture nothing, so the fixture hands it the clock
// here.
KP::FakeClock* g_clock = nullptr;

Sdf_ty_bool Record(Sdf_st_txnKey* key, Sdf_st_txnContext*)
{
    std::lock_guard<std::mutex> guard(g_fired_lock);
    g_fired.push_back({sip_getCallIdFromTxnKey(key), g_clock->NowMicroseconds() / 1000});
    return Sdf_co_true;
}

size_t FiredCount()
{
    std::lock_guard<std::mutex> guard(g_fired_lock);
    return g_fired.size();
}

// Gives back the test's own key reference; a running timer holds another one.
struct KeyFree
{
    void operator()(Sdf_st_txnKey* key) const { sip_freeTxnKey(key); }
};
using KeyPtr = std::unique_ptr<Sdf_st_txnKey, KeyFree>;

KeyPtr MakeKey(const std::string& callId)
{
    return KeyPtr(sip_initTxnKey(callId.c_str(), "INVITE", "z9hG4bK1", 1));
}

// Bounded polling: generous for loaded CI machines.
template <class Predicate> bool WaitForTimer(Predicate predicate)
{
    // Sleeps at least 1 ms of real time per try, so a condition that stays false ends the wait
    // after 20 seconds or more.
    for (int i = 0; i < 20000; ++i)
    {
        if (predicate())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // One last look, for a condition that came true during the final sleep.
    return predicate();
}

class SipTimerTest : public testing::Test
{
protected:
    SipTimerTest() : scope_(clock_)
    {
        g_clock = &clock_;
        std::lock_guard<std::mutex> guard(g_fired_lock);
        g_fired.clear();
    }
    ~SipTimerTest() override
    {
        // The thread goes first: after the join no callback can run, so the keys and g_clock can
        // be taken away.
        StopThread();
        // Leave the one table empty for the next test.
        for (auto& key : keys_)
        {
            Sdf_st_txnKey* stopped_key = nullptr;
            Sdf_st_txnContext* stopped_context = nullptr;
            Sdf_st_error err{};
            // The stop fails for a key whose timer has fired, was stopped or was refused; only a
            // successful one hands over references to free.
            if (StopSipTimer(key.get(), &stopped_key, &stopped_context, &err))
            {
                sip_freeTxnKey(stopped_key);
                sip_freeTxnContext(stopped_context);
            }
        }
        g_clock = nullptr;
    }

    Sdf_st_txnKey* Key(const std::string& callId)
    {
        // The vector may move its KeyPtr elements as it grows, but the keys stay where they are,
        // so pointers returned earlier remain valid.
        keys_.push_back(MakeKey(callId));
        return keys_.back().get();
    }
    void StartThread()
    {
        thread_ = std::make_unique<KPSipTimerThread>();
        thread_->start();
    }
    void StopThread()
    {
        if (thread_)
            thread_->Shutdown();
        thread_.reset();
    }
    // Moves the clock to the next due time once the loop sleeps, until
    // done() holds.
    template <class Predicate> bool AdvanceUntil(Predicate done, int max_steps = 100)
    {
        KPSipTimer& timer = KPSipTimer::instance();
        for (int i = 0; i < max_steps && !done(); ++i)
        {
            // If the clock moved before the loop slept, the loop would start its sleep at the
            // later time and the timer would fire late.
            if (!WaitForTimer([&] { return clock_.TimedWaiters() > 0; }))
                return false;
            // Read before the move, since the loop may wake and finish its pass before Advance
            // returns.
            const unsigned long passes = timer.Passes();
            clock_.Advance(timer.GetNextTimeout());
            if (!WaitForTimer([&] { return timer.Passes() > passes; }))
                return false;
        }
        return done();
    }

    KP::FakeClock clock_;
    // Declared after clock_, because it is built from the clock and must be destroyed before it.
    KP::FakeClock::Scope scope_;
    std::vector<KeyPtr> keys_;
    std::unique_ptr<KPSipTimerThread> thread_;
};

TEST_F(SipTimerTest, WithNoTimerTheLoopSleepsUntilOneStarts)
{
    KPSipTimer& timer = KPSipTimer::instance();
    EXPECT_EQ(timer.GetNextTimeout(), -1);
    const unsigned long passes = timer.Passes();
    StartThread();
    // A minute of the clock, real time for the loop to pass if it would:
    // no pass (a pass a second before).
    for (int i = 0; i < 60; ++i)
    {
        clock_.Advance(1000);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(timer.Passes(), passes);
    // No timed waiter means the loop waits without a time limit, rather than sleeping in slices.
    EXPECT_EQ(clock_.TimedWaiters(), 0);
    const ESL_INT64 start = clock_.NowMicroseconds() / 1000;
    Sdf_st_error err{};
    ASSERT_TRUE(StartSipTimer(700, 0, Record, nullptr, Key("first"), &err));
    ASSERT_TRUE(AdvanceUntil([] { return FiredCount() == 1; }));
    std::lock_guard<std::mutex> guard(g_fired_lock);
    EXPECT_NEAR(g_fired[0].at_ms - start, 700, 50);
}

TEST_F(SipTimerTest, TimersFireInOrderOfTheirDueTimes)
{
    const ESL_INT64 start = clock_.NowMicroseconds() / 1000;
    Sdf_st_error err{};
    ASSERT_TRUE(StartSipTimer(4000, 0, Record, nullptr, Key("late"), &err));
    ASSERT_TRUE(StartSipTimer(500, 0, Record, nullptr, Key("early"), &err));
    EXPECT_EQ(err.errCode, Sdf_en_noUaError);
    // The smallest remaining time counts, not the timer started first: 500 out of 4000 and 500.
    EXPECT_EQ(KPSipTimer::instance().GetNextTimeout(), 500);
    StartThread();
    ASSERT_TRUE(AdvanceUntil([] { return FiredCount() == 2; }));
    EXPECT_EQ(KPSipTimer::instance().Count(), 0);
    std::lock_guard<std::mutex> guard(g_fired_lock);
    EXPECT_EQ(g_fired[0].callId, "early");
    EXPECT_EQ(g_fired[1].callId, "late");
    EXPECT_NEAR(g_fired[0].at_ms - start, 500, 50);
    // Both timers began at the same clock time, so the gap is 4000 - 500 = 3500 ms.
    EXPECT_NEAR(g_fired[1].at_ms - g_fired[0].at_ms, 3500, 50);
}

TEST_F(SipTimerTest, ShortTimerStartedDuringLongSleepFiresOnTime)
{
    Sdf_st_error err{};
    ASSERT_TRUE(StartSipTimer(4000, 0, Record, nullptr, Key("long"), &err));
    StartThread();
    // The loop must already sleep for the 4000 ms timer, or the start below would not interrupt a
    // long sleep.
    ASSERT_TRUE(WaitForTimer([&] { return clock_.TimedWaiters() > 0; }));
    const ESL_INT64 start = clock_.NowMicroseconds() / 1000;
    const unsigned long passes = KPSipTimer::instance().Passes();
    ASSERT_TRUE(StartSipTimer(300, 0, Record, nullptr, Key("short"), &err));
    // The start wakes the loop, which then sleeps for the short timer: the
    // clock moves only once it does, or the new sleep would begin at the
    // moved clock.
    ASSERT_TRUE(WaitForTimer(
        [&] { return KPSipTimer::instance().Passes() > passes && clock_.TimedWaiters() > 0; }));
    ASSERT_TRUE(AdvanceUntil([] { return FiredCount() == 1; }));
    std::lock_guard<std::mutex> guard(g_fired_lock);
    EXPECT_EQ(g_fired[0].callId, "short");
    EXPECT_NEAR(g_fired[0].at_ms - start, 300, 50);
}

TEST_F(SipTimerTest, DuplicateKeyIsRefusedAndLeavesTheRunningTimer)
{
    Sdf_st_error err{};
    Sdf_st_txnKey* key = Key("dup");
    ASSERT_TRUE(StartSipTimer(500, 0, Record, nullptr, key, &err));
    // An equal key of its own, as a retransmission would bring.
    Sdf_st_txnKey* same = Key("dup");
    EXPECT_FALSE(StartSipTimer(9000, 0, Record, nullptr, same, &err));
    EXPECT_EQ(KPSipTimer::instance().Count(), 1);
    // Still 500, not 9000: the refused start neither replaced nor extended the running timer.
    EXPECT_EQ(KPSipTimer::instance().GetNextTimeout(), 500);
}

TEST_F(SipTimerTest, The501stTimerIsRefused)
{
    KP::DebugCapture capture;
    Sdf_st_error err{};
    // Keys call-0 to call-499 fill the table to its limit of 500. No thread runs, so none of them
    // can fire and make room.
    for (int i = 0; i < 500; ++i)
        ASSERT_TRUE(
            StartSipTimer(60000, 0, Record, nullptr, Key("call-" + std::to_string(i)), &err));
    EXPECT_FALSE(StartSipTimer(60000, 0, Record, nullptr, Key("call-500"), &err));
    EXPECT_EQ(KPSipTimer::instance().Count(), 500);
    // The refusal of a new key at the limit is logged with this text too.
    EXPECT_TRUE(capture.Contains("[ERR] Duplicate key received in Sip Timer."));
}

TEST_F(SipTimerTest, StopAfterFiringGivesNoExistError)
{
    KP::DebugLevelScope level(KP::DG_SIP);
    KP::DebugCapture capture;
    Sdf_st_error err{};
    Sdf_st_txnKey* key = Key("gone");
    ASSERT_TRUE(StartSipTimer(100, 0, Record, nullptr, key, &err));
    StartThread();
    ASSERT_TRUE(AdvanceUntil([] { return FiredCount() == 1; }));
    Sdf_st_txnKey* stopped_key = nullptr;
    Sdf_st_txnContext* stopped_context = nullptr;
    // The timer left the table when it came due, so there is nothing to stop and no reference to
    // free.
    EXPECT_FALSE(StopSipTimer(key, &stopped_key, &stopped_context, &err));
    EXPECT_EQ(err.errCode, Sdf_en_noExistError);
    EXPECT_TRUE(capture.Contains("[INFO] Timer not found: method INVITE; callId=gone"));
}

TEST_F(SipTimerTest, StopHandsTheReferencesOver)
{
    Sdf_st_error err{};
    Sdf_st_txnKey* key = Key("stop");
    ASSERT_TRUE(StartSipTimer(1000, 0, Record, nullptr, key, &err));
    Sdf_st_txnKey* stopped_key = nullptr;
    Sdf_st_txnContext* stopped_context = nullptr;
    ASSERT_TRUE(StopSipTimer(key, &stopped_key, &stopped_context, &err));
    // The same pointer but a reference of its own: the test frees it below, and keys_ still frees
    // the fixture's.
    EXPECT_EQ(stopped_key, key);
    EXPECT_EQ(err.errCode, Sdf_en_noUaError);
    EXPECT_EQ(KPSipTimer::instance().Count(), 0);
    sip_freeTxnKey(stopped_key);
    sip_freeTxnContext(stopped_context);
}

std::atomic<bool> g_in_callback{false};
std::atomic<bool> g_release_callback{false};

Sdf_ty_bool Block(Sdf_st_txnKey*, Sdf_st_txnContext*)
{
    g_in_callback = true;
    // The wait is bounded, so a test that never releases the callback still ends.
    WaitForTimer([] { return g_release_callback.load(); });
    return Sdf_co_true;
}

TEST_F(SipTimerTest, ShutdownDuringCallbackLeavesNoLockHeld)
{
    g_in_callback = false;
    g_release_callback = false;
    Sdf_st_error err{};
    ASSERT_TRUE(StartSipTimer(100, 0, Block, nullptr, Key("slow"), &err));
    StartThread();
    ASSERT_TRUE(WaitForTimer([&] { return clock_.TimedWaiters() > 0; }));
    // Moves exactly to the due time of the 100 ms timer.
    clock_.Advance(100);
    ASSERT_TRUE(WaitForTimer([] { return g_in_callback.load(); }));
    // Shutdown joins the timer thread, which sits in Block until released, so it needs a thread of
    // its own while this one sets the release.
    std::thread stopper([this] { StopThread(); });
    g_release_callback = true;
    stopper.join();
    // The lock is free: another thread can start and count timers.
    std::thread other(
        [&]
        {
            Sdf_st_error e{};
            // This timer stays running; the fixture's destructor stops it through keys_.
            EXPECT_TRUE(StartSipTimer(100, 0, Record, nullptr, Key("after"), &e));
            EXPECT_EQ(KPSipTimer::instance().Count(), 1);
        });
    other.join();
}

// A callback takes call and transaction locks that other threads hold while
// they start or stop timers: it runs without the timer lock.
TEST_F(SipTimerTest, TimersStartAndStopWhileACallbackRuns)
{
    g_in_callback = false;
    g_release_callback = false;
    Sdf_st_error err{};
    ASSERT_TRUE(StartSipTimer(100, 0, Block, nullptr, Key("busy"), &err));
    StartThread();
    ASSERT_TRUE(WaitForTimer([&] { return clock_.TimedWaiters() > 0; }));
    clock_.Advance(100);
    ASSERT_TRUE(WaitForTimer([] { return g_in_callback.load(); }));
    std::atomic<bool> done{false};
    Sdf_st_txnKey* key = Key("meanwhile");
    std::thread other(
        [&]
        {
            Sdf_st_error e{};
            EXPECT_TRUE(StartSipTimer(1000, 0, Record, nullptr, key, &e));
            // Only "meanwhile" counts: "busy" was taken out of the table before its callback
            // began.
            EXPECT_EQ(KPSipTimer::instance().Count(), 1);
            Sdf_st_txnKey* stopped_key = nullptr;
            Sdf_st_txnContext* stopped_context = nullptr;
            EXPECT_TRUE(StopSipTimer(key, &stopped_key, &stopped_context, &e));
            sip_freeTxnKey(stopped_key);
            sip_freeTxnContext(stopped_context);
            done = true;
        });
    // EXPECT rather than ASSERT: returning here would destroy a joinable std::thread, which
    // terminates the program.
    EXPECT_TRUE(WaitForTimer([&] { return done.load(); }))
        << "the timer lock was held through the callback";
    // Released before the join, so that a thread blocked by the callback could still finish.
    g_release_callback = true;
    other.join();
}

TEST_F(SipTimerTest, RestartsAfterShutdown)
{
    // The threads come and go but the KPSipTimer stays, so a stop asked for one thread must not
    // end the loop of the next.
    for (int cycle = 0; cycle < 3; ++cycle)
    {
        StartThread();
        StopThread();
    }
    Sdf_st_error err{};
    ASSERT_TRUE(StartSipTimer(100, 0, Record, nullptr, Key("again"), &err));
    StartThread();
    EXPECT_TRUE(AdvanceUntil([] { return FiredCount() == 1; }));
}

} // namespace

/*
 * Exercises the life cycle of ESL_Thread: start, stop, self-deletion, names, exit codes and the
 * manager's lookup of the current thread. The fixture starts the manager before each of its tests
 * and stops it afterwards, then fails the test if an assertion text is still recorded.
 * Scripted_Thread runs a given function and records what it saw, for the test to read once the
 * thread has ended. Released_Thread and its descendants hand their thread handle out on
 * destruction, so the exit code can be read after the object is gone.
 */
#include "ESL_Thread.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>

#include "testing/ESL_Sync_Test_Support.h"
#include "ESL_Thread_Manager.h"
#include "ESL_WaitFor.h"
#include "qvplatform/win_kernel.h"

using esl_test::kBoundMs;

namespace
{
// A thread whose work is a function; counts its runs and stop requests.
class Scripted_Thread : public ESL_Thread
{
public:
    // An empty body is allowed: execute then only records its findings and returns.
    explicit Scripted_Thread(const char* name, std::function<void(Scripted_Thread&)> body = {})
        : ESL_Thread(name), body_(std::move(body))
    {
    }

    // Plain fields without a lock: execute writes them on the worker, so read its results only
    // after waiting for the thread's end.
    int executions = 0;
    int on_stop_calls = 0;
    bool stop_event_was_set = false;
    ESL_Thread* current_in_execute = nullptr;

protected:
    void execute() override
    {
        ++executions;
        // A zero wait only samples the event. It is taken before the body runs, so it tells
        // whether a stop came before execute.
        stop_event_was_set = stop_event().wait(0);
        current_in_execute = ESL_Thread_Manager::instance()->current_thread();
        if (body_)
            body_(*this);
    }
    void on_stop() override { ++on_stop_calls; }

private:
    std::function<void(Scripted_Thread&)> body_;
};

// Keeps a worker alive until it is asked to stop; the bound ends it even if no stop arrives.
void until_stopped(Scripted_Thread& t)
{
    t.stop_event().wait(kBoundMs);
}

// The thread must have ended before this is called, since only then is its exit code final.
DWORD exit_code_of(HANDLE thread)
{
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    return code;
}

// A self-deleting thread that keeps its thread handle past its own
// deletion, so the test can read the exit code.
class Released_Thread : public ESL_Thread
{
public:
    // Both references are written by the destructor, so the test's variables must outlive the
    // object.
    Released_Thread(ESL_Event& destroyed, HANDLE& kept_handle)
        : ESL_Thread("released"), destroyed_(destroyed), kept_handle_(kept_handle)
    {
    }
    ~Released_Thread() override
    {
        // The handle is stored before the event is set, so whoever has seen the event may read it.
        // Ownership passes to the test, which must close it.
        kept_handle_ = handle_;
        handle_ = 0;   // the base then leaves it open
        destroyed_.set();
    }

protected:
    void execute() override { stop_event().wait(kBoundMs); }

    ESL_Event& destroyed_;
    HANDLE& kept_handle_;
};

// on_stop wakes the thread and lingers until its execute has returned: the
// object must not be deleted under on_stop, so the deletion is left to the
// stop call.
class Lingering_Thread : public Released_Thread
{
public:
    Lingering_Thread(ESL_Event& destroyed, HANDLE& kept, bool& deleted_during_on_stop)
        : Released_Thread(destroyed, kept), deleted_during_on_stop_(deleted_during_on_stop)
    {
    }

protected:
    void execute() override
    {
        stop_event().wait(kBoundMs);
        // Last act of execute: from here on the worker has nothing left to do but end and, if
        // allowed, delete the object.
        execute_returned_.set();
    }
    void on_stop() override
    {
        execute_returned_.wait(kBoundMs);
        // Short on purpose: the pass path is that nothing arrives.
        deleted_during_on_stop_ = destroyed_.wait(100);
    }

private:
    ESL_Event execute_returned_{true};
    bool& deleted_during_on_stop_;
};
} // namespace

// Starting a thread needs the running manager, so tests that run threads derive from this fixture.
class EslThread : public ::testing::Test
{
protected:
    void SetUp() override { ESL_Thread_Manager::start(); }
    void TearDown() override
    {
        // The manager stops before the texts are checked, so that assertions raised by the stop
        // itself count as well.
        ESL_Thread_Manager::stop();
        EXPECT_TRUE(assertions_.texts().empty());
    }

    esl_test::Assertion_Recorder assertions_;
};

TEST_F(EslThread, RunsExecuteOnceAndEndsStopped)
{
    Scripted_Thread thread("worker");
    thread.start();
    ASSERT_EQ(ESL_WaitFor(thread, kBoundMs), (DWORD)WAIT_OBJECT_0);
    EXPECT_EQ(thread.executions, 1);
    EXPECT_FALSE(thread.stop_event_was_set);
    EXPECT_TRUE(thread.is_stopped());
    EXPECT_FALSE(thread.is_stopping());
    EXPECT_EQ(exit_code_of(thread.handle()), 0u);
}

TEST_F(EslThread, StopBeforeStartRunsExecuteOnceWithStopEventSet)
{
    Scripted_Thread thread("early");
    // Stopping a thread that was never started still lets it run once, with the stop event already
    // set, so there is an end to wait for.
    thread.stop();
    EXPECT_TRUE(thread.is_stopping() || thread.is_stopped());   // it may be done already
    ASSERT_EQ(ESL_WaitFor(thread, kBoundMs), (DWORD)WAIT_OBJECT_0);
    EXPECT_EQ(thread.executions, 1);
    EXPECT_TRUE(thread.stop_event_was_set);
    EXPECT_EQ(thread.on_stop_calls, 1);
    EXPECT_TRUE(thread.is_stopped());
}

TEST_F(EslThread, SecondStopDoesNotCallOnStopAgain)
{
    // The body blocks until the first stop, so that stop is sure to meet a thread that has not
    // ended by itself.
    Scripted_Thread thread("twice", until_stopped);
    thread.start();
    thread.stop();
    thread.stop();
    ASSERT_EQ(ESL_WaitFor(thread, kBoundMs), (DWORD)WAIT_OBJECT_0);
    thread.stop();   // after the end: nothing either
    EXPECT_EQ(thread.on_stop_calls, 1);
    EXPECT_TRUE(thread.is_stopped());
}

TEST_F(EslThread, StopAndWaitReturnsAfterTheEnd)
{
    Scripted_Thread thread("waited", until_stopped);
    thread.start();
    thread.stop_and_wait();
    EXPECT_TRUE(thread.is_stopped());
    EXPECT_EQ(thread.on_stop_calls, 1);
}

TEST_F(EslThread, ThrowingExecuteExitsWithDeadbeef)
{
    esl_test::Debug_Output_Capture output;
    Scripted_Thread thread("thrower", [](Scripted_Thread&) { throw std::runtime_error("boom"); });
    thread.start();
    ASSERT_EQ(ESL_WaitFor(thread, kBoundMs), (DWORD)WAIT_OBJECT_0);
    // This exit code marks an execute left by an exception; a normal return gives 0.
    EXPECT_EQ(exit_code_of(thread.handle()), 0xDEADBEEFu);
    EXPECT_TRUE(thread.is_stopped());
    char line[128];
    snprintf(line, sizeof(line), "ESL_Thread.0x%x (thrower), unexpected exception in execute()\n", thread.id());
    EXPECT_TRUE(output.contains(line));
}

TEST_F(EslThread, StopAndReleaseWithNormalReturnExitsWithDeadface)
{
    ESL_Event destroyed(true);
    HANDLE kept = 0;
    // Allocated with new and never deleted here: after stop_and_release the object deletes itself,
    // and the pointer must not be used again.
    Released_Thread* thread = new Released_Thread(destroyed, kept);
    thread->start();
    thread->stop_and_release();
    ASSERT_TRUE(destroyed.wait(kBoundMs));
    ASSERT_NE(kept, (HANDLE)0);
    // The event is set inside the destructor, while the worker still runs, so the handle needs its
    // own wait before the exit code is read.
    ASSERT_EQ(WaitForSingleObject(kept, kBoundMs), (DWORD)WAIT_OBJECT_0);
    EXPECT_EQ(exit_code_of(kept), 0xDEADFACEu);
    CloseHandle(kept);
}

TEST_F(EslThread, SelfDeletingThreadWaitsForOnStopToReturn)
{
    ESL_Event destroyed(true);
    HANDLE kept = 0;
    // Starts as true so that an on_stop that never ran fails the test too.
    bool deleted_during_on_stop = true;
    Lingering_Thread* thread = new Lingering_Thread(destroyed, kept, deleted_during_on_stop);
    thread->start();
    thread->stop_and_release();
    // Can be read at once, because on_stop has run inside the stop call.
    EXPECT_FALSE(deleted_during_on_stop);
    ASSERT_TRUE(destroyed.wait(kBoundMs));
    ASSERT_EQ(WaitForSingleObject(kept, kBoundMs), (DWORD)WAIT_OBJECT_0);
    EXPECT_EQ(exit_code_of(kept), 0xDEADFACEu);
    CloseHandle(kept);
}

TEST_F(EslThread, ThreadMayReleaseItself)
{
    ESL_Event destroyed(true);
    HANDLE kept = 0;
    struct Self_Releasing : Released_Thread
    {
        using Released_Thread::Released_Thread;
        // Here the stop request comes from the worker itself, inside execute, so the deletion has
        // to wait until execute has returned.
        void execute() override { stop_and_release(); }
    };
    Self_Releasing* thread = new Self_Releasing(destroyed, kept);
    thread->start();
    ASSERT_TRUE(destroyed.wait(kBoundMs));
    ASSERT_EQ(WaitForSingleObject(kept, kBoundMs), (DWORD)WAIT_OBJECT_0);
    EXPECT_EQ(exit_code_of(kept), 0xDEADFACEu);
    CloseHandle(kept);
}

TEST_F(EslThread, StopAndDeleteDestroysTheObject)
{
    ESL_Event destroyed(true);
    HANDLE kept = 0;
    struct Deleted : Released_Thread
    {
        using Released_Thread::Released_Thread;
    };
    Deleted* thread = new Deleted(destroyed, kept);
    thread->start();
    thread->stop_and_delete();
    // A zero wait: the object must already be gone when stop_and_delete returns.
    EXPECT_TRUE(destroyed.wait(0));
    // The caller deleted the object, not the thread, so the exit code is the normal 0.
    EXPECT_EQ(exit_code_of(kept), 0u);
    CloseHandle(kept);
}

TEST_F(EslThread, LongNameKeepsFirstNineteenCharacters)
{
    // Of the 25 letters given, a to s, the first 19, remain.
    Scripted_Thread thread("abcdefghijklmnopqrstuvwxy");
    EXPECT_STREQ(thread.name(), "abcdefghijklmnopqrs");
    thread.start();
    ASSERT_EQ(ESL_WaitFor(thread, kBoundMs), (DWORD)WAIT_OBJECT_0);
}

// The system's name of the thread, as ps and /proc show it: the first 15
// characters, the most the kernel keeps.
TEST_F(EslThread, SystemSeesTheNameCutToFifteenCharacters)
{
    struct Case
    {
        const char* name;
        const char* seen;
    };
    for (const Case& c : {Case{"audio", "audio"}, Case{"abcdefghijklmnopqrs", "abcdefghijklmno"}})
    {
        // Filled on the worker, since pthread_self must name the thread under test.
        char seen[32] = {};
        Scripted_Thread thread(c.name,
                               [&](Scripted_Thread&) { pthread_getname_np(pthread_self(), seen, sizeof seen); });
        thread.start();
        ASSERT_EQ(ESL_WaitFor(thread, kBoundMs), (DWORD)WAIT_OBJECT_0);
        EXPECT_STREQ(seen, c.seen);
    }
}

TEST_F(EslThread, CurrentThreadIsTheRunningObjectOnlyInside)
{
    Scripted_Thread thread("current");
    thread.start();
    ASSERT_EQ(ESL_WaitFor(thread, kBoundMs), (DWORD)WAIT_OBJECT_0);
    EXPECT_EQ(thread.current_in_execute, &thread);

    // Starts non-null, so a null afterwards proves that the lookup returned it.
    ESL_Thread* on_plain_thread = &thread;
    std::thread([&] { on_plain_thread = ESL_Thread_Manager::instance()->current_thread(); }).join();
    EXPECT_EQ(on_plain_thread, nullptr);
    EXPECT_EQ(ESL_Thread_Manager::instance()->current_thread(), nullptr);
}

TEST_F(EslThread, StopEventIsWaitableWithOtherObjects)
{
    ESL_Event other(true);
    DWORD seen = 0;
    Scripted_Thread thread("socket-like", [&](Scripted_Thread& self) {
        ESL_Thread* me = ESL_Thread_Manager::instance()->current_thread();
        // Nothing sets the first event, so the stop event ends the wait; as the second object it
        // yields WAIT_OBJECT_0 + 1.
        seen = ESL_WaitFor(other, me->stop_event(), kBoundMs, false);
        (void)self;
    });
    thread.start();
    thread.stop_and_wait();
    EXPECT_EQ(seen, WAIT_OBJECT_0 + 1);
}

TEST_F(EslThread, MisuseIsReportedWithTheCheckText)
{
    Scripted_Thread thread("misused");
    thread.wait();   // never started: reported, and no wait without end
    thread.start();
    // The second start is reported and otherwise ignored, so executions stays at 1.
    thread.start();
    ASSERT_EQ(ESL_WaitFor(thread, kBoundMs), (DWORD)WAIT_OBJECT_0);
    const std::vector<std::string> texts = assertions_.texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_NE(texts[0].find("Condition: '!auto_delete_ && (state_ != ts_waiting)'"), std::string::npos);
    EXPECT_NE(texts[1].find("Condition: 'state_ == ts_waiting'"), std::string::npos);
    EXPECT_EQ(thread.executions, 1);
    assertions_.clear();   // expected reports: TearDown must not count them
}

TEST(EslThreadDeathTest, DestroyingARunningThreadStopsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            ESL_Thread_Manager::start();
            // The delete must find the thread inside its body: a thread not
            // yet there would call its run through a half-destroyed object
            // and die of that instead.
            std::atomic<bool> entered{false};
            Scripted_Thread* thread = new Scripted_Thread("running", [&](Scripted_Thread& t) {
                entered = true;
                until_stopped(t);
            });
            thread->start();
            for (unsigned i = 0; i < kBoundMs && !entered; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            delete thread;
        },
        "state_ == ts_waiting \\|\\| state_ == ts_stopped");
}

// Does without the fixture, whose own start would come before the capture and make the one below a
// second start.
TEST(EslThreadManager, StartAndStopLines)
{
    esl_test::Debug_Output_Capture output;
    ESL_Thread_Manager::start();
    ESL_Thread_Manager::stop();
    char started[96];
    // The main thread is the one that calls start, here the test's own.
    snprintf(started, sizeof(started), "ESL_Thread_Manager has been started, main tid = 0x%x!\n",
             (unsigned)GetCurrentThreadId());
    EXPECT_EQ(output.starting_with({"ESL_Thread_Manager"}),
              (std::vector<std::string>{started, "ESL_Thread_Manager is stopping...\n",
                                        "ESL_Thread_Manager has been shut down\n"}));
}

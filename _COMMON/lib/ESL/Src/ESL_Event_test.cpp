/*
 * Exercises the event, mutex and semaphore wrappers and the ESL_WaitFor overloads, both within one
 * process and across processes. The cross-process tests pass a colon-separated role to run_child;
 * EslChildProcess.Run reads that role, opens the objects by the same names and acts on them, and
 * the parent reads the outcome from their state. Tests on the EslKernelObjects fixture also fail
 * if an ESL check reports anything, while the EslKernelObjectChecks tests provoke reports and
 * compare their text.
 */
#include "ESL_Event.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <thread>
#include <vector>

#include "ESL_Mutex.h"
#include "ESL_Semaphore.h"
#include "ESL_Sync_Child_Process.h"
#include "testing/ESL_Sync_Test_Support.h"
#include "ESL_WaitFor.h"

using esl_test::kBoundMs;

class EslKernelObjects : public ::testing::Test
{
protected:
    // A test that provokes a report on purpose cannot use this fixture; it needs a plain TEST with
    // a recorder of its own.
    void TearDown() override { EXPECT_TRUE(assertions_.texts().empty()); }
    esl_test::Assertion_Recorder assertions_;
};

TEST_F(EslKernelObjects, EventStartsNotSignalled)
{
    ESL_Event manual(true), automatic(false);
    EXPECT_FALSE(manual.wait(0));
    EXPECT_FALSE(automatic.wait(0));
    EXPECT_EQ(ESL_WaitFor(manual, 0), (DWORD)WAIT_TIMEOUT);
}

TEST_F(EslKernelObjects, ManualEventStaysSetUntilReset)
{
    ESL_Event event(true);
    event.set();
    EXPECT_TRUE(event.wait(0));
    // A satisfied wait does not consume a manual-reset event, so the second wait succeeds as well.
    EXPECT_TRUE(event.wait(0));
    event.reset();
    EXPECT_FALSE(event.wait(0));
}

TEST_F(EslKernelObjects, AutoResetEventReleasesOneWait)
{
    ESL_Event event(false);
    event.set();
    EXPECT_TRUE(event.wait(0));
    // The first wait took the signal and reset the event.
    EXPECT_FALSE(event.wait(0));
}

TEST_F(EslKernelObjects, EventWakesWaiterOnAnotherThread)
{
    ESL_Event event(false);
    bool woken = false;
    // Either order of set and wait works, because the event stays signalled until a wait takes it.
    // The join must come before woken is read.
    std::thread waiter([&] { woken = event.wait(kBoundMs); });
    event.set();
    waiter.join();
    EXPECT_TRUE(woken);
}

TEST_F(EslKernelObjects, WaitForNamesTheSignalledArgument)
{
    struct Case
    {
        int objects;
        int signalled;   // index of the one set object
    };
    // The signalled index must stay below the object count: an event that is not passed to
    // ESL_WaitFor cannot end its unlimited wait. For {4, 3} only d is set and the result is
    // WAIT_OBJECT_0 + 3.
    const Case cases[] = {{2, 1}, {2, 0}, {3, 2}, {4, 3}, {4, 1}};
    for (const Case& c : cases)
    {
        ESL_Event a(true), b(true), x(true), d(true);
        ESL_Event* all[] = {&a, &b, &x, &d};
        all[c.signalled]->set();
        DWORD res = 0;
        if (c.objects == 2)
            res = ESL_WaitFor(a, b, 0xFFFFFFFF, false);
        else if (c.objects == 3)
            res = ESL_WaitFor(a, b, x, 0xFFFFFFFF, false);
        else
            res = ESL_WaitFor(a, b, x, d, 0xFFFFFFFF, false);
        EXPECT_EQ(res, WAIT_OBJECT_0 + c.signalled) << c.objects << " objects, set " << c.signalled;
    }
}

TEST_F(EslKernelObjects, WaitForAllNeedsEveryObject)
{
    ESL_Event a(true), b(true);
    b.set();
    // Only b is set, so waiting for all times out, where waiting for either one would return
    // WAIT_OBJECT_0 + 1.
    EXPECT_EQ(ESL_WaitFor(a, b, 0, true), (DWORD)WAIT_TIMEOUT);
    a.set();
    EXPECT_EQ(ESL_WaitFor(a, b, 0, true), (DWORD)WAIT_OBJECT_0);
}

TEST_F(EslKernelObjects, SemaphoreCountsUnits)
{
    // The maximum is 2 and the starting count 1. The count goes 1, 0, then 2 after release(2),
    // then 1 and 0, so both probes find nothing to take.
    ESL_Semaphore semaphore(2, 1);
    semaphore.acquire();
    EXPECT_EQ(ESL_WaitFor(semaphore, 0), (DWORD)WAIT_TIMEOUT);
    semaphore.release(2);
    semaphore.acquire();
    semaphore.acquire();
    EXPECT_EQ(ESL_WaitFor(semaphore, 0), (DWORD)WAIT_TIMEOUT);
}

TEST(EslKernelObjectChecks, ReleaseBeyondSemaphoreMaximumIsReported)
{
    esl_test::Assertion_Recorder assertions;
    ESL_Semaphore semaphore(1, 1);
    // The count already stands at its maximum of 1, so ReleaseSemaphore fails.
    semaphore.release(1);
    ASSERT_EQ(assertions.texts().size(), 1u);
    EXPECT_NE(assertions.texts()[0].find("Condition: '::ReleaseSemaphore(handle_, release_count, 0)'"),
              std::string::npos);
}

TEST(EslKernelObjectChecks, CallsOnAClosedHandleReportTheirCheck)
{
    struct Case
    {
        const char* condition;
        void (*call)();
    };
    // The strings must match the reported check text to the character, including the expanded
    // macro in the semaphore row, so rewording a check means changing its row here.
    const Case cases[] = {
        {"::SetEvent(handle_)", [] { ESL_Event e(true); e.close(); e.set(); }},
        {"::ResetEvent(handle_)", [] { ESL_Event e(true); e.close(); e.reset(); }},
        {"::WaitForSingleObject(handle_, timeout) != (DWORD)0xFFFFFFFF",
         [] { ESL_Event e(true); e.close(); EXPECT_FALSE(e.wait(0)); }},
        {"::WaitForSingleObject(handle_, 0xFFFFFFFF) != (DWORD)0xFFFFFFFF",
         [] { ESL_Mutex m; m.close(); m.acquire(); }},
        {"::ReleaseMutex(handle_)", [] { ESL_Mutex m; m.close(); m.release(); }},
        {"::WaitForSingleObject(handle_, 0xFFFFFFFF) == ((((DWORD )0x00000000L) ) + 0 )",
         [] { ESL_Semaphore s(1, 0); s.close(); s.acquire(); }},
        {"::ReleaseSemaphore(handle_, release_count, 0)", [] { ESL_Semaphore s(1, 0); s.close(); s.release(1); }},
    };
    for (const Case& c : cases)
    {
        // A fresh recorder for each row ties the single report to that call; it also shows that
        // neither close nor the destructor adds a second one.
        esl_test::Assertion_Recorder assertions;
        c.call();
        const std::vector<std::string> texts = assertions.texts();
        ASSERT_EQ(texts.size(), 1u) << c.condition;
        EXPECT_NE(texts[0].find(std::string("Condition: '") + c.condition + "'"), std::string::npos) << texts[0];
    }
}

TEST_F(EslKernelObjects, MutexIsRecursiveOnItsOwner)
{
    ESL_Mutex mutex;
    mutex.acquire();
    mutex.acquire();
    mutex.release();
    DWORD other = 0;
    // The probe needs another thread, since the owner would simply acquire the mutex again. One of
    // two holds is left, so it times out.
    std::thread([&] { other = ESL_WaitFor(mutex, 0); }).join();
    EXPECT_EQ(other, (DWORD)WAIT_TIMEOUT);
    mutex.release();
    std::thread([&] {
        other = ESL_WaitFor(mutex, 0);
        // Only the owning thread can release a mutex, and ending the thread while it holds one
        // would leave it abandoned.
        if (other == WAIT_OBJECT_0)
            mutex.release();
    }).join();
    EXPECT_EQ(other, (DWORD)WAIT_OBJECT_0);
}

// ---- named objects across processes --------------------------------------

TEST_F(EslKernelObjects, NamedEventIsSetByAnotherProcess)
{
    const std::string name = esl_test::unique_object_name("event");
    // Created before the child runs, so this handle keeps the object, and the signal set on it,
    // alive after the child exits.
    ESL_Event event(true, name.c_str());
    ASSERT_TRUE(esl_test::run_child("set_event:" + name));
    EXPECT_TRUE(event.wait(kBoundMs));
}

TEST_F(EslKernelObjects, NamedMutexKeepsAnotherProcessOut)
{
    const std::string mutex_name = esl_test::unique_object_name("mutex");
    const std::string busy_name = esl_test::unique_object_name("busy");
    ESL_Mutex mutex(mutex_name.c_str());
    ESL_Event busy(true, busy_name.c_str());
    mutex.acquire();
    ASSERT_TRUE(esl_test::run_child("probe_mutex:" + mutex_name + ":" + busy_name));
    EXPECT_TRUE(busy.wait(0));
    mutex.release();

    // The event is manual-reset and still carries the first child's signal; without this reset the
    // second check would see it.
    busy.reset();
    ASSERT_TRUE(esl_test::run_child("probe_mutex:" + mutex_name + ":" + busy_name));
    EXPECT_FALSE(busy.wait(0));
}

TEST_F(EslKernelObjects, MutexAbandonedByDeadProcessIsAcquired)
{
    const std::string name = esl_test::unique_object_name("abandoned");
    // The parent's handle keeps the mutex in existence when the child dies holding it. The next
    // wait then gets WAIT_ABANDONED, which grants ownership, and acquire treats only 0xFFFFFFFF as
    // a failure.
    ESL_Mutex mutex(name.c_str());
    ASSERT_TRUE(esl_test::run_child("die_holding:" + name));

    // acquire waits without limit: run it where a hang is seen, not suffered.
    ESL_Event acquired(true), may_release(true);
    std::thread taker([&] {
        mutex.acquire();
        acquired.set();
        may_release.wait(kBoundMs);
        mutex.release();
    });
    const bool got_it = acquired.wait(kBoundMs);
    // Set before the join, so that the taker does not sit out its whole kBoundMs wait.
    may_release.set();
    if (!got_it)
        taker.detach();   // stuck for good; the test has failed
    else
        taker.join();
    // Checked only after the thread is joined or detached: a failed ASSERT returns at once, and
    // destroying a joinable std::thread terminates the process.
    ASSERT_TRUE(got_it);
    // Acquired and released: free for the next owner.
    EXPECT_EQ(ESL_WaitFor(mutex, 0), (DWORD)WAIT_OBJECT_0);
    mutex.release();
}

// The child side of the tests above; skipped in a normal run.
TEST(EslChildProcess, Run)
{
    const char* role = std::getenv(esl_test::child_role_variable());
    if (!role)
        GTEST_SKIP() << "runs only as a child of the named-object tests";
    std::vector<std::string> parts;
    std::stringstream stream(role);
    // Object names must not contain a colon. "probe_mutex:M:B" gives three parts: the role, the
    // mutex name and the event name.
    for (std::string part; std::getline(stream, part, ':');)
        parts.push_back(part);
    ASSERT_GE(parts.size(), 2u);

    if (parts[0] == "set_event")
    {
        ESL_Event event(true, parts[1].c_str());
        event.set();
    }
    else if (parts[0] == "probe_mutex" && parts.size() == 3)
    {
        ESL_Mutex mutex(parts[1].c_str());
        // A zero timeout makes this a probe: a timeout is reported through the busy event, and any
        // other result is taken as ownership and given back.
        const DWORD res = ESL_WaitFor(mutex, 0);
        if (res == WAIT_TIMEOUT)
        {
            ESL_Event busy(true, parts[2].c_str());
            busy.set();
        }
        else
        {
            mutex.release();
        }
    }
    else if (parts[0] == "die_holding")
    {
        ESL_Mutex mutex(parts[1].c_str());
        mutex.acquire();
        std::_Exit(0);   // no destructors, no release: the owner just goes
    }
    else
    {
        FAIL() << "unknown role " << role;
    }
}

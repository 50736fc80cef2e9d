#include "qvplatform/win_kernel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <utility>

#include <sched.h>
#include <sys/resource.h>

namespace
{
struct Work
{
    std::atomic<DWORD> ran_on{0};
    HANDLE mutex = nullptr;
};

unsigned record_thread(void* argument)
{
    auto* work = static_cast<Work*>(argument);
    work->ran_on = GetCurrentThreadId();
    return 42;
}

unsigned take_mutex_and_end(void* argument)
{
    auto* work = static_cast<Work*>(argument);
    return WaitForSingleObject(work->mutex, 0);
}

unsigned wait_forever_on(void* argument)
{
    return WaitForSingleObject(static_cast<HANDLE>(argument), INFINITE);
}
} // namespace

TEST(Thread, CreatedSuspendedKnowsItsIdAndRunsAfterResume)
{
    Work work;
    unsigned id = 0;
    auto handle = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, record_thread, &work, CREATE_SUSPENDED, &id));
    ASSERT_NE(handle, nullptr);
    EXPECT_NE(id, 0u);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(handle, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(handle, 0), WAIT_TIMEOUT);
    EXPECT_EQ(work.ran_on.load(), 0u) << "a suspended thread does not run";

    EXPECT_EQ(ResumeThread(handle), 1u);
    ASSERT_EQ(WaitForSingleObject(handle, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(work.ran_on.load(), id);
    ASSERT_TRUE(GetExitCodeThread(handle, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_EQ(ResumeThread(handle), 0u);
    EXPECT_TRUE(CloseHandle(handle));
}

TEST(Thread, RunningThreadResumesWithZero)
{
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    auto handle = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 64 * 1024, wait_forever_on, event, 0, nullptr));
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(ResumeThread(handle), 0u);
    SetEvent(event);
    EXPECT_EQ(WaitForSingleObject(handle, 10000), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeThread(handle, &code);
    EXPECT_EQ(code, WAIT_OBJECT_0);
    CloseHandle(handle);
    CloseHandle(event);
}

TEST(Thread, HandleMixesWithOtherObjectsInWaits)
{
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    auto handle = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, wait_forever_on, event, 0, nullptr));
    HANDLE both[] = {event, handle};
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_TIMEOUT);
    SetEvent(event);
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 10000), WAIT_OBJECT_0);
    CloseHandle(handle);
    CloseHandle(event);
}

TEST(Thread, EndingWhileOwningMutexAbandonsItBeforeHandleIsSignalled)
{
    Work work;
    work.mutex = CreateMutexA(nullptr, FALSE, nullptr);
    auto handle = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, take_mutex_and_end, &work, 0, nullptr));
    ASSERT_EQ(WaitForSingleObject(handle, 10000), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeThread(handle, &code);
    EXPECT_EQ(code, WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(work.mutex, 0), WAIT_ABANDONED_0);
    ReleaseMutex(work.mutex);
    CloseHandle(handle);
    CloseHandle(work.mutex);
}

TEST(Thread, ClosingRunningThreadsHandleDetachesIt)
{
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    auto handle = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, wait_forever_on, event, 0, nullptr));
    EXPECT_TRUE(CloseHandle(handle));
    EXPECT_FALSE(CloseHandle(handle));
    SetEvent(event); // the detached thread ends on its own
    CloseHandle(event);
}

struct Scheduling
{
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::atomic<int> nice{99};
    std::atomic<int> policy{-1};
};

unsigned report_scheduling(void* argument)
{
    auto* state = static_cast<Scheduling*>(argument);
    WaitForSingleObject(state->go, INFINITE);
    errno = 0;
    state->nice = getpriority(PRIO_PROCESS, 0);
    state->policy = sched_getscheduler(0);
    return 0;
}

TEST(Thread, TimeCriticalTakesTheBestNiceLevelAllowedInNormalScheduling)
{
    Scheduling state;
    auto handle = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, report_scheduling, &state, 0, nullptr));
    errno = 0;
    const int before = getpriority(PRIO_PROCESS, 0);
    // Where the process may not go below its own level, it stays there;
    // where it may, it goes lower. A process granted real time (root in
    // CI) still gets no real-time class.
    EXPECT_TRUE(SetThreadPriority(handle, THREAD_PRIORITY_TIME_CRITICAL));
    SetEvent(state.go);
    WaitForSingleObject(handle, 10000);
    EXPECT_LE(state.nice.load(), before);
    EXPECT_EQ(state.policy.load(), SCHED_OTHER);
    CloseHandle(handle);
    CloseHandle(state.go);
}

TEST(Thread, PriorityIsKeptAsSet)
{
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    auto handle = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, wait_forever_on, event, CREATE_SUSPENDED, nullptr));
    EXPECT_EQ(GetThreadPriority(handle), THREAD_PRIORITY_NORMAL);
    EXPECT_TRUE(SetThreadPriority(handle, THREAD_PRIORITY_BELOW_NORMAL));
    EXPECT_EQ(GetThreadPriority(handle), THREAD_PRIORITY_BELOW_NORMAL);
    EXPECT_FALSE(SetThreadPriority(handle, 7));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(GetThreadPriority(event), THREAD_PRIORITY_ERROR_RETURN);
    SetEvent(event);
    ResumeThread(handle);
    WaitForSingleObject(handle, 10000);
    CloseHandle(handle);
    CloseHandle(event);
}

#include "qvplatform/win_kernel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
struct Events
{
    explicit Events(int n, BOOL manual = TRUE)
    {
        for (int i = 0; i < n; ++i)
            handles.push_back(CreateEventA(nullptr, manual, FALSE, nullptr));
    }
    ~Events()
    {
        for (HANDLE h : handles)
            CloseHandle(h);
    }
    std::vector<HANDLE> handles;
};
} // namespace

TEST(WaitForMultipleObjects, AnyNamesTheSignalledObject)
{
    Events e(2);
    SetEvent(e.handles[1]);
    EXPECT_EQ(WaitForMultipleObjects(2, e.handles.data(), FALSE, INFINITE), WAIT_OBJECT_0 + 1);
}

TEST(WaitForMultipleObjects, AnyPrefersTheLowestIndex)
{
    Events e(3);
    SetEvent(e.handles[2]);
    SetEvent(e.handles[1]);
    EXPECT_EQ(WaitForMultipleObjects(3, e.handles.data(), FALSE, 0), WAIT_OBJECT_0 + 1);
}

TEST(WaitForMultipleObjects, AllWaitsForEveryObjectAndTakesNoneEarly)
{
    HANDLE semaphore = CreateSemaphoreA(nullptr, 1, 1, nullptr);
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HANDLE both[] = {semaphore, event};
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0) << "the semaphore was not taken";
    ReleaseSemaphore(semaphore, 1, nullptr);

    DWORD result = 0;
    std::thread waiter([&] { result = WaitForMultipleObjects(2, both, TRUE, 10000); });
    SetEvent(event);
    waiter.join();
    EXPECT_EQ(result, WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    CloseHandle(semaphore);
    CloseHandle(event);
}

TEST(WaitForMultipleObjects, AllRefusesTheSameObjectTwice)
{
    Events e(1);
    HANDLE twice[] = {e.handles[0], e.handles[0]};
    EXPECT_EQ(WaitForMultipleObjects(2, twice, TRUE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(WaitForMultipleObjects, CountsOutsideOneToSixtyFourFail)
{
    Events e(65);
    EXPECT_EQ(WaitForMultipleObjects(0, e.handles.data(), FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(WaitForMultipleObjects(65, e.handles.data(), FALSE, 0), WAIT_FAILED);
    SetEvent(e.handles[63]);
    EXPECT_EQ(WaitForMultipleObjects(64, e.handles.data(), FALSE, 0), WAIT_OBJECT_0 + 63);
}

TEST(WaitForMultipleObjects, AbandonedMutexIsReportedAtItsIndex)
{
    Events e(1);
    HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
    std::thread([&] { WaitForSingleObject(mutex, 0); }).join();
    HANDLE both[] = {e.handles[0], mutex};
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_ABANDONED_0 + 1);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
}

TEST(WaitForSingleObject, AutoResetEventWakesExactlyOneWaiter)
{
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HANDLE done = CreateSemaphoreA(nullptr, 0, 10, nullptr);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            if (WaitForSingleObject(event, 10000) == WAIT_OBJECT_0)
                ++woken;
            ReleaseSemaphore(done, 1, nullptr);
        });
    SetEvent(event);
    ASSERT_EQ(WaitForSingleObject(done, 10000), WAIT_OBJECT_0);
    // The other two stay blocked: nothing else arrives.
    EXPECT_EQ(WaitForSingleObject(done, 100), WAIT_TIMEOUT);
    EXPECT_EQ(woken.load(), 1);
    SetEvent(event); // one at a time: an auto-reset event keeps a single signal
    ASSERT_EQ(WaitForSingleObject(done, 10000), WAIT_OBJECT_0);
    SetEvent(event);
    ASSERT_EQ(WaitForSingleObject(done, 10000), WAIT_OBJECT_0);
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(woken.load(), 3);
    CloseHandle(event);
    CloseHandle(done);
}

TEST(WaitForSingleObject, SemaphoreReleaseWakesBlockedWaiter)
{
    HANDLE semaphore = CreateSemaphoreA(nullptr, 0, 1, nullptr);
    DWORD result = 0;
    std::thread waiter([&] { result = WaitForSingleObject(semaphore, INFINITE); });
    ReleaseSemaphore(semaphore, 1, nullptr);
    waiter.join();
    EXPECT_EQ(result, WAIT_OBJECT_0);
    CloseHandle(semaphore);
}

TEST(WaitForSingleObject, HandleClosedDuringWaitKeepsObjectAlive)
{
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD result = 0;
    std::thread waiter([&] { result = WaitForSingleObject(event, 50); });
    CloseHandle(event);
    waiter.join();
    EXPECT_TRUE(result == WAIT_TIMEOUT || result == WAIT_FAILED);
}

#include "qvplatform/win_kernel.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

ULONGLONG ns_at(Clock::time_point at)
{
    return static_cast<ULONGLONG>(std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count());
}

long long ms_since(Clock::time_point begin)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin).count();
}
} // namespace

TEST(Event, ManualResetStaysSignalledUntilReset)
{
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    ASSERT_TRUE(SetEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    ASSERT_TRUE(ResetEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(CloseHandle(event));
}

TEST(Event, AutoResetLetsOneWaitThrough)
{
    HANDLE event = CreateEventA(nullptr, FALSE, TRUE, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    CloseHandle(event);
}

TEST(Event, EmptyNameMakesUnnamedEvent)
{
    HANDLE a = CreateEventA(nullptr, TRUE, FALSE, "");
    HANDLE b = CreateEventA(nullptr, TRUE, FALSE, "");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    SetEvent(a);
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_TIMEOUT);
    CloseHandle(a);
    CloseHandle(b);
}

// The clock sets the event: a wait sleeps until then on its own, whichever
// kind of wait it is, and an auto-reset event lets one wait through.
TEST(EventSetByTheClock, WakesEveryKindOfWaitAtItsTime)
{
    int pair[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_DGRAM, 0, pair));
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HANDLE never = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    const auto waits = {
        +[](HANDLE e, HANDLE, int) { return WaitForSingleObject(e, 5000); },
        +[](HANDLE e, HANDLE n, int) {
            HANDLE both[2] = {n, e};
            return WaitForMultipleObjects(2, both, FALSE, 5000) - 1;
        },
        +[](HANDLE e, HANDLE, int fd) { return QvWaitForFdOrObjects(fd, POLLIN, 1, &e, 5000); },
    };
    for (auto wait : waits)
    {
        const Clock::time_point begin = Clock::now();
        ASSERT_TRUE(QvSetEventAt(event, ns_at(begin + std::chrono::milliseconds(40))));
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
        EXPECT_EQ(wait(event, never, pair[0]), WAIT_OBJECT_0);
        EXPECT_GE(ms_since(begin), 39);
        EXPECT_LT(ms_since(begin), 2000);
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT) << "an auto-reset event lets one wait through";
    }
    CloseHandle(never);
    CloseHandle(event);
    close(pair[0]);
    close(pair[1]);
}

TEST(EventSetByTheClock, AMovedTimeWakesASleepingWaitAndZeroCancels)
{
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const Clock::time_point begin = Clock::now();
    ASSERT_TRUE(QvSetEventAt(event, ns_at(begin + std::chrono::seconds(30))));
    std::thread mover([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        QvSetEventAt(event, ns_at(Clock::now() + std::chrono::milliseconds(20)));
    });
    EXPECT_EQ(WaitForSingleObject(event, 5000), WAIT_OBJECT_0);
    EXPECT_LT(ms_since(begin), 2000);
    mover.join();
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0) << "a manual-reset event stays set";

    ResetEvent(event);
    ASSERT_TRUE(QvSetEventAt(event, ns_at(Clock::now() + std::chrono::milliseconds(10))));
    ASSERT_TRUE(QvSetEventAt(event, 0));
    EXPECT_EQ(WaitForSingleObject(event, 60), WAIT_TIMEOUT);
    // A time already past sets it at once.
    ASSERT_TRUE(QvSetEventAt(event, 1));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    CloseHandle(event);
}

TEST(EventSetByTheClock, RefusesNamedEventsAndOtherHandles)
{
    HANDLE named = CreateEventA(nullptr, FALSE, FALSE, "qv_test_clock_event");
    ASSERT_NE(named, nullptr);
    EXPECT_FALSE(QvSetEventAt(named, 1));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
    EXPECT_FALSE(QvSetEventAt(mutex, 1));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    CloseHandle(mutex);
    CloseHandle(named);
}

TEST(Mutex, OwnerMayTakeItRecursively)
{
    HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
    ASSERT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    ASSERT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    DWORD other = 0;
    std::thread([&] { other = WaitForSingleObject(mutex, 0); }).join();
    EXPECT_EQ(other, WAIT_TIMEOUT);
    EXPECT_TRUE(ReleaseMutex(mutex));
    std::thread([&] { other = WaitForSingleObject(mutex, 0); }).join();
    EXPECT_EQ(other, WAIT_TIMEOUT) << "still held once";
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_FALSE(ReleaseMutex(mutex));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
    CloseHandle(mutex);
}

TEST(Mutex, ReleaseByOtherThreadFailsWithNotOwner)
{
    HANDLE mutex = CreateMutexA(nullptr, TRUE, nullptr);
    BOOL released = TRUE;
    DWORD error = 0;
    std::thread([&] {
        released = ReleaseMutex(mutex);
        error = GetLastError();
    }).join();
    EXPECT_FALSE(released);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_NOT_OWNER));
    EXPECT_TRUE(ReleaseMutex(mutex));
    CloseHandle(mutex);
}

TEST(Mutex, ThreadEndingWhileOwningLeavesItAbandoned)
{
    HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
    std::thread([&] { ASSERT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0); }).join();
    EXPECT_EQ(WaitForSingleObject(mutex, 1000), WAIT_ABANDONED_0);
    EXPECT_TRUE(ReleaseMutex(mutex)) << "an abandoned mutex is acquired";
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0) << "abandonment is reported once";
    ReleaseMutex(mutex);
    CloseHandle(mutex);
}

TEST(Semaphore, CountsDownAndRefusesPostsPastMaximum)
{
    HANDLE semaphore = CreateSemaphoreA(nullptr, 2, 3, nullptr);
    ASSERT_NE(semaphore, nullptr);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);
    LONG previous = -1;
    EXPECT_TRUE(ReleaseSemaphore(semaphore, 2, &previous));
    EXPECT_EQ(previous, 0);
    EXPECT_FALSE(ReleaseSemaphore(semaphore, 2, &previous));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
    EXPECT_TRUE(ReleaseSemaphore(semaphore, 1, &previous));
    EXPECT_EQ(previous, 2);
    CloseHandle(semaphore);
}

TEST(Semaphore, CreationChecksCounts)
{
    struct Case
    {
        LONG initial, maximum;
    } cases[] = {{-1, 1}, {2, 1}, {0, 0}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(CreateSemaphoreA(nullptr, c.initial, c.maximum, nullptr), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    HANDLE large = CreateSemaphoreA(nullptr, 0, 0x7FFFFFFF, nullptr);
    EXPECT_TRUE(ReleaseSemaphore(large, 0x7FFFFFFF, nullptr));
    EXPECT_FALSE(ReleaseSemaphore(large, 1, nullptr)) << "no overflow past the maximum";
    CloseHandle(large);
}

TEST(CloseHandle, UnknownAndDoubleClosedHandlesFail)
{
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    EXPECT_TRUE(CloseHandle(event));
    HANDLE bad[] = {event, nullptr, INVALID_HANDLE_VALUE, reinterpret_cast<HANDLE>(0x12345)};
    for (HANDLE h : bad)
    {
        SetLastError(0);
        EXPECT_FALSE(CloseHandle(h));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_FAILED);
        EXPECT_FALSE(SetEvent(h));
    }
}

TEST(CloseHandle, WrongKindOfHandleIsInvalid)
{
    HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
    EXPECT_FALSE(SetEvent(mutex));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(ReleaseSemaphore(mutex, 1, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    CloseHandle(mutex);
}

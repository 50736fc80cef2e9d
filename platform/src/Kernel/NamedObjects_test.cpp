#include "qvplatform/win_kernel.h"

#include "testing/PlatformTestSupport.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <thread>
#include <vector>

namespace
{
class NamedObjects : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { qvtest::use_private_named_objects(); }
};
} // namespace

TEST_F(NamedObjects, CreatingExistingNameOpensSameObject)
{
    const std::string name = qvtest::unique_name("event");
    HANDLE first = CreateEventA(nullptr, TRUE, FALSE, name.c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    HANDLE second = CreateEventA(nullptr, FALSE, TRUE, name.c_str());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_NE(first, second);
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_TIMEOUT) << "the initial state of an open is ignored";
    SetEvent(first);
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0) << "still manual reset";
    CloseHandle(first);
    CloseHandle(second);
}

TEST_F(NamedObjects, NameIsFreedWithItsLastHandle)
{
    const std::string name = qvtest::unique_name("gone");
    HANDLE first = CreateEventA(nullptr, TRUE, TRUE, name.c_str());
    CloseHandle(first);
    HANDLE again = CreateEventA(nullptr, TRUE, FALSE, name.c_str());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(WaitForSingleObject(again, 0), WAIT_TIMEOUT);
    CloseHandle(again);
}

TEST_F(NamedObjects, NameOfAnotherKindIsInvalidHandle)
{
    const std::string name = qvtest::unique_name("kind");
    HANDLE mutex = CreateMutexA(nullptr, FALSE, name.c_str());
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(CreateEventA(nullptr, TRUE, FALSE, name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(CreateSemaphoreA(nullptr, 0, 1, name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    CloseHandle(mutex);
}

TEST_F(NamedObjects, MutexIsRecursiveAndOwnedPerThread)
{
    const std::string name = qvtest::unique_name("mutex");
    HANDLE mutex = CreateMutexA(nullptr, TRUE, name.c_str());
    HANDLE other = CreateMutexA(nullptr, TRUE, name.c_str()); // owner argument ignored: exists
    EXPECT_EQ(WaitForSingleObject(other, 0), WAIT_OBJECT_0);
    DWORD result = 0;
    BOOL released = TRUE;
    std::thread([&] {
        result = WaitForSingleObject(mutex, 0);
        released = ReleaseMutex(mutex);
    }).join();
    EXPECT_EQ(result, WAIT_TIMEOUT);
    EXPECT_FALSE(released);
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_TRUE(ReleaseMutex(other));
    EXPECT_FALSE(ReleaseMutex(mutex));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
    std::thread([&] { result = WaitForSingleObject(mutex, 0); }).join();
    EXPECT_EQ(result, WAIT_OBJECT_0) << "free now; the thread ended owning it";
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_ABANDONED_0);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
    CloseHandle(other);
}

TEST_F(NamedObjects, SemaphoreKeepsCountsAndMaximum)
{
    const std::string name = qvtest::unique_name("semaphore");
    HANDLE semaphore = CreateSemaphoreA(nullptr, 1, 2, name.c_str());
    HANDLE same = CreateSemaphoreA(nullptr, 0, 9, name.c_str());
    LONG previous = -1;
    EXPECT_TRUE(ReleaseSemaphore(same, 1, &previous));
    EXPECT_EQ(previous, 1);
    EXPECT_FALSE(ReleaseSemaphore(same, 1, &previous));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
    HANDLE both[] = {semaphore, same};
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_TIMEOUT);
    CloseHandle(semaphore);
    CloseHandle(same);
}

TEST_F(NamedObjects, WaitMixingNamedAndUnnamedWakesOnEither)
{
    HANDLE named = CreateEventA(nullptr, FALSE, FALSE, qvtest::unique_name("mixed").c_str());
    HANDLE local = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HANDLE both[] = {named, local};
    DWORD result = 0;
    std::thread waiter([&] { result = WaitForMultipleObjects(2, both, FALSE, 10000); });
    SetEvent(local);
    waiter.join();
    EXPECT_EQ(result, WAIT_OBJECT_0 + 1);
    std::thread waiter_all([&] { result = WaitForMultipleObjects(2, both, TRUE, 10000); });
    SetEvent(named);
    SetEvent(local);
    waiter_all.join();
    EXPECT_EQ(result, WAIT_OBJECT_0);
    CloseHandle(named);
    CloseHandle(local);
}

TEST_F(NamedObjects, EventSetInChildProcessWakesWaiter)
{
    const std::string name = qvtest::unique_name("child-event");
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, name.c_str());
    DWORD result = 0;
    std::thread waiter([&] { result = WaitForSingleObject(event, 10000); });
    EXPECT_EQ(qvtest::run_helper({"set-event", name}), 0);
    waiter.join();
    EXPECT_EQ(result, WAIT_OBJECT_0);
    CloseHandle(event);
}

TEST_F(NamedObjects, MutexOfDeadChildProcessIsAbandoned)
{
    const std::string name = qvtest::unique_name("child-mutex");
    HANDLE mutex = CreateMutexA(nullptr, FALSE, name.c_str());
    ASSERT_EQ(qvtest::run_helper({"die-owning-mutex", name}), 0);
    EXPECT_EQ(WaitForSingleObject(mutex, 10000), WAIT_ABANDONED_0);
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
}

// A thread waiting only for named objects that have no owner (events,
// semaphores) sleeps until they change instead of waking every tenth of a
// second to look for a dead owner; a program's idle threads wait so for
// its whole life.
TEST_F(NamedObjects, WaitWithoutNamedMutexSleepsUntilChange)
{
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, qvtest::unique_name("quiet-event").c_str());
    HANDLE semaphore = CreateSemaphoreA(nullptr, 0, 1, qvtest::unique_name("quiet-semaphore").c_str());
    HANDLE local = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    ASSERT_NE(semaphore, nullptr);
    const struct
    {
        const char* what;
        std::vector<HANDLE> handles;
    } cases[] = {{"named event", {event}}, {"named semaphore", {semaphore}}, {"named and local", {event, local}}};
    for (const auto& c : cases)
    {
        long switches = -1;
        DWORD result = 0;
        std::thread waiter([&] {
            rusage before{}, after{};
            getrusage(RUSAGE_THREAD, &before);
            result = WaitForMultipleObjects(static_cast<DWORD>(c.handles.size()), c.handles.data(), FALSE, 1500);
            getrusage(RUSAGE_THREAD, &after);
            switches = after.ru_nvcsw - before.ru_nvcsw;
        });
        waiter.join();
        EXPECT_EQ(result, static_cast<DWORD>(WAIT_TIMEOUT)) << c.what;
        // One sleep to the deadline, one look on the way; every 100 ms
        // would be 15.
        EXPECT_LE(switches, 4) << c.what;
        EXPECT_GE(switches, 1) << c.what;
    }
    CloseHandle(event);
    CloseHandle(semaphore);
    CloseHandle(local);
}

TEST_F(NamedObjects, OverlongNameIsRefused)
{
    const std::string name(MAX_PATH + 1, 'n');
    EXPECT_EQ(CreateEventA(nullptr, TRUE, FALSE, name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
}

TEST_F(NamedObjects, MappingIsSharedByNameAndStartsZero)
{
    const std::string name = qvtest::unique_name("mapping");
    HANDLE first = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4, name.c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    auto* word = static_cast<volatile unsigned*>(MapViewOfFile(first, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(word, nullptr);
    EXPECT_EQ(*word, 0u);
    ASSERT_EQ(qvtest::run_helper({"write-mapping", name, "41234"}), 0);
    EXPECT_EQ(*word, 41234u) << "the child wrote through its own view";

    HANDLE second = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4, name.c_str());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    CloseHandle(second);
    // The view keeps the mapping after its last handle went.
    CloseHandle(first);
    HANDLE again = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4, name.c_str());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_TRUE(UnmapViewOfFile(const_cast<unsigned*>(word)));
    EXPECT_FALSE(UnmapViewOfFile(const_cast<unsigned*>(word)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
    CloseHandle(again);
    HANDLE fresh = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4, name.c_str());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    auto* zero = static_cast<unsigned*>(MapViewOfFile(fresh, FILE_MAP_ALL_ACCESS, 0, 0, 4));
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(*zero, 0u) << "a new mapping of a reused name starts zero";
    UnmapViewOfFile(zero);
    CloseHandle(fresh);
}

TEST_F(NamedObjects, MappingOutsideTheSmallNamedFormIsRefused)
{
    const std::string name = qvtest::unique_name("mapping-form");
    struct Case
    {
        HANDLE file;
        DWORD size;
        const char* name;
        DWORD error;
    } cases[] = {
        {INVALID_HANDLE_VALUE, 4, nullptr, ERROR_NOT_SUPPORTED},
        {nullptr, 4, name.c_str(), ERROR_NOT_SUPPORTED},
        {INVALID_HANDLE_VALUE, 0, name.c_str(), ERROR_INVALID_PARAMETER},
        {INVALID_HANDLE_VALUE, 17, name.c_str(), ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(CreateFileMappingA(c.file, nullptr, PAGE_READWRITE, 0, c.size, c.name), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(c.error)) << c.size;
    }
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4, name.c_str());
    EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 8), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    EXPECT_EQ(MapViewOfFile(event, FILE_MAP_ALL_ACCESS, 0, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    CloseHandle(event);
    CloseHandle(mapping);
}

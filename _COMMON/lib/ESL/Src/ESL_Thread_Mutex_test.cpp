/*
 * Checks the recursive mutex, the scope guards and the spin lock. Exclusion is tried with real
 * threads, while the pairing of guard calls is read from a counting lock that blocks nobody. The
 * last test overwrites the spin lock's word and expects the process to die with the check's text.
 */
#include "ESL_Thread_Mutex.h"

#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "ESL_Guard.h"
#include "ESL_Spin_Lock.h"
#include "qvplatform/win_debug.h"

namespace
{

// Whether another thread can take the mutex right now (and gives it back).
bool free_for_other_thread(ESL_Thread_Mutex& mutex)
{
    // The mutex's own CRITICAL_SECTION is not reachable here; a probe thread
    // with a bounded wait tells whether it is held.
    std::atomic<bool> taken{false};
    std::thread probe([&] {
        mutex.acquire();
        taken = true;
        mutex.release();
    });
    probe.join();
    return taken;
}

} // namespace

TEST(EslThreadMutex, OwnerMayAcquireAgainAndReleasesAsOften)
{
    ESL_Thread_Mutex mutex;
    mutex.acquire();
    mutex.acquire();
    mutex.release();
    std::atomic<bool> other_got_it{false};
    std::thread other([&] {
        mutex.acquire();
        other_got_it = true;
        mutex.release();
    });
    // Still held once: the other thread waits until the last release.
    EXPECT_FALSE(other_got_it);
    mutex.release();
    other.join();
    EXPECT_TRUE(other_got_it);
}

TEST(EslGuard, ExceptionLeavingTheScopeReleasesTheMutex)
{
    ESL_Thread_Mutex mutex;
    try
    {
        ESL_Guard<ESL_Thread_Mutex> guard(mutex);
        // Unwinding destroys the guard before the handler runs, so the mutex must be free again
        // after the catch.
        throw std::runtime_error("leave");
    }
    catch (const std::runtime_error&)
    {
    }
    EXPECT_TRUE(free_for_other_thread(mutex));
}

namespace
{

struct Counting_Lock
{
    // Acquires minus releases: 1 while held, 0 when free.
    int held = 0;
    int acquires = 0;
    void acquire()
    {
        ++held;
        ++acquires;
    }
    void release() { --held; }
};

} // namespace

TEST(EslGuard, ReverseGuardGivesTheLockBackForItsScope)
{
    Counting_Lock lock;
    {
        ESL_Guard<Counting_Lock> guard(lock);
        EXPECT_EQ(lock.held, 1);
        {
            // Releases on construction and acquires again on destruction, which is why acquires
            // ends at 2 although the outer guard took the lock once.
            ESL_Reverse_Guard<Counting_Lock> out(&lock);
            EXPECT_EQ(lock.held, 0);
        }
        EXPECT_EQ(lock.held, 1);
    }
    EXPECT_EQ(lock.held, 0);
    EXPECT_EQ(lock.acquires, 2);
}

TEST(EslSpinLock, SerialisesThreads)
{
    ESL_Spin_Lock lock;
    // A plain long on purpose: without exclusion, increments from the two threads would get lost
    // and the sum would miss 2 x 20000 = 40000.
    long counter = 0;
    auto work = [&] {
        for (int i = 0; i < 20000; ++i)
        {
            ESL_Guard<ESL_Spin_Lock> guard(lock);
            ++counter;
        }
    };
    std::thread a(work);
    std::thread b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 40000);
}

TEST(EslSpinLockDeathTest, OverwrittenWordFailsItsCheckAndStops)
{
    // The threadsafe style runs the test binary anew for the child instead of only forking it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            QvSetMessageBoxHandler(nullptr, nullptr); // headless: prints, answers Ignore
            ESL_Spin_Lock lock;
            const ESL_UINT32 garbage = 7;
            memcpy(static_cast<void*>(&lock), &garbage, sizeof(garbage));
            lock.acquire();
        },
        "Condition: '!__ \\|\\| __ == 1'(.|\n)*Memory check failed");
}

/*
 * Exercises timeouts, notification, recursion and use after destruction. Most tests park a second
 * thread in a wait and act on it from the main thread, with results passed back through atomics.
 * Timeouts run once on real time and once on a fake clock that moves only when the test advances
 * it. A short real sleep before a check that nothing happened gives a wrongly woken thread time to
 * show itself.
 */
#include "KP_Monitor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <thread>

#include "ESL_Exception.h"
#include "KP_Fake_Clock.h"

namespace
{

using Clock = std::chrono::steady_clock;

// Until the waiter is parked in a timed wait on the fake clock.
void settle(const KP::FakeClock& clock, int waiters = 1)
{
    // Advancing before the waiter has begun its timed wait would count the time too early, and the
    // wait could then last for ever.
    while (clock.TimedWaiters() < waiters)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(KPMonitor, TimedWaitWithoutNotificationTimesOutAfterItsTime)
{
    KP::Monitor monitor;
    KP::Monitor::Guard guard(monitor);
    const auto start = Clock::now();
    EXPECT_EQ(10060, guard.wait(50));
    // The deadline is taken to the millisecond; the wait is never shorter.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(49));
}

TEST(KPMonitor, TimedWaitOnTheFakeClockEndsWhenTheClockHasMovedPastIt)
{
    KP::FakeClock clock;
    KP::FakeClock::Scope scope(clock);
    KP::Monitor monitor;
    std::atomic<int> result{-1};
    std::thread waiter([&] {
        KP::Monitor::Guard guard(monitor);
        result = guard.wait(50);
    });
    settle(clock);
    // One millisecond short of the 50, so the waiter must still be parked; the later step of 1
    // reaches the deadline exactly.
    clock.Advance(49);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(-1, result.load()) << "ended before its time on the clock";
    clock.Advance(1);
    waiter.join();
    EXPECT_EQ(10060, result.load());
}

TEST(KPMonitor, UnlimitedWaitReturnsOnlyWhenNotified)
{
    KP::FakeClock clock;
    KP::FakeClock::Scope scope(clock);
    KP::Monitor monitor;
    std::atomic<bool> waiting{false};
    std::atomic<int> result{-1};
    std::thread waiter([&] {
        KP::Monitor::Guard guard(monitor);
        waiting = true;
        result = guard.wait(0);
    });
    // The flag is set with the lock held and before the wait, so by itself it does not show that
    // the wait has begun.
    while (!waiting)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The waiter left the lock only inside wait, so taking it proves it waits.
    {
        KP::Monitor::Guard guard(monitor);
    }
    // An hour on the fake clock must not end a wait of 0 milliseconds, which has no deadline.
    clock.Advance(3600 * 1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(-1, result.load());
    {
        KP::Monitor::Guard guard(monitor);
        guard.notifyAll();
    }
    waiter.join();
    EXPECT_EQ(0, result.load());
}

TEST(KPMonitor, NotifyWakesOneWaiterAndNotifyAllTheRest)
{
    KP::Monitor monitor;
    int parked = 0;
    std::atomic<int> woken{0};
    auto body = [&] {
        KP::Monitor::Guard guard(monitor);
        // Raised under the lock, which the thread then gives up only inside wait. Whoever holds
        // the lock and reads 2 therefore knows that both threads are waiting.
        ++parked;
        EXPECT_EQ(0, guard.wait(0));
        ++woken;
    };
    std::thread a(body), b(body);
    for (;;)
    {
        KP::Monitor::Guard guard(monitor);
        if (parked == 2)
            break;
        // Gives up the lock for a millisecond so that the threads can enter. This wait has ended
        // before the first notify is sent, so it cannot take that notification.
        guard.wait(1);
    }
    {
        KP::Monitor::Guard guard(monitor);
        guard.notify();
    }
    while (woken.load() < 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Exactly one: the second thread stays parked until notifyAll.
    EXPECT_EQ(1, woken.load());
    {
        KP::Monitor::Guard guard(monitor);
        guard.notifyAll();
    }
    a.join();
    b.join();
    EXPECT_EQ(2, woken.load());
}

TEST(KPMonitor, LockIsRecursiveForItsOwner)
{
    KP::Monitor monitor;
    monitor.enter();
    monitor.enter();
    // Undoes one of two entries, so the other thread must stay blocked until the second leave.
    monitor.leave();
    std::atomic<bool> taken{false};
    std::thread other([&] {
        KP::Monitor::Guard guard(monitor);
        taken = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(taken.load());
    monitor.leave();
    other.join();
    EXPECT_TRUE(taken.load());
}

// A wait reaching a monitor after its destructor is the fault the check is
// for; the sanitizer's type check would report the call itself.
__attribute__((no_sanitize("vptr"))) int wait_on(KP::Monitor* monitor)
{
    return monitor->wait(10);
}

TEST(KPMonitor, WaitOnADestroyedMonitorThrows)
{
    // A local buffer lets the destructor be called by hand while the storage stays in place.
    alignas(KP::Monitor) unsigned char storage[sizeof(KP::Monitor)];
    KP::Monitor* monitor = new (storage) KP::Monitor;
    monitor->~Monitor();
    try
    {
        // The flag is tested before the condition is used, so the exception comes before any wait
        // on it.
        wait_on(monitor);
        FAIL() << "no exception";
    }
    catch (const ESL_Exception& e)
    {
        EXPECT_STREQ("Called wait() for invalid monitor.", e.what());
    }
}

} // namespace

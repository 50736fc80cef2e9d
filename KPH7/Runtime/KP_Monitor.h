#pragma once

// KP::Monitor: the engine's lock with wait and notify, which almost every
// shared engine object derives from or contains.
//
//   KP::Monitor::Guard guard(monitor);
//   while (!ready)
//       if (guard.wait(100) == 10060) break;
//
// The lock is recursive, but wait gives up only one level of it: wait with
// the monitor entered once. Every operation but enter expects the caller
// to hold the lock. A notification with no waiter is lost, so waiters test
// their condition under the lock before they wait. Waits run on the engine
// clock (KP_Clock.h). Destroying a monitor while a thread waits on it is an
// assertion of the foundation library.

#include <atomic>

#include "ESL_Condition.h"
#include "ESL_Config.h"

namespace KP
{

class Monitor
{
public:
    // The result of a wait that timed out (WSAETIMEDOUT).
    static constexpr int TimedOut = 10060;

    Monitor() = default;
    virtual ~Monitor();

    Monitor(const Monitor&) = delete;
    Monitor& operator=(const Monitor&) = delete;

    void enter();
    void leave();

    // 0: notified; 10060: the milliseconds passed first. 0 milliseconds
    // waits until notified. Throws ESL_Exception on a destroyed monitor.
    int wait(ESL_UINT32 milliseconds);
    // Wakes the longest-waiting thread, if any.
    void notify();
    void notifyAll();

    // Holds the monitor for its scope.
    class Guard final
    {
    public:
        explicit Guard(Monitor& monitor) : monitor_(monitor) { monitor_.enter(); }
        ~Guard() { monitor_.leave(); }

        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

        int wait(ESL_UINT32 milliseconds) { return monitor_.wait(milliseconds); }
        void notify() { monitor_.notify(); }
        void notifyAll() { monitor_.notifyAll(); }

    private:
        Monitor& monitor_;
    };

private:
    ESL_Condition condition_;
    std::atomic<ESL_UINT32> notifications_{0};   // changed with the lock held
    // Set by the destructor; atomic so that the store survives as the
    // object's last act.
    std::atomic<bool> invalid_{false};
};

} // namespace KP

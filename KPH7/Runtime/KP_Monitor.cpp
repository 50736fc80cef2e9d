/*
 * Uses one condition object both as the lock and for waiting, and leaves the timing of waits to
 * the installed clock. Notifying raises a counter before it signals the condition.
 */
#include "KP_Monitor.h"

#include "ESL_Exception.h"
#include "KP_Clock.h"

namespace KP
{

Monitor::~Monitor()
{
    invalid_.store(true);
}

void Monitor::enter()
{
    condition_.acquire();
}

void Monitor::leave()
{
    condition_.release();
}

int Monitor::wait(ESL_UINT32 milliseconds)
{
    if (invalid_.load())
        throw ESL_Exception("Called wait() for invalid monitor.");
    return GetClock().Wait(condition_, milliseconds, notifications_);
}

void Monitor::notify()
{
    // Relaxed order is enough because the caller's lock already orders the changes.
    notifications_.fetch_add(1, std::memory_order_relaxed);
    condition_.notify();
}

void Monitor::notifyAll()
{
    notifications_.fetch_add(1, std::memory_order_relaxed);
    condition_.notify_all();
}

} // namespace KP

#include "Stream_Stop_Signal.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

void Stream_Stop_Signal::reset()
{
    word_.store(0, std::memory_order_release);
}

void Stream_Stop_Signal::raise()
{
    word_.store(1, std::memory_order_release);
    syscall(SYS_futex, &word_, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

bool Stream_Stop_Signal::raised() const
{
    return word_.load(std::memory_order_acquire) != 0;
}

bool Stream_Stop_Signal::sleep_until(Clock::time_point deadline)
{
    const long long ns = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count();
    timespec at{};
    at.tv_sec = static_cast<time_t>(ns / 1000000000);
    at.tv_nsec = static_cast<long>(ns % 1000000000);
    // The steady clock is CLOCK_MONOTONIC, which FUTEX_WAIT_BITSET's
    // absolute time is on; a time already past returns at once. Early
    // returns (a signal) sleep again.
    while (!raised())
    {
        const long rc = syscall(SYS_futex, &word_, FUTEX_WAIT_BITSET_PRIVATE, 0, &at, nullptr,
                                FUTEX_BITSET_MATCH_ANY);
        if (rc < 0 && errno == ETIMEDOUT)
            return raised();
    }
    return true;
}

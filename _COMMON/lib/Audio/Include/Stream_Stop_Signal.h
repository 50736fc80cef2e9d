#pragma once

// A paced thread's sleep that a stop cuts short: a stream thread's, and the
// engine's audio thread while the capture clock sets its frames' times.
// One futex word: a sleep to the next period's time costs one system call,
// and stop() one more; a mutex and condition variable cost every period a
// second call for the mutex the wait took back.

#include <atomic>
#include <chrono>
#include <cstdint>

class Stream_Stop_Signal final
{
public:
    using Clock = std::chrono::steady_clock;

    // Clears an earlier stop, before the thread starts.
    void reset();
    // Ends every sleep now and each later one at once, until reset().
    void raise();
    bool raised() const;
    // Sleeps until the deadline; true when raise() came first.
    bool sleep_until(Clock::time_point deadline);

private:
    std::atomic<uint32_t> word_{0};
};

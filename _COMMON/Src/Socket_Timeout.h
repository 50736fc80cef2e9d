#pragma once

// The calling thread's socket time-out in milliseconds; -1 (the start value
// of every thread) waits without limit. Socket operations given a time-out
// of -1 use it. Kept per thread, so one thread's guard never changes
// another thread's waits. The store is a singleton of the object manager,
// created on first use.

#include "ESL_Config.h"

class Socket_Timeout final
{
public:
    static ESL_INT32 get();
    static void set(ESL_INT32 timeout_ms);

    ESL_INT32 value = -1; // one per thread, in the store
};

// Sets the calling thread's time-out to seconds * 1000 for its scope and
// restores the previous value at its end (nested guards unwind in reverse).
class Socket_Timeout_Guard final
{
public:
    explicit Socket_Timeout_Guard(ESL_INT32 seconds);
    ~Socket_Timeout_Guard();

    Socket_Timeout_Guard(const Socket_Timeout_Guard&) = delete;
    Socket_Timeout_Guard& operator=(const Socket_Timeout_Guard&) = delete;

private:
    ESL_INT32 saved_;
};

#pragma once

// Private: the count behind QvSocketSystemCalls. Every system call of the
// socket layer and of the descriptor waits adds one, next to the call.

#include <atomic>
#include <cstdint>

namespace qvkernel
{

extern std::atomic<uint64_t> socket_system_calls;

inline void count_socket_call()
{
    socket_system_calls.fetch_add(1, std::memory_order_relaxed);
}

} // namespace qvkernel

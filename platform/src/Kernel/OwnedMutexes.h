#pragma once

// Private: the mutexes the calling thread owns, so that they can be
// abandoned when it ends (a thread made by _beginthreadex abandons them just
// before its handle is signalled; any other thread when its thread-local
// storage is destroyed).
//
// The lists are per thread and touched only by their own thread.

#include <cstdint>
#include <memory>

namespace qvkernel
{

class LocalMutex;

// Kernel lock held.
void note_owned_local(const std::shared_ptr<LocalMutex>& mutex);
void note_released_local(const LocalMutex* mutex);
// Named table lock held.
void note_owned_named(uint32_t index, uint64_t id);
void note_released_named(uint32_t index, uint64_t id);

// Called on the ending thread with no lock held.
void abandon_owned_mutexes();

} // namespace qvkernel

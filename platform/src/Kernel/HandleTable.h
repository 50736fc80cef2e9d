#pragma once

// Private: the process's table of kernel handles.
//
// A handle is a small number (below 2^31, a multiple of 4) that names one
// object; values are not reused until the counter wraps, so a closed or
// forged handle is found missing instead of reaching another object. Every
// operation needs the kernel lock held.

#include "KernelObject.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <unordered_map>

namespace qvkernel
{

class HandleTable final
{
public:
    static HandleTable& instance();

    // Null when the table is full.
    HANDLE insert(std::shared_ptr<KernelObject> object);
    // Null for an unknown handle.
    std::shared_ptr<KernelObject> find(HANDLE handle) const;
    // Takes the handle out; null for an unknown handle. The caller drops the
    // returned reference after releasing the kernel lock (a named object's
    // destructor takes the named table's lock).
    std::shared_ptr<KernelObject> remove(HANDLE handle);
    // How many handles were taken out so far. Any thread may read it
    // without the kernel lock: an object found by its handle before stays
    // the handle's object while the count has not changed.
    uint64_t removals() const { return removals_.load(std::memory_order_acquire); }

private:
    HandleTable() = default;

    std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> objects_;
    uintptr_t next_ = 0x100;
    std::atomic<uint64_t> removals_{0};
};

// Kernel lock held: the object of a handle, or null with the last error set
// to ERROR_INVALID_HANDLE.
std::shared_ptr<KernelObject> object_of(HANDLE handle);

} // namespace qvkernel

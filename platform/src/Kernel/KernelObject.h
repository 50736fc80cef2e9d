#pragma once

// Private to the system library: the in-process side of every waitable
// kernel object (events, mutexes, semaphores, threads, and the local proxies
// of named objects).
//
// Locking: one process-wide kernel lock guards the handle table, the state
// of every in-process object and every waiter list. Named objects keep their
// state in the shared table and are guarded by its lock as well; whoever
// needs both takes the kernel lock first, then the table's lock.

#include "qvplatform/win_types.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <memory>
#include <mutex>
#include <vector>

namespace qvkernel
{

// The one lock over in-process kernel state. Futex wakes asked for while it
// is held go out when it is released: a thread woken at once would run into
// the lock its waker still holds (and, on a busy core, preempt the waker to
// do so), costing every wake two more switches.
class KernelLock
{
public:
    void lock() { mutex_.lock(); }
    bool try_lock() { return mutex_.try_lock(); }
    void unlock();

    // Lock held: wakes one thread sleeping on the word once the lock is
    // released. The word may be gone by then (its waiter saw it set, took
    // the lock and left): a futex wake on memory no longer in use is
    // harmless, and every futex sleeper re-checks its condition.
    void wake_after_unlock(std::atomic<uint32_t>* word);

private:
    static constexpr size_t in_place = 16;
    std::mutex mutex_;
    std::atomic<uint32_t>* pending_[in_place] = {};
    size_t pending_count_ = 0;
    std::vector<std::atomic<uint32_t>*> more_pending_;
};

// Never destroyed, so threads that end during process exit can still take
// it.
KernelLock& kernel_lock();

// The thread on whose behalf a wait or release runs.
struct Caller
{
    DWORD thread_id;
};
Caller current_caller();

// Something blocked in a wait. wake() is called with the kernel lock held
// whenever an object it waits on may have become acquirable; the waiter
// re-checks, so spurious wakes are harmless.
class Waiter
{
public:
    virtual void wake() = 0;

protected:
    ~Waiter() = default;
};

enum class ObjectKind
{
    event,
    mutex,
    semaphore,
    thread,
    mapping,
};

class KernelObject : public std::enable_shared_from_this<KernelObject>
{
public:
    explicit KernelObject(ObjectKind kind) : kind_(kind) {}
    virtual ~KernelObject() = default;
    KernelObject(const KernelObject&) = delete;
    KernelObject& operator=(const KernelObject&) = delete;

    ObjectKind kind() const { return kind_; }
    virtual bool is_named() const { return false; }

    // Both are called with the kernel lock held, and for a named object with
    // the named table's lock held too.
    // ready: a wait by the caller would be satisfied now.
    virtual bool ready(const Caller& caller) = 0;
    // acquire: takes the object for the caller after ready() said yes
    // (resets an auto-reset event, counts a semaphore down, owns a mutex).
    // Returns true when a mutex was abandoned by its previous owner.
    virtual bool acquire(const Caller& caller) = 0;
    // Kernel lock held: a time at which the object becomes ready by itself
    // (an event set by the clock), which a wait on it must wake for.
    virtual std::optional<std::chrono::steady_clock::time_point> due() const { return std::nullopt; }

    // Kernel lock held. Named objects are woken through the shared table
    // and ignore these.
    void add_waiter(Waiter* waiter);
    void remove_waiter(Waiter* waiter);

protected:
    // Kernel lock held: tells every waiter to re-check.
    void wake_waiters();

private:
    const ObjectKind kind_;
    std::vector<Waiter*> waiters_;
};

} // namespace qvkernel

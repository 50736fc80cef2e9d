// WaitForSingleObject, WaitForMultipleObjects and the wait that combines a
// file descriptor with objects.
//
// A wait checks its objects under the kernel lock (and the named table's
// lock when named objects take part), so a wait for all acquires all of them
// in one step or none. When nothing is ready it registers one waiter on its
// in-process objects and sleeps:
// - in-process objects only: on the waiter's futex word, outside the kernel
//   lock, woken once its waker released that lock (KernelLock);
// - named objects too: on the named table's futex word, which every change
//   of a named object moves and in-process objects of this wait move as
//   well; re-checked at least every k_named_recheck to notice dead owners
//   (without a named mutex, whose owner could die, every
//   k_named_unowned_recheck);
// - with a file descriptor: in poll() on the descriptor and the thread's
//   eventfd, which in-process objects write to; named objects are then
//   re-checked every k_fd_named_recheck.

#include "qvplatform/win_kernel.h"

#include "HandleTable.h"
#include "KernelObject.h"
#include "NamedObjectTable.h"
#include "SocketCalls.h"

#include <errno.h>
#include <linux/futex.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <vector>

using namespace qvkernel;
using Clock = std::chrono::steady_clock;

namespace
{
constexpr std::chrono::milliseconds k_named_recheck{100};
// A wait with no named mutex has no owner that can die: its objects'
// changes wake it; the rare look covers a process that died between a
// change and its wake.
constexpr std::chrono::milliseconds k_named_unowned_recheck{1000};
constexpr std::chrono::milliseconds k_fd_named_recheck{20};
constexpr DWORD k_not_yet = 0xFFFFFFFEu;

class FutexWaiter final : public Waiter
{
public:
    // Kernel lock held; the sleeper is woken once the lock is released.
    void wake() override
    {
        word_.store(1, std::memory_order_release);
        kernel_lock().wake_after_unlock(&word_);
    }
    // Kernel lock held.
    bool woken() const { return word_.load(std::memory_order_acquire) != 0; }
    void clear() { word_.store(0, std::memory_order_relaxed); }
    // Kernel lock not held. Returns at a wake (also one that came before),
    // at the deadline (absolute, on the steady clock; none: infinite) or
    // spuriously; the caller re-checks under the lock.
    void sleep(const std::optional<Clock::time_point>& deadline)
    {
        timespec at{};
        if (deadline)
        {
            const auto ns =
                std::chrono::duration_cast<std::chrono::nanoseconds>(deadline->time_since_epoch()).count();
            if (ns <= 0)
                return;
            at.tv_sec = static_cast<time_t>(ns / 1000000000);
            at.tv_nsec = static_cast<long>(ns % 1000000000);
        }
        // FUTEX_WAIT_BITSET takes an absolute time on CLOCK_MONOTONIC, the
        // steady clock's.
        syscall(SYS_futex, &word_, FUTEX_WAIT_BITSET_PRIVATE, 0, deadline ? &at : nullptr, nullptr,
                FUTEX_BITSET_MATCH_ANY);
    }

private:
    std::atomic<uint32_t> word_{0};
};

class NamedWaiter final : public Waiter
{
public:
    explicit NamedWaiter(NamedObjectTable& table) : table_(table) {}
    void wake() override { table_.wake_all(); }

private:
    NamedObjectTable& table_;
};

// One eventfd per thread, made on its first descriptor wait.
struct ThreadEventFd
{
    int fd = -1;
    ~ThreadEventFd()
    {
        if (fd >= 0)
            close(fd);
    }
};

int thread_eventfd()
{
    thread_local ThreadEventFd holder;
    if (holder.fd < 0)
        holder.fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return holder.fd;
}

class FdWaiter final : public Waiter
{
public:
    explicit FdWaiter(int event_fd) : event_fd_(event_fd) {}
    void wake() override
    {
        const uint64_t one = 1;
        count_socket_call();
        [[maybe_unused]] ssize_t n = write(event_fd_, &one, sizeof(one));
    }
    void drain()
    {
        uint64_t value;
        count_socket_call();
        [[maybe_unused]] ssize_t n = read(event_fd_, &value, sizeof(value));
    }

private:
    const int event_fd_;
};

// Kernel lock (and table lock if named) held.
DWORD try_acquire(const std::vector<std::shared_ptr<KernelObject>>& objects, bool wait_all,
                  const Caller& caller)
{
    const DWORD n = static_cast<DWORD>(objects.size());
    if (!wait_all)
    {
        for (DWORD i = 0; i < n; ++i)
        {
            if (objects[i]->ready(caller))
                return (objects[i]->acquire(caller) ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + i;
        }
        return k_not_yet;
    }
    for (const auto& object : objects)
    {
        if (!object->ready(caller))
            return k_not_yet;
    }
    DWORD result = WAIT_OBJECT_0;
    for (DWORD i = 0; i < n; ++i)
    {
        if (objects[i]->acquire(caller) && result == WAIT_OBJECT_0)
            result = WAIT_ABANDONED_0 + i;
    }
    return result;
}

struct Deadline
{
    explicit Deadline(DWORD timeout_ms)
        : infinite(timeout_ms == INFINITE), at(Clock::now() + std::chrono::milliseconds(timeout_ms))
    {
    }
    // Nanoseconds left, at least 0; max for an infinite wait.
    std::chrono::nanoseconds remaining() const
    {
        if (infinite)
            return std::chrono::nanoseconds::max();
        const auto left = at - Clock::now();
        return left.count() > 0 ? std::chrono::duration_cast<std::chrono::nanoseconds>(left)
                                : std::chrono::nanoseconds(0);
    }
    bool infinite;
    Clock::time_point at;
};

int poll_timeout_ms(std::chrono::nanoseconds left, bool cap, std::chrono::milliseconds cap_value)
{
    if (left == std::chrono::nanoseconds::max())
        return cap ? static_cast<int>(cap_value.count()) : -1;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(left + std::chrono::nanoseconds(999999));
    if (cap && ms > cap_value)
        ms = cap_value;
    if (ms.count() > 0x7FFFFFFF)
        ms = std::chrono::milliseconds(0x7FFFFFFF);
    return static_cast<int>(ms.count());
}

// The one wait. fd < 0: objects only.
// fds: nfds descriptors (none: nfds 0), each watched for poll_events.
DWORD wait_objects(DWORD count, const HANDLE* handles, bool wait_all, DWORD timeout_ms, const int* fds,
                   DWORD nfds, short poll_events)
{
    const bool with_fd = nfds > 0;
    if (count > MAXIMUM_WAIT_OBJECTS || (count > 0 && handles == nullptr) || (count == 0 && !with_fd))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::vector<std::shared_ptr<KernelObject>> objects;
    objects.reserve(count);
    NamedObjectTable* table = nullptr;
    {
        std::lock_guard<KernelLock> guard(kernel_lock());
        for (DWORD i = 0; i < count; ++i)
        {
            std::shared_ptr<KernelObject> object = object_of(handles[i]);
            if (object == nullptr)
                return WAIT_FAILED; // the last error is ERROR_INVALID_HANDLE
            objects.push_back(std::move(object));
        }
    }
    if (wait_all)
    {
        // As on the original, the same object twice cannot be waited for all.
        for (DWORD i = 0; i < count; ++i)
            for (DWORD j = i + 1; j < count; ++j)
                if (objects[i] == objects[j])
                {
                    SetLastError(ERROR_INVALID_PARAMETER);
                    return WAIT_FAILED;
                }
    }
    bool named_mutex = false;
    for (const auto& object : objects)
        if (object->is_named())
        {
            table = NamedObjectTable::opened();
            named_mutex = named_mutex || object->kind() == ObjectKind::mutex;
        }
    const std::chrono::milliseconds named_recheck = named_mutex ? k_named_recheck : k_named_unowned_recheck;

    const Caller caller = current_caller();
    const Deadline deadline(timeout_ms);
    FutexWaiter futex_waiter;
    std::optional<NamedWaiter> named_waiter;
    std::optional<FdWaiter> fd_waiter;
    Waiter* waiter = &futex_waiter;
    if (with_fd)
    {
        const int event_fd = thread_eventfd();
        if (event_fd < 0)
        {
            SetLastError(ERROR_TOO_MANY_OPEN_FILES);
            return WAIT_FAILED;
        }
        fd_waiter.emplace(event_fd);
        waiter = &*fd_waiter;
    }
    else if (table != nullptr)
    {
        named_waiter.emplace(*table);
        waiter = &*named_waiter;
    }

    std::unique_lock<KernelLock> lock(kernel_lock());
    for (const auto& object : objects)
        if (!object->is_named())
            object->add_waiter(waiter);
    auto finish = [&](DWORD result) {
        for (const auto& object : objects)
            if (!object->is_named())
                object->remove_waiter(waiter);
        return result;
    };

    bool fd_ready = false;
    DWORD ready_fd = 0;
    std::vector<pollfd> polled;
    bool expired_poll_done = false;
    for (;;)
    {
        DWORD result;
        uint32_t seen = 0;
        if (table != nullptr)
        {
            NamedObjectTable::Lock table_guard(*table);
            seen = table->sequence();
            result = try_acquire(objects, wait_all, caller);
        }
        else
        {
            result = try_acquire(objects, wait_all, caller);
        }
        if (result != k_not_yet)
            return finish(result);
        if (fd_ready)
            return finish(WAIT_OBJECT_0 + count + ready_fd);

        const std::chrono::nanoseconds left = deadline.remaining();
        if (left.count() == 0 && (!with_fd || expired_poll_done))
            return finish(WAIT_TIMEOUT);
        // The sleep ends at the deadline, or earlier when an object the
        // clock sets (QvSetEventAt) is due; none: no end.
        std::optional<Clock::time_point> until;
        if (!deadline.infinite)
            until = deadline.at;
        for (const auto& object : objects)
        {
            const std::optional<Clock::time_point> due = object->due();
            if (due && (!until || *due < *until))
                until = due;
        }
        const std::chrono::nanoseconds sleep_left =
            until ? std::max(std::chrono::nanoseconds(0),
                             std::chrono::duration_cast<std::chrono::nanoseconds>(*until - Clock::now()))
                  : std::chrono::nanoseconds::max();

        if (with_fd)
        {
            if (left.count() == 0)
                expired_poll_done = true;
            const int ms = poll_timeout_ms(sleep_left, table != nullptr, k_fd_named_recheck);
            lock.unlock();
            // The descriptors, then the thread's own event descriptor.
            polled.clear();
            for (DWORD i = 0; i < nfds; ++i)
                polled.push_back(pollfd{fds[i], poll_events, 0});
            polled.push_back(pollfd{thread_eventfd(), POLLIN, 0});
            count_socket_call();
            int rc = poll(polled.data(), polled.size(), ms);
            const int poll_errno = errno;
            lock.lock();
            if (rc < 0 && poll_errno != EINTR)
            {
                SetLastError(ERROR_INVALID_PARAMETER);
                return finish(WAIT_FAILED);
            }
            if (rc > 0)
            {
                if (polled[nfds].revents & POLLIN)
                    fd_waiter->drain();
                for (DWORD i = 0; i < nfds && !fd_ready; ++i)
                {
                    if (polled[i].revents & POLLNVAL)
                    {
                        SetLastError(ERROR_INVALID_HANDLE);
                        return finish(WAIT_FAILED);
                    }
                    // An error or hang-up counts as ready: the caller's next
                    // call on the descriptor reports it.
                    if (polled[i].revents & (poll_events | POLLERR | POLLHUP))
                    {
                        fd_ready = true;
                        ready_fd = i;
                    }
                }
            }
        }
        else if (table != nullptr)
        {
            const auto slice = std::min<std::chrono::nanoseconds>(sleep_left, named_recheck);
            lock.unlock();
            table->wait_for_change(seen, slice);
            lock.lock();
        }
        else
        {
            if (!futex_waiter.woken())
            {
                lock.unlock();
                futex_waiter.sleep(until);
                lock.lock();
            }
            futex_waiter.clear();
        }
    }
}
} // namespace

DWORD WaitForSingleObject(HANDLE object, DWORD timeout_ms)
{
    return wait_objects(1, &object, false, timeout_ms, nullptr, 0, 0);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* objects, BOOL wait_all, DWORD timeout_ms)
{
    return wait_objects(count, objects, wait_all != FALSE, timeout_ms, nullptr, 0, 0);
}

DWORD QvWaitForFdOrObjects(int fd, short poll_events, DWORD count, const HANDLE* objects, DWORD timeout_ms)
{
    if (fd < 0)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    if (count >= MAXIMUM_WAIT_OBJECTS)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    return wait_objects(count, objects, false, timeout_ms, &fd, 1, poll_events);
}

DWORD QvWaitForFdsOrObjects(const int* fds, DWORD fd_count, short poll_events, DWORD count, const HANDLE* objects,
                            DWORD timeout_ms)
{
    if (fd_count == 0 || fds == nullptr || count >= MAXIMUM_WAIT_OBJECTS)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    for (DWORD i = 0; i < fd_count; ++i)
        if (fds[i] < 0)
        {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
    return wait_objects(count, objects, false, timeout_ms, fds, fd_count, poll_events);
}

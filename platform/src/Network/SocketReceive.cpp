// The blocking receive that a cancel event can end (QvSocketRecvCancelable)
// and the two socket settings it relies on.
//
// A receive that waits in the kernel costs one system call where a poll
// followed by a receive costs two. The price is that the thread sleeps in
// recv(), where no event reaches it; so while it sleeps, a waiter sits on
// its cancel event, and the event's set() (under the kernel lock) shuts the
// socket's receiving side down, which ends the receive at once with end of
// file. Once the call returns nothing can shut the descriptor down any
// more, even if its number is reused later.
//
// The waiter is the thread's own and stays on the event between receives
// (a thread waits on one cancel event, its stop event, receive after
// receive), armed with the descriptor only while the thread is in recv().
// So a receive on the event it waited on last takes neither the kernel
// lock nor a handle look-up: on each side of every remote call these cost
// more than the rest of the call's work in user space. A receive on another
// event, after any handle was closed, or after the event may have been set
// since, finds the object again under the lock.
#include "qvplatform/win_socket.h"

#include "HandleTable.h"
#include "KernelObject.h"
#include "SocketCalls.h"
#include "StaticTls.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <atomic>
#include <memory>
#include <mutex>

using namespace qvkernel;

namespace
{

int receive_fd_of(SOCKET s)
{
    return s == INVALID_SOCKET ? -1 : static_cast<int>(s);
}

int receive_fail_errno()
{
    WSASetLastError(QvSocketErrorFromErrno(errno));
    return SOCKET_ERROR;
}

// The thread's waiter on the cancel event of its last receive. Its state
// is an atomic word: idle, the descriptor while the thread is in recv()
// (armed), or firing once a set() has taken that descriptor to shut it
// down. Set and arm meet as in Dekker's scheme (each writes its own word,
// then reads the other's, both sequentially consistent): either set()
// finds the waiter armed and shuts the descriptor down, or the thread,
// after arming, finds the event marked signalled and does not sleep.
class StandingWaiter final : public Waiter
{
public:
    static constexpr int idle = -1;
    static constexpr int firing = -2;

    // Kernel lock held. Any change of the object comes here (a clock time
    // given to an event, too): only a signalled object shuts down; a clock
    // time marks the event for a look under the lock, which leaves such a
    // receive to the wait.
    void wake() override
    {
        const bool ready = object->ready(caller);
        if (!ready && !object->due())
            return;
        signalled.store(true, std::memory_order_seq_cst);
        if (!ready)
            return;
        int fd = state.load(std::memory_order_seq_cst);
        if (fd >= 0 && state.compare_exchange_strong(fd, firing, std::memory_order_seq_cst))
        {
            // The receiving side only: that ends the receive, and the peer
            // hears nothing of it. What it sees is the owner's business (the
            // close that follows a cancel, or none when the owner abandons
            // the socket to play an unplugged cable).
            count_socket_call();
            ::shutdown(fd, SHUT_RD);
        }
    }

    // True when a set() shut the descriptor down. That set() runs under the
    // kernel lock, so once the lock is ours it is done with the descriptor.
    bool disarm()
    {
        if (state.exchange(idle, std::memory_order_seq_cst) != firing)
            return false;
        std::lock_guard<KernelLock> done(kernel_lock());
        return true;
    }

    // Written under the kernel lock, while the waiter is on no object's
    // list or on this one's; read by wake() under the lock and by its own
    // thread.
    KernelObject* object = nullptr;
    Caller caller{};
    HANDLE handle = nullptr;
    uint64_t removals = 0;          // the handle table's count when found
    std::shared_ptr<KernelObject> holder;

    std::atomic<bool> signalled{false};
    std::atomic<int> state{idle};
};

// Kernel lock taken here: the waiter leaves its object for good.
void drop_waiter(StandingWaiter& waiter)
{
    std::shared_ptr<KernelObject> object; // dropped after the lock (see HandleTable::remove)
    std::lock_guard<KernelLock> guard(kernel_lock());
    if (waiter.object)
        waiter.object->remove_waiter(&waiter);
    waiter.object = nullptr;
    waiter.handle = nullptr;
    object = std::move(waiter.holder);
}

// Plain values in static TLS, reached without an initialisation check; the
// owner takes the waiter off its object and deletes it when the thread
// ends, after which a receive brings a waiter of its own.
thread_local StandingWaiter* t_waiter QV_STATIC_TLS = nullptr;
thread_local bool t_waiter_closed QV_STATIC_TLS = false;

struct StandingWaiterOwner
{
    ~StandingWaiterOwner()
    {
        StandingWaiter* waiter = t_waiter;
        t_waiter = nullptr;
        t_waiter_closed = true;
        if (waiter == nullptr)
            return;
        drop_waiter(*waiter);
        delete waiter;
    }
};
thread_local StandingWaiterOwner t_waiter_owner;

// Null once the thread's owner has ended (thread exit).
StandingWaiter* thread_waiter()
{
    if (t_waiter == nullptr && !t_waiter_closed)
    {
        (void)&t_waiter_owner; // registers the owner's destructor for this thread
        t_waiter = new StandingWaiter;
    }
    return t_waiter;
}

// The receive itself; flags 0 waits (blocking socket), MSG_DONTWAIT never.
ssize_t receive(int fd, void* buffer, DWORD size, int flags)
{
    ssize_t n;
    do
    {
        count_socket_call();
        n = ::recv(fd, buffer, size, flags);
    }
    while (n < 0 && errno == EINTR);
    return n;
}

int result_of(ssize_t n)
{
    if (n < 0)
        return receive_fail_errno();
    return static_cast<int>(n);
}

} // namespace

int QvSocketSetBlocking(SOCKET s, BOOL blocking)
{
    const int fd = receive_fd_of(s);
    count_socket_call();
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0)
        return receive_fail_errno();
    const int wanted = blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK;
    if (wanted == flags)
        return 0;
    count_socket_call();
    if (::fcntl(fd, F_SETFL, wanted) != 0)
        return receive_fail_errno();
    return 0;
}

int QvSocketSetReceiveTimeout(SOCKET s, DWORD timeout_ms)
{
    // A zero timeval is the kernel's "no limit".
    timeval tv{};
    if (timeout_ms != INFINITE)
    {
        tv.tv_sec = static_cast<time_t>(timeout_ms / 1000);
        tv.tv_usec = static_cast<suseconds_t>(timeout_ms % 1000) * 1000;
        if (timeout_ms == 0)
            tv.tv_usec = 1; // as near to "at once" as the option allows
    }
    count_socket_call();
    if (::setsockopt(receive_fd_of(s), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0)
        return receive_fail_errno();
    return 0;
}

namespace
{

enum class Found
{
    armed_next,       // the waiter is on the object: arm it and receive
    already_set,      // the event is set: take what is there, else cancelled
    failed,           // the last error is set
};

// Kernel lock taken here: finds the object of the handle and puts the
// thread's waiter on it (off the object it sat on before).
Found find_cancel_object(HANDLE cancel, StandingWaiter& waiter)
{
    const Caller caller = current_caller();
    std::shared_ptr<KernelObject> object; // both dropped after the lock
    std::shared_ptr<KernelObject> previous;
    std::lock_guard<KernelLock> guard(kernel_lock());
    object = object_of(cancel);
    if (!object)
    {
        WSASetLastError(WSAEINVAL);
        return Found::failed;
    }
    // A named object changes in the shared table, which never reaches
    // waiters here, and a clock time passes without a set(): neither could
    // end the receive.
    if (object->is_named() || object->due())
    {
        WSASetLastError(WSAEOPNOTSUPP);
        return Found::failed;
    }
    if (object->ready(caller))
        return Found::already_set;
    if (waiter.object != object.get())
    {
        if (waiter.object)
            waiter.object->remove_waiter(&waiter);
        previous = std::move(waiter.holder);
        waiter.holder = object;
        waiter.object = object.get();
        object->add_waiter(&waiter);
    }
    waiter.caller = caller;
    waiter.handle = cancel;
    waiter.removals = HandleTable::instance().removals();
    waiter.signalled.store(false, std::memory_order_seq_cst);
    return Found::armed_next;
}

// The event is set: data that is there is still taken.
int take_what_is_there(int fd, void* buffer, DWORD size)
{
    const ssize_t n = receive(fd, buffer, size, MSG_DONTWAIT);
    if (n > 0)
        return static_cast<int>(n);
    WSASetLastError(WSA_E_CANCELLED);
    return SOCKET_ERROR;
}

int receive_with(StandingWaiter& waiter, int fd, void* buffer, DWORD size, HANDLE cancel)
{
    for (;;)
    {
        const bool on_it = waiter.handle == cancel && waiter.removals == HandleTable::instance().removals() &&
                           !waiter.signalled.load(std::memory_order_acquire);
        if (!on_it)
            switch (find_cancel_object(cancel, waiter))
            {
            case Found::failed: return SOCKET_ERROR;
            case Found::already_set: return take_what_is_there(fd, buffer, size);
            case Found::armed_next: break;
            }
        waiter.state.store(fd, std::memory_order_seq_cst);
        if (waiter.signalled.load(std::memory_order_seq_cst))
        {
            // A change of the event since it was last looked at: if it shut
            // the descriptor down, this is a cancel; else look again.
            if (waiter.disarm())
                return take_what_is_there(fd, buffer, size);
            continue;
        }
        const ssize_t n = receive(fd, buffer, size, 0);
        const int error = errno;
        const bool cancelled = waiter.disarm();
        if (cancelled && n <= 0)
        {
            WSASetLastError(WSA_E_CANCELLED);
            return SOCKET_ERROR;
        }
        errno = error;
        return result_of(n);
    }
}

} // namespace

int QvSocketRecvCancelable(SOCKET s, void* buffer, DWORD size, HANDLE cancel)
{
    const int fd = receive_fd_of(s);
    if (!cancel)
        return result_of(receive(fd, buffer, size, 0));
    if (StandingWaiter* waiter = thread_waiter())
        return receive_with(*waiter, fd, buffer, size, cancel);
    // The thread is ending and its own waiter is gone: one for this receive.
    StandingWaiter waiter;
    const int result = receive_with(waiter, fd, buffer, size, cancel);
    const int error = WSAGetLastError();
    drop_waiter(waiter);
    WSASetLastError(error);
    return result;
}

// The blocking receive that a cancel event can end (QvSocketRecvCancelable)
// and the two socket settings it relies on.
//
// A receive that waits in the kernel costs one system call where a poll
// followed by a receive costs two. The price is that the thread sleeps in
// recv(), where no event reaches it; so while it sleeps, a waiter sits on
// its cancel event, and the event's set() (under the kernel lock) shuts the
// socket's receiving side down, which ends the receive at once with end of
// file. The waiter
// leaves under the kernel lock too, so once the call returns nothing can
// shut the descriptor down any more, even if its number is reused later.

#include "qvplatform/win_socket.h"

#include "HandleTable.h"
#include "KernelObject.h"
#include "SocketCalls.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <memory>
#include <mutex>
#include <optional>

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

// Sits on the cancel event while its thread sleeps in recv().
class ShutdownWaiter final : public Waiter
{
public:
    ShutdownWaiter(KernelObject& object, const Caller& caller, int fd) : object_(object), caller_(caller), fd_(fd)
    {
    }
    // Kernel lock held. Any change of the object comes here (a clock time
    // given to an event, too): only a signalled object shuts down.
    void wake() override
    {
        if (fired_ || !object_.ready(caller_))
            return;
        fired_ = true;
        // The receiving side only: that ends the receive, and the peer
        // hears nothing of it. What it sees is the owner's business (the
        // close that follows a cancel, or none when the owner abandons the
        // socket to play an unplugged cable).
        count_socket_call();
        ::shutdown(fd_, SHUT_RD);
    }
    // Kernel lock held.
    bool fired() const { return fired_; }

private:
    KernelObject& object_;
    const Caller caller_;
    const int fd_;
    bool fired_ = false;
};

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

int QvSocketRecvCancelable(SOCKET s, void* buffer, DWORD size, HANDLE cancel)
{
    const int fd = receive_fd_of(s);
    if (!cancel)
        return result_of(receive(fd, buffer, size, 0));

    const Caller caller = current_caller();
    std::shared_ptr<KernelObject> object; // dropped after the lock (see HandleTable::remove)
    std::optional<ShutdownWaiter> waiter;
    std::unique_lock<KernelLock> lock(kernel_lock());
    object = object_of(cancel);
    if (!object)
    {
        WSASetLastError(WSAEINVAL);
        return SOCKET_ERROR;
    }
    // A named object changes in the shared table, which never reaches
    // waiters here, and a clock time passes without a set(): neither could
    // end the receive.
    if (object->is_named() || object->due())
    {
        WSASetLastError(WSAEOPNOTSUPP);
        return SOCKET_ERROR;
    }
    if (object->ready(caller))
    {
        // Already cancelled: data that is there is still taken.
        lock.unlock();
        const ssize_t n = receive(fd, buffer, size, MSG_DONTWAIT);
        if (n > 0)
            return static_cast<int>(n);
        WSASetLastError(WSA_E_CANCELLED);
        return SOCKET_ERROR;
    }
    waiter.emplace(*object, caller, fd);
    object->add_waiter(&*waiter);
    lock.unlock();

    const ssize_t n = receive(fd, buffer, size, 0);
    const int error = errno;

    lock.lock();
    object->remove_waiter(&*waiter);
    const bool cancelled = waiter->fired();
    lock.unlock();
    if (cancelled && n <= 0)
    {
        WSASetLastError(WSA_E_CANCELLED);
        return SOCKET_ERROR;
    }
    errno = error;
    return result_of(n);
}

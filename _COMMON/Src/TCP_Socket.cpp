/*
 * Runs TCP connects, accepts, sends and receives with a time-out and a cancel event. Connect,
 * accept and send try the call first and, when it would block, go through wait(), which keeps one
 * deadline across the retries of an operation. Receives prefer a single blocking call in the
 * kernel and fall back to the same wait when that cannot be used. Failures end in
 * standard_error(), which leaves the socket open, or in give_up(), which closes it, apart from a
 * few places that throw directly. The locks are held for the whole operation, waits included.
 */
#include "TCP_Socket.h"

#include <new>

#include "ESL_Assert.h"
#include "ESL_Guard.h"
#include "ESL_Thread.h"
#include "ESL_Thread_Manager.h"
#include "ESL_Vformatter.h"
#include "Socket_Error.h"
#include "Socket_Timeout.h"
#include "XRPC_Debug_Groups.h"
#include "qvplatform/win_kernel.h"

std::atomic<bool> Socket_Close_Switch{true};

namespace
{

typedef ESL_Guard<ESL_Thread_Mutex> Lock;

// A thread that is no ESL_Thread (one of the client program's) may have
// named its cancel event to the platform.
HANDLE default_cancel_event()
{
    // The result may be null when the thread has no event; wait() then watches the socket alone.
    ESL_Thread* thread = ESL_Thread_Manager::instance()->current_thread();
    return thread ? thread->stop_event().handle() : QvGetThreadCancelEvent();
}

} // namespace

TCP_Socket::TCP_Socket(ESL_UINT16 port, ESL_UINT32 address, bool reuse)
{
    socket_ = QvSocketCreateTcp();
    if (socket_ == INVALID_SOCKET)
        standard_error("socket");
    // Failure to set the option is only logged; the bind below decides whether the socket is
    // usable.
    if (reuse && QvSocketSetReuseAddress(socket_, TRUE) != 0)
    {
        const int e = WSAGetLastError();
        ESL_Debug_Print(XRPC_Debug_wsock(), 0, "TCP.0x%x, setsockopt failed, error %d (%s)\n", log_handle(),
                        e, WSA_Error_Name(e));
    }
    if (QvSocketBind(socket_, address, port) != 0)
    {
        // The error is saved before logging and closing, which could both replace it.
        const int e = WSAGetLastError();
        ESL_Debug_Print(XRPC_Debug_wsock(), 0, "TCP.0x%x, bind failed, error %d (%s)\n", log_handle(), e,
                        WSA_Error_Name(e));
        // The destructor does not run for an object whose constructor throws, so the handle is
        // closed here, whatever Socket_Close_Switch says.
        QvSocketClose(socket_);
        socket_ = INVALID_SOCKET;
        throw Socket_Error(static_cast<ESL_UINT32>(e), "TCP, bind failed");
    }
    // With port 0 the system has picked the port by now, and this is how local_port() learns it.
    record_local_info();
    ESL_Debug_Print(XRPC_Debug_wsock(), 2, "TCP.0x%x, created\n", log_handle());
}

TCP_Socket::TCP_Socket(SOCKET handle) : socket_(handle)
{
    ESL_ASSERT(handle != INVALID_SOCKET);
    record_local_info();
    record_peer_info();
    ESL_Debug_Print(XRPC_Debug_wsock(), 2, "TCP.0x%x, created (2)\n", log_handle());
}

TCP_Socket::~TCP_Socket()
{
    // close() resets the handle, so the number for the last log line is kept beforehand.
    const unsigned h = log_handle();
    close();
    ESL_Debug_Print(XRPC_Debug_wsock(), 2, "TCP.0x%x, destroyed\n", h);
}

void TCP_Socket::standard_error(const char* operation)
{
    // Must run directly after the failing call: the thread's last error is read here, before
    // logging can change it.
    const int e = WSAGetLastError();
    ESL_Debug_Print(XRPC_Debug_wsock(), 0, "TCP.0x%x, %s failed with error %d (%s)\n", log_handle(), operation,
                    e, WSA_Error_Name(e));
    throw Socket_Error(static_cast<ESL_UINT32>(e), "TCP, %s failed", operation);
}

void TCP_Socket::give_up(const char* what, Wait_Result result)
{
    if (result == canceled)
    {
        // The cancel event is an owner's stop (a reader thread ended at
        // shut-down, an abandoned attempt): no fault, so not at level 0,
        // which a normal run prints.
        ESL_Debug_Print(XRPC_Debug_wsock(), 2, "TCP.0x%x, %s canceled\n", log_handle(), what);
        // Closing comes after the log line, which still needs the handle number, and before the
        // throw, so whoever catches the error finds the socket already closed.
        close();
        throw Socket_Error(WSA_E_CANCELLED, "TCP, %s canceled", what);
    }
    ESL_Debug_Print(XRPC_Debug_wsock(), 0, "TCP.0x%x, %s timed out\n", log_handle(), what);
    close();
    throw Socket_Error(WSAETIMEDOUT, "TCP, %s timed out", what);
}

// Waits once for the given socket events. The caller owns the deadline and starts it at 0, which
// means not yet set; passing the same variable to each retry makes the time-out cover the whole
// operation rather than each wait.
TCP_Socket::Wait_Result TCP_Socket::wait(DWORD events, ESL_INT32 timeout_ms, HANDLE cancel_event,
                                         ESL_UINT64* deadline)
{
    if (timeout_ms == -1)
        timeout_ms = Socket_Timeout::get();
    if (!cancel_event)
        cancel_event = default_cancel_event();
    DWORD wait_ms = INFINITE;
    if (timeout_ms >= 0)
    {
        // With a time-out of 5000 and a first wait at tick 100000, the deadline becomes 105000. A
        // second wait at 103000 gets 2000 ms, and one at 106000 gets 0, which avoids an unsigned
        // wrap to a huge wait.
        const ESL_UINT64 now = GetTickCount64();
        if (!*deadline)
            *deadline = now + static_cast<ESL_UINT64>(timeout_ms);
        wait_ms = *deadline > now ? static_cast<DWORD>(*deadline - now) : 0;
    }
    // The socket's result index comes after the events: with a cancel event, WAIT_OBJECT_0 means
    // canceled and WAIT_OBJECT_0 + 1 ready; without one, WAIT_OBJECT_0 itself means ready.
    const DWORD count = cancel_event ? 1 : 0;
    const DWORD r = QvSocketWait(socket_, events, count, &cancel_event, wait_ms);
    if (r == WAIT_OBJECT_0 + count)
        return ready;
    if (count && r == WAIT_OBJECT_0)
        return canceled;
    if (r == WAIT_TIMEOUT)
        return timed_out;
    return failed;
}

// Both locks are taken, read before write as in listen() and accept(); keep that order everywhere,
// or two threads could each hold one lock and wait for the other.
void TCP_Socket::open(ESL_UINT32 address, ESL_UINT16 port, ESL_INT32 timeout_ms, HANDLE cancel_event)
{
    Lock read_guard(read_lock_);
    Lock write_guard(write_lock_);
    ESL_ASSERT(socket_ != INVALID_SOCKET);
    ESL_NO_FORMAT_CHECK(ESL_Debug_Print(XRPC_Debug_wsock(), 2, "TCP.0x%x, open(%pa:%d, %u, 0x%x)\n",
                                        log_handle(), address, (int)port, (unsigned)timeout_ms,
                                        (unsigned)(uintptr_t)cancel_event));
    if (QvSocketConnect(socket_, address, port) != 0)
    {
        // Would-block only says that the connect is under way. The socket turns writable when the
        // attempt ends, in success or failure, so the outcome has to be asked for separately
        // below.
        if (WSAGetLastError() != WSAEWOULDBLOCK)
            standard_error("connect");
        ESL_UINT64 deadline = 0;
        const Wait_Result r = wait(QV_SOCKET_WRITABLE, timeout_ms, cancel_event, &deadline);
        if (r == canceled || r == timed_out)
            give_up("open", r);
        // After a failed wait there is no connect result to ask for, so the error of the wait
        // itself is used.
        const int e = r == ready ? QvSocketConnectResult(socket_) : WSAGetLastError();
        if (e != 0)
        {
            ESL_Debug_Print(XRPC_Debug_wsock(), 0, "TCP.0x%x, open failed, error %d (%s)\n", log_handle(), e,
                            WSA_Error_Name(e));
            throw Socket_Error(static_cast<ESL_UINT32>(e), "TCP, open failed");
        }
    }
    // Connecting can settle a local address that was left open at bind time, so the local side is
    // recorded again.
    record_local_info();
    record_peer_info();
}

void TCP_Socket::listen()
{
    Lock read_guard(read_lock_);
    Lock write_guard(write_lock_);
    ESL_Debug_Print(XRPC_Debug_wsock(), 3, "TCP.0x%x, listen()\n", log_handle());
    if (QvSocketListen(socket_, SOMAXCONN) != 0)
        standard_error("listen");
}

// A time-out or cancel goes through give_up() and so closes the listening socket itself, not just
// this attempt; a caller that wants to go on accepting needs a new listener.
TCP_Socket* TCP_Socket::accept(ESL_INT32 timeout_ms, void* placement, size_t placement_size,
                               HANDLE cancel_event)
{
    Lock read_guard(read_lock_);
    Lock write_guard(write_lock_);
    ESL_Debug_Print(XRPC_Debug_wsock(), 3, "TCP.0x%x, accept(%u, 0x%x, %u, 0x%x)\n", log_handle(),
                    (unsigned)timeout_ms, (unsigned)(uintptr_t)placement, (unsigned)placement_size,
                    (unsigned)(uintptr_t)cancel_event);
    ESL_UINT64 deadline = 0;
    SOCKET h;
    // A readable listener does not guarantee a connection, as the peer may have gone again before
    // the accept. The loop then waits once more against the same deadline.
    for (;;)
    {
        h = QvSocketAccept(socket_, nullptr, nullptr);
        if (h != INVALID_SOCKET)
            break;
        if (WSAGetLastError() != WSAEWOULDBLOCK)
            standard_error("accept");
        const Wait_Result r = wait(QV_SOCKET_READABLE, timeout_ms, cancel_event, &deadline);
        if (r == canceled || r == timed_out)
            give_up("accept", r);
        if (r == failed)
            standard_error("accept");
    }
    if (placement)
    {
        // An object built in the caller's memory must be ended by an explicit destructor call, not
        // by delete.
        ESL_ASSERT_MEM(placement_size == sizeof(TCP_Socket));
        return new (placement) TCP_Socket(h);
    }
    return new TCP_Socket(h);
}

// The time-out runs from the first wait and is not renewed by progress. On an exception part of
// the buffer may already have gone out, and the count is not reported, so the stream cannot simply
// be resumed.
void TCP_Socket::send(const void* p, ESL_UINT32 size, ESL_INT32 timeout_ms, HANDLE cancel_event)
{
    Lock write_guard(write_lock_);
    if (const ESL_Debug_Group& log = XRPC_Debug_wsock(); log.accepts(4))
        ESL_Debug_Print(log, 4, "TCP.0x%x, send(0x%x, %u, %u, 0x%x)\n", log_handle(), (unsigned)(uintptr_t)p,
                        size, (unsigned)timeout_ms, (unsigned)(uintptr_t)cancel_event);
    const char* data = static_cast<const char*>(p);
    ESL_UINT32 sent = 0;
    ESL_UINT64 deadline = 0;
    while (sent < size)
    {
        const int n = QvSocketSend(socket_, data + sent, size - sent);
        if (n > 0)
        {
            // If 600 of 1000 bytes are taken, the next round sends 400 from offset 600.
            sent += static_cast<ESL_UINT32>(n);
            continue;
        }
        // A result of 0 is no error but no progress either, so it waits just like would-block.
        if (n < 0 && WSAGetLastError() != WSAEWOULDBLOCK)
            standard_error("send");
        wait_to_send(timeout_ms, cancel_event, &deadline);
    }
    ESL_ASSERT(sent == size);
}

void TCP_Socket::send_gathered(QV_SOCKET_PIECE* pieces, ESL_UINT32 count, ESL_INT32 timeout_ms,
                               HANDLE cancel_event)
{
    Lock write_guard(write_lock_);
    if (const ESL_Debug_Group& log = XRPC_Debug_wsock(); log.accepts(4))
        ESL_Debug_Print(log, 4, "TCP.0x%x, send_gathered(0x%x, %u, %u, 0x%x)\n", log_handle(),
                        (unsigned)(uintptr_t)pieces, count, (unsigned)timeout_ms, (unsigned)(uintptr_t)cancel_event);
    ESL_UINT64 deadline = 0;
    for (;;)
    {
        // Empty pieces at the front are dropped so that a send always has bytes to offer; the same
        // step notices that everything has gone. This also covers a call with no pieces at all.
        while (count && pieces->size == 0)
        {
            ++pieces;
            --count;
        }
        if (!count)
            return;
        const int n = QvSocketSendGathered(socket_, pieces, count);
        if (n > 0)
        {
            // A partial send ends anywhere, inside a piece too.
            ESL_UINT32 left = static_cast<ESL_UINT32>(n);
            // With pieces of 10, 20 and 30 bytes and 25 sent, the first piece is skipped, leaving
            // 15; the second then moves on by 15 and keeps 5. Testing left first stops the loop
            // from reading past the last piece when all was sent.
            while (left && left >= pieces->size)
            {
                left -= pieces->size;
                ++pieces;
                --count;
            }
            if (left)
            {
                pieces->data = static_cast<const char*>(pieces->data) + left;
                pieces->size -= left;
            }
            continue;
        }
        if (n < 0 && WSAGetLastError() != WSAEWOULDBLOCK)
            standard_error("send");
        wait_to_send(timeout_ms, cancel_event, &deadline);
    }
}

// Called with the write lock held. Returning means that the socket was reported writable, so the
// caller simply tries its send again.
void TCP_Socket::wait_to_send(ESL_INT32 timeout_ms, HANDLE cancel_event, ESL_UINT64* deadline)
{
    const Wait_Result r = wait(QV_SOCKET_WRITABLE, timeout_ms, cancel_event, deadline);
    if (r == canceled || r == timed_out)
        give_up("send", r);
    if (r == failed)
    {
        // Part of the data may be out already, so the socket is closed, and callers see the same
        // number as for a time-out, whatever error the wait had.
        ESL_Debug_Print(XRPC_Debug_wsock(), 0, "TCP.0x%x, WSAGetOverlappedResult failed\n", log_handle());
        close();
        throw Socket_Error(WSAETIMEDOUT, "TCP, WSAGetOverlappedResult failed");
    }
}

ESL_UINT32 TCP_Socket::recv(void* p, ESL_UINT32 size, ESL_INT32 timeout_ms, HANDLE cancel_event)
{
    return receive(p, size, timeout_ms, cancel_event, false);
}

ESL_UINT32 TCP_Socket::recv_waiting(void* p, ESL_UINT32 size, ESL_INT32 timeout_ms, HANDLE cancel_event)
{
    return receive(p, size, timeout_ms, cancel_event, true);
}

ESL_UINT32 TCP_Socket::receive(void* p, ESL_UINT32 size, ESL_INT32 timeout_ms, HANDLE cancel_event,
                               bool wait_first)
{
    Lock read_guard(read_lock_);
    const ESL_Debug_Group& log = XRPC_Debug_wsock();
    if (log.accepts(4))
        ESL_Debug_Print(log, 4, "TCP.0x%x, recv(0x%x, %u, %u, 0x%x)\n", log_handle(), (unsigned)(uintptr_t)p,
                        size, (unsigned)timeout_ms, (unsigned)(uintptr_t)cancel_event);
    // The defaults are filled in here because the blocking path below does not go through wait(),
    // which would otherwise do it.
    if (timeout_ms == -1)
        timeout_ms = Socket_Timeout::get();
    if (!cancel_event)
        cancel_event = default_cancel_event();
    // One receive that waits in the kernel, bounded by the socket's receive
    // time-out; a cancel shuts the socket down, which ends it. A time-out of
    // 0 (look, do not wait) has no such bound and polls.
    if (timeout_ms != 0 && prepare_blocking_receive(timeout_ms))
    {
        const int n = QvSocketRecvCancelable(socket_, p, size, cancel_event);
        if (n > 0)
        {
            if (log.accepts(4))
                ESL_Debug_Print(log, 4, "TCP.0x%x, recv -> %u bytes\n", log_handle(), (unsigned)n);
            return static_cast<ESL_UINT32>(n);
        }
        // Zero bytes mean that the peer has ended its side of the stream.
        if (n == 0)
            peer_closed();
        // On a blocking socket would-block means that the receive time-out ran out. give_up() and
        // standard_error() do not return, so no case runs into the next; only WSAEOPNOTSUPP leaves
        // the switch and reaches the fallback.
        switch (WSAGetLastError())
        {
        case WSA_E_CANCELLED: give_up("recv", canceled);
        case WSAEWOULDBLOCK: give_up("recv", timed_out);
        case WSAEOPNOTSUPP: break; // a cancel object only a wait can watch
        default: standard_error("recv");
        }
    }
    return poll_and_receive(p, size, timeout_ms, cancel_event, wait_first);
}

// Runs under the read lock, which guards the remembered mode and time-out. Each is recorded only
// after its call succeeded, so a failed one is tried again at the next receive.
bool TCP_Socket::prepare_blocking_receive(ESL_INT32 timeout_ms)
{
    if (!blocking_)
    {
        if (QvSocketSetBlocking(socket_, TRUE) != 0)
            return false;
        blocking_ = true;
    }
    // The separate flag is needed because the remembered value starts at -1, which is also a valid
    // request: without it, a first receive with no limit would skip the call and keep whatever
    // time-out the handle already had.
    if (!receive_timeout_known_ || receive_timeout_ms_ != timeout_ms)
    {
        // Negative values mean no limit. Zero does not get here, as receive() sends it straight to
        // polling.
        const DWORD kernel_ms = timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms);
        if (QvSocketSetReceiveTimeout(socket_, kernel_ms) != 0)
            return false;
        receive_timeout_ms_ = timeout_ms;
        receive_timeout_known_ = true;
    }
    return true;
}

void TCP_Socket::peer_closed()
{
    // The socket stays open here, so the owner still has to close it.
    ESL_Debug_Print(XRPC_Debug_wsock(), 1, "TCP.0x%x, recv, connection has been closed\n", log_handle());
    throw Socket_Error(WSAENOTCONN, "TCP, recv, connection has been closed");
}

// With a time-out of 0 and no data, the receive and one wait of 0 ms both come back empty, and
// give_up() then closes the socket. Looking for data in this way therefore costs the connection
// when there is none.
ESL_UINT32 TCP_Socket::poll_and_receive(void* p, ESL_UINT32 size, ESL_INT32 timeout_ms, HANDLE cancel_event,
                                        bool wait_first)
{
    ESL_UINT64 deadline = 0;
    // A wait that ends in a cancel or time-out is only acted on after one
    // receive has found nothing, so data already there is still taken, as
    // when receiving first.
    Wait_Result waited = ready;
    if (wait_first)
        waited = wait(QV_SOCKET_READABLE, timeout_ms, cancel_event, &deadline);
    for (;;)
    {
        const int n = QvSocketRecv(socket_, p, size);
        if (n > 0)
        {
            ESL_Debug_Print(XRPC_Debug_wsock(), 4, "TCP.0x%x, recv -> %u bytes\n", log_handle(), (unsigned)n);
            return static_cast<ESL_UINT32>(n);
        }
        if (n == 0)
            peer_closed();
        if (WSAGetLastError() != WSAEWOULDBLOCK)
            standard_error("recv");
        // Ready is used up once a receive has found nothing, so a new wait is due. A cancel,
        // time-out or failure from the first wait is kept instead and acted on below without
        // waiting again.
        if (waited == ready)
            waited = wait(QV_SOCKET_READABLE, timeout_ms, cancel_event, &deadline);
        if (waited == canceled || waited == timed_out)
            give_up("recv", waited);
        if (waited == failed)
            standard_error("recv");
        waited = ready;
    }
}

// An exception loses the count of bytes already stored in the buffer. As each receive has its own
// time-out, data arriving in three parts with a time-out of 1000 may take nearly 3000 ms.
void TCP_Socket::recv_exact(void* p, ESL_UINT32 size, ESL_INT32 timeout_ms, HANDLE cancel_event)
{
    // Held over all the parts, so no other reader can take bytes from the middle. recv() takes the
    // same lock again in this thread, so the mutex must allow its holder to re-enter.
    Lock read_guard(read_lock_);
    if (const ESL_Debug_Group& log = XRPC_Debug_wsock(); log.accepts(4))
        ESL_Debug_Print(log, 4, "TCP.0x%x, recv_exact(0x%x, %u, %u, 0x%x)\n", log_handle(),
                        (unsigned)(uintptr_t)p, size, (unsigned)timeout_ms, (unsigned)(uintptr_t)cancel_event);
    char* data = static_cast<char*>(p);
    while (size)
    {
        const ESL_UINT32 n = recv(data, size, timeout_ms, cancel_event);
        data += n;
        size -= n;
    }
}

// A second call does nothing, so the destructor may follow a give_up(). No lock is taken, and the
// recorded addresses and ports stay readable afterwards.
void TCP_Socket::close()
{
    if (socket_ == INVALID_SOCKET)
        return;
    // While the switch is off the handle is forgotten without being closed, so it stays open in
    // the process.
    if (Socket_Close_Switch.load())
        QvSocketClose(socket_);
    ESL_Debug_Print(XRPC_Debug_wsock(), 2, "TCP.0x%x, closed\n", log_handle());
    socket_ = INVALID_SOCKET;
}

SOCKET TCP_Socket::release()
{
    ESL_Debug_Print(XRPC_Debug_wsock(), 2, "TCP.0x%x, release\n", log_handle());
    // Resetting the member keeps the destructor from closing the handle, which now belongs to the
    // caller.
    const SOCKET h = socket_;
    socket_ = INVALID_SOCKET;
    return h;
}

void TCP_Socket::record_local_info()
{
    DWORD address = 0;
    WORD port = 0;
    if (QvSocketLocalAddress(socket_, &address, &port) != 0)
    {
        // A failed query is logged but not thrown, and the values recorded earlier stay in place.
        const int e = WSAGetLastError();
        ESL_Debug_Print(XRPC_Debug_wsock(), 0, "TCP.0x%x, getsockname failed, error %d (%s)\n", log_handle(), e,
                        WSA_Error_Name(e));
        return;
    }
    local_address_ = address;
    local_port_ = port;
    ESL_NO_FORMAT_CHECK(ESL_Debug_Print(XRPC_Debug_wsock(), 2, "TCP.0x%x, local info: ip = %pa, port = %d\n",
                                        log_handle(), address, (int)port));
}

void TCP_Socket::record_peer_info()
{
    DWORD address = 0;
    WORD port = 0;
    // Needs a connected socket, so it is called only for accepted handles and after a successful
    // open(); before that the peer fields are 0.
    if (QvSocketPeerAddress(socket_, &address, &port) != 0)
    {
        const int e = WSAGetLastError();
        ESL_Debug_Print(XRPC_Debug_wsock(), 0, "TCP.0x%x, getpeername failed, error %d (%s)\n", log_handle(), e,
                        WSA_Error_Name(e));
        return;
    }
    peer_address_ = address;
    peer_port_ = port;
    ESL_NO_FORMAT_CHECK(ESL_Debug_Print(XRPC_Debug_wsock(), 2, "TCP.0x%x, peer info: ip = %pa, port = %d\n",
                                        log_handle(), address, (int)port));
}

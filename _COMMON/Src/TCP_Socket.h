#pragma once

// One IPv4 TCP socket whose every connect, accept, send and receive waits
// with a bound: an operation that cannot finish at once waits for the
// socket, a cancel event and a time-out in milliseconds.
//
// Time-out -1: the calling thread's Socket_Timeout (which may itself be -1,
// no limit). Cancel event 0: the stop event of the calling ESL_Thread, so
// asking a thread to stop wakes it from any socket wait; a thread that is
// not an ESL_Thread has the cancel event it gave the platform
// (QvSetThreadCancelEvent), if any. Addresses and ports are in host order.
//
// Failures are Socket_Error with the Winsock number: 10060 for time-outs
// (and a send that could not complete), 10111 for cancels, 10057 for a
// closed peer. A time-out or cancel closes the socket, so it is unusable
// afterwards; other failures leave it open until close() or destruction.
//
// Threads: one thread may send while another receives (send takes the write
// lock, receive the read lock; open, listen and accept take both). close()
// and release() belong to the owner.

#include <stddef.h>

#include <atomic>

#include "ESL_Config.h"
#include "ESL_Thread_Mutex.h"
#include "qvplatform/win_socket.h"

// Process-wide: while on (the start value), close() closes the system
// socket; while off, it only forgets the handle, so the peer sees no
// orderly shut-down (the cable-unplug emulation).
extern std::atomic<bool> Socket_Close_Switch;

class TCP_Socket final
{
public:
    // A new socket bound to address:port (0 and 0: any address, a port of
    // the system's choice); reuse sets SO_REUSEADDR.
    TCP_Socket(ESL_UINT16 port, ESL_UINT32 address, bool reuse);
    // Wraps an accepted handle, which must be valid.
    explicit TCP_Socket(SOCKET handle);
    ~TCP_Socket();

    TCP_Socket(const TCP_Socket&) = delete;
    TCP_Socket& operator=(const TCP_Socket&) = delete;

    // "TCP, open failed" with the connect error (10061 for a closed port),
    // "TCP, open timed out" (10060), "TCP, open canceled" (10111).
    void open(ESL_UINT32 address, ESL_UINT16 port, ESL_INT32 timeout_ms = -1, HANDLE cancel_event = 0);
    void listen();
    // The next connection; built in placement when given (placement_size
    // must be sizeof(TCP_Socket)), else on the heap. The caller owns it.
    TCP_Socket* accept(ESL_INT32 timeout_ms = -1, void* placement = 0, size_t placement_size = 0,
                       HANDLE cancel_event = 0);
    // The whole buffer, or an exception.
    void send(const void* p, ESL_UINT32 size, ESL_INT32 timeout_ms = -1, HANDLE cancel_event = 0);
    // The pieces' bytes in order, as one send: every piece, or an
    // exception. The pieces are used up (moved past what went).
    void send_gathered(QV_SOCKET_PIECE* pieces, ESL_UINT32 count, ESL_INT32 timeout_ms = -1,
                       HANDLE cancel_event = 0);
    // At least 1 and at most size bytes, in one receive that waits in the
    // kernel: the time-out is the socket's receive time-out (SO_RCVTIMEO,
    // set when it differs from the last receive's), and a signal of the
    // cancel event shuts the socket down to end the wait. A time-out of 0,
    // or a cancel object that cannot end a receive (a named one), falls back
    // to a wait for the socket and a receive that does not block.
    ESL_UINT32 recv(void* p, ESL_UINT32 size, ESL_INT32 timeout_ms = -1, HANDLE cancel_event = 0);
    // The same, for a read where no data is expected yet (a reply, the next
    // request): in the fallback it waits for the socket before receiving
    // instead of trying a receive that would fail. Time-out, cancel event
    // and errors as for recv.
    ESL_UINT32 recv_waiting(void* p, ESL_UINT32 size, ESL_INT32 timeout_ms = -1, HANDLE cancel_event = 0);
    // Exactly size bytes; the time-out applies to each receive.
    void recv_exact(void* p, ESL_UINT32 size, ESL_INT32 timeout_ms = -1, HANDLE cancel_event = 0);
    void close();
    // Hands the handle over without closing it.
    SOCKET release();

    SOCKET handle() const { return socket_; }
    ESL_UINT32 local_address() const { return local_address_; }
    ESL_UINT16 local_port() const { return local_port_; }
    ESL_UINT32 peer_address() const { return peer_address_; }
    ESL_UINT16 peer_port() const { return peer_port_; }

private:
    enum Wait_Result
    {
        ready,
        canceled,
        timed_out,
        failed
    };

    // Waits for the socket with the defaults of time-out and cancel event
    // filled in; deadline_ms is a GetTickCount64 value or 0 for none.
    Wait_Result wait(DWORD events, ESL_INT32 timeout_ms, HANDLE cancel_event, ESL_UINT64* deadline);
    // After a send that could not go on: waits until the socket takes more,
    // or closes it and throws.
    void wait_to_send(ESL_INT32 timeout_ms, HANDLE cancel_event, ESL_UINT64* deadline);
    ESL_UINT32 receive(void* p, ESL_UINT32 size, ESL_INT32 timeout_ms, HANDLE cancel_event, bool wait_first);
    // The socket blocking, with the kernel's receive time-out at timeout_ms
    // (set only when it changes); false when either cannot be set.
    bool prepare_blocking_receive(ESL_INT32 timeout_ms);
    // The wait through QvSocketWait, then a receive that does not block.
    ESL_UINT32 poll_and_receive(void* p, ESL_UINT32 size, ESL_INT32 timeout_ms, HANDLE cancel_event,
                                bool wait_first);
    [[noreturn]] void peer_closed();
    [[noreturn]] void standard_error(const char* operation);
    // Logs "<what> canceled" / "<what> timed out", closes, throws 10111 / 10060.
    [[noreturn]] void give_up(const char* what, Wait_Result result);
    void record_local_info();
    void record_peer_info();
    unsigned log_handle() const { return static_cast<unsigned>(socket_); }

    SOCKET socket_ = INVALID_SOCKET;
    ESL_Thread_Mutex read_lock_;
    ESL_Thread_Mutex write_lock_;
    ESL_UINT32 local_address_ = 0;
    ESL_UINT16 local_port_ = 0;
    ESL_UINT32 peer_address_ = 0;
    ESL_UINT16 peer_port_ = 0;
    // What this object set on the handle (a handed-over handle starts
    // unknown): blocking mode, and the receive time-out in milliseconds.
    bool blocking_ = false;
    bool receive_timeout_known_ = false;
    ESL_INT32 receive_timeout_ms_ = -1;
};

#pragma once

// TCP and UDP over IPv4 for the socket layer of the libraries, with
// Winsock's error numbers.
//
// Every socket this layer creates is non-blocking: an operation that cannot
// finish at once fails with WSAEWOULDBLOCK, and the caller waits for the
// socket with QvSocketWait, which also watches kernel objects (a thread's
// stop event) and a time-out. Failures return SOCKET_ERROR (or
// INVALID_SOCKET) and leave the Winsock code of the failure in the calling
// thread's WSAGetLastError. Addresses and ports are in host byte order.
//
// Any thread may call; a socket may be read on one thread while another
// writes it.

#include "qvplatform/export.h"
#include "qvplatform/win_types.h"

typedef uintptr_t SOCKET;
#define INVALID_SOCKET ((SOCKET)~(uintptr_t)0)
#define SOCKET_ERROR (-1)

// Winsock error numbers are those of the kernel layer's error texts.
#include "qvplatform/win_errors.h"

#ifndef MAKEWORD
#define MAKEWORD(low, high) ((WORD)(((BYTE)(low)) | (((WORD)(BYTE)(high)) << 8)))
#endif
#ifndef LOBYTE
#define LOBYTE(w) ((BYTE)((w) & 0xFF))
#define HIBYTE(w) ((BYTE)(((WORD)(w) >> 8) & 0xFF))
#endif

#ifndef SOMAXCONN
#define SOMAXCONN 0x7FFFFFFF
#endif

// The calling thread's last socket error (a Winsock number).
QV_EXTERN_C QVPLATFORM_API int WSAGetLastError(void);
QV_EXTERN_C QVPLATFORM_API void WSASetLastError(int code);

// Maps an errno value to the Winsock number that a Windows socket reports
// for the same failure (ETIMEDOUT 10060, ECONNREFUSED 10061, ECONNRESET and
// EPIPE 10054, ENOTCONN 10057, EADDRINUSE 10048, EAGAIN and EINPROGRESS
// 10035 ...); WSASYSCALLFAILURE for a value without a counterpart.
QV_EXTERN_C QVPLATFORM_API int QvSocketErrorFromErrno(int error_number);

// ---- start-up ---------------------------------------------------------------

#define WSADESCRIPTION_LEN 256
#define WSASYS_STATUS_LEN 128

typedef struct WSAData
{
    WORD wVersion;     // version granted: low byte major, high byte minor
    WORD wHighVersion; // highest version this layer offers
    char szDescription[WSADESCRIPTION_LEN + 1];
    char szSystemStatus[WSASYS_STATUS_LEN + 1];
} WSADATA, *LPWSADATA;

// Counts start-ups; the sockets themselves work without one. Grants
// min(requested, 2.2); a request below 1.1 gives WSAVERNOTSUPPORTED.
// Returns 0 or the error number (not through WSAGetLastError).
QV_EXTERN_C QVPLATFORM_API int WSAStartup(WORD requested_version, LPWSADATA data);
// SOCKET_ERROR with WSANOTINITIALISED when there was no start-up.
QV_EXTERN_C QVPLATFORM_API int WSACleanup(void);

// ---- sockets ----------------------------------------------------------------

// A new non-blocking IPv4 stream socket, not inherited by child processes.
QV_EXTERN_C QVPLATFORM_API SOCKET QvSocketCreateTcp(void);
QV_EXTERN_C QVPLATFORM_API int QvSocketClose(SOCKET s);
QV_EXTERN_C QVPLATFORM_API int QvSocketSetReuseAddress(SOCKET s, BOOL on);
// SO_REUSEPORT: sockets of this user that all have it on may bind one
// address and port; a socket bound beside one without it is refused.
QV_EXTERN_C QVPLATFORM_API int QvSocketSetReusePort(SOCKET s, BOOL on);
QV_EXTERN_C QVPLATFORM_API int QvSocketBind(SOCKET s, DWORD address, WORD port);
QV_EXTERN_C QVPLATFORM_API int QvSocketListen(SOCKET s, int backlog);

// Starts a connect. Returns 0 when it stands at once; SOCKET_ERROR with
// WSAEWOULDBLOCK while it is under way: wait for QV_SOCKET_WRITABLE and
// take the outcome from QvSocketConnectResult.
QV_EXTERN_C QVPLATFORM_API int QvSocketConnect(SOCKET s, DWORD address, WORD port);
// The outcome of a finished connect: 0 or its Winsock error number.
QV_EXTERN_C QVPLATFORM_API int QvSocketConnectResult(SOCKET s);

// Takes one waiting connection (non-blocking too), or INVALID_SOCKET with
// WSAEWOULDBLOCK when none waits. address and port may be null.
QV_EXTERN_C QVPLATFORM_API SOCKET QvSocketAccept(SOCKET s, DWORD* address, WORD* port);

// At most size bytes; returns how many went, or SOCKET_ERROR (WSAEWOULDBLOCK
// when none could). Never raises SIGPIPE: a peer that is gone gives
// WSAECONNRESET.
QV_EXTERN_C QVPLATFORM_API int QvSocketSend(SOCKET s, const void* data, DWORD size);
// One run of bytes of a gathered send.
typedef struct QV_SOCKET_PIECE
{
    const void* data;
    DWORD size;
} QV_SOCKET_PIECE;
// As QvSocketSend, for the pieces' bytes in order, in one system call: at
// most the first QV_SOCKET_MAX_PIECES pieces, and never more bytes than an
// int counts. Returns how many bytes went, or SOCKET_ERROR.
#define QV_SOCKET_MAX_PIECES 64
QV_EXTERN_C QVPLATFORM_API int QvSocketSendGathered(SOCKET s, const QV_SOCKET_PIECE* pieces, DWORD count);
// At most size bytes; 0 when the peer closed its side, SOCKET_ERROR
// (WSAEWOULDBLOCK when nothing is there).
QV_EXTERN_C QVPLATFORM_API int QvSocketRecv(SOCKET s, void* buffer, DWORD size);

// ---- blocking receive ---------------------------------------------------------

// A socket in blocking mode still never blocks in the calls above (they
// pass MSG_DONTWAIT); only QvSocketRecvCancelable waits in the kernel.
QV_EXTERN_C QVPLATFORM_API int QvSocketSetBlocking(SOCKET s, BOOL blocking);
// The longest a QvSocketRecvCancelable waits (SO_RCVTIMEO); INFINITE: no
// limit. The value stays with the socket until it is set again.
QV_EXTERN_C QVPLATFORM_API int QvSocketSetReceiveTimeout(SOCKET s, DWORD timeout_ms);
// At most size bytes from a socket in blocking mode, waiting in one receive
// until data arrives, the peer closes (0), the receive time-out passes
// (SOCKET_ERROR, WSAEWOULDBLOCK) or `cancel` (an in-process object; 0 for
// none) is signalled (SOCKET_ERROR, WSA_E_CANCELLED). A signal shuts the
// socket's receiving side down (the peer is not told), which is what ends
// the receive: the socket is good for nothing but closing afterwards. Data that is already
// there is returned even when `cancel` was signalled before the call.
// WSAEOPNOTSUPP: `cancel` is an object whose signal cannot end a receive (a
// named object, an event the clock sets); wait with QvSocketWait instead.
QV_EXTERN_C QVPLATFORM_API int QvSocketRecvCancelable(SOCKET s, void* buffer, DWORD size, HANDLE cancel);

// How many system calls the socket functions of this process have made so
// far (sends, receives, waits on descriptors, options), for benchmarks
// that count them per message.
QV_EXTERN_C QVPLATFORM_API ULONGLONG QvSocketSystemCalls(void);

// ---- datagrams ---------------------------------------------------------------

// A new non-blocking IPv4 datagram socket, not inherited by child processes.
// Bind, close, address reuse, the local address and the wait are the
// calls above.
QV_EXTERN_C QVPLATFORM_API SOCKET QvSocketCreateUdp(void);
// One datagram of size bytes to address:port; returns size or SOCKET_ERROR
// (WSAEMSGSIZE for a datagram too long for the protocol, WSAEWOULDBLOCK when
// the send buffer is full).
QV_EXTERN_C QVPLATFORM_API int QvSocketSendTo(SOCKET s, const void* data, DWORD size,
                                              DWORD address, WORD port);
// One datagram into buffer with its sender (address and port may be null).
// Returns its length, or SOCKET_ERROR: WSAEWOULDBLOCK when none waits;
// WSAEMSGSIZE when it was longer than size, as Winsock reports it: the
// buffer then holds its first size bytes, the rest is lost and the
// datagram is consumed.
QV_EXTERN_C QVPLATFORM_API int QvSocketRecvFrom(SOCKET s, void* buffer, DWORD size,
                                                DWORD* address, WORD* port);

// One datagram of QvSocketRecvMany: buffer and size are the caller's, the
// rest the call's. length is the datagram's length; one longer than size
// was cut to its first size bytes, the rest is lost.
typedef struct QvDatagram
{
    void* buffer;
    DWORD size;
    DWORD length;
    DWORD address;
    WORD port;
} QvDatagram;
#define QV_RECV_MANY_MAX 16
// The datagrams waiting, up to count (at most QV_RECV_MANY_MAX), in one
// system call, each with its sender: returns how many were taken, or
// SOCKET_ERROR (WSAEWOULDBLOCK when none waits). Fewer than count: no more
// waited, or an error came after them, which the next call reports.
QV_EXTERN_C QVPLATFORM_API int QvSocketRecvMany(SOCKET s, QvDatagram* datagrams, DWORD count);

// Datagram sockets: asks the system to report unreachable destinations of
// datagrams this socket sent (ICMP port or host unreachable). A receive then
// fails with WSAECONNREFUSED (Winsock reports WSAECONNRESET), and each report
// waits, the socket showing ready, until QvSocketTakeUnreachable takes it.
QV_EXTERN_C QVPLATFORM_API int QvSocketReportUnreachable(SOCKET s, BOOL on);
// Takes the oldest such report: 0 and the destination that could not be
// reached (either may be null), or SOCKET_ERROR with WSAEWOULDBLOCK when
// none waits.
QV_EXTERN_C QVPLATFORM_API int QvSocketTakeUnreachable(SOCKET s, DWORD* address, WORD* port);

QV_EXTERN_C QVPLATFORM_API int QvSocketLocalAddress(SOCKET s, DWORD* address, WORD* port);
QV_EXTERN_C QVPLATFORM_API int QvSocketPeerAddress(SOCKET s, DWORD* address, WORD* port);
// Whether the far end of a connected socket is a socket of this host that
// belongs to the calling process's user (looked up by its address and port
// in the system's table of TCP sockets). FALSE for a peer elsewhere, of
// another user, or when the table cannot be read.
QV_EXTERN_C QVPLATFORM_API BOOL QvSocketPeerIsSameUser(SOCKET s);

#define QV_SOCKET_READABLE 0x1u // data, a waiting connection, or the peer's close
#define QV_SOCKET_WRITABLE 0x2u // room to send, or a connect finished

// Waits until the socket is ready for one of `events`, one of the objects
// is signalled, or timeout_ms (INFINITE: no limit) has passed. Returns
// WAIT_OBJECT_0 + i for objects[i], WAIT_OBJECT_0 + count for the socket
// (also on an error condition of the socket: the next operation reports
// it), WAIT_TIMEOUT or WAIT_FAILED. Objects are tested before the socket.
QV_EXTERN_C QVPLATFORM_API DWORD QvSocketWait(SOCKET s, DWORD events, DWORD count,
                                              const HANDLE* objects, DWORD timeout_ms);
// The same over several sockets (at least one): WAIT_OBJECT_0 + count + j
// for sockets[j], the first found ready.
QV_EXTERN_C QVPLATFORM_API DWORD QvSocketWaitAny(const SOCKET* sockets, DWORD socket_count, DWORD events,
                                                 DWORD count, const HANDLE* objects, DWORD timeout_ms);

// ---- names ------------------------------------------------------------------

#define INADDR_NONE_HOST 0xFFFFFFFFu

// A dotted IPv4 address ("a.b.c.d") in host order; INADDR_NONE_HOST when the
// text is not one.
QV_EXTERN_C QVPLATFORM_API DWORD QvInetAddr(const char* text);
// The first IPv4 address of a host name. 0 on success; otherwise SOCKET_ERROR
// with WSAHOST_NOT_FOUND, WSATRY_AGAIN, WSANO_RECOVERY or WSANO_DATA.
QV_EXTERN_C QVPLATFORM_API int QvResolveHostIPv4(const char* name, DWORD* address);
// This machine's host name, NUL-terminated; SOCKET_ERROR with WSAEFAULT when
// it does not fit in size bytes.
QV_EXTERN_C QVPLATFORM_API int QvGetHostName(char* name, int size);
// The IPv4 addresses of this machine's interfaces that are up and not
// loopback, in the order the system lists them, host order. Writes at most
// capacity of them and returns how many there are (which may be more);
// SOCKET_ERROR when the list cannot be read.
QV_EXTERN_C QVPLATFORM_API int QvGetInterfaceIPv4Addresses(DWORD* addresses, int capacity);

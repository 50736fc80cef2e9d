#include "qvplatform/win_socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <linux/errqueue.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <vector>

#include "qvplatform/win_kernel.h"

#include "StaticTls.h"

#include "SocketCalls.h"

namespace qvkernel
{
std::atomic<uint64_t> socket_system_calls{0};
} // namespace qvkernel

using qvkernel::count_socket_call;

namespace
{

thread_local int last_socket_error QV_STATIC_TLS = 0;
std::atomic<int> startup_count{0};

int fd_of(SOCKET s)
{
    return s == INVALID_SOCKET ? -1 : static_cast<int>(s);
}

int fail_errno()
{
    WSASetLastError(QvSocketErrorFromErrno(errno));
    return SOCKET_ERROR;
}

sockaddr_in make_address(DWORD address, WORD port)
{
    sockaddr_in sa;
    memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(address);
    sa.sin_port = htons(port);
    return sa;
}

void split_address(const sockaddr_in& sa, DWORD* address, WORD* port)
{
    if (address)
        *address = ntohl(sa.sin_addr.s_addr);
    if (port)
        *port = ntohs(sa.sin_port);
}

} // namespace

ULONGLONG QvSocketSystemCalls(void)
{
    return qvkernel::socket_system_calls.load(std::memory_order_relaxed);
}

int WSAGetLastError(void)
{
    return last_socket_error;
}

void WSASetLastError(int code)
{
    last_socket_error = code;
}

int QvSocketErrorFromErrno(int e)
{
    switch (e)
    {
    case 0: return 0;
    case EINTR: return WSAEINTR;
    case EBADF: return WSAENOTSOCK;
    case EACCES:
    case EPERM: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE:
    case ENFILE: return WSAEMFILE;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EINPROGRESS: return WSAEWOULDBLOCK;
    case EALREADY: return WSAEALREADY;
    case ENOTSOCK: return WSAENOTSOCK;
    case EDESTADDRREQ: return WSAEDESTADDRREQ;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTOTYPE: return WSAEPROTOTYPE;
    case ENOPROTOOPT: return WSAENOPROTOOPT;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT: return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP: return WSAEOPNOTSUPP;
    case EPFNOSUPPORT: return WSAEPFNOSUPPORT;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ENETRESET: return WSAENETRESET;
    case ECONNABORTED: return WSAECONNABORTED;
    case ECONNRESET:
    case EPIPE: return WSAECONNRESET; // a send to a peer that is gone
    case ENOBUFS:
    case ENOMEM: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETOOMANYREFS: return WSAETOOMANYREFS;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case ELOOP: return WSAELOOP;
    case ENAMETOOLONG: return WSAENAMETOOLONG;
    case EHOSTDOWN: return WSAEHOSTDOWN;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    case ENOTEMPTY: return WSAENOTEMPTY;
    case EUSERS: return WSAEUSERS;
    case EDQUOT: return WSAEDQUOT;
    case ESTALE: return WSAESTALE;
    case EREMOTE: return WSAEREMOTE;
    case ECANCELED: return WSA_E_CANCELLED;
    default: return WSASYSCALLFAILURE;
    }
}

int WSAStartup(WORD requested_version, LPWSADATA data)
{
    if (!data)
        return WSAEFAULT;
    const int major = LOBYTE(requested_version);
    const int minor = HIBYTE(requested_version);
    memset(data, 0, sizeof *data);
    data->wHighVersion = MAKEWORD(2, 2);
    if (major < 1 || (major == 1 && minor < 1))
    {
        data->wVersion = MAKEWORD(2, 2);
        return WSAVERNOTSUPPORTED;
    }
    data->wVersion = (major > 2 || (major == 2 && minor > 2)) ? MAKEWORD(2, 2) : requested_version;
    strcpy(data->szDescription, "QV sockets over POSIX");
    strcpy(data->szSystemStatus, "Running");
    startup_count.fetch_add(1);
    return 0;
}

int WSACleanup(void)
{
    int count = startup_count.load();
    while (count > 0 && !startup_count.compare_exchange_weak(count, count - 1))
    {
    }
    if (count <= 0)
    {
        WSASetLastError(WSANOTINITIALISED);
        return SOCKET_ERROR;
    }
    return 0;
}

SOCKET QvSocketCreateTcp(void)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0)
    {
        fail_errno();
        return INVALID_SOCKET;
    }
    // Request and reply records are small and answered at once; Nagle's
    // delay would hold back the last fragment of every record.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return static_cast<SOCKET>(fd);
}

int QvSocketClose(SOCKET s)
{
    if (::close(fd_of(s)) != 0)
        return fail_errno();
    return 0;
}

int QvSocketSetReuseAddress(SOCKET s, BOOL on)
{
    int value = on ? 1 : 0;
    if (::setsockopt(fd_of(s), SOL_SOCKET, SO_REUSEADDR, &value, sizeof value) != 0)
        return fail_errno();
    return 0;
}

int QvSocketSetReusePort(SOCKET s, BOOL on)
{
    int value = on ? 1 : 0;
    if (::setsockopt(fd_of(s), SOL_SOCKET, SO_REUSEPORT, &value, sizeof value) != 0)
        return fail_errno();
    return 0;
}

int QvSocketBind(SOCKET s, DWORD address, WORD port)
{
    sockaddr_in sa = make_address(address, port);
    if (::bind(fd_of(s), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
        return fail_errno();
    return 0;
}

int QvSocketListen(SOCKET s, int backlog)
{
    if (::listen(fd_of(s), backlog) != 0)
        return fail_errno();
    return 0;
}

int QvSocketConnect(SOCKET s, DWORD address, WORD port)
{
    sockaddr_in sa = make_address(address, port);
    int rc;
    do
        rc = ::connect(fd_of(s), reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    while (rc != 0 && errno == EINTR);
    if (rc != 0)
        return fail_errno();
    return 0;
}

int QvSocketConnectResult(SOCKET s)
{
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd_of(s), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return QvSocketErrorFromErrno(errno);
    return QvSocketErrorFromErrno(error);
}

SOCKET QvSocketAccept(SOCKET s, DWORD* address, WORD* port)
{
    sockaddr_in sa;
    socklen_t length = sizeof sa;
    int fd;
    do
    {
        count_socket_call();
        fd = ::accept4(fd_of(s), reinterpret_cast<sockaddr*>(&sa), &length,
                       SOCK_NONBLOCK | SOCK_CLOEXEC);
    }
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
    {
        fail_errno();
        return INVALID_SOCKET;
    }
    int one = 1;
    count_socket_call();
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    split_address(sa, address, port);
    return static_cast<SOCKET>(fd);
}

int QvSocketSend(SOCKET s, const void* data, DWORD size)
{
    ssize_t n;
    // MSG_DONTWAIT: never waits, also on a socket set blocking for
    // QvSocketRecvCancelable.
    do
    {
        count_socket_call();
        n = ::send(fd_of(s), data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    while (n < 0 && errno == EINTR);
    if (n < 0)
        return fail_errno();
    return static_cast<int>(n);
}

int QvSocketSendGathered(SOCKET s, const QV_SOCKET_PIECE* pieces, DWORD count)
{
    iovec vectors[QV_SOCKET_MAX_PIECES];
    size_t used = 0;
    size_t total = 0;
    const size_t most = 0x7FFFFFFF;
    for (DWORD i = 0; i < count && used < QV_SOCKET_MAX_PIECES && total < most; ++i)
    {
        size_t size = pieces[i].size;
        if (size > most - total)
            size = most - total;
        if (!size)
            continue;
        vectors[used].iov_base = const_cast<void*>(pieces[i].data);
        vectors[used].iov_len = size;
        ++used;
        total += size;
    }
    if (!used)
        return 0;
    msghdr message{};
    message.msg_iov = vectors;
    message.msg_iovlen = used;
    ssize_t n;
    do // never waits, as QvSocketSend
    {
        count_socket_call();
        n = ::sendmsg(fd_of(s), &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    while (n < 0 && errno == EINTR);
    if (n < 0)
        return fail_errno();
    return static_cast<int>(n);
}

int QvSocketRecv(SOCKET s, void* buffer, DWORD size)
{
    ssize_t n;
    do // never waits, as QvSocketSend
    {
        count_socket_call();
        n = ::recv(fd_of(s), buffer, size, MSG_DONTWAIT);
    }
    while (n < 0 && errno == EINTR);
    if (n < 0)
        return fail_errno();
    return static_cast<int>(n);
}

SOCKET QvSocketCreateUdp(void)
{
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0)
    {
        fail_errno();
        return INVALID_SOCKET;
    }
    return static_cast<SOCKET>(fd);
}

int QvSocketSendTo(SOCKET s, const void* data, DWORD size, DWORD address, WORD port)
{
    sockaddr_in sa = make_address(address, port);
    ssize_t n;
    do
    {
        count_socket_call();
        n = ::sendto(fd_of(s), data, size, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&sa),
                     sizeof sa);
    }
    while (n < 0 && errno == EINTR);
    if (n < 0)
        return fail_errno();
    return static_cast<int>(n);
}

int QvSocketRecvFrom(SOCKET s, void* buffer, DWORD size, DWORD* address, WORD* port)
{
    sockaddr_in sa;
    memset(&sa, 0, sizeof sa);
    socklen_t length = sizeof sa;
    ssize_t n;
    // MSG_TRUNC makes the kernel give the datagram's real length, which is
    // how a cut datagram is told apart from one that just fits.
    do
    {
        count_socket_call();
        n = ::recvfrom(fd_of(s), buffer, size, MSG_TRUNC, reinterpret_cast<sockaddr*>(&sa),
                       &length);
    }
    while (n < 0 && errno == EINTR);
    if (n < 0)
        return fail_errno();
    split_address(sa, address, port);
    if (static_cast<size_t>(n) > size)
    {
        WSASetLastError(WSAEMSGSIZE);
        return SOCKET_ERROR;
    }
    return static_cast<int>(n);
}

int QvSocketRecvMany(SOCKET s, QvDatagram* datagrams, DWORD count)
{
    if (datagrams == nullptr || count == 0)
    {
        WSASetLastError(WSAEINVAL);
        return SOCKET_ERROR;
    }
    if (count > QV_RECV_MANY_MAX)
        count = QV_RECV_MANY_MAX;
    mmsghdr messages[QV_RECV_MANY_MAX];
    iovec vectors[QV_RECV_MANY_MAX];
    sockaddr_in senders[QV_RECV_MANY_MAX];
    memset(messages, 0, sizeof(mmsghdr) * count);
    memset(senders, 0, sizeof(sockaddr_in) * count);
    for (DWORD i = 0; i < count; ++i)
    {
        vectors[i] = iovec{datagrams[i].buffer, datagrams[i].size};
        messages[i].msg_hdr.msg_name = &senders[i];
        messages[i].msg_hdr.msg_namelen = sizeof senders[i];
        messages[i].msg_hdr.msg_iov = &vectors[i];
        messages[i].msg_hdr.msg_iovlen = 1;
    }
    // MSG_TRUNC: each length is the datagram's own, as QvSocketRecvFrom's.
    int n;
    do
    {
        count_socket_call();
        n = ::recvmmsg(fd_of(s), messages, count, MSG_DONTWAIT | MSG_TRUNC, nullptr);
    }
    while (n < 0 && errno == EINTR);
    if (n < 0)
        return fail_errno();
    for (int i = 0; i < n; ++i)
    {
        datagrams[i].length = messages[i].msg_len;
        split_address(senders[i], &datagrams[i].address, &datagrams[i].port);
    }
    return n;
}

int QvSocketReportUnreachable(SOCKET s, BOOL on)
{
    const int value = on ? 1 : 0;
    count_socket_call();
    if (::setsockopt(fd_of(s), IPPROTO_IP, IP_RECVERR, &value, sizeof value) != 0)
        return fail_errno();
    return 0;
}

int QvSocketTakeUnreachable(SOCKET s, DWORD* address, WORD* port)
{
    // The report's name is the datagram's destination; its data (the
    // datagram) and control part (the ICMP details) are not needed beyond
    // telling an unreachable report from other errors.
    for (;;)
    {
        sockaddr_in sa;
        memset(&sa, 0, sizeof sa);
        char data[64];
        iovec vector{data, sizeof data};
        alignas(cmsghdr) char control[512];
        msghdr message;
        memset(&message, 0, sizeof message);
        message.msg_name = &sa;
        message.msg_namelen = sizeof sa;
        message.msg_iov = &vector;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        count_socket_call();
        const ssize_t n = ::recvmsg(fd_of(s), &message, MSG_ERRQUEUE | MSG_DONTWAIT);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN)
            {
                WSASetLastError(WSAEWOULDBLOCK);
                return SOCKET_ERROR;
            }
            return fail_errno();
        }
        for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header))
        {
            if (header->cmsg_level != IPPROTO_IP || header->cmsg_type != IP_RECVERR)
                continue;
            sock_extended_err report;
            memcpy(&report, CMSG_DATA(header), sizeof report);
            if (report.ee_errno == ECONNREFUSED || report.ee_errno == EHOSTUNREACH ||
                report.ee_errno == ENETUNREACH)
            {
                split_address(sa, address, port);
                return 0;
            }
        }
        // Another kind of report (a path MTU change): the next one.
    }
}

namespace
{
// One end's address as getsockname or getpeername gives it.
int socket_address(SOCKET s, int (*name_of)(int, sockaddr*, socklen_t*), DWORD* address, WORD* port)
{
    sockaddr_in sa;
    socklen_t length = sizeof sa;
    if (name_of(fd_of(s), reinterpret_cast<sockaddr*>(&sa), &length) != 0)
        return fail_errno();
    split_address(sa, address, port);
    return 0;
}
} // namespace

int QvSocketLocalAddress(SOCKET s, DWORD* address, WORD* port)
{
    return socket_address(s, ::getsockname, address, port);
}

int QvSocketPeerAddress(SOCKET s, DWORD* address, WORD* port)
{
    return socket_address(s, ::getpeername, address, port);
}

DWORD QvSocketWait(SOCKET s, DWORD events, DWORD count, const HANDLE* objects, DWORD timeout_ms)
{
    short poll_events = 0;
    if (events & QV_SOCKET_READABLE)
        poll_events |= POLLIN;
    if (events & QV_SOCKET_WRITABLE)
        poll_events |= POLLOUT;
    return QvWaitForFdOrObjects(fd_of(s), poll_events, count, objects, timeout_ms);
}

DWORD QvSocketWaitAny(const SOCKET* sockets, DWORD socket_count, DWORD events, DWORD count, const HANDLE* objects,
                      DWORD timeout_ms)
{
    short poll_events = 0;
    if (events & QV_SOCKET_READABLE)
        poll_events |= POLLIN;
    if (events & QV_SOCKET_WRITABLE)
        poll_events |= POLLOUT;
    std::vector<int> fds;
    for (DWORD i = 0; sockets && i < socket_count; ++i)
        fds.push_back(fd_of(sockets[i]));
    return QvWaitForFdsOrObjects(fds.data(), static_cast<DWORD>(fds.size()), poll_events, count, objects,
                                 timeout_ms);
}

DWORD QvInetAddr(const char* text)
{
    in_addr a;
    if (!text || ::inet_pton(AF_INET, text, &a) != 1)
        return INADDR_NONE_HOST;
    return ntohl(a.s_addr);
}

int QvResolveHostIPv4(const char* name, DWORD* address)
{
    if (!name || !address)
    {
        WSASetLastError(WSAEFAULT);
        return SOCKET_ERROR;
    }
    addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    int rc = ::getaddrinfo(name, nullptr, &hints, &result);
    if (rc != 0)
    {
        switch (rc)
        {
        case EAI_AGAIN: WSASetLastError(WSATRY_AGAIN); break;
        case EAI_FAIL: WSASetLastError(WSANO_RECOVERY); break;
        case EAI_NODATA: WSASetLastError(WSANO_DATA); break;
        default: WSASetLastError(WSAHOST_NOT_FOUND); break;
        }
        return SOCKET_ERROR;
    }
    *address = ntohl(reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr.s_addr);
    ::freeaddrinfo(result);
    return 0;
}

int QvGetHostName(char* name, int size)
{
    if (!name || size <= 0)
    {
        WSASetLastError(WSAEFAULT);
        return SOCKET_ERROR;
    }
    char buffer[256];
    if (::gethostname(buffer, sizeof buffer) != 0)
        return fail_errno();
    buffer[sizeof buffer - 1] = 0;
    size_t length = strlen(buffer);
    if (length + 1 > static_cast<size_t>(size))
    {
        WSASetLastError(WSAEFAULT);
        return SOCKET_ERROR;
    }
    memcpy(name, buffer, length + 1);
    return 0;
}

int QvGetInterfaceIPv4Addresses(DWORD* addresses, int capacity)
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return fail_errno();
    int count = 0;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next)
    {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        if (!(entry->ifa_flags & IFF_UP) || (entry->ifa_flags & IFF_LOOPBACK))
            continue;
        if (addresses && count < capacity)
            addresses[count] =
                ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr);
        ++count;
    }
    ::freeifaddrs(list);
    return count;
}

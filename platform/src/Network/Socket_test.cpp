#include "qvplatform/win_socket.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>

#include "qvplatform/win_kernel.h"

namespace
{

const DWORD loopback = 0x7F000001u;

// A listening socket on an ephemeral loopback port.
struct Listener
{
    SOCKET s = QvSocketCreateTcp();
    WORD port = 0;
    Listener()
    {
        EXPECT_EQ(QvSocketBind(s, loopback, 0), 0);
        EXPECT_EQ(QvSocketListen(s, SOMAXCONN), 0);
        EXPECT_EQ(QvSocketLocalAddress(s, nullptr, &port), 0);
    }
    ~Listener() { QvSocketClose(s); }
};

// Connects a client to the listener and accepts it.
void connect_pair(Listener& l, SOCKET& client, SOCKET& server)
{
    client = QvSocketCreateTcp();
    int rc = QvSocketConnect(client, loopback, l.port);
    if (rc != 0)
    {
        ASSERT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
        ASSERT_EQ(QvSocketWait(client, QV_SOCKET_WRITABLE, 0, nullptr, 5000), WAIT_OBJECT_0);
        ASSERT_EQ(QvSocketConnectResult(client), 0);
    }
    ASSERT_EQ(QvSocketWait(l.s, QV_SOCKET_READABLE, 0, nullptr, 5000), WAIT_OBJECT_0);
    DWORD address = 0;
    server = QvSocketAccept(l.s, &address, nullptr);
    ASSERT_NE(server, INVALID_SOCKET);
    EXPECT_EQ(address, loopback);
}

} // namespace

TEST(QvSocketErrors, ErrnoMapsToWinsockNumbers)
{
    const struct
    {
        int e;
        int wsa;
    } cases[] = {{ETIMEDOUT, 10060},  {ECONNREFUSED, 10061}, {ECONNRESET, 10054},
                 {EPIPE, 10054},      {ENOTCONN, 10057},     {EADDRINUSE, 10048},
                 {EAGAIN, 10035},     {EINPROGRESS, 10035},  {EHOSTUNREACH, 10065},
                 {ENETUNREACH, 10051}, {EINVAL, 10022},      {0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(QvSocketErrorFromErrno(c.e), c.wsa) << c.e;
}

TEST(QvSocketErrors, LastErrorIsPerThread)
{
    WSASetLastError(10060);
    int other = -1;
    std::thread([&] { other = WSAGetLastError(); }).join();
    EXPECT_EQ(other, 0);
    EXPECT_EQ(WSAGetLastError(), 10060);
}

TEST(QvSocket, StartupGrantsRequestedVersion)
{
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 0), &data), 0);
    EXPECT_EQ(LOBYTE(data.wVersion), 2);
    EXPECT_EQ(HIBYTE(data.wVersion), 0);
    EXPECT_EQ(WSACleanup(), 0);
}

TEST(QvSocket, ConnectToClosedPortIsRefused)
{
    WORD port = 0;
    {
        Listener l; // take a free port, then give it back
        port = l.port;
    }
    SOCKET s = QvSocketCreateTcp();
    int rc = QvSocketConnect(s, loopback, port);
    if (rc != 0 && WSAGetLastError() == WSAEWOULDBLOCK)
    {
        ASSERT_EQ(QvSocketWait(s, QV_SOCKET_WRITABLE, 0, nullptr, 5000), WAIT_OBJECT_0);
        EXPECT_EQ(QvSocketConnectResult(s), WSAECONNREFUSED);
    }
    else
    {
        EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
    }
    QvSocketClose(s);
}

TEST(QvSocket, BytesTravelAndCloseReadsAsZero)
{
    Listener l;
    SOCKET c = INVALID_SOCKET, s = INVALID_SOCKET;
    connect_pair(l, c, s);
    char buffer[8] = {};
    EXPECT_EQ(QvSocketRecv(s, buffer, sizeof buffer), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    ASSERT_EQ(QvSocketSend(c, "ping", 4), 4);
    ASSERT_EQ(QvSocketWait(s, QV_SOCKET_READABLE, 0, nullptr, 5000), WAIT_OBJECT_0);
    ASSERT_EQ(QvSocketRecv(s, buffer, sizeof buffer), 4);
    EXPECT_STREQ(buffer, "ping");
    QvSocketClose(c);
    ASSERT_EQ(QvSocketWait(s, QV_SOCKET_READABLE, 0, nullptr, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(QvSocketRecv(s, buffer, sizeof buffer), 0);
    QvSocketClose(s);
}

TEST(QvSocket, PeerOfOwnLoopbackConnectionIsSameUser)
{
    Listener l;
    SOCKET c = INVALID_SOCKET, s = INVALID_SOCKET;
    connect_pair(l, c, s);
    EXPECT_TRUE(QvSocketPeerIsSameUser(s));
    EXPECT_TRUE(QvSocketPeerIsSameUser(c));
    EXPECT_FALSE(QvSocketPeerIsSameUser(l.s)) << "a listening socket has no peer";
    QvSocketClose(c);
    QvSocketClose(s);
}

TEST(QvSocket, WaitEndsOnTimeoutOrEvent)
{
    Listener l;
    EXPECT_EQ(QvSocketWait(l.s, QV_SOCKET_READABLE, 0, nullptr, 20), WAIT_TIMEOUT);
    HANDLE event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    EXPECT_EQ(QvSocketWait(l.s, QV_SOCKET_READABLE, 1, &event, INFINITE), WAIT_OBJECT_0);
    CloseHandle(event);
}

TEST(QvSocket, DottedAddressesParse)
{
    EXPECT_EQ(QvInetAddr("192.168.0.1"), 0xC0A80001u);
    EXPECT_EQ(QvInetAddr("not an address"), INADDR_NONE_HOST);
    DWORD address = 0;
    ASSERT_EQ(QvResolveHostIPv4("localhost", &address), 0);
    EXPECT_EQ(address >> 24, 127u);
    char name[256];
    EXPECT_EQ(QvGetHostName(name, sizeof name), 0);
    EXPECT_EQ(QvGetHostName(name, 1), SOCKET_ERROR);
}

TEST(QvSocket, InterfaceAddressesLeaveOutLoopback)
{
    DWORD addresses[64];
    const int count = QvGetInterfaceIPv4Addresses(addresses, 64);
    ASSERT_GE(count, 0);
    for (int i = 0; i < count && i < 64; ++i)
        EXPECT_NE(addresses[i] >> 24, 127u) << i;
    // Asking for the count alone gives the same number.
    EXPECT_EQ(QvGetInterfaceIPv4Addresses(nullptr, 0), count);
}

namespace
{
// A datagram socket bound to an ephemeral loopback port.
struct UdpEnd
{
    SOCKET s = QvSocketCreateUdp();
    WORD port = 0;
    UdpEnd()
    {
        EXPECT_NE(s, INVALID_SOCKET);
        EXPECT_EQ(QvSocketBind(s, loopback, 0), 0);
        EXPECT_EQ(QvSocketLocalAddress(s, nullptr, &port), 0);
    }
    ~UdpEnd() { QvSocketClose(s); }
};
} // namespace

TEST(QvSocketUdp, DatagramArrivesWithItsSender)
{
    UdpEnd a, b;
    char buffer[16] = {};
    EXPECT_EQ(QvSocketRecvFrom(b.s, buffer, sizeof buffer, nullptr, nullptr), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    ASSERT_EQ(QvSocketSendTo(a.s, "INVITE", 6, loopback, b.port), 6);
    ASSERT_EQ(QvSocketWait(b.s, QV_SOCKET_READABLE, 0, nullptr, 5000), WAIT_OBJECT_0 + 0);
    DWORD address = 0;
    WORD port = 0;
    ASSERT_EQ(QvSocketRecvFrom(b.s, buffer, sizeof buffer, &address, &port), 6);
    EXPECT_EQ(std::string(buffer, 6), "INVITE");
    EXPECT_EQ(address, loopback);
    EXPECT_EQ(port, a.port);
}

// A datagram that fits exactly is whole; one byte more fails as Winsock
// does and is consumed, so the next datagram is read normally.
// One wait over several sockets and an event: the event first, then the
// first socket with a datagram; none ready is a time-out.
TEST(QvSocketUdp, WaitAnyNamesTheReadySocketAfterTheObjects)
{
    UdpEnd sender, a, b, c;
    const SOCKET sockets[3] = {a.s, b.s, c.s};
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    EXPECT_EQ(QvSocketWaitAny(sockets, 3, QV_SOCKET_READABLE, 1, &event, 0), (DWORD)WAIT_TIMEOUT);
    ASSERT_EQ(QvSocketSendTo(sender.s, "RTP", 3, loopback, c.port), 3);
    EXPECT_EQ(QvSocketWaitAny(sockets, 3, QV_SOCKET_READABLE, 1, &event, 5000), WAIT_OBJECT_0 + 1 + 2);
    SetEvent(event);
    EXPECT_EQ(QvSocketWaitAny(sockets, 3, QV_SOCKET_READABLE, 1, &event, 5000), WAIT_OBJECT_0 + 0);
    EXPECT_EQ(QvSocketWaitAny(sockets, 0, QV_SOCKET_READABLE, 1, &event, 0), (DWORD)WAIT_FAILED);
    CloseHandle(event);
}

TEST(QvSocketUdp, DatagramLongerThanTheBufferFailsWithMessageSize)
{
    UdpEnd a, b;
    const std::string exact(4000, 'x'), longer(4001, 'y');
    std::string buffer(4000, '\0');
    ASSERT_EQ(QvSocketSendTo(a.s, exact.data(), 4000, loopback, b.port), 4000);
    ASSERT_EQ(QvSocketSendTo(a.s, longer.data(), 4001, loopback, b.port), 4001);
    ASSERT_EQ(QvSocketSendTo(a.s, "next", 4, loopback, b.port), 4);
    ASSERT_EQ(QvSocketWait(b.s, QV_SOCKET_READABLE, 0, nullptr, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(QvSocketRecvFrom(b.s, buffer.data(), 4000, nullptr, nullptr), 4000);
    EXPECT_EQ(buffer, exact);
    ASSERT_EQ(QvSocketWait(b.s, QV_SOCKET_READABLE, 0, nullptr, 5000), WAIT_OBJECT_0);
    WORD port = 0;
    EXPECT_EQ(QvSocketRecvFrom(b.s, buffer.data(), 4000, nullptr, &port), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEMSGSIZE);
    EXPECT_EQ(port, a.port);
    ASSERT_EQ(QvSocketWait(b.s, QV_SOCKET_READABLE, 0, nullptr, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(QvSocketRecvFrom(b.s, buffer.data(), 4000, nullptr, nullptr), 4);
}

// Several datagrams in one call: as many as wait, up to the count asked,
// each with its own length and sender; one longer than its buffer keeps
// its length and is cut; none waiting fails as a single read does.
TEST(QvSocketUdp, ManyDatagramsComeInOneCallWithTheirSenders)
{
    UdpEnd a, b, c;
    char buffers[3][8] = {};
    QvDatagram d[3];
    for (int i = 0; i < 3; ++i)
        d[i] = QvDatagram{buffers[i], sizeof buffers[i], 0, 0, 0};
    EXPECT_EQ(QvSocketRecvMany(c.s, d, 3), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    EXPECT_EQ(QvSocketRecvMany(c.s, d, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);

    struct Sent
    {
        const UdpEnd* from;
        std::string text;
    };
    const Sent sent[] = {{&a, "one"}, {&b, "second"}, {&a, "too long!!"}, {&b, "four"}};
    for (const Sent& s : sent)
        ASSERT_EQ(QvSocketSendTo(s.from->s, s.text.data(), static_cast<DWORD>(s.text.size()), loopback, c.port),
                  static_cast<int>(s.text.size()));
    // Loopback delivers at the send; the wait is only a bound.
    ASSERT_EQ(QvSocketWait(c.s, QV_SOCKET_READABLE, 0, nullptr, 5000), WAIT_OBJECT_0);
    ASSERT_EQ(QvSocketRecvMany(c.s, d, 3), 3);
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(d[i].length, sent[i].text.size());
        const size_t kept = std::min<size_t>(sent[i].text.size(), sizeof buffers[i]);
        EXPECT_EQ(std::string(buffers[i], kept), sent[i].text.substr(0, kept));
        EXPECT_EQ(d[i].address, loopback);
        EXPECT_EQ(d[i].port, sent[i].from->port);
    }
    EXPECT_EQ(QvSocketRecvMany(c.s, d, 3), 1);
    EXPECT_EQ(std::string(buffers[0], d[0].length), "four");
    EXPECT_EQ(d[0].port, b.port);
    EXPECT_EQ(QvSocketRecvMany(c.s, d, 3), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
}

// Without address reuse a second socket cannot take a bound port.
TEST(QvSocketUdp, PortInUseFailsTheBind)
{
    UdpEnd a;
    SOCKET s = QvSocketCreateUdp();
    EXPECT_EQ(QvSocketBind(s, loopback, a.port), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEADDRINUSE);
    QvSocketClose(s);
}

// The blocking receive: outcomes by what ends it.
TEST(QvSocketRecvCancelable, EndsByDataTimeOutCancelOrPeerClose)
{
    Listener l;
    SOCKET client, server;
    connect_pair(l, client, server);
    ASSERT_EQ(QvSocketSetBlocking(server, TRUE), 0);
    ASSERT_EQ(QvSocketSetReceiveTimeout(server, 50), 0);
    HANDLE cancel = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    char b[4];

    EXPECT_EQ(QvSocketRecvCancelable(server, b, sizeof b, cancel), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK) << "the receive time-out";
    EXPECT_EQ(QvSocketRecv(server, b, sizeof b), SOCKET_ERROR) << "still no wait outside it";
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);

    ASSERT_EQ(QvSocketSend(client, "ab", 2), 2);
    ASSERT_EQ(QvSocketWait(server, QV_SOCKET_READABLE, 0, nullptr, 5000), WAIT_OBJECT_0);
    SetEvent(cancel);
    EXPECT_EQ(QvSocketRecvCancelable(server, b, sizeof b, cancel), 2) << "data there wins over the cancel";
    EXPECT_EQ(QvSocketRecvCancelable(server, b, sizeof b, cancel), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSA_E_CANCELLED);

    ResetEvent(cancel);
    ASSERT_EQ(QvSocketSetReceiveTimeout(server, INFINITE), 0);
    QvSocketClose(client);
    EXPECT_EQ(QvSocketRecvCancelable(server, b, sizeof b, cancel), 0) << "the peer's close";
    CloseHandle(cancel);
    QvSocketClose(server);
}

TEST(QvSocketRecvCancelable, EventSetWhileAsleepShutsTheSocketDown)
{
    Listener l;
    SOCKET client, server;
    connect_pair(l, client, server);
    ASSERT_EQ(QvSocketSetBlocking(server, TRUE), 0);
    HANDLE cancel = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    int result = 0;
    int error = 0;
    std::thread receiver([&] {
        char b;
        result = QvSocketRecvCancelable(server, &b, 1, cancel);
        error = WSAGetLastError();
    });
    Sleep(100);
    SetEvent(cancel);
    receiver.join();
    EXPECT_EQ(result, SOCKET_ERROR);
    EXPECT_EQ(error, WSA_E_CANCELLED);
    // Only the receiving side is shut: the peer hears nothing (an owner
    // that abandons the socket must look like an unplugged cable).
    char b;
    EXPECT_EQ(QvSocketWait(client, QV_SOCKET_READABLE, 0, nullptr, 100), WAIT_TIMEOUT);
    EXPECT_EQ(QvSocketRecv(client, &b, 1), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    CloseHandle(cancel);
    QvSocketClose(client);
    QvSocketClose(server);
}

// The thread's waiter stays on the event between receives: a set() while
// no receive runs ends the next at once, a reset in between leaves the next
// alone, and one that comes while the thread sleeps in the next ends it.
TEST(QvSocketRecvCancelable, SetOrResetBetweenReceivesIsSeenByTheNext)
{
    Listener l;
    SOCKET client, server;
    connect_pair(l, client, server);
    ASSERT_EQ(QvSocketSetBlocking(server, TRUE), 0);
    ASSERT_EQ(QvSocketSetReceiveTimeout(server, 10000), 0); // a receive that is not ended fails the test
    HANDLE cancel = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    char b = 0;
    ASSERT_EQ(QvSocketSend(client, "a", 1), 1);
    EXPECT_EQ(QvSocketRecvCancelable(server, &b, 1, cancel), 1);

    SetEvent(cancel);
    EXPECT_EQ(QvSocketRecvCancelable(server, &b, 1, cancel), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSA_E_CANCELLED);

    ResetEvent(cancel);
    ASSERT_EQ(QvSocketSend(client, "b", 1), 1);
    EXPECT_EQ(QvSocketRecvCancelable(server, &b, 1, cancel), 1);
    EXPECT_EQ(b, 'b');

    std::thread setter([&] {
        Sleep(100);
        SetEvent(cancel);
    });
    EXPECT_EQ(QvSocketRecvCancelable(server, &b, 1, cancel), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSA_E_CANCELLED);
    setter.join();
    CloseHandle(cancel);
    QvSocketClose(client);
    QvSocketClose(server);
}

// A receive on another event leaves the last one: setting that one no
// longer ends a receive. A closed handle is refused, also right after a
// receive on it.
TEST(QvSocketRecvCancelable, OnlyTheEventOfThisReceiveEndsIt)
{
    Listener l;
    SOCKET client, server;
    connect_pair(l, client, server);
    ASSERT_EQ(QvSocketSetBlocking(server, TRUE), 0);
    ASSERT_EQ(QvSocketSetReceiveTimeout(server, 10000), 0); // a receive that is not ended fails the test
    HANDLE before = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE now = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    char b = 0;
    ASSERT_EQ(QvSocketSend(client, "a", 1), 1);
    EXPECT_EQ(QvSocketRecvCancelable(server, &b, 1, before), 1);

    std::thread peer([&] {
        Sleep(100);
        SetEvent(before);
        Sleep(100);
        QvSocketSend(client, "x", 1);
    });
    EXPECT_EQ(QvSocketRecvCancelable(server, &b, 1, now), 1);
    EXPECT_EQ(b, 'x');
    peer.join();

    ASSERT_EQ(QvSocketSend(client, "c", 1), 1);
    EXPECT_EQ(QvSocketRecvCancelable(server, &b, 1, now), 1);
    CloseHandle(now);
    EXPECT_EQ(QvSocketRecvCancelable(server, &b, 1, now), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
    CloseHandle(before);
    QvSocketClose(client);
    QvSocketClose(server);
}

// A thread's waiter leaves its event when the thread ends: a later set()
// reaches nothing of that thread (the sanitizer build would see it).
TEST(QvSocketRecvCancelable, EndedThreadLeavesItsEvent)
{
    Listener l;
    SOCKET client, server;
    connect_pair(l, client, server);
    ASSERT_EQ(QvSocketSetBlocking(server, TRUE), 0);
    ASSERT_EQ(QvSocketSetReceiveTimeout(server, 10000), 0); // a receive that is not ended fails the test
    HANDLE cancel = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_EQ(QvSocketSend(client, "a", 1), 1);
    int received = 0;
    std::thread receiver([&] {
        char b;
        received = QvSocketRecvCancelable(server, &b, 1, cancel);
    });
    receiver.join();
    EXPECT_EQ(received, 1);
    EXPECT_TRUE(SetEvent(cancel));
    CloseHandle(cancel);
    QvSocketClose(client);
    QvSocketClose(server);
}

TEST(QvSocketRecvCancelable, NamedCancelObjectIsLeftToTheWait)
{
    Listener l;
    SOCKET client, server;
    connect_pair(l, client, server);
    HANDLE cancel = CreateEventA(nullptr, TRUE, FALSE, "QvSocketRecvCancelable.named");
    ASSERT_NE(cancel, nullptr);
    char b;
    EXPECT_EQ(QvSocketRecvCancelable(server, &b, 1, cancel), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEOPNOTSUPP);
    CloseHandle(cancel);
    QvSocketClose(client);
    QvSocketClose(server);
}

TEST(QvSocket, SystemCallsAreCounted)
{
    Listener l;
    SOCKET client, server;
    connect_pair(l, client, server);
    const ULONGLONG before = QvSocketSystemCalls();
    ASSERT_EQ(QvSocketSend(client, "a", 1), 1);
    ASSERT_EQ(QvSocketSetBlocking(server, TRUE), 0);
    char b;
    EXPECT_EQ(QvSocketRecvCancelable(server, &b, 1, nullptr), 1);
    // send; fcntl to read the flags and one to change them; recv.
    EXPECT_EQ(QvSocketSystemCalls() - before, 4u);
    QvSocketClose(client);
    QvSocketClose(server);
}

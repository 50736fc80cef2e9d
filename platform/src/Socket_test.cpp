#include "qvplatform/win_socket.h"

#include <errno.h>
#include <gtest/gtest.h>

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

#include "TCP_Socket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ESL_Event.h"
#include "ESL_Thread.h"
#include "Loopback_Pair.h"
#include "Socket_Error.h"
#include "Socket_Timeout.h"
#include "XRPC_Errors.h"
#include "XRPC_Memory.h"
#include "XRPC_TCP_Client.h"
#include "XRPC_TCP_Socket_Adapter.h"
#include "XRPC_Test_Interface.h"
#include "qvplatform/win_debug.h"
#include "qvplatform/win_kernel.h"

namespace
{

ESL_UINT32 code_of(const std::function<void()>& f, std::string* text = nullptr)
{
    try
    {
        f();
    }
    catch (const Socket_Error& e)
    {
        if (text)
            *text = e.what();
        return e.code();
    }
    return 0;
}

// Receives once with the defaults: the thread's time-out and stop event.
class Receiving_Thread final : public ESL_Thread
{
public:
    explicit Receiving_Thread(TCP_Socket* socket) : ESL_Thread("receiver"), socket_(socket) {}
    std::atomic<ESL_UINT32> code{0};
    ESL_Event waiting{true};

protected:
    void execute() override
    {
        char b;
        waiting.set();
        code = code_of([&] { socket_->recv(&b, 1); });
    }

private:
    TCP_Socket* socket_;
};

} // namespace

// The debugger output while the object lives.
class Debug_Output_Capture final
{
public:
    Debug_Output_Capture() { QvSetDebugOutputSink(&Debug_Output_Capture::on_output, this, FALSE); }
    ~Debug_Output_Capture() { QvSetDebugOutputSink(nullptr, nullptr, TRUE); }
    std::string text;

private:
    static void on_output(const char* line, void* context) { static_cast<Debug_Output_Capture*>(context)->text += line; }
};

// A normal run prints level 0: a peer's orderly close is no fault there.
TEST(TcpSocketAdapter, APeersCloseIsLoggedBelowTheFaults)
{
    Loopback_Pair pair;
    XRPC_TCP_Socket_Adapter adapter(pair.server.get());
    pair.client->close();
    Debug_Output_Capture capture;
    char b;
    EXPECT_THROW(adapter.read(&b, 1), XRPC_Communication_Error);
    EXPECT_EQ(capture.text.find("10057"), std::string::npos) << capture.text;
    // A fault code still shows.
    EXPECT_THROW(throw_comm_error("probe", 10054), XRPC_Communication_Error);
    EXPECT_NE(capture.text.find("throw_comm_error(probe, 10054)"), std::string::npos) << capture.text;
}

TEST(TcpSocket, PortZeroReportsTheChosenPort)
{
    Loopback_Pair pair;
    EXPECT_NE(pair.client->local_port(), 0);
    EXPECT_EQ(pair.client->peer_port(), pair.server->local_port());
    EXPECT_EQ(pair.server->peer_address(), LOOPBACK);
}

TEST(TcpSocket, BytesTravelBothWays)
{
    Loopback_Pair pair;
    pair.client->send("ping", 4, TEST_WAIT_MS);
    char b[4];
    pair.server->recv_exact(b, 4, TEST_WAIT_MS);
    EXPECT_EQ(std::string(b, 4), "ping");
}

TEST(TcpSocket, ClosedPortRefusesTheOpen)
{
    ESL_UINT16 port;
    {
        TCP_Socket s(0, LOOPBACK, false);
        port = s.local_port();
    }
    TCP_Socket s(0, 0, false);
    std::string text;
    EXPECT_EQ(code_of([&] { s.open(LOOPBACK, port, TEST_WAIT_MS); }, &text), 10061u);
    EXPECT_EQ(text, "TCP, open failed, error 10061 (WSAECONNREFUSED)");
}

TEST(TcpSocket, PeerCloseReadsAsNotConnected)
{
    Loopback_Pair pair;
    pair.client->close();
    char b;
    EXPECT_EQ(code_of([&] { pair.server->recv(&b, 1, TEST_WAIT_MS); }), 10057u);
    EXPECT_NE(pair.server->handle(), INVALID_SOCKET); // left open until close()
}

TEST(TcpSocket, SilentPeerTimesOutAndClosesTheSocket)
{
    Loopback_Pair pair;
    char b;
    std::string text;
    {
        Socket_Timeout_Guard guard(0); // the thread's value, used by time-out -1
        EXPECT_EQ(code_of([&] { pair.server->recv(&b, 1); }, &text), 10060u);
    }
    EXPECT_EQ(text, "TCP, recv timed out, error 10060 (WSAETIMEDOUT)");
    EXPECT_EQ(pair.server->handle(), INVALID_SOCKET);
}

TEST(TcpSocket, TimeoutGuardsNestAndRestore)
{
    EXPECT_EQ(Socket_Timeout::get(), -1);
    {
        Socket_Timeout_Guard outer(60);
        EXPECT_EQ(Socket_Timeout::get(), 60000);
        {
            Socket_Timeout_Guard inner(600);
            EXPECT_EQ(Socket_Timeout::get(), 600000);
        }
        EXPECT_EQ(Socket_Timeout::get(), 60000);
    }
    EXPECT_EQ(Socket_Timeout::get(), -1);
}

TEST(TcpSocket, StopOfTheThreadCancelsItsWait)
{
    Loopback_Pair pair;
    Receiving_Thread thread(pair.server.get());
    thread.start();
    ASSERT_TRUE(thread.waiting.wait(TEST_WAIT_MS));
    thread.stop_and_wait(); // waits without limit on the default -1 time-out
    EXPECT_EQ(thread.code.load(), 10111u);
    EXPECT_EQ(pair.server->handle(), INVALID_SOCKET);
}

// The receive sleeps in the kernel; the stop reaches it by shutting the
// socket down, at once and not at the end of some poll period.
TEST(TcpSocket, StopEndsAReceiveAsleepInTheKernelWithinASecond)
{
    Loopback_Pair pair;
    Receiving_Thread thread(pair.server.get());
    thread.start();
    ASSERT_TRUE(thread.waiting.wait(TEST_WAIT_MS));
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // well inside recv by now
    const auto start = std::chrono::steady_clock::now();
    thread.stop_and_wait();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(thread.code.load(), 10111u);
    EXPECT_EQ(pair.server->handle(), INVALID_SOCKET);
}

// The same for a remote call waiting for a reply that never comes.
TEST(TcpSocket, StopEndsACallWaitingForItsReplyWithinASecond)
{
    class Calling_Thread final : public ESL_Thread
    {
    public:
        explicit Calling_Thread(TCP_Socket* socket) : ESL_Thread("caller"), adapter_(socket), client_(&adapter_) {}
        ESL_Event waiting{true};
        std::atomic<bool> communication_error{false};

    protected:
        void execute() override
        {
            Test_Interface_Proxy proxy(&client_);
            waiting.set();
            try
            {
                XRPC_MemFree(proxy.echo("anyone?"));
            }
            catch (const XRPC_Communication_Error&)
            {
                communication_error = true;
            }
        }

    private:
        XRPC_TCP_Socket_Adapter adapter_;
        XRPC_TCP_Client client_;
    };

    Loopback_Pair pair;
    Calling_Thread thread(pair.client.get());
    thread.start();
    ASSERT_TRUE(thread.waiting.wait(TEST_WAIT_MS));
    char call[8];
    pair.server->recv_exact(call, sizeof call, TEST_WAIT_MS); // the call went; no reply follows
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto start = std::chrono::steady_clock::now();
    thread.stop_and_wait();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_TRUE(thread.communication_error.load());
    EXPECT_EQ(pair.client->handle(), INVALID_SOCKET); // a cancel closes
}

// A receive time-out is the kernel's (SO_RCVTIMEO), set again only when
// the thread's time-out changes: each one still ends in 10060.
TEST(TcpSocket, ChangedTimeoutIsTheNextReceivesBound)
{
    Loopback_Pair pair;
    char b;
    pair.client->send("ab", 2, TEST_WAIT_MS);
    EXPECT_EQ(pair.server->recv(&b, 1, TEST_WAIT_MS), 1u); // sets 5 s
    EXPECT_EQ(pair.server->recv(&b, 1, 50), 1u);           // sets 50 ms, data is there
    const auto start = std::chrono::steady_clock::now();
    std::string text;
    EXPECT_EQ(code_of([&] { pair.server->recv(&b, 1, 100); }, &text), 10060u);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90));
    EXPECT_EQ(text, "TCP, recv timed out, error 10060 (WSAETIMEDOUT)");
    EXPECT_EQ(pair.server->handle(), INVALID_SOCKET);
}

// recv and recv_waiting differ only in the order of receive and wait:
// every outcome is the same for both.
class TcpSocketReceive : public ::testing::TestWithParam<bool>
{
protected:
    ESL_UINT32 receive(TCP_Socket& s, char* b, ESL_UINT32 size, ESL_INT32 timeout_ms, HANDLE cancel = 0)
    {
        return GetParam() ? s.recv_waiting(b, size, timeout_ms, cancel) : s.recv(b, size, timeout_ms, cancel);
    }
};

TEST_P(TcpSocketReceive, TakesWhatHasArrived)
{
    Loopback_Pair pair;
    pair.client->send("ping", 4, TEST_WAIT_MS);
    char b[8];
    ESL_UINT32 got = 0;
    while (got < 4)
        got += receive(*pair.server, b + got, sizeof b - got, TEST_WAIT_MS);
    EXPECT_EQ(std::string(b, got), "ping");
}

TEST_P(TcpSocketReceive, DataAlreadyThereWinsOverASetCancelEvent)
{
    Loopback_Pair pair;
    pair.client->send("x", 1, TEST_WAIT_MS);
    char b;
    // Wait until the byte is in the server's queue.
    ASSERT_EQ(QvSocketWait(pair.server->handle(), QV_SOCKET_READABLE, 0, nullptr, TEST_WAIT_MS),
              WAIT_OBJECT_0);
    ESL_Event cancel(true);
    cancel.set();
    EXPECT_EQ(receive(*pair.server, &b, 1, TEST_WAIT_MS, cancel.handle()), 1u);
    EXPECT_EQ(b, 'x');
    EXPECT_NE(pair.server->handle(), INVALID_SOCKET);
}

TEST_P(TcpSocketReceive, SetCancelEventWithNothingThereCancelsAndCloses)
{
    Loopback_Pair pair;
    char b;
    ESL_Event cancel(true);
    cancel.set();
    std::string text;
    EXPECT_EQ(code_of([&] { receive(*pair.server, &b, 1, TEST_WAIT_MS, cancel.handle()); }, &text), 10111u);
    EXPECT_EQ(text, "TCP, recv canceled, error 10111 (WSA_E_CANCELLED)");
    EXPECT_EQ(pair.server->handle(), INVALID_SOCKET);
}

TEST_P(TcpSocketReceive, SilentPeerTimesOutAndCloses)
{
    Loopback_Pair pair;
    char b;
    std::string text;
    EXPECT_EQ(code_of([&] { receive(*pair.server, &b, 1, 0); }, &text), 10060u);
    EXPECT_EQ(text, "TCP, recv timed out, error 10060 (WSAETIMEDOUT)");
    EXPECT_EQ(pair.server->handle(), INVALID_SOCKET);
}

TEST_P(TcpSocketReceive, PeerCloseReadsAsNotConnected)
{
    Loopback_Pair pair;
    pair.client->close();
    char b;
    EXPECT_EQ(code_of([&] { receive(*pair.server, &b, 1, TEST_WAIT_MS); }), 10057u);
    EXPECT_NE(pair.server->handle(), INVALID_SOCKET);
}

INSTANTIATE_TEST_SUITE_P(ReceiveFirstAndWaitFirst, TcpSocketReceive, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "WaitFirst" : "ReceiveFirst";
                         });

// A thread of the program's own (no ESL_Thread) is stopped through the
// cancel event it gave the platform.
TEST(TcpSocket, CancelEventOfAPlainThreadCancelsItsWait)
{
    Loopback_Pair pair;
    ESL_Event cancel(true);
    ESL_Event waiting(true);
    std::atomic<ESL_UINT32> code{0};
    std::thread thread([&] {
        QvSetThreadCancelEvent(cancel.handle());
        char b;
        waiting.set();
        code = code_of([&] { pair.server->recv(&b, 1, TEST_WAIT_MS); }); // cancel event 0: the default
        QvSetThreadCancelEvent(nullptr);
    });
    ASSERT_TRUE(waiting.wait(TEST_WAIT_MS));
    cancel.set();
    thread.join();
    EXPECT_EQ(code.load(), 10111u);
    EXPECT_EQ(QvGetThreadCancelEvent(), nullptr); // per thread: this one has none
}

TEST(SocketError, NamesWinsockCodes)
{
    EXPECT_STREQ(WSA_Error_Name(10060), "WSAETIMEDOUT");
    EXPECT_STREQ(WSA_Error_Name(10035), "WSAEWOULDBLOCK");
    EXPECT_STREQ(WSA_Error_Name(10111), "WSA_E_CANCELLED");
    EXPECT_STREQ(WSA_Error_Name(10000), "UNKNOWN");
    EXPECT_STREQ(WSA_Error_Name(10100), "UNKNOWN");
    Socket_Error e(10054, "TCP, %s failed", "send");
    EXPECT_STREQ(e.what(), "TCP, send failed, error 10054 (WSAECONNRESET)");
    EXPECT_EQ(e.code(), 10054u);
}

// More than the socket buffers hold: the sends stop part-way, inside a
// piece and at its end, and go on from there.
TEST(TcpSocket, GatheredSendArrivesWholeAndInOrder)
{
    Loopback_Pair pair;
    // A small send buffer: no send takes more than a few kilobytes.
    const int small = 4096;
    ASSERT_EQ(setsockopt(static_cast<int>(pair.client->handle()), SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    std::string a(700001, 'a'), b(3, 'b'), c(1500000, 'c');
    for (size_t i = 0; i < c.size(); i += 1000)
        c[i] = static_cast<char>('0' + i % 10);
    const std::string expected = a + b + c;
    std::string got;
    std::thread reader([&] {
        char buffer[65536];
        try
        {
            while (got.size() < expected.size())
                got.append(buffer, pair.server->recv(buffer, sizeof buffer, TEST_WAIT_MS));
        }
        catch (...)
        {
        }
    });
    QV_SOCKET_PIECE pieces[] = {{a.data(), (DWORD)a.size()}, {nullptr, 0}, {b.data(), (DWORD)b.size()},
                                {c.data(), (DWORD)c.size()}};
    pair.client->send_gathered(pieces, 4, TEST_WAIT_MS);
    reader.join();
    EXPECT_TRUE(got == expected) << got.size();
}

// More pieces than one system call takes still leave in their order.
TEST(TcpSocketAdapter, GatheredWriteOfManyPieces)
{
    Loopback_Pair pair;
    XRPC_TCP_Socket_Adapter adapter(pair.client.get());
    std::string bytes(3 * QV_SOCKET_MAX_PIECES + 5, ' ');
    std::vector<XRPC_Piece> pieces;
    for (size_t i = 0; i < bytes.size(); ++i)
    {
        bytes[i] = static_cast<char>('a' + i % 26);
        pieces.push_back(XRPC_Piece{bytes.data() + i, 1});
    }
    adapter.write_gathered(pieces.data(), static_cast<ESL_UINT32>(pieces.size()));
    std::string got(bytes.size(), ' ');
    pair.server->recv_exact(got.data(), static_cast<ESL_UINT32>(got.size()), TEST_WAIT_MS);
    EXPECT_EQ(got, bytes);
}

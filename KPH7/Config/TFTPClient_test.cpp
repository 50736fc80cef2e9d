#include "TFTPClient.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "ESL_Exception.h"
#include "KP_Debug_Capture.h"
#include "KP_Debug_Level.h"
#include "KP_Debug_Groups.h"
#include "KP_Fake_Clock.h"
#include "qvplatform/win_socket.h"

namespace tftp_client_test
{

constexpr DWORD kLoopback = 0x7F000001u;

std::string u16(int value)
{
    return std::string{static_cast<char>((value >> 8) & 0xFF), static_cast<char>(value & 0xFF)};
}

std::string data_packet(int block, const std::string& bytes)
{
    return u16(3) + u16(block) + bytes;
}

std::string error_packet(int code, const std::string& text)
{
    return u16(5) + u16(code) + text + std::string(1, '\0');
}

std::string ack_packet(int block)
{
    return u16(4) + u16(block);
}

// A UDP socket of the scripted server on 127.0.0.1 (or another loopback
// address), every wait bounded.
class TftpTestSocket final
{
public:
    explicit TftpTestSocket(DWORD address = kLoopback) : socket_(QvSocketCreateUdp())
    {
        EXPECT_NE(socket_, INVALID_SOCKET);
        EXPECT_EQ(QvSocketBind(socket_, address, 0), 0);
        QvSocketLocalAddress(socket_, nullptr, &port_);
    }
    ~TftpTestSocket() { QvSocketClose(socket_); }
    TftpTestSocket(const TftpTestSocket&) = delete;
    TftpTestSocket& operator=(const TftpTestSocket&) = delete;

    WORD Port() const { return port_; }
    // The sender of the last datagram received.
    WORD PeerPort() const { return peer_port_; }

    // The next datagram, empty after 10 s; remembers its sender.
    std::string Receive(DWORD timeout_ms = 10000)
    {
        if (QvSocketWait(socket_, QV_SOCKET_READABLE, 0, nullptr, timeout_ms) == WAIT_TIMEOUT)
            return std::string();
        char buffer[4096];
        const int n = QvSocketRecvFrom(socket_, buffer, sizeof buffer, &peer_address_, &peer_port_);
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    }
    void Send(const std::string& packet)
    {
        ASSERT_EQ(QvSocketSendTo(socket_, packet.data(), static_cast<DWORD>(packet.size()), peer_address_, peer_port_),
                  static_cast<int>(packet.size()));
    }
    void SendTo(const TftpTestSocket& from, const std::string& packet)
    {
        peer_address_ = from.peer_address_;
        peer_port_ = from.peer_port_;
        Send(packet);
    }

private:
    SOCKET socket_;
    WORD port_ = 0;
    DWORD peer_address_ = 0;
    WORD peer_port_ = 0;
};

struct TftpReadOutcome
{
    int result = -1;
    std::string data;
    bool null_data = false;
};

// The client's ReadFile on a thread of its own, against port.
class TftpClientRun final
{
public:
    TftpClientRun(WORD port, const char* name, int mode = KP::TFTPClient::kNetAscii)
    {
        setenv("QV_KPH7_TFTP_PORT", std::to_string(port).c_str(), 1);
        client_ = std::make_unique<KP::TFTPClient>("127.0.0.1");
        unsetenv("QV_KPH7_TFTP_PORT");
        outcome_ = std::async(std::launch::async, [this, name = std::string(name), mode] {
            char* data = nullptr;
            int length = 0;
            TftpReadOutcome outcome;
            outcome.result = client_->ReadFile(name.c_str(), &data, &length, mode);
            outcome.null_data = data == nullptr;
            if (data)
                outcome.data.assign(data, static_cast<size_t>(length));
            free(data);
            return outcome;
        });
    }
    ~TftpClientRun()
    {
        if (outcome_.valid())
            outcome_.wait();
    }

    KP::TFTPClient& Client() { return *client_; }
    bool Done(int wait_ms = 0)
    {
        return outcome_.wait_for(std::chrono::milliseconds(wait_ms)) == std::future_status::ready;
    }
    TftpReadOutcome Outcome()
    {
        EXPECT_TRUE(Done(20000));
        return outcome_.get();
    }
    // Until the client has begun its count-th wait.
    bool WaitingFor(int count)
    {
        for (int i = 0; i < 20000 && client_->WaitsBegun() < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return client_->WaitsBegun() >= count;
    }

private:
    std::unique_ptr<KP::TFTPClient> client_;
    std::future<TftpReadOutcome> outcome_;
};

std::string read_request(const std::string& name, const std::string& mode)
{
    return u16(1) + name + std::string(1, '\0') + mode + std::string(1, '\0');
}

// One misbehaviour: the server's side of the transfer after the request,
// the transfer socket already holding the client as its peer.
struct TftpCase
{
    const char* name;
    std::function<void(TftpTestSocket& transfer, TftpClientRun& run, KP::FakeClock& clock)> script;
    int result;
    std::string data;
};

const std::string kFull(512, 'a');

TEST(TFTPClient, MisbehavingServersAreHandledAsTheProtocolSays)
{
    const TftpCase cases[] = {
        {"a 512-byte file ends with an empty block",
         [](TftpTestSocket& t, TftpClientRun&, KP::FakeClock&) {
             t.Send(data_packet(1, kFull));
             EXPECT_EQ(t.Receive(), ack_packet(1));
             t.Send(data_packet(2, ""));
             EXPECT_EQ(t.Receive(), ack_packet(2));
         },
         0, kFull},
        {"a repeated block is acknowledged again and stored once",
         [](TftpTestSocket& t, TftpClientRun&, KP::FakeClock&) {
             t.Send(data_packet(1, kFull));
             EXPECT_EQ(t.Receive(), ack_packet(1));
             t.Send(data_packet(1, kFull));
             EXPECT_EQ(t.Receive(), ack_packet(1));
             t.Send(data_packet(2, "tail"));
             EXPECT_EQ(t.Receive(), ack_packet(2));
         },
         0, kFull + "tail"},
        {"a block two ahead is rejected and acknowledged",
         [](TftpTestSocket& t, TftpClientRun&, KP::FakeClock&) {
             t.Send(data_packet(1, kFull));
             EXPECT_EQ(t.Receive(), ack_packet(1));
             t.Send(data_packet(3, "ahead"));
             EXPECT_EQ(t.Receive(), ack_packet(3));
             t.Send(data_packet(2, "two"));
             EXPECT_EQ(t.Receive(), ack_packet(2));
         },
         0, kFull + "two"},
        {"a lost acknowledgement is sent again after the time-out",
         [](TftpTestSocket& t, TftpClientRun& run, KP::FakeClock& clock) {
             t.Send(data_packet(1, kFull));
             EXPECT_EQ(t.Receive(), ack_packet(1));
             // The acknowledgement "got lost": the client waits (its third
             // wait, after the empty datagram and block 1), then resends it.
             ASSERT_TRUE(run.WaitingFor(3));
             clock.Advance(3000);
             EXPECT_EQ(t.Receive(), ack_packet(1));
             t.Send(data_packet(2, "end"));
             EXPECT_EQ(t.Receive(), ack_packet(2));
         },
         0, kFull + "end"},
        {"an error packet gives 2 and nothing",
         [](TftpTestSocket& t, TftpClientRun&, KP::FakeClock&) { t.Send(error_packet(1, "File not found")); }, 2,
         ""},
        {"an error packet after a block gives 2 and nothing",
         [](TftpTestSocket& t, TftpClientRun&, KP::FakeClock&) {
             t.Send(data_packet(1, kFull));
             EXPECT_EQ(t.Receive(), ack_packet(1));
             t.Send(error_packet(0, "gone"));
         },
         2, ""},
        {"another port gets error 5 and changes nothing",
         [](TftpTestSocket& t, TftpClientRun&, KP::FakeClock&) {
             t.Send(data_packet(1, kFull));
             EXPECT_EQ(t.Receive(), ack_packet(1));
             TftpTestSocket intruder;
             intruder.SendTo(t, data_packet(2, "forged"));
             EXPECT_EQ(intruder.Receive(), error_packet(5, "Unknown transfer ID"));
             t.Send(data_packet(2, "real"));
             EXPECT_EQ(t.Receive(), ack_packet(2));
         },
         0, kFull + "real"},
        {"another address is ignored",
         [](TftpTestSocket& t, TftpClientRun&, KP::FakeClock&) {
             TftpTestSocket stranger(0x7F000002u);
             stranger.SendTo(t, data_packet(1, "forged"));
             t.Send(data_packet(1, "real"));
             EXPECT_EQ(t.Receive(), ack_packet(1));
         },
         0, "real"},
        {"an oversized datagram is dropped and the good file still read",
         [](TftpTestSocket& t, TftpClientRun&, KP::FakeClock&) {
             t.Send(data_packet(1, std::string(3000, 'x')));
             t.Send(data_packet(1, "good"));
             EXPECT_EQ(t.Receive(), ack_packet(1));
         },
         0, "good"},
        {"netascii line ends arrive as the file's own",
         [](TftpTestSocket& t, TftpClientRun&, KP::FakeClock&) {
             // A CR LF file in netascii: its CR as CR NUL, every line end
             // as CR LF; the CR NUL pair split across the two blocks.
             const std::string first = "A=1\r" + std::string(1, '\0') + "\r\nB=" + std::string(502, 'b') + "\r";
             ASSERT_EQ(first.size(), 512u);
             t.Send(data_packet(1, first));
             EXPECT_EQ(t.Receive(), ack_packet(1));
             t.Send(data_packet(2, std::string(1, '\0') + "\r\n"));
             EXPECT_EQ(t.Receive(), ack_packet(2));
         },
         0, "A=1\r\nB=" + std::string(502, 'b') + "\r\n"},
        {"short and unknown datagrams are ignored",
         [](TftpTestSocket& t, TftpClientRun&, KP::FakeClock&) {
             t.Send(u16(3));
             t.Send(u16(9) + u16(1));
             t.Send(read_request("x", "octet"));
             t.Send(data_packet(1, "ok"));
             EXPECT_EQ(t.Receive(), ack_packet(1));
         },
         0, "ok"},
    };
    for (const TftpCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        KP::FakeClock clock;
        KP::FakeClock::Scope scope(clock);
        TftpTestSocket listener;
        TftpClientRun run(listener.Port(), "KIPB/00FF00000000.cfg");
        ASSERT_EQ(listener.Receive(), read_request("KIPB/00FF00000000.cfg", "netascii"));
        // The transfer runs from a port of its own, as a server's does.
        TftpTestSocket transfer;
        transfer.SendTo(listener, "");
        // (an empty datagram is "shorter than 4 bytes": ignored, and it
        // does not fix the transfer port)
        c.script(transfer, run, clock);
        const TftpReadOutcome outcome = run.Outcome();
        EXPECT_EQ(outcome.result, c.result);
        EXPECT_EQ(outcome.data, c.data);
        EXPECT_EQ(outcome.null_data, c.data.empty());
    }
}

TEST(TFTPClient, ASilentServerCostsThreeThenSixSecondsWithOneResend)
{
    KP::FakeClock clock;
    KP::FakeClock::Scope scope(clock);
    TftpTestSocket listener;
    TftpClientRun run(listener.Port(), "KIPB_common.cfg", KP::TFTPClient::kOctet);
    ASSERT_EQ(listener.Receive(), read_request("KIPB_common.cfg", "octet"));
    ASSERT_TRUE(run.WaitingFor(1));
    clock.Advance(2999);
    EXPECT_FALSE(run.Done(50));
    EXPECT_EQ(run.Client().WaitsBegun(), 1);
    clock.Advance(1);
    EXPECT_EQ(listener.Receive(), read_request("KIPB_common.cfg", "octet"));
    ASSERT_TRUE(run.WaitingFor(2));
    clock.Advance(5999);
    EXPECT_FALSE(run.Done(50));
    clock.Advance(1);
    const TftpReadOutcome outcome = run.Outcome();
    EXPECT_EQ(outcome.result, KP::TFTPClient::kNoAnswer);
    EXPECT_TRUE(outcome.null_data);
    // No third request.
    EXPECT_EQ(listener.Receive(100), "");
}

// A server that answers every request with a datagram longer than any
// TFTP packet: each is dropped, the time-out runs on, and the request goes
// out twice in all, not once per datagram.
TEST(TFTPClient, OversizedDatagramsNeitherRestartTheWaitNorResendTheRequest)
{
    KP::DebugLevelScope level(KP::DG_TFTP);
    KP::DebugCapture capture;
    KP::FakeClock clock;
    KP::FakeClock::Scope scope(clock);
    TftpTestSocket listener;
    TftpClientRun run(listener.Port(), "KIPB_common.cfg");
    ASSERT_EQ(listener.Receive(), read_request("KIPB_common.cfg", "netascii"));
    for (int i = 0; i < 5; ++i)
        listener.Send(std::string(4000, 'z'));
    ASSERT_TRUE(run.WaitingFor(1));
    clock.Advance(3000);
    EXPECT_EQ(listener.Receive(), read_request("KIPB_common.cfg", "netascii"));
    listener.Send(std::string(2049, 'z'));
    ASSERT_TRUE(run.WaitingFor(2));
    clock.Advance(6000);
    const TftpReadOutcome outcome = run.Outcome();
    EXPECT_EQ(outcome.result, KP::TFTPClient::kNoAnswer);
    EXPECT_EQ(listener.Receive(100), "");
    EXPECT_TRUE(capture.Contains("[ERR] tftp client: dropped a datagram of more than 2048 bytes from 127.0.0.1:"));
}

// A transfer given up half way tells the server's transfer port, and the
// next request goes out from another local port, so that nothing the old
// transfer's server still sends can be taken for the new file.
TEST(TFTPClient, AnAbandonedTransferSendsAnErrorAndTheNextRequestHasAFreshPort)
{
    KP::FakeClock clock;
    KP::FakeClock::Scope scope(clock);
    TftpTestSocket listener;
    setenv("QV_KPH7_TFTP_PORT", std::to_string(listener.Port()).c_str(), 1);
    KP::TFTPClient client("127.0.0.1");
    unsetenv("QV_KPH7_TFTP_PORT");
    const auto read = [&client](const char* name) {
        return std::async(std::launch::async, [&client, name = std::string(name)] {
            char* data = nullptr;
            int length = 0;
            const int result = client.ReadFile(name.c_str(), &data, &length, KP::TFTPClient::kOctet);
            std::string bytes = data ? std::string(data, static_cast<size_t>(length)) : std::string();
            free(data);
            return std::make_pair(result, bytes);
        });
    };

    auto first = read("KIPB_common.cfg");
    ASSERT_EQ(listener.Receive(), read_request("KIPB_common.cfg", "octet"));
    TftpTestSocket old_transfer;
    old_transfer.SendTo(listener, data_packet(1, kFull));
    EXPECT_EQ(old_transfer.Receive(), ack_packet(1));
    // Silence: after 3 s the acknowledgement again, after 6 s more the end.
    for (int count = 2; client.WaitsBegun() < count;)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    clock.Advance(3000);
    EXPECT_EQ(old_transfer.Receive(), ack_packet(1));
    for (int count = 3; client.WaitsBegun() < count;)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    clock.Advance(6000);
    ASSERT_EQ(first.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(first.get().first, KP::TFTPClient::kNoAnswer);
    EXPECT_EQ(old_transfer.Receive(), error_packet(0, "Transfer abandoned"));
    const WORD old_port = old_transfer.PeerPort();

    auto second = read("KIPB/00FF00000000.cfg");
    ASSERT_EQ(listener.Receive(), read_request("KIPB/00FF00000000.cfg", "octet"));
    EXPECT_NE(listener.PeerPort(), old_port);
    // The old transfer's next block goes to the old port, which is closed.
    old_transfer.Send(data_packet(2, "stale"));
    TftpTestSocket transfer;
    transfer.SendTo(listener, data_packet(1, "own"));
    EXPECT_EQ(transfer.Receive(), ack_packet(1));
    ASSERT_EQ(second.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(second.get(), std::make_pair(0, std::string("own")));
}

TEST(TFTPClient, NetAsciiDecodesLineEndsAndBareCarriageReturns)
{
    const struct
    {
        std::string in;
        std::string out;
    } cases[] = {
        {"a\r\nb\r\n", "a\nb\n"},
        {std::string("a\r") + '\0' + "\r\n", "a\r\n"},
        {"a\rb", "a\rb"},  // not netascii: left as it came
        {"end\r", "end\r"}, // a CR with nothing after it
        {"", ""},
        {"\n\n", "\n\n"},
    };
    for (const auto& c : cases)
    {
        std::string bytes = c.in;
        const int length = KP::TFTPClient::DecodeNetAscii(bytes.data(), static_cast<int>(bytes.size()));
        EXPECT_EQ(bytes.substr(0, static_cast<size_t>(length)), c.out);
    }
}

TEST(TFTPClient, AClosedServerPortGivesOneAtOnce)
{
    WORD closed = 0;
    {
        TftpTestSocket probe;
        closed = probe.Port();
    }
    // The real clock: the answer is the port-unreachable report, not a time-out.
    const auto start = std::chrono::steady_clock::now();
    TftpClientRun run(closed, "KIPB_common.cfg");
    EXPECT_EQ(run.Outcome().result, KP::TFTPClient::kNoAnswer);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(TFTPClient, RequestsThatCannotBeMadeGiveFourWithoutSending)
{
    KP::DebugLevelScope level(KP::DG_TFTP);
    KP::DebugCapture capture;
    TftpTestSocket listener;
    setenv("QV_KPH7_TFTP_PORT", std::to_string(listener.Port()).c_str(), 1);
    KP::TFTPClient client("127.0.0.1");
    unsetenv("QV_KPH7_TFTP_PORT");
    char* data = reinterpret_cast<char*>(&client); // cleared by every call
    int length = 7;
    EXPECT_EQ(client.ReadFile(std::string(2040, 'n').c_str(), &data, &length, 0), 4);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(client.ReadFile("file", &data, &length, 2), 4);
    EXPECT_EQ(client.ReadFile("", &data, &length, 0), 4);
    EXPECT_EQ(listener.Receive(100), "");
    EXPECT_EQ(client.WriteFile("file", "x", 1, 0), 4);
    EXPECT_TRUE(capture.Contains("[ERR] TFTPClient::WriteFile is not implemented yet."));
}

TEST(TFTPClient, AWrongServerCannotBeConstructed)
{
    for (const char* server : {static_cast<const char*>(nullptr), "", "no-such-host.invalid"})
    {
        try
        {
            KP::TFTPClient client(server);
            ADD_FAILURE() << (server ? server : "(null)");
        }
        catch (const ESL_Exception& e)
        {
            EXPECT_STREQ(e.what(), "Can not construct tftp client. Wrong ip address.");
        }
    }
    EXPECT_NO_THROW(KP::TFTPClient("localhost"));
}

} // namespace tftp_client_test

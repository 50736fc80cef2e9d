// The STUN client: the parser's rules on hostile and foreign messages (the
// RFC 5769 samples among them), the requests it encodes, and NAT discovery
// against a scripted server of the test on two loopback addresses and two
// ports, on an engine clock that runs fast; stund checks it once.

#include "StunClient.h"

#include "KPConfigAccessors.h"
#include "KP_Event_Names.h"
#include "KP_Timer.h"
#include "StunImpl.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "FreePorts.h"
#include "ScriptedStunServer.h"
#include "TsharkCapture.h"
#include "KP_Debug_Capture.h"
#include "KP_Debug_Groups.h"
#include "KP_Debug_Level.h"
#include "KP_Fake_Clock.h"
#include "UdpPeerProcess.h"

namespace
{

using namespace KP;
using stun_peer::Behaviour;
using stun_peer::ScriptedStunServer;

std::string bytes_of(const std::vector<int>& values)
{
    std::string bytes;
    for (int v : values)
        bytes += static_cast<char>(v);
    return bytes;
}

std::string hex_bytes(const char* hex)
{
    std::string bytes;
    for (const char* at = hex; at[0] && at[1];)
    {
        if (*at == ' ' || *at == '\n')
        {
            ++at;
            continue;
        }
        bytes += static_cast<char>(std::stoi(std::string(at, 2), nullptr, 16));
        at += 2;
    }
    return bytes;
}

// A Binding Response header (transaction id all 7) before the attributes.
std::string response_with(const std::string& attributes)
{
    std::string message = bytes_of({0x01, 0x01, static_cast<int>(attributes.size() >> 8),
                                    static_cast<int>(attributes.size() & 0xFF)});
    message += std::string(16, '\x07');
    return message + attributes;
}

const std::string kMapped = bytes_of({0, 1, 0, 8, 0, 1, 0x9C, 0x40, 127, 0, 0, 9});

// Parses a copy of exactly the message's length on the heap, so that a read
// beyond it is one that AddressSanitizer sees.
bool parse_exact(StunClient& client, const std::string& bytes, StunMessage& message)
{
    std::unique_ptr<char[]> copy(new char[bytes.size()]);
    memcpy(copy.get(), bytes.data(), bytes.size());
    return client.ParseMessage(copy.get(), static_cast<int>(bytes.size()), &message);
}

struct ParseCase
{
    const char* name;
    std::string bytes;
    bool accepted;
    const char* log; // a line the decoding writes
};

class StunParse : public testing::TestWithParam<ParseCase>
{
};

TEST_P(StunParse, AcceptsOrRefuses)
{
    DebugLevelScope level(DG_stun);
    DebugCapture capture;
    StunClient client;
    StunMessage message;
    EXPECT_EQ(parse_exact(client, GetParam().bytes, message), GetParam().accepted);
    if (GetParam().log)
    {
        EXPECT_TRUE(capture.Contains(GetParam().log)) << GetParam().log;
    }
}

INSTANTIATE_TEST_SUITE_P(
    StunClient, StunParse,
    testing::Values(
        ParseCase{"MappedAddress", response_with(kMapped), true, "MappedAddress = 127.0.0.9(40000)"},
        ParseCase{"ComprehensionOptionalSkipped", response_with(bytes_of({0x80, 0x01, 0, 4, 1, 2, 3, 4}) + kMapped),
                  true, "Unknown attribute type: 32769"},
        // XORed with the id's first 32 bits, 07070707: 127.0.0.9(40000).
        ParseCase{"XorMappedAddressRead",
                  response_with(bytes_of({0, 0x20, 0, 8, 0, 1, 0x9B, 0x47, 0x78, 0x07, 0x07, 0x0E})), true,
                  "XorMappedAddress = 127.0.0.9(40000)"},
        ParseCase{"XorMappedAddressOfSevenOctets", response_with(bytes_of({0, 0x20, 0, 7, 0, 1, 0, 0, 0, 0, 0})),
                  false, "problem parsing XorMappedAddress"},
        ParseCase{"UnknownComprehensionRequiredRejects",
                  response_with(bytes_of({0, 0x24, 0, 4, 0, 0, 0, 1}) + kMapped), false,
                  "Unknown attribute type: 36"},
        ParseCase{"MessageIntegrityRejects", response_with(bytes_of({0, 8, 0, 20}) + std::string(20, 'x')), false,
                  "unsupported attribute MessageIntegrity"},
        ParseCase{"ErrorCodeOfTwoOctets", response_with(bytes_of({0, 9, 0, 2, 0, 0})), false,
                  "problem parsing ErrorCode"},
        ParseCase{"ErrorCodeWithReason", response_with(bytes_of({0, 9, 0, 8, 0, 0, 4, 0, 'B', 'a', 'd', '!'})), true,
                  "ErrorCode = 4 0 Bad!"},
        ParseCase{"ErrorCodeTooLarge", response_with(bytes_of({0, 9, 1, 6}) + std::string(262, 'r')), false,
                  "header on error attribute too large"},
        // A text fills at most 255 octets of its buffer and its terminating
        // zero the last: 256 octets are one too many, 252 the longest read.
        ParseCase{"UsernameOf256OctetsRefused", response_with(bytes_of({0, 6, 1, 0}) + std::string(256, 'u')),
                  false, "string is too large"},
        ParseCase{"PasswordOf256OctetsRefused", response_with(bytes_of({0, 7, 1, 0}) + std::string(256, 'p')),
                  false, "string is too large"},
        ParseCase{"UsernameOf252OctetsRead", response_with(bytes_of({0, 6, 0, 252}) + std::string(252, 'u')),
                  true, nullptr},
        ParseCase{"UsernameOfNineOctets", response_with(bytes_of({0, 6, 0, 9}) + "evtj:h6vY" + std::string(3, '\0')),
                  false, "Bad length string 9"},
        ParseCase{"UnknownAttributesTooLarge", response_with(bytes_of({0, 10, 0, 10}) + std::string(12, '\0')), false,
                  "header on unknown attribute too large"},
        ParseCase{"AddressOfSevenOctets", response_with(bytes_of({0, 1, 0, 7, 0, 1, 0, 0, 0, 0, 0, 0})), false,
                  "hdrLen wrong for Address"},
        ParseCase{"AddressOfAnotherFamily", response_with(bytes_of({0, 1, 0, 8, 0, 2, 0, 0, 0, 0, 0, 0})), false,
                  "bad address family: 2"},
        ParseCase{"AttributeBeyondTheMessage", response_with(bytes_of({0, 1, 0, 12, 0, 1, 0, 0, 0, 0, 0, 0})), false,
                  "claims attribute is larger than size of message (type:MappedAddress)"},
        ParseCase{"HeaderLongerThanTheDatagram", response_with(kMapped).substr(0, 28), false,
                  "Message header length doesn't match message size (len=12 size=28)"},
        ParseCase{"ShorterThanAHeader", std::string(19, '\0'), false, "Bad message"},
        ParseCase{"OctetsAfterTheLengthIgnored", response_with(kMapped) + "trailing", true, nullptr}),
    [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

// RFC 5769 2.1 to 2.3: read without going beyond them, and refused as this
// client refuses what it cannot check: the request for PRIORITY (0x0024)
// before its USERNAME of nine octets and MESSAGE-INTEGRITY; the IPv4
// response for its MESSAGE-INTEGRITY, after its XOR-MAPPED-ADDRESS read as
// 192.0.2.1 port 32853; the IPv6 response for its 20-octet address.
TEST(StunClient, Rfc5769SamplesAreReadWithinThemAndRefused)
{
    const char* const samples[] = {
        "000100582112a442b7e7a701bc34d686fa87dfae802200105354554e207465737420636c69656e74"
        "002400046e0001ff80290008932ff9b151263b36000600096576746a3a68367659202020"
        "000800149aeaa70cbfd8cb56781ef2b5b2d3f249c1b571a280280004e57a3bcf",
        "0101003c2112a442b7e7a701bc34d686fa87dfae8022000b7465737420766563746f7220"
        "002000080001a147e112a643000800142b91f599fd9e90c38c7489f92af9ba53f06be7d7"
        "80280004c07d4c96",
        "010100482112a442b7e7a701bc34d686fa87dfae8022000b7465737420766563746f7220"
        "002000140002a1470113a9faa5d3f179bc25f4b5bed2b9d9000800143d3b1b28e1bc09a0"
        "ba8a2012f6c4c38ed0c1c15380280004c8fb0b4c"};
    const char* const reasons[] = {"Unknown attribute type: 36", "unsupported attribute MessageIntegrity",
                                   "problem parsing XorMappedAddress"};
    StunClient client;
    for (int i = 0; i < 3; ++i)
    {
        DebugLevelScope level(DG_stun);
        DebugCapture capture;
        StunMessage message;
        EXPECT_FALSE(parse_exact(client, hex_bytes(samples[i]), message)) << i;
        EXPECT_TRUE(capture.Contains(reasons[i])) << i;
        if (i == 1)
        {
            EXPECT_TRUE(capture.Contains("XorMappedAddress = 192.0.2.1(32853)"));
        }
    }
    // The nine-octet USERNAME and MESSAGE-INTEGRITY of the request, each
    // alone after its header.
    const std::string request = hex_bytes(samples[0]);
    StunMessage message;
    DebugLevelScope level(DG_stun);
    DebugCapture capture;
    EXPECT_FALSE(parse_exact(client, response_with(request.substr(60, 16)), message));
    EXPECT_TRUE(capture.Contains("Bad length string 9"));
    EXPECT_FALSE(parse_exact(client, response_with(request.substr(76, 24)), message));
    EXPECT_TRUE(capture.Contains("unsupported attribute MessageIntegrity"));
}

TEST(StunClient, TestsAreBindingRequestsWithTheirChangeFlags)
{
    struct
    {
        int test;
        uint32_t flags;
    } const cases[] = {{1, 0}, {2, 6}, {3, 2}, {4, 4}, {5, 0}, {10, 0}, {7, 0}};
    StunClient client;
    for (const auto& c : cases)
    {
        std::unique_ptr<StunMessage> request(client.CreateTest(c.test));
        char buffer[2048];
        const int length = client.EncodeMessage(*request, buffer, sizeof buffer);
        ASSERT_EQ(length, 28) << c.test;
        const std::string expected = bytes_of({0, 1, 0, 8}) + std::string(request->header.id, request->header.id + 16) +
                                     bytes_of({0, 3, 0, 4, 0, 0, 0, static_cast<int>(c.flags)});
        EXPECT_EQ(std::string(buffer, static_cast<size_t>(length)), expected) << c.test;
        EXPECT_EQ(request->header.id[0], c.test);
        StunMessage decoded;
        ASSERT_TRUE(client.ParseMessage(buffer, length, &decoded));
        EXPECT_TRUE(decoded.has_change_request);
        EXPECT_EQ(decoded.change_request, c.flags);
    }
}

TEST(StunClient, Names)
{
    EXPECT_STREQ(StunClient::AttributeName(1), "MappedAddress");
    EXPECT_STREQ(StunClient::AttributeName(11), "ReflectedFrom");
    EXPECT_STREQ(StunClient::AttributeName(12), "Unknown");
    EXPECT_STREQ(StunClient::MessageTypeName(0x0111), "BindErrorResponseMsg");
    EXPECT_STREQ(StunClient::MessageTypeName(0x0003), "Unknown");
    EXPECT_STREQ(StunClient::NatTypeName(6), "StunTypeSymFirewall");
    EXPECT_STREQ(StunClient::NatTypeName(9), "StunTypeUnknown");
}

// An engine clock five times as fast as real time.
class FastClock
{
public:
    FastClock() : scope_(clock_)
    {
        ticker_ = std::thread([this] {
            while (!done_)
            {
                clock_.Advance(5);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    ~FastClock()
    {
        done_ = true;
        ticker_.join();
    }
    ESL_INT64 NowMs() const { return clock_.NowMicroseconds() / 1000; }

private:
    FakeClock clock_;
    FakeClock::Scope scope_;
    std::atomic<bool> done_{false};
    std::thread ticker_;
};

struct DiscoveryCase
{
    const char* name;
    Behaviour behaviour;
    StunNatType expected;
    const char* log;
};

class StunDiscovery : public testing::TestWithParam<DiscoveryCase>
{
};

TEST_P(StunDiscovery, ClassifiesTheNat)
{
    const DiscoveryCase& c = GetParam();
    ScriptedStunServer server(c.behaviour);
    ASSERT_TRUE(server.Ok());
    FastClock clock;
    DebugLevelScope level(DG_stun);
    DebugCapture capture;
    StunClient client;
    const uint16_t local_port = static_cast<uint16_t>(FreeUdpPorts(1));
    const StunNatType type = client.DetermineNatType({server.Port(0), ScriptedStunServer::Address(0)},
                                                     {local_port, 0x7F000001});
    EXPECT_EQ(type, c.expected) << StunClient::NatTypeName(type);
    EXPECT_TRUE(capture.Contains(c.log)) << c.log;
}

INSTANTIATE_TEST_SUITE_P(
    StunClient, StunDiscovery,
    testing::Values(
        DiscoveryCase{"Open", Behaviour::Open, StunTypeOpen, "detected open internet, no stun services are required"},
        DiscoveryCase{"Cone", Behaviour::Cone, StunTypeConeNat, "detected full cone nat"},
        DiscoveryCase{"Restricted", Behaviour::Restricted, StunTypeRestrictedNat, "detected restricted nat"},
        DiscoveryCase{"PortRestricted", Behaviour::PortRestricted, StunTypePortRestrictedNat,
                      "detected port restricted nat"},
        DiscoveryCase{"Symmetric", Behaviour::Symmetric, StunTypeSymNat, "detected symmetric nat"},
        DiscoveryCase{"SymmetricFirewall", Behaviour::Firewall, StunTypeSymFirewall,
                      "test 2 failed, assuming symmetric firewall"},
        DiscoveryCase{"SilentServer", Behaviour::Silent, StunTypeUnknown, "test 1 failed, assuming udp is blocked"},
        DiscoveryCase{"NoChangedAddress", Behaviour::NoChangedAddress, StunTypeSymFirewall,
                      "test 2 failed, assuming symmetric firewall"},
        DiscoveryCase{"ErrorResponse", Behaviour::ErrorResponse, StunTypeUnknown,
                      "second test 1 failed! something is really wrong on the network!"}),
    [](const testing::TestParamInfo<DiscoveryCase>& info) { return std::string(info.param.name); });

// A silent server: nine sends, and 10.6 s of the engine's clock.
TEST(StunClient, ASilentServerCostsNineSendsAndTenSixSeconds)
{
    ScriptedStunServer server(Behaviour::Silent);
    ASSERT_TRUE(server.Ok());
    FastClock clock;
    StunClient client;
    const SOCKET socket = client.OpenPort(static_cast<uint16_t>(FreeUdpPorts(1)), 0x7F000001);
    ASSERT_NE(socket, INVALID_SOCKET);
    std::unique_ptr<StunMessage> request(client.CreateTest(1));
    StunMessage response;
    const ESL_INT64 before = clock.NowMs();
    EXPECT_FALSE(client.RunTest(*request, &response, {server.Port(0), ScriptedStunServer::Address(0)}, socket));
    const ESL_INT64 spent = clock.NowMs() - before;
    EXPECT_GE(spent, 10600);
    EXPECT_LT(spent, 10800);
    QvSocketClose(socket);
    EXPECT_TRUE([&] {
        for (int i = 0; i < 200 && server.Requests() < 9; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return server.Requests() == 9;
    }()) << server.Requests();
}

// The mapped address of a binding in network order; a Binding Error
// Response (no MAPPED-ADDRESS) gives none.
TEST(StunClient, ABindingGivesTheMappedAddress)
{
    FastClock clock;
    StunClient client;
    {
        ScriptedStunServer server(Behaviour::Cone);
        ASSERT_TRUE(server.Ok());
        std::unique_ptr<sockaddr_in> mapped(client.GetMappedAddress(
            0x7F000001, static_cast<uint16_t>(FreeUdpPorts(1)), htonl(ScriptedStunServer::Address(0)), server.Port(0)));
        ASSERT_TRUE(mapped);
        EXPECT_EQ(ntohs(mapped->sin_port), 40000);
        EXPECT_EQ(ntohl(mapped->sin_addr.s_addr), 0x7F000009u);
    }
    {
        ScriptedStunServer server(Behaviour::ErrorResponse);
        ASSERT_TRUE(server.Ok());
        EXPECT_EQ(client.GetMappedAddress(0x7F000001, static_cast<uint16_t>(FreeUdpPorts(1)),
                                          htonl(ScriptedStunServer::Address(0)), server.Port(0)),
                  nullptr);
    }
}

// stund on 127.0.0.1:port, its second address and port 127.0.0.2 and
// port + 1.
std::unique_ptr<UdpPeerProcess> start_stund(unsigned port)
{
    return std::make_unique<UdpPeerProcess>(
        std::vector<std::string>{"stund", "-h", "127.0.0.1", "-a", "127.0.0.2", "-p", std::to_string(port), "-o",
                                 std::to_string(port + 1)},
        port);
}

// stund, the independent RFC 3489 server, on 127.0.0.1 and 127.0.0.2: it
// answers each Binding Request with MAPPED-ADDRESS, SOURCE-ADDRESS,
// CHANGED-ADDRESS, XOR-MAPPED-ADDRESS (0x0020) and SERVER (0x8022). The
// XOR-MAPPED-ADDRESS is read and preferred, SERVER skipped: on loopback
// the discovery finds the open internet and the binding is the local port.
TEST(StunClient, StundsAnswersAreReadByTheirXorMappedAddress)
{
    if (!ProgramInstalled("stund"))
        GTEST_SKIP() << "stund (stun-server) is not installed";
    const unsigned port = FreeUdpPorts(2);
    const std::unique_ptr<UdpPeerProcess> stund = start_stund(port);
    ASSERT_TRUE(stund->Up()) << "stund did not start";
    DebugLevelScope level(DG_stun);
    DebugCapture capture;
    StunClient client;
    const uint16_t local = static_cast<uint16_t>(FreeUdpPorts(1));
    EXPECT_EQ(client.GetNatType(htonl(0x7F000001), local, htonl(0x7F000001), static_cast<uint16_t>(port)),
              StunTypeOpen);
    EXPECT_TRUE(capture.Contains("XorMappedAddress = 127.0.0.1(" + std::to_string(local) + ")"));
    EXPECT_TRUE(capture.Contains("Unknown attribute type: 32802")); // SERVER, skipped
    EXPECT_TRUE(capture.Contains("detected open internet, no stun services are required"));
    EXPECT_FALSE(capture.Contains("parse message failed"));
    const uint16_t bound = static_cast<uint16_t>(FreeUdpPorts(1));
    std::unique_ptr<sockaddr_in> mapped(
        client.GetMappedAddress(0x7F000001, bound, htonl(0x7F000001), static_cast<uint16_t>(port)));
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(ntohs(mapped->sin_port), bound);
    EXPECT_EQ(ntohl(mapped->sin_addr.s_addr), 0x7F000001u);
}

// On the wire (tshark's dissector of RFC 3489 STUN): tests 1 and 2 as Binding
// Requests of length 8 with a CHANGE-REQUEST, flags 0 and then both
// change-IP and change-port.
TEST(StunClient, TsharkReadsTheBindingRequestsAsEncoded)
{
    ScriptedStunServer server(Behaviour::Cone);
    ASSERT_TRUE(server.Ok());
    const std::string port = std::to_string(server.Port(0));
    TsharkCapture wire({"udp dst port " + port + " and dst host 127.0.0.2", "-d udp.port==" + port + ",stun",
                        "-e frame.number -e classicstun.type -e classicstun.length -e classicstun.att.type"
                        " -e classicstun.att.change.ip -e classicstun.att.change.port"},
                       2, 30);
    if (!wire.Capturing())
        GTEST_SKIP() << "tshark cannot capture on lo here";
    StunClient client;
    const SOCKET socket = client.OpenPort(static_cast<uint16_t>(FreeUdpPorts(1)), 0x7F000001);
    ASSERT_NE(socket, INVALID_SOCKET);
    for (int test : {1, 2})
    {
        std::unique_ptr<StunMessage> request(client.CreateTest(test));
        ASSERT_TRUE(client.SendTest(socket, {server.Port(0), ScriptedStunServer::Address(0)}, *request));
    }
    const auto rows = wire.Rows();
    QvSocketClose(socket);
    ASSERT_EQ(rows.size(), 2u);
    const char* const change[][2] = {{"0", "0"}, {"1", "1"}};
    for (size_t i = 0; i < 2; ++i)
    {
        std::string row;
        for (const std::string& cell : rows[i])
            row += cell + "|";
        ASSERT_EQ(rows[i].size(), 6u) << row;
        EXPECT_EQ(rows[i][1], "0x0001") << i;
        EXPECT_EQ(rows[i][2], "0x0008") << i;
        EXPECT_EQ(rows[i][3], "0x0003") << i;
        EXPECT_EQ(rows[i][4], change[i][0]) << i;
        EXPECT_EQ(rows[i][5], change[i][1]) << i;
    }
}

// The stand-in against stun, stund's RFC 3489 client: as an open server it
// passes the client's tests and is reported open (the client's exit status
// is the NAT type, 1 for open).
TEST(StunClient, TheScriptedServerIsOpenToTheStunClient)
{
    if (!ProgramInstalled("stun"))
        GTEST_SKIP() << "stun (stun-client) is not installed";
    ScriptedStunServer server(Behaviour::Open);
    ASSERT_TRUE(server.Ok());
    ChildProcess stun("stun 127.0.0.2:" + std::to_string(server.Port(0)) + " -v -p " +
                      std::to_string(FreeUdpPorts(2)) + " -i 127.0.0.1 2>&1; echo exit=$?");
    EXPECT_FALSE(stun.WaitFor("Primary: Open", 30).empty());
    EXPECT_EQ(stun.Wait(), 0);
    const std::vector<std::string> lines = stun.Lines();
    EXPECT_FALSE(lines.empty() || lines.back() != "exit=1") << (lines.empty() ? "" : lines.back());
}

// The service against the scripted server: its states and system reasons,
// an inactive service, an Open one that binds nothing, and a kept binding
// refreshed on its socket. Discovery runs from the firewall's address
// (IP_ADDR) and port 3478, which the tests of this program take in turn, and
// which is claimed against every other test process of the machine.
class StunService : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ClaimUdpPortWaiting(3478)) << "another test process kept the discovery port";
        net_configWriteAccessor net;
        net->ip_addr = "127.0.0.1";
        net->stun_server = "127.0.0.2";
    }
    void TearDown() override
    {
        net_configWriteAccessor net;
        net->stun_server = "";
        net->stun_server_port = 0;
    }
    void UseServer(const ScriptedStunServer& server)
    {
        net_configWriteAccessor net;
        net->stun_server_port = server.Port(0);
    }
    StunImpl& Service(Timer* timer)
    {
        service_ = std::make_unique<StunImpl>(timer);
        service_->SetReasonSink([this](int reason) { reasons_.push_back(reason); });
        return *service_;
    }

    std::unique_ptr<StunImpl> service_;
    std::vector<int> reasons_;
};

TEST_F(StunService, DiscoverySetsTheStateAndRaisesTheReasons)
{
    FastClock clock;
    Timer timer;
    struct
    {
        Behaviour behaviour;
        StunImpl::State state;
        std::vector<int> reasons;
    } const cases[] = {
        {Behaviour::Open, StunImpl::Open, {KP_SR_Stun_lookup, KP_SR_Stun_up}},
        {Behaviour::Cone, StunImpl::Usable, {KP_SR_Stun_lookup, KP_SR_Stun_up}},
        {Behaviour::Symmetric, StunImpl::Unusable, {KP_SR_Stun_lookup, KP_SR_Stun_Wrong_NAT}},
        {Behaviour::Silent, StunImpl::ServerDown, {KP_SR_Stun_lookup}},
    };
    for (const auto& c : cases)
    {
        ScriptedStunServer server(c.behaviour);
        ASSERT_TRUE(server.Ok());
        UseServer(server);
        reasons_.clear();
        StunImpl& stun = Service(&timer);
        EXPECT_EQ(stun.Initialize(), c.state == StunImpl::Open || c.state == StunImpl::Usable);
        EXPECT_EQ(stun.GetState(), c.state);
        EXPECT_EQ(reasons_, c.reasons);
    }
}

TEST_F(StunService, AServerNamedByHostNameLeavesTheServiceInactive)
{
    {
        net_configWriteAccessor net;
        net->stun_server = "stun.example.org";
    }
    Timer timer;
    StunImpl& stun = Service(&timer);
    EXPECT_FALSE(stun.IsActive());
    DebugLevelScope level(DG_stun);
    DebugCapture capture;
    EXPECT_FALSE(stun.Initialize());
    EXPECT_TRUE(capture.Contains("Connection failure. Invalid stun server address."));
    ESL_UINT16 port = 5060;
    ESL_UINT32 address = 0;
    EXPECT_FALSE(stun.Bind(port, address));
    EXPECT_TRUE(capture.Contains("Stun is not initialized"));
}

TEST_F(StunService, AnOpenServiceBindsNothingAndAConeKeepsTheBindingOfASocket)
{
    FastClock clock;
    Timer timer;
    {
        ScriptedStunServer server(Behaviour::Open);
        UseServer(server);
        StunImpl& stun = Service(&timer);
        ASSERT_TRUE(stun.Initialize());
        ESL_UINT16 port = 5060;
        ESL_UINT32 address = 0;
        EXPECT_TRUE(stun.AddBinding(port, address, 0, true));
        EXPECT_EQ(port, 5060);
        EXPECT_EQ(address, 0u);
        EXPECT_EQ(stun.KeptBindings(), 0u);
    }
    ScriptedStunServer server(Behaviour::Cone);
    UseServer(server);
    StunImpl& stun = Service(&timer);
    ASSERT_TRUE(stun.Initialize());
    StunClient client;
    const uint16_t local = static_cast<uint16_t>(FreeUdpPorts(1));
    const SOCKET socket = client.OpenPort(local, 0x7F000001);
    ASSERT_NE(socket, INVALID_SOCKET);
    ESL_UINT16 port = local;
    ESL_UINT32 address = 0x7F000001;
    ASSERT_TRUE(stun.AddBinding(port, address, static_cast<int>(socket), true));
    EXPECT_EQ(ntohs(port), 40000);
    EXPECT_EQ(ntohl(address), 0x7F000009u);
    EXPECT_EQ(stun.KeptBindings(), 1u);
    ESL_UINT16 kept_port = local;
    ESL_UINT32 kept_address = 0x7F000001;
    EXPECT_TRUE(stun.GetBinding(kept_port, kept_address));
    EXPECT_EQ(kept_port, port);
    // A refresh sends one request on the socket and awaits nothing.
    const int before = server.Requests();
    stun.RefreshBindings();
    EXPECT_TRUE([&] {
        for (int i = 0; i < 200 && server.Requests() == before; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return server.Requests() == before + 1;
    }());
    EXPECT_TRUE(Stun::IsStunPacket("\x01\x01\x00\x00" "0123456789abcdef", 20));
    EXPECT_FALSE(Stun::IsStunPacket("\x01\x01\x00\x00" "0123456789abcde", 19));
    EXPECT_FALSE(Stun::IsStunPacket("INVITE sip:201@host SIP/2.0", 27));
    stun.RemoveBinding(local, 0x7F000001);
    EXPECT_EQ(stun.KeptBindings(), 0u);
    QvSocketClose(socket);
}

// The service against stund on loopback. From 127.0.0.1 the discovery
// finds the open internet. From the wildcard address (IP_ADDR 0.0.0.0) the
// answers name 127.0.0.1, which differs from the local address as a NAT's
// public address would: the service is usable, a kept binding of a socket
// carries the address stund saw, and its keep-alive goes every 10 s of the
// engine clock, answered by stund on that socket.
TEST_F(StunService, AgainstStundOpenOnLoopbackAndABindingKeptAliveEveryTenSeconds)
{
    if (!ProgramInstalled("stund"))
        GTEST_SKIP() << "stund (stun-server) is not installed";
    const unsigned port = FreeUdpPorts(2);
    const std::unique_ptr<UdpPeerProcess> stund = start_stund(port);
    ASSERT_TRUE(stund->Up()) << "stund did not start";
    {
        net_configWriteAccessor net;
        net->stun_server = "127.0.0.1";
        net->stun_server_port = static_cast<ESL_UINT16>(port);
    }
    FakeClock clock;
    FakeClock::Scope scope(clock);
    Timer timer;
    timer.StartTimerThreads(1, "Stun");
    DebugLevelScope level(DG_stun);
    DebugCapture capture;
    {
        StunImpl& stun = Service(&timer);
        EXPECT_TRUE(stun.Initialize());
        EXPECT_EQ(stun.GetState(), StunImpl::Open);
        EXPECT_EQ(reasons_, (std::vector<int>{KP_SR_Stun_lookup, KP_SR_Stun_up}));
    }

    {
        net_configWriteAccessor net;
        net->ip_addr = "0.0.0.0";
    }
    reasons_.clear();
    StunImpl& stun = Service(&timer);
    ASSERT_TRUE(stun.Initialize());
    EXPECT_EQ(stun.GetState(), StunImpl::Usable);
    StunClient client;
    const uint16_t local = static_cast<uint16_t>(FreeUdpPorts(1));
    const SOCKET socket = client.OpenPort(local, 0);
    ASSERT_NE(socket, INVALID_SOCKET);
    ESL_UINT16 mapped_port = local;
    ESL_UINT32 mapped_address = 0;
    ASSERT_TRUE(stun.AddBinding(mapped_port, mapped_address, static_cast<int>(socket), true));
    EXPECT_EQ(ntohs(mapped_port), local);
    EXPECT_EQ(ntohl(mapped_address), 0x7F000001u);
    EXPECT_EQ(stun.KeptBindings(), 1u);

    // Each keep-alive's answer reaches the binding's socket.
    const auto answered = [&socket](DWORD wait_ms) {
        if (QvSocketWait(socket, QV_SOCKET_READABLE, 0, nullptr, wait_ms) == WAIT_TIMEOUT)
            return false;
        char buffer[2048];
        return QvSocketRecvFrom(socket, buffer, sizeof buffer, nullptr, nullptr) >= 20 &&
               Stun::IsStunPacket(buffer, 20);
    };
    for (int refresh = 1; refresh <= 2; ++refresh)
    {
        SCOPED_TRACE(refresh);
        // The timer's worker waits for the next refresh before the clock moves.
        for (int i = 0; i < 10000 && clock.TimedWaiters() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // (the timer runs an event up to 100 ms before it is due)
        clock.Advance(9850);
        EXPECT_FALSE(answered(100));
        clock.Advance(150);
        EXPECT_TRUE(answered(10000));
    }
    if (HasFailure())
        for (const std::string& line : capture.Lines())
            fprintf(stderr, "%s", line.c_str());
    stun.RemoveBinding(local, 0);
    QvSocketClose(socket);
}

} // namespace

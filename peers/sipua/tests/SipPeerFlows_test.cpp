// The SIP toolkit on loopback, driven by the test peer: against sipp as
// caller and as callee, and two peers through each call flow. Each peer
// writes the callbacks in the order they ran and a trace of every datagram;
// the trace of what the toolkit sent is checked line by line, with a
// reader of its own (not the toolkit's parser).

#include "ChildProcess.h"
#include "Digest.h"
#include "FreePorts.h"
#include "MessageTrace.h"
#include "ReadTextFile.h"
#include "UdpPortHeld.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
// The peer's output without the "port" line.
std::vector<std::string> callbacks(ChildProcess& program)
{
    std::vector<std::string> out;
    for (const std::string& l : program.Lines())
        if (l.rfind("port ", 0) != 0)
            out.push_back(l);
    return out;
}

std::filesystem::path processDir()
{
    // One directory per test process: other runs of these tests on the
    // machine must not write into it.
    return std::filesystem::temp_directory_path() / ("sip_peer_flows." + std::to_string(getpid()));
}

// Removes the process's directory once every test has passed; after a
// failure its traces stay for a look.
class WorkDirCleanup : public ::testing::Environment
{
public:
    void TearDown() override
    {
        if (!::testing::UnitTest::GetInstance()->Failed())
        {
            std::error_code ignored;
            std::filesystem::remove_all(processDir(), ignored);
        }
    }
};
[[maybe_unused]] ::testing::Environment* const workDirCleanup =
    ::testing::AddGlobalTestEnvironment(new WorkDirCleanup);

std::string workDir()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name)
        if (c == '/')
            c = '_';
    const std::filesystem::path dir = processDir() / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

std::string peer(const std::string& arguments)
{
    return std::string(SIP_TEST_PEER) + " --timeout-ms 60000 " + arguments;
}

void expectWellFormed(const std::string& traceFile)
{
    std::vector<message_trace::Datagram> sent;
    ASSERT_TRUE(message_trace::read(traceFile, "sent", &sent)) << traceFile;
    ASSERT_FALSE(sent.empty());
    for (const std::string& fault : message_trace::check(sent))
        ADD_FAILURE() << fault;
}

// The same checks on what sipp's own message trace shows it received from
// the peer: as many messages as the peer sent.
void expectWellFormedAtSipp(const std::string& sippTrace, const std::string& peerTrace)
{
    std::vector<message_trace::Datagram> atSipp, sent;
    ASSERT_TRUE(message_trace::readSippReceived(sippTrace, &atSipp)) << sippTrace;
    ASSERT_TRUE(message_trace::read(peerTrace, "sent", &sent)) << peerTrace;
    EXPECT_EQ(atSipp.size(), sent.size());
    for (const std::string& fault : message_trace::check(atSipp))
        ADD_FAILURE() << "at sipp: " << fault;
}
} // namespace

// The peer calls sipp's built-in callee: INVITE, 180, 200, ACK, BYE, 200.
TEST(SipPeer, CallsSippUas)
{
    if (!ProgramInstalled("sipp"))
        GTEST_SKIP() << "sipp is not installed";
    const std::string dir = workDir();
    const unsigned port = FreeUdpPorts(1);
    ChildProcess sipp(
        "cd " + dir + " && sipp -sn uas -i 127.0.0.1 -p " + std::to_string(port) +
        " -m 1 -nostdin -recv_timeout 30000 -trace_msg -message_file sipp.log >sipp.out 2>&1");
    ASSERT_TRUE(WaitUdpPortHeld(port));
    ChildProcess caller(
        peer("--uac 127.0.0.1:" + std::to_string(port) + " --trace " + dir + "/peer.trace"));
    EXPECT_EQ(caller.Wait(), 0);
    EXPECT_EQ(sipp.Wait(), 0);
    EXPECT_EQ(callbacks(caller),
              (std::vector<std::string>{"sdf_cbk_uaInProgress 180", "sdf_cbk_uaCallAccepted",
                                        "sdf_cbk_uaCallTerminated"}));
    expectWellFormed(dir + "/peer.trace");
    expectWellFormedAtSipp(dir + "/sipp.log", dir + "/peer.trace");
}

// sipp's built-in caller calls the peer.
TEST(SipPeer, AnswersSippUac)
{
    if (!ProgramInstalled("sipp"))
        GTEST_SKIP() << "sipp is not installed";
    const std::string dir = workDir();
    ChildProcess callee(peer("--uas --trace " + dir + "/peer.trace"));
    const std::string port = callee.WaitForStart("port ", 20);
    ASSERT_FALSE(port.empty());
    ChildProcess sipp(
        "cd " + dir + " && sipp -sn uac 127.0.0.1:" + port.substr(5) + " -i 127.0.0.1 -p " +
        std::to_string(FreeUdpPorts(1)) +
        " -m 1 -nostdin -recv_timeout 30000 -trace_msg -message_file sipp.log >sipp.out 2>&1");
    EXPECT_EQ(sipp.Wait(), 0);
    EXPECT_EQ(callee.Wait(), 0);
    EXPECT_EQ(callbacks(callee),
              (std::vector<std::string>{"sdf_cbk_uaNewCallReceived", "sdf_cbk_uaCallAcknowledged",
                                        "sdf_cbk_uaCallTerminateRequest"}));
    expectWellFormed(dir + "/peer.trace");
    expectWellFormedAtSipp(dir + "/sipp.log", dir + "/peer.trace");
}

namespace
{
const char kUser[] = "registrant";
const char kPassword[] = "Reg1stry-Pass";

// The REGISTER requests among messages that are not the first one again
// (a retransmission keeps CSeq 1).
int laterRegisters(const std::vector<message_trace::Datagram>& messages)
{
    int n = 0;
    for (const auto& m : messages)
        n += m.text.rfind("REGISTER ", 0) == 0 &&
                     m.text.find("\r\nCSeq: 1 REGISTER\r\n") == std::string::npos
                 ? 1
                 : 0;
    return n;
}

// The registrant against sipp as a challenging registrar (the scenario
// given, with its keys): the peer's output lines, its trace, sipp's log.
struct Registrar
{
    std::string dir = workDir();
    int sippStatus = -1, peerStatus = -1;
    unsigned sippPort = 0;
    std::vector<std::string> output;

    // The scenario with its status code and challenge line written in
    // (sipp reads a response's code before any keyword is replaced).
    std::string scenarioWith(const std::string& name, const std::string& code,
                             const std::string& challenge)
    {
        std::ifstream in(std::string(SIP_PEER_SCENARIOS) + "/" + name);
        std::ostringstream text;
        text << in.rdbuf();
        std::string s = text.str();
        for (const auto& [key, value] :
             {std::pair<std::string, std::string>{"[code]", code}, {"[challenge]", challenge}})
            for (size_t at = s.find(key); at != std::string::npos;
                 at = s.find(key, at + value.size()))
                s.replace(at, key.size(), value);
        const std::string path = dir + "/" + name;
        std::ofstream(path) << s;
        return path;
    }

    void run(const std::string& scenario, const std::string& keys)
    {
        const unsigned port = sippPort = FreeUdpPorts(1);
        ChildProcess sipp("cd " + dir + " && sipp -sf " + scenario + " -i 127.0.0.1 -p " +
                     std::to_string(port) + " " + keys +
                     " -m 1 -nostdin -recv_timeout 30000 -trace_msg -message_file sipp.log"
                     " >sipp.out 2>&1");
        EXPECT_TRUE(WaitUdpPortHeld(port));
        ChildProcess registrant("SIP_TEST_PEER_PASSWORD='" + std::string(kPassword) + "' " +
                           peer(std::string("--register 127.0.0.1:") + std::to_string(port) +
                                " --user " + kUser + " --trace " + dir + "/peer.trace 2>" + dir +
                                "/peer.err"));
        peerStatus = registrant.Wait();
        output = callbacks(registrant);
        sippStatus = sipp.Wait();
    }
    std::string file(const std::string& name) const { return ReadTextFile(dir + "/" + name); }
};

struct Challenge
{
    const char* name;
    const char* code;
    const char* header; // the challenge line
    const char* answer; // the header name of the answer
};

class SipRegistrar : public ::testing::TestWithParam<Challenge>
{
};
} // namespace

// 401 or 407, with and without qop: the REGISTER formed again passes sipp's
// check of the Digest answer and gets the 200.
TEST_P(SipRegistrar, AnswersTheDigestChallenge)
{
    if (!ProgramInstalled("sipp"))
        GTEST_SKIP() << "sipp is not installed";
    const Challenge& c = GetParam();
    Registrar r;
    std::string scenario = r.scenarioWith("registrar_challenge.xml", c.code, c.header);
    const bool proxy = std::string(c.answer) == "Proxy-Authorization";
    if (proxy)
    {
        // sipp's verifyauth reads Authorization only: here sipp checks the
        // form, and the test recomputes the answer below.
        std::ifstream in(scenario);
        std::ostringstream text;
        text << in.rdbuf();
        std::string s = text.str();
        const size_t from = s.find("<verifyauth");
        s.replace(from, s.find("/>", from) + 2 - from,
                  "<ereg regexp=\"^ *Digest "
                  "username=.registrant.,realm=.qv.test.,.*response=.[0-9a-f]{32}.\""
                  " search_in=\"hdr\" header=\"Proxy-Authorization:\" check_it=\"true\""
                  " assign_to=\"answer\"/><assign assign_to=\"answer\" value=\"0\"/>");
        const std::string test = "test=\"authvalid\" ";
        s.erase(s.find(test), test.size());
        std::ofstream(scenario) << s;
    }
    r.run(scenario, std::string("-key user ") + kUser + " -key password " + kPassword);
    EXPECT_EQ(r.peerStatus, 0);
    EXPECT_EQ(r.sippStatus, 0) << r.file("sipp.out");
    EXPECT_EQ(r.output,
              (std::vector<std::string>{std::string("sdf_cbk_uaTransactionCompleted ") + c.code,
                                        "sdf_cbk_uaTransactionCompleted 200"}));
    std::vector<message_trace::Datagram> sent;
    ASSERT_TRUE(message_trace::read(r.dir + "/peer.trace", "sent", &sent));
    // The first REGISTER (perhaps retransmitted) without credentials, then
    // the second with them.
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent.front().text.find(c.answer), std::string::npos);
    EXPECT_NE(sent.back().text.find("\r\nCSeq: 2 REGISTER\r\n"), std::string::npos);
    EXPECT_NE(sent.back().text.find(std::string("\r\n") + c.answer + ": Digest "),
              std::string::npos);
    if (proxy)
    {
        const std::string& text = sent.back().text;
        const size_t at = text.find("Proxy-Authorization: ");
        ASSERT_NE(at, std::string::npos);
        const std::string value = text.substr(at, text.find("\r\n", at) - at);
        auto part = [&](const std::string& name)
        {
            const size_t p = value.find(name + "=\"") + name.size() + 2;
            return value.substr(p, value.find('"', p) - p);
        };
        // RFC 2617 without qop: MD5(HA1:nonce:MD5(method:uri)). HA1 of
        // "registrant:qv.test:Reg1stry-Pass" is a literal worked out with
        // Python's hashlib; the uri carries sipp's free port, so the rest
        // is composed here by the RFC, not by the toolkit's Digest code.
        const std::string uri = "sip:127.0.0.1:" + std::to_string(r.sippPort);
        EXPECT_EQ(part("realm"), "qv.test");
        EXPECT_EQ(part("nonce"), "0badc0de");
        EXPECT_EQ(part("uri"), uri);
        EXPECT_EQ(value.find("qop="), std::string::npos) << value;
        const std::string ha1 = "27e09fe822dc2094fe7595dc774416f0";
        EXPECT_EQ(part("response"), sdf::md5Hex(ha1 + ":0badc0de:" + sdf::md5Hex("REGISTER:" + uri)));
    }
    // Nothing this side wrote holds the password or the answer.
    const std::string written = r.file("peer.err");
    for (const std::string& line : r.output)
        EXPECT_EQ(line.find(kPassword), std::string::npos);
    EXPECT_EQ(written.find(kPassword), std::string::npos);
    EXPECT_EQ(written.find("response="), std::string::npos);
    for (const auto& d : sent)
        EXPECT_EQ(d.text.find(kPassword), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Challenges, SipRegistrar,
    ::testing::Values(
        Challenge{"www", "401",
                  "WWW-Authenticate: Digest realm=\"qv.test\", nonce=\"4a5b6c7d8e9f\"",
                  "Authorization"},
        Challenge{"proxy", "407",
                  "Proxy-Authenticate: Digest realm=\"qv.test\", nonce=\"0badc0de\"",
                  "Proxy-Authorization"},
        Challenge{"qop", "401",
                  "WWW-Authenticate: Digest realm=\"qv.test\", nonce=\"77aa77\", qop=\"auth\", "
                  "algorithm=MD5, opaque=\"x1\"",
                  "Authorization"}),
    [](const ::testing::TestParamInfo<Challenge>& info) { return std::string(info.param.name); });

// A Basic challenge is refused: the error, and no second REGISTER on the
// wire (the password would travel in the clear).
TEST(SipRegistrarBasic, RefusedWithoutSending)
{
    if (!ProgramInstalled("sipp"))
        GTEST_SKIP() << "sipp is not installed";
    Registrar r;
    r.run(std::string(SIP_PEER_SCENARIOS) + "/registrar_basic.xml", "");
    EXPECT_EQ(r.sippStatus, 0) << r.file("sipp.out");
    EXPECT_EQ(r.peerStatus, 1);
    EXPECT_EQ(r.output, (std::vector<std::string>{"sdf_cbk_uaTransactionCompleted 401",
                                                  "refused 2110", "incomplete"}));
    std::vector<message_trace::Datagram> sent, atSipp;
    ASSERT_TRUE(message_trace::read(r.dir + "/peer.trace", "sent", &sent));
    ASSERT_TRUE(message_trace::readSippReceived(r.dir + "/sipp.log", &atSipp));
    ASSERT_FALSE(sent.empty());
    ASSERT_FALSE(atSipp.empty());
    EXPECT_EQ(laterRegisters(sent), 0);
    EXPECT_EQ(laterRegisters(atSipp), 0);
    EXPECT_EQ(r.file("peer.err").find(kPassword), std::string::npos);
}

// sipp's built-in caller's offer (payload 0) matched against the callee's
// profile: the 200 carries the answer built from the profile.
TEST(SipPeer, AnswersSippUacFromItsProfile)
{
    if (!ProgramInstalled("sipp"))
        GTEST_SKIP() << "sipp is not installed";
    const std::string dir = workDir();
    ChildProcess callee(peer("--uas --answer-from-profile --trace " + dir + "/peer.trace"));
    const std::string port = callee.WaitForStart("port ", 20);
    ASSERT_FALSE(port.empty());
    ChildProcess sipp(
        "cd " + dir + " && sipp -sn uac 127.0.0.1:" + port.substr(5) + " -i 127.0.0.1 -p " +
        std::to_string(FreeUdpPorts(1)) +
        " -m 1 -nostdin -recv_timeout 30000 -trace_msg -message_file sipp.log >sipp.out 2>&1");
    EXPECT_EQ(sipp.Wait(), 0);
    EXPECT_EQ(callee.Wait(), 0);
    EXPECT_EQ(
        callbacks(callee),
        (std::vector<std::string>{"sdf_cbk_uaNewCallReceived", "matched 0",
                                  "sdf_cbk_uaCallAcknowledged", "sdf_cbk_uaCallTerminateRequest"}));
    std::vector<message_trace::Datagram> sent;
    ASSERT_TRUE(message_trace::read(dir + "/peer.trace", "sent", &sent));
    bool answered = false;
    for (const auto& d : sent)
        if (d.text.rfind("SIP/2.0 200 OK", 0) == 0 &&
            d.text.find("CSeq: 1 INVITE") != std::string::npos)
            answered = d.text.find("m=audio 20002 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n") !=
                           std::string::npos &&
                       d.text.find("rtpmap:8 ") == std::string::npos;
    EXPECT_TRUE(answered);
    expectWellFormed(dir + "/peer.trace");
}

// Two peers through one flow: the callbacks each side ran, in order.
struct Flow
{
    const char* name;
    std::vector<std::string> caller;
    std::vector<std::string> callee;
};

class SipPeerFlow : public ::testing::TestWithParam<Flow>
{
};

TEST_P(SipPeerFlow, BothSidesRunTheirCallbacksInOrder)
{
    const Flow& flow = GetParam();
    const std::string dir = workDir();
    ChildProcess callee(
        peer(std::string("--uas --flow ") + flow.name + " --trace " + dir + "/callee.trace"));
    const std::string port = callee.WaitForStart("port ", 20);
    ASSERT_FALSE(port.empty());
    ChildProcess caller(peer(std::string("--uac 127.0.0.1:") + port.substr(5) + " --flow " + flow.name +
                        " --trace " + dir + "/caller.trace"));
    EXPECT_EQ(caller.Wait(), 0);
    EXPECT_EQ(callee.Wait(), 0);
    EXPECT_EQ(callbacks(caller), flow.caller);
    EXPECT_EQ(callbacks(callee), flow.callee);
    expectWellFormed(dir + "/caller.trace");
    expectWellFormed(dir + "/callee.trace");
}

INSTANTIATE_TEST_SUITE_P(
    Flows, SipPeerFlow,
    ::testing::Values(
        // INVITE, 100, 180, 200, ACK, BYE, 200.
        Flow{"basic",
             {"sdf_cbk_uaInProgress 100", "sdf_cbk_uaInProgress 180", "sdf_cbk_uaCallAccepted",
              "sdf_cbk_uaCallTerminated"},
             {"sdf_cbk_uaNewCallReceived", "sdf_cbk_uaCallAcknowledged",
              "sdf_cbk_uaCallTerminateRequest"}},
        // CANCEL while ringing: 200 to the CANCEL, 487 to the INVITE and its ACK.
        Flow{"cancel",
             {"sdf_cbk_uaInProgress 100", "sdf_cbk_uaInProgress 180", "sdf_cbk_uaCancelCompleted",
              "sdf_cbk_uaCallFailed 487"},
             {"sdf_cbk_uaNewCallReceived", "sdf_cbk_uaCancelReceived",
              "sdf_cbk_uaFailedCallAcknowledged"}},
        // A re-INVITE in the dialog before the BYE.
        Flow{"reinvite",
             {"sdf_cbk_uaInProgress 100", "sdf_cbk_uaInProgress 180", "sdf_cbk_uaCallAccepted",
              "sdf_cbk_uaReInviteAccepted", "sdf_cbk_uaCallTerminated"},
             {"sdf_cbk_uaNewCallReceived", "sdf_cbk_uaCallAcknowledged",
              "sdf_cbk_uaReInviteReceived", "sdf_cbk_uaReInviteAcknowledged",
              "sdf_cbk_uaCallTerminateRequest"}},
        // A NOTIFY transaction in the dialog before the BYE.
        Flow{"notify",
             {"sdf_cbk_uaInProgress 100", "sdf_cbk_uaInProgress 180", "sdf_cbk_uaCallAccepted",
              "sdf_cbk_uaTransactionCompleted", "sdf_cbk_uaCallTerminated"},
             {"sdf_cbk_uaNewCallReceived", "sdf_cbk_uaCallAcknowledged",
              "sdf_cbk_uaTransactionReceived", "sdf_cbk_uaCallTerminateRequest"}}),
    [](const ::testing::TestParamInfo<Flow>& info) { return std::string(info.param.name); });

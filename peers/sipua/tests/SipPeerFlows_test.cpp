// The SIP toolkit on loopback, driven by the test peer: against sipp as
// caller and as callee, and two peers through each call flow. Each peer
// writes the callbacks in the order they ran and a trace of every datagram;
// the trace of what the toolkit sent is checked line by line, with a
// reader of its own (not the toolkit's parser).

#include "MessageTrace.h"

#include "qvplatform/win_socket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
// A program run through the shell, its standard output read line by line.
class Program
{
public:
    explicit Program(const std::string& command)
    {
        pipe_ = popen(command.c_str(), "r");
        if (pipe_)
            reader_ = std::thread([this] { read(); });
    }
    ~Program() { wait(); }

    // The first line that starts with prefix, waiting up to 20 s for it.
    std::string waitFor(const std::string& prefix)
    {
        std::unique_lock<std::mutex> guard(lock_);
        std::string found;
        changed_.wait_for(guard, std::chrono::seconds(20), [&] {
            for (const std::string& l : lines_)
                if (l.rfind(prefix, 0) == 0)
                    found = l;
            return !found.empty() || ended_;
        });
        return found;
    }
    // Exit status (-1 when it did not start or end normally).
    int wait()
    {
        if (!pipe_)
            return status_;
        reader_.join();
        const int raw = pclose(pipe_);
        pipe_ = nullptr;
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        return status_;
    }
    // The output without the "port" line.
    std::vector<std::string> callbacks()
    {
        std::lock_guard<std::mutex> guard(lock_);
        std::vector<std::string> out;
        for (const std::string& l : lines_)
            if (l.rfind("port ", 0) != 0)
                out.push_back(l);
        return out;
    }

private:
    void read()
    {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe_))
        {
            std::string line = buffer;
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
                line.pop_back();
            std::lock_guard<std::mutex> guard(lock_);
            lines_.push_back(line);
            changed_.notify_all();
        }
        std::lock_guard<std::mutex> guard(lock_);
        ended_ = true;
        changed_.notify_all();
    }

    std::FILE* pipe_ = nullptr;
    std::thread reader_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    bool ended_ = false;
    int status_ = -1;
};

bool haveSipp()
{
    return std::system("command -v sipp >/dev/null 2>&1") == 0;
}

// A loopback port nobody holds right now (sipp needs one given).
unsigned freePort()
{
    SOCKET probe = QvSocketCreateUdp();
    WORD port = 0;
    if (QvSocketBind(probe, 0x7F000001u, 0) == 0)
        QvSocketLocalAddress(probe, nullptr, &port);
    QvSocketClose(probe);
    return port;
}

std::string workDir()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name)
        if (c == '/')
            c = '_';
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "sip_peer_flows" / name;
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
    if (!haveSipp())
        GTEST_SKIP() << "sipp is not installed";
    const std::string dir = workDir();
    const unsigned port = freePort();
    Program sipp("cd " + dir + " && sipp -sn uas -i 127.0.0.1 -p " + std::to_string(port) +
                 " -m 1 -nostdin -recv_timeout 30000 -trace_msg -message_file sipp.log >sipp.out 2>&1");
    Program caller(peer("--uac 127.0.0.1:" + std::to_string(port) + " --trace " + dir + "/peer.trace"));
    EXPECT_EQ(caller.wait(), 0);
    EXPECT_EQ(sipp.wait(), 0);
    EXPECT_EQ(caller.callbacks(), (std::vector<std::string>{"sdf_cbk_uaInProgress 180",
                                                             "sdf_cbk_uaCallAccepted",
                                                             "sdf_cbk_uaCallTerminated"}));
    expectWellFormed(dir + "/peer.trace");
    expectWellFormedAtSipp(dir + "/sipp.log", dir + "/peer.trace");
}

// sipp's built-in caller calls the peer.
TEST(SipPeer, AnswersSippUac)
{
    if (!haveSipp())
        GTEST_SKIP() << "sipp is not installed";
    const std::string dir = workDir();
    Program callee(peer("--uas --trace " + dir + "/peer.trace"));
    const std::string port = callee.waitFor("port ");
    ASSERT_FALSE(port.empty());
    Program sipp("cd " + dir + " && sipp -sn uac 127.0.0.1:" + port.substr(5) + " -i 127.0.0.1 -p " +
                 std::to_string(freePort()) +
                 " -m 1 -nostdin -recv_timeout 30000 -trace_msg -message_file sipp.log >sipp.out 2>&1");
    EXPECT_EQ(sipp.wait(), 0);
    EXPECT_EQ(callee.wait(), 0);
    EXPECT_EQ(callee.callbacks(), (std::vector<std::string>{"sdf_cbk_uaNewCallReceived",
                                                             "sdf_cbk_uaCallAcknowledged",
                                                             "sdf_cbk_uaCallTerminateRequest"}));
    expectWellFormed(dir + "/peer.trace");
    expectWellFormedAtSipp(dir + "/sipp.log", dir + "/peer.trace");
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
    Program callee(peer(std::string("--uas --flow ") + flow.name + " --trace " + dir + "/callee.trace"));
    const std::string port = callee.waitFor("port ");
    ASSERT_FALSE(port.empty());
    Program caller(peer(std::string("--uac 127.0.0.1:") + port.substr(5) + " --flow " + flow.name +
                        " --trace " + dir + "/caller.trace"));
    EXPECT_EQ(caller.wait(), 0);
    EXPECT_EQ(callee.wait(), 0);
    EXPECT_EQ(caller.callbacks(), flow.caller);
    EXPECT_EQ(callee.callbacks(), flow.callee);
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

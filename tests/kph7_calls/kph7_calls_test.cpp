// The engine's calls end to end: kph7host loads KPH7 as the client program
// does, on loopback with SIP and RTP ports of its own and sipp as its
// proxy, on ALSA's null device. It calls sipp's echoing callee, and sipp's
// caller and scenarios of our own call it. The host's output shows the
// callbacks, sipp's message trace what went over the wire, and tshark the
// media.

#include <gtest/gtest.h>

#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Baresip.h"
#include "ChildProcess.h"
#include "Eventually.h"
#include "FreePorts.h"
#include "Kamailio.h"
#include "Linphonec.h"
#include "MissingTool.h"
#include "ReadTextFile.h"
#include "SipDatagrams.h"
#include "TsharkCapture.h"
#include "UdpPeerProcess.h"
#include "UdpPortHeld.h"

namespace
{

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// One folder per test, inside the process's own temporary folder.
std::string work_dir()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const char* tmp = getenv("QV_TEST_TMP");
    const std::filesystem::path dir = std::filesystem::path(tmp && *tmp ? tmp : "/tmp") /
                                      ("kph7_calls." + std::to_string(getpid())) /
                                      (std::string(info->test_suite_name()) + "." + info->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

struct Ports
{
    unsigned engine_sip = FreeUdpPorts(1);
    unsigned engine_rtp = FreeUdpPorts(8);
    unsigned sipp = FreeUdpPorts(1);
    unsigned sipp_media = FreeUdpPorts(2);
};

// The engine on loopback with sipp as the proxy: nothing to register, or
// a registration with it as the registrar.
std::string write_config(const std::string& dir, const Ports& ports, bool register_with_proxy = false)
{
    const std::string path = dir + "/kph7.cfg";
    std::ofstream(path) << "[NET_CONFIG]\nIP_ADDR=127.0.0.1\n"
                        << "[SIP_CONFIG]\nDEVICE_ID=7001\nDISPLAY_NAME=Engine\n"
                        << "PHONE_SIP_PORT=" << ports.engine_sip << "\n"
                        << "RTP_START_PORT=" << ports.engine_rtp << "\n"
                        << "PROXY_ADDR=127.0.0.1\nPROXY_PORT=" << ports.sipp << "\n"
                        << "REGISTER_W_PROXY=" << (register_with_proxy ? "Yes" : "No") << "\nBACKUP_PROXY_ADDR=\n";
    return path;
}

// Runs the host on the script in the background; its output is the
// returned program's, the engine's log goes to host.log. Its sound
// devices are ALSA's null device, or those of the configuration given.
std::unique_ptr<ChildProcess> start_host(const std::string& dir, const std::string& script,
                                         const std::string& alsa_config = QV_ALSA_NULL_CONFIG)
{
    const std::string script_path = dir + "/host.script";
    std::ofstream(script_path) << script;
    return std::make_unique<ChildProcess>(
        "ALSA_CONFIG_PATH='" + alsa_config +
        (std::string("' '") + QV_KPH7HOST_PROGRAM + "' '" + QV_KPH7_LIBRARY + "' '") + script_path +
        "' 2> '" + dir + "/host.log'");
}

// sipp ends after the calls (dialogs, for a registrar).
std::string sipp_command(const std::string& dir, const Ports& ports, const std::string& scenario, int calls = 1)
{
    return "cd '" + dir + "' && sipp " + scenario + " -i 127.0.0.1 -p " + std::to_string(ports.sipp) + " -mp " +
           std::to_string(ports.sipp_media) + " -m " + std::to_string(calls) +
           " -nostdin -recv_timeout 30000 -timeout 60 -trace_msg -message_file sipp.log > sipp.out 2>&1";
}

// The messages of sipp's trace that it received, each whole.
std::vector<std::string> sipp_received(const std::string& dir)
{
    std::vector<std::string> messages;
    const std::vector<std::string> lines = lines_of(ReadTextFile(dir + "/sipp.log"));
    for (size_t i = 0; i < lines.size(); ++i)
    {
        if (lines[i].find("message received") == std::string::npos)
            continue;
        std::string message;
        size_t j = i + 1;
        while (j < lines.size() && lines[j].empty())
            ++j;
        for (; j < lines.size() && lines[j].find("----------------------------------------------- ") != 0; ++j)
            message += lines[j] + "\n";
        messages.push_back(message);
    }
    return messages;
}

std::string first_line(const std::string& message)
{
    return message.substr(0, message.find('\n'));
}

// The bytes of a payload as tshark prints it: hexadecimal, with or without
// colons between the bytes.
size_t payload_bytes(const std::string& hex)
{
    return static_cast<size_t>(std::count_if(hex.begin(), hex.end(), [](char c) { return c != ':'; })) / 2;
}

bool contains(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// What the host printed, with the awaits it reported missing.
std::string dump(const std::vector<std::string>& out, const std::string& dir)
{
    std::string text;
    for (const std::string& line : out)
        text += line + "\n";
    return text + "(engine log and sipp trace in " + dir + ")";
}

class Kph7Calls : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!ProgramInstalled("sipp"))
            GTEST_SKIP() << "sipp is not installed";
        dir_ = work_dir();
        config_ = write_config(dir_, ports_);
    }

    Ports ports_;
    std::string dir_;
    std::string config_;
};

} // namespace

namespace
{

// KSP_MakeCall("201") to sipp's callee, which echoes the media: Trying,
// Ringing, connected, G.711 both ways, one DTMF key echoed back once, and
// the hang-up's BYE answered.
TEST_F(Kph7Calls, CallToSippsEchoingCalleeConnectsCarriesG711AndHangsUp)
{
    ChildProcess sipp(sipp_command(dir_, ports_, "-sn uas -rtp_echo"));
    ASSERT_TRUE(WaitUdpPortHeld(ports_.sipp)) << ReadTextFile(dir_ + "/sipp.out");

    // Our media to sipp's media port and its echo back.
    const std::string media = "udp and (dst port " + std::to_string(ports_.sipp_media) + " or src port " +
                              std::to_string(ports_.sipp_media) + ")";
    TsharkCapture capture({media, "-d udp.port==" + std::to_string(ports_.sipp_media) + ",rtp -E occurrence=f",
                           "-e frame.time_relative -e udp.srcport -e rtp.p_type -e rtp.seq -e rtp.timestamp"
                           " -e rtp.ssrc -e rtp.payload -e rtpevent.event_id -e rtpevent.end_of_event"},
                          400, 40);

    auto host = start_host(dir_, "init " + config_ + "\n"
                                 "call 201\n"
                                 "await 4\n"
                                 "await 5\n"
                                 "await 6\n"
                                 "pause 1500\n"
                                 "dtmf 5\n"
                                 "await 11\n"
                                 "pause 500\n"
                                 "line-state 1\n"
                                 "hook 1\n"
                                 "await 9\n"
                                 "close\n");
    EXPECT_EQ(sipp.Wait(), 0) << ReadTextFile(dir_ + "/sipp.out");
    host->Wait();
    const std::vector<std::string> out = host->Lines();
    const std::string why = dump(out, dir_);
    EXPECT_TRUE(contains(out, "callback 4 line=1")) << why;
    EXPECT_TRUE(contains(out, "callback 5 line=1")) << why;
    EXPECT_TRUE(contains(out, "callback 6 line=1 result=2")) << why;
    EXPECT_TRUE(contains(out, "callback 11 line=1 digit=5")) << why;
    EXPECT_EQ(std::count(out.begin(), out.end(), "callback 11 line=1 digit=5"), 1) << why;
    for (const std::string& line : out)
        EXPECT_EQ(line.find("missing"), std::string::npos) << why;

    // What sipp received: INVITE with our offer, ACK, BYE.
    const std::vector<std::string> received = sipp_received(dir_);
    ASSERT_GE(received.size(), 3u) << ReadTextFile(dir_ + "/sipp.log");
    const std::string& invite = received[0];
    EXPECT_EQ(first_line(invite).rfind("INVITE sip:201@127.0.0.1", 0), 0u) << invite;
    EXPECT_NE(invite.find("o=KIPA-7001- 0 0 IN IP4 127.0.0.1\n"), std::string::npos) << invite;
    EXPECT_NE(invite.find("c=IN IP4 127.0.0.1\n"), std::string::npos) << invite;
    EXPECT_NE(invite.find("m=audio " + std::to_string(ports_.engine_rtp) + " RTP/AVP 0 8 18 101\n"),
              std::string::npos)
        << invite;
    for (const char* line : {"a=rtpmap:0 PCMU/8000\n", "a=rtpmap:8 PCMA/8000\n", "a=rtpmap:18 G729/8000\n",
                             "a=rtpmap:101 telephone-event/8000\n", "a=fmtp:101 0-15\n", "a=ptime:20\n"})
        EXPECT_NE(invite.find(line), std::string::npos) << line << invite;
    bool ack = false, bye = false;
    for (const std::string& message : received)
    {
        ack = ack || first_line(message).rfind("ACK ", 0) == 0;
        bye = bye || first_line(message).rfind("BYE ", 0) == 0;
    }
    EXPECT_TRUE(ack) << ReadTextFile(dir_ + "/sipp.log");
    EXPECT_TRUE(bye) << ReadTextFile(dir_ + "/sipp.log");

    if (!capture.Capturing())
        GTEST_SKIP() << "tshark cannot capture on lo here: the media on the wire went unchecked";
    capture.Stop();
    // Each direction: one SSRC, the sequence +1 from packet to packet, PT 0
    // with 160-byte payloads about 20 ms apart and the timestamp +160 (the
    // key's events take their place once), and our key as RFC 2833 events.
    struct Direction
    {
        std::vector<std::vector<std::string>> all;
        std::vector<std::vector<std::string>> voice;
        std::vector<std::vector<std::string>> events;
    };
    std::map<bool, Direction> by_direction; // true: from the engine
    std::string rows_text;
    for (const auto& row : capture.Rows())
    {
        if (row.size() < 6)
            continue;
        for (const std::string& cell : row)
            rows_text += cell + " ";
        rows_text += "\n";
        Direction& d = by_direction[row[1] != std::to_string(ports_.sipp_media)];
        d.all.push_back(row);
        if (row[2] == "0")
            d.voice.push_back(row);
        else if (row[2] == "101")
            d.events.push_back(row);
    }
    for (bool from_engine : {true, false})
    {
        const Direction& d = by_direction[from_engine];
        const std::string name = from_engine ? "engine to sipp" : "sipp to engine";
        ASSERT_GE(d.voice.size(), 40u) << name;
        for (size_t i = 1; i < d.all.size(); ++i)
        {
            EXPECT_EQ(d.all[i][5], d.all[0][5]) << name << ": one SSRC";
            EXPECT_EQ((std::stoul(d.all[i - 1][3]) + 1) % 65536, std::stoul(d.all[i][3])) << name;
        }
        int irregular = 0;
        for (size_t i = 1; i < d.voice.size(); ++i)
        {
            const auto& a = d.voice[i - 1];
            const auto& b = d.voice[i];
            EXPECT_EQ(b.size() > 6 ? payload_bytes(b[6]) : 0u, 160u) << name << ": payload bytes";
            irregular += std::stoul(b[4]) - std::stoul(a[4]) != 160;
            EXPECT_LT(std::stod(b[0]) - std::stod(a[0]), 0.2) << name;
        }
        EXPECT_LE(irregular, 1) << name << "\n" << rows_text;
        const double span = std::stod(d.voice.back()[0]) - std::stod(d.voice.front()[0]);
        EXPECT_NEAR(span / static_cast<double>(d.voice.size() - 1), 0.020, 0.006) << name;
    }
    // Our key: event 5 in six packets of one timestamp, two under way
    // (durations 160 and 320) and four that end it at 480.
    const Direction& ours = by_direction[true];
    ASSERT_EQ(ours.events.size(), 6u) << rows_text;
    static const char* const payloads[] = {"050a00a0", "050a0140", "058a01e0", "058a01e0", "058a01e0", "058a01e0"};
    for (size_t i = 0; i < ours.events.size(); ++i)
    {
        const auto& row = ours.events[i];
        ASSERT_GE(row.size(), 9u) << rows_text;
        EXPECT_EQ(row[4], ours.events[0][4]) << "one timestamp\n" << rows_text;
        EXPECT_EQ(row[6], payloads[i]) << i << "\n" << rows_text;
        EXPECT_EQ(row[7], "5");
    }
}

} // namespace

namespace
{

std::string engine_address(const Ports& ports)
{
    return "127.0.0.1:" + std::to_string(ports.engine_sip);
}

// The message of sipp's trace that starts with the text; empty for none.
std::string received_starting(const std::string& dir, const std::string& start, int nth = 0)
{
    for (const std::string& message : sipp_received(dir))
        if (first_line(message).rfind(start, 0) == 0 && nth-- == 0)
            return message;
    return std::string();
}

// Once the host's script ended: sipp's caller reached it (the new call on
// line 1 named sipp@127.0.0.1), and it saw the far end hang up, with no
// await missing.
void expect_sipps_call_taken(ChildProcess& host, const std::string& dir)
{
    host.Wait();
    const std::vector<std::string> out = host.Lines();
    const std::string why = dump(out, dir);
    for (const std::string& line : out)
        EXPECT_EQ(line.find("missing"), std::string::npos) << why;
    bool named = false;
    for (const std::string& line : out)
        named = named || (line.rfind("callback 16 line=1 from=", 0) == 0 && line.find("sipp@127.0.0.1") != std::string::npos);
    EXPECT_TRUE(named) << why;
    EXPECT_TRUE(contains(out, "callback 10 line=1")) << why;
}

// Without registering (REGISTER_W_PROXY=No), a call by number and one by
// name both go to the proxy's port (sipp's, not 5060): a name once went to
// port 5060 of the proxy's host and was never answered.
TEST_F(Kph7Calls, CallsByNumberAndByNameGoToTheProxysPort)
{
    ChildProcess sipp(sipp_command(dir_, ports_, "-sn uas", 2));
    ASSERT_TRUE(WaitUdpPortHeld(ports_.sipp)) << ReadTextFile(dir_ + "/sipp.out");
    auto host = start_host(dir_, "init " + config_ + "\n"
                                 "call 201\n"
                                 "await 6\n"
                                 "line-state 1\n"
                                 "hook 1\n"
                                 "await 9\n"
                                 "call alice\n"
                                 "await 6\n"
                                 "line-state 1\n"
                                 "hook 1\n"
                                 "await 9\n"
                                 "close\n");
    EXPECT_EQ(sipp.Wait(), 0) << ReadTextFile(dir_ + "/sipp.out");
    host->Wait();
    const std::vector<std::string> out = host->Lines();
    const std::string why = dump(out, dir_);
    for (const std::string& line : out)
        EXPECT_EQ(line.find("missing"), std::string::npos) << why;
    EXPECT_EQ(std::count(out.begin(), out.end(), "callback 6 line=1 result=2"), 2) << why;
    EXPECT_EQ(std::count(out.begin(), out.end(), "line-state 1 3"), 2) << why;
    const std::string port = std::to_string(ports_.sipp);
    EXPECT_EQ(first_line(received_starting(dir_, "INVITE ", 0)), "INVITE sip:201@127.0.0.1:" + port + " SIP/2.0")
        << ReadTextFile(dir_ + "/sipp.log");
    EXPECT_EQ(first_line(received_starting(dir_, "INVITE ", 1)), "INVITE sip:alice@127.0.0.1:" + port + " SIP/2.0")
        << ReadTextFile(dir_ + "/sipp.log");
}

// sipp's caller: 100 and 180, the new call named, answered with a line key
// (200 with one m-line and payload 0), connected by the ACK, ended by
// sipp's BYE.
TEST_F(Kph7Calls, SippsCallerIsAnsweredWithTheLineKeyAndHangsUp)
{
    auto host = start_host(dir_, "init " + config_ + "\n"
                                 "await 16\n"
                                 "hook 1\n"
                                 "await 10\n"
                                 "close\n");
    ASSERT_FALSE(host->WaitFor("init ").empty()) << dump(host->Lines(), dir_);
    ChildProcess sipp(sipp_command(dir_, ports_, "-sn uac " + engine_address(ports_) + " -s 7001"));
    EXPECT_EQ(sipp.Wait(), 0) << ReadTextFile(dir_ + "/sipp.out");
    expect_sipps_call_taken(*host, dir_);

    EXPECT_FALSE(received_starting(dir_, "SIP/2.0 100").empty()) << ReadTextFile(dir_ + "/sipp.log");
    EXPECT_FALSE(received_starting(dir_, "SIP/2.0 180").empty()) << ReadTextFile(dir_ + "/sipp.log");
    const std::string ok = received_starting(dir_, "SIP/2.0 200");
    ASSERT_FALSE(ok.empty()) << ReadTextFile(dir_ + "/sipp.log");
    size_t m_lines = 0;
    for (const std::string& line : lines_of(ok))
        m_lines += line.rfind("m=", 0) == 0;
    EXPECT_EQ(m_lines, 1u) << ok;
    EXPECT_NE(ok.find("m=audio " + std::to_string(ports_.engine_rtp) + " RTP/AVP 0\n"), std::string::npos) << ok;
}

// A caller that cancels while the line rings: 200 to the CANCEL, 487 to
// the INVITE, and the call is missed.
TEST_F(Kph7Calls, CancelWhileRingingIsAnsweredAndTheCallIsMissed)
{
    auto host = start_host(dir_, "init " + config_ + "\n"
                                 "await 16\n"
                                 "await 17\n"
                                 "line-state 1\n"
                                 "close\n");
    ASSERT_FALSE(host->WaitFor("init ").empty()) << dump(host->Lines(), dir_);
    ChildProcess sipp(
        sipp_command(dir_, ports_,
                     (std::string("-sf ") + QV_CALL_SCENARIOS + "/cancel_while_ringing.xml ") +
                         engine_address(ports_) + " -s 7001"));
    EXPECT_EQ(sipp.Wait(), 0) << ReadTextFile(dir_ + "/sipp.out");
    host->Wait();
    const std::vector<std::string> out = host->Lines();
    const std::string why = dump(out, dir_);
    for (const std::string& line : out)
        EXPECT_EQ(line.find("missing"), std::string::npos) << why;
    bool missed = false;
    for (const std::string& line : out)
        missed = missed || (line.rfind("callback 17 from=", 0) == 0 && line.find("300@127.0.0.1") != std::string::npos);
    EXPECT_TRUE(missed) << why;
    EXPECT_TRUE(contains(out, "line-state 1 0")) << why;
    EXPECT_FALSE(received_starting(dir_, "SIP/2.0 487").empty()) << ReadTextFile(dir_ + "/sipp.log");
}

// KSP_SelectHold in a call: a re-INVITE with the hold address, the origin
// version raised and no direction attribute; the accepted hold is
// reported ON_HOLD.
TEST_F(Kph7Calls, HoldSendsAReInviteWithTheHoldAddressAndReportsOnHold)
{
    ChildProcess sipp(
        sipp_command(dir_, ports_, std::string("-sf ") + QV_CALL_SCENARIOS + "/callee_held.xml"));
    ASSERT_TRUE(WaitUdpPortHeld(ports_.sipp)) << ReadTextFile(dir_ + "/sipp.out");
    auto host = start_host(dir_, "init " + config_ + "\n"
                                 "call 201\n"
                                 "await 6\n"
                                 "hold\n"
                                 "await 7\n"
                                 "close\n");
    EXPECT_EQ(sipp.Wait(), 0) << ReadTextFile(dir_ + "/sipp.out");
    host->Wait();
    const std::vector<std::string> out = host->Lines();
    const std::string why = dump(out, dir_);
    for (const std::string& line : out)
        EXPECT_EQ(line.find("missing"), std::string::npos) << why;
    EXPECT_TRUE(contains(out, "callback 7 line=1 result=10")) << why;

    const std::string offer = received_starting(dir_, "INVITE ", 0);
    const std::string hold = received_starting(dir_, "INVITE ", 1);
    ASSERT_FALSE(hold.empty()) << ReadTextFile(dir_ + "/sipp.log");
    EXPECT_NE(hold.find("c=IN IP4 0.0.0.0\n"), std::string::npos) << hold;
    EXPECT_NE(offer.find("o=KIPA-7001- 0 0 IN IP4 127.0.0.1\n"), std::string::npos) << offer;
    EXPECT_NE(hold.find("o=KIPA-7001- 0 1 IN IP4 127.0.0.1\n"), std::string::npos) << hold;
    for (const char* direction : {"a=sendonly", "a=recvonly", "a=inactive", "a=sendrecv"})
        EXPECT_EQ(hold.find(direction), std::string::npos) << direction << hold;
    // The hold offer keeps the call's own RTP port, not the template's.
    EXPECT_NE(offer.find("m=audio " + std::to_string(ports_.engine_rtp) + " "), std::string::npos) << offer;
    EXPECT_NE(hold.find("m=audio " + std::to_string(ports_.engine_rtp) + " "), std::string::npos) << hold;
}

// During a call with sipp's echoing callee, a stranger on another port
// sends RTP of a full-scale tone to the engine's media port. None of it is
// played: the playback device (ALSA's file plugin over the null device)
// holds nothing near full scale, and the engine's log counts the
// stranger's packets as dropped.
TEST_F(Kph7Calls, AStrangersRtpDuringACallIsNotPlayed)
{
    const std::string playback = dir_ + "/playback.raw";
    const std::string alsa = dir_ + "/alsa-file.conf";
    std::ofstream(alsa) << "</usr/share/alsa/alsa.conf>\n"
                           "pcm.!default { type file slave.pcm \"null\" file \"" << playback << "\" format \"raw\" }\n";
    ChildProcess sipp(sipp_command(dir_, ports_, "-sn uas -rtp_echo"));
    ASSERT_TRUE(WaitUdpPortHeld(ports_.sipp)) << ReadTextFile(dir_ + "/sipp.out");
    auto host = start_host(dir_, "init " + config_ + "\n"
                                 "call 201\n"
                                 "await 6\n"
                                 "pause 3500\n"
                                 "hook 1\n"
                                 "await 9\n"
                                 "close\n",
                           alsa);
    ASSERT_FALSE(host->WaitFor("callback 6 line=1 result=2").empty()) << dump(host->Lines(), dir_);
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the far end's echo comes first
    // mu-law 0x80 and 0x00 are +32124 and -32124: a square wave at full scale.
    std::string tone(12 + 160, '\0');
    tone[0] = '\x80';
    for (size_t i = 12; i < tone.size(); ++i)
        tone[i] = i % 2 ? '\x80' : '\0';
    SipDatagrams stranger(ports_.engine_rtp);
    const int sent = 100;
    for (int i = 0; i < sent; ++i)
    {
        tone[2] = static_cast<char>(i >> 8);
        tone[3] = static_cast<char>(i);
        tone[7] = static_cast<char>(160 * i); // the timestamp's low octet is enough here
        tone[11] = 0x5A;                      // an SSRC of its own
        ASSERT_TRUE(stranger.Send(tone));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(sipp.Wait(), 0) << ReadTextFile(dir_ + "/sipp.out");
    host->Wait();
    const std::vector<std::string> out = host->Lines();
    const std::string why = dump(out, dir_);
    for (const std::string& line : out)
        EXPECT_EQ(line.find("missing"), std::string::npos) << why;

    const std::string played = ReadTextFile(playback);
    ASSERT_GT(played.size(), 8000u * 2) << "the call's playback was not recorded: " << why;
    size_t loud = 0;
    for (size_t i = 0; i + 1 < played.size(); i += 2)
    {
        const int sample = static_cast<int16_t>(static_cast<uint8_t>(played[i]) | (static_cast<uint8_t>(played[i + 1]) << 8));
        loud += sample > 16000 || sample < -16000;
    }
    EXPECT_EQ(loud, 0u) << why;

    // The drops, a line a second at most, name the stranger; the session's
    // end counts every packet it sent.
    const std::string log = ReadTextFile(dir_ + "/host.log");
    EXPECT_NE(log.find("RTP packet dropped: not from the far end [from: 127.0.0.1:" + std::to_string(stranger.Port()) +
                       "]"),
              std::string::npos)
        << log;
    const std::string end = "RTP session on port " + std::to_string(ports_.engine_rtp) + " ends: ";
    const size_t at = log.find(end);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(std::stoul(log.substr(at + end.size())), static_cast<unsigned long>(sent)) << log;
}

// sipp's callee rings and refuses the call: busy, which ends the attempt
// with a failure to the host, and the refusal is acknowledged once.
TEST_F(Kph7Calls, ARefusedCallFailsWithOneAck)
{
    const struct
    {
        const char* status;
        const char* reason;
        const char* result; // the host's progress callback
        const char* line;   // and the line's state after it
    } cases[] = {{"486", "Busy Here", "callback 6 line=1 result=3", "line-state 1 5"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.status);
        const Ports ports;
        const std::string dir = dir_ + "/" + c.status;
        std::filesystem::create_directories(dir);
        const std::string config = write_config(dir, ports);
        // sipp checks a status line when it loads the scenario: the copy
        // carries the case's own.
        std::string scenario = ReadTextFile(std::string(QV_CALL_SCENARIOS) + "/callee_refuses.xml");
        const std::string busy = "SIP/2.0 486 Busy Here";
        scenario.replace(scenario.find(busy), busy.size(),
                         std::string("SIP/2.0 ") + c.status + " " + c.reason);
        std::ofstream(dir + "/callee_refuses.xml") << scenario;
        ChildProcess sipp(sipp_command(dir, ports, "-sf '" + dir + "/callee_refuses.xml'"));
        ASSERT_TRUE(WaitUdpPortHeld(ports.sipp)) << ReadTextFile(dir + "/sipp.out");
        auto host = start_host(dir, "init " + config + "\n"
                                    "call 201\n"
                                    "await 6\n"
                                    "pause 2500\n"
                                    "line-state 1\n"
                                    "close\n");
        EXPECT_EQ(sipp.Wait(), 0) << ReadTextFile(dir + "/sipp.out") << ReadTextFile(dir + "/sipp.log");
        host->Wait();
        const std::vector<std::string> out = host->Lines();
        const std::string why = dump(out, dir);
        for (const std::string& line : out)
            EXPECT_EQ(line.find("missing"), std::string::npos) << why;
        EXPECT_TRUE(contains(out, c.result)) << why;
        EXPECT_TRUE(contains(out, c.line)) << why;
        size_t acks = 0;
        for (const std::string& message : sipp_received(dir))
            acks += first_line(message).rfind("ACK ", 0) == 0;
        EXPECT_EQ(acks, 1u) << ReadTextFile(dir + "/sipp.log");
    }
}

// A copy of one of our scenarios in the test's folder, each text of the
// pairs replaced; its path.
std::string scenario_copy(const std::string& dir, const std::string& name,
                          const std::vector<std::pair<std::string, std::string>>& replacements = {})
{
    std::string text = ReadTextFile(std::string(QV_CALL_SCENARIOS) + "/" + name);
    for (const auto& [from, to] : replacements)
    {
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos)
            text.replace(at, from.size(), to);
    }
    const std::string path = dir + "/" + name;
    std::ofstream(path) << text;
    return path;
}

// The first lines of the messages sipp received, in order.
std::vector<std::string> received_first_lines(const std::string& dir)
{
    std::vector<std::string> out;
    for (const std::string& message : sipp_received(dir))
        out.push_back(first_line(message).substr(0, first_line(message).find(" sip:")));
    return out;
}

} // namespace

namespace
{

// SIP and the engine's RTP on loopback as tshark dissects them, a row a
// packet: time, source port, destination port, request method, status
// code, CSeq method, RTP sequence number.
struct Ladder
{
    struct Row
    {
        double time = 0;
        unsigned from = 0, to = 0;
        std::string method, status, cseq_method, rtp_seq;
        bool malformed = false; // tshark's mark of a message it could not dissect
    };

    explicit Ladder(const Ports& ports)
        : capture_({"udp and (port " + std::to_string(ports.engine_sip) + " or port " +
                        std::to_string(ports.engine_rtp) + ")",
                    "-d udp.port==" + std::to_string(ports.engine_rtp) + ",rtp -d udp.port==" +
                        std::to_string(ports.engine_sip) + ",sip -E occurrence=f",
                    "-e frame.time_relative -e udp.srcport -e udp.dstport -e sip.Method -e sip.Status-Code"
                    " -e sip.CSeq.method -e rtp.seq -e _ws.malformed",
                    ','},
                   5000, 60)
    {
    }

    // SIP alone, on each of the ports (a proxy's and the parties' behind
    // it): every leg of calls relayed through the proxy.
    explicit Ladder(const std::vector<unsigned>& sip_ports) : capture_(sip_fields(sip_ports), 5000, 60) {}

    bool Capturing() const { return capture_.Capturing(); }

    std::vector<Row> Stop()
    {
        capture_.Stop();
        std::vector<Row> rows;
        for (const auto& cells : capture_.Rows())
        {
            if (cells.size() < 3)
                continue;
            Row row;
            row.time = std::stod(cells[0]);
            row.from = static_cast<unsigned>(std::stoul(cells[1]));
            row.to = static_cast<unsigned>(std::stoul(cells[2]));
            auto cell = [&](size_t i) { return i < cells.size() ? cells[i] : std::string(); };
            row.method = cell(3);
            row.status = cell(4);
            row.cseq_method = cell(5);
            row.rtp_seq = cell(6);
            row.malformed = !cell(7).empty();
            rows.push_back(row);
        }
        return rows;
    }

    static std::string Text(const std::vector<Row>& rows)
    {
        std::ostringstream out;
        for (const Row& r : rows)
            out << r.time << " " << r.from << "->" << r.to << " " << r.method << r.status << " " << r.cseq_method
                << (r.rtp_seq.empty() ? "" : " rtp " + r.rtp_seq) << (r.malformed ? " MALFORMED" : "") << "\n";
        return out.str();
    }

private:
    static TsharkFields sip_fields(const std::vector<unsigned>& ports)
    {
        std::string filter, decode;
        for (unsigned port : ports)
        {
            filter += (filter.empty() ? "udp and (port " : " or port ") + std::to_string(port);
            decode += " -d udp.port==" + std::to_string(port) + ",sip";
        }
        return {filter + ")", decode + " -E occurrence=f",
                "-e frame.time_relative -e udp.srcport -e udp.dstport -e sip.Method -e sip.Status-Code"
                " -e sip.CSeq.method -e rtp.seq -e _ws.malformed",
                ','};
    }

    TsharkCapture capture_;
};

// The start of a host script that joins two callees in a local
// conference: 201 is called and held, 202 called, the conference key
// pressed, and both lines report the conference.
std::string two_callee_conference(const std::string& config)
{
    return "init " + config + "\n"
           "call 201\n"
           "await 6\n"
           "hold\n"
           "await 7\n"
           "call 202\n"
           "await 6\n"
           "conference\n"
           "await 18\n"
           "await 18\n";
}

// The engine places a call to a sipp scenario of ours and keeps it until
// the far end ends it.
std::string call_until_far_end_hangs_up(const std::string& config)
{
    return "init " + config + "\n"
           "call 201\n"
           "await 6\n"
           "await 10\n"
           "line-state 1\n"
           "close\n";
}

// sipp's callee answers and hangs up a second later. Its BYE names the
// dialog the other way round (From the callee with its tag, To the engine
// with the engine's): the engine answers 200, tells the host the far end
// hung up, shows the line disconnected and stops its RTP, while the user
// has not hung up yet. The 200 goes out as the BYE arrives and the media
// stop once the call's events are handled, so a frame already due may
// follow the 200; none may come later than half a second after it.
TEST_F(Kph7Calls, CalleesByeEndsACallTheEnginePlaced)
{
    ChildProcess sipp(sipp_command(
        dir_, ports_, std::string("-sf ") + QV_CALL_SCENARIOS + "/callee_hangs_up.xml"));
    ASSERT_TRUE(WaitUdpPortHeld(ports_.sipp)) << ReadTextFile(dir_ + "/sipp.out");
    Ladder ladder(ports_);
    auto host = start_host(dir_, "init " + config_ + "\n"
                                 "call 201\n"
                                 "await 6\n"
                                 "await 10\n"
                                 "pause 1500\n"
                                 "line-state 1\n"
                                 "close\n");
    EXPECT_EQ(sipp.Wait(), 0) << ReadTextFile(dir_ + "/sipp.out") << ReadTextFile(dir_ + "/sipp.log");
    host->Wait();
    const std::vector<std::string> out = host->Lines();
    const std::string why = dump(out, dir_);
    for (const std::string& line : out)
        EXPECT_EQ(line.find("missing"), std::string::npos) << why;
    EXPECT_TRUE(contains(out, "callback 6 line=1 result=2")) << why;
    EXPECT_TRUE(contains(out, "callback 10 line=1")) << why;
    EXPECT_TRUE(contains(out, "line-state 1 4")) << why; // disconnected, until the user hangs up
    const std::string ok = received_starting(dir_, "SIP/2.0 200");
    EXPECT_NE(ok.find(" BYE"), std::string::npos) << ReadTextFile(dir_ + "/sipp.log");

    if (!ladder.Capturing())
        QV_MISSING_TOOL("tshark cannot capture on lo here: the ladder on the wire went unchecked");
    const std::vector<Ladder::Row> rows = ladder.Stop();
    const std::string text = Ladder::Text(rows);
    double answered = -1;
    size_t rtp_before = 0, rtp_late = 0;
    for (const Ladder::Row& r : rows)
    {
        if (r.from == ports_.engine_sip && r.status == "200" && r.cseq_method == "BYE" && answered < 0)
            answered = r.time;
        if (r.from == ports_.engine_rtp && !r.rtp_seq.empty())
        {
            if (answered < 0)
                ++rtp_before;
            else
                rtp_late += r.time > answered + 0.5;
        }
    }
    ASSERT_GE(answered, 0) << text;
    EXPECT_GE(rtp_before, 20u) << text;
    EXPECT_EQ(rtp_late, 0u) << text;
}

// sipp's callee sends a NOTIFY of the refer package though the engine
// sent no REFER: answered 481, and the call goes on (it was ended without
// a BYE, the far end left with a dead call) until the user hangs up.
TEST_F(Kph7Calls, AReferNotifyWithoutATransferIsRefusedAndTheCallGoesOn)
{
    ChildProcess sipp(sipp_command(
        dir_, ports_, std::string("-sf ") + QV_CALL_SCENARIOS + "/callee_notifies_refer.xml"));
    ASSERT_TRUE(WaitUdpPortHeld(ports_.sipp)) << ReadTextFile(dir_ + "/sipp.out");
    auto host = start_host(dir_, "init " + config_ + "\n"
                                 "call 201\n"
                                 "await 6\n"
                                 "pause 2000\n"
                                 "line-state 1\n"
                                 "hook 1\n"
                                 "await 9\n"
                                 "close\n");
    EXPECT_EQ(sipp.Wait(), 0) << ReadTextFile(dir_ + "/sipp.out") << ReadTextFile(dir_ + "/sipp.log");
    host->Wait();
    const std::vector<std::string> out = host->Lines();
    const std::string why = dump(out, dir_);
    for (const std::string& line : out)
        EXPECT_EQ(line.find("missing"), std::string::npos) << why;
    EXPECT_TRUE(contains(out, "line-state 1 3")) << why; // still connected after the NOTIFY
    EXPECT_FALSE(contains(out, "callback 10 line=1")) << why;
    EXPECT_FALSE(received_starting(dir_, "SIP/2.0 481").empty()) << ReadTextFile(dir_ + "/sipp.log");
    EXPECT_FALSE(received_starting(dir_, "BYE ").empty()) << ReadTextFile(dir_ + "/sipp.log");
}

// sipp's callee holds the call (sendonly) and resumes it by re-INVITEs,
// each answered 200; then it offers only a codec the engine does not
// have: refused with 488, the ACK ends that transaction only, and the
// callee's BYE still finds the call.
TEST_F(Kph7Calls, CalleeHoldsResumesIsRefusedAndHangsUp)
{
    ChildProcess sipp(sipp_command(
        dir_, ports_, std::string("-sf ") + QV_CALL_SCENARIOS + "/callee_reinvites.xml"));
    ASSERT_TRUE(WaitUdpPortHeld(ports_.sipp)) << ReadTextFile(dir_ + "/sipp.out");
    auto host = start_host(dir_, call_until_far_end_hangs_up(config_));
    EXPECT_EQ(sipp.Wait(), 0) << ReadTextFile(dir_ + "/sipp.out") << ReadTextFile(dir_ + "/sipp.log");
    host->Wait();
    const std::vector<std::string> out = host->Lines();
    const std::string why = dump(out, dir_);
    for (const std::string& line : out)
        EXPECT_EQ(line.find("missing"), std::string::npos) << why;
    EXPECT_TRUE(contains(out, "callback 10 line=1")) << why;
    EXPECT_TRUE(contains(out, "line-state 1 4")) << why; // disconnected, until the user hangs up

    // The hold's answer only receives; the resume's sends and receives.
    const std::string held = received_starting(dir_, "SIP/2.0 200", 0);
    const std::string resumed = received_starting(dir_, "SIP/2.0 200", 1);
    EXPECT_NE(held.find("1 INVITE"), std::string::npos) << held;
    EXPECT_NE(held.find("m=audio " + std::to_string(ports_.engine_rtp) + " "), std::string::npos) << held;
    EXPECT_NE(resumed.find("2 INVITE"), std::string::npos) << resumed;
    EXPECT_FALSE(received_starting(dir_, "SIP/2.0 488").empty()) << ReadTextFile(dir_ + "/sipp.log");
    EXPECT_NE(received_starting(dir_, "SIP/2.0 200", 2).find("4 BYE"), std::string::npos)
        << ReadTextFile(dir_ + "/sipp.log");
    EXPECT_TRUE(received_starting(dir_, "SIP/2.0 481").empty()) << ReadTextFile(dir_ + "/sipp.log");
}

// The engine calls baresip, which answers at once: INVITE, 180, 200 and
// ACK on the wire, G.711 both ways (baresip sends a tone), and the engine's
// hang-up sends a BYE that baresip answers 200, after which no RTP of
// the engine's follows.
TEST(Kph7Baresip, ACallToBaresipIsAnsweredCarriesMediaAndHangsUp)
{
    if (!ProgramInstalled("baresip"))
        GTEST_SKIP() << "baresip is not installed";
    const std::string dir = work_dir();
    Ports ports;
    ports.sipp = Baresip::FreeSipPort();
    Baresip callee(dir, ports.sipp, ports.sipp_media, "201", QV_ALSA_NULL_CONFIG);
    ASSERT_TRUE(callee.Running()) << callee.Output();
    const std::string config = write_config(dir, ports);
    Ladder ladder(ports);
    auto host = start_host(dir, "init " + config + "\n"
                                "call 201\n"
                                "await 6\n"
                                "pause 2000\n"
                                "line-state 1\n"
                                "hook 1\n"
                                "await 9\n"
                                "pause 500\n"
                                "close\n");
    ASSERT_FALSE(host->WaitFor("closed", 60).empty()) << dump(host->Lines(), dir);
    host->Wait();
    callee.Stop();
    const std::vector<std::string> out = host->Lines();
    const std::string why = dump(out, dir) + "\n" + callee.Output();
    for (const std::string& line : out)
        EXPECT_EQ(line.find("missing"), std::string::npos) << why;
    EXPECT_TRUE(contains(out, "callback 6 line=1 result=2")) << why;
    EXPECT_TRUE(contains(out, "line-state 1 3")) << why; // connected
    EXPECT_TRUE(contains(out, "callback 9 line=1")) << why;
    const std::string said = callee.Output();
    EXPECT_NE(said.find("Call established: sip:7001@127.0.0.1:" + std::to_string(ports.engine_sip)),
              std::string::npos)
        << why;
    EXPECT_NE(said.find("receiving from 127.0.0.1:" + std::to_string(ports.engine_rtp)), std::string::npos) << why;

    if (!ProgramInstalled("tshark"))
        QV_MISSING_TOOL("tshark is not installed: the messages on the wire went unchecked");
    ASSERT_TRUE(ladder.Capturing()) << "tshark cannot capture on lo here";
    const std::vector<Ladder::Row> rows = ladder.Stop();
    const std::string text = Ladder::Text(rows);
    // The signalling in order, each step once.
    std::vector<std::string> steps;
    double bye_answered = -1;
    size_t rtp_before = 0, rtp_after = 0, rtp_received = 0;
    for (const Ladder::Row& r : rows)
    {
        if (!r.rtp_seq.empty())
        {
            if (r.from == ports.engine_rtp && r.to == ports.sipp_media)
                ++(bye_answered < 0 ? rtp_before : rtp_after);
            if (r.to == ports.engine_rtp)
                ++rtp_received;
            continue;
        }
        const std::string who = r.from == ports.engine_sip ? "engine " : "baresip ";
        steps.push_back(who + r.method + r.status + " " + r.cseq_method);
        if (r.from == ports.sipp && r.status == "200" && r.cseq_method == "BYE" && bye_answered < 0)
            bye_answered = r.time;
    }
    const std::vector<std::string> expected = {"engine INVITE INVITE", "baresip 180 INVITE", "baresip 200 INVITE",
                                               "engine ACK ACK",       "engine BYE BYE",     "baresip 200 BYE"};
    EXPECT_EQ(steps, expected) << text;
    ASSERT_GE(bye_answered, 0) << text;
    EXPECT_GE(rtp_before, 50u) << text; // two seconds of 20 ms packets
    EXPECT_GE(rtp_received, 50u) << text; // baresip's tone
    EXPECT_EQ(rtp_after, 0u) << text;
}

// baresip calls the engine, which answers, maybe holds and resumes, and
// hangs up. In a dialog the engine answered, its requests name baresip in
// To and itself in From (RFC 3261 12.2.1.1): baresip answers each 200 and
// ends its call at the BYE; with the To and From of the INVITE copied it
// answered 481 and stayed in the call.
class Kph7BaresipCalls : public ::testing::TestWithParam<bool>
{
};

TEST_P(Kph7BaresipCalls, ACallFromBaresipIsAnsweredAndHungUpByTheEngine)
{
    if (!ProgramInstalled("baresip"))
        GTEST_SKIP() << "baresip is not installed";
    const bool hold = GetParam();
    const std::string dir = work_dir();
    Ports ports;
    ports.sipp = Baresip::FreeSipPort();
    Baresip::Options options;
    options.control_port = FreeTcpPort();
    Baresip caller(dir, ports.sipp, ports.sipp_media, "300", QV_ALSA_NULL_CONFIG, 60, options);
    ASSERT_TRUE(caller.Running()) << caller.Output();
    const std::string config = write_config(dir, ports);
    Ladder ladder(ports);
    std::string script = "init " + config + "\n"
                         "await 16\n"
                         "hook 1\n"
                         "pause 1000\n";
    if (hold)
        script += "hold\n"
                  "await 7\n"
                  "pause 500\n"
                  "hold\n"
                  "await 7\n"
                  "pause 1000\n";
    script += "line-state 1\n"
              "hook 1\n"
              "await 9\n"
              "pause 1000\n"
              "close\n";
    auto host = start_host(dir, script);
    ASSERT_FALSE(host->WaitFor("init ").empty()) << dump(host->Lines(), dir);
    EXPECT_FALSE(caller.Command("dial", "sip:7001@" + engine_address(ports)).empty()) << caller.Output();
    ASSERT_FALSE(host->WaitFor("closed", 60).empty()) << dump(host->Lines(), dir);
    host->Wait();
    const std::string said = caller.Output();
    caller.Stop();
    const std::vector<std::string> out = host->Lines();
    const std::string why = dump(out, dir) + "\n" + said;
    for (const std::string& line : out)
        EXPECT_EQ(line.find("missing"), std::string::npos) << why;
    EXPECT_TRUE(contains(out, "line-state 1 3")) << why; // connected
    EXPECT_EQ(contains(out, "callback 7 line=1 result=10"), hold) << why; // on hold
    EXPECT_EQ(contains(out, "callback 7 line=1 result=11"), hold) << why; // off hold
    // baresip saw its call end by the engine's BYE.
    EXPECT_NE(said.find("Call established"), std::string::npos) << why;
    EXPECT_NE(said.find("terminated (duration"), std::string::npos) << why;

    if (!ProgramInstalled("tshark"))
        QV_MISSING_TOOL("tshark is not installed: the messages on the wire went unchecked");
    ASSERT_TRUE(ladder.Capturing()) << "tshark cannot capture on lo here";
    const std::vector<Ladder::Row> rows = ladder.Stop();
    const std::string text = Ladder::Text(rows);
    std::vector<std::string> steps;
    // The engine's RTP packets by the number of steps before them: 6 is
    // held (the hold's ACK sent), 9 resumed, the last after the BYE's 200.
    std::map<size_t, size_t> rtp_after_step;
    for (const Ladder::Row& r : rows)
    {
        if (!r.rtp_seq.empty())
        {
            if (r.from == ports.engine_rtp)
                ++rtp_after_step[steps.size()];
            continue;
        }
        EXPECT_FALSE(r.malformed) << text;
        if (r.from != ports.engine_sip && r.from != ports.sipp)
            continue;
        const std::string who = r.from == ports.engine_sip ? "engine " : "baresip ";
        if (r.status == "100" || r.status == "180")
            continue;
        // baresip may dial before the engine's start-up is through: its
        // INVITE comes again (RFC 3261 17.1.1.2), one step.
        const std::string step = who + r.method + r.status + " " + r.cseq_method;
        if (steps.empty() || steps.back() != step || step != "baresip INVITE INVITE")
            steps.push_back(step);
    }
    std::vector<std::string> expected = {"baresip INVITE INVITE", "engine 200 INVITE", "baresip ACK ACK"};
    for (int i = 0; hold && i < 2; ++i)
        for (const char* step : {"engine INVITE INVITE", "baresip 200 INVITE", "engine ACK ACK"})
            expected.push_back(step);
    expected.push_back("engine BYE BYE");
    expected.push_back("baresip 200 BYE");
    EXPECT_EQ(steps, expected) << text;
    EXPECT_EQ(rtp_after_step[expected.size()], 0u) << text; // none after the BYE's 200
    if (hold)
    {
        EXPECT_EQ(rtp_after_step[6], 0u) << text; // held
        EXPECT_GE(rtp_after_step[9], 20u) << text; // resumed, for a second
    }
}

INSTANTIATE_TEST_SUITE_P(HoldFirst, Kph7BaresipCalls, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "HeldAndResumed" : "Straight");
                         });

} // namespace

namespace
{

// The engine registers with sipp as the PBX's registrar: the first REGISTER
// is challenged, the second carries the Digest answer that sipp's
// verifyauth accepts, the PBX's 200 registers, and the client program is
// told; the subscription follows. Then sipp's caller reaches the
// registered engine, is answered and hangs up.
TEST_F(Kph7Calls, RegistersWithTheRegistrarAndIsCalledAfterwards)
{
    config_ = write_config(dir_, ports_, true);
    const std::string registrar_dir = dir_ + "/registrar";
    std::filesystem::create_directories(registrar_dir);
    // The REGISTER's dialog and the SUBSCRIBE's; kph7host's password.
    ChildProcess registrar(sipp_command(registrar_dir, ports_,
                                        std::string("-sf ") + QV_REGISTRAR_SCENARIOS +
                                            "/registrar_digest.xml -set password host-password",
                                        2));
    ASSERT_TRUE(WaitUdpPortHeld(ports_.sipp)) << ReadTextFile(registrar_dir + "/sipp.out");
    auto host = start_host(dir_, "init " + config_ + "\n"
                                 "await 0\n"
                                 "await 16\n"
                                 "hook 1\n"
                                 "await 10\n"
                                 "close\n");
    ASSERT_FALSE(host->WaitFor("callback 0 ").empty()) << dump(host->Lines(), dir_);
    EXPECT_EQ(registrar.Wait(), 0) << ReadTextFile(registrar_dir + "/sipp.out");
    EXPECT_TRUE(contains(host->Lines(), "callback 0 result=0")) << dump(host->Lines(), dir_);

    size_t registers = 0, answered = 0;
    for (const std::string& message : sipp_received(registrar_dir))
        if (first_line(message).rfind("REGISTER ", 0) == 0)
        {
            ++registers;
            answered += message.find("\nAuthorization: Digest ") != std::string::npos;
        }
    EXPECT_EQ(registers, 2u) << ReadTextFile(registrar_dir + "/sipp.log");
    EXPECT_EQ(answered, 1u) << ReadTextFile(registrar_dir + "/sipp.log");
    EXPECT_FALSE(received_starting(registrar_dir, "SUBSCRIBE ").empty()) << ReadTextFile(registrar_dir + "/sipp.log");
    EXPECT_EQ(ReadTextFile(dir_ + "/host.log").find("host-password"), std::string::npos);

    // The caller on ports of its own (sipp's media takes two pairs): the
    // registrar's is where the engine's un-registration goes at the end.
    Ports caller_ports = ports_;
    caller_ports.sipp_media = FreeUdpPorts(4);
    caller_ports.sipp = FreeUdpPorts(1);
    ChildProcess caller(sipp_command(dir_, caller_ports, "-sn uac " + engine_address(ports_) + " -s 7001"));
    EXPECT_EQ(caller.Wait(), 0) << ReadTextFile(dir_ + "/sipp.out");
    expect_sipps_call_taken(*host, dir_);
    EXPECT_FALSE(received_starting(dir_, "SIP/2.0 200").empty()) << ReadTextFile(dir_ + "/sipp.log");
}

} // namespace

namespace
{

// kamailio as the registrar: Digest with the host's password, then the
// location table holds the engine's contact; close un-registers, a
// challenge answered on the way, and the contact is gone before the
// engine's threads stop.
TEST(Kph7Kamailio, RegistersWithDigestAndCloseRemovesTheContact)
{
    if (!ProgramInstalled("kamailio") || !ProgramInstalled("kamcmd"))
        GTEST_SKIP() << "kamailio is not installed";
    const std::string dir = work_dir();
    Ports ports;
    Kamailio registrar(dir, ports.sipp, "7001", "host-password");
    ASSERT_TRUE(registrar.Running()) << registrar.Log();
    const std::string config = write_config(dir, ports, true);
    auto host = start_host(dir, "init " + config + "\n"
                                "await 0\n"
                                "pause 300\n"
                                "# the table is read here\n"
                                "pause 1500\n"
                                "close\n");
    ASSERT_FALSE(host->WaitFor("callback 0 ").empty()) << dump(host->Lines(), dir);
    EXPECT_TRUE(contains(host->Lines(), "callback 0 result=0")) << dump(host->Lines(), dir) << registrar.Log();
    ASSERT_FALSE(host->WaitFor("> pause 1500").empty()) << dump(host->Lines(), dir);
    const std::string registered = registrar.Location();
    EXPECT_NE(registered.find("sip:7001@127.0.0.1:" + std::to_string(ports.engine_sip)), std::string::npos)
        << registered;
    host->Wait();
    EXPECT_TRUE(contains(host->Lines(), "closed")) << dump(host->Lines(), dir);
    const std::string after = registrar.Location();
    EXPECT_EQ(after.find("sip:7001@"), std::string::npos) << after << registrar.Log();
    // Register, its answer to the challenge; the same for the
    // un-registration (with retransmissions while kamailio waits).
    EXPECT_GE(registrar.Requests("REGISTER").size(), 4u) << registrar.Log();
}

} // namespace

namespace
{

// An out-of-dialog request of ours to the engine, with the Call-ID and
// extra headers (and body) of a case.
std::string odd_request(const std::string& method, const std::string& uri, const std::string& call_id, unsigned port,
                        const std::string& extra, const std::string& body = "", const std::string& to_tag = "")
{
    return method + " " + uri + " SIP/2.0\r\n"
           "Via: SIP/2.0/UDP 127.0.0.1:" + std::to_string(port) + ";branch=z9hG4bK-" + call_id + "\r\n"
           "Max-Forwards: 70\r\n"
           "From: <sip:300@127.0.0.1>;tag=odd-" + call_id + "\r\n"
           "To: <sip:7001@127.0.0.1>" + (to_tag.empty() ? "" : ";tag=" + to_tag) + "\r\n"
           "Call-ID: " + call_id + "\r\n"
           "CSeq: 1 " + method + "\r\n"
           "Contact: <sip:300@127.0.0.1:" + std::to_string(port) + ">\r\n" + extra +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The engine takes requests once its start-up is through: an OPTIONS
// sent until one is answered, twenty at most.
bool EngineAnswers(SipDatagrams& peer, const std::string& uri, const std::string& prefix)
{
    for (int attempt = 0; attempt < 20; ++attempt)
    {
        const std::string id = prefix + "-ready-" + std::to_string(attempt);
        if (!peer.Send(odd_request("OPTIONS", uri, id, peer.Port(), "")))
            return false;
        if (!peer.FinalResponse(id, 500).empty())
            return true;
    }
    return false;
}

// kamailio refuses the engine's password ("host-password"): the first
// round (the REGISTER and its answers to the challenges) fails, the client
// program hears of it once, and no second round comes within the minute
// the refusal waits (before, a round went every 2 s).
TEST(Kph7Kamailio, AWrongPasswordIsTriedOnceAMinuteAndReportedOnce)
{
    if (!ProgramInstalled("kamailio") || !ProgramInstalled("kamcmd"))
        GTEST_SKIP() << "kamailio is not installed";
    const std::string dir = work_dir();
    Ports ports;
    Kamailio registrar(dir, ports.sipp, "7001", "not-the-host-password");
    ASSERT_TRUE(registrar.Running()) << registrar.Log();
    const std::string config = write_config(dir, ports, true);
    auto host = start_host(dir, "init " + config + "\n"
                                "await 0\n"
                                "pause 15000\n"
                                "# the REGISTERs are counted here\n"
                                "pause 500\n"
                                "close\n");
    ASSERT_FALSE(host->WaitFor("> pause 500", 150).empty()) << dump(host->Lines(), dir);
    const std::vector<std::string> registers = registrar.Requests("REGISTER");
    host->Wait();
    const std::vector<std::string> out = host->Lines();
    EXPECT_GE(registers.size(), 2u) << registrar.Log();
    EXPECT_LE(registers.size(), 3u) << registrar.Log();
    const auto results = std::count_if(out.begin(), out.end(),
                                       [](const std::string& line) { return line.rfind("callback 0 ", 0) == 0; });
    EXPECT_EQ(results, 1) << dump(out, dir);
    EXPECT_FALSE(contains(out, "callback 0 result=0")) << dump(out, dir);
}

// A call that kamailio relays and record-routes, hung up by the engine.
// The engine's ACK of the 2xx and its BYE go to kamailio with the route set
// as Route and the far end's Contact as Request-URI (RFC 3261 12.2.1.1,
// 13.2.2.4), and kamailio relays them to the far end; when the engine is
// called, the far end's ACK comes the same way. On the wire the callee
// sends its 200 to the INVITE no more after the ACK reached it, the
// engine its BYE no more after the far end's 200 reached it, and no
// message goes to any port but the three parties'. The far end ends its
// call on the BYE. (A target whose Contact was a GRUU of kamailio's,
// naming the domain without its port, had every request of the dialog
// relayed to port 5060: the 200 came again and again, the BYE was lost.)
struct ProxiedCall
{
    const char* name;
    bool linphonec;    // the far end: linphonec, else baresip
    bool engine_calls; // else baresip calls the engine, which registered
};

void PrintTo(const ProxiedCall& call, std::ostream* out)
{
    *out << call.name;
}

class Kph7ProxiedCalls : public ::testing::TestWithParam<ProxiedCall>
{
};

TEST_P(Kph7ProxiedCalls, TheAckAndTheByeReachTheFarEndThroughTheProxy)
{
    const ProxiedCall& call = GetParam();
    for (const char* program : {call.linphonec ? "linphonec" : "baresip", "kamailio", "kamcmd"})
        if (!ProgramInstalled(program))
            GTEST_SKIP() << program << " is not installed";
    const std::string dir = work_dir();
    const Ports ports; // sipp's port is kamailio's
    const unsigned peer_sip = call.linphonec ? FreeUdpPorts(1) : Baresip::FreeSipPort(), peer_rtp = FreeUdpPorts(2);
    const std::string peer_user = call.linphonec ? "400" : "300";
    Kamailio proxy(dir, ports.sipp, {{"7001", "host-password"}, {peer_user, "peer-password"}});
    ASSERT_TRUE(proxy.Running()) << proxy.Log();
    std::unique_ptr<Baresip> baresip;
    std::unique_ptr<Linphonec> linphonec;
    if (call.linphonec)
    {
        linphonec = std::make_unique<Linphonec>(dir, peer_sip, peer_rtp, QV_ALSA_NULL_CONFIG, ports.sipp, peer_user,
                                                "peer-password");
        ASSERT_TRUE(linphonec->Running()) << linphonec->Output();
    }
    else
    {
        Baresip::Options registered;
        registered.registrar_port = ports.sipp;
        registered.password = "peer-password";
        registered.control_port = FreeTcpPort();
        baresip = std::make_unique<Baresip>(dir, peer_sip, peer_rtp, peer_user, QV_ALSA_NULL_CONFIG, 60, registered);
        ASSERT_TRUE(baresip->Running()) << baresip->Output();
    }
    auto peer_said = [&] { return baresip ? baresip->Output() : linphonec->Output(); };
    ASSERT_TRUE(Eventually([&] { return proxy.Location().find("AoR: " + peer_user) != std::string::npos; }, 30, 100))
        << proxy.Location() << peer_said();
    Ladder ladder(std::vector<unsigned>{ports.sipp, ports.engine_sip, peer_sip});
    const std::string config = write_config(dir, ports, !call.engine_calls);
    const std::string hang_up = "pause 1500\n"
                                "line-state 1\n"
                                "hook 1\n"
                                "await 9\n"
                                "pause 500\n"
                                "close\n";
    auto host = start_host(dir, "init " + config + "\n" +
                                    (call.engine_calls ? "call " + peer_user + "\nawait 6\n"
                                                       : "await 0\nawait 16\nhook 1\n") +
                                    hang_up);
    if (!call.engine_calls)
    {
        ASSERT_FALSE(host->WaitFor("callback 0 ").empty()) << dump(host->Lines(), dir);
        ASSERT_TRUE(Eventually([&] { return proxy.Location().find("AoR: 7001") != std::string::npos; }, 30, 100))
            << proxy.Location() << dump(host->Lines(), dir);
        EXPECT_FALSE(baresip->Command("dial", "sip:7001@127.0.0.1:" + std::to_string(ports.sipp)).empty())
            << baresip->Output();
    }
    ASSERT_FALSE(host->WaitFor("closed", 60).empty()) << dump(host->Lines(), dir);
    host->Wait();
    const std::string said = peer_said();
    baresip.reset();
    linphonec.reset();
    proxy.Stop();
    const std::vector<std::string> out = host->Lines();
    const std::string why = dump(out, dir) + "\n" + said;
    for (const std::string& line : out)
        EXPECT_EQ(line.find("missing"), std::string::npos) << why;
    EXPECT_TRUE(contains(out, "line-state 1 3")) << why; // connected
    EXPECT_TRUE(contains(out, "callback 9 line=1")) << why;
    if (!call.linphonec)
    {
        EXPECT_NE(said.find("terminated (duration"), std::string::npos) << why;
    }

    if (!ProgramInstalled("tshark"))
        QV_MISSING_TOOL("tshark is not installed: the messages on the wire went unchecked");
    ASSERT_TRUE(ladder.Capturing()) << "tshark cannot capture on lo here";
    const std::vector<Ladder::Row> rows = ladder.Stop();
    const std::string text = Ladder::Text(rows);
    const unsigned callee = call.engine_calls ? peer_sip : ports.engine_sip;
    const std::set<unsigned> parties = {ports.sipp, ports.engine_sip, peer_sip};
    bool acked = false, bye_reached = false, bye_answered = false;
    size_t strays = 0, malformed = 0, oks_after_ack = 0, byes_after_answer = 0;
    for (const Ladder::Row& r : rows)
    {
        malformed += r.malformed;
        strays += !parties.count(r.from) || !parties.count(r.to);
        if (r.from == callee && r.status == "200" && r.cseq_method == "INVITE")
            oks_after_ack += acked;
        if (r.to == callee && r.method == "ACK")
            acked = true;
        if (r.from == ports.engine_sip && r.method == "BYE")
            byes_after_answer += bye_answered;
        if (r.to == peer_sip && r.method == "BYE")
            bye_reached = true;
        if (r.to == ports.engine_sip && r.status == "200" && r.cseq_method == "BYE")
            bye_answered = true;
    }
    EXPECT_EQ(malformed, 0u) << text;
    EXPECT_EQ(strays, 0u) << text;
    EXPECT_TRUE(acked) << text;
    EXPECT_EQ(oks_after_ack, 0u) << text;
    EXPECT_TRUE(bye_reached) << text;
    EXPECT_TRUE(bye_answered) << text;
    EXPECT_EQ(byes_after_answer, 0u) << text;
}

INSTANTIATE_TEST_SUITE_P(RecordRouted, Kph7ProxiedCalls,
                         ::testing::Values(ProxiedCall{"ToBaresip", false, true},
                                           ProxiedCall{"ToLinphonec", true, true},
                                           ProxiedCall{"FromBaresip", false, false}),
                         [](const ::testing::TestParamInfo<ProxiedCall>& info) { return std::string(info.param.name); });

std::string status_of(const std::string& response)
{
    return response.size() >= 11 ? response.substr(8, 3) : "none";
}

std::string header_of(const std::string& message, const std::string& name)
{
    for (const std::string& line : lines_of(message))
        if (line.size() > name.size() && line.compare(0, name.size() + 1, name + ":") == 0)
            return line.substr(name.size() + 1);
    return "none";
}

// The messages without their retransmissions: a message sent again has the
// same first line, top Via (its branch names the transaction), Call-ID and
// CSeq (RFC 3261 17.2.3); the first of each is kept, in order.
std::vector<std::string> messages_once(const std::vector<std::string>& messages)
{
    std::set<std::string> seen;
    std::vector<std::string> once;
    for (const std::string& message : messages)
    {
        const std::string key = first_line(message) + "\n" + header_of(message, "Via") + "\n" +
                                header_of(message, "Call-ID") + "\n" + header_of(message, "CSeq");
        if (seen.insert(key).second)
            once.push_back(message);
    }
    return once;
}

// Odd and hostile requests, each answered as RFC 3261 says: its code, the
// answer formed of the request's own Via, From, To, Call-ID and CSeq, and
// dissected by tshark without a malformed mark.
TEST(Kph7Datagrams, EveryRequestGetsItsAnswer)
{
    const std::string dir = work_dir();
    Ports ports;
    const std::string config = write_config(dir, ports);
    auto host = start_host(dir, "init " + config + "\n"
                                "pause 20000\n"
                                "close\n");
    ASSERT_FALSE(host->WaitFor("init ").empty()) << dump(host->Lines(), dir);
    SipDatagrams peer(ports.engine_sip);
    const unsigned port = peer.Port();
    const std::string uri = "sip:7001@127.0.0.1:" + std::to_string(ports.engine_sip);
    // Headers of no meaning that make the request big.
    std::string padding;
    while (padding.size() < 10000)
        padding += "X-Padding: " + std::string(70, 'p') + "\r\n";
    ASSERT_TRUE(EngineAnswers(peer, uri, "odd")) << dump(host->Lines(), dir);
    // An OPTIONS whose request line no parser takes: the engine's own
    // stateless 400.
    std::string unparsable = odd_request("OPTIONS", uri, "odd-unparsable", port, "");
    unparsable = "HELLO there" + unparsable.substr(unparsable.find("\r\n"));
    struct Case
    {
        const char* name;
        std::string request;
        const char* status;
    };
    const Case cases[] = {
        {"OPTIONS", odd_request("OPTIONS", uri, "odd-options", port, "Accept: application/sdp\r\n"), "200"},
        {"OPTIONS of 10,000 bytes", odd_request("OPTIONS", uri, "odd-big", port, padding), "200"},
        {"folded header line", odd_request("OPTIONS", uri, "odd-folded", port, "Subject: a subject\r\n folded\r\n"),
         "200"},
        {"INFO", odd_request("INFO", uri, "odd-info", port, ""), "405"},
        {"UPDATE", odd_request("UPDATE", uri, "odd-update", port, ""), "405"},
        {"REFER without Refer-To", odd_request("REFER", uri, "odd-refer", port, ""), "400"},
        {"NOTIFY without Event", odd_request("NOTIFY", uri, "odd-notify", port, "Subscription-State: active\r\n"),
         "489"},
        {"unknown request-URI scheme", odd_request("MESSAGE", "xyz:7001@127.0.0.1", "odd-scheme", port, ""), "416"},
        {"OPTIONS to an unknown scheme", odd_request("OPTIONS", "xyz:7001@127.0.0.1", "odd-scheme-options", port, ""),
         "416"},
        {"BYE of no dialog", odd_request("BYE", uri, "odd-bye", port, "", "", "no-such-tag"), "481"},
        {"request line that does not parse", unparsable, "400"},
    };
    // Every answer as tshark dissects it: no malformed mark, no expert
    // warning or error (a note, e.g. an unknown header, is fine).
    TsharkCapture capture({"udp src port " + std::to_string(ports.engine_sip) + " and udp dst port " +
                               std::to_string(port),
                           "-d udp.port==" + std::to_string(ports.engine_sip) + ",sip",
                           "-e frame.number -e sip.Call-ID -e sip.Status-Code -e _ws.malformed"
                           " -e _ws.expert.severity -e _ws.expert.message",
                           '^'}, // the expert fields join their values with commas
                          1000, 60);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(peer.Send(c.request));
        const std::string call_id = header_of(c.request, "Call-ID").substr(1);
        const std::string response = peer.FinalResponse(call_id, 3000);
        EXPECT_EQ(status_of(response), c.status) << response;
        if (response.empty())
            continue;
        EXPECT_EQ(header_of(response, "Via"), header_of(c.request, "Via")) << response;
        EXPECT_EQ(header_of(response, "Call-ID"), header_of(c.request, "Call-ID")) << response;
        EXPECT_EQ(header_of(response, "CSeq"), header_of(c.request, "CSeq")) << response;
        EXPECT_EQ(header_of(response, "From"), header_of(c.request, "From")) << response;
        EXPECT_NE(header_of(response, "To").find(";tag="), std::string::npos) << response;
        EXPECT_EQ(response.find('\0'), std::string::npos) << "no NUL in the datagram";
        if (status_of(response) == "405")
        {
            const std::string allow = header_of(response, "Allow");
            for (const char* method : {"INVITE", "ACK", "CANCEL", "BYE", "OPTIONS", "REFER", "NOTIFY"})
                EXPECT_NE(allow.find(method), std::string::npos) << method << ": " << response;
            EXPECT_EQ(allow.find("INFO"), std::string::npos) << response;
        }
    }
    // A keep-alive is no request: nothing comes back.
    ASSERT_TRUE(peer.Send("\r\n\r\n"));
    EXPECT_EQ(peer.Receive(1000), "");

    if (!ProgramInstalled("tshark"))
        QV_MISSING_TOOL("tshark is not installed: the messages on the wire went unchecked");
    ASSERT_TRUE(capture.Capturing()) << "tshark cannot capture on lo here";
    capture.Stop();
    const std::vector<std::vector<std::string>> rows = capture.Rows();
    std::ostringstream seen;
    for (const auto& row : rows)
    {
        for (const std::string& cell : row)
            seen << cell << " | ";
        seen << "\n";
    }
    constexpr long kExpertWarning = 0x00600000; // PI_WARN; PI_ERROR is above it
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string call_id = header_of(c.request, "Call-ID").substr(1);
        size_t answers = 0;
        for (const auto& row : rows)
        {
            auto cell = [&](size_t i) { return i < row.size() ? row[i] : std::string(); };
            if (cell(1) != call_id)
                continue;
            ++answers;
            EXPECT_EQ(cell(2), c.status) << seen.str();
            EXPECT_EQ(cell(3), "") << "malformed: " << cell(5) << "\n" << seen.str();
            std::istringstream severities(cell(4));
            for (std::string severity; std::getline(severities, severity, ',');)
                EXPECT_LT(std::stol(severity), kExpertWarning) << cell(5) << "\n" << seen.str();
        }
        EXPECT_EQ(answers, 1u) << seen.str();
    }
    // One answer a case and no other datagram to the peer.
    EXPECT_EQ(rows.size(), std::size(cases)) << seen.str();
}

// A request without one of the headers every request carries (RFC 3261
// 8.1.1) is answered 400 on its Via with what it has of the others; it
// was met with silence, and its sender retransmitted into it.
TEST(Kph7Datagrams, ARequestWithoutAMandatoryHeaderIsAnswered400)
{
    const std::string dir = work_dir();
    Ports ports;
    const std::string config = write_config(dir, ports);
    auto host = start_host(dir, "init " + config + "\n"
                                "pause 15000\n"
                                "close\n");
    ASSERT_FALSE(host->WaitFor("init ").empty()) << dump(host->Lines(), dir);
    SipDatagrams peer(ports.engine_sip);
    const unsigned port = peer.Port();
    const std::string uri = "sip:7001@127.0.0.1:" + std::to_string(ports.engine_sip);
    ASSERT_TRUE(EngineAnswers(peer, uri, "bare")) << dump(host->Lines(), dir);
    for (const char* method : {"OPTIONS", "INVITE"})
        for (const char* missing : {"Call-ID", "CSeq", "From", "To"})
        {
            SCOPED_TRACE(std::string(method) + " without " + missing);
            std::string request = odd_request(method, uri, std::string("bare-") + method + "-" + missing, port, "");
            const size_t at = request.find(std::string("\r\n") + missing + ": ");
            ASSERT_NE(at, std::string::npos);
            request.erase(at, request.find("\r\n", at + 2) - at);
            ASSERT_TRUE(peer.Send(request));
            const std::string response = peer.Receive(3000);
            EXPECT_EQ(status_of(response), "400") << response;
            EXPECT_EQ(header_of(response, "Via"), header_of(request, "Via")) << response;
            EXPECT_EQ(header_of(response, missing), "none") << response;
        }
    host->Wait();
}

// The engine's tag in the To of an answer; empty without one.
std::string tag_of_answer(const std::string& answer)
{
    const std::string to = header_of(answer, "To");
    const size_t at = to.find(";tag=");
    return at == std::string::npos ? std::string() : to.substr(at + 5, to.find(';', at + 5) - at - 5);
}

// In a call the engine answered, a BYE with the call's Call-ID and From
// tag but a To tag of no dialog of the engine's is answered 481 and the
// call goes on (it was not answered at all, and retransmitted); the BYE
// of the dialog then ends it.
TEST(Kph7Datagrams, AByeWithAWrongToTagIsAnswered481AndTheCallGoesOn)
{
    const std::string dir = work_dir();
    Ports ports;
    const std::string config = write_config(dir, ports);
    auto host = start_host(dir, "init " + config + "\n"
                                "await 16\n"
                                "hook 1\n"
                                "await 10\n"
                                "line-state 1\n"
                                "close\n");
    ASSERT_FALSE(host->WaitFor("init ").empty()) << dump(host->Lines(), dir);
    SipDatagrams peer(ports.engine_sip);
    const unsigned port = peer.Port();
    const std::string uri = "sip:7001@127.0.0.1:" + std::to_string(ports.engine_sip);
    const std::string sdp = "v=0\r\no=peer 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                            "m=audio " + std::to_string(ports.sipp_media) + " RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n";
    const std::string call_id = "wrong-to-tag";
    // The same dialog's requests, each with a CSeq and branch of its own.
    auto in_dialog = [&](const std::string& method, int cseq, const std::string& to_tag) {
        std::string request = odd_request(method, uri, call_id, port, "", "", to_tag);
        const std::string branch = "branch=z9hG4bK-" + call_id;
        request.replace(request.find(branch), branch.size(), branch + "-" + std::to_string(cseq));
        const std::string old_cseq = "CSeq: 1 " + method;
        request.replace(request.find(old_cseq), old_cseq.size(), "CSeq: " + std::to_string(cseq) + " " + method);
        return request;
    };
    // The engine may still be starting: the INVITE goes again until it
    // is taken.
    std::string answer;
    for (int attempt = 0; attempt < 20 && status_of(answer) != "200"; ++attempt)
    {
        ASSERT_TRUE(peer.Send(odd_request("INVITE", uri, call_id, port, "Content-Type: application/sdp\r\n", sdp)));
        answer = peer.FinalResponse(call_id, 1000);
    }
    ASSERT_EQ(status_of(answer), "200") << answer << dump(host->Lines(), dir);
    const std::string to = header_of(answer, "To");
    const std::string engine_tag = to.substr(to.find(";tag=") + 5);
    ASSERT_TRUE(peer.Send(in_dialog("ACK", 1, engine_tag)));

    ASSERT_TRUE(peer.Send(in_dialog("BYE", 2, "not-the-engines")));
    const std::string refused = peer.FinalResponse(call_id, 3000);
    EXPECT_EQ(status_of(refused), "481") << refused;
    EXPECT_EQ(header_of(refused, "CSeq"), " 2 BYE") << refused;
    ASSERT_TRUE(peer.Send(in_dialog("BYE", 3, engine_tag)));
    const std::string ended = peer.FinalResponse(call_id, 3000);
    EXPECT_EQ(status_of(ended), "200") << ended;
    EXPECT_EQ(header_of(ended, "CSeq"), " 3 BYE") << ended;
    host->Wait();
    const std::vector<std::string> out = host->Lines();
    for (const std::string& line : out)
        EXPECT_EQ(line.find("missing"), std::string::npos) << dump(out, dir);
    // The far end's BYE, not the wrong one, ended the call.
    EXPECT_EQ(std::count(out.begin(), out.end(), "callback 10 line=1"), 1) << dump(out, dir);
}

// A secure offer whose MIKEY message cannot be read (not a MIKEY version
// we know, or no key exchange at all) is answered 488 at once: the phone
// does not ring for a call that would fail when answered.
TEST(Kph7Datagrams, AnOfferWhoseMikeyCannotBeProcessedIsRefusedBeforeRinging)
{
    const std::string dir = work_dir();
    Ports ports;
    const std::string config = write_config(dir, ports);
    auto host = start_host(dir, "init " + config + "\n"
                                "pause 8000\n"
                                "close\n");
    ASSERT_FALSE(host->WaitFor("init ").empty()) << dump(host->Lines(), dir);
    SipDatagrams peer(ports.engine_sip);
    const unsigned port = peer.Port();
    const std::string uri = "sip:7001@127.0.0.1:" + std::to_string(ports.engine_sip);
    const struct
    {
        const char* name;
        const char* mikey; // base64
    } cases[] = {{"not MIKEY", "bm90IG1pa2V5"}, {"an error message", "AQQA"}, {"two octets", "AQI="}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string call_id = std::string("bad-mikey-") + c.name[0] + c.name[1];
        const std::string sdp = "v=0\r\no=peer 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                                "m=audio " + std::to_string(ports.sipp_media) + " RTP/SAVP 0\r\n"
                                "a=keymgmt-data:" + std::string(c.mikey) + "\r\na=keymgmt-prot:MIKEY\r\n"
                                "a=rtpmap:0 PCMU/8000\r\n";
        std::string answer;
        for (int attempt = 0; attempt < 20 && answer.empty(); ++attempt)
        {
            ASSERT_TRUE(peer.Send(odd_request("INVITE", uri, call_id, port, "Content-Type: application/sdp\r\n", sdp)));
            answer = peer.FinalResponse(call_id, 1000);
        }
        EXPECT_EQ(status_of(answer), "488") << answer;
        ASSERT_TRUE(peer.Send(odd_request("ACK", uri, call_id, port, "", "", tag_of_answer(answer))));
    }
    host->Wait();
    const std::vector<std::string> out = host->Lines();
    for (const std::string& line : out)
    {
        EXPECT_NE(line.rfind("callback 16 ", 0), 0u) << dump(out, dir); // never rang
        EXPECT_NE(line.rfind("callback 17 ", 0), 0u) << dump(out, dir); // nor missed
    }
}

// Requests that name no dialog of the engine's, alone, to an idle engine
// and to one in a call: a REFER (once it hung the dispatch thread on the
// call object its event named after that was freed), a NOTIFY of the
// refer package and a BYE, each answered 481; then calls still connect
// and the call in progress goes on.
TEST(Kph7Datagrams, RequestsOutsideAnyDialogAreRefusedAndCallsStillConnect)
{
    if (!ProgramInstalled("sipp"))
        GTEST_SKIP() << "sipp is not installed";
    const std::string dir = work_dir();
    Ports ports;
    ChildProcess callee(sipp_command(dir, ports, "-sn uas", 2));
    ASSERT_TRUE(WaitUdpPortHeld(ports.sipp)) << ReadTextFile(dir + "/sipp.out");
    const std::string config = write_config(dir, ports);
    auto host = start_host(dir, "init " + config + "\n"
                                "wait-file " + dir + "/idle-done\n"
                                "call 201\n"
                                "await 6\n"
                                "wait-file " + dir + "/busy-done\n"
                                "line-state 1\n"
                                "hook 1\n"
                                "await 9\n"
                                "call 201\n"
                                "await 6\n"
                                "line-state 1\n"
                                "hook 1\n"
                                "await 9\n"
                                "close\n");
    ASSERT_FALSE(host->WaitFor("init ").empty()) << dump(host->Lines(), dir);
    SipDatagrams peer(ports.engine_sip);
    const unsigned port = peer.Port();
    const std::string uri = "sip:7001@127.0.0.1:" + std::to_string(ports.engine_sip);
    ASSERT_TRUE(EngineAnswers(peer, uri, "stray")) << dump(host->Lines(), dir);
    auto strays = [&](const std::string& when) {
        SCOPED_TRACE(when);
        const std::string target = "Refer-To: <sip:202@127.0.0.1>\r\nReferred-By: <sip:300@127.0.0.1>\r\n";
        const std::string event = "Event: refer\r\nSubscription-State: active;expires=60\r\n"
                                  "Content-Type: message/sipfrag\r\n";
        struct Case
        {
            std::string request;
            const char* status;
        };
        const Case cases[] = {
            {odd_request("REFER", uri, "stray-refer-" + when, port, target), "481"},
            {odd_request("NOTIFY", uri, "stray-notify-" + when, port, event, "SIP/2.0 200 OK\r\n"), "481"},
            {odd_request("BYE", uri, "stray-bye-" + when, port, ""), "481"},
        };
        for (const Case& c : cases)
        {
            ASSERT_TRUE(peer.Send(c.request));
            const std::string call_id = header_of(c.request, "Call-ID").substr(1);
            EXPECT_EQ(status_of(peer.FinalResponse(call_id, 5000)), c.status) << c.request;
        }
    };
    strays("idle");
    std::ofstream(dir + "/idle-done").close();
    ASSERT_FALSE(host->WaitFor("callback 6 ").empty()) << dump(host->Lines(), dir);
    strays("busy");
    std::ofstream(dir + "/busy-done").close();
    EXPECT_EQ(callee.Wait(), 0) << ReadTextFile(dir + "/sipp.out");
    host->Wait();
    const std::vector<std::string> out = host->Lines();
    const std::string why = dump(out, dir);
    for (const std::string& line : out)
        EXPECT_EQ(line.find("missing"), std::string::npos) << why;
    EXPECT_EQ(std::count(out.begin(), out.end(), "callback 6 line=1 result=2"), 2) << why;
    EXPECT_EQ(std::count(out.begin(), out.end(), "line-state 1 3"), 2) << why; // connected, each call
}

} // namespace

namespace
{

// Two engines, each the other's proxy on loopback, both with the
// encrypted-only policy: the offer carries a MIKEY I-message, the answer
// the R-message, the media runs as SRTP on the secure ports (the plain
// port + 1000) and both sides report encryption on with the same salt.

// The engine's SRTP and SRTCP go 1000 ports above its RTP and RTCP
// (KoRTPManager's secure offset): those are free and claimed as well.
struct SecurePorts
{
    unsigned sip = FreeUdpPorts(1);
    unsigned rtp = FreeUdpPorts(8, 1000);
};

// The engine with the peer as its proxy, registering there when told.
std::string write_secure_config(const std::string& dir, const std::string& device, const SecurePorts& own,
                                const SecurePorts& peer, int policy, bool registers = false)
{
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/kph7.cfg";
    std::ofstream(path) << "[NET_CONFIG]\nIP_ADDR=127.0.0.1\n"
                        << "[SIP_CONFIG]\nDEVICE_ID=" << device << "\nDISPLAY_NAME=Engine " << device << "\n"
                        << "PHONE_SIP_PORT=" << own.sip << "\n"
                        << "RTP_START_PORT=" << own.rtp << "\n"
                        << "PROXY_ADDR=127.0.0.1\nPROXY_PORT=" << peer.sip << "\n"
                        << "REGISTER_W_PROXY=" << (registers ? "Yes" : "No") << "\nBACKUP_PROXY_ADDR=\n"
                        << "ENCRYPTION=" << policy << "\n";
    return path;
}

// RFC 4648 base64, written out here so the check does not lean on the
// engine's own decoder.
std::vector<unsigned char> base64_octets(const std::string& text)
{
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<unsigned char> out;
    unsigned bits = 0, value = 0;
    for (char c : text)
    {
        const size_t at = alphabet.find(c);
        if (at == std::string::npos)
            break; // '=' or the end
        value = (value << 6) | static_cast<unsigned>(at);
        bits += 6;
        if (bits >= 8)
        {
            bits -= 8;
            out.push_back(static_cast<unsigned char>(value >> bits));
        }
    }
    return out;
}

std::string hex_of(const std::vector<unsigned char>& octets, size_t from, size_t count)
{
    std::string text;
    char two[3];
    for (size_t i = from; i < from + count && i < octets.size(); ++i)
    {
        snprintf(two, sizeof two, "%02x", octets[i]);
        text += two;
    }
    return text;
}

// This system's MIKEY differs from RFC 3830 in its header (0 and 1, then
// SSRC and ROC, where the RFC has #CS, the map type and per crypto session
// a policy number, SSRC and ROC) and in one-octet ID lengths. Reframed to
// the RFC's layout, every other octet as sent, tshark's MIKEY dissector
// reads the payloads: the fields it shows, and its malformed and expert
// marks.
std::string tshark_reads_mikey(const std::vector<unsigned char>& message, const std::string& dir,
                               const std::string& name)
{
    std::vector<unsigned char> rfc(message.begin(), message.begin() + 8);
    rfc.insert(rfc.end(), {1, 0, 1}); // one CS, SRTP-ID map, policy 1
    size_t at = 10;
    rfc.insert(rfc.end(), message.begin() + 10, message.begin() + 28); // SSRC, ROC, T
    at = 28;
    // The payload chain from T on: ID payloads get a two-octet length.
    unsigned char next = message[18];
    while (at < message.size() && next != 0)
    {
        const unsigned char type = next;
        next = message[at];
        if (type == 6) // ID: next, type, length, the NAI
        {
            const unsigned char length = message[at + 2];
            rfc.insert(rfc.end(), {message[at], message[at + 1], 0, length});
            rfc.insert(rfc.end(), message.begin() + (long)at + 3, message.begin() + (long)(at + 3 + length));
            at += 3 + length;
        }
        else
        {
            size_t size = 0;
            if (type == 11)
                size = 2 + message[at + 1];
            else if (type == 10)
                size = 5 + ((size_t)message[at + 3] << 8 | message[at + 4]);
            else if (type == 3)
                size = 195;
            else
                break;
            rfc.insert(rfc.end(), message.begin() + (long)at, message.begin() + (long)(at + size));
            at += size;
        }
    }
    const std::string text_path = dir + "/" + name + ".txt", pcap = dir + "/" + name + ".pcap";
    {
        std::ofstream text(text_path);
        char line[24];
        for (size_t i = 0; i < rfc.size(); ++i)
        {
            if (i % 16 == 0)
            {
                snprintf(line, sizeof line, "%06zx", i);
                text << (i ? "\n" : "") << line;
            }
            snprintf(line, sizeof line, " %02x", rfc[i]);
            text << line;
        }
        text << "\n";
    }
    ChildProcess convert("text2pcap -q -u 2269,2269 '" + text_path + "' '" + pcap + "' 2>&1");
    if (convert.Wait() != 0)
        return "text2pcap failed";
    ChildProcess read("tshark -n -r '" + pcap + "' -T fields -E separator=';' -E occurrence=a -E aggregator=','"
                      " -e _ws.malformed -e _ws.expert.severity -e mikey.type -e mikey.next_payload"
                      " -e mikey.dh.group -e mikey.id.data -e mikey.csb_id -e mikey.sp.encr_len 2>/dev/null");
    read.Wait();
    std::string out;
    for (const std::string& line : read.Lines())
        out += line;
    return out;
}

TEST(Kph7SecureCalls, TwoEnginesAgreeOnKeysInTheInviteAndTalkSrtp)
{
    const std::string dir = work_dir();
    SecurePorts a, b;
    const std::string config_a = write_secure_config(dir + "/a", "7001", a, b, 2);
    const std::string config_b = write_secure_config(dir + "/b", "7002", b, a, 2);

    const bool wire = ProgramInstalled("tshark");
    const std::string ports = std::to_string(a.sip) + " or port " + std::to_string(b.sip) + " or port " +
                              std::to_string(a.rtp + 1000) + " or port " + std::to_string(b.rtp + 1000) +
                              " or port " + std::to_string(a.rtp + 1001) + " or port " +
                              std::to_string(b.rtp + 1001) + " or port " + std::to_string(a.rtp) + " or port " +
                              std::to_string(b.rtp);
    std::unique_ptr<TsharkCapture> capture;
    if (wire)
        capture = std::make_unique<TsharkCapture>(
            TsharkFields{"udp and (port " + ports + ")",
                         "-d udp.port==" + std::to_string(a.sip) + ",sip -d udp.port==" + std::to_string(b.sip) +
                             ",sip -d udp.port==" + std::to_string(a.rtp + 1000) + ",rtp -d udp.port==" +
                             std::to_string(b.rtp + 1000) + ",rtp -d udp.port==" + std::to_string(a.rtp + 1001) +
                             ",rtcp -d udp.port==" + std::to_string(b.rtp + 1001) +
                             ",rtcp -E occurrence=a -E aggregator=~",
                         "-e frame.time_relative -e udp.srcport -e udp.dstport -e udp.length -e sip.Method"
                         " -e sip.Status-Code -e sip.CSeq.method -e sdp.media -e sdp.media_attr -e rtp.p_type"
                         " -e rtp.payload -e srtp.enc_payload -e udp.payload -e rtp.ssrc",
                         '#'},
            5000, 90);

    auto callee = start_host(dir + "/b", "init " + config_b + "\n"
                                         "await 16\n"
                                         "hook 1\n"
                                         "await 8\n"
                                         "await 10\n"
                                         "close\n");
    ASSERT_FALSE(callee->WaitFor("init ").empty()) << dump(callee->Lines(), dir);
    auto caller = start_host(dir + "/a", "init " + config_a + "\n"
                                         "call 7002\n"
                                         "await 6\n"
                                         "await 8\n"
                                         "pause 6000\n"
                                         "hook 1\n"
                                         "await 9\n"
                                         "close\n");
    caller->Wait();
    callee->Wait();
    const std::vector<std::string> out_a = caller->Lines(), out_b = callee->Lines();
    const std::string why = "caller:\n" + dump(out_a, dir) + "\ncallee:\n" + dump(out_b, dir);
    for (const auto* out : {&out_a, &out_b})
        for (const std::string& line : *out)
            EXPECT_EQ(line.find("missing"), std::string::npos) << why;
    EXPECT_TRUE(contains(out_a, "callback 6 line=1 result=2")) << why;
    // Encryption on (result 14) with the salt text: 14 octets in
    // hexadecimal, the same on both sides.
    auto salt_report = [](const std::vector<std::string>& out)
    {
        for (const std::string& line : out)
            if (line.rfind("callback 8 line=1 result=14 key=set length=28 digest=", 0) == 0)
                return line;
        return std::string();
    };
    EXPECT_FALSE(salt_report(out_a).empty()) << why;
    EXPECT_EQ(salt_report(out_a), salt_report(out_b)) << why;
    // Both sides took the other's SRTP.
    for (const char* side : {"/a/host.log", "/b/host.log"})
    {
        const std::string log = ReadTextFile(dir + side);
        EXPECT_EQ(log.find("decrypt error"), std::string::npos) << side << "\n" << log;
        EXPECT_EQ(log.find("no keys - encryption turned off"), std::string::npos) << side << "\n" << log;
        EXPECT_EQ(log.find("Error="), std::string::npos) << side << "\n" << log;
    }

    if (!wire)
        QV_MISSING_TOOL("tshark is not installed: the SRTP on the wire went unchecked");
    ASSERT_TRUE(capture->Capturing()) << "tshark cannot capture on lo here";
    capture->Stop();
    const auto rows = capture->Rows();
    std::string seen;
    for (const auto& row : rows)
    {
        for (const std::string& cell : row)
            seen += (cell.size() > 80 ? cell.substr(0, 80) + "..." : cell) + " | ";
        seen += "\n";
    }
    auto cell = [](const std::vector<std::string>& row, size_t i) { return i < row.size() ? row[i] : std::string(); };
    auto split = [](const std::string& text)
    {
        std::vector<std::string> parts;
        std::istringstream in(text);
        for (std::string part; std::getline(in, part, '~');)
            parts.push_back(part);
        return parts;
    };
    // The MIKEY text of an SDP: "keymgmt-data:" then "keymgmt-prot:MIKEY",
    // both before the first rtpmap.
    auto key_data = [&](const std::vector<std::string>& row) -> std::string
    {
        const std::vector<std::string> attributes = split(cell(row, 8));
        if (attributes.size() < 3 || attributes[0].rfind("keymgmt-data:", 0) != 0 ||
            attributes[1] != "keymgmt-prot:MIKEY" || attributes[2].rfind("rtpmap:", 0) != 0)
            return std::string();
        return attributes[0].substr(strlen("keymgmt-data:"));
    };
    std::vector<unsigned char> request, response;
    size_t srtp_a = 0, srtp_b = 0, plain_rtp = 0, odd_size = 0, clear_payloads = 0, empty_payloads = 0;
    size_t srtcp = 0, srtcp_encrypted = 0;
    std::set<unsigned long> ssrcs_a, ssrcs_b;
    for (const auto& row : rows)
    {
        const unsigned from = static_cast<unsigned>(std::stoul(cell(row, 1)));
        const unsigned to = static_cast<unsigned>(std::stoul(cell(row, 2)));
        if (cell(row, 4) == "INVITE" && request.empty())
        {
            EXPECT_EQ(cell(row, 7), "audio " + std::to_string(a.rtp + 1000) + " RTP/SAVP 0 8 18 101") << seen;
            const std::string text = key_data(row);
            EXPECT_EQ(text.find_first_of(" \r\n"), std::string::npos) << text;
            request = base64_octets(text);
        }
        if (cell(row, 5) == "200" && cell(row, 6) == "INVITE" && response.empty())
        {
            EXPECT_EQ(cell(row, 7).rfind("audio " + std::to_string(b.rtp + 1000) + " RTP/SAVP ", 0), 0u) << seen;
            response = base64_octets(key_data(row));
        }
        if (from == a.rtp || to == a.rtp || from == b.rtp || to == b.rtp)
            ++plain_rtp;
        if ((from == a.rtp + 1001 && to == b.rtp + 1001) || (from == b.rtp + 1001 && to == a.rtp + 1001))
        {
            // SRTCP: the report, then E and the 31-bit index, then the
            // 4-octet tag.
            ++srtcp;
            const std::string datagram = cell(row, 12);
            const size_t octets = datagram.size() / 2;
            srtcp_encrypted += octets > 8 && std::stoul(datagram.substr(2 * (octets - 8), 2), nullptr, 16) >= 0x80;
        }
        if ((from == a.rtp + 1000 && to == b.rtp + 1000) || (from == b.rtp + 1000 && to == a.rtp + 1000))
        {
            ++(from == a.rtp + 1000 ? srtp_a : srtp_b);
            (from == a.rtp + 1000 ? ssrcs_a : ssrcs_b).insert(std::stoul(cell(row, 13), nullptr, 16));
            // 12 header octets, 160 of G.711, the 4-octet tag; UDP's 8.
            odd_size += cell(row, 3) != "184";
            // The engine plays silence from the null device: plain G.711
            // would be one repeated octet.
            const std::string payload = cell(row, 10) + cell(row, 11);
            empty_payloads += payload.empty();
            std::map<std::string, int> counts;
            for (size_t i = 0; i + 2 <= payload.size(); i += 2)
                ++counts[payload.substr(i, 2)];
            int most = 0;
            for (const auto& [octet, count] : counts)
                most = std::max(most, count);
            clear_payloads += most > 40;
        }
    }
    const size_t n = strlen("7001@127.0.0.1");
    ASSERT_EQ(request.size(), 282 + n) << seen;
    EXPECT_EQ(hex_of(request, 0, 4), "01040500");
    EXPECT_EQ(std::string(request.begin() + 49, request.begin() + 49 + (long)n), "7001@127.0.0.1");
    ASSERT_EQ(response.size(), 424 + n + n) << seen;
    EXPECT_EQ(hex_of(response, 0, 4), "01050500");
    EXPECT_EQ(hex_of(response, 4, 4), hex_of(request, 4, 4)) << "CSB ID";
    EXPECT_EQ(hex_of(response, 20, 8), hex_of(request, 20, 8)) << "timestamp";
    // Each side's SRTP runs with the SSRC its MIKEY message announced; the
    // answering side's stream starts after its numbers are drawn, not with
    // SSRC 0 and a first packet of number 0, which its encryptor refuses.
    EXPECT_EQ(ssrcs_a, std::set<unsigned long>{std::stoul(hex_of(request, 10, 4), nullptr, 16)}) << seen;
    EXPECT_EQ(ssrcs_b, std::set<unsigned long>{std::stoul(hex_of(response, 10, 4), nullptr, 16)}) << seen;
    EXPECT_EQ(std::string(response.begin() + 31, response.begin() + 31 + (long)n), "7002@127.0.0.1");
    // Three seconds of 20 ms packets; a loaded machine starts late.
    EXPECT_GE(srtp_a, 50u) << seen;
    EXPECT_GE(srtp_b, 50u) << seen;
    EXPECT_EQ(odd_size, 0u) << seen;
    EXPECT_EQ(clear_payloads, 0u) << seen;
    EXPECT_EQ(empty_payloads, 0u) << seen;
    EXPECT_EQ(srtcp, srtcp_encrypted) << seen;
    EXPECT_EQ(plain_rtp, 0u) << seen;

    // tshark reads both messages in the RFC's framing, unmarked.
    if (!ProgramInstalled("text2pcap"))
        QV_MISSING_TOOL("text2pcap is not installed: tshark's reading of the MIKEY messages went unchecked");
    // No malformed mark, no expert info; the payload chain, the DH group,
    // the identities, the CSB ID and the policy's key length as tshark reads
    // them.
    const std::string csb_id = "0x" + hex_of(request, 4, 4);
    EXPECT_EQ(tshark_reads_mikey(request, dir, "request"),
              ";;4;5,11,6,10,3,0;0;7001@127.0.0.1;" + csb_id + ";16");
    EXPECT_EQ(tshark_reads_mikey(response, dir, "response"),
              ";;5;5,6,6,3,3,0;0,0;7002@127.0.0.1,7001@127.0.0.1;" + csb_id + ";");
}


// The salt reports of a host's output ("callback 8 line=1 result=14 ...")
// in order.
std::vector<std::string> salt_reports(const std::vector<std::string>& out)
{
    std::vector<std::string> reports;
    for (const std::string& line : out)
        if (line.rfind("callback 8 line=1 result=14 key=set length=28 digest=", 0) == 0)
            reports.push_back(line);
    return reports;
}

// The SIP messages of a capture each once: a request sent again before its
// answer came, or a final answer sent again before its ACK came (as on a
// loaded machine), repeats the sender, the method or status and the CSeq of
// the first.
class SipOnce
{
public:
    bool First(const std::string& from, const std::string& method_or_status, const std::string& cseq_method,
               const std::string& cseq)
    {
        return seen_.insert(from + " " + method_or_status + " " + cseq + " " + cseq_method).second;
    }

private:
    std::set<std::string> seen_;
};

// Both sides offering encryption (policy 0): during the encrypted call the
// caller's "encrypt" switches it to plain (a re-INVITE with RTP/AVP on the
// plain port, encryption off on both sides) and back (a re-INVITE with a
// new MIKEY exchange: encryption on again on both, with a new salt).
TEST(Kph7SecureCalls, EncryptSwitchesAnEncryptedCallToPlainAndBack)
{
    const std::string dir = work_dir();
    SecurePorts a, b;
    const std::string config_a = write_secure_config(dir + "/a", "7001", a, b, 0);
    const std::string config_b = write_secure_config(dir + "/b", "7002", b, a, 0);
    std::unique_ptr<TsharkCapture> capture;
    if (ProgramInstalled("tshark"))
        capture = std::make_unique<TsharkCapture>(
            TsharkFields{"udp and port " + std::to_string(a.sip),
                         "-d udp.port==" + std::to_string(a.sip) + ",sip -E occurrence=f",
                         "-e frame.time_relative -e udp.srcport -e sip.Method -e sip.Status-Code -e sip.CSeq.method"
                         " -e sdp.media -e sip.CSeq.seq",
                         '#'},
            200, 90);
    auto callee = start_host(dir + "/b", "init " + config_b + "\n"
                                         "await 16\n"
                                         "hook 1\n"
                                         "await 8\n"
                                         "await 15\n"
                                         "await 8\n"
                                         "await 10\n"
                                         "close\n");
    ASSERT_FALSE(callee->WaitFor("init ").empty()) << dump(callee->Lines(), dir);
    auto caller = start_host(dir + "/a", "init " + config_a + "\n"
                                         "call 7002\n"
                                         "await 6\n"
                                         "await 8\n" // on while dialling, no salt yet
                                         "await 8\n" // on with the salt
                                         "pause 1000\n"
                                         "encrypt\n"
                                         "await 8\n"
                                         "pause 1000\n"
                                         "encrypt\n"
                                         "await 8\n"
                                         "pause 1000\n"
                                         "hook 1\n"
                                         "await 9\n"
                                         "close\n");
    caller->Wait();
    callee->Wait();
    const std::vector<std::string> out_a = caller->Lines(), out_b = callee->Lines();
    const std::string why = "caller:\n" + dump(out_a, dir) + "\ncallee:\n" + dump(out_b, dir);
    for (const auto* out : {&out_a, &out_b})
        for (const std::string& line : *out)
            EXPECT_EQ(line.find("missing"), std::string::npos) << why;
    const std::vector<std::string> salts_a = salt_reports(out_a), salts_b = salt_reports(out_b);
    ASSERT_EQ(salts_a.size(), 2u) << why;
    EXPECT_EQ(salts_a, salts_b) << why;
    EXPECT_NE(salts_a[0], salts_a[1]) << why;
    EXPECT_TRUE(contains(out_a, "callback 8 line=1 result=15 key=null")) << why;
    EXPECT_TRUE(std::any_of(out_b.begin(), out_b.end(),
                            [](const std::string& line) { return line.rfind("callback 15 line=1", 0) == 0; }))
        << why;
    if (!capture)
        QV_MISSING_TOOL("tshark is not installed: the media on the wire went unchecked");
    ASSERT_TRUE(capture->Capturing()) << "tshark cannot capture on lo here";
    capture->Stop();
    std::vector<std::string> offers; // the caller's INVITEs' media lines
    std::string seen;
    SipOnce once;
    for (const auto& row : capture->Rows())
    {
        for (const std::string& cell : row)
            seen += cell + " | ";
        seen += "\n";
        if (row.size() > 6 && row[1] == std::to_string(a.sip) && row[2] == "INVITE" &&
            once.First(row[1], row[2], row[4], row[6]))
        {
            const size_t port_end = row[5].find(' ', strlen("audio "));
            offers.push_back(row[5].substr(0, row[5].find(' ', port_end + 1)));
        }
    }
    const std::vector<std::string> expected = {"audio " + std::to_string(a.rtp + 1000) + " RTP/SAVP",
                                               "audio " + std::to_string(a.rtp) + " RTP/AVP",
                                               "audio " + std::to_string(a.rtp + 1000) + " RTP/SAVP"};
    EXPECT_EQ(offers, expected) << seen;
}

// An encrypted call between two engines (policy 2) held and resumed from
// each side: every hold and resume re-INVITE is answered 200 (the secure
// hold offer carries no MIKEY data and was once refused with 488, and the
// holding side then dropped its line), SRTP flows again after each resume
// (with the keys of its MIKEY exchange) and none of it goes plain.
TEST(Kph7SecureCalls, AnEncryptedCallIsHeldAndResumedFromEitherSide)
{
    const std::string dir = work_dir();
    SecurePorts a, b;
    const std::string config_a = write_secure_config(dir + "/a", "7001", a, b, 2);
    const std::string config_b = write_secure_config(dir + "/b", "7002", b, a, 2);
    std::unique_ptr<TsharkCapture> capture;
    if (ProgramInstalled("tshark"))
        capture = std::make_unique<TsharkCapture>(
            TsharkFields{"udp and (port " + std::to_string(a.sip) + " or port " + std::to_string(a.rtp) +
                             " or port " + std::to_string(a.rtp + 1000) + ")",
                         "-d udp.port==" + std::to_string(a.sip) + ",sip -E occurrence=f",
                         "-e frame.time_relative -e udp.srcport -e udp.dstport -e sip.Method -e sip.Status-Code"
                         " -e sip.CSeq.method -e _ws.malformed -e sip.CSeq.seq",
                         '#'},
            5000, 90);
    auto callee = start_host(dir + "/b", "init " + config_b + "\n"
                                         "await 16\n"
                                         "hook 1\n"
                                         "await 8\n"
                                         "pause 1000\n"
                                         "hold\n"
                                         "await 7\n"
                                         "pause 500\n"
                                         "hold\n"
                                         "await 7\n"
                                         "await 10\n"
                                         "close\n");
    ASSERT_FALSE(callee->WaitFor("init ").empty()) << dump(callee->Lines(), dir);
    auto caller = start_host(dir + "/a", "init " + config_a + "\n"
                                         "call 7002\n"
                                         "await 6\n"
                                         "wait-file " + dir + "/callee-resumed\n"
                                         "pause 1000\n"
                                         "hold\n"
                                         "await 7\n"
                                         "pause 500\n"
                                         "hold\n"
                                         "await 7\n"
                                         "pause 1000\n"
                                         "hook 1\n"
                                         "await 9\n"
                                         "close\n");
    ASSERT_FALSE(callee->WaitFor("callback 7 line=1 result=11", 60).empty()) << dump(callee->Lines(), dir);
    std::ofstream(dir + "/callee-resumed").close();
    caller->Wait();
    callee->Wait();
    const std::vector<std::string> out_a = caller->Lines(), out_b = callee->Lines();
    const std::string why = "caller:\n" + dump(out_a, dir) + "\ncallee:\n" + dump(out_b, dir);
    for (const auto* out : {&out_a, &out_b})
    {
        for (const std::string& line : *out)
            EXPECT_EQ(line.find("missing"), std::string::npos) << why;
        EXPECT_TRUE(contains(*out, "callback 7 line=1 result=10")) << why; // held
        EXPECT_TRUE(contains(*out, "callback 7 line=1 result=11")) << why; // resumed
        // Encryption stayed on: no report of the far end turning it off.
        EXPECT_FALSE(std::any_of(out->begin(), out->end(),
                                 [](const std::string& line) { return line.rfind("callback 15 ", 0) == 0; }))
            << why;
    }
    EXPECT_TRUE(contains(out_a, "callback 9 line=1")) << why;
    EXPECT_TRUE(contains(out_b, "callback 10 line=1")) << why;
    // A hold keeps the keys; each resume carries a MIKEY exchange of its
    // own: the INVITE's salt and one a resume, the same on both sides.
    const std::vector<std::string> salts = salt_reports(out_a);
    EXPECT_EQ(salts.size(), 3u) << why;
    EXPECT_EQ(salts, salt_reports(out_b)) << why;
    EXPECT_EQ(std::set<std::string>(salts.begin(), salts.end()).size(), salts.size()) << why;
    for (const char* side : {"/a/host.log", "/b/host.log"})
    {
        const std::string log = ReadTextFile(dir + side);
        EXPECT_EQ(log.find("decrypt error"), std::string::npos) << side;
        EXPECT_EQ(log.find("The offer cannot be taken"), std::string::npos) << side;
    }
    if (!capture)
        QV_MISSING_TOOL("tshark is not installed: the media on the wire went unchecked");
    ASSERT_TRUE(capture->Capturing()) << "tshark cannot capture on lo here";
    capture->Stop();
    std::string seen;
    std::vector<std::string> answers; // the final answers to INVITEs, in order
    // SRTP from each side after the last INVITE transaction of the call
    // (the caller's resume) and any plain RTP at all.
    size_t srtp_after[2] = {0, 0}, plain = 0, invites = 0;
    SipOnce once;
    for (const auto& row : capture->Rows())
    {
        auto cell = [&](size_t i) { return i < row.size() ? row[i] : std::string(); };
        for (const std::string& c : row)
            seen += c + " | ";
        seen += "\n";
        EXPECT_EQ(cell(6), "") << "malformed\n" << seen;
        const unsigned from = static_cast<unsigned>(std::stoul(cell(1)));
        const unsigned to = static_cast<unsigned>(std::stoul(cell(2)));
        const bool first = once.First(cell(1), cell(3) + cell(4), cell(5), cell(7));
        if (cell(3) == "INVITE" && first)
            ++invites;
        if (cell(5) == "INVITE" && !cell(4).empty() && cell(4)[0] != '1' && first)
            answers.push_back(cell(4));
        if (from == a.rtp || to == a.rtp)
            ++plain;
        else if (cell(3).empty() && cell(4).empty() && invites == 5 && answers.size() == 5)
            ++srtp_after[from == a.rtp + 1000 ? 0 : 1];
    }
    EXPECT_EQ(answers, std::vector<std::string>(5, "200")) << seen;
    EXPECT_EQ(plain, 0u) << seen;
    EXPECT_GE(srtp_after[0], 20u) << seen;
    EXPECT_GE(srtp_after[1], 20u) << seen;
}

// Policy 1 on both sides: a plain call (RTP/AVP on the plain port, no
// key-management attributes, no salt reported) unless the caller asks for
// encryption, here with encrypt while dialling: then the offer is SRTP with
// a MIKEY exchange and both sides report the same salt.
TEST(Kph7SecureCalls, PlainPolicyCallsPlainUnlessTheCallerAsks)
{
    for (const bool asks : {false, true})
    {
        SCOPED_TRACE(asks ? "asks for encryption" : "plain");
        const std::string dir = work_dir() + (asks ? "/asks" : "/plain");
        SecurePorts a, b;
        const std::string config_a = write_secure_config(dir + "/a", "7001", a, b, 1);
        const std::string config_b = write_secure_config(dir + "/b", "7002", b, a, 1);
        std::unique_ptr<TsharkCapture> capture;
        if (ProgramInstalled("tshark"))
            capture = std::make_unique<TsharkCapture>(
                TsharkFields{"udp and port " + std::to_string(a.sip),
                             "-d udp.port==" + std::to_string(a.sip) + ",sip -E occurrence=a -E aggregator=~",
                             "-e frame.time_relative -e udp.srcport -e sip.Method -e sdp.media -e sdp.media_attr",
                             '#'},
                200, 60);
        auto callee = start_host(dir + "/b", "init " + config_b + "\n"
                                             "await 16\n"
                                             "hook 1\n"
                                             "await 10\n"
                                             "close\n");
        ASSERT_FALSE(callee->WaitFor("init ").empty()) << dump(callee->Lines(), dir);
        auto caller = start_host(dir + "/a", "init " + config_a + "\n" + (asks ? "hook 1\nencrypt\n" : "") +
                                                 "call 7002\n"
                                                 "await 6\n"
                                                 "pause 1500\n"
                                                 "hook 1\n"
                                                 "await 9\n"
                                                 "close\n");
        caller->Wait();
        callee->Wait();
        const std::vector<std::string> out_a = caller->Lines(), out_b = callee->Lines();
        const std::string why = "caller:\n" + dump(out_a, dir) + "\ncallee:\n" + dump(out_b, dir);
        for (const auto* out : {&out_a, &out_b})
            for (const std::string& line : *out)
                EXPECT_EQ(line.find("missing"), std::string::npos) << why;
        EXPECT_TRUE(contains(out_a, "callback 6 line=1 result=2")) << why;
        const std::vector<std::string> salts_a = salt_reports(out_a), salts_b = salt_reports(out_b);
        EXPECT_EQ(salts_a.size(), asks ? 1u : 0u) << why;
        EXPECT_EQ(salts_a, salts_b) << why;
        if (!capture)
            continue;
        ASSERT_TRUE(capture->Capturing()) << "tshark cannot capture on lo here";
        capture->Stop();
        std::string invite, seen;
        for (const auto& row : capture->Rows())
        {
            for (const std::string& cell : row)
                seen += cell + " | ";
            seen += "\n";
            if (invite.empty() && row.size() > 3 && row[1] == std::to_string(a.sip) && row[2] == "INVITE")
                invite = row[3] + " " + (row.size() > 4 ? row[4] : "");
        }
        if (asks)
        {
            EXPECT_EQ(invite.rfind("audio " + std::to_string(a.rtp + 1000) + " RTP/SAVP ", 0), 0u) << seen;
            EXPECT_NE(invite.find("keymgmt-prot:MIKEY"), std::string::npos) << seen;
        }
        else
        {
            EXPECT_EQ(invite.rfind("audio " + std::to_string(a.rtp) + " RTP/AVP ", 0), 0u) << seen;
            EXPECT_EQ(invite.find("keymgmt"), std::string::npos) << seen;
        }
    }
}

// An encrypted-only caller and a plain-only callee: the offer is refused
// with 488 before the callee rings; the caller is told the encryption was
// refused (it was told "network busy"), the callee of no missed call.
TEST(Kph7SecureCalls, EncryptedOnlyCallerAndPlainOnlyCalleeDoNotConnect)
{
    const std::string dir = work_dir();
    SecurePorts a, b;
    const std::string config_a = write_secure_config(dir + "/a", "7001", a, b, 2);
    const std::string config_b = write_secure_config(dir + "/b", "7002", b, a, 3);
    std::unique_ptr<TsharkCapture> capture;
    if (ProgramInstalled("tshark"))
        capture = std::make_unique<TsharkCapture>(
            TsharkFields{"udp and port " + std::to_string(a.sip),
                         "-d udp.port==" + std::to_string(a.sip) + ",sip -E occurrence=f",
                         "-e frame.time_relative -e udp.srcport -e sip.Method -e sip.Status-Code -e sip.CSeq.method",
                         '#'},
            200, 60);
    auto callee = start_host(dir + "/b", "init " + config_b + "\n"
                                         "pause 6000\n"
                                         "close\n");
    ASSERT_FALSE(callee->WaitFor("init ").empty()) << dump(callee->Lines(), dir);
    // The caller hears of encryption on as it dials, then of the refusal.
    auto caller = start_host(dir + "/a", "init " + config_a + "\n"
                                         "call 7002\n"
                                         "await 8\n"
                                         "await 8\n"
                                         "close\n");
    caller->Wait();
    callee->Wait();
    const std::vector<std::string> out_a = caller->Lines(), out_b = callee->Lines();
    const std::string why = "caller:\n" + dump(out_a, dir) + "\ncallee:\n" + dump(out_b, dir);
    EXPECT_TRUE(contains(out_a, "callback 8 line=1 result=16 key=null" /* KSP_SCR_ENCRYPTION_REJECTED */)) << why;
    for (const std::string& line : out_a)
        EXPECT_NE(line.rfind("callback 6 line=1 result=4", 0), 0u) << why; // not "network busy"
    for (const std::string& line : out_b)
    {
        EXPECT_NE(line.rfind("callback 16 ", 0), 0u) << why; // never rang
        EXPECT_NE(line.rfind("callback 17 ", 0), 0u) << why; // so no missed call
    }
    if (!capture)
        QV_MISSING_TOOL("tshark is not installed: the media on the wire went unchecked");
    ASSERT_TRUE(capture->Capturing()) << "tshark cannot capture on lo here";
    capture->Stop();
    bool refused = false;
    std::string seen;
    for (const auto& row : capture->Rows())
    {
        for (const std::string& cell : row)
            seen += cell + " | ";
        seen += "\n";
        refused = refused || (row.size() > 4 && row[3] == "488" && row[4] == "INVITE");
    }
    EXPECT_TRUE(refused) << seen;
}

} // namespace

namespace
{

// The SIP requests and answers on the engine's port as tshark saw them, as
// "<from engine: > or <> <method or status> <CSeq method>", in order.
std::vector<std::string> sip_ladder(const std::vector<Ladder::Row>& rows, const Ports& ports)
{
    std::vector<std::string> out;
    for (const Ladder::Row& r : rows)
    {
        if (r.method.empty() && r.status.empty())
            continue;
        // Whatever the engine sends dissects cleanly.
        EXPECT_FALSE(r.from == ports.engine_sip && r.malformed) << r.method << r.status << " " << r.cseq_method;
        out.push_back(std::string(r.from == ports.engine_sip ? "> " : "< ") + r.method + r.status + " " +
                      r.cseq_method);
    }
    return out;
}

// The steps appear in this order in the ladder, others between them.
bool in_order(const std::vector<std::string>& ladder, const std::vector<std::string>& steps)
{
    size_t next = 0;
    for (const std::string& entry : ladder)
        if (next < steps.size() && entry == steps[next])
            ++next;
    return next == steps.size();
}

// The callee redirects with 302 to 203 at its own address: the engine
// acknowledges the 302 once and dials 203 on the same line, which
// answers; the host's hang-up ends that call. A 302 without Contact ends
// the attempt in an error.
TEST_F(Kph7Calls, ARedirectIsFollowedOnTheSameLine)
{
    ChildProcess sipp(sipp_command(dir_, ports_, "-sf '" + scenario_copy(dir_, "redirector.xml") + "'", 2));
    ASSERT_TRUE(WaitUdpPortHeld(ports_.sipp)) << ReadTextFile(dir_ + "/sipp.out");
    Ladder ladder(ports_);
    auto host = start_host(dir_, "init " + config_ + "\n"
                                 "call 201\n"
                                 "await 6\n"
                                 "line-state 1\n"
                                 "hook 1\n"
                                 "await 9\n"
                                 "close\n");
    EXPECT_EQ(sipp.Wait(), 0) << ReadTextFile(dir_ + "/sipp.out") << ReadTextFile(dir_ + "/sipp.log");
    host->Wait();
    const std::vector<std::string> out = host->Lines();
    const std::string why = dump(out, dir_);
    for (const std::string& line : out)
        EXPECT_EQ(line.find("missing"), std::string::npos) << why;
    EXPECT_TRUE(contains(out, "callback 6 line=1 result=2")) << why;
    EXPECT_TRUE(contains(out, "line-state 1 3")) << why; // in a call
    EXPECT_EQ(received_first_lines(dir_), (std::vector<std::string>{"INVITE", "ACK", "INVITE", "ACK", "BYE"}))
        << ReadTextFile(dir_ + "/sipp.log");
    EXPECT_EQ(first_line(received_starting(dir_, "INVITE ", 0)).rfind("INVITE sip:201@127.0.0.1", 0), 0u)
        << ReadTextFile(dir_ + "/sipp.log");
    EXPECT_EQ(first_line(received_starting(dir_, "INVITE ", 1)).rfind("INVITE sip:203@127.0.0.1", 0), 0u)
        << ReadTextFile(dir_ + "/sipp.log");
    if (ladder.Capturing())
    {
        const std::vector<std::string> wire = sip_ladder(ladder.Stop(), ports_);
        EXPECT_TRUE(in_order(wire, {"> INVITE INVITE", "< 302 INVITE", "> ACK ACK", "> INVITE INVITE",
                                    "< 200 INVITE", "> ACK ACK", "> BYE BYE", "< 200 BYE"}))
            << ::testing::PrintToString(wire);
        EXPECT_EQ(std::count(wire.begin(), wire.end(), "> ACK ACK"), 2) << ::testing::PrintToString(wire);
    }

    // Without a Contact there is nowhere to go.
    const Ports ports;
    const std::string dir = dir_ + "/no-contact";
    std::filesystem::create_directories(dir);
    const std::string config = write_config(dir, ports);
    const std::string scenario =
        scenario_copy(dir, "redirector.xml", {{"      Contact: <sip:203@[local_ip]:[local_port]>\n", ""}});
    ChildProcess nowhere(sipp_command(dir, ports, "-sf '" + scenario + "'"));
    ASSERT_TRUE(WaitUdpPortHeld(ports.sipp)) << ReadTextFile(dir + "/sipp.out");
    auto second = start_host(dir, "init " + config + "\n"
                                  "call 201\n"
                                  "await 4\n"
                                  "pause 2500\n"
                                  "line-state 1\n"
                                  "close\n");
    EXPECT_EQ(nowhere.Wait(), 0) << ReadTextFile(dir + "/sipp.out") << ReadTextFile(dir + "/sipp.log");
    second->Wait();
    const std::vector<std::string> second_out = second->Lines();
    EXPECT_TRUE(contains(second_out, "line-state 1 14")) << dump(second_out, dir); // error
    // and the client program is told, not left showing "calling"
    EXPECT_TRUE(contains(second_out, "callback 6 line=1 result=6")) << dump(second_out, dir);
    EXPECT_EQ(received_first_lines(dir), (std::vector<std::string>{"INVITE", "ACK"})) << ReadTextFile(dir + "/sipp.log");
}

// A redirect loop: every INVITE is answered 302, back to the same target
// or to a new one each time. The engine follows five redirects (six
// INVITEs), then gives the call up and tells the client program, instead
// of dialling on at once without end.
TEST_F(Kph7Calls, ARedirectLoopEndsAfterFiveRedirects)
{
    const struct
    {
        const char* name;
        const char* contact;
    } loops[] = {
        {"same target", "      Contact: <sip:201@[local_ip]:[local_port]>\n"},
        {"new target each time", "      Contact: <sip:3[call_number]@[local_ip]:[local_port]>\n"},
    };
    for (const auto& loop : loops)
    {
        SCOPED_TRACE(loop.name);
        const Ports ports;
        const std::string dir = dir_ + "/" + std::string(loop.name).substr(0, 3);
        std::filesystem::create_directories(dir);
        const std::string config = write_config(dir, ports);
        const std::string scenario =
            scenario_copy(dir, "redirector.xml",
                          {{"      Contact: <sip:203@[local_ip]:[local_port]>\n", loop.contact},
                           {"regexp=\"^INVITE sip:203@\"", "regexp=\"^INVITE sip:none@\""}});
        ChildProcess redirector(sipp_command(dir, ports, "-sf '" + scenario + "'", 6));
        ASSERT_TRUE(WaitUdpPortHeld(ports.sipp)) << ReadTextFile(dir + "/sipp.out");
        Ladder ladder(ports);
        auto host = start_host(dir, "init " + config + "\n"
                                    "call 201\n"
                                    "await 6\n"
                                    "pause 1500\n"
                                    "line-state 1\n"
                                    "close\n");
        EXPECT_EQ(redirector.Wait(), 0) << ReadTextFile(dir + "/sipp.out");
        host->Wait();
        const std::vector<std::string> out = host->Lines();
        const std::string why = dump(out, dir);
        for (const std::string& line : out)
            EXPECT_EQ(line.find("missing"), std::string::npos) << why;
        EXPECT_TRUE(contains(out, "callback 6 line=1 result=6")) << why; // invalid address
        EXPECT_TRUE(contains(out, "line-state 1 14")) << why;             // error
        if (!ladder.Capturing())
            continue;
        const std::vector<std::string> wire = sip_ladder(ladder.Stop(), ports);
        EXPECT_EQ(std::count(wire.begin(), wire.end(), "> INVITE INVITE"), 6) << ::testing::PrintToString(wire);
        EXPECT_EQ(std::count(wire.begin(), wire.end(), "> ACK ACK"), 6) << ::testing::PrintToString(wire);
    }
}

// The engine as transferee (RFC 3515, RFC 3891): sipp's transferor calls
// it, is answered, and refers it in the dialog, first to a tel: URI (606),
// then to 202 at the target's address with a Replaces header. The engine
// answers 202, calls the target (the proxy, another sipp) with the
// Replaces header decoded, tells the transferor the outcome by a NOTIFY
// with the target's status line as message/sipfrag, and takes the
// transferor's BYE of the old call; the host's hang-up, once the
// transferor is done, ends the new one. (A hang-up while the old call
// still stands ends both: the transferor's own BYE would then cross the
// engine's.)
TEST_F(Kph7Calls, AReferOfTheFarEndIsAnswered202AndTheTargetGetsTheReplaces)
{
    // No proxy: the new call goes to the Refer-To's host, the NOTIFY to
    // the transferor's Contact.
    std::string config_text = ReadTextFile(config_);
    const std::string proxy = "PROXY_ADDR=127.0.0.1\n";
    config_text.replace(config_text.find(proxy), proxy.size(), "PROXY_ADDR=\n");
    std::ofstream(config_) << config_text;
    ChildProcess target(sipp_command(
        dir_, ports_, std::string("-sf ") + QV_CALL_SCENARIOS + "/target_takes_replaces.xml"));
    ASSERT_TRUE(WaitUdpPortHeld(ports_.sipp)) << ReadTextFile(dir_ + "/sipp.out");
    Ladder ladder(ports_);
    const std::string transferor_done = dir_ + "/transferor-done";
    auto host = start_host(dir_, "init " + config_ + "\n"
                                 "await 16\n"
                                 "hook 1\n"
                                 "await 6\n"
                                 "await 6\n"
                                 "line-state 1\n"
                                 "wait-file " + transferor_done + "\n"
                                 "hook 1\n"
                                 "await 9\n"
                                 "close\n");
    ASSERT_FALSE(host->WaitFor("init ").empty()) << dump(host->Lines(), dir_);

    Ports transferor_ports;
    transferor_ports.engine_sip = ports_.engine_sip;
    const std::string transferor_dir = dir_ + "/transferor";
    std::filesystem::create_directories(transferor_dir);
    const std::string scenario =
        scenario_copy(transferor_dir, "transferor_refers.xml",
                      {{"[field0]", "127.0.0.1:" + std::to_string(ports_.sipp)}});
    ChildProcess transferor(sipp_command(transferor_dir, transferor_ports,
                                         "-sf '" + scenario + "' " + engine_address(ports_) + " -s 7001"));
    EXPECT_EQ(transferor.Wait(), 0) << ReadTextFile(transferor_dir + "/sipp.out")
                                    << ReadTextFile(transferor_dir + "/sipp.log");
    // Its BYE answered, the old call is gone: the host hangs up the new one.
    std::ofstream(transferor_done) << "done\n";
    EXPECT_EQ(target.Wait(), 0) << ReadTextFile(dir_ + "/sipp.out") << ReadTextFile(dir_ + "/sipp.log");
    host->Wait();
    const std::vector<std::string> out = host->Lines();
    const std::string why = dump(out, dir_);
    for (const std::string& line : out)
        EXPECT_EQ(line.find("missing"), std::string::npos) << why;
    EXPECT_TRUE(contains(out, "line-state 1 3")) << why; // in the new call

    const std::string invite = received_starting(dir_, "INVITE ");
    EXPECT_EQ(first_line(invite).rfind("INVITE sip:202@127.0.0.1", 0), 0u) << invite;
    EXPECT_NE(header_of(invite, "Replaces").find("abc;to-tag=1;from-tag=2"), std::string::npos) << invite;
    const std::string notify = received_starting(transferor_dir, "NOTIFY ");
    ASSERT_FALSE(notify.empty()) << ReadTextFile(transferor_dir + "/sipp.log");
    EXPECT_EQ(header_of(notify, "Event"), " refer") << notify;
    EXPECT_EQ(header_of(notify, "Content-Type"), " message/sipfrag") << notify;
    EXPECT_NE(notify.find("\nSIP/2.0 200 OK"), std::string::npos) << notify;
    // The status line and its CRLF, no terminating zero byte (RFC 3420).
    EXPECT_EQ(header_of(notify, "Content-Length"), " 16") << notify;
    // Each once: a NOTIFY the engine sent again because the transferor's
    // 200 came late is the same NOTIFY.
    std::vector<std::string> transferor_got;
    for (const std::string& message : messages_once(sipp_received(transferor_dir)))
        transferor_got.push_back(first_line(message).substr(0, first_line(message).find(" sip:")));
    EXPECT_EQ(transferor_got,
              (std::vector<std::string>{"SIP/2.0 100 Trying", "SIP/2.0 180 Ringing", "SIP/2.0 200 OK",
                                        "SIP/2.0 606 Not Acceptable", "SIP/2.0 202 Accepted", "NOTIFY",
                                        "SIP/2.0 200 OK"}))
        << ReadTextFile(transferor_dir + "/sipp.log");
    if (ladder.Capturing())
    {
        // In this order, whatever retransmissions come between; the host's
        // hang-up follows the transferor's BYE. The target answers on its
        // own time: its 200 may come before or after the engine's 202.
        const std::vector<Ladder::Row> rows = ladder.Stop();
        const std::vector<std::string> wire = sip_ladder(rows, ports_);
        EXPECT_TRUE(in_order(wire, {"< REFER REFER", "> 606 REFER", "< REFER REFER", "> INVITE INVITE",
                                    "> 202 REFER", "> NOTIFY NOTIFY", "< 200 NOTIFY", "< BYE BYE", "> 200 BYE",
                                    "> BYE BYE"}))
            << Ladder::Text(rows);
        EXPECT_TRUE(in_order(wire, {"> INVITE INVITE", "< 200 INVITE", "> ACK ACK", "> NOTIFY NOTIFY"}))
            << Ladder::Text(rows);
        for (const Ladder::Row& r : rows)
        {
            if (r.method == "INVITE" && r.from == ports_.engine_sip)
            {
                EXPECT_EQ(r.to, ports_.sipp) << "the new call goes to the target\n" << Ladder::Text(rows);
            }
            if (r.method == "BYE" && r.from == ports_.engine_sip)
            {
                EXPECT_EQ(r.to, ports_.sipp) << "the hang-up ends only the new call\n" << Ladder::Text(rows);
            }
        }
    }
}

} // namespace

namespace
{

// The engine as transferor, blind: in a call with 200, "blind 201" holds
// the call, opens a consult line and sends a REFER on the held call whose
// Refer-To is 201 at the proxy with a Referred-By header; the far end's
// 202 ends the held call with a BYE, and no transfer result is reported.
// The far end's 603 instead reports the transfer failed and leaves the
// call held until the host closes.
TEST_F(Kph7Calls, ABlindTransferRefersTheHeldCall)
{
    const struct
    {
        const char* answer;
        const char* awaits; // what the host waits for after the transfer
        const char* line;   // the transferred line's state then
    } cases[] = {{"202 Accepted", "await 9\nawait 9\n", "line-state 1 0"}, // the consult line, then the call
                 {"603 Declined", "await 12\n", "line-state 1 11"}};    // still held for the transfer
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.answer);
        const Ports ports;
        const std::string dir = dir_ + "/" + std::string(c.answer).substr(0, 3);
        std::filesystem::create_directories(dir);
        const std::string config = write_config(dir, ports);
        const std::string scenario =
            scenario_copy(dir, "transferee_blind.xml", {{"SIP/2.0 202 Accepted", std::string("SIP/2.0 ") + c.answer}});
        ChildProcess sipp(sipp_command(dir, ports, "-sf '" + scenario + "'"));
        ASSERT_TRUE(WaitUdpPortHeld(ports.sipp)) << ReadTextFile(dir + "/sipp.out");
        Ladder ladder(ports);
        auto host = start_host(dir, "init " + config + "\n"
                                    "call 200\n"
                                    "await 6\n"
                                    "blind 201\n" +
                                    c.awaits +
                                    "line-state 1\n"
                                    "close\n");
        EXPECT_EQ(sipp.Wait(), 0) << ReadTextFile(dir + "/sipp.out") << ReadTextFile(dir + "/sipp.log");
        host->Wait();
        const std::vector<std::string> out = host->Lines();
        const std::string why = dump(out, dir);
        for (const std::string& line : out)
            EXPECT_EQ(line.find("missing"), std::string::npos) << why;
        EXPECT_TRUE(contains(out, "callback 7 line=1 result=10")) << why; // held
        EXPECT_TRUE(contains(out, c.line)) << why;
        const bool accepted = std::string(c.answer) == "202 Accepted";
        // The transfer result is reported for a failure only.
        EXPECT_EQ(contains(out, "callback 12 result=13"), !accepted) << why;
        const std::string refer = received_starting(dir, "REFER ");
        ASSERT_FALSE(refer.empty()) << ReadTextFile(dir + "/sipp.log");
        EXPECT_EQ(header_of(refer, "Refer-To"), " sip:201@127.0.0.1:" + std::to_string(ports.sipp)) << refer;
        EXPECT_NE(header_of(refer, "Referred-By").find("sip:7001@127.0.0.1"), std::string::npos) << refer;
        if (ladder.Capturing())
        {
            // The BYE follows the 202 at once; after a 603 only the
            // host's close ends the held call.
            const std::vector<std::string> wire = sip_ladder(ladder.Stop(), ports);
            EXPECT_TRUE(in_order(wire, {"> INVITE INVITE", "< 200 INVITE", "> ACK ACK", "> INVITE INVITE",
                                        "< 200 INVITE", "> ACK ACK", "> REFER REFER",
                                        std::string("< ") + std::string(c.answer).substr(0, 3) + " REFER",
                                        "> BYE BYE", "< 200 BYE"}))
                << ::testing::PrintToString(wire);
            EXPECT_EQ(std::count(wire.begin(), wire.end(), "> REFER REFER"), 1) << ::testing::PrintToString(wire);
        }
    }
}

} // namespace

namespace
{

// The tag parameter of a From or To header's value; empty for none.
std::string tag_of(const std::string& value)
{
    const size_t at = value.find(";tag=");
    if (at == std::string::npos)
        return std::string();
    const std::string tag = value.substr(at + 5);
    return tag.substr(0, tag.find(';'));
}

// RFC 3891's escapes of a Replaces value inside a Refer-To URI.
std::string uri_escaped(const std::string& text)
{
    std::string out;
    for (char c : text)
        out += c == '@' ? std::string("%40") : std::string(1, c);
    return out;
}

// The engine as transferor, attended (RFC 5589 7.1): in a call with 200,
// "start-transfer 202" holds it and calls 202 on a consult line; once
// that is connected, completing the transfer (the key, or hanging up the
// speaker)
// sends one REFER on the held call whose Refer-To names 202 with the
// consult call's Call-ID and tags as Replaces. The 202 leaves the held
// call alone; the far end's NOTIFY ends it with a BYE.
TEST_F(Kph7Calls, AnAttendedTransferRefersTheHeldCallWithTheConsultCallsDialog)
{
    for (const char* complete : {"complete-transfer", "hook 0"}) // the key, or the speaker put down
    {
        SCOPED_TRACE(complete);
        const Ports ports;
        const std::string dir = dir_ + "/" + std::string(complete).substr(0, 4);
        std::filesystem::create_directories(dir);
        const std::string config = write_config(dir, ports);
        const std::string scenario =
            scenario_copy(dir, "transferee_attended.xml", {{"[field0]", engine_address(ports)}});
        ChildProcess sipp(sipp_command(dir, ports, "-sf '" + scenario + "'", 2));
        ASSERT_TRUE(WaitUdpPortHeld(ports.sipp)) << ReadTextFile(dir + "/sipp.out");
        Ladder ladder(ports);
        auto host = start_host(dir, "init " + config + "\n"
                                    "call 200\n"
                                    "await 6\n"
                                    "start-transfer 202\n"
                                    "await 6\n" +
                                    std::string(complete) + "\n"
                                    "await 9\n"
                                    "line-state 1\n"
                                    "wait-file " + dir + "/sipp.done\n"
                                    "close\n");
        // sipp's target never ends the consult call: the engine does, a
        // few seconds after the NOTIFY, before the host closes.
        EXPECT_EQ(sipp.Wait(), 0) << ReadTextFile(dir + "/sipp.out") << ReadTextFile(dir + "/sipp.log");
        std::ofstream(dir + "/sipp.done").close();
        host->Wait();
        const std::vector<std::string> out = host->Lines();
        const std::string why = dump(out, dir);
        for (const std::string& line : out)
            EXPECT_EQ(line.find("missing"), std::string::npos) << why;
        EXPECT_TRUE(contains(out, "callback 7 line=1 result=10")) << why; // held for the transfer
        EXPECT_TRUE(contains(out, "line-state 1 0")) << why;               // ended by the NOTIFY
        EXPECT_FALSE(contains(out, "callback 12 result=13")) << why;

        const std::string consult = received_starting(dir, "INVITE sip:202@");
        ASSERT_FALSE(consult.empty()) << ReadTextFile(dir + "/sipp.log");
        const std::string call_id = header_of(consult, "Call-ID").substr(1);
        std::string target_tag;
        for (const std::string& message : sipp_received(dir))
            if (header_of(message, "Call-ID") == " " + call_id && !tag_of(header_of(message, "To")).empty())
                target_tag = tag_of(header_of(message, "To"));
        ASSERT_FALSE(target_tag.empty()) << ReadTextFile(dir + "/sipp.log");
        const std::string refer = received_starting(dir, "REFER ");
        ASSERT_FALSE(refer.empty()) << ReadTextFile(dir + "/sipp.log");
        EXPECT_NE(header_of(refer, "Call-ID"), " " + call_id) << "the REFER goes on the held call\n" << refer;
        EXPECT_NE(header_of(refer, "Refer-To")
                      .find("sip:202@127.0.0.1:" + std::to_string(ports.sipp) + "?Replaces=" + uri_escaped(call_id) +
                            "%3Bto-tag%3D" + target_tag + "%3Bfrom-tag%3D" + tag_of(header_of(consult, "From"))),
                  std::string::npos)
            << refer;
        EXPECT_NE(header_of(refer, "Referred-By").find("sip:7001@127.0.0.1"), std::string::npos) << refer;
        if (ladder.Capturing())
        {
            // No BYE between the 202 and the NOTIFY: the held call waits
            // for the outcome.
            const std::vector<std::string> wire = sip_ladder(ladder.Stop(), ports);
            EXPECT_TRUE(in_order(wire, {"> INVITE INVITE", "< 200 INVITE", "> ACK ACK", "> INVITE INVITE",
                                        "< 200 INVITE", "> ACK ACK", "> INVITE INVITE", "< 200 INVITE",
                                        "> ACK ACK", "> REFER REFER", "< 202 REFER", "< NOTIFY NOTIFY",
                                        "> 200 NOTIFY", "> BYE BYE", "< 200 BYE"}))
                << ::testing::PrintToString(wire);
            EXPECT_EQ(std::count(wire.begin(), wire.end(), "> REFER REFER"), 1) << ::testing::PrintToString(wire);
            EXPECT_EQ(std::count(wire.begin(), wire.end(), "> BYE BYE"), 2) << ::testing::PrintToString(wire);
            const auto accepted = std::find(wire.begin(), wire.end(), "< 202 REFER");
            EXPECT_EQ(std::find(accepted, std::find(accepted, wire.end(), "< NOTIFY NOTIFY"), "> BYE BYE"),
                      std::find(accepted, wire.end(), "< NOTIFY NOTIFY"))
                << ::testing::PrintToString(wire);
        }
    }
}

// An attended transfer between two independent softphones registered with
// kamailio, the engine's proxy: the engine calls baresip, holds it, calls linphonec and
// completes the transfer. The REFER's Refer-To names linphonec with the
// consult dialog as Replaces, in angle brackets (with a bare address
// baresip took the "?Replaces=" apart, rang linphonec with a second plain
// call and the consult call stayed up). baresip's INVITE replaces the
// consult call at linphonec, which ends it with a BYE; the NOTIFY ends the
// held call.
// Disabled: baresip 1.0.0, the one packaged here, has no Replaces (neither
// it nor its libre holds the header's name). It answers the REFER 202 and
// dials the Refer-To address as it stands: its INVITE puts the URI's
// "?Replaces=..." header part into the Request-URI and the To, with "%3D"
// and "%40" eaten by its formatting ("...%3Bto-tag?<tag>?from-tag?<tag>"),
// and carries no Replaces header (RFC 3261 19.1.5 makes a URI's headers
// headers of the request). linphonec takes it for a second plain call and
// rings; the consult call stays up until the engine ends it 4 s later.
TEST(Kph7Transfer, DISABLED_AnAttendedTransferReplacesTheTargetsCallWithTheTransferees)
{
    for (const char* program : {"baresip", "linphonec", "kamailio"})
        if (!ProgramInstalled(program))
            GTEST_SKIP() << program << " is not installed";
    const std::string dir = work_dir();
    const Ports ports; // sipp's port is kamailio's
    // baresip's media ports are two a call: the call it is transferred to
    // opens its own while the held call still holds the first two.
    const unsigned baresip_sip = Baresip::FreeSipPort(), baresip_rtp = FreeUdpPorts(4);
    const unsigned linphonec_sip = FreeUdpPorts(1), linphonec_rtp = FreeUdpPorts(2);
    Kamailio proxy(dir, ports.sipp, {{"300", "transferee-password"}, {"400", "target-password"}});
    ASSERT_TRUE(proxy.Running()) << proxy.Log();
    Baresip::Options registered;
    registered.registrar_port = ports.sipp;
    registered.password = "transferee-password";
    registered.rtp_ports = 4;
    Baresip transferee(dir, baresip_sip, baresip_rtp, "300", QV_ALSA_NULL_CONFIG, 90, registered);
    ASSERT_TRUE(transferee.Running()) << transferee.Output();
    Linphonec target(dir, linphonec_sip, linphonec_rtp, QV_ALSA_NULL_CONFIG, ports.sipp, "400", "target-password");
    ASSERT_TRUE(target.Running()) << target.Output();
    ASSERT_TRUE(Eventually(
        [&] {
            const std::string location = proxy.Location();
            return location.find("AoR: 300") != std::string::npos && location.find("AoR: 400") != std::string::npos;
        },
        30, 100))
        << proxy.Location() << transferee.Output() << target.Output();
    const std::string config = write_config(dir, ports);
    Ladder ladder(ports);
    auto host = start_host(dir, "init " + config + "\n"
                                "call 300\n"
                                "await 6\n"
                                "pause 500\n"
                                "start-transfer 400\n"
                                "await 6\n"
                                "pause 500\n"
                                "complete-transfer\n"
                                "await 9\n"
                                "await 9\n"
                                "line-state 1\n"
                                "line-state 2\n"
                                "close\n");
    ASSERT_FALSE(host->WaitFor("closed", 90).empty()) << dump(host->Lines(), dir);
    host->Wait();
    const std::string baresip_said = transferee.Output();
    transferee.Stop();
    target.Stop();
    proxy.Stop();
    const std::vector<std::string> out = host->Lines();
    const std::string why = dump(out, dir) + "\n" + baresip_said;
    for (const std::string& line : out)
        EXPECT_EQ(line.find("missing"), std::string::npos) << why;
    EXPECT_TRUE(contains(out, "callback 7 line=1 result=10")) << why; // held for the transfer
    EXPECT_TRUE(contains(out, "callback 9 line=1")) << why;           // ended by the NOTIFY
    EXPECT_TRUE(contains(out, "callback 9 line=2")) << why;           // ended by linphonec
    EXPECT_TRUE(contains(out, "line-state 1 0")) << why;
    EXPECT_TRUE(contains(out, "line-state 2 0")) << why;

    // linphonec took baresip's INVITE with the consult dialog as Replaces.
    const std::string log = target.Log();
    EXPECT_NE(log.find("Replaces:"), std::string::npos) << "linphonec's log in " << dir;

    if (!ProgramInstalled("tshark"))
        QV_MISSING_TOOL("tshark is not installed: the messages on the wire went unchecked");
    ASSERT_TRUE(ladder.Capturing()) << "tshark cannot capture on lo here";
    const std::vector<Ladder::Row> rows = ladder.Stop();
    const std::string text = Ladder::Text(rows);
    std::vector<std::string> wire;
    for (const Ladder::Row& r : rows)
    {
        if (!r.rtp_seq.empty() || r.method + r.status == "")
            continue;
        EXPECT_FALSE(r.malformed) << text;
        if (r.status == "100" || r.status == "180" || r.status == "183")
            continue;
        wire.push_back((r.from == ports.engine_sip ? "> " : "< ") + r.method + r.status + " " + r.cseq_method);
    }
    // The REFER is accepted; the consult call's BYE comes from the target
    // (through the proxy), the engine's own BYE ends the held call.
    EXPECT_TRUE(in_order(wire, {"> REFER REFER", "< 202 REFER", "< NOTIFY NOTIFY", "> 200 NOTIFY"}))
        << ::testing::PrintToString(wire);
    EXPECT_TRUE(in_order(wire, {"> REFER REFER", "< BYE BYE", "> 200 BYE"})) << ::testing::PrintToString(wire);
    EXPECT_EQ(std::count(wire.begin(), wire.end(), "> BYE BYE"), 1) << ::testing::PrintToString(wire);
}

} // namespace

namespace
{

// Do-not-disturb and forwarding through the engine's interface: with DND
// on, sipp's caller is answered 603 and never rings; with "forward 1 205"
// the next caller gets 302 with 205 as Contact and never rings. Each
// change comes back as an internal-state callback; DND_STATUS is written
// to the configuration file, and an engine started again on it reports
// do-not-disturb on and mute off (mute is not kept over a restart).
TEST_F(Kph7Calls, DoNotDisturbAndForwardingTurnCallersAwayWithoutRinging)
{
    const std::string go_dnd = dir_ + "/dnd-done", go_forward = dir_ + "/forward-done";
    auto host = start_host(dir_, "init " + config_ + "\n"
                                 "dnd\n"
                                 "wait-file " + go_dnd + "\n"
                                 "dnd\n"
                                 "forward 1 205\n"
                                 "wait-file " + go_forward + "\n"
                                 "forward 0\n"
                                 "dnd\n"
                                 "mute\n"
                                 // The start-up report and one a change:
                                 // all in before the close stores them.
                                 "await 20\nawait 20\nawait 20\nawait 20\nawait 20\nawait 20\nawait 20\n"
                                 "close\n");
    const struct
    {
        const char* name;
        const char* ready;  // the internal state that must be in force first
        const char* answer; // the caller's final response
        const char* go;
    } callers[] = {{"dnd", "callback 20 dnd=1 mute=0", "603", go_dnd.c_str()},
                   {"forward", "address=\"205\"", "302", go_forward.c_str()}};
    for (const auto& c : callers)
    {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(host->WaitFor(c.ready).empty()) << dump(host->Lines(), dir_);
        Ports ports;
        ports.engine_sip = ports_.engine_sip;
        const std::string dir = dir_ + "/" + c.name;
        std::filesystem::create_directories(dir);
        const std::string scenario =
            scenario_copy(dir, "caller_turned_away.xml", {{"response=\"603\"", std::string("response=\"") + c.answer + "\""}});
        ChildProcess caller(sipp_command(dir, ports, "-sf '" + scenario + "' " + engine_address(ports_) + " -s 7001"));
        EXPECT_EQ(caller.Wait(), 0) << ReadTextFile(dir + "/sipp.out") << ReadTextFile(dir + "/sipp.log");
        // A final answer at once: no 180, no line offered to the user.
        const std::vector<std::string> got = received_first_lines(dir);
        ASSERT_EQ(got.size(), 1u) << ReadTextFile(dir + "/sipp.log");
        EXPECT_EQ(got[0].rfind(std::string("SIP/2.0 ") + c.answer, 0), 0u) << got[0];
        if (std::string(c.answer) == "302")
        {
            const std::string redirect = received_starting(dir, "SIP/2.0 302");
            EXPECT_EQ(header_of(redirect, "Contact").rfind(" <sip:205@", 0), 0u) << redirect;
        }
        std::ofstream(c.go) << "go\n";
    }
    host->Wait();
    const std::vector<std::string> out = host->Lines();
    const std::string why = dump(out, dir_);
    for (const std::string& line : out)
        EXPECT_EQ(line.find("missing"), std::string::npos) << why;
    for (const std::string& line : out)
        EXPECT_NE(line.rfind("callback 16 ", 0), 0u) << "no call was offered\n" << why;
    EXPECT_TRUE(contains(out, "callback 20 dnd=1 mute=1 forward=0 address=\"205\"")) << why;
    const std::string stored = ReadTextFile(config_);
    EXPECT_NE(stored.find("DND_STATUS=Yes"), std::string::npos) << stored;

    // Started again on the stored configuration.
    const std::string again_dir = dir_ + "/again";
    std::filesystem::create_directories(again_dir);
    auto again = start_host(again_dir, "init " + config_ + "\n"
                                       "await 20\n"
                                       "close\n");
    again->Wait();
    const std::vector<std::string> again_out = again->Lines();
    EXPECT_NE(std::find_if(again_out.begin(), again_out.end(),
                           [](const std::string& line) { return line.rfind("callback 20 dnd=1 mute=0 ", 0) == 0; }),
              again_out.end())
        << dump(again_out, again_dir);
}

// Do-not-disturb switched on while two callers ring on lines 1 and 2: both
// INVITEs, answered 180 so far, get 603 at once, both lines go idle and
// the internal state reports do-not-disturb on.
TEST_F(Kph7Calls, DoNotDisturbTurnsAwayTheCallsAlreadyRinging)
{
    auto host = start_host(dir_, "init " + config_ + "\n"
                                 "await 20\n"
                                 "await 16\n"
                                 "await 16\n"
                                 "dnd\n"
                                 "await 20\n"
                                 "line-state 1\n"
                                 "line-state 2\n"
                                 "close\n");
    ASSERT_FALSE(host->WaitFor("init ").empty()) << dump(host->Lines(), dir_);
    std::vector<std::unique_ptr<ChildProcess>> callers;
    std::vector<std::string> dirs;
    for (int line : {1, 2})
    {
        Ports ports;
        ports.engine_sip = ports_.engine_sip;
        const std::string dir = dir_ + "/caller" + std::to_string(line);
        std::filesystem::create_directories(dir);
        const std::string scenario = scenario_copy(
            dir, "caller_turned_away.xml",
            {{"<recv response=\"603\" response_txn=\"invite\"/>",
              "<recv response=\"180\" response_txn=\"invite\"/>\n  <recv response=\"603\" response_txn=\"invite\"/>"}});
        callers.push_back(std::make_unique<ChildProcess>(
            sipp_command(dir, ports, "-sf '" + scenario + "' " + engine_address(ports_) + " -s 7001")));
        dirs.push_back(dir);
        // The second caller only once the first rings, so each has its line.
        ASSERT_FALSE(host->WaitForStart("callback 16 line=" + std::to_string(line) + " ").empty())
            << dump(host->Lines(), dir_);
    }
    for (size_t i = 0; i < callers.size(); ++i)
    {
        EXPECT_EQ(callers[i]->Wait(), 0) << ReadTextFile(dirs[i] + "/sipp.out") << ReadTextFile(dirs[i] + "/sipp.log");
        std::vector<std::string> got = received_first_lines(dirs[i]);
        got.erase(std::remove(got.begin(), got.end(), "SIP/2.0 100 Trying"), got.end());
        ASSERT_EQ(got.size(), 2u) << ReadTextFile(dirs[i] + "/sipp.log");
        EXPECT_EQ(got[0].rfind("SIP/2.0 180", 0), 0u) << got[0];
        EXPECT_EQ(got[1].rfind("SIP/2.0 603", 0), 0u) << got[1];
    }
    host->Wait();
    const std::vector<std::string> out = host->Lines();
    const std::string why = dump(out, dir_);
    for (const std::string& line : out)
        EXPECT_EQ(line.find("missing"), std::string::npos) << why;
    EXPECT_NE(std::find_if(out.begin(), out.end(),
                           [](const std::string& line) { return line.rfind("callback 20 dnd=1 ", 0) == 0; }),
              out.end())
        << why;
    EXPECT_TRUE(contains(out, "line-state 1 0")) << why;
    EXPECT_TRUE(contains(out, "line-state 2 0")) << why;
    EXPECT_NE(ReadTextFile(config_).find("DND_STATUS=Yes"), std::string::npos) << ReadTextFile(config_);
}

} // namespace

namespace
{

// G.711 mu-law (ITU-T G.711), enough for a test tone and its check.
unsigned char mulaw_of(int sample)
{
    const int sign = sample < 0 ? 0x80 : 0;
    int magnitude = std::min(sample < 0 ? -sample : sample, 32635) + 0x84;
    int exponent = 7;
    for (int mask = 0x4000; (magnitude & mask) == 0 && exponent > 0; mask >>= 1)
        --exponent;
    const int mantissa = (magnitude >> (exponent + 3)) & 0x0F;
    return static_cast<unsigned char>(~(sign | (exponent << 4) | mantissa));
}

int linear_of(unsigned char code)
{
    code = static_cast<unsigned char>(~code);
    const int magnitude = ((((code & 0x0F) << 3) + 0x84) << ((code & 0x70) >> 4)) - 0x84;
    return code & 0x80 ? -magnitude : magnitude;
}

// The share of a 20 ms frame's energy at 50 Hz times the bin (500 Hz:
// ten whole periods in 160 samples, bin 10 of its DFT), and the frame's RMS.
std::pair<double, double> tone_share(const std::string& payload, int bin = 10)
{
    const size_t n = payload.size();
    double re = 0, im = 0, energy = 0;
    for (size_t i = 0; i < n; ++i)
    {
        const double x = linear_of(static_cast<unsigned char>(payload[i]));
        const double angle = 2 * M_PI * bin * static_cast<double>(i) / static_cast<double>(n);
        re += x * std::cos(angle);
        im += x * std::sin(angle);
        energy += x * x;
    }
    if (energy <= 0)
        return {0, 0};
    return {2 * (re * re + im * im) / (static_cast<double>(n) * energy), std::sqrt(energy / static_cast<double>(n))};
}

// A local three-way conference: the engine calls 201, holds it, calls 202
// and presses the conference key. Both lines report the conference, the
// held call is retrieved with a re-INVITE, and what the first callee sends
// (a 500 Hz tone, from the test's own socket that its SDP names) reaches
// the second callee (the test's other socket) mixed on the desktop. The
// conference's hold and retrieval are local (both lines report on and off
// hold, no re-INVITE); the first line's key leaves the conference with one
// BYE and ends it for both lines, the speaker hangs up the other call.
TEST_F(Kph7Calls, LocalConferenceMixesTheFirstCalleesToneIntoTheSecondCall)
{
    SipDatagrams first(ports_.engine_rtp); // line 1's media port, as the INVITE tells below
    SipDatagrams second(ports_.engine_rtp + 2);
    const std::string ports_file = dir_ + "/media-ports.csv";
    std::ofstream(ports_file) << "SEQUENTIAL\n" << first.Port() << "\n" << second.Port() << "\n";
    ChildProcess sipp(
        sipp_command(dir_, ports_,
                     (std::string("-sf ") + QV_CALL_SCENARIOS + "/conference_callees.xml -inf '") +
                         ports_file + "'",
                     2));
    ASSERT_TRUE(WaitUdpPortHeld(ports_.sipp)) << ReadTextFile(dir_ + "/sipp.out");

    std::atomic<bool> stop{false};
    std::thread tone_sender(
        [&]
        {
            std::string packet(12 + 160, '\0');
            packet[0] = '\x80';
            packet[8] = 0x50; // an SSRC of its own
            for (size_t i = 0; i < 160; ++i)
                packet[12 + i] = static_cast<char>(mulaw_of(static_cast<int>(8000 * std::sin(2 * M_PI * 500 * i / 8000.0))));
            for (unsigned sequence = 0; !stop; ++sequence)
            {
                packet[2] = static_cast<char>(sequence >> 8);
                packet[3] = static_cast<char>(sequence);
                const unsigned timestamp = 160 * sequence;
                for (int octet = 0; octet < 4; ++octet)
                    packet[4 + octet] = static_cast<char>(timestamp >> (24 - 8 * octet));
                first.Send(packet);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    struct StopSender
    {
        std::atomic<bool>& stop;
        std::thread& thread;
        ~StopSender()
        {
            stop = true;
            thread.join();
        }
    } stop_sender{stop, tone_sender};

    const std::string heard_file = dir_ + "/heard";
    auto host = start_host(dir_, two_callee_conference(config_) +
                                 "await 7\n"
                                 "wait-file " + heard_file + "\n"
                                 "hold\n"
                                 "await 7\n"
                                 "await 7\n"
                                 "hold\n"
                                 "await 7\n"
                                 "await 7\n"
                                 "hook 1\n"
                                 "await 9\n"
                                 "hook 0\n"
                                 "await 9\n"
                                 "close\n");

    // The second callee's packets: the tone is heard once it fills most of
    // a frame's energy, well above silence, for half a second.
    int packets = 0, toned = 0;
    double best = 0;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (toned < 25 && std::chrono::steady_clock::now() < give_up)
    {
        const std::string datagram = second.Receive(500);
        if (datagram.size() != 12 + 160 || (static_cast<unsigned char>(datagram[0]) & 0xC0) != 0x80)
            continue;
        ++packets;
        const auto [share, rms] = tone_share(datagram.substr(12));
        best = std::max(best, share);
        toned += share > 0.8 && rms > 1000;
    }
    std::ofstream(heard_file) << "heard\n";
    EXPECT_GE(toned, 25) << packets << " packets, best share at 500 Hz " << best << "\n" << dump(host->Lines(), dir_);

    EXPECT_EQ(sipp.Wait(), 0) << ReadTextFile(dir_ + "/sipp.out");
    host->Wait();
    const std::vector<std::string> out = host->Lines();
    const std::string why = dump(out, dir_);
    for (const std::string& line : out)
        EXPECT_EQ(line.find("missing"), std::string::npos) << why;
    for (const char* line : {"callback 18 line=1 conference=1", "callback 18 line=2 conference=1",
                             "callback 18 line=1 conference=0", "callback 18 line=2 conference=0",
                             "callback 7 line=2 result=10", "callback 9 line=1", "callback 9 line=2"})
        EXPECT_TRUE(contains(out, line)) << line << "\n" << why;
    // Line 1: held by its re-INVITE, then with the conference.
    EXPECT_EQ(std::count(out.begin(), out.end(), "callback 7 line=1 result=10"), 2) << why;

    // Two calls, the first one's hold and retrieval: nothing else went out
    // as an INVITE, and each call ended with one BYE.
    const std::string offer = received_starting(dir_, "INVITE sip:201@");
    EXPECT_NE(offer.find("m=audio " + std::to_string(ports_.engine_rtp) + " "), std::string::npos) << offer;
    int invites = 0, byes = 0;
    for (const std::string& message : sipp_received(dir_))
    {
        invites += first_line(message).rfind("INVITE ", 0) == 0;
        byes += first_line(message).rfind("BYE ", 0) == 0;
    }
    EXPECT_EQ(invites, 4) << ReadTextFile(dir_ + "/sipp.log");
    EXPECT_EQ(byes, 2) << ReadTextFile(dir_ + "/sipp.log");
}

} // namespace

namespace
{

// Forwarding on no answer and on busy through the engine's interface (its
// types 3 and 2, as the internal-state callback reports them): on no answer
// to 205, a caller that rings unanswered gets 302 with 205 as Contact
// after the ring time (10 s), the engine reports the call missed and its
// line idle again; on busy to 206, a caller is answered 302
// with 206 at once, without ringing, while a line is in a call, and rings
// as usual once the phone is free again.
TEST_F(Kph7Calls, ForwardingOnNoAnswerAndOnBusyRedirectsOnlyThen)
{
    const std::string go_no_answer = dir_ + "/no-answer-done", go_busy = dir_ + "/busy-done",
                      go_free = dir_ + "/free-done";
    const std::string ports_file = dir_ + "/media-ports.csv";
    SipDatagrams media(ports_.engine_rtp);
    std::ofstream(ports_file) << "SEQUENTIAL\n" << media.Port() << "\n";
    auto host = start_host(dir_, "init " + config_ + "\n"
                                 "forward 3 205\n"
                                 "await 20\n"
                                 "await 20\n"
                                 "wait-file " + go_no_answer + "\n"
                                 "line-state 1\n"
                                 "forward 2 206\n"
                                 "await 20\n"
                                 "call 201\n"
                                 "await 6\n"
                                 "wait-file " + go_busy + "\n"
                                 "hook 0\n"
                                 "await 9\n"
                                 "wait-file " + go_free + "\n"
                                 "forward 0\n"
                                 "await 20\n"
                                 "close\n");
    ChildProcess callee(
        sipp_command(dir_, ports_,
                     (std::string("-sf ") + QV_CALL_SCENARIOS + "/conference_callees.xml -inf '") +
                         ports_file + "'"));
    ASSERT_TRUE(WaitUdpPortHeld(ports_.sipp)) << ReadTextFile(dir_ + "/sipp.out");

    const struct
    {
        const char* name;
        const char* ready; // what the host printed once the state is in force
        const char* scenario;
        std::vector<std::pair<std::string, std::string>> replacements;
        const char* go;
        bool rings;
        const char* contact; // the 302's, or null for none
    } callers[] = {
        {"no answer", "address=\"205\"", "caller_turned_away.xml",
         {{"<recv response=\"603\" response_txn=\"invite\"/>",
           "<recv response=\"180\" response_txn=\"invite\"/>\n  <recv response=\"302\" response_txn=\"invite\"/>"}},
         go_no_answer.c_str(), true, " <sip:205@"},
        {"busy", "callback 6 line=1 result=2", "caller_turned_away.xml",
         {{"response=\"603\"", "response=\"302\""}}, go_busy.c_str(), false, " <sip:206@"},
        {"free", "callback 9 line=1", "cancel_while_ringing.xml", {}, go_free.c_str(), true, nullptr},
    };
    for (const auto& c : callers)
    {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(host->WaitFor(c.ready).empty()) << dump(host->Lines(), dir_);
        Ports ports;
        ports.engine_sip = ports_.engine_sip;
        const std::string dir = dir_ + "/" + c.name;
        std::filesystem::create_directories(dir);
        const std::string scenario = scenario_copy(dir, c.scenario, c.replacements);
        ChildProcess caller(sipp_command(dir, ports, "-sf '" + scenario + "' " + engine_address(ports_) + " -s 7001"));
        EXPECT_EQ(caller.Wait(), 0) << ReadTextFile(dir + "/sipp.out") << ReadTextFile(dir + "/sipp.log");
        const std::vector<std::string> got = received_first_lines(dir);
        const bool rang = std::find_if(got.begin(), got.end(), [](const std::string& line)
                                       { return line.rfind("SIP/2.0 180", 0) == 0; }) != got.end();
        EXPECT_EQ(rang, c.rings) << ReadTextFile(dir + "/sipp.log");
        const std::string redirect = received_starting(dir, "SIP/2.0 302");
        if (c.contact)
        {
            EXPECT_EQ(header_of(redirect, "Contact").rfind(c.contact, 0), 0u) << ReadTextFile(dir + "/sipp.log");
        }
        else
        {
            EXPECT_TRUE(redirect.empty()) << redirect;
        }
        std::ofstream(c.go) << "go\n";
    }
    EXPECT_EQ(callee.Wait(), 0) << ReadTextFile(dir_ + "/sipp.out");
    host->Wait();
    const std::vector<std::string> out = host->Lines();
    const std::string why = dump(out, dir_);
    for (const std::string& line : out)
        EXPECT_EQ(line.find("missing"), std::string::npos) << why;
    // The unanswered call was offered, reported missed when forwarded, and
    // left its line idle (0).
    const auto offered = std::find_if(out.begin(), out.end(), [](const std::string& line)
                                      { return line.rfind("callback 16 line=1 ", 0) == 0; });
    const auto missed = std::find_if(out.begin(), out.end(), [](const std::string& line)
                                     { return line.rfind("callback 17 ", 0) == 0; });
    EXPECT_TRUE(offered != out.end() && missed != out.end() && offered < missed) << why;
    EXPECT_TRUE(contains(out, "line-state 1 0")) << why;
    EXPECT_TRUE(contains(out, "callback 20 dnd=0 mute=0 forward=2 address=\"206\"")) << why;
}

} // namespace

namespace
{

// Mute through the engine's interface during a call whose microphone plays
// a 1 kHz tone (ALSA's file plugin reads the capture from a file): the
// callee hears the tone, then, muted, only the stand-in silence; the mute
// is reported and stored (MUTE_STATUS), and an engine started again on the
// stored configuration reports itself unmuted.
// A microphone that plays a tone (1 kHz unless told) for 90 s (ALSA's file
// plugin reads the capture from a raw file); returns the ALSA configuration
// that the host is started with. Given a playback file, what the engine
// plays goes there (each stream it opens starts the file afresh).
std::string tone_microphone(const std::string& dir, int hz = 1000, const std::string& playback = "")
{
    const std::string microphone = dir + "/microphone.raw";
    {
        std::string samples;
        for (int i = 0; i < 8000 * 90; ++i)
        {
            const int16_t sample = static_cast<int16_t>(8000 * std::sin(2 * M_PI * hz * i / 8000.0));
            samples += static_cast<char>(sample & 0xFF);
            samples += static_cast<char>((sample >> 8) & 0xFF);
        }
        std::ofstream(microphone, std::ios::binary) << samples;
    }
    const std::string alsa = dir + "/alsa-file.conf";
    const std::string capture = "type file slave.pcm \"null\" file \"/dev/null\" infile \"" + microphone +
                                "\" format \"raw\"";
    if (playback.empty())
        std::ofstream(alsa) << "</usr/share/alsa/alsa.conf>\npcm.!default { " << capture << " }\n";
    else
        std::ofstream(alsa) << "</usr/share/alsa/alsa.conf>\n"
                               "pcm.!default { type asym\n"
                               "  playback.pcm { type file slave.pcm \"null\" file \""
                            << playback << "\" format \"raw\" }\n  capture.pcm { " << capture << " } }\n";
    return alsa;
}

// The 20 ms frames of a playback (not near silence) in which each tone of
// the bins (50 Hz apart: 20 is 1 kHz) has at least the share of the
// power. The engine plays 8 kHz stereo, both channels alike: the left
// one is read.
size_t played_tone_frames(const std::string& played, const std::vector<int>& bins, double share)
{
    size_t toned = 0;
    for (size_t at = 0; at + 640 <= played.size(); at += 640)
    {
        double energy = 0;
        std::vector<double> re(bins.size()), im(bins.size());
        for (size_t i = 0; i < 160; ++i)
        {
            const double x = static_cast<int16_t>(static_cast<uint8_t>(played[at + 4 * i]) |
                                                  (static_cast<uint8_t>(played[at + 4 * i + 1]) << 8));
            energy += x * x;
            for (size_t b = 0; b < bins.size(); ++b)
            {
                const double angle = 2 * M_PI * bins[b] * static_cast<double>(i) / 160.0;
                re[b] += x * std::cos(angle);
                im[b] += x * std::sin(angle);
            }
        }
        bool all = energy > 0 && std::sqrt(energy / 160) > 1000;
        for (size_t b = 0; b < bins.size() && all; ++b)
            all = 2 * (re[b] * re[b] + im[b] * im[b]) / (160 * energy) >= share;
        toned += all;
    }
    return toned;
}

// The frames that carry the tone of the bin alone.
size_t played_tone_frames(const std::string& played, int bin)
{
    return played_tone_frames(played, {bin}, 0.8);
}

// Waits (up to 60 s) for <wanted> G.711 frames that carry the microphone's
// 1 kHz tone (bin 20), or that lack it; <other> counts the frames of the
// other kind met meanwhile.
int count_tone_frames(SipDatagrams& media, int wanted, bool tone, int& other)
{
    int count = 0;
    other = 0;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (count < wanted && std::chrono::steady_clock::now() < give_up)
    {
        const std::string datagram = media.Receive(500);
        if (datagram.size() != 12 + 160)
            continue;
        const auto [share, rms] = tone_share(datagram.substr(12), 20);
        const bool toned = share > 0.8 && rms > 1000;
        if (toned == tone)
            ++count;
        else
            ++other;
    }
    return count;
}

TEST_F(Kph7Calls, MuteReplacesTheMicrophoneAndIsNotKeptOverARestart)
{
    const std::string alsa = tone_microphone(dir_);
    SipDatagrams media(ports_.engine_rtp);
    const std::string ports_file = dir_ + "/media-ports.csv";
    std::ofstream(ports_file) << "SEQUENTIAL\n" << media.Port() << "\n";
    ChildProcess sipp(
        sipp_command(dir_, ports_,
                     (std::string("-sf ") + QV_CALL_SCENARIOS + "/conference_callees.xml -inf '") +
                         ports_file + "'"));
    ASSERT_TRUE(WaitUdpPortHeld(ports_.sipp)) << ReadTextFile(dir_ + "/sipp.out");
    const std::string heard = dir_ + "/heard", silent = dir_ + "/silent";
    auto host = start_host(dir_, "init " + config_ + "\n"
                                 "call 201\n"
                                 "await 6\n"
                                 "wait-file " + heard + "\n"
                                 "mute\n"
                                 "await 20\n"
                                 "await 20\n"
                                 "wait-file " + silent + "\n"
                                 "hook 0\n"
                                 "await 9\n"
                                 "close\n",
                           alsa);

    auto listen = [&](int wanted, bool tone, int& other) { return count_tone_frames(media, wanted, tone, other); };
    int silent_before = 0;
    EXPECT_EQ(listen(25, true, silent_before), 25) << dump(host->Lines(), dir_);
    std::ofstream(heard) << "heard\n";
    ASSERT_FALSE(host->WaitFor("mute=1").empty()) << dump(host->Lines(), dir_);
    int late = 0;
    listen(10, false, late); // what was under way when the mute came
    int toned_after = 0;
    EXPECT_EQ(listen(25, false, toned_after), 25) << dump(host->Lines(), dir_);
    EXPECT_EQ(toned_after, 0) << "the microphone was heard while muted";
    std::ofstream(silent) << "silent\n";

    EXPECT_EQ(sipp.Wait(), 0) << ReadTextFile(dir_ + "/sipp.out");
    host->Wait();
    const std::vector<std::string> out = host->Lines();
    const std::string why = dump(out, dir_);
    for (const std::string& line : out)
        EXPECT_EQ(line.find("missing"), std::string::npos) << why;
    EXPECT_TRUE(contains(out, "callback 20 dnd=0 mute=1 forward=0 address=null") ||
                contains(out, "callback 20 dnd=0 mute=1 forward=0 address=\"\""))
        << why;
    const std::string stored = ReadTextFile(config_);
    EXPECT_NE(stored.find("MUTE_STATUS=Yes"), std::string::npos) << stored;

    const std::string again_dir = dir_ + "/again";
    std::filesystem::create_directories(again_dir);
    auto again = start_host(again_dir, "init " + config_ + "\n"
                                       "await 20\n"
                                       "close\n");
    again->Wait();
    const std::vector<std::string> again_out = again->Lines();
    EXPECT_NE(std::find_if(again_out.begin(), again_out.end(),
                           [](const std::string& line) { return line.rfind("callback 20 dnd=0 mute=0 ", 0) == 0; }),
              again_out.end())
        << dump(again_out, again_dir);
}

// Mute reaches every line: in a local conference of two callees both hear
// the microphone's tone, and once muted both get only silence.
TEST_F(Kph7Calls, MuteSilencesEveryLineOfAConference)
{
    const std::string alsa = tone_microphone(dir_);
    SipDatagrams first(ports_.engine_rtp), second(ports_.engine_rtp + 2);
    const std::string ports_file = dir_ + "/media-ports.csv";
    std::ofstream(ports_file) << "SEQUENTIAL\n" << first.Port() << "\n" << second.Port() << "\n";
    ChildProcess sipp(
        sipp_command(dir_, ports_,
                     (std::string("-sf ") + QV_CALL_SCENARIOS + "/conference_callees.xml -inf '") +
                         ports_file + "'",
                     2));
    ASSERT_TRUE(WaitUdpPortHeld(ports_.sipp)) << ReadTextFile(dir_ + "/sipp.out");
    const std::string heard = dir_ + "/heard", silent = dir_ + "/silent";
    auto host = start_host(dir_, two_callee_conference(config_) +
                                 "wait-file " + heard + "\n"
                                 "mute\n"
                                 "await 20\n"
                                 "await 20\n"
                                 "wait-file " + silent + "\n"
                                 "hook 0\n"
                                 "await 9\n"
                                 "await 9\n"
                                 "close\n",
                           alsa);
    int other = 0;
    for (SipDatagrams* callee : {&first, &second})
        EXPECT_EQ(count_tone_frames(*callee, 25, true, other), 25) << dump(host->Lines(), dir_);
    std::ofstream(heard) << "heard\n";
    ASSERT_FALSE(host->WaitFor("mute=1").empty()) << dump(host->Lines(), dir_);
    for (SipDatagrams* callee : {&first, &second})
    {
        count_tone_frames(*callee, 10, false, other); // what was under way when the mute came
        int toned_after = 0;
        EXPECT_EQ(count_tone_frames(*callee, 25, false, toned_after), 25) << dump(host->Lines(), dir_);
        EXPECT_EQ(toned_after, 0) << "the microphone was heard while muted";
    }
    std::ofstream(silent) << "silent\n";

    EXPECT_EQ(sipp.Wait(), 0) << ReadTextFile(dir_ + "/sipp.out");
    host->Wait();
    const std::vector<std::string> out = host->Lines();
    const std::string why = dump(out, dir_);
    for (const std::string& line : out)
        EXPECT_EQ(line.find("missing"), std::string::npos) << why;
    for (const char* line : {"callback 18 line=1 conference=1", "callback 18 line=2 conference=1"})
        EXPECT_TRUE(contains(out, line)) << line << "\n" << why;
}

// Two engines talk, each with a microphone of its own tone (the caller
// 1 kHz, the callee 500 Hz), plain or encrypted, straight or after one of
// them held and resumed the call or switched encryption off and on again:
// what each engine's playback device gets is the far end's tone, never its
// own microphone's.
struct PlayedCall
{
    const char* name;
    int policy;          // 0 encrypted when both can, 1 plain (unless asked), 2 encrypted only
    const char* caller;  // the caller's steps once connected
    const char* callee;  // the callee's
};

void PrintTo(const PlayedCall& call, std::ostream* out)
{
    *out << call.name;
}

class Kph7PlayedCalls : public ::testing::TestWithParam<PlayedCall>
{
};

TEST_P(Kph7PlayedCalls, EachEnginePlaysTheFarEndsToneNotItsOwn)
{
    const PlayedCall& call = GetParam();
    const std::string dir = work_dir();
    SecurePorts a, b;
    const std::string config_a = write_secure_config(dir + "/a", "7001", a, b, call.policy);
    const std::string config_b = write_secure_config(dir + "/b", "7002", b, a, call.policy);
    const std::string played_a = dir + "/a/playback.raw", played_b = dir + "/b/playback.raw";
    const int bin_a = 20, bin_b = 10; // 1 kHz and 500 Hz
    const std::string heard = dir + "/heard";
    auto callee = start_host(dir + "/b", "init " + config_b + "\n"
                                         "await 16\n"
                                         "hook 1\n" +
                                             call.callee +
                                             "wait-file " + heard + "\n"
                                             "await 10\n"
                                             "close\n",
                             tone_microphone(dir + "/b", 500, played_b));
    ASSERT_FALSE(callee->WaitFor("init ").empty()) << dump(callee->Lines(), dir);
    auto caller = start_host(dir + "/a", "init " + config_a + "\n"
                                         "call 7002\n"
                                         "await 6\n" +
                                             call.caller +
                                             "wait-file " + heard + "\n"
                                             "hook 1\n"
                                             "await 9\n"
                                             "close\n",
                             tone_microphone(dir + "/a", 1000, played_a));
    // What the devices played is read while the call stands, once both
    // ends are through their steps and each device holds two seconds of
    // the far end's tone (the file starts afresh with each stream an
    // engine opens: after a hold, or when the device was opened again
    // after it fell behind on a busy machine).
    EXPECT_FALSE(caller->WaitFor("> wait-file", 60).empty()) << dump(caller->Lines(), dir);
    EXPECT_FALSE(callee->WaitFor("> wait-file", 60).empty()) << dump(callee->Lines(), dir);
    std::string heard_a, heard_b;
    const bool played = Eventually(
        [&] {
            heard_a = ReadTextFile(played_a);
            heard_b = ReadTextFile(played_b);
            return played_tone_frames(heard_a, bin_b) >= 100 && played_tone_frames(heard_b, bin_a) >= 100;
        },
        30, 200);
    std::ofstream(heard).close();
    caller->Wait();
    callee->Wait();
    const std::vector<std::string> out_a = caller->Lines(), out_b = callee->Lines();
    const std::string why = "caller:\n" + dump(out_a, dir) + "\ncallee:\n" + dump(out_b, dir);
    for (const auto* out : {&out_a, &out_b})
        for (const std::string& line : *out)
            EXPECT_EQ(line.find("missing"), std::string::npos) << why;
    const bool encrypted = call.policy != 1;
    for (const auto* out : {&out_a, &out_b})
        EXPECT_EQ(std::any_of(out->begin(), out->end(),
                              [](const std::string& line) { return line.rfind("callback 8 line=1 result=14", 0) == 0; }),
                  encrypted)
            << why;
    EXPECT_TRUE(played) << "far-end tone frames played: by the caller " << played_tone_frames(heard_a, bin_b)
                        << ", by the callee " << played_tone_frames(heard_b, bin_a) << "\n" << why;
    EXPECT_EQ(played_tone_frames(heard_a, bin_a), 0u) << "the caller played its own microphone\n" << why;
    EXPECT_EQ(played_tone_frames(heard_b, bin_b), 0u) << "the callee played its own microphone\n" << why;
}

const char kHoldAndResume[] = "pause 1000\n"
                              "hold\n"
                              "await 7\n"
                              "pause 500\n"
                              "hold\n"
                              "await 7\n";
// Encryption comes on while the call is made (the caller hears of it
// twice: while dialling, then with the salt), then goes off and on again.
const char kCallerEncryptionOffAndOn[] = "await 8\n"
                                         "await 8\n"
                                         "pause 1000\n"
                                         "encrypt\n"
                                         "await 8\n"
                                         "pause 1000\n"
                                         "encrypt\n"
                                         "await 8\n";
const char kCalleeEncryptionOffAndOn[] = "await 8\n"
                                         "pause 1000\n"
                                         "encrypt\n"
                                         "await 8\n"
                                         "pause 1000\n"
                                         "encrypt\n"
                                         "await 8\n";

INSTANTIATE_TEST_SUITE_P(
    TwoEngines, Kph7PlayedCalls,
    ::testing::Values(PlayedCall{"Plain", 1, "", ""}, PlayedCall{"Encrypted", 2, "", ""},
                      PlayedCall{"PlainHeldAndResumed", 1, kHoldAndResume, ""},
                      PlayedCall{"EncryptedHeldAndResumed", 2, kHoldAndResume, ""},
                      PlayedCall{"EncryptedHeldAndResumedByTheCallee", 2, "", kHoldAndResume},
                      PlayedCall{"EncryptionOffAndOn", 0, kCallerEncryptionOffAndOn, ""},
                      PlayedCall{"EncryptionOffAndOnByTheCallee", 0, "", kCalleeEncryptionOffAndOn}),
    [](const ::testing::TestParamInfo<PlayedCall>& info) { return std::string(info.param.name); });

// A local conference of two encrypted calls: three engines registered with
// kamailio, each with a microphone of its own tone; the first calls the
// other two, holds the first call and joins both. Each plays the other
// two's tones mixed and never its own: the conference's host hears both
// callees, each callee the host and the other callee.
TEST(Kph7PlayedConference, AnEncryptedConferencePlaysEachEndTheOthersTones)
{
    for (const char* program : {"kamailio", "kamcmd"})
        if (!ProgramInstalled(program))
            GTEST_SKIP() << program << " is not installed";
    const std::string dir = work_dir();
    const SecurePorts proxy;
    Kamailio kamailio(dir, proxy.sip,
                      {{"7001", "host-password"}, {"7002", "host-password"}, {"7003", "host-password"}});
    ASSERT_TRUE(kamailio.Running()) << kamailio.Log();
    struct End
    {
        std::string device;
        int hz, bin;
        std::string dir, played;
        std::unique_ptr<ChildProcess> host;
    };
    End ends[] = {{"7001", 1000, 20, "", "", nullptr}, {"7002", 500, 10, "", "", nullptr},
                  {"7003", 750, 15, "", "", nullptr}};
    const std::string heard = dir + "/heard";
    auto start = [&](End& end, const std::string& steps) {
        end.dir = dir + "/" + end.device;
        end.played = end.dir + "/playback.raw";
        const std::string config = write_secure_config(end.dir, end.device, SecurePorts(), proxy, 2, true);
        end.host = start_host(end.dir, "init " + config + "\nawait 0\n" + steps + "close\n",
                              tone_microphone(end.dir, end.hz, end.played));
    };
    // The callees first: registered before they are called.
    for (End* callee : {&ends[1], &ends[2]})
        start(*callee, "await 16\nhook 1\nwait-file " + heard + "\nawait 10\n");
    ASSERT_TRUE(Eventually(
        [&] {
            const std::string location = kamailio.Location();
            return location.find("AoR: 7002") != std::string::npos && location.find("AoR: 7003") != std::string::npos;
        },
        30, 100))
        << kamailio.Location() << dump(ends[1].host->Lines(), dir);
    start(ends[0], "call 7002\nawait 6\nhold\nawait 7\ncall 7003\nawait 6\nconference\nawait 18\nawait 18\n"
                   "wait-file " + heard + "\nhook 0\nawait 9\nawait 9\n");
    for (End& end : ends)
        EXPECT_FALSE(end.host->WaitFor("> wait-file", 90).empty()) << dump(end.host->Lines(), dir);
    // Two seconds of both others' tones at each end, read while the
    // conference stands.
    std::string heard_by[3];
    auto mixed = [&](size_t i) {
        std::vector<int> others;
        for (size_t j = 0; j < 3; ++j)
            if (j != i)
                others.push_back(ends[j].bin);
        return played_tone_frames(heard_by[i], others, 0.3);
    };
    const bool played = Eventually(
        [&] {
            for (size_t i = 0; i < 3; ++i)
                heard_by[i] = ReadTextFile(ends[i].played);
            return mixed(0) >= 100 && mixed(1) >= 100 && mixed(2) >= 100;
        },
        30, 200);
    std::ofstream(heard).close();
    std::string why;
    for (End& end : ends)
    {
        end.host->Wait();
        why += end.device + ":\n" + dump(end.host->Lines(), dir) + "\n";
    }
    for (const End& end : ends)
    {
        for (const std::string& line : end.host->Lines())
            EXPECT_EQ(line.find("missing"), std::string::npos) << why;
        const std::vector<std::string> out = end.host->Lines();
        EXPECT_TRUE(std::any_of(out.begin(), out.end(),
                                [](const std::string& line) { return line.rfind("callback 8 line=", 0) == 0 &&
                                                                     line.find(" result=14") != std::string::npos; }))
            << end.device << " is not encrypted\n" << why;
    }
    for (const char* line : {"callback 18 line=1 conference=1", "callback 18 line=2 conference=1"})
        EXPECT_TRUE(contains(ends[0].host->Lines(), line)) << line << "\n" << why;
    EXPECT_TRUE(played) << "frames of both others' tones: " << mixed(0) << ", " << mixed(1) << ", " << mixed(2)
                        << "\n" << why;
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(played_tone_frames(heard_by[i], {ends[i].bin}, 0.2), 0u)
            << ends[i].device << " played its own microphone\n" << why;
}

} // namespace

namespace
{

// The engine as transferor while the consult call still rings out, with
// a registrar that is not the system's own (none here): completing the
// transfer cancels the consult INVITE and releases the held call's line
// at once; only once the CANCEL completed does the REFER go on the held
// call, to 202 without Replaces, and the far end's 202 ends the held call
// with a BYE.
TEST_F(Kph7Calls, ABlindTransferToAConsultCallStillRingingCancelsItFirst)
{
    ChildProcess sipp(
        sipp_command(dir_, ports_,
                     std::string("-sf ") + QV_CALL_SCENARIOS + "/transferee_delayed_blind.xml", 2));
    ASSERT_TRUE(WaitUdpPortHeld(ports_.sipp)) << ReadTextFile(dir_ + "/sipp.out");
    const std::string done = dir_ + "/done";
    auto host = start_host(dir_, "init " + config_ + "\n"
                                 "call 200\n"
                                 "await 6\n"
                                 "start-transfer 202\n"
                                 "await 5\n"
                                 "await 5\n" // the consult call's ringing (the first was line 1's)
                                 "complete-transfer\n"
                                 "wait-file " + done + "\n"
                                 "line-state 1\n"
                                 "line-state 2\n"
                                 "close\n");
    EXPECT_EQ(sipp.Wait(), 0) << ReadTextFile(dir_ + "/sipp.out") << ReadTextFile(dir_ + "/sipp.log");
    std::ofstream(done) << "done\n";
    host->Wait();
    const std::vector<std::string> out = host->Lines();
    const std::string why = dump(out, dir_);
    for (const std::string& line : out)
        EXPECT_EQ(line.find("missing"), std::string::npos) << why;
    EXPECT_TRUE(contains(out, "callback 5 line=2")) << why;
    EXPECT_TRUE(contains(out, "line-state 1 0")) << why;
    EXPECT_TRUE(contains(out, "line-state 2 0")) << why;
    for (const std::string& line : out)
        EXPECT_NE(line.rfind("callback 12 ", 0), 0u) << why;

    // The requests sipp received, in order, each once: a request the engine
    // sent again because its answer was late (a loaded machine) is the same
    // request. The consult INVITE's CANCEL comes before the one REFER, which
    // waits for the CANCEL's answer. The 487 of the INVITE and its ACK may
    // come on either side of the REFER: the far end answers the CANCEL
    // first and the INVITE after.
    std::vector<std::string> lines;
    for (const std::string& message : messages_once(sipp_received(dir_)))
        lines.push_back(first_line(message).substr(0, first_line(message).find(" SIP/2.0")));
    const auto first = [&](const std::string& start)
    {
        return std::find_if(lines.begin(), lines.end(),
                            [&](const std::string& line) { return line.rfind(start, 0) == 0; });
    };
    const auto cancel = first("CANCEL sip:202@");
    ASSERT_NE(cancel, lines.end()) << ReadTextFile(dir_ + "/sipp.log");
    const auto refer_line = first("REFER ");
    ASSERT_NE(refer_line, lines.end()) << ReadTextFile(dir_ + "/sipp.log");
    EXPECT_LT(cancel, refer_line) << ::testing::PrintToString(lines);
    EXPECT_EQ(std::count(cancel, lines.end(), "ACK sip:202@127.0.0.1:" + std::to_string(ports_.sipp)), 1)
        << ::testing::PrintToString(lines);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& line) { return line.rfind("REFER ", 0) == 0; }),
              1)
        << ::testing::PrintToString(lines);
    const std::string refer = received_starting(dir_, "REFER ");
    const std::string refer_to = header_of(refer, "Refer-To");
    EXPECT_NE(refer_to.find("sip:202@127.0.0.1"), std::string::npos) << refer;
    EXPECT_EQ(refer_to.find("Replaces"), std::string::npos) << refer;
    EXPECT_NE(header_of(refer, "Referred-By").find("sip:7001@127.0.0.1"), std::string::npos) << refer;
    // The REFER goes on the held call, not the cancelled one.
    EXPECT_EQ(header_of(refer, "Call-ID"), header_of(received_starting(dir_, "INVITE sip:200@"), "Call-ID")) << refer;
}

// The same consult call still ringing out, behind a registrar: when its
// REGISTER answer names the system's own PBX (Server "Kovrin QV"), the
// transfer goes at once as one REFER whose Refer-To replaces the consult
// call's early dialog, and nothing is cancelled (the consult callee ends
// its call itself, busy, when no CANCEL came); behind any other registrar
// the consult INVITE is cancelled first and the one REFER, without
// Replaces, follows the CANCEL.
TEST_F(Kph7Calls, ARingingConsultCallIsReplacedBehindThePbxAndCancelledBehindAnotherRegistrar)
{
    const struct
    {
        const char* server;
        bool own_pbx;
        int dialogs; // the REGISTER's, the SUBSCRIBE's (the PBX's only) and the two calls
    } cases[] = {{"Kovrin QV 1.0", true, 4}, {"Other Registrar 2.1", false, 3}};
    const std::string registrar =
        "  <nop next=\"end\"/>\n"
        "  <label id=\"busy\"/>\n"
        "  <send>\n    <![CDATA[\n\n"
        "      SIP/2.0 486 Busy Here\n"
        "      [last_Via:]\n"
        "      [last_From:]\n"
        "      [last_To:];tag=[pid]SIPpTag01[call_number]\n"
        "      [last_Call-ID:]\n"
        "      CSeq: [$invite_cseq] INVITE\n"
        "      Content-Length: 0\n\n    ]]>\n  </send>\n"
        "  <recv request=\"ACK\"/>\n"
        "  <nop next=\"end\"/>\n"
        "  <label id=\"register\"/>\n"
        "  <send next=\"end\">\n    <![CDATA[\n\n"
        "      SIP/2.0 200 OK\n"
        "      [last_Via:]\n"
        "      [last_From:]\n"
        "      [last_To:];tag=[pid]reg[call_number]\n"
        "      [last_Call-ID:]\n"
        "      [last_CSeq:]\n"
        "      [last_Contact:]\n"
        "      Expires: 1800\n"
        "      Server: SERVER\n"
        "      Content-Length: 0\n\n    ]]>\n  </send>\n"
        "  <label id=\"subscribe\"/>\n"
        "  <send>\n    <![CDATA[\n\n"
        "      SIP/2.0 200 OK\n"
        "      [last_Via:]\n"
        "      [last_From:]\n"
        "      [last_To:];tag=[pid]sub[call_number]\n"
        "      [last_Call-ID:]\n"
        "      [last_CSeq:]\n"
        "      [last_Contact:]\n"
        "      [last_Expires:]\n"
        "      Content-Length: 0\n\n    ]]>\n  </send>\n"
        "  <label id=\"end\"/>";
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.server);
        const Ports ports;
        const std::string dir = dir_ + "/" + (c.own_pbx ? "pbx" : "other");
        std::filesystem::create_directories(dir);
        const std::string config = write_config(dir, ports, true);
        std::string answers = registrar;
        answers.replace(answers.find("SERVER"), 6, c.server);
        const std::string scenario = scenario_copy(
            dir, "transferee_delayed_blind.xml",
            {{"  <recv request=\"INVITE\" crlf=\"true\">",
              "  <recv request=\"REGISTER\" optional=\"true\" next=\"register\"/>\n"
              "  <recv request=\"SUBSCRIBE\" optional=\"true\" next=\"subscribe\"/>\n"
              "  <recv request=\"INVITE\" crlf=\"true\">"},
             {"<recv request=\"CANCEL\"/>", "<recv request=\"CANCEL\" timeout=\"5000\" ontimeout=\"busy\"/>"},
             {"  <label id=\"end\"/>", answers}});
        ChildProcess sipp(sipp_command(dir, ports, "-sf '" + scenario + "'", c.dialogs));
        ASSERT_TRUE(WaitUdpPortHeld(ports.sipp)) << ReadTextFile(dir + "/sipp.out");
        const std::string done = dir + "/done";
        auto host = start_host(dir, "init " + config + "\n"
                                    "await 0\n"
                                    "call 200\n"
                                    "await 6\n"
                                    "start-transfer 202\n"
                                    "await 5\n"
                                    "await 5\n"
                                    "complete-transfer\n"
                                    "wait-file " + done + "\n"
                                    "line-state 1\n"
                                    "close\n");
        EXPECT_EQ(sipp.Wait(), 0) << ReadTextFile(dir + "/sipp.out") << ReadTextFile(dir + "/sipp.log");
        std::ofstream(done) << "done\n";
        host->Wait();
        const std::vector<std::string> out = host->Lines();
        const std::string why = dump(out, dir);
        for (const std::string& line : out)
            EXPECT_EQ(line.find("missing"), std::string::npos) << why;
        EXPECT_TRUE(contains(out, "callback 0 result=0")) << why;
        EXPECT_TRUE(contains(out, "line-state 1 0")) << why;

        std::vector<std::string> lines;
        for (const std::string& message : sipp_received(dir))
            lines.push_back(first_line(message).substr(0, first_line(message).find(" SIP/2.0")));
        const auto first = [&](const std::string& start)
        {
            return std::find_if(lines.begin(), lines.end(),
                                [&](const std::string& line) { return line.rfind(start, 0) == 0; });
        };
        const auto refer_line = first("REFER ");
        ASSERT_NE(refer_line, lines.end()) << ReadTextFile(dir + "/sipp.log");
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& line) { return line.rfind("REFER ", 0) == 0; }),
                  1)
            << ::testing::PrintToString(lines);
        const auto cancel = first("CANCEL sip:202@");
        const std::string refer = received_starting(dir, "REFER ");
        const std::string refer_to = header_of(refer, "Refer-To");
        EXPECT_NE(refer_to.find("sip:202@127.0.0.1"), std::string::npos) << refer;
        EXPECT_EQ(header_of(refer, "Call-ID"), header_of(received_starting(dir, "INVITE sip:200@"), "Call-ID"))
            << refer;
        if (c.own_pbx)
        {
            EXPECT_EQ(cancel, lines.end()) << ::testing::PrintToString(lines);
            const std::string consult_id = header_of(received_starting(dir, "INVITE sip:202@"), "Call-ID").substr(1);
            EXPECT_NE(refer_to.find("?Replaces=" + uri_escaped(consult_id) + "%3Bto-tag%3D"), std::string::npos)
                << refer;
        }
        else
        {
            ASSERT_NE(cancel, lines.end()) << ::testing::PrintToString(lines);
            EXPECT_LT(cancel, refer_line) << ::testing::PrintToString(lines);
            EXPECT_EQ(refer_to.find("Replaces"), std::string::npos) << refer;
        }
    }
}

} // namespace

namespace
{

// Leaving a connected consult call with its line key does not complete
// the transfer (hanging up does): the consult call ends with its BYE, no
// REFER goes out, and the held call stays held (no longer marked as being
// transferred) until the engine closes.
TEST_F(Kph7Calls, TheConsultLinesKeyLeavesTheConsultCallWithoutTransferring)
{
    SipDatagrams first(ports_.engine_rtp), second(ports_.engine_rtp + 2);
    const std::string ports_file = dir_ + "/media-ports.csv";
    std::ofstream(ports_file) << "SEQUENTIAL\n" << first.Port() << "\n" << second.Port() << "\n";
    ChildProcess sipp(
        sipp_command(dir_, ports_,
                     (std::string("-sf ") + QV_CALL_SCENARIOS + "/conference_callees.xml -inf '") +
                         ports_file + "'",
                     2));
    ASSERT_TRUE(WaitUdpPortHeld(ports_.sipp)) << ReadTextFile(dir_ + "/sipp.out");
    auto host = start_host(dir_, "init " + config_ + "\n"
                                 "call 200\n"
                                 "await 6\n"
                                 "start-transfer 202\n"
                                 "await 6\n"
                                 "hook 2\n"
                                 "await 9\n"
                                 "line-state 1\n"
                                 "line-state 2\n"
                                 "close\n");
    EXPECT_EQ(sipp.Wait(), 0) << ReadTextFile(dir_ + "/sipp.out") << ReadTextFile(dir_ + "/sipp.log");
    host->Wait();
    const std::vector<std::string> out = host->Lines();
    const std::string why = dump(out, dir_);
    for (const std::string& line : out)
        EXPECT_EQ(line.find("missing"), std::string::npos) << why;
    EXPECT_TRUE(contains(out, "callback 9 line=2")) << why;
    EXPECT_TRUE(contains(out, "line-state 1 10")) << why; // held, no longer the transferred line (11)
    EXPECT_TRUE(contains(out, "line-state 2 0")) << why;

    std::vector<std::string> requests;
    for (const std::string& message : sipp_received(dir_))
        requests.push_back(first_line(message).substr(0, first_line(message).find(' ')) +
                           header_of(message, "Call-ID")); // "<method> <Call-ID>"
    const std::string held = header_of(received_starting(dir_, "INVITE sip:200@"), "Call-ID");
    const std::string consult = header_of(received_starting(dir_, "INVITE sip:202@"), "Call-ID");
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(), [](const std::string& r) { return r.rfind("REFER ", 0) == 0; }),
              0)
        << ::testing::PrintToString(requests);
    // The consult call's BYE came before the held call's (at the close).
    const auto consult_bye = std::find(requests.begin(), requests.end(), "BYE" + consult);
    ASSERT_NE(consult_bye, requests.end()) << ::testing::PrintToString(requests);
    EXPECT_LT(consult_bye, std::find(requests.begin(), requests.end(), "BYE" + held)) << ::testing::PrintToString(requests);
}

} // namespace

namespace
{

// Counts the G.711 frames of 20 ms that reach the socket, up to <wanted>
// (waiting at most 30 s).
int g711_frames(SipDatagrams& media, int wanted)
{
    int packets = 0;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (packets < wanted && std::chrono::steady_clock::now() < give_up)
        packets += media.Receive(500).size() == 12 + 160;
    return packets;
}

// The conference callees (conference_callees.xml) of which the one called
// as <hanging_up> sends BYE once the retrieve re-INVITE (the one with a
// real address) is acknowledged; every other callee waits for the
// engine's BYE. Returns the scenario's path.
std::string conference_callees_one_hangs_up(const std::string& dir, const Ports& ports,
                                            const std::string& hanging_up)
{
    const std::string bye =
        "<recv request=\"ACK\" next=\"retrieved\" test=\"retrieved\"/>\n"
        "  <nop next=\"talk\"/>\n"
        "  <label id=\"retrieved\"/>\n"
        "  <nop next=\"leave\" test=\"hanging_up\"/>\n"
        "  <nop next=\"talk\"/>\n"
        "  <label id=\"leave\"/>\n"
        "  <send retrans=\"500\">\n    <![CDATA[\n\n"
        "      BYE sip:7001@" + engine_address(ports) + " SIP/2.0\n"
        "      Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]\n"
        "      From: <[$callee][local_ip]:[local_port]>;tag=[pid]SIPpTag01[call_number]\n"
        "      To:[$engine]\n"
        "      Call-ID: [call_id]\n"
        "      CSeq: 10 BYE\n"
        "      Max-Forwards: 70\n"
        "      Content-Length: 0\n\n    ]]>\n  </send>\n"
        "  <recv response=\"200\"/>\n"
        "  <nop next=\"end\"/>";
    return scenario_copy(
        dir, "conference_callees.xml",
        {{"<recv request=\"INVITE\" crlf=\"true\"/>",
          "<recv request=\"INVITE\" crlf=\"true\">\n    <action>\n"
          "      <ereg regexp=\".*\" search_in=\"hdr\" header=\"From:\" check_it=\"true\" assign_to=\"engine\"/>\n"
          "      <ereg regexp=\"sip:[0-9]+@\" search_in=\"hdr\" header=\"To:\" check_it=\"true\" assign_to=\"callee\"/>\n"
          "      <ereg regexp=\"sip:" + hanging_up + "@\" search_in=\"hdr\" header=\"To:\" check_it=\"false\" "
          "assign_to=\"hanging_up\"/>\n"
          "    </action>\n  </recv>"},
         {"<recv request=\"INVITE\" optional=\"true\" next=\"reinvite\"/>",
          "<recv request=\"INVITE\" optional=\"true\" next=\"reinvite\">\n    <action>\n"
          "      <ereg regexp=\"c=IN IP4 127\\.0\\.0\\.1\" search_in=\"body\" check_it=\"false\" assign_to=\"retrieved\"/>\n"
          "    </action>\n  </recv>"},
         {"<recv request=\"ACK\" next=\"talk\"/>", bye},
         {"</scenario>", "<label id=\"end\"/>\n</scenario>"}});
}

// A conference callee that hangs up (its BYE right after the conference
// retrieved its call) leaves the other call as a plain call on the
// device: both lines report leaving the conference, the second line stays
// connected and its callee keeps receiving the engine's media.
TEST_F(Kph7Calls, AConferenceCalleeHangingUpLeavesTheOtherCallOnTheDevice)
{
    SipDatagrams first(ports_.engine_rtp), second(ports_.engine_rtp + 2);
    const std::string ports_file = dir_ + "/media-ports.csv";
    std::ofstream(ports_file) << "SEQUENTIAL\n" << first.Port() << "\n" << second.Port() << "\n";
    // The first callee hangs up once the conference retrieved its call.
    const std::string scenario = conference_callees_one_hangs_up(dir_, ports_, "201");
    ChildProcess sipp(sipp_command(dir_, ports_, "-sf '" + scenario + "' -inf '" + ports_file + "'", 2));
    ASSERT_TRUE(WaitUdpPortHeld(ports_.sipp)) << ReadTextFile(dir_ + "/sipp.out");
    const std::string done = dir_ + "/done";
    auto host = start_host(dir_, two_callee_conference(config_) +
                                 "await 9\n" // line 1 ended: a conference line is reset, no far-end tone
                                 "wait-file " + done + "\n"
                                 "line-state 1\n"
                                 "line-state 2\n"
                                 "hook 0\n"
                                 "await 9\n"
                                 "close\n");
    ASSERT_FALSE(host->WaitFor("callback 9 line=1").empty()) << dump(host->Lines(), dir_);
    // The second callee still gets the engine's packets, a frame each 20 ms.
    EXPECT_EQ(g711_frames(second, 25), 25);
    std::ofstream(done) << "done\n";

    EXPECT_EQ(sipp.Wait(), 0) << ReadTextFile(dir_ + "/sipp.out") << ReadTextFile(dir_ + "/sipp.log");
    host->Wait();
    const std::vector<std::string> out = host->Lines();
    const std::string why = dump(out, dir_);
    for (const std::string& line : out)
        EXPECT_EQ(line.find("missing"), std::string::npos) << why;
    for (const char* line : {"callback 18 line=1 conference=0", "callback 18 line=2 conference=0",
                             "line-state 1 0", "line-state 2 3", "callback 9 line=2"})
        EXPECT_TRUE(contains(out, line)) << line << "\n" << why;
}

} // namespace

namespace
{

// Three callees in a local conference: the engine calls 201 and 202,
// holding each, calls 203 and presses the conference key, which joins all
// three. The first callee hangs up once the conference retrieved its call:
// only its line leaves the conference, the other two stay in it and keep
// receiving media, and the speaker ends both calls.
TEST_F(Kph7Calls, OneOfThreeConferenceCalleesHangingUpKeepsTheConference)
{
    SipDatagrams first(ports_.engine_rtp), second(ports_.engine_rtp + 2), third(ports_.engine_rtp + 4);
    const std::string ports_file = dir_ + "/media-ports.csv";
    std::ofstream(ports_file) << "SEQUENTIAL\n" << first.Port() << "\n" << second.Port() << "\n" << third.Port() << "\n";
    const std::string scenario = conference_callees_one_hangs_up(dir_, ports_, "201");
    ChildProcess sipp(sipp_command(dir_, ports_, "-sf '" + scenario + "' -inf '" + ports_file + "'", 3));
    ASSERT_TRUE(WaitUdpPortHeld(ports_.sipp)) << ReadTextFile(dir_ + "/sipp.out");
    const std::string done = dir_ + "/done";
    auto host = start_host(dir_, "init " + config_ + "\n"
                                 "call 201\n"
                                 "await 6\n"
                                 "hold\n"
                                 "await 7\n"
                                 "call 202\n"
                                 "await 6\n"
                                 "hold\n"
                                 "await 7\n"
                                 "call 203\n"
                                 "await 6\n"
                                 "conference\n"
                                 "await 18\n"
                                 "await 18\n"
                                 "await 18\n"
                                 "await 9\n" // line 1 ended
                                 "wait-file " + done + "\n"
                                 "line-state 1\n"
                                 "line-state 2\n"
                                 "line-state 3\n"
                                 "hook 0\n"
                                 "await 9\n"
                                 "await 9\n"
                                 "close\n");
    ASSERT_FALSE(host->WaitFor("callback 9 line=1").empty()) << dump(host->Lines(), dir_);
    // The two callees left still get the engine's packets, a frame each 20 ms.
    for (SipDatagrams* callee : {&second, &third})
        EXPECT_EQ(g711_frames(*callee, 25), 25);
    std::ofstream(done) << "done\n";

    EXPECT_EQ(sipp.Wait(), 0) << ReadTextFile(dir_ + "/sipp.out") << ReadTextFile(dir_ + "/sipp.log");
    host->Wait();
    const std::vector<std::string> out = host->Lines();
    const std::string why = dump(out, dir_);
    for (const std::string& line : out)
        EXPECT_EQ(line.find("missing"), std::string::npos) << why;
    for (const char* line : {"callback 18 line=1 conference=1", "callback 18 line=2 conference=1",
                             "callback 18 line=3 conference=1", "callback 18 line=1 conference=0",
                             "line-state 1 0", "line-state 2 12", "line-state 3 12", "callback 9 line=2",
                             "callback 9 line=3"})
        EXPECT_TRUE(contains(out, line)) << line << "\n" << why;
    // Lines 2 and 3 leave the conference only when the speaker ends it.
    const auto hung_up = std::find(out.begin(), out.end(), "> hook 0");
    for (const char* line : {"callback 18 line=2 conference=0", "callback 18 line=3 conference=0"})
    {
        const auto left = std::find(out.begin(), out.end(), line);
        EXPECT_TRUE(left == out.end() || left > hung_up) << line << "\n" << why;
    }
}

// "im 201 hello" with sipp as the proxy: one MESSAGE to 201 at the proxy,
// plain text of "hello", a line feed and a zero octet, and no Contact.
TEST_F(Kph7Calls, AnInstantMessageGoesToTheProxyAsPlainText)
{
    ChildProcess sipp(sipp_command(
        dir_, ports_, std::string("-sf ") + QV_CALL_SCENARIOS + "/message_answered.xml"));
    ASSERT_TRUE(WaitUdpPortHeld(ports_.sipp)) << ReadTextFile(dir_ + "/sipp.out");
    const std::string sipp_port = std::to_string(ports_.sipp);
    TsharkCapture wire({"udp dst port " + sipp_port,
                        "-d udp.port==" + sipp_port + ",sip -Y 'sip.Method == \"MESSAGE\"'",
                        "-e frame.number -e sip.r-uri -e sip.Content-Type -e sip.Content-Length -e sip.Contact"
                        " -e udp.payload",
                        '|'},
                       20, 40);
    auto host = start_host(dir_, "init " + config_ + "\n"
                                 "im 201 hello\n"
                                 "pause 1500\n"
                                 "close\n");
    EXPECT_EQ(sipp.Wait(), 0) << ReadTextFile(dir_ + "/sipp.out");
    host->Wait();
    const std::string message = received_starting(dir_, "MESSAGE ");
    ASSERT_FALSE(message.empty()) << ReadTextFile(dir_ + "/sipp.log");
    EXPECT_EQ(first_line(message), "MESSAGE sip:201@127.0.0.1:" + std::to_string(ports_.sipp) + " SIP/2.0");
    EXPECT_NE(message.find("Content-Type: text/plain"), std::string::npos) << message;
    EXPECT_NE(message.find("Content-Length: 7"), std::string::npos) << message;
    EXPECT_EQ(message.find("Contact:"), std::string::npos) << message;
    EXPECT_NE(message.find("hello"), std::string::npos) << message;

    if (!wire.Capturing())
        GTEST_SKIP() << "tshark cannot capture on lo here: the MESSAGE on the wire went unchecked";
    wire.Stop();
    const auto rows = wire.Rows();
    ASSERT_EQ(rows.size(), 1u) << "one MESSAGE, not retransmitted";
    const auto& row = rows[0];
    ASSERT_EQ(row.size(), 6u);
    EXPECT_EQ(row[1], "sip:201@127.0.0.1:" + sipp_port);
    EXPECT_EQ(row[2], "text/plain");
    EXPECT_EQ(row[3], "7");
    EXPECT_EQ(row[4], "") << "no Contact";
    // The body after the header's blank line: "hello", a line feed and a
    // zero octet.
    const std::string& payload = row[5];
    const size_t blank = payload.find("0d0a0d0a");
    ASSERT_NE(blank, std::string::npos) << payload;
    EXPECT_EQ(payload.substr(blank + 8), "68656c6c6f0a00") << payload;
}

// The outcome of a message by the proxy's answers: one outcome event to
// the user-interface manager, which the engine's log shows (the client
// program is not told), and the SIP layer's warning when the message was
// not delivered. 200 and a relay's 202 deliver it, a 180 before 486
// leaves it pending until the 486, and a proxy that never answers loses
// it once the retransmissions are spent.
struct MessageOutcome
{
    const char* name;
    const char* scenario;
    const char* failure; // the SIP layer's warning; null: delivered
    bool silent;
};

const MessageOutcome kMessageOutcomes[] = {
    {"Answered", "message_answered.xml", nullptr, false},
    {"Relayed", "message_relayed.xml", nullptr, false},
    {"RingingThenRefused", "message_ringing_refused.xml", "IM couldn't be delivered to 201[", false},
    {"Unanswered", "message_unanswered.xml", "IM couldn't be delivered to 201[", true},
};

class Kph7MessageOutcomes : public Kph7Calls, public ::testing::WithParamInterface<MessageOutcome>
{
};

TEST_P(Kph7MessageOutcomes, EndTheMessageOnce)
{
    const MessageOutcome& c = GetParam();
    // Three sends (3.5 s) before the engine gives a silent proxy up.
    std::ofstream(config_, std::ios::app) << "SIP_NON_INVITE_RETRANS=3\n";
    const std::string command = sipp_command(
        dir_, ports_, std::string(std::string("-sf ") + QV_CALL_SCENARIOS + "/") + c.scenario);
    std::unique_ptr<ChildProcess> sipp;
    std::unique_ptr<UdpPeerProcess> silent;
    if (c.silent)
    {
        // Stopped by its process number: the shell becomes sipp.
        std::string exec = command;
        exec.replace(exec.find("&& sipp "), 8, "&& exec sipp ");
        silent = std::make_unique<UdpPeerProcess>(std::vector<std::string>{"sh", "-c", exec}, ports_.sipp);
    }
    else
        sipp = std::make_unique<ChildProcess>(command);
    ASSERT_TRUE(WaitUdpPortHeld(ports_.sipp)) << ReadTextFile(dir_ + "/sipp.out");

    const std::string go_on = dir_ + "/outcome-seen";
    auto host = start_host(dir_, "init " + config_ + "\n"
                                 "im 201 hello\n"
                                 "wait-file " + go_on + "\n"
                                 "close\n");
    const std::string log_path = dir_ + "/host.log";
    const auto outcomes = [&] {
        const std::string log = ReadTextFile(log_path);
        size_t count = 0;
        const std::string event = "Got event: IMsgEvent : Unknown";
        for (size_t at = log.find(event); at != std::string::npos; at = log.find(event, at + 1))
            ++count;
        return count;
    };
    EXPECT_TRUE(Eventually([&] { return outcomes() > 0; }, 60)) << ReadTextFile(log_path);
    std::ofstream(go_on) << "go\n";
    host->Wait();
    if (sipp)
    {
        EXPECT_EQ(sipp->Wait(), 0) << ReadTextFile(dir_ + "/sipp.out");
    }
    if (silent)
        silent->Stop();

    const std::string log = ReadTextFile(log_path);
    EXPECT_EQ(outcomes(), 1u) << log;
    if (c.failure)
    {
        EXPECT_NE(log.find(c.failure), std::string::npos) << log;
        EXPECT_NE(log.find(c.silent ? "]: Timeout" : "]: Response 486"), std::string::npos) << log;
    }
    else
        EXPECT_EQ(log.find("IM couldn't be delivered"), std::string::npos) << log;
    size_t sent = 0;
    for (const std::string& message : sipp_received(dir_))
        sent += first_line(message).rfind("MESSAGE ", 0) == 0;
    EXPECT_EQ(sent, c.silent ? 3u : 1u) << ReadTextFile(dir_ + "/sipp.log");
}

INSTANTIATE_TEST_SUITE_P(Kph7Calls, Kph7MessageOutcomes, ::testing::ValuesIn(kMessageOutcomes),
                         [](const ::testing::TestParamInfo<MessageOutcome>& info) {
                             return std::string(info.param.name);
                         });

} // namespace

namespace
{

// dnsmasq on loopback with nothing but the proxy's SRV records: pbx.test's
// first target (priority 10) on 127.0.0.2, its second (priority 20) on
// 127.0.0.3, each with a port of its own.
std::unique_ptr<UdpPeerProcess> start_srv_server(unsigned port, unsigned first, unsigned second)
{
    std::vector<std::string> arguments = {
        "dnsmasq", "--no-daemon", "--conf-file=/dev/null", "--port=" + std::to_string(port),
        "--listen-address=127.0.0.1", "--bind-interfaces", "--no-resolv", "--no-hosts", "--pid-file=",
        "--local=/test/",
        "--srv-host=_sip._udp.pbx.test,second.pbx.test," + std::to_string(second) + ",20,0",
        "--srv-host=_sip._udp.pbx.test,first.pbx.test," + std::to_string(first) + ",10,0",
        "--host-record=first.pbx.test,127.0.0.2", "--host-record=second.pbx.test,127.0.0.3"};
    // As root dnsmasq would drop to "nobody"; as anyone else it stays.
    if (getuid() == 0)
        arguments.push_back("--user=root");
    return std::make_unique<UdpPeerProcess>(arguments, port);
}

// sipp on the scenario at address:port, its trace in dir.
std::string registrar_command(const std::string& dir, const std::string& scenario, const std::string& address,
                              unsigned port)
{
    return "cd '" + dir + "' && exec sipp -sf '" + scenario + "' -i " + address + " -p " + std::to_string(port) +
           " -mp " + std::to_string(FreeUdpPorts(2)) +
           " -m 1 -nostdin -recv_timeout 30000 -timeout 90 -trace_msg -message_file sipp.log > sipp.out 2>&1";
}

std::vector<std::string> received_registers(const std::string& dir)
{
    std::vector<std::string> registers;
    for (const std::string& message : sipp_received(dir))
        if (first_line(message).rfind("REGISTER ", 0) == 0)
            registers.push_back(message);
    return registers;
}

// The proxy named by a host name (from the configuration download) whose
// SRV records give two targets: the engine's start-up registers at the first, which takes the REGISTER and
// never answers, gives up on it once its retransmissions are spent, and
// registers at the second. Only then is the start-up complete.
TEST_F(Kph7Calls, ASilentFirstSrvTargetIsLeftForTheSecond)
{
    for (const char* program : {"dnsmasq", "in.tftpd"})
        if (!ProgramInstalled(program))
            GTEST_SKIP() << program << " is not installed";
    const unsigned dns_port = FreeUdpPorts(1);
    const unsigned first_port = FreeUdpPorts(1);
    const unsigned second_port = FreeUdpPorts(1);
    const std::unique_ptr<UdpPeerProcess> dns = start_srv_server(dns_port, first_port, second_port);
    ASSERT_TRUE(dns->Up()) << "dnsmasq did not start";

    const std::string silent_dir = dir_ + "/silent";
    const std::string accepting_dir = dir_ + "/accepting";
    std::filesystem::create_directories(silent_dir);
    std::filesystem::create_directories(accepting_dir);
    UdpPeerProcess silent(
        {"sh", "-c",
         registrar_command(silent_dir, std::string(QV_CALL_SCENARIOS) + "/registrar_silent.xml",
                           "127.0.0.2", first_port)},
        first_port);
    ASSERT_TRUE(silent.Up()) << ReadTextFile(silent_dir + "/sipp.out");
    ChildProcess accepting(registrar_command(
        accepting_dir, std::string(QV_CALL_SCENARIOS) + "/registrar_accepting.xml", "127.0.0.3",
        second_port));
    ASSERT_TRUE(WaitUdpPortHeld(second_port)) << ReadTextFile(accepting_dir + "/sipp.out");

    // The proxy comes by name from the configuration download (a name in
    // the local file is taken as it stands); three sends of a REGISTER
    // (3.5 s) before the engine gives up on it.
    const std::string served = dir_ + "/served";
    std::filesystem::create_directories(served);
    std::ofstream(served + "/KIPB_common.cfg") << "[SIP_CONFIG]\nPROXY_ADDR=pbx.test\nPROXY_PORT=5062\n"
                                                  "DNS_LOOKUP=Yes\nREGISTER_W_PROXY=Yes\nSIP_NON_INVITE_RETRANS=3\n";
    chmod((served + "/KIPB_common.cfg").c_str(), 0644); // tftpd-hpa serves what everybody may read
    const unsigned tftp_port = FreeUdpPorts(1);
    const passwd* user = getpwuid(getuid());
    UdpPeerProcess tftpd({"in.tftpd", "-L", "-a", "127.0.0.1:" + std::to_string(tftp_port), "-s", "-u",
                          user ? user->pw_name : "root", served},
                         tftp_port);
    ASSERT_TRUE(tftpd.Up()) << "in.tftpd did not start";
    std::ofstream(config_) << "[NET_CONFIG]\nIP_ADDR=127.0.0.1\nUSE_DHCP=No\nTFTP_SERVER_ADDR=127.0.0.1\n"
                           << "[SIP_CONFIG]\nDEVICE_ID=7001\nDISPLAY_NAME=Engine\n"
                           << "PHONE_SIP_PORT=" << ports_.engine_sip << "\n"
                           << "RTP_START_PORT=" << ports_.engine_rtp << "\n"
                           << "PROXY_ADDR=127.0.0.1\nREGISTER_W_PROXY=No\nBACKUP_PROXY_ADDR=\n";
    setenv("QV_DNS_SERVER", ("127.0.0.1:" + std::to_string(dns_port)).c_str(), 1);
    setenv("QV_KPH7_TFTP_PORT", std::to_string(tftp_port).c_str(), 1);
    auto host = start_host(dir_, "init " + config_ + "\n"
                                 "await 0\n"
                                 "await 0\n"
                                 "close\n");
    unsetenv("QV_KPH7_TFTP_PORT");
    unsetenv("QV_DNS_SERVER");
    EXPECT_FALSE(host->WaitFor("callback 0 result=0", 60).empty()) << dump(host->Lines(), dir_);
    host->Wait();
    EXPECT_EQ(accepting.Wait(), 0) << ReadTextFile(accepting_dir + "/sipp.out");
    silent.Stop();

    const std::vector<std::string> out = host->Lines();
    const std::string why = dump(out, dir_);
    std::vector<std::string> results;
    for (const std::string& line : out)
        if (line.rfind("callback 0 ", 0) == 0)
            results.push_back(line);
    ASSERT_EQ(results.size(), 2u) << why;
    EXPECT_NE(results[0], "callback 0 result=0") << why;
    EXPECT_EQ(results[1], "callback 0 result=0") << why;

    const std::vector<std::string> unanswered = received_registers(silent_dir);
    ASSERT_FALSE(unanswered.empty()) << ReadTextFile(silent_dir + "/sipp.log");
    EXPECT_NE(unanswered[0].find("Expires: "), std::string::npos) << unanswered[0];
    // The registration, and the un-registration at close.
    const std::vector<std::string> answered = received_registers(accepting_dir);
    ASSERT_EQ(answered.size(), 2u) << ReadTextFile(accepting_dir + "/sipp.log");

    const std::string log = ReadTextFile(dir_ + "/host.log");
    const size_t tried_first = log.find("Trying to register at 127.0.0.2:" + std::to_string(first_port) + " ");
    const size_t tried_second = log.find("Trying to register at 127.0.0.3:" + std::to_string(second_port) + " ");
    ASSERT_NE(tried_first, std::string::npos) << log;
    ASSERT_NE(tried_second, std::string::npos) << log;
    EXPECT_LT(tried_first, tried_second) << log;
    EXPECT_NE(log.find("Registration passed [Primary]"), std::string::npos) << log;
}

} // namespace

namespace
{

// Pages: the page server (127.0.0.5 here) streams PCMU of a 1 kHz tone to
// the pager port, which the test moves; the handset's playback is ALSA's
// file plugin over the null device.
class Kph7Pages : public Kph7Calls
{
protected:
    void SetUp() override
    {
        Kph7Calls::SetUp();
        if (IsSkipped())
            return;
        // sipp's media takes the two ports after its own pair as well.
        FreeUdpPorts(2);
        pager_port_ = FreeUdpPorts(2);
        playback_ = dir_ + "/playback.raw";
        alsa_ = dir_ + "/alsa-file.conf";
        std::ofstream(alsa_) << "</usr/share/alsa/alsa.conf>\n"
                                "pcm.!default { type file slave.pcm \"null\" file \""
                             << playback_ << "\" format \"raw\" }\n";
        setenv("QV_KPH7_PAGER_PORT", std::to_string(pager_port_).c_str(), 1);
    }
    void TearDown() override { unsetenv("QV_KPH7_PAGER_PORT"); }

    // The engine behind sipp as the registrar (or with nothing to
    // register), the page server given, in the page mode.
    void WriteConfig(bool register_with_proxy, int page_mode)
    {
        config_ = write_config(dir_, ports_, register_with_proxy);
        std::ofstream(config_, std::ios::app) << "PAGE_SERVER_ADDR=127.0.0.5\nPAGE_MODE=" << page_mode << "\n";
    }

    // Two seconds of the tone from the address to the pager port, 20 ms a
    // packet, then nothing.
    void Page(in_addr_t from)
    {
        SipDatagrams sender(pager_port_, from);
        std::string packet(12 + 160, '\0');
        packet[0] = '\x80';
        packet[11] = 0x77;
        for (int i = 0; i < 100; ++i)
        {
            packet[2] = static_cast<char>(i >> 8);
            packet[3] = static_cast<char>(i);
            const uint32_t timestamp = 160u * static_cast<uint32_t>(i);
            packet[4] = static_cast<char>(timestamp >> 24);
            packet[5] = static_cast<char>(timestamp >> 16);
            packet[6] = static_cast<char>(timestamp >> 8);
            packet[7] = static_cast<char>(timestamp);
            for (int n = 0; n < 160; ++n)
                packet[12 + n] = static_cast<char>(ulaw_of(8000 * std::sin(2 * M_PI * 1000 * (160 * i + n) / 8000.0)));
            ASSERT_TRUE(sender.Send(packet));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // The 20 ms frames of the playback that carry the 1 kHz tone.
    size_t TonedFramesPlayed() { return played_tone_frames(ReadTextFile(playback_), 20); }

    static unsigned char ulaw_of(double value)
    {
        int sample = static_cast<int>(value);
        const int sign = sample < 0 ? 0x80 : 0;
        if (sample < 0)
            sample = -sample;
        sample = std::min(sample, 32635) + 0x84;
        int exponent = 7;
        for (int mask = 0x4000; (sample & mask) == 0 && exponent > 0; mask >>= 1)
            --exponent;
        const int mantissa = (sample >> (exponent + 3)) & 0x0F;
        return static_cast<unsigned char>(~(sign | (exponent << 4) | mantissa));
    }

    // The PBX's registrar, until the test ends.
    std::unique_ptr<UdpPeerProcess> StartPbx()
    {
        std::string command = sipp_command(
            dir_, ports_, std::string("-sf ") + QV_CALL_SCENARIOS + "/registrar_pbx.xml");
        command.replace(command.find("&& sipp "), 8, "&& exec sipp ");
        return std::make_unique<UdpPeerProcess>(std::vector<std::string>{"sh", "-c", command}, ports_.sipp);
    }

    std::string Log() { return ReadTextFile(dir_ + "/host.log"); }

    unsigned pager_port_ = 0;
    std::string playback_;
    std::string alsa_;
};

// Behind the system's own PBX: a stranger's stream plays nothing; the page
// server's plays the tone, and its end gives the handset back.
TEST_F(Kph7Pages, ThePageServersStreamIsPlayedAndAStrangersIsNot)
{
    WriteConfig(true, 0);
    const auto pbx = StartPbx();
    ASSERT_TRUE(pbx->Up()) << ReadTextFile(dir_ + "/sipp.out");
    const std::string go_on = dir_ + "/paged";
    auto host = start_host(dir_, "init " + config_ + "\nwait-file " + go_on + "\nclose\n", alsa_);
    ASSERT_FALSE(host->WaitFor("callback 0 result=0").empty()) << dump(host->Lines(), dir_);
    // The answer's Server header set the registrar's kind before its result
    // was recorded.

    Page(0x7F000006); // 127.0.0.6
    EXPECT_EQ(TonedFramesPlayed(), 0u);
    EXPECT_EQ(Log().find("Paging started."), std::string::npos) << Log();

    Page(0x7F000005);
    EXPECT_TRUE(Eventually([&] { return Log().find("Paging stopped.") != std::string::npos; }, 30)) << Log();
    std::ofstream(go_on) << "go\n";
    host->Wait();
    const std::string log = Log();
    EXPECT_NE(log.find("Paging started."), std::string::npos) << log;
    EXPECT_EQ(log.find("Ignoring paging"), std::string::npos) << log;
    // Not every frame: the device takes what its period finds.
    EXPECT_GE(TonedFramesPlayed(), 20u) << "of the page's 100";
}

// Every page is ignored while the registrar is not the system's own PBX:
// before any REGISTER answer (nothing to register here), and behind a
// registrar whose answer names no PBX.
TEST_F(Kph7Pages, PagesAreIgnoredUnlessThePbxIsTheRegistrar)
{
    for (const bool registering : {false, true})
    {
        SCOPED_TRACE(registering ? "another registrar" : "no registrar");
        std::filesystem::remove(playback_);
        std::filesystem::remove(dir_ + "/host.log");
        WriteConfig(registering, 0);
        std::unique_ptr<ChildProcess> registrar;
        if (registering)
        {
            registrar = std::make_unique<ChildProcess>(
                sipp_command(dir_, ports_,
                             std::string("-sf ") + QV_CALL_SCENARIOS + "/registrar_accepting.xml"));
            ASSERT_TRUE(WaitUdpPortHeld(ports_.sipp)) << ReadTextFile(dir_ + "/sipp.out");
        }
        const std::string go_on = dir_ + "/paged";
        std::filesystem::remove(go_on);
        auto host = start_host(dir_, "init " + config_ + "\nwait-file " + go_on + "\nclose\n", alsa_);
        ASSERT_FALSE(host->WaitFor(registering ? "callback 0 result=0" : "init ").empty())
            << dump(host->Lines(), dir_);
        Page(0x7F000005);
        EXPECT_TRUE(Eventually(
            [&] { return Log().find("Ignoring paging... Not qv9000...") != std::string::npos; }, 30))
            << Log();
        std::ofstream(go_on) << "go\n";
        host->Wait();
        if (registrar)
        {
            EXPECT_EQ(registrar->Wait(), 0) << ReadTextFile(dir_ + "/sipp.out");
        }
        EXPECT_EQ(TonedFramesPlayed(), 0u);
        EXPECT_EQ(Log().find("Paging started."), std::string::npos) << Log();
    }
}

} // namespace

namespace
{

// The engine behind a full cone that maps its SIP port to 127.0.0.9:40000
// (stun_peer as the STUN server): the start-up reports the STUN service up,
// the REGISTER's Contact carries the mapped address, and the SIP socket's
// binding is kept alive with a Binding Request from the SIP port every
// 10 s, whose answers the SIP socket drops (the registration goes on).
TEST_F(Kph7Calls, BehindAConeTheRegisterCarriesTheMappedAddressAndTheBindingIsKeptAlive)
{
    // The engine's discovery runs from port 3478, as the STUN service's own
    // tests do.
    ASSERT_TRUE(ClaimUdpPortWaiting(3478)) << "another test process kept the discovery port";
    const unsigned stun_port = FreeUdpPorts(2);
    const std::string journal = dir_ + "/stun.journal";
    std::ofstream(journal).close();
    UdpPeerProcess stun({QV_STUN_PEER_PROGRAM, "cone", std::to_string(stun_port), journal, "127.0.0.9", "40000"},
                        stun_port);
    ASSERT_TRUE(stun.Up()) << "stun_peer did not start";
    config_ = write_config(dir_, ports_, true);
    {
        std::string text = ReadTextFile(config_);
        const std::string net = "[NET_CONFIG]\n";
        text.insert(text.find(net) + net.size(),
                    "STUN_SERVER=127.0.0.2\nSTUN_SERVER_PORT=" + std::to_string(stun_port) + "\n");
        std::ofstream(config_) << text;
    }
    ChildProcess registrar(sipp_command(
        dir_, ports_, std::string("-sf ") + QV_CALL_SCENARIOS + "/registrar_accepting.xml"));
    ASSERT_TRUE(WaitUdpPortHeld(ports_.sipp)) << ReadTextFile(dir_ + "/sipp.out");
    const std::string go_on = dir_ + "/kept";
    auto host = start_host(dir_, "init " + config_ + "\nwait-file " + go_on + "\nclose\n");
    EXPECT_FALSE(host->WaitFor("callback 0 result=0", 60).empty()) << dump(host->Lines(), dir_);

    // Requests from the SIP port, retransmissions counted once: the SIP
    // address's binding, the SIP socket's, then a refresh 10 s later.
    const std::string sip_source = "127.0.0.1:" + std::to_string(ports_.engine_sip);
    const auto from_sip_port = [&] {
        std::set<std::string> transactions;
        std::istringstream lines(ReadTextFile(journal));
        for (std::string socket, source, flags, id; lines >> socket >> source >> flags >> id;)
            if (source == sip_source)
                transactions.insert(id);
        return transactions.size();
    };
    EXPECT_TRUE(Eventually([&] { return from_sip_port() >= 3; }, 40)) << ReadTextFile(journal);
    std::ofstream(go_on) << "go\n";
    host->Wait();
    EXPECT_EQ(registrar.Wait(), 0) << ReadTextFile(dir_ + "/sipp.out");
    stun.Stop();

    const std::string register_request = received_starting(dir_, "REGISTER ");
    ASSERT_FALSE(register_request.empty()) << ReadTextFile(dir_ + "/sipp.log");
    // The Contact advertises the mapping; the Via's sent-by stays the local
    // transport address.
    EXPECT_NE(register_request.find("Contact: 7001 <sip:7001@127.0.0.9:40000>"), std::string::npos)
        << register_request;
    EXPECT_NE(register_request.find("Via: SIP/2.0/UDP 127.0.0.1:" + std::to_string(ports_.engine_sip) + ";"),
              std::string::npos)
        << register_request;
    const std::string log = ReadTextFile(dir_ + "/host.log");
    EXPECT_NE(log.find("reason=Stun_up"), std::string::npos) << log;
}

// With a STUN server and nothing to register, the start-up's verdict comes
// once the SIP port is bound: sipp's caller, started the moment init
// returns and sending its INVITE once (no retransmission), is answered.
// Behind a cone the STUN service is up; behind a symmetric NAT it stays
// busy for good, which holds no verdict back.
TEST_F(Kph7Calls, ACallerRightAfterTheVerdictOfAStartWithStunIsAnswered)
{
    ASSERT_TRUE(ClaimUdpPortWaiting(3478)) << "another test process kept the discovery port";
    for (const char* behaviour : {"cone", "symmetric"})
    {
        SCOPED_TRACE(behaviour);
        const std::string dir = dir_ + "/" + behaviour;
        std::filesystem::create_directories(dir);
        const Ports ports;
        const unsigned stun_port = FreeUdpPorts(2);
        UdpPeerProcess stun({QV_STUN_PEER_PROGRAM, behaviour, std::to_string(stun_port), dir + "/stun.journal",
                             "127.0.0.9", "40000"},
                            stun_port);
        ASSERT_TRUE(stun.Up()) << "stun_peer did not start";
        const std::string config = write_config(dir, ports);
        {
            std::string text = ReadTextFile(config);
            const std::string net = "[NET_CONFIG]\n";
            text.insert(text.find(net) + net.size(),
                        "STUN_SERVER=127.0.0.2\nSTUN_SERVER_PORT=" + std::to_string(stun_port) + "\n");
            std::ofstream(config) << text;
        }
        auto host = start_host(dir, "init " + config + "\n"
                                    "await 16\n"
                                    "hook 1\n"
                                    "await 10\n"
                                    "close\n");
        // Beyond the verdict's own limit of 90 s.
        const std::string verdict = host->WaitForStart("init ", 100);
        ASSERT_EQ(verdict, "init 1") << dump(host->Lines(), dir);
        ChildProcess sipp(sipp_command(dir, ports, "-sn uac -nr " + engine_address(ports) + " -s 7001"));
        EXPECT_EQ(sipp.Wait(), 0) << ReadTextFile(dir + "/sipp.out");
        expect_sipps_call_taken(*host, dir);
        EXPECT_TRUE(contains(host->Lines(), "callback 0 result=3")) << dump(host->Lines(), dir);
        stun.Stop();
    }
}

} // namespace

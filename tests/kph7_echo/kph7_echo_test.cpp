// The echo canceller end to end: kph7host calls sipp's callee, which plays
// a known far end (noise bursts shaped like speech) as G.711. The engine
// plays it on a loopback sound device whose microphone hears the
// loudspeaker through a synthesised room (QV_AUDIO_ROOM), so the far end's
// echo goes back to sipp in the engine's RTP. tshark reads that RTP with
// the canceller on and off and the test prints how much less of the far
// end it carries with it on.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Aec_Test_Signals.h"
#include "ChildProcess.h"
#include "FreePorts.h"
#include "ReadTextFile.h"
#include "TsharkCapture.h"
#include "UdpPortHeld.h"

namespace echo_e2e
{

constexpr int kFarSeconds = 12;
// The room behind the loopback: the sound device's own delays (two
// chunks of playback ahead, a frame of capture) come before it.
constexpr const char* kRoom = "0:40:-6";

std::string work_dir(const std::string& name)
{
    const char* tmp = getenv("QV_TEST_TMP");
    const std::filesystem::path dir =
        std::filesystem::path(tmp && *tmp ? tmp : "/tmp") / ("kph7_echo." + std::to_string(getpid())) / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

unsigned char linear_to_ulaw(int16_t sample)
{
    constexpr int kBias = 0x84;
    int value = sample;
    int sign = 0;
    if (value < 0)
    {
        value = -value;
        sign = 0x80;
    }
    value = std::min(value, 32635) + kBias;
    int exponent = 7;
    for (int mask = 0x4000; (value & mask) == 0 && exponent > 0; mask >>= 1)
        --exponent;
    const int mantissa = (value >> (exponent + 3)) & 0x0F;
    return static_cast<unsigned char>(~(sign | (exponent << 4) | mantissa));
}

int16_t ulaw_to_linear(unsigned char code)
{
    code = static_cast<unsigned char>(~code);
    const int sign = code & 0x80;
    const int exponent = (code >> 4) & 0x07;
    const int mantissa = code & 0x0F;
    const int magnitude = (((mantissa << 3) + 0x84) << exponent) - 0x84;
    return static_cast<int16_t>(sign ? -magnitude : magnitude);
}

void put16(std::vector<unsigned char>& v, uint16_t x)
{
    v.push_back(static_cast<unsigned char>(x >> 8));
    v.push_back(static_cast<unsigned char>(x));
}
void put32(std::vector<unsigned char>& v, uint32_t x)
{
    put16(v, static_cast<uint16_t>(x >> 16));
    put16(v, static_cast<uint16_t>(x));
}
void put32_le(std::ofstream& out, uint32_t x)
{
    const unsigned char b[4] = {static_cast<unsigned char>(x), static_cast<unsigned char>(x >> 8),
                                static_cast<unsigned char>(x >> 16), static_cast<unsigned char>(x >> 24)};
    out.write(reinterpret_cast<const char*>(b), 4);
}

// The far end as a capture of PCMU RTP packets 20 ms apart (Ethernet,
// IPv4, UDP), which sipp plays to the engine.
void write_far_end_pcap(const std::string& path)
{
    std::ofstream out(path, std::ios::binary);
    put32_le(out, 0xA1B2C3D4);
    const unsigned char version[4] = {2, 0, 4, 0};
    out.write(reinterpret_cast<const char*>(version), 4);
    put32_le(out, 0);
    put32_le(out, 0);
    put32_le(out, 65535);
    put32_le(out, 1);   // Ethernet
    aec_test::Talker talker(12345, 0.18);
    for (int packet = 0; packet < kFarSeconds * 50; ++packet)
    {
        std::vector<unsigned char> rtp = {0x80, 0x00};
        put16(rtp, static_cast<uint16_t>(packet));
        put32(rtp, static_cast<uint32_t>(packet * 160));
        put32(rtp, 0x0FA2E0D1);
        for (int i = 0; i < 160; ++i)
            rtp.push_back(linear_to_ulaw(aec_test::to_sample(talker.Next())));
        std::vector<unsigned char> frame(12, 0);   // MAC addresses
        put16(frame, 0x0800);
        std::vector<unsigned char> ip = {0x45, 0};
        put16(ip, static_cast<uint16_t>(20 + 8 + rtp.size()));
        put32(ip, 0);
        ip.push_back(64);
        ip.push_back(17);
        put16(ip, 0);
        put32(ip, 0x7F000001);
        put32(ip, 0x7F000001);
        std::vector<unsigned char> udp;
        put16(udp, 6000);
        put16(udp, 6002);
        put16(udp, static_cast<uint16_t>(8 + rtp.size()));
        put16(udp, 0);
        frame.insert(frame.end(), ip.begin(), ip.end());
        frame.insert(frame.end(), udp.begin(), udp.end());
        frame.insert(frame.end(), rtp.begin(), rtp.end());
        const uint32_t usec = static_cast<uint32_t>(packet) * 20000;
        put32_le(out, usec / 1000000);
        put32_le(out, usec % 1000000);
        put32_le(out, static_cast<uint32_t>(frame.size()));
        put32_le(out, static_cast<uint32_t>(frame.size()));
        out.write(reinterpret_cast<const char*>(frame.data()), static_cast<std::streamsize>(frame.size()));
    }
}

struct Ports
{
    unsigned engine_sip = FreeUdpPorts(1);
    unsigned engine_rtp = FreeUdpPorts(8);
    unsigned sipp = FreeUdpPorts(1);
    unsigned sipp_media = FreeUdpPorts(2);
};

struct CallResult
{
    bool captured = false;
    std::vector<int16_t> sent;   // what the engine sent, in order
    // The audio thread fell behind and caught up with several frames at
    // once: the playback then runs that much further ahead of the device.
    bool stalled = false;
    std::string why;
};

// One call with the canceller on or off: the engine's RTP to sipp.
CallResult call(bool aec)
{
    CallResult result;
    const std::string dir = work_dir(aec ? "aec_on" : "aec_off");
    Ports ports;
    std::ofstream(dir + "/kph7.cfg") << "[NET_CONFIG]\nIP_ADDR=127.0.0.1\n"
                                     << "[SIP_CONFIG]\nDEVICE_ID=7001\nDISPLAY_NAME=Engine\n"
                                     << "PHONE_SIP_PORT=" << ports.engine_sip << "\n"
                                     << "RTP_START_PORT=" << ports.engine_rtp << "\n"
                                     << "PROXY_ADDR=127.0.0.1\nPROXY_PORT=" << ports.sipp << "\n"
                                     << "REGISTER_W_PROXY=No\nBACKUP_PROXY_ADDR=\n";
    write_far_end_pcap(dir + "/far_end.pcap");
    ChildProcess sipp(
        "cd '" + dir + (std::string("' && sipp -sf '") + QV_ECHO_SCENARIO + "' -i 127.0.0.1 -p ") +
        std::to_string(ports.sipp) + " -mp " + std::to_string(ports.sipp_media) +
        " -m 1 -nostdin -recv_timeout 60000 -timeout 90 -trace_msg -message_file sipp.log"
        " > sipp.out 2>&1");
    if (!WaitUdpPortHeld(ports.sipp))
    {
        result.why = ReadTextFile(dir + "/sipp.out");
        return result;
    }
    TsharkCapture capture({"udp and dst port " + std::to_string(ports.sipp_media),
                           "-d udp.port==" + std::to_string(ports.sipp_media) + ",rtp -E occurrence=f",
                           "-e rtp.p_type -e rtp.payload"},
                          2000, 60);
    if (!capture.Capturing())
        return result;
    std::ofstream(dir + "/host.script") << "init " << dir << "/kph7.cfg" << (aec ? " aec" : "") << "\n"
                                        << "call 201\n"
                                           "await 6\n"
                                        << "pause " << (kFarSeconds - 1) * 1000 << "\n"
                                        << "hook 1\n"
                                           "await 9\n"
                                           "close\n";
    ChildProcess host(std::string("QV_AUDIO_ROOM=") + kRoom +
                      (std::string(" '") + QV_KPH7HOST_PROGRAM + "' '" + QV_KPH7_LIBRARY + "' '") +
                      dir + "/host.script' 2> '" + dir + "/host.log'");
    host.Wait();
    sipp.Wait();
    capture.Stop();
    for (const auto& row : capture.Rows())
    {
        if (row.size() < 2 || row[0] != "0")
            continue;
        const std::string& hex = row[1];
        std::vector<unsigned char> bytes;
        for (size_t i = 0; i + 1 < hex.size();)
        {
            if (hex[i] == ':')
            {
                ++i;
                continue;
            }
            bytes.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
            i += 2;
        }
        for (unsigned char b : bytes)
            result.sent.push_back(ulaw_to_linear(b));
    }
    result.captured = true;
    result.stalled = ReadTextFile(dir + "/host.log").find("Multiple READ") != std::string::npos;
    result.why = "host log, sipp trace and capture in " + dir;
    return result;
}

double energy(const std::vector<int16_t>& v, size_t from, size_t to)
{
    double sum = 0;
    for (size_t i = from; i < std::min(to, v.size()); ++i)
        sum += static_cast<double>(v[i]) * v[i];
    return sum;
}

TEST(Kph7Echo, CancellerTakesTheFarEndOutOfTheRtpItSends)
{
    if (!ProgramInstalled("sipp"))
        GTEST_SKIP() << "sipp is not installed";
    const CallResult off = call(false);
    const CallResult on = call(true);
    if (!off.captured || !on.captured)
        GTEST_SKIP() << "tshark cannot capture on lo here: " << off.why << " " << on.why;
    // From 4 s into the media (the canceller is silent for its first 2 s
    // and converges) for 6 s.
    const size_t from = 4 * 8000;
    const size_t to = 10 * 8000;
    ASSERT_GE(off.sent.size(), to) << off.why;
    ASSERT_GE(on.sent.size(), to) << on.why;
    const double with_echo = energy(off.sent, from, to);
    const double cancelled = energy(on.sent, from, to);
    ASSERT_GT(with_echo, 1e3 * (to - from)) << "the room's echo reached the engine's RTP: " << off.why;
    const double reduction = aec_test::decibels(with_echo / std::max(1.0, cancelled));
    std::printf("Far end in the engine's RTP: %.1f dB less with the canceller on%s\n", reduction,
                on.stalled ? " (the audio thread stalled and caught up)" : "");
    // After a stall the loudspeaker runs a frame or more further ahead, and
    // the echo arrives later than the canceller's 40 to 104 ms reach: then
    // only its start is cancelled.
    // Without a stall it has measured 25 to 35 dB; a catch-up of two
    // frames goes unlogged and costs some of it.
    EXPECT_GE(reduction, on.stalled ? 3.0 : 12.0) << on.why;
}

} // namespace echo_e2e

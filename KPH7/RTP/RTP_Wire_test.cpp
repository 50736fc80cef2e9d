// What two RTP managers put on the loopback wire, as tshark dissects it:
// PCMU both ways, one DTMF key as RFC 2833 events, and the first RTCP
// report. Skipped where tshark cannot capture on lo.

#include "KP_KoRTPManager.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "KPConfigAccessors.h"
#include "KP_Fake_Clock.h"
#include "testing/RTP_Test_Support.h"
#include "TsharkCapture.h"

using namespace rtp_test;

namespace
{

// Keys are appended rather than overwritten, so a digit reported twice shows up as a longer
// string. The silence and stream callbacks are overridden only to do nothing.
class CallListener : public KP::RTPCallListener
{
public:
    void DtmfNotification(char key) override { keys += key; }
    void SilenceNotification() override {}
    void StreamNotification(bool) override {}
    std::string keys;
};

// Takes the port in host order and converts it, along with kLoopback, to network order.
sockaddr_in loopback(ESL_UINT16 port)
{
    sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(kLoopback);
    return a;
}

// Base 0 takes both decimal and 0x-prefixed text, so "160" and "0x11111111" both parse. An empty
// field makes stoul throw, which fails the test.
unsigned long number(const std::string& text) { return std::stoul(text, nullptr, 0); }

// Fields apart by spaces: a field that occurs more than once (RTCP's
// packet types in a compound packet) keeps its occurrences apart by commas.
TsharkFields Fields(const std::string& filter, const std::string& decode, const std::string& fields)
{
    return TsharkFields{filter, decode, fields, ' '};
}

struct RTPWire : ::testing::Test
{
    RTPWire()
    {
        KP::net_configWriteAccessor(config)->ip_addr = "127.0.0.1";
        // The order matters: b's base port is derived from the port a's session really got, so a
        // must have its session first. Both final ports are read back only once both sessions
        // exist.
        a.SetBasePort(FreePortPair());
        ia = a.CreateSession(&la);
        b.SetBasePort(static_cast<ESL_UINT16>(a.GetLocalPort(ia, false) + 10));
        ib = b.CreateSession(&lb);
        pa = a.GetLocalPort(ia, false);
        pb = b.GetLocalPort(ib, false);
    }

    // Points each session at the other's plain port, with no key or salt. Sequence seed 0xFFFF
    // lies above the 0x2000 limit that check_stream sets for the first number on the wire. SSRC
    // 0x11111111 is repeated in the CNAME check of the report test, so change both together.
    void Connect(int pt)
    {
        a.SetDestination(ia, loopback(pb), pt, 0xFFFF, 0x11111111, nullptr, nullptr);
        b.SetDestination(ib, loopback(pa), pt, 0x0123, 0x22222222, nullptr, nullptr);
    }

    // The ports are picked at run time, so tshark has to be told to dissect them as RTP.
    std::string Decode() const
    {
        return "-d udp.port==" + std::to_string(pa) + ",rtp -d udp.port==" + std::to_string(pb) + ",rtp";
    }

    // Declared ahead of the managers because they are constructed with its address; members are
    // built in this order and destroyed in reverse.
    KP::KPConfigManager config;
    KP::KoRTPManager a{&config}, b{&config};
    CallListener la, lb;
    int ia = 0, ib = 0;
    ESL_UINT16 pa = 0, pb = 0;
};

void pace() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

// Checks one direction of a two-way capture, picked out by destination port. It needs at least two
// frames, since the median is taken from the gaps between them. A failed ASSERT leaves only this
// helper, not the calling test.
void check_stream(const std::vector<std::vector<std::string>>& rows, int pt, ESL_UINT16 to_port, int frames)
{
    // fields: udp.dstport rtp.version rtp.p_type rtp.seq rtp.timestamp rtp.ssrc udp.length frame.time_relative
    std::vector<std::vector<std::string>> mine;
    for (const auto& r : rows)
        if (r.size() >= 8 && number(r[0]) == to_port)
            mine.push_back(r);
    ASSERT_EQ(static_cast<size_t>(frames), mine.size());
    unsigned long first_seq = number(mine[0][3]);
    EXPECT_LT(first_seq, 0x2000u);
    std::vector<double> gaps;
    for (size_t i = 0; i < mine.size(); ++i)
    {
        EXPECT_EQ(2u, number(mine[i][1]));
        EXPECT_EQ(static_cast<unsigned long>(pt), number(mine[i][2]));
        // Sequence numbers are 16 bits wide, so the expected value is masked to allow for a wrap.
        EXPECT_EQ((first_seq + i) & 0xFFFF, number(mine[i][3]));
        // Timestamps count samples from 0, so the fourth packet carries 480. This must hold again
        // on the second pass, when the same sessions are reconnected.
        EXPECT_EQ(160 * i, number(mine[i][4]));
        EXPECT_EQ(mine[0][5], mine[i][5]) << "one SSRC";
        EXPECT_EQ(8u + 12 + 160, number(mine[i][6]));
        if (i > 0)
            gaps.push_back(std::stod(mine[i][7]) - std::stod(mine[i - 1][7]));
    }
    std::sort(gaps.begin(), gaps.end());
    // The median keeps one scheduling stall from failing the test; ten frames give nine gaps, and
    // index 4 is the middle one.
    double median = gaps[gaps.size() / 2];
    EXPECT_GT(median, 0.015);
    EXPECT_LT(median, 0.1) << "paced at 20 ms by the test";
}

TEST_F(RTPWire, PcmuAndPcmaBothWays)
{
    for (int pt : {0, 8})
    {
        Connect(pt);
        const int frames = 10;
        // Capturing begins before either manager starts, so the first packets are not missed. The
        // filter names only the two RTP ports, which keeps RTCP on the next port up out of the
        // expected 20 packets.
        TsharkCapture capture(Fields("udp port " + std::to_string(pa) + " or udp port " + std::to_string(pb),
                                     Decode(),
                                     "-e udp.dstport -e rtp.version -e rtp.p_type -e rtp.seq -e rtp.timestamp "
                                     "-e rtp.ssrc -e udp.length -e frame.time_relative"),
                              2 * frames);
        if (!capture.Capturing())
            GTEST_SKIP() << "tshark cannot capture on lo here";
        a.Start();
        b.Start();
        unsigned char fa[160], fb[160];
        for (int n = 0; n < frames; ++n)
        {
            // Each frame gets its own fill value, and the two directions use separate ranges, 0x20
            // to 0x29 and 0x70 to 0x79, so a frame read back can be identified.
            memset(fa, 0x20 + n, sizeof fa);
            memset(fb, 0x70 + n, sizeof fb);
            a.WritePayload(ia, fa, 160);
            b.WritePayload(ib, fb, 160);
            pace();
        }
        auto rows = capture.Rows();
        check_stream(rows, pt, pb, frames);
        check_stream(rows, pt, pa, frames);
        unsigned char out[160];
        bool got = false;
        // Polls for up to 500 rounds of 20 ms, about 10 seconds.
        for (int i = 0; i < 500 && !got; ++i, pace())
            got = b.ReadPayload(ib, out, 160);
        ASSERT_TRUE(got);
        EXPECT_EQ(0x20, out[0]) << "mu-law again after the wire";
        a.Shutdown();
        b.Shutdown();
    }
}

TEST_F(RTPWire, OneKeyAsSixEventPackets)
{
    Connect(0);
    // Seven packets are expected: one voice frame, then six event packets sent in place of the
    // voice frames written after SendDTMF.
    TsharkCapture capture(Fields("udp dst port " + std::to_string(pb), Decode(),
                                 "-e rtp.p_type -e rtp.marker -e rtp.timestamp -e rtpevent.event_id "
                                 "-e rtpevent.end_of_event -e rtpevent.volume -e rtpevent.duration"),
                          7);
    if (!capture.Capturing())
        GTEST_SKIP() << "tshark cannot capture on lo here";
    b.Start();
    unsigned char frame[160];
    memset(frame, 0xFF, sizeof frame);
    a.WritePayload(ia, frame, 160);
    a.SendDTMF(ia, '4');
    for (int i = 0; i < 6; ++i)
    {
        // The first event packet has gone out by now, so row 1 carries event 4 and rows 2 to 6
        // carry event 8.
        if (i == 1)
            a.SendDTMF(ia, '8'); // during the event: only the code changes
        a.WritePayload(ia, frame, 160);
    }
    auto rows = capture.Rows();
    ASSERT_EQ(7u, rows.size());
    // The duration grows by 160 per packet up to 480 and then stays there. The end bit is expected
    // from the third event packet on, so that packet and its three repeats all say 480.
    static const unsigned long durations[] = {160, 320, 480, 480, 480, 480};
    for (size_t i = 1; i < rows.size(); ++i)
    {
        const auto& r = rows[i];
        ASSERT_GE(r.size(), 7u);
        EXPECT_EQ(101u, number(r[0]));
        // tshark may print a boolean as True/False or as 1/0; both are reduced to 1/0 before
        // comparing.
        EXPECT_EQ(i == 1 ? "1" : "0", r[1] == "True" ? "1" : r[1] == "False" ? "0" : r[1]) << i;
        EXPECT_EQ(rows[1][2], r[2]) << "one timestamp";
        EXPECT_EQ(i == 1 ? 4u : 8u, number(r[3]));
        EXPECT_EQ(i >= 3 ? 1u : 0u, number(r[4]) ? 1u : 0u) << i;
        EXPECT_EQ(10u, number(r[5]));
        EXPECT_EQ(durations[i - 1], number(r[6]));
    }
    bool reported = false;
    // Gives b up to about 10 seconds to count five received packets, so that the listener is not
    // checked before the event has arrived.
    for (int i = 0; i < 500 && !reported; ++i, pace())
    {
        KP::RtpInfo info;
        b.GetRtpInfo(info, ib);
        reported = info.received >= 5;
    }
    b.Shutdown();
    EXPECT_EQ("4", lb.keys) << "the far side reports the digit once";
}

TEST_F(RTPWire, FirstReportIsSenderReportWithCname)
{
    KP::FakeClock clock;
    // Opened before Connect, so that times taken while connecting come from the fake clock too.
    KP::FakeClock::Scope scope(clock);
    Connect(0);
    TsharkCapture capture(Fields("udp dst port " + std::to_string(pb + 1),
                                 "-d udp.port==" + std::to_string(pb + 1) + ",rtcp",
                                 "-e rtcp.pt -e rtcp.sdes.text -e rtcp.sender.packetcount -e udp.length"),
                          1);
    if (!capture.Capturing())
        GTEST_SKIP() << "tshark cannot capture on lo here";
    unsigned char frame[160];
    memset(frame, 0xFF, sizeof frame);
    int frames = 0;
    for (; frames < 3; ++frames)
        a.WritePayload(ia, frame, 160);
    clock.Advance(2999);
    a.WritePayload(ia, frame, 160); // before 3 s: no report yet
    ++frames;
    // Brings the total to 11000 ms. The report must count the frame whose write triggers it, five
    // in all; one sent at 2999 ms would have said four.
    clock.Advance(8001);
    a.WritePayload(ia, frame, 160); // 11 s: due by now
    ++frames;
    auto rows = capture.Rows();
    ASSERT_EQ(1u, rows.size());
    const auto& r = rows[0];
    ASSERT_GE(r.size(), 4u);
    EXPECT_NE(std::string::npos, r[0].find("200")) << r[0];
    EXPECT_NE(std::string::npos, r[0].find("202")) << r[0];
    char cname[16];
    snprintf(cname, sizeof cname, "%08X@", 0x11111111u);
    EXPECT_EQ(0u, r[1].find(cname)) << r[1];
    EXPECT_EQ(static_cast<unsigned long>(frames), number(r[2]));
    // SDES: header, SSRC, type and length, the CNAME, a null octet, padding.
    EXPECT_EQ(8u + 52 + (8 + 2 + r[1].size() + 1 + 3) / 4 * 4, number(r[3]));
}

// One master key and salt on both managers: the secure ports, protected
// voice both ways, nothing of the mu-law frames visible on the wire.
TEST_F(RTPWire, KeyedSessionsOnTheSecurePorts)
{
    const unsigned char key[16] = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87,
                                   0x98, 0xA9, 0xBA, 0xCB, 0xDC, 0xED, 0xFE, 0x0F};
    const unsigned char salt[14] = {0x01, 0x12, 0x23, 0x34, 0x45, 0x56, 0x67, 0x78, 0x89, 0x9A, 0xAB, 0xBC, 0xCD, 0xDE};
    const ESL_UINT16 sa = a.GetLocalPort(ia, true), sb = b.GetLocalPort(ib, true);
    ASSERT_EQ(pa + 1000, sa);
    // Connect is not used here because it passes no key and aims at the plain ports.
    a.SetDestination(ia, loopback(sb), 0, 0x0100, 0x11111111, key, salt);
    b.SetDestination(ib, loopback(sa), 0, 0x0200, 0x22222222, key, salt);
    const int frames = 10;
    TsharkCapture capture(Fields("udp dst port " + std::to_string(sa) + " or udp dst port " + std::to_string(sb),
                                 "-d udp.port==" + std::to_string(sa) + ",rtp -d udp.port==" + std::to_string(sb) +
                                     ",rtp",
                                 "-e udp.dstport -e rtp.p_type -e udp.length -e rtp.payload"),
                          2 * frames);
    if (!capture.Capturing())
        GTEST_SKIP() << "tshark cannot capture on lo here";
    a.Start();
    b.Start();
    unsigned char fa[160], fb[160];
    memset(fa, 0x2A, sizeof fa);
    memset(fb, 0x7C, sizeof fb);
    for (int n = 0; n < frames; ++n)
    {
        a.WritePayload(ia, fa, 160);
        b.WritePayload(ib, fb, 160);
        pace();
    }
    auto rows = capture.Rows();
    ASSERT_EQ(static_cast<size_t>(2 * frames), rows.size());
    for (const auto& r : rows)
    {
        ASSERT_GE(r.size(), 4u);
        EXPECT_EQ(0u, number(r[1]));
        EXPECT_EQ(8u + 176, number(r[2])) << "4 octets more than plain";
        // The payload is printed as hex octets joined by colons. An unprotected frame is one octet
        // repeated 160 times, so it would be bound to contain this run.
        EXPECT_EQ(std::string::npos, r[3].find("2a:2a:2a:2a")) << r[3];
        EXPECT_EQ(std::string::npos, r[3].find("7c:7c:7c:7c")) << r[3];
    }
    // The first frame delivered each way is the frame sent.
    auto delivered = [](KP::KoRTPManager& m, int id, const unsigned char* sent) {
        unsigned char out[160];
        for (int i = 0; i < 500; ++i, pace())
            if (m.ReadPayload(id, out, 160))
                return memcmp(out, sent, 160) == 0;
        return false;
    };
    EXPECT_TRUE(delivered(b, ib, fa));
    EXPECT_TRUE(delivered(a, ia, fb));
    a.Shutdown();
    b.Shutdown();
}

} // namespace

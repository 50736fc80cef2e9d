#include "RTCP_Session.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <string>
#include <vector>

#include "KP_Debug_Capture.h"
#include "RTP_SeqTracker.h"
#include "testing/RTP_Test_Support.h"

namespace
{

ESL_UINT32 get32(const unsigned char* p)
{
    return (ESL_UINT32(p[0]) << 24) | (ESL_UINT32(p[1]) << 16) | (ESL_UINT32(p[2]) << 8) | p[3];
}

void put32(std::vector<unsigned char>& v, ESL_UINT32 x)
{
    for (int s = 24; s >= 0; s -= 8)
        v.push_back(static_cast<unsigned char>(x >> s));
}

// An SR of `blocks` report blocks, `present` of them actually there.
std::vector<unsigned char> sender_report(ESL_UINT32 ntp_seconds, ESL_UINT32 ntp_fraction, int blocks = 0,
                                         int present = 0)
{
    std::vector<unsigned char> v{static_cast<unsigned char>(0x80 | blocks), 200, 0,
                                 static_cast<unsigned char>(6 + 6 * blocks)};
    put32(v, 0x11223344);
    put32(v, ntp_seconds);
    put32(v, ntp_fraction);
    put32(v, 160);
    put32(v, 5);
    put32(v, 800);
    for (int i = 0; i < present; ++i)
        for (ESL_UINT32 w : {0xAABBCC00u + i, 0x01000002u, 0x00010005u, 0x10u, 0u, 0u})
            put32(v, w);
    return v;
}

const KP::TimeValue kNow{1767225600, 500000};

struct RTCPSession : ::testing::Test
{
    RTCP_Session session{INVALID_SOCKET, 0x7F000001, 4000, "host", kNow};
    RTP_SeqTracker receiver;
    RTCP_SenderInfo sender{0x0A0B0C0D, 3200, 20, 3200};
    unsigned char out[RTCP_Session::ReportBufferSize];
};

TEST(RTCPNtp, FractionOfMicroseconds)
{
    EXPECT_EQ(0x800002D7u, RTCP_Session::NtpFraction(500000));
    EXPECT_EQ(0xFFFFF4E8u, RTCP_Session::NtpFraction(999999));
    EXPECT_EQ(0u, RTCP_Session::NtpFraction(0));
}

TEST_F(RTCPSession, CompoundReportLayout)
{
    int n = session.BuildReport(out, kNow, sender, receiver, 0);
    // "0A0B0C0D@host" is 13 characters: 10 + 13 + 1 rounds up to 24.
    ASSERT_EQ(52 + 24, n);
    EXPECT_EQ(0x81, out[0]);
    EXPECT_EQ(200, out[1]);
    EXPECT_EQ(12, out[3]);
    EXPECT_EQ(0x0A0B0C0Du, get32(out + 4));
    EXPECT_EQ(1767225600u + 2208988800u, get32(out + 8));
    EXPECT_EQ(0x800002D7u, get32(out + 12));
    EXPECT_EQ(3200u, get32(out + 16));
    EXPECT_EQ(20u, get32(out + 20));
    EXPECT_EQ(3200u, get32(out + 24));
    EXPECT_EQ(0u, get32(out + 44)) << "no SR received: LSR 0";
    EXPECT_EQ(0u, get32(out + 48)) << "DLSR 0";
    const unsigned char* sdes = out + 52;
    EXPECT_EQ(0x81, sdes[0]);
    EXPECT_EQ(202, sdes[1]);
    EXPECT_EQ(5, sdes[3]);
    EXPECT_EQ(1, sdes[8]);
    EXPECT_EQ(13, sdes[9]);
    EXPECT_EQ("0A0B0C0D@host", std::string(reinterpret_cast<const char*>(sdes + 10), 13));
    EXPECT_EQ(0, sdes[23]);
}

TEST_F(RTCPSession, TwentyOneCharacterCnameGivesEightyFourOctets)
{
    RTCP_Session twelve(INVALID_SOCKET, 0x7F000001, 4000, "twelve.chars", kNow); // 9 + 12 = 21
    int n = twelve.BuildReport(out, kNow, sender, receiver, 0);
    EXPECT_EQ(84, n);
    EXPECT_EQ(7, out[52 + 3]);
    EXPECT_EQ(21, out[52 + 9]);
}

TEST_F(RTCPSession, LsrFromTheLastSenderReport)
{
    auto sr = sender_report(0x12345678, 0x9ABCDEF0);
    session.ReceiveRtcp(sr.data(), static_cast<int>(sr.size()), 0x7F000001, 4001);
    session.BuildReport(out, kNow, sender, receiver, 0);
    EXPECT_EQ(0x56789ABCu, get32(out + 44));
}

TEST_F(RTCPSession, ReportBlockFromReceiveStatistics)
{
    receiver.OnPacket(100, 0, 0);
    for (ESL_UINT16 seq = 101; seq < 110; ++seq)
        if (seq != 105)
            receiver.OnPacket(seq, 160u * seq, seq);
    session.BuildReport(out, kNow, sender, receiver, 0x55667788);
    EXPECT_EQ(0x55667788u, get32(out + 28));
    // expected = 109 - 99 = 10, received = 7 after probation: 3 lost.
    ESL_UINT32 lost = get32(out + 32);
    EXPECT_EQ(receiver.expected() - receiver.received(), lost & 0xFFFFFF);
    EXPECT_EQ(109u, get32(out + 36));
}

TEST_F(RTCPSession, DroppedDatagramsAreLoggedWithTheirTexts)
{
    static const struct
    {
        std::vector<unsigned char> datagram;
        const char* text;
    } cases[] = {
        {{0x80, 200, 0}, "RTCP packet dropped:  [from: 127.0.0.1:4001]"},
        {{0x80, 200, 0, 6, 1, 2, 3, 4, 5, 6}, "remain 6 < required 24 bytes"},
        {sender_report(1, 2, 2, 1), "remain 0 < required 24 bytes"},
    };
    for (const auto& c : cases)
    {
        KP::DebugCapture capture;
        session.ReceiveRtcp(c.datagram.data(), static_cast<int>(c.datagram.size()), 0x7F000001, 4001);
        EXPECT_TRUE(capture.Contains(c.text)) << c.text;
        EXPECT_TRUE(capture.Contains("get_next_ptr(line ") || c.datagram.size() == 3);
    }
    // The short SR with two blocks announced kept the first one.
    EXPECT_EQ(0xAABBCC00u, ntohl(session.LastReportBlock()[0]));
}

TEST_F(RTCPSession, PaddedPacketSkippedNextStillParsed)
{
    std::vector<unsigned char> d{0xA0, 201, 0, 1, 0, 0, 0, 0}; // padded RR
    auto sr = sender_report(0x12345678, 0x9ABCDEF0, 1, 1);
    d.insert(d.end(), sr.begin(), sr.end());
    d.insert(d.end(), {0x80, 203, 0, 0}); // BYE
    KP::DebugCapture capture;
    session.ReceiveRtcp(d.data(), static_cast<int>(d.size()), 0x7F000001, 4001);
    EXPECT_FALSE(capture.Contains("dropped"));
    session.BuildReport(out, kNow, sender, receiver, 0);
    EXPECT_EQ(0x56789ABCu, get32(out + 44));
    EXPECT_EQ(0x01000002u, ntohl(session.LastReportBlock()[1]));
}

TEST(RTCPInterval, FirstReportThreeToElevenSeconds)
{
    for (int i = 0; i < 200; ++i)
    {
        RTCP_Interval interval(kNow);
        ESL_INT64 wait = interval.DueTime().tv_sec - kNow.tv_sec;
        EXPECT_GE(wait, 3);
        EXPECT_LE(wait, 11);
        EXPECT_EQ(kNow.tv_usec, interval.DueTime().tv_usec);
        interval.Schedule(kNow);
        wait = interval.DueTime().tv_sec - kNow.tv_sec;
        EXPECT_GE(wait, 7);
        EXPECT_LE(wait, 22);
    }
}

TEST(RTCPInterval, DueAtTheDueTime)
{
    RTCP_Interval interval(kNow);
    KP::TimeValue due = interval.DueTime();
    EXPECT_TRUE(interval.IsDue(due));
    KP::TimeValue before = due;
    before.tv_usec -= 1000;
    EXPECT_FALSE(interval.IsDue(before));
}

} // namespace

namespace
{

TEST_F(RTCPSession, UnknownTypeLoggedAndTheNextPacketParsed)
{
    std::vector<unsigned char> d{0x80, 199, 0, 1, 1, 2, 3, 4};
    auto sr = sender_report(0x12345678, 0x9ABCDEF0);
    d.insert(d.end(), sr.begin(), sr.end());
    KP::DebugCapture capture;
    session.ReceiveRtcp(d.data(), static_cast<int>(d.size()), 0x7F000001, 4001);
    EXPECT_TRUE(capture.Contains("--- UNKNOWN 199 ---"));
    session.BuildReport(out, kNow, sender, receiver, 0);
    EXPECT_EQ(0x56789ABCu, get32(out + 44));
}

} // namespace

namespace
{

const unsigned char kRtcpKey[16] = {0x2B, 0x7E, 0x15, 0x16, 0x28, 0xAE, 0xD2, 0xA6,
                                0xAB, 0xF7, 0x15, 0x88, 0x09, 0xCF, 0x4F, 0x3C};
const unsigned char kRtcpSalt[14] = {0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD};

void protect(RTCP_Session& session)
{
    session.SetProtection(std::make_unique<KP::SRTCP_Encryptor>(kRtcpKey, kRtcpSalt, 3u),
                          std::make_unique<KP::SRTCP_Decryptor>(kRtcpKey, kRtcpSalt, 3u));
}

} // namespace

TEST_F(RTCPSession, ProtectedReportsUnprotectedTamperedOnesDropped)
{
    protect(session);
    KP::SRTCP_Encryptor peer(kRtcpKey, kRtcpSalt, 3u);
    auto sr = sender_report(0x12345678, 0x9ABCDEF0);
    const unsigned char* wire = nullptr;
    std::size_t n = 0;
    ASSERT_EQ(0, peer.srtcp_protect(sr.data(), sr.size(), wire, n));
    std::vector<unsigned char> good(wire, wire + n);
    std::vector<unsigned char> bad = good;
    bad[12] ^= 0x04;
    {
        KP::DebugCapture capture;
        session.ReceiveRtcp(bad.data(), static_cast<int>(bad.size()), 0x7F000001, 4001);
        EXPECT_TRUE(capture.Contains("decryptor error: 7"));
    }
    session.BuildReport(out, kNow, sender, receiver, 0);
    EXPECT_EQ(0u, get32(out + 44)) << "nothing taken from the tampered report";
    session.ReceiveRtcp(good.data(), static_cast<int>(good.size()), 0x7F000001, 4001);
    session.BuildReport(out, kNow, sender, receiver, 0);
    EXPECT_EQ(0x56789ABCu, get32(out + 44));
}

TEST_F(RTCPSession, SentReportsCarryTrailerAndTag)
{
    rtp_test::UdpPeer far_end;
    SOCKET send_socket = QvSocketCreateUdp();
    ASSERT_NE(INVALID_SOCKET, send_socket);
    {
        RTCP_Session keyed(send_socket, 0x7F000001, static_cast<ESL_UINT16>(far_end.Port() - 1), "host", kNow);
        protect(keyed);
        int length = keyed.BuildReport(out, kNow, sender, receiver, 0);
        keyed.SendReport(out, length, kNow);
        rtp_test::Datagram got;
        ASSERT_TRUE(far_end.Next(got));
        ASSERT_EQ(static_cast<size_t>(length + 8), got.data.size());
        EXPECT_EQ(0, memcmp(got.data.data(), out, 8)) << "header word and sender SSRC in clear";
        EXPECT_NE(0, memcmp(got.data.data() + 8, out + 8, static_cast<size_t>(length - 8)));
        EXPECT_EQ(0x80000000u, get32(got.data.data() + length)) << "E flag, index 0";
        KP::SRTCP_Decryptor check(kRtcpKey, kRtcpSalt, 3u);
        const unsigned char* plain = nullptr;
        std::size_t plain_length = 0;
        ASSERT_EQ(0, check.srtcp_unprotect(got.data.data(), got.data.size(), plain, plain_length));
        ASSERT_EQ(static_cast<size_t>(length), plain_length);
        EXPECT_EQ(0, memcmp(plain, out, plain_length));
    }
    QvSocketClose(send_socket);
}

/*
 * Runs real sessions over loopback sockets and compares the octets on the wire, the frames read
 * back, the counters and the log with expected values. The fixture builds each session from a few
 * settings; a UdpPeer plays the far end, Drain moves waiting datagrams from the sockets into a
 * session, and direct calls to Receive stand in for the network where the source address has to be
 * chosen. Tests that depend on elapsed time mostly replace the clock, and that has to happen
 * before the session is made. Settings such as remote_only must likewise be in place before Make.
 */
#include "RTP_Session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "G711.h"
#include "G729_Codec.h"
#include "KPConfigAccessors.h"
#include "KP_Debug_Capture.h"
#include "KP_Fake_Clock.h"
#include "RTP_Exception.h"
#include "testing/RTP_Test_Support.h"

using namespace rtp_test;

namespace
{

// Both helpers read network order, the high octet first: 0x1F and 0xFF give 0x1FFF.
ESL_UINT16 seq_of(const Datagram& d) { return static_cast<ESL_UINT16>((d.data[2] << 8) | d.data[3]); }
ESL_UINT32 u32(const unsigned char* p)
{
    return (ESL_UINT32(p[0]) << 24) | (ESL_UINT32(p[1]) << 16) | (ESL_UINT32(p[2]) << 8) | p[3];
}

std::vector<unsigned char> frame(unsigned char seed)
{
    std::vector<unsigned char> f(160);
    // The values count up from the seed and wrap at 256, so frames of different seeds differ in
    // each octet and a mix-up of frames shows.
    for (size_t i = 0; i < f.size(); ++i)
        f[i] = static_cast<unsigned char>(seed + i);
    return f;
}

// A test's sessions are locals of its body and so go before these members, which they point to:
// the notify object, the codec and the configuration must outlive them.
struct RTPSession : ::testing::Test
{
    std::unique_ptr<RTP_Session> Make(int pt, ESL_UINT16 remote_port, RTP_Notify* n = nullptr,
                                      ESL_UINT32 remote = kLoopback, const unsigned char* key = nullptr,
                                      const unsigned char* salt = nullptr)
    {
        RTP_SessionParams p;
        p.local_port = FreePortPair();
        p.remote_address = remote;
        p.remote_port = remote_port;
        p.payload_size = pt == 18 ? 20 : 160;
        p.payload_type = pt;
        p.notify = n ? n : &notify;
        // All sixteen bits set, to show the cut to 13: the first packet on the wire carries
        // 0x1FFF.
        p.first_seq = 0xFFFF;
        p.ssrc = 0x01020304;
        p.bind_address = bind_address;
        p.codec = &codec;
        p.config = &config;
        p.cname_host = "host";
        p.srtp_key = key;
        p.srtp_salt = salt;
        p.remote_only = remote_only;
        return std::make_unique<RTP_Session>(p);
    }

    // Both settings are read by Make, so a change does not touch a session that already exists.
    bool remote_only = false;
    ESL_UINT32 bind_address = kLoopback;

    // Declared before the codec, which takes its address on construction.
    KP::KPConfigManager config;
    G729_Codec codec{&config};
    RecordingNotify notify;
    UdpPeer peer;
};

// Each datagram is 12 octets of header and 160 of payload, 172 in all, with timestamps 0, 160 and
// 320. The statistics count payload alone, hence 480 octets for three packets.
TEST_F(RTPSession, PcmuOnTheWire)
{
    auto session = Make(0, peer.Port());
    for (int i = 0; i < 3; ++i)
        session->WritePayload(frame(static_cast<unsigned char>(i)).data(), 160);
    std::vector<Datagram> got(3);
    for (auto& d : got)
        ASSERT_TRUE(peer.Next(d));
    for (int i = 0; i < 3; ++i)
    {
        const auto& d = got[static_cast<size_t>(i)];
        ASSERT_EQ(172u, d.data.size());
        EXPECT_EQ(0x80, d.data[0]);
        EXPECT_EQ(0, d.data[1]);
        EXPECT_EQ(0x1FFF + i, seq_of(d)) << "13 bits of the first number, then +1";
        EXPECT_EQ(160u * static_cast<ESL_UINT32>(i), u32(&d.data[4]));
        EXPECT_EQ(0x01020304u, u32(&d.data[8]));
        EXPECT_EQ(frame(static_cast<unsigned char>(i)), std::vector<unsigned char>(d.data.begin() + 12, d.data.end()));
    }
    EXPECT_EQ(3u, session->Sender().Info().packets);
    EXPECT_EQ(480u, session->Sender().Info().octets);
}

TEST_F(RTPSession, PcmaConvertedAtTheWireBothWays)
{
    // Frames are mu-law on the inside whatever the payload type, so the octets expected on the
    // wire are the converted ones.
    auto sender = Make(8, peer.Port());
    auto f = frame(7);
    sender->WritePayload(f.data(), 160);
    Datagram d;
    ASSERT_TRUE(peer.Next(d));
    EXPECT_EQ(8, d.data[1]);
    for (int i = 0; i < 160; ++i)
        ASSERT_EQ(G711::UlawToAlaw(f[static_cast<size_t>(i)]), d.data[static_cast<size_t>(12 + i)]);

    RecordingNotify n;
    auto receiver = Make(8, peer.Port(), &n);
    for (int i = 0; i < 5; ++i)
    {
        auto copy = d.data;
        // One captured packet serves five times; a new low octet of the sequence number keeps the
        // copies from being duplicates of each other.
        copy[3] = static_cast<unsigned char>(i);
        peer.Send(copy, receiver->LocalPort());
    }
    int received = 0;
    // Datagrams may not all be waiting at the first call, so the loop goes on until five are
    // counted. A call that brings none fails the test instead of letting it spin.
    while (received < 5)
    {
        int n_ = Drain(*receiver);
        ASSERT_GT(n_, 0);
        received += n_;
    }
    unsigned char out[160];
    ASSERT_EQ(160, receiver->ReadPayload(out, 160));
    for (int i = 0; i < 160; ++i)
        ASSERT_EQ(G711::AlawToUlaw(d.data[static_cast<size_t>(12 + i)]), out[i]);
    EXPECT_EQ(0u, receiver->Receiver().RemoteSsrc()) << "only a PCMU stream records it";
}

TEST_F(RTPSession, OneKeySixEventPackets)
{
    auto session = Make(0, peer.Port());
    // A voice packet goes first so that the timestamp has moved to 160, the value the event
    // packets must then share.
    session->WritePayload(frame(0).data(), 160);
    session->SendDTMF(5);
    int sent = 0;
    while (session->SendingEvent())
    {
        session->SendEventPacket();
        // Three packets have gone by now, so the six carry the codes 5, 5, 5, 9, 9, 9. Were the
        // second key to restart the count, more than six would be sent.
        if (sent == 2)
            session->SendDTMF(9); // during the event: only the code changes
        ++sent;
    }
    EXPECT_EQ(6, sent);
    Datagram voice;
    ASSERT_TRUE(peer.Next(voice));
    static const int durations[] = {160, 320, 480, 480, 480, 480};
    for (int i = 0; i < 6; ++i)
    {
        Datagram d;
        ASSERT_TRUE(peer.Next(d));
        ASSERT_EQ(16u, d.data.size());
        EXPECT_EQ(i == 0 ? 0x80 | 101 : 101, d.data[1]) << i;
        EXPECT_EQ(160u, u32(&d.data[4])) << "one timestamp";
        EXPECT_EQ(static_cast<ESL_UINT16>(seq_of(voice) + 1 + i), seq_of(d));
        EXPECT_EQ(i < 3 ? 5 : 9, d.data[12]);
        EXPECT_EQ((i >= 2 ? 0x80 : 0) | 10, d.data[13]) << i;
        EXPECT_EQ(durations[i], (d.data[14] << 8) | d.data[15]) << i;
    }
    EXPECT_EQ(1u, session->Sender().Info().packets) << "events are not voice";
}

// Six packets of one timestamp make one event, so code 3 is reported once. The seventh has a later
// timestamp but no marker and its code 4 is ignored; the eighth has the marker, and its 7 is
// reported.
TEST_F(RTPSession, EventReportedOnceRepeatNeedsMarker)
{
    auto session = Make(0, peer.Port());
    std::vector<std::vector<unsigned char>> packets;
    for (int i = 0; i < 6; ++i)
    {
        auto p = RtpPacket(101, static_cast<ESL_UINT16>(100 + i), 8000, 4, 0, 2, i == 0);
        p[12] = 3;
        packets.push_back(p);
    }
    auto next = RtpPacket(101, 106, 8160, 4); // the old one + 160: a repeat
    next[12] = 4;
    packets.push_back(next);
    auto marked = RtpPacket(101, 107, 8320, 4, 0, 2, true);
    marked[12] = 7;
    packets.push_back(marked);
    for (auto& p : packets)
        session->Receive(p.data(), static_cast<int>(p.size()), kLoopback, 1);
    EXPECT_EQ((std::vector<int>{3, 7}), notify.events);
    EXPECT_TRUE(notify.streams.empty()) << "events do not start the stream";
}

// The expected texts are matched letter by letter, odd spellings included, so a change of wording
// where they are thrown has to be made here too. Port 4242 is accepted because remote_only is off,
// which lets the packets reach the checks of their content.
TEST_F(RTPSession, MalformedPacketsDroppedWithTheirTexts)
{
    KP::FakeClock clock;
    KP::FakeClock::Scope scope(clock);
    auto session = Make(0, peer.Port());
    static const struct
    {
        int pt, payload, version;
        const char* text;
    } cases[] = {
        {0, 0, 2, "unsupported packet size 0"},      {8, 0, 2, "unsupported packete size 0"},
        {18, 11, 2, "unsupported packete size 11"},
        {3, 160, 2, "unsupported payload type 3"},   {0, 160, 3, "unsupported RTP version 3"},
    };
    for (const auto& c : cases)
    {
        clock.Advance(1000); // a line a second at most
        KP::DebugCapture capture;
        auto p = RtpPacket(c.pt, 1, 0, c.payload, 0, c.version);
        session->Receive(p.data(), static_cast<int>(p.size()), kLoopback, 4242);
        EXPECT_TRUE(capture.Contains(std::string("RTP packet dropped: ") + c.text + " [from: 127.0.0.1:4242]"))
            << c.text;
    }
    // Shorter than the 12 octets of a fixed RTP header.
    unsigned char tiny[5] = {0x80, 0, 0, 1, 0};
    clock.Advance(1000);
    KP::DebugCapture capture;
    session->Receive(tiny, 5, kLoopback, 1);
    EXPECT_TRUE(capture.Contains("get_next_ptr() error"));
    EXPECT_TRUE(notify.streams.empty());
    EXPECT_EQ(0, session->Receiver().Stats().received());
}

// With the far end known, its RTP comes from the SDP's address only: from
// the SDP's port, or from the port of its first packet (symmetric RTP);
// everything else is a stranger's, dropped and counted, never played.
TEST_F(RTPSession, OnlyTheFarEndIsHeardLatchingToItsFirstPort)
{
    KP::FakeClock clock;
    KP::FakeClock::Scope scope(clock);
    remote_only = true;
    const ESL_UINT16 sdp_port = peer.Port();
    // A mere number passed to Receive; no socket is bound to it in this test.
    const ESL_UINT16 other_port = static_cast<ESL_UINT16>(sdp_port + 2);
    const struct
    {
        const char* name;
        ESL_UINT16 first;          // the far end's first packet, from kLoopback
        // The second case turns the roles round: after a first packet from the other port, even
        // the port named in the SDP is refused.
        ESL_UINT16 taken, dropped; // later ports of kLoopback
    } cases[] = {{"SdpPort", sdp_port, sdp_port, other_port}, {"Latched", other_port, other_port, sdp_port}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto session = Make(0, sdp_port);
        // The far end's packets in sequence; the strangers' of their own.
        ESL_UINT16 seq = 0;
        ESL_UINT16 stranger_seq = 1000;
        auto send = [&](ESL_UINT32 address, ESL_UINT16 port, unsigned char fill) {
            // The fill value tells the two sources apart. Each has its own sequence, so the far
            // end's numbers run on without a gap although strangers' packets come in between.
            ESL_UINT16& next = fill == 0x11 ? seq : stranger_seq;
            auto p = RtpPacket(0, next, 160u * next, 160);
            ++next;
            std::fill(p.begin() + 12, p.end(), fill);
            session->Receive(p.data(), static_cast<int>(p.size()), address, port);
        };
        // This packet does the latching, so it has to come before the two that must be refused.
        send(kLoopback, c.first, 0x11);
        send(kLoopback + 1, c.first, 0x7F); // another host, the same port
        send(kLoopback, c.dropped, 0x7F);
        for (int i = 0; i < 4; ++i)
            send(kLoopback, c.taken, 0x11);
        // One for the wrong host on the right port, one for the right host on the wrong port.
        EXPECT_EQ(2u, session->StrangerDrops());
        EXPECT_EQ(0u, session->MalformedDrops());
        unsigned char out[160];
        int frames = 0;
        while (session->ReadPayload(out, 160) == 160)
        {
            ++frames;
            EXPECT_EQ(std::vector<unsigned char>(160, 0x11), std::vector<unsigned char>(out, out + 160));
        }
        // The first packet and the four after it. Each frame is checked for 0x11, so a stranger's
        // 0x7F would show even if the number came out right.
        EXPECT_EQ(5, frames);
    }
}

// A far end heard from the port its RTP is sent to gets it through a
// socket connected there; any other far end through the port's socket.
// Either way the packets reach it from the session's port, one after the
// other, what it sends over the network is heard, a stranger's datagrams
// are counted as before, and no other socket can bind beside the session's.
TEST_F(RTPSession, SocketConnectsToAFarEndHeardFromItsSdpPort)
{
    const ESL_UINT16 other_port = static_cast<ESL_UINT16>(peer.Port() + 2);
    const struct
    {
        const char* name;
        bool remote_only;
        ESL_UINT32 bind;
        bool from_sdp_port; // the far end's packets, else from other_port
        bool connected;
    } cases[] = {{"HeardFromTheSdpPort", true, kLoopback, true, true},
                 {"HeardFromAnotherPort", true, kLoopback, false, false},
                 {"FarEndNotKnownYet", false, kLoopback, true, false},
                 {"BoundToAnyAddress", true, 0, true, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        remote_only = c.remote_only;
        bind_address = c.bind;
        auto session = Make(0, peer.Port());
        std::unique_ptr<UdpPeer> other;
        UdpPeer* source = &peer;
        // Here the packets must cross the network, so the other port needs a real socket of its
        // own, while peer goes on receiving at the SDP's port.
        if (!c.from_sdp_port)
            source = (other = std::make_unique<UdpPeer>(other_port)).get();
        for (ESL_UINT16 seq = 0; seq < 5; ++seq)
        {
            auto packet = RtpPacket(0, seq, 160u * seq, 160);
            std::fill(packet.begin() + 12, packet.end(), 0x22);
            source->Send(packet, session->LocalPort());
        }
        // In the connected case the first of the five makes the second socket, so the rest may be
        // waiting on either one, and none may be lost in the change.
        ASSERT_EQ(5, Drain(*session));
        EXPECT_EQ(c.connected, session->Sender().SendsThroughConnection());
        EXPECT_EQ(c.connected, session->StrangerSocket() != INVALID_SOCKET);
        UdpPeer stranger;
        for (ESL_UINT16 seq = 0; seq < 2; ++seq)
            stranger.Send(RtpPacket(0, static_cast<ESL_UINT16>(500 + seq), 0, 160), session->LocalPort());
        // A connected socket takes datagrams from its peer alone, so the stranger's arrive at the
        // port's own socket, which has to be read separately.
        const SOCKET port_socket = c.connected ? session->StrangerSocket() : session->RtpSocket();
        EXPECT_EQ(2, Drain(*session, 5000, port_socket));
        // With remote_only off the same two packets are accepted and nothing is counted.
        EXPECT_EQ(c.remote_only ? 2u : 0u, session->StrangerDrops());
        {
            // The new socket asks for both kinds of sharing and must still fail, which shows that
            // the session has withdrawn its own permission after binding its second socket.
            SOCKET beside = QvSocketCreateUdp();
            QvSocketSetReusePort(beside, TRUE);
            QvSocketSetReuseAddress(beside, TRUE);
            EXPECT_EQ(SOCKET_ERROR, QvSocketBind(beside, c.bind, session->LocalPort())) << "bound beside";
            QvSocketClose(beside);
        }
        unsigned char out[160];
        ASSERT_EQ(160, session->ReadPayload(out, 160));
        EXPECT_EQ(0x22, out[0]);
        for (int i = 0; i < 3; ++i)
            session->WritePayload(frame(static_cast<unsigned char>(i)).data(), 160);
        for (int i = 0; i < 3; ++i)
        {
            Datagram d;
            ASSERT_TRUE(peer.Next(d));
            // Checked in each case, as the far end must see one source port whichever of the two
            // sockets sends.
            EXPECT_EQ(session->LocalPort(), d.port);
            // Connecting must not disturb the numbering: the sender starts at 0x1FFF here as in
            // any other session.
            EXPECT_EQ(static_cast<ESL_UINT16>(0x1FFF + i), seq_of(d));
            EXPECT_EQ(frame(static_cast<unsigned char>(i)),
                      std::vector<unsigned char>(d.data.begin() + 12, d.data.end()));
        }
    }
}

// A connected socket learns of a far end's port that is closed (the
// kernel's port unreachable) and fails the next send: a far end that
// opens its port late still gets every packet from then on.
TEST_F(RTPSession, ConnectedSessionSendsEveryPacketOnceTheFarEndsPortOpens)
{
    remote_only = true;
    auto far = std::make_unique<UdpPeer>();
    // Kept because the peer is closed below and has to come back on the same port, the one the
    // session's socket is connected to.
    const ESL_UINT16 far_port = far->Port();
    auto session = Make(0, far_port);
    far->Send(RtpPacket(0, 1, 0, 160), session->LocalPort());
    ASSERT_EQ(1, Drain(*session));
    ASSERT_TRUE(session->Sender().SendsThroughConnection());
    // With the port closed, the next datagram is answered by port unreachable, which the connected
    // socket keeps as an error for a later call.
    far.reset();
    KP::DebugCapture capture;
    session->WritePayload(frame(0).data(), 160); // refused
    far = std::make_unique<UdpPeer>(far_port);
    ASSERT_EQ(far_port, far->Port());
    for (int i = 0; i < 3; ++i)
        session->WritePayload(frame(static_cast<unsigned char>(i)).data(), 160);
    for (int i = 0; i < 3; ++i)
    {
        Datagram d;
        ASSERT_TRUE(far->Next(d, 2000)) << "packet " << i;
        // 0x1FFF went to the closed port and is gone. The three that follow, from 0x2000, must all
        // arrive, the first of them too, although its send meets the error left behind.
        EXPECT_EQ(static_cast<ESL_UINT16>(0x1FFF + 1 + i), seq_of(d));
    }
    // The refused packet counts as sent, so the statistics say 4 while the far end has seen 3.
    EXPECT_EQ(4u, session->Sender().Info().packets);
    EXPECT_FALSE(capture.Contains("send() error")) << "a refusal is not an error of ours";
}

// A flood of dropped packets is one line of the log a second, which
// counts the ones it did not show.
TEST_F(RTPSession, DroppedPacketsAreLoggedAtMostOnceASecond)
{
    KP::FakeClock clock;
    KP::FakeClock::Scope scope(clock);
    remote_only = true;
    auto session = Make(0, peer.Port());
    KP::DebugCapture capture;
    auto bad = RtpPacket(3, 1, 0, 160);
    auto foreign = RtpPacket(0, 1, 0, 160);
    // One malformed and one foreign packet every 10 ms makes 100 drops in half a second. The first
    // is logged and the other 99 are counted.
    for (int i = 0; i < 50; ++i)
    {
        session->Receive(bad.data(), static_cast<int>(bad.size()), kLoopback, peer.Port());
        session->Receive(foreign.data(), static_cast<int>(foreign.size()), kLoopback + 1, 9);
        clock.Advance(10);
    }
    clock.Advance(500); // a second after the first
    session->Receive(foreign.data(), static_cast<int>(foreign.size()), kLoopback + 1, 9);
    size_t lines = 0;
    // Adds 1 for each line with the text, the comparison being a bool.
    for (const std::string& line : capture.Lines())
        lines += line.find("RTP packet dropped: ") != std::string::npos;
    EXPECT_EQ(2u, lines);
    EXPECT_TRUE(capture.Contains("RTP packet dropped: unsupported payload type 3 [from: 127.0.0.1:" +
                                 std::to_string(peer.Port()) + "]"));
    // The foreign packet sent after the pause is the 51st from a stranger and is already in the
    // total. The 99 stands for those before it that were not shown.
    EXPECT_TRUE(capture.Contains("RTP packet dropped: not from the far end [from: 127.0.0.2:9]; 99 more "
                                 "dropped before it (51 from strangers, 50 malformed in all)."));
    EXPECT_EQ(51u, session->StrangerDrops());
    EXPECT_EQ(50u, session->MalformedDrops());
}

// Versions 0 and 1 alternate, each packet with two CSRC entries. These take 8 octets after the 12
// of the header, so the payload starts at 20; an offset of 12 would play the entries as sound.
TEST_F(RTPSession, VersionsZeroAndOnePassCsrcsSkipped)
{
    auto session = Make(0, peer.Port());
    for (int i = 0; i < 5; ++i)
    {
        auto p = RtpPacket(0, static_cast<ESL_UINT16>(i), 160u * static_cast<ESL_UINT32>(i), 160, 2, i % 2);
        for (int k = 0; k < 160; ++k)
            p[static_cast<size_t>(20 + k)] = static_cast<unsigned char>(k + i);
        session->Receive(p.data(), static_cast<int>(p.size()), kLoopback, 1);
    }
    unsigned char out[160];
    ASSERT_EQ(160, session->ReadPayload(out, 160));
    for (int k = 0; k < 160; ++k)
        ASSERT_EQ(k & 0xFF, out[k]);
    EXPECT_EQ(0xCAFEBABEu, session->Receiver().RemoteSsrc());
    // Five packets, one notice: the stream is reported when it starts, not with each packet.
    EXPECT_EQ((std::vector<bool>{true}), notify.streams);
}

// A far end on another packet time: its G.711 samples play in order as
// 20 ms frames, none lost or doubled, whatever its packets hold (PCMA
// arrives as mu-law, so the samples are compared after the conversion).
// The sizes of a far end that changes its packet time cycle, so that a
// frame's packet comes after a part of a frame left queued and before.
TEST_F(RTPSession, G711OfAnyPacketTimePlaysAsTwentyMsFrames)
{
    // The last cycle adds up to 1200 samples. Its 24 packets hold 3600, which makes 22 whole
    // frames and leaves 80 samples that are never played.
    const std::vector<std::vector<int>> cycles = {{80}, {160}, {240}, {159}, {160, 240, 160, 80, 80, 160, 159, 161}};
    for (int pt : {0, 8})
        for (const std::vector<int>& cycle : cycles)
        {
            SCOPED_TRACE(std::to_string(pt) + "/" + std::to_string(cycle[0]) + "/" + std::to_string(cycle.size()));
            auto session = Make(pt, peer.Port());
            const int packets = 24;
            std::vector<unsigned char> sent;
            ESL_UINT32 timestamp = 0;
            for (int i = 0; i < packets; ++i)
            {
                const int size = cycle[static_cast<size_t>(i) % cycle.size()];
                auto p = RtpPacket(pt, static_cast<ESL_UINT16>(i), timestamp, size);
                timestamp += static_cast<ESL_UINT32>(size);
                // Counts on over the packet borders in steps of 7. As 7 is odd, a value returns
                // after 256 samples and not sooner, so a lost, doubled or misplaced stretch shows
                // in the comparison.
                for (int k = 0; k < size; ++k)
                    p[static_cast<size_t>(12 + k)] = static_cast<unsigned char>((sent.size() + k) * 7);
                std::vector<unsigned char> samples(p.begin() + 12, p.end());
                // The expected samples are converted as the session does it, since what it plays
                // is mu-law for both payload types.
                if (pt == 8)
                    G711::AlawToUlaw(samples.data(), size);
                sent.insert(sent.end(), samples.begin(), samples.end());
                session->Receive(p.data(), static_cast<int>(p.size()), kLoopback, 1);
            }
            std::vector<unsigned char> played;
            unsigned char out[160];
            while (session->ReadPayload(out, 160) == 160)
                played.insert(played.end(), out, out + 160);
            // Every whole frame the packets made, and nothing else.
            ASSERT_EQ(played.size(), sent.size() / 160 * 160);
            EXPECT_TRUE(std::equal(played.begin(), played.end(), sent.begin()));
            // All 24 packets were queued before the first read, so the buffer has to hold that
            // many without pushing one out.
            EXPECT_EQ(0u, session->Receiver().Overflow());
        }
}

TEST_F(RTPSession, StreamGoesOffAfterHalfASecond)
{
    KP::FakeClock clock;
    KP::FakeClock::Scope scope(clock);
    auto session = Make(0, peer.Port());
    auto p = RtpPacket(0, 1, 0, 160);
    session->Receive(p.data(), static_cast<int>(p.size()), kLoopback, 1);
    session->Idle();
    // 490 ms of quiet is still within the limit; the 10 ms added below reach 500, and the next
    // Idle reports the end. Idle has to be called for that, as no timer runs by itself.
    clock.Advance(490);
    session->Idle();
    EXPECT_EQ((std::vector<bool>{true}), notify.streams);
    clock.Advance(10);
    session->Idle();
    EXPECT_EQ((std::vector<bool>{true, false}), notify.streams);
}

TEST_F(RTPSession, ArrivalClockCountsWholeTwentyMsPeriods)
{
    KP::FakeClock clock;
    KP::FakeClock::Scope scope(clock);
    auto session = Make(0, peer.Port());
    session->UpdateArrivalClock(); // first use: one tick
    clock.Advance(50);
    // 50 ms hold two periods of 20. The 10 ms over join the next 10 to make the third, which
    // brings the clock to 4.
    session->UpdateArrivalClock(); // two more, 10 ms carried
    clock.Advance(10);
    session->UpdateArrivalClock(); // one more
    // A packet stamped for tick 4 arrives on time: transit 0 against the
    // first packet's, no jitter.
    auto a = RtpPacket(0, 1, 0, 160);
    auto b = RtpPacket(0, 2, 0, 160);
    session->Receive(a.data(), 172, kLoopback, 1);
    session->Receive(b.data(), 172, kLoopback, 1);
    EXPECT_DOUBLE_EQ(0.0, session->Receiver().Stats().jitter());
    clock.Advance(20);
    session->UpdateArrivalClock();
    // The timestamp stays at 0 while the clock has gone from 4 to 5, so the transit changes by 160
    // and the jitter becomes 160 / 16 = 10.
    auto c = RtpPacket(0, 3, 0, 160); // should have been 160 later
    session->Receive(c.data(), 172, kLoopback, 1);
    EXPECT_DOUBLE_EQ(10.0, session->Receiver().Stats().jitter());
}

TEST_F(RTPSession, PagerTakesOnlyThePageServer)
{
    RecordingNotify pager(true);
    auto session = Make(0, peer.Port(), &pager);
    auto p = RtpPacket(0, 1, 0, 160);
    session->Receive(p.data(), 172, kLoopback, 1);
    EXPECT_TRUE(pager.streams.empty()) << "no page server configured: nothing";
    // Set while the session exists: the address is looked up for each datagram, so no new session
    // is needed.
    KP::sip_configWriteAccessor(config)->page_server_addr = "10.1.2.3";
    session->Receive(p.data(), 172, kLoopback, 1);
    EXPECT_TRUE(pager.streams.empty());
    session->Receive(p.data(), 172, 0x0A010203, 1);
    EXPECT_EQ((std::vector<bool>{true}), pager.streams);
}

// A remote address of 0 holds back the datagram but not the bookkeeping: the packet still counts
// in the statistics. The 200 ms bound the wait for something that must not come.
TEST_F(RTPSession, HoldAddressSendsNothing)
{
    auto session = Make(0, peer.Port(), nullptr, 0);
    session->WritePayload(frame(0).data(), 160);
    Datagram d;
    EXPECT_FALSE(peer.Next(d, 200));
    EXPECT_EQ(1u, session->Sender().Info().packets);
}

// 100 octets do not make the 160 a PCMU packet needs. The frame uses up its 160 timestamp units
// but no sequence number, so the first packet on the wire has timestamp 160 and still 0x1FFF.
TEST_F(RTPSession, WrongFrameLengthOnlyAdvancesTheTimestamp)
{
    auto session = Make(0, peer.Port());
    session->WritePayload(frame(0).data(), 100);
    session->WritePayload(frame(0).data(), 160);
    Datagram d;
    ASSERT_TRUE(peer.Next(d));
    EXPECT_EQ(160u, u32(&d.data[4]));
    EXPECT_EQ(0x1FFF, seq_of(d));
}

TEST_F(RTPSession, G729SuppressedFrameGoesOutHeaderOnly)
{
    KP::audio_infoWriteAccessor(config)->codec = 3;
    auto session = Make(18, peer.Port());
    EXPECT_EQ(1, session->EncoderChannel());
    unsigned char silence[160];
    std::vector<size_t> sizes;
    for (int i = 0; i < 12; ++i)
    {
        // 0xFF is silence in mu-law.
        memset(silence, 0xFF, sizeof silence);
        session->WritePayload(silence, 160);
        Datagram d;
        ASSERT_TRUE(peer.Next(d));
        sizes.push_back(d.data.size());
        EXPECT_EQ(160u * static_cast<ESL_UINT32>(i), u32(&d.data[4]));
    }
    // The encoder may take some frames to settle on silence, so the last size alone is checked: 12
    // octets, a header without payload. The timestamps must go on by 160 throughout, for bare
    // headers too.
    EXPECT_EQ(12u, sizes.back());
}

// Channels are numbered from 1 and 0 stands for none. The fifth session is still created, just
// without a channel. Ending the first one frees channel 1, which the next session then gets.
TEST_F(RTPSession, FifthG729SessionGetsNoChannel)
{
    std::vector<std::unique_ptr<RTP_Session>> sessions;
    for (int i = 0; i < 5; ++i)
        sessions.push_back(Make(18, peer.Port()));
    EXPECT_EQ(4, sessions[3]->EncoderChannel());
    EXPECT_EQ(0, sessions[4]->EncoderChannel());
    EXPECT_EQ(0, sessions[4]->DecoderChannel());
    sessions[0].reset();
    EXPECT_EQ(1, Make(18, peer.Port())->DecoderChannel()) << "released with the session";
}

TEST_F(RTPSession, BindFailureThrows)
{
    // Holds the port for the whole test, so that the second session's RTP bind fails inside its
    // constructor.
    auto first = Make(0, peer.Port());
    RTP_SessionParams p;
    p.local_port = first->LocalPort();
    p.bind_address = kLoopback;
    p.notify = &notify;
    p.config = &config;
    try
    {
        RTP_Session second(p);
        FAIL() << "bound twice";
    }
    catch (const RTP_Exception& e)
    {
        EXPECT_NE(nullptr, strstr(e.what(), "RTP bind(port="));
    }
}

const unsigned char kKey[16] = {0xE1, 0xF9, 0x7A, 0x0D, 0x3E, 0x01, 0x8B, 0xE0,
                                0xD6, 0x4F, 0xA3, 0x2C, 0x06, 0xDE, 0x41, 0x39};
const unsigned char kSalt[14] = {0x0E, 0xC6, 0x75, 0xAD, 0x49, 0x8A, 0xFE, 0xEB, 0xB6, 0x96, 0x0B, 0x3A, 0xAB, 0xE6};

// Both sessions use one key and salt, so each can read what the other sends. Session b comes first
// because a needs its port as destination, while b itself sends to the peer, where the protected
// packet can be looked at.
TEST_F(RTPSession, KeyedSessionsProtectVoiceBothWays)
{
    auto b = Make(0, peer.Port(), nullptr, kLoopback, kKey, kSalt);
    auto a = Make(0, b->LocalPort(), nullptr, kLoopback, kKey, kSalt);
    for (int i = 0; i < 6; ++i)
        a->WritePayload(frame(static_cast<unsigned char>(0x40 + i)).data(), 160);
    for (int received = 0; received < 6;)
    {
        int n = Drain(*b);
        ASSERT_GT(n, 0);
        received += n;
    }
    unsigned char out[160];
    ASSERT_EQ(160, b->ReadPayload(out, 160));
    // The first read gives the first frame sent, seed 0x40, so decryption has kept both content
    // and order.
    EXPECT_EQ(frame(0x40), std::vector<unsigned char>(out, out + 160));
    // On the wire: the plain header, an encrypted payload and a 4-octet tag.
    b->WritePayload(frame(0x10).data(), 160);
    Datagram d;
    ASSERT_TRUE(peer.Next(d));
    // 12 of header, 160 of payload and 4 of tag. SRTP leaves the header readable, so sequence
    // number and SSRC can be checked directly.
    ASSERT_EQ(176u, d.data.size());
    EXPECT_EQ(0x80, d.data[0]);
    EXPECT_EQ(0, d.data[1]);
    EXPECT_EQ(0x1FFF, seq_of(d));
    EXPECT_EQ(0x01020304u, u32(&d.data[8]));
    EXPECT_NE(frame(0x10), std::vector<unsigned char>(d.data.begin() + 12, d.data.begin() + 172));
}

TEST_F(RTPSession, KeyedSessionDropsTamperedAndReplayedPackets)
{
    auto b = Make(0, peer.Port(), nullptr, kLoopback, kKey, kSalt);
    // Sends to the peer and not to b, so that the test holds the protected packets and can alter,
    // repeat and order them as it likes.
    auto a = Make(0, peer.Port(), nullptr, kLoopback, kKey, kSalt);
    std::vector<Datagram> wire(6);
    for (int i = 0; i < 6; ++i)
    {
        a->WritePayload(frame(static_cast<unsigned char>(i)).data(), 160);
        ASSERT_TRUE(peer.Next(wire[static_cast<size_t>(i)]));
    }
    KP::DebugCapture capture;
    std::vector<unsigned char> bad = wire[0].data;
    // Octet 100 lies in the payload, which runs from 12 to 171; one changed bit is enough for the
    // tag not to match.
    bad[100] ^= 0x01;
    peer.Send(bad, b->LocalPort());
    ASSERT_EQ(1, Drain(*b));
    // Drops are logged a line a second: the replay's comes a second later.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    for (const auto& d : wire)
        peer.Send(d.data, b->LocalPort());
    // The first packet once more, after its genuine copy was taken.
    peer.Send(wire[0].data, b->LocalPort());
    // Starts at 1 for the altered packet drained above; six genuine ones and the replay make 8.
    for (int received = 1; received < 8;)
    {
        int n = Drain(*b);
        ASSERT_GT(n, 0);
        received += n;
    }
    unsigned char out[160];
    for (int i = 0; i < 6; ++i)
    {
        // Frame 0 is among the six, so the altered copy that came before it must not have used up
        // its sequence number.
        ASSERT_EQ(160, b->ReadPayload(out, 160)) << i;
        EXPECT_EQ(frame(static_cast<unsigned char>(i)), std::vector<unsigned char>(out, out + 160));
    }
    EXPECT_EQ(0, b->ReadPayload(out, 160)) << "neither the forgery nor the replay is queued";
    // The altered packet and the replay fail for different reasons, so two codes are expected, one
    // from each.
    EXPECT_TRUE(capture.Contains("decrypt error: 7"));
    EXPECT_TRUE(capture.Contains("decrypt error: 9"));
    EXPECT_EQ(2u, b->MalformedDrops());
}

} // namespace

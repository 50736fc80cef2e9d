#include "KP_KoRTPManager.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "ESL_Exception.h"
#include "KPConfigAccessors.h"
#include "KP_Debug_Capture.h"
#include "KP_Debug_Level.h"
#include "KP_Process_Threads.h"
#include "FreePorts.h"
#include "TAudioM.h"
#include "TMixer.h"
#include "TToneBank.h"
#include "testing/RTP_Test_Support.h"
#include "testing/Thread_Test_Support.h"

using namespace rtp_test;

namespace
{

class ManagerCallListener : public KP::RTPCallListener
{
public:
    void DtmfNotification(char key) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        keys += key;
    }
    void SilenceNotification() override {}
    void StreamNotification(bool on) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        streams.push_back(on);
    }
    std::string Keys()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return keys;
    }

    std::mutex mutex;
    std::string keys;
    std::vector<bool> streams;
};

class PagerListener : public KP::RTPPagerListener
{
public:
    void DtmfNotification(char) override {}
    void SilenceNotification() override {}
    void StreamNotification(bool) override {}
};

sockaddr_in loopbackAddress(ESL_UINT16 port)
{
    sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(kLoopback);
    return a;
}

template <class F> bool managerEventually(F condition)
{
    for (int i = 0; i < 1000; ++i)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

struct KoRTPManagerTest : ::testing::Test
{
    KoRTPManagerTest() { KP::net_configWriteAccessor(config)->ip_addr = "127.0.0.1"; }

    KP::KPConfigManager config;
};

TEST_F(KoRTPManagerTest, FiveMediaFromTheBaseSixthIsRefused)
{
    KP::KoRTPManager manager(&config);
    manager.SetBasePort(FreePortPair()); // a busy port further up only loses its placeholder
    ESL_UINT16 base = manager.GetLocalPort(-1, false);
    EXPECT_EQ(0, base);
    ManagerCallListener listeners[6];
    std::vector<int> ids;
    for (int i = 0; i < 5; ++i)
        ids.push_back(manager.CreateSession(&listeners[i]));
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4}), ids);
    ESL_UINT16 first = manager.GetLocalPort(0, false);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(first + 2 * i, manager.GetLocalPort(i, false));
        EXPECT_EQ(first + 2 * i + 1000, manager.GetLocalPort(i, true));
    }
    try
    {
        manager.CreateSession(&listeners[5]);
        FAIL();
    }
    catch (const ESL_Exception& e)
    {
        EXPECT_STREQ("not enough media", e.what());
    }
}

TEST_F(KoRTPManagerTest, DefaultBaseIs20000)
{
    KP::MediaPool pool;
    KP::MediaPool::Handle h = pool.Allocate();
    EXPECT_EQ(20000, pool.Lookup(h).rtp_port);
    EXPECT_EQ(20001, pool.Lookup(h).rtcp_port);
    KP::MediaPool::Handle wrong = h;
    wrong.hash ^= 1;
    EXPECT_THROW(pool.Lookup(wrong), ESL_Exception);
    EXPECT_THROW(pool.Lookup({7, 0}), ESL_Exception);
    EXPECT_THROW(pool.Lookup({h.index + 1, 0}), ESL_Exception);
}

TEST_F(KoRTPManagerTest, PagerOn3771WithoutSecurePort)
{
    // The test environment moves the pager for every other test.
    unsetenv("QV_KPH7_PAGER_PORT");
    KP::KoRTPManager manager(&config);
    PagerListener pager;
    int id = manager.CreateSession(&pager);
    EXPECT_EQ(3771, manager.GetLocalPort(id, false));
    EXPECT_EQ(0, manager.GetLocalPort(id, true));
    // Another engine on this host may hold 3771: then the pager has no
    // socket, and the port is someone else's.
    KP::RtpInfo info;
    bool bound = false;
    try
    {
        bound = manager.GetRtpInfo(info, id).port == 3771;
    }
    catch (const KP::RTPException&)
    {
        // Taken (on the address the sessions bind to, which need not be
        // loopback): APagerPortTakenIsLoggedOnceAndNotAsAnError covers it.
    }
    if (bound)
    {
        UdpPeer probe(3772);
        EXPECT_EQ(0, probe.Port()) << "RTCP of the pager on 3772";
    }
}

// A second engine on the same address finds the pager's port taken: it
// goes without pages and says so once, in its log at information level,
// never as an error on the user's terminal, however often the pager is
// made again.
TEST_F(KoRTPManagerTest, APagerPortTakenIsLoggedOnceAndNotAsAnError)
{
    const unsigned port = FreeUdpPorts(2);
    ASSERT_NE(port, 0u);
    UdpPeer other_engine(static_cast<ESL_UINT16>(port));
    ASSERT_EQ(port, other_engine.Port());
    setenv("QV_KPH7_PAGER_PORT", std::to_string(port).c_str(), 1);
    {
        KP::DebugLevelScope level(KP::DG_KoRTP, 2);
        KP::DebugCapture capture;
        KP::KoRTPManager manager(&config);
        for (int i = 0; i < 3; ++i)
        {
            PagerListener pager;
            const int id = manager.CreateSession(&pager);
            EXPECT_EQ(static_cast<int>(port), manager.GetLocalPort(id, false));
            KP::RtpInfo info;
            EXPECT_THROW(manager.GetRtpInfo(info, id), KP::RTPException);
            manager.DeleteSession(id);
        }
        int told = 0;
        for (const std::string& line : capture.Lines())
        {
            EXPECT_EQ(line.find("[ERR]"), std::string::npos) << line;
            EXPECT_EQ(line.find("[WARN]"), std::string::npos) << line;
            if (line.find("[INFO] Pager port " + std::to_string(port) + " is taken") != std::string::npos)
                ++told;
        }
        EXPECT_EQ(told, 1);
    }
    unsetenv("QV_KPH7_PAGER_PORT");
}

TEST_F(KoRTPManagerTest, ThePagerPortMovesForTests)
{
    const unsigned port = FreeUdpPorts(2);
    ASSERT_NE(port, 0u);
    setenv("QV_KPH7_PAGER_PORT", std::to_string(port).c_str(), 1);
    {
        KP::KoRTPManager manager(&config);
        PagerListener pager;
        const int id = manager.CreateSession(&pager);
        EXPECT_EQ(static_cast<int>(port), manager.GetLocalPort(id, false));
        manager.DeleteSession(id);
    }
    // A value that is no port leaves 3771.
    setenv("QV_KPH7_PAGER_PORT", "70000", 1);
    {
        KP::KoRTPManager manager(&config);
        PagerListener pager;
        EXPECT_EQ(3771, manager.GetLocalPort(manager.CreateSession(&pager), false));
    }
    unsetenv("QV_KPH7_PAGER_PORT");
}

TEST_F(KoRTPManagerTest, GetRtpInfoAfterDeleteSessionThrows)
{
    KP::KoRTPManager manager(&config);
    manager.SetBasePort(FreePortPair());
    ManagerCallListener listener;
    int id = manager.CreateSession(&listener);
    KP::RtpInfo info;
    manager.GetRtpInfo(info, id);
    EXPECT_EQ(0u, info.line);
    EXPECT_EQ(manager.GetLocalPort(id, false), info.port);
    manager.DeleteSession(id);
    try
    {
        manager.GetRtpInfo(info, id);
        FAIL();
    }
    catch (const KP::RTPException& e)
    {
        EXPECT_EQ(0, strncmp(e.what(), "GetRtpInfo(): invalid Id (", 26)) << e.what();
    }
    EXPECT_FALSE(manager.ReadPayload(id, nullptr, 160));
    unsigned char frame[160] = {};
    EXPECT_FALSE(manager.WritePayload(id, frame, 160));
}

TEST_F(KoRTPManagerTest, BindFailureLeavesTheIdUsable)
{
    ESL_UINT16 base = FreePortPair();
    auto squatter = std::make_unique<UdpPeer>(base);
    KP::KoRTPManager manager(&config);
    manager.SetBasePort(base);
    ManagerCallListener listener;
    KP::DebugCapture capture;
    int id = manager.CreateSession(&listener);
    EXPECT_TRUE(capture.Contains("Cannot create RTP session: RTP bind(port="));
    KP::RtpInfo info;
    EXPECT_THROW(manager.GetRtpInfo(info, id), KP::RTPException);
    // The link keeps its port; once the squatter has gone the id works.
    squatter.reset();
    UdpPeer far;
    manager.SetDestination(id, loopbackAddress(far.Port()), 0, 1, 2, nullptr, nullptr);
    EXPECT_EQ(base, manager.GetRtpInfo(info, id).port);
}

TEST_F(KoRTPManagerTest, KeyedDestinationMovesToTheSecurePort)
{
    KP::KoRTPManager manager(&config);
    ESL_UINT16 base = FreePortPair();
    manager.SetBasePort(base);
    ManagerCallListener listener;
    int id = manager.CreateSession(&listener);
    unsigned char key[16] = {1}, salt[14] = {2};
    manager.SetDestination(id, loopbackAddress(4000), 0, 1, 2, key, salt);
    KP::RtpInfo info;
    EXPECT_EQ(manager.GetLocalPort(id, true), manager.GetRtpInfo(info, id).port);
    EXPECT_EQ(base + 1000, manager.GetLocalPort(id, true));
    manager.SetDestination(id, loopbackAddress(4000), 0, 1, 2, nullptr, nullptr);
    EXPECT_EQ(base, manager.GetRtpInfo(info, id).port) << "plain again";
}

TEST_F(KoRTPManagerTest, EventPacketsReplaceVoiceForSixWrites)
{
    KP::KoRTPManager manager(&config);
    manager.SetBasePort(FreePortPair());
    ManagerCallListener listener;
    int id = manager.CreateSession(&listener);
    UdpPeer far;
    manager.SetDestination(id, loopbackAddress(far.Port()), 0, 1, 2, nullptr, nullptr);
    EXPECT_THROW(manager.SendDTMF(id, 'x'), ESL_Exception);
    manager.SendDTMF(id, '#');
    unsigned char frame[160];
    memset(frame, 0xFF, sizeof frame);
    for (int i = 0; i < 6; ++i)
        EXPECT_FALSE(manager.WritePayload(id, frame, 160)) << i;
    EXPECT_TRUE(manager.WritePayload(id, frame, 160));
    for (int i = 0; i < 7; ++i)
    {
        Datagram d;
        ASSERT_TRUE(far.Next(d));
        EXPECT_EQ(i < 6 ? 101 : 0, d.data[1] & 0x7F) << i;
        if (i < 6)
        {
            EXPECT_EQ(11, d.data[12]);
        }
    }
}

TEST_F(KoRTPManagerTest, TwoManagersExchangePcmuBothWays)
{
    KP::KoRTPManager a(&config), b(&config);
    a.SetBasePort(FreePortPair());
    ManagerCallListener la, lb;
    int ia = a.CreateSession(&la);
    b.SetBasePort(static_cast<ESL_UINT16>(a.GetLocalPort(ia, false) + 10));
    int ib = b.CreateSession(&lb);
    a.SetDestination(ia, loopbackAddress(b.GetLocalPort(ib, false)), 0, 0x1234, 0xA, nullptr, nullptr);
    b.SetDestination(ib, loopbackAddress(a.GetLocalPort(ia, false)), 0, 0x4321, 0xB, nullptr, nullptr);
    a.Start();
    b.Start();
    unsigned char fa[160], fb[160];
    for (int n = 0; n < 8; ++n)
    {
        memset(fa, 0x10 + n, sizeof fa);
        memset(fb, 0x60 + n, sizeof fb);
        a.WritePayload(ia, fa, 160);
        b.WritePayload(ib, fb, 160);
    }
    // Five queued before the first frame comes out.
    unsigned char out[160];
    ASSERT_TRUE(managerEventually([&] { return b.ReadPayload(ib, out, 160); }));
    EXPECT_EQ(0x10, out[0]);
    ASSERT_TRUE(managerEventually([&] { return a.ReadPayload(ia, out, 160); }));
    EXPECT_EQ(0x60, out[159]);
    KP::RtpInfo info;
    ASSERT_TRUE(managerEventually([&] { return a.GetRtpInfo(info, ia).remote_ssrc == 0xB; }));
    EXPECT_EQ(8u, info.sent);
    a.SendDTMF(ia, '7');
    for (int i = 0; i < 6; ++i)
        a.WritePayload(ia, fa, 160);
    EXPECT_TRUE(managerEventually([&] { return lb.Keys() == "7"; }));
    a.Shutdown();
    b.Shutdown();
    EXPECT_FALSE(a.Running());
}

// While the audio thread reads the RTP sockets at each frame, the packets,
// their digits included, come in through those reads and the manager's
// thread is not woken for each of them; once the frames end, or the reads
// have lapsed, it takes the sockets back.
TEST_F(KoRTPManagerTest, FrameReadsTakeThePacketsAndTheThreadTakesOverWhenTheyStop)
{
    KP::KoRTPManager manager(&config);
    manager.SetBasePort(FreePortPair());
    ManagerCallListener listener;
    const int id = manager.CreateSession(&listener);
    UdpPeer far;
    manager.SetDestination(id, loopbackAddress(far.Port()), 0, 1, 2, nullptr, nullptr);
    const ESL_UINT16 port = manager.GetLocalPort(id, false);
    manager.Start();

    // A frame every 10 ms, each after a packet: well inside the lapse on a
    // loaded machine too.
    constexpr int kPackets = 100;
    manager.ReceiveForFrame();
    const long before = NamedThreadSwitches("KoRTPManager");
    unsigned char frame[160];
    int frames_out = 0;
    ESL_UINT16 seq = 0;
    for (int i = 0; i < kPackets; ++i)
    {
        std::vector<unsigned char> packet = RtpPacket(0, seq++, 160u * static_cast<ESL_UINT32>(i), 160);
        memset(packet.data() + 12, 0x30, 160);
        far.Send(packet, port);
        if (i == kPackets / 2)
        {
            std::vector<unsigned char> digit = RtpPacket(101, seq++, 160u * static_cast<ESL_UINT32>(i), 4, 0, 2, true);
            digit[12] = 5;
            far.Send(digit, port);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        manager.ReceiveForFrame();
        frames_out += manager.ReadPayload(id, frame, 160) ? 1 : 0;
    }
    const long woken = NamedThreadSwitches("KoRTPManager") - before;
    KP::RtpInfo info;
    manager.GetRtpInfo(info, id);
    EXPECT_EQ(seq - 1u, info.remote_seq);
    EXPECT_EQ(seq - 1u, info.received) << "all of them (the count starts at the second)";
    EXPECT_EQ("5", listener.Keys());
    EXPECT_GE(frames_out, kPackets / 2);
    EXPECT_EQ(0x30, frame[0]);
    // Woken to hand the stream over, not at each packet.
    EXPECT_LT(woken, kPackets / 3) << "the manager's thread woke " << woken << " times";

    // The frames end: the thread reads the next digit itself, at once.
    auto send_digit = [&](int event) {
        const ESL_UINT16 at = seq++;
        std::vector<unsigned char> digit = RtpPacket(101, at, 160u * at, 4, 0, 2, true);
        digit[12] = static_cast<unsigned char>(event);
        far.Send(digit, port);
    };
    manager.EndFrameReceives();
    const auto ended = std::chrono::steady_clock::now();
    send_digit(7);
    EXPECT_TRUE(managerEventually([&] { return listener.Keys() == "57"; })) << listener.Keys();
    EXPECT_LT(std::chrono::steady_clock::now() - ended, KP::KoRTPManager::AudioReadLapse) << "told, not lapsed";

    // Frames that stop untold (a stalled audio thread): after the lapse.
    manager.ReceiveForFrame();
    send_digit(8);
    EXPECT_TRUE(managerEventually([&] { return listener.Keys() == "578"; })) << listener.Keys();
    manager.Shutdown();
}

// The far end's RTP socket, connected once it is heard: a refusal that a
// packet to its closed port brought back is no end of the pass over the
// socket, the packet waiting behind it is taken in the same pass. A new
// destination (a far end that moved) has its own socket, which sends to
// the new address alone and hears only it.
TEST_F(KoRTPManagerTest, AConnectedFarEndIsHeardAcrossARefusalAndMovesWithItsDestination)
{
    KP::KoRTPManager manager(&config);
    manager.SetBasePort(FreePortPair());
    ManagerCallListener listener;
    const int id = manager.CreateSession(&listener);
    auto far = std::make_unique<UdpPeer>();
    const ESL_UINT16 far_port = far->Port();
    manager.SetDestination(id, loopbackAddress(far_port), 0, 1, 2, nullptr, nullptr);
    const ESL_UINT16 port = manager.GetLocalPort(id, false);
    KP::RtpInfo info;
    auto heard_up_to = [&](ESL_UINT16 seq) { return manager.GetRtpInfo(info, id).remote_seq == seq; };
    far->Send(RtpPacket(0, 10, 0, 160), port);
    ASSERT_TRUE(managerEventually([&] {
        manager.Poll();
        return heard_up_to(10);
    }));

    // The far end's port closes: a packet to it brings a refusal back.
    far.reset();
    unsigned char frame[160];
    memset(frame, 0x44, sizeof frame);
    manager.WritePayload(id, frame, 160);
    far = std::make_unique<UdpPeer>(far_port);
    ASSERT_EQ(far_port, far->Port());
    far->Send(RtpPacket(0, 11, 160, 160), port);
    // Loopback queues it at once; the pause is for a loaded machine.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    KP::DebugCapture capture;
    manager.Poll();
    EXPECT_TRUE(heard_up_to(11)) << "one pass takes the refusal and the packet behind it";
    EXPECT_FALSE(capture.Contains("recv(): error")) << "a refusal is not an error of ours";

    // The far end moves: sends go to the new one, the old one is not heard.
    UdpPeer moved;
    manager.SetDestination(id, loopbackAddress(moved.Port()), 0, 30, 3, nullptr, nullptr);
    moved.Send(RtpPacket(0, 100, 0, 160), port);
    ASSERT_TRUE(managerEventually([&] {
        manager.Poll();
        return heard_up_to(100);
    }));
    far->Send(RtpPacket(0, 200, 160, 160), port);
    moved.Send(RtpPacket(0, 101, 160, 160), port);
    ASSERT_TRUE(managerEventually([&] {
        manager.Poll();
        return heard_up_to(101);
    }));
    for (int i = 0; i < 3; ++i)
        manager.WritePayload(id, frame, 160);
    for (int i = 0; i < 3; ++i)
    {
        Datagram d;
        ASSERT_TRUE(moved.Next(d)) << "packet " << i;
        EXPECT_EQ(port, d.port);
        EXPECT_EQ(0x44, d.data[12]);
    }
    Datagram stray;
    EXPECT_FALSE(far->Next(stray, 100)) << "nothing for the old far end";
    manager.GetRtpInfo(info, id);
    EXPECT_EQ(101u, info.remote_seq);
    EXPECT_EQ(1u, info.received) << "the old far end's packet was not taken";
    EXPECT_TRUE(capture.Contains("RTP packet dropped: not from the far end [from: 127.0.0.1:" +
                                 std::to_string(far_port) + "]"))
        << "counted as a stranger's";
}

TEST_F(KoRTPManagerTest, StartShutdownAndStartAgain)
{
    KP::KoRTPManager manager(&config);
    manager.Start();
    manager.Start();
    manager.Shutdown();
    manager.Shutdown();
    manager.Start();
    EXPECT_TRUE(manager.Running());
}

TEST_F(KoRTPManagerTest, CodecOnlyForG729)
{
    KP::KoRTPManager manager(&config);
    EXPECT_NE(nullptr, manager.GetCodec(18));
    EXPECT_EQ(nullptr, manager.GetCodec(0));
}

} // namespace

namespace
{

TEST_F(KoRTPManagerTest, OverlongDatagramIsDroppedAndThePassGoesOn)
{
    KP::KoRTPManager manager(&config);
    manager.SetBasePort(FreePortPair());
    ManagerCallListener listener;
    int id = manager.CreateSession(&listener);
    UdpPeer far;
    manager.SetDestination(id, loopbackAddress(far.Port()), 0, 1, 2, nullptr, nullptr);
    ESL_UINT16 port = manager.GetLocalPort(id, false);
    far.Send(std::vector<unsigned char>(3000, 0x80), port);
    for (int i = 0; i < 5; ++i)
        far.Send(RtpPacket(0, static_cast<ESL_UINT16>(10 + i), 160u * static_cast<ESL_UINT32>(i), 160), port);
    KP::RtpInfo info;
    ASSERT_TRUE(managerEventually([&] {
        manager.Poll();
        return manager.GetRtpInfo(info, id).remote_seq == 14;
    }));
    EXPECT_EQ(0xCAFEBABEu, info.remote_ssrc);
    EXPECT_EQ(0u, info.remote_jitter) << "no report from the far end yet";
    EXPECT_EQ(0u, info.remote_lost);
    EXPECT_EQ(AF_INET, info.remote.sin_family);
    EXPECT_EQ(htons(far.Port()), info.remote.sin_port);
}

TEST_F(KoRTPManagerTest, RecordWithoutPcmuShowsNoRemoteSsrc)
{
    KP::KoRTPManager manager(&config);
    manager.SetBasePort(FreePortPair());
    ManagerCallListener listener;
    int id = manager.CreateSession(&listener);
    KP::RtpInfo info;
    EXPECT_EQ(0u, manager.GetRtpInfo(info, id).remote_ssrc);
    EXPECT_EQ(0, info.lost);
}

} // namespace

namespace
{

// The audio manager's links to a real RTP manager, as the engine's are. A
// stall the test sets runs once, in the next frame's first RTP read: an
// audio thread held up inside a frame, the audio manager's monitor held and
// the frame's reads still to come.
class StallableLinks final : public TAudioMLinks
{
public:
    explicit StallableLinks(KP::KoRTPManager& rtp) : rtp_(rtp) {}

    void StallNextFrame(std::function<void()> stall)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        stall_ = std::move(stall);
    }

    bool CodecRead(unsigned char* frame) override
    {
        memset(frame, 0xFF, kAudioFrame);
        return true;
    }
    bool CodecWrite(const unsigned char*) override { return true; }
    bool RtpRead(int id, unsigned char* frame) override
    {
        std::function<void()> stall;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            stall.swap(stall_);
        }
        if (stall)
            stall();
        return rtp_.ReadPayload(id, frame, kAudioFrame);
    }
    bool RtpWrite(int id, const unsigned char* frame) override { return rtp_.WritePayload(id, frame, kAudioFrame); }
    void RtpReceive() override { rtp_.ReceiveForFrame(); }
    void RtpReceiveEnded() override { rtp_.EndFrameReceives(); }
    void AudioConnect(bool, bool) override {}
    int GetAudioPath() override { return 0; }
    int GetCodecVol() override { return 0; }
    void AecProcess(unsigned char*, unsigned char*) override {}

private:
    KP::KoRTPManager& rtp_;
    std::mutex mutex_;
    std::function<void()> stall_;
};

// Plays pages as the engine's pager does: the stream's start puts the
// pager's port on the sound device, its end takes it away again.
class PlayingPager final : public KP::RTPPagerListener
{
public:
    explicit PlayingPager(TAudioM& audio) : audio_(audio) {}

    void DtmfNotification(char) override {}
    void SilenceNotification() override {}
    void StreamNotification(bool on) override
    {
        if (on && audio_.IsConnected(kPortCodec, 0))
            audio_.ReplaceSrcByDst(kPortCodec, 0, kPortRTP, id, 0);
        else if (on)
            audio_.ConnectRtp(id);
        else
            audio_.DiscRtpSrc(id);
        ++(on ? starts : ends);
    }

    int id = -1;
    std::atomic<int> starts{0};
    std::atomic<int> ends{0};

private:
    TAudioM& audio_;
};

// An engine's media as a page finds them: the four lines' sessions and the
// pager's (RTP:4) on the RTP manager, the audio manager over it, and an
// audio thread that runs a frame every 20 ms.
struct PagedMedia
{
    explicit PagedMedia(KP::KPConfigManager& config) : manager(&config), links(manager), audio(tones, mixer, links)
    {
        manager.SetBasePort(FreePortPair());
        for (ManagerCallListener& line : lines)
            manager.CreateSession(&line);
        pager.id = manager.CreateSession(&pager);
        manager.Start();
        frames_thread = std::thread([this] {
            while (!stop)
            {
                audio.Process();
                ++frames;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            audio.CyclesEnded();
        });
    }
    ~PagedMedia()
    {
        stop = true;
        frames_thread.join();
        manager.DeleteSession(pager.id);
        manager.Shutdown();
    }

    KP::KoRTPManager manager;
    StallableLinks links;
    TToneBank tones;
    TMixer mixer;
    TAudioM audio;
    ManagerCallListener lines[4];
    PlayingPager pager{audio};
    std::atomic<bool> stop{false};
    std::atomic<int> frames{0};
    std::thread frames_thread;
};

// A frame held up for longer than the manager's thread leaves the RTP
// sockets to the audio thread, while a page starts or ends: the manager's
// thread takes the reads back and tells the pager, whose change of routes
// waits for the frame, and the frame's own reads then must go on. The page
// starts or ends after that frame, and the frames run on.
TEST_F(KoRTPManagerTest, APageStartsOrEndsWhileAFrameIsHeldUp)
{
    struct Case
    {
        const char* what;
        bool playing; // the page plays when the frame is held up
    } cases[] = {{"a page's first datagram comes", false}, {"a playing page goes quiet", true}};
    constexpr auto kHeldUp = KP::KoRTPManager::AudioReadLapse + std::chrono::milliseconds(RTP_Receiver::QuietLimitMs) +
                             std::chrono::milliseconds(300);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const unsigned pager_port = FreeUdpPorts(2);
        ASSERT_NE(pager_port, 0u);
        setenv("QV_KPH7_PAGER_PORT", std::to_string(pager_port).c_str(), 1);
        KP::sip_configWriteAccessor(config)->page_server_addr = "127.0.0.1";
        auto media = std::make_unique<PagedMedia>(config);
        unsetenv("QV_KPH7_PAGER_PORT");
        ASSERT_EQ(4, media->pager.id);
        UdpPeer server;
        ESL_UINT16 seq = 0;
        auto send_page = [&] {
            server.Send(RtpPacket(0, seq, 160u * seq, 160), static_cast<ESL_UINT16>(pager_port));
            ++seq;
        };
        if (c.playing)
        {
            ASSERT_TRUE(managerEventually([&] {
                send_page();
                return media->pager.starts == 1;
            }));
            EXPECT_TRUE(media->audio.IsPagingActive());
        }
        ASSERT_TRUE(managerEventually([&] { return media->frames >= 5; }));
        std::atomic<int> frames_before{-1};
        media->links.StallNextFrame([&] {
            frames_before = media->frames.load();
            if (!c.playing)
                send_page();
            std::this_thread::sleep_for(kHeldUp);
        });
        std::atomic<int>& told = c.playing ? media->pager.ends : media->pager.starts;
        const bool went_on = managerEventually([&] {
            return frames_before >= 0 && media->frames >= frames_before + 10 && told == 1;
        });
        if (!went_on)
        {
            ADD_FAILURE() << "the frames stopped at " << media->frames << " (" << frames_before
                          << " before the one held up); page starts " << media->pager.starts << ", ends "
                          << media->pager.ends;
            // Its threads wait for each other for good: left as they are.
            media.release();
            continue;
        }
        if (c.playing)
        {
            EXPECT_FALSE(media->audio.IsPagingActive());
        }
    }
}

} // namespace

namespace
{

// A line's listener whose digit's call waits at a gate and then calls the
// manager, as a page's start reaches the RTP lock through the audio
// manager; asked to, it deletes its own session from inside that call.
class GatedListener final : public KP::RTPCallListener
{
public:
    void DtmfNotification(char) override
    {
        gate.Reach();
        if (delete_inside)
            manager->DeleteSession(id);
        else
            manager->GetLocalPort(id, false);
        ++calls;
    }
    void SilenceNotification() override {}
    void StreamNotification(bool) override {}

    KP::KoRTPManager* manager = nullptr;
    int id = -1;
    bool delete_inside = false;
    thread_test::Gate gate;
    std::atomic<int> calls{0};
};

// A session's delete while its listener's call runs on the manager's
// thread returns once the call has ended, and the lock is free for the
// call meanwhile; from inside the call it returns at once.
TEST_F(KoRTPManagerTest, DeleteSessionWaitsOutItsListenersCallButNotFromInsideIt)
{
    struct Case
    {
        const char* what;
        bool inside;
    } cases[] = {{"from another thread", false}, {"from the listener's call", true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        struct State
        {
            explicit State(KP::KPConfigManager& config) : manager(&config) {}
            KP::KoRTPManager manager;
            GatedListener listener;
            UdpPeer far;
        };
        auto state = std::make_shared<State>(config);
        KP::KoRTPManager& manager = state->manager;
        GatedListener& listener = state->listener;
        manager.SetBasePort(FreePortPair());
        listener.manager = &manager;
        listener.delete_inside = c.inside;
        listener.id = manager.CreateSession(&listener);
        manager.SetDestination(listener.id, loopbackAddress(state->far.Port()), 0, 1, 2, nullptr, nullptr);
        manager.Start();
        std::vector<unsigned char> digit = RtpPacket(101, 7, 160, 4, 0, 2, true);
        digit[12] = 5;
        state->far.Send(digit, manager.GetLocalPort(listener.id, false));
        ASSERT_TRUE(listener.gate.WaitReached()) << "no digit";
        bool went_on = true;
        if (!c.inside)
        {
            thread_test::Running deleting([state] { state->manager.DeleteSession(state->listener.id); });
            EXPECT_FALSE(deleting.Done(std::chrono::milliseconds(200))) << "returned while the call runs";
            listener.gate.Open();
            went_on = deleting.Done();
        }
        else
        {
            listener.gate.Open();
        }
        went_on = went_on && managerEventually([&] { return listener.calls == 1; });
        if (!went_on)
        {
            ADD_FAILURE() << "the delete or the listener's call did not end";
            // Threads that wait for each other for good: left as they are.
            new std::shared_ptr<State>(state);
            continue;
        }
        KP::RtpInfo info;
        EXPECT_THROW(manager.GetRtpInfo(info, listener.id), KP::RTPException) << "deleted";
        manager.Shutdown();
    }
}

} // namespace

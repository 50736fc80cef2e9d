// The audio manager's routing over a recording stand-in of the sound
// device and the RTP sessions, with the real tone bank and mixer.

#include "TAudioM.h"

#include <gtest/gtest.h>

#include <functional>

#include "testing/Audio_Test_Support.h"
#include "G711.h"
#include "KPConfigAccessors.h"
#include "KPCountryTable.h"
#include "KP_Debug_Capture.h"
#include "KP_Debug_Level.h"

using audio_test::FakeLinks;
using audio_test::filled;
using audio_test::Frame;

namespace
{

class TAudioMTest : public testing::Test
{
protected:
    static TToneBank& tones()
    {
        static TToneBank bank(11);
        return bank;
    }
    std::string dump() { return manager.DumpConnections().c_str(); }
    // One cycle, then what the codec and RTP:0 got in it.
    void cycle(int n = 1)
    {
        for (int i = 0; i < n; ++i)
            manager.Process();
    }
    Frame last_codec() { return links.codec_out.back(); }

    TMixer mixer;
    FakeLinks links;
    TAudioM manager{tones(), mixer, links};
};

TEST_F(TAudioMTest, NothingConnectedIsIdleAndSaysSo)
{
    EXPECT_EQ("No connections found\n", dump());
    EXPECT_TRUE(manager.IsIdle());
    EXPECT_FALSE(manager.IsConnected(kPortCodec, 0));
    cycle();
    EXPECT_TRUE(links.codec_out.empty());   // the audio thread plays its filler
    for (auto& out : links.rtp_out)
        EXPECT_TRUE(out.empty());
}

TEST_F(TAudioMTest, NamesOfPortsAndSources)
{
    struct Case
    {
        int kind, id;
        const char* name;
    } cases[] = {{0, 0, "Codec"},        {1, 0, "FXO"},           {2, 3, "Mixer:3"}, {8, 0, "RTP:0"},
                 {13, 3, "RingBackTone"}, {13, 9, "Unknown"},      {14, '#', "DTMF:#"}, {15, 0, "NILL"},
                 {16, 0, "IDLE"},         {5, 0, "Unknown"},       {13, 10, "HoldTone"}};
    for (const Case& c : cases)
        EXPECT_STREQ(c.name, TAudioM::Name(c.kind, c.id).c_str()) << c.kind << " " << c.id;
}

TEST_F(TAudioMTest, CallPathCarriesMicrophoneOutAndRtpIn)
{
    manager.ConnectCodecToRtp(0);
    manager.ConnectRtp(0);
    EXPECT_EQ("<Codec> <- <RTP:0>\n<RTP:0> <- <Codec>\n", dump());
    EXPECT_EQ((std::vector<std::string>{"on adapt", "on adapt"}), links.connects);
    cycle();
    ASSERT_EQ(1u, links.rtp_out[0].size());
    EXPECT_EQ(links.codec_in, links.rtp_out[0][0]);
    ASSERT_EQ(1u, links.codec_out.size());
    EXPECT_EQ(links.rtp_in[0], links.codec_out[0]);

    // A failed read is a silence frame.
    links.rtp_ready[0] = false;
    cycle();
    EXPECT_EQ(filled(0xFF), last_codec());
}

// Each cycle has the RTP sessions receive before it reads them, and a
// route that a listener changes while they receive (a page starting)
// plays in that very cycle.
TEST_F(TAudioMTest, SessionsReceiveBeforeTheCycleReadsThemAndItsRouteChangesPlayAtOnce)
{
    cycle(3);
    EXPECT_EQ(3, links.receives);
    ASSERT_EQ(15u, links.reads_after_receives.size()) << "five RTP ports a cycle";
    for (size_t i = 0; i < links.reads_after_receives.size(); ++i)
        EXPECT_EQ(static_cast<int>(i / 5) + 1, links.reads_after_receives[i]) << i;

    links.on_receive = [this] { manager.ConnectRtp(4); };
    cycle();
    ASSERT_EQ(1u, links.codec_out.size());
    EXPECT_EQ(links.rtp_in[4], links.codec_out[0]);
}

// Route changes and what they leave: the connections, the device notices,
// and for some a check of their own.
TEST_F(TAudioMTest, RoutingScenarios)
{
    struct Scenario
    {
        const char* name;
        std::function<void(TAudioM&)> steps;
        int cycles;
        const char* connections;
        std::vector<std::string> device;
        std::function<void(TAudioM&)> check;
    };
    const Scenario scenarios[] = {
        {"nothing connected", [](TAudioM&) {}, 1, "No connections found\n", {}, nullptr},
        {"a source moves: the device goes off, then on",
         [](TAudioM& m) {
             m.ConnectCodecToRtp(0);
             m.ConnectCodecToRtp(1);
         },
         0, "<RTP:1> <- <Codec>\n", {"on adapt", "off", "on adapt"}, nullptr},
        {"a new source replaces the old one",
         [](TAudioM& m) {
             m.ConnectCodecToRtp(1);
             m.Connect(kPortRTP, 2, kPortRTP, 1);
         },
         0, "<RTP:1> <- <RTP:2>\n", {"on adapt"}, nullptr},
        {"a tone feeds several, without rate adaptation",
         [](TAudioM& m) {
             m.Connect(kPortTone, kToneDial, kPortCodec, 0);
             m.Connect(kPortTone, kToneDial, kPortMixer, 1);
         },
         0, "<Codec> <- <DialTone>\n<Mixer:1> <- <DialTone>\n", {"on"}, nullptr},
        {"a tone taken off the codec switches the device off",
         [](TAudioM& m) {
             m.Connect(kPortTone, kToneDial, kPortCodec, 0);
             m.Connect(kPortTone, kToneDial, kPortMixer, 1);
             m.DiscDst(kPortCodec, 0);
         },
         0, "<Mixer:1> <- <DialTone>\n", {"on", "off"}, nullptr},
        {"nested temporary sources return to the first permanent one",
         [](TAudioM& m) {
             m.ConnectRtp(0);
             m.ReplaceSrcByDst(kPortCodec, 0, kPortDTMF, '5', 90);
             m.ReplaceSrcByDst(kPortCodec, 0, kPortTone, kToneDial, 200);
         },
         10, "<Codec> <- <RTP:0>\n", {"on adapt"}, [](TAudioM& m) { EXPECT_EQ(0, m.Port(0).time); }},
        {"paging on a free codec is permanent and ends in silence",
         [](TAudioM& m) {
             m.ConnectRtp(4);
             EXPECT_TRUE(m.IsPagingActive());
             EXPECT_EQ(0, m.Port(0).time);
             m.DiscRtpSrc(4);
         },
         0, "No connections found\n", {"on adapt", "off"}, nullptr},
        {"replacements without duration proceed while paging, into the saved source",
         [](TAudioM& m) {
             m.ConnectRtp(0);
             m.ReplaceSrcByDst(kPortCodec, 0, kPortRTP, 4, 0);
             m.ReplaceSrcByDst(kPortCodec, 0, kPortTone, kToneHold, 0);
             EXPECT_EQ(kToneHold, m.Port(0).saved.id);
             m.ReplaceSrc(kPortRTP, 4, kPortTone, kToneDial, 0);
         },
         0, "<Codec> <- <RTP:4>\n", {"on adapt"},
         [](TAudioM& m) {
             EXPECT_EQ(kPortTone, m.Port(0).saved.number);
             EXPECT_EQ(kToneDial, m.Port(0).saved.id);
             EXPECT_TRUE(m.IsPagingActive());
         }},
        {"the end of paging gives back what was connected meanwhile",
         [](TAudioM& m) {
             m.ConnectRtp(0);
             m.ReplaceSrcByDst(kPortCodec, 0, kPortRTP, 4, 0);
             m.Connect(kPortTone, kToneRingBack, kPortCodec, 0);
             m.DiscRtpSrc(4);
         },
         1, "<Codec> <- <RingBackTone>\n", {"on adapt"}, nullptr},
    };
    for (const Scenario& s : scenarios)
    {
        SCOPED_TRACE(s.name);
        FakeLinks links;
        TMixer mixer;
        TAudioM m(tones(), mixer, links);
        s.steps(m);
        for (int i = 0; i < s.cycles; ++i)
            m.Process();
        EXPECT_EQ(s.connections, std::string(m.DumpConnections().c_str()));
        EXPECT_EQ(s.device, links.connects);
        if (s.check)
            s.check(m);
    }
}

TEST_F(TAudioMTest, WrongArgumentsChangeNothing)
{
    KP::DebugCapture capture;
    manager.Connect(kPortTone, 2, kPortTone, 3);      // a virtual destination
    manager.Connect(kPortTone, 2, kPortRTP, 5);       // out of range
    manager.Connect(kPortCodec, 0, 4, 0);             // no such kind
    manager.DiscSrc(kPortTone, 2);
    manager.ReplaceSrc(kPortDTMF, '1', kPortTone, 2, 0);
    manager.ReplaceSrc(kPortRTP, 3, kPortTone, 2, 0);
    EXPECT_EQ("No connections found\n", dump());
    EXPECT_TRUE(capture.Contains("TAudioM::DiscSrc Can not disc Src Port <DialTone>"));
    EXPECT_TRUE(capture.Contains("TAudioM::ReplaceSrc Can not replace Src Port. Src=14; Id=49"));
    EXPECT_TRUE(capture.Contains("TAudioM::ReplaceSrc : OldSrcNot Found <RTP:3> "));
}

TEST_F(TAudioMTest, ToneInItsSilentPartWritesSilenceAndRemovedSourceIsNotWritten)
{
    // Plan 11's busy tone: 500 ms on, 500 ms off.
    manager.Connect(kPortTone, kToneBusy, kPortRTP, 0);
    cycle(26);
    ASSERT_EQ(26u, links.rtp_out[0].size());
    EXPECT_NE(filled(0xFF), links.rtp_out[0][0]);
    EXPECT_EQ(filled(0xFF), links.rtp_out[0][25]);
    manager.DiscDst(kPortRTP, 0);
    cycle();
    EXPECT_EQ(26u, links.rtp_out[0].size());
}

TEST_F(TAudioMTest, PlayOnceReturnsToRtpWithItsCounterAndCallsBack)
{
    manager.ConnectRtp(0);
    cycle(5);
    ASSERT_EQ(5, manager.Port(0).current.counter);
    std::vector<std::pair<int, int>> ended;
    manager.PlayOnce(kPortCodec, 0, kToneSecondCall, [&](int kind, int id) { ended.emplace_back(kind, id); });
    const int play_time = tones().GetPlayTime(kToneSecondCall);
    ASSERT_GT(play_time, 0);
    EXPECT_EQ(kPortTone, manager.Port(0).current.number);
    EXPECT_EQ(8, manager.Port(0).saved.number);
    const int frames = play_time / 20;
    cycle(frames - 1);
    EXPECT_TRUE(ended.empty());
    EXPECT_NE(links.rtp_in[0], last_codec());
    cycle();
    EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 0}}), ended);
    TAudioPort codec = manager.Port(0);
    EXPECT_EQ(8, codec.current.number);
    EXPECT_EQ(5, codec.current.counter);
    EXPECT_EQ(kPortNone, codec.saved.number);
    cycle();
    EXPECT_EQ(links.rtp_in[0], last_codec());
}

TEST_F(TAudioMTest, DtmfSourcePlaysItsKeyAndAnUnknownKeyIsNotWritten)
{
    manager.ReplaceSrcByDst(kPortCodec, 0, kPortDTMF, '5', 90);
    cycle();
    ASSERT_EQ(1u, links.codec_out.size());
    EXPECT_NE(filled(0xFF), links.codec_out[0]);
    manager.ReplaceSrcByDst(kPortCodec, 0, kPortDTMF, 'x', 0);
    cycle();
    EXPECT_EQ(1u, links.codec_out.size());
}

TEST_F(TAudioMTest, PagingKeepsTheDeviceAndGivesBackTheSavedSource)
{
    KP::DebugCapture capture;
    manager.ConnectRtp(0);
    manager.ReplaceSrcByDst(kPortCodec, 0, kPortRTP, 4, 0);
    ASSERT_TRUE(manager.IsPagingActive());
    EXPECT_EQ(3600000, manager.Port(0).time);
    EXPECT_EQ(8, manager.Port(0).saved.number);
    EXPECT_EQ("<Codec> <- <RTP:4>\n", dump());

    // Commands while paging.
    manager.PlayOnce(kPortCodec, 0, kToneSecondCall, nullptr);
    manager.ReplaceSrcByDst(kPortCodec, 0, kPortDTMF, '1', 90);
    manager.ReplaceSrc(kPortRTP, 4, kPortTone, 2, 90);
    EXPECT_TRUE(capture.Contains("Ignore PlayToneOnce command: paging is active."));
    EXPECT_TRUE(capture.Contains("Ignore ReplaceSrcByDst command: paging is active."));
    EXPECT_TRUE(capture.Contains("Ignore ReplaceSrc command: paging is active."));
    EXPECT_TRUE(manager.IsPagingActive());

    // A connection to the Codec only changes what comes back.
    links.connects.clear();
    manager.Connect(kPortTone, kToneRingBack, kPortCodec, 0);
    EXPECT_EQ("<Codec> <- <RTP:4>\n", dump());
    EXPECT_EQ(kPortTone, manager.Port(0).saved.number);
    // Taking that away keeps the device on for the page.
    manager.DiscDst(kPortCodec, 0);
    EXPECT_TRUE(manager.IsPagingActive());
    EXPECT_TRUE(links.connects.empty());
    cycle();
    EXPECT_EQ(links.rtp_in[4], last_codec());
    for (auto& out : links.rtp_out)
        EXPECT_TRUE(out.empty());   // RTP:4 only receives

    manager.Connect(kPortTone, kToneRingBack, kPortCodec, 0);
    manager.DiscRtpSrc(4);
    EXPECT_FALSE(manager.IsPagingActive());
    EXPECT_EQ("<Codec> <- <RingBackTone>\n", dump());
}

TEST_F(TAudioMTest, MixerChannelsHearEachOtherButNotThemselves)
{
    // Codec into mixer 0, RTP:1 into mixer 1; the codec hears mixer 4,
    // which hears both.
    manager.Connect(kPortCodec, 0, kPortMixer, 0);
    manager.Connect(kPortRTP, 1, kPortMixer, 1);
    manager.Connect(kPortMixer, 4, kPortCodec, 0);
    manager.Connect(kPortMixer, 0, kPortRTP, 0);
    links.codec_in = filled(0xEF);      // a quiet positive sample
    links.rtp_in[1] = filled(0xEF);
    cycle();
    const ESL_INT16 one = G711::Decode(G711::kUlaw, 0xEF);
    ASSERT_FALSE(links.codec_out.empty());
    EXPECT_EQ(G711::Encode(G711::kUlaw, 2 * one), last_codec()[0]);
    // Mixer 0 hears RTP:1 only.
    ASSERT_FALSE(links.rtp_out[0].empty());
    EXPECT_EQ(G711::Encode(G711::kUlaw, one), links.rtp_out[0].back()[0]);
}

TEST(TMixerTest, OverloadDropsTheFactorAndItRecoversByOnePerFrame)
{
    TMixer mixer;
    unsigned char out[kAudioFrame];
    const Frame loud = filled(0x80);   // +32124
    const Frame quiet = filled(0xFF);
    mixer.Write(0, loud.data());
    mixer.Write(1, loud.data());
    mixer.Read(2, out);
    const ESL_INT32 dropped = 0x7FFF0 / (2 * 32124);
    EXPECT_EQ(dropped, mixer.Factor(2));
    EXPECT_EQ(0x80, out[0]);   // clipped at full scale
    for (int frame = 1; frame <= 16 - dropped; ++frame)
    {
        mixer.ClearInputs();
        mixer.Write(0, quiet.data());
        mixer.Read(2, out);
        EXPECT_EQ(dropped + frame, mixer.Factor(2));
    }
    mixer.Read(2, out);
    EXPECT_EQ(16, mixer.Factor(2));

    // A lone channel hears silence.
    TMixer lone;
    lone.Write(3, loud.data());
    lone.Read(3, out);
    EXPECT_EQ(filled(0xFF), Frame(std::to_array(out)));
}

// A channel whose mix has nobody else in it hears silence, however loud
// its earlier mix was, and its factor still climbs back by one a frame.
TEST(TMixerTest, ASilentMixStillRecoversTheFactorAndLeavesNothingOfTheLastOne)
{
    const Frame loud = filled(0x80); // +32124
    const struct
    {
        const char* name;
        bool itself; // the channel read writes its own input
    } cases[] = {{"NobodyWritten", false}, {"OnlyItselfWritten", true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TMixer mixer;
        unsigned char out[kAudioFrame];
        mixer.Write(0, loud.data());
        mixer.Write(1, loud.data());
        mixer.Read(2, out);
        const ESL_INT32 dropped = mixer.Factor(2);
        ASSERT_LT(dropped, TMixer::kUnity);
        EXPECT_EQ(0x80, out[kAudioFrame - 1]);
        for (ESL_INT32 frame = 1; dropped + frame <= TMixer::kUnity; ++frame)
        {
            mixer.ClearInputs();
            if (c.itself)
                mixer.Write(2, loud.data());
            mixer.Read(2, out);
            EXPECT_EQ(filled(0xFF), Frame(std::to_array(out))) << "frame " << frame;
            EXPECT_EQ(dropped + frame, mixer.Factor(2));
        }
        // The others back: their mix at the recovered factor.
        mixer.ClearInputs();
        const Frame quiet = filled(0xEF);
        mixer.Write(0, quiet.data());
        mixer.Read(2, out);
        EXPECT_EQ(G711::Encode(G711::kUlaw, G711::Decode(G711::kUlaw, 0xEF)), out[0]);
    }
}

TEST_F(TAudioMTest, SpeakerBoostRaisesTonesToTheCodecOnly)
{
    manager.Connect(kPortTone, kToneDial, kPortCodec, 0);
    manager.Connect(kPortTone, kToneDial, kPortRTP, 0);
    links.volume = 20;
    cycle();
    unsigned char expected[kAudioFrame];
    tones().GetToneFrame(kToneDial, 0, expected);
    EXPECT_EQ(Frame(std::to_array(expected)), links.rtp_out[0][0]);
    G711::ApplyGain(G711::kUlaw, expected, kAudioFrame, 6);
    EXPECT_EQ(Frame(std::to_array(expected)), last_codec());
}

TEST_F(TAudioMTest, EchoCancellingFlagsFollowTheDevice)
{
    struct Case
    {
        int path;
        bool enabled;
    } cases[] = {{0, false}, {1, true}, {2, true}, {3, false}};
    for (const Case& c : cases)
    {
        links.path = c.path;
        EXPECT_EQ(c.enabled, manager.IsAECEnabled()) << c.path;
    }
    manager.SetHeadsetAEC(false);
    links.path = 1;
    EXPECT_FALSE(manager.IsAECEnabled());

    links.path = 2;
    manager.ConnectRtp(0);
    cycle();
    EXPECT_EQ(1, links.aec_calls);
    manager.Connect(kPortTone, kToneDial, kPortCodec, 0);
    cycle();
    EXPECT_EQ(1, links.aec_calls);   // only a port source is cancelled against
}

} // namespace

namespace
{

TEST(TAudioMConfigurationTest, TakesTheSettingsHeldAndLaterOnesAndLetsGo)
{
    KP::KPConfigManager config;
    {
        KP::audio_infoWriteAccessor audio(config);
        audio->SetExtRingTone(2);   // stored unchecked: nothing attached yet
        audio->SetKeyClick(1);
    }
    int plan = -1;
    {
        KP::general_infoWriteAccessor general(config);
        general->SetCountry("UK");
        plan = general->countries ? general->countries->Find("UK") : -1;
    }
    TToneBank bank;
    TMixer mixer;
    FakeLinks links;
    {
        TAudioM manager(bank, mixer, links);
        manager.AttachConfiguration(config);
        EXPECT_EQ(4000, bank.GetPlayTime(kToneRingExt));   // US bell ring
        EXPECT_EQ(300, bank.GetPlayTime(kToneClick));
        if (plan >= 0)
        {
            TToneBank expected(plan);
            EXPECT_EQ(expected.Entry(kToneRingBack).cycle, bank.Entry(kToneRingBack).cycle);
        }
        EXPECT_TRUE(KP::audio_infoWriteAccessor(config)->SetIntRingTone(3));
        EXPECT_EQ(1980, bank.GetPlayTime(kToneRingInt));   // UK bell ring
        EXPECT_FALSE(KP::audio_infoWriteAccessor(config)->SetIntRingTone(7));
    }
    EXPECT_TRUE(KP::audio_infoWriteAccessor(config)->SetIntRingTone(7));   // let go
}

} // namespace

// The hardware layer over the fake sound device: frames in and out, rate
// measurement and adaptation to sound cards whose clocks drift, device
// switching and failures.

#include "THardware.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "ESL_Exception.h"
#include "Fake_Audio_Backend.h"
#include "G711.h"
#include "KP_Debug_Capture.h"
#include "KP_Debug_Level.h"

namespace
{

class FakeClock final : public TAudioClock
{
public:
    int64_t Microseconds() override { return now.load(); }
    std::atomic<int64_t> now{1000000};
};

// The devices run at their own rates; the hardware sees 20 ms steps of the
// clock, plays one frame and records what arrived, as the audio thread does.
struct Rig
{
    explicit Rig(int capture_rate = 8000, int play_rate = 8000) : capture_rate(capture_rate), play_rate(play_rate)
    {
        std::vector<unsigned char> source(2 * 8100 * 20);
        for (size_t i = 0; i < source.size(); i += 2)
        {
            source[i] = 0xE8;   // 1000 as 16-bit little-endian
            source[i + 1] = 0x03;
        }
        backend.set_capture_source(source);
    }

    static int64_t due(int rate, int64_t step) { return rate * step / 50; }

    // The bytes delivered over the steps.
    int run(int steps)
    {
        int delivered = 0;
        unsigned char frame[kAudioFrame];
        std::fill(std::begin(frame), std::end(frame), 0x55);
        for (int i = 0; i < steps; ++i, ++step)
        {
            clock.now += 20000;
            backend.advance(Audio_Direction::capture,
                            static_cast<uint32_t>(2 * (due(capture_rate, step + 1) - due(capture_rate, step))));
            backend.advance(Audio_Direction::playback,
                            static_cast<uint32_t>(4 * (due(play_rate, step + 1) - due(play_rate, step))));
            hardware.PlayPacket(frame, kAudioFrame);
            unsigned char in[kAudioFrame];
            for (int n; (n = hardware.RecordPacket(in, kAudioFrame)) > 0;)
                delivered += n;
        }
        return delivered;
    }

    int capture_rate, play_rate;
    int64_t step = 0;
    FakeClock clock;
    Fake_Audio_Backend backend;
    TAlsaHardware hardware{backend, clock};
};

TEST(TAlsaHardwareTest, CaptureFasterThanNominalDropsOneSampleInAbout81)
{
    Rig rig(8100);
    rig.hardware.AudioConnect(true, true);
    EXPECT_EQ(101 * 162, rig.run(101));   // the first 2 s: everything
    EXPECT_EQ(8100, rig.hardware.GetAdaptation().rx_rate);
    const int delivered = rig.run(50);     // one second more
    const TAlsaHardware::Adaptation a = rig.hardware.GetAdaptation();
    EXPECT_GE(a.rx_dropped, 100);
    EXPECT_LE(a.rx_dropped, 101);
    EXPECT_EQ(8100 - a.rx_dropped, delivered);
}

TEST(TAlsaHardwareTest, PlaybackRatesSkipOrInsertSamples)
{
    struct Case
    {
        int rate;
        int skipped, added;
    } cases[] = {{7950, 50, 0}, {8040, 0, 40}, {8000, 0, 0}};
    for (const Case& c : cases)
    {
        Rig rig(8000, c.rate);
        rig.hardware.AudioConnect(true, true);
        rig.run(101);
        // The measurement truncates: 16240 samples in 2.02 s are 8039.
        ASSERT_NEAR(c.rate, rig.hardware.GetAdaptation().tx_rate, 1) << c.rate;
        rig.run(50);   // 8000 samples played
        const TAlsaHardware::Adaptation a = rig.hardware.GetAdaptation();
        EXPECT_NEAR(c.skipped, a.tx_skipped, 1) << c.rate;
        EXPECT_NEAR(c.added, a.tx_added, 1) << c.rate;
    }
}

TEST(TAlsaHardwareTest, RateOffByFivePercentIsRefused)
{
    KP::DebugLevelScope level(KP::DG_Hardware, 3);
    KP::DebugCapture capture;
    Rig rig(8400, 7600);
    rig.hardware.AudioConnect(true, true);
    EXPECT_EQ(151 * 168, rig.run(151));
    const TAlsaHardware::Adaptation a = rig.hardware.GetAdaptation();
    EXPECT_EQ(0, a.rx_rate);
    EXPECT_EQ(0, a.tx_rate);
    EXPECT_EQ(0, a.rx_dropped);
    EXPECT_TRUE(capture.Contains("*** Ave.Rx rate is 8400 bytes/sec !"));
    EXPECT_TRUE(capture.Contains("*** Ave.Tx rate is 7600 bytes/sec !"));
}

TEST(TAlsaHardwareTest, WithoutAdaptationEverySampleGoesThrough)
{
    Rig rig(8100, 7950);
    rig.hardware.AudioConnect(true, false);
    EXPECT_EQ(151 * 162, rig.run(151));
    EXPECT_EQ(0, rig.hardware.GetAdaptation().tx_skipped);
}

TEST(TAlsaHardwareTest, FramesAreMuLawInAndStereoPcmOut)
{
    Rig rig;
    rig.hardware.AudioConnect(true, false);
    EXPECT_EQ(16000u, rig.backend.last_params(Audio_Direction::capture).buffer_bytes);
    const Audio_Stream_Params play = rig.backend.last_params(Audio_Direction::playback);
    EXPECT_EQ(2, play.format.channels);
    EXPECT_EQ(12800u, play.buffer_bytes);
    rig.clock.now += 20000;
    rig.backend.advance(Audio_Direction::capture, 320);
    unsigned char in[kAudioFrame] = {};
    ASSERT_EQ(kAudioFrame, rig.hardware.RecordPacket(in, kAudioFrame));
    EXPECT_EQ(G711::Encode(G711::kUlaw, 1000), in[0]);
    EXPECT_EQ(G711::Encode(G711::kUlaw, 1000), in[159]);
    EXPECT_EQ(0, rig.hardware.RecordPacket(in, kAudioFrame));

    unsigned char frame[kAudioFrame];
    std::fill(std::begin(frame), std::end(frame), 0x80);   // +32124
    EXPECT_EQ(kAudioFrame, rig.hardware.PlayPacket(frame, kAudioFrame));
    rig.backend.advance(Audio_Direction::playback, 640 * 4);
    const std::vector<unsigned char> played = rig.backend.played();
    // Two chunks of lead (silence), then the frame, each sample twice.
    ASSERT_GE(played.size(), 640u * 3);
    const int16_t left = static_cast<int16_t>(played[1280] | played[1281] << 8);
    const int16_t right = static_cast<int16_t>(played[1282] | played[1283] << 8);
    EXPECT_EQ(32124, left);
    EXPECT_EQ(32124, right);
}

// Every sample of a frame is coded as itself, in its place, both ways.
TEST(TAlsaHardwareTest, EachSampleOfAFrameKeepsItsValueAndPlace)
{
    Rig rig;
    std::vector<unsigned char> ramp(2 * 8100 * 20);
    for (size_t i = 0; i < ramp.size() / 2; ++i)
    {
        const auto sample = static_cast<ESL_UINT16>(static_cast<ESL_INT16>((i % 331) * 197 - 32000));
        ramp[2 * i] = static_cast<unsigned char>(sample);
        ramp[2 * i + 1] = static_cast<unsigned char>(sample >> 8);
    }
    rig.backend.set_capture_source(ramp);
    rig.hardware.AudioConnect(true, false);
    rig.clock.now += 20000;
    rig.backend.advance(Audio_Direction::capture, 2 * kAudioFrame);
    unsigned char in[kAudioFrame] = {};
    ASSERT_EQ(kAudioFrame, rig.hardware.RecordPacket(in, kAudioFrame));
    for (int i = 0; i < kAudioFrame; ++i)
        ASSERT_EQ(G711::Encode(G711::kUlaw, static_cast<ESL_INT16>((i % 331) * 197 - 32000)), in[i]) << i;

    unsigned char frame[kAudioFrame];
    for (int i = 0; i < kAudioFrame; ++i)
        frame[i] = static_cast<unsigned char>(i * 37 + 5);
    EXPECT_EQ(kAudioFrame, rig.hardware.PlayPacket(frame, kAudioFrame));
    rig.backend.advance(Audio_Direction::playback, 640 * 4);
    const std::vector<unsigned char> played = rig.backend.played();
    ASSERT_GE(played.size(), 640u * 3);
    for (size_t i = 0; i < kAudioFrame; ++i)
    {
        const size_t at = 1280 + 4 * i; // after the two chunks of lead
        const int16_t left = static_cast<int16_t>(played[at] | played[at + 1] << 8);
        const int16_t right = static_cast<int16_t>(played[at + 2] | played[at + 3] << 8);
        ASSERT_EQ(G711::Decode(G711::kUlaw, frame[i]), left) << i;
        ASSERT_EQ(left, right) << i;
    }
}

TEST(TAlsaHardwareTest, SwitchingOnTwiceOpensOnceAndOffCloses)
{
    KP::DebugLevelScope level(KP::DG_Hardware, 2);
    KP::DebugCapture capture;
    Rig rig;
    rig.backend.set_capture_devices({{"hw:1", "a card"}, {"hw:2", "another"}});
    rig.hardware.AudioConnect(true, true);
    rig.hardware.AudioConnect(true, false);
    EXPECT_EQ(2, rig.backend.open_streams());
    EXPECT_EQ("hw:1", rig.backend.last_params(Audio_Direction::capture).device);
    rig.hardware.AudioConnect(false, false);
    EXPECT_EQ(0, rig.backend.open_streams());
    std::vector<std::string> lines = capture.Lines();
    int on = 0, off = 0;
    for (const std::string& line : lines)
    {
        on += line.find("*** AudioConnect ON") != std::string::npos;
        off += line.find("*** AudioConnect OFF") != std::string::npos;
    }
    EXPECT_EQ(1, on);
    EXPECT_EQ(1, off);
    unsigned char in[kAudioFrame];
    EXPECT_EQ(0, rig.hardware.RecordPacket(in, kAudioFrame));
    EXPECT_EQ(0, rig.hardware.PlayPacket(in, kAudioFrame));
}

struct Failure final : TAudioFailureReport
{
    bool EngineStarted() override { return started; }
    void ReportAudioFailure() override { ++reports; }
    bool started = false;
    int reports = 0;
};

TEST(TAlsaHardwareTest, NoPlaybackIsNoSoundAtStartUpAndAReportLater)
{
    Rig rig;
    rig.backend.refuse_open(-16);
    try
    {
        rig.hardware.AudioConnect(true, false);
        FAIL();
    }
    catch (const ESL_Exception& e)
    {
        EXPECT_STREQ("NoSound", e.what());
    }
    Failure failure;
    rig.hardware.SetFailureReport(&failure);
    EXPECT_THROW(rig.hardware.AudioConnect(true, false), ESL_Exception);
    failure.started = true;
    rig.hardware.AudioConnect(true, false);
    EXPECT_EQ(1, failure.reports);
    unsigned char frame[kAudioFrame] = {};
    EXPECT_EQ(0, rig.hardware.PlayPacket(frame, kAudioFrame));   // nothing to play on
}

TEST(TAlsaHardwareTest, UnderrunShowsInThePlayStatus)
{
    Rig rig;
    rig.hardware.AudioConnect(true, false);
    unsigned char frame[kAudioFrame] = {};
    rig.hardware.PlayPacket(frame, kAudioFrame);
    EXPECT_EQ(0, rig.hardware.GetPlayStatus());
    rig.backend.underrun(Audio_Direction::playback);
    rig.hardware.PlayPacket(frame, kAudioFrame);
    EXPECT_EQ(3, rig.hardware.GetPlayStatus());
    rig.hardware.PlayPacket(frame, kAudioFrame);
    EXPECT_EQ(0, rig.hardware.GetPlayStatus());
}

TEST(TAlsaHardwareTest, VolumesPerDeviceWithinTheirRanges)
{
    KP::DebugCapture capture;
    Rig rig;
    EXPECT_EQ(2, rig.hardware.GetAudioPath());
    EXPECT_EQ(9, rig.hardware.GetCodecVol());
    rig.hardware.CodecVol(2, 17);
    rig.hardware.CodecVol(0, 3);
    EXPECT_EQ(17, rig.hardware.GetCodecVol());
    EXPECT_EQ(17, rig.hardware.GetOutputLevel());
    rig.hardware.CodecVol(5, 3);
    rig.hardware.CodecVol(2, 21);
    EXPECT_EQ(17, rig.hardware.GetCodecVol());
    EXPECT_TRUE(capture.Contains("CodecSelect No 5 out of rage"));
    EXPECT_TRUE(capture.Contains("CodecSelect No 2 out of range"));
    rig.hardware.SetAudioPath(0);
    EXPECT_EQ(2, rig.hardware.GetAudioPath());
    EXPECT_FALSE(rig.hardware.QueryPathOption());
    EXPECT_EQ(0, rig.hardware.GetAecCoefficient(17));
}

} // namespace

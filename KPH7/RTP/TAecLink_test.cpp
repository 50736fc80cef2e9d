// The echo-canceller link: its start-up, the device and volume it follows,
// and echo removed from mu-law frames as the routing cycle hands them over.

#include "TAecLink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>

#include "Aec/Aec_Test_Signals.h"
#include "G711.h"
#include "KP_Debug_Capture.h"
#include "KP_Debug_Groups.h"
#include "THardware.h"

namespace
{

// The parts of the hardware the link reads.
class LevelHardware final : public TAbstractHardware
{
public:
    void SelectCodec(int) override {}
    int GetPlayStatus() override { return 0; }
    int GetRecordStatus() override { return 0; }
    int PlayPacket(const unsigned char*, int count) override { return count; }
    int RecordPacket(unsigned char*, int) override { return 0; }
    void StartPath() override {}
    void AudioConnect(bool, bool) override {}
    void SetAudioPath(int p) override { path = p; }
    void CodecVol(int, int) override {}
    int GetAudioPath() override { return path; }
    ESL_INT32 GetCodecVol() override { return 9; }
    ESL_INT16 GetOutputLevel() override { return static_cast<ESL_INT16>(level.load()); }
    bool QueryPathOption() override { return false; }
    // A coefficient that shows which volume it was asked for.
    ESL_INT32 GetAecCoefficient(int volume) override { return volume / 1000; }

    std::atomic<int> path{2};
    std::atomic<int> level{7000};
};

// Lets the link's groups print their info lines for the test's lifetime.
class InfoLevel final
{
public:
    explicit InfoLevel(KP::DebugGroup which) : group_(KP::GetDebugGroup(which)), saved_(group_->settings())
    {
        ESL_Debug_Settings settings = saved_;
        settings.max_level = 2;
        group_->set_settings(settings);
    }
    ~InfoLevel() { group_->set_settings(saved_); }

private:
    ESL_Debug_Group* group_;
    ESL_Debug_Settings saved_;
};

int count_lines(KP::DebugCapture& capture, const std::string& fragment)
{
    int n = 0;
    for (const std::string& line : capture.Lines())
        if (line.find(fragment) != std::string::npos)
            ++n;
    return n;
}

TEST(TAecLinkTest, StartUpSetsTheCoefficientOfTheVolumeAndSaysSo)
{
    InfoLevel am(KP::DG_am);
    InfoLevel aec(KP::DG_aec);
    KP::DebugCapture capture;
    LevelHardware hardware;
    auto link = std::make_unique<TAecLink>(hardware);
    EXPECT_EQ(1, count_lines(capture, "Set amplitude coefficient to aec: 7\n"));
    EXPECT_EQ(1, count_lines(capture, "Aec Initialized; tail=64\n"));
    EXPECT_EQ(Aec::kAecSpeaker, link->Canceller().Mode());
}

TEST(TAecLinkTest, VolumeChangeReadsTheCoefficientAgainOnce)
{
    InfoLevel am(KP::DG_am);
    LevelHardware hardware;
    auto link = std::make_unique<TAecLink>(hardware);
    KP::DebugCapture capture;
    unsigned char microphone[kAudioFrame];
    unsigned char far_end[kAudioFrame];
    std::memset(microphone, kUlawSilence, sizeof microphone);
    std::memset(far_end, kUlawSilence, sizeof far_end);
    link->Process(microphone, far_end);
    EXPECT_EQ(0, count_lines(capture, "Set new amplitude coefficient to aec"));
    hardware.level = 12000;
    for (int i = 0; i < 3; ++i)
        link->Process(microphone, far_end);
    EXPECT_EQ(1, count_lines(capture, "Set new amplitude coefficient to aec: 12\n"));
    EXPECT_EQ(1, count_lines(capture, "Set new amplitude coefficient to aec"));
}

TEST(TAecLinkTest, DeviceSelectsTheCancellersMode)
{
    struct Case
    {
        int path;
        int mode;
    };
    LevelHardware hardware;
    auto link = std::make_unique<TAecLink>(hardware);
    unsigned char microphone[kAudioFrame];
    unsigned char far_end[kAudioFrame];
    for (const Case& c : {Case{0, Aec::kAecHandset}, Case{1, Aec::kAecHeadset}, Case{2, Aec::kAecSpeaker},
                          Case{3, Aec::kAecSpeaker}, Case{1, Aec::kAecHeadset}})
    {
        hardware.path = c.path;
        std::memset(microphone, kUlawSilence, sizeof microphone);
        std::memset(far_end, kUlawSilence, sizeof far_end);
        link->Process(microphone, far_end);
        EXPECT_EQ(c.mode, link->Canceller().Mode()) << "path " << c.path;
    }
}

TEST(TAecLinkTest, ArithmeticFailuresAreLoggedAtMostOnceASecond)
{
    LevelHardware hardware;
    auto link = std::make_unique<TAecLink>(hardware);
    KP::DebugCapture capture;
    Aec::AecDiagnostics& diagnostics = *link;
    for (int i = 0; i < 100; ++i)   // a second's worth of blocks at once
        diagnostics.DivisionError("Div Error AEC VAD \n");
    EXPECT_EQ(1, count_lines(capture, "Div Error AEC VAD"));
}

// Frames as the routing cycle hands them over: the far end the link
// passes on is what the loudspeaker plays a frame later; the room's echo
// of it comes back in the microphone frames.
TEST(TAecLinkTest, CancelsTheRoomsEchoInMuLawFrames)
{
    LevelHardware hardware;
    hardware.path = 1;   // headset
    auto link = std::make_unique<TAecLink>(hardware);
    aec_test::Talker talker(12345, 0.18);
    aec_test::Noise noise(4242);
    aec_test::Room room(kAudioFrame + 240, 320, -6.0, 99);
    const double noise_rms = std::pow(10.0, -50 / 20.0);
    double echo_energy = 0;
    double out_energy = 0;
    bool silent_start = true;
    for (int frame = 0; frame < 1000; ++frame)
    {
        unsigned char far_end[kAudioFrame];
        unsigned char microphone[kAudioFrame];
        double frame_echo = 0;
        for (int n = 0; n < kAudioFrame; ++n)
        {
            const int64_t t = int64_t{frame} * kAudioFrame + n;
            far_end[n] = G711::Encode(G711::kUlaw, aec_test::to_sample(talker.Next()));
            const double e = room.Echo(t);
            frame_echo += e * 32768 * e * 32768;
            microphone[n] = G711::Encode(G711::kUlaw, aec_test::to_sample(e + noise.Gaussian() * noise_rms));
        }
        link->Process(microphone, far_end);
        for (int n = 0; n < kAudioFrame; ++n)
            room.Play(G711::Decode(G711::kUlaw, far_end[n]) / 32768.0);
        if (frame < 100)
        {
            for (int n = 0; n < kAudioFrame; ++n)
                silent_start = silent_start && G711::Decode(G711::kUlaw, microphone[n]) == 0;
        }
        if (frame >= 500)
        {
            echo_energy += frame_echo;
            for (int n = 0; n < kAudioFrame; ++n)
            {
                const double v = G711::Decode(G711::kUlaw, microphone[n]);
                out_energy += v * v;
            }
        }
    }
    EXPECT_TRUE(silent_start);
    const double erle = aec_test::decibels(echo_energy / out_energy);
    std::printf("ERLE through the link (mu-law, headset), 10-20 s: %.1f dB\n", erle);
    EXPECT_GE(erle, 20.0);
}

} // namespace

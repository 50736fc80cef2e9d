// The echo canceller on synthetic signals: the echo return loss
// enhancement through a simulated room, double talk, and the edges of its
// start-up, limiters, adaptation control and device modes.

#include "EchoCanceller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "Aec_Test_Signals.h"

namespace
{

using aec_test::decibels;
using aec_test::to_sample;

constexpr int kTaps = 512;
constexpr int kBlocksPerSecond = 100;
// A block the canceller hands out is played one block later (the least
// buffer a sound device has); the room then delays it by 30 ms and smears
// it over 40 ms.
constexpr int kLoudspeakerLatency = Aec::kBlock;
constexpr int kRoomDelay = 240;
constexpr int kRoomResponse = 320;

// A canceller with its state and work area, as the link holds them.
struct Canceller
{
    Aec::EchoCanceller aec;
    Aec::AecState state;
    int16_t work[Aec::kWorkSize(kTaps)];

    explicit Canceller(int mode = Aec::kAecHandset, int32_t coefficient = 0)
    {
        EXPECT_TRUE(aec.AecInit(state, 64, work));
        aec.AecSetMode(state, coefficient, 0, mode);
    }
    void Process(int16_t* far, int16_t* microphone, int16_t* out) { aec.AecProcess(state, far, microphone, out); }
};

int16_t peak_of(const int16_t* v, int n)
{
    int peak = 0;
    for (int i = 0; i < n; ++i)
        peak = std::max(peak, std::abs(int{v[i]}));
    return static_cast<int16_t>(peak);
}

// A call through a room: far-end talk played, its echo with near-end noise
// (and optionally a near-end talker) at the microphone.
struct Call
{
    int mode = Aec::kAecHandset;
    int seconds = 20;
    double far_level = 0.18;           // rms in bursts, of full scale
    double noise_dbfs = -50;
    double near_level = 0;             // 0: no near-end talker
    int near_from = 0, near_to = 0;    // seconds

    // Per sample, in the microphone's 16-bit scale: the echo, the near-end
    // talker alone; and the canceller's output.
    std::vector<double> echo, near;
    std::vector<int16_t> out;
    // The reference power P after each block.
    std::vector<int32_t> powers;

    void Run()
    {
        auto canceller = std::make_unique<Canceller>(mode);
        aec_test::Talker far_talker(12345, far_level);
        aec_test::Talker near_talker(777, near_level, 700, 2100);
        aec_test::Noise noise(4242);
        aec_test::Room room(kLoudspeakerLatency + kRoomDelay, kRoomResponse, -6.0, 99);
        const double noise_rms = std::pow(10.0, noise_dbfs / 20);
        const int blocks = seconds * kBlocksPerSecond;
        echo.assign(blocks * Aec::kBlock, 0);
        near.assign(blocks * Aec::kBlock, 0);
        out.assign(blocks * Aec::kBlock, 0);
        powers.assign(blocks, 0);
        for (int b = 0; b < blocks; ++b)
        {
            int16_t far[Aec::kBlock];
            int16_t microphone[Aec::kBlock];
            const bool talking = near_level > 0 && b >= near_from * kBlocksPerSecond && b < near_to * kBlocksPerSecond;
            for (int n = 0; n < Aec::kBlock; ++n)
            {
                const int64_t t = int64_t{b} * Aec::kBlock + n;
                far[n] = to_sample(far_talker.Next());
                const double e = room.Echo(t);
                const double s = talking ? near_talker.Next() : 0.0;
                echo[t] = e * 32768;
                near[t] = s * 32768;
                microphone[n] = to_sample(e + s + noise.Gaussian() * noise_rms);
            }
            canceller->Process(far, microphone, &out[int64_t{b} * Aec::kBlock]);
            powers[b] = canceller->state.P;
            for (int n = 0; n < Aec::kBlock; ++n)
                room.Play(far[n] / 32768.0);
        }
    }

    static double energy(const std::vector<double>& v, int from_s, int to_s)
    {
        double sum = 0;
        for (int64_t t = int64_t{from_s} * 8000; t < int64_t{to_s} * 8000; ++t)
            sum += v[t] * v[t];
        return sum;
    }
    double output_energy(int from_s, int to_s) const
    {
        double sum = 0;
        for (int64_t t = int64_t{from_s} * 8000; t < int64_t{to_s} * 8000; ++t)
            sum += static_cast<double>(out[t]) * out[t];
        return sum;
    }
    // Microphone echo energy over output energy.
    double Erle(int from_s, int to_s) const
    {
        return decibels(energy(echo, from_s, to_s) / std::max(1.0, output_energy(from_s, to_s)));
    }
};

struct ErleCase
{
    int mode;
    const char* name;
};

class EchoCancellerErle : public ::testing::TestWithParam<ErleCase>
{
};

TEST_P(EchoCancellerErle, RemovesTwentyDecibelsOfRoomEchoAfterFourSeconds)
{
    Call call;
    call.mode = GetParam().mode;
    call.Run();
    const double erle = call.Erle(15, 20);
    std::printf("ERLE %s (mode %d), last 5 s of 20 s: %.1f dB (4-9 s: %.1f dB)\n", GetParam().name,
                GetParam().mode, erle, call.Erle(4, 9));
    RecordProperty("erle_db", static_cast<int>(erle * 10));
    EXPECT_GE(erle, 20.0);
}

INSTANTIATE_TEST_SUITE_P(Modes, EchoCancellerErle,
                         ::testing::Values(ErleCase{Aec::kAecHandset, "handset"},
                                           ErleCase{Aec::kAecSpeaker, "loudspeaker"}),
                         [](const auto& info) { return std::string(info.param.name); });

// FNV-1a over the samples: a fingerprint of a stretch of output.
uint64_t fingerprint(const int16_t* v, size_t n)
{
    uint64_t h = 14695981039346656037ull;
    for (size_t i = 0; i < n; ++i)
        for (int shift : {0, 8})
        {
            h ^= static_cast<uint8_t>(static_cast<uint16_t>(v[i]) >> shift);
            h *= 1099511628211ull;
        }
    return h;
}

// A quiet far end (about -52 dBFS in its bursts) keeps the reference power
// P between 2048 and 32768, where the NLMS step is the smaller one (s =
// powerShift + 2); the ERLE tests' talker never goes there, so the output of
// this fixed input, bit for bit as the fixed-point arithmetic makes it, is
// the check of that step: any other step, or any other arithmetic of the
// quiet branch, changes it.
TEST(EchoCancellerQuietFarEnd, OutputOfAFixedInputIsItsReference)
{
    Call call;
    call.seconds = 6;
    call.far_level = 0.0025;
    call.noise_dbfs = -80;
    call.Run();
    int quiet = 0, adapting_range = 0;
    for (size_t b = kBlocksPerSecond; b < call.powers.size(); ++b)
    {
        const int32_t p = call.powers[b];
        adapting_range += p > 2048 ? 1 : 0;
        quiet += p > 2048 && p <= 32768 ? 1 : 0;
    }
    // The far end talks in most blocks, and then always in the quiet range.
    EXPECT_GT(adapting_range, 250);
    EXPECT_EQ(quiet, adapting_range);
    const size_t from = 200 * Aec::kBlock; // the first 2 s are silenced
    const uint64_t print = fingerprint(&call.out[from], call.out.size() - from);
    std::printf("quiet far end: %d blocks in the quiet range, output fingerprint %016llx\n", quiet,
                static_cast<unsigned long long>(print));
    EXPECT_EQ(print, 0xbf5254a1c0087a09ull);
}

TEST(EchoCancellerDoubleTalk, KeepsTheNearEndTalkerAndDoesNotDiverge)
{
    // The same call with and without a near-end talker from 8 s to 14 s:
    // the difference of the outputs is what reaches the far end of him.
    Call alone;
    alone.Run();
    Call both;
    both.near_level = 0.1;
    both.near_from = 8;
    both.near_to = 14;
    both.Run();

    std::vector<double> difference(both.out.size());
    for (size_t t = 0; t < difference.size(); ++t)
        difference[t] = static_cast<double>(both.out[t]) - alone.out[t];
    const double loss = decibels(Call::energy(both.near, 8, 14) / Call::energy(difference, 8, 14));
    const double erle_after = both.Erle(15, 20);
    std::printf("Double talk: near-end loss %.1f dB; ERLE after it %.1f dB\n", loss, erle_after);
    EXPECT_LT(loss, 6.0);
    EXPECT_GE(erle_after, 15.0);
}

TEST(EchoCancellerEdges, FirstTwoHundredBlocksAreSilent)
{
    Canceller c;
    aec_test::Noise noise(1);
    for (int b = 0; b < 210; ++b)
    {
        int16_t far[Aec::kBlock];
        int16_t microphone[Aec::kBlock];
        int16_t out[Aec::kBlock];
        for (int n = 0; n < Aec::kBlock; ++n)
        {
            far[n] = to_sample(noise.Next() * 0.3);
            microphone[n] = to_sample(noise.Next() * 0.5);
        }
        c.Process(far, microphone, out);
        if (b < Aec::kSilentBlocks)
        {
            ASSERT_EQ(0, peak_of(out, Aec::kBlock)) << "block " << b;
        }
        else
            EXPECT_GT(peak_of(out, Aec::kBlock), 0) << "block " << b;
    }
}

TEST(EchoCancellerEdges, FarEndPeakIsLimitedToTwentyThousandBeforeFilteringAndLoudspeaker)
{
    // A full-scale 1 kHz tone comes out as the same tone at 20000 would.
    Canceller loud;
    Canceller limited;
    for (int b = 0; b < 20; ++b)
    {
        int16_t far_loud[Aec::kBlock];
        int16_t far_limited[Aec::kBlock];
        int16_t microphone[Aec::kBlock] = {};
        int16_t out[Aec::kBlock];
        for (int n = 0; n < Aec::kBlock; ++n)
        {
            // Sampled half a step off the zero crossings, whose largest
            // value is sin(3 pi / 8): every block peaks at the amplitude.
            constexpr double kPeak = 0.92387953251;
            const double v = std::sin(2 * std::numbers::pi * 1000 * (b * Aec::kBlock + n + 0.5) / 8000) / kPeak;
            far_loud[n] = static_cast<int16_t>(std::lround(std::clamp(v * 32767, -32767.0, 32767.0)));
            far_limited[n] = static_cast<int16_t>(std::lround(std::clamp(v * 20000, -20000.0, 20000.0)));
        }
        ASSERT_EQ(32767, peak_of(far_loud, Aec::kBlock));
        ASSERT_EQ(20000, peak_of(far_limited, Aec::kBlock));
        loud.Process(far_loud, microphone, out);
        std::memset(microphone, 0, sizeof microphone);
        limited.Process(far_limited, microphone, out);
        for (int n = 0; n < Aec::kBlock; ++n)
        {
            ASSERT_NEAR(far_limited[n], far_loud[n], 2) << "block " << b << " sample " << n;
        }
        if (b > 5)
        {
            EXPECT_NEAR(20000, peak_of(far_loud, Aec::kBlock), 1000);
        }
    }
    for (int i = 0; i < Aec::kDelayLine; ++i)
        EXPECT_NEAR(limited.aec.DelayLine()[i], loud.aec.DelayLine()[i], 2);
}

TEST(EchoCancellerEdges, SilenceSettlesToZeroOutputInHandsetAndHeadsetModes)
{
    for (int mode : {Aec::kAecHandset, Aec::kAecHeadset})
    {
        Canceller c(mode);
        aec_test::Noise noise(3);
        int16_t out[Aec::kBlock];
        // Some signal first, so that the memories have something to lose.
        for (int b = 0; b < 250; ++b)
        {
            int16_t far[Aec::kBlock];
            int16_t microphone[Aec::kBlock];
            for (int n = 0; n < Aec::kBlock; ++n)
            {
                far[n] = to_sample(noise.Next() * 0.2);
                microphone[n] = to_sample(noise.Next() * 0.2);
            }
            c.Process(far, microphone, out);
        }
        for (int b = 0; b < 300; ++b)
        {
            int16_t far[Aec::kBlock] = {};
            int16_t microphone[Aec::kBlock] = {};
            c.Process(far, microphone, out);
        }
        EXPECT_EQ(0, peak_of(out, Aec::kBlock)) << "mode " << mode;
        EXPECT_FALSE(c.aec.LastBlock().comfort_noise);
        EXPECT_FALSE(c.aec.LastBlock().shift_on);
    }
}

TEST(EchoCancellerEdges, SteadyToneFreezesAdaptationUntilTwentyFiveBlocksWithoutIt)
{
    Canceller c;
    aec_test::Noise noise(6);
    aec_test::Talker talker(6, 0.2);
    int b = 0;
    auto block = [&](bool tone) {
        int16_t far[Aec::kBlock];
        int16_t microphone[Aec::kBlock];
        int16_t out[Aec::kBlock];
        for (int n = 0; n < Aec::kBlock; ++n)
        {
            far[n] = tone ? static_cast<int16_t>(std::lround(
                                8000 * std::sin(2 * std::numbers::pi * 425 * (b * Aec::kBlock + n) / 8000)))
                          : to_sample(talker.Next());
            microphone[n] = to_sample(noise.Next() * 0.001);
        }
        c.Process(far, microphone, out);
        ++b;
    };
    while (b < 300)
        block(false);
    EXPECT_EQ(0, c.aec.ToneHold());
    // The detector sees the tone 40 ms late (the reference's delay) and
    // needs its analysis window full of it.
    int frozen_at = -1;
    for (int i = 0; i < 40; ++i)
    {
        block(true);
        if (frozen_at < 0 && c.aec.ToneHold() == 25)
            frozen_at = i;
        if (frozen_at >= 0)
        {
            EXPECT_FALSE(c.aec.LastBlock().adapted);
        }
    }
    ASSERT_GE(frozen_at, 14);
    EXPECT_LE(frozen_at, 14 + 4 + 3);
    // After the tone: the hold counts down over 25 blocks (plus the
    // reference's delay), adaptation stays off until then, and resumes
    // with far-end talk.
    int free_after = -1;
    int adapted = 0;
    for (int i = 0; i < 200; ++i)
    {
        block(false);
        if (c.aec.ToneHold() > 0)
        {
            EXPECT_FALSE(c.aec.LastBlock().adapted) << i;
        }
        else if (c.aec.LastBlock().adapted)
        {
            ++adapted;
            if (free_after < 0)
                free_after = i;
        }
    }
    EXPECT_GE(free_after, 25);
    EXPECT_GT(adapted, 50);
}

TEST(EchoCancellerEdges, ModeChangesKeepSeparateCoefficientSets)
{
    Canceller c(Aec::kAecSpeaker);
    aec_test::Talker talker(8, 0.2);
    aec_test::Room room(kLoudspeakerLatency + kRoomDelay, kRoomResponse, -6.0, 7);
    int64_t t = 0;
    auto run = [&](int blocks) {
        for (int b = 0; b < blocks; ++b)
        {
            int16_t far[Aec::kBlock];
            int16_t microphone[Aec::kBlock];
            int16_t out[Aec::kBlock];
            for (int n = 0; n < Aec::kBlock; ++n, ++t)
            {
                far[n] = to_sample(talker.Next());
                microphone[n] = to_sample(room.Echo(t));
            }
            c.Process(far, microphone, out);
            for (int n = 0; n < Aec::kBlock; ++n)
                room.Play(far[n] / 32768.0);
        }
    };
    run(600);
    std::vector<int16_t> speaker(c.aec.Coefficients(c.state, 2), c.aec.Coefficients(c.state, 2) + kTaps);
    ASSERT_GT(*std::max_element(speaker.begin(), speaker.end()), 0);
    const std::vector<int16_t> handset_before(c.aec.Coefficients(c.state, 0), c.aec.Coefficients(c.state, 0) + kTaps);

    c.aec.AecSetMode(c.state, 0, 9, Aec::kAecHandset);
    run(300);
    const std::vector<int16_t> handset(c.aec.Coefficients(c.state, 0), c.aec.Coefficients(c.state, 0) + kTaps);
    EXPECT_NE(handset_before, handset);   // the handset set learned
    EXPECT_EQ(speaker, std::vector<int16_t>(c.aec.Coefficients(c.state, 2), c.aec.Coefficients(c.state, 2) + kTaps));

    c.aec.AecSetMode(c.state, 0, 9, Aec::kAecSpeaker);
    EXPECT_EQ(Aec::kAecSpeaker, c.aec.Mode());
    EXPECT_EQ(speaker, std::vector<int16_t>(c.aec.Coefficients(c.state, 2), c.aec.Coefficients(c.state, 2) + kTaps));
    EXPECT_EQ(handset, std::vector<int16_t>(c.aec.Coefficients(c.state, 0), c.aec.Coefficients(c.state, 0) + kTaps));
}

TEST(EchoCancellerEdges, SpeakerCoefficientAttenuatesTheReference)
{
    struct Case
    {
        int32_t coefficient;   // tenths of a decibel
        double gain;
    };
    for (const Case& k : {Case{0, 1.0}, Case{60, 0.501}, Case{200, 0.1}})
    {
        Canceller c(Aec::kAecSpeaker, k.coefficient);
        aec_test::Noise noise(11);
        std::vector<int16_t> played;
        for (int b = 0; b < 4; ++b)
        {
            int16_t far[Aec::kBlock];
            int16_t microphone[Aec::kBlock] = {};
            int16_t out[Aec::kBlock];
            for (int n = 0; n < Aec::kBlock; ++n)
                far[n] = to_sample(noise.Next() * 0.3);
            c.Process(far, microphone, out);
            played.insert(played.end(), far, far + Aec::kBlock);
        }
        // The newest 320 far-end samples, as the reference line holds them.
        for (int i = 0; i < Aec::kDelayLine; ++i)
            EXPECT_NEAR(played[i] * k.gain, c.aec.DelayLine()[i], k.coefficient == 0 ? 1.0 : std::abs(played[i]) * 0.01 + 1)
                << "coefficient " << k.coefficient << " sample " << i;
    }
}

TEST(EchoCancellerEdges, ResetGoesBackToTheCoefficientsOfTheFirstSecond)
{
    Canceller c(Aec::kAecSpeaker);
    aec_test::Talker talker(8, 0.2);
    aec_test::Room room(kLoudspeakerLatency + kRoomDelay, kRoomResponse, -6.0, 7);
    int64_t t = 0;
    std::vector<int16_t> at_save;
    for (int b = 0; b < 300; ++b)
    {
        if (b == Aec::kSaveBlock)
            at_save.assign(c.state.H2, c.state.H2 + kTaps);
        int16_t far[Aec::kBlock];
        int16_t microphone[Aec::kBlock];
        int16_t out[Aec::kBlock];
        for (int n = 0; n < Aec::kBlock; ++n, ++t)
        {
            far[n] = to_sample(talker.Next());
            microphone[n] = to_sample(room.Echo(t));
        }
        c.Process(far, microphone, out);
        for (int n = 0; n < Aec::kBlock; ++n)
            room.Play(far[n] / 32768.0);
    }
    int16_t far[Aec::kBlock] = {1};
    int16_t microphone[Aec::kBlock] = {1};
    int16_t out[Aec::kBlock] = {1};
    c.aec.AecReset(c.state, far, microphone, out);
    EXPECT_EQ(0, peak_of(far, Aec::kBlock));
    EXPECT_EQ(0, peak_of(out, Aec::kBlock));
    EXPECT_EQ(3000, c.aec.FrameCounter());
    EXPECT_EQ(at_save, std::vector<int16_t>(c.state.H2, c.state.H2 + kTaps));
    // No start-up silence after a reset.
    aec_test::Noise noise(2);
    for (int n = 0; n < Aec::kBlock; ++n)
        microphone[n] = to_sample(noise.Next() * 0.3);
    c.Process(far, microphone, out);
    EXPECT_GT(peak_of(out, Aec::kBlock), 0);
}

TEST(EchoCancellerEdges, InitAcceptsOnlyTheSupportedTails)
{
    Aec::EchoCanceller aec;
    Aec::AecState state;
    std::vector<int16_t> work(Aec::kWorkSize(kTaps));
    for (int tail : {8, 16, 32, 64})
    {
        ASSERT_TRUE(aec.AecInit(state, tail, work.data()));
        EXPECT_EQ(tail * 8, state.taps);
    }
    EXPECT_FALSE(aec.AecInit(state, 128, work.data()));
    EXPECT_FALSE(aec.AecInit(state, 0, work.data()));
}

} // namespace

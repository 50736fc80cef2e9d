// The echo canceller's voice activity detector and comfort noise: the
// G.729 arithmetic under them, the Annex B frame counter and hangover, the
// noise estimate and the comfort-noise blocks.

#include "AecVad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "AecComfortNoise.h"
#include "AecDiagnostics.h"
#include "Aec_Test_Signals.h"

namespace
{

using aec_test::to_sample;

struct Detector
{
    Aec::VadScratch scratch;
    Aec::VadState state;
    Detector() { Aec::VadInit(state, &scratch); }
    int Block(const int16_t* samples)
    {
        Aec::VadResult result;
        return Aec::VadBlock(state, samples, result, nullptr);
    }
};

TEST(AecVadArithmetic, Log2OfPowersAndBetween)
{
    struct Case
    {
        int32_t value;
        int16_t exponent;
        int16_t fraction;   // Q15, within the table's interpolation
    };
    for (const Case& c : {Case{1, 0, 0}, Case{2, 1, 0}, Case{1 << 20, 20, 0}, Case{0x7FFFFFFF, 30, 32767},
                          Case{3, 1, 19168}, Case{1000, 9, 31647}})
    {
        int16_t exponent;
        int16_t fraction;
        Aec::Vad::Log2(c.value, exponent, fraction);
        EXPECT_EQ(c.exponent, exponent) << c.value;
        EXPECT_NEAR(c.fraction, fraction, 8) << c.value;
    }
}

TEST(AecVadArithmetic, LevinsonOfAFirstOrderProcessAndOfASingularOne)
{
    // r[k] = 0.5^k: one reflection of -0.5, the others zero.
    int32_t r[Aec::kLpcOrder + 1];
    for (int k = 0; k <= Aec::kLpcOrder; ++k)
        r[k] = static_cast<int32_t>(0x40000000 / (1 << k));
    int16_t a[Aec::kLpcOrder + 1];
    int16_t rc[Aec::kLpcOrder];
    ASSERT_TRUE(Aec::Vad::Levinson(r, a, rc));
    EXPECT_EQ(4096, a[0]);
    EXPECT_NEAR(-2048, a[1], 1);
    EXPECT_NEAR(-16384, rc[0], 2);
    for (int k = 2; k <= Aec::kLpcOrder; ++k)
        EXPECT_NEAR(0, a[k], 1) << k;

    // A constant signal: r[k] = r[0], an unstable first step.
    for (int32_t& v : r)
        v = 0x40000000;
    std::memset(a, 0x55, sizeof a);
    EXPECT_FALSE(Aec::Vad::Levinson(r, a, rc));
    EXPECT_EQ(0x5555, static_cast<uint16_t>(a[0]));
}

TEST(AecVadFrames, FrameCounterWrapsFrom32767To256)
{
    Detector d;
    int16_t block[Aec::kBlock] = {};
    d.state.frameCount = 32765;
    const int16_t expected[] = {32766, 32767, 256, 257};
    for (int16_t e : expected)
    {
        d.Block(block);
        EXPECT_EQ(e, d.state.frameCount);
    }
}

TEST(AecVadFrames, FourNoiseDecisionsAfterVoiceCountAsVoice)
{
    Detector d;
    aec_test::Noise noise(22);
    int16_t block[Aec::kBlock];
    // Talk from the start: the frames that set up the noise means are
    // voice while they are loud.
    for (int b = 0; b < 20; ++b)
    {
        for (int16_t& v : block)
            v = to_sample(noise.Gaussian() * 0.2);
        d.Block(block);
    }
    // Then digital silence: the raw decision turns to noise within the
    // analysis window's length; the first four such blocks still say voice.
    std::memset(block, 0, sizeof block);
    int raw_noise = 0;
    for (int b = 0; b < 20; ++b)
    {
        const int decision = d.Block(block);
        if (d.state.annexB.previousDecision == 0)
        {
            ++raw_noise;
            EXPECT_EQ(raw_noise <= 4 ? 1 : 0, decision) << "noise block " << raw_noise;
        }
        else
        {
            EXPECT_EQ(1, decision);
        }
    }
    EXPECT_GT(raw_noise, 10);
}

TEST(AecVadFrames, TellsBurstsOfTalkFromLowNoise)
{
    Detector d;
    aec_test::Noise noise(31);
    int16_t block[Aec::kBlock];
    auto run = [&](double level, int blocks) {
        int voice = 0;
        for (int b = 0; b < blocks; ++b)
        {
            for (int16_t& v : block)
                v = to_sample(noise.Gaussian() * level);
            voice += d.Block(block);
        }
        return voice;
    };
    // The means start 10 dB below the first frames and reach a steady
    // background only after the long-term minimum has been formed (128).
    run(0.002, 200);
    EXPECT_LE(run(0.002, 100), 10);        // background: noise
    EXPECT_GE(run(0.2, 50), 45);           // talk: voice
    run(0.002, 30);
    EXPECT_LE(run(0.002, 100), 10);
}

TEST(AecVadFrames, ToneHasAStrongSecondReflection)
{
    Detector d;
    int16_t block[Aec::kBlock];
    Aec::VadResult result;
    for (int b = 0; b < 10; ++b)
    {
        for (int n = 0; n < Aec::kBlock; ++n)
            block[n] = static_cast<int16_t>(std::lround(8000 * std::sin(2 * std::numbers::pi * 425 * (b * 80 + n) / 8000)));
        Aec::VadBlock(d.state, block, result, nullptr);
    }
    EXPECT_GE(result.rc2, 31131);
}

TEST(AecComfortNoiseTest, AllZeroOutputDecaysTheEstimateBySixTenths)
{
    Aec::AecComfortNoise cn;
    Aec::VadResult spectrum;
    spectrum.a[0] = 4096;
    int16_t block[Aec::kBlock];
    for (int16_t& v : block)
        v = 4000;
    cn.UpdateEstimate(block, spectrum);
    // 0.4 x 2 x 80 x 1000^2
    EXPECT_NEAR(64000000, cn.Estimate(), 64000000 / 1000);
    std::memset(block, 0, sizeof block);
    for (int b = 0; b < 10; ++b)
    {
        const int32_t before = cn.Estimate();
        cn.UpdateEstimate(block, spectrum);
        // 0x4CCD and 0x199A are 0.6 and 0.2 to within 1e-4.
        EXPECT_NEAR(before * 0.6, cn.Estimate(), before * 1e-4 + 1) << b;
        EXPECT_NEAR(cn.Estimate() * 0.2, cn.Level(), cn.Estimate() * 1e-4 + 1) << b;
    }
}

TEST(AecComfortNoiseTest, FirstBlockAfterVoiceDrawsNinetySamplesAndGivesEighty)
{
    Aec::AecComfortNoise cn;
    Aec::VadResult spectrum;
    spectrum.a[0] = 4096;
    int16_t loud[Aec::kBlock];
    for (int16_t& v : loud)
        v = 400;
    for (int b = 0; b < 5; ++b)
        cn.UpdateEstimate(loud, spectrum);

    struct Guarded
    {
        int16_t block[Aec::kBlock];
        int16_t guard[16];
    } out;
    std::memset(&out, 0x7A, sizeof out);
    cn.Generate(true, out.block, nullptr);
    EXPECT_EQ(90, cn.LastExcitationCount());
    for (int16_t g : out.guard)
        EXPECT_EQ(0x7A7A, static_cast<uint16_t>(g));
    cn.Generate(false, out.block, nullptr);
    EXPECT_EQ(80, cn.LastExcitationCount());

    // The noise comes out near the level: L / 4 per sample.
    double energy = 0;
    for (int16_t v : out.block)
        energy += static_cast<double>(v) * v;
    const double expected = cn.Level() / 4.0;
    EXPECT_GT(energy / Aec::kBlock, expected / 4);
    EXPECT_LT(energy / Aec::kBlock, expected * 4);
}

TEST(AecComfortNoiseTest, SeedStartsAt11111AndSurvivesReset)
{
    Aec::AecComfortNoise cn;
    EXPECT_EQ(11111, cn.Seed());
    int16_t out[Aec::kBlock];
    cn.Generate(false, out, nullptr);
    const int16_t after = cn.Seed();
    EXPECT_NE(11111, after);
    cn.Reset();
    EXPECT_EQ(after, cn.Seed());
}

} // namespace

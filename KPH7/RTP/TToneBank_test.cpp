// Tones of the tone bank: cadences, plans, custom and built-in sounds, and
// the G.711 tables under them.

#include "TToneBank.h"

#include <gtest/gtest.h>

#include "testing/Audio_Test_Support.h"
#include "G711.h"
#include "KP_Debug_Capture.h"
#include "KP_Debug_Level.h"
#include "TSound_Resources.h"
#include "TWaveReader.h"

using audio_test::Bytes;

namespace
{

// Tells whether frame n falls in a sounding part. n counts 20 ms frames, not milliseconds, so some
// tests divide their times by 20.
bool sound(TTone& tone, int n) { return GetTone(tone, n) != nullptr; }

// A cadence of 2000 ms sound in a 6000 ms cycle makes frames 0-99 sound and 100-299 silent; frame
// 300 starts the next cycle.
TEST(TToneBankTest, DefaultRingbackCadence)
{
    TToneBank bank;
    TTone& ringback = bank.Entry(kToneRingBack);
    EXPECT_EQ(6000, ringback.cycle);
    EXPECT_EQ(2000, ringback.play_time);
    EXPECT_TRUE(sound(ringback, 0));
    EXPECT_TRUE(sound(ringback, 99));
    EXPECT_FALSE(sound(ringback, 100));
    EXPECT_FALSE(sound(ringback, 299));
    EXPECT_TRUE(sound(ringback, 300));
    unsigned char frame[kAudioFrame];
    bank.GetToneFrame(kToneRingBack, 100, frame);
    EXPECT_EQ(audio_test::filled(0xFF), audio_test::Frame(std::to_array(frame)));
}

// Plan 3 has two sound periods in a cycle of 10260 ms. The second runs from 5260 to 6260 ms, that
// is frames 263-312, and frame 513 begins the next cycle.
TEST(TToneBankTest, PlanThreeSecondSoundPeriod)
{
    TToneBank bank(3);
    TTone& ringback = bank.Entry(kToneRingBack);
    EXPECT_EQ(10260, ringback.cycle);
    EXPECT_EQ(ringback.data, GetTone(ringback, 5260 / 20));   // from the start again
    EXPECT_FALSE(sound(ringback, 5240 / 20));
    EXPECT_TRUE(sound(ringback, 6240 / 20));
    for (int t = 6260; t < 10260; t += 20)
        ASSERT_FALSE(sound(ringback, t / 20)) << t;
    EXPECT_TRUE(sound(ringback, 10260 / 20));
}

// One second is 8000 octets or 50 frames of 160, so frame 50 is back at offset 0 and frame 51 at
// offset 160.
TEST(TToneBankTest, SteadyToneWrapsEverySecond)
{
    TToneBank bank;
    TTone& dial = bank.Entry(kToneDial);
    EXPECT_EQ(8000, dial.data_length);
    EXPECT_EQ(dial.data, GetTone(dial, 50));
    EXPECT_EQ(dial.data + 160, GetTone(dial, 51));
}

// With the group's debug output on, each step of the walk shows the entry
// and whether the frame sounds.
TEST(TToneBankTest, TheWalkIsLoggedFrameByFrame)
{
    KP::DebugLevelScope level(KP::DG_ttone);
    KP::DebugCapture capture;
    TToneBank bank;
    TTone& ringback = bank.Entry(kToneRingBack);
    GetTone(ringback, 99);
    GetTone(ringback, 100);
    EXPECT_TRUE(capture.Contains("[DEBG] GetTone "));
    EXPECT_TRUE(capture.Contains("[INFO] Index = 99 bOn = true\n"));
    EXPECT_TRUE(capture.Contains("[INFO] Index = 100 bOn = false\n"));
    TTone empty;
    // The earlier Index lines have to go first, or the check below that none is logged for an
    // empty tone would fail.
    capture.Clear();
    EXPECT_EQ(nullptr, GetTone(empty, 1));
    EXPECT_TRUE(capture.Contains("[DEBG] GetTone 0 0 \n"));
    EXPECT_FALSE(capture.Contains("Index ="));
}

TEST(TToneBankTest, AMissingBuiltInSoundIsLoggedByName)
{
    KP::DebugCapture capture;
    TTone tone;
    EXPECT_FALSE(tone.LoadResource({"NO_SUCH_SOUND", 0}));
    EXPECT_TRUE(capture.Contains("[ERR] Load Error: WAVE Resource NO_SUCH_SOUND not found\n"));
}

// The table has 8000 steps for a full turn: index 2000 is a quarter turn with the peak 16383, and
// 6000 is the trough.
TEST(TToneBankTest, SynthesisUsesTheSineTable)
{
    EXPECT_EQ(0, ToneSine(0));
    EXPECT_EQ(16383, ToneSine(2000));
    EXPECT_EQ(-16383, ToneSine(6000));
    unsigned char out[4];
    // 425 + 425: a single tone at full amplitude; 0 contributes nothing.
    GenerateDualTone(G711::kUlaw, 425, 425, out, 4, 0);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(G711::Encode(G711::kUlaw, ToneSine(k * 425)), out[k]);
    // At 2000 Hz sample 1 stands on the peak. The second tone adds 0 and the sum is still halved,
    // leaving 16383 / 2 = 8191.
    GenerateDualTone(G711::kUlaw, 2000, 0, out, 2, 0);
    EXPECT_EQ(G711::Encode(G711::kUlaw, 16383 / 2), out[1]);
}

TEST(TToneBankTest, CustomRingLoopsAndComesBack)
{
    TToneBank bank;
    Bytes samples(480);
    // Octets 0-159 hold 1, 160-319 hold 2 and 320-479 hold 3, so the first octet of a frame tells
    // which one was returned.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<unsigned char>(i / 160 + 1);
    const Bytes image = audio_test::wave(samples);
    ASSERT_TRUE(bank.SetRingType(1, 4, image.data(), static_cast<ESL_INT32>(image.size())));
    TTone& ring = bank.Entry(kToneRingExt);
    EXPECT_EQ(0, ring.cycle);
    EXPECT_EQ(60, ring.play_time);
    EXPECT_EQ(1, GetTone(ring, 0)[0]);
    EXPECT_EQ(3, GetTone(ring, 2)[0]);
    EXPECT_EQ(1, GetTone(ring, 3)[0]);   // loops with no pause

    // Type 2 puts another sound in the entry. Type 4 with null data then has to bring back the
    // custom sound from the backup, with its 60 ms and its second frame of 2s.
    ASSERT_TRUE(bank.SetRingType(1, 2, nullptr, 0));
    EXPECT_EQ(4000, ring.play_time);
    ASSERT_TRUE(bank.SetRingType(1, 4, nullptr, 0));
    EXPECT_EQ(60, ring.play_time);
    EXPECT_EQ(2, GetTone(ring, 1)[0]);
}

TEST(TToneBankTest, SettersRefuseWrongNumbers)
{
    TToneBank bank;
    EXPECT_FALSE(bank.SetRingType(2, 0, nullptr, 0));
    EXPECT_FALSE(bank.SetRingType(0, 5, nullptr, 0));
    EXPECT_FALSE(bank.SetSecondCallTone(6, nullptr, 0));
    EXPECT_FALSE(bank.SetClick(4));
    // 11 equals kToneCount, the first number past the entries, and has to give 0 instead of
    // reaching beyond the array.
    EXPECT_EQ(0, bank.GetPlayTime(11));
}

TEST(TToneBankTest, SecondCallTypeFiveEmptiesToneSeven)
{
    TToneBank bank;
    EXPECT_EQ(180, bank.GetPlayTime(kToneSecondCall));   // BLEEP
    ASSERT_TRUE(bank.SetSecondCallTone(5, nullptr, 0));
    EXPECT_EQ(0, bank.GetPlayTime(kToneSecondCall));
    unsigned char frame[kAudioFrame];
    // Frame 3 starts at 60 ms, inside the 180 ms that the bleep lasted, so 0xFF there comes from
    // the emptied entry and not from a pause.
    bank.GetToneFrame(kToneSecondCall, 3, frame);
    EXPECT_EQ(0xFF, frame[0]);
}

TEST(TToneBankTest, BuiltInSoundsHaveTheirLengthsAndClickTypes)
{
    struct Case
    {
        const char* name;
        int milliseconds;
    } cases[] = {{"bleep", 180},         {"CHIME1", 2220},       {"chime2", 1260},
                 {"click", 300},         {"short_beep", 300},    {"UK_bell_ring", 1980},
                 {"UK_digital_ring_no_silence", 1000},           {"US_bell_ring", 4000},
                 {"us_digital_ring_no_silence", 1980}};
    for (const Case& c : cases)
    {
        const TSoundResource* r = FindSoundResource(c.name);
        ASSERT_NE(nullptr, r) << c.name;
        TWaveReader reader(r->data, r->size);
        // At 8000 samples a second and one octet a sample, a millisecond is 8 octets: 180 ms are
        // 1440.
        EXPECT_EQ(c.milliseconds * 8, reader.DataSize()) << c.name;
        EXPECT_EQ(TWaveReader::kUlaw, reader.FormatTag());
    }
    EXPECT_EQ(nullptr, FindSoundResource("no_such_sound"));

    TToneBank bank;
    EXPECT_EQ(0, bank.GetPlayTime(kToneClick));
    ASSERT_TRUE(bank.SetClick(1));
    EXPECT_EQ(300, bank.GetPlayTime(kToneClick));
    ASSERT_TRUE(bank.SetClick(0));
    EXPECT_EQ(0, bank.GetPlayTime(kToneClick));
    // Ring type 0 with its 4 s of silence.
    EXPECT_EQ(1980, bank.GetPlayTime(kToneRingInt));
    EXPECT_EQ(1980 + 4000, bank.Entry(kToneRingInt).cycle);
}

TEST(TToneBankTest, AlawImageIsConvertedAndBadImagesLeaveTheEntryEmpty)
{
    TToneBank bank;
    Bytes samples(160, 0xD5);
    const Bytes alaw = audio_test::wave(samples, 6);
    ASSERT_TRUE(bank.SetRingType(0, 4, alaw.data(), static_cast<ESL_INT32>(alaw.size())));
    EXPECT_EQ(G711::AlawToUlaw(0xD5), GetTone(bank.Entry(kToneRingInt), 0)[0]);

    Bytes fact;
    audio_test::put32(fact, 160);
    const Bytes stereo = audio_test::riff(
        {audio_test::chunk("fmt ", audio_test::fmt(7, 2)), audio_test::chunk("data", Bytes(320, 0xFF))});
    // The A-law sound loaded above is still in the entry here. The refused image must remove it,
    // not just return false, which the play time of 0 shows.
    EXPECT_FALSE(bank.SetRingType(0, 4, stereo.data(), static_cast<ESL_INT32>(stereo.size())));
    EXPECT_EQ(0, bank.GetPlayTime(kToneRingInt));
}

TEST(G711TablesTest, AgainstItuValues)
{
    // Law 0 is mu-law and law 1 A-law. Mu-law has two codes for 0, while A-law has none and steps
    // from -8 to 8.
    struct Case
    {
        int law;
        unsigned char code;
        int linear;
    } cases[] = {{0, 0xFF, 0},     {0, 0x7F, 0},       {0, 0x00, -32124}, {0, 0x80, 32124},
                 {0, 0xEF, 132},   {1, 0xD5, 8},       {1, 0x55, -8},     {1, 0xAA, 32256},
                 {1, 0x2A, -32256}};
    for (const Case& c : cases)
        EXPECT_EQ(c.linear, G711::Decode(c.law, c.code)) << c.law << " " << int(c.code);
    EXPECT_EQ(0xFF, G711::Encode(G711::kUlaw, 0));
    EXPECT_EQ(0xD5, G711::Encode(G711::kAlaw, 0));
    EXPECT_EQ(0x80, G711::Encode(G711::kUlaw, 40000));    // saturates
    EXPECT_EQ(0x00, G711::Encode(G711::kUlaw, -40000));
    // Every code survives decode and encode.
    for (int law = 0; law < 2; ++law)
        for (int code = 0; code < 256; ++code)
        {
            const unsigned char back = G711::Encode(law, G711::Decode(law, static_cast<unsigned char>(code)));
            // 0x7F and 0xFF both decode to 0 and Encode turns 0 into 0xFF, so 0x7F is the one code
            // that cannot come back.
            if (!(law == 0 && code == 0x7F))   // mu-law's negative zero
            {
                ASSERT_EQ(code, back) << law << " " << code;
            }
        }
    unsigned char frame[2] = {0xEF, 0xFF};
    G711::ApplyGain(G711::kUlaw, frame, 2, 6);
    // 6 dB is a factor of 8172 / 4096, about 1.995: 132 becomes 263 before it is encoded again.
    // Silence stays 0xFF because 0 times the factor is 0.
    EXPECT_EQ(G711::Encode(G711::kUlaw, (132 * 8172) >> 12), frame[0]);
    EXPECT_EQ(0xFF, frame[1]);
}

} // namespace

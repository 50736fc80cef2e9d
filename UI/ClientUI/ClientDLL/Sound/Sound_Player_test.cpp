// The playback exports on the fake backend: buffer sizes, playing once,
// looping, the end, the volume law and a player without a source.

#include "Sound_Player.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "Audio_Stream.h"
#include "testing/Sound_Test_Support.h"
#include "qvplatform/win_kernel.h"

using sound_test::Fake_Sound;

namespace
{

class SoundPlayer : public Fake_Sound
{
protected:
    void SetUp() override
    {
        Fake_Sound::SetUp();
        ASSERT_EQ(S_OK, SND_InitPlaybackSound(nullptr, 2, 1, 8000, 16));
    }

    void open(const std::vector<unsigned char>& data, unsigned bits = 16, unsigned rate = 8000)
    {
        const std::string name = file("source.wav");
        sound_test::write_file(name, sound_test::wave_image(rate, bits, data));
        ASSERT_EQ(S_OK, SND_OpenWaveFile(name.c_str()));
    }

    // One unit through the device, then the worker's notification call.
    void play_unit(DWORD unit, bool looped = false)
    {
        backend.advance(unit);
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(SND_GetPlaybackNotificationEvent(), 0));
        ASSERT_EQ(S_OK, SND_HandlePlaybackNotification(looped ? 1 : 0));
    }
};

} // namespace

TEST_F(SoundPlayer, UnitIsThreeSixteenthsOfASecondAndTheBufferSixteenUnits)
{
    struct Case
    {
        unsigned rate;
        unsigned bits;
        DWORD unit;
    };
    const Case cases[] = {{8000, 16, 3000}, {8000, 8, 1500}, {11025, 16, 4134}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.rate * c.bits);
        open(std::vector<unsigned char>(100, 1), c.bits, c.rate);
        const Audio_Stream_Params params = backend.last_params(Audio_Direction::playback);
        EXPECT_EQ(16 * c.unit, params.buffer_bytes);
        EXPECT_EQ(c.rate, params.format.rate);
        ASSERT_EQ(16u, params.notifications.size());
        EXPECT_EQ(c.unit - 1, params.notifications[0].offset);
        EXPECT_EQ(16 * c.unit - 1, params.notifications[15].offset);
        EXPECT_EQ(c.unit, Sound_Player::unit_of(c.rate, c.bits / 8));
    }
    EXPECT_EQ(1, backend.open_streams()); // each open dropped the one before
}

TEST_F(SoundPlayer, ShortSourcePlaysOnceThenSilenceThenIsDone)
{
    const std::vector<unsigned char> source = sound_test::ramp(4000);
    open(source);
    DWORD length = 0;
    EXPECT_EQ(S_OK, SND_GetLength(&length));
    EXPECT_EQ(4000u, length);
    ASSERT_EQ(S_OK, SND_StartPlaying(0));
    EXPECT_TRUE(SND_IsPlaying());
    EXPECT_FALSE(SND_IsDone());
    play_unit(3000);
    EXPECT_FALSE(SND_IsDone()); // 3000 of 4000 played
    play_unit(3000);
    EXPECT_TRUE(SND_IsDone());
    EXPECT_FALSE(SND_IsPlaying());
    backend.advance(3000); // stopped: nothing more reaches the device

    const std::vector<unsigned char> played = backend.played();
    ASSERT_EQ(6000u, played.size());
    EXPECT_EQ(source, std::vector<unsigned char>(played.begin(), played.begin() + 4000));
    EXPECT_EQ(std::vector<unsigned char>(2000, 0), std::vector<unsigned char>(played.begin() + 4000, played.end()));
    EXPECT_EQ(S_OK, SND_StopPlaying());
    EXPECT_TRUE(SND_IsDone());
}

TEST_F(SoundPlayer, LongSourceIsRefilledAsItPlays)
{
    const std::vector<unsigned char> source = sound_test::ramp(100000); // over two buffers
    open(source);
    ASSERT_EQ(S_OK, SND_StartPlaying(0));
    int units = 0;
    while (!SND_IsDone() && units < 100)
    {
        play_unit(3000);
        ++units;
    }
    EXPECT_TRUE(SND_IsDone());
    EXPECT_EQ(34, units); // 100000 bytes need 34 units
    const std::vector<unsigned char> played = backend.played();
    ASSERT_EQ(102000u, played.size());
    EXPECT_EQ(source, std::vector<unsigned char>(played.begin(), played.begin() + 100000));
    EXPECT_TRUE(std::all_of(played.begin() + 100000, played.end(), [](unsigned char b) { return b == 0; }));
}

TEST_F(SoundPlayer, LoopedSourceWrapsToItsStart)
{
    const std::vector<unsigned char> source = sound_test::ramp(7000);
    open(source);
    ASSERT_EQ(S_OK, SND_StartPlaying(1)); // repeated to fill the buffer
    for (int i = 0; i < 40; ++i)          // two and a half buffers
        play_unit(3000, true);
    EXPECT_FALSE(SND_IsDone());
    EXPECT_TRUE(SND_IsPlaying());
    const std::vector<unsigned char> played = backend.played();
    ASSERT_EQ(120000u, played.size());
    for (size_t i = 0; i < played.size(); ++i)
        if (played[i] != source[i % source.size()])
            FAIL() << "byte " << i;
}

TEST_F(SoundPlayer, EightBitSourceIsFollowedByItsOwnSilence)
{
    const std::vector<unsigned char> source(1000, 0xC0);
    open(source, 8);
    ASSERT_EQ(S_OK, SND_StartPlaying(0));
    play_unit(1500);
    EXPECT_TRUE(SND_IsDone());
    const std::vector<unsigned char> played = backend.played();
    ASSERT_EQ(1500u, played.size());
    EXPECT_EQ(source, std::vector<unsigned char>(played.begin(), played.begin() + 1000));
    EXPECT_EQ(std::vector<unsigned char>(500, 0x80), std::vector<unsigned char>(played.begin() + 1000, played.end()));
}

TEST_F(SoundPlayer, VolumeFollowsTheLogarithmicLaw)
{
    open(std::vector<unsigned char>(100, 1));
    const std::pair<LONG, LONG> cases[] = {{0, -10000}, {1, -4915}, {50, -1900}, {100, -1}};
    for (const auto& [percent, volume] : cases)
    {
        EXPECT_EQ(volume, Sound_Player::volume_of_percent(percent));
        EXPECT_EQ(S_OK, SND_SetVolume(percent));
        LONG got = 1;
        EXPECT_EQ(S_OK, SND_GetVolume(&got));
        EXPECT_EQ(volume, got);
        EXPECT_EQ(volume, backend.stream(Audio_Direction::playback)->volume());
    }
    EXPECT_EQ(DSERR_INVALIDPARAM, SND_SetVolume(101));
    EXPECT_EQ(DSERR_INVALIDPARAM, SND_SetVolume(-1));
}

TEST_F(SoundPlayer, WithoutSourceQueriesFailButDoneAndNotPlaying)
{
    LONG volume = 0;
    DWORD length = 0;
    EXPECT_EQ(E_FAIL, SND_GetVolume(&volume));
    EXPECT_EQ(E_FAIL, SND_SetVolume(50));
    EXPECT_EQ(E_FAIL, SND_GetLength(&length));
    EXPECT_EQ(E_FAIL, SND_HandlePlaybackNotification(0));
    EXPECT_EQ(E_FAIL, SND_StartPlaying(0));
    EXPECT_TRUE(SND_IsDone());
    EXPECT_FALSE(SND_IsPlaying());
    EXPECT_EQ(S_FALSE, SND_StopPlaying());
}

TEST_F(SoundPlayer, SourcesWithoutWaveDataOrUnreadableAreRefused)
{
    open(std::vector<unsigned char>(100, 1));
    const std::string empty = file("empty.wav");
    sound_test::write_file(empty, sound_test::wave_image(8000, 16, {}));
    EXPECT_EQ(E_FAIL, SND_OpenWaveFile(empty.c_str()));
    EXPECT_EQ(0, backend.open_streams()); // the previous source is gone
    EXPECT_EQ(E_FAIL, SND_OpenWaveFile(file("missing.wav").c_str()));
    std::vector<unsigned char> stereo = sound_test::wave_image(8000, 16, std::vector<unsigned char>(8, 0));
    stereo[22] = 2;
    sound_test::write_file(file("stereo.wav"), stereo);
    EXPECT_EQ(E_FAIL, SND_OpenWaveFile(file("stereo.wav").c_str()));

    backend.refuse_open(-EBUSY);
    const std::string good = file("good.wav");
    sound_test::write_file(good, sound_test::wave_image(8000, 16, std::vector<unsigned char>(8, 0)));
    EXPECT_EQ(DSERR_ALLOCATED, SND_OpenWaveFile(good.c_str()));
}

TEST_F(SoundPlayer, PlaysAWaveImageInsideAStream)
{
    const std::vector<unsigned char> data = sound_test::ramp(2000);
    const std::vector<unsigned char> image = sound_test::wave_image(8000, 16, data);
    // Before the image 0xAA, after it 0xBB: never read.
    std::vector<unsigned char> bytes(5000 + image.size() + 3000, 0xBB);
    std::fill(bytes.begin(), bytes.begin() + 5000, 0xAA);
    std::copy(image.begin(), image.end(), bytes.begin() + 5000);
    sound_test::Memory_Sound_Stream stream(bytes);
    ASSERT_EQ(S_OK, SND_OpenWaveStream(&stream, 5000, static_cast<DWORD>(image.size())));
    DWORD length = 0;
    EXPECT_EQ(S_OK, SND_GetLength(&length));
    EXPECT_EQ(2000u, length);
    ASSERT_EQ(S_OK, SND_StartPlaying(0));
    play_unit(3000);
    EXPECT_TRUE(SND_IsDone());
    const std::vector<unsigned char> played = backend.played();
    EXPECT_EQ(data, std::vector<unsigned char>(played.begin(), played.begin() + 2000));
    EXPECT_EQ(S_OK, SND_StopPlaying());

    EXPECT_EQ(E_FAIL, SND_OpenWaveStream(nullptr, 0, 100));
}

TEST_F(SoundPlayer, StartingAgainPlaysFromTheBeginning)
{
    const std::vector<unsigned char> source = sound_test::ramp(3000);
    open(source);
    ASSERT_EQ(S_OK, SND_StartPlaying(0));
    backend.advance(1000);
    ASSERT_EQ(S_OK, SND_StartPlaying(0));
    play_unit(3000);
    const std::vector<unsigned char> played = backend.played();
    ASSERT_EQ(4000u, played.size());
    EXPECT_EQ(source, std::vector<unsigned char>(played.begin() + 1000, played.end()));
}

#include "WaveOutVolume.h"

#include "Playback_Mixer.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace
{
class TFakeWaveOut final : public IWaveOutDevice
{
public:
    bool Present() override { return IsPresent; }
    uint32_t GetSupport(uint32_t& flags) override
    {
        flags = Flags;
        return SupportResult;
    }
    uint32_t GetVolume(uint32_t& volume) override
    {
        volume = Volume;
        return WaveOutNoError;
    }
    uint32_t SetVolume(uint32_t volume) override
    {
        Volume = volume;
        ++Sets;
        return WaveOutNoError;
    }

    bool IsPresent = true;
    uint32_t Flags = WaveCapsVolume | WaveCapsLRVolume;
    uint32_t SupportResult = WaveOutNoError;
    uint32_t Volume = 0;
    int Sets = 0;
};

class WaveOutVolumeTest : public ::testing::Test
{
protected:
    void SetUp() override { FPrevious = SetWaveOutDevice(&FDevice); }
    void TearDown() override { SetWaveOutDevice(FPrevious); }

    TFakeWaveOut FDevice;
    IWaveOutDevice* FPrevious = nullptr;
};

TEST_F(WaveOutVolumeTest, SeparateVolumesAreReadAndSetPerChannel)
{
    FDevice.Volume = 0x12345678;
    uint32_t left = 0, right = 0;
    EXPECT_EQ(GetWaveOutVolume(left, right), WaveOutNoError);
    EXPECT_EQ(left, 0x5678u);
    EXPECT_EQ(right, 0x1234u);
    EXPECT_EQ(SetWaveOutVolume(0x1111, 0x2222), WaveOutNoError);
    EXPECT_EQ(FDevice.Volume, 0x22221111u);
}

TEST_F(WaveOutVolumeTest, OneVolumeReadsRightAsZeroAndSetsBothHalvesToTheLeft)
{
    FDevice.Flags = WaveCapsVolume;
    FDevice.Volume = 0x12345678;
    uint32_t left = 0, right = 7;
    EXPECT_EQ(GetWaveOutVolume(left, right), WaveOutNoError);
    EXPECT_EQ(left, 0x5678u);
    EXPECT_EQ(right, 0u);
    EXPECT_EQ(SetWaveOutVolume(0x1111, 0x2222), WaveOutNoError);
    EXPECT_EQ(FDevice.Volume, 0x11111111u);
}

TEST_F(WaveOutVolumeTest, FailuresComeBackAndLeaveTheVolume)
{
    const struct
    {
        bool Present;
        uint32_t Flags;
        uint32_t SupportResult;
        uint32_t Expected;
    } cases[] = {{false, WaveCapsVolume, WaveOutNoError, WaveOutNoDevice},
                 {true, WaveCapsLRVolume, WaveOutNoError, WaveOutNotSupported},
                 {true, 0, WaveOutNoError, WaveOutNotSupported},
                 {true, WaveCapsVolume, 2, 2}};
    for (const auto& c : cases)
    {
        FDevice.IsPresent = c.Present;
        FDevice.Flags = c.Flags;
        FDevice.SupportResult = c.SupportResult;
        FDevice.Volume = 0xABCD;
        uint32_t left = 5, right = 6;
        EXPECT_EQ(GetWaveOutVolume(left, right), c.Expected);
        EXPECT_EQ(left, 5u);
        EXPECT_EQ(right, 6u);
        EXPECT_EQ(SetWaveOutVolume(1, 2), c.Expected);
    }
    EXPECT_EQ(FDevice.Sets, 0);
}

TEST(WaveOutProgramVolume, TheSoundLayersPercentFollowsTheLeftVolume)
{
    EXPECT_EQ(SetWaveOutDevice(nullptr), nullptr);
    uint32_t left = 0, right = 0;
    ASSERT_EQ(SetWaveOutVolume(0x8000, 0), WaveOutNoError);
    EXPECT_EQ(WaveOutVolumePercent(), 50);
    ASSERT_EQ(GetWaveOutVolume(left, right), WaveOutNoError);
    EXPECT_EQ(left, 0x8000u);
    EXPECT_EQ(right, 0u);
    ASSERT_EQ(SetWaveOutVolume(0xFFFF, 0), WaveOutNoError);
    EXPECT_EQ(WaveOutVolumePercent(), 100);
}
} // namespace

namespace
{
// What the element of a device's mixer holds.
struct TElement
{
    bool Separate = true;
    uint16_t Left = 0;
    uint16_t Right = 0;
    int Fails = 0; // the result of every read and write
    int Writes = 0;
};

class TFakeMixer final : public Playback_Mixer
{
public:
    explicit TFakeMixer(TElement& element) : FElement(element) {}
    bool separate_channels() const override { return FElement.Separate; }
    int get_volume(uint16_t& left, uint16_t& right) override
    {
        if (FElement.Fails != 0)
            return FElement.Fails;
        left = FElement.Left;
        right = FElement.Separate ? FElement.Right : FElement.Left;
        return 0;
    }
    int set_volume(uint16_t left, uint16_t right) override
    {
        if (FElement.Fails != 0)
            return FElement.Fails;
        ++FElement.Writes;
        FElement.Left = left;
        if (FElement.Separate)
            FElement.Right = right;
        return 0;
    }

private:
    TElement& FElement;
};

// The program's own level where there is no mixer.
class TLevel final : public IWaveOutDevice
{
public:
    bool Present() override { return true; }
    uint32_t GetSupport(uint32_t& flags) override
    {
        flags = WaveCapsVolume;
        return WaveOutNoError;
    }
    uint32_t GetVolume(uint32_t& volume) override
    {
        volume = Volume;
        return WaveOutNoError;
    }
    uint32_t SetVolume(uint32_t volume) override
    {
        Volume = volume;
        return WaveOutNoError;
    }
    uint32_t Volume = 0xFFFFFFFFu;
};

class MixerWaveOutTest : public ::testing::Test
{
protected:
    void SetUp() override { FPrevious = SetWaveOutDevice(&FDevice); }
    void TearDown() override { SetWaveOutDevice(FPrevious); }

    TElement FElement;
    bool FHasMixer = true;
    int FOpens = 0;
    TLevel FLevel;
    TMixerWaveOut FDevice{[this](std::unique_ptr<Playback_Mixer>& mixer)
                          {
                              ++FOpens;
                              if (!FHasMixer)
                                  return -ENOENT;
                              mixer = std::make_unique<TFakeMixer>(FElement);
                              return 0;
                          },
                          FLevel};
    IWaveOutDevice* FPrevious = nullptr;
};

TEST_F(MixerWaveOutTest, AnElementWithTwoChannelsIsReportedAndSetPerChannel)
{
    FElement.Left = 0x1234;
    FElement.Right = 0x5678;
    uint32_t flags = 0;
    EXPECT_EQ(FDevice.GetSupport(flags), WaveOutNoError);
    EXPECT_EQ(flags, WaveCapsVolume | WaveCapsLRVolume);
    uint32_t left = 0, right = 0;
    EXPECT_EQ(GetWaveOutVolume(left, right), WaveOutNoError);
    EXPECT_EQ(left, 0x1234u);
    EXPECT_EQ(right, 0x5678u);
    EXPECT_EQ(SetWaveOutVolume(0x1111, 0x2222), WaveOutNoError);
    EXPECT_EQ(FElement.Left, 0x1111u);
    EXPECT_EQ(FElement.Right, 0x2222u);
    // The device, not the program's level, took the volume.
    EXPECT_EQ(FLevel.Volume, 0xFFFFFFFFu);
}

TEST_F(MixerWaveOutTest, AnElementWithOneVolumeReadsRightAsZeroAndTakesTheLeft)
{
    FElement.Separate = false;
    FElement.Left = 0x4000;
    uint32_t flags = 0;
    EXPECT_EQ(FDevice.GetSupport(flags), WaveOutNoError);
    EXPECT_EQ(flags, WaveCapsVolume);
    uint32_t left = 0, right = 7;
    EXPECT_EQ(GetWaveOutVolume(left, right), WaveOutNoError);
    EXPECT_EQ(left, 0x4000u);
    EXPECT_EQ(right, 0u);
    EXPECT_EQ(SetWaveOutVolume(0x3333, 0x9999), WaveOutNoError);
    EXPECT_EQ(FElement.Left, 0x3333u);
}

TEST_F(MixerWaveOutTest, WithoutAMixerTheProgramsLevelStandsInAndAMixerLaterIsFound)
{
    FHasMixer = false;
    uint32_t flags = 0;
    EXPECT_EQ(FDevice.GetSupport(flags), WaveOutNoError);
    EXPECT_EQ(flags, WaveCapsVolume);
    EXPECT_EQ(SetWaveOutVolume(0x8000, 0x1000), WaveOutNoError);
    EXPECT_EQ(FLevel.Volume, 0x80008000u);
    EXPECT_EQ(FElement.Writes, 0);

    FHasMixer = true;
    EXPECT_EQ(SetWaveOutVolume(0x2000, 0x3000), WaveOutNoError);
    EXPECT_EQ(FElement.Left, 0x2000u);
    EXPECT_EQ(FElement.Right, 0x3000u);
    EXPECT_EQ(FLevel.Volume, 0x80008000u);
    EXPECT_GT(FOpens, 1);
}

TEST_F(MixerWaveOutTest, AMixerThatFailsReportsNoDeviceAndLeavesTheLevel)
{
    FElement.Fails = -EIO;
    uint32_t left = 5, right = 6;
    EXPECT_EQ(GetWaveOutVolume(left, right), WaveOutNoDevice);
    EXPECT_EQ(left, 5u);
    EXPECT_EQ(right, 6u);
    EXPECT_EQ(SetWaveOutVolume(1, 2), WaveOutNoDevice);
    EXPECT_EQ(FLevel.Volume, 0xFFFFFFFFu);
    // Each failure lets the next question look for the device again.
    EXPECT_EQ(FOpens, 2);
    FElement.Fails = 0;
    EXPECT_EQ(SetWaveOutVolume(0x0102, 0x0304), WaveOutNoError);
    EXPECT_EQ(FElement.Left, 0x0102u);
    EXPECT_EQ(FOpens, 3);
}

TEST_F(MixerWaveOutTest, AMixerThatWorksIsOpenedOnceForManyVolumes)
{
    for (uint32_t volume = 0; volume < 0x10000; volume += 0x1000)
        ASSERT_EQ(SetWaveOutVolume(volume, volume), WaveOutNoError);
    uint32_t left = 0, right = 0;
    EXPECT_EQ(GetWaveOutVolume(left, right), WaveOutNoError);
    EXPECT_EQ(left, 0xF000u);
    EXPECT_EQ(FOpens, 1);
}
} // namespace

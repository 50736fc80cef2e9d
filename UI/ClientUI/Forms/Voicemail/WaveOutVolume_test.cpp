#include "WaveOutVolume.h"

#include <gtest/gtest.h>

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

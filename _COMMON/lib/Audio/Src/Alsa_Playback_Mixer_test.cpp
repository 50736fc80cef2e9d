// The mixer of the default device on a machine without a sound card (the
// test's own ALSA configuration, Alsa_Test_Config.h, has no control device
// either), and the spreading of our volumes over an element's steps.

#include "Playback_Mixer.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "Alsa_Test_Config.h"
#include "qvplatform/win_debug.h"

namespace
{

struct Step_Case
{
    long min;
    long max;
    long step;
    uint16_t volume;
};

TEST(Playback_Mixer, StepsOfAnElementSpreadEvenlyOverTheVolumes)
{
    const Step_Case cases[] = {
        {0, 100, 0, 0},          {0, 100, 100, 65535},      {0, 100, 50, 32768},
        {0, 31, 1, 2114},        {-10239, 400, -10239, 0},  {-10239, 400, 400, 65535},
        {0, 100, -5, 0},         {0, 100, 120, 65535}, // outside the range: its ends
        {0, 0, 0, 65535},        // one step: always full
    };
    for (const Step_Case& c : cases)
        EXPECT_EQ(mixer_volume_of_step(c.step, c.min, c.max), c.volume) << c.min << ".." << c.max << " " << c.step;
}

TEST(Playback_Mixer, EveryStepComesBackFromItsVolume)
{
    for (const auto& [min, max] : {std::pair<long, long>{0, 31}, {0, 65535}, {-10239, 400}, {0, 255}})
        for (long step = min; step <= max; ++step)
            ASSERT_EQ(mixer_step_of_volume(mixer_volume_of_step(step, min, max), min, max), step)
                << min << ".." << max;
    EXPECT_EQ(mixer_step_of_volume(0, 0, 31), 0);
    EXPECT_EQ(mixer_step_of_volume(65535, 0, 31), 31);
    EXPECT_EQ(mixer_step_of_volume(1234, 7, 7), 7);
}

TEST(Playback_Mixer, WithoutACardTheDefaultDeviceHasNoMixerAndSaysWhy)
{
    Alsa_Test_Config::install();
    struct Lines
    {
        static void on_line(const char* line, void* context) { *static_cast<std::string*>(context) += line; }
    };
    std::string lines;
    QvSetDebugOutputSink(&Lines::on_line, &lines, FALSE);
    std::unique_ptr<Playback_Mixer> mixer;
    const int opened = open_default_playback_mixer(mixer);
    QvSetDebugOutputSink(nullptr, nullptr, TRUE);
    EXPECT_LT(opened, 0);
    EXPECT_EQ(mixer, nullptr);
    EXPECT_NE(lines.find("mixer \"default\""), std::string::npos) << lines;
}

} // namespace

#include "PresenceMonitor.h"

#include "INeighbourKeyboardMonitor.h"
#include "testing/PresenceTestFixture.h"

namespace
{
class TFakeKeyboardMonitor final : public IKeyboardActivityMonitor
{
public:
    int Starts = 0;
    int Stops = 0;
    uint32_t Tick = 0;
    bool MDLL_StartKeyboardHook() override { return ++Starts, true; }
    bool MDLL_StopKeyboardHook() override { return ++Stops, true; }
    uint32_t MDLL_GetLastKeyboardActivity() override { return Tick; }
};

class TPresenceMonitorTest : public TPresenceFixture
{
protected:
    void SetUp() override
    {
        TPresenceFixture::SetUp();
        FPreviousKeyboard = SetKeyboardActivityMonitor(&FKeyboard);
    }
    void TearDown() override
    {
        SetKeyboardActivityMonitor(FPreviousKeyboard);
        TPresenceFixture::TearDown();
    }
    int MouseLines() const
    {
        return static_cast<int>(std::count_if(FLibrary.DebugLines.begin(), FLibrary.DebugLines.end(), [](const auto& line) {
            return line.rfind("presence_monitor/2/Mouse moved: ", 0) == 0;
        }));
    }
    // Time passes, then one sample; whether it counted as activity.
    bool SampleCounts()
    {
        AdvanceMinutes(1);
        RefreshActivity();
        return LastActivity() == FNow;
    }

    TFakeKeyboardMonitor FKeyboard;
    IKeyboardActivityMonitor* FPreviousKeyboard = nullptr;
};
} // namespace

TEST_F(TPresenceMonitorTest, BeforeTheFirstStartTheLastActivityIsZero)
{
    EXPECT_EQ(LastActivity(), 0.0);
}

TEST_F(TPresenceMonitorTest, TheFirstSampleCountsUnlessThePointerIsAtTheOrigin)
{
    FSource.Pointer.X = 10;
    FSource.Pointer.Y = 20;
    StartPresenceMonitoring();
    EXPECT_EQ(FKeyboard.Starts, 1);
    EXPECT_EQ(LastActivity(), FNow);
    ASSERT_EQ(MouseLines(), 1);
    EXPECT_NE(std::find(FLibrary.DebugLines.begin(), FLibrary.DebugLines.end(), "presence_monitor/2/Mouse moved: 10.20"),
              FLibrary.DebugLines.end());

    ResetPresenceMonitor();
    FLibrary.DebugLines.clear();
    FSource.Pointer.X = 0;
    FSource.Pointer.Y = 0;
    StartPresenceMonitoring();
    EXPECT_EQ(MouseLines(), 0);
    StopPresenceMonitoring();
    EXPECT_EQ(FKeyboard.Stops, 1);
}

TEST_F(TPresenceMonitorTest, WhatCountsAsActivity)
{
    StartPresenceMonitoring();
    EXPECT_FALSE(SampleCounts()); // nothing happened

    FSource.Pointer.PressedSinceLastReading = true; // a click, no movement
    EXPECT_TRUE(SampleCounts());

    FSource.Pointer.Down[2] = true; // the right button held
    EXPECT_TRUE(SampleCounts());
    EXPECT_FALSE(SampleCounts()); // still held: no change

    FSource.Pointer.X = 5;
    EXPECT_TRUE(SampleCounts());

    FSource.ScreenSaverRunning = true;
    FSource.Pointer.X = 6;
    EXPECT_FALSE(SampleCounts()); // movement under the screen saver
    FKeyboard.Tick = 1000;
    EXPECT_TRUE(SampleCounts()); // a key does count
    EXPECT_FALSE(SampleCounts()); // the same tick again does not

    FSource.ScreenSaverRunning = false;
    FSource.ScreenSaverAnswers = false;
    FSource.Pointer.X = 7;
    EXPECT_FALSE(SampleCounts()); // the screen saver could not be asked
}

TEST_F(TPresenceMonitorTest, ACallOrTheDeskPhoneInUseKeepsIdleTimeAtZero)
{
    LogOn(true, false);
    StartPresenceMonitoring();
    Connect(0);
    EXPECT_TRUE(SampleCounts());
    EXPECT_TRUE(SampleCounts());
    Disconnect(0);
    EXPECT_FALSE(SampleCounts());
    FCalls.DeskPhoneInUse = true;
    EXPECT_TRUE(SampleCounts());
}

TEST_F(TPresenceMonitorTest, MarkActivitySetsNow)
{
    AdvanceMinutes(3);
    MarkActivity();
    EXPECT_EQ(LastActivity(), FNow);
}

// The keyboard's tick is milliseconds since the system started, 32 bits:
// it wraps after about 49.7 days. Only a change counts, never its size or
// direction, so a key seen across the wrap is activity like any other.
TEST_F(TPresenceMonitorTest, AKeyboardTickCountsWheneverItChangesAlsoAcrossTheWrap)
{
    struct TCase
    {
        uint32_t Stored;
        uint32_t Read;
        bool Counts;
    };
    const TCase cases[] = {
        {0xFFFFFFF0u, 0x00000010u, true},  // across the wrap
        {0x00000010u, 0xFFFFFFF0u, true},  // a smaller value (another process's older key)
        {0xFFFFFFFFu, 0x00000000u, true},  // onto 0 itself
        {0x7FFFFFFFu, 0x80000000u, true},  // the sign bit of a 32-bit int
        {0xFFFFFFF0u, 0xFFFFFFF0u, false}, // unchanged at the top
        {0x00000010u, 0x00000010u, false},
    };
    for (const TCase& c : cases)
    {
        ResetPresenceMonitor();
        StartPresenceMonitoring();
        FKeyboard.Tick = c.Stored;
        SampleCounts(); // stores the tick
        EXPECT_FALSE(SampleCounts()) << std::hex << c.Stored;
        FKeyboard.Tick = c.Read;
        EXPECT_EQ(SampleCounts(), c.Counts) << std::hex << c.Stored << " -> " << c.Read;
    }
}

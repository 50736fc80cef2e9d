#include "KeyboardRecorder.h"

#include "testing/IdlewatchTestSupport.h"

// Before Xlib, whose None macro breaks GoogleTest's type lists.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/record.h>

#include <atomic>
#include <cstdlib>

TEST(KeyboardRecorder, OnlyKeyEventsFromTheServerCount)
{
    const unsigned char keyPress[32] = {KeyPress, 38};
    const unsigned char keyRelease[32] = {KeyRelease, 38};
    const unsigned char sentKeyPress[32] = {KeyPress | 0x80, 38};
    const unsigned char buttonPress[32] = {ButtonPress, 1};
    const unsigned char motion[32] = {MotionNotify};
    struct TCase
    {
        int Category;
        const unsigned char* Data;
        unsigned long Words;
        TRecordKind Kind;
    };
    const TCase cases[] = {
        {XRecordFromServer, keyPress, 8, TRecordKind::KeyEvent},
        {XRecordFromServer, keyRelease, 8, TRecordKind::KeyEvent},
        {XRecordFromServer, sentKeyPress, 8, TRecordKind::KeyEvent},
        {XRecordFromServer, buttonPress, 8, TRecordKind::Other},
        {XRecordFromServer, motion, 8, TRecordKind::Other},
        {XRecordFromServer, keyPress, 0, TRecordKind::Other}, // no bytes to look at
        {XRecordFromServer, nullptr, 8, TRecordKind::Other},
        {XRecordFromClient, keyPress, 8, TRecordKind::Other}, // a request that happens to start with 2
        {XRecordClientStarted, keyPress, 8, TRecordKind::Other},
        {XRecordClientDied, nullptr, 0, TRecordKind::Other},
        {XRecordEndOfData, nullptr, 0, TRecordKind::Other},
        {XRecordStartOfData, nullptr, 0, TRecordKind::StartOfData},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(KindOfRecord(c.Category, c.Data, c.Words), c.Kind) << c.Category << " " << (c.Data ? c.Data[0] : -1);
}

TEST(KeyboardRecorder, WithoutADisplayNothingStarts)
{
    unsetenv("DISPLAY");
    TKeyboardRecorder recorder([] {});
    EXPECT_FALSE(recorder.Start());
    EXPECT_FALSE(recorder.Running());
    EXPECT_TRUE(recorder.Stop());

    setenv("DISPLAY", ":4242", 1); // no server there
    EXPECT_FALSE(recorder.Start());
    EXPECT_FALSE(recorder.Running());
    unsetenv("DISPLAY");
}

TEST(KeyboardRecorder, AServerWithoutRecordGivesNoRecorder)
{
    IDLEWATCH_NEEDS_XVFB_AND_XDOTOOL();
    TVirtualDisplay display({"-extension", "RECORD"});
    ASSERT_FALSE(display.Name().empty()) << "Xvfb did not start";
    setenv("DISPLAY", display.Name().c_str(), 1);
    const int descriptors = ProcEntries("fd");
    TKeyboardRecorder recorder([] {});
    EXPECT_FALSE(recorder.Start());
    EXPECT_FALSE(recorder.Running());
    EXPECT_EQ(ProcEntries("fd"), descriptors); // the control connection is closed again
    unsetenv("DISPLAY");
}

TEST(KeyboardRecorder, SeesKeysGoDownAndUpAndLeavesNothingBehind)
{
    IDLEWATCH_NEEDS_XVFB_AND_XDOTOOL();
    TVirtualDisplay display;
    ASSERT_FALSE(display.Name().empty()) << "Xvfb did not start";
    setenv("DISPLAY", display.Name().c_str(), 1);
    std::atomic<int> keys{0};
    TKeyboardRecorder recorder([&keys] { ++keys; });
    const int threads = ProcEntries("task");
    const int descriptors = ProcEntries("fd");
    for (int round = 0; round < 2; ++round)
    {
        ASSERT_TRUE(recorder.Start()) << "round " << round;
        EXPECT_TRUE(recorder.Running());
        EXPECT_TRUE(recorder.Start()); // already running
        EXPECT_EQ(ProcEntries("task"), threads + 1);
        EXPECT_EQ(ProcEntries("fd"), descriptors + 2); // control and data connections
        const int before = keys;
        ASSERT_TRUE(Xdotool(display, "keydown a"));
        EXPECT_TRUE(WithinTenSeconds([&] { return keys == before + 1; })) << keys - before;
        ASSERT_TRUE(Xdotool(display, "keyup a"));
        EXPECT_TRUE(WithinTenSeconds([&] { return keys == before + 2; })) << keys - before;
        // A pointer is no keyboard.
        ASSERT_TRUE(Xdotool(display, "mousemove 10 10 click 1"));
        ASSERT_TRUE(Xdotool(display, "key b"));
        EXPECT_TRUE(WithinTenSeconds([&] { return keys == before + 4; })) << keys - before;
        EXPECT_TRUE(recorder.Stop());
        EXPECT_FALSE(recorder.Running());
        EXPECT_EQ(ProcEntries("task"), threads);
        EXPECT_EQ(ProcEntries("fd"), descriptors);
    }
    // Stopped, it sees nothing more.
    const int stopped = keys;
    ASSERT_TRUE(Xdotool(display, "key c"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(keys, stopped);
    unsetenv("DISPLAY");
}

TEST(KeyboardRecorder, DestroyedWhileRecordingItStopsFirst)
{
    IDLEWATCH_NEEDS_XVFB_AND_XDOTOOL();
    TVirtualDisplay display;
    ASSERT_FALSE(display.Name().empty()) << "Xvfb did not start";
    setenv("DISPLAY", display.Name().c_str(), 1);
    const int threads = ProcEntries("task");
    const int descriptors = ProcEntries("fd");
    {
        TKeyboardRecorder recorder([] {});
        ASSERT_TRUE(recorder.Start());
    }
    EXPECT_EQ(ProcEntries("task"), threads);
    EXPECT_EQ(ProcEntries("fd"), descriptors);
    unsetenv("DISPLAY");
}

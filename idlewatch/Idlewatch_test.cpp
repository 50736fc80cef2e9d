// The library as programs use it: loaded by file name, its three exports
// resolved by name, keys typed with xdotool on a virtual X server of the
// test's own, and a second process that only loads the library and reads.

#include "testing/IdlewatchTestSupport.h"
#include "KeyboardActivityWord.h"

#include "ChildProcess.h"

#include "qvplatform/win_kernel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{
class TLoadedIdlewatch final
{
public:
    TLoadedIdlewatch()
        : FLibrary(LoadLibraryA(QV_IDLEWATCH_LIBRARY))
    {
        if (FLibrary == nullptr)
            return;
        Start = reinterpret_cast<bool (*)()>(GetProcAddress(FLibrary, "MDLL_StartKeyboardHook"));
        Stop = reinterpret_cast<bool (*)()>(GetProcAddress(FLibrary, "MDLL_StopKeyboardHook"));
        Read = reinterpret_cast<uint32_t (*)()>(GetProcAddress(FLibrary, "MDLL_GetLastKeyboardActivity"));
    }
    ~TLoadedIdlewatch()
    {
        if (FLibrary != nullptr)
            FreeLibrary(FLibrary);
    }
    TLoadedIdlewatch(const TLoadedIdlewatch&) = delete;
    TLoadedIdlewatch& operator=(const TLoadedIdlewatch&) = delete;
    bool Loaded() const { return Start != nullptr && Stop != nullptr && Read != nullptr; }

    bool (*Start)() = nullptr;
    bool (*Stop)() = nullptr;
    uint32_t (*Read)() = nullptr;

private:
    HMODULE FLibrary;
};

// The word as a second process that loads the library reads it; -1 when
// the reader failed, or waited a minute without reading (a mutex nobody
// releases).
long long ReadInAnotherProcess()
{
    ChildProcess reader(std::string("timeout 60 ") + QV_IDLEWATCH_READER + " " + QV_IDLEWATCH_LIBRARY);
    const std::string line = reader.WaitForStart("activity ");
    if (reader.Wait() != 0 || line.empty())
        return -1;
    return std::stoll(line.substr(9));
}

// How far the stored tick lies behind now, across the wrap.
uint32_t Age(uint32_t tick)
{
    return GetTickCount() - tick;
}
} // namespace

// A process that dies holding the word's mutex leaves it abandoned: the
// next waiter owns it all the same and must release it, or every other
// process waits for ever.
TEST(Idlewatch, AMutexLeftByADeadHolderIsTakenAndReleasedByTheNextStore)
{
    TKeyboardActivityWord word;
    ASSERT_TRUE(word.HasView());
    {
        ChildProcess holder(std::string(QV_IDLEWATCH_READER) + " --hold-and-die");
        EXPECT_EQ(holder.WaitForStart("holding"), "holding");
        ASSERT_EQ(holder.Wait(), 0);
    }
    word.Store(77);
    EXPECT_EQ(word.Read(), 77u);
    EXPECT_EQ(ReadInAnotherProcess(), 77);
}

TEST(Idlewatch, KeysDownAndUpStoreTheTickEveryProcessReads)
{
    IDLEWATCH_NEEDS_XVFB_AND_XDOTOOL();
    TVirtualDisplay display;
    ASSERT_FALSE(display.Name().empty()) << "Xvfb did not start";
    setenv("DISPLAY", display.Name().c_str(), 1);
    TLoadedIdlewatch monitor;
    ASSERT_TRUE(monitor.Loaded());

    EXPECT_EQ(monitor.Read(), 0u); // no key yet
    EXPECT_EQ(ReadInAnotherProcess(), 0);
    ASSERT_TRUE(monitor.Start());

    ASSERT_TRUE(Xdotool(display, "keydown a"));
    ASSERT_TRUE(WithinTenSeconds([&] { return monitor.Read() != 0; })) << "the key went down unseen";
    const uint32_t down = monitor.Read();
    EXPECT_LT(Age(down), 10000u) << down << " is no recent tick of GetTickCount";

    // Some milliseconds later the key comes up: a new tick.
    Sleep(20);
    ASSERT_TRUE(Xdotool(display, "keyup a"));
    ASSERT_TRUE(WithinTenSeconds([&] { return monitor.Read() != down; })) << "the key came up unseen";
    const uint32_t up = monitor.Read();
    EXPECT_GE(up - down, 20u);
    EXPECT_LT(Age(up), 10000u);

    // Another process that loads the library now opens the existing word:
    // it reads the same tick and leaves it as it is.
    EXPECT_EQ(ReadInAnotherProcess(), static_cast<long long>(up));
    EXPECT_EQ(monitor.Read(), up);

    EXPECT_TRUE(monitor.Stop());
    EXPECT_TRUE(monitor.Stop()); // no hook: harmless
    // Stopped, keys are not seen any more; the word keeps the last one.
    ASSERT_TRUE(Xdotool(display, "key b"));
    Sleep(100);
    EXPECT_EQ(monitor.Read(), up);
    unsetenv("DISPLAY");
}

TEST(Idlewatch, StartStopStartStopLeavesNoThreadAndNoConnection)
{
    IDLEWATCH_NEEDS_XVFB_AND_XDOTOOL();
    TVirtualDisplay display;
    ASSERT_FALSE(display.Name().empty()) << "Xvfb did not start";
    setenv("DISPLAY", display.Name().c_str(), 1);
    TLoadedIdlewatch monitor;
    ASSERT_TRUE(monitor.Loaded());
    EXPECT_TRUE(monitor.Stop()); // nothing started
    const int threads = ProcEntries("task");
    const int descriptors = ProcEntries("fd");
    for (int round = 0; round < 2; ++round)
    {
        ASSERT_TRUE(monitor.Start());
        EXPECT_EQ(ProcEntries("task"), threads + 1);
        ASSERT_TRUE(monitor.Stop());
        EXPECT_EQ(ProcEntries("task"), threads);
        EXPECT_EQ(ProcEntries("fd"), descriptors);
    }
    // A second start replaces the running recorder: one thread, two
    // connections, and the replacement records.
    ASSERT_TRUE(monitor.Start());
    ASSERT_TRUE(monitor.Start());
    EXPECT_EQ(ProcEntries("task"), threads + 1);
    EXPECT_EQ(ProcEntries("fd"), descriptors + 2);
    ASSERT_TRUE(Xdotool(display, "key a"));
    EXPECT_TRUE(WithinTenSeconds([&] { return monitor.Read() != 0; }));
    ASSERT_TRUE(monitor.Stop());
    EXPECT_EQ(ProcEntries("task"), threads);
    EXPECT_EQ(ProcEntries("fd"), descriptors);
    unsetenv("DISPLAY");
}

TEST(Idlewatch, WithoutADisplayNoHookIsSetAndTheWordStillReads)
{
    unsetenv("DISPLAY");
    TLoadedIdlewatch monitor;
    ASSERT_TRUE(monitor.Loaded());
    EXPECT_FALSE(monitor.Start());
    EXPECT_EQ(monitor.Read(), 0u);
    EXPECT_TRUE(monitor.Stop());
}

TEST(Idlewatch, UnloadedWhileRecordingTheRecorderEndsFirst)
{
    IDLEWATCH_NEEDS_XVFB_AND_XDOTOOL();
    TVirtualDisplay display;
    ASSERT_FALSE(display.Name().empty()) << "Xvfb did not start";
    setenv("DISPLAY", display.Name().c_str(), 1);
    const int threads = ProcEntries("task");
    {
        TLoadedIdlewatch monitor;
        ASSERT_TRUE(monitor.Loaded());
        ASSERT_TRUE(monitor.Start());
        EXPECT_EQ(ProcEntries("task"), threads + 1);
    }
    EXPECT_EQ(ProcEntries("task"), threads);
    // Keys after the unload reach no code that is gone.
    ASSERT_TRUE(Xdotool(display, "key a"));
    Sleep(100);
    unsetenv("DISPLAY");
}

/*
 * Tests the X11 source against a virtual display driven by xdotool, and the window-input source
 * with mouse events sent to a widget. Both must report a finished click once, in the next reading,
 * with the button already up. The X11 tests choose their display through the DISPLAY variable,
 * which has to be set before the source is created.
 */
#include "ActivitySource.h"

#include "QtTestApplication.h"
#include "VirtualDisplay.h"

#include <QMouseEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

namespace
{
// Readings until one satisfies the check (bounded: the server answers
// xdotool's requests before ours, but the machine may be loaded).
bool ReadingEventually(IActivitySource& source, const std::function<bool(const TPointerReading&)>& check,
                       TPointerReading& last)
{
    // 200 attempts with pauses of 50 ms give up after about 10 seconds.
    for (int attempt = 0; attempt < 200; ++attempt)
    {
        // Reading uses up the press flag, so the reading that passed is left in last for the
        // caller's further checks.
        last = source.ReadPointer();
        if (check(last))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}
} // namespace

TEST(X11ActivitySource, SeesAMoveAndAClickOnAVirtualDisplay)
{
    if (!VirtualDisplayProgramOnPath("Xvfb") || !VirtualDisplayProgramOnPath("xdotool"))
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    TVirtualDisplay display;
    ASSERT_FALSE(display.Name().empty()) << "Xvfb did not start";
    setenv("DISPLAY", display.Name().c_str(), 1);
    std::unique_ptr<IActivitySource> source = CreateX11ActivitySource();
    ASSERT_NE(source, nullptr);
    // A first reading before any input shows that no press is reported at the start.
    TPointerReading reading = source->ReadPointer();
    EXPECT_FALSE(reading.PressedSinceLastReading);

    const std::string xdotool = "DISPLAY=" + display.Name() + " xdotool ";
    ASSERT_EQ(std::system((xdotool + "mousemove 100 120").c_str()), 0);
    EXPECT_TRUE(ReadingEventually(*source, [](const TPointerReading& r) { return r.X == 100 && r.Y == 120; }, reading))
        << reading.X << "," << reading.Y;
    // A move alone must not count as a press.
    EXPECT_FALSE(reading.PressedSinceLastReading);

    // A click over before the next reading still shows in it.
    ASSERT_EQ(std::system((xdotool + "click 1").c_str()), 0);
    EXPECT_TRUE(ReadingEventually(*source, [](const TPointerReading& r) { return r.PressedSinceLastReading; }, reading));
    // The click pressed and released the button before this reading, so the press flag is set
    // while the button is up.
    EXPECT_FALSE(reading.Down[0]);
    EXPECT_EQ(reading.X, 100);
    EXPECT_FALSE(source->ReadPointer().PressedSinceLastReading);

    // Starts as true so that the check below proves the call wrote the answer.
    bool running = true;
    EXPECT_TRUE(source->QueryScreenSaverRunning(running));
    EXPECT_FALSE(running);
    // Closes the source's connection while the virtual display object still exists.
    source.reset();
    unsetenv("DISPLAY");
}

TEST(X11ActivitySource, NoDisplayGivesNoSource)
{
    // A display number on which no server is expected to answer.
    setenv("DISPLAY", ":4242", 1);
    EXPECT_EQ(CreateX11ActivitySource(), nullptr);
    unsetenv("DISPLAY");
}

TEST(WindowInputActivity, InputToTheProgramsWindowsStandsIn)
{
    // Must come before the source, whose constructor installs its filter only when an application
    // exists.
    EnsureTestApplication();
    TWindowInputActivity source;
    QWidget window;
    window.resize(200, 100);
    window.show();
    const QPointF local(30, 40);
    // The filter records global positions, so the expected point is worked out from the local one.
    const QPointF global = window.mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers at once, so the filter has seen the event without an event loop running.
    QCoreApplication::sendEvent(&window, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &release);
    TPointerReading reading = source.ReadPointer();
    EXPECT_TRUE(reading.PressedSinceLastReading);
    EXPECT_FALSE(reading.Down[0]);
    EXPECT_EQ(reading.X, global.toPoint().x());
    EXPECT_EQ(reading.Y, global.toPoint().y());
    // The reading above used up the press.
    EXPECT_FALSE(source.ReadPointer().PressedSinceLastReading);
    bool running = true;
    EXPECT_TRUE(source.QueryScreenSaverRunning(running));
    EXPECT_FALSE(running);
}

#include "ActivitySource.h"

#include "QtTestApplication.h"

#include <QMouseEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
bool OnPath(const char* program)
{
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// A virtual X server of its own, on the display number it picks itself.
class TVirtualDisplay final
{
public:
    TVirtualDisplay()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        FPid = fork();
        if (FPid == 0)
        {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // Xvfb writes the number once it accepts clients.
        std::string number;
        pollfd wait{fds[0], POLLIN, 0};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline && poll(&wait, 1, 1000) >= 0)
        {
            char c = 0;
            if ((wait.revents & (POLLIN | POLLHUP)) == 0)
                continue;
            if (read(fds[0], &c, 1) != 1 || c == '\n')
                break;
            number += c;
        }
        close(fds[0]);
        if (!number.empty())
            FName = ":" + number;
    }
    ~TVirtualDisplay()
    {
        if (FPid > 0)
        {
            kill(FPid, SIGTERM);
            waitpid(FPid, nullptr, 0);
        }
    }
    TVirtualDisplay(const TVirtualDisplay&) = delete;
    TVirtualDisplay& operator=(const TVirtualDisplay&) = delete;
    const std::string& Name() const { return FName; }

private:
    pid_t FPid = -1;
    std::string FName;
};

// Readings until one satisfies the check (bounded: the server answers
// xdotool's requests before ours, but the machine may be loaded).
bool ReadingEventually(IActivitySource& source, const std::function<bool(const TPointerReading&)>& check,
                       TPointerReading& last)
{
    for (int attempt = 0; attempt < 200; ++attempt)
    {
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
    if (!OnPath("Xvfb") || !OnPath("xdotool"))
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    TVirtualDisplay display;
    ASSERT_FALSE(display.Name().empty()) << "Xvfb did not start";
    setenv("DISPLAY", display.Name().c_str(), 1);
    std::unique_ptr<IActivitySource> source = CreateX11ActivitySource();
    ASSERT_NE(source, nullptr);
    TPointerReading reading = source->ReadPointer();
    EXPECT_FALSE(reading.PressedSinceLastReading);

    const std::string xdotool = "DISPLAY=" + display.Name() + " xdotool ";
    ASSERT_EQ(std::system((xdotool + "mousemove 100 120").c_str()), 0);
    EXPECT_TRUE(ReadingEventually(*source, [](const TPointerReading& r) { return r.X == 100 && r.Y == 120; }, reading))
        << reading.X << "," << reading.Y;
    EXPECT_FALSE(reading.PressedSinceLastReading);

    // A click over before the next reading still shows in it.
    ASSERT_EQ(std::system((xdotool + "click 1").c_str()), 0);
    EXPECT_TRUE(ReadingEventually(*source, [](const TPointerReading& r) { return r.PressedSinceLastReading; }, reading));
    EXPECT_FALSE(reading.Down[0]);
    EXPECT_EQ(reading.X, 100);
    EXPECT_FALSE(source->ReadPointer().PressedSinceLastReading);

    bool running = true;
    EXPECT_TRUE(source->QueryScreenSaverRunning(running));
    EXPECT_FALSE(running);
    source.reset();
    unsetenv("DISPLAY");
}

TEST(X11ActivitySource, NoDisplayGivesNoSource)
{
    setenv("DISPLAY", ":4242", 1);
    EXPECT_EQ(CreateX11ActivitySource(), nullptr);
    unsetenv("DISPLAY");
}

TEST(WindowInputActivity, InputToTheProgramsWindowsStandsIn)
{
    EnsureTestApplication();
    TWindowInputActivity source;
    QWidget window;
    window.resize(200, 100);
    window.show();
    const QPointF local(30, 40);
    const QPointF global = window.mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &release);
    TPointerReading reading = source.ReadPointer();
    EXPECT_TRUE(reading.PressedSinceLastReading);
    EXPECT_FALSE(reading.Down[0]);
    EXPECT_EQ(reading.X, global.toPoint().x());
    EXPECT_EQ(reading.Y, global.toPoint().y());
    EXPECT_FALSE(source.ReadPointer().PressedSinceLastReading);
    bool running = true;
    EXPECT_TRUE(source.QueryScreenSaverRunning(running));
    EXPECT_FALSE(running);
}

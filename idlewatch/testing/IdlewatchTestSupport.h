#pragma once

// For the monitor's tests: what the process holds (threads, descriptors)
// and waits for something the X server or another process does.

#include "VirtualDisplay.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

// Entries of a /proc folder of this process: its threads (task) or its
// open descriptors (fd); an X connection is one descriptor.
inline int ProcEntries(const char* folder)
{
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(std::string("/proc/self/") + folder))
        ++count;
    return count;
}

// Polls the check until it holds, up to ten seconds.
inline bool WithinTenSeconds(const std::function<bool()>& check)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (check())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return check();
}

// xdotool's command on the display; whether it ran.
inline bool Xdotool(const TVirtualDisplay& display, const std::string& arguments)
{
    return std::system(("DISPLAY=" + display.Name() + " xdotool " + arguments).c_str()) == 0;
}

#define IDLEWATCH_NEEDS_XVFB_AND_XDOTOOL()                                                     \
    if (!VirtualDisplayProgramOnPath("Xvfb") || !VirtualDisplayProgramOnPath("xdotool"))        \
    GTEST_SKIP() << "Xvfb or xdotool is not installed"

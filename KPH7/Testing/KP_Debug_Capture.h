#pragma once

// Captures the debugger output (where debug groups print without an ini
// file) for its lifetime and keeps it off standard error.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace KP
{

class DebugCapture final
{
public:
    DebugCapture();
    ~DebugCapture();
    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;

    // The captured text cut into lines, each with its line end (the
    // debugger output may get one line in several pieces).
    std::vector<std::string> Lines();
    // Some captured text contains the fragment.
    bool Contains(const std::string& fragment);
    void Clear();

private:
    static void on_output(const char* text, void* context);

    // On the heap: a capture is often a test's local, and the race detector
    // sees no end of a plain std::mutex, so a later mutex at the same stack
    // address would inherit this one's lock order (a false inversion in a
    // run of many tests in one process); a freed block it does see.
    std::unique_ptr<std::mutex> mutex_ = std::make_unique<std::mutex>();
    std::string text_;
};

} // namespace KP

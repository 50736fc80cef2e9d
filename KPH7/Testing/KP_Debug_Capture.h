#pragma once

// Captures the debugger output (where debug groups print without an ini
// file) for its lifetime and keeps it off standard error.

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

    std::mutex mutex_;
    std::string text_;
};

} // namespace KP

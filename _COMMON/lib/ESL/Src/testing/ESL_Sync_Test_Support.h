#pragma once

// Helpers shared by the tests of the synchronisation objects, threads and
// managers: recording assertion boxes and debugger output, and bounded
// polling of state that no event announces.

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qvplatform/win_debug.h"

namespace esl_test
{
// Waits in tests never exceed this; a correct run needs far less.
constexpr unsigned kBoundMs = 5000;

// Records every message box (assertion reports among them) and answers
// Ignore, so a failed check shows up as a recorded text instead of a stop.
class Assertion_Recorder
{
public:
    Assertion_Recorder() { previous_ = QvSetMessageBoxHandler(&Assertion_Recorder::record, this); }
    ~Assertion_Recorder() { QvSetMessageBoxHandler(previous_, nullptr); }

    std::vector<std::string> texts()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return texts_;
    }
    void clear()
    {
        std::lock_guard<std::mutex> guard(lock_);
        texts_.clear();
    }

private:
    static int record(HWND, const char* text, const char*, UINT, void* context)
    {
        Assertion_Recorder* self = static_cast<Assertion_Recorder*>(context);
        std::lock_guard<std::mutex> guard(self->lock_);
        self->texts_.push_back(text ? text : "");
        return IDIGNORE;
    }

    QV_MESSAGE_BOX_HANDLER previous_;
    std::mutex lock_;
    std::vector<std::string> texts_;
};

// Captures the debugger output of every thread while it lives.
class Debug_Output_Capture
{
public:
    Debug_Output_Capture() { QvSetDebugOutputSink(&Debug_Output_Capture::record, this, FALSE); }
    ~Debug_Output_Capture() { QvSetDebugOutputSink(nullptr, nullptr, TRUE); }

    std::vector<std::string> lines()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return lines_;
    }
    bool contains(const std::string& text)
    {
        for (const std::string& line : lines())
            if (line == text)
                return true;
        return false;
    }
    // The captured texts that begin with one of the prefixes, in order.
    std::vector<std::string> starting_with(const std::vector<std::string>& prefixes)
    {
        std::vector<std::string> out;
        for (const std::string& line : lines())
            for (const std::string& prefix : prefixes)
                if (line.compare(0, prefix.size(), prefix) == 0)
                {
                    out.push_back(line);
                    break;
                }
        return out;
    }

private:
    static void record(const char* text, void* context)
    {
        Debug_Output_Capture* self = static_cast<Debug_Output_Capture*>(context);
        std::lock_guard<std::mutex> guard(self->lock_);
        self->lines_.push_back(text ? text : "");
    }

    std::mutex lock_;
    std::vector<std::string> lines_;
};

// Polls a condition that no event announces (a thread having reached a
// wait inside a lock), yielding between looks; false after kBoundMs.
template <class Predicate> bool eventually(Predicate predicate)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
    while (!predicate())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// An order of events seen by several threads.
class Event_Log
{
public:
    void add(const std::string& entry)
    {
        std::lock_guard<std::mutex> guard(lock_);
        entries_.push_back(entry);
    }
    std::vector<std::string> entries()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return entries_;
    }
    size_t size() { return entries().size(); }

private:
    std::mutex lock_;
    std::vector<std::string> entries_;
};
} // namespace esl_test

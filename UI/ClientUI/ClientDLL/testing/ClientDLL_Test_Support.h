#pragma once

// Test helpers of the client library: a recorder of debugger lines and
// message boxes, and a fixture that runs the library as the client program
// does (UDLL_Init before, UDLL_Fini after).

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "QVUILibU.h"
#include "qvplatform/win_debug.h"

namespace clientdll_test
{

// Captures every debugger line and answers every box (assertions) with
// Ignore, so a failed assertion is recorded and the code goes on.
class Output_Recorder final
{
public:
    Output_Recorder()
    {
        previous_handler_ = QvSetMessageBoxHandler(&Output_Recorder::on_box, this);
        QvSetDebugOutputSink(&Output_Recorder::on_output, this, FALSE);
    }
    ~Output_Recorder()
    {
        QvSetDebugOutputSink(nullptr, nullptr, TRUE);
        QvSetMessageBoxHandler(previous_handler_, nullptr);
    }

    Output_Recorder(const Output_Recorder&) = delete;
    Output_Recorder& operator=(const Output_Recorder&) = delete;

    std::vector<std::string> lines() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    std::vector<std::string> boxes() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return boxes_;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.clear();
        boxes_.clear();
    }
    // Index of the first line at or after from that contains text, or -1.
    int find(const std::string& text, int from = 0) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (size_t i = static_cast<size_t>(from < 0 ? 0 : from); i < lines_.size(); ++i)
            if (lines_[i].find(text) != std::string::npos)
                return static_cast<int>(i);
        return -1;
    }
    // Whether one box reported a failed assertion of exactly that condition.
    bool asserted(const std::string& condition) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const std::string& box : boxes_)
            if (box.find("Condition: '" + condition + "'") != std::string::npos)
                return true;
        return false;
    }

private:
    static void on_output(const char* text, void* context)
    {
        Output_Recorder* self = static_cast<Output_Recorder*>(context);
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->lines_.push_back(text);
    }
    static int on_box(HWND, const char* text, const char*, UINT, void* context)
    {
        Output_Recorder* self = static_cast<Output_Recorder*>(context);
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->boxes_.push_back(text);
        return IDIGNORE;
    }

    QV_MESSAGE_BOX_HANDLER previous_handler_;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::vector<std::string> boxes_;
};

// The library running for the test's duration.
class Running_Library : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(UDLL_Init()); }
    void TearDown() override { UDLL_Fini(); }
};

} // namespace clientdll_test

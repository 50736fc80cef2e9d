/*
 * Exercises the assertion reports with the message box and the debugger output redirected into a
 * Recorder, so that a test can choose the pressed button and inspect what was shown, and by which
 * thread. Handler, sink, flags and diagnostic callback are process-wide: a test that sets flags or
 * a callback resets them before it ends, and the Recorder undoes its own redirection. Paths that
 * end the process run as death tests in a child process.
 */
#include "ESL_Assert.h"

#include <gtest/gtest.h>
#include <string.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ESL_OS.h"
#include "qvplatform/win_debug.h"

namespace
{

struct Shown_Box
{
    std::string text;
    std::string caption;
    UINT type;
    // The thread that ran the box handler, which is how the tests tell a box shown by the caller
    // from one shown by a helper thread.
    ESL_UINT32 thread_id;
};

// Records every box and debugger line; answers boxes with `answer`.
class Recorder
{
public:
    explicit Recorder(int answer) : answer_(answer)
    {
        previous_handler_ = QvSetMessageBoxHandler(on_box, this);
        QvSetDebugOutputSink(on_output, this, FALSE);
    }
    ~Recorder()
    {
        QvSetMessageBoxHandler(previous_handler_, nullptr);
        QvSetDebugOutputSink(nullptr, nullptr, TRUE);
    }

    std::vector<Shown_Box> boxes() const
    {
        // Boxes may be recorded by other threads than the one that reads them, so readers take a
        // copy under the lock.
        std::lock_guard<std::mutex> lock(mutex_);
        return boxes_;
    }
    std::vector<std::string> lines() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

private:
    static int on_box(HWND, const char* text, const char* caption, UINT type, void* context)
    {
        Recorder* self = static_cast<Recorder*>(context);
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->boxes_.push_back({text, caption, type, ESL_OS::current_thread_id()});
        return self->answer_;
    }
    static void on_output(const char* text, void* context)
    {
        Recorder* self = static_cast<Recorder*>(context);
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->lines_.push_back(text);
    }

    int answer_;
    QV_MESSAGE_BOX_HANDLER previous_handler_;
    mutable std::mutex mutex_;
    std::vector<Shown_Box> boxes_;
    std::vector<std::string> lines_;
};

// Leaves no NUL anywhere in its range, so the text ends properly only if the caller of the
// callback terminates it.
void fill_without_nul(char* buffer, ESL_UINT32 size)
{
    memset(buffer, 'd', size);
}

void write_context(char* buffer, ESL_UINT32 size)
{
    // strncpy fills the rest of the range with zeros, so the appended text is terminated as long
    // as it is shorter than size.
    strncpy(buffer, "\nthread: worker", size);
}

} // namespace

TEST(EslAssert, ReportShowsFileLineAndCondition)
{
    Recorder recorder(IDIGNORE);
    EXPECT_FALSE(ESL_Assertion_Failed("Src/Example.cpp", 12, "x > 0"));
    const std::vector<Shown_Box> boxes = recorder.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Assertion failed:\nfile 'Src/Example.cpp'\nline 12\nCondition: 'x > 0'");
    EXPECT_EQ(boxes[0].caption, "Debug subsystem");
    // 0x2000 task modal, 0x10 hand icon and 0x2 for the Abort, Retry and Ignore buttons.
    EXPECT_EQ(boxes[0].type, 0x2012u);
}

TEST(EslAssert, RetryAsksForTheDebuggerIgnoreGoesOn)
{
    {
        Recorder recorder(IDRETRY);
        EXPECT_TRUE(ESL_Assertion_Failed("f", 1, "0"));
    }
    {
        Recorder recorder(IDIGNORE);
        EXPECT_FALSE(ESL_Assertion_Failed("f", 1, "0"));
    }
    {
        // Cancel is not a button of this box; it stands for every answer other than Abort and
        // Retry, all of which mean going on.
        Recorder recorder(IDCANCEL);
        EXPECT_FALSE(ESL_Assertion_Failed("f", 1, "0"));
    }
}

TEST(EslAssert, MacroNamesSourceTextAndEvaluatesOnce)
{
    Recorder recorder(IDIGNORE);
    const unsigned size_ = 3;
    unsigned index = 5;
    int evaluations = 0;
    // The inner parentheses keep the comma expression a single macro argument, and they reappear
    // in the reported condition. 5 < 3 fails, so this line gives the one expected box.
    ESL_ASSERT((++evaluations, index < size_));
    ESL_ASSERT(index > size_); // holds: no report
    EXPECT_EQ(evaluations, 1);
    const std::vector<Shown_Box> boxes = recorder.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    // The comparison stops before the line number, so that edits above do not break the test.
    const std::string expected_start = "Assertion failed:\nfile '_COMMON/lib/ESL/Src/ESL_Assert_test.cpp'\nline ";
    EXPECT_EQ(boxes[0].text.substr(0, expected_start.size()), expected_start);
    EXPECT_NE(boxes[0].text.find("\nCondition: '(++evaluations, index < size_)'"), std::string::npos);
}

TEST(EslAssert, DiagnosticTextFillsTheRestOfTheReport)
{
    Recorder recorder(IDIGNORE);
    ESL_Set_Diagnostic_Callback(write_context);
    ESL_Assertion_Failed("f", 2, "c");
    ESL_Set_Diagnostic_Callback(fill_without_nul);
    ESL_Assertion_Failed("f", 3, "c");
    ESL_Set_Diagnostic_Callback(nullptr);

    const std::vector<Shown_Box> boxes = recorder.boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "Assertion failed:\nfile 'f'\nline 2\nCondition: 'c'\nthread: worker");
    // The report buffer has 2048 bytes and the last one is forced to NUL, so 2047 characters
    // remain even though the callback overwrote everything after the report.
    EXPECT_EQ(boxes[1].text.size(), 2047u);
    EXPECT_EQ(boxes[1].text.back(), 'd');
}

TEST(EslAssert, BoxOfTheMainThreadIsShownByAnotherThread)
{
    Recorder recorder(IDRETRY);
    const ESL_UINT32 me = ESL_OS::current_thread_id();
    // Records this thread as the main thread, so the next failure must show its box through a
    // helper thread.
    ESL_Set_Debug_Flags(1);
    EXPECT_TRUE(ESL_Assertion_Failed("f", 4, "main"));

    ESL_UINT32 worker_id = 0;
    bool worker_result = false;
    // A thread other than the recorded main one shows its box itself, even while the flag is set.
    std::thread worker([&] {
        worker_id = ESL_OS::current_thread_id();
        worker_result = ESL_Assertion_Failed("f", 5, "worker");
    });
    worker.join();
    ESL_Set_Debug_Flags(0);
    // With the flag cleared, the former main thread shows its own box again. The worker has been
    // joined, so the order of the three boxes is fixed.
    EXPECT_TRUE(ESL_Assertion_Failed("f", 6, "after"));

    const std::vector<Shown_Box> boxes = recorder.boxes();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_NE(boxes[0].thread_id, me);
    EXPECT_NE(boxes[0].thread_id, worker_id);
    EXPECT_TRUE(worker_result);
    EXPECT_EQ(boxes[1].thread_id, worker_id);
    EXPECT_EQ(boxes[2].thread_id, me);
}

TEST(EslAssert, DebugPrintfCutsAt1023Characters)
{
    Recorder recorder(IDIGNORE);
    const std::string long_text(5000, 'z');
    ESL_Debug_Printf("%s", long_text.c_str());
    ESL_Debug_Printf("value %d\n", 42);
    const std::vector<std::string> lines = recorder.lines();
    ASSERT_EQ(lines.size(), 2u);
    // The buffer holds 1024 bytes including the NUL; the remaining 3977 of the 5000 characters are
    // dropped.
    EXPECT_EQ(lines[0], std::string(1023, 'z'));
    EXPECT_EQ(lines[1], "value 42\n");
}

TEST(EslAssert, PrintDiagnosticsNeedsACallback)
{
    Recorder recorder(IDIGNORE);
    // Without a callback the function returns before it writes, so not even an empty line reaches
    // the sink.
    ESL_Print_Diagnostics();
    EXPECT_TRUE(recorder.lines().empty());
    ESL_Set_Diagnostic_Callback(fill_without_nul);
    ESL_Print_Diagnostics();
    ESL_Set_Diagnostic_Callback(nullptr);
    const std::vector<std::string> lines = recorder.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], std::string(2047, 'd'));
}

namespace
{

int answer_abort(HWND, const char*, const char*, UINT, void*)
{
    return IDABORT;
}

int answer_ignore(HWND, const char*, const char*, UINT, void*)
{
    return IDIGNORE;
}

// Fixes the condition's source text as "index < size_", which the death test below matches in the
// message.
void check_index(unsigned index, unsigned size_)
{
    ESL_ASSERT_MEM(index < size_);
}

} // namespace

TEST(EslAssertDeathTest, AbortEndsTheProcess)
{
    // The threadsafe style runs the binary again for the child instead of continuing from a bare
    // fork. The handler is set inside the statement, so it changes the child only.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            QvSetMessageBoxHandler(answer_abort, nullptr);
            ESL_Assertion_Failed("f", 7, "abort");
        },
        "");
}

TEST(EslAssertDeathTest, MemoryCheckStopsEvenWhenIgnored)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The pattern is matched against the child's stderr, where the debugger output is expected to
    // appear. An Ignore answer must not let the bad index through.
    EXPECT_DEATH(
        {
            QvSetMessageBoxHandler(answer_ignore, nullptr);
            check_index(5, 3);
        },
        "Memory check failed, stopping: file '_COMMON/lib/ESL/Src/ESL_Assert_test.cpp' line [0-9]+ "
        "condition 'index < size_'");
}

TEST(EslAssert, MemoryCheckThatHoldsGoesOn)
{
    Recorder recorder(IDIGNORE);
    check_index(2, 3);
    EXPECT_TRUE(recorder.boxes().empty());
}

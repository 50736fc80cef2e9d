#include "qvplatform/win_debug.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{

// A sink that holds its caller until released, remembering whether the
// setter had already returned when it let go.
struct Blocking_Sink
{
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
    std::atomic<bool>* setter_returned = nullptr;
    bool setter_had_returned_at_exit = false;

    static void sink(const char* text, void* context)
    {
        // Only the first text is held; probes that still reach this sink
        // before the swap pass through.
        if (std::string(text) != "held in the old sink")
            return;
        Blocking_Sink* self = static_cast<Blocking_Sink*>(context);
        std::unique_lock<std::mutex> lock(self->mutex);
        self->entered = true;
        self->changed.notify_all();
        self->changed.wait_for(lock, std::chrono::seconds(10), [self] { return self->released; });
        self->setter_had_returned_at_exit = self->setter_returned->load();
    }
};

struct Recording_Sink
{
    std::mutex mutex;
    std::vector<std::string> texts;

    static void sink(const char* text, void* context)
    {
        Recording_Sink* self = static_cast<Recording_Sink*>(context);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->texts.push_back(text);
    }
    size_t count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return texts.size();
    }
};

TEST(DebugOutputSink, SetterWaitsUntilThePreviousSinkHasReturned)
{
    std::atomic<bool> setter_returned{false};
    Blocking_Sink old_sink;
    old_sink.setter_returned = &setter_returned;
    Recording_Sink new_sink;
    QvSetDebugOutputSink(&Blocking_Sink::sink, &old_sink, FALSE);

    std::thread printer([] { OutputDebugStringA("held in the old sink"); });
    {
        std::unique_lock<std::mutex> lock(old_sink.mutex);
        ASSERT_TRUE(old_sink.changed.wait_for(lock, std::chrono::seconds(10), [&] { return old_sink.entered; }));
    }

    std::thread setter([&] {
        QvSetDebugOutputSink(&Recording_Sink::sink, &new_sink, FALSE);
        setter_returned = true;
    });
    // Once a print reaches the new sink, the setter has swapped the sinks
    // and can only be waiting for the old one.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (new_sink.count() == 0 && std::chrono::steady_clock::now() < deadline)
    {
        OutputDebugStringA("probe");
        std::this_thread::yield();
    }
    ASSERT_GT(new_sink.count(), 0u);
    EXPECT_FALSE(setter_returned.load());

    {
        std::lock_guard<std::mutex> lock(old_sink.mutex);
        old_sink.released = true;
        old_sink.changed.notify_all();
    }
    printer.join();
    setter.join();
    EXPECT_TRUE(setter_returned.load());
    EXPECT_FALSE(old_sink.setter_had_returned_at_exit);
    QvSetDebugOutputSink(nullptr, nullptr, TRUE);
}

TEST(DebugOutputSink, SetterReturnsAtOnceWhenNoSinkIsRunning)
{
    Recording_Sink first;
    Recording_Sink second;
    QvSetDebugOutputSink(&Recording_Sink::sink, &first, FALSE);
    OutputDebugStringA("one");
    QvSetDebugOutputSink(&Recording_Sink::sink, &second, FALSE);
    OutputDebugStringA("two");
    QvSetDebugOutputSink(nullptr, nullptr, TRUE);
    EXPECT_EQ(first.texts, std::vector<std::string>{"one"});
    EXPECT_EQ(second.texts, std::vector<std::string>{"two"});
}

// A sink that prints itself is counted once per call and does not hold
// the next setter up once it has returned.
TEST(DebugOutputSink, SinkThatPrintsDoesNotBlockTheNextSetter)
{
    struct Echoing
    {
        Recording_Sink inner;
        static void sink(const char* text, void* context)
        {
            Echoing* self = static_cast<Echoing*>(context);
            Recording_Sink::sink(text, &self->inner);
            if (std::string(text) == "outer")
                OutputDebugStringA("inner");
        }
    } echoing;
    QvSetDebugOutputSink(&Echoing::sink, &echoing, FALSE);
    OutputDebugStringA("outer");
    QvSetDebugOutputSink(nullptr, nullptr, TRUE);
    EXPECT_EQ(echoing.inner.texts, (std::vector<std::string>{"outer", "inner"}));
}

} // namespace

namespace
{
struct Wait_Record
{
    std::string caption, button, text;
    UINT interval = 0;
    int ticks = 0;
};

int Recording_Wait_Dialog(const QV_WAIT_DIALOG* dialog, void* context)
{
    Wait_Record& record = *static_cast<Wait_Record*>(context);
    record.caption = dialog->caption;
    record.button = dialog->button;
    record.text = dialog->text;
    record.interval = dialog->interval_ms;
    int code = 0;
    while (code == 0)
    {
        ++record.ticks;
        code = dialog->tick(dialog->tick_context);
    }
    return code;
}

int Third_Tick_Ends(void* context)
{
    return ++*static_cast<int*>(context) == 3 ? 1 : 0;
}
} // namespace

TEST(WaitDialog, HandlerGetsTheTextsAndRunsTheTicksUntilOneEndsIt)
{
    Wait_Record record;
    EXPECT_EQ(QvSetWaitDialogHandler(&Recording_Wait_Dialog, &record), nullptr);
    int ticks = 0;
    const QV_WAIT_DIALOG dialog{"Update", "Cancel", "Close the others", 1000, &Third_Tick_Ends, &ticks};
    EXPECT_EQ(QvWaitDialog(&dialog), 1);
    EXPECT_EQ(QvSetWaitDialogHandler(nullptr, nullptr), &Recording_Wait_Dialog);
    EXPECT_EQ(record.caption, "Update");
    EXPECT_EQ(record.button, "Cancel");
    EXPECT_EQ(record.text, "Close the others");
    EXPECT_EQ(record.interval, 1000u);
    EXPECT_EQ(record.ticks, 3);
}

TEST(WaitDialog, WithoutAHandlerTheButtonsAnswerIsTakenAtOnce)
{
    int ticks = 0;
    const QV_WAIT_DIALOG dialog{"Update", "Cancel", "Close the others", 1000, &Third_Tick_Ends, &ticks};
    EXPECT_EQ(QvWaitDialog(&dialog), IDCANCEL);
    EXPECT_EQ(ticks, 0);
    EXPECT_EQ(QvWaitDialog(nullptr), IDCANCEL);
}

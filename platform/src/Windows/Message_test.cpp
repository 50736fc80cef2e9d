#include "qvplatform/win_messages.h"

#include "testing/MessageTestSupport.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

using qvtest::WindowThread;

namespace
{
constexpr UINT k_test_message = WM_APP + 1;

// The procedure's view of what reached it, readable from the test thread.
struct Record
{
    std::mutex lock;
    std::vector<MSG> messages;
    std::vector<DWORD> threads;

    void add(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        std::lock_guard<std::mutex> guard(lock);
        MSG msg{};
        msg.hwnd = window;
        msg.message = message;
        msg.wParam = wParam;
        msg.lParam = lParam;
        messages.push_back(msg);
        threads.push_back(GetCurrentThreadId());
    }
    std::vector<MSG> of(UINT message)
    {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<MSG> result;
        for (const auto& msg : messages)
            if (msg.message == message)
                result.push_back(msg);
        return result;
    }
};

qvtest::Handler recording(Record& record)
{
    return [&record](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        record.add(window, message, wParam, lParam);
        return DefWindowProcA(window, message, wParam, lParam);
    };
}

// A manual-reset signal for the tests' own threads.
class Signal
{
public:
    void set()
    {
        std::lock_guard<std::mutex> guard(lock_);
        set_ = true;
        changed_.notify_all();
    }
    bool wait(int ms = 10000)
    {
        std::unique_lock<std::mutex> guard(lock_);
        return changed_.wait_for(guard, std::chrono::milliseconds(ms), [&] { return set_; });
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool set_ = false;
};
} // namespace

TEST(WindowMessages, PostsFromSeveralThreadsArriveInOrderPerSender)
{
    Record record;
    auto window_thread = std::make_unique<WindowThread>(recording(record));
    const HWND window = window_thread->window();
    constexpr int senders = 4;
    constexpr int posts = 300;
    std::vector<std::thread> threads;
    for (int sender = 0; sender < senders; ++sender)
        threads.emplace_back([=] {
            for (int i = 0; i < posts; ++i)
                EXPECT_TRUE(PostMessageA(window, k_test_message, sender, i));
        });
    for (auto& thread : threads)
        thread.join();
    const DWORD owner = window_thread->thread_id();
    window_thread.reset(); // WM_QUIT comes after every post, so all were handled

    std::map<WPARAM, LPARAM> next;
    const std::vector<MSG> got = record.of(k_test_message);
    ASSERT_EQ(got.size(), static_cast<size_t>(senders * posts));
    for (const auto& msg : got)
    {
        EXPECT_EQ(msg.hwnd, window);
        EXPECT_EQ(msg.lParam, next[msg.wParam]++) << "sender " << msg.wParam;
    }
    for (DWORD thread : record.threads)
        EXPECT_EQ(thread, owner);
}

TEST(WindowMessages, CrossThreadSendReturnsTheProcedureResultAndRunsOnTheOwner)
{
    std::atomic<DWORD> ran_on{0};
    WindowThread window_thread([&](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message != k_test_message)
            return DefWindowProcA(window, message, wParam, lParam);
        ran_on = GetCurrentThreadId();
        return static_cast<LRESULT>(wParam) * 1000 + lParam;
    });
    EXPECT_EQ(SendMessageA(window_thread.window(), k_test_message, 7, 5), 7005);
    EXPECT_EQ(ran_on.load(), window_thread.thread_id());
    DWORD_PTR result = 0;
    EXPECT_EQ(SendMessageTimeoutA(window_thread.window(), k_test_message, 2, 1, SMTO_ABORTIFHUNG, 10000, &result), 1);
    EXPECT_EQ(result, 2001u);
}

TEST(WindowMessages, SameThreadSendCallsTheProcedureDirectly)
{
    const std::string class_name = qvtest::register_handler_class();
    DWORD ran_on = 0;
    qvtest::Handler handler = [&](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message != k_test_message)
            return DefWindowProcA(window, message, wParam, lParam);
        ran_on = GetCurrentThreadId();
        return lParam + 1;
    };
    HWND window = qvtest::create_handler_window(class_name, &handler);
    ASSERT_NE(window, nullptr);
    // No message loop runs on this thread: the call is direct.
    EXPECT_EQ(SendMessageA(window, k_test_message, 0, 41), 42);
    EXPECT_EQ(ran_on, GetCurrentThreadId());
    EXPECT_TRUE(DestroyWindow(window));
}

TEST(WindowMessages, PostToNoWindowFailsHarmlessly)
{
    const std::string class_name = qvtest::register_handler_class();
    qvtest::Handler handler;
    HWND destroyed = qvtest::create_handler_window(class_name, &handler);
    ASSERT_TRUE(DestroyWindow(destroyed));
    const HWND cases[] = {nullptr, reinterpret_cast<HWND>(static_cast<uintptr_t>(0x12345679)), destroyed,
                          reinterpret_cast<HWND>(static_cast<uintptr_t>(0xFFFF))};
    for (HWND window : cases)
    {
        SetLastError(0);
        EXPECT_FALSE(PostMessageA(window, k_test_message, 0, 0)) << window;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
        SetLastError(0);
        EXPECT_EQ(SendMessageA(window, k_test_message, 0, 0), 0);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
        EXPECT_FALSE(IsWindow(window));
    }
}

namespace
{
struct Discards
{
    std::vector<MSG> seen;
    DWORD thread = 0;
};

void record_discard(HWND window, UINT message, WPARAM wParam, LPARAM lParam, void* context)
{
    auto* discards = static_cast<Discards*>(context);
    EXPECT_FALSE(IsWindow(window)) << "the handle is already invalid";
    MSG msg{};
    msg.hwnd = window;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    discards->seen.push_back(msg);
    discards->thread = GetCurrentThreadId();
}
} // namespace

TEST(WindowMessages, DestroyHandsQueuedPostsToTheDiscardHookAndLaterPostsFail)
{
    const std::string class_name = qvtest::register_handler_class();
    Record record;
    qvtest::Handler handler = recording(record);
    HWND window = qvtest::create_handler_window(class_name, &handler);
    HWND other = qvtest::create_handler_window(class_name, &handler);
    Discards discards;
    ASSERT_TRUE(QvSetWindowDiscardHook(window, record_discard, &discards));
    for (LPARAM i = 1; i <= 3; ++i)
        ASSERT_TRUE(PostMessageA(window, k_test_message, 0, i));
    ASSERT_TRUE(PostMessageA(other, k_test_message, 0, 99));

    ASSERT_TRUE(DestroyWindow(window));
    ASSERT_EQ(discards.seen.size(), 3u);
    for (LPARAM i = 1; i <= 3; ++i)
    {
        EXPECT_EQ(discards.seen[i - 1].hwnd, window);
        EXPECT_EQ(discards.seen[i - 1].lParam, i);
    }
    EXPECT_EQ(discards.thread, GetCurrentThreadId());
    EXPECT_TRUE(record.of(k_test_message).empty()) << "nothing was delivered";
    EXPECT_FALSE(PostMessageA(window, k_test_message, 0, 4));

    // The other window's message is still queued and delivered.
    MSG msg{};
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, other);
    EXPECT_EQ(msg.lParam, 99);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    DestroyWindow(other);
}

TEST(WindowMessages, EndOfTheOwnerThreadDiscardsItsWindowsAndTheirPosts)
{
    Discards discards;
    Signal hooked, posted;
    WindowThread window_thread(qvtest::Handler{}, [&](HWND window) {
        QvSetWindowDiscardHook(window, record_discard, &discards);
        hooked.set();
        posted.wait(); // ends without running a message loop
    });
    ASSERT_TRUE(hooked.wait());
    const HWND window = window_thread.window();
    ASSERT_TRUE(PostMessageA(window, k_test_message, 1, 10));
    ASSERT_TRUE(PostMessageA(window, k_test_message, 1, 11));
    posted.set();
    window_thread.join();
    EXPECT_FALSE(IsWindow(window));
    ASSERT_EQ(discards.seen.size(), 2u);
    EXPECT_EQ(discards.seen[0].lParam, 10);
    EXPECT_EQ(discards.seen[1].lParam, 11);
    EXPECT_FALSE(PostThreadMessageA(window_thread.thread_id(), k_test_message, 0, 0));
}

TEST(WindowMessages, WmQuitEndsTheLoop)
{
    std::atomic<int> ended_with{-1};
    std::atomic<int> handled{0};
    std::promise<DWORD> started;
    std::thread thread([&] {
        MSG msg{};
        PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE); // makes the queue
        started.set_value(GetCurrentThreadId());
        BOOL result;
        while ((result = GetMessageA(&msg, nullptr, 0, 0)) > 0)
            ++handled;
        ended_with = result;
        EXPECT_EQ(msg.message, WM_QUIT);
        EXPECT_EQ(msg.wParam, 3u);
    });
    const DWORD id = started.get_future().get();
    ASSERT_TRUE(PostThreadMessageA(id, k_test_message, 0, 0));
    ASSERT_TRUE(PostThreadMessageA(id, WM_QUIT, 3, 0));
    thread.join();
    EXPECT_EQ(ended_with.load(), 0);
    EXPECT_EQ(handled.load(), 1);
}

TEST(WindowMessages, PostQuitMessageEndsTheLoopAfterQueuedPosts)
{
    const std::string class_name = qvtest::register_handler_class();
    Record record;
    qvtest::Handler handler = recording(record);
    HWND window = qvtest::create_handler_window(class_name, &handler);
    ASSERT_TRUE(PostMessageA(window, k_test_message, 0, 1));
    PostQuitMessage(5);
    MSG msg{};
    ASSERT_EQ(GetMessageA(&msg, nullptr, 0, 0), 1);
    EXPECT_EQ(msg.message, k_test_message);
    EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), 0);
    EXPECT_EQ(msg.wParam, 5u);
    DestroyWindow(window);
}

TEST(WindowMessages, ThreadMessagesNeedAQueue)
{
    Signal go, queued;
    std::atomic<DWORD> id{0};
    std::atomic<UINT> received{0};
    std::thread thread([&] {
        id = GetCurrentThreadId();
        go.wait(); // no message call yet: no queue
        MSG msg{};
        PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
        queued.set();
        if (GetMessageA(&msg, nullptr, 0, 0) > 0)
            received = msg.message;
    });
    while (id.load() == 0)
        std::this_thread::yield();
    SetLastError(0);
    EXPECT_FALSE(PostThreadMessageA(id, k_test_message, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
    go.set();
    ASSERT_TRUE(queued.wait());
    EXPECT_TRUE(PostThreadMessageA(id, k_test_message, 0, 0));
    thread.join();
    EXPECT_EQ(received.load(), k_test_message);
}

TEST(WindowMessages, SendersThatSendToEachOtherDoNotDeadlock)
{
    // The owner of a answers by sending to b, whose owner is waiting for a.
    WindowThread b([](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message == k_test_message)
            return lParam * 2;
        return DefWindowProcA(window, message, wParam, lParam);
    });
    std::atomic<HWND> back{nullptr};
    WindowThread a([&](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message == k_test_message)
            return SendMessageA(back.load(), k_test_message, 0, lParam) + 1;
        return DefWindowProcA(window, message, wParam, lParam);
    });
    // This thread owns c; a's procedure sends to it while this thread waits for a.
    const std::string class_name = qvtest::register_handler_class();
    qvtest::Handler handler = [](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message == k_test_message)
            return lParam + 100;
        return DefWindowProcA(window, message, wParam, lParam);
    };
    HWND c = qvtest::create_handler_window(class_name, &handler);
    back = c;
    EXPECT_EQ(SendMessageA(a.window(), k_test_message, 0, 1), 102);
    back = b.window();
    EXPECT_EQ(SendMessageA(a.window(), k_test_message, 0, 4), 9);
    DestroyWindow(c);
}

TEST(WindowMessages, SendTimeoutWithdrawsAMessageNotYetHandled)
{
    Record record;
    Signal timed_out;
    WindowThread window_thread(recording(record), [&](HWND) {
        timed_out.wait();
        MSG msg{};
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
    });
    DWORD_PTR result = 77;
    SetLastError(0);
    EXPECT_EQ(SendMessageTimeoutA(window_thread.window(), k_test_message, 0, 0, SMTO_NORMAL, 20, &result), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
    EXPECT_EQ(result, 0u);
    timed_out.set();
    window_thread.join();
    EXPECT_TRUE(record.of(k_test_message).empty());
}

TEST(WindowMessages, PeekForSentMessagesOnlyLeavesPostsQueued)
{
    std::atomic<int> sent_handled{0};
    Signal ready, peeked;
    std::promise<MSG> after;
    WindowThread window_thread(
        [&](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
            if (message == k_test_message + 1)
                ++sent_handled;
            return DefWindowProcA(window, message, wParam, lParam);
        },
        [&](HWND window) {
            PostMessageA(window, k_test_message, 0, 0);
            ready.set();
            MSG msg{};
            // Handles the send of the test thread once it arrives.
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (sent_handled.load() == 0 && std::chrono::steady_clock::now() < give_up)
            {
                EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE));
                std::this_thread::yield();
            }
            EXPECT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
            after.set_value(msg);
        });
    ASSERT_TRUE(ready.wait());
    SendMessageA(window_thread.window(), k_test_message + 1, 0, 0);
    const MSG msg = after.get_future().get();
    EXPECT_EQ(msg.message, k_test_message);
}

TEST(WindowMessages, TimerTicksWhenTheQueueIsEmptyAndStopsWhenKilled)
{
    const std::string class_name = qvtest::register_handler_class();
    qvtest::Handler handler;
    HWND window = qvtest::create_handler_window(class_name, &handler);
    ASSERT_EQ(SetTimer(window, 7, 10, nullptr), 7u);
    ASSERT_TRUE(PostMessageA(window, k_test_message, 0, 0));
    MSG msg{};
    ASSERT_EQ(GetMessageA(&msg, nullptr, 0, 0), 1);
    EXPECT_EQ(msg.message, k_test_message) << "posted messages come before ticks";
    ASSERT_EQ(GetMessageA(&msg, nullptr, 0, 0), 1);
    EXPECT_EQ(msg.message, WM_TIMER);
    EXPECT_EQ(msg.hwnd, window);
    EXPECT_EQ(msg.wParam, 7u);
    EXPECT_TRUE(KillTimer(window, 7));
    EXPECT_FALSE(KillTimer(window, 7));
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    DestroyWindow(window);
}

namespace
{
std::atomic<int> g_timer_calls{0};
std::atomic<int> g_stray_calls{0};
void count_timer(HWND, UINT, UINT_PTR, DWORD)
{
    ++g_timer_calls;
}
void stray_timer(HWND, UINT, UINT_PTR, DWORD)
{
    ++g_stray_calls;
}
} // namespace

TEST(WindowMessages, ThreadTimerProcedureRunsThroughDispatchAndForgedTicksDoNot)
{
    g_timer_calls = 0;
    g_stray_calls = 0;
    std::thread thread([] {
        const UINT_PTR id = SetTimer(nullptr, 0, 10, count_timer);
        ASSERT_NE(id, 0u);
        MSG msg{};
        ASSERT_EQ(GetMessageA(&msg, nullptr, 0, 0), 1);
        EXPECT_EQ(msg.message, WM_TIMER);
        EXPECT_EQ(msg.hwnd, nullptr);
        EXPECT_EQ(msg.wParam, id);
        DispatchMessageA(&msg);
        EXPECT_EQ(g_timer_calls.load(), 1);
        EXPECT_TRUE(KillTimer(nullptr, id));

        ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), WM_TIMER, 1, reinterpret_cast<LPARAM>(stray_timer)));
        ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
        DispatchMessageA(&msg);
        EXPECT_EQ(g_stray_calls.load(), 0);
    });
    thread.join();
}

TEST(WindowMessages, SenderGetsZeroWhenTheProcedureThrows)
{
    std::atomic<bool> caught{false};
    WindowThread window_thread(
        [](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
            if (message == k_test_message)
                throw std::runtime_error("handler failed");
            return DefWindowProcA(window, message, wParam, lParam);
        },
        [&](HWND) {
            try
            {
                qvtest::pump_messages();
            }
            catch (const std::runtime_error&)
            {
                caught = true;
                qvtest::pump_messages();
            }
        });
    EXPECT_EQ(SendMessageA(window_thread.window(), k_test_message, 0, 0), 0);
    window_thread.join();
    EXPECT_TRUE(caught.load());
}

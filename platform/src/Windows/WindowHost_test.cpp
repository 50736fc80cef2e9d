#include "qvplatform/QvWindowHost.h"

#include "testing/MessageTestSupport.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
constexpr UINT k_host_test_message = WM_APP + 3;

// Stands in for an event loop that owns windows (Qt's, in the client
// program): message_waiting queues a request, as posting an event would;
// run() serves the requests on the host's thread by draining.
class FakeHost final : public QvWindowHost
{
public:
    void message_waiting(HWND window) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        told_on_.push_back(GetCurrentThreadId());
        requests_.push_back(window);
        changed_.notify_all();
    }

    // Serves requests until stop(); each request drains its window.
    void run()
    {
        std::unique_lock<std::mutex> guard(lock_);
        for (;;)
        {
            changed_.wait(guard, [&] { return stopping_ || !requests_.empty(); });
            if (requests_.empty())
                return;
            HWND window = requests_.front();
            requests_.pop_front();
            guard.unlock();
            QvDrainWindowMessages(window);
            guard.lock();
        }
    }
    void stop()
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
        changed_.notify_all();
    }
    std::vector<DWORD> told_on()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return told_on_;
    }
    size_t pending()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return requests_.size();
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<HWND> requests_;
    std::vector<DWORD> told_on_;
    bool stopping_ = false;
};

struct Delivered
{
    std::mutex lock;
    std::vector<LPARAM> values;
    std::vector<DWORD> threads;
    std::condition_variable changed;

    bool wait_for(size_t count)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(10), [&] { return values.size() >= count; });
    }
};

qvtest::Handler delivering(Delivered& delivered)
{
    return [&delivered](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message != k_host_test_message)
            return DefWindowProcA(window, message, wParam, lParam);
        std::lock_guard<std::mutex> guard(delivered.lock);
        delivered.values.push_back(lParam);
        delivered.threads.push_back(GetCurrentThreadId());
        delivered.changed.notify_all();
        return lParam + 1;
    };
}

// A thread that owns a hosted window and serves it only through the host.
class HostThread
{
public:
    explicit HostThread(qvtest::Handler handler) : handler_(std::move(handler))
    {
        std::promise<void> created;
        thread_ = std::thread([&] {
            thread_id_ = GetCurrentThreadId();
            window_ = qvtest::create_handler_window(qvtest::register_handler_class(), &handler_);
            QvSetWindowHost(window_, &host_);
            created.set_value();
            host_.run();
            DestroyWindow(window_);
        });
        created.get_future().wait();
    }
    ~HostThread()
    {
        host_.stop();
        thread_.join();
    }
    HWND window() const { return window_; }
    DWORD thread_id() const { return thread_id_; }
    FakeHost& host() { return host_; }

private:
    qvtest::Handler handler_;
    FakeHost host_;
    std::thread thread_;
    HWND window_ = nullptr;
    DWORD thread_id_ = 0;
};
} // namespace

TEST(WindowHost, PostsAreAnnouncedOnThePosterAndDeliveredOnTheHostThread)
{
    Delivered delivered;
    auto host_thread = std::make_unique<HostThread>(delivering(delivered));
    const DWORD poster = GetCurrentThreadId();
    for (LPARAM i = 0; i < 50; ++i)
        ASSERT_TRUE(PostMessageA(host_thread->window(), k_host_test_message, 0, i));
    ASSERT_TRUE(delivered.wait_for(50));
    const DWORD owner = host_thread->thread_id();
    const std::vector<DWORD> told_on = host_thread->host().told_on();
    host_thread.reset();

    for (LPARAM i = 0; i < 50; ++i)
    {
        EXPECT_EQ(delivered.values[i], i);
        EXPECT_EQ(delivered.threads[i], owner);
    }
    ASSERT_FALSE(told_on.empty());
    EXPECT_LE(told_on.size(), 50u) << "announcements are coalesced until the next drain";
    for (DWORD thread : told_on)
        EXPECT_EQ(thread, poster);
}

TEST(WindowHost, AnnouncementsAreCoalescedUntilTheDrain)
{
    const std::string class_name = qvtest::register_handler_class();
    Delivered delivered;
    qvtest::Handler handler = delivering(delivered);
    HWND window = qvtest::create_handler_window(class_name, &handler);
    ASSERT_TRUE(PostMessageA(window, k_host_test_message, 0, 1)); // before the host is attached
    FakeHost host;
    ASSERT_TRUE(QvSetWindowHost(window, &host));
    EXPECT_EQ(host.told_on().size(), 1u) << "waiting messages are announced at once";
    ASSERT_TRUE(PostMessageA(window, k_host_test_message, 0, 2));
    ASSERT_TRUE(PostMessageA(window, k_host_test_message, 0, 3));
    EXPECT_EQ(host.told_on().size(), 1u);

    EXPECT_EQ(QvDrainWindowMessages(window), 3);
    EXPECT_EQ(delivered.values, (std::vector<LPARAM>{1, 2, 3}));
    EXPECT_EQ(QvDrainWindowMessages(window), 0);
    ASSERT_TRUE(PostMessageA(window, k_host_test_message, 0, 4));
    EXPECT_EQ(host.told_on().size(), 2u) << "told again after a drain";

    ASSERT_TRUE(QvSetWindowHost(window, nullptr));
    ASSERT_TRUE(PostMessageA(window, k_host_test_message, 0, 5));
    EXPECT_EQ(host.told_on().size(), 2u) << "a detached host is not told";
    DestroyWindow(window);
}

TEST(WindowHost, DrainDeliversOnlyWhatWasWaitingWhenItBegan)
{
    const std::string class_name = qvtest::register_handler_class();
    std::vector<LPARAM> seen;
    qvtest::Handler handler = [&](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message != k_host_test_message)
            return DefWindowProcA(window, message, wParam, lParam);
        seen.push_back(lParam);
        PostMessageA(window, k_host_test_message, 0, lParam + 10); // re-posts to itself
        return 0;
    };
    HWND window = qvtest::create_handler_window(class_name, &handler);
    FakeHost host;
    QvSetWindowHost(window, &host);
    PostMessageA(window, k_host_test_message, 0, 1);
    EXPECT_EQ(QvDrainWindowMessages(window), 1);
    EXPECT_EQ(QvDrainWindowMessages(window), 1);
    EXPECT_EQ(seen, (std::vector<LPARAM>{1, 11}));
    EXPECT_EQ(host.told_on().size(), 3u) << "each re-post is announced for the next drain";
    DestroyWindow(window);
}

TEST(WindowHost, CrossThreadSendIsAnsweredByTheHostsDrain)
{
    Delivered delivered;
    HostThread host_thread(delivering(delivered));
    EXPECT_EQ(SendMessageA(host_thread.window(), k_host_test_message, 0, 41), 42);
    ASSERT_EQ(delivered.threads.size(), 1u);
    EXPECT_EQ(delivered.threads[0], host_thread.thread_id());
}

TEST(WindowHost, DrainAndAttachBelongToTheOwnerThread)
{
    Delivered delivered;
    HostThread host_thread(delivering(delivered));
    FakeHost other;
    SetLastError(0);
    EXPECT_EQ(QvDrainWindowMessages(host_thread.window()), -1);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WINDOW_OF_OTHER_THREAD));
    EXPECT_FALSE(QvSetWindowHost(host_thread.window(), &other));
    EXPECT_EQ(QvDrainWindowMessages(nullptr), -1);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST(WindowHost, SenderWaitingOnAWindowDestroyedUnansweredGetsZero)
{
    // The host's announcement tells the owner that the send is queued; the
    // owner then destroys the window without draining.
    Delivered delivered;
    FakeHost host;
    std::promise<HWND> created;
    std::thread owner([&] {
        HWND window = qvtest::create_handler_window(qvtest::register_handler_class(), nullptr);
        QvSetWindowHost(window, &host);
        created.set_value(window);
        while (host.pending() == 0)
            std::this_thread::yield();
        DestroyWindow(window);
    });
    const HWND window = created.get_future().get();
    DWORD_PTR result = 5;
    SetLastError(0);
    EXPECT_EQ(SendMessageTimeoutA(window, k_host_test_message, 0, 0, SMTO_NORMAL, 10000, &result), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_EQ(result, 0u);
    owner.join();
}

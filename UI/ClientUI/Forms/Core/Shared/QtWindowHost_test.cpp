/*
 * Tests of the window host against the real platform layer and a Qt event loop. They cover posts
 * and sends from a worker thread, a notification broadcast, a throwing handler, and posts left
 * over at destruction. Worker tests start a thread and then run the loop through
 * ProcessHostEventsUntil, since posts and sends from other threads are handled only while the GUI
 * thread drains its queue.
 */
#include "QtWindowHost.h"

#include "AppNotifications.h"
#include "QtTestApplication.h"
#include "Singleton.h"

#include "qvplatform/win_messages.h"

#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace
{
TQtWindowHost::TOptions TopLevel(const char* caption)
{
    // The null parent makes the window top-level. All hosts here share one class name, so later
    // ones also cover the path where the class is already registered.
    return TQtWindowHost::TOptions{"TQtWindowHostTest", caption, nullptr, nullptr};
}

// Runs the GUI thread's event loop until done() holds, at most 10 s.
template <class F>
bool ProcessHostEventsUntil(F done)
{
    // The timer checks done() on this thread every millisecond, between other events. The final
    // done() tells success from a timeout.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&]() {
        if (done())
            loop.quit();
    });
    poll.start(1);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}
} // namespace

TEST(TQtWindowHost, PostFromAWorkerThreadIsHandledOnTheGuiThread)
{
    EnsureTestApplication();
    TQtWindowHost host(TopLevel("worker"));
    std::atomic<int> handled{0};
    QThread* handledOn = nullptr;
    host.SetHandler([&](TMessage& message) -> LRESULT {
        EXPECT_EQ(message.Msg, KM_SESSION_CHANGED);
        EXPECT_EQ(message.WParam, 7u);
        handledOn = QThread::currentThread();
        ++handled;
        return 0;
    });
    const HWND window = host.Handle();
    std::thread worker([window]() { EXPECT_TRUE(PostMessageA(window, KM_SESSION_CHANGED, 7, 0)); });
    worker.join();
    // The worker has been joined, so the post is already queued; a count of 0 shows that it was
    // not handled on the worker's thread.
    EXPECT_EQ(handled.load(), 0); // nothing runs before the GUI thread's loop does
    ASSERT_TRUE(ProcessHostEventsUntil([&]() { return handled.load() == 1; }));
    EXPECT_EQ(handledOn, QCoreApplication::instance()->thread());
}

TEST(TQtWindowHost, SendFromAWorkerThreadWaitsForTheGuiThreadsAnswer)
{
    EnsureTestApplication();
    TQtWindowHost host(TopLevel("send"));
    host.SetHandler([](TMessage& message) -> LRESULT { return static_cast<LRESULT>(message.WParam) * 2; });
    std::atomic<LRESULT> answer{0};
    std::atomic<bool> done{false};
    const HWND window = host.Handle();
    // The worker blocks inside SendMessageA until this thread drains the window, so joining it
    // before running the loop would deadlock. The handler doubles 21, giving 42.
    std::thread worker([&]() {
        answer = SendMessageA(window, WM_APP + 1, 21, 0);
        done = true;
    });
    ASSERT_TRUE(ProcessHostEventsUntil([&]() { return done.load(); }));
    worker.join();
    EXPECT_EQ(answer.load(), 42);
}

TEST(TQtWindowHost, NotificationReachesEveryTopLevelWindowOnceButNoChild)
{
    EnsureTestApplication();
    SingletonRegistryInitialize();
    std::vector<std::string> seen;
    TQtWindowHost first(TopLevel("first"));
    TQtWindowHost second(TopLevel("second"));
    // A real parent handle makes this a child window, which the broadcast must skip. Declared
    // after first, it is also destroyed before its parent.
    TQtWindowHost child(TQtWindowHost::TOptions{"TQtWindowHostTest", "child", first.Handle(), nullptr});
    auto record = [&seen](const char* name) {
        return [&seen, name](TMessage& message) -> LRESULT {
            // Other messages may arrive too, so only KM_LOGIN counts. No event loop runs in this
            // test: the counts below rely on the handlers being called before UI_Notification
            // returns.
            if (message.Msg == KM_LOGIN)
                seen.push_back(name);
            return 0;
        };
    };
    first.SetHandler(record("first"));
    second.SetHandler(record("second"));
    child.SetHandler(record("child"));
    UI_Notification(KM_LOGIN);
    SingletonRegistryFinalize();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "first"), 1);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "second"), 1);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "child"), 0);
}

TEST(TQtWindowHost, RaisingHandlerAnswersZeroAndLeavesTheWindowUsable)
{
    EnsureTestApplication();
    TQtWindowHost host(TopLevel("raising"));
    int calls = 0;
    host.SetHandler([&calls](TMessage&) -> LRESULT {
        ++calls;
        throw std::runtime_error("handler failed");
    });
    EXPECT_EQ(SendMessageA(host.Handle(), WM_APP + 2, 0, 0), 0);
    // The second send shows that the first exception removed neither the handler nor the window.
    EXPECT_EQ(SendMessageA(host.Handle(), WM_APP + 2, 0, 0), 0);
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(IsWindow(host.Handle()));
}

TEST(TQtWindowHost, PostsLeftWhenTheWindowGoesReachTheDiscardCallbackOnce)
{
    EnsureTestApplication();
    // Declared outside the block because the discard callback fills it while the host is being
    // destroyed.
    std::vector<LPARAM> discarded;
    HWND window = nullptr;
    {
        TQtWindowHost host(TopLevel("discard"));
        host.SetHandler([](TMessage&) -> LRESULT {
            ADD_FAILURE() << "not delivered";
            return 0;
        });
        host.SetDiscard([&discarded](const TMessage& message) { discarded.push_back(message.LParam); });
        // Kept beyond the host's life, to check below that a post to the dead handle fails.
        window = host.Handle();
        EXPECT_TRUE(PostMessageA(window, WM_APP + 3, 0, 11));
        EXPECT_TRUE(PostMessageA(window, WM_APP + 3, 0, 12));
    }
    // No loop ran inside the block, so both posts were still waiting; they are discarded in the
    // order they were posted.
    EXPECT_EQ(discarded, (std::vector<LPARAM>{11, 12}));
    EXPECT_FALSE(PostMessageA(window, WM_APP + 3, 0, 13));
    QCoreApplication::processEvents(); // the drain event died with the host
}

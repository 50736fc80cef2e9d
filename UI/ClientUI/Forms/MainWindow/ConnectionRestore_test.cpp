#include "ConnectionRestore.h"

#include "AppNotifications.h"
#include "testing/ClientLibraryTestSupport.h"
#include "QtTestApplication.h"
#include "QtWindowHost.h"

#include "qvplatform/win_kernel.h"

#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <vector>
#include <memory>

namespace
{
template <class F> bool ProcessEventsUntil(F done)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop,
                     [&]()
                     {
                         if (done())
                             loop.quit();
                     });
    poll.start(1);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

// Installs a restore call for one test and puts the default back.
class ScopedRestoreCall
{
public:
    explicit ScopedRestoreCall(TRestoreConnectionCall call)
        : FPrevious(SetRestoreConnectionCall(std::move(call)))
    {
    }
    ~ScopedRestoreCall()
    {
        EXPECT_TRUE(WaitForRestorationThreads(10000));
        SetRestoreConnectionCall(std::move(FPrevious));
    }

private:
    TRestoreConnectionCall FPrevious;
};

struct TReport
{
    int Count = 0;
    TMessage Last;
    QThread* HandledOn = nullptr;
};

std::unique_ptr<TQtWindowHost> ReportingWindow(TReport& report)
{
    auto host = std::make_unique<TQtWindowHost>(
        TQtWindowHost::TOptions{"TRestorationThreadTest", "restore", nullptr, nullptr});
    host->SetHandler(
        [&report](TMessage& message) -> LRESULT
        {
            ++report.Count;
            report.Last = message;
            report.HandledOn = QThread::currentThread();
            return 0;
        });
    return host;
}
} // namespace

TEST(TRestorationThread, ReportsByPostingTheRetryByte)
{
    EnsureTestApplication();
    TFakeClientLibrary library;
    TFakeClientLibraryScope libraryScope(library);
    const struct
    {
        bool retry;
        LPARAM expected;
    } cases[] = {{true, 1}, {false, 0}};
    for (const auto& c : cases)
    {
        std::atomic<bool> calledOnGuiThread{true};
        QThread* gui = QThread::currentThread();
        ScopedRestoreCall call(
            [&, retry = c.retry](bool& flag)
            {
                calledOnGuiThread = QThread::currentThread() == gui;
                flag = retry;
            });
        TReport report;
        auto window = ReportingWindow(report);
        TryToRestoreConnection(window->Handle(), KM_ENABLE_RESTORE_TIMER);
        ASSERT_TRUE(ProcessEventsUntil([&] { return report.Count == 1; }));
        EXPECT_EQ(report.Last.Msg, KM_ENABLE_RESTORE_TIMER);
        EXPECT_EQ(report.Last.WParam, 0u);
        EXPECT_EQ(report.Last.LParam, c.expected);
        EXPECT_EQ(report.HandledOn, gui);
        EXPECT_FALSE(calledOnGuiThread.load()); // the blocking call stays off the GUI thread
    }
    ASSERT_TRUE(WaitForRestorationThreads(10000));
    const std::vector<std::string> expected = {
        "ConnectionLost/2/TryToRestoreConnection", "ConnectionLost/2/RestorationThread.Create",
        "ConnectionLost/2/RestorationThread.Execute", "ConnectionLost/2/restoring connection"};
    ASSERT_GE(library.DebugLines.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(library.DebugLines.begin(), library.DebugLines.begin() + 4),
              expected);
}

TEST(TRestorationThread, AFailingCallStillReportsThatRetryingIsAllowed)
{
    EnsureTestApplication();
    TFakeClientLibrary library;
    TFakeClientLibraryScope libraryScope(library);
    ScopedRestoreCall call([](bool&) { throw std::runtime_error("no answer"); });
    TReport report;
    auto window = ReportingWindow(report);
    TryToRestoreConnection(window->Handle(), KM_ENABLE_RESTORE_TIMER);
    ASSERT_TRUE(ProcessEventsUntil([&] { return report.Count == 1; }));
    EXPECT_EQ(report.Last.LParam, 1);
}

TEST(TRestorationThread, EndsWhenTheWindowIsGoneBeforeItReports)
{
    EnsureTestApplication();
    TFakeClientLibrary library;
    TFakeClientLibraryScope libraryScope(library);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    ScopedRestoreCall call(
        [released](bool& flag)
        {
            released.wait();
            flag = true;
        });
    TReport report;
    auto window = ReportingWindow(report);
    TryToRestoreConnection(window->Handle(), KM_ENABLE_RESTORE_TIMER);
    EXPECT_EQ(RunningRestorationThreads(), 1);
    window.reset();
    release.set_value();
    EXPECT_TRUE(WaitForRestorationThreads(10000));
    EXPECT_EQ(RunningRestorationThreads(), 0);
    EXPECT_EQ(report.Count, 0);
}

// A stuck attempt (the call waits on the thread's cancel event as the
// library's socket waits do) ends through its stop event, and no thread is
// left behind.
TEST(TRestorationThread, StopEndsAStuckAttemptThroughItsStopEvent)
{
    EnsureTestApplication();
    TFakeClientLibrary library;
    TFakeClientLibraryScope libraryScope(library);
    std::atomic<bool> canceled{false};
    ScopedRestoreCall call(
        [&canceled](bool& flag)
        {
            const HANDLE cancel = QvGetThreadCancelEvent();
            canceled = cancel != nullptr && WaitForSingleObject(cancel, 10000) == WAIT_OBJECT_0;
            flag = true;
        });
    TReport report;
    auto window = ReportingWindow(report);
    TryToRestoreConnection(window->Handle(), KM_ENABLE_RESTORE_TIMER);
    EXPECT_EQ(RunningRestorationThreads(), 1);
    StopRestorationThreads();
    EXPECT_EQ(RunningRestorationThreads(), 0);
    EXPECT_TRUE(canceled.load());
    // A stopped attempt still reports, so the window decides what follows.
    ASSERT_TRUE(ProcessEventsUntil([&] { return report.Count == 1; }));
    EXPECT_EQ(report.Last.LParam, 1);
}

// An attempt that no cancel reaches does not hold the stop beyond its bound;
// it stays counted until it ends, and is joined then.
TEST(TRestorationThread, StopReturnsAfterItsBoundWhenAnAttemptIgnoresItsStopEvent)
{
    EnsureTestApplication();
    TFakeClientLibrary library;
    TFakeClientLibraryScope libraryScope(library);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    ScopedRestoreCall call([released](bool& flag) {
        released.wait_for(std::chrono::seconds(30));
        flag = true;
    });
    TReport report;
    auto window = ReportingWindow(report);
    TryToRestoreConnection(window->Handle(), KM_ENABLE_RESTORE_TIMER);
    const auto start = std::chrono::steady_clock::now();
    StopRestorationThreads(200);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(RunningRestorationThreads(), 1);
    release.set_value();
    EXPECT_TRUE(WaitForRestorationThreads(10000));
    EXPECT_EQ(RunningRestorationThreads(), 0);
}

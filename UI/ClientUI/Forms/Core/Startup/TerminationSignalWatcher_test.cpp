#include "TerminationSignalWatcher.h"

#include "QtTestApplication.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>

#include <signal.h>

// After its first signal the process is back at the default actions (a
// second one would end it), so each signal gets a watcher of its own.
TEST(TerminationSignalWatcher, ASignalIsOneRequestFromTheEventLoop)
{
    EnsureTestApplication();
    for (int number : {SIGINT, SIGTERM, SIGHUP})
    {
        int requests = 0;
        TTerminationSignalWatcher watcher([&requests] { ++requests; });
        ASSERT_TRUE(watcher.Watching());
        ASSERT_EQ(raise(number), 0);
        // Nothing runs inside the signal handler.
        EXPECT_EQ(requests, 0);
        QDeadlineTimer deadline(5000);
        while (requests == 0 && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        EXPECT_EQ(requests, 1) << number;
    }
}

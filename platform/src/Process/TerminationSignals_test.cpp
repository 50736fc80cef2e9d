#include "qvplatform/termination_signals.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

namespace
{
bool IsDefault(int number)
{
    struct sigaction action
    {
    };
    sigaction(number, nullptr, &action);
    return action.sa_handler == SIG_DFL;
}
} // namespace

TEST(TerminationSignals, EachSignalBecomesOneByteAndTheDefaultsComeBackAfterIt)
{
    for (int number : {SIGINT, SIGTERM, SIGHUP})
    {
        const int fd = QvOpenTerminationSignals();
        ASSERT_GE(fd, 0);
        EXPECT_EQ(QvOpenTerminationSignals(), fd);
        EXPECT_FALSE(IsDefault(SIGINT));
        EXPECT_FALSE(IsDefault(SIGTERM));
        EXPECT_FALSE(IsDefault(SIGHUP));
        EXPECT_EQ(QvTerminationSignalCaught(), 0);
        ASSERT_EQ(raise(number), 0);
        // Known at once, before the byte is taken, and after it.
        EXPECT_NE(QvTerminationSignalCaught(), 0);
        pollfd ready{fd, POLLIN, 0};
        ASSERT_EQ(poll(&ready, 1, 5000), 1);
        EXPECT_EQ(QvTakeTerminationSignals(), 1);
        EXPECT_EQ(QvTakeTerminationSignals(), 0);
        EXPECT_NE(QvTerminationSignalCaught(), 0);
        // A second signal would end the process now.
        EXPECT_TRUE(IsDefault(SIGINT));
        EXPECT_TRUE(IsDefault(SIGTERM));
        EXPECT_TRUE(IsDefault(SIGHUP));
        QvCloseTerminationSignals();
        EXPECT_EQ(QvTerminationSignalCaught(), 0);
    }
}

TEST(TerminationSignals, ClosingRestoresTheDefaults)
{
    ASSERT_GE(QvOpenTerminationSignals(), 0);
    QvCloseTerminationSignals();
    EXPECT_TRUE(IsDefault(SIGINT));
    EXPECT_TRUE(IsDefault(SIGTERM));
    EXPECT_TRUE(IsDefault(SIGHUP));
}

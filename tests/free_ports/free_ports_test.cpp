// Two test processes that look for ports from the same place (as two
// whose process numbers put their walks side by side do) never get the
// same ones, nor the ports an engine's encrypted media take above the
// plain ones, though no socket holds any of them yet; a process's claims
// end with it.

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "FreePorts.h"

namespace
{
// A forked process that runs the step on a byte of the parent and writes
// back its number, and ends on a second byte.
class ForkedStep
{
public:
    template <class Step> explicit ForkedStep(Step step)
    {
        if (pipe(to_child_) != 0 || pipe(to_parent_) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0)
        {
            char go = 0;
            if (read(to_child_[0], &go, 1) != 1)
                _exit(1);
            const unsigned result = step();
            if (write(to_parent_[1], &result, sizeof result) != sizeof result || read(to_child_[0], &go, 1) != 1)
                _exit(1);
            _exit(0);
        }
    }
    ~ForkedStep()
    {
        if (pid_ > 0)
        {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        for (int fd : {to_child_[0], to_child_[1], to_parent_[0], to_parent_[1]})
            if (fd >= 0)
                close(fd);
    }
    ForkedStep(const ForkedStep&) = delete;
    ForkedStep& operator=(const ForkedStep&) = delete;

    // Runs the step; its result, or 0 when none came within 10 s.
    unsigned Run()
    {
        const char go = 1;
        unsigned result = 0;
        pollfd answer{to_parent_[0], POLLIN, 0};
        if (pid_ <= 0 || write(to_child_[1], &go, 1) != 1 || poll(&answer, 1, 10000) != 1 ||
            read(to_parent_[0], &result, sizeof result) != sizeof result)
            return 0;
        return result;
    }
    // Lets the process end; whether it ended well within 10 s.
    bool End()
    {
        const char go = 1;
        if (pid_ <= 0 || write(to_child_[1], &go, 1) != 1)
            return false;
        int status = 0;
        for (int i = 0; i < 1000; ++i, usleep(10000))
            if (waitpid(pid_, &status, WNOHANG) == pid_)
            {
                pid_ = -1;
                return WIFEXITED(status) && WEXITSTATUS(status) == 0;
            }
        return false;
    }

private:
    int to_child_[2] = {-1, -1};
    int to_parent_[2] = {-1, -1};
    pid_t pid_ = -1;
};

bool Overlap(unsigned a, unsigned b, unsigned count)
{
    return a < b + count && b < a + count;
}

TEST(FreeUdpPorts, TwoProcessesWalkingFromTheSamePlaceGetPortsOfTheirOwn)
{
    ASSERT_NE(FreeUdpPorts(1), 0u); // the walk's place, which the fork copies
    ForkedStep other([] { return FreeUdpPorts(8, 1000); });
    const unsigned mine = FreeUdpPorts(8, 1000);
    ASSERT_NE(mine, 0u);
    const unsigned theirs = other.Run();
    ASSERT_NE(theirs, 0u);
    EXPECT_FALSE(Overlap(mine, theirs, 8)) << mine << " and " << theirs;
    EXPECT_FALSE(Overlap(mine + 1000, theirs + 1000, 8)) << mine << " and " << theirs;
    EXPECT_FALSE(Overlap(mine + 1000, theirs, 8)) << mine << " and " << theirs;
    EXPECT_FALSE(Overlap(mine, theirs + 1000, 8)) << mine << " and " << theirs;
    EXPECT_TRUE(other.End());
}

TEST(FreeUdpPorts, TheClaimsOfAProcessEndWithIt)
{
    ForkedStep other([] { return FreeUdpPorts(2); });
    const unsigned theirs = other.Run();
    ASSERT_NE(theirs, 0u);
    EXPECT_FALSE(ClaimUdpPorts(theirs, 1));
    EXPECT_FALSE(ClaimUdpPorts(theirs + 1, 1));
    ASSERT_TRUE(other.End());
    EXPECT_TRUE(ClaimUdpPorts(theirs, 2));
}
} // namespace

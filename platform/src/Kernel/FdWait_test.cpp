#include "qvplatform/win_kernel.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <thread>

namespace
{
struct Pipe
{
    Pipe() { EXPECT_EQ(pipe(fds), 0); }
    ~Pipe()
    {
        close(fds[0]);
        close(fds[1]);
    }
    int fds[2];
};
} // namespace

TEST(QvWaitForFdOrObjects, EventSetFromAnotherThreadEndsWait)
{
    Pipe p;
    HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD result = 0;
    std::thread waiter([&] { result = QvWaitForFdOrObjects(p.fds[0], POLLIN, 1, &stop, INFINITE); });
    SetEvent(stop);
    waiter.join();
    EXPECT_EQ(result, WAIT_OBJECT_0);
    CloseHandle(stop);
}

TEST(QvWaitForFdOrObjects, ReadyDescriptorReturnsCount)
{
    Pipe p;
    HANDLE events[] = {CreateEventA(nullptr, TRUE, FALSE, nullptr), CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    DWORD result = 0;
    std::thread waiter([&] { result = QvWaitForFdOrObjects(p.fds[0], POLLIN, 2, events, 10000); });
    ASSERT_EQ(write(p.fds[1], "x", 1), 1);
    waiter.join();
    EXPECT_EQ(result, WAIT_OBJECT_0 + 2);
    EXPECT_EQ(QvWaitForFdOrObjects(p.fds[1], POLLOUT, 0, nullptr, 0), WAIT_OBJECT_0);
    CloseHandle(events[0]);
    CloseHandle(events[1]);
}

TEST(QvWaitForFdOrObjects, TimesOutAndPolls)
{
    Pipe p;
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    EXPECT_EQ(QvWaitForFdOrObjects(p.fds[0], POLLIN, 1, &event, 0), WAIT_TIMEOUT);
    EXPECT_EQ(QvWaitForFdOrObjects(p.fds[0], POLLIN, 1, &event, 30), WAIT_TIMEOUT);
    SetEvent(event);
    ASSERT_EQ(write(p.fds[1], "x", 1), 1);
    EXPECT_EQ(QvWaitForFdOrObjects(p.fds[0], POLLIN, 1, &event, 0), WAIT_OBJECT_0) << "objects win";
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT) << "the auto-reset event was taken";
    EXPECT_EQ(QvWaitForFdOrObjects(p.fds[0], POLLIN, 1, &event, 0), WAIT_OBJECT_0 + 1);
    CloseHandle(event);
}

TEST(QvWaitForFdOrObjects, BadArgumentsFail)
{
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    EXPECT_EQ(QvWaitForFdOrObjects(-1, POLLIN, 1, &event, 0), WAIT_FAILED);
    Pipe p;
    // A first wait makes the thread's own eventfd, so that the number closed
    // below stays unused.
    EXPECT_EQ(QvWaitForFdOrObjects(p.fds[0], POLLIN, 1, &event, 0), WAIT_TIMEOUT);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    close(fds[1]);
    EXPECT_EQ(QvWaitForFdOrObjects(fds[0], POLLIN, 1, &event, 0), WAIT_FAILED);
    HANDLE closed = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    CloseHandle(closed);
    EXPECT_EQ(QvWaitForFdOrObjects(p.fds[0], POLLIN, 1, &closed, 0), WAIT_FAILED);
    CloseHandle(event);
}

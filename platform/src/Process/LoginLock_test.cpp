#include "qvplatform/login_lock.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// Runs body in a child process; the child ends with its result as exit code.
// The child only calls the lock functions, so forking a threaded test
// process is safe here.
template <class TBody>
pid_t InChild(TBody body, int& toChild, int& fromChild)
{
    int down[2];
    int up[2];
    if (pipe(down) != 0 || pipe(up) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0)
    {
        close(down[1]);
        close(up[0]);
        _exit(body(down[0], up[1]));
    }
    close(down[0]);
    close(up[1]);
    toChild = down[1];
    fromChild = up[0];
    return pid;
}

char ReadByte(int fd)
{
    char c = 0;
    return read(fd, &c, 1) == 1 ? c : '\0';
}
} // namespace

TEST(LoginLock, SecondAcquisitionOfTheSameNameIsBusyUntilReleased)
{
    QV_LOGIN_LOCK first = QV_NO_LOGIN_LOCK;
    QV_LOGIN_LOCK second = QV_NO_LOGIN_LOCK;
    ASSERT_EQ(QV_LOGIN_LOCK_HELD, QvAcquireLoginLock("_SOFTWARE_KOVRIN_QVUSER_USERS_ANNA_SETTINGS_", &first));
    EXPECT_EQ(QV_LOGIN_LOCK_BUSY, QvAcquireLoginLock("_SOFTWARE_KOVRIN_QVUSER_USERS_ANNA_SETTINGS_", &second));
    EXPECT_EQ(QV_NO_LOGIN_LOCK, second);
    QV_LOGIN_LOCK other = QV_NO_LOGIN_LOCK;
    EXPECT_EQ(QV_LOGIN_LOCK_HELD, QvAcquireLoginLock("_SOFTWARE_KOVRIN_QVUSER_USERS_BEN_SETTINGS_", &other));
    QvReleaseLoginLock(other);
    QvReleaseLoginLock(first);
    EXPECT_EQ(QV_LOGIN_LOCK_HELD, QvAcquireLoginLock("_SOFTWARE_KOVRIN_QVUSER_USERS_ANNA_SETTINGS_", &second));
    QvReleaseLoginLock(second);
}

TEST(LoginLock, NamesWithSeparatorsOrGreatLengthStayDistinct)
{
    const std::string longA = std::string(400, 'A').append("1");
    const std::string longB = std::string(400, 'A').append("2");
    const char* names[] = {"a/b", "a%2Fb", "..", longA.c_str(), longB.c_str(), ""};
    QV_LOGIN_LOCK locks[6];
    for (int i = 0; i < 6; ++i)
        ASSERT_EQ(QV_LOGIN_LOCK_HELD, QvAcquireLoginLock(names[i], &locks[i])) << i;
    for (QV_LOGIN_LOCK lock : locks)
        QvReleaseLoginLock(lock);
    QV_LOGIN_LOCK none = 0;
    EXPECT_EQ(QV_LOGIN_LOCK_ERROR, QvAcquireLoginLock(nullptr, &none));
    EXPECT_EQ(QV_NO_LOGIN_LOCK, none);
    QvReleaseLoginLock(QV_NO_LOGIN_LOCK);
}

TEST(LoginLock, AnotherProcessIsRefusedAndTheLockGoesWithItsHolder)
{
    int toChild = -1;
    int fromChild = -1;
    const pid_t child = InChild(
        [](int in, int out) {
            QV_LOGIN_LOCK lock = QV_NO_LOGIN_LOCK;
            const char answer = QvAcquireLoginLock("CROSS", &lock) == QV_LOGIN_LOCK_HELD ? 'H' : 'E';
            if (write(out, &answer, 1) != 1)
                return 3;
            ReadByte(in); // the parent's go: end without releasing
            return 0;
        },
        toChild, fromChild);
    ASSERT_GT(child, 0);
    ASSERT_EQ('H', ReadByte(fromChild));

    QV_LOGIN_LOCK lock = QV_NO_LOGIN_LOCK;
    EXPECT_EQ(QV_LOGIN_LOCK_BUSY, QvAcquireLoginLock("CROSS", &lock));

    ASSERT_EQ(1, write(toChild, "x", 1));
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    close(toChild);
    close(fromChild);

    EXPECT_EQ(QV_LOGIN_LOCK_HELD, QvAcquireLoginLock("CROSS", &lock));
    QvReleaseLoginLock(lock);
}

TEST(LoginLock, FolderIsPrivateToTheUser)
{
    QV_LOGIN_LOCK lock = QV_NO_LOGIN_LOCK;
    ASSERT_EQ(QV_LOGIN_LOCK_HELD, QvAcquireLoginLock("MODE", &lock));
    char folder[512];
    ASSERT_GT(QvLoginLockFolder(folder, sizeof(folder)), 0);
    struct stat info
    {
    };
    ASSERT_EQ(0, stat(folder, &info));
    EXPECT_EQ(0u, info.st_mode & 077u);
    QvReleaseLoginLock(lock);
}

#include "LibraryCallWaiter.h"

#include "QtTestApplication.h"

#include "qvplatform/win_kernel.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>

// An abandoned call that blocks in a socket wait (here: on its thread's
// cancel event, as the client library's waits do) ends as soon as it is
// joined, not after the library's minute; its late step runs in full, with
// no cancel event of its own.
TEST(LibraryCallWaiter, JoiningAnAbandonedCallCancelsItsWaitButNotItsLateStep)
{
    EnsureTestApplication();
    TResponsiveCallWaiter waiter;
    std::atomic<DWORD> waited{WAIT_FAILED};
    std::atomic<bool> lateRan{false};
    std::atomic<bool> lateHadCancelEvent{true};
    QTimer::singleShot(50, [&] { waiter.Abandon(); });
    const bool returned = waiter.Wait(
        [&] {
            const HANDLE cancel = QvGetThreadCancelEvent();
            waited = cancel != nullptr ? WaitForSingleObject(cancel, 60000) : WAIT_FAILED;
        },
        [&] {
            lateHadCancelEvent = QvGetThreadCancelEvent() != nullptr;
            lateRan = true;
        });
    EXPECT_FALSE(returned);
    EXPECT_TRUE(AbandonedLibraryCallsPending());

    QElapsedTimer joining;
    joining.start();
    JoinAbandonedLibraryCalls();
    EXPECT_LT(joining.elapsed(), 10000);
    EXPECT_EQ(waited.load(), WAIT_OBJECT_0);
    EXPECT_TRUE(lateRan.load());
    EXPECT_FALSE(lateHadCancelEvent.load());
    EXPECT_FALSE(AbandonedLibraryCallsPending());
}

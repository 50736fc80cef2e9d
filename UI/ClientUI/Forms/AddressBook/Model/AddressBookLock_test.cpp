// The address-book lock between threads: the user-interface thread and a
// worker, with a window of the user-interface thread that the worker sends
// to while it holds the lock.

#include "AddressBook.h"

#include "testing/AddressBookTestSupport.h"

#include "qvplatform/win_kernel.h"
#include "qvplatform/win_messages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace
{
// Generous: the machine may be loaded; a deadlock shows as the send's
// time-out, never as a hung test.
constexpr UINT SendTimeoutMs = 60000;
constexpr auto StepTimeout = std::chrono::seconds(60);

std::atomic<DWORD> HandledOnThread{0};

LRESULT LockTestWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_USER + 1)
    {
        HandledOnThread = GetCurrentThreadId();
        return 42;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

class TAddressBookLockTest : public TAddressBookModelTest
{
protected:
    void SetUp() override
    {
        TAddressBookModelTest::SetUp();
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = &LockTestWindowProc;
        windowClass.lpszClassName = "TAddressBookLockTestWindow";
        RegisterClassA(&windowClass);
        FWindow = CreateWindowExA(0, windowClass.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  nullptr, nullptr);
        ASSERT_NE(FWindow, nullptr);
        HandledOnThread = 0;
    }
    void TearDown() override
    {
        DestroyWindow(FWindow);
        UnregisterClassA("TAddressBookLockTestWindow", nullptr);
        TAddressBookModelTest::TearDown();
    }
    HWND FWindow = nullptr;
};
} // namespace

TEST_F(TAddressBookLockTest, AWorkerSendingToAWindowWhileHoldingTheLockDoesNotDeadlockTheWindowThread)
{
    std::promise<void> held;
    std::atomic<bool> sent{false};
    std::atomic<LRESULT> answer{0};
    std::thread worker([&] {
        ASSERT_TRUE(LockAddressBook());
        held.set_value();
        // Give the window thread time to start waiting for the lock; the
        // send must get through however the two meet.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        DWORD_PTR result = 0;
        sent = SendMessageTimeoutA(FWindow, WM_USER + 1, 0, 0, SMTO_NORMAL, SendTimeoutMs, &result) != 0;
        answer = static_cast<LRESULT>(result);
        EXPECT_TRUE(UnlockAddressBook());
    });
    ASSERT_EQ(held.get_future().wait_for(StepTimeout), std::future_status::ready);
    EXPECT_FALSE(TryLockAddressBook());
    ASSERT_TRUE(LockAddressBook());
    EXPECT_TRUE(sent);
    EXPECT_EQ(answer, 42);
    EXPECT_EQ(HandledOnThread, GetCurrentThreadId());
    EXPECT_TRUE(UnlockAddressBook());
    worker.join();
}

TEST_F(TAddressBookLockTest, TheOwnerReentersWhileOthersOnlyFailToTry)
{
    std::promise<void> held;
    std::promise<void> tried;
    std::thread worker([&] {
        ASSERT_TRUE(LockAddressBook());
        EXPECT_TRUE(TryLockAddressBook()); // re-entry
        EXPECT_TRUE(LockAddressBook());
        held.set_value();
        tried.get_future().wait_for(StepTimeout);
        // Released as often as taken.
        EXPECT_TRUE(UnlockAddressBook());
        EXPECT_TRUE(UnlockAddressBook());
        EXPECT_TRUE(UnlockAddressBook());
        EXPECT_FALSE(UnlockAddressBook()); // not held any more
    });
    ASSERT_EQ(held.get_future().wait_for(StepTimeout), std::future_status::ready);
    EXPECT_FALSE(TryLockAddressBook());
    tried.set_value();
    worker.join();
    // Free again once the worker let go of it.
    WaitForAddressBook();
    EXPECT_TRUE(TryLockAddressBook());
    EXPECT_TRUE(UnlockAddressBook());
}

TEST_F(TAddressBookLockTest, WaitingForTheAddressBookReturnsOnceAWorkerReleasesIt)
{
    std::promise<void> held;
    std::promise<void> release;
    std::thread worker([&] {
        TAddressBookLockGuard lock;
        ASSERT_TRUE(lock.Taken());
        held.set_value();
        release.get_future().wait_for(StepTimeout);
    });
    ASSERT_EQ(held.get_future().wait_for(StepTimeout), std::future_status::ready);
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        release.set_value();
    });
    WaitForAddressBook();
    EXPECT_TRUE(TryLockAddressBook());
    EXPECT_TRUE(UnlockAddressBook());
    releaser.join();
    worker.join();
}

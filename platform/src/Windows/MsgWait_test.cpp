#include "testing/MessageTestSupport.h"

#include "qvplatform/win32.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
constexpr DWORD k_long_ms = 10000;
// Only for waits that must run out: nothing is expected to arrive.
constexpr DWORD k_short_ms = 30;

struct Event
{
    Event() : handle(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
    ~Event() { CloseHandle(handle); }
    HANDLE handle;
};

void drop_posted_messages()
{
    MSG msg{};
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
    {
    }
}
} // namespace

TEST(MsgWaitForMultipleObjects, APostFromAnotherThreadEndsTheWait)
{
    Event event;
    drop_posted_messages(); // also gives this thread its queue
    const DWORD me = GetCurrentThreadId();
    std::thread poster([me] { PostThreadMessageA(me, WM_USER, 1, 2); });
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event.handle, FALSE, k_long_ms, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
    poster.join();
    MSG msg{};
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER);
}

TEST(MsgWaitForMultipleObjects, ASignalledObjectWinsOverWaitingInput)
{
    Event first, second;
    drop_posted_messages();
    ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), WM_USER, 0, 0));
    SetEvent(second.handle);
    const HANDLE handles[] = {first.handle, second.handle};
    EXPECT_EQ(MsgWaitForMultipleObjects(2, handles, FALSE, k_long_ms, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
    ResetEvent(second.handle);
    EXPECT_EQ(MsgWaitForMultipleObjects(2, handles, FALSE, k_long_ms, QS_ALLINPUT), WAIT_OBJECT_0 + 2)
        << "input already waiting counts";
    drop_posted_messages();
}

TEST(MsgWaitForMultipleObjects, AnObjectSignalledFromAnotherThreadEndsTheWait)
{
    Event event;
    drop_posted_messages();
    std::thread setter([&] { SetEvent(event.handle); });
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event.handle, FALSE, k_long_ms, QS_ALLINPUT), WAIT_OBJECT_0);
    setter.join();
}

TEST(MsgWaitForMultipleObjects, OnlyTheKindsOfTheMaskWake)
{
    Event event;
    drop_posted_messages();
    ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), WM_USER, 0, 0));
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event.handle, FALSE, k_short_ms, QS_SENDMESSAGE), WAIT_TIMEOUT);
    drop_posted_messages();

    // A message sent from another thread wakes a QS_SENDMESSAGE wait; the
    // next PeekMessageA handles it and the sender gets its answer.
    const std::string class_name = qvtest::register_handler_class();
    qvtest::Handler handler = [](HWND, UINT message, WPARAM, LPARAM) -> LRESULT {
        return message == WM_USER + 5 ? 55 : 0;
    };
    HWND window = qvtest::create_handler_window(class_name, &handler);
    ASSERT_NE(window, nullptr);
    LRESULT answer = 0;
    std::thread sender([&] { answer = SendMessageA(window, WM_USER + 5, 0, 0); });
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, k_long_ms, QS_SENDMESSAGE), WAIT_OBJECT_0);
    MSG msg{};
    PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
    sender.join();
    EXPECT_EQ(answer, 55);
    DestroyWindow(window);
}

TEST(MsgWaitForMultipleObjects, ADueTimerWakesATimerWait)
{
    drop_posted_messages();
    const UINT_PTR timer = SetTimer(nullptr, 0, USER_TIMER_MINIMUM, nullptr);
    ASSERT_NE(timer, 0u);
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, k_long_ms, QS_TIMER), WAIT_OBJECT_0);
    MSG msg{};
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_TIMER);
    KillTimer(nullptr, timer);
}

TEST(MsgWaitForMultipleObjects, TimesOutAndRejectsWhatItDoesNotOffer)
{
    Event event;
    drop_posted_messages();
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event.handle, FALSE, k_short_ms, QS_ALLINPUT), WAIT_TIMEOUT);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event.handle, TRUE, 0, QS_ALLINPUT), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    HANDLE many[MAXIMUM_WAIT_OBJECTS] = {};
    EXPECT_EQ(MsgWaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, many, FALSE, 0, QS_ALLINPUT), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

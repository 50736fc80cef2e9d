#include "SendMessage2Main.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "testing/ClientDLL_Test_Support.h"
#include "QVUILibU.h"
#include "qvplatform/win_kernel.h"
#include "qvplatform/win_messages.h"

using clientdll_test::Output_Recorder;
using clientdll_test::Running_Library;

namespace
{

constexpr UINT connection_restored = 0x844D;
constexpr UINT stop_receiver = WM_APP + 1;

struct Main_Received
{
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD thread_id;
};

// A receiver window on a thread of its own, served by that thread's
// message loop, as the client program's receiver is served by its GUI
// thread.
class Main_Receiver_Thread final
{
public:
    Main_Receiver_Thread()
    {
        thread_ = std::thread([this] { run(); });
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait_for(lock, std::chrono::seconds(10),
                        [this] { return window_ != nullptr || failed_; });
    }
    ~Main_Receiver_Thread()
    {
        if (window_)
            PostMessageA(window_, stop_receiver, 0, 0);
        thread_.join();
    }

    HWND window() const { return window_; }
    DWORD thread_id() const { return thread_id_; }

    // Waits (bounded) until count messages have arrived.
    std::vector<Main_Received> wait_for(size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait_for(lock, std::chrono::seconds(10), [&] { return received_.size() >= count; });
        return received_;
    }

private:
    static LRESULT procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        Main_Receiver_Thread* self =
            reinterpret_cast<Main_Receiver_Thread*>(GetWindowLongPtrA(window, GWLP_USERDATA));
        if (self && message == stop_receiver)
        {
            DestroyWindow(window);
            PostQuitMessage(0);
            return 0;
        }
        if (self && message >= WM_APP)
        {
            std::lock_guard<std::mutex> lock(self->mutex_);
            self->received_.push_back({message, wParam, lParam, GetCurrentThreadId()});
            self->ready_.notify_all();
            return 0;
        }
        return DefWindowProcA(window, message, wParam, lParam);
    }

    void run()
    {
        WNDCLASSA window_class{};
        window_class.lpfnWndProc = &Main_Receiver_Thread::procedure;
        window_class.lpszClassName = "TDLLMessageReceiverTest";
        RegisterClassA(&window_class);
        const HWND window = CreateWindowExA(0, "TDLLMessageReceiverTest", "", WS_OVERLAPPED, 0, 0,
                                            0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        if (window)
            SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        {
            std::lock_guard<std::mutex> lock(mutex_);
            thread_id_ = GetCurrentThreadId();
            window_ = window;
            failed_ = window == nullptr;
            ready_.notify_all();
        }
        if (!window)
            return;
        MSG msg;
        while (GetMessageA(&msg, nullptr, 0, 0) > 0)
            DispatchMessageA(&msg);
        UnregisterClassA("TDLLMessageReceiverTest", nullptr);
    }

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable ready_;
    HWND window_ = nullptr;
    bool failed_ = false;
    DWORD thread_id_ = 0;
    std::vector<Main_Received> received_;
};

using SendMessage2MainTest = Running_Library;

} // namespace

TEST_F(SendMessage2MainTest, PostsToTheReceiverOnItsOwnThread)
{
    Main_Receiver_Thread receiver;
    ASSERT_NE(receiver.window(), nullptr);
    UDLL_SetMessageReceiver(receiver.window());

    std::vector<Main_Received> sent;
    std::thread worker(
        [&]
        {
            EXPECT_TRUE(SendMessage2Main(connection_restored, 7, 3));
            EXPECT_TRUE(SendMessage2Main(connection_restored + 1, -1, 0));
        });
    worker.join();

    const std::vector<Main_Received> received = receiver.wait_for(2);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].message, connection_restored);
    EXPECT_EQ(received[0].wParam, 3u);
    EXPECT_EQ(received[0].lParam, 7);
    EXPECT_EQ(received[0].thread_id, receiver.thread_id());
    EXPECT_EQ(received[1].message, connection_restored + 1);
    EXPECT_EQ(received[1].lParam, -1);
    UDLL_SetMessageReceiver(nullptr);
}

TEST_F(SendMessage2MainTest, FailedPostIsReportedOnTheDebuggerOutput)
{
    Output_Recorder recorder;
    UDLL_SetMessageReceiver(nullptr);
    EXPECT_FALSE(SendMessage2Main(connection_restored, 0, 0));
    EXPECT_EQ(recorder.lines(), std::vector<std::string>{"SendMessage2Main: PostMessage failed"});
}

TEST_F(SendMessage2MainTest, PostToAReceiverThatIsGoneFails)
{
    HWND gone = nullptr;
    {
        Main_Receiver_Thread receiver;
        ASSERT_NE(receiver.window(), nullptr);
        gone = receiver.window();
    }
    UDLL_SetMessageReceiver(gone);
    Output_Recorder recorder;
    EXPECT_FALSE(SendMessage2Main(connection_restored, 0, 0));
    EXPECT_GE(recorder.find("SendMessage2Main: PostMessage failed"), 0);
    UDLL_SetMessageReceiver(nullptr);
}

#pragma once

// Shared by the window and message tests: windows whose messages go to a
// std::function, and a window living on a thread of its own.

#include "PlatformTestSupport.h"

#include "qvplatform/win_kernel.h"
#include "qvplatform/win_messages.h"

#include <atomic>
#include <functional>
#include <future>
#include <string>
#include <thread>

namespace qvtest
{

using Handler = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;

// Finds its Handler through the window's user data, which WM_CREATE sets
// from the creation parameter.
inline LRESULT handler_procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CREATE)
    {
        auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* handler = reinterpret_cast<Handler*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (handler != nullptr && *handler)
        return (*handler)(window, message, wParam, lParam);
    return DefWindowProcA(window, message, wParam, lParam);
}

// A class name no other test uses, registered with handler_procedure.
inline std::string register_handler_class()
{
    static std::atomic<int> counter{0};
    std::string name = "QvTestWindow" + std::to_string(++counter);
    WNDCLASSA window_class{};
    window_class.lpfnWndProc = handler_procedure;
    window_class.lpszClassName = name.c_str();
    RegisterClassA(&window_class);
    return name;
}

// On the calling thread; the handler must outlive the window.
inline HWND create_handler_window(const std::string& class_name, Handler* handler, HWND parent = nullptr,
                                  DWORD style = 0, const char* caption = "")
{
    return CreateWindowExA(0, class_name.c_str(), caption, style, 0, 0, 0, 0, parent, nullptr, nullptr, handler);
}

// Runs the thread's message loop until GetMessageA answers 0 or -1.
inline void pump_messages()
{
    MSG msg{};
    while (GetMessageA(&msg, nullptr, 0, 0) > 0)
    {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

// A window created on a thread of its own, which then runs body (by
// default its message loop) and destroys the window if it still exists.
class WindowThread
{
public:
    using Body = std::function<void(HWND)>;

    explicit WindowThread(Handler handler, Body body = [](HWND) { pump_messages(); })
        : handler_(std::move(handler))
    {
        std::promise<HWND> created;
        std::future<HWND> window = created.get_future();
        thread_ = std::thread([this, body = std::move(body), &created] {
            const std::string class_name = register_handler_class();
            thread_id_ = GetCurrentThreadId();
            HWND window = create_handler_window(class_name, &handler_);
            created.set_value(window);
            body(window);
            if (IsWindow(window))
                DestroyWindow(window);
        });
        window_ = window.get();
    }

    // Ends a message loop still running and waits for the thread.
    ~WindowThread() { join(); }

    void join()
    {
        if (!thread_.joinable())
            return;
        PostThreadMessageA(thread_id_, WM_QUIT, 0, 0);
        thread_.join();
    }

    HWND window() const { return window_; }
    DWORD thread_id() const { return thread_id_; }

private:
    Handler handler_;
    std::thread thread_;
    HWND window_ = nullptr;
    DWORD thread_id_ = 0;
};

} // namespace qvtest

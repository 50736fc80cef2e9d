// Windows served by another event loop.

#include "qvplatform/QvWindowHost.h"

#include "MessageQueue.h"
#include "WindowRegistry.h"

#include "qvplatform/win_kernel.h"

#include <algorithm>

using namespace qvwindow;

namespace
{
// Window lock held: the window of the calling thread, or null with the
// last error set.
std::shared_ptr<WindowRecord> own_window(HWND handle, const std::shared_ptr<MessageQueue>& me)
{
    std::shared_ptr<WindowRecord> window = find_window_or_fail(handle);
    if (window == nullptr)
        return nullptr;
    if (window->queue != me)
    {
        SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
        return nullptr;
    }
    return window;
}

bool has_waiting(const MessageQueue& queue, HWND handle)
{
    return !queue.sent.empty() ||
           std::any_of(queue.posted.begin(), queue.posted.end(), [&](const MSG& msg) { return msg.hwnd == handle; });
}
} // namespace

BOOL QvSetWindowHost(HWND handle, QvWindowHost* host)
{
    std::shared_ptr<MessageQueue> me = current_queue();
    std::unique_lock<std::mutex> lock(window_lock());
    std::shared_ptr<WindowRecord> window = own_window(handle, me);
    if (window == nullptr)
        return FALSE;
    if (window->host == host)
        return TRUE;
    window->host = nullptr;
    WindowRegistry::instance().host_idle().wait(lock, [&] { return window->host_calls == 0; });
    window->host = host;
    window->host_told = false;
    if (host != nullptr && has_waiting(*me, handle))
    {
        window->host_told = true;
        ++window->host_calls;
        tell_host(lock, window, host);
    }
    return TRUE;
}

int QvDrainWindowMessages(HWND handle)
{
    std::shared_ptr<MessageQueue> me = current_queue();
    std::unique_lock<std::mutex> lock(window_lock());
    std::shared_ptr<WindowRecord> window = own_window(handle, me);
    if (window == nullptr)
        return -1;
    // Cleared first: whatever is queued from now on tells the host again.
    window->host_told = false;
    while (handle_one_sent(lock, *me))
    {
    }
    const auto waiting = static_cast<size_t>(
        std::count_if(me->posted.begin(), me->posted.end(), [&](const MSG& msg) { return msg.hwnd == handle; }));
    int delivered = 0;
    while (static_cast<size_t>(delivered) < waiting && WindowRegistry::instance().find(handle) == window)
    {
        auto it = std::find_if(me->posted.begin(), me->posted.end(), [&](const MSG& msg) { return msg.hwnd == handle; });
        if (it == me->posted.end())
            break; // taken meanwhile by a loop of this thread
        const MSG msg = *it;
        me->posted.erase(it);
        lock.unlock();
        DispatchMessageA(&msg);
        lock.lock();
        ++delivered;
        while (handle_one_sent(lock, *me))
        {
        }
    }
    return delivered;
}

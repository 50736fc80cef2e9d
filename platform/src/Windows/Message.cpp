// Posting, sending, the thread message loop and timers.

#include "qvplatform/win_messages.h"

#include "MessageQueue.h"
#include "RemoteWindows.h"
#include "WindowRegistry.h"

#include "qvplatform/win_kernel.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

using namespace qvwindow;

namespace
{
const HWND k_thread_messages_only = reinterpret_cast<HWND>(static_cast<intptr_t>(-1));

MSG make_msg(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    MSG msg{};
    msg.hwnd = window;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = GetTickCount();
    return msg;
}

// Window lock held throughout.
class Filter
{
public:
    Filter(HWND window, UINT first, UINT last) : window_(window), first_(first), last_(last) {}

    // False when the filter names a window that is gone.
    bool valid() const
    {
        return window_ == nullptr || window_ == k_thread_messages_only ||
               WindowRegistry::instance().find(window_) != nullptr;
    }

    bool takes_window(HWND window) const
    {
        if (window_ == nullptr)
            return true;
        if (window_ == k_thread_messages_only)
            return window == nullptr;
        return window != nullptr && WindowRegistry::instance().is_within(window, window_);
    }

    bool takes(const MSG& msg) const
    {
        if (!takes_window(msg.hwnd))
            return false;
        return (first_ == 0 && last_ == 0) || (msg.message >= first_ && msg.message <= last_);
    }

private:
    HWND window_;
    UINT first_;
    UINT last_;
};

// Window lock held. The next posted message, quit request or due timer
// the filter takes; next_due is set to the earliest time a timer the filter
// takes falls due.
bool take_message(MessageQueue& queue, const Filter& filter, bool remove, MSG* out,
                  std::optional<Clock::time_point>& next_due)
{
    next_due.reset();
    for (auto it = queue.posted.begin(); it != queue.posted.end(); ++it)
    {
        if (!filter.takes(*it))
            continue;
        *out = *it;
        if (remove)
            queue.posted.erase(it);
        return true;
    }
    if (queue.quit_requested)
    {
        *out = make_msg(nullptr, WM_QUIT, static_cast<WPARAM>(static_cast<intptr_t>(queue.quit_code)), 0);
        if (remove)
            queue.quit_requested = false;
        return true;
    }
    const Clock::time_point now = Clock::now();
    Timer* due = nullptr;
    for (auto& timer : queue.timers)
    {
        MSG tick = make_msg(timer.window, WM_TIMER, timer.id, reinterpret_cast<LPARAM>(timer.procedure));
        if (!filter.takes(tick))
            continue;
        if (timer.due <= now && (due == nullptr || timer.due < due->due))
            due = &timer;
        if (!next_due || timer.due < *next_due)
            next_due = timer.due;
    }
    if (due == nullptr)
        return false;
    *out = make_msg(due->window, WM_TIMER, due->id, reinterpret_cast<LPARAM>(due->procedure));
    if (remove)
        due->due = now + std::chrono::milliseconds(due->elapse_ms);
    return true;
}

// The common part of SendMessageA and SendMessageTimeoutA. False with the
// last error set when the message was not answered.
bool send_message(HWND handle, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, DWORD timeout_ms,
                  LRESULT* result)
{
    *result = 0;
    if (is_remote_handle(handle))
    {
        std::optional<RemoteWindow> remote = find_remote_or_fail(handle);
        if (!remote)
            return false;
        return send_remote(*remote, message, wParam, lParam, flags, timeout_ms, result);
    }
    std::shared_ptr<MessageQueue> me = current_queue();
    std::unique_lock<std::mutex> lock(window_lock());
    std::shared_ptr<WindowRecord> window = find_window_or_fail(handle);
    if (window == nullptr)
        return false;
    if (window->queue == me)
    {
        lock.unlock();
        *result = call_procedure(handle, message, wParam, lParam);
        return true;
    }

    auto sent = std::make_shared<SentMessage>();
    sent->window = handle;
    sent->message = message;
    sent->wParam = wParam;
    sent->lParam = lParam;
    sent->sender = me;
    QvWindowHost* host = nullptr;
    if (!queue_send(window, sent, &host))
        return false;
    if (host != nullptr)
        tell_host(lock, window, host);

    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;)
    {
        if (sent->state == SentMessage::State::answered)
        {
            *result = sent->result;
            return true;
        }
        if (sent->state == SentMessage::State::failed)
        {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
        if ((flags & SMTO_BLOCK) == 0 && handle_one_sent(lock, *me))
            continue;
        if (timeout_ms == INFINITE)
        {
            me->wake.wait(lock);
            continue;
        }
        if (Clock::now() >= deadline)
        {
            // A message still queued is skipped by its window's thread; one
            // being handled runs on and its result is dropped.
            sent->state = SentMessage::State::withdrawn;
            SetLastError(ERROR_TIMEOUT);
            return false;
        }
        me->wake.wait_until(lock, deadline);
    }
}
} // namespace

BOOL PostMessageA(HWND handle, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (is_remote_handle(handle))
    {
        std::optional<RemoteWindow> remote = find_remote_or_fail(handle);
        if (!remote)
            return FALSE;
        return post_remote(*remote, message, wParam, lParam) ? TRUE : FALSE;
    }
    std::unique_lock<std::mutex> lock(window_lock());
    std::shared_ptr<WindowRecord> window = find_window_or_fail(handle);
    if (window == nullptr)
        return FALSE;
    QvWindowHost* host = nullptr;
    if (!queue_post(window, make_msg(handle, message, wParam, lParam), &host))
        return FALSE;
    if (host != nullptr)
        tell_host(lock, window, host);
    return TRUE;
}

BOOL PostThreadMessageA(DWORD thread_id, UINT message, WPARAM wParam, LPARAM lParam)
{
    std::lock_guard<std::mutex> guard(window_lock());
    std::shared_ptr<MessageQueue> queue = queue_of_thread(thread_id);
    if (queue == nullptr)
    {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    if (queue->posted.size() >= MessageQueue::k_post_limit)
    {
        SetLastError(ERROR_NOT_ENOUGH_QUOTA);
        return FALSE;
    }
    queue->posted.push_back(make_msg(nullptr, message, wParam, lParam));
    queue->notify();
    return TRUE;
}

void PostQuitMessage(int exit_code)
{
    std::shared_ptr<MessageQueue> me = current_queue();
    std::lock_guard<std::mutex> guard(window_lock());
    me->quit_requested = true;
    me->quit_code = exit_code;
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    send_message(window, message, wParam, lParam, SMTO_NORMAL, INFINITE, &result);
    return result;
}

LRESULT SendMessageTimeoutA(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT flags,
                            UINT timeout_ms, PDWORD_PTR result)
{
    LRESULT answer = 0;
    // INFINITE is a time-out value like any other here.
    const DWORD timeout = timeout_ms == INFINITE ? INFINITE - 1 : timeout_ms;
    const bool ok = send_message(window, message, wParam, lParam, flags, timeout, &answer);
    if (result != nullptr)
        *result = ok ? static_cast<DWORD_PTR>(answer) : 0;
    return ok ? 1 : 0;
}

UINT QvBroadcastMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    std::vector<HWND> windows;
    {
        std::lock_guard<std::mutex> guard(window_lock());
        for (const auto& window : WindowRegistry::instance().top_level())
            windows.push_back(window->handle);
    }
    UINT reached = 0;
    for (HWND window : windows)
    {
        LRESULT ignored = 0;
        if (send_message(window, message, wParam, lParam, SMTO_NORMAL, INFINITE, &ignored))
            ++reached;
    }
    return reached;
}

BOOL GetMessageA(LPMSG msg, HWND window, UINT first, UINT last)
{
    if (msg == nullptr)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    std::shared_ptr<MessageQueue> me = current_queue();
    std::unique_lock<std::mutex> lock(window_lock());
    const Filter filter(window, first, last);
    for (;;)
    {
        if (!filter.valid())
        {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return -1;
        }
        if (handle_one_sent(lock, *me))
            continue;
        std::optional<Clock::time_point> next_due;
        if (take_message(*me, filter, true, msg, next_due))
            return msg->message == WM_QUIT ? 0 : 1;
        if (next_due)
            me->wake.wait_until(lock, *next_due);
        else
            me->wake.wait(lock);
    }
}

BOOL PeekMessageA(LPMSG msg, HWND window, UINT first, UINT last, UINT remove)
{
    std::shared_ptr<MessageQueue> me = current_queue();
    std::unique_lock<std::mutex> lock(window_lock());
    while (handle_one_sent(lock, *me))
    {
    }
    const UINT kinds = remove & 0xFFFF0000u;
    if (kinds != 0 && (kinds & PM_QS_POSTMESSAGE) == 0)
        return FALSE;
    const Filter filter(window, first, last);
    if (msg == nullptr || !filter.valid())
    {
        SetLastError(msg == nullptr ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    std::optional<Clock::time_point> next_due;
    return take_message(*me, filter, (remove & PM_REMOVE) != 0, msg, next_due) ? TRUE : FALSE;
}

namespace
{
// Window lock held. Whether the queue holds input of the wake mask's kinds;
// next_due is set to when the earliest timer falls due, if timers count.
bool input_waiting(const MessageQueue& queue, DWORD wake_mask, std::optional<Clock::time_point>& next_due)
{
    next_due.reset();
    if ((wake_mask & (QS_POSTMESSAGE | QS_ALLPOSTMESSAGE)) != 0 && (!queue.posted.empty() || queue.quit_requested))
        return true;
    if ((wake_mask & QS_SENDMESSAGE) != 0 &&
        std::any_of(queue.sent.begin(), queue.sent.end(),
                    [](const auto& sent) { return sent->state == SentMessage::State::queued; }))
        return true;
    if ((wake_mask & QS_TIMER) != 0)
    {
        const Clock::time_point now = Clock::now();
        for (const Timer& timer : queue.timers)
        {
            if (timer.due <= now)
                return true;
            if (!next_due || timer.due < *next_due)
                next_due = timer.due;
        }
    }
    return false;
}

void drain_wake_fd(int fd)
{
    uint64_t value = 0;
    [[maybe_unused]] const ssize_t n = read(fd, &value, sizeof(value));
}
} // namespace

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD timeout_ms,
                                DWORD wake_mask)
{
    if (wait_all)
    {
        SetLastError(ERROR_NOT_SUPPORTED);
        return WAIT_FAILED;
    }
    if (count >= MAXIMUM_WAIT_OBJECTS || (count > 0 && handles == nullptr))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::shared_ptr<MessageQueue> me = current_queue();
    const bool infinite = timeout_ms == INFINITE;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(infinite ? 0 : timeout_ms);
    int wake_fd = -1;
    {
        std::lock_guard<std::mutex> guard(window_lock());
        wake_fd = me->arm_wake_fd();
    }
    if (wake_fd < 0)
    {
        SetLastError(ERROR_TOO_MANY_OPEN_FILES);
        return WAIT_FAILED;
    }
    auto finish = [&](DWORD result) {
        std::lock_guard<std::mutex> guard(window_lock());
        me->disarm_wake_fd();
        return result;
    };
    for (;;)
    {
        std::optional<Clock::time_point> next_due;
        bool waiting = false;
        {
            std::lock_guard<std::mutex> guard(window_lock());
            // The descriptor is read only by this thread; anything queued
            // from now on makes it readable again.
            drain_wake_fd(wake_fd);
            waiting = input_waiting(*me, wake_mask, next_due);
        }
        if (waiting)
        {
            // Still look once, without blocking: a signalled object wins.
            // (The kernel lock is never taken under the window lock.)
            const DWORD result = QvWaitForFdOrObjects(wake_fd, POLLIN, count, handles, 0);
            return finish(result == WAIT_TIMEOUT ? WAIT_OBJECT_0 + count : result);
        }
        // Sleep until the deadline, or until the next timer when timers
        // count; whatever comes first is then re-checked above.
        std::optional<Clock::time_point> until;
        if (!infinite)
            until = deadline;
        if (next_due && (!until || *next_due < *until))
            until = next_due;
        DWORD slice = INFINITE;
        if (until)
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*until - Clock::now());
            slice = static_cast<DWORD>(std::clamp<long long>(left.count() + 1, 0, INFINITE - 1));
        }
        const DWORD result = QvWaitForFdOrObjects(wake_fd, POLLIN, count, handles, slice);
        if (result == WAIT_OBJECT_0 + count)
            continue; // something was queued: is it of the kinds wanted?
        if (result != WAIT_TIMEOUT)
            return finish(result);
        if (!infinite && Clock::now() >= deadline)
        {
            std::lock_guard<std::mutex> guard(window_lock());
            std::optional<Clock::time_point> ignored;
            const bool waiting = input_waiting(*me, wake_mask, ignored);
            me->disarm_wake_fd();
            return waiting ? WAIT_OBJECT_0 + count : WAIT_TIMEOUT;
        }
    }
}

LRESULT DispatchMessageA(const MSG* msg)
{
    if (msg == nullptr)
        return 0;
    std::shared_ptr<MessageQueue> me = current_queue();
    if (msg->message == WM_TIMER && msg->lParam != 0)
    {
        // Only a procedure of one of this thread's timers is called: a
        // WM_TIMER posted by hand carries no code address to jump to.
        auto procedure = reinterpret_cast<TIMERPROC>(msg->lParam);
        bool known = false;
        {
            std::lock_guard<std::mutex> guard(window_lock());
            known = std::any_of(me->timers.begin(), me->timers.end(),
                                [&](const Timer& timer) { return timer.procedure == procedure; });
        }
        if (known)
            procedure(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
        return 0;
    }
    if (msg->hwnd == nullptr)
        return 0;
    {
        std::lock_guard<std::mutex> guard(window_lock());
        std::shared_ptr<WindowRecord> window = find_window_or_fail(msg->hwnd);
        if (window == nullptr)
            return 0;
        if (window->queue != me)
        {
            SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
            return 0;
        }
    }
    return call_procedure(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL TranslateMessage(const MSG*)
{
    return FALSE;
}

UINT_PTR SetTimer(HWND handle, UINT_PTR id, UINT elapse_ms, TIMERPROC procedure)
{
    std::shared_ptr<MessageQueue> me = current_queue();
    std::lock_guard<std::mutex> guard(window_lock());
    if (handle != nullptr)
    {
        std::shared_ptr<WindowRecord> window = find_window_or_fail(handle);
        if (window == nullptr)
            return 0;
        if (window->queue != me)
        {
            SetLastError(ERROR_ACCESS_DENIED);
            return 0;
        }
    }
    else
    {
        auto taken = [&](UINT_PTR candidate) {
            return std::any_of(me->timers.begin(), me->timers.end(), [&](const Timer& timer) {
                return timer.window == nullptr && timer.id == candidate;
            });
        };
        if (id == 0 || !taken(id))
        {
            do
                id = ++me->next_thread_timer == 0 ? ++me->next_thread_timer : me->next_thread_timer;
            while (taken(id));
        }
    }
    const UINT elapse = std::clamp<UINT>(elapse_ms, USER_TIMER_MINIMUM, 0x7FFFFFFFu);
    Timer timer{handle, id, elapse, procedure, Clock::now() + std::chrono::milliseconds(elapse)};
    auto it = std::find_if(me->timers.begin(), me->timers.end(),
                           [&](const Timer& t) { return t.window == handle && t.id == id; });
    if (it != me->timers.end())
        *it = timer;
    else
        me->timers.push_back(timer);
    return handle != nullptr && id == 0 ? 1 : id;
}

BOOL KillTimer(HWND handle, UINT_PTR id)
{
    std::shared_ptr<MessageQueue> queue;
    if (handle == nullptr)
        queue = current_queue();
    std::lock_guard<std::mutex> guard(window_lock());
    if (handle != nullptr)
    {
        std::shared_ptr<WindowRecord> window = find_window_or_fail(handle);
        if (window == nullptr)
            return FALSE;
        queue = window->queue;
    }
    auto it = std::find_if(queue->timers.begin(), queue->timers.end(),
                           [&](const Timer& t) { return t.window == handle && t.id == id; });
    if (it == queue->timers.end())
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    queue->timers.erase(it);
    return TRUE;
}

#include "MessageQueue.h"

#include "WindowChannel.h"
#include "WindowPublisher.h"

#include "qvplatform/win_kernel.h"

#include <errno.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <unordered_map>

namespace qvwindow
{

namespace
{
// Queues of living threads by thread id. Never destroyed.
std::unordered_map<DWORD, std::shared_ptr<MessageQueue>>& thread_queues()
{
    static auto* queues = new std::unordered_map<DWORD, std::shared_ptr<MessageQueue>>;
    return *queues;
}

// Ends the thread's queue when the thread ends: its windows are discarded
// (their procedures are not called any more: the thread is gone), senders
// still waiting on them fail and queued thread messages are dropped.
struct QueueOfThisThread
{
    std::shared_ptr<MessageQueue> queue;

    ~QueueOfThisThread()
    {
        if (queue == nullptr)
            return;
        std::vector<DiscardedMessage> discarded;
        {
            std::unique_lock<std::mutex> lock(window_lock());
            for (const auto& window : WindowRegistry::instance().of_queue(queue.get()))
                discard_window(lock, window, discarded);
            queue->ended = true;
            for (const auto& sent : queue->sent)
            {
                if (sent->state == SentMessage::State::queued)
                    sent->state = SentMessage::State::failed;
                notify_sender(*sent);
            }
            queue->sent.clear();
            queue->posted.clear();
            queue->timers.clear();
            auto& queues = thread_queues();
            auto it = queues.find(queue->thread_id());
            if (it != queues.end() && it->second == queue)
                queues.erase(it);
        }
        run_discard_hooks(discarded);
        publish_windows();
    }
};

thread_local QueueOfThisThread t_queue;
} // namespace

MessageQueue::~MessageQueue()
{
    if (wake_fd_ >= 0)
        close(wake_fd_);
}

void MessageQueue::notify()
{
    wake.notify_all();
    if (wake_fd_ >= 0 && wake_fd_users_ > 0)
    {
        const uint64_t one = 1;
        // Only fails when the counter is near overflow: already readable.
        [[maybe_unused]] const ssize_t n = ::write(wake_fd_, &one, sizeof(one));
    }
}

int MessageQueue::arm_wake_fd()
{
    if (wake_fd_ < 0)
        wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd_ >= 0)
        ++wake_fd_users_;
    return wake_fd_;
}

void MessageQueue::disarm_wake_fd()
{
    if (wake_fd_users_ > 0)
        --wake_fd_users_;
}

void notify_sender(SentMessage& sent)
{
    if (sent.reply_fd >= 0 && sent.state != SentMessage::State::queued && sent.state != SentMessage::State::running)
    {
        const bool answered = sent.state == SentMessage::State::answered;
        const WireReply reply{k_wire_magic, answered ? 0u : static_cast<uint32_t>(ERROR_INVALID_WINDOW_HANDLE),
                              answered ? sent.result : 0};
        // 16 bytes on a fresh connection always fit its buffer.
        [[maybe_unused]] const ssize_t n = send(sent.reply_fd, &reply, sizeof(reply), MSG_NOSIGNAL | MSG_DONTWAIT);
        sent.reply_fd = -1;
    }
    sent.sender->notify();
}

std::shared_ptr<MessageQueue> current_queue()
{
    if (t_queue.queue == nullptr)
    {
        auto queue = std::make_shared<MessageQueue>(GetCurrentThreadId());
        std::lock_guard<std::mutex> guard(window_lock());
        // A thread id is reused only after its thread ended, and the ended
        // thread's entry went with it; replacing is still the safe answer.
        thread_queues()[queue->thread_id()] = queue;
        t_queue.queue = std::move(queue);
    }
    return t_queue.queue;
}

std::shared_ptr<MessageQueue> queue_of_thread(DWORD thread_id)
{
    auto& queues = thread_queues();
    auto it = queues.find(thread_id);
    if (it == queues.end() || it->second->ended)
        return nullptr;
    return it->second;
}

bool handle_one_sent(std::unique_lock<std::mutex>& lock, MessageQueue& queue)
{
    while (!queue.sent.empty())
    {
        std::shared_ptr<SentMessage> sent = std::move(queue.sent.front());
        queue.sent.pop_front();
        if (sent->state != SentMessage::State::queued)
            continue; // withdrawn by a sender that timed out
        sent->state = SentMessage::State::running;
        lock.unlock();
        LRESULT result = 0;
        try
        {
            result = call_procedure(sent->window, sent->message, sent->wParam, sent->lParam);
        }
        catch (...)
        {
            // The exception goes to this thread's caller; the sender must
            // not wait for ever: it gets 0.
            lock.lock();
            if (sent->state == SentMessage::State::running)
                sent->state = SentMessage::State::answered;
            notify_sender(*sent);
            throw;
        }
        lock.lock();
        if (sent->state == SentMessage::State::running)
        {
            sent->result = result;
            sent->state = SentMessage::State::answered;
        }
        notify_sender(*sent);
        return true;
    }
    return false;
}

namespace
{
QvWindowHost* claim_host_call(WindowRecord& window)
{
    if (window.host == nullptr || window.host_told)
        return nullptr;
    window.host_told = true;
    ++window.host_calls;
    return window.host;
}
} // namespace

bool queue_post(const std::shared_ptr<WindowRecord>& window, const MSG& msg, QvWindowHost** host_to_tell)
{
    *host_to_tell = nullptr;
    MessageQueue& queue = *window->queue;
    if (queue.ended)
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    if (queue.posted.size() >= MessageQueue::k_post_limit)
    {
        SetLastError(ERROR_NOT_ENOUGH_QUOTA);
        return false;
    }
    queue.posted.push_back(msg);
    queue.notify();
    *host_to_tell = claim_host_call(*window);
    return true;
}

bool queue_send(const std::shared_ptr<WindowRecord>& window, const std::shared_ptr<SentMessage>& sent,
                QvWindowHost** host_to_tell)
{
    *host_to_tell = nullptr;
    MessageQueue& queue = *window->queue;
    if (queue.ended)
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    queue.sent.push_back(sent);
    queue.notify();
    *host_to_tell = claim_host_call(*window);
    return true;
}

void tell_host(std::unique_lock<std::mutex>& lock, const std::shared_ptr<WindowRecord>& window,
               QvWindowHost* host)
{
    const HWND handle = window->handle;
    lock.unlock();
    host->message_waiting(handle);
    lock.lock();
    if (--window->host_calls == 0)
        WindowRegistry::instance().host_idle().notify_all();
}

void discard_window(std::unique_lock<std::mutex>& lock, const std::shared_ptr<WindowRecord>& window,
                    std::vector<DiscardedMessage>& discarded)
{
    WindowRegistry& registry = WindowRegistry::instance();
    if (registry.find(window->handle) != window)
        return;
    registry.remove(*window);
    if (window->window_class != nullptr)
        --window->window_class->windows;

    const HWND handle = window->handle;
    MessageQueue& queue = *window->queue;
    for (auto it = queue.posted.begin(); it != queue.posted.end();)
    {
        if (it->hwnd != handle)
        {
            ++it;
            continue;
        }
        if (window->discard_hook != nullptr)
            discarded.push_back(DiscardedMessage{window->discard_hook, window->discard_context, *it});
        it = queue.posted.erase(it);
    }
    for (auto it = queue.sent.begin(); it != queue.sent.end();)
    {
        if ((*it)->window != handle)
        {
            ++it;
            continue;
        }
        if ((*it)->state == SentMessage::State::queued)
            (*it)->state = SentMessage::State::failed;
        notify_sender(**it);
        it = queue.sent.erase(it);
    }
    std::erase_if(queue.timers, [&](const Timer& timer) { return timer.window == handle; });

    // No new call can start (the window is out of the registry); wait for
    // those in progress so the host may be destroyed once we return.
    window->host = nullptr;
    registry.host_idle().wait(lock, [&] { return window->host_calls == 0; });
}

void run_discard_hooks(const std::vector<DiscardedMessage>& discarded)
{
    for (const auto& entry : discarded)
        entry.hook(entry.msg.hwnd, entry.msg.message, entry.msg.wParam, entry.msg.lParam, entry.context);
}

LRESULT call_procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    WNDPROC procedure = nullptr;
    {
        std::lock_guard<std::mutex> guard(window_lock());
        auto record = WindowRegistry::instance().find(window);
        if (record == nullptr)
            return 0;
        procedure = record->procedure;
    }
    return procedure != nullptr ? procedure(window, message, wParam, lParam) : 0;
}

} // namespace qvwindow

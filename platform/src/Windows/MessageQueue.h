#pragma once

// Private: the message queue of one thread, and the delivery steps that the
// message calls, DestroyWindow and host drains share.
//
// Every field is under the window lock (WindowRegistry.h). A thread reaches
// its own queue through current_queue(); other threads find it through the
// window's record or, for thread messages, queue_of_thread().

#include "WindowRegistry.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace qvwindow
{

using Clock = std::chrono::steady_clock;

class MessageQueue;

// A message sent from another thread, shared by the sender (who waits for
// it) and the window's queue.
struct SentMessage
{
    enum class State
    {
        queued,
        running,
        answered,
        failed,    // the window went away before it was handled
        withdrawn, // the sender stopped waiting before it was handled
    };

    HWND window = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    LRESULT result = 0;
    State state = State::queued;
    // Woken when the state leaves queued/running.
    std::shared_ptr<MessageQueue> sender;
    // For a send from another process: the connection its answer is
    // written to, by whoever ends the message (so the answer leaves even
    // when the window's process exits right after); -1 once written or
    // when the requester gave up. The listener owns the descriptor.
    int reply_fd = -1;
};

// Window lock held: tells the sender that the message has left
// queued/running (and answers a requester of another process).
void notify_sender(SentMessage& sent);

struct Timer
{
    HWND window = nullptr; // 0 for a thread timer
    UINT_PTR id = 0;
    UINT elapse_ms = 0;
    TIMERPROC procedure = nullptr;
    Clock::time_point due;
};

// A posted message taken out of a destroyed window's queue, for its hook.
struct DiscardedMessage
{
    QV_DISCARD_HOOK hook;
    void* context;
    MSG msg;
};

class MessageQueue final
{
public:
    // The most posted messages a queue holds.
    static constexpr size_t k_post_limit = 10000;

    explicit MessageQueue(DWORD thread_id) : thread_id_(thread_id) {}
    ~MessageQueue();
    MessageQueue(const MessageQueue&) = delete;
    MessageQueue& operator=(const MessageQueue&) = delete;

    DWORD thread_id() const { return thread_id_; }

    // Window lock held for everything below.
    std::deque<MSG> posted;
    std::deque<std::shared_ptr<SentMessage>> sent;
    bool quit_requested = false;
    int quit_code = 0;
    std::vector<Timer> timers;
    UINT_PTR next_thread_timer = 0;
    bool ended = false; // the thread has ended; nothing more is queued
    // The owning thread waits here for anything to arrive, a sender for
    // its answer.
    std::condition_variable wake;

    // Window lock held. Wakes whoever waits for this queue: on `wake`, or
    // in poll() on the wake descriptor while it is armed.
    void notify();
    // Window lock held. An eventfd that notify() writes to for as long as
    // it is armed (MsgWaitForMultipleObjects, a send to another process,
    // the socket listener); -1 when none can be made. Arming counts, so
    // nested waits of one thread each arm and disarm once.
    int arm_wake_fd();
    void disarm_wake_fd();

private:
    const DWORD thread_id_;
    int wake_fd_ = -1;
    int wake_fd_users_ = 0;
};

// The calling thread's queue, made on its first use. Window lock NOT held.
std::shared_ptr<MessageQueue> current_queue();

// Window lock held: the queue of a living thread that has one, or null.
std::shared_ptr<MessageQueue> queue_of_thread(DWORD thread_id);

// Window lock held (released while the procedure runs): handles the oldest
// message sent to the queue, which must be the calling thread's. False when
// there was none.
bool handle_one_sent(std::unique_lock<std::mutex>& lock, MessageQueue& queue);

// Window lock held: queues a post for the window and returns the host to
// tell, if any (its host_calls is then counted up: call tell_host).
// False with the last error set when the window's queue is full or gone.
bool queue_post(const std::shared_ptr<WindowRecord>& window, const MSG& msg, QvWindowHost** host_to_tell);
// The same for a message sent from another thread.
bool queue_send(const std::shared_ptr<WindowRecord>& window, const std::shared_ptr<SentMessage>& sent,
                QvWindowHost** host_to_tell);
// Window lock held on entry and exit, released during the call.
void tell_host(std::unique_lock<std::mutex>& lock, const std::shared_ptr<WindowRecord>& window,
               QvWindowHost* host);

// Window lock held: takes the window out of the registry and its queue,
// fails waiting senders, drops its timers and waits until its host is no
// longer being called. The posted messages go to discarded, for the hooks
// to be called once the lock is released.
void discard_window(std::unique_lock<std::mutex>& lock, const std::shared_ptr<WindowRecord>& window,
                    std::vector<DiscardedMessage>& discarded);
// Window lock NOT held.
void run_discard_hooks(const std::vector<DiscardedMessage>& discarded);

// No lock held: calls the window procedure (0 for a window that is gone).
LRESULT call_procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

} // namespace qvwindow

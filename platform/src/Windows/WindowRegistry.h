#pragma once

// Private: the process's windows and window classes.
//
// Locking: one process-wide window lock guards the registry, every window
// record, every thread message queue (MessageQueue.h) and every sent
// message. Window procedures, hosts and discard hooks are always called
// with it released. It is independent of the kernel lock: neither is taken
// while the other is held.

#include "qvplatform/QvWindowHost.h"
#include "qvplatform/win_messages.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace qvwindow
{

class MessageQueue;

// Never destroyed, so threads that end during process exit can still take it.
std::mutex& window_lock();

struct WindowClass
{
    std::string name;
    WNDPROC procedure = nullptr;
    HINSTANCE instance = nullptr;
    ATOM atom = 0;
    int windows = 0; // alive windows of the class
};

// Every field under the window lock.
struct WindowRecord
{
    HWND handle = nullptr;
    uint64_t sequence = 0; // creation order
    std::shared_ptr<WindowClass> window_class;
    std::string caption;
    WNDPROC procedure = nullptr;
    HINSTANCE instance = nullptr;
    LONG_PTR user_data = 0;
    // The parent of a child, the owner of a top-level window, or 0.
    HWND parent = nullptr;
    bool child = false;
    bool message_only = false;
    // The queue of the thread that owns the window.
    std::shared_ptr<MessageQueue> queue;

    QV_DISCARD_HOOK discard_hook = nullptr;
    void* discard_context = nullptr;

    QvWindowHost* host = nullptr;
    bool host_told = false; // told since the last drain
    int host_calls = 0;     // calls of message_waiting in progress

    bool destroying = false; // DestroyWindow has begun

    bool top_level() const { return !child && !message_only; }
};

class WindowRegistry final
{
public:
    static WindowRegistry& instance();

    // All of these need the window lock held.

    // Gives the record its handle and sequence; false when every handle
    // value is taken.
    bool add(const std::shared_ptr<WindowRecord>& window);
    // Null for 0, an unknown or a destroyed handle.
    std::shared_ptr<WindowRecord> find(HWND handle) const;
    void remove(const WindowRecord& window);

    // Snapshots in creation order.
    std::vector<std::shared_ptr<WindowRecord>> top_level() const;
    std::vector<std::shared_ptr<WindowRecord>> owned_by(HWND parent) const;
    std::vector<std::shared_ptr<WindowRecord>> of_queue(const MessageQueue* queue) const;

    // window is ancestor itself, or a child / owned window below it.
    bool is_within(HWND window, HWND ancestor) const;

    // Class names compare without regard to case.
    std::shared_ptr<WindowClass> find_class(const std::string& name) const;
    ATOM add_class(const std::shared_ptr<WindowClass>& window_class);
    void remove_class(const std::string& name);

    // Moves whenever the set of top-level windows or one of their captions
    // changes, so the published list (WindowPublisher.h) knows it is due.
    uint64_t publication_generation() const { return publication_generation_; }
    void publication_changed() { ++publication_generation_; }

    // Notified whenever a window's host_calls drops to 0.
    std::condition_variable& host_idle() { return host_idle_; }

private:
    WindowRegistry() = default;

    std::unordered_map<uint32_t, std::shared_ptr<WindowRecord>> by_handle_;
    std::map<uint64_t, std::shared_ptr<WindowRecord>> by_sequence_;
    std::map<std::string, std::shared_ptr<WindowClass>> classes_; // key: lower-case name
    uint32_t next_handle_ = 0;
    uint64_t next_sequence_ = 0;
    uint64_t publication_generation_ = 0;
    ATOM next_atom_ = 0xC000;
    std::condition_variable host_idle_;
};

// Window lock held: the window of handle, or null with the last error
// ERROR_INVALID_WINDOW_HANDLE.
std::shared_ptr<WindowRecord> find_window_or_fail(HWND handle);

// Window class names compare without regard to case (ASCII).
bool same_class_name(const std::string& a, const std::string& b);

// The handle's value as the registry keys it; 0 for values that are never
// handles of this process's windows.
uint32_t handle_value(HWND handle);

// Handles of this process's windows are even values from 0x00010002 to
// 0x7FFFFFFE; those standing for windows of other processes
// (RemoteWindows.h) are even values from 0x80000002 to 0xFFFFFFFC. Both
// stay below 2^32 - 1, because some callers carry them in 32 bits.
constexpr uint32_t k_first_local_handle = 0x00010002u;
constexpr uint32_t k_last_local_handle = 0x7FFFFFFEu;
constexpr uint32_t k_first_remote_handle = 0x80000002u;
constexpr uint32_t k_last_remote_handle = 0xFFFFFFFCu;

} // namespace qvwindow

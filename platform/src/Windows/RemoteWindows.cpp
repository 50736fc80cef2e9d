#include "RemoteWindows.h"

#include "WindowChannel.h"
#include "WindowRegistry.h"

#include "qvplatform/win_kernel.h"

#include <map>
#include <mutex>
#include <set>
#include <tuple>
#include <unordered_map>

namespace qvwindow
{

namespace
{
// A post or a bring-forward request is answered as soon as the owner's
// listener has queued or carried it out.
constexpr DWORD k_request_timeout_ms = 5000;

struct RemoteKey
{
    int32_t pid;
    uint64_t start_time;
    uint32_t handle;

    bool operator<(const RemoteKey& other) const
    {
        return std::tie(pid, start_time, handle) < std::tie(other.pid, other.start_time, other.handle);
    }
};

// This process's handles for other processes' windows.
class RemoteHandleTable
{
public:
    HWND handle_of(const RemoteKey& key)
    {
        std::lock_guard<std::mutex> guard(lock_);
        auto it = by_key_.find(key);
        if (it != by_key_.end())
            return to_handle(it->second);
        for (uint64_t tries = 0; tries < (k_last_remote_handle - k_first_remote_handle) / 2 + 1; ++tries)
        {
            if (next_ < k_first_remote_handle || next_ > k_last_remote_handle - 2)
                next_ = k_first_remote_handle;
            else
                next_ += 2;
            if (by_value_.count(next_) == 0)
            {
                by_key_.emplace(key, next_);
                by_value_.emplace(next_, key);
                return to_handle(next_);
            }
        }
        return nullptr;
    }

    std::optional<RemoteKey> key_of(HWND handle) const
    {
        std::lock_guard<std::mutex> guard(lock_);
        auto it = by_value_.find(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle)));
        if (it == by_value_.end())
            return std::nullopt;
        return it->second;
    }

    // Forgets the windows of every process not in living.
    void keep_only(const std::set<std::pair<int32_t, uint64_t>>& living)
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (auto it = by_key_.begin(); it != by_key_.end();)
        {
            if (living.count({it->first.pid, it->first.start_time}) != 0)
            {
                ++it;
                continue;
            }
            by_value_.erase(it->second);
            it = by_key_.erase(it);
        }
    }

private:
    static HWND to_handle(uint32_t value) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(value)); }

    mutable std::mutex lock_;
    std::map<RemoteKey, uint32_t> by_key_;
    std::unordered_map<uint32_t, RemoteKey> by_value_;
    uint32_t next_ = 0;
};

RemoteHandleTable& handles()
{
    static auto* table = new RemoteHandleTable;
    return *table;
}

RemoteWindow make_remote(HWND handle, const ProcessWindows& process, const PublishedWindow& window)
{
    RemoteWindow remote;
    remote.handle = handle;
    remote.pid = process.pid;
    remote.start_time = process.start_time;
    remote.executable = process.executable;
    remote.window = window;
    return remote;
}

bool request(const RemoteWindow& window, RequestKind kind, UINT message, WPARAM wParam, LPARAM lParam,
             int show_command, UINT flags, DWORD timeout_ms, LRESULT* result)
{
    const WindowDirectory* directory = WindowDirectory::process();
    if (directory == nullptr)
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    const WireRequest wire{k_wire_magic, static_cast<uint32_t>(kind), window.window.handle, message, wParam,
                           lParam,       show_command,                0};
    return request_remote(directory->socket_path(window.pid, window.start_time), window.pid, wire, flags, timeout_ms,
                          result);
}
} // namespace

bool is_remote_handle(HWND handle)
{
    const auto value = reinterpret_cast<uintptr_t>(handle);
    return value >= k_first_remote_handle && value <= k_last_remote_handle;
}

std::vector<RemoteWindow> remote_windows()
{
    std::vector<RemoteWindow> result;
    const WindowDirectory* directory = WindowDirectory::process();
    if (directory == nullptr)
        return result;
    std::set<std::pair<int32_t, uint64_t>> living;
    for (const ProcessWindows& process : directory->read_others())
    {
        living.insert({process.pid, process.start_time});
        for (const PublishedWindow& window : process.windows)
        {
            const HWND handle = handles().handle_of(RemoteKey{process.pid, process.start_time, window.handle});
            if (handle != nullptr)
                result.push_back(make_remote(handle, process, window));
        }
    }
    handles().keep_only(living);
    return result;
}

std::optional<RemoteWindow> find_remote(HWND handle)
{
    if (!is_remote_handle(handle))
        return std::nullopt;
    std::optional<RemoteKey> key = handles().key_of(handle);
    const WindowDirectory* directory = WindowDirectory::process();
    if (!key || directory == nullptr)
        return std::nullopt;
    std::optional<ProcessWindows> process = directory->read(key->pid, key->start_time);
    if (!process)
        return std::nullopt;
    for (const PublishedWindow& window : process->windows)
        if (window.handle == key->handle)
            return make_remote(handle, *process, window);
    return std::nullopt;
}

std::optional<RemoteWindow> find_remote_or_fail(HWND handle)
{
    std::optional<RemoteWindow> remote = find_remote(handle);
    if (!remote)
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return remote;
}

bool post_remote(const RemoteWindow& window, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT ignored = 0;
    return request(window, RequestKind::post, message, wParam, lParam, 0, SMTO_BLOCK, k_request_timeout_ms,
                   &ignored);
}

bool send_remote(const RemoteWindow& window, UINT message, WPARAM wParam, LPARAM lParam, UINT flags,
                 DWORD timeout_ms, LRESULT* result)
{
    return request(window, RequestKind::send, message, wParam, lParam, 0, flags, timeout_ms, result);
}

bool bring_forward_remote(const RemoteWindow& window, int show_command)
{
    LRESULT ignored = 0;
    return request(window, RequestKind::bring_forward, 0, 0, 0, show_command, SMTO_BLOCK, k_request_timeout_ms,
                   &ignored);
}

} // namespace qvwindow

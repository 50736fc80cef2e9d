#include "WindowRegistry.h"

#include "qvplatform/win_kernel.h"

#include <algorithm>
#include <cctype>

namespace qvwindow
{

namespace
{
// Handles start above the small values that mean something to the
// callers (HWND_BROADCAST is 0xFFFF).
constexpr uint32_t k_first_handle = k_first_local_handle;
constexpr uint32_t k_last_handle = k_last_local_handle;

std::string lower(const std::string& text)
{
    std::string result = text;
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}
} // namespace

std::mutex& window_lock()
{
    static auto* lock = new std::mutex;
    return *lock;
}

std::shared_ptr<WindowRecord> find_window_or_fail(HWND handle)
{
    std::shared_ptr<WindowRecord> window = WindowRegistry::instance().find(handle);
    if (window == nullptr)
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return window;
}

bool same_class_name(const std::string& a, const std::string& b)
{
    return lower(a) == lower(b);
}

uint32_t handle_value(HWND handle)
{
    const auto value = reinterpret_cast<uintptr_t>(handle);
    if (value < k_first_handle || value > k_last_handle)
        return 0;
    return static_cast<uint32_t>(value);
}

WindowRegistry& WindowRegistry::instance()
{
    static auto* registry = new WindowRegistry;
    return *registry;
}

bool WindowRegistry::add(const std::shared_ptr<WindowRecord>& window)
{
    // Values step by 2 and are not reused until the counter wraps, so a
    // stale handle is found missing instead of reaching a newer window.
    for (uint64_t tries = 0; tries < (k_last_handle - k_first_handle) / 2 + 1; ++tries)
    {
        if (next_handle_ < k_first_handle || next_handle_ > k_last_handle - 2)
            next_handle_ = k_first_handle;
        else
            next_handle_ += 2;
        if (by_handle_.count(next_handle_) == 0)
        {
            window->handle = reinterpret_cast<HWND>(static_cast<uintptr_t>(next_handle_));
            window->sequence = ++next_sequence_;
            by_handle_.emplace(next_handle_, window);
            by_sequence_.emplace(window->sequence, window);
            if (window->top_level())
                ++publication_generation_;
            return true;
        }
    }
    return false;
}

std::shared_ptr<WindowRecord> WindowRegistry::find(HWND handle) const
{
    auto it = by_handle_.find(handle_value(handle));
    return it == by_handle_.end() ? nullptr : it->second;
}

void WindowRegistry::remove(const WindowRecord& window)
{
    if (by_handle_.erase(handle_value(window.handle)) != 0 && window.top_level())
        ++publication_generation_;
    by_sequence_.erase(window.sequence);
}

std::vector<std::shared_ptr<WindowRecord>> WindowRegistry::top_level() const
{
    std::vector<std::shared_ptr<WindowRecord>> result;
    for (const auto& [sequence, window] : by_sequence_)
        if (window->top_level())
            result.push_back(window);
    return result;
}

std::vector<std::shared_ptr<WindowRecord>> WindowRegistry::owned_by(HWND parent) const
{
    std::vector<std::shared_ptr<WindowRecord>> result;
    for (const auto& [sequence, window] : by_sequence_)
        if (window->parent == parent)
            result.push_back(window);
    return result;
}

std::vector<std::shared_ptr<WindowRecord>> WindowRegistry::of_queue(const MessageQueue* queue) const
{
    std::vector<std::shared_ptr<WindowRecord>> result;
    for (const auto& [sequence, window] : by_sequence_)
        if (window->queue.get() == queue)
            result.push_back(window);
    return result;
}

bool WindowRegistry::is_within(HWND window, HWND ancestor) const
{
    // Parents always exist before their children, so the chain ends.
    for (auto record = find(window); record != nullptr; record = find(record->parent))
        if (record->handle == ancestor)
            return true;
    return false;
}

std::shared_ptr<WindowClass> WindowRegistry::find_class(const std::string& name) const
{
    auto it = classes_.find(lower(name));
    return it == classes_.end() ? nullptr : it->second;
}

ATOM WindowRegistry::add_class(const std::shared_ptr<WindowClass>& window_class)
{
    if (next_atom_ == 0xFFFF)
        next_atom_ = 0xC000;
    window_class->atom = next_atom_++;
    classes_.emplace(lower(window_class->name), window_class);
    return window_class->atom;
}

void WindowRegistry::remove_class(const std::string& name)
{
    classes_.erase(lower(name));
}

} // namespace qvwindow

// Window classes, windows, their attributes and their enumeration.

#include "qvplatform/win_messages.h"

#include "MessageQueue.h"
#include "RemoteWindows.h"
#include "WindowPublisher.h"
#include "WindowRegistry.h"

#include "qvplatform/win_kernel.h"

#include <cstring>

using namespace qvwindow;

namespace
{
constexpr size_t k_class_name_limit = 255;

// Another process's window can be looked at here but not changed.
template <typename T> T refuse_remote(T failure)
{
    SetLastError(ERROR_ACCESS_DENIED);
    return failure;
}

int copy_text(const std::string& text, LPSTR buffer, int size)
{
    if (buffer == nullptr || size <= 0)
        return 0;
    const size_t count = std::min(text.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, text.data(), count);
    buffer[count] = '\0';
    return static_cast<int>(count);
}

// Window lock held: discards the window and, first, everything below it,
// without calling any procedure.
void discard_tree(std::unique_lock<std::mutex>& lock, const std::shared_ptr<WindowRecord>& window,
                  std::vector<DiscardedMessage>& discarded)
{
    for (const auto& below : WindowRegistry::instance().owned_by(window->handle))
        discard_tree(lock, below, discarded);
    discard_window(lock, window, discarded);
}

// No lock held; the window is the calling thread's and marked destroying.
void destroy_tree(const std::shared_ptr<WindowRecord>& window, const std::shared_ptr<MessageQueue>& me,
                  std::vector<DiscardedMessage>& discarded)
{
    call_procedure(window->handle, WM_DESTROY, 0, 0);
    std::vector<std::shared_ptr<WindowRecord>> below;
    {
        std::unique_lock<std::mutex> lock(window_lock());
        for (const auto& candidate : WindowRegistry::instance().owned_by(window->handle))
        {
            if (candidate->destroying)
                continue;
            if (candidate->queue == me)
            {
                candidate->destroying = true;
                below.push_back(candidate);
            }
            else
            {
                // Another thread's window cannot be called from here; it
                // goes silently, as when its own thread ends.
                discard_tree(lock, candidate, discarded);
            }
        }
    }
    for (const auto& candidate : below)
        destroy_tree(candidate, me, discarded);
    call_procedure(window->handle, WM_NCDESTROY, 0, 0);
    std::unique_lock<std::mutex> lock(window_lock());
    discard_window(lock, window, discarded);
}
} // namespace

ATOM RegisterClassA(const WNDCLASSA* window_class)
{
    if (window_class == nullptr || window_class->lpfnWndProc == nullptr || window_class->lpszClassName == nullptr ||
        window_class->lpszClassName[0] == '\0' || std::strlen(window_class->lpszClassName) > k_class_name_limit)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto entry = std::make_shared<WindowClass>();
    entry->name = window_class->lpszClassName;
    entry->procedure = window_class->lpfnWndProc;
    entry->instance = window_class->hInstance;
    std::lock_guard<std::mutex> guard(window_lock());
    WindowRegistry& registry = WindowRegistry::instance();
    if (registry.find_class(entry->name) != nullptr)
    {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    return registry.add_class(entry);
}

BOOL UnregisterClassA(LPCSTR class_name, HINSTANCE)
{
    if (class_name == nullptr)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(window_lock());
    WindowRegistry& registry = WindowRegistry::instance();
    std::shared_ptr<WindowClass> entry = registry.find_class(class_name);
    if (entry == nullptr)
    {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    if (entry->windows > 0)
    {
        SetLastError(ERROR_CLASS_HAS_WINDOWS);
        return FALSE;
    }
    registry.remove_class(class_name);
    return TRUE;
}

HWND CreateWindowExA(DWORD, LPCSTR class_name, LPCSTR window_name, DWORD style, int, int, int, int,
                     HWND parent, HMENU, HINSTANCE instance, LPVOID param)
{
    if (class_name == nullptr)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::shared_ptr<MessageQueue> me = current_queue();
    auto window = std::make_shared<WindowRecord>();
    {
        std::lock_guard<std::mutex> guard(window_lock());
        WindowRegistry& registry = WindowRegistry::instance();
        window->window_class = registry.find_class(class_name);
        if (window->window_class == nullptr)
        {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        window->message_only = parent == HWND_MESSAGE;
        window->parent = window->message_only ? nullptr : parent;
        window->child = (style & WS_CHILD) != 0;
        if (window->child && window->parent == nullptr)
        {
            SetLastError(ERROR_TLW_WITH_WSCHILD);
            return nullptr;
        }
        if (window->parent != nullptr && registry.find(window->parent) == nullptr)
        {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        window->caption = window_name != nullptr ? window_name : "";
        window->procedure = window->window_class->procedure;
        window->instance = instance != nullptr ? instance : window->window_class->instance;
        window->queue = me;
        if (!registry.add(window))
        {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        ++window->window_class->windows;
    }
    CREATESTRUCTA create{param, window->instance, window->parent, style, window_name, class_name};
    if (call_procedure(window->handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1)
    {
        DestroyWindow(window->handle);
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    publish_windows();
    return window->handle;
}

BOOL DestroyWindow(HWND handle)
{
    if (is_remote_handle(handle))
        return refuse_remote(FALSE);
    std::shared_ptr<MessageQueue> me = current_queue();
    std::shared_ptr<WindowRecord> window;
    {
        std::lock_guard<std::mutex> guard(window_lock());
        window = find_window_or_fail(handle);
        if (window == nullptr)
            return FALSE;
        if (window->queue != me)
        {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        // Called again from its own WM_DESTROY: the destruction under way
        // finishes the job.
        if (window->destroying)
            return TRUE;
        window->destroying = true;
    }
    std::vector<DiscardedMessage> discarded;
    destroy_tree(window, me, discarded);
    run_discard_hooks(discarded);
    publish_windows();
    return TRUE;
}

BOOL IsWindow(HWND handle)
{
    if (is_remote_handle(handle))
        return find_remote(handle) ? TRUE : FALSE;
    std::lock_guard<std::mutex> guard(window_lock());
    return WindowRegistry::instance().find(handle) != nullptr ? TRUE : FALSE;
}

DWORD GetWindowThreadProcessId(HWND handle, LPDWORD process_id)
{
    if (is_remote_handle(handle))
    {
        std::optional<RemoteWindow> remote = find_remote_or_fail(handle);
        if (!remote)
            return 0;
        if (process_id != nullptr)
            *process_id = static_cast<DWORD>(remote->pid);
        return remote->window.thread_id;
    }
    std::lock_guard<std::mutex> guard(window_lock());
    std::shared_ptr<WindowRecord> window = find_window_or_fail(handle);
    if (window == nullptr)
        return 0;
    if (process_id != nullptr)
        *process_id = GetCurrentProcessId();
    return window->queue->thread_id();
}

int GetClassNameA(HWND handle, LPSTR buffer, int size)
{
    if (is_remote_handle(handle))
    {
        std::optional<RemoteWindow> remote = find_remote_or_fail(handle);
        if (!remote)
            return 0;
        return copy_text(remote->window.class_name, buffer, size);
    }
    std::lock_guard<std::mutex> guard(window_lock());
    std::shared_ptr<WindowRecord> window = find_window_or_fail(handle);
    if (window == nullptr)
        return 0;
    return copy_text(window->window_class->name, buffer, size);
}

int GetWindowTextA(HWND handle, LPSTR buffer, int size)
{
    if (is_remote_handle(handle))
    {
        std::optional<RemoteWindow> remote = find_remote_or_fail(handle);
        if (!remote)
        {
            if (buffer != nullptr && size > 0)
                buffer[0] = '\0';
            return 0;
        }
        return copy_text(remote->window.caption, buffer, size);
    }
    std::lock_guard<std::mutex> guard(window_lock());
    std::shared_ptr<WindowRecord> window = find_window_or_fail(handle);
    if (window == nullptr)
    {
        if (buffer != nullptr && size > 0)
            buffer[0] = '\0';
        return 0;
    }
    return copy_text(window->caption, buffer, size);
}

BOOL SetWindowTextA(HWND handle, LPCSTR text)
{
    if (is_remote_handle(handle))
        return refuse_remote(FALSE);
    {
        std::lock_guard<std::mutex> guard(window_lock());
        WindowRegistry& registry = WindowRegistry::instance();
        std::shared_ptr<WindowRecord> window = find_window_or_fail(handle);
        if (window == nullptr)
            return FALSE;
        window->caption = text != nullptr ? text : "";
        if (window->top_level())
            registry.publication_changed();
    }
    // Other processes find windows by caption: the published one follows.
    publish_windows();
    return TRUE;
}

LONG_PTR GetWindowLongPtrA(HWND handle, int index)
{
    if (is_remote_handle(handle))
    {
        std::optional<RemoteWindow> remote = find_remote_or_fail(handle);
        if (!remote)
            return 0;
        // The instance is only compared with 0 by those who ask; the
        // other values are addresses in the other process.
        if (index == GWLP_HINSTANCE)
            return static_cast<LONG_PTR>(remote->window.instance);
        return refuse_remote<LONG_PTR>(0);
    }
    std::lock_guard<std::mutex> guard(window_lock());
    std::shared_ptr<WindowRecord> window = find_window_or_fail(handle);
    if (window == nullptr)
        return 0;
    switch (index)
    {
    case GWLP_WNDPROC:
        return reinterpret_cast<LONG_PTR>(window->procedure);
    case GWLP_HINSTANCE:
        return reinterpret_cast<LONG_PTR>(window->instance);
    case GWLP_USERDATA:
        return window->user_data;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
}

LONG_PTR SetWindowLongPtrA(HWND handle, int index, LONG_PTR value)
{
    if (is_remote_handle(handle))
        return refuse_remote<LONG_PTR>(0);
    std::lock_guard<std::mutex> guard(window_lock());
    std::shared_ptr<WindowRecord> window = find_window_or_fail(handle);
    if (window == nullptr)
        return 0;
    // A previous value of 0 is told from a failure by the last error.
    SetLastError(ERROR_SUCCESS);
    LONG_PTR previous = 0;
    switch (index)
    {
    case GWLP_WNDPROC:
        if (value == 0)
        {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        previous = reinterpret_cast<LONG_PTR>(window->procedure);
        window->procedure = reinterpret_cast<WNDPROC>(value);
        return previous;
    case GWLP_HINSTANCE:
        previous = reinterpret_cast<LONG_PTR>(window->instance);
        window->instance = reinterpret_cast<HINSTANCE>(value);
        return previous;
    case GWLP_USERDATA:
        previous = window->user_data;
        window->user_data = value;
        return previous;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM, LPARAM)
{
    if (message == WM_CLOSE)
        DestroyWindow(window);
    return 0;
}

HWND FindWindowA(LPCSTR class_name, LPCSTR window_name)
{
    {
        std::lock_guard<std::mutex> guard(window_lock());
        WindowRegistry& registry = WindowRegistry::instance();
        std::shared_ptr<WindowClass> wanted;
        if (class_name != nullptr)
            wanted = registry.find_class(class_name);
        if (class_name == nullptr || wanted != nullptr)
        {
            for (const auto& window : registry.top_level())
            {
                if (wanted != nullptr && window->window_class != wanted)
                    continue;
                if (window_name != nullptr && window->caption != window_name)
                    continue;
                return window->handle;
            }
        }
    }
    for (const RemoteWindow& remote : remote_windows())
    {
        if (class_name != nullptr && !same_class_name(remote.window.class_name, class_name))
            continue;
        if (window_name != nullptr && remote.window.caption != window_name)
            continue;
        return remote.handle;
    }
    return nullptr;
}

namespace
{
enum class WindowScope
{
    process,
    desktop
};

BOOL enumerate_windows(WNDENUMPROC procedure, LPARAM lParam, WindowScope scope)
{
    if (procedure == nullptr)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<HWND> windows;
    {
        std::lock_guard<std::mutex> guard(window_lock());
        for (const auto& window : WindowRegistry::instance().top_level())
            windows.push_back(window->handle);
    }
    if (scope == WindowScope::desktop)
        for (const RemoteWindow& remote : remote_windows())
            windows.push_back(remote.handle);
    for (HWND window : windows)
    {
        if (!IsWindow(window))
            continue;
        if (!procedure(window, lParam))
            return FALSE;
    }
    return TRUE;
}
} // namespace

BOOL EnumWindows(WNDENUMPROC procedure, LPARAM lParam)
{
    return enumerate_windows(procedure, lParam, WindowScope::desktop);
}

BOOL QvEnumProcessWindows(WNDENUMPROC procedure, LPARAM lParam)
{
    return enumerate_windows(procedure, lParam, WindowScope::process);
}

UINT GetWindowModuleFileNameA(HWND handle, LPSTR buffer, UINT size)
{
    std::string path;
    if (is_remote_handle(handle))
    {
        std::optional<RemoteWindow> remote = find_remote_or_fail(handle);
        if (!remote)
            return 0;
        path = remote->executable;
    }
    else
    {
        if (!IsWindow(handle))
        {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        char own[MAX_PATH * 4];
        const DWORD n = GetModuleFileNameA(nullptr, own, sizeof(own));
        path.assign(own, n);
    }
    const int limit = size > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(size);
    return static_cast<UINT>(copy_text(path, buffer, limit));
}

BOOL QvSetWindowDiscardHook(HWND handle, QV_DISCARD_HOOK hook, void* context)
{
    std::lock_guard<std::mutex> guard(window_lock());
    std::shared_ptr<WindowRecord> window = find_window_or_fail(handle);
    if (window == nullptr)
        return FALSE;
    window->discard_hook = hook;
    window->discard_context = hook != nullptr ? context : nullptr;
    return TRUE;
}

#pragma once

// Private: windows of other processes, as the window calls of this process
// see them (read from the window directory, WindowDirectory.h).
//
// Such a window gets a handle of this process's remote range
// (WindowRegistry.h), made when it is first seen and kept for as long as
// the owning process lives, so the same window always has the same handle
// here and a handle never names two windows. Nothing is cached but the
// handles: every query reads the owner's current list, so a window that is
// gone, renamed or whose process ended is seen as such at once.
//
// Thread rules: any thread; no lock of this layer is held while calling.

#include "WindowDirectory.h"

#include "qvplatform/win_messages.h"

#include <optional>
#include <vector>

namespace qvwindow
{

struct RemoteWindow
{
    HWND handle = nullptr; // this process's handle for it
    int32_t pid = 0;
    uint64_t start_time = 0;
    std::string executable;
    PublishedWindow window;
};

// Whether the value lies in the remote range (it may still name nothing).
bool is_remote_handle(HWND handle);

// The top-level windows of every other living process of the user: by pid,
// each process's in its creation order.
std::vector<RemoteWindow> remote_windows();

// The window a remote handle stands for, when it still exists.
std::optional<RemoteWindow> find_remote(HWND handle);
// The same, with the last error ERROR_INVALID_WINDOW_HANDLE when there is none.
std::optional<RemoteWindow> find_remote_or_fail(HWND handle);

// Posts, sends or hands a bring-forward request to the window's process
// (WindowChannel.h); the last error is set on failure.
bool post_remote(const RemoteWindow& window, UINT message, WPARAM wParam, LPARAM lParam);
bool send_remote(const RemoteWindow& window, UINT message, WPARAM wParam, LPARAM lParam, UINT flags,
                 DWORD timeout_ms, LRESULT* result);
bool bring_forward_remote(const RemoteWindow& window, int show_command);

} // namespace qvwindow

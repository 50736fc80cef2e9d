// Showing and bringing windows forward: requests for the handler of the
// process that owns the window.

#include "qvplatform/win_messages.h"

#include "RemoteWindows.h"
#include "WindowChannel.h"
#include "WindowRegistry.h"

#include "qvplatform/win_kernel.h"

#include <mutex>

using namespace qvwindow;

namespace
{
struct Handler
{
    std::mutex lock;
    QV_BRING_FORWARD_HANDLER procedure = nullptr;
    void* context = nullptr;
};

Handler& handler()
{
    static auto* installed = new Handler;
    return *installed;
}

BOOL request(HWND window, int command)
{
    if (is_remote_handle(window))
    {
        std::optional<RemoteWindow> remote = find_remote_or_fail(window);
        if (!remote)
            return FALSE;
        return bring_forward_remote(*remote, command) ? TRUE : FALSE;
    }
    return carry_out_bring_forward(window, command) ? TRUE : FALSE;
}
} // namespace

namespace qvwindow
{
bool carry_out_bring_forward(HWND window, int show_command)
{
    {
        std::lock_guard<std::mutex> guard(window_lock());
        std::shared_ptr<WindowRecord> record = WindowRegistry::instance().find(window);
        if (record == nullptr || !record->top_level())
        {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
    }
    QV_BRING_FORWARD_HANDLER procedure = nullptr;
    void* context = nullptr;
    {
        std::lock_guard<std::mutex> guard(handler().lock);
        procedure = handler().procedure;
        context = handler().context;
    }
    if (procedure == nullptr)
    {
        SetLastError(ERROR_NOT_SUPPORTED);
        return false;
    }
    procedure(window, show_command, context);
    return true;
}
} // namespace qvwindow

void QvSetBringForwardHandler(QV_BRING_FORWARD_HANDLER procedure, void* context)
{
    std::lock_guard<std::mutex> guard(handler().lock);
    handler().procedure = procedure;
    handler().context = procedure != nullptr ? context : nullptr;
}

BOOL SetForegroundWindow(HWND window)
{
    return request(window, QV_SHOW_FOREGROUND);
}

BOOL ShowWindow(HWND window, int command)
{
    return request(window, command);
}

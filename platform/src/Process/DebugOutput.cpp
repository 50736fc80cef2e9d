// Debugger output, breakpoints and the message-box handler.

#include "qvplatform/win_debug.h"

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <condition_variable>
#include <map>
#include <mutex>

namespace
{
// The sink in use and the calls still running in each sink installed so
// far. Every installation starts a new generation; a call counts itself in
// under the generation it took its sink from, so the setter can wait for
// the calls of the sinks it replaced without waiting for the new one's.
struct SinkState
{
    std::mutex lock;
    std::condition_variable call_ended;
    QV_DEBUG_OUTPUT_SINK sink = nullptr;
    void* context = nullptr;
    bool echo = true;
    unsigned long long generation = 0;
    std::map<unsigned long long, size_t> running; // generation -> calls inside its sink; no zero entries
};

SinkState& sink_state()
{
    static SinkState* state = new SinkState; // lives for the process: used from exit paths
    return *state;
}

struct BoxState
{
    std::mutex lock;
    QV_MESSAGE_BOX_HANDLER handler = nullptr;
    void* context = nullptr;
    QV_WAIT_DIALOG_HANDLER wait_handler = nullptr;
    void* wait_context = nullptr;
};

BoxState& box_state()
{
    static BoxState* state = new BoxState;
    return *state;
}
} // namespace

void OutputDebugStringA(LPCSTR text)
{
    if (text == nullptr)
        return;
    SinkState& s = sink_state();
    QV_DEBUG_OUTPUT_SINK sink;
    void* context;
    bool echo;
    unsigned long long generation;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        sink = s.sink;
        context = s.context;
        echo = s.echo || sink == nullptr;
        generation = s.generation;
        if (sink != nullptr)
            ++s.running[generation];
    }
    if (echo)
    {
        fputs(text, stderr);
        fflush(stderr);
    }
    if (sink == nullptr)
        return;
    struct Count_Out
    {
        SinkState& s;
        unsigned long long generation;
        ~Count_Out()
        {
            std::lock_guard<std::mutex> guard(s.lock);
            auto entry = s.running.find(generation);
            if (--entry->second == 0)
            {
                s.running.erase(entry);
                s.call_ended.notify_all();
            }
        }
    } count_out{s, generation}; // also when the sink throws
    sink(text, context);
}

void QvSetDebugOutputSink(QV_DEBUG_OUTPUT_SINK sink, void* context, BOOL echo_to_stderr)
{
    SinkState& s = sink_state();
    std::unique_lock<std::mutex> guard(s.lock);
    s.sink = sink;
    s.context = context;
    s.echo = echo_to_stderr != FALSE;
    const unsigned long long installed = ++s.generation;
    // Calls that took an earlier sink may still be inside it; its context
    // must stay valid until they are out. Calls of the new sink do not
    // hold the setter up.
    s.call_ended.wait(guard, [&] { return s.running.empty() || s.running.begin()->first >= installed; });
}

BOOL IsDebuggerPresent(void)
{
    FILE* f = fopen("/proc/self/status", "r");
    if (f == nullptr)
        return FALSE;
    char line[256];
    BOOL traced = FALSE;
    while (fgets(line, sizeof(line), f) != nullptr)
    {
        if (strncmp(line, "TracerPid:", 10) == 0)
        {
            traced = atoi(line + 10) != 0;
            break;
        }
    }
    fclose(f);
    return traced;
}

void DebugBreak(void)
{
    // With no debugger attached a breakpoint ends the process, as an
    // unhandled breakpoint exception does on the original.
    if (IsDebuggerPresent())
        raise(SIGTRAP);
    else
        abort();
}

int QvDefaultMessageBoxAnswer(UINT type)
{
    const UINT buttons = type & MB_TYPEMASK;
    const UINT def = (type & MB_DEFMASK) >> 8; // 0, 1 or 2
    switch (buttons)
    {
    case MB_OK:
        return IDOK;
    case MB_OKCANCEL:
        return def == 1 ? IDCANCEL : IDOK;
    case MB_ABORTRETRYIGNORE:
        return IDIGNORE;
    case MB_YESNOCANCEL:
        return def == 1 ? IDNO : (def == 2 ? IDCANCEL : IDYES);
    case MB_YESNO:
        return def == 1 ? IDNO : IDYES;
    case MB_RETRYCANCEL:
        return def == 1 ? IDCANCEL : IDRETRY;
    default:
        return IDOK;
    }
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type)
{
    BoxState& s = box_state();
    QV_MESSAGE_BOX_HANDLER handler;
    void* context;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        handler = s.handler;
        context = s.context;
    }
    if (handler != nullptr)
        return handler(owner, text ? text : "", caption ? caption : "", type, context);
    fprintf(stderr, "[%s] %s\n", caption ? caption : "", text ? text : "");
    fflush(stderr);
    return QvDefaultMessageBoxAnswer(type);
}

QV_MESSAGE_BOX_HANDLER QvSetMessageBoxHandler(QV_MESSAGE_BOX_HANDLER handler, void* context)
{
    BoxState& s = box_state();
    std::lock_guard<std::mutex> guard(s.lock);
    QV_MESSAGE_BOX_HANDLER previous = s.handler;
    s.handler = handler;
    s.context = context;
    return previous;
}

QV_WAIT_DIALOG_HANDLER QvSetWaitDialogHandler(QV_WAIT_DIALOG_HANDLER handler, void* context)
{
    BoxState& s = box_state();
    std::lock_guard<std::mutex> guard(s.lock);
    QV_WAIT_DIALOG_HANDLER previous = s.wait_handler;
    s.wait_handler = handler;
    s.wait_context = context;
    return previous;
}

int QvWaitDialog(const QV_WAIT_DIALOG* dialog)
{
    if (dialog == nullptr)
        return IDCANCEL;
    BoxState& s = box_state();
    QV_WAIT_DIALOG_HANDLER handler;
    void* context;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        handler = s.wait_handler;
        context = s.wait_context;
    }
    if (handler != nullptr)
        return handler(dialog, context);
    fprintf(stderr, "[%s] %s\n", dialog->caption ? dialog->caption : "", dialog->text ? dialog->text : "");
    fflush(stderr);
    return IDCANCEL;
}

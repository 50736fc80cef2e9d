/*
 * Turns a failed assertion into a text, lets an optional callback append to it, and shows the
 * result in a message box whose button decides whether the process ends, the caller is told to
 * break, or execution goes on. The flags, the main thread's id and the callback are state shared
 * by all threads through relaxed atomics. Texts are built in fixed stack buffers and cut when they
 * do not fit.
 */
#include "ESL_Assert.h"

#include <stdlib.h>
#include <string.h>

#include "ESL_OS.h"
#include "ESL_Vformatter.h"
#include "qvplatform/win32.h"

namespace
{

// Set by the library's owner at start-up and shut-down; read by any thread.
// Relaxed atomics keep those reads well-defined without a lock.
ESL_UINT32 debug_flags_;
ESL_UINT32 main_thread_id_;
ESL_Diagnostic_Callback diagnostic_callback_;

constexpr size_t report_size = 2048;
constexpr UINT assertion_box_type = MB_ABORTRETRYIGNORE | MB_ICONHAND | MB_TASKMODAL; // 0x2012

int show_assertion_box(const char* text)
{
    return MessageBoxA(nullptr, text, "Debug subsystem", assertion_box_type);
}

unsigned assertion_box_thread(void* text)
{
    return static_cast<unsigned>(show_assertion_box(static_cast<const char*>(text)));
}

// On the main thread the box runs on a thread of its own, so that the main
// thread's message handling does not take part in the modal loop; the
// caller waits for the answer.
int ask_user(const char* text)
{
    const ESL_UINT32 flags = __atomic_load_n(&debug_flags_, __ATOMIC_RELAXED);
    if ((flags & 1) != 0 && ESL_OS::current_thread_id() == __atomic_load_n(&main_thread_id_, __ATOMIC_RELAXED))
    {
        unsigned thread_id = 0;
        const uintptr_t thread =
            _beginthreadex(nullptr, 0, assertion_box_thread, const_cast<char*>(text), 0, &thread_id);
        // When the helper thread cannot be created, control falls through and the box is shown on
        // the calling thread after all.
        if (thread != 0)
        {
            const HANDLE handle = reinterpret_cast<HANDLE>(thread);
            // The exit code is the pressed button only once the thread has ended; read earlier it
            // would be STILL_ACTIVE.
            WaitForSingleObject(handle, INFINITE);
            DWORD button = 0;
            GetExitCodeThread(handle, &button);
            CloseHandle(handle);
            return static_cast<int>(button);
        }
    }
    return show_assertion_box(text);
}

} // namespace

bool ESL_Assertion_Failed(const char* file, int line, const char* condition)
{
    char text[report_size];
    ESL_snprintf(text, sizeof(text), "Assertion failed:\nfile '%s'\nline %d\nCondition: '%s'", file, line,
                 condition);
    const ESL_Diagnostic_Callback callback = __atomic_load_n(&diagnostic_callback_, __ATOMIC_RELAXED);
    if (callback != nullptr)
    {
        const size_t length = strlen(text);
        callback(text + length, static_cast<ESL_UINT32>(sizeof(text) - length));
        text[sizeof(text) - 1] = 0;
    }

    switch (ask_user(text))
    {
    case IDABORT:
        abort();
    case IDRETRY:
        return true;
    default:
        return false;
    }
}

void ESL_Debug_Break()
{
    DebugBreak();
}

void ESL_Memory_Check_Failed(const char* file, int line, const char* condition)
{
    ESL_Debug_Printf("Memory check failed, stopping: file '%s' line %d condition '%s'\n", file, line, condition);
    abort();
}

void ESL_Debug_Printf(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    ESL_vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    OutputDebugStringA(text);
}

void ESL_Set_Debug_Flags(ESL_UINT32 flags)
{
    // Bit 0 makes the calling thread the main thread, so set it from that thread. Clearing it
    // leaves the old id behind, which ask_user then no longer compares.
    if ((flags & 1) != 0)
        __atomic_store_n(&main_thread_id_, ESL_OS::current_thread_id(), __ATOMIC_RELAXED);
    __atomic_store_n(&debug_flags_, flags, __ATOMIC_RELAXED);
}

void ESL_Set_Diagnostic_Callback(ESL_Diagnostic_Callback callback)
{
    __atomic_store_n(&diagnostic_callback_, callback, __ATOMIC_RELAXED);
}

void ESL_Print_Diagnostics()
{
    const ESL_Diagnostic_Callback callback = __atomic_load_n(&diagnostic_callback_, __ATOMIC_RELAXED);
    if (callback == nullptr)
        return;
    char text[report_size];
    // A callback that writes nothing thus yields an empty string.
    text[0] = 0;
    callback(text, sizeof(text));
    text[sizeof(text) - 1] = 0;
    OutputDebugStringA(text);
}

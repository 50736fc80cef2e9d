#pragma once

// Debugger output, breakpoints and message boxes.
//
// Debugger output goes to standard error and, when installed, to a sink that
// a test can capture. Message boxes of libraries go through a handler that
// the program installs; with none the text goes to standard error and the
// box's default answer is taken, so nothing ever blocks headless.

#include "qvplatform/export.h"
#include "qvplatform/win_types.h"

QV_EXTERN_C QVPLATFORM_API void OutputDebugStringA(LPCSTR text);
QV_EXTERN_C QVPLATFORM_API void DebugBreak(void);
QV_EXTERN_C QVPLATFORM_API BOOL IsDebuggerPresent(void);

// Receives every text given to OutputDebugStringA, on the calling thread.
// Several threads may be inside a sink at once. A sink may print (call
// OutputDebugStringA) but must never call QvSetDebugOutputSink: the setter
// would wait for the sink's own call to end.
typedef void (*QV_DEBUG_OUTPUT_SINK)(const char* text, void* context);
// Installs the sink (null removes it). Returns only once no thread is
// still inside a sink installed before, so the previous sink's context may
// be freed as soon as it returns; calls that reach the new sink meanwhile
// do not hold it up. echo_to_stderr = FALSE keeps the texts off standard
// error while the sink is installed (tests that print a lot).
QV_EXTERN_C QVPLATFORM_API void QvSetDebugOutputSink(QV_DEBUG_OUTPUT_SINK sink, void* context,
                                                     BOOL echo_to_stderr);

#define MB_OK 0x00000000u
#define MB_OKCANCEL 0x00000001u
#define MB_ABORTRETRYIGNORE 0x00000002u
#define MB_YESNOCANCEL 0x00000003u
#define MB_YESNO 0x00000004u
#define MB_RETRYCANCEL 0x00000005u
#define MB_TYPEMASK 0x0000000Fu
#define MB_ICONHAND 0x00000010u
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONQUESTION 0x00000020u
#define MB_ICONEXCLAMATION 0x00000030u
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONINFORMATION 0x00000040u
#define MB_DEFBUTTON1 0x00000000u
#define MB_DEFBUTTON2 0x00000100u
#define MB_DEFBUTTON3 0x00000200u
#define MB_DEFMASK 0x00000F00u
#define MB_APPLMODAL 0x00000000u
#define MB_SYSTEMMODAL 0x00001000u
#define MB_TASKMODAL 0x00002000u

#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

// Shows a box and returns the button pressed. Any thread may call it.
QV_EXTERN_C QVPLATFORM_API int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

typedef int (*QV_MESSAGE_BOX_HANDLER)(HWND owner, const char* text, const char* caption, UINT type,
                                      void* context);
// Installs the handler (null restores the headless one) and returns the
// previous handler.
QV_EXTERN_C QVPLATFORM_API QV_MESSAGE_BOX_HANDLER QvSetMessageBoxHandler(QV_MESSAGE_BOX_HANDLER handler,
                                                                         void* context);
// The answer the headless handler gives for a box type: the MB_DEFBUTTONn
// button, except that an Abort/Retry/Ignore box answers Ignore (headless
// programs report and go on rather than end).
QV_EXTERN_C QVPLATFORM_API int QvDefaultMessageBoxAnswer(UINT type);

// The waiting dialog of libraries: a modal dialog with a caption, a text and
// one button, shown while the library waits for something that happens
// outside (other instances to close). While it is shown the handler calls
// tick every interval_ms on the dialog's thread: tick answers 0 to go on
// waiting or the code to end the dialog with; the button ends it with
// IDCANCEL (2). The program installs the handler, as for message boxes;
// with none the texts go to standard error and IDCANCEL is taken at once,
// so nothing blocks headless.
typedef int (*QV_WAIT_DIALOG_TICK)(void* tick_context);
typedef struct QV_WAIT_DIALOG
{
    const char* caption;
    const char* button;
    const char* text;
    UINT interval_ms;
    QV_WAIT_DIALOG_TICK tick;
    void* tick_context;
} QV_WAIT_DIALOG;
typedef int (*QV_WAIT_DIALOG_HANDLER)(const QV_WAIT_DIALOG* dialog, void* context);
// Installs the handler (null restores the headless one) and returns the
// previous handler.
QV_EXTERN_C QVPLATFORM_API QV_WAIT_DIALOG_HANDLER QvSetWaitDialogHandler(QV_WAIT_DIALOG_HANDLER handler,
                                                                         void* context);
// Shows the dialog through the handler and returns the code it ended with.
QV_EXTERN_C QVPLATFORM_API int QvWaitDialog(const QV_WAIT_DIALOG* dialog);

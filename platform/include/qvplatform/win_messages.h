#pragma once

// Windows and window messages of the system library, within one process.
//
// A window belongs to the thread that created it. Its messages are handled
// on that thread: by the thread's own message loop (GetMessageA /
// PeekMessageA and DispatchMessageA), or by a host that owns another event
// loop on that thread (qvplatform/QvWindowHost.h; the client program's Qt
// adapter is one).
//
// Delivery rules:
// - PostMessageA may be called from any thread. It queues the message for
//   the window's thread and returns at once. Messages posted from one thread
//   are delivered in the order they were posted; the queue of a thread holds
//   at most 10000 posted messages (a post beyond fails with
//   ERROR_NOT_ENOUGH_QUOTA).
// - A post to 0, to an unknown handle or to a destroyed window fails with
//   FALSE and ERROR_INVALID_WINDOW_HANDLE; nothing is queued, so the caller
//   still owns whatever the parameters point to. (Unlike the original, a
//   post to 0 does not become a message to the posting thread.)
// - SendMessageA calls the window procedure directly when the caller is the
//   window's thread. From another thread it queues the message and waits for
//   the result; the window's thread handles it when it next enters
//   GetMessageA, PeekMessageA, a SendMessage wait of its own, or a host
//   drain. A waiting sender handles messages sent to its own thread
//   meanwhile, so two threads that send to each other do not deadlock.
// - A message that was queued but not yet delivered when its window is
//   destroyed (DestroyWindow, or the end of the window's thread) is
//   discarded: a waiting sender gets 0 (SendMessageTimeoutA fails with
//   ERROR_INVALID_WINDOW_HANDLE) and every posted one is handed to the
//   window's discard hook (QvSetWindowDiscardHook) so its owner can free
//   what the LPARAM points to. Every successful post is therefore either
//   delivered or handed to the hook, exactly once.
// - Thread messages (PostThreadMessageA) are queued only to a thread that
//   has a message queue: a thread gets one on its first call of a message
//   function or when it creates a window. Those still queued when the
//   thread ends are dropped.
//
// Only what this system uses is modelled: no painting, input, geometry or
// keyboard translation. Window class names compare without regard to case,
// captions exactly. Handles are below 2^32 - 1 and are not reused until
// their counter wraps.
//
// Windows of other processes: every top-level window (not a child, not
// message-only) is published in a per-user folder, so that the other
// processes of the user see it. FindWindowA, EnumWindows, IsWindow,
// GetWindowThreadProcessId, GetClassNameA, GetWindowTextA,
// GetWindowModuleFileNameA and GetWindowLongPtrA(GWLP_HINSTANCE) answer for
// them too; PostMessageA, SendMessageA and SendMessageTimeoutA reach them
// through the owning process, which delivers the message to the window's
// thread as a local post or send from another thread. Only the values of
// the message, wParam and lParam travel: a pointer means nothing in the
// other process. Calls that change a window (DestroyWindow,
// SetWindowTextA, SetWindowLongPtrA, SetTimer ...) fail for another
// process's window with ERROR_ACCESS_DENIED or ERROR_INVALID_WINDOW_HANDLE.
// A window of another process has a handle of its own here, distinct from
// every handle of this process's windows; it is no longer valid once the
// window is destroyed or its process ends. Only processes of the same user
// are reached; requests from other users are refused.

#include <stdint.h>

#include "qvplatform/export.h"
#include "qvplatform/win_types.h"

typedef uintptr_t UINT_PTR;
typedef uintptr_t DWORD_PTR;
typedef intptr_t LONG_PTR;
typedef DWORD_PTR* PDWORD_PTR;
typedef WORD ATOM;
typedef HMODULE HINSTANCE;
typedef struct HMENU__* HMENU;

typedef struct tagPOINT
{
    LONG x;
    LONG y;
} POINT;

typedef struct tagMSG
{
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time; // GetTickCount when the message was queued
    POINT pt;   // always 0, 0
} MSG, *LPMSG;

typedef LRESULT (*WNDPROC)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// ---- errors of this layer (GetLastError) ----------------------------------

#define ERROR_NOT_ENOUGH_QUOTA 1816L
#define ERROR_INVALID_WINDOW_HANDLE 1400L
#define ERROR_TLW_WITH_WSCHILD 1406L
#define ERROR_CANNOT_FIND_WND_CLASS 1407L
#define ERROR_WINDOW_OF_OTHER_THREAD 1408L
#define ERROR_CLASS_ALREADY_EXISTS 1410L
#define ERROR_CLASS_DOES_NOT_EXIST 1411L
#define ERROR_CLASS_HAS_WINDOWS 1412L
#define ERROR_INVALID_THREAD_ID 1444L

// ---- messages -------------------------------------------------------------

#define WM_NULL 0x0000u
#define WM_CREATE 0x0001u
#define WM_DESTROY 0x0002u
#define WM_CLOSE 0x0010u
#define WM_QUIT 0x0012u
#define WM_SETTINGCHANGE 0x001Au
#define WM_NCDESTROY 0x0082u
#define WM_TIMER 0x0113u
#define WM_USER 0x0400u
#define WM_APP 0x8000u

// ---- window classes and windows -------------------------------------------

#define WS_OVERLAPPED 0x00000000u
#define WS_POPUP 0x80000000u
#define WS_CHILD 0x40000000u
#define WS_VISIBLE 0x10000000u
#define CW_USEDEFAULT ((int)0x80000000)

// Parent for a message-only window: such a window is top-level for nobody
// (EnumWindows, FindWindowA and the broadcast do not see it).
#define HWND_MESSAGE ((HWND)(intptr_t)-3)

typedef struct tagWNDCLASSA
{
    UINT style;           // kept, unused
    WNDPROC lpfnWndProc;  // required
    HINSTANCE hInstance;  // returned by GetWindowLongPtrA(GWLP_HINSTANCE)
    LPCSTR lpszClassName; // required, at most 255 characters
} WNDCLASSA;

// Passed in the LPARAM of WM_CREATE.
typedef struct tagCREATESTRUCTA
{
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HWND hwndParent;
    DWORD style;
    LPCSTR lpszName;
    LPCSTR lpszClass;
} CREATESTRUCTA;

// Classes are per process. 0 with ERROR_CLASS_ALREADY_EXISTS when the name
// is taken, ERROR_INVALID_PARAMETER without a procedure or a name.
QV_EXTERN_C QVPLATFORM_API ATOM RegisterClassA(const WNDCLASSA* window_class);
// Fails with ERROR_CLASS_HAS_WINDOWS while windows of the class exist.
QV_EXTERN_C QVPLATFORM_API BOOL UnregisterClassA(LPCSTR class_name, HINSTANCE instance);

// Creates a window owned by the calling thread and sends it WM_CREATE (a
// procedure answering -1 makes the creation fail: the window is destroyed
// and 0 returned). With WS_CHILD the parent is required and the window is a
// child; without it the window is top-level and the parent (if any) is its
// owner. Destroying a window destroys its children and owned windows first.
// Position and size are ignored.
QV_EXTERN_C QVPLATFORM_API HWND CreateWindowExA(DWORD ex_style, LPCSTR class_name, LPCSTR window_name,
                                                DWORD style, int x, int y, int width, int height,
                                                HWND parent, HMENU menu, HINSTANCE instance,
                                                LPVOID param);
// Only the window's thread may destroy it (otherwise FALSE with
// ERROR_ACCESS_DENIED). Sends WM_DESTROY, destroys children and owned
// windows, sends WM_NCDESTROY, then discards the window's queued messages
// (see above). When it returns, the handle is invalid, the discard hook has
// seen every discarded post and a host is no longer called.
QV_EXTERN_C QVPLATFORM_API BOOL DestroyWindow(HWND window);

QV_EXTERN_C QVPLATFORM_API BOOL IsWindow(HWND window);
// The window's thread id (and process id into process_id when not null);
// 0 for an invalid window.
QV_EXTERN_C QVPLATFORM_API DWORD GetWindowThreadProcessId(HWND window, LPDWORD process_id);
// Texts are copied, cut to size - 1 characters and zero-terminated;
// the result is the number of characters copied.
QV_EXTERN_C QVPLATFORM_API int GetClassNameA(HWND window, LPSTR buffer, int size);
QV_EXTERN_C QVPLATFORM_API int GetWindowTextA(HWND window, LPSTR buffer, int size);
QV_EXTERN_C QVPLATFORM_API BOOL SetWindowTextA(HWND window, LPCSTR text);

#define GWLP_WNDPROC (-4)
#define GWLP_HINSTANCE (-6)
#define GWL_HINSTANCE GWLP_HINSTANCE
#define GWLP_USERDATA (-21)
// Only the three indexes above; others fail with ERROR_INVALID_PARAMETER.
QV_EXTERN_C QVPLATFORM_API LONG_PTR GetWindowLongPtrA(HWND window, int index);
// Returns the previous value.
QV_EXTERN_C QVPLATFORM_API LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value);

// WM_CLOSE destroys the window; everything else answers 0.
QV_EXTERN_C QVPLATFORM_API LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The first top-level window whose class (without regard to case) and
// caption (exactly) match; a null argument matches any. This process's
// windows come first, in creation order, then those of the other processes
// of the user by process id, each in its creation order. 0 when there is
// none.
QV_EXTERN_C QVPLATFORM_API HWND FindWindowA(LPCSTR class_name, LPCSTR window_name);

typedef BOOL (*WNDENUMPROC)(HWND window, LPARAM lParam);
// Calls the procedure for each top-level window, in the order FindWindowA
// searches, from a snapshot taken at the start (windows destroyed
// meanwhile are skipped); stops when the procedure answers FALSE and then
// returns FALSE.
QV_EXTERN_C QVPLATFORM_API BOOL EnumWindows(WNDENUMPROC procedure, LPARAM lParam);
// As EnumWindows, but only the top-level windows of this process, in
// creation order. What a broadcast to "every window of the application"
// needs: EnumWindows also yields the windows of the user's other
// processes (other instances of the same program among them), which such a
// broadcast must never reach. Reads nothing of the other processes.
QV_EXTERN_C QVPLATFORM_API BOOL QvEnumProcessWindows(WNDENUMPROC procedure, LPARAM lParam);

// The full path of the executable of the window's process (for a window of
// this process, that of this process). Cut and terminated as
// GetWindowTextA; 0 for an invalid window.
QV_EXTERN_C QVPLATFORM_API UINT GetWindowModuleFileNameA(HWND window, LPSTR buffer, UINT size);

// ---- bringing a window forward ------------------------------------------------

// Windows here have no look of their own: showing, restoring and raising
// are requests that the process owning the window carries out through the
// handler it installed (the client program's Qt adapter raises its real
// window). For a window of another process the request goes to that
// process; its handler is then called there.
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_RESTORE 9
// The command a handler gets for SetForegroundWindow.
#define QV_SHOW_FOREGROUND (-1)

// Called with the window (a handle of the handler's own process) and the
// ShowWindow command, or QV_SHOW_FOREGROUND. Any thread (for a request of
// another process, the thread that receives it), with no lock of this layer
// held; it must return quickly (hand the work to the GUI thread) and must
// not wait for the caller.
typedef void (*QV_BRING_FORWARD_HANDLER)(HWND window, int command, void* context);
// Any thread; null removes the handler.
QV_EXTERN_C QVPLATFORM_API void QvSetBringForwardHandler(QV_BRING_FORWARD_HANDLER handler, void* context);

// TRUE when the owning process's handler has been called with the request.
// FALSE for an invalid or non-top-level window (ERROR_INVALID_WINDOW_HANDLE)
// or when that process installed no handler (ERROR_NOT_SUPPORTED).
QV_EXTERN_C QVPLATFORM_API BOOL SetForegroundWindow(HWND window);
// As SetForegroundWindow, with the command given. Unlike the original the
// result is not the window's previous visibility (which only the handler's
// side knows) but whether the request was carried out.
QV_EXTERN_C QVPLATFORM_API BOOL ShowWindow(HWND window, int command);

// ---- messages ---------------------------------------------------------------

QV_EXTERN_C QVPLATFORM_API BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// FALSE with ERROR_INVALID_THREAD_ID when the thread has no message queue.
QV_EXTERN_C QVPLATFORM_API BOOL PostThreadMessageA(DWORD thread_id, UINT message, WPARAM wParam,
                                                   LPARAM lParam);
// Makes the calling thread's next GetMessageA return 0 once its queue of
// posted messages is empty.
QV_EXTERN_C QVPLATFORM_API void PostQuitMessage(int exit_code);

// 0 with ERROR_INVALID_WINDOW_HANDLE for an invalid window.
QV_EXTERN_C QVPLATFORM_API LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

#define SMTO_NORMAL 0x0000u
#define SMTO_BLOCK 0x0001u             // do not handle messages sent to the caller while waiting
#define SMTO_ABORTIFHUNG 0x0002u       // accepted; a window's thread is never judged hung here
#define SMTO_NOTIMEOUTIFNOTHUNG 0x0008u // accepted; the time-out always applies
// Non-zero on success with the procedure's result in *result (when not
// null). 0 with ERROR_TIMEOUT when the window's thread did not answer in
// time: a message it had not started is withdrawn, one it is handling runs
// on and its result is dropped.
QV_EXTERN_C QVPLATFORM_API LRESULT SendMessageTimeoutA(HWND window, UINT message, WPARAM wParam,
                                                       LPARAM lParam, UINT flags, UINT timeout_ms,
                                                       PDWORD_PTR result);

// Sends (synchronously, SendMessageA) the message to each top-level window
// of this process once, in creation order, from a snapshot taken at the
// start; windows destroyed meanwhile are skipped. Returns the number of
// windows that were sent the message.
QV_EXTERN_C QVPLATFORM_API UINT QvBroadcastMessage(UINT message, WPARAM wParam, LPARAM lParam);

// Message filter of GetMessageA / PeekMessageA: window 0 takes messages of
// every window of the thread and thread messages; a window takes that
// window's and its descendants'; (HWND)-1 takes thread messages only.
// Messages sent by other threads are always handled first, whatever the
// filter. first/last 0, 0 take every message id.
//
// Blocks (without spinning) until a posted message, a quit request or a due
// timer is there. Returns 0 for WM_QUIT, -1 (ERROR_INVALID_WINDOW_HANDLE)
// for an invalid filter window, otherwise 1.
QV_EXTERN_C QVPLATFORM_API BOOL GetMessageA(LPMSG msg, HWND window, UINT first, UINT last);

#define PM_NOREMOVE 0x0000u
#define PM_REMOVE 0x0001u
#define PM_NOYIELD 0x0002u
#define QS_POSTMESSAGE 0x0008u
#define QS_TIMER 0x0010u
#define QS_SENDMESSAGE 0x0040u
#define PM_QS_POSTMESSAGE ((QS_POSTMESSAGE | QS_TIMER) << 16)
#define PM_QS_SENDMESSAGE (QS_SENDMESSAGE << 16)
// Handles messages sent by other threads, then looks for a posted message
// as GetMessageA does, without waiting. With PM_QS_SENDMESSAGE alone it
// only handles sent messages and answers FALSE.
QV_EXTERN_C QVPLATFORM_API BOOL PeekMessageA(LPMSG msg, HWND window, UINT first, UINT last, UINT remove);

#define QS_ALLPOSTMESSAGE 0x0100u
#define QS_ALLINPUT 0x04FFu
// Waits as WaitForMultipleObjects (wait_all must be FALSE: waiting for all
// objects and a message at once is not offered, ERROR_NOT_SUPPORTED) and
// also returns WAIT_OBJECT_0 + count when the calling thread's queue holds
// input of the kinds in wake_mask: QS_POSTMESSAGE / QS_ALLPOSTMESSAGE a
// posted message or a quit request, QS_SENDMESSAGE a message sent by
// another thread or process, QS_TIMER a due timer; QS_ALLINPUT all of
// them. Unlike the original, input already waiting counts, not only input
// that arrived since the queue was last looked at, so a loop must take
// what it is woken for. A signalled object wins over waiting input. count
// may be 0 and at most MAXIMUM_WAIT_OBJECTS - 1. Does not spin.
QV_EXTERN_C QVPLATFORM_API DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all,
                                                           DWORD timeout_ms, DWORD wake_mask);

// Calls the procedure of the message's window (on the window's thread
// only; 0 otherwise) and returns its result. A thread message is not
// dispatched (0), except a WM_TIMER carrying the TIMERPROC of one of the
// thread's timers.
QV_EXTERN_C QVPLATFORM_API LRESULT DispatchMessageA(const MSG* msg);
// There is no keyboard translation: always FALSE.
QV_EXTERN_C QVPLATFORM_API BOOL TranslateMessage(const MSG* msg);

// ---- timers -----------------------------------------------------------------

typedef void (*TIMERPROC)(HWND window, UINT message, UINT_PTR id, DWORD tick_count);
#define USER_TIMER_MINIMUM 0x0000000Au
// WM_TIMER (wParam = the id, lParam = the TIMERPROC or 0) is produced by the
// GetMessageA / PeekMessageA of the window's thread when its queue of
// posted messages is empty and the interval (at least 10 ms) has passed;
// pending ticks do not pile up. With a window, the id is the one given (a
// timer of the same window and id is replaced) and the result is non-zero;
// without one, a thread timer of the calling thread is made and its new id
// returned. Hosts are not served timers.
QV_EXTERN_C QVPLATFORM_API UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse_ms, TIMERPROC procedure);
QV_EXTERN_C QVPLATFORM_API BOOL KillTimer(HWND window, UINT_PTR id);

// ---- discarded messages -------------------------------------------------------

// Called for every posted message of a window that is discarded because the
// window was destroyed (see the delivery rules), in queue order, on the
// thread that destroyed it, with no lock of this layer held. It must not
// call back into this window.
typedef void (*QV_DISCARD_HOOK)(HWND window, UINT message, WPARAM wParam, LPARAM lParam, void* context);
// Any thread; null removes the hook. FALSE for an invalid window.
QV_EXTERN_C QVPLATFORM_API BOOL QvSetWindowDiscardHook(HWND window, QV_DISCARD_HOOK hook, void* context);

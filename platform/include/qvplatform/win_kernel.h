#pragma once

// Kernel services of the system library: critical sections, thread-local
// storage, events, mutexes and semaphores (named ones are shared by every
// process of the user), threads, waits, clocks, errors and module facts.
//
// Semantics are those of the Win32 calls of the same name unless a comment
// says otherwise. Handles are closed with CloseHandle.

#include <stdarg.h>

#include "qvplatform/export.h"
#include "qvplatform/win_types.h"

// ---- critical sections (recursive, in-process) -------------------------

typedef struct _CRITICAL_SECTION
{
    alignas(8) unsigned char opaque[64];
} CRITICAL_SECTION, *LPCRITICAL_SECTION;

QV_EXTERN_C QVPLATFORM_API void InitializeCriticalSection(LPCRITICAL_SECTION cs);
QV_EXTERN_C QVPLATFORM_API void DeleteCriticalSection(LPCRITICAL_SECTION cs);
QV_EXTERN_C QVPLATFORM_API void EnterCriticalSection(LPCRITICAL_SECTION cs);
QV_EXTERN_C QVPLATFORM_API BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs);
QV_EXTERN_C QVPLATFORM_API void LeaveCriticalSection(LPCRITICAL_SECTION cs);

// ---- thread-local storage ----------------------------------------------

#define TLS_OUT_OF_INDEXES 0xFFFFFFFFu

QV_EXTERN_C QVPLATFORM_API DWORD TlsAlloc(void);
QV_EXTERN_C QVPLATFORM_API BOOL TlsFree(DWORD index);
QV_EXTERN_C QVPLATFORM_API LPVOID TlsGetValue(DWORD index);
QV_EXTERN_C QVPLATFORM_API BOOL TlsSetValue(DWORD index, LPVOID value);

// ---- errors -------------------------------------------------------------

QV_EXTERN_C QVPLATFORM_API DWORD GetLastError(void);
QV_EXTERN_C QVPLATFORM_API void SetLastError(DWORD code);

#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100u
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200u
#define FORMAT_MESSAGE_FROM_STRING 0x00000400u
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000u
#define LANG_NEUTRAL 0x00
#define SUBLANG_DEFAULT 0x01
#define MAKELANGID(p, s) ((((WORD)(s)) << 10) | (WORD)(p))

// Only FORMAT_MESSAGE_FROM_SYSTEM is supported: the text of a system error
// code ending in "\r\n" as the originals do. With ALLOCATE_BUFFER, buffer is
// really a char** that receives a block to release with LocalFree. Returns
// the text's length, or 0 for a code without a text (the last error is then
// ERROR_MR_MID_NOT_FOUND).
QV_EXTERN_C QVPLATFORM_API DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD message_id,
                                                DWORD language_id, LPSTR buffer, DWORD size,
                                                va_list* arguments);
QV_EXTERN_C QVPLATFORM_API HLOCAL LocalFree(HLOCAL block);

// ---- waitable objects ---------------------------------------------------

#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED 0x00000080u
#define WAIT_ABANDONED_0 0x00000080u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu
#define MAXIMUM_WAIT_OBJECTS 64
#define STILL_ACTIVE 259u

#define SYNCHRONIZE 0x00100000u
#define EVENT_MODIFY_STATE 0x0002u
#define EVENT_ALL_ACCESS 0x1F0003u
#define MUTEX_ALL_ACCESS 0x1F0001u
#define SEMAPHORE_ALL_ACCESS 0x1F0003u

// A named object is shared by every process of the user; creating one that
// already exists opens it and sets the last error to ERROR_ALREADY_EXISTS
// (a manual/initial argument is then ignored, as on the original).
QV_EXTERN_C QVPLATFORM_API HANDLE CreateEventA(LPSECURITY_ATTRIBUTES sa, BOOL manual_reset,
                                               BOOL initial_state, LPCSTR name);
QV_EXTERN_C QVPLATFORM_API BOOL SetEvent(HANDLE event);
QV_EXTERN_C QVPLATFORM_API BOOL ResetEvent(HANDLE event);
// Our own: an unnamed event that sets itself once the monotonic clock
// (CLOCK_MONOTONIC, std::chrono::steady_clock) reaches at_ns, as if
// SetEvent were called then; a thread waiting on it wakes then by its own
// clock, with no other thread to run. A later call moves the time, 0
// cancels it; SetEvent and ResetEvent leave it. Named events: FALSE with
// ERROR_NOT_SUPPORTED.
QV_EXTERN_C QVPLATFORM_API BOOL QvSetEventAt(HANDLE event, ULONGLONG at_ns);

QV_EXTERN_C QVPLATFORM_API HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES sa, BOOL initial_owner,
                                               LPCSTR name);
QV_EXTERN_C QVPLATFORM_API BOOL ReleaseMutex(HANDLE mutex);

QV_EXTERN_C QVPLATFORM_API HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES sa, LONG initial_count,
                                                   LONG maximum_count, LPCSTR name);
QV_EXTERN_C QVPLATFORM_API BOOL ReleaseSemaphore(HANDLE semaphore, LONG release_count,
                                                 LPLONG previous_count);

// Waits on events, mutexes, semaphores and threads. A mutex whose owner
// ended (thread or process) without releasing it is acquired with
// WAIT_ABANDONED_0 + i. Waits block; they never spin.
QV_EXTERN_C QVPLATFORM_API DWORD WaitForSingleObject(HANDLE object, DWORD timeout_ms);
QV_EXTERN_C QVPLATFORM_API DWORD WaitForMultipleObjects(DWORD count, const HANDLE* objects,
                                                        BOOL wait_all, DWORD timeout_ms);

QV_EXTERN_C QVPLATFORM_API BOOL CloseHandle(HANDLE object);

// For the socket layer: waits until object i is signalled (acquired as a
// wait acquires it; returns WAIT_OBJECT_0 + i), or until fd is ready for
// poll_events (POLLIN, POLLOUT ...; an error or hang-up on fd counts as
// ready) which returns WAIT_OBJECT_0 + count, or the time-out passes
// (WAIT_TIMEOUT). An object that is signalled wins over a ready fd. count
// may be 0 and at most MAXIMUM_WAIT_OBJECTS - 1. WAIT_FAILED for a bad
// handle or descriptor (last error ERROR_INVALID_HANDLE). In-process objects
// wake the wait at once; named objects are re-checked every 20 ms.
QV_EXTERN_C QVPLATFORM_API DWORD QvWaitForFdOrObjects(int fd, short poll_events, DWORD count,
                                                      const HANDLE* objects, DWORD timeout_ms);
// The same over fd_count descriptors (at least one): WAIT_OBJECT_0 + count
// + j for fds[j], the first of them found ready.
QV_EXTERN_C QVPLATFORM_API DWORD QvWaitForFdsOrObjects(const int* fds, DWORD fd_count, short poll_events,
                                                       DWORD count, const HANDLE* objects, DWORD timeout_ms);

// ---- small shared mappings ----------------------------------------------

#define PAGE_READONLY 0x02u
#define PAGE_READWRITE 0x04u
#define FILE_MAP_WRITE 0x0002u
#define FILE_MAP_READ 0x0004u
#define FILE_MAP_ALL_ACCESS 0x000F001Fu
#define ERROR_INVALID_ADDRESS 487L

// Only named mappings backed by the page file (file INVALID_HANDLE_VALUE)
// of at most 16 bytes: their bytes live in the per-user table of named
// objects, zero when the name is new. Other forms fail with
// ERROR_NOT_SUPPORTED, a size of 0 or above 16 with ERROR_INVALID_PARAMETER.
// An existing name is opened (ERROR_ALREADY_EXISTS) with its own size.
QV_EXTERN_C QVPLATFORM_API HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES sa, DWORD protect,
                                                     DWORD size_high, DWORD size_low, LPCSTR name);
// A view of the whole mapping (offset 0; bytes 0 or at most its size). The
// view keeps the mapping alive after its handle is closed, until
// UnmapViewOfFile. Views of one mapping in one process share an address.
QV_EXTERN_C QVPLATFORM_API LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offset_high,
                                                DWORD offset_low, size_t bytes);
// ERROR_INVALID_ADDRESS for an address that is no view.
QV_EXTERN_C QVPLATFORM_API BOOL UnmapViewOfFile(LPCVOID view);

// ---- threads ------------------------------------------------------------

#define CREATE_SUSPENDED 0x00000004u
#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_TIME_CRITICAL 15
#define THREAD_PRIORITY_IDLE (-15)
#define THREAD_PRIORITY_ERROR_RETURN 0x7FFFFFFF

typedef unsigned (*QV_THREAD_START)(void*);

// The C runtime's thread start. The thread id is known when it returns,
// also for a suspended thread. Returns 0 on failure (errno and the last
// error are set). The handle is waitable and is signalled when the thread
// has ended.
QV_EXTERN_C QVPLATFORM_API uintptr_t _beginthreadex(void* security, unsigned stack_size,
                                                    QV_THREAD_START start, void* argument,
                                                    unsigned init_flags, unsigned* thread_id);
QV_EXTERN_C QVPLATFORM_API DWORD ResumeThread(HANDLE thread);
QV_EXTERN_C QVPLATFORM_API BOOL GetExitCodeThread(HANDLE thread, LPDWORD exit_code);
QV_EXTERN_C QVPLATFORM_API int GetThreadPriority(HANDLE thread);
QV_EXTERN_C QVPLATFORM_API BOOL SetThreadPriority(HANDLE thread, int priority);
QV_EXTERN_C QVPLATFORM_API DWORD GetCurrentThreadId(void);

// The calling thread's cancel event: the event that ends its socket waits
// where the caller names none. A thread of the client program that calls
// a blocking library function sets it once at its start, so that its owner
// stops it by setting the event instead of waiting out the time-outs. Null
// (the start value of every thread) for none; the thread's owner keeps the
// event alive while the thread runs.
QV_EXTERN_C QVPLATFORM_API void QvSetThreadCancelEvent(HANDLE event);
QV_EXTERN_C QVPLATFORM_API HANDLE QvGetThreadCancelEvent(void);
QV_EXTERN_C QVPLATFORM_API DWORD GetCurrentProcessId(void);

// ---- time ---------------------------------------------------------------

QV_EXTERN_C QVPLATFORM_API void Sleep(DWORD ms);
// Milliseconds since an arbitrary start, wrapping at 2^32.
QV_EXTERN_C QVPLATFORM_API DWORD GetTickCount(void);
QV_EXTERN_C QVPLATFORM_API ULONGLONG GetTickCount64(void);
// Hundreds of nanoseconds since 1601-01-01 UTC.
QV_EXTERN_C QVPLATFORM_API void GetSystemTimeAsFileTime(LPFILETIME time);

// ---- module and text ----------------------------------------------------

// With a null module: the full path of the process's executable.
QV_EXTERN_C QVPLATFORM_API DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);

// Shared libraries loaded at run time (the client program loads the
// softphone engine so). A name with a "/" is a path; a bare name is looked
// up where the dynamic loader looks. Every symbol is bound at load, so a
// library with an unresolved symbol fails to load instead of failing
// later. Loads are counted: each LoadLibraryA is paired with one
// FreeLibrary, and the last one unloads the library.
#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_PROC_NOT_FOUND 127L

// Cast to the symbol's own type before the call; this form is the one a
// function pointer casts to and from without a warning.
typedef void (*FARPROC)(void);

// Null with ERROR_MOD_NOT_FOUND when the library cannot be loaded.
QV_EXTERN_C QVPLATFORM_API HMODULE LoadLibraryA(LPCSTR file_name);
// An exported symbol by name; null with ERROR_PROC_NOT_FOUND when the
// library has none, with ERROR_INVALID_HANDLE for a null module.
QV_EXTERN_C QVPLATFORM_API FARPROC GetProcAddress(HMODULE module, LPCSTR name);
// FALSE with ERROR_INVALID_HANDLE for a null or unknown module.
QV_EXTERN_C QVPLATFORM_API BOOL FreeLibrary(HMODULE module);
// The search for a library file that LoadLibraryA would load by its bare
// name. A null path searches the program's own folder first, then where the
// dynamic loader looks for the program's libraries: the program's run path,
// LD_LIBRARY_PATH (as the process started with it) and the system's library
// folders. Never the current folder, so that a library planted there is not
// found. Otherwise path lists the folders to search, separated by ":". The
// extension is appended when given and the name has none. Writes the full
// path of the first regular file found and returns its length without the
// NUL; when it does not fit, returns the size needed with the NUL. 0 with
// ERROR_FILE_NOT_FOUND when there is none. file_part, when not null, points
// at the file name inside the buffer.
QV_EXTERN_C QVPLATFORM_API DWORD SearchPathA(LPCSTR path, LPCSTR file_name, LPCSTR extension, DWORD buffer_length,
                                             LPSTR buffer, LPSTR* file_part);
// The module that holds the code or data at the address, as LoadLibraryA
// gives it out (a library's entry point remembers its own module so); null
// when no loaded library holds it. Takes no load.
QV_EXTERN_C QVPLATFORM_API HMODULE QvModuleOfAddress(const void* address);

// The ANSI and OEM code pages are both UTF-8 here, so these copy.
QV_EXTERN_C QVPLATFORM_API BOOL CharToOemA(LPCSTR source, LPSTR destination);
QV_EXTERN_C QVPLATFORM_API BOOL OemToCharA(LPCSTR source, LPSTR destination);

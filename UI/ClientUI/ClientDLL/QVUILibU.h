#pragma once

// The exports of the client library QVUILibU, as the client program sees
// them: plain C functions by name. The IPC helpers (<T>_Free,
// <T>_Free_Clone, __E2S_<E>) are declared with their records in the
// generated IPC headers.
//
// Thread rules: UDLL_Init and UDLL_Fini, the UDLL_Set* links and the
// exception-callback pair belong to the client program's main thread
// (start-up and shut-down, before log-on and after log-off). The memory,
// debug-output, time and voicemail-source helpers may be called from any
// thread.
//
// Failures: UDLL_Init lets an error while building the library's globals
// reach its caller; UDLL_XRPC_MemAlloc throws when the heap is exhausted.
// Those exceptions are of the library's own family, which the client
// program can only catch as (...).

#include <stddef.h>

#include "ESL_Config.h"
#include "IPC_DBTypes.h"
#include "QVUILibU_Export.h"
#include "UILib_To_UI.h"
#include "qvplatform/win_types.h"

// The client program's handler of library errors: takes a zero-terminated
// error text, copies it and raises its own exception, so it never returns
// to the library.
typedef void (*UDLL_Exception_Handler)(const char* text);

// ---- library life -----------------------------------------------------------

// Starts the library: debug flags, object manager, Winsock, the library's
// globals with their provider thread. Non-zero when the globals exist.
// Calls nest: only the first builds the globals, and only the UDLL_Fini
// that balances it takes them down.
QVUILIBU_C_API BOOL UDLL_Init(void);
// Undoes UDLL_Init in reverse order. Without a running UDLL_Init it does
// nothing.
QVUILIBU_C_API void UDLL_Fini(void);

// ---- links to the client program --------------------------------------------

// The window that receives every message the library posts; 0 before the
// window goes.
QVUILIBU_C_API void UDLL_SetMessageReceiver(HWND window);
// Class name and caption of the client program's identity window; copied.
QVUILIBU_C_API void UDLL_SetIdentityWindowParams(const char* class_name, const char* caption);
// The resource provider, not owned; null clears it.
QVUILIBU_C_API void UDLL_SetInterfaceStub(UILib_To_UI* provider);

// ---- XRPC memory for blocks the client program hands to the library ---------

// Null for size 0, otherwise an XRPC heap block of size bytes.
QVUILIBU_C_API void* UDLL_XRPC_MemAlloc(size_t size);
// Null is allowed.
QVUILIBU_C_API void UDLL_XRPC_MemFree(void* block);

// ---- debug output of the client program --------------------------------------

// The group of that name (exact, case-sensitive), created on first use
// enabled with maximum level 1. The handle is opaque and may be ignored.
QVUILIBU_C_API void* CMN_DeclareClientDebugGroup(const char* name);
// Declares the group as above, then prints "<text>\n" on it when the group
// takes the level.
QVUILIBU_C_API void CMN_ClientDebugPrint(const char* name, int level, const char* text);

// ---- time -------------------------------------------------------------------

// Local time of a 32-bit time_t: full year, month 1-12, day 1-31, hour
// 0-23, minute, second. False (nothing written) for a time the conversion
// refuses, negative ones included.
QVUILIBU_C_API bool CMN_Decode_time_t(ESL_INT32 t, ESL_INT32* year, ESL_INT32* month,
                                      ESL_INT32* day, ESL_INT32* hour, ESL_INT32* minute,
                                      ESL_INT32* second);

// ---- voicemail source texts ----------------------------------------------------

// "user:<number>" gives {boxID = upper 32 bits, dbID = lower 32 bits} of a
// non-zero number; anything else the null DB_ID {0, -1}. The number is
// hexadecimal below 20 characters, decimal from 20 on. Returns id.
QVUILIBU_C_API DB_ID* UDLL_GetClientIdFromVMSource(DB_ID* id, const char* text);
// The same with "service:".
QVUILIBU_C_API DB_ID* UDLL_GetGroupIdFromVMSource(DB_ID* id, const char* text);
// Exactly "phone#: unknown" or "phone#unknown".
QVUILIBU_C_API bool UDLL_IsUnknownVMCaller(const char* text);

// ---- exception bridge ---------------------------------------------------------

// The installed handler, or null. Exported as data.
QVUILIBU_C_API UDLL_Exception_Handler ExceptionCallback;
// Installs the handler (asserts when one is set already; the new one wins).
QVUILIBU_C_API void UDLL_SetExceptionCallback(UDLL_Exception_Handler callback);
// Removes it (asserts when none is set).
QVUILIBU_C_API void UDLL_DelExceptionCallback(void);

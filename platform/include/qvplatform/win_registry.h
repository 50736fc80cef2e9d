#pragma once

// The registry as file-backed hives, one tree per root.
//
// HKEY_CURRENT_USER lives under $XDG_CONFIG_HOME/Kovrin/registry/
// HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE is emulated per user beside it
// (HKEY_LOCAL_MACHINE). QV_REGISTRY_HKCU and QV_REGISTRY_HKLM move the
// roots (tests do). Key names compare without case. Every write reaches the
// disk atomically (temporary file, then rename), so a crash never leaves a
// half-written key. A hive that cannot be written answers
// ERROR_ACCESS_DENIED. Values survive process restarts.

#include "qvplatform/export.h"
#include "qvplatform/win_types.h"

#define HKEY_CLASSES_ROOT ((HKEY)(uintptr_t)0x80000000u)
#define HKEY_CURRENT_USER ((HKEY)(uintptr_t)0x80000001u)
#define HKEY_LOCAL_MACHINE ((HKEY)(uintptr_t)0x80000002u)
#define HKEY_USERS ((HKEY)(uintptr_t)0x80000003u)

#define REG_NONE 0u
#define REG_SZ 1u
#define REG_EXPAND_SZ 2u
#define REG_BINARY 3u
#define REG_DWORD 4u
#define REG_MULTI_SZ 7u
#define REG_QWORD 11u

#define REG_OPTION_NON_VOLATILE 0x00000000u
#define REG_OPTION_VOLATILE 0x00000001u
#define REG_CREATED_NEW_KEY 0x00000001u
#define REG_OPENED_EXISTING_KEY 0x00000002u

#define KEY_QUERY_VALUE 0x0001u
#define KEY_SET_VALUE 0x0002u
#define KEY_CREATE_SUB_KEY 0x0004u
#define KEY_ENUMERATE_SUB_KEYS 0x0008u
#define KEY_READ 0x20019u
#define KEY_WRITE 0x20006u
#define KEY_ALL_ACCESS 0xF003Fu

// Return ERROR_SUCCESS or a system error code (not through GetLastError).
QV_EXTERN_C QVPLATFORM_API LSTATUS RegCreateKeyExA(HKEY key, LPCSTR sub_key, DWORD reserved,
                                                   LPSTR key_class, DWORD options, REGSAM sam,
                                                   LPSECURITY_ATTRIBUTES sa, PHKEY result,
                                                   LPDWORD disposition);
QV_EXTERN_C QVPLATFORM_API LSTATUS RegOpenKeyExA(HKEY key, LPCSTR sub_key, DWORD options,
                                                 REGSAM sam, PHKEY result);
QV_EXTERN_C QVPLATFORM_API LSTATUS RegCloseKey(HKEY key);
QV_EXTERN_C QVPLATFORM_API LSTATUS RegSetValueExA(HKEY key, LPCSTR value_name, DWORD reserved,
                                                  DWORD type, const BYTE* data, DWORD size);
// As the original: with data null only the type and size are returned; a
// buffer smaller than the value gives ERROR_MORE_DATA, the needed size in
// *size and the buffer's contents undefined.
QV_EXTERN_C QVPLATFORM_API LSTATUS RegQueryValueExA(HKEY key, LPCSTR value_name, LPDWORD reserved,
                                                    LPDWORD type, LPBYTE data, LPDWORD size);

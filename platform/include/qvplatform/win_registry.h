#pragma once

// The registry as file-backed hives, one tree per root.
//
// HKEY_CURRENT_USER lives under $XDG_CONFIG_HOME/Kovrin/registry/
// HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE is emulated per user beside it
// (HKEY_LOCAL_MACHINE). QV_REGISTRY_HKCU and QV_REGISTRY_HKLM move the
// roots (tests do). Key names compare without case. Every write is atomic
// (temporary file, then rename) and seen by other processes as soon as the
// call returns, so a killed process never leaves a half-written key. The
// disk syncs that keep writes through a power loss are batched: RegFlushKey,
// the process's exit and a second without writes each sync everything
// written before. A hive that cannot be written answers
// ERROR_ACCESS_DENIED. Values survive process restarts. Several processes
// may use one hive at once. A handle whose key was deleted (by any handle or
// process) answers ERROR_KEY_DELETED from then on, even when a key of the
// same name is made again. Any thread may call.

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
// Returns when every write of this process made so far is on disk.
QV_EXTERN_C QVPLATFORM_API LSTATUS RegFlushKey(HKEY key);
QV_EXTERN_C QVPLATFORM_API LSTATUS RegSetValueExA(HKEY key, LPCSTR value_name, DWORD reserved,
                                                  DWORD type, const BYTE* data, DWORD size);
// As the original: with data null only the type and size are returned; a
// buffer smaller than the value gives ERROR_MORE_DATA, the needed size in
// *size and the buffer's contents undefined.
QV_EXTERN_C QVPLATFORM_API LSTATUS RegQueryValueExA(HKEY key, LPCSTR value_name, LPDWORD reserved,
                                                    LPDWORD type, LPBYTE data, LPDWORD size);
QV_EXTERN_C QVPLATFORM_API LSTATUS RegDeleteValueA(HKEY key, LPCSTR value_name);
// Deletes a key without sub-keys (ERROR_ACCESS_DENIED otherwise); an empty
// sub_key deletes the open key itself. Predefined roots are never deleted.
QV_EXTERN_C QVPLATFORM_API LSTATUS RegDeleteKeyA(HKEY key, LPCSTR sub_key);
// Deletes sub_key with all its sub-keys and values; with sub_key null,
// everything below the open key, which stays (the handle needs
// KEY_SET_VALUE then). The handle needs KEY_ENUMERATE_SUB_KEYS and
// KEY_QUERY_VALUE. Nothing is deleted when any key of the tree cannot be
// written.
QV_EXTERN_C QVPLATFORM_API LSTATUS RegDeleteTreeA(HKEY key, LPCSTR sub_key);

// Enumeration: sub-keys in the order of their names compared without case,
// values in the order they were first written; names as first written.
// Index past the end gives ERROR_NO_MORE_ITEMS. *name_size is the buffer's
// size in characters with the terminating zero; on success it becomes the
// name's length without it. A name buffer too small gives ERROR_MORE_DATA
// and the size it needs (with the zero) in *name_size; a data buffer too
// small gives ERROR_MORE_DATA and the needed size in *data_size. Keys have
// no class: cls gets "" and *cls_size 0. Changing the key while enumerating
// moves indices, as on the original.
QV_EXTERN_C QVPLATFORM_API LSTATUS RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD name_size,
                                                 LPDWORD reserved, LPSTR cls, LPDWORD cls_size,
                                                 LPFILETIME last_write);
QV_EXTERN_C QVPLATFORM_API LSTATUS RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD name_size,
                                                 LPDWORD reserved, LPDWORD type, LPBYTE data,
                                                 LPDWORD data_size);
// Counts and longest lengths (names in characters without the terminating
// zero, data in bytes); each out pointer may be null. No class, no security
// descriptor (both sizes 0).
QV_EXTERN_C QVPLATFORM_API LSTATUS RegQueryInfoKeyA(HKEY key, LPSTR cls, LPDWORD cls_size, LPDWORD reserved,
                                                    LPDWORD sub_keys, LPDWORD max_sub_key_length,
                                                    LPDWORD max_class_length, LPDWORD values,
                                                    LPDWORD max_value_name_length, LPDWORD max_value_length,
                                                    LPDWORD security_descriptor_size, LPFILETIME last_write);

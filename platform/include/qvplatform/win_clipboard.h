#pragma once

// Clipboard and drag-and-drop format ids, within one process.
//
// RegisterClipboardFormatA gives each name one id from 0xC000 up for the
// life of the process (names compare without regard to case, as the
// system's atoms do); 0 with ERROR_INVALID_PARAMETER for a null or empty
// name or one longer than 255 characters, 0 with ERROR_NOT_ENOUGH_MEMORY
// once the 16,384 ids are given out. GetClipboardFormatNameA answers the
// registered name of an id (only its low 16 bits count) as the system does:
// the characters copied without the terminator, cut to size - 1; 0 with
// ERROR_INVALID_PARAMETER for a standard or unknown id or a size below 1.
// Any thread may call.

#include "qvplatform/export.h"
#include "qvplatform/win_types.h"

// The standard formats this system meets.
#define CF_TEXT 1u
#define CF_UNICODETEXT 13u
#define CF_HDROP 15u

QV_EXTERN_C QVPLATFORM_API UINT RegisterClipboardFormatA(LPCSTR name);
QV_EXTERN_C QVPLATFORM_API int GetClipboardFormatNameA(UINT format, LPSTR name, int size);

#pragma once

// Starting programs, checking downloaded files before they run, and the
// temporary folder.

#include "qvplatform/export.h"
#include "qvplatform/win_types.h"

// The temporary folder with a trailing slash: $XDG_CACHE_HOME/, else
// $HOME/.cache/. The length copied (without the zero); when the buffer is
// too small, the size needed (with the zero) and nothing copied; 0 when
// neither variable is set.
QV_EXTERN_C QVPLATFORM_API DWORD GetTempPathA(DWORD size, LPSTR buffer);

// Starts the program at the full path with no arguments, in a process group
// of its own, with the caller's environment and working folder, without any
// descriptor of the caller (standard input and output are /dev/null) and
// with default signal handling. Does not wait for it; the ended child is
// reaped in the background. FALSE with the system error code (GetLastError:
// ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ...) when it cannot be started.
QV_EXTERN_C QVPLATFORM_API BOOL QvStartProcess(LPCSTR path, LPDWORD process_id);
// QvStartProcess with arguments: arguments is a null-terminated vector of
// the words after the program's own name (null: none). No shell reads them.
QV_EXTERN_C QVPLATFORM_API BOOL QvStartProcessWithArguments(LPCSTR path, const char* const* arguments,
                                                            LPDWORD process_id);

// Whether signature, an OpenPGP detached signature, is one good signature
// of file by a key of keyring (an absolute path of an OpenPGP key file or
// keyring), checked by gpgv (/usr/bin/gpgv) from its status output: exactly
// one GOODSIG and one VALIDSIG, nothing bad, no signed data inside the
// signature, and success as its exit code. FALSE for anything else, also
// when gpgv cannot be run (GetLastError then says why).
QV_EXTERN_C QVPLATFORM_API BOOL QvVerifyDetachedSignature(LPCSTR file, LPCSTR signature, LPCSTR keyring);

#pragma once

// The per-login lock between the processes of one user: it keeps one login
// name from being logged on twice on this computer. A lock is an exclusive
// flock on a file in a private per-user folder ($XDG_RUNTIME_DIR, else
// /tmp/qvplatform-logins-<uid>); the kernel releases it when the process
// ends, however it ends, so a crashed instance never blocks the next log-on.
// The descriptor is close-on-exec: programs this process starts do not
// inherit the lock.
//
// Two acquisitions of the same name conflict also within one process.
// Any thread; a lock is released by the thread that holds its value.

#include <stdint.h>

#include "qvplatform/export.h"

#define QV_LOGIN_LOCK_HELD 0  // acquired: *lock holds it
#define QV_LOGIN_LOCK_BUSY 1  // another holder has the name
#define QV_LOGIN_LOCK_ERROR 2 // the folder or the file cannot be had

typedef intptr_t QV_LOGIN_LOCK;
#define QV_NO_LOGIN_LOCK ((QV_LOGIN_LOCK)-1)

// Never blocks. Any name is accepted (it is encoded into a file name);
// *lock is QV_NO_LOGIN_LOCK unless the result is QV_LOGIN_LOCK_HELD.
QV_EXTERN_C QVPLATFORM_API int QvAcquireLoginLock(const char* name, QV_LOGIN_LOCK* lock);
// QV_NO_LOGIN_LOCK is ignored.
QV_EXTERN_C QVPLATFORM_API void QvReleaseLoginLock(QV_LOGIN_LOCK lock);
// The folder the lock files are kept in (for tests and diagnostics).
QV_EXTERN_C QVPLATFORM_API int QvLoginLockFolder(char* buffer, int size);

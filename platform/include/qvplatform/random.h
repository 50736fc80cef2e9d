#pragma once

// Random bytes for keys, salts, nonces, synchronisation sources and
// identifiers: the kernel's random source (getrandom), never a seeded
// pseudo-random sequence. Any thread may call.

#include <stddef.h>

#include "qvplatform/export.h"
#include "qvplatform/win_types.h"

// Fills size bytes. Blocks only until the kernel's pool is initialised at
// boot. FALSE (the buffer's contents undefined) when the source fails.
QV_EXTERN_C QVPLATFORM_API BOOL QvRandomBytes(void* buffer, size_t size);

#pragma once

// Memory for secrets (passwords): whole pages of their own that a core dump
// of the process leaves out (MADV_DONTDUMP) and that are kept from swap
// where the system allows it (mlock, best effort: a failure there does not
// fail the allocation). Freeing overwrites the block first.
//
// Any thread.

#include <stddef.h>

#include "qvplatform/export.h"

// At least size bytes, zeroed; null when no memory could be had or size is 0.
QV_EXTERN_C QVPLATFORM_API void* QvSecretAlloc(size_t size);
// size: the one given to QvSecretAlloc. A null block is ignored.
QV_EXTERN_C QVPLATFORM_API void QvSecretFree(void* block, size_t size);
// Overwrites bytes in a way the compiler cannot drop as a dead store.
QV_EXTERN_C QVPLATFORM_API void QvSecretWipe(void* bytes, size_t size);

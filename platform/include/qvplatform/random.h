#pragma once

// Random octets from the kernel (getrandom), for keys, salts, nonces and SIP
// identifiers. Any thread.

#include <stddef.h>

#include "qvplatform/export.h"

// Fills all n octets and returns 1, or returns 0 and leaves the buffer's
// contents unspecified when the kernel gives no entropy (never a weaker
// source in its place). n = 0 succeeds.
QV_EXTERN_C QVPLATFORM_API int QvRandomBytes(void* buffer, size_t n);

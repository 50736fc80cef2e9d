#pragma once

// Reading the origin texts of voicemail messages ("user:<number>",
// "service:<number>"), behind UDLL_GetClientIdFromVMSource and
// UDLL_GetGroupIdFromVMSource. Pure functions; any thread.

#include "ESL_Config.h"

struct DB_ID;

// The number of a source text: null or empty gives 0; fewer than 20
// characters are read as hexadecimal (0-9, a-f, A-F), 20 or more as
// decimal, most significant digit first, wrapping modulo 2^64. A character
// that is no digit of the base still shifts the value by one place and
// adds the last digit read before it (0 when there was none), as the PBX's
// own reader does.
ESL_UINT64 VM_Source_Number(const char* text);

// When text is longer than prefix and begins with it (case-sensitive), the
// DB_ID of the number after it: {upper 32 bits, lower 32 bits} of a
// non-zero number. Otherwise, and for the number 0, the null DB_ID.
DB_ID VM_Source_Id(const char* text, const char* prefix);

#pragma once

// G.711 mu-law sample conversion as the PBX's voice files use it.

#include "ESL_Config.h"

// Complement, exponent bits 4-6, mantissa bits 0-3, sign bit 7. 0xFF
// decodes to 0, 0x00 to -32124.
ESL_INT16 mulaw_to_linear(unsigned char code);

// Clip to 32635, bias 132, exponent from a 256-entry table. The result is
// never 0: a zero code becomes 0x02 (some lines take the all-zero pattern
// for a loss of signal).
unsigned char linear_to_mulaw(ESL_INT16 sample);

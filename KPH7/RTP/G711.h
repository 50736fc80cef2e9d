#pragma once

// G.711 conversions of the media path. The engine's audio is mu-law
// throughout; A-law and linear samples exist only at the wire and at the
// G.729 codec.

#include "ESL_Config.h"

namespace G711
{

ESL_INT16 UlawToLinear(unsigned char code);
unsigned char LinearToUlaw(ESL_INT16 sample);
ESL_INT16 AlawToLinear(unsigned char code);
unsigned char LinearToAlaw(ESL_INT16 sample);

// Table conversions between the two laws, in place allowed.
unsigned char UlawToAlaw(unsigned char code);
unsigned char AlawToUlaw(unsigned char code);
void UlawToAlaw(unsigned char* data, int length);
void AlawToUlaw(unsigned char* data, int length);

} // namespace G711

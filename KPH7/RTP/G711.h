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

// The table forms the audio path works with, built once on first use:
// law 0 is mu-law, law 1 A-law. Encode takes any int: beyond 16 bits it
// saturates; a negative sample rounds toward zero in steps of four.
enum Law
{
    kUlaw = 0,
    kAlaw = 1
};
ESL_INT16 Decode(int law, unsigned char code);
unsigned char Encode(int law, int sample);
void Decode(int law, const unsigned char* codes, ESL_INT16* samples, int count);
void Encode(int law, const ESL_INT16* samples, unsigned char* codes, int count);
// Gains of -10 to +6 dB in whole decibels (others clamped), in place.
void ApplyGain(int law, unsigned char* codes, int count, int db);

} // namespace G711

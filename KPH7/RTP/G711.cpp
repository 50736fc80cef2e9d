/*
 * Converts samples and buffers between linear PCM, mu-law and A-law, and applies gain to coded
 * audio. The bit-level functions at the top feed all the tables: the two cross-law tables are
 * computed at compile time, while Tables is filled on first use, its gain part from its own decode
 * and encode parts. Functions taking a law look up Tables; those named after a law compute
 * directly or use the cross-law tables.
 */
#include "G711.h"

#include <stddef.h>

#include <array>
#include <cmath>

namespace
{

constexpr int kBias = 0x84;
constexpr int kClip = 32635;

// Mu-law codes are stored inverted, the top bit being the sign. 0xCE inverts to 0x31: (8 + 132) <<
// 3 is 1120, and less the bias 988.
constexpr ESL_INT16 ulaw_decode(unsigned char code)
{
    int u = ~code & 0xFF;
    int t = ((u & 0x0F) << 3) + kBias;
    t <<= (u & 0x70) >> 4;
    return static_cast<ESL_INT16>((u & 0x80) ? (kBias - t) : (t - kBias));
}

constexpr ESL_INT16 alaw_decode(unsigned char code)
{
    int a = code ^ 0x55;
    int t = (a & 0x0F) << 4;
    int seg = (a & 0x70) >> 4;
    // Segment 0 has no implied leading bit and gets only the half step of 8; 0x108 is that bit
    // plus the half step. 0xFA becomes 0xAF, so (240 + 264) << 1 = 1008.
    if (seg == 0)
        t += 8;
    else
        t = (t + 0x108) << (seg - 1);
    return static_cast<ESL_INT16>((a & 0x80) ? t : -t);
}

constexpr int segment_of(int magnitude)
{
    int seg = 0;
    for (int limit = 0xFF; seg < 8 && magnitude > limit; limit = (limit << 1) | 1)
        ++seg;
    return seg;
}

constexpr unsigned char ulaw_encode(int sample)
{
    int mask = 0xFF;
    if (sample < 0)
    {
        sample = -sample;
        mask = 0x7F;
    }
    if (sample > kClip)
        sample = kClip;
    // The clip keeps the biased value within 32635 + 132 = 32767, so the segment is at most 7.
    // 1000 becomes 1132: segment 3, step 1, code 0x31, stored as 0xCE.
    sample += kBias;
    int seg = segment_of(sample);
    if (seg >= 8)
        return static_cast<unsigned char>(0x7F ^ mask);
    int code = (seg << 4) | ((sample >> (seg + 3)) & 0x0F);
    return static_cast<unsigned char>(code ^ mask);
}

constexpr unsigned char alaw_encode(int sample)
{
    int mask = 0xD5;
    sample >>= 3; // 13-bit magnitude
    if (sample < 0)
    {
        mask = 0x55;
        // One less than the negated value, so that -1 to -8 share magnitude 0 just as 0 to 7 do.
        sample = -sample - 1;
    }
    int seg = 0;
    for (int limit = 0x1F; seg < 8 && sample > limit; limit = (limit << 1) | 1)
        ++seg;
    if (seg >= 8)
        return static_cast<unsigned char>(0x7F ^ mask);
    int code = seg << 4;
    // Segments 0 and 1 have the same step size, hence the same shift by one.
    code |= (seg < 2) ? ((sample >> 1) & 0x0F) : ((sample >> seg) & 0x0F);
    return static_cast<unsigned char>(code ^ mask);
}

template <class F> constexpr std::array<unsigned char, 256> make_table(F f)
{
    std::array<unsigned char, 256> table{};
    for (int i = 0; i < 256; ++i)
        table[static_cast<size_t>(i)] = f(static_cast<unsigned char>(i));
    return table;
}

constexpr auto kUlawToAlaw = make_table([](unsigned char u) { return alaw_encode(ulaw_decode(u)); });
constexpr auto kAlawToUlaw = make_table([](unsigned char a) { return ulaw_encode(alaw_decode(a)); });

// decode[law][code]; encode[law][i] is the code of the 16-bit value i * 4
// (i from 8192 on stands for a negative value), encode[law][16384] that of
// -1; gain[g + 10][law][code] for g of -10 to +6 dB.
struct Tables
{
    ESL_INT16 decode[2][256];
    unsigned char encode[2][16385];
    unsigned char gain[17][2][256];

    Tables()
    {
        // Decode and encode must be complete before the gain loop below, which reads both.
        for (int code = 0; code < 256; ++code)
        {
            decode[0][code] = ulaw_decode(static_cast<unsigned char>(code));
            decode[1][code] = alaw_decode(static_cast<unsigned char>(code));
        }
        for (int i = 0; i < 16384; ++i)
        {
            const int value = static_cast<ESL_INT16>(static_cast<ESL_UINT16>(i * 4));
            encode[0][i] = ulaw_encode(value);
            encode[1][i] = alaw_encode(value);
        }
        encode[0][16384] = ulaw_encode(-1);
        encode[1][16384] = alaw_encode(-1);
        for (int g = -10; g <= 6; ++g)
        {
            // Fixed point with 12 fraction bits: 0 dB is 4096, +6 dB is 8172. Amplified loud codes
            // can leave the 16-bit range; encode_index saturates them.
            const int factor = static_cast<int>(std::pow(10.0, g / 20.0) * 4096);
            for (int law = 0; law < 2; ++law)
                for (int code = 0; code < 256; ++code)
                    gain[g + 10][law][code] = encode_index(law, (decode[law][code] * factor) >> 12);
        }
    }

    // Adding 3 before the shift rounds negatives toward zero: -5 is 0xFFFB and lands on 16383, the
    // entry for -4, while -1 to -3 land on 16384, the extra entry for -1.
    unsigned char encode_index(int law, int s) const
    {
        int index;
        if (s > 32767)
            index = 8191;
        else if (s >= 0)
            index = s >> 2;
        else if (s < -32768)
            index = 8192;
        else
            index = ((s & 0xFFFF) + 3) >> 2;
        return encode[law][index];
    }
};

const Tables& tables()
{
    static const Tables t;
    return t;
}

} // namespace

namespace G711
{

ESL_INT16 Decode(int law, unsigned char code) { return tables().decode[law & 1][code]; }

unsigned char Encode(int law, int sample) { return tables().encode_index(law & 1, sample); }

void Decode(int law, const unsigned char* codes, ESL_INT16* samples, int count)
{
    const ESL_INT16* table = tables().decode[law & 1];
    for (int i = 0; i < count; ++i)
        samples[i] = table[codes[i]];
}

void Encode(int law, const ESL_INT16* samples, unsigned char* codes, int count)
{
    const Tables& t = tables();
    for (int i = 0; i < count; ++i)
        codes[i] = t.encode_index(law & 1, samples[i]);
}

void ApplyGain(int law, unsigned char* codes, int count, int db)
{
    // Keeps the table index within 0 to 16. At 0 dB codes come back unchanged, except mu-law 0x7F,
    // the negative zero, which becomes 0xFF.
    db = db < -10 ? -10 : (db > 6 ? 6 : db);
    const unsigned char* table = tables().gain[db + 10][law & 1];
    for (int i = 0; i < count; ++i)
        codes[i] = table[codes[i]];
}

ESL_INT16 UlawToLinear(unsigned char code) { return ulaw_decode(code); }
unsigned char LinearToUlaw(ESL_INT16 sample) { return ulaw_encode(sample); }
ESL_INT16 AlawToLinear(unsigned char code) { return alaw_decode(code); }
// Works on the exact sample, so it can differ from Encode, which first rounds to steps of four:
// -17 gives 0x54 here but 0x55 there.
unsigned char LinearToAlaw(ESL_INT16 sample) { return alaw_encode(sample); }
unsigned char UlawToAlaw(unsigned char code) { return kUlawToAlaw[code]; }
unsigned char AlawToUlaw(unsigned char code) { return kAlawToUlaw[code]; }

void UlawToAlaw(unsigned char* data, int length)
{
    for (int i = 0; i < length; ++i)
        data[i] = kUlawToAlaw[data[i]];
}

void AlawToUlaw(unsigned char* data, int length)
{
    for (int i = 0; i < length; ++i)
        data[i] = kAlawToUlaw[data[i]];
}

} // namespace G711

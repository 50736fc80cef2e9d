#include "G711.h"

#include <stddef.h>

#include <array>

namespace
{

constexpr int kBias = 0x84;
constexpr int kClip = 32635;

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
        sample = -sample - 1;
    }
    int seg = 0;
    for (int limit = 0x1F; seg < 8 && sample > limit; limit = (limit << 1) | 1)
        ++seg;
    if (seg >= 8)
        return static_cast<unsigned char>(0x7F ^ mask);
    int code = seg << 4;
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

} // namespace

namespace G711
{

ESL_INT16 UlawToLinear(unsigned char code) { return ulaw_decode(code); }
unsigned char LinearToUlaw(ESL_INT16 sample) { return ulaw_encode(sample); }
ESL_INT16 AlawToLinear(unsigned char code) { return alaw_decode(code); }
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

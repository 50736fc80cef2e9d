#pragma once

// The fixed-point operators of the ITU-T basic operator set (saturating
// 16- and 32-bit arithmetic, Q15 multiplies, normalisation, division) that
// the echo canceller and its voice activity detector are written in. Each
// behaves as the ITU-T definition of the same name: results saturate at
// the 16- or 32-bit range instead of wrapping.

#include <cstdint>

namespace Aec
{

constexpr int16_t kMax16 = 32767;
constexpr int16_t kMin16 = -32768;
constexpr int32_t kMax32 = 0x7FFFFFFF;
constexpr int32_t kMin32 = static_cast<int32_t>(0x80000000u);

inline int16_t saturate(int32_t value)
{
    if (value > kMax16)
        return kMax16;
    if (value < kMin16)
        return kMin16;
    return static_cast<int16_t>(value);
}

inline int32_t L_saturate(int64_t value)
{
    if (value > kMax32)
        return kMax32;
    if (value < kMin32)
        return kMin32;
    return static_cast<int32_t>(value);
}

inline int16_t add(int16_t a, int16_t b) { return saturate(int32_t{a} + b); }
inline int16_t sub(int16_t a, int16_t b) { return saturate(int32_t{a} - b); }
inline int16_t abs_s(int16_t a) { return a == kMin16 ? kMax16 : static_cast<int16_t>(a < 0 ? -a : a); }
inline int16_t negate(int16_t a) { return a == kMin16 ? kMax16 : static_cast<int16_t>(-a); }
inline int16_t extract_h(int32_t a) { return static_cast<int16_t>(a >> 16); }
inline int16_t extract_l(int32_t a) { return static_cast<int16_t>(a & 0xFFFF); }

inline int32_t L_add(int32_t a, int32_t b) { return L_saturate(int64_t{a} + b); }
inline int32_t L_sub(int32_t a, int32_t b) { return L_saturate(int64_t{a} - b); }
inline int32_t L_abs(int32_t a) { return a == kMin32 ? kMax32 : (a < 0 ? -a : a); }
inline int32_t L_negate(int32_t a) { return a == kMin32 ? kMax32 : -a; }

// a x b x 2, saturating only for -32768 x -32768.
inline int32_t L_mult(int16_t a, int16_t b)
{
    const int32_t product = int32_t{a} * b;
    return product == 0x40000000 ? kMax32 : product * 2;
}
inline int32_t L_mac(int32_t acc, int16_t a, int16_t b) { return L_add(acc, L_mult(a, b)); }
inline int32_t L_msu(int32_t acc, int16_t a, int16_t b) { return L_sub(acc, L_mult(a, b)); }

// Q15 product, truncated or rounded.
inline int16_t mult(int16_t a, int16_t b) { return saturate((int32_t{a} * b) >> 15); }
inline int16_t mult_r(int16_t a, int16_t b) { return saturate((int32_t{a} * b + 0x4000) >> 15); }

inline int16_t round16(int32_t a) { return extract_h(L_add(a, 0x8000)); }

// Shifts by a signed count; a negative count shifts the other way.
inline int32_t L_shl(int32_t a, int count)
{
    if (count <= 0)
        return count <= -32 ? (a < 0 ? -1 : 0) : a >> -count;
    if (count >= 31)
        return a == 0 ? 0 : (a > 0 ? kMax32 : kMin32);
    return L_saturate(int64_t{a} << count);
}
inline int32_t L_shr(int32_t a, int count) { return L_shl(a, -count); }
inline int16_t shl(int16_t a, int count)
{
    if (count <= 0)
        return count <= -16 ? static_cast<int16_t>(a < 0 ? -1 : 0) : static_cast<int16_t>(a >> -count);
    if (count >= 15)
        return a == 0 ? 0 : (a > 0 ? kMax16 : kMin16);
    return saturate(int32_t{a} << count);
}
inline int16_t shr(int16_t a, int count) { return shl(a, -count); }

// The left shift that brings a to the range of 0x40000000 (or -0x40000000);
// 0 for 0.
inline int norm_l(int32_t a)
{
    if (a == 0)
        return 0;
    if (a == -1)
        return 31;
    uint32_t magnitude = static_cast<uint32_t>(a < 0 ? ~a : a);
    int count = 0;
    while (magnitude < 0x40000000u)
    {
        magnitude <<= 1;
        ++count;
    }
    return count;
}
inline int norm_s(int16_t a)
{
    if (a == 0)
        return 0;
    if (a == -1)
        return 15;
    int magnitude = a < 0 ? ~a : a;
    int count = 0;
    while (magnitude < 0x4000)
    {
        magnitude <<= 1;
        ++count;
    }
    return count;
}

// num / den in Q15 for 0 <= num <= den, den > 0; false (and 0) when the
// operands are outside that range.
inline bool div_s_checked(int16_t num, int16_t den, int16_t& quotient)
{
    quotient = 0;
    if (num < 0 || den <= 0 || num > den)
        return false;
    if (num == den)
    {
        quotient = kMax16;
        return true;
    }
    quotient = static_cast<int16_t>((int32_t{num} << 15) / den);
    return true;
}
inline int16_t div_s(int16_t num, int16_t den)
{
    int16_t quotient;
    div_s_checked(num, den, quotient);
    return quotient;
}

// A 32-bit value as its high half and its low half / 2 (the double
// precision format of G.729), and products with it.
inline void L_Extract(int32_t value, int16_t& high, int16_t& low)
{
    high = extract_h(value);
    low = static_cast<int16_t>((value - (int32_t{high} << 16)) >> 1);
}
inline int32_t Mpy_32_16(int16_t high, int16_t low, int16_t n)
{
    return L_mac(L_mult(high, n), mult(low, n), 1);
}

} // namespace Aec

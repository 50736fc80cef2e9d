#include "Mulaw.h"

namespace
{

const ESL_INT32 decode_base[8] = {0, 132, 396, 924, 1980, 4092, 8316, 16764};

// exponent_table[i] = position of the highest set bit of i (0 for 0 and 1).
struct Exponent_Table
{
    unsigned char value[256];
    constexpr Exponent_Table() : value()
    {
        for (int i = 2; i < 256; ++i)
        {
            int e = 0;
            while ((i >> (e + 1)) != 0)
                ++e;
            value[i] = static_cast<unsigned char>(e);
        }
    }
};
constexpr Exponent_Table exponent_table;

const ESL_INT32 clip = 32635;
const ESL_INT32 bias = 132;

} // namespace

ESL_INT16 mulaw_to_linear(unsigned char code)
{
    const unsigned char c = static_cast<unsigned char>(~code);
    const int exponent = (c >> 4) & 0x07;
    const int mantissa = c & 0x0F;
    const ESL_INT32 value = decode_base[exponent] + (mantissa << (exponent + 3));
    return static_cast<ESL_INT16>((c & 0x80) != 0 ? -value : value);
}

unsigned char linear_to_mulaw(ESL_INT16 sample)
{
    ESL_INT32 value = sample;
    const ESL_INT32 sign = (value >> 8) & 0x80;
    if (sign != 0)
        value = -value;
    if (value > clip)
        value = clip;
    value += bias;
    const int exponent = exponent_table.value[(value >> 7) & 0xFF];
    const int mantissa = (value >> (exponent + 3)) & 0x0F;
    const unsigned char code = static_cast<unsigned char>(~(sign | exponent << 4 | mantissa));
    return code == 0 ? 0x02 : code;
}

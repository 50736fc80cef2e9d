#include "Audio_Device_Id.h"

#include <cstdint>

namespace
{

// FNV-1a, 64 bits, from a given basis.
uint64_t fnv1a(const std::string& text, uint64_t basis)
{
    uint64_t hash = basis;
    for (unsigned char c : text)
    {
        hash ^= c;
        hash *= 0x100000001B3ull;
    }
    return hash;
}

} // namespace

void Audio_Device_Id(const std::string& name, unsigned char id[16])
{
    const uint64_t high = fnv1a(name, 0xCBF29CE484222325ull);
    const uint64_t low = fnv1a(name, high ^ 0x9E3779B97F4A7C15ull);
    for (int i = 0; i < 8; ++i)
    {
        id[i] = static_cast<unsigned char>(high >> (56 - 8 * i));
        id[8 + i] = static_cast<unsigned char>(low >> (56 - 8 * i));
    }
    id[6] = static_cast<unsigned char>((id[6] & 0x0F) | 0x80); // version 8
    id[8] = static_cast<unsigned char>((id[8] & 0x3F) | 0x80); // RFC variant
}

#pragma once

// The sample format of a capture or playback buffer: interleaved linear
// PCM, 8-bit unsigned or 16-bit signed little-endian samples.

#include <cstdint>

struct Audio_Format
{
    uint32_t rate = 0;     // frames a second
    uint16_t channels = 0;
    uint16_t bits = 0;     // 8 or 16

    uint32_t block_align() const { return static_cast<uint32_t>(channels) * bits / 8; }
    uint32_t bytes_per_second() const { return rate * block_align(); }
};

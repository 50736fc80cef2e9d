#pragma once

// Reads a WAVE file into 16-bit linear samples for playback: linear PCM of
// 8 or 16 bits (format tag 1) and G.711 mu-law (tag 7), any rate, one or
// two channels. Chunks other than "fmt " and "data" are passed over, with
// the pad byte after an odd-sized chunk. A data chunk that claims more than
// the file holds is cut to what is there (whole frames), as recorders that
// were stopped hard leave them.
//
// Every size is checked against the bytes read, so a hostile file gives a
// failure, never a read outside the file; files over MaxFileBytes are
// refused before they are read.

#include <QString>

#include <cstdint>
#include <vector>

struct TWaveSamples
{
    uint32_t Rate = 0;     // frames a second
    uint16_t Channels = 0; // 1 or 2
    std::vector<int16_t> Samples; // interleaved

    uint32_t BytesPerSecond() const { return Rate * Channels * 2u; }
    uint64_t Frames() const { return Channels == 0 ? 0 : Samples.size() / Channels; }
    // Whole milliseconds of sound.
    int64_t LengthMs() const { return Rate == 0 ? 0 : static_cast<int64_t>(Frames() * 1000 / Rate); }
};

class TWaveFile final
{
public:
    static constexpr qint64 MaxFileBytes = 256 * 1024 * 1024;

    // False with a reason in error (for people) when the file cannot be
    // read or its format is not one of the above.
    static bool Read(const QString& fileName, TWaveSamples& wave, QString& error);
    // The same on the bytes of a file.
    static bool Decode(const QByteArray& bytes, TWaveSamples& wave, QString& error);
};

// G.711 mu-law (ITU-T G.711 table 2a): 0xFF decodes to 0, 0x00 to -32124.
int16_t MulawToLinear(uint8_t code);

#pragma once

// The pieces of a WAVE file that the voice-file tools read and write: chunk
// headers and the 16-byte format body, little-endian on every host, and
// the two formats the tools know by number:
//
//   code 0: linear PCM (tag 1), 8000 Hz, mono, 16 bits
//   code 2: G.711 mu-law (tag 7), 8000 Hz, mono, 8 bits
//
// Any other code raises ESL_Exception "unknown conversion %d".

#include "ESL_Config.h"

class Wav_Stream;

// A chunk id from its four characters, the first in the lowest byte.
constexpr ESL_UINT32 make_fourcc(char a, char b, char c, char d)
{
    return static_cast<ESL_UINT32>(static_cast<unsigned char>(a)) |
           static_cast<ESL_UINT32>(static_cast<unsigned char>(b)) << 8 |
           static_cast<ESL_UINT32>(static_cast<unsigned char>(c)) << 16 |
           static_cast<ESL_UINT32>(static_cast<unsigned char>(d)) << 24;
}

constexpr ESL_UINT32 WAV_ID_RIFF = make_fourcc('R', 'I', 'F', 'F');
constexpr ESL_UINT32 WAV_ID_WAVE = make_fourcc('W', 'A', 'V', 'E');
constexpr ESL_UINT32 WAV_ID_FMT = make_fourcc('f', 'm', 't', ' ');
constexpr ESL_UINT32 WAV_ID_DATA = make_fourcc('d', 'a', 't', 'a');

// Format codes of the conversions.
constexpr int WAV_CODE_PCM = 0;
constexpr int WAV_CODE_MULAW = 2;

struct Wav_Chunk_Header
{
    static constexpr ESL_UINT32 size_on_disk = 8;

    ESL_UINT32 id = 0;
    ESL_UINT32 size = 0;

    void read(Wav_Stream& stream);
    void write(Wav_Stream& stream) const;
};

struct Wav_Format
{
    static constexpr ESL_UINT32 body_size = 16;

    Wav_Chunk_Header header{WAV_ID_FMT, body_size};
    ESL_UINT16 format_tag = 0;
    ESL_UINT16 channels = 0;
    ESL_UINT32 sample_rate = 0;
    ESL_UINT32 byte_rate = 0;
    ESL_UINT16 block_align = 0;
    ESL_UINT16 bits_per_sample = 0;

    // The format of a code; byte rate and block align derived from the rest.
    static Wav_Format of_code(int code);

    // Header and body, 24 bytes.
    void read(Wav_Stream& stream);
    void write(Wav_Stream& stream) const;
};

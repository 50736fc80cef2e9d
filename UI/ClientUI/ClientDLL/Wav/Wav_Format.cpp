#include "Wav_Format.h"

#include "ESL_Exception.h"
#include "Wav_Stream.h"

namespace
{

void put16(unsigned char* at, ESL_UINT16 value)
{
    at[0] = static_cast<unsigned char>(value);
    at[1] = static_cast<unsigned char>(value >> 8);
}

void put32(unsigned char* at, ESL_UINT32 value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<unsigned char>(value >> (8 * i));
}

ESL_UINT16 get16(const unsigned char* at)
{
    return static_cast<ESL_UINT16>(at[0] | at[1] << 8);
}

ESL_UINT32 get32(const unsigned char* at)
{
    return static_cast<ESL_UINT32>(at[0]) | static_cast<ESL_UINT32>(at[1]) << 8 |
           static_cast<ESL_UINT32>(at[2]) << 16 | static_cast<ESL_UINT32>(at[3]) << 24;
}

} // namespace

void Wav_Chunk_Header::read(Wav_Stream& stream)
{
    unsigned char bytes[size_on_disk];
    stream.read(bytes, sizeof bytes);
    id = get32(bytes);
    size = get32(bytes + 4);
}

void Wav_Chunk_Header::write(Wav_Stream& stream) const
{
    unsigned char bytes[size_on_disk];
    put32(bytes, id);
    put32(bytes + 4, size);
    stream.write(bytes, sizeof bytes);
}

Wav_Format Wav_Format::of_code(int code)
{
    Wav_Format format;
    switch (code)
    {
    case WAV_CODE_PCM:
        format.format_tag = 1;
        format.bits_per_sample = 16;
        break;
    case WAV_CODE_MULAW:
        format.format_tag = 7;
        format.bits_per_sample = 8;
        break;
    default:
        throw ESL_Exception("unknown conversion %d", code);
    }
    format.channels = 1;
    format.sample_rate = 8000;
    format.byte_rate = format.channels * format.sample_rate * format.bits_per_sample >> 3;
    format.block_align = static_cast<ESL_UINT16>(format.channels * format.bits_per_sample / 8);
    return format;
}

void Wav_Format::read(Wav_Stream& stream)
{
    header.read(stream);
    unsigned char body[body_size];
    stream.read(body, sizeof body);
    format_tag = get16(body);
    channels = get16(body + 2);
    sample_rate = get32(body + 4);
    byte_rate = get32(body + 8);
    block_align = get16(body + 12);
    bits_per_sample = get16(body + 14);
}

void Wav_Format::write(Wav_Stream& stream) const
{
    header.write(stream);
    unsigned char body[body_size];
    put16(body, format_tag);
    put16(body + 2, channels);
    put32(body + 4, sample_rate);
    put32(body + 8, byte_rate);
    put16(body + 12, block_align);
    put16(body + 14, bits_per_sample);
    stream.write(body, sizeof body);
}

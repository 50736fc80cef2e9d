#pragma once

// Reads RIFF WAVE images of G.711 at 8000 Hz, mono, 8 bits: the built-in
// sounds and the ring sounds the configuration hands over. The header is
// parsed at construction, which throws ESL_Exception with the reason; then
// Read hands out the "data" chunk.
//
// Only the bytes actually present count: a chunk cut short by the end of
// the image is an error, an odd-sized chunk's pad byte is skipped, and a
// "fmt " chunk shorter than its 16 fixed bytes is refused.

#include "ESL_Config.h"
#include "FMS_File.h"

class TWaveReader final
{
public:
    static constexpr ESL_UINT16 kAlaw = 6;
    static constexpr ESL_UINT16 kUlaw = 7;

    TWaveReader(const void* data, ESL_INT32 size);

    // Up to n bytes of the data chunk; the number read.
    ESL_INT32 Read(void* buffer, ESL_INT32 n);
    ESL_INT32 DataSize() const { return data_size_; }
    ESL_UINT16 FormatTag() const { return format_tag_; }

    TWaveReader(const TWaveReader&) = delete;
    TWaveReader& operator=(const TWaveReader&) = delete;

private:
    struct ChunkHeader
    {
        char id[4];
        ESL_UINT32 size;
    };
    ChunkHeader read_header();
    // Reads a body of at most 1024 bytes into body, and its pad byte.
    void read_body(const ChunkHeader& header, unsigned char* body);

    FMS_MemoryFile file_;
    ESL_INT32 data_size_ = 0;
    ESL_INT32 left_ = 0;
    ESL_UINT16 format_tag_ = 0;
};

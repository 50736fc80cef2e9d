/*
 * Parses a RIFF WAVE image held in memory and hands out its G.711 samples. The constructor walks
 * the chunks in their order, reading each body into one buffer until "fmt " turns up, checks the
 * format, then walks on and stops right behind the header of "data". Read continues from that
 * position, with left_ keeping it inside the chunk.
 */
#include "TWaveReader.h"

#include <string.h>

#include "ESL_Exception.h"

namespace
{

constexpr ESL_UINT32 kMaxChunk = 1024;

ESL_UINT16 le16(const unsigned char* p) { return static_cast<ESL_UINT16>(p[0] | (p[1] << 8)); }

ESL_UINT32 le32(const unsigned char* p)
{
    return static_cast<ESL_UINT32>(p[0]) | (static_cast<ESL_UINT32>(p[1]) << 8) |
           (static_cast<ESL_UINT32>(p[2]) << 16) | (static_cast<ESL_UINT32>(p[3]) << 24);
}

bool is(const char id[4], const char* name) { return memcmp(id, name, 4) == 0; }

} // namespace

TWaveReader::ChunkHeader TWaveReader::read_header()
{
    unsigned char bytes[8];
    file_.Read(bytes, 8);
    ChunkHeader header;
    memcpy(header.id, bytes, 4);
    header.size = le32(bytes + 4);
    return header;
}

void TWaveReader::read_body(const ChunkHeader& header, unsigned char* body)
{
    // The size has to be checked before the read, as body is a buffer of kMaxChunk octets.
    if (header.size > kMaxChunk)
        throw ESL_Exception("chunk size %d too long", static_cast<int>(header.size));
    file_.Read(body, static_cast<ESL_INT32>(header.size));
    if (header.size & 1)
    {
        unsigned char pad;
        // ReadBlock reports a short read where Read throws, so a pad octet missing at the end of
        // the image is no error.
        file_.ReadBlock(&pad, 1, 1);
    }
}

TWaveReader::TWaveReader(const void* data, ESL_INT32 size) : file_(data, size)
{
    ChunkHeader riff = read_header();
    if (!is(riff.id, "RIFF"))
        throw ESL_Exception("RIFF header id %d is wrong", static_cast<int>(le32(reinterpret_cast<unsigned char*>(riff.id))));
    unsigned char form[4];
    file_.Read(form, 4);   // the form type is not checked

    unsigned char body[kMaxChunk];
    ChunkHeader header;
    do
    {
        header = read_header();
        read_body(header, body);
    } while (!is(header.id, "fmt "));
    // The bits per sample are taken from octets 14 and 15, which a shorter body would not have
    // filled.
    if (header.size < 16)
        throw ESL_Exception("fmt chunk size %d too short", static_cast<int>(header.size));

    const ESL_UINT16 tag = le16(body);
    const ESL_UINT16 channels = le16(body + 2);
    const ESL_UINT32 rate = le32(body + 4);
    const ESL_UINT16 bits = le16(body + 14);
    if (tag != kUlaw && tag != kAlaw)
        throw ESL_Exception("unable to use law format tag %d", tag);
    if (rate != 8000)
        throw ESL_Exception("unable to use samples rate %d Hz", static_cast<int>(rate));
    if (channels != 1)
        throw ESL_Exception("unable to use stereo wav");
    if (bits != 8)
        throw ESL_Exception("unable to use %d bits per sample", bits);
    format_tag_ = tag;

    // The body of "data" is not read here, so kMaxChunk does not limit the length of a sound.
    for (header = read_header(); !is(header.id, "data"); header = read_header())
        read_body(header, body);
    // A data chunk reaching beyond the image yields what is there.
    const ESL_INT32 present = size - file_.Tell();
    data_size_ = header.size > static_cast<ESL_UINT32>(present) ? present : static_cast<ESL_INT32>(header.size);
    left_ = data_size_;
}

ESL_INT32 TWaveReader::Read(void* buffer, ESL_INT32 n)
{
    if (n > left_)
        n = left_;
    const ESL_INT32 got = file_.ReadBlock(buffer, 1, n);
    left_ -= got;
    return got;
}

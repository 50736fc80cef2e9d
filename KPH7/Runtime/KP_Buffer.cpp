/*
 * Copies bytes through cursors that stop at the end of their buffer. Reads and skips get their
 * length from available, and writes are cut in write, so position_ never passes the end. The
 * integer methods build on read and write and shift bytes one by one, so the host's byte order
 * does not matter.
 */
#include "KP_Buffer.h"

#include <string.h>

namespace KP
{

ESL_INT32 BufferReader::available(ESL_INT32 n) const
{
    if (n <= 0 || position_ >= size_)
        return 0;
    // Compares with the room left instead of adding n to position_, which could overflow. With
    // size 10 and position 8, asking for 5 gives 2.
    return n < size_ - position_ ? n : size_ - position_;
}

ESL_INT32 BufferReader::read(void* destination, ESL_INT32 n)
{
    const ESL_INT32 count = available(n);
    if (count > 0)
    {
        memcpy(destination, data_ + position_, (size_t)count);
        position_ += count;
    }
    return count;
}

void BufferReader::skip(ESL_INT32 n)
{
    position_ += available(n);
}

BufferReader& BufferReader::readU8(ESL_UINT8& value)
{
    ESL_UINT8 byte;
    if (read(&byte, 1) == 1)
        value = byte;
    return *this;
}

BufferReader& BufferReader::readU16(ESL_UINT16& value)
{
    ESL_UINT8 bytes[2];
    // A lone last byte is consumed even though value stays as it was, so the reader is then at its
    // end.
    if (read(bytes, 2) == 2)
        value = (ESL_UINT16)((bytes[0] << 8) | bytes[1]);
    return *this;
}

BufferReader& BufferReader::readU32(ESL_UINT32& value)
{
    ESL_UINT8 bytes[4];
    if (read(bytes, 4) == 4)
        value = ((ESL_UINT32)bytes[0] << 24) | ((ESL_UINT32)bytes[1] << 16) | ((ESL_UINT32)bytes[2] << 8) |
                bytes[3];
    return *this;
}

ESL_INT32 BufferWriter::write(const void* source, ESL_INT32 n)
{
    if (position_ >= capacity_ || n <= 0)
        return 0;
    // A field can be cut too: writeU32 with one byte of room stores just its top byte.
    const ESL_INT32 count = n < capacity_ - position_ ? n : capacity_ - position_;
    memcpy(data_ + position_, source, (size_t)count);
    position_ += count;
    return count;
}

BufferWriter& BufferWriter::writeU8(ESL_UINT8 value)
{
    write(&value, 1);
    return *this;
}

BufferWriter& BufferWriter::writeU16(ESL_UINT16 value)
{
    const ESL_UINT8 bytes[2] = {(ESL_UINT8)(value >> 8), (ESL_UINT8)value};
    write(bytes, 2);
    return *this;
}

BufferWriter& BufferWriter::writeU32(ESL_UINT32 value)
{
    const ESL_UINT8 bytes[4] = {(ESL_UINT8)(value >> 24), (ESL_UINT8)(value >> 16), (ESL_UINT8)(value >> 8),
                                (ESL_UINT8)value};
    write(bytes, 4);
    return *this;
}

} // namespace KP

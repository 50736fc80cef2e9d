#pragma once

// Cursors over byte buffers they do not own, with big-endian (network
// order) fields: the MIKEY encoder and parser use them. A read past the end
// gives fewer bytes than asked and a write into a full buffer writes
// nothing; callers check the counts. One thread at a time.

#include "ESL_Config.h"

namespace KP
{

class BufferReader final
{
public:
    BufferReader(const void* data, ESL_INT32 size) : data_(static_cast<const ESL_UINT8*>(data)), size_(size) {}

    // Copies min(n, size - position) bytes and advances; 0 at the end.
    ESL_INT32 read(void* destination, ESL_INT32 n);
    void skip(ESL_INT32 n);
    // A field that is not there whole leaves value unchanged.
    BufferReader& readU8(ESL_UINT8& value);
    BufferReader& readU16(ESL_UINT16& value);
    BufferReader& readU32(ESL_UINT32& value);
    bool eof() const { return position_ >= size_; }
    ESL_INT32 position() const { return position_; }

private:
    ESL_INT32 available(ESL_INT32 n) const;

    const ESL_UINT8* data_;
    ESL_INT32 size_;
    ESL_INT32 position_ = 0;
};

class BufferWriter final
{
public:
    BufferWriter(void* data, ESL_INT32 capacity) : data_(static_cast<ESL_UINT8*>(data)), capacity_(capacity) {}

    // 0 when full; otherwise copies min(n, capacity - position) bytes and
    // advances.
    ESL_INT32 write(const void* source, ESL_INT32 n);
    BufferWriter& writeU8(ESL_UINT8 value);
    BufferWriter& writeU16(ESL_UINT16 value);
    BufferWriter& writeU32(ESL_UINT32 value);
    ESL_INT32 position() const { return position_; }

private:
    ESL_UINT8* data_;
    ESL_INT32 capacity_;
    ESL_INT32 position_ = 0;
};

} // namespace KP

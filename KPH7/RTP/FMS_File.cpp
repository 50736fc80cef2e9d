/*
 * Moves bytes between a caller's block and other buffers through one position that reads and
 * writes share. FMS_File alone acts as an empty file: it moves nothing and is at its end. In
 * FMS_MemoryFile, Read and Write rest on ReadBlock and WriteBlock, whose byte count comes from
 * span and so stays inside the block.
 */
#include "FMS_File.h"

#include <string.h>

#include "ESL_Exception.h"

ESL_INT32 FMS_File::ReadBlock(void*, ESL_INT32, ESL_INT32) { return 0; }
ESL_INT32 FMS_File::WriteBlock(const void*, ESL_INT32, ESL_INT32) { return 0; }
bool FMS_File::IsEof() { return true; }
void FMS_File::Read(void*, ESL_INT32) {}
void FMS_File::Write(const void*, ESL_INT32) {}
void FMS_File::Flush() {}
void FMS_File::Seek(ESL_INT32) {}
ESL_INT32 FMS_File::Tell() { return 0; }

FMS_MemoryFile::FMS_MemoryFile(void* base, ESL_INT32 size, bool read_only)
    : base_(static_cast<unsigned char*>(base)), size_(size < 0 ? 0 : size), read_only_(read_only)
{
}

// The cast only lets both constructors share base_: with read_only_ true, WriteBlock returns
// before touching the block.
FMS_MemoryFile::FMS_MemoryFile(const void* base, ESL_INT32 size)
    : FMS_MemoryFile(const_cast<void*>(base), size, true)
{
}

// size * count, limited to the bytes left, without overflow.
ESL_INT32 FMS_MemoryFile::span(ESL_INT32 size, ESL_INT32 count) const
{
    if (size <= 0 || count <= 0)
        return 0;
    // Widened first, since the product can exceed 32 bits. With 4 bytes left, a request of 4 * 2
    // gives 4.
    const long long wanted = static_cast<long long>(size) * count;
    const long long left = size_ - position_;
    return static_cast<ESL_INT32>(wanted < left ? wanted : left);
}

ESL_INT32 FMS_MemoryFile::ReadBlock(void* buffer, ESL_INT32 size, ESL_INT32 count)
{
    const ESL_INT32 n = span(size, count);
    if (n > 0)
        memcpy(buffer, base_ + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
}

ESL_INT32 FMS_MemoryFile::WriteBlock(const void* buffer, ESL_INT32 size, ESL_INT32 count)
{
    if (read_only_)
        return 0;
    const ESL_INT32 n = span(size, count);
    if (n > 0)
        memcpy(base_ + position_, buffer, static_cast<size_t>(n));
    position_ += n;
    return n;
}

bool FMS_MemoryFile::IsEof() { return position_ == size_; }

void FMS_MemoryFile::Read(void* buffer, ESL_INT32 n)
{
    // When this throws on a short read, the remaining bytes are already copied and the position is
    // at the end.
    if (ReadBlock(buffer, n, 1) != n)
        throw ESL_Exception("FMS_MemoryFile: cannot Read %d bytes", n);
}

void FMS_MemoryFile::Write(const void* buffer, ESL_INT32 n)
{
    if (WriteBlock(buffer, n, 1) != n)
        throw ESL_Exception("FMS_MemoryFile:cannot Write %d bytes", n);
}

void FMS_MemoryFile::Flush() {}

void FMS_MemoryFile::Seek(ESL_INT32 position)
{
    // The end itself is refused, though reading can stop there; an empty file refuses even 0.
    if (position < 0 || position >= size_)
        throw ESL_Exception("FMS_MemoryFile: Seek error");
    position_ = position;
}

ESL_INT32 FMS_MemoryFile::Tell() { return position_; }

#include "StreamHeap.h"

#include "VM_Stream.h"

#include "AssertionFailed.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr char Signature[4] = {'H', 'E', 'A', 'P'};

[[noreturn]] void ChainCorrupted()
{
    throw EStreamHeapCorrupted("Heap block chain corrupted");
}
[[noreturn]] void ReadFailed()
{
    throw EStreamHeapOperation("Unable to read from stream");
}
[[noreturn]] void WriteFailed()
{
    throw EStreamHeapOperation("Unable to write into stream");
}
} // namespace

std::unique_ptr<IStreamHeap> CreateStreamHeap(TVMStream& stream)
{
    return std::make_unique<TStreamHeap>(stream);
}

TStreamHeap::TStreamHeap(TVMStream& stream) : FStream(stream)
{
    if (FStream.Size() == 0)
        Format();
    else
        Verify();
}

void TStreamHeap::Seek(uint32_t position)
{
    if (FStream.Seek(position) != position)
        throw EStreamHeapOperation("Unable to move stream current position");
}

uint32_t TStreamHeap::ReadWord(uint32_t position)
{
    Seek(position);
    unsigned char bytes[4];
    if (FStream.Read(reinterpret_cast<char*>(bytes), 4) != 4)
        ReadFailed();
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

void TStreamHeap::WriteWord(uint32_t position, uint32_t value)
{
    Seek(position);
    const unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                    static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    if (FStream.Write(reinterpret_cast<const char*>(bytes), 4) != 4)
        WriteFailed();
}

uint32_t TStreamHeap::NextWord(uint32_t position)
{
    const uint32_t value = ReadWord(position);
    if (value == 0)
        return position;
    const uint64_t next = uint64_t(value) + 4;
    if (next <= position || next > UINT32_MAX)
        ChainCorrupted();
    return static_cast<uint32_t>(next);
}

uint32_t TStreamHeap::Skip2(uint32_t position)
{
    return NextWord(NextWord(position));
}

uint32_t TStreamHeap::FreeSize(uint32_t gap)
{
    const uint32_t next = NextWord(gap);
    return next - gap > 8 ? next - gap - 8 : 0;
}

bool TStreamHeap::IsEnd(uint32_t position)
{
    return ReadWord(position) == 0;
}

void TStreamHeap::Format()
{
    FScanFrom = 4;
    if (!FStream.SetSize(0))
        WriteFailed();
    Seek(0);
    if (FStream.Write(Signature, 4) != 4)
        WriteFailed();
    WriteWord(4, 4);
    WriteWord(8, 0);
}

void TStreamHeap::Verify()
{
    Seek(0);
    char bytes[4];
    if (FStream.Read(bytes, 4) != 4 || std::memcmp(bytes, Signature, 4) != 0)
        throw EStreamHeapCorrupted("Invalid heap signature");
    uint32_t position = NextWord(4);
    while (!IsEnd(position))
        position = Skip2(position);
}

uint32_t TStreamHeap::Allocate(uint32_t size)
{
    if (size == 0)
        return 0;
    const uint64_t rounded = (uint64_t(size) + 3) & ~uint64_t(3);
    // The largest block still leaves room for its words in a 32-bit stream.
    if (rounded > UINT32_MAX - 32)
        WriteFailed();
    const uint32_t n = static_cast<uint32_t>(rounded);
    uint32_t gap = FScanFrom;
    bool packed = true; // no gap from FScanFrom up to here has room for any block
    for (uint32_t free = FreeSize(gap); free < n + 4; free = FreeSize(gap))
    {
        packed = packed && free < 8;
        gap = Skip2(gap);
        if (IsEnd(gap))
        {
            // Grow at the end, reusing the free space of the last gap.
            const uint32_t end = gap;
            const uint32_t last = ReadWord(end - 4);
            const uint64_t newSize = uint64_t(last) + n + 16;
            if (newSize > UINT32_MAX || !FStream.SetSize(static_cast<int64_t>(newSize)))
                WriteFailed();
            WriteWord(last, last);
            WriteWord(last + 4, last + 4 + n);
            WriteWord(last + 8 + n, last + 8 + n);
            WriteWord(last + 12 + n, 0);
            return last + 8;
        }
        if (packed)
            FScanFrom = gap;
    }
    const uint32_t closing = ReadWord(gap);
    WriteWord(gap + 8 + n, closing);
    WriteWord(closing, gap + 8 + n);
    WriteWord(gap, gap);
    WriteWord(gap + 4, gap + 4 + n);
    return gap + 8;
}

void TStreamHeap::Release(uint32_t dataOffset)
{
    if (dataOffset == 0)
        return;
    QV_ASSERT(dataOffset >= 12, "StreamHeap");
    const uint32_t before = ReadWord(dataOffset - 8);
    const uint32_t after = NextWord(dataOffset - 4);
    const uint32_t closing = ReadWord(after);
    WriteWord(before, closing);
    WriteWord(closing, before);
    FScanFrom = std::min(FScanFrom, before);
}

bool TStreamHeap::IsBlock(uint32_t dataOffset)
{
    if (dataOffset < 12 || dataOffset % 4 != 0 || dataOffset > FStream.Size())
        return false;
    try
    {
        // The word before the block word must be the closing word of a gap
        // whose opening word points back to it, and the word after the
        // data the opening word of a gap whose closing word points back.
        // Stricter than the two gaps pointing to each other: the inside of
        // a released block (free space) fails it.
        const uint32_t closing = dataOffset - 8;
        const uint32_t before = ReadWord(closing);
        const uint32_t after = NextWord(dataOffset - 4);
        if (after == dataOffset - 4)
            return false; // the end marker, not a block word
        if (before < 4 || before > closing || ReadWord(before) != closing)
            return false;
        const uint32_t afterClosing = ReadWord(after);
        return afterClosing >= after && ReadWord(afterClosing) == after;
    }
    catch (const EStreamHeap&)
    {
        return false;
    }
}

uint32_t TStreamHeap::BlockSize(uint32_t dataOffset)
{
    return ReadWord(dataOffset - 4) - (dataOffset - 4);
}

void TStreamHeap::MoveBlock(uint32_t gap, uint32_t block, IHeapCompactorHelper& helper)
{
    const uint32_t n = ReadWord(block) - block;
    const uint32_t closing = ReadWord(NextWord(block));
    WriteWord(gap, gap);
    WriteWord(gap + 4, gap + 4 + n);
    // The destination lies below the source and may overlap it.
    if (!FStream.MoveWithin(block + 4, gap + 8, n))
        WriteFailed();
    WriteWord(gap + 8 + n, closing);
    WriteWord(closing, gap + 8 + n);
    helper.BlockMoved(block + 4, gap + 8);
}

void TStreamHeap::Compact(IHeapCompactorHelper& helper)
{
    FScanFrom = 4; // blocks move and gaps close: the chain is new
    uint32_t block = NextWord(4);
    while (!IsEnd(block))
    {
        const uint32_t next = Skip2(block);
        if (helper.CanDiscard(block + 4))
            Release(block + 4);
        block = next;
    }

    uint32_t gap = 4;
    block = NextWord(gap);
    while (!IsEnd(block))
    {
        if (FreeSize(gap) > 4)
            MoveBlock(gap, block, helper);
        gap = Skip2(gap);
        block = NextWord(gap);
    }

    if (FreeSize(gap) > 4)
    {
        WriteWord(gap, gap);
        WriteWord(gap + 4, 0);
        if (!FStream.SetSize(int64_t(gap) + 8))
            WriteFailed();
    }
}

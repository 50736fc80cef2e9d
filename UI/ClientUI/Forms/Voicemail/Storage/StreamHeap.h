#pragma once

// A small allocator of variable-sized blocks inside one seekable stream, so
// that many message bodies live in one stream and are added, removed and
// packed without rewriting the rest. The stream is the whole state: every
// operation reads and writes it directly (no cache), so a heap can be
// opened again at any time.
//
// Stream layout, every word a 32-bit little-endian absolute position:
//   "HEAP", then gap, block, gap, ..., block, gap, then the end marker 0.
//   A gap g..c: the word at g holds c, the word at c holds g (c == g: one
//   word holding its own position). A block at h: the word h + n (n the
//   data size, a multiple of 4), then n data bytes. The handle of a block
//   is its data offset h + 4; 0 is no block. The next chain word after a
//   word at p holding v is at v + 4, which must lie beyond p: every walk
//   moves forward and ends.
//
// Callers write and read a block's data themselves at its data offset.
// Not thread-safe; used under the voicemail centre's lock. The heap does
// not own the stream, and an exception leaves the stream as far as it was
// written (no roll-back).

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

class TVMStream;

class EStreamHeap : public std::runtime_error
{
public:
    explicit EStreamHeap(const std::string& message) : std::runtime_error(message) {}
};
// "Invalid heap signature", "Heap block chain corrupted".
class EStreamHeapCorrupted final : public EStreamHeap
{
public:
    using EStreamHeap::EStreamHeap;
};
// "Unable to move stream current position", "Unable to read from stream",
// "Unable to write into stream".
class EStreamHeapOperation final : public EStreamHeap
{
public:
    using EStreamHeap::EStreamHeap;
};

// What Compact asks of the heap's owner: whether a block may go, and where
// a kept one went.
class IHeapCompactorHelper
{
public:
    virtual bool CanDiscard(uint32_t dataOffset) = 0;
    virtual void BlockMoved(uint32_t oldDataOffset, uint32_t newDataOffset) = 0;

protected:
    ~IHeapCompactorHelper() = default;
};

class IStreamHeap
{
public:
    virtual ~IStreamHeap() = default;

    // The data offset of a new block of at least size bytes; 0 for size 0.
    virtual uint32_t Allocate(uint32_t size) = 0;
    // The block becomes free space; 0 does nothing. The offset is trusted:
    // check it with IsBlock first when it comes from a stored file.
    virtual void Release(uint32_t dataOffset) = 0;
    // Both gaps around the block are well formed; false for 0 and for an
    // offset whose words lie outside the stream. Reads only.
    virtual bool IsBlock(uint32_t dataOffset) = 0;
    // The data size of a block that IsBlock accepts.
    virtual uint32_t BlockSize(uint32_t dataOffset) = 0;
    // Drops the blocks the helper rejects, slides the others down
    // (reporting each move) and cuts the free space off the end.
    virtual void Compact(IHeapCompactorHelper& helper) = 0;
};

// Formats an empty stream, verifies a non-empty one (EStreamHeapCorrupted,
// EStreamHeapOperation). The stream must outlive the heap.
std::unique_ptr<IStreamHeap> CreateStreamHeap(TVMStream& stream);

class TStreamHeap final : public IStreamHeap
{
public:
    explicit TStreamHeap(TVMStream& stream);

    uint32_t Allocate(uint32_t size) override;
    void Release(uint32_t dataOffset) override;
    bool IsBlock(uint32_t dataOffset) override;
    uint32_t BlockSize(uint32_t dataOffset) override;
    void Compact(IHeapCompactorHelper& helper) override;

private:
    void Format();
    void Verify();
    uint32_t ReadWord(uint32_t position);
    void WriteWord(uint32_t position, uint32_t value);
    void Seek(uint32_t position);
    uint32_t NextWord(uint32_t position);
    // Two steps: over a block and the gap after it (or a gap and a block).
    uint32_t Skip2(uint32_t position);
    uint32_t FreeSize(uint32_t gap);
    bool IsEnd(uint32_t position);
    void MoveBlock(uint32_t gap, uint32_t block, IHeapCompactorHelper& helper);

    TVMStream& FStream;
    // First-fit starts here: no gap before it has room for a block (its
    // free space is under 8 bytes), so bodies stored one after another do
    // not walk the whole chain each time. Only a release can make room
    // before it, and a release lowers it.
    uint32_t FScanFrom = 4;
};

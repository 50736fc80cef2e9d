#include "StreamHeap.h"

#include "VM_Stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

namespace
{
uint32_t WordAt(const QByteArray& data, qsizetype at)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData() + at);
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

// The words at the given positions (free space and block data are left
// out: their bytes are undefined).
std::vector<uint32_t> Words(const QByteArray& data, std::initializer_list<qsizetype> positions)
{
    std::vector<uint32_t> words;
    for (qsizetype at : positions)
        words.push_back(WordAt(data, at));
    return words;
}

QByteArray HeapBytes(const std::vector<uint32_t>& words)
{
    QByteArray data("HEAP");
    for (uint32_t word : words)
        for (int i = 0; i < 4; ++i)
            data.append(static_cast<char>(word >> (8 * i)));
    return data;
}

void WriteAt(TVMStream& stream, uint32_t position, const QByteArray& bytes)
{
    stream.Seek(position);
    stream.WriteBuffer(bytes.constData(), bytes.size());
}

QByteArray ReadAt(TVMStream& stream, uint32_t position, int size)
{
    QByteArray bytes(size, '\0');
    stream.Seek(position);
    stream.ReadBuffer(bytes.data(), size);
    return bytes;
}

class TKeepHelper final : public IHeapCompactorHelper
{
public:
    explicit TKeepHelper(std::set<uint32_t> discard = {}) : FDiscard(std::move(discard)) {}
    bool CanDiscard(uint32_t dataOffset) override { return FDiscard.count(dataOffset) != 0; }
    void BlockMoved(uint32_t oldDataOffset, uint32_t newDataOffset) override
    {
        Moves.emplace_back(oldDataOffset, newDataOffset);
    }
    std::vector<std::pair<uint32_t, uint32_t>> Moves;

private:
    std::set<uint32_t> FDiscard;
};
} // namespace

TEST(StreamHeap, EmptyStreamIsFormattedToTwelveBytes)
{
    TVMMemoryStream stream;
    auto heap = CreateStreamHeap(stream);
    EXPECT_EQ(stream.Data(), QByteArray("HEAP\x04\0\0\0\0\0\0\0", 12));
    EXPECT_EQ(heap->Allocate(0), 0u);
    heap->Release(0);
    EXPECT_FALSE(heap->IsBlock(0));
    EXPECT_EQ(stream.Size(), 12);
}

TEST(StreamHeap, AllocateReleaseAndReuseGiveTheStoredWords)
{
    TVMMemoryStream stream;
    auto heap = CreateStreamHeap(stream);
    ASSERT_EQ(heap->Allocate(5), 12u);
    // Empty gap at 4, block word 16 at 8, 8 data bytes, empty gap 20, end.
    EXPECT_EQ(stream.Size(), 28);
    EXPECT_EQ(Words(stream.Data(), {4, 8, 20, 24}), (std::vector<uint32_t>{4, 16, 20, 0}));
    EXPECT_TRUE(heap->IsBlock(12));
    EXPECT_EQ(heap->BlockSize(12), 8u);

    heap->Release(12);
    EXPECT_EQ(Words(stream.Data(), {4, 20, 24}), (std::vector<uint32_t>{20, 4, 0}));
    EXPECT_FALSE(heap->IsBlock(12));

    ASSERT_EQ(heap->Allocate(4), 12u);
    // Block word 12 at 8, 4 data bytes, then the gap from 16 to 20.
    EXPECT_EQ(Words(stream.Data(), {4, 8, 16, 20, 24}), (std::vector<uint32_t>{4, 12, 20, 16, 0}));
    EXPECT_EQ(stream.Size(), 28);
}

TEST(StreamHeap, CompactSlidesTheKeptBlockDownAndCutsTheEnd)
{
    TVMMemoryStream stream;
    auto heap = CreateStreamHeap(stream);
    ASSERT_EQ(heap->Allocate(8), 12u);
    ASSERT_EQ(heap->Allocate(8), 28u);
    EXPECT_EQ(stream.Size(), 44);
    WriteAt(stream, 28, "abcdefgh");
    heap->Release(12);

    TKeepHelper keep;
    heap->Compact(keep);
    EXPECT_EQ(keep.Moves, (std::vector<std::pair<uint32_t, uint32_t>>{{28, 12}}));
    EXPECT_EQ(stream.Size(), 28);
    EXPECT_EQ(Words(stream.Data(), {4, 8, 20, 24}), (std::vector<uint32_t>{4, 16, 20, 0}));
    EXPECT_EQ(ReadAt(stream, 12, 8), "abcdefgh");
}

TEST(StreamHeap, CompactWithoutFreeSpaceChangesNothing)
{
    TVMMemoryStream stream;
    auto heap = CreateStreamHeap(stream);
    heap->Allocate(8);
    heap->Allocate(12);
    const QByteArray before = stream.Data();
    TKeepHelper keep;
    heap->Compact(keep);
    EXPECT_TRUE(keep.Moves.empty());
    EXPECT_EQ(stream.Data(), before);
}

TEST(StreamHeap, CompactDiscardsWhatTheHelperRejects)
{
    TVMMemoryStream stream;
    auto heap = CreateStreamHeap(stream);
    std::map<uint32_t, QByteArray> blocks;
    for (const char* text : {"first", "second!!", "third", "fourth.."})
    {
        const uint32_t at = heap->Allocate(static_cast<uint32_t>(strlen(text)));
        WriteAt(stream, at, text);
        blocks[at] = text;
    }
    const uint32_t first = blocks.begin()->first;
    const uint32_t third = std::next(blocks.begin(), 2)->first;
    TKeepHelper helper({first, third});
    heap->Compact(helper);
    ASSERT_EQ(helper.Moves.size(), 2u);
    EXPECT_EQ(ReadAt(stream, helper.Moves[0].second, 8), "second!!");
    EXPECT_EQ(ReadAt(stream, helper.Moves[1].second, 8), "fourth..");
    EXPECT_EQ(helper.Moves[0].second, 12u);
    // Two 8-byte blocks and their gaps, the signature, the end marker.
    EXPECT_EQ(stream.Size(), 4 + 4 + 2 * (8 + 8) + 4);
    // The result opens again.
    EXPECT_NO_THROW(CreateStreamHeap(stream));
}

TEST(StreamHeap, DamagedStreamsFailAtCreation)
{
    struct TCase
    {
        const char* Name;
        QByteArray Data;
        const char* Message;
    };
    const TCase cases[] = {
        {"signature", QByteArray("HEAQ\x04\0\0\0\0\0\0\0", 12), "Invalid heap signature"},
        {"short signature", QByteArray("HE", 2), "Invalid heap signature"},
        // A block word pointing back before itself.
        {"backward word", HeapBytes({4, 4, 0, 0, 20, 0}), "Heap block chain corrupted"},
        {"gap beyond the stream", HeapBytes({0x10000, 0}), "Unable to read from stream"},
        {"missing end", HeapBytes({4, 16, 0, 0}), "Unable to read from stream"},
    };
    for (const TCase& c : cases)
    {
        TVMMemoryStream stream(c.Data);
        try
        {
            CreateStreamHeap(stream);
            ADD_FAILURE() << c.Name << ": opened";
        }
        catch (const EStreamHeap& error)
        {
            EXPECT_STREQ(error.what(), c.Message) << c.Name;
        }
    }
}

TEST(StreamHeap, IsBlockRejectsPositionsThatAreNoBlock)
{
    TVMMemoryStream stream;
    auto heap = CreateStreamHeap(stream);
    ASSERT_EQ(heap->Allocate(8), 12u);
    ASSERT_EQ(heap->Allocate(8), 28u);
    for (uint32_t position : {0u, 4u, 8u, 13u, 16u, 20u, 40u, 44u, 1000u, 0xFFFFFFFCu})
        EXPECT_FALSE(heap->IsBlock(position)) << position;
    EXPECT_TRUE(heap->IsBlock(12));
    EXPECT_TRUE(heap->IsBlock(28));
    // A released block is free space, also when more blocks follow.
    ASSERT_EQ(heap->Allocate(8), 44u);
    heap->Release(28);
    EXPECT_FALSE(heap->IsBlock(28));
    heap->Release(12);
    EXPECT_FALSE(heap->IsBlock(12));
    EXPECT_TRUE(heap->IsBlock(44));
}

// A heap that has worked on its stream for a while places every block
// where a heap opened afresh on the same bytes places it: remembering
// where the packed start of the chain ends never changes first-fit.
TEST(StreamHeap, AWorkingHeapPlacesBlocksAsAFreshOneOnTheSameBytes)
{
    TVMMemoryStream stream;
    auto heap = CreateStreamHeap(stream);
    std::vector<uint32_t> blocks;
    uint32_t seed = 12345;
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    for (int step = 0; step < 600; ++step)
    {
        if (!blocks.empty() && next() % 3 == 0)
        {
            const size_t at = next() % blocks.size();
            heap->Release(blocks[at]);
            blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(at));
            continue;
        }
        if (step % 97 == 96)
        {
            TKeepHelper keep;
            heap->Compact(keep);
            for (const auto& [from, to] : keep.Moves)
                std::replace(blocks.begin(), blocks.end(), from, to);
        }
        const uint32_t size = 1 + next() % 200;
        TVMMemoryStream copy(stream.Data());
        const uint32_t fresh = CreateStreamHeap(copy)->Allocate(size);
        const uint32_t placed = heap->Allocate(size);
        ASSERT_EQ(placed, fresh) << "step " << step << ", " << size << " bytes";
        ASSERT_EQ(stream.Data(), copy.Data()) << "step " << step;
        blocks.push_back(placed);
    }
    EXPECT_NO_THROW(CreateStreamHeap(stream));
}

TEST(StreamHeap, FirstFitFillsAReleasedGapBeforeGrowing)
{
    TVMMemoryStream stream;
    auto heap = CreateStreamHeap(stream);
    const uint32_t a = heap->Allocate(100);
    const uint32_t b = heap->Allocate(100);
    heap->Allocate(100);
    heap->Release(a);
    heap->Release(b);
    const int64_t size = stream.Size();
    // 100 + 100 + 8 bytes are free there: two 96-byte blocks fit.
    EXPECT_EQ(heap->Allocate(96), a);
    EXPECT_GT(heap->Allocate(96), a);
    EXPECT_EQ(stream.Size(), size);
    EXPECT_NO_THROW(CreateStreamHeap(stream));
}

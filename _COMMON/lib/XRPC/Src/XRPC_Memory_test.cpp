#include "XRPC_Memory.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <thread>
#include <vector>

#include "XRPC_Errors.h"

TEST(XrpcMemory, BlockCarriesGuardsAndSize)
{
    unsigned char* p = static_cast<unsigned char*>(XRPC_MemAlloc(5));
    ESL_UINT32 words[2];
    memcpy(words, p - 8, 8);
    EXPECT_EQ(words[0], 0xBBBBBBBBu);
    EXPECT_EQ(words[1], 17u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(p[i], 0xBB);
    ESL_UINT32 trailing;
    memcpy(&trailing, p + 5, 4);
    EXPECT_EQ(trailing, 0xBBBBBBBBu);
    XRPC_MemFree(p);
}

TEST(XrpcMemory, NullFreeAndEmptyDuplicate)
{
    XRPC_MemFree(nullptr);
    EXPECT_EQ(XRPC_StrDup(nullptr), nullptr);
    char* empty = XRPC_StrDup("");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty[0], 0);
    ESL_UINT32 total;
    memcpy(&total, empty - 4, 4);
    EXPECT_EQ(total, 13u);
    XRPC_MemFree(empty);
}

TEST(XrpcMemory, SizesBeyondTheSizeWordAreRefused)
{
    EXPECT_THROW(XRPC_MemAlloc(XRPC_MEM_MAX_SIZE + 1), XRPC_Out_Of_Memory);
}

TEST(XrpcMemoryDeathTest, OverwrittenTrailingGuardStops)
{
    EXPECT_DEATH(
        {
            char* p = static_cast<char*>(XRPC_MemAlloc(4));
            p[4] = 0;
            XRPC_MemFree(p);
        },
        "0xBBBBBBBB");
}

// A released small block serves the thread's next request of its size class
// (totals 17 to 32 bytes here), with the size word and trailing guard of the
// new request.
TEST(XrpcMemory, ReleasedSmallBlockServesTheNextOfItsSize)
{
    void* first = XRPC_MemAlloc(5);
    XRPC_MemFree(first);
    unsigned char* again = static_cast<unsigned char*>(XRPC_MemAllocUnfilled(20));
    EXPECT_EQ(again, first);
    ESL_UINT32 words[2];
    memcpy(words, again - 8, 8);
    EXPECT_EQ(words[0], 0xBBBBBBBBu);
    EXPECT_EQ(words[1], 32u);
    ESL_UINT32 trailing;
    memcpy(&trailing, again + 20, 4);
    EXPECT_EQ(trailing, 0xBBBBBBBBu);
    XRPC_MemFree(again);
    // XRPC_MemAlloc fills a reused block as a new one.
    unsigned char* filled = static_cast<unsigned char*>(XRPC_MemAlloc(8));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(filled[i], 0xBB);
    XRPC_MemFree(filled);
}

// Long texts and byte blocks are cached too, in classes 4 KiB apart: a
// released 16 KiB block serves the next request of up to 20 KiB in all,
// with the size word, guards and fill of the new request. A heap request
// of the same size in between would take the block had it gone back.
TEST(XrpcMemory, ReleasedLongBlockServesTheNextOfItsClass)
{
    struct Case
    {
        size_t first, next;
    } const cases[] = {{16 * 1024, 20 * 1024 - 12}, {5000, 8 * 1024 - 12}, {32 * 1024 - 12, 28 * 1024}};
    for (const Case& c : cases)
    {
        void* first = XRPC_MemAlloc(c.first);
        XRPC_MemFree(first);
        void* volatile other = malloc(c.first + 12); // kept: not elided with its free
        unsigned char* again = static_cast<unsigned char*>(XRPC_MemAlloc(c.next));
        EXPECT_EQ(again, first) << c.first << " then " << c.next;
        ESL_UINT32 words[2];
        memcpy(words, again - 8, 8);
        EXPECT_EQ(words[0], 0xBBBBBBBBu);
        EXPECT_EQ(words[1], c.next + 12);
        ESL_UINT32 trailing;
        memcpy(&trailing, again + c.next, 4);
        EXPECT_EQ(trailing, 0xBBBBBBBBu);
        for (size_t i = 0; i < c.next; ++i)
            if (again[i] != 0xBB)
            {
                ADD_FAILURE() << "byte " << i << " of a reused block not filled";
                break;
            }
        XRPC_MemFree(again);
        free(other);
    }
}

// Blocks of one thread released by others, many more than a cache holds;
// each thread gives its cache back when it ends (the leak check of the
// sanitizer build would see a block kept).
TEST(XrpcMemory, BlocksReleasedByOtherThreadsGoBackWhenTheyEnd)
{
    for (int round = 0; round < 3; ++round)
    {
        std::vector<void*> blocks;
        for (int i = 0; i < 6000; ++i)
            blocks.push_back(XRPC_MemAlloc(static_cast<size_t>(i % 300)));
        std::thread releaser([&blocks] {
            for (void* block : blocks)
                XRPC_MemFree(block);
            for (int i = 0; i < 100; ++i)
                XRPC_MemFree(XRPC_StrDup("again"));
        });
        releaser.join();
    }
}

TEST(XrpcMemoryDeathTest, SmallBlockReleasedTwiceStops)
{
    EXPECT_DEATH(
        {
            void* p = XRPC_MemAlloc(4);
            XRPC_MemFree(p);
            XRPC_MemFree(p);
        },
        "0xBBBBBBBB|use-after-poison");
}

TEST(XrpcMemoryDeathTest, LongBlockReleasedTwiceStops)
{
    EXPECT_DEATH(
        {
            void* p = XRPC_MemAlloc(16 * 1024);
            XRPC_MemFree(p);
            XRPC_MemFree(p);
        },
        "0xBBBBBBBB|use-after-poison");
}

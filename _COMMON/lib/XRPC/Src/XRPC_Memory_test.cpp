#include "XRPC_Memory.h"

#include <gtest/gtest.h>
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

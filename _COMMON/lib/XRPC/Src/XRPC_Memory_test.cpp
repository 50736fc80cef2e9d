#include "XRPC_Memory.h"

#include <gtest/gtest.h>
#include <string.h>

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

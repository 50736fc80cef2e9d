#include "XRPC_Memory.h"

#include <string.h>

#include "ESL_Assert.h"
#include "ESL_Malloc_Allocator.h"
#include "XRPC_Errors.h"

namespace
{

const size_t block_overhead = 12; // leading guard, size word, trailing guard

// The trailing guard follows the user bytes and so is unaligned for most sizes.
ESL_UINT32 load_u32(uintptr_t address)
{
    ESL_UINT32 v;
    memcpy(&v, reinterpret_cast<const void*>(address), 4);
    return v;
}

} // namespace

namespace
{

unsigned char* allocate_block(size_t size)
{
    if (size > XRPC_MEM_MAX_SIZE)
        throw_out_of_memory(static_cast<ESL_UINT32>(size > 0xFFFFFFFFu ? 0xFFFFFFFFu : size));
    return static_cast<unsigned char*>(ESL_Malloc_Allocator::allocate(size + block_overhead));
}

} // namespace

void* XRPC_MemAlloc(size_t size)
{
    unsigned char* block = allocate_block(size);
    const size_t total = size + block_overhead;
    memset(block, 0xBB, total);
    const ESL_UINT32 total32 = static_cast<ESL_UINT32>(total);
    memcpy(block + 4, &total32, 4);
    return block + 8;
}

void* XRPC_MemAllocUnfilled(size_t size)
{
    unsigned char* block = allocate_block(size);
    const size_t total = size + block_overhead;
    const ESL_UINT32 guard = 0xBBBBBBBBu;
    const ESL_UINT32 total32 = static_cast<ESL_UINT32>(total);
    memcpy(block, &guard, 4);
    memcpy(block + 4, &total32, 4);
    memcpy(block + total - 4, &guard, 4);
    return block + 8;
}

void XRPC_MemFree(void* p)
{
    if (!p)
        return;
    ESL_ASSERT_MEM((uintptr_t)p > 2 * 4);
    unsigned char* block = static_cast<unsigned char*>(p) - 8;
    ESL_UINT32* pp = reinterpret_cast<ESL_UINT32*>(block);
    ESL_ASSERT_MEM(*pp == 0xBBBBBBBB);
    ESL_UINT32 size = pp[1];
    ESL_ASSERT_MEM(size >= block_overhead);
    p = block;
    ESL_ASSERT_MEM(load_u32((uintptr_t)p + size - 4) == 0xBBBBBBBB);
    memset(block, 0xCC, size);
    ESL_Malloc_Allocator::free(block);
}

char* XRPC_StrDup(const char* text)
{
    if (!text)
        return nullptr;
    const size_t length = strlen(text);
    char* copy = static_cast<char*>(XRPC_MemAlloc(length + 1));
    memcpy(copy, text, length + 1);
    return copy;
}

#include "XRPC_Memory.h"

#include <sanitizer/asan_interface.h>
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

// Small blocks come and go in hundreds per decoded list (three strings per
// speed-dial entry, a list of a hundred entries per reply), which keeps the
// C heap on its slow paths. A released small block therefore waits, filled
// with 0xCC, in a cache of the releasing thread for that thread's next
// block of its size class. Blocks of a class are all taken from the heap at
// the class's size, so any block of the class fits any request of it. The
// cache holds at most cache_limit bytes per thread and gives everything back
// to the heap when its thread ends.
//
// Up to 256 bytes the classes are 16 bytes apart (the heap's own granule);
// above, up to 4 KiB, 256 bytes apart, so a block of a larger class wastes
// at most 255 bytes. The larger classes serve the strings and byte blocks
// of a record that go and come with every call (a kilobyte text decoded,
// echoed and freed on both sides), which the heap's allocation and release
// paths for blocks of that size otherwise cost on each.
const size_t small_step = 16;
const size_t small_total = 256;
const size_t large_step = 256;
const size_t cached_total = 4096;                  // largest cached block
const size_t small_classes = small_total / small_step;
const size_t class_count = small_classes + (cached_total - small_total) / large_step;
const size_t cache_limit = 64 * 1024;              // bytes per thread

size_t class_of(size_t total)
{
    if (total <= small_total)
        return (total - 1) / small_step;
    return small_classes + (total - small_total - 1) / large_step;
}

size_t class_size(size_t index)
{
    if (index < small_classes)
        return (index + 1) * small_step;
    return small_total + (index - small_classes + 1) * large_step;
}

class Block_Cache final
{
public:
    // A block of the class, or null when none waits.
    unsigned char* take(size_t index)
    {
        unsigned char* block = heads_[index];
        if (block == nullptr)
            return nullptr;
        // The link sits where the guard and size word were; the block is
        // poisoned for the address sanitizer while it waits.
        ASAN_UNPOISON_MEMORY_REGION(block, class_size(index));
        memcpy(&heads_[index], block, sizeof(unsigned char*));
        held_ -= class_size(index);
        return block;
    }

    // False when the cache is full; the caller then frees the block.
    bool keep(unsigned char* block, size_t index)
    {
        if (held_ + class_size(index) > cache_limit)
            return false;
        memcpy(block, &heads_[index], sizeof(unsigned char*));
        heads_[index] = block;
        held_ += class_size(index);
        ASAN_POISON_MEMORY_REGION(block, class_size(index));
        return true;
    }

    void release_all()
    {
        for (size_t index = 0; index < class_count; ++index)
            while (unsigned char* block = take(index))
                ESL_Malloc_Allocator::free(block);
    }

private:
    unsigned char* heads_[class_count] = {};
    size_t held_ = 0;
};

// The thread's cache, made by its first release of a small block. Plain
// values, so reaching them costs no initialisation check; the owner below
// empties the cache when the thread ends, after which blocks go straight
// back to the heap (static destructors may still release blocks).
//
// Initial-exec, so that in a library loaded at run time (KPH7, QVTSP) they
// sit in the thread's static TLS, reached without a __tls_get_addr call.
// Otherwise they sit in a block the C library allocates per thread and,
// once a detached thread has ended, frees from whichever thread next trims
// its stack cache, after the owner's destructor wrote them. Only a lock
// inside the C library orders the two, which the thread sanitizer cannot
// see: every end of an engine thread read as a race. The library's thread
// variables take a few dozen bytes of the static TLS that the C library
// keeps for libraries loaded later.
#define XRPC_MEMORY_STATIC_TLS __attribute__((tls_model("initial-exec")))
thread_local Block_Cache* thread_cache XRPC_MEMORY_STATIC_TLS = nullptr;
thread_local bool thread_cache_closed XRPC_MEMORY_STATIC_TLS = false;

struct Block_Cache_Owner
{
    ~Block_Cache_Owner()
    {
        Block_Cache* cache = thread_cache;
        thread_cache = nullptr;
        thread_cache_closed = true;
        if (cache != nullptr)
        {
            cache->release_all();
            delete cache;
        }
    }
};
thread_local Block_Cache_Owner thread_cache_owner XRPC_MEMORY_STATIC_TLS;
#undef XRPC_MEMORY_STATIC_TLS

Block_Cache* cache_for_release()
{
    if (thread_cache == nullptr && !thread_cache_closed)
    {
        (void)&thread_cache_owner; // registers the owner's destructor for this thread
        thread_cache = new Block_Cache;
    }
    return thread_cache;
}

unsigned char* allocate_block(size_t size)
{
    if (size > XRPC_MEM_MAX_SIZE)
        throw_out_of_memory(static_cast<ESL_UINT32>(size > 0xFFFFFFFFu ? 0xFFFFFFFFu : size));
    const size_t total = size + block_overhead;
    if (total <= cached_total)
    {
        if (thread_cache != nullptr)
            if (unsigned char* block = thread_cache->take(class_of(total)))
                return block;
        return static_cast<unsigned char*>(ESL_Malloc_Allocator::allocate(class_size(class_of(total))));
    }
    return static_cast<unsigned char*>(ESL_Malloc_Allocator::allocate(total));
}

void release_block(unsigned char* block, size_t total)
{
    if (total <= cached_total)
    {
        Block_Cache* cache = cache_for_release();
        if (cache != nullptr && cache->keep(block, class_of(total)))
            return;
    }
    ESL_Malloc_Allocator::free(block);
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
    release_block(block, size);
}

char* XRPC_StrDup(const char* text)
{
    if (!text)
        return nullptr;
    const size_t length = strlen(text);
    // The copy writes every user byte: no fill first.
    char* copy = static_cast<char*>(XRPC_MemAllocUnfilled(length + 1));
    memcpy(copy, text, length + 1);
    return copy;
}

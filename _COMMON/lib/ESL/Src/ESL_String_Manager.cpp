/*
 * Hands out memory blocks in multiples of four bytes and keeps released small ones on one free
 * list per size for reuse. allocate takes a block from its list or else from the heap; release
 * checks the words around the block, then caches or frees it, and needs the size given to
 * allocate. start must come first, since it builds the mutex that guards the lists and the hit
 * count; stop prints the statistics, empties the lists and destroys the mutex.
 */
#include "ESL_String.h"

#include <new>

#include "ESL_Assert.h"
#include "ESL_Guard.h"
#include "ESL_Malloc_Allocator.h"
#include "ESL_Thread_Mutex.h"

// Heap block layout: {link (8 bytes, the free-list link while cached);
// pad (4); u32 size; size user bytes; u32 guard}. The link sits in the
// header because the smallest block (4 bytes) cannot hold a 64-bit pointer;
// the 16-byte header keeps user blocks 16-byte aligned for descriptors.
// The size word stays directly before the user bytes.

namespace
{

constexpr ESL_UINT32 guard_word = 0x78787878;
constexpr ESL_UINT32 cache_limit = 320; // sizes below it are cached
constexpr size_t header_size = 16;
// Lists are indexed by size / 4, so the largest cached size, 316, uses index 79. This must grow
// with cache_limit; index 0 stays unused because a size of zero is not allowed.
constexpr int list_count = 80;

struct Block_Header
{
    Block_Header* next;
    ESL_UINT32 pad;
    ESL_UINT32 size;
};
// 8 + 4 + 4 bytes; with 4-byte pointers the sum would be 12 and the build would stop here.
static_assert(sizeof(Block_Header) == header_size, "header layout");

bool string_manager_active_;
// Raw storage, so the mutex lives from start to stop and not by the rules of static
// initialisation.
alignas(ESL_Thread_Mutex) unsigned char mutex_storage_[sizeof(ESL_Thread_Mutex)];
ESL_Thread_Mutex* mutex_;
Block_Header* free_lists_[list_count];

// Changed atomically, because big blocks are counted without the mutex.
volatile ESL_UINT32 total_allocations_;
volatile ESL_UINT32 big_allocations_;
ESL_UINT32 cache_hits_; // under the mutex

ESL_String_Manager::Memory_Notify memory_notify_;
// Re-entry guard of the notify callback. Per thread: big blocks notify
// outside the mutex, so two threads may be inside the callback at once.
thread_local bool memory_notify_active_;

bool is_active()
{
    // Pairs with the release store in start: a thread that reads true also sees the finished
    // mutex.
    return __atomic_load_n(&string_manager_active_, __ATOMIC_ACQUIRE);
}

Block_Header* header_of(char* p)
{
    return reinterpret_cast<Block_Header*>(p - header_size);
}

// Runs the callback in the calling thread, for cached sizes with the mutex held. A callback that
// leads back here trips the assertion.
void notify(int event, void* block, ESL_UINT32 size)
{
    // Read once, so the null test and the call use the same pointer even if it is exchanged in
    // between.
    const ESL_String_Manager::Memory_Notify callback = __atomic_load_n(&memory_notify_, __ATOMIC_ACQUIRE);
    if (callback == nullptr)
        return;
    if (memory_notify_active_ && ESL_Assertion_Failed(__FILE__, __LINE__, "!__memory_notify_active"))
        ESL_Debug_Break();
    memory_notify_active_ = true;
    // An exception must end here: the flag below has to be reset, and heap_block still has to
    // return its new block.
    try
    {
        callback(event, block, size);
    }
    catch (...)
    {
        if (ESL_Assertion_Failed(__FILE__, __LINE__, "0"))
            ESL_Debug_Break();
    }
    memory_notify_active_ = false;
}

char* heap_block(ESL_UINT32 size)
{
    char* allocation = static_cast<char*>(ESL_Malloc_Allocator::allocate(header_size + size + 4));
    Block_Header* header = reinterpret_cast<Block_Header*>(allocation);
    header->next = nullptr;
    header->pad = 0;
    header->size = size;
    char* p = allocation + header_size;
    *(ESL_UINT32*)(p + size) = guard_word;
    notify(ESL_String_Manager::Allocated_From_Heap, p, size);
    return p;
}

void check_guards(char* p, ESL_UINT32 size)
{
    // The size word comes first: a wrong size must fail before it is used to locate the guard
    // word.
    ESL_ASSERT_MEM(*(ESL_UINT32*)(p - 4) == size);
    ESL_ASSERT_MEM(*(ESL_UINT32*)(p + size) == 0x78787878);
}

void free_heap_block(char* p, ESL_UINT32 size)
{
    // Checked again for blocks from the cache, which may have been written to after their release.
    check_guards(p, size);
    notify(ESL_String_Manager::Released_To_Heap, p, size);
    ESL_Malloc_Allocator::free(p - header_size);
}

} // namespace

void ESL_String_Manager::start()
{
    ESL_ASSERT(!string_manager_active_);
    // A second start must not build a new mutex over the live one.
    if (is_active())
        return;
    mutex_ = new (mutex_storage_) ESL_Thread_Mutex();
    total_allocations_ = 0;
    big_allocations_ = 0;
    cache_hits_ = 0;
    // Set last, so that no thread sees the manager active before the mutex and counters are ready.
    __atomic_store_n(&string_manager_active_, true, __ATOMIC_RELEASE);
}

void ESL_String_Manager::stop()
{
    ESL_ASSERT(string_manager_active_);
    if (!is_active())
        return;
    const ESL_UINT32 total = ESL_Atomic_Read(&total_allocations_);
    ESL_UINT32 hits;
    {
        ESL_Guard<ESL_Thread_Mutex> guard(mutex_);
        hits = cache_hits_;
    }
    // The product needs 64 bits: hits * 100 passes the 32-bit range from 42,949,673 hits on. The
    // result is rounded down, and a total of zero gives 0 without dividing.
    const ESL_UINT32 percent = total == 0 ? 0 : static_cast<ESL_UINT32>(ESL_UINT64(hits) * 100 / total);
    ESL_Debug_Printf("String manager statistics:\n");
    ESL_Debug_Printf(" total allocations: %u\n", total);
    ESL_Debug_Printf(" big allocations:   %u\n", ESL_Atomic_Read(&big_allocations_));
    ESL_Debug_Printf(" cache hits:        %u (%u%%)\n", hits, percent);
    // Needs the active flag and the mutex, so it comes before both are taken down.
    flush_cache();
    __atomic_store_n(&string_manager_active_, false, __ATOMIC_RELEASE);
    mutex_->~ESL_Thread_Mutex();
    mutex_ = nullptr;
}

bool ESL_String_Manager::active()
{
    return is_active();
}

void* ESL_String_Manager::allocate(ESL_UINT32 size)
{
    ESL_ASSERT_MEM(string_manager_active_);
    ESL_ASSERT_MEM(size);
    // Multiples of four keep the guard word aligned and give each cached size a list of its own.
    ESL_ASSERT_MEM(!(size & 3));
    ESL_Atomic_Increment(&total_allocations_);
    if (size >= cache_limit)
    {
        ESL_Atomic_Increment(&big_allocations_);
        return heap_block(size);
    }

    ESL_Guard<ESL_Thread_Mutex> guard(mutex_);
    // A reference, so that the assignment below moves the list head itself.
    Block_Header*& list = free_lists_[size / 4];
    if (list != nullptr)
    {
        Block_Header* header = list;
        list = header->next;
        header->next = nullptr;
        ++cache_hits_;
        char* p = reinterpret_cast<char*>(header) + header_size;
        notify(Taken_From_Cache, p, size);
        return p;
    }
    return heap_block(size);
}

void ESL_String_Manager::release(void* block, ESL_UINT32 size)
{
    ESL_ASSERT_MEM(string_manager_active_);
    char* p = static_cast<char*>(block);
    ESL_ASSERT_MEM(p && size && !(size & 3));
    check_guards(p, size);
    if (size >= cache_limit)
    {
        free_heap_block(p, size);
        return;
    }

    ESL_Guard<ESL_Thread_Mutex> guard(mutex_);
    notify(Put_Into_Cache, p, size);
    Block_Header* header = header_of(p);
    // Pushed at the front, so the block released last is the first to be reused.
    header->next = free_lists_[size / 4];
    free_lists_[size / 4] = header;
}

void ESL_String_Manager::flush_cache()
{
    ESL_ASSERT(string_manager_active_);
    if (!is_active())
        return;
    ESL_Guard<ESL_Thread_Mutex> guard(mutex_);
    for (int i = 1; i < list_count; ++i)
    {
        while (free_lists_[i] != nullptr)
        {
            Block_Header* header = free_lists_[i];
            // Unhooked before the free, because the link lies inside the block; i * 4 gives back
            // the size that check_guards expects.
            free_lists_[i] = header->next;
            free_heap_block(reinterpret_cast<char*>(header) + header_size, static_cast<ESL_UINT32>(i * 4));
        }
    }
}

ESL_String_Manager::Memory_Notify ESL_String_Manager::set_memory_notify(Memory_Notify callback)
{
    // While inactive there is no mutex to take. The exchange is atomic in both cases because
    // notify reads the pointer for big blocks without the mutex.
    if (!is_active())
        return __atomic_exchange_n(&memory_notify_, callback, __ATOMIC_ACQ_REL);
    ESL_Guard<ESL_Thread_Mutex> guard(mutex_);
    return __atomic_exchange_n(&memory_notify_, callback, __ATOMIC_ACQ_REL);
}

/*
 * Allocates through a replaceable heap function. A failed request is tried once more after the
 * string manager's cache is flushed, and a second failure throws ESL_Out_Of_Memory, so callers
 * never get null.
 */
#include "ESL_Malloc_Allocator.h"

#include <stdlib.h>

#include "ESL_Assert.h"
#include "ESL_Exception.h"
#include "ESL_Malloc_Allocator_Heap.h"
#include "ESL_String.h"

namespace
{

void* system_heap(size_t size)
{
    return malloc(size);
}

// Blocks go back through ::free whatever is installed here, so a replacement must return malloc
// memory or null.
ESL_Heap_Function heap_ = system_heap;

} // namespace

ESL_Heap_Function ESL_Set_Heap_Function(ESL_Heap_Function heap)
{
    ESL_Heap_Function previous = heap_;
    heap_ = heap != nullptr ? heap : system_heap;
    return previous;
}

void* ESL_Malloc_Allocator::allocate(size_t size)
{
    void* block = heap_(size);
    if (block != nullptr)
        return block;
    if (ESL_String_Manager::active())
        ESL_String_Manager::flush_cache();
    block = heap_(size);
    if (block != nullptr)
        return block;
    ESL_Debug_Printf("ESL_Malloc_Allocator, allocation of %lu bytes failed\n", static_cast<unsigned long>(size));
    ESL_Print_Diagnostics();
    throw ESL_Out_Of_Memory();
}

void ESL_Malloc_Allocator::free(void* block)
{
    ::free(block);
}

#pragma once

// The library's heap: the C heap, with one retry after the string block
// cache has been given back. A second failure prints
// "ESL_Malloc_Allocator, allocation of <n> bytes failed" with the
// diagnostics and throws ESL_Out_Of_Memory. Stateless; any thread.

#include <stddef.h>

struct ESL_Malloc_Allocator
{
    static void* allocate(size_t size);
    static void free(void* block); // null is ignored
};

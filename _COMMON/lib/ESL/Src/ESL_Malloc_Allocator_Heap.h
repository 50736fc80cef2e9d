#pragma once

// The allocator's heap function, replaceable by tests that need a heap
// that fails on demand. Not for product code; set only while no other
// thread allocates.

#include <stddef.h>

typedef void* (*ESL_Heap_Function)(size_t size);

// Installs the function (null restores malloc) and returns the previous one.
ESL_Heap_Function ESL_Set_Heap_Function(ESL_Heap_Function heap);

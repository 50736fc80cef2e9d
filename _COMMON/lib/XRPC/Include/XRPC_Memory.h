#pragma once

// The XRPC heap: every block that a decoded record owns (strings, byte
// blocks, arrays) and every clone handed between deliverables comes from
// here, so that the free pass and the <T>_Free functions can release it.
//
// A block is {u32 guard 0xBBBBBBBB, u32 total size (size + 12), size user
// bytes, u32 guard 0xBBBBBBBB}; the user pointer is the block start + 8.
// New blocks are filled with 0xBB, released ones with 0xCC. A broken guard
// found when a block is released stops the process (memory check).
// Safe from any thread. A released block of up to 4 KiB waits in a small
// cache of the releasing thread for its next block of that size class (at
// most 64 KiB per thread, given back when the thread ends); its first 8
// bytes then link it into the cache, so releasing it twice finds no guard.

#include <stddef.h>

#include "ESL_Config.h"

// The largest user size: the total size must fit the u32 size word.
const size_t XRPC_MEM_MAX_SIZE = 0xFFFFFFFFu - 12;

// Throws ESL_Out_Of_Memory when the heap is exhausted, and XRPC_Out_Of_Memory
// ("throw_out_of_memory") for a size above XRPC_MEM_MAX_SIZE.
void* XRPC_MemAlloc(size_t size);
// The same block for a decoder that writes every user byte before anyone
// reads it: only the guards and the size word are written, the user bytes
// are left as the heap gave them, which saves filling a block twice.
void* XRPC_MemAllocUnfilled(size_t size);
// Null is allowed and does nothing.
void XRPC_MemFree(void* p);
// Null for null, else a new block with a copy of the text and its NUL.
char* XRPC_StrDup(const char* text);

// Moves a decoded record into the block dst: copies its bytes and
// zero-fills the source, so the heap members belong to dst alone.
void XRPC_Move_Record(void* dst, void* src, size_t size);

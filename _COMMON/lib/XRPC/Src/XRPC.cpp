#include "XRPC_Memory.h"

#include "ESL_Assert.h"

#include <string.h>

void XRPC_Move_Record(void* dst, void* src, size_t size)
{
    ESL_ASSERT(dst && src);
    if (!dst || !src)
        return;
    memcpy(dst, src, size);
    memset(src, 0, size);
}

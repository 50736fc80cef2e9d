#include "qvplatform/secret_memory.h"

#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

namespace
{
size_t page_rounded(size_t size)
{
    const long page = sysconf(_SC_PAGESIZE);
    const size_t unit = page > 0 ? static_cast<size_t>(page) : 4096u;
    if (size > static_cast<size_t>(-1) - unit)
        return 0;
    return (size + unit - 1) / unit * unit;
}
} // namespace

void* QvSecretAlloc(size_t size)
{
    const size_t length = page_rounded(size);
    if (size == 0 || length == 0)
        return nullptr;
    void* block = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        return nullptr;
    // Without the exclusion the block is no better than the heap: give up.
    if (madvise(block, length, MADV_DONTDUMP) != 0)
    {
        munmap(block, length);
        return nullptr;
    }
    // Also out of forked children (the pages are not theirs to read).
    madvise(block, length, MADV_DONTFORK);
    mlock(block, length);
    return block;
}

void QvSecretFree(void* block, size_t size)
{
    if (block == nullptr)
        return;
    const size_t length = page_rounded(size);
    QvSecretWipe(block, length);
    munlock(block, length);
    munmap(block, length);
}

void QvSecretWipe(void* bytes, size_t size)
{
    if (bytes != nullptr && size != 0)
        explicit_bzero(bytes, size);
}

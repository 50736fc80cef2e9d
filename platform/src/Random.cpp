#include "qvplatform/random.h"

#include <errno.h>
#include <sys/random.h>

BOOL QvRandomBytes(void* buffer, size_t size)
{
    unsigned char* cursor = static_cast<unsigned char*>(buffer);
    while (size > 0)
    {
        // Reads of up to 256 bytes are never cut short once the pool is
        // ready; larger ones may be, and a signal may interrupt any.
        const ssize_t got = ::getrandom(cursor, size, 0);
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            return FALSE;
        }
        cursor += got;
        size -= static_cast<size_t>(got);
    }
    return TRUE;
}

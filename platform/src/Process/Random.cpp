#include "qvplatform/random.h"

#include <cerrno>
#include <sys/random.h>

int QvRandomBytes(void* buffer, size_t n)
{
    auto* out = static_cast<unsigned char*>(buffer);
    size_t got = 0;
    while (got < n)
    {
        // Reads above 256 octets may return short; loop until all are there.
        const ssize_t r = getrandom(out + got, n - got, 0);
        if (r > 0)
            got += static_cast<size_t>(r);
        else if (r < 0 && errno != EINTR)
            return 0;
    }
    return 1;
}

#include "CallHandle.h"

#include <cstring>

#include "qvplatform/random.h"

bool NewCallHandle(QVUID& handle)
{
    if (!QvRandomBytes(handle.Data, sizeof handle.Data))
    {
        std::memset(handle.Data, 0, sizeof handle.Data);
        return false;
    }
    // RFC 4122 section 4.4: version 4 in Data3 (Windows byte order: bytes
    // 6 and 7 hold Data3 little-endian), variant 10 in Data4[0].
    handle.Data[7] = (unsigned char)((handle.Data[7] & 0x0F) | 0x40);
    handle.Data[8] = (unsigned char)((handle.Data[8] & 0x3F) | 0x80);
    return true;
}

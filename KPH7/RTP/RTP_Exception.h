#pragma once

// RTP_Exception: a malformed RTP or RTCP datagram or a failed socket set-up
// of a session. Receive paths catch it per datagram; creators of a session
// get it from the constructor.

#include <stdarg.h>

#include "ESL_Exception.h"

class RTP_Exception : public ESL_Exception
{
public:
    RTP_Exception() = default; // empty text
    explicit RTP_Exception(const char* format, ...) ESL_PRINTF_FORMAT(2, 3)
    {
        va_list args;
        va_start(args, format);
        vformat_message(format, args);
        va_end(args);
    }
};

#include "Request_Timeout.h"

#include <stdlib.h>

#include "Socket_Timeout.h"

namespace
{

ESL_INT32 From_Environment(const char* name, ESL_INT32 standard_ms)
{
    const char* text = getenv(name);
    if (!text || !*text)
        return standard_ms;
    char* end = nullptr;
    long value = strtol(text, &end, 10);
    if (*end != '\0' || value < 1 || value > 86400000L)
        return standard_ms;
    return static_cast<ESL_INT32>(value);
}

} // namespace

ESL_INT32 Request_Timeout_Ms(Request_Timeout timeout)
{
    switch (timeout)
    {
    case Request_Timeout::request:
        return From_Environment("QV_CLC_REQUEST_TIMEOUT_MS", 60 * 1000);
    case Request_Timeout::paged_block:
        return From_Environment("QV_CLC_BLOCK_TIMEOUT_MS", 600 * 1000);
    case Request_Timeout::update:
        return From_Environment("QV_CLC_UPDATE_TIMEOUT_MS", 600 * 1000);
    case Request_Timeout::voice_file:
        return From_Environment("QV_CLC_VOICE_FILE_TIMEOUT_MS", 600 * 1000);
    case Request_Timeout::none:
        break;
    }
    return -1;
}

Request_Timeout_Guard::Request_Timeout_Guard(Request_Timeout timeout)
    : set_(timeout != Request_Timeout::none), saved_(Socket_Timeout::get())
{
    if (set_)
        Socket_Timeout::set(Request_Timeout_Ms(timeout));
}

Request_Timeout_Guard::~Request_Timeout_Guard()
{
    if (set_)
        Socket_Timeout::set(saved_);
}

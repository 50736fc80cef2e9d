/*
 * Keeps one time-out per thread in a thread-specific store, which the guard reads, overwrites and
 * finally restores.
 */
#include "Socket_Timeout.h"

#include "ESL_Singleton.h"
#include "ESL_TSS.h"

namespace
{

struct Socket_Timeouts final : ESL_TSS<Socket_Timeout>
{
};

Socket_Timeout* current()
{
    return ESL_Singleton<Socket_Timeouts>::instance()->ts_object();
}

} // namespace

ESL_INT32 Socket_Timeout::get()
{
    return current()->value;
}

void Socket_Timeout::set(ESL_INT32 timeout_ms)
{
    current()->value = timeout_ms;
}

// The old value is saved before the body overwrites it.
Socket_Timeout_Guard::Socket_Timeout_Guard(ESL_INT32 seconds) : saved_(Socket_Timeout::get())
{
    Socket_Timeout::set(seconds * 1000);
}

Socket_Timeout_Guard::~Socket_Timeout_Guard()
{
    Socket_Timeout::set(saved_);
}

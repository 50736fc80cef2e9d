#pragma once

// Sets the process-wide Socket_Close_Switch for a scope and restores the
// previous value at its end. While the switch is off, closing a socket only
// forgets its handle (the cable-unplug emulation). One flag for all
// threads: any socket closed meanwhile is forgotten.

#include "TCP_Socket.h"

class Socket_Close_Guard final
{
public:
    explicit Socket_Close_Guard(bool close_sockets) : saved_(Socket_Close_Switch.exchange(close_sockets)) {}
    ~Socket_Close_Guard() { Socket_Close_Switch.store(saved_); }

    Socket_Close_Guard(const Socket_Close_Guard&) = delete;
    Socket_Close_Guard& operator=(const Socket_Close_Guard&) = delete;

private:
    bool saved_;
};

#pragma once

// UDP ports on loopback for a test's programs to bind: the first of count
// ports in a row that no socket holds right now (an RTP manager takes a pair
// a session from its start port). Each process starts at a place of its own
// and walks on, so that tests running side by side seldom meet; 0 when no
// such run was found.

#include <unistd.h>

#include "UdpPortHeld.h"

inline unsigned FreeUdpPorts(unsigned count)
{
    constexpr unsigned first = 20000, last = 60000;
    static unsigned next = first + static_cast<unsigned>(getpid() % 2000) * 16;
    for (int attempt = 0; attempt < 500; ++attempt)
    {
        const unsigned base = next;
        next += count + (count % 2);
        if (next > last)
            next = first;
        bool free = true;
        for (unsigned port = base; port < base + count && free; ++port)
            free = !UdpPortHeld(port);
        if (free)
            return base;
    }
    return 0;
}

// A port for a program that listens on TCP: no socket holds it, of UDP or
// of TCP (an outgoing connection's end among them); 0 when none was found.
inline unsigned FreeTcpPort()
{
    for (int attempt = 0; attempt < 50; ++attempt)
    {
        const unsigned port = FreeUdpPorts(1);
        if (port != 0 && !TcpPortHeld(port))
            return port;
    }
    return 0;
}

#pragma once

// Whether some socket on this machine holds a UDP port, read from the
// kernel's socket tables. Binding the port to find out would race the
// program that is about to bind it: the probe holds the port for a moment
// and the program's own bind fails.

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "Eventually.h"

// Whether a socket of the kernel's tables (of one protocol, IPv4 and IPv6)
// holds the port.
inline bool PortHeldIn(const char* table4, const char* table6, unsigned port)
{
    for (const char* table : {table4, table6})
    {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line); // the column names
        while (std::getline(in, line))
        {
            // "  sl  local_address rem_address ...", the address as
            // hexadecimal host and port.
            std::istringstream fields(line);
            std::string slot, local;
            fields >> slot >> local;
            const std::string::size_type colon = local.rfind(':');
            if (colon == std::string::npos)
                continue;
            char* end = nullptr;
            const unsigned long held = std::strtoul(local.c_str() + colon + 1, &end, 16);
            if (end != local.c_str() + colon + 1 && held == port)
                return true;
        }
    }
    return false;
}

inline bool UdpPortHeld(unsigned port)
{
    return PortHeldIn("/proc/net/udp", "/proc/net/udp6", port);
}

// TCP as well: a listening socket, or either end of a connection (an
// outgoing one takes its port from the same range as the tests do).
inline bool TcpPortHeld(unsigned port)
{
    return PortHeldIn("/proc/net/tcp", "/proc/net/tcp6", port);
}

// Waits up to the seconds until some socket holds the port: a program
// started in the background has bound it, and a datagram sent now is not
// lost.
inline bool WaitUdpPortHeld(unsigned port, int seconds = 20)
{
    return Eventually([port] { return UdpPortHeld(port); }, seconds, 10);
}

#pragma once

// UDP ports on loopback for a test's programs to bind: the first of count
// ports in a row that no socket holds right now (an RTP manager takes a pair
// a session from its start port). Each process starts at a place of its own
// and walks on, and claims what it found for as long as it runs, so that
// tests running side by side never take the same ports, even before the
// first of them has bound its own; 0 when no such run was found.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "UdpPortHeld.h"

// Claims the ports first to first + count - 1 against every other test
// process of the machine that looks for ports here, for the rest of this
// process's life: a byte a port of one shared file, locked with fcntl, so
// the kernel drops the claims when the process ends however it ends. False
// when another process holds one of them; true when there is no file to
// claim them in (the sockets' tables are checked all the same).
inline bool ClaimUdpPorts(unsigned first, unsigned count)
{
    // Opened once and never closed: closing any descriptor of the file
    // would drop every claim of the process.
    static const int file = [] {
        const int fd = open("/tmp/qv-test-ports.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd >= 0)
            fchmod(fd, 0666); // another user's test processes claim here too
        return fd;
    }();
    if (file < 0)
        return true;
    struct flock claim = {};
    claim.l_type = F_WRLCK;
    claim.l_whence = SEEK_SET;
    claim.l_start = static_cast<off_t>(first);
    claim.l_len = static_cast<off_t>(count);
    return fcntl(file, F_SETLK, &claim) == 0;
}

// Claims a fixed port a test needs (a program's own port that tests cannot
// choose, such as the STUN discovery's 3478) for the rest of this process's
// life, waiting while another test process of the machine holds it; false
// when it stayed claimed for timeout_s.
inline bool ClaimUdpPortWaiting(unsigned port, int timeout_s = 180)
{
    for (int waited_ms = 0; waited_ms < timeout_s * 1000; waited_ms += 50)
    {
        if (ClaimUdpPorts(port, 1))
            return true;
        usleep(50 * 1000);
    }
    return false;
}

// The first of count free ports in a row whose count ports at offset above
// them are free as well (an engine's encrypted media go offset above its
// plain ones), all claimed; FreeUdpPorts(count) when offset is 0.
inline unsigned FreeUdpPorts(unsigned count, unsigned offset = 0)
{
    constexpr unsigned first = 20000, last = 60000;
    static unsigned next = first + static_cast<unsigned>(getpid() % 2000) * 16;
    for (int attempt = 0; attempt < 500; ++attempt)
    {
        const unsigned base = next;
        next += count + (count % 2);
        if (next > last)
            next = first;
        if (offset != 0 && base + offset + count > 65536)
            continue;
        bool free = true;
        for (unsigned port = base; port < base + count && free; ++port)
            free = !UdpPortHeld(port) && (offset == 0 || !UdpPortHeld(port + offset));
        if (free && ClaimUdpPorts(base, count) && (offset == 0 || ClaimUdpPorts(base + offset, count)))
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

// Who owns the far end of a local TCP connection: the kernel's table of
// IPv4 TCP sockets (/proc/net/tcp) lists every socket of the host with its
// addresses and the user that made it.

#include "qvplatform/win_socket.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

BOOL QvSocketPeerIsSameUser(SOCKET s)
{
    DWORD local_address = 0, peer_address = 0;
    WORD local_port = 0, peer_port = 0;
    if (QvSocketLocalAddress(s, &local_address, &local_port) != 0 ||
        QvSocketPeerAddress(s, &peer_address, &peer_port) != 0)
        return FALSE;
    std::FILE* table = std::fopen("/proc/net/tcp", "re");
    if (table == nullptr)
        return FALSE;
    bool same = false;
    char line[512];
    if (std::fgets(line, sizeof line, table) == nullptr) // the heading
        line[0] = '\0';
    while (std::fgets(line, sizeof line, table) != nullptr)
    {
        // "  sl  local_address rem_address   st tx_queue:rx_queue tr:tm->when retrnsmt   uid ..."
        // Addresses are the network-order word printed as a native one.
        unsigned slot = 0, own_word = 0, own_port = 0, far_word = 0, far_port = 0, state = 0;
        unsigned long tx = 0, rx = 0, when = 0, retransmits = 0;
        unsigned timer = 0, uid = 0;
        if (std::sscanf(line, " %u: %8X:%4X %8X:%4X %2X %lX:%lX %X:%lX %lX %u", &slot, &own_word, &own_port,
                        &far_word, &far_port, &state, &tx, &rx, &timer, &when, &retransmits, &uid) != 12)
            continue;
        // The peer's socket: its own end is our peer, its far end is us.
        if (ntohl(own_word) == peer_address && own_port == peer_port && ntohl(far_word) == local_address &&
            far_port == local_port)
        {
            same = uid == static_cast<unsigned>(geteuid());
            break;
        }
    }
    std::fclose(table);
    return same ? TRUE : FALSE;
}

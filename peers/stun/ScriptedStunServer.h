#pragma once

// A scripted STUN server (RFC 3489) for tests: 127.0.0.2 and 127.0.0.3, a
// port pair on each. It answers a Binding Request from the socket its
// CHANGE-REQUEST asks for, or not, as the behaviour says, and can keep a
// journal of what it received. Its thread runs until it is destroyed.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "FreePorts.h"

namespace stun_peer
{

inline std::string bytes_of(std::initializer_list<int> values)
{
    std::string bytes;
    for (int v : values)
        bytes += static_cast<char>(v);
    return bytes;
}

// The scripted server: 127.0.0.2 and 127.0.0.3, a port pair each; it
// answers a request from the socket its CHANGE-REQUEST asks for, as the
// behaviour says.
enum class Behaviour
{
    Open,           // the mapped address is the request's source
    Cone,           // mapped to 127.0.0.9:40000, every answer sent
    Restricted,     // as Cone; no answer from the other address
    PortRestricted, // as Cone; no answer from another address or port
    Symmetric,      // a mapped port of its own per receiving socket; as PortRestricted
    Firewall,       // as Open; no answer from the other address
    Silent,
    NoChangedAddress, // as Open, without CHANGED-ADDRESS
    ErrorResponse,    // a Binding Error Response of the right id
};

class ScriptedStunServer
{
public:
    // port: the first of the pair on each address (0: two free ones).
    explicit ScriptedStunServer(Behaviour behaviour, uint16_t port = 0) : behaviour_(behaviour)
    {
        port_ = port ? port : static_cast<uint16_t>(FreeUdpPorts(2));
        for (int i = 0; i < 4; ++i)
        {
            fds_[i] = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in local{};
            local.sin_family = AF_INET;
            local.sin_addr.s_addr = htonl(Address(i));
            local.sin_port = htons(Port(i));
            ok_ = ok_ && bind(fds_[i], reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
        }
        thread_ = std::thread([this] { serve(); });
    }
    ~ScriptedStunServer()
    {
        done_ = true;
        thread_.join();
        for (int fd : fds_)
            close(fd);
    }
    bool Ok() const { return ok_; }
    // Sockets 0 and 1 on 127.0.0.2, 2 and 3 on 127.0.0.3; even ones on the
    // first port.
    static uint32_t Address(int i) { return i < 2 ? 0x7F000002 : 0x7F000003; }
    uint16_t Port(int i) const { return static_cast<uint16_t>(port_ + (i % 2)); }
    int Requests() const { return requests_.load(); }
    // The address and port a cone maps every source to (127.0.0.9:40000
    // unless set before the first request).
    void MapTo(uint32_t address, uint16_t port)
    {
        cone_address_ = address;
        cone_port_ = port;
    }
    // One line a request: "<socket index> <source address>:<port> <flags>
    // <transaction id's last four octets in hexadecimal>".
    void JournalTo(FILE* journal) { journal_ = journal; }

private:
    void serve()
    {
        while (!done_)
        {
            pollfd p[4];
            for (int i = 0; i < 4; ++i)
                p[i] = {fds_[i], POLLIN, 0};
            if (poll(p, 4, 20) <= 0)
                continue;
            for (int i = 0; i < 4; ++i)
                if (p[i].revents & POLLIN)
                    answer(i);
        }
    }
    void answer(int at)
    {
        char request[2048];
        sockaddr_in from{};
        socklen_t from_length = sizeof from;
        const ssize_t n =
            recvfrom(fds_[at], request, sizeof request, 0, reinterpret_cast<sockaddr*>(&from), &from_length);
        if (n < 20)
            return;
        ++requests_;
        uint32_t flags = 0;
        if (n >= 28 && request[21] == 3)
            flags = static_cast<uint8_t>(request[27]);
        if (journal_)
        {
            const uint32_t source = ntohl(from.sin_addr.s_addr);
            // The transaction id's last four octets tell a request from its
            // retransmissions.
            const auto* id = reinterpret_cast<const unsigned char*>(request + 16);
            fprintf(journal_, "%d %u.%u.%u.%u:%u %u %02x%02x%02x%02x\n", at, source >> 24, (source >> 16) & 0xFF,
                    (source >> 8) & 0xFF, source & 0xFF, ntohs(from.sin_port), flags, id[0], id[1], id[2], id[3]);
            fflush(journal_);
        }
        const bool change_ip = flags & 0x04u;
        const bool change_port = flags & 0x02u;
        const int reply_from = (change_ip ? (at < 2 ? at + 2 : at - 2) : at) ^ (change_port ? 1 : 0);
        switch (behaviour_)
        {
        case Behaviour::Silent:
            return;
        case Behaviour::Restricted:
        case Behaviour::Firewall:
            if (change_ip)
                return;
            break;
        case Behaviour::PortRestricted:
        case Behaviour::Symmetric:
            if (change_ip || change_port)
                return;
            break;
        default:
            break;
        }
        std::string attributes;
        const auto address = [&](int type, uint32_t ip, uint16_t port) {
            attributes += stun_peer::bytes_of({0, type, 0, 8, 0, 1, port >> 8, port & 0xFF, static_cast<int>(ip >> 24),
                                    static_cast<int>((ip >> 16) & 0xFF), static_cast<int>((ip >> 8) & 0xFF),
                                    static_cast<int>(ip & 0xFF)});
        };
        int type = 0x0101;
        switch (behaviour_)
        {
        case Behaviour::Open:
        case Behaviour::Firewall:
        case Behaviour::NoChangedAddress:
            address(1, ntohl(from.sin_addr.s_addr), ntohs(from.sin_port));
            break;
        case Behaviour::Symmetric:
            address(1, cone_address_, static_cast<uint16_t>(cone_port_ + at));
            break;
        case Behaviour::ErrorResponse:
            type = 0x0111;
            attributes += stun_peer::bytes_of({0, 9, 0, 8, 0, 0, 4, 0, 'B', 'a', 'd', '!'});
            break;
        default:
            address(1, cone_address_, cone_port_);
            break;
        }
        if (behaviour_ != Behaviour::NoChangedAddress && behaviour_ != Behaviour::ErrorResponse)
        {
            const int other = at < 2 ? (at + 2) ^ 1 : (at - 2) ^ 1;
            address(5, Address(other), Port(other));
        }
        std::string response = stun_peer::bytes_of({type >> 8, type & 0xFF, static_cast<int>(attributes.size() >> 8),
                                         static_cast<int>(attributes.size() & 0xFF)});
        response += std::string(request + 4, request + 20) + attributes;
        sendto(fds_[reply_from], response.data(), response.size(), 0, reinterpret_cast<sockaddr*>(&from),
               sizeof from);
    }

    Behaviour behaviour_;
    uint16_t port_ = 0;
    int fds_[4] = {-1, -1, -1, -1};
    bool ok_ = true;
    std::atomic<bool> done_{false};
    std::atomic<int> requests_{0};
    std::atomic<uint32_t> cone_address_{0x7F000009};
    std::atomic<uint16_t> cone_port_{40000};
    FILE* journal_ = nullptr;
    std::thread thread_;
};


} // namespace stun_peer

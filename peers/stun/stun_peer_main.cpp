// stun_peer: the scripted STUN server on 127.0.0.2 and 127.0.0.3 as a
// program, for end-to-end tests of the engine.
//
//   stun_peer <behaviour> <port> <journal file> [<mapped address> <mapped port>]
//
// behaviour: open, cone, restricted, port-restricted, symmetric, firewall,
// silent, no-changed-address, error. It binds <port> and <port>+1 on both
// addresses, writes "ready" to standard output, journals each request
// ("<socket> <source>:<port> <change flags> <id's last four octets>") and runs until SIGTERM or
// SIGINT.

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "ScriptedStunServer.h"

namespace
{

volatile sig_atomic_t stop_requested = 0;

void on_signal(int)
{
    stop_requested = 1;
}

} // namespace

int main(int argc, char** argv)
{
    using stun_peer::Behaviour;
    static const std::map<std::string, Behaviour> behaviours = {
        {"open", Behaviour::Open},
        {"cone", Behaviour::Cone},
        {"restricted", Behaviour::Restricted},
        {"port-restricted", Behaviour::PortRestricted},
        {"symmetric", Behaviour::Symmetric},
        {"firewall", Behaviour::Firewall},
        {"silent", Behaviour::Silent},
        {"no-changed-address", Behaviour::NoChangedAddress},
        {"error", Behaviour::ErrorResponse}};
    if (argc != 4 && argc != 6)
    {
        fprintf(stderr, "usage: stun_peer <behaviour> <port> <journal> [<mapped address> <mapped port>]\n");
        return 2;
    }
    const auto behaviour = behaviours.find(argv[1]);
    const long port = strtol(argv[2], nullptr, 10);
    if (behaviour == behaviours.end() || port <= 0 || port >= 65535)
    {
        fprintf(stderr, "stun_peer: unknown behaviour or bad port\n");
        return 2;
    }
    FILE* journal = fopen(argv[3], "a");
    if (!journal)
    {
        fprintf(stderr, "stun_peer: cannot write %s\n", argv[3]);
        return 2;
    }
    signal(SIGTERM, on_signal);
    signal(SIGINT, on_signal);
    stun_peer::ScriptedStunServer server(behaviour->second, static_cast<uint16_t>(port));
    if (argc == 6)
    {
        in_addr mapped{};
        const long mapped_port = strtol(argv[5], nullptr, 10);
        if (inet_pton(AF_INET, argv[4], &mapped) != 1 || mapped_port <= 0 || mapped_port > 65535)
        {
            fprintf(stderr, "stun_peer: bad mapped address\n");
            return 2;
        }
        server.MapTo(ntohl(mapped.s_addr), static_cast<uint16_t>(mapped_port));
    }
    server.JournalTo(journal);
    if (!server.Ok())
    {
        fprintf(stderr, "stun_peer: cannot bind its sockets\n");
        return 1;
    }
    printf("ready\n");
    fflush(stdout);
    while (!stop_requested)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return 0;
}

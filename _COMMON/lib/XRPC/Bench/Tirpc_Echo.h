#pragma once

// An echo of a string over ONC RPC with libtirpc's own TCP client and
// server, as a second, independent implementation to compare XRPC with.
// Kept apart from our headers: libtirpc's and ours both define bool_t and
// friends.

#include <cstddef>
#include <memory>

class Tirpc_Echo_Server
{
public:
    // Listens on an ephemeral loopback port and serves on a thread of its own.
    Tirpc_Echo_Server();
    ~Tirpc_Echo_Server();
    unsigned short port() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

class Tirpc_Echo_Client
{
public:
    explicit Tirpc_Echo_Client(unsigned short port);
    ~Tirpc_Echo_Client();
    // One call; the length of the echoed text, or -1 on failure.
    long echo(const char* text);

private:
    struct State;
    std::unique_ptr<State> state_;
};

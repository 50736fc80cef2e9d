#pragma once

// Two connected TCP_Sockets over loopback on an ephemeral port. Every wait
// is bounded (5 s) so a broken test fails instead of hanging.

#include <memory>

#include "TCP_Socket.h"

const ESL_UINT32 LOOPBACK = 0x7F000001u;
const ESL_INT32 TEST_WAIT_MS = 5000;

struct Loopback_Pair
{
    Loopback_Pair()
    {
        TCP_Socket listener(0, LOOPBACK, false);
        listener.listen();
        client = std::make_unique<TCP_Socket>(0, 0, false);
        client->open(LOOPBACK, listener.local_port(), TEST_WAIT_MS);
        server.reset(listener.accept(TEST_WAIT_MS));
    }
    std::unique_ptr<TCP_Socket> client;
    std::unique_ptr<TCP_Socket> server;
};

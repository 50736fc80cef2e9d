#pragma once

// A stand-in's connection to an XRPC server of the program under test: one
// TCP socket, its transport adapter and an XRPC client over it, connected
// from construction to destruction. The stand-ins call through this one
// rather than through the client library's own connection, so that a fault
// of that one shows in the tests of the library instead of being mirrored
// by its peer.
//
// Any thread may call; calls are serialised (XRPC_TCP_Client).

#include "ESL_Config.h"
#include "TCP_Socket.h"
#include "XRPC_Interface.h"
#include "XRPC_TCP_Client.h"
#include "XRPC_TCP_Socket_Adapter.h"

class Peer_Connection final : public XRPC_Connection
{
public:
    // Connects to address:port (host order); the connect waits at most the
    // calling thread's Socket_Timeout. A failure leaves the constructor as
    // Socket_Error.
    Peer_Connection(ESL_UINT32 address, ESL_UINT16 port);

    void on_release() override {}
    int call(ESL_UINT32 id, ESL_UINT32 hash, void* result, xdrproc result_routine, void* args,
             xdrproc args_routine, ESL_UINT32 flags) override;

    Peer_Connection(const Peer_Connection&) = delete;
    Peer_Connection& operator=(const Peer_Connection&) = delete;

private:
    TCP_Socket socket_;
    XRPC_TCP_Socket_Adapter adapter_;
    XRPC_TCP_Client client_;
};

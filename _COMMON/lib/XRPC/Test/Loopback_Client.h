#pragma once

// XRPC's own client over its socket adapter on one TCP socket, connected to
// a server on loopback from construction to destruction: how the tests of
// the servers and of the generated code call, with no program's connection
// in between. The connect waits at most the calling thread's
// Socket_Timeout; a failure leaves the constructor as Socket_Error.

#include "ESL_Config.h"
#include "TCP_Socket.h"
#include "XRPC_Interface.h"
#include "XRPC_TCP_Client.h"
#include "XRPC_TCP_Socket_Adapter.h"

class Loopback_Client final : public XRPC_Connection
{
public:
    explicit Loopback_Client(ESL_UINT16 port) : socket_(0, 0, false), adapter_(&socket_), client_(&adapter_)
    {
        socket_.open(0x7F000001u, port);
    }

    void on_release() override {}
    int call(ESL_UINT32 id, ESL_UINT32 hash, void* result, xdrproc result_routine, void* args,
             xdrproc args_routine, ESL_UINT32 flags) override
    {
        return client_.call(id, hash, result, result_routine, args, args_routine, flags);
    }

    Loopback_Client(const Loopback_Client&) = delete;
    Loopback_Client& operator=(const Loopback_Client&) = delete;

private:
    TCP_Socket socket_;
    XRPC_TCP_Socket_Adapter adapter_;
    XRPC_TCP_Client client_;
};

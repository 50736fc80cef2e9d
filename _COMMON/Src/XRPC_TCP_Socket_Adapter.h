#pragma once

// An XRPC transport over a TCP_Socket (not owned; its owner closes it, so
// close() does nothing). Every operation uses the calling thread's
// Socket_Timeout and stop event; a Socket_Error becomes
// XRPC_Communication_Error, logged with the socket's error code.

#include "XRPC_Transport.h"

class TCP_Socket;

class XRPC_TCP_Socket_Adapter final : public XRPC_Transport
{
public:
    explicit XRPC_TCP_Socket_Adapter(TCP_Socket* socket) : socket_(socket) {}

    void close() override {}
    ESL_UINT32 read(void* p, ESL_UINT32 count) override;
    void read_exact(void* p, ESL_UINT32 count) override;
    void write(const void* p, ESL_UINT32 count) override;
    ESL_UINT32 read_waiting(void* p, ESL_UINT32 count) override;
    void write_gathered(const XRPC_Piece* pieces, ESL_UINT32 count) override;

private:
    TCP_Socket* socket_;
};

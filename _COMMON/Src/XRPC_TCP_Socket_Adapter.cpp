#include "XRPC_TCP_Socket_Adapter.h"

#include "Socket_Error.h"
#include "TCP_Socket.h"
#include "XRPC_Errors.h"

ESL_UINT32 XRPC_TCP_Socket_Adapter::read(void* p, ESL_UINT32 count)
{
    try
    {
        return socket_->recv(p, count, -1, 0);
    }
    catch (const Socket_Error& e)
    {
        throw_comm_error("XRPC_TCP_Socket_Adapter::read", static_cast<ESL_INT32>(e.code()));
    }
}

ESL_UINT32 XRPC_TCP_Socket_Adapter::read_waiting(void* p, ESL_UINT32 count)
{
    try
    {
        return socket_->recv_waiting(p, count, -1, 0);
    }
    catch (const Socket_Error& e)
    {
        throw_comm_error("XRPC_TCP_Socket_Adapter::read", static_cast<ESL_INT32>(e.code()));
    }
}

void XRPC_TCP_Socket_Adapter::read_exact(void* p, ESL_UINT32 count)
{
    try
    {
        socket_->recv_exact(p, count, -1, 0);
    }
    catch (const Socket_Error& e)
    {
        throw_comm_error("XRPC_TCP_Socket_Adapter::read_exact", static_cast<ESL_INT32>(e.code()));
    }
}

void XRPC_TCP_Socket_Adapter::write(const void* p, ESL_UINT32 count)
{
    try
    {
        socket_->send(p, count, -1, 0);
    }
    catch (const Socket_Error& e)
    {
        throw_comm_error("XRPC_TCP_Socket_Adapter::write", static_cast<ESL_INT32>(e.code()));
    }
}

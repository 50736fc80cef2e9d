#include "XRPC_TCP_Socket_Adapter.h"

#include "Socket_Error.h"
#include "TCP_Socket.h"
#include "XRPC_Errors.h"

#include "qvplatform/win_errors.h"

namespace
{
// A cancelled wait is the owner's stop, and the end of the stream the
// peer's orderly close (a server ending a connection, the PBX at
// log-off): no faults, so the negative code makes throw_comm_error log
// them at the debug level (same text). Whoever lost a link still says so.
ESL_INT32 comm_code(const Socket_Error& e)
{
    const auto code = static_cast<ESL_INT32>(e.code());
    return code == WSA_E_CANCELLED || code == WSAENOTCONN ? -code : code;
}
} // namespace

ESL_UINT32 XRPC_TCP_Socket_Adapter::read(void* p, ESL_UINT32 count)
{
    try
    {
        return socket_->recv(p, count, -1, 0);
    }
    catch (const Socket_Error& e)
    {
        throw_comm_error("XRPC_TCP_Socket_Adapter::read", comm_code(e));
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
        throw_comm_error("XRPC_TCP_Socket_Adapter::read", comm_code(e));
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
        throw_comm_error("XRPC_TCP_Socket_Adapter::read_exact", comm_code(e));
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
        throw_comm_error("XRPC_TCP_Socket_Adapter::write", comm_code(e));
    }
}

void XRPC_TCP_Socket_Adapter::write_gathered(const XRPC_Piece* pieces, ESL_UINT32 count)
{
    try
    {
        // In turns of as many pieces as one system call takes.
        while (count)
        {
            QV_SOCKET_PIECE turn[QV_SOCKET_MAX_PIECES];
            const ESL_UINT32 n = count < QV_SOCKET_MAX_PIECES ? count : QV_SOCKET_MAX_PIECES;
            for (ESL_UINT32 i = 0; i < n; ++i)
                turn[i] = QV_SOCKET_PIECE{pieces[i].data, pieces[i].size};
            socket_->send_gathered(turn, n, -1, 0);
            pieces += n;
            count -= n;
        }
    }
    catch (const Socket_Error& e)
    {
        throw_comm_error("XRPC_TCP_Socket_Adapter::write", comm_code(e));
    }
}

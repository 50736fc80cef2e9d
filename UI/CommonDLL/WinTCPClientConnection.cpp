#include "WinTCPClientConnection.h"

#include "ESL_Vformatter.h"
#include "XRPC_Debug_Groups.h"

WinTCPClientConnection::WinTCPClientConnection(ESL_UINT32 address, ESL_UINT16 port, bool reuse)
    : socket_(0, 0, reuse), adapter_(&socket_), client_(&adapter_)
{
    socket_.open(address, port, -1, 0);
    ESL_NO_FORMAT_CHECK(ESL_Debug_Print(XRPC_Debug_win_tcp_client(), 2,
                                        "WinTCPClientConnection: connecting to port %d at %pa\n", (int)port,
                                        address));
}

int WinTCPClientConnection::call(ESL_UINT32 id, ESL_UINT32 hash, void* result, xdrproc result_routine,
                                 void* args, xdrproc args_routine, ESL_UINT32 flags)
{
    ESL_Debug_Print(XRPC_Debug_wconn(), 2, "call(0x%x, hash 0x%x)\n", id, hash);
    return client_.call(id, hash, result, result_routine, args, args_routine, flags);
}

#include "WinTCPClientConnection.h"

#include <cstdio>
#include <cstdlib>

#include "ESL_Vformatter.h"
#include "XRPC_Debug_Groups.h"

WinTCPClientConnection::WinTCPClientConnection(ESL_UINT32 address, ESL_UINT16 port, bool reuse)
    : WinTCPClientConnection(address, port, reuse, nullptr)
{
}

WinTCPClientConnection::WinTCPClientConnection(ESL_UINT32 address, ESL_UINT16 port, bool reuse,
                                               const char* name)
    : socket_(0, 0, reuse), adapter_(&socket_), client_(&adapter_)
{
    socket_.open(address, port, -1, 0);
    if (name)
        ESL_NO_FORMAT_CHECK(ESL_Debug_Print(XRPC_Debug_win_tcp_client(), 2,
                                            "WinTCPClientConnection: connecting to %s at %pa\n", name,
                                            address));
    else
        ESL_NO_FORMAT_CHECK(ESL_Debug_Print(XRPC_Debug_win_tcp_client(), 2,
                                            "WinTCPClientConnection: connecting to port %d at %pa\n",
                                            (int)port, address));
}

int WinTCPClientConnection::call(ESL_UINT32 id, ESL_UINT32 hash, void* result, xdrproc result_routine,
                                 void* args, xdrproc args_routine, ESL_UINT32 flags)
{
    ESL_Debug_Print(XRPC_Debug_wconn(), 2, "call(0x%x, hash 0x%x)\n", id, hash);
    return client_.call(id, hash, result, result_routine, args, args_routine, flags);
}

ESL_UINT16 XRPC_Application_Port(ESL_UINT32 app_type)
{
    const ESL_UINT16 well_known = static_cast<ESL_UINT16>(7100 + app_type);
    char name[32];
    snprintf(name, sizeof(name), "QV_APP_PORT_%u", app_type);
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        return well_known;
    char* end = nullptr;
    const unsigned long port = std::strtoul(value, &end, 10);
    if (*end != '\0' || port == 0 || port > 65535)
        return well_known;
    return static_cast<ESL_UINT16>(port);
}

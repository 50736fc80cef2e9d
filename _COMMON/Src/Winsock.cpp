#include "Winsock.h"

#include "Socket_Error.h"
#include "XRPC_Debug_Groups.h"
#include "qvplatform/win_socket.h"

bool Winsock_Startup()
{
    WSADATA data;
    const int e = WSAStartup(MAKEWORD(2, 0), &data);
    if (e != 0)
    {
        ESL_Debug_Print(XRPC_Debug_wsock(), 0, "Winsock initialization failed, error %d (%s)\n", e,
                        WSA_Error_Name(static_cast<ESL_UINT32>(e)));
        return false;
    }
    ESL_Debug_Print(XRPC_Debug_wsock(), 1, "%s %s, current - %d.%d, highest - %d.%d\n", data.szDescription,
                    data.szSystemStatus, LOBYTE(data.wVersion), HIBYTE(data.wVersion),
                    LOBYTE(data.wHighVersion), HIBYTE(data.wHighVersion));
    if (data.wVersion != MAKEWORD(2, 0))
    {
        ESL_Debug_Print(XRPC_Debug_wsock(), 0, "Winsock version mismatch\n");
        WSACleanup();
        return false;
    }
    return true;
}

void Winsock_Cleanup()
{
    if (WSACleanup() != 0)
        ESL_Debug_Print(XRPC_Debug_wsock(), 0, "Winsock shutdown failed with error %d\n", WSAGetLastError());
    ESL_Debug_Print(XRPC_Debug_wsock(), 1, "Winsock has been shut down\n");
}

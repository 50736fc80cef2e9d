#include "DCX2UI_Server.h"

#include "DCX2UI_impl.h"
#include "DCX_Request.h"
#include "ESL_Assert.h"
#include "ESL_Singleton.h"
#include "Local_Host_Address.h"
#include "TCP_Socket.h"
#include "XRPC_TCP_Server.h"
#include "qvplatform/win_socket.h"

std::atomic<ESL_UINT32> DCX2UI_Server::companion_address_{0};
std::atomic<ESL_UINT32> DCX2UI_Server::listen_address_{0};

namespace
{
const ESL_UINT32 loopback_address = 0x7F000001;
}

DCX2UI_Server* DCX2UI_Server::instance()
{
    return ESL_Singleton<DCX2UI_Server>::instance();
}

DCX2UI_Server::DCX2UI_Server()
{
    // Requests that the server's end cuts short go to the late answers, so
    // those must outlive the server: built first, they go after it.
    DCX_Late_Answers::instance();
    const XRPC_Module_Def* modules[] = {DCX2UI_Module_Definition()};
    // A companion on this host needs no port open to the network.
    ESL_UINT32 address = 0;
    if (Is_Local_Host_Address(companion_address_.load()))
        address = listen_address_.load() != 0 ? listen_address_.load() : loopback_address;
    server_.reset(new XRPC_TCP_Server(0, modules, 1, &DCX2UI_Server::accepts, address));
}

DCX2UI_Server::~DCX2UI_Server() = default;

ESL_UINT16 DCX2UI_Server::port() const
{
    return server_->port();
}

void DCX2UI_Server::set_companion_address(ESL_UINT32 address, ESL_UINT32 listen_address)
{
    listen_address_.store(listen_address);
    companion_address_.store(address);
}

bool DCX2UI_Server::accepts(TCP_Socket& accepted)
{
    const ESL_UINT32 companion = companion_address_.load();
    // Every account of the host shares a local address: there the user of
    // the far end's socket tells the companion from a stranger.
    if (companion != 0 && accepted.peer_address() == companion &&
        (!Is_Local_Host_Address(companion) || QvSocketPeerIsSameUser(accepted.handle())))
        return true;
    ESL_Debug_Printf("DCX2UI_Server: connection from 0x%x:%d refused\n", accepted.peer_address(),
                     (int)accepted.peer_port());
    return false;
}

#include "DCX2UI_Server.h"

#include "DCX2UI_impl.h"
#include "DCX_Request.h"
#include "ESL_Assert.h"
#include "ESL_Singleton.h"
#include "TCP_Socket.h"
#include "XRPC_TCP_Server.h"

std::atomic<ESL_UINT32> DCX2UI_Server::companion_address_{0};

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
    server_.reset(new XRPC_TCP_Server(0, modules, 1, &DCX2UI_Server::accepts));
}

DCX2UI_Server::~DCX2UI_Server() = default;

ESL_UINT16 DCX2UI_Server::port() const
{
    return server_->port();
}

void DCX2UI_Server::set_companion_address(ESL_UINT32 address)
{
    companion_address_.store(address);
}

bool DCX2UI_Server::accepts(TCP_Socket& accepted)
{
    const ESL_UINT32 companion = companion_address_.load();
    if (companion != 0 && accepted.peer_address() == companion)
        return true;
    ESL_Debug_Printf("DCX2UI_Server: connection from 0x%x:%d refused\n", accepted.peer_address(),
                     (int)accepted.peer_port());
    return false;
}

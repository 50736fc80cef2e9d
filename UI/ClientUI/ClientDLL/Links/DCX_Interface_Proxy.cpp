#include "DCX_Interface_Proxy.h"

#include <unistd.h>

#include "Application_Connections.h"
#include "ConnectionStubHolder.h"
#include "DCX2UI_Server.h"
#include "QVUILibU.h"
#include "TCP_Socket.h"
#include "WinTCPClientConnection.h"

namespace
{
// What the client sends in t_lreg.kind.
const ESL_INT32 CLIENT_REGISTRATION_KIND = 2;
} // namespace

DCX_Interface_Proxy::DCX_Interface_Proxy(Application_Connections& connections)
{
    WinTCPClientConnection* connection = connections.connection(AT_DCX);
    local_address_ = connection->socket().local_address();
    // Before the server's first use: where it listens depends on it.
    DCX2UI_Server::set_companion_address(connection->socket().peer_address(), local_address_);
    DCX2UI_Server* server = DCX2UI_Server::instance();
    port_ = server->port();
    proxy_.reset(new IPC_DCX::DCX_Interface_Proxy(connection));
}

DCX_Interface_Proxy::~DCX_Interface_Proxy() = default;

void DCX_Interface_Proxy::register_client(ESL_INT32 param, const char* text)
{
    IPC_DCX::t_lreg registration;
    registration.app_type = static_cast<ESL_UINT8>(AT_QVOR);
    registration.ip = local_address_;
    registration.port = port_;
    registration.process_id = static_cast<ESL_UINT32>(getpid());
    registration.param = static_cast<ESL_INT16>(param & 0xFFFF);
    registration.flag = true;
    registration.kind = static_cast<IPC_DCX::t_lreg_kind>(CLIENT_REGISTRATION_KIND);
    registration.text_1 = nullptr;
    // Encoding only reads the text.
    registration.text_2 = const_cast<char*>(text);
    proxy_->Register(&registration);
}

ESL_INT32 CMN_DCX_Register(ESL_INT32 param, const char* text)
{
    ConnectionStubHolder* holder = ConnectionStubHolder::instance();
    if (!holder)
    {
        Print_No_ConnectionStub();
        return -1;
    }
    Holder_Lock lock(holder->lock());
    try
    {
        if (!holder->companion_registration())
            holder->set_companion_registration(new DCX_Interface_Proxy(holder->connections()));
    }
    catch (const ESL_Exception& error)
    {
        // The companion cannot be found or reached: the connection ends.
        Print_CLC_Exception(error);
        holder->connection_lost();
        return -1;
    }
    try
    {
        Request_Timeout_Guard timeout(Request_Timeout::request);
        holder->companion_registration()->register_client(param, text);
        return 0;
    }
    catch (const ESL_Exception& error)
    {
        Print_CLC_Exception(error);
        return -1;
    }
}

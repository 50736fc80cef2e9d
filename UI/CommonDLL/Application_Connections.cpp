#include "Application_Connections.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "App_Names.h"
#include "ESL_Assert.h"
#include "ESL_Exception.h"
#include "Socket_Error.h"
#include "WinTCPClientConnection.h"
#include "XRPC_Errors.h"
#include "qvplatform/win_socket.h"

namespace
{

// The list status of a system controller that is ready to answer.
const ESL_INT32 SC_READY = 7;

// Reports a type outside the table. Takes the value unsigned so that a
// negative type is caught by the same condition text.
bool type_in_table(ESL_UINT32 app)
{
    ESL_ASSERT(app < AT_TOTAL);
    return app < AT_TOTAL;
}

} // namespace

ESL_UINT32 resolve(const char* text)
{
    if (text == nullptr)
        return INADDR_NONE_HOST;
    const DWORD dotted = QvInetAddr(text);
    if (dotted != INADDR_NONE_HOST)
        return dotted;
    DWORD resolved = 0;
    if (QvResolveHostIPv4(text, &resolved) != 0)
        return INADDR_NONE_HOST;
    return resolved;
}

ESL_UINT16 Application_Port(t_app_type app)
{
    return XRPC_Application_Port(static_cast<ESL_UINT32>(app));
}

// Here rather than beside the other constructor: the application names live
// above the XRPC library.
WinTCPClientConnection::WinTCPClientConnection(ESL_UINT32 address, t_app_type app, bool reuse)
    : WinTCPClientConnection(address, Application_Port(app), reuse, app_type_name(app))
{
}

Application_Connections::Application_Connections(ESL_UINT32 server_address, bool reuse)
    : server_address_(server_address), reuse_(reuse)
{
}

Application_Connections::~Application_Connections() = default;

WinTCPClientConnection* Application_Connections::connection(t_app_type app)
{
    if (!type_in_table(static_cast<ESL_UINT32>(app)))
        throw XRPC_Communication_Error();
    ESL_ASSERT(items_[AT_SC]);
    if (!items_[AT_SC])
        throw XRPC_Communication_Error();
    if (items_[app])
        return items_[app].get();

    IPC_SC::t_app_address entry;
    address(app, &entry);
    // Every application is reached at the server address; a port of 0
    // (not registered) fails in the connect and is reported as such.
    create(app, server_address_, entry.port);
    return items_[app].get();
}

std::unique_ptr<WinTCPClientConnection> Application_Connections::take(t_app_type app)
{
    connection(app);
    return std::move(items_[app]);
}

bool Application_Connections::address(t_app_type app, IPC_SC::t_app_address* out)
{
    if (!type_in_table(static_cast<ESL_UINT32>(app)))
        return false;
    ESL_ASSERT(items_[AT_SC]);
    if (!items_[AT_SC])
        return false;

    *out = table_.entries[app].address;
    if (out->address == 0 || out->port == 0)
    {
        refresh_table();
        *out = table_.entries[app].address;
    }
    return out->address != 0;
}

bool Application_Connections::drop(t_app_type app)
{
    const ESL_UINT32 index = static_cast<ESL_UINT32>(app);
    if (index >= AT_TOTAL)
        return false;
    items_[index].reset();
    return true;
}

void Application_Connections::drop_all()
{
    for (ESL_INT32 app = 0; app < AT_TOTAL; ++app)
        drop(static_cast<t_app_type>(app));
    table_.status = static_cast<IPC_SC::t_sc_state>(0);
}

void Application_Connections::reconnect_sc()
{
    drop_all();
    create(AT_SC, server_address_, Application_Port(AT_SC));

    IPC_SC::t_app_status_list status;
    {
        IPC_SC::SC_Interface_Proxy proxy(items_[AT_SC].get());
        proxy.get_app_status_list(&status);
    }
    if (static_cast<ESL_INT32>(status.status) != SC_READY)
    {
        items_[AT_SC].reset();
        throw XRPC_Communication_Error();
    }
    refresh_table();
}

void Application_Connections::create(t_app_type app, ESL_UINT32 address, ESL_UINT16 port)
{
    ESL_ASSERT(!items_[app]);
    try
    {
        if (app == AT_DCX)
        {
            const char* host = std::getenv("QV_DCX");
            if (host != nullptr)
            {
                address = resolve(host);
                port = Application_Port(AT_DCX);
                // Never a connect to the broadcast address that stands for
                // "no such host".
                if (address == INADDR_NONE_HOST)
                    throw Socket_Error(WSAHOST_NOT_FOUND, "QV_DCX, host '%s' does not resolve", host);
            }
        }
        std::unique_ptr<WinTCPClientConnection> made(new WinTCPClientConnection(address, port, reuse_));
        items_[app] = std::move(made);
    }
    catch (const ESL_Exception& e)
    {
        ESL_Debug_Printf("Can not communicate with app %d, (%s)\n", static_cast<int>(app), e.what());
        throw XRPC_Communication_Error();
    }
}

void Application_Connections::refresh_table()
{
    // The table owns no heap members, so it can be decoded into in place.
    IPC_SC::SC_Interface_Proxy proxy(items_[AT_SC].get());
    proxy.get_app_reg_list(&table_);
}

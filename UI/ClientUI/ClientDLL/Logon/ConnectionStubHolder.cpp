#include "ConnectionStubHolder.h"

#include "Application_Connections.h"
#include "ESL_Assert.h"
#include "IPC_SC.h"
#include "Notify_Channel_Watch.h"
#include "Notify_Server_Slot.h"
#include "QVOR_Update_Info.h"
#include "QVUILibU.h"
#include "SendMessage2Main.h"
#include "TCP_Socket.h"
#include "Update_Check.h"
#include "WinTCPClientConnection.h"
#include "XRPC_TCP_Server.h"

std::atomic<ConnectionStubHolder*> ConnectionStubHolder::instance_{nullptr};

namespace
{

// Ends the notification channel on the library's own behalf (not a loss).
void Drop_Notify_Server(Notify_Server_Slot* slot)
{
    if (!slot || !slot->get())
        return;
    Notify_Channel_Watch::instance()->forget();
    slot->set(nullptr);
}

} // namespace

void Print_CLC_Exception(const ESL_Exception& error)
{
    ESL_Debug_Printf("CLC Exception: %s\n", error.what());
}

void Print_No_ConnectionStub()
{
    ESL_Debug_Printf("ERROR: ConnectionStub is not created !!!!!");
}

Gate_Proxies::Gate_Proxies(XRPC_Connection* connection)
    : client_gate_(connection), blocks_(connection), ims_node_(connection), call_log_(connection)
{
}

ConnectionStubHolder* ConnectionStubHolder::instance()
{
    return instance_;
}

void ConnectionStubHolder::create(ESL_UINT32 server_address)
{
    new ConnectionStubHolder(server_address);
}

ConnectionStubHolder::ConnectionStubHolder(ESL_UINT32 server_address)
    : connections_(new Application_Connections(server_address, false))
{
    Holder_Lock lock(lock_);
    ESL_ASSERT(!instance_);
    instance_ = this;
}

ConnectionStubHolder::~ConnectionStubHolder()
{
    Holder_Lock lock(lock_);
    instance_ = nullptr;
    companion_registration_.reset();
    gate_.reset();
    connections_.reset();
}

void ConnectionStubHolder::destroy_instance()
{
    ESL_Guard<ESL_Thread_Mutex> life(Notify_Channel_Watch::holder_life_lock());
    ConnectionStubHolder* holder = instance_;
    if (!holder)
    {
        ESL_Debug_Printf("DestroyConnectionStubHolder:: ConnectionStubHolder::instance() == 0 !!!\n");
        return;
    }
    {
        Holder_Lock lock(holder->lock_);
        instance_ = nullptr;
    }
    delete holder;
}

Gate_Proxies& ConnectionStubHolder::gate()
{
    if (!gate_)
        throw ESL_Exception("ClientGate interface still not created");
    return *gate_;
}

bool ConnectionStubHolder::is_alive()
{
    Holder_Lock lock(lock_);
    return gate_ != nullptr;
}

void ConnectionStubHolder::drop_gate()
{
    // The proxies tell their connection when they go, so they go first.
    gate_.reset();
}

void ConnectionStubHolder::set_companion_registration(Companion_Registration* registration)
{
    companion_registration_.reset(registration);
}

void ConnectionStubHolder::connection_lost()
{
    Holder_Lock lock(lock_);
    drop_gate();
    companion_registration_.reset();
    connections_->drop_all();
    Drop_Notify_Server(Notify_Server_Slot::instance());
    SendMessage2Main(DLLMSG_CONNECTION_LOST, 0, 0);
}

bool ConnectionStubHolder::establish_connect(bool& compatible)
{
    Holder_Lock lock(lock_);
    try
    {
        Client_Update_Info info(Client_Version_Text());
        if (!update_if_incompatible(connections_->server_address(), info, compatible))
            throw ESL_Exception("Failed to obtain QV system version");
        if (!compatible)
            throw ESL_Exception("Incompatible version. Update required");
        Request_Timeout_Guard timeout(Request_Timeout::request);
        // Reconnecting destroys every connection under its proxies, the
        // companion registration's included.
        drop_gate();
        companion_registration_.reset();
        connections_->reconnect_sc();
        gate_.reset(new Gate_Proxies(connections_->connection(AT_CLIENT_GATE)));
        gate_->client_gate().Ping();
        return true;
    }
    catch (const ESL_Exception& error)
    {
        ESL_Debug_Printf("ConnectionStubHolder::establish_connect: %s\n", error.what());
    }
    catch (...)
    {
        ESL_Debug_Printf("ConnectionStubHolder::establish_connect: Exception\n");
    }
    drop_gate();
    return false;
}

bool ConnectionStubHolder::check_forced_update()
{
    Holder_Lock lock(lock_);
    Admin_Update_Info info(Client_Version_Text());
    return forced_update(connections_->server_address(), info);
}

bool ConnectionStubHolder::attach_notify_channel()
{
    Holder_Lock lock(lock_);
    IPC_SC::t_app_address entry;
    if (!connections_->address(AT_CLIENT_GATE, &entry) || entry.port == 0)
        throw ESL_Exception("ClientGate address not available");
    Notify_Server_Slot* notify_server = Notify_Server_Slot::instance();
    if (!notify_server)
        throw ESL_Exception("Library not initialised");
    Request_Timeout_Guard timeout(Request_Timeout::request);

    // The gate is reached at the PBX address, like every application.
    std::unique_ptr<WinTCPClientConnection> temporary(
        new WinTCPClientConnection(connections_->server_address(), entry.port, false));
    t_tcp_cookie cookie;
    {
        ClientGate_Cookie_Proxy cookie_gate(temporary.get());
        cookie_gate.GetCookie(&cookie);
    }
    // A PBX may push right behind the cookie reply: what the temporary
    // connection read ahead goes with the socket.
    std::vector<unsigned char> read_ahead = temporary->take_read_ahead();
    TCP_Socket* socket = new TCP_Socket(temporary->socket().release());
    // The previous channel goes first, so the watch follows the new one.
    Drop_Notify_Server(notify_server);
    XRPC_TCP_Connection* server;
    try
    {
        server = Notify_Channel_Watch::instance()->serve(socket, std::move(read_ahead));
    }
    catch (...)
    {
        delete socket;
        throw;
    }
    notify_server->set(server);
    temporary.reset();
    return gate().client_gate().AttachNotifyChannel(&cookie);
}

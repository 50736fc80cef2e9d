#include "TSP_Adapter.h"

#include "Local_Host_Address.h"
#include "QVOR_TSP_IPC_Client_impl.h"
#include "TCP_Socket.h"
#include "TSP_Client_impl.h"
#include "TSP_Debug_Groups.h"
#include "XRPC_TCP_Server.h"
#include "qvplatform/win_socket.h"

bool TSP_Peer_Accepted(TCP_Socket& accepted)
{
    const bool accepted_peer =
        Is_Local_Host_Address(accepted.peer_address()) && QvSocketPeerIsSameUser(accepted.handle());
    if (!accepted_peer)
        ESL_Debug_Print(TSP_Adapter_Debug(), 0, "provider connection from 0x%x:%d refused\n",
                        accepted.peer_address(), (int)accepted.peer_port());
    return accepted_peer;
}

TSP_Adapter::TSP_Adapter()
{
    const XRPC_Module_Def* modules[] = {TSP_Gate_Module()};
    server_ = new XRPC_TCP_Server(0, modules, 1, &TSP_Peer_Accepted);
}

TSP_Adapter::~TSP_Adapter()
{
    server_ = nullptr;
    client_ = nullptr;
    set_back_connection(nullptr);
}

ESL_UINT16 TSP_Adapter::port() const
{
    return server_->port();
}

void TSP_Adapter::set_client(TSP_Client_impl* client)
{
    client_ = client;
}

void TSP_Adapter::set_back_connection(TSP_BackConnect* back)
{
    ESL_Auto_Ptr<TSP_BackConnect> previous;
    {
        ESL_Guard<ESL_Thread_Mutex> guard(back_lock_);
        if (back == back_connection_.get())
            return;
        previous = back_connection_.release();
        back_connection_ = back;
        ++back_serial_;
    }
}

bool TSP_Adapter::has_back_connection()
{
    ESL_Guard<ESL_Thread_Mutex> guard(back_lock_);
    return back_connection_.get() != nullptr;
}

void TSP_Adapter::drop_back_connection(ESL_UINT64 serial)
{
    ESL_Auto_Ptr<TSP_BackConnect> broken;
    {
        ESL_Guard<ESL_Thread_Mutex> guard(back_lock_);
        if (serial == 0 || serial != back_serial_ || !back_connection_.get())
            return;
        broken = back_connection_.release();
        ++back_serial_;
    }
}

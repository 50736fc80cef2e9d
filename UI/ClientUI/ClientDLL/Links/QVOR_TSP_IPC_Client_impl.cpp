#include "QVOR_TSP_IPC_Client_impl.h"

#include "ESL_Assert.h"
#include "ESL_Exception.h"
#include "IPC_ClientGate.h"
#include "TSP_Adapter.h"
#include "TSP_Adapter_Slot.h"
#include "TSP_Client_impl.h"

namespace
{

using TSP_Gate_Definition = ClientGate_Module<&TSP_ClientGate_create_server, &TSP_ClientGate_Blocks_create_server,
                                              &TSP_ClientGate_Cookie_create_server>;

} // namespace

XRPC_Interface* TSP_ClientGate_create_server(XRPC_Dispatcher* dispatcher)
{
    (void)dispatcher;
    TSP_Adapter_Slot* slot = TSP_Adapter_Slot::instance();
    if (!slot)
        throw ESL_Exception("NO TSP_ADAPTER. HOW ?!");
    TSP_Adapter_Access access(*slot);
    TSP_Adapter* adapter = access.get();
    if (!adapter)
        throw ESL_Exception("NO TSP_ADAPTER. HOW ?!");
    if (adapter->client())
        throw ESL_Exception("Request for Second TSP interface ignored.");
    TSP_Client_impl* client = new TSP_Client_impl;
    adapter->set_client(client);
    return client;
}

XRPC_Interface* TSP_ClientGate_Blocks_create_server(XRPC_Dispatcher* dispatcher)
{
    (void)dispatcher;
    ESL_ASSERT(0);
    return nullptr;
}

XRPC_Interface* TSP_ClientGate_Cookie_create_server(XRPC_Dispatcher* dispatcher)
{
    (void)dispatcher;
    ESL_ASSERT(0);
    return nullptr;
}

const XRPC_Module_Def* TSP_Gate_Module()
{
    return &TSP_Gate_Definition::definition;
}

#pragma once

// The notification channel's side of the library: the module definitions
// that its server serves (Client2UI 0x48, IMS_Node 0x52, CDR2Qvor_Client
// 0x01, in this order; notification_channel_modules()) and the factories
// behind them, which return the one servant of each interface for every
// connection.
//
//   Notification_Channel_Modules modules = notification_channel_modules();
//   new XRPC_TCP_Connection(socket, modules.client2ui, modules.ims_node,
//                           modules.cdr2qvor_client, nullptr);
//
// The definitions are constant data that lives as long as the library; the
// servants are foundation-library singletons. Any thread.

#include "ESL_Debug_Group.h"
#include "XRPC_Dispatcher.h"

// The modules the notification channel serves, each with the servant
// factory of the window-message servants: Client2UI (0x48), IMS_Node (0x52)
// and CDR2Qvor_Client (0x01), served in this order; the definitions live
// as long as the library.
struct Notification_Channel_Modules
{
    const XRPC_Module_Def* client2ui;
    const XRPC_Module_Def* ims_node;
    const XRPC_Module_Def* cdr2qvor_client;
};
Notification_Channel_Modules notification_channel_modules();

// The debug group "clientui_srv" (enabled, maximum level 1, prefix flags
// 35), a singleton.
const ESL_Debug_Group& Client_UI_Server_Debug();

// The interface factories of the three modules. Client2UI_create_server
// prints "Client2UI::create_server\n" at level 2 on "clientui_srv".
XRPC_Interface* Client2UI_create_server(XRPC_Dispatcher* dispatcher);
XRPC_Interface* IMS_Node_create_server(XRPC_Dispatcher* dispatcher);
XRPC_Interface* CDR2Qvor_Client_create_server(XRPC_Dispatcher* dispatcher);

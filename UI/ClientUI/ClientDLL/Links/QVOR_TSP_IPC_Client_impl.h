#pragma once

// The module definition 0x47 that the provider server serves: interface 1
// (ClientGate) creates the provider session's TSP_Client_impl; interfaces 2
// (ClientGate_Blocks) and 3 (ClientGate_Cookie) are not offered to the
// provider, and a call of them is an assertion ("0") and is refused.
//
// Constant data that lives as long as the library. The factories run on
// the provider server's connection threads.

#include "XRPC_Dispatcher.h"

const XRPC_Module_Def* TSP_Gate_Module();

// The ClientGate factory: ESL_Exception "NO TSP_ADAPTER. HOW ?!" without an
// adapter, "Request for Second TSP interface ignored." while the adapter
// already serves a session (the second connection ends unserved).
XRPC_Interface* TSP_ClientGate_create_server(XRPC_Dispatcher* dispatcher);
XRPC_Interface* TSP_ClientGate_Blocks_create_server(XRPC_Dispatcher* dispatcher);
XRPC_Interface* TSP_ClientGate_Cookie_create_server(XRPC_Dispatcher* dispatcher);

#pragma once

// The stand-in's client gate on AT_CLIENT_GATE: ClientGate (every member,
// answered from the fixture and Pbx_Gate's live data), ClientGate_Blocks
// (lists in blocks of 100), ClientGate_Cookie (the cookie that turns a
// connection into the notification channel), CallLog and an IMS_Node
// receiver. Every call is journaled as
// "AT_CLIENT_GATE call <Interface>.<member> [argument] [-> result]" before
// its answer goes, then passes the member's stall point. Servants live one
// per connection, on that connection's thread; the session (who logged on)
// belongs to the connection.

#include <vector>

#include "XRPC_Dispatcher.h"

// The module definitions the client gate serves, in dispatch order.
std::vector<const XRPC_Module_Def*> Pbx_Gate_Modules();

#pragma once

// The debug groups of the remote-call layer, singletons created on first
// use (enabled, maximum level 1, print flags 35 unless the ini file says
// otherwise): "xrpc" (XDR, streams, client and dispatcher), "wsock"
// (sockets), "xrpc_tcp_srv" (servers), "win_tcp_client" and "wconn" (client
// connections). Any thread may print.
//
// The lines of every record and socket operation (levels 2 to 4) are off
// in a normal run. Their call sites ask the group first, so a line that is
// not printed costs a comparison, not a call into the printer (which saves
// all its arguments for its va_list) on each side of every round trip.

#include "ESL_Debug_Group.h"

const ESL_Debug_Group& XRPC_Debug_xrpc();
const ESL_Debug_Group& XRPC_Debug_wsock();
const ESL_Debug_Group& XRPC_Debug_xrpc_tcp_srv();
const ESL_Debug_Group& XRPC_Debug_win_tcp_client();
const ESL_Debug_Group& XRPC_Debug_wconn();

#pragma once

// The debug groups of the remote-call layer, singletons created on first
// use (enabled, maximum level 1, print flags 35 unless the ini file says
// otherwise): "xrpc" (XDR, streams, client and dispatcher), "wsock"
// (sockets), "xrpc_tcp_srv" (servers), "win_tcp_client" and "wconn" (client
// connections). Any thread may print.

#include "ESL_Debug_Group.h"

const ESL_Debug_Group& XRPC_Debug_xrpc();
const ESL_Debug_Group& XRPC_Debug_wsock();
const ESL_Debug_Group& XRPC_Debug_xrpc_tcp_srv();
const ESL_Debug_Group& XRPC_Debug_win_tcp_client();
const ESL_Debug_Group& XRPC_Debug_wconn();

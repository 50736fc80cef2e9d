#pragma once

// The debug groups of the remote-call layer, singletons created on first
// use (enabled, maximum level 1, print flags 35 unless the ini file says
// otherwise): "xrpc" (XDR, streams, client and dispatcher), "wsock"
// (sockets), "xrpc_tcp_srv" (servers), "win_tcp_client" and "wconn" (client
// connections). Any thread may print.

#if __has_include("ESL_Debug_Group.h")
#include "ESL_Debug_Group.h"
#define XRPC_HAVE_DEBUG_GROUPS 1
#elif __has_include("ESL_Debug_Manager.h")
#include "ESL_Debug_Manager.h"
#define XRPC_HAVE_DEBUG_GROUPS 1
#endif

#ifdef XRPC_HAVE_DEBUG_GROUPS
const ESL_Debug_Group& XRPC_Debug_xrpc();
const ESL_Debug_Group& XRPC_Debug_wsock();
const ESL_Debug_Group& XRPC_Debug_xrpc_tcp_srv();
const ESL_Debug_Group& XRPC_Debug_win_tcp_client();
const ESL_Debug_Group& XRPC_Debug_wconn();
#else
// Interim until the debug manager exists: lines are dropped.
inline int XRPC_Debug_xrpc() { return 0; }
inline int XRPC_Debug_wsock() { return 0; }
inline int XRPC_Debug_xrpc_tcp_srv() { return 0; }
inline int XRPC_Debug_win_tcp_client() { return 0; }
inline int XRPC_Debug_wconn() { return 0; }
inline void XRPC_Interim_Print(int, int, const char*, ...) {}
#define ESL_Debug_Print XRPC_Interim_Print
#endif

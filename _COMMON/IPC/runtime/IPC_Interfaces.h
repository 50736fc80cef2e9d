#pragma once

// What generated proxies, skeletons and module definitions are built on:
// the connection a proxy calls through, the call context a skeleton reads
// its argument from and replies through, and the module definition tables
// that a server hands to its dispatcher.

#include "XRPC_Interface.h"
#include "XRPC_Dispatcher.h"

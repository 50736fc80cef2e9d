#pragma once

// Whether an IPv4 address (host order) names this host: a loopback
// address (127.0.0.0/8) or an address of one of its interfaces. Any thread.

#include "ESL_Config.h"

bool Is_Local_Host_Address(ESL_UINT32 address);

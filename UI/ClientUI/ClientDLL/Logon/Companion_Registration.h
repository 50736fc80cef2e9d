#pragma once

// The client's registration with the companion application, as the
// connection holder keeps it: the companion link makes it
// (DCX_Interface_Proxy, at CMN_DCX_Register) and hands it to the holder,
// which owns it from then on and drops it with the connection, before the
// connection it calls through.
//
// Used under the holder lock only.

#include "ESL_Config.h"

class Companion_Registration
{
public:
    virtual ~Companion_Registration() = default;

    // Registers this client with the companion, with param and text;
    // raises what the call raises.
    virtual void register_client(ESL_INT32 param, const char* text) = 0;
};

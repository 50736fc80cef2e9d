#pragma once

// The abstract base of every remote interface (proxies, servants,
// connections) and the connection interface through which every proxy
// calls.

#include "ESL_Config.h"
#include "XDR_Stream.h"

class XRPC_Interface
{
public:
    XRPC_Interface() = default;
    XRPC_Interface(const XRPC_Interface&) = delete;
    XRPC_Interface& operator=(const XRPC_Interface&) = delete;

    // Virtual slots in this order.
    // The holder lets go of the object: a proxy calls it on its connection
    // when the proxy goes, a dispatcher on each servant it created when the
    // connection ends. What it does is the object's own business.
    virtual void on_release() = 0;
    virtual ~XRPC_Interface() {}
};

class XRPC_Connection : public XRPC_Interface
{
public:
    // One remote call. id: the member id (module << 24 | interface << 16 |
    // flags << 8 | member); hash: the interface hash; result may be null
    // with XDR_void, args null with XDR_void for none; flags bit 0
    // (XRPC_ONE_WAY): send only, read nothing. The result is decoded into
    // *result, whose owned members the caller frees. The return value
    // carries no meaning; failures are exceptions (XRPC_Error family).
    virtual int call(ESL_UINT32 id, ESL_UINT32 hash, void* result, xdrproc result_routine, void* args,
                     xdrproc args_routine, ESL_UINT32 flags) = 0;
};

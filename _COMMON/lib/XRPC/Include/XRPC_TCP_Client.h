#pragma once

// The client side of XRPC over a transport: sends call records and reads
// records until the reply with the call's xid arrives.
//
// Any thread may call; one call at a time (the lock is held for the whole
// exchange, so records of two calls never interleave). Each socket wait is
// bounded by the calling thread's Socket_Timeout. After an
// XRPC_Communication_Error the connection is to be given up; after the
// other errors the next call works (it skips what is left of old records).

#include "ESL_Config.h"
#include "ESL_Thread_Mutex.h"
#include "XRPC_Interface.h"
#include "XRPC_TCP_Stream.h"

class XRPC_Transport;

class XRPC_TCP_Client final : public XRPC_Connection
{
public:
    explicit XRPC_TCP_Client(XRPC_Transport* transport); // not owned

    void on_release() override {}
    // Raises XRPC_Error with "XRPC reply error: ..." for a status other than
    // SUCCESS and "invalid XRPC packet type" for a record that is no reply.
    int call(ESL_UINT32 id, ESL_UINT32 hash, void* result, xdrproc result_routine, void* args,
             xdrproc args_routine, ESL_UINT32 flags) override;

    // Before the transport's socket goes to another reader: what the
    // stream read ahead beyond the last reply (XRPC_TCP_Stream::take_read_ahead).
    std::vector<unsigned char> take_read_ahead();

private:
    ESL_Thread_Mutex lock_;
    XRPC_TCP_Stream stream_;
    ESL_UINT32 xid_ = 0; // the first call carries 1
};

// The text of a reply status other than SUCCESS ("XRPC reply error: ...").
const char* XRPC_Reply_Error_Text(ESL_INT32 status);

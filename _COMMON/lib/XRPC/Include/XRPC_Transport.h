#pragma once

// The byte pipe under an XRPC TCP stream. Failures are
// XRPC_Communication_Error. Used by one thread at a time (the stream's).

#include "ESL_Config.h"

// One run of bytes of a gathered write.
struct XRPC_Piece
{
    const void* data;
    ESL_UINT32 size;
};

class XRPC_Transport
{
public:
    XRPC_Transport() = default;
    XRPC_Transport(const XRPC_Transport&) = delete;
    XRPC_Transport& operator=(const XRPC_Transport&) = delete;

    // Virtual slots in this order.
    virtual void close() = 0;
    virtual ~XRPC_Transport() {}
    // At least 1 and at most count bytes; waits until some arrive.
    virtual ESL_UINT32 read(void* p, ESL_UINT32 count) = 0;
    virtual void read_exact(void* p, ESL_UINT32 count) = 0;
    virtual void write(const void* p, ESL_UINT32 count) = 0;
    // As read, for a read where no bytes are expected yet (the next record
    // on an idle connection): a socket transport waits before it receives.
    virtual ESL_UINT32 read_waiting(void* p, ESL_UINT32 count) { return read(p, count); }
    // The pieces' bytes in order, as one write would send them (a socket
    // transport: in one send where it can).
    virtual void write_gathered(const XRPC_Piece* pieces, ESL_UINT32 count)
    {
        for (ESL_UINT32 i = 0; i < count; ++i)
            if (pieces[i].size)
                write(pieces[i].data, pieces[i].size);
    }
};

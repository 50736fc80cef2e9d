/*
 * Turns a remote call into one record on a TCP stream and the matching reply record back into a
 * result. A call encodes a header and its arguments, ends the record, then reads records until one
 * carries its own xid. Stream, xid counter and lock belong to the client object, so its calls run
 * one after another.
 */
#include "XRPC_TCP_Client.h"

#include "ESL_Guard.h"
#include "XRPC_Debug_Groups.h"
#include "XRPC_Errors.h"
#include "xrpc_header.h"
#include "qvplatform/win_errors.h"

XRPC_TCP_Client::XRPC_TCP_Client(XRPC_Transport* transport) : stream_(transport)
{
}

const char* XRPC_Reply_Error_Text(ESL_INT32 status)
{
    switch (status)
    {
    case INVALID_MODULE: return "XRPC reply error: Invalid module";
    case INVALID_INTERFACE: return "XRPC reply error: Invalid interface";
    case INVALID_MEMBER: return "XRPC reply error: Invalid member";
    case INVALID_HASH: return "XRPC reply error: Invalid hash";
    case GARBAGE_ARG: return "XRPC reply error: Garbage argument";
    }
    // Reached by a status without a case of its own, such as 9.
    return "XRPC reply error: Invalid status in response";
}

int XRPC_TCP_Client::call(ESL_UINT32 id, ESL_UINT32 hash, void* result, xdrproc result_routine, void* args,
                          xdrproc args_routine, ESL_UINT32 flags)
{
    // Held over the whole round trip: a second caller could otherwise mix its record into this one
    // or read this call's reply.
    ESL_Guard<ESL_Thread_Mutex> guard(lock_);
    const ESL_UINT32 xid = ++xid_;
    xrpc_header header;
    header.xid = xid;
    header.type = XRPC_CALL;
    header.id = id;
    header.hash = hash;

    // Throws if an earlier record was cut off part-way. It stands outside the try, so that error
    // reaches the caller as it is.
    stream_.set_op(XDR_Stream::ENCODE);
    try
    {
        XDR_xrpc_header(&stream_, &header);
        args_routine(&stream_, args);
        stream_.end_of_output();
    }
    catch (const XRPC_Communication_Error&)
    {
        throw;
    }
    catch (...)
    {
        // An argument that fails after the first fragments of a long record
        // have gone: the rest of the record can never follow, so this
        // connection is lost (and refuses further calls), rather than the
        // next call's record travelling inside this one.
        if (!stream_.record_partly_sent())
            throw;
        ESL_Debug_Print(XRPC_Debug_xrpc(), 0, "TCPC.0x%x, call 0x%x cut off after part of its record was sent\n",
                        (unsigned)(uintptr_t)this, id);
        throw_comm_error("XRPC_TCP_Client::call", WSAECONNABORTED);
    }
    if (flags & XRPC_ONE_WAY)
        return 1;

    stream_.set_op(XDR_Stream::DECODE);
    for (;;)
    {
        // Drops what the previous record left unread: a result that was not decoded, or the rest
        // of a reply with another xid. Without it the header would be read from the middle of old
        // data.
        stream_.end_of_input();
        XDR_xrpc_header(&stream_, &header);
        if (header.xid == xid)
            break;
        ESL_Debug_Print(XRPC_Debug_xrpc(), 1, "TCPC.0x%x, invalid xid 0x%x received, expected 0x%x\n",
                        (unsigned)(uintptr_t)this, header.xid, xid);
    }
    if (header.type != XRPC_REPLY)
        throw XRPC_Error("invalid XRPC packet type");
    if (header.status == SUCCESS)
    {
        result_routine(&stream_, result);
        return 1;
    }
    const char* text = XRPC_Reply_Error_Text(header.status);
    ESL_Debug_Print(XRPC_Debug_xrpc(), 0, "TCPC.0x%x, %s (%d)\n", (unsigned)(uintptr_t)this, text,
                    (int)header.status);
    throw XRPC_Error(text);
}

std::vector<unsigned char> XRPC_TCP_Client::take_read_ahead()
{
    // The same lock as in call, so the hand-over cannot cut into a round trip.
    ESL_Guard<ESL_Thread_Mutex> guard(lock_);
    return stream_.take_read_ahead();
}

#pragma once

// The header that opens every XRPC record, and the reply status.
//
// Wire order: xid (u32), type (i32), then by type: 0 (call without
// interface hash) the member id; 1 (reply) the status; 2 (call) the member
// id and the interface hash. Any other type is an XDR union error.
//
// Member id: bits 31-24 module, 23-16 interface, 15-8 flags (bit 0: one-way,
// no reply is sent or read), 7-0 member.

#include "ESL_Config.h"
#include "XDR_Stream.h"

enum reply_status : ESL_INT32
{
    SUCCESS = 0,
    INVALID_MODULE = 1,
    INVALID_INTERFACE = 2,
    INVALID_MEMBER = 3,
    INVALID_HASH = 4,
    GARBAGE_ARG = 5
};

// The item name, or "<Unknown:reply_status>".
const char* __E2S_reply_status(reply_status status);

enum xrpc_message_type : ESL_INT32
{
    XRPC_CALL_WITHOUT_HASH = 0,
    XRPC_REPLY = 1,
    XRPC_CALL = 2
};

const ESL_UINT32 XRPC_ONE_WAY = 0x01; // flags bit 0, in the id and in call()

inline ESL_UINT32 XRPC_Member_Id(ESL_UINT32 module, ESL_UINT32 interface_number, ESL_UINT32 flags,
                                 ESL_UINT32 member)
{
    return module << 24 | (interface_number & 0xFF) << 16 | (flags & 0xFF) << 8 | (member & 0xFF);
}

struct xrpc_header
{
    ESL_UINT32 xid;
    ESL_INT32 type;
    union
    {
        ESL_UINT32 id;        // types 0 and 2: the same place, read the same way
        reply_status status;  // type 1
    };
    ESL_UINT32 hash;          // type 2 only
};

int XDR_xrpc_header(XDR_Stream* s, xrpc_header* p);

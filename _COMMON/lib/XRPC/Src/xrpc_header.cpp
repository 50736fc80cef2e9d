#include "xrpc_header.h"

#include "XDR.h"
#include "XRPC_Errors.h"

const char* __E2S_reply_status(reply_status status)
{
    switch (status)
    {
    case SUCCESS: return "SUCCESS";
    case INVALID_MODULE: return "INVALID_MODULE";
    case INVALID_INTERFACE: return "INVALID_INTERFACE";
    case INVALID_MEMBER: return "INVALID_MEMBER";
    case INVALID_HASH: return "INVALID_HASH";
    case GARBAGE_ARG: return "GARBAGE_ARG";
    }
    return "<Unknown:reply_status>";
}

int XDR_xrpc_header(XDR_Stream* s, xrpc_header* p)
{
    XDR_u_int(s, &p->xid);
    XDR_int(s, &p->type);
    switch (p->type)
    {
    case XRPC_CALL_WITHOUT_HASH: XDR_u_int(s, &p->id); break;
    case XRPC_REPLY:
    {
        ESL_INT32 status = p->status;
        XDR_enum(s, &status);
        p->status = static_cast<reply_status>(status);
        break;
    }
    case XRPC_CALL:
        XDR_u_int(s, &p->id);
        XDR_u_int(s, &p->hash);
        break;
    default: throw_invalid_union("xrpc_header", p->type);
    }
    return 1;
}

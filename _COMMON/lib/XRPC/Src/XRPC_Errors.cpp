#include "XRPC_Errors.h"

#include "ESL_Assert.h"
#include "XRPC_Debug_Groups.h"

void throw_invalid_size(const char* where, ESL_UINT32 value)
{
    ESL_Debug_Print(XRPC_Debug_xrpc(), 0, "throw_invalid_size(%s, %u)\n", where, value);
    ESL_Print_Diagnostics();
    throw XRPC_XDR_Error("invalid_size");
}

void throw_invalid_union(const char* where, ESL_INT32 value)
{
    ESL_Debug_Print(XRPC_Debug_xrpc(), 0, "throw_invalid_union(%s, %d)\n", where, value);
    ESL_Print_Diagnostics();
    throw XRPC_XDR_Error("invalid_union");
}

void throw_no_more_data(const char* where)
{
    ESL_Debug_Print(XRPC_Debug_xrpc(), 0, "throw_no_more_data(%s)\n", where);
    ESL_Print_Diagnostics();
    throw XRPC_XDR_Error("no_more_data");
}

void throw_out_of_memory(ESL_UINT32 size)
{
    ESL_Debug_Print(XRPC_Debug_xrpc(), 0, "throw_out_of_memory(%u)\n", size);
    throw XRPC_Out_Of_Memory();
}

void throw_comm_error(const char* where, ESL_INT32 code)
{
    if (code >= 0)
        ESL_Debug_Print(XRPC_Debug_xrpc(), 0, "throw_comm_error(%s, %d)\n", where, code);
    else
        ESL_Debug_Print(XRPC_Debug_xrpc(), 2, "throw_comm_error(%s, %d)\n", where,
                        code == INT32_MIN ? INT32_MAX : -code);
    throw XRPC_Communication_Error();
}

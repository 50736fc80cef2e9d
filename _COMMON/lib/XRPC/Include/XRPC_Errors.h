#pragma once

// The exceptions of the remote-call layer and the functions that raise them.
//
// Every raising function first prints one line on the "xrpc" debug group
// (the `where` text and the value go to that line only) and then throws an
// exception with a fixed message. Any thread may raise.

#include "ESL_Config.h"
#include "ESL_Exception.h"

// Any failure of a remote call; thrown itself for protocol errors
// ("invalid XRPC packet type", the reply-status texts).
class XRPC_Error : public ESL_Exception
{
public:
    explicit XRPC_Error(const char* message) : ESL_Exception("%s", message) {}
};

// The transport failed (time-out, cancel, peer gone, socket error); the
// connection that raised it is given up. Message "communication_error".
class XRPC_Communication_Error : public XRPC_Error
{
public:
    XRPC_Communication_Error() : XRPC_Error("communication_error") {}
};

// Malformed data: "invalid_size", "invalid_union" or "no_more_data".
class XRPC_XDR_Error : public XRPC_Error
{
public:
    explicit XRPC_XDR_Error(const char* message) : XRPC_Error(message) {}
};

// Message "out_of_memory".
class XRPC_Out_Of_Memory : public XRPC_Error
{
public:
    XRPC_Out_Of_Memory() : XRPC_Error("out_of_memory") {}
};

// "throw_invalid_size(%s, %u)" (level 0) and the diagnostics; XRPC_XDR_Error "invalid_size".
[[noreturn]] void throw_invalid_size(const char* where, ESL_UINT32 value);
// "throw_invalid_union(%s, %d)" (level 0) and the diagnostics; "invalid_union".
[[noreturn]] void throw_invalid_union(const char* where, ESL_INT32 value);
// "throw_no_more_data(%s)" (level 0) and the diagnostics; "no_more_data".
[[noreturn]] void throw_no_more_data(const char* where);
// "throw_out_of_memory(%u)" (level 0); XRPC_Out_Of_Memory.
[[noreturn]] void throw_out_of_memory(ESL_UINT32 size);
// "throw_comm_error(%s, %d)": level 0 for a code >= 0; a negative code is
// printed as its magnitude at level 2. XRPC_Communication_Error.
[[noreturn]] void throw_comm_error(const char* where, ESL_INT32 code);

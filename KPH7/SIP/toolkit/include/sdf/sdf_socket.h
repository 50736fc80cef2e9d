#pragma once

// The signalling socket.
//
// The socket is created through qvplatform's socket layer (this layer
// includes no POSIX header): non-blocking, read with QvSocketRecvFrom after
// QvSocketWait, written by the engine's send service with QvSocketSendTo.
// Only UDP unicast sockets are made.

#include "sdf/sdf_list.h"
#include "sdf/sdf_types.h"

typedef struct Sdf_st_socketDescription
{
    const Sdf_ty_s8bit* pIp; // dotted address to bind, null for any
    Sdf_ty_u16bit dPort;
    Sdf_ty_protocol dProtocol;
    Sdf_ty_slist* pOptions; // socket options (may be empty; elements owned by the list)
} Sdf_st_socketDescription;

typedef struct Sdf_st_socket
{
    Sdf_ty_socketId dSockfd;
    Sdf_ty_protocol dProtocol;
} Sdf_st_socket;

// A UDP socket bound to the description's address (null: every interface)
// and port. Address reuse stays off: with it Linux would let a second
// engine bind the same port and split the signalling between the two, so
// a port in use fails the bind (Sdf_en_socketError, stkErrCode the Winsock
// code). TCP: Sdf_en_notSupportedError; an address that is not dotted
// IPv4: Sdf_en_invalidParamError.
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaInitSocket(const Sdf_st_socketDescription* description,
                                                Sdf_st_socket* socket, Sdf_st_error* err);
// Closes the socket; dSockfd becomes -1.
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaCloseSocket(Sdf_st_socket* socket, Sdf_st_error* err);

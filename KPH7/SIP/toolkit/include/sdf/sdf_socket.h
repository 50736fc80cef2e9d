#pragma once

// The signalling socket.
//
// DECLARED HERE, BUILT WITH THE NETWORK MANAGER; until then
// sdf_ivk_uaInitSocket fails with Sdf_en_notImplementedError. The socket
// is created through qvplatform's socket layer (this layer includes no
// POSIX header).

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

// A socket created with address reuse on and bound to the description's
// address and port.
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaInitSocket(const Sdf_st_socketDescription* description,
                                                Sdf_st_socket* socket, Sdf_st_error* err);
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaCloseSocket(Sdf_st_socket* socket, Sdf_st_error* err);

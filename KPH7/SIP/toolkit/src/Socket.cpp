// The signalling socket over qvplatform's datagram calls.

#include "Internal.h"

#include "qvplatform/win_socket.h"

using sdf::fail;
using sdf::ok;

namespace
{
// WSAGetLastError gives the calling thread's last Winsock error, so call this straight after the
// failed operation, before another Winsock call can replace the code.
Sdf_ty_retVal socketFailed(Sdf_st_error* err)
{
    fail(err, Sdf_en_socketError);
    if (err)
        err->stkErrCode = WSAGetLastError();
    return Sdf_co_fail;
}
} // namespace

Sdf_ty_retVal sdf_ivk_uaInitSocket(const Sdf_st_socketDescription* description,
                                   Sdf_st_socket* socket, Sdf_st_error* err)
{
    if (!description || !socket)
        return fail(err, Sdf_en_invalidParamError);
    if (description->dProtocol != Sdf_en_protoUdp)
        return fail(err, Sdf_en_notSupportedError);
    DWORD address = 0;
    if (description->pIp)
    {
        // A null pIp leaves address at 0, which binds to all local interfaces. The result is
        // compared with INADDR_NONE_HOST to refuse text that is no address.
        address = QvInetAddr(description->pIp);
        if (address == INADDR_NONE_HOST)
            return fail(err, Sdf_en_invalidParamError);
    }
    SOCKET s = QvSocketCreateUdp();
    if (s == INVALID_SOCKET)
        return socketFailed(err);
    if (QvSocketBind(s, address, description->dPort) != 0)
    {
        // Closing the socket may change the thread's last error, so the bind error is saved and
        // put back for socketFailed to report.
        const int code = WSAGetLastError();
        QvSocketClose(s);
        WSASetLastError(code);
        return socketFailed(err);
    }
    socket->dSockfd = static_cast<Sdf_ty_socketId>(s);
    socket->dProtocol = Sdf_en_protoUdp;
    return ok(err);
}

Sdf_ty_retVal sdf_ivk_uaCloseSocket(Sdf_st_socket* socket, Sdf_st_error* err)
{
    if (!socket || socket->dSockfd < 0)
        return fail(err, Sdf_en_invalidParamError);
    const int rc = QvSocketClose(static_cast<SOCKET>(socket->dSockfd));
    // Cleared before rc is looked at: even a failed close leaves -1, and a second close is refused
    // above.
    socket->dSockfd = -1;
    if (rc != 0)
        return socketFailed(err);
    return ok(err);
}

// The toolkit's callbacks, handed to the one Peer of the process.

#include "Peer.h"

#include <cstdio>

// Defines one callback with the signature shared by the list below. #name turns the function's own
// name into a string, which is how Peer::callback, the single handler behind them, tells which
// event came in. The event context is left unnamed because it is not passed on. With no current
// peer the callback reports failure to the toolkit.
#define PEER_CALLBACK(name)                                                                  \
    Sdf_ty_retVal name(Sdf_st_callObject** call, Sdf_st_eventContext*,                       \
                       Sdf_st_overlapTransInfo* overlap, Sdf_st_error* err)                  \
    {                                                                                        \
        Peer* peer = Peer::current();                                                        \
        return peer ? peer->callback(#name, call, overlap, err) : Sdf_co_fail;               \
    }

PEER_CALLBACK(sdf_cbk_uaNewCallReceived)
PEER_CALLBACK(sdf_cbk_uaCancelReceived)
PEER_CALLBACK(sdf_cbk_uaCancelCompleted)
PEER_CALLBACK(sdf_cbk_uaCallAcknowledged)
PEER_CALLBACK(sdf_cbk_uaFailedCallAcknowledged)
PEER_CALLBACK(sdf_cbk_uaCallAccepted)
PEER_CALLBACK(sdf_cbk_uaCallTerminateRequest)
PEER_CALLBACK(sdf_cbk_uaCallTerminated)
PEER_CALLBACK(sdf_cbk_uaCallRedirected)
PEER_CALLBACK(sdf_cbk_uaInProgress)
PEER_CALLBACK(sdf_cbk_uaCallFailed)
PEER_CALLBACK(sdf_cbk_uaReInviteReceived)
PEER_CALLBACK(sdf_cbk_uaReInviteAcknowledged)
PEER_CALLBACK(sdf_cbk_uaReInviteAccepted)
PEER_CALLBACK(sdf_cbk_uaReInviteFailed)
PEER_CALLBACK(sdf_cbk_uaRPRReceived)
PEER_CALLBACK(sdf_cbk_uaTransactionReceived)
PEER_CALLBACK(sdf_cbk_uaTransactionCompleted)
PEER_CALLBACK(sdf_cbk_uaOverlapTransactionCompleted)
PEER_CALLBACK(sdf_cbk_uaTransactionCancel)
PEER_CALLBACK(sdf_cbk_uaUnknownMethodReceived)

Sdf_ty_u8bit sdf_cbk_uaAuthenticateUser(Sdf_st_callObject**, SipMessage*, Sdf_st_error*)
{
    // The answer is fixed: no argument is read and the Peer is not asked.
    return 1;
}

Sdf_ty_u8bit sdf_cbk_uaChallengeUser(Sdf_st_callObject**, SipMessage*, Sdf_st_error*)
{
    return 0;
}

// The peer keeps no application data of its own.
Sdf_ty_retVal sdf_cbk_uaCloneAppData(Sdf_st_appData* destination, Sdf_st_appData* source,
                                     Sdf_st_error*)
{
    // The copy gets its own string, since the free callback below releases pData; a shared pointer
    // would be freed twice. pData must therefore be zero-terminated text, and null stays null.
    destination->pData = source->pData ? sdf_strdup(static_cast<char*>(source->pData)) : nullptr;
    return Sdf_co_success;
}

void sdf_cbk_uaFreeApplicationData(Sdf_ty_pvoid* data)
{
    // The pointer comes by address so that it can be cleared here, leaving its owner no dangling
    // value.
    sdf_memfree(*data);
    *data = nullptr;
}

void sdf_cbk_uaFreeEventContextData(Sdf_ty_pvoid* data)
{
    sdf_memfree(*data);
    *data = nullptr;
}

#pragma once

// The callbacks the engine implements under these fixed names; the toolkit
// calls them.
//
// Thread: each callback runs on the thread of the toolkit operation that
// triggers it, before that operation returns. The call callbacks run only
// inside the receiving operations (sdf_ivk_uaUpdateCallDetails,
// sdf_ivk_uaHandleCall), on their caller's thread (the engine's dispatch
// thread) with the call's lock held, one message at a time. On the SIP
// timer thread run only sdf_cbk_uaCloneAppData (a time-out's copy of the
// call's application data for ResendToNetwork) and the release hooks when
// a last reference goes there; no call callback runs on it. A callback may
// call any toolkit operation except the receiving ones on the same call.
//
// Arguments: the call object by reference (the toolkit keeps its own
// reference for the duration; a callback that wants to keep the call raises
// the count), the event context of the message (borrowed), the overlap
// transaction of the message or null, and the error record to fill on
// failure. Result: Sdf_co_success when the callback handled the event.
//
// The call callbacks run from sdf_ivk_uaUpdateCallDetails and
// sdf_ivk_uaHandleCall (sdf_receiving.h says which); the application-data
// and event-context hooks when the last reference of such data goes, and
// the clone when a time-out hands the call's data to ResendToNetwork.

#include "sdf/sdf_callobject.h"
#include "sdf/sdf_transaction.h"

#define SDF_CBK_ARGS                                                                         \
    Sdf_st_callObject **call, Sdf_st_eventContext *context, Sdf_st_overlapTransInfo *overlap, \
        Sdf_st_error *err

// INVITE dialogs.
SDF_EXTERN_C Sdf_ty_retVal sdf_cbk_uaNewCallReceived(SDF_CBK_ARGS);      // a new INVITE
SDF_EXTERN_C Sdf_ty_retVal sdf_cbk_uaCancelReceived(SDF_CBK_ARGS);       // CANCEL of a pending INVITE
SDF_EXTERN_C Sdf_ty_retVal sdf_cbk_uaCancelCompleted(SDF_CBK_ARGS);      // this side's CANCEL completed
SDF_EXTERN_C Sdf_ty_retVal sdf_cbk_uaCallAcknowledged(SDF_CBK_ARGS);     // ACK of this side's 2xx
SDF_EXTERN_C Sdf_ty_retVal sdf_cbk_uaFailedCallAcknowledged(SDF_CBK_ARGS); // ACK of a failure response
SDF_EXTERN_C Sdf_ty_retVal sdf_cbk_uaCallAccepted(SDF_CBK_ARGS);         // 2xx to this side's INVITE
SDF_EXTERN_C Sdf_ty_retVal sdf_cbk_uaCallTerminateRequest(SDF_CBK_ARGS); // BYE from the peer
SDF_EXTERN_C Sdf_ty_retVal sdf_cbk_uaCallTerminated(SDF_CBK_ARGS);       // this side's BYE completed
SDF_EXTERN_C Sdf_ty_retVal sdf_cbk_uaCallRedirected(SDF_CBK_ARGS);       // 3xx to this side's INVITE
SDF_EXTERN_C Sdf_ty_retVal sdf_cbk_uaInProgress(SDF_CBK_ARGS);           // 1xx to this side's INVITE
SDF_EXTERN_C Sdf_ty_retVal sdf_cbk_uaCallFailed(SDF_CBK_ARGS);           // 4xx-6xx to this side's INVITE
SDF_EXTERN_C Sdf_ty_retVal sdf_cbk_uaReInviteReceived(SDF_CBK_ARGS);
SDF_EXTERN_C Sdf_ty_retVal sdf_cbk_uaReInviteAcknowledged(SDF_CBK_ARGS);
SDF_EXTERN_C Sdf_ty_retVal sdf_cbk_uaReInviteAccepted(SDF_CBK_ARGS);
SDF_EXTERN_C Sdf_ty_retVal sdf_cbk_uaReInviteFailed(SDF_CBK_ARGS);
SDF_EXTERN_C Sdf_ty_retVal sdf_cbk_uaRPRReceived(SDF_CBK_ARGS);          // reliable provisional response

// Other transactions.
SDF_EXTERN_C Sdf_ty_retVal sdf_cbk_uaTransactionReceived(SDF_CBK_ARGS);  // NOTIFY, OPTIONS ... from a peer
SDF_EXTERN_C Sdf_ty_retVal sdf_cbk_uaTransactionCompleted(SDF_CBK_ARGS); // final response to this side's request
SDF_EXTERN_C Sdf_ty_retVal sdf_cbk_uaOverlapTransactionCompleted(SDF_CBK_ARGS);
SDF_EXTERN_C Sdf_ty_retVal sdf_cbk_uaTransactionCancel(SDF_CBK_ARGS);    // CANCEL of a non-INVITE
SDF_EXTERN_C Sdf_ty_retVal sdf_cbk_uaUnknownMethodReceived(SDF_CBK_ARGS);

// Authentication of a peer by this side (the engine supports neither):
// AuthenticateUser answers 1 to accept, ChallengeUser 1 to challenge.
SDF_EXTERN_C Sdf_ty_u8bit sdf_cbk_uaAuthenticateUser(Sdf_st_callObject** call,
                                                    SipMessage* message, Sdf_st_error* err);
SDF_EXTERN_C Sdf_ty_u8bit sdf_cbk_uaChallengeUser(Sdf_st_callObject** call, SipMessage* message,
                                                 Sdf_st_error* err);

// Application data: copy source's pData into destination (whose pData is
// null), and release a pData with the last reference of its record.
SDF_EXTERN_C Sdf_ty_retVal sdf_cbk_uaCloneAppData(Sdf_st_appData* destination,
                                                  Sdf_st_appData* source, Sdf_st_error* err);
SDF_EXTERN_C void sdf_cbk_uaFreeApplicationData(Sdf_ty_pvoid* data);
// Event contexts: release a pData with the last reference of its context.
SDF_EXTERN_C void sdf_cbk_uaFreeEventContextData(Sdf_ty_pvoid* data);

#undef SDF_CBK_ARGS

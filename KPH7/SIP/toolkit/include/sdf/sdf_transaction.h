#pragma once

// Transactions (RFC 3261 17): starting, ending and clearing a transaction
// on a call, finding the transaction a received message belongs to, the
// timer update for received messages, and the keys and contexts of
// running timers.
//
// Over UDP (RFC 3261 17.1.1, 17.1.2, 17.2.1, 17.2.2): a request this side
// sends with sdf_ivk_uaSendCallToPeer is retransmitted T1 (500 ms) after
// the first send, the interval doubling (an INVITE's without a cap, other
// requests' capped at T2, 4 s), at most the counts of
// sdf_ivk_uaSetRetransCount; one interval after the last send the final
// time-out goes to the engine's ResendToNetwork. A provisional response
// ends an INVITE's retransmissions, a final one any request's. A final
// response this side sends to an INVITE is retransmitted on the other
// requests' schedule until its ACK (then ResendToNetwork as well); every
// response is kept to answer retransmitted requests (an INVITE's until
// its ACK, others' for 64 * T1). Every timer runs through the services'
// StartSipTimer and StopSipTimer with its own counted key (Call-ID,
// method, CSeq number, branch) and context; the handler runs on the SIP
// timer thread and takes no call object's lock.
//
// A call has one client and one server transaction (sdf_callobject.h);
// requests that overlap the running one on the same call (a re-INVITE's
// CANCEL, a NOTIFY during an INVITE ...) get an overlap transaction of their
// own. Transactions and overlap transactions are counted under their own
// lock. Every operation runs on its caller's thread with the call object's
// lock held by the caller where the call is shared; the callbacks it
// triggers run on that thread before it returns.

#include "sdf/sdf_callobject.h"
#include "sdf/sdf_lifecycle.h"

typedef struct Sdf_st_overlapTransInfo Sdf_st_overlapTransInfo;

typedef enum
{
    Sdf_en_transactionIdle = 0,
    Sdf_en_transactionCalling = 1,     // request sent, no response yet
    Sdf_en_transactionProceeding = 2,  // provisional response
    Sdf_en_transactionCompleted = 3,   // final response
    Sdf_en_transactionConfirmed = 4,   // ACK of a final failure received
    Sdf_en_transactionTerminated = 5
} Sdf_ty_transactionState;

// Opens a client transaction for a request of method on the call. While
// the call's client transaction runs (no final response yet) a CANCEL, or
// a request other than INVITE beside a running INVITE, gets an overlap
// transaction in *overlap (null otherwise; the call keeps a reference, the
// caller gets none); anything else is refused with Sdf_en_transactionBusy.
// ACK has no transaction of its own: success, nothing changes.
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaStartTransaction(Sdf_st_callObject* call,
                                                      Sdf_st_overlapTransInfo** overlap,
                                                      const Sdf_ty_s8bit* method,
                                                      Sdf_st_error* err);
// After the request was sent (Sdf_en_noExistError when it was not): the
// call's state follows (INVITE: Sdf_en_inviteSent, in a dialog
// Sdf_en_reInviteSent; BYE: Sdf_en_byeSent). The transaction runs until its
// final response or time-out.
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaEndTransaction(Sdf_st_callObject* call,
                                                    Sdf_st_overlapTransInfo* overlap,
                                                    const Sdf_ty_s8bit* method,
                                                    Sdf_st_error* err);
// Drops a transaction (client, or the server one of that method, or the
// overlap one): its timers stop, its formed message and bodies go; an
// overlap transaction leaves the call.
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaClearTransaction(Sdf_st_callObject* call,
                                                      Sdf_st_overlapTransInfo* overlap,
                                                      const Sdf_ty_s8bit* method,
                                                      Sdf_st_error* err);
// The transaction of the call that a received message belongs to: the
// ordinary one in *transaction or an overlap one in *overlap, each with one
// reference that the caller gives back.
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaGetTransactionForMessage(Sdf_st_callObject* call,
                                                              SipMessage* message,
                                                              Sdf_st_transaction** transaction,
                                                              Sdf_st_overlapTransInfo** overlap,
                                                              Sdf_st_error* err);
// The transaction's state (Sdf_ty_transactionState), for diagnostics;
// Sdf_en_transactionIdle for null.
SDF_EXTERN_C Sdf_ty_transactionState sdf_ivk_uaGetTransactionState(Sdf_st_transaction* transaction);
SDF_EXTERN_C void sdf_ivk_uaFreeTransaction(Sdf_st_transaction* transaction);
SDF_EXTERN_C void sdf_ivk_uaFreeOverlapTransInfo(Sdf_st_overlapTransInfo* overlap);
SDF_EXTERN_C SipMessage* sdf_ivk_uaGetSipMessageFromOverlapTransaction(
    Sdf_st_overlapTransInfo* overlap);
SDF_EXTERN_C Sdf_ty_slist* sdf_ivk_uaGetMsgBodyListFromOverlapTransaction(
    Sdf_st_overlapTransInfo* overlap);
// Stops the retransmission that a received message answers (the decoder
// calls it itself after decoding with SDF_OPT_NOTIMERHANDLING): a response
// its request's (a 1xx only an INVITE's), an ACK the final response's of
// its INVITE. A server transaction that only waited for the ACK lets go
// of its call.
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaUpdateTimer(SipMessage* message,
                                                 Sdf_st_eventContext* context,
                                                 Sdf_st_error* err);

// Keys of running timers (Call-ID, method, branch, CSeq) and their data.
// Both counted.
SDF_EXTERN_C const Sdf_ty_s8bit* sip_getCallIdFromTxnKey(Sdf_st_txnKey* key);
SDF_EXTERN_C const Sdf_ty_s8bit* sip_getMethodFromTxnKey(Sdf_st_txnKey* key);
// Sdf_co_true when both keys name the same transaction.
SDF_EXTERN_C Sdf_ty_bool sip_compareTxnKeys(Sdf_st_txnKey* keyA, Sdf_st_txnKey* keyB);
SDF_EXTERN_C void sip_addRefTxnKey(Sdf_st_txnKey* key);
// A key (one reference) of a request's timer that no transaction runs: the
// engine's timer service is tested with it. Null when out of memory.
SDF_EXTERN_C Sdf_st_txnKey* sip_initTxnKey(const Sdf_ty_s8bit* callId, const Sdf_ty_s8bit* method,
                                           const Sdf_ty_s8bit* branch, Sdf_ty_u32bit cseq);
SDF_EXTERN_C void sip_freeTxnKey(Sdf_ty_pvoid key);
SDF_EXTERN_C void sip_addRefTxnContext(Sdf_st_txnContext* context);
SDF_EXTERN_C void sip_freeTxnContext(Sdf_st_txnContext* context);

#pragma once

// Receiving: a datagram into a call object, then either into the call it
// belongs to or to the toolkit as a new call.
//
// Every received byte is the peer's: any datagram gives one of the outcomes
// below, never more memory than its own size asks for.

#include "sdf/sdf_callobject.h"
#include "sdf/sdf_initdata.h"

// Outcomes of sdf_ivk_uaDecodeMessage.
typedef enum
{
    Sdf_en_discarded = 0, // a retransmission the toolkit has handled
    Sdf_en_fail = 1,      // not decoded, or decoded and refused (error code)
    Sdf_en_success = 2
} Sdf_ty_messageValidity;

// Outcomes of sdf_ivk_uaUpdateCallDetails.
typedef enum
{
    Sdf_en_valid = 0,          // the callbacks have run
    Sdf_en_invalid = 1,        // not allowed in the call's state
    Sdf_en_retransmission = 2, // discarded as a retransmission
    Sdf_en_updateFailed = 3    // failed (error code; 2044 and 2045 leave a response formed)
} Sdf_ty_updateResult;

// Decodes one datagram into a fresh call object (sdf_ivk_uaInitCall): a
// request into its UAS transaction, a response into its UAC transaction,
// and the call's key from Call-ID, From and To; the sender
// (context->pTransportAddr) is where its answers go. Outcome 0 for a
// request that a server transaction has seen already (same Call-ID,
// method, CSeq and branch): its last response, if any, is sent again.
// Outcome 1 with
//  - Sdf_en_parserError when no message could be decoded (the call holds
//    none; the caller answers from the raw text);
//  - Sdf_en_notSipUrlError: a From or Contact URL is not sip:/sips:;
//  - Sdf_en_viaTransportMismatch: a request whose topmost Via names another
//    transport than context->dTransport;
//  - Sdf_en_cseqOutOfRange: a request without To tag whose CSeq number is
//    above 2^31 - 1;
//  - Sdf_en_parserError with the message kept, for a request whose SDP body
//    does not parse;
// in the last four cases the message stays in the call, so that the caller
// can answer it. Without SDF_OPT_NOTIMERHANDLING a decoded message also
// runs sdf_ivk_uaUpdateTimer. *nextMessage as for sip_decodeMessage (may be
// null). The context and its transport address stay the caller's.
SDF_EXTERN_C Sdf_ty_messageValidity sdf_ivk_uaDecodeMessage(Sdf_st_callObject* call,
                                                            const Sdf_ty_s8bit* buffer,
                                                            Sdf_ty_options options,
                                                            Sdf_ty_u32bit length,
                                                            const Sdf_ty_s8bit** nextMessage,
                                                            Sdf_st_eventContext* context,
                                                            Sdf_st_error* err);

// Merges the message decoded into received into the existing call (whose
// lock the caller holds) and runs the callback for it:
// - ACK of the INVITE answered last: CallAcknowledged (ReInviteAcknowledged)
//   or FailedCallAcknowledged; a second one is a retransmission (2);
// - CANCEL naming a pending INVITE (branch, CSeq): CancelReceived with a new
//   overlap transaction; otherwise invalid (1);
// - the request the server transaction holds already: retransmission (2);
// - a CSeq not above the last request's, an INVITE beside a pending one, a
//   re-INVITE or BYE outside an established dialog: invalid (1);
// - an unknown method or a Require option: 3 with 2044 / 2045, the 405 /
//   420 stored in the transaction (sdf_ivk_uaGetTransactionForMessage);
// - INVITE: ReInviteReceived; BYE: CallTerminateRequest; others:
//   TransactionReceived (in an overlap transaction beside a pending INVITE);
// - a request whose To tag is not this side's tag of the dialog, or whose
//   From tag is not the peer's: invalid (1), answered 481 by the toolkit
//   (an ACK goes unanswered);
// - responses by their client transaction (branch, CSeq number and method:
//   never by Call-ID alone; any other is invalid, 1), each the client
//   transaction's message while its callback runs: an INVITE's 1xx InProgress, 2xx
//   CallAccepted (the To tag joins the key), 3xx CallRedirected, 4xx-6xx
//   CallFailed (ReInviteAccepted / ReInviteFailed in a dialog); CANCEL's
//   CancelCompleted, BYE's CallTerminated, others' TransactionCompleted or
//   OverlapTransactionCompleted. A failure to an INVITE is acknowledged by
//   the toolkit before its callback runs. A final response that comes again
//   is a retransmission (2); this side's ACK is sent again.
// A callback that fails gives 3 with its error. *call may be replaced by
// the toolkit (it is passed by reference).
SDF_EXTERN_C Sdf_ty_updateResult sdf_ivk_uaUpdateCallDetails(Sdf_st_callObject** call,
                                                             Sdf_st_callObject* received,
                                                             Sdf_st_eventContext* context,
                                                             Sdf_st_error* err);
// Hands a decoded call that matches no existing call to the toolkit as a
// new one: an INVITE runs sdf_cbk_uaNewCallReceived, other requests
// sdf_cbk_uaTransactionReceived; an unknown method fails with 2044, a
// Require option with 2045, the 405 / 420 formed and stored as the UAS
// transaction's message. ACK, CANCEL, BYE and requests with a To tag need
// a call: Sdf_en_noExistError, the toolkit answering all but the ACK with
// 481 (RFC 3261 9.2, 12.2.2). A new INVITE whose callback fails without
// having answered it gets 500 from the toolkit.
// An INVITE's call belongs to its server transaction afterwards, whatever
// the outcome (the caller's reference; the engine keeps the call with
// references of its own). Other calls stay the caller's.
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaHandleCall(Sdf_st_callObject** call,
                                                Sdf_st_eventContext* context, Sdf_st_error* err);
// Validates the received message against a profile: 0 valid, 3 failed (no
// Via), and for requests 2 discarded (the topmost Via names the profile's
// transport host and port: the request came back to us) and 1 invalid with
// *responseCode 416 for a Request-URI that is not sip: or sips:.
SDF_EXTERN_C Sdf_ty_u32bit sdf_ivk_uaValidateUri(Sdf_st_callObject* call,
                                                 Sdf_st_initData* initData,
                                                 Sdf_ty_u16bit* responseCode, Sdf_st_error* err);
// Takes the dialog's constants from a response into the call: the key with
// the peer's tag, the remote target (Contact) and, while the dialog forms,
// the route set (Record-Route reversed). The receiving operations call it
// for a 2xx to the INVITE; a received INVITE gives the callee's the same
// way (Record-Route in order).
SDF_EXTERN_C Sdf_ty_retVal sdf_fn_uaUpdateCallConstants(Sdf_st_callObject* call,
                                                        SipMessage* response, Sdf_st_error* err);

#pragma once

// Receiving: a datagram into a call object, then either into the call it
// belongs to or to the toolkit as a new call.
//
// BUILT NOW: sdf_ivk_uaDecodeMessage (decoding, and the checks that give
// 2023, 2065 and 2066; it never reports a retransmission yet, because
// retransmissions are recognised by the transaction handling).
// DECLARED HERE, BUILT WITH THE TRANSACTION HANDLING: the rest, which
// fail with Sdf_en_notImplementedError until then.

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
// and the call's key from Call-ID, From and To. Outcome 1 with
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
// can answer it. options: SDF_OPT_NOTIMERHANDLING (all this toolkit does
// now). *nextMessage as for sip_decodeMessage (may be null). The context
// and its transport address stay the caller's.
SDF_EXTERN_C Sdf_ty_messageValidity sdf_ivk_uaDecodeMessage(Sdf_st_callObject* call,
                                                            const Sdf_ty_s8bit* buffer,
                                                            Sdf_ty_options options,
                                                            Sdf_ty_u32bit length,
                                                            const Sdf_ty_s8bit** nextMessage,
                                                            Sdf_st_eventContext* context,
                                                            Sdf_st_error* err);

// Merges the message decoded into received into the existing call (whose
// lock the caller holds) and runs the callbacks for it. *call may be
// replaced by the toolkit (it is passed by reference).
SDF_EXTERN_C Sdf_ty_updateResult sdf_ivk_uaUpdateCallDetails(Sdf_st_callObject** call,
                                                             Sdf_st_callObject* received,
                                                             Sdf_st_eventContext* context,
                                                             Sdf_st_error* err);
// Hands a decoded call that matches no existing call to the toolkit as a
// new one: runs sdf_cbk_uaNewCallReceived, sdf_cbk_uaTransactionReceived or
// the callback of the method.
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaHandleCall(Sdf_st_callObject** call,
                                                Sdf_st_eventContext* context, Sdf_st_error* err);
// Validates the received request's URIs against a profile: 0 valid,
// 2 discarded (Via points to this side), 3 failed (no Via), other values
// invalid with *responseCode to answer.
SDF_EXTERN_C Sdf_ty_u32bit sdf_ivk_uaValidateUri(Sdf_st_callObject* call,
                                                 Sdf_st_initData* initData,
                                                 Sdf_ty_u16bit* responseCode, Sdf_st_error* err);
// Takes the dialog's constants (tags, route set, remote target) from a
// response into the call.
SDF_EXTERN_C Sdf_ty_retVal sdf_fn_uaUpdateCallConstants(Sdf_st_callObject* call,
                                                        SipMessage* response, Sdf_st_error* err);

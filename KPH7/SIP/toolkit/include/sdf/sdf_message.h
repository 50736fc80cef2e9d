#pragma once

// SIP messages (RFC 3261): decoding a datagram into a message, the start
// line, and serialisation. Header access is sdf_headers.h, bodies are
// sdf_body.h.
//
// SipMessage is counted. Its headers keep the order in which they arrived
// or were inserted; a header line holding several comma-separated values of
// Via, Contact, Route or Record-Route becomes one header per value. Bodies
// keep their bytes exactly (a text body's terminating zero byte included).
//
// Peer sizes are never trusted: a Content-Length beyond the bytes received
// fails the decoding, a shorter one cuts the body there (RFC 3261 18.3), and
// no fixed buffer holds peer text.

#include "sdf/sdf_list.h"
#include "sdf/sdf_types.h"

typedef struct SipMessage SipMessage;
typedef struct SipStatusLine SipStatusLine;
typedef struct SipReqLine SipReqLine;
typedef struct SipAddrSpec SipAddrSpec;

typedef enum
{
    SipMessageRequest = 0,
    SipMessageResponse = 1
} en_SipMessageType;

// A parsed message, or failure with Sdf_en_parserError (Sdf_en_noMemoryError).
// Mandatory headers: Via, From, To, Call-ID and CSeq, each well formed, and
// in a request the CSeq method equal to the request's. *nextMessage is set
// to the first byte after the message within the buffer (the end for one
// datagram); may be null.
SDF_EXTERN_C Sdf_ty_retVal sip_decodeMessage(const Sdf_ty_s8bit* buffer, Sdf_ty_u32bit length,
                                             SipMessage** message,
                                             const Sdf_ty_s8bit** nextMessage,
                                             Sdf_st_error* err);

// The message as one new text (*text, zero-terminated; *length without the
// zero). Headers are written in their order with full names (this toolkit
// never writes compact forms), bodies byte for byte, and Content-Length is
// always the bodies' byte count: kept at its place when the message has the
// header, added at the end otherwise. A message with a body and no
// Content-Type gets the body's type. Options: SDF_OPT_FULLFORM and
// SDF_OPT_CLEN are what this toolkit always does; other bits are ignored.
SDF_EXTERN_C Sdf_ty_retVal sip_formMessage(SipMessage* message, Sdf_ty_options options,
                                           Sdf_ty_s8bit** text, Sdf_ty_u32bit* length,
                                           Sdf_st_error* err);

// An empty request or response (no start line yet).
SDF_EXTERN_C Sdf_ty_retVal sip_initSipMessage(SipMessage** message, en_SipMessageType type,
                                              Sdf_st_error* err);
// A deep copy: headers, start line and bodies (bodies are copied, not shared).
SDF_EXTERN_C Sdf_ty_retVal sip_cloneSipMessage(SipMessage** copy, SipMessage* message,
                                               Sdf_st_error* err);
SDF_EXTERN_C void sip_addRefSipMessage(SipMessage* message);
// Gives one reference back; null is ignored.
SDF_EXTERN_C void sip_freeSipMessage(SipMessage* message);

SDF_EXTERN_C Sdf_ty_retVal sip_getMessageType(SipMessage* message, en_SipMessageType* type,
                                              Sdf_st_error* err);

// Method of a request, or the CSeq method of a response; borrowed.
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaGetMethodFromSipMessage(SipMessage* message,
                                                             const Sdf_ty_s8bit** method,
                                                             Sdf_st_error* err);
// Status code of a response.
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaGetRespCodeFromSipMessage(SipMessage* message,
                                                               Sdf_ty_u16bit* code,
                                                               Sdf_st_error* err);

// Status line of a response (counted, a copy) and its parts.
SDF_EXTERN_C Sdf_ty_retVal sip_getStatusLineFromSipRespMsg(SipMessage* message,
                                                           SipStatusLine** line,
                                                           Sdf_st_error* err);
SDF_EXTERN_C Sdf_ty_retVal sip_getStatusCodeNumFromStatusLine(SipStatusLine* line,
                                                              Sdf_ty_u16bit* code,
                                                              Sdf_st_error* err);
// Borrowed.
SDF_EXTERN_C Sdf_ty_retVal sip_getReasonFromStatusLine(SipStatusLine* line,
                                                       const Sdf_ty_s8bit** reason,
                                                       Sdf_st_error* err);
SDF_EXTERN_C void sip_freeSipStatusLine(SipStatusLine* line);
// "SIP/2.0 200 OK" as a new text.
SDF_EXTERN_C Sdf_ty_retVal sip_getStatusLineAsString(SipMessage* message, Sdf_ty_s8bit** text,
                                                     Sdf_st_error* err);
SDF_EXTERN_C Sdf_ty_retVal sip_setStatusLineInSipRespMsg(SipMessage* message, Sdf_ty_u16bit code,
                                                         const Sdf_ty_s8bit* reason,
                                                         Sdf_st_error* err);

// Request line of a request (counted, a copy) and its parts.
SDF_EXTERN_C Sdf_ty_retVal sip_getReqLineFromSipReqMsg(SipMessage* message, SipReqLine** line,
                                                       Sdf_st_error* err);
SDF_EXTERN_C Sdf_ty_retVal sip_getMethodFromReqLine(SipReqLine* line, const Sdf_ty_s8bit** method,
                                                    Sdf_st_error* err);
// The Request-URI (counted).
SDF_EXTERN_C Sdf_ty_retVal sip_getAddrSpecFromReqLine(SipReqLine* line, SipAddrSpec** addrSpec,
                                                      Sdf_st_error* err);
SDF_EXTERN_C void sip_freeSipReqLine(SipReqLine* line);
// Sets method and Request-URI of a request (the address is copied).
SDF_EXTERN_C Sdf_ty_retVal sip_setReqLineInSipReqMsg(SipMessage* message,
                                                     const Sdf_ty_s8bit* method,
                                                     SipAddrSpec* requestUri, Sdf_st_error* err);

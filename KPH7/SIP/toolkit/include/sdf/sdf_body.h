#pragma once

// Message bodies of SIP messages. SipMsgBody is counted; a message's body
// list (a SipList of SipMsgBody*) owns one reference to each of its bodies.
// Body bytes are kept exactly as received or given: a text body handed over
// with its terminating zero byte keeps it, and it counts in Content-Length.

#include "sdf/sdf_message.h"

typedef struct SipMsgBody SipMsgBody;
typedef struct SdpMessage SdpMessage;

// Kinds of a body: 0 is SDP; every other content type is kept as bytes.
typedef enum
{
    SipSdpBody = 0,
    SipUnknownBody = 1
} en_SipMsgBodyType;

// The message's list of bodies (borrowed; elements are SipMsgBody*).
SDF_EXTERN_C Sdf_ty_retVal sip_getMsgBodyList(SipMessage* message, SipList** list,
                                              Sdf_st_error* err);
SDF_EXTERN_C Sdf_ty_retVal sip_getMsgBodyCount(SipMessage* message, Sdf_ty_u32bit* count,
                                               Sdf_st_error* err);
// Counted.
SDF_EXTERN_C Sdf_ty_retVal sip_getMsgBodyAtIndex(SipMessage* message, SipMsgBody** body,
                                                 Sdf_ty_u32bit index, Sdf_st_error* err);
// Appends a body; the message takes a reference of its own. This toolkit
// writes one body per message (no multipart): a second is refused with
// Sdf_en_notSupportedError.
SDF_EXTERN_C Sdf_ty_retVal sip_insertMsgBody(SipMessage* message, SipMsgBody* body,
                                             Sdf_st_error* err);
SDF_EXTERN_C Sdf_ty_retVal sip_deleteAllMsgBody(SipMessage* message, Sdf_st_error* err);

// A body from bytes. contentType may be null (no body-level type: the
// message's own Content-Type header, if any, stands for it). A content type
// of application/sdp parses the bytes as SDP (failure: Sdf_en_parserError).
// The bytes are copied; length counts every byte to be sent.
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaCreateMessageBodyFromBuffer(SipMsgBody** body,
                                                                 const Sdf_ty_s8bit* contentType,
                                                                 const Sdf_ty_s8bit* buffer,
                                                                 Sdf_ty_u32bit length,
                                                                 Sdf_st_error* err);
// An SDP body holding the SDP (the body takes a reference of its own).
SDF_EXTERN_C Sdf_ty_retVal sip_initSdpMsgBody(SipMsgBody** body, SdpMessage* sdp,
                                              Sdf_st_error* err);
SDF_EXTERN_C Sdf_ty_retVal sip_cloneSipMsgBody(SipMsgBody** copy, SipMsgBody* body,
                                               Sdf_st_error* err);
SDF_EXTERN_C void sip_addRefSipMsgBody(SipMsgBody* body);
// Null is ignored. Also the element release of body lists.
SDF_EXTERN_C void sip_freeSipMsgBody(SipMsgBody* body);

SDF_EXTERN_C Sdf_ty_retVal sip_getTypeFromMsgBody(SipMsgBody* body, en_SipMsgBodyType* type,
                                                  Sdf_st_error* err);
// Content type of the body ("application/sdp"); Sdf_en_noExistError when the
// body has none of its own.
SDF_EXTERN_C Sdf_ty_retVal sip_getContentTypeFromMsgBody(SipMsgBody* body,
                                                         const Sdf_ty_s8bit** contentType,
                                                         Sdf_st_error* err);
// The body's bytes as they will be sent (an SDP body written afresh when
// its SDP was changed); borrowed until the body or its SDP changes.
SDF_EXTERN_C Sdf_ty_retVal sip_getBufferFromMsgBody(SipMsgBody* body, const Sdf_ty_s8bit** bytes,
                                                    Sdf_ty_u32bit* length, Sdf_st_error* err);
// The SDP of an SDP body (counted: the caller gives it back exactly once).
SDF_EXTERN_C Sdf_ty_retVal sip_getSdpFromMsgBody(SipMsgBody* body, SdpMessage** sdp,
                                                 Sdf_st_error* err);

// True when the message carries an SDP body.
SDF_EXTERN_C Sdf_ty_bool sdf_ivk_uaIsSdpBodyPresent(SipMessage* message, Sdf_st_error* err);

#pragma once

// SDP (RFC 2327/4566) over osipparser2's sdp_message_t.
//
// Every object here is counted: SdpMessage, SdpMedia (one m= line with its
// attributes), SdpAttr (one a= line), SdpConnection (c=) and SdpOrigin (o=).
// A message holds one reference to each of its media lines and to its
// session connection and origin; a media line holds one reference to each
// of its attributes. Accessors that hand out a part give the caller one
// more reference, which the caller gives back with the part's free
// function; inserting an attribute gives the media line a reference of its
// own (the caller keeps theirs). A part handed out stays valid after it
// was deleted from its message or media line, or after the message was
// released: it is then detached and dies with its last reference.
//
// A part's contents are not synchronised; one thread (or the holder of the
// call object's lock) changes an SDP at a time. Counts are thread-safe.
// Indexes run from 0.

#include "sdf/sdf_types.h"

typedef struct SdpMessage SdpMessage;
typedef struct SdpMedia SdpMedia;
typedef struct SdpAttr SdpAttr;
typedef struct SdpConnection SdpConnection;
typedef struct SdpOrigin SdpOrigin;

SDF_EXTERN_C Sdf_ty_retVal sip_initSdpMessage(SdpMessage** sdp, Sdf_st_error* err);
// Parses SDP text of the given length (no terminating zero needed).
SDF_EXTERN_C Sdf_ty_retVal sip_decodeSdpMessage(SdpMessage** sdp, const Sdf_ty_s8bit* text,
                                                Sdf_ty_u32bit length, Sdf_st_error* err);
// The SDP as a new text.
SDF_EXTERN_C Sdf_ty_retVal sip_formSdpMessage(SdpMessage* sdp, Sdf_ty_s8bit** text,
                                              Sdf_ty_u32bit* length, Sdf_st_error* err);
SDF_EXTERN_C Sdf_ty_retVal sip_cloneSdpMessage(SdpMessage** copy, SdpMessage* sdp,
                                               Sdf_st_error* err);
SDF_EXTERN_C void sip_addRefSdpMessage(SdpMessage* sdp);
SDF_EXTERN_C void sip_freeSdpMessage(SdpMessage* sdp);

// Session-level connection; Sdf_en_noExistError when the SDP has none.
SDF_EXTERN_C Sdf_ty_retVal sdp_getConnection(SdpMessage* sdp, SdpConnection** connection,
                                             Sdf_st_error* err);
// Sets (or adds, as "IN IP4 address") the session-level connection.
SDF_EXTERN_C Sdf_ty_retVal sdp_setConnection(SdpMessage* sdp, const Sdf_ty_s8bit* address,
                                             Sdf_st_error* err);
SDF_EXTERN_C Sdf_ty_retVal sdp_getAddrFromConnection(SdpConnection* connection,
                                                     const Sdf_ty_s8bit** address,
                                                     Sdf_st_error* err);
SDF_EXTERN_C Sdf_ty_retVal sdp_setAddrInConnection(SdpConnection* connection,
                                                   const Sdf_ty_s8bit* address,
                                                   Sdf_st_error* err);
SDF_EXTERN_C void sip_freeSdpConnection(SdpConnection* connection);

// Origin (o=) and its parts.
SDF_EXTERN_C Sdf_ty_retVal sdp_getOrigin(SdpMessage* sdp, SdpOrigin** origin, Sdf_st_error* err);
SDF_EXTERN_C Sdf_ty_retVal sdp_getUserFromOrigin(SdpOrigin* origin, const Sdf_ty_s8bit** user,
                                                 Sdf_st_error* err);
SDF_EXTERN_C Sdf_ty_retVal sdp_getSessionIdFromOrigin(SdpOrigin* origin,
                                                      const Sdf_ty_s8bit** sessionId,
                                                      Sdf_st_error* err);
SDF_EXTERN_C Sdf_ty_retVal sdp_getVersionFromOrigin(SdpOrigin* origin,
                                                    const Sdf_ty_s8bit** version,
                                                    Sdf_st_error* err);
SDF_EXTERN_C Sdf_ty_retVal sdp_setVersionInOrigin(SdpOrigin* origin, const Sdf_ty_s8bit* version,
                                                  Sdf_st_error* err);
SDF_EXTERN_C Sdf_ty_retVal sdp_getAddrFromOrigin(SdpOrigin* origin, const Sdf_ty_s8bit** address,
                                                 Sdf_st_error* err);
SDF_EXTERN_C void sip_freeSdpOrigin(SdpOrigin* origin);

// Media lines.
SDF_EXTERN_C Sdf_ty_retVal sdp_getMediaCount(SdpMessage* sdp, Sdf_ty_u32bit* count,
                                             Sdf_st_error* err);
SDF_EXTERN_C Sdf_ty_retVal sdp_getMediaAtIndex(SdpMessage* sdp, SdpMedia** media,
                                               Sdf_ty_u32bit index, Sdf_st_error* err);
// A new detached media line "m=<type> <port> <proto>" without formats.
SDF_EXTERN_C Sdf_ty_retVal sip_initSdpMedia(SdpMedia** media, const Sdf_ty_s8bit* type,
                                            Sdf_ty_u16bit port, const Sdf_ty_s8bit* proto,
                                            Sdf_st_error* err);
// Inserts a detached media line (index = count appends); the SDP takes a
// reference of its own. A line that belongs to an SDP already is refused.
SDF_EXTERN_C Sdf_ty_retVal sdp_insertMediaAtIndex(SdpMessage* sdp, SdpMedia* media,
                                                  Sdf_ty_u32bit index, Sdf_st_error* err);
SDF_EXTERN_C Sdf_ty_retVal sdp_deleteMediaAtIndex(SdpMessage* sdp, Sdf_ty_u32bit index,
                                                  Sdf_st_error* err);
SDF_EXTERN_C void sip_freeSdpMedia(SdpMedia* media);

SDF_EXTERN_C Sdf_ty_retVal sdp_getMediaType(SdpMedia* media, const Sdf_ty_s8bit** type,
                                            Sdf_st_error* err);
SDF_EXTERN_C Sdf_ty_retVal sdp_getPort(SdpMedia* media, Sdf_ty_u16bit* port, Sdf_st_error* err);
SDF_EXTERN_C Sdf_ty_retVal sdp_setPort(SdpMedia* media, Sdf_ty_u16bit port, Sdf_st_error* err);
// Transport profile ("RTP/AVP", "RTP/SAVP").
SDF_EXTERN_C Sdf_ty_retVal sdp_getProto(SdpMedia* media, const Sdf_ty_s8bit** proto,
                                        Sdf_st_error* err);
SDF_EXTERN_C Sdf_ty_retVal sdp_setProto(SdpMedia* media, const Sdf_ty_s8bit* proto,
                                        Sdf_st_error* err);
// Format list: the payload numbers separated by blanks ("18 0 101"), as a
// new text; set from such a text.
SDF_EXTERN_C Sdf_ty_retVal sdp_getFormat(SdpMedia* media, Sdf_ty_s8bit** formats,
                                         Sdf_st_error* err);
SDF_EXTERN_C Sdf_ty_retVal sdp_setFormat(SdpMedia* media, const Sdf_ty_s8bit* formats,
                                         Sdf_st_error* err);

// Attributes of a media line, in order.
SDF_EXTERN_C Sdf_ty_retVal sdp_getAttrCount(SdpMedia* media, Sdf_ty_u32bit* count,
                                            Sdf_st_error* err);
SDF_EXTERN_C Sdf_ty_retVal sdp_getAttrAtIndex(SdpMedia* media, SdpAttr** attr,
                                              Sdf_ty_u32bit index, Sdf_st_error* err);
// Inserts a detached attribute before the index-th (index = count appends);
// the attributes after it keep their order. An attribute that belongs to a
// media line already is refused.
SDF_EXTERN_C Sdf_ty_retVal sdp_insertAttrAtIndex(SdpMedia* media, SdpAttr* attr,
                                                 Sdf_ty_u32bit index, Sdf_st_error* err);
// Takes the index-th attribute out and gives the media line's reference
// back; the others keep their order.
SDF_EXTERN_C Sdf_ty_retVal sdp_deleteAttrAtIndex(SdpMedia* media, Sdf_ty_u32bit index,
                                                 Sdf_st_error* err);

// A new detached attribute without name or value.
SDF_EXTERN_C Sdf_ty_retVal sip_initSdpAttr(SdpAttr** attr, Sdf_st_error* err);
// Borrowed; the value is Sdf_en_noExistError for a flag attribute ("a=sendonly").
SDF_EXTERN_C Sdf_ty_retVal sdp_getNameFromAttr(SdpAttr* attr, const Sdf_ty_s8bit** name,
                                               Sdf_st_error* err);
SDF_EXTERN_C Sdf_ty_retVal sdp_getValueFromAttr(SdpAttr* attr, const Sdf_ty_s8bit** value,
                                                Sdf_st_error* err);
// Copies; a null value makes a flag attribute.
SDF_EXTERN_C Sdf_ty_retVal sdp_setNameInAttr(SdpAttr* attr, const Sdf_ty_s8bit* name,
                                             Sdf_st_error* err);
SDF_EXTERN_C Sdf_ty_retVal sdp_setValueInAttr(SdpAttr* attr, const Sdf_ty_s8bit* value,
                                              Sdf_st_error* err);
SDF_EXTERN_C void sip_freeSdpAttr(SdpAttr* attr);

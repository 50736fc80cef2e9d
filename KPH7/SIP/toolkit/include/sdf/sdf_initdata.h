#pragma once

// Init data: a profile of defaults from which the toolkit forms a call's
// requests: From, Contacts, transport, outbound proxy, registrar, Call-ID
// generator, tag text, default headers and default bodies.
//
// Counted. The engine builds a few profiles once and then, for each call,
// gives the call its own copy (sdf_ivk_uaCloneInitData into fresh init data,
// then sdf_ivk_uaSetInitDataInCallObject), so that changing a profile later
// changes no running call. Not synchronised: the engine's profile lock
// guards a shared profile while it is read or changed.

#include "sdf/sdf_body.h"
#include "sdf/sdf_callobject.h"
#include "sdf/sdf_types.h"

// Generates the Call-ID of a new call (a new text). Null selects the
// toolkit's own: 32 hexadecimal digits of random octets, "@" and the
// transport host.
typedef Sdf_ty_s8bit* (*Sdf_ty_callIdGenerator)(Sdf_st_initData* initData);

SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaInitInitData(Sdf_st_initData** initData, Sdf_st_error* err);
// Replaces everything in destination (fresh or used) by a copy of source.
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaCloneInitData(Sdf_st_initData* destination,
                                                   Sdf_st_initData* source, Sdf_st_error* err);
SDF_EXTERN_C void sdf_ivk_uaAddRefInitData(Sdf_st_initData* initData);
// Gives one reference back; null is ignored.
SDF_EXTERN_C void sdf_ivk_uaFreeInitData(Sdf_st_initData* initData);

// The From of requests: display name (null: none; written as given),
// address "user@host" or "host", port (0: none), scheme ("sip").
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaSetDefaultFrom(Sdf_st_initData* initData,
                                                    const Sdf_ty_s8bit* name,
                                                    const Sdf_ty_s8bit* address,
                                                    Sdf_ty_u16bit port,
                                                    const Sdf_ty_s8bit* scheme,
                                                    Sdf_st_error* err);
// Adds a Contact in the same form; the first one added is the call's.
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaAddDefaultContact(Sdf_st_initData* initData,
                                                       const Sdf_ty_s8bit* name,
                                                       const Sdf_ty_s8bit* address,
                                                       Sdf_ty_u16bit port,
                                                       const Sdf_ty_s8bit* scheme,
                                                       Sdf_st_error* err);
// Host and port this side listens on (UDP).
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaSetDefaultTransport(Sdf_st_initData* initData,
                                                         const Sdf_ty_s8bit* host,
                                                         Sdf_ty_u16bit port, Sdf_st_error* err);
// Replaces the outbound proxy / the registrar (port 0: 5060).
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaSetDefaultOutboundProxy(Sdf_st_initData* initData,
                                                             const Sdf_ty_s8bit* host,
                                                             Sdf_ty_u16bit port,
                                                             Sdf_st_error* err);
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaSetDefaultRegistrar(Sdf_st_initData* initData,
                                                         const Sdf_ty_s8bit* host,
                                                         Sdf_ty_u16bit port, Sdf_st_error* err);
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaSetDefaultCallIdGenerator(Sdf_st_initData* initData,
                                                               Sdf_ty_callIdGenerator generator,
                                                               Sdf_st_error* err);
// Text put in front of every local tag the toolkit generates (default none).
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaSetDefaultTag(Sdf_st_initData* initData,
                                                   const Sdf_ty_s8bit* tagText,
                                                   Sdf_st_error* err);
// A header every request of the profile carries. With join set, a value is
// added to a header of that name already present ("Allow: INVITE, BYE");
// otherwise it becomes a header line of its own.
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaAddDefaultHeader(Sdf_st_initData* initData,
                                                      const Sdf_ty_s8bit* name,
                                                      const Sdf_ty_s8bit* value,
                                                      Sdf_ty_bool join, Sdf_st_error* err);
// A body every request of the profile carries by default (the profile takes
// a reference of its own). An SDP body is the profile's default SDP.
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaAddDefaultMsgBody(Sdf_st_initData* initData,
                                                       SipMsgBody* body, Sdf_st_error* err);

// Read back. Each transport or name info is a new counted record; a part
// the profile does not have gives Sdf_en_noExistError.
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaGetFromInfoFromInitData(Sdf_st_initData* initData,
                                                             Sdf_st_nameInfo** info,
                                                             Sdf_st_error* err);
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaGetContactCountFromInitData(Sdf_st_initData* initData,
                                                                 Sdf_ty_u32bit* count,
                                                                 Sdf_st_error* err);
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaGetContactInfoAtIndexFromInitData(Sdf_st_initData* initData,
                                                                       Sdf_st_nameInfo** info,
                                                                       Sdf_ty_u32bit index,
                                                                       Sdf_st_error* err);
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaGetTransportInfoFromInitData(Sdf_st_initData* initData,
                                                                  Sdf_st_transportInfo** info,
                                                                  Sdf_st_error* err);
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaGetOutboundProxyInfoFromInitData(
    Sdf_st_initData* initData, Sdf_st_transportInfo** info, Sdf_st_error* err);
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaGetRegistrarInfoFromInitData(Sdf_st_initData* initData,
                                                                  Sdf_st_transportInfo** info,
                                                                  Sdf_st_error* err);
// Borrowed; Sdf_en_noExistError when the profile has none.
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaGetTagFromInitData(Sdf_st_initData* initData,
                                                        const Sdf_ty_s8bit** tagText,
                                                        Sdf_st_error* err);
// The value of a default header (joined values with ", "); borrowed.
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaGetDefaultHeaderFromInitData(Sdf_st_initData* initData,
                                                                  const Sdf_ty_s8bit* name,
                                                                  const Sdf_ty_s8bit** value,
                                                                  Sdf_st_error* err);
// Default bodies (borrowed list of SipMsgBody*).
SDF_EXTERN_C Sdf_ty_slist* sdf_ivk_uaGetDefaultMsgBodyListFromInitData(
    Sdf_st_initData* initData);

// Identifiers from the kernel's random octets (new texts): a Call-ID by the
// profile's generator, a local tag (the profile's tag text and 16 hex
// digits), a Via branch ("z9hG4bK", the RFC 3261 magic cookie, and 32 hex
// digits). Sdf_en_entropyError when there are no random octets.
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaGenerateCallId(Sdf_st_initData* initData,
                                                    Sdf_ty_s8bit** callId, Sdf_st_error* err);
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaGenerateTag(Sdf_st_initData* initData, Sdf_ty_s8bit** tag,
                                                 Sdf_st_error* err);
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaGenerateBranch(Sdf_ty_s8bit** branch, Sdf_st_error* err);

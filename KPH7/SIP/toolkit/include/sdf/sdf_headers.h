#pragma once

// Headers of a SIP message by type, and the parts of headers and URLs.
//
// SipHeader, SipAddrSpec and SipUrl are counted. A header taken from a
// message with sip_getHeader / sip_getHeaderAtIndex is the message's own
// header with one more reference: changes made through it change the
// message. sip_cloneSipHeader makes an independent copy. Texts read from
// headers and URLs are borrowed from them.
//
// Header types by the numbers the engine uses. "Any" forms select every
// form of a header: Contact 21 selects the address form 19 and the
// wildcard form 20; Expires 9 selects 8; Retry-After 37 selects 36;
// SipHdrTypeAny 63 selects every header.

#include "sdf/sdf_message.h"

typedef struct SipHeader SipHeader;
typedef struct SipUrl SipUrl;

typedef enum
{
    SipHdrTypeAccept = 0,
    SipHdrTypeAcceptEncoding = 1,
    SipHdrTypeAcceptLanguage = 2,
    SipHdrTypeCallId = 3,
    SipHdrTypeCseq = 4,
    SipHdrTypeDate = 5,
    SipHdrTypeAllow = 6,
    SipHdrTypeContentEncoding = 7,
    SipHdrTypeExpires = 8,
    SipHdrTypeExpiresAny = 9,
    SipHdrTypeFrom = 10,
    SipHdrTypeRecordRoute = 11,
    SipHdrTypeTimestamp = 12,
    SipHdrTypeTo = 13,
    SipHdrTypeVia = 14,
    SipHdrTypeContentLength = 15,
    SipHdrTypeContentType = 16,
    SipHdrTypeReplyTo = 17,
    SipHdrTypeAuthorization = 18,
    SipHdrTypeContactNormal = 19,
    SipHdrTypeContactWildCard = 20,
    SipHdrTypeContactAny = 21,
    SipHdrTypeMaxForwards = 22,
    SipHdrTypeOrganization = 23,
    SipHdrTypePriority = 24,
    SipHdrTypeProxyAuthenticate = 25,
    SipHdrTypeProxyAuthorization = 26,
    SipHdrTypeProxyRequire = 27,
    SipHdrTypeRequire = 28,
    SipHdrTypeRoute = 29,
    SipHdrTypeServer = 30,
    SipHdrTypeSubject = 31,
    SipHdrTypeUnsupported = 32,
    SipHdrTypeUserAgent = 33,
    SipHdrTypeWarning = 34,
    SipHdrTypeWwwAuthenticate = 35,
    SipHdrTypeRetryAfterSec = 36,
    SipHdrTypeRetryAfterAny = 37,
    SipHdrTypeInReplyTo = 38,
    SipHdrTypeContentDisposition = 39,
    SipHdrTypeContentLanguage = 40,
    SipHdrTypeMimeVersion = 41,
    SipHdrTypeSupported = 42,
    SipHdrTypeUnknown = 43, // an extension header: name and body as text
    SipHdrTypeRSeq = 44,
    SipHdrTypeRAck = 45,
    SipHdrTypeAuthenticationInfo = 46,
    SipHdrTypeCallInfo = 47,
    SipHdrTypeErrorInfo = 48,
    SipHdrTypeAlertInfo = 49,
    SipHdrTypeMinExpires = 50,
    SipHdrTypeSessionExpires = 51,
    SipHdrTypeMinSE = 52,
    SipHdrTypeAllowEvents = 53,
    SipHdrTypeReferTo = 54,
    SipHdrTypeReason = 55,
    SipHdrTypeReferredBy = 56,
    SipHdrTypeReplaces = 57,
    SipHdrTypeSubscriptionState = 58,
    SipHdrTypeEvent = 59,
    SipHdrTypePAssertedId = 60,
    SipHdrTypePPreferredId = 61,
    SipHdrTypePrivacy = 62,
    SipHdrTypeAny = 63
} en_HeaderType;

// Kinds of an addr-spec: 0 a sip: URL, 1 a sips: URL, 2 any other URI
// (tel:, mailto: ...), whose text only is kept.
typedef enum
{
    SipAddrSipUri = 0,
    SipAddrSipSUri = 1,
    SipAddrReqUri = 2
} en_AddrType;

// Forms of a Contact header.
typedef enum
{
    SipContactNormal = 0,  // an address
    SipContactWildCard = 1 // "*"
} en_ContactType;

// Full name of a header type ("Call-ID"); null for SipHdrTypeUnknown and
// the "any" selectors.
SDF_EXTERN_C const Sdf_ty_s8bit* sip_getHeaderName(en_HeaderType type);

// Count, and header at an index (counted), of the headers of a type.
SDF_EXTERN_C Sdf_ty_retVal sip_getHeaderCount(SipMessage* message, en_HeaderType type,
                                              Sdf_ty_u32bit* count, Sdf_st_error* err);
SDF_EXTERN_C Sdf_ty_retVal sip_getHeaderAtIndex(SipMessage* message, en_HeaderType type,
                                                SipHeader** header, Sdf_ty_u32bit index,
                                                Sdf_st_error* err);
// The first header of a type; Sdf_en_noExistError when there is none.
SDF_EXTERN_C Sdf_ty_retVal sip_getHeader(SipMessage* message, en_HeaderType type,
                                         SipHeader** header, Sdf_st_error* err);

// Parses a complete header line ("Event: refer", the name included, no
// CRLF) and inserts it before the index-th header of that type (index =
// count appends after the last of them; with none there, after all
// headers). The type must match the line's name, except that
// SipHdrTypeUnknown accepts any name.
SDF_EXTERN_C Sdf_ty_retVal sip_setHeaderFromStringAtIndex(SipMessage* message, en_HeaderType type,
                                                          const Sdf_ty_s8bit* line,
                                                          Sdf_ty_u32bit index, Sdf_st_error* err);
// Inserts a header (the message takes a reference of its own) in the same
// place as sip_setHeaderFromStringAtIndex would.
SDF_EXTERN_C Sdf_ty_retVal sip_insertHeaderAtIndex(SipMessage* message, SipHeader* header,
                                                   Sdf_ty_u32bit index, Sdf_st_error* err);
SDF_EXTERN_C Sdf_ty_retVal sip_deleteHeaderAtIndex(SipMessage* message, en_HeaderType type,
                                                   Sdf_ty_u32bit index, Sdf_st_error* err);
// Deletes every header of a type (none there is success).
SDF_EXTERN_C Sdf_ty_retVal sip_deleteAllHeaderType(SipMessage* message, en_HeaderType type,
                                                   Sdf_st_error* err);

// A header of a type with an empty value, to be filled with
// sip_setValueInHeader; a new independent copy; give back.
SDF_EXTERN_C Sdf_ty_retVal sip_initSipHeader(SipHeader** header, en_HeaderType type,
                                             Sdf_st_error* err);
SDF_EXTERN_C Sdf_ty_retVal sip_cloneSipHeader(SipHeader** copy, SipHeader* header,
                                              Sdf_st_error* err);
SDF_EXTERN_C void sip_freeSipHeader(SipHeader* header);

SDF_EXTERN_C Sdf_ty_retVal sip_getTypeFromHeader(SipHeader* header, en_HeaderType* type,
                                                 Sdf_st_error* err);
// The header's name as written (full names for known types) and its value
// text after the colon.
SDF_EXTERN_C Sdf_ty_retVal sip_getNameFromHeader(SipHeader* header, const Sdf_ty_s8bit** name,
                                                 Sdf_st_error* err);
SDF_EXTERN_C Sdf_ty_retVal sip_getValueFromHeader(SipHeader* header, const Sdf_ty_s8bit** value,
                                                  Sdf_st_error* err);
// Replaces the value; it is parsed again by the header's type.
SDF_EXTERN_C Sdf_ty_retVal sip_setValueInHeader(SipHeader* header, const Sdf_ty_s8bit* value,
                                                Sdf_st_error* err);
// Extension headers (SipHdrTypeUnknown): name and body.
SDF_EXTERN_C Sdf_ty_retVal sip_getNameFromUnknownHdr(SipHeader* header, const Sdf_ty_s8bit** name,
                                                     Sdf_st_error* err);
SDF_EXTERN_C Sdf_ty_retVal sip_getBodyFromUnknownHdr(SipHeader* header, const Sdf_ty_s8bit** body,
                                                     Sdf_st_error* err);

// Address headers (From, To, Contact in address form, Route, Record-Route,
// Reply-To, Refer-To, Referred-By, P-Asserted-Identity, P-Preferred-Identity).
// The display name as written (quotes kept); Sdf_en_noExistError when none.
SDF_EXTERN_C Sdf_ty_retVal sip_getDispNameFromAddrHdr(SipHeader* header,
                                                      const Sdf_ty_s8bit** name,
                                                      Sdf_st_error* err);
// The address (counted; a copy: addr-specs do not change once made).
SDF_EXTERN_C Sdf_ty_retVal sip_getAddrSpecFromAddrHdr(SipHeader* header, SipAddrSpec** addrSpec,
                                                      Sdf_st_error* err);
// Tags ("tag" parameters) of From and To: count and the tag at an index.
SDF_EXTERN_C Sdf_ty_retVal sip_getTagCountFromAddrHdr(SipHeader* header, Sdf_ty_u32bit* count,
                                                      Sdf_st_error* err);
SDF_EXTERN_C Sdf_ty_retVal sip_getTagAtIndexFromAddrHdr(SipHeader* header,
                                                        const Sdf_ty_s8bit** tag,
                                                        Sdf_ty_u32bit index, Sdf_st_error* err);
// Sets (replaces) the tag of a From or To.
SDF_EXTERN_C Sdf_ty_retVal sip_setTagInAddrHdr(SipHeader* header, const Sdf_ty_s8bit* tag,
                                               Sdf_st_error* err);
// A header parameter of an address header ("expires" of a Contact ...).
SDF_EXTERN_C Sdf_ty_retVal sip_getParamFromAddrHdr(SipHeader* header, const Sdf_ty_s8bit* name,
                                                   const Sdf_ty_s8bit** value,
                                                   Sdf_st_error* err);
// Form of a Contact header (type 19, 20 or one selected by 21).
SDF_EXTERN_C Sdf_ty_retVal sip_getTypeFromContactHdr(SipHeader* header, en_ContactType* type,
                                                     Sdf_st_error* err);

// Via: "SIP/2.0/UDP" and its sent-by host and port (port 0 when absent),
// and the branch parameter.
SDF_EXTERN_C Sdf_ty_retVal sip_getSentProtocolFromViaHdr(SipHeader* header,
                                                         Sdf_ty_s8bit** protocol,
                                                         Sdf_st_error* err);
SDF_EXTERN_C Sdf_ty_retVal sip_setSentProtocolInViaHdr(SipHeader* header,
                                                       const Sdf_ty_s8bit* protocol,
                                                       Sdf_st_error* err);
SDF_EXTERN_C Sdf_ty_retVal sip_getSentByFromViaHdr(SipHeader* header, const Sdf_ty_s8bit** host,
                                                   Sdf_ty_u16bit* port, Sdf_st_error* err);
SDF_EXTERN_C Sdf_ty_retVal sip_getBranchFromViaHdr(SipHeader* header, const Sdf_ty_s8bit** branch,
                                                   Sdf_st_error* err);

// CSeq: number and method.
SDF_EXTERN_C Sdf_ty_retVal sip_getSeqNumFromCseqHdr(SipHeader* header, Sdf_ty_u32bit* number,
                                                    Sdf_st_error* err);
SDF_EXTERN_C Sdf_ty_retVal sip_setSeqNumInCseqHdr(SipHeader* header, Sdf_ty_u32bit number,
                                                  Sdf_st_error* err);
SDF_EXTERN_C Sdf_ty_retVal sip_getMethodFromCseqHdr(SipHeader* header, const Sdf_ty_s8bit** method,
                                                    Sdf_st_error* err);

// Expires, Max-Forwards, Retry-After, Content-Length, Min-Expires, RSeq:
// the number; Sdf_en_parserError when the value is not one.
SDF_EXTERN_C Sdf_ty_retVal sip_getSecondsFromHeader(SipHeader* header, Sdf_ty_u32bit* seconds,
                                                    Sdf_st_error* err);
// Event: the event type (the token before any parameter).
SDF_EXTERN_C Sdf_ty_retVal sip_getEventTypeFromEventHdr(SipHeader* header, Sdf_ty_s8bit** type,
                                                        Sdf_st_error* err);

// Addr-specs and URLs.
SDF_EXTERN_C Sdf_ty_retVal sip_getAddrTypeFromAddrSpec(SipAddrSpec* addrSpec, en_AddrType* type,
                                                       Sdf_st_error* err);
// The URL of a sip: or sips: addr-spec (counted; it keeps the addr-spec
// alive).
SDF_EXTERN_C Sdf_ty_retVal sip_getUrlFromAddrSpec(SipAddrSpec* addrSpec, SipUrl** url,
                                                  Sdf_st_error* err);
// The whole URI as a new text.
SDF_EXTERN_C Sdf_ty_retVal sip_getAddrSpecAsString(SipAddrSpec* addrSpec, Sdf_ty_s8bit** text,
                                                   Sdf_st_error* err);
// Parses "sip:user@host:port;params" or any other scheme.
SDF_EXTERN_C Sdf_ty_retVal sip_initAddrSpecFromString(SipAddrSpec** addrSpec,
                                                      const Sdf_ty_s8bit* text,
                                                      Sdf_st_error* err);
SDF_EXTERN_C void sip_freeSipAddrSpec(SipAddrSpec* addrSpec);
SDF_EXTERN_C void sip_freeSipUrl(SipUrl* url);
// Absent parts give Sdf_en_noExistError.
SDF_EXTERN_C Sdf_ty_retVal sip_getUserFromUrl(SipUrl* url, const Sdf_ty_s8bit** user,
                                              Sdf_st_error* err);
SDF_EXTERN_C Sdf_ty_retVal sip_getPasswordFromUrl(SipUrl* url, const Sdf_ty_s8bit** password,
                                                  Sdf_st_error* err);
SDF_EXTERN_C Sdf_ty_retVal sip_getHostFromUrl(SipUrl* url, const Sdf_ty_s8bit** host,
                                              Sdf_st_error* err);
// Sdf_en_parserError for a port that is not a number up to 65535.
SDF_EXTERN_C Sdf_ty_retVal sip_getPortFromUrl(SipUrl* url, Sdf_ty_u16bit* port,
                                              Sdf_st_error* err);
SDF_EXTERN_C Sdf_ty_retVal sip_getParamFromUrl(SipUrl* url, const Sdf_ty_s8bit* name,
                                               const Sdf_ty_s8bit** value, Sdf_st_error* err);
// The headers part of a URL ("Replaces=a%3Bto-tag%3D1" of
// "sip:b@h?Replaces=a%3Bto-tag%3D1"), as written; Sdf_en_noExistError
// when the URL has none.
SDF_EXTERN_C Sdf_ty_retVal sip_getHeadersFromUrl(SipUrl* url, const Sdf_ty_s8bit** headers,
                                                 Sdf_st_error* err);
// The value of the URL header of that name (any case), %XX escapes
// decoded, as a new text; a value that decodes to a line break or a zero
// byte is refused (Sdf_en_parserError).
SDF_EXTERN_C Sdf_ty_retVal sip_getHeaderValueFromUrl(SipUrl* url, const Sdf_ty_s8bit* name,
                                                     Sdf_ty_s8bit** value, Sdf_st_error* err);

// Replaces (RFC 3891): the Call-ID (%XX escapes decoded), to-tag and
// from-tag, each a new text; Sdf_en_parserError when a tag is missing.
SDF_EXTERN_C Sdf_ty_retVal sip_getReplacesFromHeader(SipHeader* header, Sdf_ty_s8bit** callId,
                                                     Sdf_ty_s8bit** toTag, Sdf_ty_s8bit** fromTag,
                                                     Sdf_st_error* err);

#pragma once

// Forming and sending: requests and responses of a call, formed from the
// call's init data and dialog state into its transactions, decorated by
// the engine, and sent through the network-send service.
//
// A request is formed as: Request-URI, one Via with a fresh branch (its
// host and port the profile's transport), Max-Forwards 70, From, To,
// Call-ID, CSeq, Contact (INVITE, SUBSCRIBE, NOTIFY, REFER: the profile's
// first), Route (the dialog's route set), then the profile's default
// headers. Outside a dialog From is the profile's with a new tag, To and
// the Request-URI those of sdf_ivk_uaSetTo, the Call-ID new; in a dialog
// (both tags known) they are the dialog's, the Request-URI the peer's
// Contact. Every new request but ACK and CANCEL raises the call's local
// CSeq by one. Forming puts no body in: the transaction's formed bodies go
// in with sdf_ivk_uaSetAllMsgBody. The formed message becomes the
// transaction's message (the client one, or the overlap one given).
//
// A response copies Via, From, To, Call-ID and CSeq of the request its
// server transaction holds; every response of a call carries the one tag
// of this side (new with the call's first response, which makes it the
// key's); 1xx and 2xx to an INVITE add Record-Route and the profile's
// Contact.
//
// Every formed message is written by sip_formMessage (sdf_message.h):
// headers in their order, full names, bodies byte for byte, Content-Length
// computed. New Call-IDs, tags and branches come from sdf_initdata.h's
// generators (the kernel's random octets; branches carry "z9hG4bK").
// Operations run on the caller's thread with the call object's lock held
// where the call is shared; sdf_ivk_uaSendCallToPeer calls the send
// service on that thread.

#include "sdf/sdf_callobject.h"
#include "sdf/sdf_initdata.h"
#include "sdf/sdf_sdp.h"
#include "sdf/sdf_transaction.h"

// Media of a re-INVITE: attribute lines ("a=ptime:20", without CRLF;
// Sdf_ty_s8bit* elements released with sdf_memfree), the transport profile
// and the port of media line 0. The caller owns the record and its list.
typedef struct Sdf_st_mediaParams
{
    Sdf_ty_slist slAttributeLines;
    Sdf_ty_s8bit* pTransportProfile;
    Sdf_ty_u16bit dPort;
} Sdf_st_mediaParams;

// The INVITE of a new call into its client transaction (needs the
// profile's From and transport and sdf_ivk_uaSetTo); in a dialog, a
// re-INVITE.
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaMakeCall(Sdf_st_callObject* call, Sdf_st_error* err);
// A request of method on an existing dialog (or a stand-alone one): NOTIFY,
// REFER, SUBSCRIBE, MESSAGE ... (not ACK or CANCEL).
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaMakeTransaction(const Sdf_ty_s8bit* method,
                                                     Sdf_st_callObject* call,
                                                     Sdf_st_overlapTransInfo* overlap,
                                                     Sdf_st_error* err);
// "ACK" of the final response to the call's INVITE (for a 2xx a request
// of the dialog with the INVITE's CSeq number and a new branch; for a
// failure the INVITE's Request-URI, Via and Route with the response's To:
// the toolkit sends that one itself, RFC 3261 17.1.1.3); "CANCEL" as
// sdf_ivk_uaCancelCall; any other method a request of the dialog
// (Sdf_en_noExistError outside one).
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaFormRequest(const Sdf_ty_s8bit* method,
                                                 Sdf_st_callObject* call,
                                                 Sdf_st_overlapTransInfo* overlap,
                                                 Sdf_st_error* err);
// A response with code to the received request of method (the server
// transaction, the overlap one given, or the newest overlap one of that
// method); Sdf_en_noExistError when none holds such a request.
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaFormResponse(Sdf_ty_u16bit code, const Sdf_ty_s8bit* method,
                                                  Sdf_st_callObject* call,
                                                  Sdf_st_overlapTransInfo* overlap,
                                                  Sdf_st_error* err);
// The server transaction that sdf_ivk_uaFormResponse (code, method, call,
// null) forms into: the call's own, or the newest overlap one of that
// method (a CANCEL's, a NOTIFY's during an INVITE ...). Borrowed; null when
// none holds such a request.
SDF_EXTERN_C Sdf_st_transaction* sdf_ivk_uaGetServerTransactionOfMethod(
    Sdf_st_callObject* call, const Sdf_ty_s8bit* method);
// A final response (200-699: a failure, or the 200 the decoder gives a BYE
// its call cannot take) to the request of the server transaction;
// *overlap becomes null.
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaRejectRequest(Sdf_st_callObject* call,
                                                   Sdf_st_initData* initData, Sdf_ty_u16bit code,
                                                   Sdf_st_overlapTransInfo** overlap,
                                                   Sdf_st_error* err);
// Sends a formed message of the call: options SDF_OPT_FULLFORM |
// SDF_OPT_CLEN (0x41); transportFlags 0 or UDP (TCP: Sdf_en_notSupportedError);
// the context may be null. A request goes to the destination set with
// sdf_ivk_uaSetDestTransport, else the call's outbound proxy, else the
// first Route's host and port, else its Request-URI's (5060 when none),
// and becomes
// its client transaction's (retransmitted, sdf_transaction.h); an ACK only
// goes. A response goes to the sender of its request (the Via's port, or
// the sender's with rport) and is kept by its server transaction. The
// failure response to an INVITE of a call decoded and never handed to the
// toolkit (the decoder's own refusals) takes the caller's reference: the
// call stays with its server transaction until the ACK or the time-out.
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaSendCallToPeer(Sdf_st_callObject* call, SipMessage* message,
                                                    Sdf_ty_options options,
                                                    Sdf_ty_u8bit transportFlags,
                                                    Sdf_st_eventContext* context,
                                                    Sdf_st_error* err);
// BYE of the call's dialog (Sdf_en_noExistError without one).
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaTerminateCall(Sdf_st_callObject* call, Sdf_st_error* err);
// CANCEL of the call's pending INVITE (RFC 3261 9.1: its Request-URI, Via,
// From, To, Call-ID, CSeq number and Route) in the overlap transaction that
// sdf_ivk_uaStartTransaction opened for it, else a new one the call keeps;
// Sdf_en_noExistError when no INVITE is pending.
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaCancelCall(Sdf_st_callObject* call, Sdf_st_error* err);
// A re-INVITE with the given media (null: the call's session SDP): the
// profile's default SDP whose media line 0 has exactly the given attribute
// lines, transport profile and port, the origin the session SDP's with its
// version raised by one; with media given it becomes the session SDP.
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaReinvite(Sdf_st_callObject* call,
                                              Sdf_st_mediaParams* params, Sdf_st_error* err);
// A re-INVITE carrying the call's session SDP with the origin's version
// raised by one, which becomes the session SDP (codecs: null keeps the
// formats; else Sdf_ty_s8bit* payload numbers for media line 0).
// Sdf_en_noExistError without a session SDP.
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaMuteCall(Sdf_st_callObject* call, Sdf_ty_slist* codecs,
                                              Sdf_st_error* err);
// REGISTER (RFC 3261 10.2) with "Expires: " expires (decimal seconds) and
// the profile's Contact (contacts: further Contact values as texts,
// Sdf_ty_s8bit*, may be null or empty). The Request-URI is the profile's
// registrar, else the domain of its From; To is that of sdf_ivk_uaSetTo.
// Refreshes on the same call keep Call-ID and From tag.
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaMakeRegister(Sdf_st_callObject* call,
                                                  const Sdf_ty_s8bit* expires,
                                                  Sdf_ty_slist* contacts, Sdf_st_error* err);
// The party a new call goes to: its To and Request-URI (parts as in
// sdf_ivk_uaSetDefaultFrom; text that would not parse is refused).
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaSetTo(Sdf_st_callObject* call, const Sdf_ty_s8bit* name,
                                           const Sdf_ty_s8bit* address, Sdf_ty_u16bit port,
                                           const Sdf_ty_s8bit* scheme, Sdf_st_error* err);
SDF_EXTERN_C Sdf_ty_retVal sdf_fn_uaMakeAddrSpecFromConstituents(SipAddrSpec** addrSpec,
                                                                 const Sdf_ty_s8bit* address,
                                                                 Sdf_ty_u16bit port,
                                                                 const Sdf_ty_s8bit* scheme,
                                                                 Sdf_st_error* err);
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaChangeRequestURI(Sdf_st_callObject* call,
                                                      SipAddrSpec* requestUri,
                                                      Sdf_st_error* err);
// Where the call's requests go from now on (dotted IPv4, port 0: 5060);
// transport null or "UDP" ("TCP": Sdf_en_notSupportedError).
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaSetDestTransport(Sdf_st_callObject* call,
                                                      const Sdf_ty_s8bit* host,
                                                      Sdf_ty_u16bit port,
                                                      const Sdf_ty_s8bit* transport,
                                                      Sdf_st_error* err);
// The configured extra headers of a request: the profile's default
// headers, which every forming puts in already; succeeds for a call.
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaAddExtraHeaders(Sdf_st_callObject* call,
                                                     Sdf_st_overlapTransInfo* overlap,
                                                     Sdf_st_error* err);
// Moves the persistent header lists of a correlation into a transaction
// (the client one, or the overlap one given): the next request formed into
// it carries them, each in place of the formed headers of its type (Via,
// From, To, Call-ID, CSeq, Max-Forwards and Content-Length are never
// taken). The lists leave the persistent list.
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaMoveHeaderListByCorrelation(Sdf_st_callObject* call,
                                                                 Sdf_st_overlapTransInfo* overlap,
                                                                 const Sdf_ty_s8bit* correlation,
                                                                 Sdf_st_error* err);
// Puts the transaction's body list into its message (replacing its bodies).
// An INVITE's SDP offer is kept in the call's persistent bodies under
// "uat-newsdp-proposed" (replacing the last one) for its retry with
// credentials. sdf_ivk_uaStartTransaction empties the client transaction's
// body list.
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaSetAllMsgBody(Sdf_st_transaction* transaction,
                                                   Sdf_st_overlapTransInfo* overlap,
                                                   Sdf_st_error* err);

// SDP of calls.
// The profile's default SDP into a body list. In a session (the call has a
// session SDP) it is a new offer: it continues the session's origin, its
// version raised by one (RFC 3264 8), and becomes the session SDP.
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaFillDefaultSdpInMsgBodyList(Sdf_st_callObject* call,
                                                                 Sdf_ty_slist* bodies,
                                                                 Sdf_st_error* err);
// Matches the peer's offer (the message's SDP body) against the call's
// profile (its default SDP): *answer is the answer SDP (counted), and
// matchedMedia gets one SdpMedia* (counted; release with sip_freeSdpMedia)
// per matched line. The rule: every media line of the offer is answered in
// its place (RFC 3264 6). A line matches the profile's first media line of
// the same media type and transport profile (any case); its formats are
// those of the offer line, in the offer's order, that the profile line also
// lists, a static payload (below 96) by number, a dynamic one by its rtpmap
// encoding name and clock rate (the answer uses the offer's number). The
// answer's line is the profile's (port, attributes) with those formats and
// only their rtpmap and fmtp lines; a line that matches nothing is answered
// with port 0 and the offer's formats. No matching line at all:
// Sdf_en_mediaMatchFailed (2039); no SDP in the offer or the profile:
// Sdf_en_noExistError.
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaMatchMedia(Sdf_st_callObject* call, SipMessage* offer,
                                                Sdf_ty_slist* matchedMedia, SdpMessage** answer,
                                                Sdf_st_error* err);
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaStoreSdpBodyAsSessionSdp(Sdf_st_callObject* call,
                                                              SdpMessage* sdp,
                                                              Sdf_st_error* err);
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaSetSdpInTransaction(Sdf_st_transaction* transaction,
                                                         SdpMessage* sdp, Sdf_st_error* err);
// A media line of a profile's default SDP from formats and attribute lines.
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaFormSdpMedia(SdpMedia** media, const Sdf_ty_s8bit* type,
                                                  Sdf_ty_u16bit port, const Sdf_ty_s8bit* proto,
                                                  const Sdf_ty_s8bit* formats,
                                                  Sdf_ty_slist* attributeLines,
                                                  Sdf_st_error* err);

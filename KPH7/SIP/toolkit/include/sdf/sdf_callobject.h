#pragma once

// Call objects and what hangs off them: the call-object key (Call-ID, From
// and To with their tags), common info, application data, name and
// transport info, event contexts, and the call's two transactions.
//
// A call object stands for one dialog or one stand-alone transaction. It
// is counted (an atomic count, so the SIP timer thread can give a reference
// back without the call's lock), and its parts change only under the call
// object's own lock (a recursive mutex, so a callback that runs while its
// caller holds the lock may take it again). Lock order: a call's lock
// before the timer service's lock; the toolkit never takes a call's lock
// on the timer thread. sdf_ivk_uaInitCall gives the creator the first
// reference; whoever keeps the call (the engine's call table, a queued
// event) holds a reference of its own, raised with
// sdf_ivk_uaIncRefCountCallObject and given back with
// sdf_ivk_uaFreeCallObject. The last reference frees the call with its
// transactions, messages, bodies, lists, init data and application data.
//
// Parts of a call (common info, application data, init data, keys) are
// counted too and handed out with a reference. A call's key is never
// changed in place once handed out: when a dialog's tags change, the call
// gets a new key and earlier holders keep the old one.

#include "sdf/sdf_body.h"
#include "sdf/sdf_headers.h"
#include "sdf/sdf_list.h"
#include "sdf/sdf_types.h"

typedef struct Sdf_st_callObject Sdf_st_callObject;
typedef struct Sdf_st_callObjectKey Sdf_st_callObjectKey;
typedef struct Sdf_st_transaction Sdf_st_transaction;
typedef struct Sdf_st_initData Sdf_st_initData;

// Common info of a call: its key and dialog constants. The fields are the
// call's; change them only under the call object's lock.
typedef struct Sdf_st_commonInfo
{
    Sdf_st_callObjectKey* pKey; // first field: the key the call tables use (one reference)
    Sdf_ty_state dCallState;
    Sdf_ty_bool dCaller;           // this side originated the dialog
    Sdf_ty_u32bit dLocalCseq;      // CSeq of the last request this side formed
    Sdf_ty_u32bit dRemoteCseq;     // CSeq of the last request received
    Sdf_ty_u32bit dRefCount;       // belongs to the reference functions
    Sdf_ty_pvoid pOpaque;          // belongs to the toolkit
} Sdf_st_commonInfo;

// Application data: the engine's own record for a call in pData. The
// toolkit copies it with sdf_cbk_uaCloneAppData and releases pData with
// sdf_cbk_uaFreeApplicationData when the last reference goes.
typedef struct Sdf_st_appData
{
    Sdf_ty_pvoid pData;
    Sdf_ty_u32bit dRefCount; // belongs to the reference functions
} Sdf_st_appData;

// A party of a call: display name as written (may be null), address as
// "user@host" (or "host"), port (0 when absent) and scheme ("sip"). Counted;
// the texts belong to the record.
typedef struct Sdf_st_nameInfo
{
    Sdf_ty_s8bit* pName;
    Sdf_ty_s8bit* pAddress;
    Sdf_ty_u16bit dPort;
    Sdf_ty_s8bit* pScheme;
    Sdf_ty_u32bit dRefCount;
} Sdf_st_nameInfo;

// A host (dotted address or name) and port with its transport. Counted.
typedef struct Sdf_st_transportInfo
{
    Sdf_ty_s8bit* pIp;
    Sdf_ty_u16bit dPort;
    Sdf_ty_protocol dScheme;
    Sdf_ty_u32bit dRefCount;
} Sdf_st_transportInfo;

// Where a datagram came from or goes to: the dotted IPv4 text first (this
// side formats it; at most 15 characters and a zero), then the port in host
// order. A plain record of the caller's.
typedef struct Sdf_st_transportAddr
{
    Sdf_ty_s8bit dIpv4[16];
    const Sdf_ty_s8bit* pHost; // the caller's text it came from, or null
    Sdf_ty_u16bit dPort;
} Sdf_st_transportAddr;

// What accompanies a message into the toolkit, and a timed-out transaction
// back out of it: the peer's transport address, the arrival transport, and
// data of the engine (the call's application data for time-outs). Counted;
// pData is released with sdf_cbk_uaFreeEventContextData with the last
// reference.
typedef struct Sdf_st_eventContext
{
    Sdf_st_transportAddr* pTransportAddr; // borrowed from the caller, may be null
    Sdf_ty_protocol dTransport;
    Sdf_ty_pvoid pData;
    Sdf_ty_u32bit dRefCount;
} Sdf_st_eventContext;

// Call objects.
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaInitCall(Sdf_st_callObject** call, Sdf_st_error* err);
// Gives one reference back and sets *call to null; null is ignored.
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaFreeCallObject(Sdf_st_callObject** call);
SDF_EXTERN_C void sdf_ivk_uaIncRefCountCallObject(Sdf_st_callObject* call);
SDF_EXTERN_C Sdf_ty_u32bit sdf_ivk_uaGetRefCountCallObject(Sdf_st_callObject* call);
// The call object's lock (recursive).
SDF_EXTERN_C void sdf_ivk_uaLockCallObject(Sdf_st_callObject* call);
SDF_EXTERN_C void sdf_ivk_uaUnlockCallObject(Sdf_st_callObject* call);

// The client (UAC) transaction holds the requests this side sends and the
// responses to them; the server (UAS) transaction the requests received
// and the responses this side forms. Borrowed: they live with the call.
SDF_EXTERN_C Sdf_st_transaction* sdf_ivk_uaGetUacTransaction(Sdf_st_callObject* call);
SDF_EXTERN_C Sdf_st_transaction* sdf_ivk_uaGetUasTransaction(Sdf_st_callObject* call);
// The transaction's current message (borrowed; null when none).
SDF_EXTERN_C SipMessage* sdf_ivk_uaGetSipMessageFromTransaction(Sdf_st_transaction* transaction);
// The bodies set on the transaction for the message it forms next
// (borrowed list of SipMsgBody*, one reference each).
SDF_EXTERN_C Sdf_ty_slist* sdf_ivk_uaGetMsgBodyListFromTransaction(
    Sdf_st_transaction* transaction);
// The descriptor the transaction's message came in on (-1 when not known).
SDF_EXTERN_C void sdf_ivk_uaSetSocketInTransaction(Sdf_st_transaction* transaction,
                                                   Sdf_ty_socketId socket);
SDF_EXTERN_C Sdf_ty_socketId sdf_ivk_uaGetSocketFromTransaction(Sdf_st_transaction* transaction);

// Persistent lists of a call, kept across its transactions by correlation
// name ("kovrin_cust_corr", "uat-newsdp-proposed"). Borrowed lists:
// headers: elements Sdf_st_headerList*; bodies: elements Sdf_st_msgBodyList*.
typedef struct Sdf_st_headerList
{
    en_HeaderType dType;
    Sdf_ty_s8bit* pCorrelation;
    Sdf_ty_slist slHeaders; // SipHeader*, one reference each
} Sdf_st_headerList;
typedef struct Sdf_st_msgBodyList
{
    Sdf_ty_s8bit* pCorrelation;
    Sdf_ty_slist slMsgBodies; // SipMsgBody*, one reference each
} Sdf_st_msgBodyList;

SDF_EXTERN_C Sdf_ty_slist* sdf_ivk_uaGetPersistentHeaderList(Sdf_st_callObject* call);
SDF_EXTERN_C Sdf_ty_slist* sdf_ivk_uaGetPersistentMsgBodyList(Sdf_st_callObject* call);
// A new header list of a type and correlation (the text is copied); free
// with sdf_ivk_uaFreeHeaderList, which is also the element release of the
// persistent header list.
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaInitHeaderList(Sdf_st_headerList** list, en_HeaderType type,
                                                    const Sdf_ty_s8bit* correlation,
                                                    Sdf_st_error* err);
SDF_EXTERN_C void sdf_ivk_uaFreeHeaderList(Sdf_ty_pvoid list);
// Deletes every header list of that correlation from a persistent list.
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaDeleteHeaderListByCorrelation(Sdf_ty_slist* persistent,
                                                                   const Sdf_ty_s8bit* correlation,
                                                                   Sdf_st_error* err);
// Appends a reference to each body of bodies to the persistent body list
// under the correlation (creating its entry when it is new).
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaCopyMsgBodyToPersistent(Sdf_ty_slist* bodies,
                                                             Sdf_ty_slist* persistent,
                                                             const Sdf_ty_s8bit* correlation,
                                                             Sdf_st_error* err);
// The bodies kept under a correlation (borrowed list; Sdf_en_noExistError
// when there is no entry).
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaGetMsgBody(Sdf_ty_slist* persistent,
                                                const Sdf_ty_s8bit* correlation,
                                                Sdf_ty_slist** bodies, Sdf_st_error* err);
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaDeleteMsgBodyByCorrelation(Sdf_ty_slist* persistent,
                                                                const Sdf_ty_s8bit* correlation,
                                                                Sdf_st_error* err);
// Appends a reference to each body kept under the correlation to a
// transaction's body list, and deletes the entry.
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaMoveMsgBodyFromPersistent(Sdf_ty_slist* persistent,
                                                               Sdf_ty_slist* bodies,
                                                               const Sdf_ty_s8bit* correlation,
                                                               Sdf_st_error* err);

// Keys. Counted; a new key is empty.
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaInitCallObjectKey(Sdf_st_callObjectKey** key,
                                                       Sdf_st_error* err);
// Copies source's Call-ID, From and To into an empty key.
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaCloneCallObjectKey(Sdf_st_callObjectKey* destination,
                                                        Sdf_st_callObjectKey* source,
                                                        Sdf_st_error* err);
// Gives one reference back and sets *key to null; null is ignored.
SDF_EXTERN_C void sdf_ivk_uaFreeCallObjectKey(Sdf_st_callObjectKey** key);
SDF_EXTERN_C void sdf_ivk_uaAddRefCallObjectKey(Sdf_st_callObjectKey* key);
// The call's current key (one reference). Sdf_en_noExistError while the
// call has no Call-ID yet.
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaGetCallObjectKeyFromCallObject(Sdf_st_callObject* call,
                                                                    Sdf_st_callObjectKey** key,
                                                                    Sdf_st_error* err);
// Parts of a key (borrowed). From and To are the dialog's as the messages
// carry them: in a call this side originated From is the local party.
SDF_EXTERN_C const Sdf_ty_s8bit* sdf_ivk_uaGetCallIdFromCallObjectKey(Sdf_st_callObjectKey* key);
SDF_EXTERN_C SipHeader* sdf_ivk_uaGetFromHeaderFromCallObjectKey(Sdf_st_callObjectKey* key);
SDF_EXTERN_C SipHeader* sdf_ivk_uaGetToHeaderFromCallObjectKey(Sdf_st_callObjectKey* key);
// The dialog's tags as this side sees them: the local one (From's in a
// call this side originated, To's otherwise) and the remote one, each a
// new text (sdf_memfree), empty while not known yet.
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaGetDialogTagsFromCallObject(Sdf_st_callObject* call,
                                                                 Sdf_ty_s8bit** localTag,
                                                                 Sdf_ty_s8bit** remoteTag,
                                                                 Sdf_st_error* err);
// Whether this side formed a REFER in the call: a NOTIFY of the refer
// package belongs to no subscription of ours otherwise (RFC 6665 4.1.3).
SDF_EXTERN_C Sdf_ty_bool sdf_ivk_uaReferSentOnCall(Sdf_st_callObject* call);
// A key from a message's Call-ID, From and To (for tests and look-ups).
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaMakeCallObjectKeyFromMessage(Sdf_st_callObjectKey** key,
                                                                  SipMessage* message,
                                                                  Sdf_st_error* err);

// Outcomes of sdf_ivk_uaCompareCallObjectKeys.
typedef enum
{
    Sdf_en_differentCalls = 0,
    Sdf_en_sameCallLeg = 1,
    Sdf_en_differentCallLegs = 2,
    Sdf_en_overlapDialling = 3
} Sdf_ty_callLegMatch;

// Compares the keys of two common infos: Call-IDs first (different: 0),
// then From and To by address (scheme, user, host without case, port;
// different: 0) and tag: 1 when the tags agree or a To tag is missing on
// either side, 2 when both sides carry From tags or To tags that differ.
// The message may be null. This toolkit never reports overlap dialling
// (3): an overlapped INVITE compares as 1, and its transaction handling
// decides about it.
// Failure (a common info or key missing): Sdf_co_fail with *outcome unchanged.
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaCompareCallObjectKeys(Sdf_st_commonInfo* infoA,
                                                           Sdf_st_commonInfo* infoB,
                                                           SipMessage* message,
                                                           Sdf_ty_callLegMatch* outcome,
                                                           Sdf_st_error* err);

// Common info: a new record with an empty key (counted).
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaInitCommonInfo(Sdf_st_commonInfo** info, Sdf_st_error* err);
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaGetCommonInfoFromCallObject(Sdf_st_callObject* call,
                                                                 Sdf_st_commonInfo** info,
                                                                 Sdf_st_error* err);
// Gives one reference back; with the last, releases pKey when not null.
SDF_EXTERN_C void sdf_ivk_uaFreeCommonInfo(Sdf_st_commonInfo* info);

// Application data (counted).
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaGetAppDataFromCallObject(Sdf_st_callObject* call,
                                                              Sdf_st_appData** data,
                                                              Sdf_st_error* err);
SDF_EXTERN_C void sdf_ivk_uaFreeAppData(Sdf_st_appData* data);

// Init data of a call (its profile): counted; the call holds its own copy.
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaGetInitDataFromCallObject(Sdf_st_callObject* call,
                                                               Sdf_st_initData** initData,
                                                               Sdf_st_error* err);
// The call takes a reference of its own (and gives back the one it held).
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaSetInitDataInCallObject(Sdf_st_callObject* call,
                                                             Sdf_st_initData* initData,
                                                             Sdf_st_error* err);

// The parties of a call, from its key (From and To as the dialog carries
// them), or for From from the call's init data while it has no key yet.
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaGetFromInfoFromCallObject(Sdf_st_callObject* call,
                                                               Sdf_st_nameInfo** info,
                                                               Sdf_st_error* err);
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaGetToInfoFromCallObject(Sdf_st_callObject* call,
                                                             Sdf_st_nameInfo** info,
                                                             Sdf_st_error* err);
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaInitNameInfo(Sdf_st_nameInfo** info, Sdf_st_error* err);
SDF_EXTERN_C void sdf_ivk_uaFreeNameInfo(Sdf_st_nameInfo* info);

SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaInitTransportInfo(Sdf_st_transportInfo** info,
                                                       Sdf_st_error* err);
SDF_EXTERN_C void sdf_ivk_uaFreeTransportInfo(Sdf_st_transportInfo* info);

SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaInitEventContext(Sdf_st_eventContext** context,
                                                      Sdf_st_error* err);
SDF_EXTERN_C void sdf_ivk_uaFreeEventContext(Sdf_st_eventContext* context);

#pragma once

// The SIP utilities' callbacks of the engine's two toolkit hash tables, and
// the call-key comparison that also serves outside the table.
//
// Call-object table: keys are SipCallKey records; elements are call objects
// holding the table's reference. Timer table: keys are the toolkit's
// transaction keys (released with sip_freeTxnKey); elements are
// KPSipTimerElement records.

#include "sdf/sdf_callobject.h"
#include "sdf/sdf_message.h"
#include "sdf/sdf_list.h"
#include "sdf/sdf_types.h"

// Key record of the call-object table, allocated with sdf_memget. A key
// built for a look-up on behalf of a received message carries that message
// (one reference, the record's); table entries carry none.
struct SipCallKey
{
    Sdf_st_callObjectKey* key; // one reference, the record's
    SipMessage* message;       // may be null
};

// Call-object table.
Sdf_ty_u32bit HashCallKey(Sdf_ty_pvoid key);
// 0 when the two records name the same call, 1 otherwise; b's message
// decides the REGISTER rule (differing tags still match for REGISTER).
Sdf_ty_u8bit CompareCallKeys(Sdf_ty_pvoid a, Sdf_ty_pvoid b);
// Gives the table's reference of the call object back.
void FreeCallElement(Sdf_ty_pvoid element);
void FreeCallKey(Sdf_ty_pvoid key);

// Timer table.
Sdf_ty_u32bit HashTimerKey(Sdf_ty_pvoid key);
Sdf_ty_u8bit CompareTimerKeys(Sdf_ty_pvoid a, Sdf_ty_pvoid b);
// Gives back the element's context reference and frees the element; the
// key is the table's and goes through sip_freeTxnKey.
void FreeTimerElement(Sdf_ty_pvoid element);

// The two call-object keys name the same call leg (no message: the
// REGISTER rule does not apply).
bool IsSameCallKey(Sdf_st_callObjectKey* a, Sdf_st_callObjectKey* b);

// ---- SDP media fields and MIKEY attributes ---------------------------------
// The only places where the engine itself reads or writes fields of an SDP
// body. The setters report nothing (a failure is logged and leaves the SDP
// as it was at the failing step); the MsgBody forms take the body's SDP and
// give it back exactly once. Every counted part taken is given back on
// every path. Callers use media index 0.

class KPMediaInfo;
typedef struct SdpMessage SdpMessage;
typedef struct SipMsgBody SipMsgBody;

void SetMediaPortInMsgBody(SipMsgBody* body, Sdf_ty_u16bit port, int index);
void SetMediaPortInSdpMessage(SdpMessage* sdp, Sdf_ty_u16bit port, int index);
void SetMediaProtocolInMsgBody(SipMsgBody* body, const char* protocol, int index);
void SetMediaProtocolInSdpMessage(SdpMessage* sdp, const char* protocol, int index);
// Removes every key-management attribute of the media line; a MIKEY text
// that is not null or empty then becomes "a=keymgmt-data:" <text> followed
// by "a=keymgmt-prot:MIKEY" in front of the line's other attributes.
void SetMikeyMsgInMsgBody(SipMsgBody* body, const char* mikey, int index);
void SetMikeyMsgInSdpMessage(SdpMessage* sdp, const char* mikey, int index);
// Reads the far end's media of an SDP body into media: address and port of
// the session connection (a connection that is not a dotted IPv4 address
// fails), the encrypted flag (RTP/SAVP), the first supported payload, the
// MIKEY text, the packet time and the direction. index -1: the first line
// with a port other than 0 (the last when every port is 0). 0 success,
// 1 failure (members filled before the failing step keep their values).
int GetMediaAddressFromTransaction(KPMediaInfo* media, SipMsgBody* body, int index);
// One of audio_payload: 0, 8, 18.
bool IsSupportedPayload(int payload);

// ---- Payload selection -----------------------------------------------------

// Bits per second of the RTP payloads 0 to 18; 0 for the ones the phone
// does not send.
extern const int rtp_bit_rate[19];

// Chooses the one audio payload of the answer from the matched media
// (SdpMedia* in the toolkit's match order) and narrows the answer's first
// media line to it: the first supported payload in list order, displaced
// only by the configured one when that needs no more bandwidth. False on a
// toolkit failure (the answer may then be partly edited).
bool SelectPayloadInSdpMessage(Sdf_ty_slist* matched, SdpMessage* answer);
// The payload is audio_payload at the configured AUDIO_INFO CODEC.
bool IsConfiguredPayload(int payload);
// Diagnostic dump of a list of SdpMedia*.
void DumpSdpMediaList(Sdf_ty_slist* list);

// ---- Proxy selection per call ----------------------------------------------

class KPProfileManager;

// Gives the call its own copy of the profile with the outbound proxy it
// must use: the configured proxy (primary or backup) its received request
// came through, else the proxy the call has already, else the profile's.
// Take the profile lock around it. False (no log) when the copy cannot be
// made.
bool SetInitDataInCallObject(Sdf_st_callObject* call, Sdf_st_initData* profile, Sdf_st_error* err);
// Moves profiles 0 to 2 (every later call) to the primary or the backup
// proxy and keeps the "backup proxy in use" flag; false, changing nothing,
// when that proxy has no address. The first form uses the session
// manager's profile manager.
bool SwitchProxy(bool to_primary);
bool SwitchProxy(bool to_primary, KPProfileManager* profiles);

// ---- SIP message utilities -------------------------------------------------
// No function throws; a failure is logged and gives the empty result.

#include <string>

#include "ESL_String.h"
#include "sdf/sdf_body.h"
#include "sdf/sdf_headers.h"

typedef struct SdpOrigin SdpOrigin;

// The display name and address of the To of a call's requests, for log
// lines; "<Unknown>" for what the call does not give.
struct CallRecipientText
{
    std::string name;
    std::string address;
};
CallRecipientText GetCallRecipientText(Sdf_st_callObject* call);

// The first body of that kind in the transaction's message (borrowed).
bool GetMessageBodyFromTransaction(Sdf_st_transaction* transaction, en_SipMsgBodyType kind,
                                   SipMsgBody** body);
// The same in the bodies set on the transaction for the message it forms.
bool GetFormedMessageBodyFromTransaction(Sdf_st_transaction* transaction, en_SipMsgBodyType kind,
                                         SipMsgBody** body);
// The origin of the first SDP body of the UAC (which 1) or UAS
// transaction's message; one reference, the caller's.
SdpOrigin* GetSdpOriginFromTransaction(int which, Sdf_st_callObject* call);
// The value of the message's first extension header when that is
// "Parking-ID" (borrowed from the message).
const char* GetParkingIdFromTransaction(Sdf_st_transaction* transaction);
// user[:password][@host][:port] of the first Contact's sip: URL, as a new
// text (sdf_memfree); none for "*", another scheme, or neither user nor host.
char* GetCallRedirectUrl(Sdf_st_transaction* transaction);
bool IsUrlEscapeChar(unsigned char c);
// A new text (sdf_memfree) with every escape byte as %XX; none when a byte
// is above 0x7F.
char* EscapeUrlText(const char* text);
// Every "%" with two hexadecimal digits after it becomes that byte.
ESL_String UnescapeUrlText(const char* text);
// The session connection of the message's first body (its SDP) set to
// "0.0.0.0", or to the phone's own address (KPH7phone::GetLocalIpAddress
// through the session manager's host; local_address: host order).
bool SendOnHold(Sdf_st_transaction* transaction);
bool SendOffHold(Sdf_st_transaction* transaction);
bool SendOffHold(Sdf_st_transaction* transaction, ESL_UINT32 local_address);
// "Referred-By: <name> <sip:address:port>" of the call's From (an empty
// quoted name when it has none), as a new text (sdf_memfree).
char* ConstructReferredBy(Sdf_st_callObject* call);
// A copy of the first header of that kind in the transaction's message
// appended to the call's persistent headers (correlation
// "kovrin_cust_corr"). Contact any (21), Retry-After any (37) and any
// header (63) are skipped, successfully.
bool CopyHeaderToPersistentList(Sdf_st_callObject* call, Sdf_st_transaction* transaction,
                                en_HeaderType kind);
// The same from a message of the call (an overlap transaction's).
bool CopyHeaderToPersistentList(Sdf_st_callObject* call, SipMessage* message, en_HeaderType kind);

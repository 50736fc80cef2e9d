#pragma once

// What the toolkit's sources share: the records behind the opaque types of
// the public headers, and small helpers. The only place (with the .cpp
// files) that includes osipparser2.

#include "sdf/sdf_toolkit.h"

#include <osipparser2/osip_parser.h>
#include <osipparser2/sdp_message.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

struct Sdf_st_listElement
{
    Sdf_ty_pvoid data;
    Sdf_st_listElement* next;
};

namespace sdf
{

inline Sdf_ty_retVal fail(Sdf_st_error* err, Sdf_ty_errorCode code)
{
    if (err)
    {
        err->errCode = code;
        err->stkErrCode = 0;
    }
    return Sdf_co_fail;
}

inline Sdf_ty_retVal ok(Sdf_st_error* err)
{
    if (err)
    {
        err->errCode = Sdf_en_noUaError;
        err->stkErrCode = 0;
    }
    return Sdf_co_success;
}

// parser_init() of osipparser2, once per process.
void ensureParserInit();

// Reference counts kept in public records' dRefCount fields.
inline void refUp(Sdf_ty_u32bit* count) { __atomic_add_fetch(count, 1u, __ATOMIC_ACQ_REL); }
// True when the last reference went.
inline bool refDown(Sdf_ty_u32bit* count) { return __atomic_sub_fetch(count, 1u, __ATOMIC_ACQ_REL) == 0; }

// Counted records of our own.
struct Counted
{
    std::atomic<uint32_t> refs{1};
    void addRef() { refs.fetch_add(1, std::memory_order_relaxed); }
    bool release() { return refs.fetch_sub(1, std::memory_order_acq_rel) == 1; }
};

bool equalsNoCase(std::string_view a, std::string_view b);
std::string lower(std::string_view text);
std::string_view trim(std::string_view text);
// Decimal digits only, no sign, at most max: the value; else false.
bool parseNumber(std::string_view text, uint64_t max, uint64_t* value);
// A new sdf_memget text of the given bytes.
Sdf_ty_s8bit* newText(std::string_view text);

// Kinds of header values and how they are parsed.
enum class HeaderKind
{
    Text,
    Address,
    Via,
    Cseq,
    CallId,
    Number
};

HeaderKind kindOf(en_HeaderType type);
// Type of a header name (full or compact, any case); SipHdrTypeUnknown when
// the name is not one of ours.
en_HeaderType typeOfName(std::string_view name);
// Does a header of type actual answer the selector (the "any" forms)?
bool typeMatches(en_HeaderType selector, en_HeaderType actual);
// Headers whose line may hold several comma-separated values.
bool isListHeader(en_HeaderType type);
// Splits a header value at commas outside quotes and angle brackets.
std::vector<std::string> splitValues(std::string_view value);

// Identifiers from random octets: n octets as 2n lower-case hex digits.
bool randomHex(size_t octets, std::string* out);

} // namespace sdf

struct SipAddrSpec : sdf::Counted
{
    std::string text;           // the URI exactly as given
    en_AddrType kind = SipAddrReqUri;
    osip_uri_t* uri = nullptr;  // parsed form, for reading
    ~SipAddrSpec();
};

struct SipUrl : sdf::Counted
{
    SipAddrSpec* spec = nullptr; // one reference
    ~SipUrl();
};

struct SipHeader : sdf::Counted
{
    en_HeaderType type = SipHdrTypeUnknown;
    std::string name;  // full name of known types, as received for extension headers
    std::string value; // the text after the colon, as received or regenerated after a change
    osip_from_t* addr = nullptr;
    osip_via_t* via = nullptr;
    osip_cseq_t* cseq = nullptr;
    ~SipHeader();

    // Parses value by type into the parsed members (replacing them).
    bool parse(std::string_view text);
    // Writes value afresh from the parsed members after a change.
    bool regenerate();
    void clearParsed();
};

struct SipMsgBody : sdf::Counted
{
    en_SipMsgBodyType type = SipUnknownBody;
    std::string contentType; // empty: none of its own
    bool hasContentType = false;
    std::string bytes;     // as received or given
    SdpMessage* sdp = nullptr; // one reference, SDP bodies only
    std::string sdpAsParsed;   // the SDP as written right after parsing, to tell a change
    std::string written;       // what sip_getBufferFromMsgBody last gave
    ~SipMsgBody();
    // The bytes to send: the received ones while the SDP is unchanged.
    bool currentBytes(std::string* out);
};

struct SipMessage : sdf::Counted
{
    en_SipMessageType type = SipMessageRequest;
    std::string method;
    SipAddrSpec* requestUri = nullptr; // one reference
    uint16_t code = 0;
    std::string reason;
    std::vector<SipHeader*> headers; // one reference each, in order
    SipList bodies;                  // SipMsgBody*, one reference each
    SipMessage();
    ~SipMessage();
};

struct SipStatusLine : sdf::Counted
{
    uint16_t code = 0;
    std::string reason;
};

struct SipReqLine : sdf::Counted
{
    std::string method;
    SipAddrSpec* uri = nullptr;
    ~SipReqLine();
};

struct SdpMedia;
struct SdpConnection;

struct SdpAttr : sdf::Counted
{
    sdp_attribute_t* attr = nullptr;
    SdpMedia* owner = nullptr; // the media line whose list holds attr, or none
    ~SdpAttr();
};

struct SdpMedia : sdf::Counted
{
    sdp_media_t* media = nullptr;
    SdpMessage* owner = nullptr;
    std::vector<SdpAttr*> attrs; // parallel to media->a_attributes, one reference each
    ~SdpMedia();
};

struct SdpConnection : sdf::Counted
{
    sdp_connection_t* connection = nullptr;
    bool attached = false; // held by its SDP message's c= field
    ~SdpConnection();
};

struct SdpMessage : sdf::Counted
{
    sdp_message_t* sdp = nullptr;
    std::vector<SdpMedia*> medias;      // parallel to sdp->m_medias, one reference each
    SdpConnection* connection = nullptr; // wrapper of sdp->c_connection once handed out
    ~SdpMessage();
};

struct SdpOrigin : sdf::Counted
{
    SdpMessage* sdp = nullptr; // one reference: the origin lives in the message
    ~SdpOrigin();
};

namespace sdf
{
// Wraps a parsed sdp_message_t (takes it).
SdpMessage* wrapSdp(sdp_message_t* parsed);
// Parses SDP text; null on failure.
SdpMessage* parseSdp(std::string_view text);
bool writeSdp(SdpMessage* sdp, std::string* out);

// Decodes one message. sdpFailed reports an SDP body that did not parse
// (the message is still returned, its body kept as an unknown body).
SipMessage* decodeMessage(std::string_view data, size_t* consumed, bool* sdpFailed,
                          Sdf_st_error* err);
bool writeMessage(SipMessage* message, std::string* out, Sdf_st_error* err);
SipHeader* firstHeader(SipMessage* message, en_HeaderType selector);
size_t countHeaders(SipMessage* message, en_HeaderType selector);
SipHeader* newHeader(en_HeaderType type, std::string_view name, std::string_view value,
                     Sdf_st_error* err);
SipHeader* cloneHeader(SipHeader* header);
SipAddrSpec* newAddrSpec(std::string_view text);
SipAddrSpec* addrSpecOfHeader(SipHeader* header);
SipMsgBody* cloneBody(SipMsgBody* body);
// Tag of a From or To; empty view when it has none.
std::string_view tagOf(SipHeader* header);
} // namespace sdf

struct Sdf_st_callObjectKey : sdf::Counted
{
    std::string callId;
    bool hasCallId = false;
    SipHeader* from = nullptr; // one reference each (own copies)
    SipHeader* to = nullptr;
    ~Sdf_st_callObjectKey();
};

namespace sdf
{
struct Retrans;
}

struct Sdf_st_transaction
{
    SipMessage* message = nullptr; // one reference
    // Server side: the received request it answers (one reference); the
    // message above becomes each response formed to it.
    SipMessage* request = nullptr;
    Sdf_ty_slist bodies;           // SipMsgBody*, one reference each
    Sdf_ty_socketId socket = -1;
    Sdf_st_callObject* owner = nullptr; // the call it lives in
    bool server = false;
    // The transaction's state; read by the timer thread without the call's lock.
    std::atomic<int> state{Sdf_en_transactionIdle};
    // The request it runs: method, CSeq number, topmost Via branch.
    std::string method;
    uint32_t cseq = 0;
    std::string branch;
    // Server side: the code of the last response sent; client side: of the
    // last response received. acked: the ACK of the final response came.
    uint16_t lastCode = 0;
    bool acked = false;
    // The ACK this side sent for a 2xx, resent when the 2xx comes again.
    std::string ackText;
    Sdf_st_transportAddr ackDestination{};
    // Where the received request came from (server side).
    bool hasPeer = false;
    Sdf_st_transportAddr peer{};
    // Retransmission and time-out of what it sent; shared with its timers.
    std::shared_ptr<sdf::Retrans> retrans;
    // Headers handed in for the next request formed into it (moved from
    // the call's persistent lists), one reference each.
    std::vector<SipHeader*> staged;
    Sdf_st_transaction();
    ~Sdf_st_transaction();
};

struct Sdf_st_overlapTransInfo
{
    std::mutex lock;
    uint32_t refs = 1; // guarded by lock
    Sdf_st_transaction txn;
};

namespace sdf
{
// A call's dialog beyond its key (RFC 3261 12): where its requests go and
// what they carry. Changed under the call's lock.
struct Dialog
{
    std::string toValue;      // To of the first request (sdf_ivk_uaSetTo)
    std::string targetUri;    // its Request-URI
    std::string remoteTarget; // the peer's Contact URI, once known
    std::vector<std::string> routeSet; // Route values in the order requests carry them
    bool routeSetFixed = false;
    bool hasDestination = false; // sdf_ivk_uaSetDestTransport
    std::string destinationHost;
    uint16_t destinationPort = 0;
    SipMessage* invite = nullptr; // the last INVITE formed (one reference): CANCEL and ACK copy it
    // The ACK of the last INVITE's final response, resent when that
    // response comes again after the client transaction moved on.
    std::string ackText;
    Sdf_st_transportAddr ackDestination{};
    uint32_t ackCseq = 0;
    std::string ackBranch; // the INVITE's
    // The last REGISTER's expiry text and further Contact values, for
    // forming it again with credentials.
    bool hasRegister = false;
    std::string registerExpires;
    std::vector<std::string> registerContacts;
    // A REFER went out in this dialog: its NOTIFYs belong to a
    // subscription of ours (RFC 3515 2.4.4).
    bool referSent = false;
    // Digest nonce counts (RFC 2617 3.2.2: nc) per nonce answered.
    std::vector<std::pair<std::string, uint32_t>> nonceCounts;
    ~Dialog();
};
} // namespace sdf

struct Sdf_st_callObject
{
    std::recursive_mutex lock;
    // Atomic, so that the timer thread can give a reference back without
    // the call's lock (the lock order is call, then timers).
    std::atomic<uint32_t> refs{1};
    // Decoded by sdf_ivk_uaDecodeMessage and not handed to the toolkit yet.
    bool decodedOnly = false;
    std::vector<Sdf_st_overlapTransInfo*> overlaps; // one reference each
    Sdf_st_commonInfo* common = nullptr;
    Sdf_st_appData* appData = nullptr;
    Sdf_st_initData* initData = nullptr;
    Sdf_st_transaction uac;
    Sdf_st_transaction uas;
    Sdf_ty_slist persistentHeaders{}; // Sdf_st_headerList*
    Sdf_ty_slist persistentBodies{};  // Sdf_st_msgBodyList*
    SdpMessage* sessionSdp = nullptr; // the session as last agreed (one reference)
    sdf::Dialog dialog;
    Sdf_st_callObject();
    ~Sdf_st_callObject();
};

struct Sdf_st_initData : sdf::Counted
{
    struct Party
    {
        bool set = false;
        std::string name;
        bool hasName = false;
        std::string address;
        uint16_t port = 0;
        std::string scheme;
    };
    struct Host
    {
        bool set = false;
        std::string host;
        uint16_t port = 0;
    };
    Party from;
    std::vector<Party> contacts;
    Host transport, proxy, registrar;
    Sdf_ty_callIdGenerator generator = nullptr;
    bool hasTag = false;
    std::string tag;
    std::vector<std::pair<std::string, std::string>> headers;
    Sdf_ty_slist bodies; // SipMsgBody*, one reference each
    Sdf_st_initData();
    ~Sdf_st_initData();
};

namespace sdf
{
// Transaction identity of a message (RFC 3261 17.1.3, 17.2.3): Call-ID,
// method (a response's CSeq method), CSeq number, topmost Via branch.
struct TxnId
{
    std::string callId, method, branch;
    uint32_t cseq = 0;
};
bool txnIdOf(SipMessage* message, TxnId* id);

// Transactions (Transaction.cpp).
// Sends message of call (a request or response of one of its transactions)
// and arms its retransmission and time-out.
bool sendOnCall(Sdf_st_callObject* call, SipMessage* message, Sdf_st_eventContext* context,
                Sdf_st_error* err);
// A received request of a server transaction that answered it already:
// resends the last response; true when the request was such a one.
bool absorbRetransmission(SipMessage* request);
// Puts a received request into a server transaction of call (registering
// it for retransmissions); takeRef: the transaction keeps the caller's
// reference of the call until it ends.
void receiveRequest(Sdf_st_callObject* call, Sdf_st_transaction* txn, SipMessage* request,
                    bool takeRef);
// Stops the retransmission of txn.
void stopRetrans(Sdf_st_transaction* txn);
void stopRetrans(const std::shared_ptr<Retrans>& retrans);
// Drops every transaction record of call (its destruction).
void forgetCall(Sdf_st_callObject* call);
// Drops every transaction record (toolkit close).
void forgetAll();
// A new overlap transaction of call (the call keeps one reference).
Sdf_st_overlapTransInfo* newOverlap(Sdf_st_callObject* call, bool server);
// A response to request (Via, From, To with a tag, Call-ID, CSeq copied):
// a To without tag gets tag, or a new one when tag is null or empty.
SipMessage* formResponse(SipMessage* request, uint16_t code, const char* reason,
                         Sdf_st_error* err, const char* tag = nullptr);

// Forming (Forming.cpp).
// The reason phrase of a status code (RFC 3261 21).
const char* reasonOf(uint16_t code);
// The tags of the call's dialog: this side's and the peer's (empty when
// not known yet).
std::string localTag(Sdf_st_callObject* call);
std::string remoteTag(Sdf_st_callObject* call);
// The peer's Contact and, while the dialog forms, its route set from a
// received request (UAS) or response (UAC).
void learnDialog(Sdf_st_callObject* call, SipMessage* message, bool fromRequest);
// The toolkit's own ACK of a failure response to the call's INVITE
// (RFC 3261 17.1.1.3), sent and kept for the response's retransmissions.
void acknowledgeFailure(Sdf_st_callObject* call, SipMessage* response);
// Answers request from the call's server side without keeping a
// transaction for it (481 to a request of no dialog of ours).
void answerDirectly(SipMessage* request, uint16_t code, const Sdf_st_transportAddr* peer);
// Forms the request of method into txn as sdf_ivk_uaMakeTransaction does
// (REGISTER: as the last sdf_ivk_uaMakeRegister), then puts in the
// transaction's staged headers.
Sdf_ty_retVal formRequestAgain(Sdf_st_callObject* call, Sdf_st_transaction* txn,
                               const std::string& method, Sdf_st_error* err);
// Retransmission counts set with sdf_ivk_uaSetRetransCount.
void retransCounts(Sdf_ty_u32bit* invite, Sdf_ty_u32bit* nonInvite);
} // namespace sdf

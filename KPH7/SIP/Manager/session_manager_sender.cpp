// The request sender: the KPSessionManager operations that form, decorate
// and send every SIP request and response of a call. Each message is
// formed by the toolkit (a transaction started first where a request needs
// one), gets the caller's header lines and body, goes out with
// sdf_ivk_uaSendCallToPeer and options 0x41, and its transaction is ended.
// Requests clear their transaction on failure; responses, the ACK and the
// reject leave it.

#include "KPSessionManager.h"

#include <cctype>
#include <cstring>
#include <exception>

#include "KPSession.h"
#include "profile_manager.h"
#include "sdf/sdf_toolkit.h"
#include "sip_utils.h"

namespace
{

// A null b matches nothing, not even an empty a. The casts to unsigned char are needed because
// std::tolower is undefined for the negative values that bytes above 127 give where char is
// signed.
bool SameNoCase(const std::string& a, const char* b)
{
    if (!b || a.size() != std::strlen(b))
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// A null method is simply no match, so SendFormedResponse can test a method it was unable to read.
bool IsMethod(const char* method, const char* name)
{
    return method && SameNoCase(method, name);
}

// Searches upward from type 0 and stops before SipHdrTypeAny; the first type whose toolkit name
// matches wins. A name that matches none of them ends as SipHdrTypeUnknown.
en_HeaderType TypeOfHeaderName(const std::string& name)
{
    for (int type = 0; type < SipHdrTypeAny; ++type)
        if (SameNoCase(name, sip_getHeaderName(static_cast<en_HeaderType>(type))))
            return static_cast<en_HeaderType>(type);
    return SipHdrTypeUnknown;
}

// The first body of a body list (borrowed), or null.
SipMsgBody* FirstBody(Sdf_ty_slist* bodies)
{
    Sdf_ty_pvoid first = nullptr;
    Sdf_st_error err{};
    if (!bodies || !sdf_listGetAt(bodies, 0, &first, &err))
        return nullptr;
    return static_cast<SipMsgBody*>(first);
}

// Holds the call object's lock around changes of its persistent lists.
class CallLock final
{
public:
    explicit CallLock(Sdf_st_callObject* call) : call_(call) { sdf_ivk_uaLockCallObject(call_); }
    ~CallLock() { sdf_ivk_uaUnlockCallObject(call_); }
    // Copying is ruled out because a second holder of the same call would unlock it twice.
    CallLock(const CallLock&) = delete;
    CallLock& operator=(const CallLock&) = delete;

private:
    Sdf_st_callObject* call_;
};

// The media parameters of a re-INVITE, released on every path.
class MediaParams final
{
public:
    MediaParams() = default;
    ~MediaParams()
    {
        if (filled_)
            sdf_listDeleteAll(&params_.slAttributeLines, nullptr);
        sdf_memfree(params_.pTransportProfile);
    }
    MediaParams(const MediaParams&) = delete;
    MediaParams& operator=(const MediaParams&) = delete;

    // False when the profile manager could not build them.
    bool Fill(KPProfileManager& profiles, bool encrypted, ESL_UINT16 port, const char* mikey)
    {
        // An exception must not travel further: SendRequest already has a transaction open when it
        // calls Fill, and it clears that transaction only through its own failure return.
        try
        {
            profiles.FormMediaParams(&params_, encrypted, port, mikey);
            filled_ = true;
        }
        catch (const std::exception&)
        {
            filled_ = false;
        }
        return filled_;
    }
    // The structure stays owned by this object and its contents go with the destructor, so the
    // object has to outlive the toolkit call that reads them.
    Sdf_st_mediaParams* Get() { return &params_; }

private:
    Sdf_st_mediaParams params_{};
    bool filled_ = false;
};

} // namespace

KPHeaderLines SplitHeaderLines(const char* text)
{
    KPHeaderLines lines;
    if (!text)
        return lines;
    const char* start = text;
    // Each pass cuts at the first CR or LF. For "Event: refer\r\nX: 1" the first pass takes
    // "Event: refer" and steps over the CR; the second finds the LF at once, an empty line, and
    // skips it; the third takes "X: 1" and stops at the terminating zero.
    for (;;)
    {
        const char* end = start + std::strcspn(start, "\r\n");
        if (end > start)
        {
            std::string line(start, end);
            const size_t colon = line.find(':');
            // Only the part before the colon decides the type, with blanks before the colon
            // dropped: "Event : refer" is looked up as "Event". A line without a colon is looked
            // up whole. The stored text remains the line as given.
            std::string name = line.substr(0, colon == std::string::npos ? line.size() : colon);
            while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
                name.pop_back();
            lines.push_back({line, TypeOfHeaderName(name)});
        }
        if (!*end)
            break;
        start = end + 1;
    }
    return lines;
}

// Null counts as numeric just like an empty text, so a caller that needs at least one digit must
// check for that itself. Signs, blanks and dots are refused: "100" passes, "+100" does not.
bool IsNumeric(const char* text)
{
    if (!text)
        return true;
    for (const char* c = text; *c; ++c)
        if (*c < '0' || *c > '9')
            return false;
    return true;
}

// The result is more than a log text: SendRequest starts, clears and ends its transaction under
// this name. Hold, resume and both encryption changes therefore share "INVITE". A number outside
// the enum gives "UNKNOWN".
const char* KPSessionManager::RequestKindName(int kind)
{
    switch (static_cast<KPSipRequestKind>(kind))
    {
    case KPSipRequestKind::Bye:
        return "BYE";
    case KPSipRequestKind::Cancel:
        return "CANCEL";
    case KPSipRequestKind::Hold:
    case KPSipRequestKind::Resume:
    case KPSipRequestKind::SecureReInvite:
    case KPSipRequestKind::PlainReInvite:
        return "INVITE";
    case KPSipRequestKind::Notify:
        return "NOTIFY";
    }
    return "UNKNOWN";
}

void KPSessionManager::ClearTransaction(Sdf_st_callObject* call, const char* method)
{
    // The error goes into a local structure, so clearing up does not overwrite the error that
    // caused it and that the caller may still want to read.
    Sdf_st_error err{};
    sdf_ivk_uaClearTransaction(call, nullptr, method, &err);
}

// Works only for a message held in a transaction of the call, not in an overlap one; SendRequest
// does its own send for that reason. A transaction without a message gives false and leaves err as
// it was.
bool KPSessionManager::SendFormed(Sdf_st_callObject* call, Sdf_st_transaction* transaction,
                                  Sdf_st_error& err)
{
    SipMessage* message = sdf_ivk_uaGetSipMessageFromTransaction(transaction);
    return message && sdf_ivk_uaSendCallToPeer(call, message, kSipSendOptions, 0, nullptr, &err);
}

bool KPSessionManager::FillDefaultSdp(Sdf_st_callObject* call, Sdf_st_transaction* transaction,
                                      Sdf_st_error* err)
{
    // Callers may pass null for err; the local structure then takes its place, so the toolkit
    // calls are given a valid one in both cases. The other methods with an optional err work the
    // same way.
    Sdf_st_error local{};
    Sdf_st_error& e = err ? *err : local;
    if (!sdf_ivk_uaFillDefaultSdpInMsgBodyList(call,
                                               sdf_ivk_uaGetMsgBodyListFromTransaction(transaction),
                                               &e))
    {
        error("sdf_ivk_uaFillDefaultSdpBody failed.");
        return false;
    }
    if (!sdf_ivk_uaSetAllMsgBody(transaction, nullptr, &e))
    {
        error("sdf_ivk_uaSetAllMsgBody failed.");
        return false;
    }
    return true;
}

// Takes over one reference to the call only when it fails: fail releases it, while on success it
// remains the caller's. The pointer is passed by value, so the caller's own copy is not changed by
// the release and must not be used on the strength of that reference. A null call returns before
// fail exists and releases nothing.
bool KPSessionManager::MakeCall(Sdf_st_callObject* call, ESL_UINT16 port, const char* profile,
                                const char* mikey, const KPHeaderLines* headers,
                                bool* left_in_table)
{
    // Set first, so that the early return for a null call also leaves a defined value behind.
    if (left_in_table)
        *left_in_table = false;
    if (!call)
    {
        error("sdf_ivk_uaMakeCall failed.");
        return false;
    }
    Sdf_st_error err{};
    // Every failure clears the INVITE and gives the caller's reference back,
    // once; after step 6 the table still holds its own.
    auto fail = [&](bool in_table) {
        ClearTransaction(call, "INVITE");
        sdf_ivk_uaFreeCallObject(&call);
        if (left_in_table)
            *left_in_table = in_table;
        return false;
    };

    if (!sdf_ivk_uaMakeCall(call, &err))
    {
        error("sdf_ivk_uaMakeCall failed.");
        return fail(false);
    }
    Sdf_st_transaction* transaction = sdf_ivk_uaGetUacTransaction(call);
    SipMessage* invite = sdf_ivk_uaGetSipMessageFromTransaction(transaction);
    // A header the toolkit refuses is logged and left out, and the call still goes ahead.
    // SendRequest is stricter and gives up the whole request in that case.
    if (headers)
        for (const KPHeaderLine& line : *headers)
            if (!sip_setHeaderFromStringAtIndex(invite, line.type, line.text.c_str(), 0, &err))
                error("sip_setHeaderFromStringAtIndex (%s) failed for INVITE", line.text.c_str());

    if (!FillDefaultSdp(call, transaction, &err))
    {
        error("Filling Sdp Failed.");
        return fail(false);
    }
    SipMsgBody* body = FirstBody(sdf_ivk_uaGetMsgBodyListFromTransaction(transaction));
    if (!body)
    {
        error("KPSessionManager::MakeCall(): Unable to get message body from client transaction.");
        return fail(false);
    }
    // The default SDP has to be in place first, because these calls rewrite the port, protocol and
    // key management of the body it produced. Done earlier, there would be no body to change.
    SetMediaPortInMsgBody(body, port, 0);
    SetMediaProtocolInMsgBody(body, profile, 0);
    // An empty MIKEY text removes the key-management attributes the
    // profile's SDP may carry: an unencrypted call offers none.
    SetMikeyMsgInMsgBody(body, mikey, 0);

    // The call enters the table before the INVITE is sent. From here on a failure does not take it
    // out again but reports true through left_in_table, which tells the caller that the entry,
    // with the table's own reference, still has to be removed.
    if (!AddCall(call))
    {
        error("Adding CallObject to HashTable failed.");
        return fail(false);
    }
    if (!SendFormed(call, transaction, err))
    {
        error("Sending to Network failed.");
        return fail(true);
    }
    // The INVITE has already been handed to the network here, so a false result with left_in_table
    // true does not mean that the peer saw nothing.
    if (!sdf_ivk_uaEndTransaction(call, nullptr, "INVITE", &err))
    {
        error("End Transaction failed.");
        return fail(true);
    }
    return true;
}

bool KPSessionManager::SendAck(Sdf_st_callObject* call, Sdf_st_error* err)
{
    Sdf_st_error local{};
    Sdf_st_error& e = err ? *err : local;
    if (!sdf_ivk_uaFormRequest("ACK", call, nullptr, &e))
    {
        error("Forming ACK request failed.");
        return false;
    }
    if (!SendFormed(call, sdf_ivk_uaGetUacTransaction(call), e))
    {
        error("Sending ACK to network failed.");
        return false;
    }
    return true;
}

// The error details stay in a local structure; the caller learns of a failure only from the result
// and the log.
bool KPSessionManager::AcceptInvite(Sdf_st_callObject* call, bool hold)
{
    Sdf_st_error err{};
    return SendSuccessResponse(call, "INVITE", 200, &err, hold);
}

// Differs from SendResponse in the success flag alone, which lets SendFormedResponse set the
// message bodies on the answer to an INVITE or OPTIONS and apply hold. An answer built through
// SendResponse gets neither.
bool KPSessionManager::SendSuccessResponse(Sdf_st_callObject* call, const char* method, int code,
                                           Sdf_st_error* err, bool hold)
{
    Sdf_st_error local{};
    Sdf_st_error& e = err ? *err : local;
    if (!call || !sdf_ivk_uaFormResponse(static_cast<Sdf_ty_u16bit>(code), method, call, nullptr, &e))
    {
        error("Forming 200 response to %s failed.", method ? method : "");
        return false;
    }
    return SendFormedResponse(call, method, e, true, hold);
}

bool KPSessionManager::SendResponse(Sdf_st_callObject* call, const char* method, int code,
                                    Sdf_st_error* err)
{
    Sdf_st_error local{};
    Sdf_st_error& e = err ? *err : local;
    if (!call || !sdf_ivk_uaFormResponse(static_cast<Sdf_ty_u16bit>(code), method, call, nullptr, &e))
    {
        error("Forming %d response failed.", code);
        return false;
    }
    return SendFormedResponse(call, method, e, false, false);
}

// Second half of both response paths; the caller must have formed the response already. The method
// is read back from the message rather than taken from the argument. If there is no message,
// answered stays null, no method test matches, and SendFormed returns false.
bool KPSessionManager::SendFormedResponse(Sdf_st_callObject* call, const char* method,
                                          Sdf_st_error& e, bool success, bool hold)
{
    // The transaction the response was formed in: the call's own, or the
    // overlap one of a CANCEL or of a request beside an INVITE.
    Sdf_st_transaction* transaction = sdf_ivk_uaGetServerTransactionOfMethod(call, method);
    SipMessage* response = sdf_ivk_uaGetSipMessageFromTransaction(transaction);
    const char* answered = nullptr;
    if (response)
        sdf_ivk_uaGetMethodFromSipMessage(response, &answered, &e);
    if (success && (IsMethod(answered, "INVITE") || IsMethod(answered, "OPTIONS")))
    {
        if (!sdf_ivk_uaSetAllMsgBody(transaction, nullptr, &e))
        {
            error("Failed sdf_ivk_uaSetAllMsgBody for INVITE.");
            return false;
        }
        // Hold changes the SDP of the answer, so it counts only here, after the bodies are set;
        // for other methods and for non-success answers the flag has no effect.
        if (hold && !SendOnHold(transaction))
            return false;
    }
    // Done for success and failure answers alike. A MESSAGE sets up no dialog, so its answer has
    // no use for a Contact.
    if (IsMethod(answered, "MESSAGE") && !sip_deleteAllHeaderType(response, SipHdrTypeContactAny, &e))
    {
        error("sip_deleteAllHeaderType (Contact) failed");
        return false;
    }
    if (!SendFormed(call, transaction, e))
    {
        error("sdf_ivk_uaSendCallToPeer failed in %s response.", success ? "2xx" : "1xx");
        return false;
    }
    return true;
}

// The code alone makes this a failure answer: it takes the same path as any SendResponse, without
// a body.
bool KPSessionManager::SendFailureResponse(Sdf_st_callObject* call, const char* method, int code,
                                           Sdf_st_error* err)
{
    return SendResponse(call, method, code, err);
}

bool KPSessionManager::SendErrorResponse(Sdf_st_callObject* call, const char* method, int code,
                                         Sdf_st_error* err)
{
    return SendResponse(call, method, code, err);
}

bool KPSessionManager::SendMethodNotAllowed(Sdf_st_callObject* call, const char* method, Sdf_st_error* err)
{
    Sdf_st_error local{};
    Sdf_st_error& e = err ? *err : local;
    if (!call || !sdf_ivk_uaFormResponse(405, method, call, nullptr, &e))
    {
        error("sdf_ivk_uaFormResponse failed in SendMethodNotAllowed.");
        return false;
    }
    Sdf_st_transaction* transaction = sdf_ivk_uaGetServerTransactionOfMethod(call, method);
    SipMessage* response = sdf_ivk_uaGetSipMessageFromTransaction(transaction);
    // RFC 3261 requires an Allow header in a 405, so the answer is not sent at all when the header
    // cannot be set. The list is fixed text and has to be changed by hand when the set of
    // supported methods changes.
    if (!response ||
        !sip_setHeaderFromStringAtIndex(response, SipHdrTypeAllow,
                                        "Allow: INVITE, ACK, CANCEL, BYE, OPTIONS, REFER, NOTIFY, MESSAGE", 0, &e))
    {
        error("sip_setHeaderFromStringAtIndex failed in SendMethodNotAllowed");
        return false;
    }
    if (!SendFormed(call, transaction, e))
    {
        error("sdf_ivk_uaSendCallToPeer failed in SendMethodNotAllowed.");
        return false;
    }
    return true;
}

bool KPSessionManager::Send302Response(Sdf_st_callObject* call, const char* method,
                                       const char* target, Sdf_st_error* err)
{
    Sdf_st_error local{};
    Sdf_st_error& e = err ? *err : local;
    if (!call || !sdf_ivk_uaFormResponse(302, method, call, nullptr, &e))
    {
        error("sdf_ivk_uaFormResponse failed in Send302Response.");
        return false;
    }
    const ESL_String address = KPSession::MakeSipAddress(target);
    // The angle brackets matter: without them, anything after a semicolon in the address would be
    // read as a parameter of the Contact header instead of the URI.
    const std::string contact = std::string("Contact: <") + address.c_str() + ">";
    diag("Send302Response: Contact = %s", contact.c_str());
    Sdf_st_transaction* transaction = sdf_ivk_uaGetServerTransactionOfMethod(call, method);
    SipMessage* response = sdf_ivk_uaGetSipMessageFromTransaction(transaction);
    if (!response ||
        !sip_setHeaderFromStringAtIndex(response, SipHdrTypeContactNormal, contact.c_str(), 0, &e))
    {
        error("sip_setHeaderFromStringAtIndex failed in Send302Response");
        return false;
    }
    if (!SendFormed(call, transaction, e))
    {
        error("sdf_ivk_uaSendCallToPeer failed in Send302Response.");
        return false;
    }
    return true;
}

bool KPSessionManager::SendReject(Sdf_st_callObject* call, ESL_UINT16 code, Sdf_st_error* err)
{
    Sdf_st_error local{};
    Sdf_st_error& e = err ? *err : local;
    KPProfileManager* profiles = GetProfileManager();
    bool formed = false;
    if (call && profiles)
    {
        // The guard covers both the profile lookup and the toolkit call that reads the profile,
        // and ends with this block, so the profiles are not held locked during the network send.
        KPProfileManager::Guard guard(*profiles);
        Sdf_st_overlapTransInfo* overlap = nullptr;
        formed = sdf_ivk_uaRejectRequest(call, profiles->GetProfile(0), code, &overlap, &e) != 0;
    }
    if (!formed)
    {
        error("Failed to form a reject request.");
        return false;
    }
    if (!SendFormed(call, sdf_ivk_uaGetUasTransaction(call), e))
    {
        error("Sending to Network failed.");
        return false;
    }
    return true;
}

// Only builds the offer. SendRequest has started the transaction, sends the result, and clears up
// when this returns false. Without a session the port and protocol of the offer are left as the
// toolkit formed them.
bool KPSessionManager::HoldCall(Sdf_st_callObject* call, KPSession* session)
{
    Sdf_st_error err{};
    if (!sdf_ivk_uaMuteCall(call, nullptr, &err))
    {
        error("sdf_ivk_uaMuteCall failed. Can not place call on hold.");
        return false;
    }
    Sdf_st_transaction* transaction = sdf_ivk_uaGetUacTransaction(call);
    // The hold offer is the session SDP again, which the answer matching
    // formed from the profile's template: its port is the template's, not
    // the one the call's RTP session listens on (RFC 3264 8.4 keeps the
    // stream's port in a hold offer).
    if (session)
    {
        SipMsgBody* offer = FirstBody(sdf_ivk_uaGetMsgBodyListFromTransaction(transaction));
        if (!offer)
        {
            error("Hold: unable to get message body from client transaction.");
            return false;
        }
        SetMediaPortInMsgBody(offer, session->GetLocalMediaPort(), 0);
        SetMediaProtocolInMsgBody(offer, session->GetLocalMediaProto().c_str(), 0);
    }
    // Hold is the connection address alone: no direction attribute.
    return SendOnHold(transaction);
}

// Despite the name nothing is sent here; SendRequest does that. Null params ask for a new default
// SDP, as a resume does, while given params describe the media of an encryption change.
bool KPSessionManager::SendReInvite(Sdf_st_callObject* call, Sdf_st_mediaParams* params,
                                    Sdf_st_error* err)
{
    Sdf_st_error local{};
    Sdf_st_error& e = err ? *err : local;
    if (!params)
    {
        if (!sdf_ivk_uaMakeCall(call, &e))
        {
            error("SendReInvite: sdf_ivk_uaMakeCall failed.");
            return false;
        }
        return FillDefaultSdp(call, sdf_ivk_uaGetUacTransaction(call), &e);
    }
    if (!sdf_ivk_uaReinvite(call, params, &e))
    {
        error("SendReInvite: sdf_ivk_uaReinvite failed.");
        return false;
    }
    // Undoes an earlier hold address.
    if (host_)
        SendOffHold(sdf_ivk_uaGetUacTransaction(call), host_->GetLocalIpAddress());
    return true;
}

bool KPSessionManager::SetRequestBody(Sdf_st_callObject* call, Sdf_st_overlapTransInfo* overlap,
                                      const char* body, const char* name, Sdf_st_error& err)
{
    Sdf_st_transaction* transaction = sdf_ivk_uaGetUacTransaction(call);
    {
        // This lock covers only the removal of the previous request's body from the persistent
        // list, and is released before the new body is built; the lock is taken again for the copy
        // at the end.
        CallLock lock(call);
        sdf_ivk_uaDeleteMsgBodyByCorrelation(sdf_ivk_uaGetPersistentMsgBodyList(call),
                                             kovrin_cust_corr, &err);
    }
    // The text alone: a terminating zero byte on the wire would end a
    // message/sipfrag body (RFC 3420) in a byte no SIP fragment holds.
    SipMsgBody* message_body = nullptr;
    if (!sdf_ivk_uaCreateMessageBodyFromBuffer(&message_body, "text/plain", body,
                                               static_cast<Sdf_ty_u32bit>(std::strlen(body)),
                                               &err))
    {
        error("sdf_ivk_uaCreateMessageBodyFromBuffer (%s) failed for %s.", body, name);
        return false;
    }
    Sdf_ty_slist* bodies = overlap ? sdf_ivk_uaGetMsgBodyListFromOverlapTransaction(overlap)
                                   : sdf_ivk_uaGetMsgBodyListFromTransaction(transaction);
    // Up to this append the new body belongs to this method and must be freed on failure. Once the
    // append succeeds the list holds it, and freeing it here on a later failure would leave the
    // list with a dangling pointer.
    if (!sdf_listAppend(bodies, message_body, &err))
    {
        sip_freeSipMsgBody(message_body);
        error("sdf_listAppend failed for %s", name);
        return false;
    }
    if (!sdf_ivk_uaSetAllMsgBody(transaction, overlap, &err))
    {
        error("sdf_ivk_uaSetAllMsgBody failed for %s", name);
        return false;
    }
    CallLock lock(call);
    // A failed copy is not reported: the request itself already has its body, and only a later
    // resend from the persistent list would lack it.
    Sdf_st_error ignored{};
    sdf_ivk_uaCopyMsgBodyToPersistent(bodies, sdf_ivk_uaGetPersistentMsgBodyList(call),
                                      kovrin_cust_corr, &ignored);
    return true;
}

// The order is fixed: start the transaction, let the switch form the message, add the body, add
// the headers, send, end. Session is needed for a resume and the encryption changes, optional for
// a hold, and unused otherwise.
bool KPSessionManager::SendRequest(Sdf_st_callObject* call, KPSipRequestKind kind,
                                   KPSession* session, const KPHeaderLines* headers,
                                   const char* body)
{
    const char* name = RequestKindName(static_cast<int>(kind));
    Sdf_st_error err{};
    Sdf_st_overlapTransInfo* overlap = nullptr;
    if (!call || !sdf_ivk_uaStartTransaction(call, &overlap, name, &err))
    {
        error("Start %s transaction failed.", name);
        return false;
    }
    // A CANCEL, or a NOTIFY beside a running INVITE, has a transaction of
    // its own; everything else is the client transaction.
    auto clear = [&] {
        Sdf_st_error e{};
        sdf_ivk_uaClearTransaction(call, overlap, name, &e);
        return false;
    };
    Sdf_st_transaction* transaction = sdf_ivk_uaGetUacTransaction(call);
    // A function rather than a stored pointer, because the message is formed only by the switch
    // below and lives in the overlap transaction if there is one.
    auto message = [&] {
        return overlap ? sdf_ivk_uaGetSipMessageFromOverlapTransaction(overlap)
                       : sdf_ivk_uaGetSipMessageFromTransaction(transaction);
    };

    bool formed = false;
    switch (kind)
    {
    case KPSipRequestKind::Bye:
        formed = sdf_ivk_uaTerminateCall(call, &err) != 0;
        break;
    case KPSipRequestKind::Cancel:
        formed = sdf_ivk_uaCancelCall(call, &err) != 0;
        break;
    case KPSipRequestKind::Hold:
        formed = HoldCall(call, session);
        break;
    case KPSipRequestKind::Resume:
        if (!session)
        {
            error("A resume needs its session.");
            // Leaves formed false, so the common check after the switch logs the failure and
            // clears the transaction.
            break;
        }
        formed = SendReInvite(call, nullptr, &err);
        if (formed)
        {
            SipMsgBody* offer = FirstBody(sdf_ivk_uaGetMsgBodyListFromTransaction(transaction));
            if (!offer)
            {
                // Nothing would go out; the INVITE must not stay open.
                error("Resume: unable to get message body from client transaction.");
                return clear();
            }
            // The new default SDP carries the profile's values; the port and protocol of this
            // session replace them, so that media arrives where its RTP session listens.
            SetMediaPortInMsgBody(offer, session->GetLocalMediaPort(), 0);
            SetMediaProtocolInMsgBody(offer, session->GetLocalMediaProto().c_str(), 0);
            if (session->IsEncrypted())
                SetMikeyMsgInMsgBody(offer, session->CreateMikeyRequest().c_str(), 0);
        }
        break;
    case KPSipRequestKind::SecureReInvite:
    case KPSipRequestKind::PlainReInvite:
    {
        const bool secure = kind == KPSipRequestKind::SecureReInvite;
        KPProfileManager* profiles = GetProfileManager();
        if (!session || !profiles)
        {
            error("A re-INVITE of the encryption needs its session and the profiles.");
            break;
        }
        // Kept in a variable because Fill receives a bare pointer into it. For the change to plain
        // media the string stays empty and null is passed instead.
        const ESL_String mikey = secure ? session->CreateMikeyRequest() : ESL_String();
        MediaParams params;
        if (!params.Fill(*profiles, secure, session->GetLocalMediaPort(secure),
                         secure ? mikey.c_str() : nullptr))
        {
            error("Forming the media parameters failed.");
            break;
        }
        formed = SendReInvite(call, params.Get(), &err);
        break;
    }
    case KPSipRequestKind::Notify:
        formed = sdf_ivk_uaMakeTransaction("NOTIFY", call, overlap, &err) != 0;
        break;
    default:
        error("Unsupported SIP Request");
        break;
    }
    // This toolkit keeps no transport name of the last INVITE in the
    // call's common information: it records the transport itself when it
    // sends, so nothing is to be released here.
    if (!formed)
    {
        error("Forming %s request failed.", name);
        return clear();
    }

    // A null body skips this step altogether, so a body kept from an earlier request stays in the
    // persistent list; an empty text replaces it.
    if (body && !SetRequestBody(call, overlap, body, name, err))
        return clear();

    // Null and an empty list differ: null leaves the headers kept from the previous request alone,
    // while an empty list removes them and adds none.
    if (headers)
    {
        {
            CallLock lock(call);
            sdf_ivk_uaDeleteHeaderListByCorrelation(sdf_ivk_uaGetPersistentHeaderList(call),
                                                    kovrin_cust_corr, &err);
        }
        for (const KPHeaderLine& line : *headers)
        {
            if (!sip_setHeaderFromStringAtIndex(message(), line.type, line.text.c_str(), 0, &err))
            {
                error("sip_setHeaderFromStringAtIndex (%s) failed for %s", line.text.c_str(), name);
                return clear();
            }
            // Follows the set, since the copy is taken from the header now in the message.
            CopyHeaderToPersistentList(call, message(), line.type);
        }
    }

    SipMessage* request = message();
    if (!request || !sdf_ivk_uaSendCallToPeer(call, request, kSipSendOptions, 0, nullptr, &err))
    {
        error("Sending to Network failed for %s request.", name);
        return clear();
    }
    // The request is already out at this point, so false here does not prove that the peer
    // received nothing.
    if (!sdf_ivk_uaEndTransaction(call, overlap, name, &err))
    {
        error("End Transaction failed for %s request.", name);
        return clear();
    }
    return true;
}

// Passing null for headers and body leaves the call's persistent extras untouched.
bool KPSessionManager::ReleaseCall(Sdf_st_callObject* call)
{
    return SendRequest(call, KPSipRequestKind::Bye, nullptr, nullptr, nullptr);
}

bool KPSessionManager::CancelCall(Sdf_st_callObject* call)
{
    return SendRequest(call, KPSipRequestKind::Cancel, nullptr, nullptr, nullptr);
}

// Does not go through SendRequest: REFER has no request kind, and its two headers are not copied
// to the persistent lists. As with the other header texts, refer_to is the complete line including
// the header name.
bool KPSessionManager::SendRefer(Sdf_st_callObject* call, const char* refer_to)
{
    Sdf_st_error err{};
    auto clear = [&](const char* text) {
        error("%s", text);
        ClearTransaction(call, "REFER");
        return false;
    };
    // With a null call there is no transaction to clear, so that case returns without logging.
    if (!call || !sdf_ivk_uaMakeTransaction("REFER", call, nullptr, &err))
        return call ? clear("Failed to make transaction for REFER.") : false;
    SipMessage* refer = sdf_ivk_uaGetSipMessageFromTransaction(sdf_ivk_uaGetUacTransaction(call));
    if (!refer_to ||
        !sip_setHeaderFromStringAtIndex(refer, SipHdrTypeReferTo, refer_to, 0, &err))
        return clear("Failed to initiate transfer: error inserting refer-to header.");
    char* referred_by = ConstructReferredBy(call);
    const bool inserted =
        referred_by && sip_setHeaderFromStringAtIndex(refer, SipHdrTypeReferredBy, referred_by, 0, &err);
    // The text belongs to this method. It is freed before the result is checked, so the failure
    // return below does not leak it.
    sdf_memfree(referred_by);
    if (!inserted)
        return clear("Failed to initiate transfer: error inserting Referred-By header.");
    if (!sdf_ivk_uaSendCallToPeer(call, refer, kSipSendOptions, 0, nullptr, &err))
        return clear("Sending to Network failed for REFER request.");
    return true;
}

// SIP message utilities: bodies, origin, Parking-ID and redirect target of
// toolkit messages, hold addresses, Referred-By, URL escaping, persistent
// headers.

#include <cstdio>
#include <cstring>
#include <string>

#include "KPSessionManager.h"
#include "SipUtilsLog.h"
#include "sdf/sdf_toolkit.h"
#include "sip_utils.h"

namespace
{
// Correlation tag given to the header lists CopyHeaderToPersistentList builds; the test reads it
// back as pCorrelation.
constexpr const char* kCorrelation = "kovrin_cust_corr";

// Walks the list in order and stops at the first body of the wanted kind. The result in out is the
// list's own element, so callers do not free it. out may be null when the caller just asks whether
// such a body exists. element_error is the text logged when an element cannot be fetched.
bool FindBody(const SipList* bodies, en_SipMsgBodyType kind, SipMsgBody** out,
              const char* element_error)
{
    KP::KLog& log = SipUtilsLog();
    Sdf_st_error err{};
    Sdf_ty_u32bit size = 0;
    // Cleared before the first check, so a pointer left over from an earlier search does not
    // survive a failed one.
    if (out)
        *out = nullptr;
    if (!bodies || !sip_listSizeOf(bodies, &size, &err))
    {
        log.error("Unable to retrieve Message Body List size.");
        return false;
    }
    for (Sdf_ty_u32bit i = 0; i < size; ++i)
    {
        Sdf_ty_pvoid element = nullptr;
        if (!sip_listGetAt(bodies, i, &element, &err) || !element)
        {
            log.error("%s", element_error);
            return false;
        }
        auto* body = static_cast<SipMsgBody*>(element);
        en_SipMsgBodyType type = SipUnknownBody;
        // A body whose type cannot be read is passed over like one of another kind, whereas an
        // element that cannot be fetched ends the search.
        if (sip_getTypeFromMsgBody(body, &type, &err) && type == kind)
        {
            if (out)
                *out = body;
            return true;
        }
    }
    return false;
}

// Maps a null transaction to a null message, so callers need a single null check for both cases.
SipMessage* MessageOf(Sdf_st_transaction* transaction)
{
    return transaction ? sdf_ivk_uaGetSipMessageFromTransaction(transaction) : nullptr;
}

std::string MessageDotted(ESL_UINT32 address)
{
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", (address >> 24) & 0xFF, (address >> 16) & 0xFF,
                  (address >> 8) & 0xFF, address & 0xFF);
    return text;
}

// The session connection of the first body's SDP set to address; the
// failures are logged under the name of the caller.
bool SetHoldAddress(Sdf_st_transaction* transaction, const char* address, const char* caller)
{
    KP::KLog& log = SipUtilsLog();
    Sdf_st_error err{};
    SipMessage* message = MessageOf(transaction);
    SipList* bodies = nullptr;
    Sdf_ty_pvoid first = nullptr;
    // Takes index 0 without looking at the body type; unlike FindBody, it does not search further
    // back for an SDP part. An empty list ends here as well.
    if (!message || !sip_getMsgBodyList(message, &bodies, &err) ||
        !sip_listGetAt(bodies, 0, &first, &err) || !first)
    {
        log.error("%s failed at sip_listGetAt.", caller);
        return false;
    }
    SdpMessage* sdp = nullptr;
    if (!sip_getSdpFromMsgBody(static_cast<SipMsgBody*>(first), &sdp, &err))
    {
        log.error("%s failed at sip_getSdpFromMsgBody.", caller);
        return false;
    }
    SdpConnection* connection = nullptr;
    if (!sdp_getConnection(sdp, &connection, &err))
    {
        log.error("%s failed at sdp_getConnection.", caller);
        // From here on the SDP handle is held, so this early return has to release it; the two
        // returns above have nothing to free.
        sip_freeSdpMessage(sdp);
        return false;
    }
    // The outcome is kept in a variable so that both handles are released whether or not the
    // address could be set. The new address reaches the message through these handles: reading the
    // body again afterwards shows it.
    const bool set = sdp_setAddrInConnection(connection, address, &err) != 0;
    if (!set)
        log.error("%s failed at sdp_setAddrInConnection.", caller);
    sip_freeSdpConnection(connection);
    sip_freeSdpMessage(sdp);
    return set;
}

bool IsHexDigit(char c)
{
    // strchr also finds the terminating zero of its search string, so '\0' would count as a digit
    // without the first test. UnescapeUrlText relies on this to stop at the end of its text.
    return c != '\0' && std::strchr("abcdefABCDEF0123456789", c) != nullptr;
}
} // namespace

// Looks in the body list of the message attached to the transaction. The body handed out still
// belongs to that message.
bool GetMessageBodyFromTransaction(Sdf_st_transaction* transaction, en_SipMsgBodyType kind,
                                   SipMsgBody** body)
{
    SipMessage* message = MessageOf(transaction);
    SipList* bodies = nullptr;
    Sdf_st_error err{};
    if (!message || !sip_getMsgBodyList(message, &bodies, &err))
    {
        SipUtilsLog().error("Unable to retrieve Message Body List size.");
        return false;
    }
    return FindBody(bodies, kind, body,
                    "Unable to retrieve list element in GetMessageBodyFromTransaction.");
}

// Uses the body list held by the transaction itself instead of the one in its message. The two
// differ: for a received INVITE with SDP this search finds nothing while
// GetMessageBodyFromTransaction succeeds. A null transaction becomes a null list, which FindBody
// logs and answers with false.
bool GetFormedMessageBodyFromTransaction(Sdf_st_transaction* transaction, en_SipMsgBodyType kind,
                                         SipMsgBody** body)
{
    return FindBody(transaction ? sdf_ivk_uaGetMsgBodyListFromTransaction(transaction) : nullptr,
                    kind, body,
                    "Unable to retrieve list element in GetMessageBodyFromTransaction.");
}

// which 1 selects the UAC transaction, any other value the UAS one. The first SDP body decides the
// result, even if its origin cannot be read. The caller owns the returned origin and releases it
// with sip_freeSdpOrigin. Null stands for no call, no message, no SDP body or a failed read.
SdpOrigin* GetSdpOriginFromTransaction(int which, Sdf_st_callObject* call)
{
    KP::KLog& log = SipUtilsLog();
    if (!call)
        return nullptr;
    SipMessage* message = MessageOf(which == 1 ? sdf_ivk_uaGetUacTransaction(call)
                                               : sdf_ivk_uaGetUasTransaction(call));
    Sdf_st_error err{};
    Sdf_ty_u32bit count = 0;
    if (!message || !sip_getMsgBodyCount(message, &count, &err))
        return nullptr;
    for (Sdf_ty_u32bit i = 0; i < count; ++i)
    {
        SipMsgBody* body = nullptr;
        if (!sip_getMsgBodyAtIndex(message, &body, i, &err))
        {
            log.error("Unable to get message body in GetSdpOriginFromTransaction");
            return nullptr;
        }
        en_SipMsgBodyType type = SipUnknownBody;
        if (!sip_getTypeFromMsgBody(body, &type, &err))
        {
            // Bodies fetched by index are released by this function, unlike the list elements in
            // FindBody, so each way out of the loop body frees its own.
            sip_freeSipMsgBody(body);
            log.error("Unable to get message body type in GetSdpOriginFromTransaction");
            return nullptr;
        }
        if (type != SipSdpBody)
        {
            sip_freeSipMsgBody(body);
            continue;
        }
        SdpMessage* sdp = nullptr;
        const bool have_sdp = sip_getSdpFromMsgBody(body, &sdp, &err) != 0;
        // Released before have_sdp is tested, so success and failure share one free; the SDP
        // message is a separate handle and stays usable.
        sip_freeSipMsgBody(body);
        if (!have_sdp)
        {
            log.error("Unable to get sdp in GetSdpOriginFromTransaction");
            return nullptr;
        }
        SdpOrigin* origin = nullptr;
        if (!sdp_getOrigin(sdp, &origin, &err))
        {
            log.error("Unable to get sdp origin in GetSdpOriginFromTransaction");
            origin = nullptr;
        }
        // The origin has its own handle and remains readable after the SDP message is released.
        sip_freeSdpMessage(sdp);
        return origin;
    }
    return nullptr;
}

// Examines just the first header the toolkit does not recognise. If X-Other precedes Parking-ID,
// the name check fails and the result is null. The returned text lies in the message: the caller
// must not free it or use it after the message is gone.
const char* GetParkingIdFromTransaction(Sdf_st_transaction* transaction)
{
    KP::KLog& log = SipUtilsLog();
    SipMessage* message = MessageOf(transaction);
    SipHeader* header = nullptr;
    Sdf_st_error err{};
    if (!message || !sip_getHeader(message, SipHdrTypeUnknown, &header, &err))
    {
        log.error("Unable to retrieve Unknown header from transaction.");
        return nullptr;
    }
    const char* result = nullptr;
    const Sdf_ty_s8bit* name = nullptr;
    const Sdf_ty_s8bit* body = nullptr;
    if (!sip_getNameFromUnknownHdr(header, &name, &err) || !name)
        log.error("Unable to retrieve name from Unknown header.");
    else if (std::strcmp(name, "Parking-ID") != 0)
        log.error("Wrong name in Unknown header: %s", name);
    else if (!sip_getBodyFromUnknownHdr(header, &body, &err) || !body)
        log.error("Unable to retrieve body from Unknown header.");
    else
        result = body;
    // The message keeps the header, and the text with it.
    sip_freeSipHeader(header);
    return result;
}

char* GetCallRedirectUrl(Sdf_st_transaction* transaction)
{
    KP::KLog& log = SipUtilsLog();
    SipMessage* message = MessageOf(transaction);
    Sdf_st_error err{};
    SipHeader* contact = nullptr;
    if (!message || !sip_getHeader(message, SipHdrTypeContactAny, &contact, &err))
    {
        log.error("Failed to get Contact header in GetCallRedirectUrl.");
        return nullptr;
    }
    std::string result;
    // Set once a target has been assembled; it, and not the content of result, decides between a
    // string and null.
    bool good = false;
    en_ContactType form = SipContactWildCard;
    // Each handle starts null because the chain below may stop before filling it, while the
    // releases at the end run for every branch.
    SipAddrSpec* address = nullptr;
    SipUrl* url = nullptr;
    en_AddrType kind = SipAddrReqUri;
    if (!sip_getTypeFromContactHdr(contact, &form, &err) || form != SipContactNormal)
        log.error("Invalid type of Contact header in GetCallRedirectUrl.");
    else if (!sip_getAddrSpecFromAddrHdr(contact, &address, &err))
        log.error("Unable to get addr spec in GetCallRedirectUrl.");
    else if (!sip_getAddrTypeFromAddrSpec(address, &kind, &err))
        log.error("Unable to get addr type from addr spec in GetCallRedirectUrl.");
    else if (kind != SipAddrSipUri)
        log.error("Addr type is not URI in GetCallRedirectUrl.");
    else if (!sip_getUrlFromAddrSpec(address, &url, &err))
        log.error("Unable to get url from addr spec in GetCallRedirectUrl.");
    else
    {
        const Sdf_ty_s8bit* user = nullptr;
        const Sdf_ty_s8bit* password = nullptr;
        const Sdf_ty_s8bit* host = nullptr;
        Sdf_ty_u16bit port = 0;
        // An absent part is no failure.
        auto read = [&err](Sdf_ty_retVal done)
        { return done || err.errCode == Sdf_en_noExistError; };
        // The toolkit call is the argument of read, so it has finished and filled err before the
        // lambda looks at errCode.
        if (!read(sip_getUserFromUrl(url, &user, &err)))
            log.error("Unable to get user from url in GetCallRedirectUrl.");
        else if (!read(sip_getPasswordFromUrl(url, &password, &err)))
            log.error("Unable to get password from url in GetCallRedirectUrl.");
        else if (!read(sip_getHostFromUrl(url, &host, &err)))
            log.error("Unable to get host from url in GetCallRedirectUrl.");
        else if (!read(sip_getPortFromUrl(url, &port, &err)))
            log.error("Unable to get port from url in GetCallRedirectUrl.");
        else if (user || host)
        {
            // Grows with the peer's text: no fixed buffer holds it.
            result = user ? user : "";
            if (password)
                result += std::string(":") + password;
            if (host)
                result += std::string("@") + host;
            if (port != 0)
                result += ":" + std::to_string(port);
            good = true;
        }
    }
    sip_freeSipUrl(url);
    sip_freeSipAddrSpec(address);
    sip_freeSipHeader(contact);
    return good ? sdf_strdup(result.c_str()) : nullptr;
}

// Covers control characters, space, DEL and the listed punctuation. Separators such as ':', ';',
// '?', '&' and '@' are not in the set, so the structure of a URL passes through unescaped. Bytes
// above 0x7F give false here; EscapeUrlText rejects them before asking.
bool IsUrlEscapeChar(unsigned char c)
{
    if (c <= 0x20 || c == 0x7F)
        return true;
    switch (c)
    {
    case '"':
    case '#':
    case '%':
    case '<':
    case '>':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '`':
    case '{':
    case '|':
    case '}':
        return true;
    default:
        return false;
    }
}

// Returns a toolkit allocation the caller frees with sdf_memfree. Empty text gives an empty
// string; null is kept for null input or a byte above 0x7F, which discards the whole text. Since
// '%' is itself escaped, a second pass changes the text again: "%20" becomes "%2520".
char* EscapeUrlText(const char* text)
{
    if (!text)
        return nullptr;
    std::string out;
    for (const char* c = text; *c; ++c)
    {
        // char may be signed, in which case 0xC3 would be negative and slip past the comparison
        // with 0x7F.
        const auto byte = static_cast<unsigned char>(*c);
        // Bytes above 0x7F cannot be escaped here.
        if (byte > 0x7F)
            return nullptr;
        if (IsUrlEscapeChar(byte))
        {
            // Room for '%', two hex digits and the terminator; a space, 0x20, becomes "%20" and a
            // tab "%09".
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            out += escaped;
        }
        else
            out += *c;
    }
    return sdf_strdup(out.c_str());
}

// Decodes '%' followed by two hex digits and copies everything else unchanged, so "%4" and "%zz"
// stay as they are and "%%41" becomes "%A". Null gives an empty string.
ESL_String UnescapeUrlText(const char* text)
{
    std::string out;
    for (const char* c = text; c && *c; ++c)
    {
        // The tests run left to right: when c[1] is the terminator the second IsHexDigit is not
        // evaluated, so nothing beyond the end of the text is read.
        if (*c == '%' && IsHexDigit(c[1]) && IsHexDigit(c[2]))
        {
            // The two digits are copied out so that strtoul stops after them; run on the text
            // itself, "%412" would be read as 0x412.
            const char digits[3] = {c[1], c[2], '\0'};
            out += static_cast<char>(std::strtoul(digits, nullptr, 16));
            // Skips the two digits; the loop's own increment steps over the '%'.
            c += 2;
        }
        else
            out += *c;
    }
    return ESL_String(out.c_str());
}

bool SendOnHold(Sdf_st_transaction* transaction)
{
    return SetHoldAddress(transaction, "0.0.0.0", "SendOnHold");
}

// Restores the phone's own address, taken from the SIP host of the session manager. Without a
// manager or host the message stays untouched and the result is false.
bool SendOffHold(Sdf_st_transaction* transaction)
{
    KP::ISipHost* host =
        KPSessionManager::instance() ? KPSessionManager::instance()->GetHost() : nullptr;
    if (!host)
    {
        SipUtilsLog().error("SendOffHold failed: no SIP host for the phone's own address.");
        return false;
    }
    return SendOffHold(transaction, host->GetLocalIpAddress());
}

bool SendOffHold(Sdf_st_transaction* transaction, ESL_UINT32 local_address)
{
    // The temporary string lives until the full call has returned, so its c_str() stays valid
    // inside SetHoldAddress.
    return SetHoldAddress(transaction, MessageDotted(local_address).c_str(), "SendOffHold");
}

// Returns the complete header line, name included but without a line end, built from the call's
// From. The caller frees it with sdf_memfree; null means there was no call or no From information.
char* ConstructReferredBy(Sdf_st_callObject* call)
{
    KP::KLog& log = SipUtilsLog();
    Sdf_st_nameInfo* from = nullptr;
    Sdf_st_error err{};
    if (!call || !sdf_ivk_uaGetFromInfoFromCallObject(call, &from, &err) || !from)
    {
        log.error("ConstructReferredBy: failed to get from tag from call object.");
        return nullptr;
    }
    const std::string address = from->pAddress ? from->pAddress : "";
    std::string text;
    // The display name is inserted as stored, quotes included: a From of "Bob" with its quotes
    // yields the same quoted name. A missing name is written as an empty quoted one.
    if (from->pName)
        text = std::string("Referred-By:") + " " + from->pName + " <sip:" + address + ":" +
               std::to_string(from->dPort) + ">";
    else
        text = "Referred-By: \"\" <sip:" + address + ":" + std::to_string(from->dPort) + ">";
    log.debug("ConstructReferredBy: %s", text.c_str());
    // The text already holds copies of the name and address, so the name information can go before
    // the result is duplicated.
    sdf_ivk_uaFreeNameInfo(from);
    return sdf_strdup(text.c_str());
}

bool CopyHeaderToPersistentList(Sdf_st_callObject* call, Sdf_st_transaction* transaction,
                                en_HeaderType kind)
{
    return CopyHeaderToPersistentList(call, MessageOf(transaction), kind);
}

bool CopyHeaderToPersistentList(Sdf_st_callObject* call, SipMessage* message, en_HeaderType kind)
{
    KP::KLog& log = SipUtilsLog();
    // These kinds count as success although nothing is copied, and the check comes before call and
    // message are looked at, so even null ones return true here.
    if (kind == SipHdrTypeContactAny || kind == SipHdrTypeRetryAfterAny || kind == SipHdrTypeAny)
    {
        log.info("Ignoring header of type %d in CopyHeaderToPersistentList.",
                 static_cast<int>(kind));
        return true;
    }
    log.debug("Adding %d header type to persistent header list.", static_cast<int>(kind));
    Sdf_st_error err{};
    // The new list is labelled with the concrete Expires type, while the lookup in the message
    // below still uses the kind the caller gave.
    const en_HeaderType list_kind = kind == SipHdrTypeExpiresAny ? SipHdrTypeExpires : kind;
    Sdf_st_headerList* list = nullptr;
    if (!call || !sdf_ivk_uaInitHeaderList(&list, list_kind, kCorrelation, &err))
    {
        log.error("Unable to copy header to persistent list: %s.", "Failed to init header list");
        return false;
    }
    const char* failure = nullptr;
    SipHeader* header = nullptr;
    // A clone is stored because the header fetched from the message is released below, while the
    // persistent list keeps its entry.
    SipHeader* copy = nullptr;
    if (!message || !sip_getHeader(message, kind, &header, &err))
        failure = "Failed to retrieve header from sip message";
    else if (!sip_cloneSipHeader(&copy, header, &err))
        failure = "Failed to clone sip header";
    else if (!sdf_listAppend(&list->slHeaders, copy, &err))
    {
        // Until the append succeeds the clone has no owner, so it is freed here; after that it
        // belongs to list.
        sip_freeSipHeader(copy);
        failure = "Failed to append header to header list";
    }
    sip_freeSipHeader(header);
    if (!failure)
    {
        // The lock covers just the change to the call's shared list. The header list was prepared
        // beforehand, and there is no return between lock and unlock.
        sdf_ivk_uaLockCallObject(call);
        if (!sdf_listAppend(sdf_ivk_uaGetPersistentHeaderList(call), list, &err))
            failure = "Failed to append header list to persistent list";
        sdf_ivk_uaUnlockCallObject(call);
    }
    if (failure)
    {
        // list passes to the call only when the last append succeeds; after any failure it is
        // still owned here and must be freed.
        sdf_ivk_uaFreeHeaderList(list);
        log.error("Unable to copy header to persistent list: %s.", failure);
        return false;
    }
    return true;
}

// The two placeholders are replaced independently: a recipient with an address but no display name
// keeps "<Unknown>" as name. A failed lookup is not logged and leaves both placeholders.
CallRecipientText GetCallRecipientText(Sdf_st_callObject* call)
{
    CallRecipientText text{"<Unknown>", "<Unknown>"};
    Sdf_st_nameInfo* to = nullptr;
    Sdf_st_error err{};
    if (sdf_ivk_uaGetToInfoFromCallObject(call, &to, &err) && to)
    {
        if (to->pName)
            text.name = to->pName;
        if (to->pAddress)
            text.address = to->pAddress;
        sdf_ivk_uaFreeNameInfo(to);
    }
    return text;
}

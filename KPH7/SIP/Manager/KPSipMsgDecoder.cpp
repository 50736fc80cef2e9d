/*
 * Takes a received network message and decides whether it updates a known call, starts something
 * new, gets an answer or is dropped. DecodeSipMessage decodes into a temporary call object, sorts
 * out retransmissions, keep-alives and malformed text, checks the result against profile 0 and
 * then looks for the call in the host's table. A match is updated under its lock; without one, the
 * temporary call goes to the toolkit or is refused because its To tag names an unknown dialog.
 * Once the temporary objects exist, every exit runs through one release step, which depends on
 * flags saying who owns the temporary call. Requests the toolkit can't answer get a 400 built from
 * the raw text.
 */
#include "KPSipMsgDecoder.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "KP_Debug_Groups.h"
#include "NetworkEvent.h"
#include "SipEvent.h"
#include "profile_manager.h"
#include "sip_utils.h"

namespace
{

// The header lines a response is made of (RFC 3261 8.2.6.2), by their
// names and compact forms.
struct ResponseHeader
{
    // Also the name written into the response, so a request's "v:" line goes back as "Via:".
    const char* name;
    // Null where there is no short form; IsName takes null as no match.
    const char* compact;
    bool every; // all of them (Via), else the first
};
// The order here is the order of the lines in the response, whatever order the request had.
const ResponseHeader kResponseHeaders[] = {
    {"Via", "v", true}, {"From", "f", false}, {"To", "t", false}, {"Call-ID", "i", false}, {"CSeq", nullptr, false}};

// The line's header name, without case; empty for none.
std::string HeaderName(const std::string& line)
{
    // Blanks before the colon don't belong to the name: "Call-ID : 5" gives "call-id". The case is
    // folded here once, so that IsName has only its second argument left to fold.
    const size_t colon = line.find(':');
    if (colon == std::string::npos)
        return std::string();
    size_t end = colon;
    while (end > 0 && (line[end - 1] == ' ' || line[end - 1] == '\t'))
        --end;
    std::string name = line.substr(0, end);
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char from the network may hold.
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

// The first argument must already be in lower case, as HeaderName returns it. Comparing the
// lengths first keeps the loop inside both strings.
bool IsName(const std::string& lower, const char* name)
{
    if (!name || lower.size() != std::strlen(name))
        return false;
    for (size_t i = 0; i < lower.size(); ++i)
        if (lower[i] != std::tolower(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

// The received message: the request of the UAS transaction, else the
// response of the UAC transaction (borrowed).
SipMessage* ReceivedMessage(Sdf_st_callObject* call, bool* is_request = nullptr)
{
    SipMessage* request = sdf_ivk_uaGetSipMessageFromTransaction(sdf_ivk_uaGetUasTransaction(call));
    // False therefore means a response or no message at all; callers tell the two apart by the
    // returned pointer.
    if (is_request)
        *is_request = request != nullptr;
    if (request)
        return request;
    return sdf_ivk_uaGetSipMessageFromTransaction(sdf_ivk_uaGetUacTransaction(call));
}

// On failure the caller's string is left as it was. DecodeSipMessage starts with an empty one and
// later reads empty as "method unknown".
bool MethodOf(SipMessage* message, std::string& method)
{
    const Sdf_ty_s8bit* text = nullptr;
    Sdf_st_error err{};
    if (!message || !sdf_ivk_uaGetMethodFromSipMessage(message, &text, &err) || !text)
        return false;
    method = text;
    return true;
}

// The first To tag of the call's key; false when there is none.
bool HasToTag(Sdf_st_callObject* call)
{
    Sdf_st_callObjectKey* key = nullptr;
    Sdf_st_error err{};
    if (!sdf_ivk_uaGetCallObjectKeyFromCallObject(call, &key, &err) || !key)
        return false;
    bool tagged = false;
    SipHeader* to = sdf_ivk_uaGetToHeaderFromCallObjectKey(key);
    const Sdf_ty_s8bit* tag = nullptr;
    // An empty tag counts as none. The tag is looked at before the key it came from is freed, and
    // a failed lookup gives the same false as a missing tag.
    if (to && sip_getTagAtIndexFromAddrHdr(to, &tag, 0, &err) && tag && *tag)
        tagged = true;
    sdf_ivk_uaFreeCallObjectKey(&key);
    return tagged;
}

// The table's key of the call (one reference), or null.
Sdf_st_callObjectKey* CommonKey(Sdf_st_callObject* call, Sdf_st_commonInfo** info)
{
    Sdf_st_error err{};
    *info = nullptr;
    if (!sdf_ivk_uaGetCommonInfoFromCallObject(call, info, &err) || !*info)
    {
        *info = nullptr;
        return nullptr;
    }
    // The key is read out of the common info without taking a reference. The caller has to keep
    // *info while it uses the key, and frees *info afterwards.
    return (*info)->pKey;
}

ESL_UINT16 TransportPort(Sdf_st_initData* profile)
{
    Sdf_st_transportInfo* info = nullptr;
    Sdf_st_error err{};
    if (!profile || !sdf_ivk_uaGetTransportInfoFromInitData(profile, &info, &err) || !info)
        return 0;
    // The port is copied out first, as the info may be gone after this. A result of 0 means the
    // port is unknown.
    const ESL_UINT16 port = info->dPort;
    sdf_ivk_uaFreeTransportInfo(info);
    return port;
}

// The port from the profile data stored in a call, or 0 when the call has none.
ESL_UINT16 InitDataPort(Sdf_st_callObject* call)
{
    Sdf_st_initData* data = nullptr;
    Sdf_st_error err{};
    if (!sdf_ivk_uaGetInitDataFromCallObject(call, &data, &err) || !data)
        return 0;
    const ESL_UINT16 port = TransportPort(data);
    sdf_ivk_uaFreeInitData(data);
    return port;
}

// The port of a "host[:port]" sent-by; 5060 without one.
ESL_UINT16 SentByPort(const char* host, Sdf_ty_u16bit parsed_port)
{
    // A port the parser found wins. Otherwise the text decides: "host:5070" gives 5070, while
    // "host" and "host:" give 5060.
    if (parsed_port)
        return parsed_port;
    const char* colon = host ? std::strchr(host, ':') : nullptr;
    if (!colon || !colon[1])
        return 5060;
    char* end = nullptr;
    const unsigned long port = std::strtoul(colon + 1, &end, 10);
    // The range is checked before the cast to 16 bits, which would turn 70000 into 4464.
    return port > 0 && port <= 65535 ? static_cast<ESL_UINT16>(port) : 5060;
}

// The call's state and the states of its client and server transactions,
// for the debug log around a call update.
struct CallStates
{
    // The defaults stay when the common info can't be read, so the log then shows an idle call.
    int call = Sdf_en_idle;
    int uac = 0;
    int uas = 0;
};

CallStates StatesOf(Sdf_st_callObject* call)
{
    CallStates states;
    Sdf_st_commonInfo* info = nullptr;
    Sdf_st_error err{};
    if (sdf_ivk_uaGetCommonInfoFromCallObject(call, &info, &err) && info)
    {
        states.call = info->dCallState;
        sdf_ivk_uaFreeCommonInfo(info);
    }
    states.uac = sdf_ivk_uaGetTransactionState(sdf_ivk_uaGetUacTransaction(call));
    states.uas = sdf_ivk_uaGetTransactionState(sdf_ivk_uaGetUasTransaction(call));
    return states;
}

} // namespace

// The host is held by reference and must outlive the decoder.
KPSipMsgDecoder::KPSipMsgDecoder(KP::ISipDecoderHost& host)
    : KP::KLog(KP::GetDebugGroup(KP::DG_SIP)), host_(host)
{
}

// Judges by the text alone, for messages the parser may have made nothing of. A status line starts
// with "SIP", as in "SIP/2.0 200 OK", and a request line with its method; leading blanks and case
// don't matter.
bool KPSipMsgDecoder::IsRequestText(const char* text, size_t length)
{
    if (!text)
        return false;
    size_t i = 0;
    while (i < length && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    // Keeps the reads up to i + 2 inside the buffer. What is left with fewer than three characters
    // is not taken for a request, so it gets no answer.
    if (length - i < 3)
        return false;
    return !(std::toupper(static_cast<unsigned char>(text[i])) == 'S' &&
             std::toupper(static_cast<unsigned char>(text[i + 1])) == 'I' &&
             std::toupper(static_cast<unsigned char>(text[i + 2])) == 'P');
}

// Also true for a length of 0, where the loop doesn't run and a null text is not touched.
bool KPSipMsgDecoder::IsKeepAlive(const char* text, size_t length)
{
    for (size_t i = 0; i < length; ++i)
        if (text[i] != '\r' && text[i] != '\n' && text[i] != ' ' && text[i] != '\t')
            return false;
    return true;
}

std::string KPSipMsgDecoder::FormRawBadRequest(const char* text, size_t length)
{
    // The request's own Via, From, To, Call-ID and CSeq lines, unfolded;
    // nothing else of a message that did not parse goes back. Without a
    // Via no answer can find its way; any other of them may be missing
    // (that is often why the message did not parse).
    std::vector<std::string> lines;
    std::string line;
    // Runs one step past the end with a made-up line feed, so a last line without a line end is
    // still stored. Carriage returns are skipped, which lets CRLF and bare LF both end a line.
    for (size_t i = 0; i <= length; ++i)
    {
        const char c = i < length ? text[i] : '\n';
        if (c == '\r')
            continue;
        if (c != '\n')
        {
            line += c;
            continue;
        }
        if (!line.empty() && (line[0] == ' ' || line[0] == '\t') && !lines.empty())
            lines.back() += " " + line.substr(line.find_first_not_of(" \t"));
        else if (!line.empty())
            lines.push_back(line);
        line.clear();
        // The line just ended is stored already; a second line end right behind it closes the
        // headers. Stopping here keeps a body line that looks like "From: x" out of the answer.
        if (i + 1 < length && (text[i + 1] == '\n' || (text[i + 1] == '\r' && i + 2 < length && text[i + 2] == '\n')))
            break; // the end of the headers
    }
    std::string answer = "SIP/2.0 400 Bad Request\r\n";
    for (const ResponseHeader& header : kResponseHeaders)
    {
        bool found = false;
        // Starts at 1 to leave out the request line, which could hold a colon of its own as in
        // "INVITE sip:201".
        for (size_t i = 1; i < lines.size(); ++i)
        {
            const std::string name = HeaderName(lines[i]);
            if (!IsName(name, header.name) && !IsName(name, header.compact))
                continue;
            // A name was matched, so the line has a colon. The first one ends the name, and later
            // ones, as in "sip:", stay in the value.
            std::string value = lines[i].substr(lines[i].find(':') + 1);
            value.erase(0, value.find_first_not_of(" \t"));
            // The response's To carries a tag (RFC 3261 8.2.6.2).
            if (std::strcmp(header.name, "To") == 0 && value.find(";tag=") == std::string::npos)
                value += ";tag=kp400";
            answer += std::string(header.name) + ": " + value + "\r\n";
            found = true;
            // The first From, To, Call-ID or CSeq is enough, while each Via is copied in its order
            // of arrival, since the answer travels back along them.
            if (!header.every)
                break;
        }
        // Via alone has this flag, so a missing To or CSeq is tolerated. The empty string tells
        // the caller not to answer.
        if (!found && header.every)
            return std::string();
    }
    return answer + "Content-Length: 0\r\n\r\n";
}

// Bypasses the call object and its transactions: the bytes go straight to the address the message
// came from, so this works even when nothing was parsed.
void KPSipMsgDecoder::AnswerRawBadRequest(const char* text, size_t length,
                                          Sdf_st_transportAddr& sender)
{
    const std::string answer = FormRawBadRequest(text, length);
    if (answer.empty())
    {
        warning("Malformed request without the headers of a response: not answered.");
        return;
    }
    const Sdf_st_toolkitServices* services = sdf_ivk_uaGetToolkitServices();
    Sdf_st_error err{};
    // Exactly the formed bytes: no terminating zero on the wire.
    if (!services || !services->sendToNetwork ||
        !services->sendToNetwork(answer.data(), static_cast<Sdf_ty_u32bit>(answer.size()),
                                 &sender, SDF_TRANSPORT_FLAG_UDP, &err))
        error("sip_sendToNetwork failed for received malformed request.");
}

// Sends a message that a transaction already holds. A null message counts as a failed send, so
// callers can pass a lookup's result untested.
bool KPSipMsgDecoder::SendStored(Sdf_st_callObject* call, SipMessage* message)
{
    Sdf_st_error err{};
    if (!message ||
        !sdf_ivk_uaSendCallToPeer(call, message, SDF_OPT_FULLFORM | SDF_OPT_CLEN, 0, nullptr, &err))
    {
        error("Sending to Network failed.");
        return false;
    }
    return true;
}

// Returns the temporary call when an INVITE was answered with a failure, and null otherwise. Null
// is thus no sign of an error: a message handled well ends with it too.
Sdf_st_callObject* KPSipMsgDecoder::DecodeSipMessage(NetworkEvent& event)
{
    const char* text = reinterpret_cast<const char*>(event.GetData());
    // A null buffer or a length below 1 becomes 0. Such an event skips the decoder and ends
    // further down as a keep-alive.
    const size_t length =
        text && event.GetLength() > 0 ? static_cast<size_t>(event.GetLength()) : 0;

    Sdf_st_callObject* call = nullptr;
    Sdf_st_eventContext* context = nullptr;
    Sdf_st_error err{};
    if (!sdf_ivk_uaInitCall(&call, &err) || !sdf_ivk_uaInitEventContext(&context, &err))
    {
        error("Failed to create the temporary call object.");
        sdf_ivk_uaFreeCallObject(&call);
        return nullptr;
    }
    // Lives on this function's stack while the context points to it, so it must be detached before
    // the context is freed.
    Sdf_st_transportAddr sender{};
    if (const char* address = event.GetSourceAddress())
    {
        // The struct starts zeroed and the copy leaves out the last byte, so an address that is
        // too long is cut and still terminated.
        std::strncpy(sender.dIpv4, address, sizeof sender.dIpv4 - 1);
        sender.pHost = address;
    }
    sender.dPort = event.GetSourcePort();
    context->pTransportAddr = &sender;
    context->dTransport = event.GetValue() == 0 ? Sdf_en_protoUdp : Sdf_en_protoTcp;

    // The option asks the decoder to leave the timers alone. They are updated separately below,
    // once the message is known to have come in on the right port.
    Sdf_ty_messageValidity validity =
        length ? sdf_ivk_uaDecodeMessage(call, text, SDF_OPT_NOTIMERHANDLING,
                                         static_cast<Sdf_ty_u32bit>(length), nullptr, context, &err)
               : Sdf_en_fail;
    if (!length)
        err.errCode = Sdf_en_parserError;

    // Read even after a failed decode, since the parser may have got far enough to know the
    // method. If not, message is null or method stays empty, and the branches below check for
    // that.
    bool is_request = false;
    SipMessage* message = ReceivedMessage(call, &is_request);
    std::string method;
    MethodOf(message, method);
    if (message)
    {
        // The channel is noted in the transaction that holds a message, with the client one tried
        // first.
        Sdf_st_transaction* uac = sdf_ivk_uaGetUacTransaction(call);
        sdf_ivk_uaSetSocketInTransaction(
            sdf_ivk_uaGetSipMessageFromTransaction(uac) ? uac : sdf_ivk_uaGetUasTransaction(call),
            event.GetChannel());
        diag("DecodeSipMessage -- %s transaction, method %s", is_request ? "UAS" : "UAC",
             method.c_str());
    }

    // Not ours to free any more; returned: an INVITE answered with a failure.
    bool handed_over = false;
    bool returned = false;
    Sdf_st_callObject* matched = nullptr;
    Sdf_st_callObjectKey* matched_key = nullptr;
    Sdf_st_commonInfo* common = nullptr;
    // Captures by reference, so flags set just before a return take effect. Whoever sets returned
    // must also have set handed_over, or the call would be freed here and then given to the
    // caller.
    auto release = [&]() -> Sdf_st_callObject*
    {
        if (common)
            sdf_ivk_uaFreeCommonInfo(common);
        if (!handed_over)
        {
            const Sdf_ty_u32bit count = sdf_ivk_uaGetRefCountCallObject(call);
            debug("Freeing temporary call object in decoder. RefCount: %d",
                  static_cast<int>(count ? count : 1));
            sdf_ivk_uaFreeCallObject(&call);
        }
        context->pTransportAddr = nullptr;
        sdf_ivk_uaFreeEventContext(context);
        if (matched)
        {
            debug("Releasing Hash for call object in message decoder. RefCount: %d",
                  static_cast<int>(sdf_ivk_uaGetRefCountCallObject(matched)));
            // Gives back the hold taken by FetchCall. This needs the key, so the key's own
            // reference is dropped only afterwards.
            host_.ReleaseCall(matched_key);
            sdf_ivk_uaFreeCallObjectKey(&matched_key);
        }
        return returned ? call : nullptr;
    };

    // The INVITE gets no answer at all. Other methods pass, so a BYE can still end a running call.
    if (is_request && method == "INVITE" && host_.IsCallsBlocked())
    {
        warning("Ignoring SIP message: calls are blocked.");
        return release();
    }

    // Used when the table has no such call: a To tag then means the peer speaks of a dialog that
    // isn't known here.
    const bool to_tag = validity == Sdf_en_success && HasToTag(call);

    if (validity == Sdf_en_success && is_request && method == "INVITE")
    {
        // Only whether there is a target counts; the text is freed unused. Without one, a
        // well-formed INVITE is turned into a failure and takes the path below, which answers it
        // with 400.
        char* target = GetCallRedirectUrl(sdf_ivk_uaGetUasTransaction(call));
        if (!target)
        {
            validity = Sdf_en_fail;
            err.errCode = Sdf_en_noUaError;
        }
        sdf_memfree(target);
    }

    if (validity == Sdf_en_discarded)
    {
        info("Remote retransmission.");
        return release();
    }

    // A bare CRLF keep-alive (RFC 5626 4.4.1) is no message.
    if (validity == Sdf_en_fail && IsKeepAlive(text, length))
    {
        debug("Keep-alive received.");
        return release();
    }
    if (validity == Sdf_en_fail)
    {
        error("Decoding the received message failed (%d).", static_cast<int>(err.errCode));
        // The raw text is asked because a failed decode may have left no transaction. A response
        // must not be answered, so it ends here.
        if (!IsRequestText(text, length))
        {
            warning("Ignoring received malformed client transaction.");
            return release();
        }
        int code = 400;
        if (err.errCode == Sdf_en_notSipUrlError)
        {
            error("Non SIP URL received in From/Contact headerin incoming SIP message. Returning "
                  "501 response.\n");
            // An ACK leaves this branch without an answer and never reaches the timer update after
            // validation, so its timers are updated here.
            if (is_request && method == "ACK")
            {
                Sdf_st_error timer_err{};
                sdf_ivk_uaUpdateTimer(message, context, &timer_err);
            }
            code = 501;
        }
        else if (err.errCode == Sdf_en_viaTransportMismatch && is_request)
        {
            // The topmost Via claims another transport than the one used. It is set to the real
            // one before the refusal goes out: a message that came over UDP gets "SIP/2.0/UDP".
            // The code stays 400.
            SipHeader* via = nullptr;
            Sdf_st_error via_err{};
            if (!sip_getHeader(message, SipHdrTypeVia, &via, &via_err) || !via)
                error("Failed to Get topmost Via header.");
            else
            {
                const char* protocol =
                    context->dTransport == Sdf_en_protoUdp ? "SIP/2.0/UDP" : "SIP/2.0/TCP";
                if (!sip_setSentProtocolInViaHdr(via, protocol, &via_err))
                    error("Failed to correct Sentby in topmost Via header.");
                sip_freeSipHeader(via);
            }
        }
        if (is_request)
        {
            if (method.empty())
            {
                error("Getting method from sipmessage Failed.");
                return release();
            }
            // SIP has no response to an ACK, however broken it is.
            if (method == "ACK")
                return release();
            // A sent refusal of an INVITE leaves the call with its server
            // transaction; an unsent one is still ours to free.
            if (host_.SendReject(call, code))
            {
                if (method == "INVITE")
                    handed_over = returned = true;
                return release();
            }
            // A request without Call-ID, CSeq, From or To gives the
            // toolkit nothing to form an answer of: the 400 is ours
            // (RFC 3261 8.2), or its sender retransmits into silence.
            AnswerRawBadRequest(text, length, sender);
            return release();
        }
        // The text looks like a request but the parser made none of it, so there is no transaction
        // to refuse through.
        AnswerRawBadRequest(text, length, sender);
        return release();
    }

    // Decoded: validate against the default profile.
    KPProfileManager* profiles = host_.GetProfileManager();
    if (!profiles)
    {
        error("No profile to validate against.");
        return release();
    }
    Sdf_ty_u16bit code = 0;
    bool port_ok = true;
    bool valid = false;
    {
        // Profile 0 is used under the guard, which ends with this block, before anything is sent
        // or the table is searched.
        KPProfileManager::Guard guard(*profiles);
        Sdf_st_error validate_err{};
        valid = ValidateAgainstProfile(call, profiles->GetProfile(0), event.GetLocalPort(), code,
                                       port_ok, validate_err);
    }
    // Tested ahead of valid, because a wrong port is no error of the sender's: the message is
    // dropped without an answer and without touching a timer. Other failures leave port_ok true
    // and are treated below.
    if (!port_ok)
    {
        error("Port matching failed. Ignoring SIP message.");
        return release();
    }
    {
        Sdf_st_error timer_err{};
        sdf_ivk_uaUpdateTimer(message, context, &timer_err);
    }
    debug("Profile validation response code: %d(%s)", static_cast<int>(code),
          valid ? "Ok" : "Failure");
    if (!valid)
    {
        if (!is_request)
            return release();
        if (method.empty())
        {
            error("Getting method from sipmessage failed.");
            return release();
        }
        if (method == "ACK")
            return release();
        // The validator's code goes out if it set one, such as 416; a failure that left 0 is
        // answered with 400.
        if (!host_.SendReject(call, code ? code : 400))
            return release();
        if (method == "INVITE")
            handed_over = returned = true;
        return release();
    }

    // Matching against the call-object table.
    Sdf_st_callObjectKey* key = CommonKey(call, &common);
    if (!key)
    {
        error("Failed to sdf_ivk_uaGetCommonInfoFromCallObject.");
        return release();
    }
    // The key decides which call is fetched. A call found here stays held until release().
    matched = host_.FetchCall(key, message);
    if (matched)
    {
        // Released by the key the table was fetched with.
        sdf_ivk_uaAddRefCallObjectKey(key);
        // The reference just taken is needed because release() frees the common info, which the
        // key came from, before it returns the call by this key.
        matched_key = key;
        Sdf_st_commonInfo* matched_info = nullptr;
        Sdf_ty_callLegMatch match = Sdf_en_differentCalls;
        Sdf_st_error cmp_err{};
        const bool compared =
            sdf_ivk_uaGetCommonInfoFromCallObject(matched, &matched_info, &cmp_err) &&
            sdf_ivk_uaCompareCallObjectKeys(common, matched_info, message, &match, &cmp_err);
        if (matched_info)
            sdf_ivk_uaFreeCommonInfo(matched_info);
        if (!compared)
        {
            error("Comparison of call object keys failed.");
            return release();
        }
        // A request in a dialog we do not have (a BYE with a wrong To
        // tag, say) is answered 481 (RFC 3261 12.2.2): unanswered, its
        // sender retransmits it and the far end keeps its call.
        auto refuse_unknown_dialog = [&] {
            // The tests run from left to right: responses and ACKs send nothing, and ownership
            // changes only if the 481 went out and the method is INVITE.
            if (is_request && method != "ACK" && host_.SendReject(call, 481) && method == "INVITE")
                handed_over = returned = true;
            return release();
        };
        switch (match)
        {
        case Sdf_en_differentCalls:
            error("Comparison function says: different calls.");
            return refuse_unknown_dialog();
        case Sdf_en_differentCallLegs:
            // For example, a BYE from another leg gets 481, while a REGISTER goes on to the update
            // below.
            if (method != "REGISTER")
            {
                error("Comparison function says: different call legs");
                return refuse_unknown_dialog();
            }
            diag("Comparison function: assume different legs to be the same for REGISTER");
            break;
        case Sdf_en_overlapDialling:
            error("Comparison function says: overlap dialing.");
            return release();
        case Sdf_en_sameCallLeg:
            diag("Comparison function says: same call leg.");
            break;
        }

        // The update gets the address of this copy and could change it. The lock, unlock and
        // release need the call that was fetched, so they go by matched.
        Sdf_st_callObject* target = matched;
        Sdf_st_error update_err{};
        // The states are read under the call's lock, as the update changes them.
        sdf_ivk_uaLockCallObject(matched);
        CallStates states = StatesOf(matched);
        debug("Before UpdateCallDetails Call obj.state=%d, UAC state=%d, UAS state=%d", states.call, states.uac,
              states.uas);
        const Sdf_ty_updateResult result =
            sdf_ivk_uaUpdateCallDetails(&target, call, context, &update_err);
        states = StatesOf(matched);
        sdf_ivk_uaUnlockCallObject(matched);
        debug("After UpdateCallDetails Call obj.state=%d, UAC state=%d, UAS state=%d", states.call, states.uac,
              states.uas);
        switch (result)
        {
        case Sdf_en_valid:
            break;
        case Sdf_en_retransmission:
            info("Message was discarded as a retransmission. Method=%s", method.c_str());
            break;
        case Sdf_en_updateFailed:
            // For these two errors the answer is looked up and not formed here: it is the message
            // in the transaction belonging to this request, or in the overlap entry when there is
            // no transaction.
            if ((update_err.errCode == Sdf_en_methodNotAllowed ||
                 update_err.errCode == Sdf_en_unsupportedExtension) &&
                is_request)
            {
                Sdf_st_transaction* transaction = nullptr;
                Sdf_st_overlapTransInfo* overlap = nullptr;
                Sdf_st_error txn_err{};
                if (!sdf_ivk_uaGetTransactionForMessage(target, message, &transaction, &overlap,
                                                        &txn_err))
                    error("Getting transaction info failed.");
                else
                {
                    SendStored(target,
                               transaction
                                   ? sdf_ivk_uaGetSipMessageFromTransaction(transaction)
                                   : sdf_ivk_uaGetSipMessageFromOverlapTransaction(overlap));
                    // Freed after the send, which still uses the message inside. Either pointer
                    // may be null.
                    if (transaction)
                        sdf_ivk_uaFreeTransaction(transaction);
                    if (overlap)
                        sdf_ivk_uaFreeOverlapTransInfo(overlap);
                }
            }
            error("sdf_ivk_uaUpdateCallDetails Failed.");
            break;
        case Sdf_en_invalid:
            if (!is_request || method.empty())
            {
                error("Failed to get Method from message.");
                break;
            }
            error("Invalid message (wrong state transition): %s", method.c_str());
            // A BYE that doesn't fit the call's state still ends the call: the peer gets its 200
            // and the session is told by event. Other methods in a wrong state are logged and get
            // no answer.
            if (method == "BYE")
            {
                warning("Sending OK on BYE.");
                host_.SendReject(call, 200);
                // Borrows the table's reference, as the callbacks' events do:
                // the session that ends the call gives back only that one.
                host_.PostEvent(new SipEvent(KP_Sip_Bye, matched));
            }
            break;
        }
        return release();
    }

    info("Parsing message: call not found in hash.");
    {
        KPProfileManager::Guard guard(*profiles);
        Sdf_st_error init_err{};
        // The temporary call has so far only been compared with the profile. With no known call to
        // take it over, it needs the profile's data itself before it can answer or be handled.
        if (!SetInitDataInCallObject(call, profiles->GetProfile(0), &init_err))
        {
            error("Setting profile in Call object failed.");
            return release();
        }
    }

    if (to_tag)
    {
        // An ACK can't be refused, so it falls through to the log line at the end of this block.
        if (is_request && method != "ACK")
        {
            host_.SendReject(call, 481);
            return release();
        }
        // A response to an INVITE whose call is gone. It is acknowledged all the same, as the peer
        // would otherwise repeat a final response.
        if (!is_request && method == "INVITE")
        {
            Sdf_st_error const_err{};
            if (!sdf_fn_uaUpdateCallConstants(call, message, &const_err))
            {
                error("sdf_fn_uaUpdateCallConstants failed");
                return release();
            }
            Sdf_st_commonInfo* own = nullptr;
            if (sdf_ivk_uaGetCommonInfoFromCallObject(call, &own, &const_err) && own)
            {
                // Gives the fresh call the state of a caller whose INVITE has failed, which the
                // ACK is then sent from. The CSeq number comes from the response, because an ACK
                // must carry its INVITE's: "CSeq: 7 INVITE" leads to an ACK with 7.
                own->dCallState = Sdf_en_finalFailureReceived;
                own->dCaller = Sdf_co_true;
                SipHeader* cseq = nullptr;
                Sdf_ty_u32bit number = 0;
                if (sip_getHeader(message, SipHdrTypeCseq, &cseq, &const_err) && cseq)
                {
                    if (sip_getSeqNumFromCseqHdr(cseq, &number, &const_err))
                        own->dLocalCseq = number;
                    sip_freeSipHeader(cseq);
                }
                sdf_ivk_uaFreeCommonInfo(own);
            }
            host_.SendAck(call);
            return release();
        }
        // Reached by an ACK and by responses to other methods, such as a late 200 to the BYE of a
        // call that is gone.
        info("Ignore incoming message (method: %s)", method.c_str());
        return release();
    }

    // A new dialog, or a request outside dialogs: the toolkit's from here.
    const bool invite = is_request && method == "INVITE";
    Sdf_st_callObject* handed = call;
    Sdf_st_error handle_err{};
    const bool handled = sdf_ivk_uaHandleCall(&handed, context, &handle_err) != 0;
    // Set whatever the result, so an INVITE's call is not freed here even if handling failed.
    // Calls of other methods are still freed by release().
    if (invite)
        handed_over = true;
    if (handled)
        return release();
    const Sdf_ty_errorCode reason = handle_err.errCode;
    // Only these three failures are answered; any other ends without a response from here.
    if (reason != Sdf_en_cseqOutOfRange && reason != Sdf_en_methodNotAllowed &&
        reason != Sdf_en_unsupportedExtension)
        return release();
    if (method.empty())
    {
        error("Getting method from sipmessage Failed.");
        return release();
    }
    // For a CSeq out of range a 400 is formed here. For the other two, the message held by the
    // server transaction is sent.
    const bool sent =
        reason == Sdf_en_cseqOutOfRange
            ? host_.SendReject(call, 400)
            : SendStored(call,
                         sdf_ivk_uaGetSipMessageFromTransaction(sdf_ivk_uaGetUasTransaction(call)));
    // The caller gets the call only if the answer really went out and the method was INVITE, in
    // which case handed_over is set already.
    returned = sent && invite;
    return release();
}

// Port_ok must be true on entry, as the early returns leave it alone. A false result with port_ok
// false means drop in silence; with port_ok true it means refuse, with code if it is not 0.
bool KPSipMsgDecoder::ValidateAgainstProfile(Sdf_st_callObject* call, Sdf_st_initData* profile,
                                             ESL_UINT16 receive_port, Sdf_ty_u16bit& code,
                                             bool& port_ok, Sdf_st_error& err)
{
    debug("Validating call against profile...");
    std::string method;
    if (!MethodOf(ReceivedMessage(call), method))
    {
        error("Getting method from sipmessage failed.");
        return false;
    }
    if (method == "OPTIONS")
    {
        debug("Ignoring profile validation for OPTIONS request.");
        // Only an address of a scheme we do not speak is refused (416):
        // answering 200 would claim it.
        Sdf_st_error uri_err{};
        Sdf_ty_u16bit uri_code = 0;
        // Uses its own code and error variables, so a different complaint about an OPTIONS doesn't
        // leak into the caller's. The port check is skipped for OPTIONS as well.
        if (sdf_ivk_uaValidateUri(call, profile, &uri_code, &uri_err) == 1 && uri_code == 416)
        {
            code = uri_code;
            return false;
        }
        return true;
    }
    // Only 0 goes on to the port check. The failures differ in their log line alone; a code set by
    // the call is passed on to the caller.
    switch (sdf_ivk_uaValidateUri(call, profile, &code, &err))
    {
    case 0:
        break;
    case 3:
        error("Validation against profile failed (Hint: check that Via exists)");
        return false;
    case 2:
        error("Validation against profile discarded (Hint: check Via doesn't point to itself)");
        return false;
    default:
        debug("Validation against profile failed: invalid message.");
        return false;
    }
    // The return value says whether the check could be made, and port_ok how it came out, so both
    // have to be tested.
    if (!ValidateRecvPort(call, profile, receive_port, port_ok))
    {
        error("Failed to validate recv port.");
        return false;
    }
    if (!port_ok)
    {
        warning("SIP Message got on incorrect port: Dropping message.");
        return false;
    }
    debug("Validation against profile was successfull.");
    return true;
}

// Compares three ports: the one the message came in on, the one expected for the call or profile,
// and the one the message itself names.
bool KPSipMsgDecoder::ValidateRecvPort(Sdf_st_callObject* call, Sdf_st_initData* profile,
                                       ESL_UINT16 receive_port, bool& port_ok)
{
    // 0 means the receiving port is unknown, so there is nothing to compare and the message
    // passes.
    if (receive_port == 0)
    {
        port_ok = true;
        return true;
    }
    bool is_request = false;
    SipMessage* message = ReceivedMessage(call, &is_request);
    Sdf_st_error err{};

    // 0 stands for "not known yet". A call in the table supplies the port it was set up with,
    // which takes precedence over the profile's present one.
    ESL_UINT16 expected = 0;
    {
        Sdf_st_callObjectKey* key = nullptr;
        if (sdf_ivk_uaGetCallObjectKeyFromCallObject(call, &key, &err) && key)
        {
            if (Sdf_st_callObject* known = host_.FetchCall(key, message))
            {
                expected = InitDataPort(known);
                // The port is copied by now, so the call is given back at once. This must come
                // before the key is freed.
                host_.ReleaseCall(key);
            }
            sdf_ivk_uaFreeCallObjectKey(&key);
        }
    }

    // The port the message names: for a response the one in the topmost Via, for a request the one
    // in its request URI. 5060 is the SIP default when none is given.
    ESL_UINT16 own = 5060;
    if (!is_request)
    {
        SipHeader* via = nullptr;
        if (!sip_getHeader(message, SipHdrTypeVia, &via, &err) || !via)
        {
            error("Failed To Get topmost Via header.");
            return false;
        }
        const Sdf_ty_s8bit* host = nullptr;
        Sdf_ty_u16bit port = 0;
        const bool sent_by = sip_getSentByFromViaHdr(via, &host, &port, &err) != 0;
        // Read before the Via is freed, since the host text came from that header.
        if (sent_by)
            own = SentByPort(host, port);
        sip_freeSipHeader(via);
        if (!sent_by)
        {
            error("Failed To Get SentBy from Via Header.");
            return false;
        }
        // Without a known call the Via is the only measure: a response naming "host:5070" passes
        // if it came in on 5070 and fails on 5060.
        if (expected == 0)
            expected = own;
    }
    else
    {
        if (expected == 0)
        {
            std::string method;
            if (!MethodOf(message, method))
            {
                error("Failed to get Method from message.");
                return false;
            }
            // An ACK for no known call passes unchecked; later steps deal with it.
            if (method == "ACK")
            {
                port_ok = true;
                return true;
            }
            // If the profile's port can't be read this stays 0, which can't equal the receiving
            // port, so the message is dropped.
            expected = TransportPort(profile);
        }
        SipReqLine* line = nullptr;
        if (!sip_getReqLineFromSipReqMsg(message, &line, &err) || !line)
        {
            error("Failed to get requestline from message.");
            return false;
        }
        SipAddrSpec* address = nullptr;
        const bool have_address = sip_getAddrSpecFromReqLine(line, &address, &err) && address;
        sip_freeSipReqLine(line);
        if (!have_address)
        {
            error("Failed to get addrspec from req-line.");
            return false;
        }
        SipUrl* url = nullptr;
        // An address without a SIP URL, or a URL without a port, leaves own at 5060.
        if (sip_getUrlFromAddrSpec(address, &url, &err) && url)
        {
            Sdf_ty_u16bit port = 0;
            if (sip_getPortFromUrl(url, &port, &err) && port)
                own = port;
            sip_freeSipUrl(url);
        }
        sip_freeSipAddrSpec(address);
    }
    // All three must agree. With 5060 received and expected, "sip:201@host" passes because own is
    // 5060, while "sip:201@host:5070" does not.
    port_ok = receive_port == expected && expected == own;
    return true;
}

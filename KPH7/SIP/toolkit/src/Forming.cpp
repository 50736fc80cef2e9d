// Forming the requests and responses of a call from its init data and its
// dialog (RFC 3261 8.1.1, 12.2.1, 9.1, 17.1.1.3), ready for
// sdf_ivk_uaSendCallToPeer.

#include "Internal.h"

#include <algorithm>

using sdf::fail;
using sdf::ok;

sdf::Dialog::~Dialog()
{
    sip_freeSipMessage(invite);
}

namespace
{
const char kMaxForwards[] = "70";
// Correlation of the last INVITE's offer in the call's persistent bodies.
const char kProposedSdp[] = "uat-newsdp-proposed";

bool isMethod(const std::string& method, const char* name)
{
    return method == name;
}

std::string partyUri(const Sdf_st_initData::Party& party)
{
    std::string uri = party.scheme + ":" + party.address;
    if (party.port)
        uri += ":" + std::to_string(party.port);
    return uri;
}

std::string partyValue(const Sdf_st_initData::Party& party)
{
    const std::string address = "<" + partyUri(party) + ">";
    return party.hasName && !party.name.empty() ? party.name + " " + address : address;
}

bool safeText(const Sdf_ty_s8bit* text)
{
    return !text || std::string_view(text).find_first_of("\r\n<>\"") == std::string_view::npos;
}

// Appends a header of a known type; false when the value does not parse.
bool add(SipMessage* message, en_HeaderType type, const std::string& value, Sdf_st_error* err)
{
    SipHeader* header = sdf::newHeader(type, sip_getHeaderName(type), value, err);
    if (!header)
        return false;
    message->headers.push_back(header);
    return true;
}

bool addCopy(SipMessage* message, SipHeader* header, Sdf_st_error* err)
{
    SipHeader* copy = header ? sdf::cloneHeader(header) : nullptr;
    if (!copy)
        return fail(err, Sdf_en_noMemoryError);
    message->headers.push_back(copy);
    return true;
}

// The URI of an address header's value, or of a bare URI.
std::string uriOf(SipHeader* header)
{
    SipAddrSpec* spec = sdf::addrSpecOfHeader(header);
    std::string text = spec ? spec->text : std::string();
    sip_freeSipAddrSpec(spec);
    return text;
}

bool established(const Sdf_st_callObject* call)
{
    const Sdf_st_callObjectKey* key = call->common->pKey;
    return key && key->hasCallId && !sdf::tagOf(key->from).empty() && !sdf::tagOf(key->to).empty();
}

// The dialog's From and To as this side sends them.
SipHeader* localParty(Sdf_st_callObject* call)
{
    return call->common->dCaller ? call->common->pKey->from : call->common->pKey->to;
}
SipHeader* remoteParty(Sdf_st_callObject* call)
{
    return call->common->dCaller ? call->common->pKey->to : call->common->pKey->from;
}

std::string viaValue(Sdf_st_callObject* call, Sdf_st_error* err)
{
    const Sdf_st_initData::Host& own = call->initData->transport;
    Sdf_ty_s8bit* branch = nullptr;
    if (!sdf_ivk_uaGenerateBranch(&branch, err))
        return {};
    std::string value = "SIP/2.0/UDP " + own.host + ":" +
                        std::to_string(own.port ? own.port : 5060) + ";branch=" + branch;
    sdf_memfree(branch);
    return value;
}

// The profile's default headers. Forming puts no body in: the engine sets
// the transaction's formed bodies with sdf_ivk_uaSetAllMsgBody.
bool addDefaults(Sdf_st_callObject* call, SipMessage* message, Sdf_st_error* err)
{
    for (const auto& [name, value] : call->initData->headers)
    {
        const en_HeaderType type = sdf::typeOfName(name);
        SipHeader* header = sdf::newHeader(type, type == SipHdrTypeUnknown ? name.c_str()
                                                                           : sip_getHeaderName(type),
                                           value, err);
        if (!header)
            return false;
        message->headers.push_back(header);
    }
    return true;
}

// A request of method: Request-URI, one Via with a fresh branch,
// Max-Forwards, From, To, Call-ID, CSeq, Contact, Route, then the
// profile's headers. In a dialog From, To, Call-ID, target and routes are
// the dialog's; otherwise the call's first request (a new Call-ID and a new
// From tag unless the call has them).
SipMessage* newRequest(Sdf_st_callObject* call, const std::string& method, Sdf_st_error* err)
{
    if (!call->initData || !call->initData->transport.set)
    {
        fail(err, Sdf_en_invalidParamError);
        return nullptr;
    }
    Sdf_st_initData* profile = call->initData;
    const bool inDialog = established(call);
    std::string uri, from, to, callId;
    if (inDialog)
    {
        uri = call->dialog.remoteTarget.empty() ? uriOf(remoteParty(call))
                                                : call->dialog.remoteTarget;
    }
    else
    {
        if (call->dialog.targetUri.empty() || !profile->from.set)
        {
            fail(err, Sdf_en_invalidParamError);
            return nullptr;
        }
        uri = call->dialog.targetUri;
        to = call->dialog.toValue;
        Sdf_st_callObjectKey* key = call->common->pKey;
        if (key && key->hasCallId && key->from && call->common->dCaller)
        {
            callId = key->callId; // a request again on the call's first transaction
            from = key->from->value;
        }
        else
        {
            Sdf_ty_s8bit* newId = nullptr;
            Sdf_ty_s8bit* tag = nullptr;
            if (!sdf_ivk_uaGenerateCallId(profile, &newId, err) ||
                !sdf_ivk_uaGenerateTag(profile, &tag, err))
            {
                sdf_memfree(newId);
                return nullptr;
            }
            callId = newId;
            from = partyValue(profile->from) + ";tag=" + tag;
            sdf_memfree(newId);
            sdf_memfree(tag);
        }
    }
    SipAddrSpec* spec = sdf::newAddrSpec(uri);
    SipMessage* m = nullptr;
    if (!spec || !sip_initSipMessage(&m, SipMessageRequest, err) ||
        !sip_setReqLineInSipReqMsg(m, method.c_str(), spec, err))
    {
        sip_freeSipAddrSpec(spec);
        sip_freeSipMessage(m);
        fail(err, Sdf_en_parserError);
        return nullptr;
    }
    sip_freeSipAddrSpec(spec);
    const std::string via = viaValue(call, err);
    Sdf_ty_u32bit& cseq = call->common->dLocalCseq;
    const Sdf_ty_u32bit number = cseq + 1;
    bool good = !via.empty() && add(m, SipHdrTypeVia, via, err) &&
                add(m, SipHdrTypeMaxForwards, kMaxForwards, err);
    // The key keeps the headers as the dialog's first request had them: on
    // a call this side answered its From is the far end's, so each party
    // goes out under the name of its role here, not of the header it was.
    if (good && inDialog)
        good = add(m, SipHdrTypeFrom, localParty(call)->value, err) &&
               add(m, SipHdrTypeTo, remoteParty(call)->value, err) &&
               add(m, SipHdrTypeCallId, call->common->pKey->callId, err);
    else if (good)
        good = add(m, SipHdrTypeFrom, from, err) && add(m, SipHdrTypeTo, to, err) &&
               add(m, SipHdrTypeCallId, callId, err);
    good = good && add(m, SipHdrTypeCseq, std::to_string(number) + " " + method, err);
    // A Contact on requests that set or refresh the peer's target.
    const bool contact = isMethod(method, "INVITE") || isMethod(method, "SUBSCRIBE") ||
                         isMethod(method, "NOTIFY") || isMethod(method, "REFER");
    if (good && contact && !profile->contacts.empty())
        good = add(m, SipHdrTypeContactNormal, partyValue(profile->contacts.front()), err);
    if (inDialog)
        for (const std::string& route : call->dialog.routeSet)
            good = good && add(m, SipHdrTypeRoute, route, err);
    good = good && addDefaults(call, m, err);
    if (!good)
    {
        sip_freeSipMessage(m);
        return nullptr;
    }
    cseq = number;
    return m;
}

void keep(SipMessage** slot, SipMessage* message)
{
    sip_freeSipMessage(*slot);
    *slot = message;
}

bool setKeyFrom(Sdf_st_callObject* call, SipMessage* message, Sdf_st_error* err)
{
    Sdf_st_callObjectKey* key = nullptr;
    if (!sdf_ivk_uaMakeCallObjectKeyFromMessage(&key, message, err))
        return false;
    sdf_ivk_uaFreeCallObjectKey(&call->common->pKey);
    call->common->pKey = key;
    return true;
}

// Headers the forming writes itself: never taken from a staged list.
bool formedOnly(en_HeaderType type)
{
    switch (type)
    {
    case SipHdrTypeVia:
    case SipHdrTypeFrom:
    case SipHdrTypeTo:
    case SipHdrTypeCallId:
    case SipHdrTypeCseq:
    case SipHdrTypeMaxForwards:
    case SipHdrTypeContentLength:
        return true;
    default:
        return false;
    }
}

bool sameKind(SipHeader* a, SipHeader* b)
{
    if (!sdf::typeMatches(a->type, b->type) && !sdf::typeMatches(b->type, a->type))
        return false;
    return a->type != SipHdrTypeUnknown || sdf::equalsNoCase(a->name, b->name);
}

// The staged headers of txn go into m, each type in place of what forming
// put there (the profile's Expires gives way to the kept one).
bool applyStaged(Sdf_st_transaction* txn, SipMessage* m, Sdf_st_error* err)
{
    auto& headers = m->headers;
    for (SipHeader* staged : txn->staged)
        for (auto it = headers.begin(); it != headers.end();)
        {
            if (sameKind(*it, staged))
            {
                sip_freeSipHeader(*it);
                it = headers.erase(it);
            }
            else
                ++it;
        }
    for (SipHeader* staged : txn->staged)
        if (!addCopy(m, staged, err))
            return false;
    for (SipHeader* staged : txn->staged)
        sip_freeSipHeader(staged);
    txn->staged.clear();
    return true;
}

// The REGISTER's Request-URI (RFC 3261 10.2): the registrar, else the
// domain of the profile's From.
std::string registrarUri(const Sdf_st_initData* profile)
{
    if (profile->registrar.set)
    {
        std::string uri = "sip:" + profile->registrar.host;
        if (profile->registrar.port)
            uri += ":" + std::to_string(profile->registrar.port);
        return uri;
    }
    const std::string& address = profile->from.address;
    const size_t at = address.rfind('@');
    return "sip:" + (at == std::string::npos ? address : address.substr(at + 1));
}

// REGISTER beyond the common request: the registrar as Request-URI, the
// profile's Contact and the given ones, "Expires: n".
bool decorateRegister(Sdf_st_callObject* call, SipMessage* m, Sdf_st_error* err)
{
    Sdf_st_initData* profile = call->initData;
    SipAddrSpec* spec = sdf::newAddrSpec(registrarUri(profile));
    const bool uri = spec && sip_setReqLineInSipReqMsg(m, "REGISTER", spec, err);
    sip_freeSipAddrSpec(spec);
    if (!uri)
        return fail(err, Sdf_en_parserError);
    if (!profile->contacts.empty() &&
        !add(m, SipHdrTypeContactNormal, partyValue(profile->contacts.front()), err))
        return false;
    for (const std::string& contact : call->dialog.registerContacts)
        if (!add(m, SipHdrTypeContactNormal, contact, err))
            return false;
    return add(m, SipHdrTypeExpires, call->dialog.registerExpires, err);
}

// The request the call sends first or next: into transaction (the call's
// client transaction or an overlap one).
Sdf_ty_retVal formInto(Sdf_st_callObject* call, Sdf_st_transaction* txn, const std::string& method,
                       Sdf_st_error* err)
{
    const bool first = !established(call);
    SipMessage* m = newRequest(call, method, err);
    if (!m)
        return Sdf_co_fail;
    const bool registering = isMethod(method, "REGISTER") && call->dialog.hasRegister;
    if ((registering && !decorateRegister(call, m, err)) || !applyStaged(txn, m, err))
    {
        sip_freeSipMessage(m);
        return Sdf_co_fail;
    }
    if (first)
    {
        if (!setKeyFrom(call, m, err))
        {
            sip_freeSipMessage(m);
            return Sdf_co_fail;
        }
        call->common->dCaller = Sdf_co_true;
    }
    if (isMethod(method, "INVITE") && txn == &call->uac)
    {
        sip_addRefSipMessage(m);
        keep(&call->dialog.invite, m);
    }
    if (isMethod(method, "REFER"))
        call->dialog.referSent = true;
    keep(&txn->message, m);
    return ok(err);
}

// Copies the headers of type from source into message.
bool copyAll(SipMessage* message, SipMessage* source, en_HeaderType type, Sdf_st_error* err)
{
    for (SipHeader* h : source->headers)
        if (h->type == type && !addCopy(message, h, err))
            return false;
    return true;
}

// A request that mirrors the INVITE (CANCEL, the ACK of a failure): its
// Request-URI, topmost Via, From, Call-ID, CSeq number and Route; To from
// to (the failure response's, with the peer's tag) or the INVITE's.
SipMessage* mirrorInvite(SipMessage* invite, const char* method, SipMessage* to,
                         Sdf_st_error* err)
{
    SipMessage* m = nullptr;
    Sdf_ty_u32bit number = 0;
    if (!sip_initSipMessage(&m, SipMessageRequest, err) ||
        !sip_setReqLineInSipReqMsg(m, method, invite->requestUri, err) ||
        !sip_getSeqNumFromCseqHdr(sdf::firstHeader(invite, SipHdrTypeCseq), &number, err) ||
        !addCopy(m, sdf::firstHeader(invite, SipHdrTypeVia), err) ||
        !add(m, SipHdrTypeMaxForwards, kMaxForwards, err) ||
        !addCopy(m, sdf::firstHeader(invite, SipHdrTypeFrom), err) ||
        !addCopy(m, sdf::firstHeader(to ? to : invite, SipHdrTypeTo), err) ||
        !addCopy(m, sdf::firstHeader(invite, SipHdrTypeCallId), err) ||
        !add(m, SipHdrTypeCseq, std::to_string(number) + " " + method, err) ||
        !copyAll(m, invite, SipHdrTypeRoute, err))
    {
        sip_freeSipMessage(m);
        return nullptr;
    }
    return m;
}

bool pendingInvite(const Sdf_st_transaction& t)
{
    return isMethod(t.method, "INVITE") && t.lastCode < 200 &&
           (t.state == Sdf_en_transactionCalling || t.state == Sdf_en_transactionProceeding);
}

// The ACK of the call's INVITE: for a 2xx a request of its own in the
// dialog (RFC 3261 13.2.2.4) with the INVITE's CSeq number, for a failure
// the INVITE's mirror.
SipMessage* formAck(Sdf_st_callObject* call, Sdf_st_error* err)
{
    Sdf_st_transaction& uac = call->uac;
    SipMessage* invite = call->dialog.invite;
    if (!invite || !isMethod(uac.method, "INVITE") || uac.lastCode < 200)
    {
        fail(err, Sdf_en_noExistError);
        return nullptr;
    }
    if (uac.lastCode >= 300)
    {
        SipMessage* response =
            uac.message && uac.message->type == SipMessageResponse ? uac.message : nullptr;
        return mirrorInvite(invite, "ACK", response, err);
    }
    // The dialog's request, CSeq brought back to the INVITE's number.
    const Sdf_ty_u32bit saved = call->common->dLocalCseq;
    call->common->dLocalCseq = uac.cseq - 1;
    SipMessage* ack = newRequest(call, "ACK", err);
    call->common->dLocalCseq = saved;
    return ack;
}
} // namespace

namespace sdf
{
const char* reasonOf(uint16_t code)
{
    switch (code)
    {
    case 100: return "Trying";
    case 180: return "Ringing";
    case 181: return "Call Is Being Forwarded";
    case 182: return "Queued";
    case 183: return "Session Progress";
    case 200: return "OK";
    case 202: return "Accepted";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Moved Temporarily";
    case 305: return "Use Proxy";
    case 380: return "Alternative Service";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 410: return "Gone";
    case 415: return "Unsupported Media Type";
    case 416: return "Unsupported URI Scheme";
    case 420: return "Bad Extension";
    case 423: return "Interval Too Brief";
    case 480: return "Temporarily Unavailable";
    case 481: return "Call/Transaction Does Not Exist";
    case 482: return "Loop Detected";
    case 483: return "Too Many Hops";
    case 484: return "Address Incomplete";
    case 486: return "Busy Here";
    case 487: return "Request Terminated";
    case 488: return "Not Acceptable Here";
    case 489: return "Bad Event";
    case 491: return "Request Pending";
    case 500: return "Server Internal Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 504: return "Server Time-out";
    case 513: return "Message Too Large";
    case 600: return "Busy Everywhere";
    case 603: return "Decline";
    case 604: return "Does Not Exist Anywhere";
    case 606: return "Not Acceptable";
    default: break;
    }
    if (code < 200)
        return "Session Progress";
    if (code < 300)
        return "OK";
    if (code < 400)
        return "Redirection";
    if (code < 500)
        return "Client Error";
    if (code < 600)
        return "Server Error";
    return "Global Failure";
}

Sdf_ty_retVal formRequestAgain(Sdf_st_callObject* call, Sdf_st_transaction* txn,
                               const std::string& method, Sdf_st_error* err)
{
    return formInto(call, txn, method, err);
}

std::string localTag(Sdf_st_callObject* call)
{
    Sdf_st_callObjectKey* key = call->common->pKey;
    if (!key)
        return {};
    return std::string(tagOf(call->common->dCaller ? key->from : key->to));
}

std::string remoteTag(Sdf_st_callObject* call)
{
    Sdf_st_callObjectKey* key = call->common->pKey;
    if (!key)
        return {};
    return std::string(tagOf(call->common->dCaller ? key->to : key->from));
}

void learnDialog(Sdf_st_callObject* call, SipMessage* message, bool fromRequest)
{
    Dialog& d = call->dialog;
    const std::string contact = uriOf(firstHeader(message, SipHdrTypeContactNormal));
    if (!contact.empty())
        d.remoteTarget = contact;
    if (d.routeSetFixed)
        return;
    // The route set is the Record-Route list, reversed on the caller's side
    // (RFC 3261 12.1.1, 12.1.2); fixed once the dialog stands.
    d.routeSet.clear();
    for (SipHeader* h : message->headers)
        if (h->type == SipHdrTypeRecordRoute)
            for (const std::string& v : splitValues(h->value))
                d.routeSet.emplace_back(trim(v));
    if (!fromRequest)
        std::reverse(d.routeSet.begin(), d.routeSet.end());
    d.routeSetFixed = fromRequest || message->code >= 200 || !tagOf(firstHeader(message, SipHdrTypeTo)).empty();
}

void acknowledgeFailure(Sdf_st_callObject* call, SipMessage* response)
{
    if (!call->dialog.invite)
        return;
    Sdf_st_error err{};
    SipMessage* ack = mirrorInvite(call->dialog.invite, "ACK", response, &err);
    if (!ack)
        return;
    sendOnCall(call, ack, nullptr, &err);
    sip_freeSipMessage(ack);
}

void answerDirectly(SipMessage* request, uint16_t code, const Sdf_st_transportAddr* peer)
{
    const Sdf_st_toolkitServices* s = sdf_ivk_uaGetToolkitServices();
    SipMessage* response = s ? formResponse(request, code, reasonOf(code), nullptr) : nullptr;
    std::string text;
    if (response && writeMessage(response, &text, nullptr))
    {
        Sdf_st_transportAddr destination{};
        bool known = false;
        if (peer)
        {
            destination = *peer;
            destination.dIpv4[15] = 0;
            destination.pHost = nullptr;
            known = true;
        }
        else if (SipHeader* via = firstHeader(response, SipHdrTypeVia); via && via->via && via->via->host)
        {
            const std::string host = via->via->host;
            uint64_t port = 5060;
            if (via->via->port && !parseNumber(via->via->port, 65535, &port))
                port = 5060;
            if (host.size() <= 15)
            {
                host.copy(destination.dIpv4, 15);
                destination.dPort = static_cast<uint16_t>(port);
                known = true;
            }
        }
        Sdf_st_error err{};
        if (known)
            s->sendToNetwork(text.data(), static_cast<Sdf_ty_u32bit>(text.size()), &destination,
                             SDF_TRANSPORT_FLAG_UDP, &err);
    }
    sip_freeSipMessage(response);
}
} // namespace sdf

// ---- the contract ----------------------------------------------------------

Sdf_ty_retVal sdf_ivk_uaSetTo(Sdf_st_callObject* call, const Sdf_ty_s8bit* name,
                              const Sdf_ty_s8bit* address, Sdf_ty_u16bit port,
                              const Sdf_ty_s8bit* scheme, Sdf_st_error* err)
{
    if (!call || !address || !*address || !safeText(name) || !safeText(address) ||
        !safeText(scheme))
        return fail(err, Sdf_en_invalidParamError);
    Sdf_st_initData::Party party;
    party.set = true;
    party.hasName = name != nullptr;
    party.name = name ? name : "";
    party.address = address;
    party.port = port;
    party.scheme = scheme && *scheme ? scheme : "sip";
    // Both must parse: the To header and the Request-URI made of it.
    SipHeader* to = sdf::newHeader(SipHdrTypeTo, "To", partyValue(party), err);
    SipAddrSpec* uri = sdf::newAddrSpec(partyUri(party));
    const bool good = to && uri;
    sip_freeSipHeader(to);
    sip_freeSipAddrSpec(uri);
    if (!good)
        return fail(err, Sdf_en_parserError);
    std::lock_guard<std::recursive_mutex> guard(call->lock);
    call->dialog.toValue = partyValue(party);
    call->dialog.targetUri = partyUri(party);
    return ok(err);
}

Sdf_ty_retVal sdf_ivk_uaSetDestTransport(Sdf_st_callObject* call, const Sdf_ty_s8bit* host,
                                         Sdf_ty_u16bit port, const Sdf_ty_s8bit* transport,
                                         Sdf_st_error* err)
{
    if (!call || !host || !*host || std::string_view(host).size() > 15)
        return fail(err, Sdf_en_invalidParamError);
    if (transport && sdf::equalsNoCase(transport, "TCP"))
        return fail(err, Sdf_en_notSupportedError);
    if (transport && *transport && !sdf::equalsNoCase(transport, "UDP"))
        return fail(err, Sdf_en_invalidParamError);
    std::lock_guard<std::recursive_mutex> guard(call->lock);
    call->dialog.hasDestination = true;
    call->dialog.destinationHost = host;
    call->dialog.destinationPort = port ? port : 5060;
    return ok(err);
}

Sdf_ty_retVal sdf_ivk_uaMakeCall(Sdf_st_callObject* call, Sdf_st_error* err)
{
    if (!call)
        return fail(err, Sdf_en_invalidParamError);
    std::lock_guard<std::recursive_mutex> guard(call->lock);
    return formInto(call, &call->uac, "INVITE", err);
}

Sdf_ty_retVal sdf_ivk_uaMakeTransaction(const Sdf_ty_s8bit* method, Sdf_st_callObject* call,
                                        Sdf_st_overlapTransInfo* overlap, Sdf_st_error* err)
{
    if (!call || !method || !*method || isMethod(method, "ACK") || isMethod(method, "CANCEL") ||
        std::string_view(method).find_first_of(" \t\r\n") != std::string_view::npos)
        return fail(err, Sdf_en_invalidParamError);
    std::lock_guard<std::recursive_mutex> guard(call->lock);
    return formInto(call, overlap ? &overlap->txn : &call->uac, method, err);
}

Sdf_ty_retVal sdf_ivk_uaFormRequest(const Sdf_ty_s8bit* method, Sdf_st_callObject* call,
                                    Sdf_st_overlapTransInfo* overlap, Sdf_st_error* err)
{
    if (!call || !method || !*method)
        return fail(err, Sdf_en_invalidParamError);
    std::lock_guard<std::recursive_mutex> guard(call->lock);
    if (isMethod(method, "ACK"))
    {
        SipMessage* ack = formAck(call, err);
        if (!ack)
            return Sdf_co_fail;
        keep(overlap ? &overlap->txn.message : &call->uac.message, ack);
        return ok(err);
    }
    if (isMethod(method, "CANCEL"))
        return sdf_ivk_uaCancelCall(call, err);
    if (!established(call))
        return fail(err, Sdf_en_noExistError);
    return formInto(call, overlap ? &overlap->txn : &call->uac, method, err);
}

Sdf_ty_bool sdf_ivk_uaReferSentOnCall(Sdf_st_callObject* call)
{
    if (!call)
        return Sdf_co_false;
    std::lock_guard<std::recursive_mutex> guard(call->lock);
    return call->dialog.referSent ? Sdf_co_true : Sdf_co_false;
}

Sdf_ty_retVal sdf_ivk_uaTerminateCall(Sdf_st_callObject* call, Sdf_st_error* err)
{
    if (!call)
        return fail(err, Sdf_en_invalidParamError);
    std::lock_guard<std::recursive_mutex> guard(call->lock);
    if (!established(call))
        return fail(err, Sdf_en_noExistError); // a BYE needs a dialog
    return formInto(call, &call->uac, "BYE", err);
}

Sdf_ty_retVal sdf_ivk_uaCancelCall(Sdf_st_callObject* call, Sdf_st_error* err)
{
    if (!call)
        return fail(err, Sdf_en_invalidParamError);
    std::lock_guard<std::recursive_mutex> guard(call->lock);
    if (!pendingInvite(call->uac) || !call->dialog.invite)
        return fail(err, Sdf_en_noExistError);
    // The CANCEL's own transaction beside the INVITE: the one started for
    // it, else a new one.
    Sdf_st_overlapTransInfo* overlap = nullptr;
    for (Sdf_st_overlapTransInfo* o : call->overlaps)
        if (!o->txn.server && isMethod(o->txn.method, "CANCEL") &&
            o->txn.state == Sdf_en_transactionIdle)
            overlap = o;
    if (!overlap && !(overlap = sdf::newOverlap(call, false)))
        return fail(err, Sdf_en_noMemoryError);
    overlap->txn.method = "CANCEL";
    SipMessage* cancel = mirrorInvite(call->dialog.invite, "CANCEL", nullptr, err);
    if (!cancel)
        return Sdf_co_fail;
    keep(&overlap->txn.message, cancel);
    return ok(err);
}

namespace
{
// The server transaction that answers a request of method: the overlap
// one, the call's own, or the newest overlap one of that method.
Sdf_st_transaction* serverTransaction(Sdf_st_callObject* call, const Sdf_ty_s8bit* method,
                                      Sdf_st_overlapTransInfo* overlap)
{
    if (overlap)
        return overlap->txn.server && overlap->txn.request ? &overlap->txn : nullptr;
    if (call->uas.request && (!method || call->uas.method == method))
        return &call->uas;
    for (auto it = call->overlaps.rbegin(); it != call->overlaps.rend(); ++it)
        if ((*it)->txn.server && (*it)->txn.request && method && (*it)->txn.method == method)
            return &(*it)->txn;
    return nullptr;
}

Sdf_ty_retVal respond(Sdf_st_callObject* call, Sdf_st_transaction* txn, uint16_t code,
                      Sdf_st_error* err)
{
    if (code < 100 || code > 699)
        return fail(err, Sdf_en_invalidParamError);
    SipMessage* request = txn->request;
    const bool invite = isMethod(request->method, "INVITE");
    // One local tag for every response of the dialog: the key's, or a new
    // one that becomes the key's.
    const bool firstOfCall = txn == &call->uas && !call->common->dCaller;
    const std::string tag = sdf::localTag(call);
    const bool requestTagged = !sdf::tagOf(sdf::firstHeader(request, SipHdrTypeTo)).empty();
    SipMessage* response = sdf::formResponse(request, code, sdf::reasonOf(code), err, tag.c_str());
    if (!response)
        return Sdf_co_fail;
    bool good = true;
    if (invite && code > 100 && code < 300)
    {
        good = copyAll(response, request, SipHdrTypeRecordRoute, err);
        if (good && call->initData && !call->initData->contacts.empty())
            good = add(response, SipHdrTypeContactNormal,
                       partyValue(call->initData->contacts.front()), err);
    }
    if (!good)
    {
        sip_freeSipMessage(response);
        return Sdf_co_fail;
    }
    if (firstOfCall && !requestTagged && tag.empty() &&
        !setKeyFrom(call, response, err))
    {
        sip_freeSipMessage(response);
        return Sdf_co_fail;
    }
    keep(&txn->message, response);
    return ok(err);
}
} // namespace

Sdf_ty_retVal sdf_ivk_uaFormResponse(Sdf_ty_u16bit code, const Sdf_ty_s8bit* method,
                                     Sdf_st_callObject* call, Sdf_st_overlapTransInfo* overlap,
                                     Sdf_st_error* err)
{
    if (!call)
        return fail(err, Sdf_en_invalidParamError);
    std::lock_guard<std::recursive_mutex> guard(call->lock);
    Sdf_st_transaction* txn = serverTransaction(call, method, overlap);
    if (!txn)
        return fail(err, Sdf_en_noExistError);
    return respond(call, txn, code, err);
}

Sdf_st_transaction* sdf_ivk_uaGetServerTransactionOfMethod(Sdf_st_callObject* call,
                                                           const Sdf_ty_s8bit* method)
{
    if (!call)
        return nullptr;
    std::lock_guard<std::recursive_mutex> guard(call->lock);
    return serverTransaction(call, method, nullptr);
}

Sdf_ty_retVal sdf_ivk_uaRejectRequest(Sdf_st_callObject* call, Sdf_st_initData*,
                                      Sdf_ty_u16bit code, Sdf_st_overlapTransInfo** overlap,
                                      Sdf_st_error* err)
{
    if (!call || code < 200 || code > 699)
        return fail(err, Sdf_en_invalidParamError);
    std::lock_guard<std::recursive_mutex> guard(call->lock);
    if (overlap)
        *overlap = nullptr;
    // A request only decoded (the decoder's own refusals) has not become
    // its server transaction's request yet.
    if (call->decodedOnly && !call->uas.request && call->uas.message &&
        call->uas.message->type == SipMessageRequest)
    {
        sip_addRefSipMessage(call->uas.message);
        call->uas.request = call->uas.message;
    }
    Sdf_st_transaction* txn = serverTransaction(call, nullptr, nullptr);
    if (!txn)
        return fail(err, Sdf_en_noExistError);
    return respond(call, txn, code, err);
}

Sdf_ty_retVal sdf_ivk_uaSetAllMsgBody(Sdf_st_transaction* transaction,
                                      Sdf_st_overlapTransInfo* overlap, Sdf_st_error* err)
{
    Sdf_st_transaction* txn = overlap ? &overlap->txn : transaction;
    if (!txn || !txn->message)
        return fail(err, Sdf_en_invalidParamError);
    std::lock_guard<std::recursive_mutex> guard(txn->owner->lock);
    if (!sip_deleteAllMsgBody(txn->message, err))
        return Sdf_co_fail;
    for (Sdf_st_listElement* e = txn->bodies.head; e; e = e->next)
        if (!sip_insertMsgBody(txn->message, static_cast<SipMsgBody*>(e->data), err))
            return Sdf_co_fail;
    // The offer of the last INVITE, kept for its retry with credentials.
    SipMessage* m = txn->message;
    if (m->type == SipMessageRequest && isMethod(m->method, "INVITE") && txn->owner &&
        sdf_ivk_uaIsSdpBodyPresent(m, nullptr))
    {
        Sdf_ty_slist* kept = &txn->owner->persistentBodies;
        if (!sdf_ivk_uaDeleteMsgBodyByCorrelation(kept, kProposedSdp, err) ||
            !sdf_ivk_uaCopyMsgBodyToPersistent(&txn->bodies, kept, kProposedSdp, err))
            return Sdf_co_fail;
    }
    return ok(err);
}

Sdf_ty_retVal sdf_ivk_uaMakeRegister(Sdf_st_callObject* call, const Sdf_ty_s8bit* expires,
                                     Sdf_ty_slist* contacts, Sdf_st_error* err)
{
    uint64_t seconds = 0;
    if (!call || !expires || !sdf::parseNumber(expires, 0xffffffffu, &seconds))
        return fail(err, Sdf_en_invalidParamError);
    std::vector<std::string> extra;
    for (Sdf_st_listElement* e = contacts ? contacts->head : nullptr; e; e = e->next)
    {
        const auto* value = static_cast<const Sdf_ty_s8bit*>(e->data);
        SipHeader* h = value ? sdf::newHeader(SipHdrTypeContactNormal, "Contact", value, err)
                             : nullptr;
        if (!h)
            return fail(err, Sdf_en_parserError);
        sip_freeSipHeader(h);
        extra.emplace_back(value);
    }
    std::lock_guard<std::recursive_mutex> guard(call->lock);
    if (!call->initData || !call->initData->from.set)
        return fail(err, Sdf_en_invalidParamError);
    call->dialog.hasRegister = true;
    call->dialog.registerExpires = std::to_string(seconds);
    call->dialog.registerContacts = std::move(extra);
    return formInto(call, &call->uac, "REGISTER", err);
}

Sdf_ty_retVal sdf_fn_uaMakeAddrSpecFromConstituents(SipAddrSpec** addrSpec,
                                                    const Sdf_ty_s8bit* address, Sdf_ty_u16bit port,
                                                    const Sdf_ty_s8bit* scheme, Sdf_st_error* err)
{
    if (!addrSpec || !address || !*address || !safeText(address) || !safeText(scheme))
        return fail(err, Sdf_en_invalidParamError);
    Sdf_st_initData::Party party;
    party.address = address;
    party.port = port;
    party.scheme = scheme && *scheme ? scheme : "sip";
    SipAddrSpec* spec = sdf::newAddrSpec(partyUri(party));
    if (!spec)
        return fail(err, Sdf_en_parserError);
    *addrSpec = spec;
    return ok(err);
}

Sdf_ty_retVal sdf_ivk_uaChangeRequestURI(Sdf_st_callObject* call, SipAddrSpec* requestUri,
                                         Sdf_st_error* err)
{
    if (!call || !requestUri)
        return fail(err, Sdf_en_invalidParamError);
    std::lock_guard<std::recursive_mutex> guard(call->lock);
    SipMessage* m = call->uac.message;
    if (m && m->type == SipMessageRequest &&
        !sip_setReqLineInSipReqMsg(m, m->method.c_str(), requestUri, err))
        return Sdf_co_fail;
    call->dialog.targetUri = requestUri->text;
    return ok(err);
}

Sdf_ty_retVal sdf_ivk_uaAddExtraHeaders(Sdf_st_callObject* call, Sdf_st_overlapTransInfo*,
                                        Sdf_st_error* err)
{
    // The profile's default headers go into every request formed; there
    // is nothing configured beyond them.
    return call ? ok(err) : fail(err, Sdf_en_invalidParamError);
}

Sdf_ty_retVal sdf_ivk_uaMoveHeaderListByCorrelation(Sdf_st_callObject* call,
                                                    Sdf_st_overlapTransInfo* overlap,
                                                    const Sdf_ty_s8bit* correlation,
                                                    Sdf_st_error* err)
{
    if (!call || !correlation)
        return fail(err, Sdf_en_invalidParamError);
    std::lock_guard<std::recursive_mutex> guard(call->lock);
    Sdf_st_transaction& txn = overlap ? overlap->txn : call->uac;
    for (Sdf_st_listElement* e = call->persistentHeaders.head; e; e = e->next)
    {
        auto* list = static_cast<Sdf_st_headerList*>(e->data);
        if (!list->pCorrelation || std::string_view(list->pCorrelation) != correlation)
            continue;
        for (Sdf_st_listElement* h = list->slHeaders.head; h; h = h->next)
        {
            auto* header = static_cast<SipHeader*>(h->data);
            if (formedOnly(header->type))
                continue;
            header->addRef();
            txn.staged.push_back(header);
        }
    }
    return sdf_ivk_uaDeleteHeaderListByCorrelation(&call->persistentHeaders, correlation, err);
}

// Answers to authentication challenges (RFC 3261 22.2, 22.3): the
// challenges of a 401 or 407 and the request formed again with Digest
// credentials (RFC 2617). Nothing here writes a password, a response value
// or an Authorization line to any trace.

#include "Digest.h"
#include "Internal.h"

#include <cstring>

using sdf::fail;
using sdf::ok;

namespace
{
// Given to sdf_listInit as the destructor of slParams, so clearing that list also releases its
// "name=value" texts.
void freeText(Sdf_ty_pvoid text)
{
    sdf_memfree(text);
}

// Text without a pair of surrounding quotes comes back trimmed but otherwise unchanged. Inside
// quotes a backslash is dropped and the character after it kept: "a\"b" becomes a"b.
std::string unquote(std::string_view value)
{
    value = sdf::trim(value);
    if (value.size() < 2 || value.front() != '"' || value.back() != '"')
        return std::string(value);
    std::string out;
    for (size_t i = 1; i + 1 < value.size(); ++i)
    {
        // The bound keeps the skip from landing on the closing quote, so a backslash directly
        // before that quote is copied as an ordinary character.
        if (value[i] == '\\' && i + 2 < value.size())
            ++i;
        out.push_back(value[i]);
    }
    return out;
}

// A challenge's value: the scheme, then "name=value" parameters.
Sdf_st_authenticationParams* parseChallenge(const std::string& value, en_HeaderType type)
{
    // For the value Digest realm="a", nonce="b" the scheme is Digest and the list holds realm=a
    // and nonce=b. The texts are copies, so the record does not depend on the response header it
    // was read from. Null means that an allocation failed.
    const std::string_view text = sdf::trim(value);
    const size_t space = text.find_first_of(" \t");
    auto* params = static_cast<Sdf_st_authenticationParams*>(
        sdf_memget(sizeof(Sdf_st_authenticationParams)));
    if (!params)
        return nullptr;
    params->dRefCount = 1;
    params->dHeaderType = type;
    sdf_listInit(&params->slParams, freeText, nullptr);
    // With no blank in the text, space is npos and the whole text becomes the scheme, with an
    // empty parameter list.
    params->pScheme = sdf::newText(text.substr(0, space));
    if (space != std::string_view::npos)
        for (const std::string& part : sdf::splitValues(text.substr(space + 1)))
        {
            const std::string_view p = sdf::trim(part);
            const size_t eq = p.find('=');
            // Empty parts, as left by a doubled or trailing comma, are skipped rather than stored.
            if (p.empty())
                continue;
            const std::string name(sdf::trim(p.substr(0, eq)));
            // Only the first '=' separates name from value, so a base64 nonce ending in '=' stays
            // whole. A part without '=' is kept as a bare name, which param() never matches.
            const std::string entry =
                eq == std::string_view::npos ? name : name + "=" + unquote(p.substr(eq + 1));
            Sdf_ty_s8bit* copy = sdf::newText(entry);
            if (!copy || !sdf_listAppend(&params->slParams, copy, nullptr))
            {
                sdf_memfree(copy);
                sdf_ivk_uaFreeAuthParams(params);
                return nullptr;
            }
        }
    return params;
}

// The value of a parameter of a challenge; empty when absent.
std::string param(const Sdf_st_authenticationParams* challenge, std::string_view name)
{
    // Names compare without regard to case and the first match wins. An empty value looks the same
    // as an absent parameter, so qop="" is handled as if no qop were offered.
    for (Sdf_st_listElement* e = challenge->slParams.head; e; e = e->next)
    {
        const std::string_view entry = static_cast<const char*>(e->data);
        const size_t eq = entry.find('=');
        if (eq != std::string_view::npos && sdf::equalsNoCase(entry.substr(0, eq), name))
            return std::string(entry.substr(eq + 1));
    }
    return {};
}

// Options are compared whole: "auth,auth-int" gives true, "auth-int" alone gives false.
bool offersAuth(const std::string& qopOptions)
{
    for (const std::string& option : sdf::splitValues(qopOptions))
        if (sdf::equalsNoCase(sdf::trim(option), "auth"))
            return true;
    return false;
}

// A quoted-string value (RFC 3261 25.1) of text that holds no quote,
// backslash or line break; false otherwise.
bool quoted(const std::string& text, std::string* out)
{
    // Refusing these characters means the header carries exactly the text that went into the
    // digest, with no escaping to undo. The line break check also keeps a value from starting a
    // header line of its own.
    if (text.find_first_of("\"\\\r\n") != std::string::npos)
        return false;
    *out = "\"" + text + "\"";
    return true;
}

// Returns how often this call has used the nonce, counting this use: 1 the first time, 2 when the
// same nonce is answered again. The counts belong to the call and are changed here, so the caller
// must hold the call's lock.
uint32_t nextCount(Sdf_st_callObject* call, const std::string& nonce)
{
    auto& counts = call->dialog.nonceCounts;
    for (auto& [n, count] : counts)
        if (n == nonce)
            return ++count;
    // One nonce per challenge in practice; keep the list short.
    if (counts.size() >= 8)
        counts.erase(counts.begin());
    // New nonces go to the back, so the entry erased when eight are held is the one added
    // earliest. A nonce that was dropped and comes back starts again at 1.
    counts.emplace_back(nonce, 1);
    return 1;
}

// The Authorization (or Proxy-Authorization) value answering challenge for
// a request of method to uri.
bool answer(Sdf_st_callObject* call, const Sdf_st_authenticationParams* challenge,
            const Sdf_st_uacAuthInfo* credentials, const std::string& method,
            const std::string& uri, std::string* value, Sdf_st_error* err)
{
    // Collects the digest's inputs, settles algorithm and qop, then writes the header value from
    // the same fields that were hashed. *value is assigned only on success.
    sdf::DigestInput in;
    in.userName = credentials->pUserName ? credentials->pUserName : "";
    in.password = credentials->pPassword ? credentials->pPassword : "";
    in.realm = param(challenge, "realm");
    in.nonce = param(challenge, "nonce");
    in.method = method;
    in.uri = uri;
    const std::string algorithm = param(challenge, "algorithm");
    const std::string qopOptions = param(challenge, "qop");
    const std::string opaque = param(challenge, "opaque");
    // RFC 2617 takes a missing algorithm as MD5. The name is stored in its standard spelling
    // whatever case the challenge used, because it is also written into the answer.
    if (algorithm.empty() || sdf::equalsNoCase(algorithm, "MD5"))
        in.algorithm = "MD5";
    else if (sdf::equalsNoCase(algorithm, "MD5-sess"))
        in.algorithm = "MD5-sess";
    else
        return fail(err, Sdf_en_notSupportedError);
    if (!qopOptions.empty())
    {
        if (!offersAuth(qopOptions))
            return fail(err, Sdf_en_notSupportedError); // auth-int only
        in.qop = "auth";
    }
    // With qop the digest covers the client nonce and the count; MD5-sess mixes the client nonce
    // into its key even without qop. In the remaining case cnonce stays empty and is left out of
    // the header.
    if (!in.qop.empty() || in.algorithm == "MD5-sess")
    {
        if (!sdf::randomHex(16, &in.cnonce))
            return fail(err, Sdf_en_entropyError);
        // Eight hexadecimal digits and the terminating zero: the first use gives 00000001, the
        // tenth 0000000a.
        char nc[9];
        std::snprintf(nc, sizeof nc, "%08x", nextCount(call, in.nonce));
        in.nc = nc;
    }
    std::string user, realm, nonce, quotedUri, quotedOpaque;
    // The server's values were unquoted by parseChallenge, so a realm that contained an escaped
    // quote fails here with Sdf_en_parserError.
    if (!quoted(in.userName, &user) || !quoted(in.realm, &realm) || !quoted(in.nonce, &nonce) ||
        !quoted(uri, &quotedUri) || !quoted(opaque, &quotedOpaque))
        return fail(err, Sdf_en_parserError);
    std::string v = "Digest username=" + user + ",realm=" + realm + ",nonce=" + nonce +
                    ",uri=" + quotedUri + ",response=\"" + sdf::digestResponse(in) +
                    "\",algorithm=" + in.algorithm;
    if (!in.cnonce.empty())
        v += ",cnonce=\"" + in.cnonce + "\"";
    if (!opaque.empty())
        v += ",opaque=" + quotedOpaque;
    // qop and nc are written without quotes, as RFC 2617 defines them, and nc is sent only
    // together with qop.
    if (!in.qop.empty())
        v += ",qop=" + in.qop + ",nc=" + in.nc;
    *value = std::move(v);
    return true;
}

// explicit_bzero is used because a plain memset just before the memory is freed may be optimised
// away. Null is accepted, so a partly built record can be passed.
void wipe(Sdf_ty_s8bit* text)
{
    if (text)
        explicit_bzero(text, std::strlen(text));
}
} // namespace

// Reads the challenges from the response held by the overlap transaction, or by the call's client
// transaction when overlap is null. Each appended element carries one reference, released with
// sdf_ivk_uaFreeAuthParams. A response without challenges succeeds and appends nothing;
// sdf_ivk_uaFormRequestWithAuthorization then refuses the empty list.
Sdf_ty_retVal sdf_ivk_uaGetAuthParams(Sdf_st_callObject* call, Sdf_st_overlapTransInfo* overlap,
                                      Sdf_ty_slist* challenges, Sdf_st_error* err)
{
    if (!call || !challenges)
        return fail(err, Sdf_en_invalidParamError);
    std::lock_guard<std::recursive_mutex> guard(call->lock);
    SipMessage* response = overlap ? overlap->txn.message : call->uac.message;
    if (!response || response->type != SipMessageResponse)
        return fail(err, Sdf_en_noExistError);
    for (SipHeader* h : response->headers)
    {
        if (h->type != SipHdrTypeWwwAuthenticate && h->type != SipHdrTypeProxyAuthenticate)
            continue;
        Sdf_st_authenticationParams* params = parseChallenge(h->value, h->type);
        if (!params)
            return fail(err, Sdf_en_noMemoryError);
        if (!sdf_listAppend(challenges, params, err))
        {
            // The list did not take the record, so its only reference is given back here.
            sdf_ivk_uaFreeAuthParams(params);
            return Sdf_co_fail;
        }
    }
    return ok(err);
}

// Takes an untyped pointer so that it can serve as a list's element destructor. Everything is
// released only when the last reference goes. Records that parseChallenge abandons halfway also
// end here.
void sdf_ivk_uaFreeAuthParams(Sdf_ty_pvoid element)
{
    auto* params = static_cast<Sdf_st_authenticationParams*>(element);
    if (!params || !sdf::refDown(&params->dRefCount))
        return;
    sdf_memfree(params->pScheme);
    sdf_listDeleteAll(&params->slParams, nullptr);
    sdf_memfree(params);
}

Sdf_ty_retVal sdf_ivk_uaInitUacAuthInfo(Sdf_st_uacAuthInfo** info, const Sdf_ty_s8bit* userName,
                                        const Sdf_ty_s8bit* password, Sdf_st_error* err)
{
    if (!info || !userName || !password)
        return fail(err, Sdf_en_invalidParamError);
    auto* record = static_cast<Sdf_st_uacAuthInfo*>(sdf_memget(sizeof(Sdf_st_uacAuthInfo)));
    if (!record)
        return fail(err, Sdf_en_noMemoryError);
    record->dRefCount = 1;
    record->pUserName = sdf_strdup(userName);
    record->pPassword = sdf_strdup(password);
    if (!record->pUserName || !record->pPassword)
    {
        // sdf_memget cleared the record, so a copy that failed is null and the free function copes
        // with it.
        sdf_ivk_uaFreeUacAuthInfo(record);
        return fail(err, Sdf_en_noMemoryError);
    }
    *info = record;
    return ok(err);
}

void sdf_ivk_uaFreeUacAuthInfo(Sdf_ty_pvoid element)
{
    auto* info = static_cast<Sdf_st_uacAuthInfo*>(element);
    if (!info || !sdf::refDown(&info->dRefCount))
        return;
    // The password must be overwritten before its block is released.
    wipe(info->pPassword);
    sdf_memfree(info->pUserName);
    sdf_memfree(info->pPassword);
    sdf_memfree(info);
}

// Forms the request again on the chosen transaction, then adds one credentials header per
// challenge. Challenges and credentials are paired by position: the first record answers the first
// challenge, and surplus credentials are ignored.
Sdf_ty_retVal sdf_ivk_uaFormRequestWithAuthorization(const Sdf_ty_s8bit* method,
                                                     Sdf_st_callObject* call,
                                                     Sdf_st_overlapTransInfo* overlap,
                                                     Sdf_ty_slist* challenges,
                                                     Sdf_ty_slist* credentials,
                                                     Sdf_st_error* err)
{
    // The size check is what lets the loop below advance both lists together without testing
    // credential for null.
    if (!method || !*method || !call || !challenges || !credentials ||
        !challenges->head || credentials->size < challenges->size)
        return fail(err, Sdf_en_invalidParamError);
    // Every challenge must be one this side answers before anything is formed.
    for (Sdf_st_listElement* e = challenges->head; e; e = e->next)
    {
        auto* c = static_cast<const Sdf_st_authenticationParams*>(e->data);
        if (!c || !c->pScheme || !sdf::equalsNoCase(c->pScheme, "Digest"))
            return fail(err, Sdf_en_authSchemeNotSupported);
    }
    std::lock_guard<std::recursive_mutex> guard(call->lock);
    Sdf_st_transaction* txn = overlap ? &overlap->txn : &call->uac;
    if (!sdf::formRequestAgain(call, txn, method, err))
        return Sdf_co_fail;
    SipMessage* m = txn->message;
    Sdf_ty_s8bit* uri = nullptr;
    if (!sip_getAddrSpecAsString(m->requestUri, &uri, err))
        return Sdf_co_fail;
    // Copied and freed at once so that the later returns have nothing to release. This text is
    // both hashed and sent as the uri parameter.
    const std::string requestUri = uri;
    sdf_memfree(uri);
    Sdf_st_listElement* credential = credentials->head;
    for (Sdf_st_listElement* e = challenges->head; e; e = e->next, credential = credential->next)
    {
        auto* c = static_cast<const Sdf_st_authenticationParams*>(e->data);
        auto* who = static_cast<const Sdf_st_uacAuthInfo*>(credential->data);
        std::string value;
        if (!who)
            return fail(err, Sdf_en_invalidParamError);
        // The method is taken from the formed message rather than the argument, so the digest
        // matches what the request carries.
        if (!answer(call, c, who, m->method, requestUri, &value, err))
            return Sdf_co_fail;
        // A proxy's challenge is answered in Proxy-Authorization, any other in Authorization; one
        // request can carry both.
        const en_HeaderType type = c->dHeaderType == SipHdrTypeProxyAuthenticate
                                       ? SipHdrTypeProxyAuthorization
                                       : SipHdrTypeAuthorization;
        SipHeader* h = sdf::newHeader(type, sip_getHeaderName(type), value, err);
        // Cleared before h is tested, so the local copy of the credentials is overwritten on the
        // failure path too.
        explicit_bzero(value.data(), value.size());
        if (!h)
            return Sdf_co_fail;
        m->headers.push_back(h);
    }
    // The bodies the request carried, as the engine put them back.
    if (txn->bodies.head && !sdf_ivk_uaSetAllMsgBody(txn, nullptr, err))
        return Sdf_co_fail;
    return ok(err);
}

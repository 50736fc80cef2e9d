// Init data (profiles) and the random identifiers of new calls.

#include "Internal.h"

using sdf::fail;
using sdf::ok;

namespace
{
// A null text passes, so callers test required values themselves. A CR or LF would end a header
// line early and let the rest of the text pass as a header of its own.
bool initSafeText(const Sdf_ty_s8bit* text)
{
    return !text || std::string_view(text).find_first_of("\r\n") == std::string_view::npos;
}

// Checks everything before it writes, so a false return leaves the party as it was. The address is
// required; name and scheme may be null. A port of 0 is stored as it is, unlike in setHost().
bool fillParty(Sdf_st_initData::Party* party, const Sdf_ty_s8bit* name,
               const Sdf_ty_s8bit* address, Sdf_ty_u16bit port, const Sdf_ty_s8bit* scheme)
{
    if (!address || !*address || !initSafeText(name) || !initSafeText(address) || !initSafeText(scheme))
        return false;
    party->set = true;
    // Keeps a null name apart from an empty one, since both are stored as an empty string.
    party->hasName = name != nullptr;
    party->name = name ? name : "";
    party->address = address;
    party->port = port;
    // A null and an empty scheme both become "sip".
    party->scheme = scheme && *scheme ? scheme : "sip";
    return true;
}

// Gives the caller a new record with its own copies of the texts. A party that was never set is
// reported as Sdf_en_noExistError, and *info is written last, so failures leave it alone.
Sdf_ty_retVal initNameInfoOf(const Sdf_st_initData::Party& party, Sdf_st_nameInfo** info,
                         Sdf_st_error* err)
{
    if (!info)
        return fail(err, Sdf_en_invalidParamError);
    if (!party.set)
        return fail(err, Sdf_en_noExistError);
    Sdf_st_nameInfo* n = nullptr;
    // The call was given err itself, so the failure is passed on without setting another code.
    if (!sdf_ivk_uaInitNameInfo(&n, err))
        return Sdf_co_fail;
    // A null pName tells the caller that no name was given; an empty name arrives as an empty
    // text.
    n->pName = party.hasName ? sdf::newText(party.name) : nullptr;
    n->pAddress = sdf::newText(party.address);
    n->dPort = party.port;
    n->pScheme = sdf::newText(party.scheme);
    *info = n;
    return ok(err);
}

// The counterpart of initNameInfoOf() for hosts, with the same order of checks and the same late
// write of *info. The port has already been defaulted by setHost().
Sdf_ty_retVal transportInfoOf(const Sdf_st_initData::Host& host, Sdf_st_transportInfo** info,
                              Sdf_st_error* err)
{
    if (!info)
        return fail(err, Sdf_en_invalidParamError);
    if (!host.set)
        return fail(err, Sdf_en_noExistError);
    Sdf_st_transportInfo* t = nullptr;
    if (!sdf_ivk_uaInitTransportInfo(&t, err))
        return Sdf_co_fail;
    t->pIp = sdf::newText(host.host);
    t->dPort = host.port;
    *info = t;
    return ok(err);
}

// Shared by the transport, proxy and registrar setters; the member pointer picks the field to
// fill. Nothing is stored until the host has passed as non-empty text without blanks or line
// breaks.
Sdf_ty_retVal setHost(Sdf_st_initData* initData, Sdf_st_initData::Host Sdf_st_initData::*which,
                      const Sdf_ty_s8bit* host, Sdf_ty_u16bit port, Sdf_ty_u16bit defaultPort,
                      Sdf_st_error* err)
{
    if (!initData || !host || !*host || !initSafeText(host) ||
        std::string_view(host).find(' ') != std::string_view::npos)
        return fail(err, Sdf_en_invalidParamError);
    Sdf_st_initData::Host& h = initData->*which;
    h.set = true;
    h.host = host;
    // Port 0 means "not given": with a default of 5060, a call with 0 stores 5060 and a call with
    // 5070 stores 5070.
    h.port = port ? port : defaultPort;
    return ok(err);
}

// Fits the list's untyped free callback to message bodies, so that deleting a list also frees each
// body's entry.
void freeBody(Sdf_ty_pvoid body)
{
    sip_freeSipMsgBody(static_cast<SipMsgBody*>(body));
}
} // namespace

Sdf_st_initData::Sdf_st_initData()
{
    // The free callback has to be set before any body is added, as the destructor relies on it to
    // give the bodies back.
    sdf_listInit(&bodies, freeBody, nullptr);
}

Sdf_st_initData::~Sdf_st_initData()
{
    sdf_listDeleteAll(&bodies, nullptr);
}

Sdf_ty_retVal sdf_ivk_uaInitInitData(Sdf_st_initData** initData, Sdf_st_error* err)
{
    if (!initData)
        return fail(err, Sdf_en_invalidParamError);
    // The nothrow form turns a failed allocation of the object into an error code for the caller.
    auto* d = new (std::nothrow) Sdf_st_initData;
    if (!d)
        return fail(err, Sdf_en_noMemoryError);
    *initData = d;
    return ok(err);
}

// Copies all settings into an existing object. Bodies are cloned, not shared, so later changes to
// a body of the source don't show in the copy. The members are listed one by one and the reference
// count is not among them, so holders of the destination keep their references; a new setting must
// be added to the list by hand.
Sdf_ty_retVal sdf_ivk_uaCloneInitData(Sdf_st_initData* destination, Sdf_st_initData* source,
                                      Sdf_st_error* err)
{
    if (!destination || !source)
        return fail(err, Sdf_en_invalidParamError);
    // Going on would swap each body for a clone and free the ones that others may have got from
    // the list.
    if (destination == source)
        return ok(err);
    // Bodies are collected in a local list first, so that a failed copy can return with the
    // destination still unchanged.
    Sdf_ty_slist bodies{};
    sdf_listInit(&bodies, freeBody, nullptr);
    for (auto* e = source->bodies.head; e; e = e->next)
    {
        SipMsgBody* copy = sdf::cloneBody(static_cast<SipMsgBody*>(e->data));
        if (!copy || !sdf_listAppend(&bodies, copy, nullptr))
        {
            // A copy that wasn't appended doesn't belong to the list yet, so it is freed
            // separately from the bodies collected before it.
            sip_freeSipMsgBody(copy);
            sdf_listDeleteAll(&bodies, nullptr);
            return fail(err, Sdf_en_noMemoryError);
        }
    }
    destination->from = source->from;
    destination->contacts = source->contacts;
    destination->transport = source->transport;
    destination->proxy = source->proxy;
    destination->registrar = source->registrar;
    destination->generator = source->generator;
    destination->hasTag = source->hasTag;
    destination->tag = source->tag;
    destination->headers = source->headers;
    // The old bodies must go before the list head is overwritten, or nothing would lead to them
    // any more.
    sdf_listDeleteAll(&destination->bodies, nullptr);
    // Copying the list structure hands its nodes over to the destination; the local list must not
    // be deleted after this.
    destination->bodies = bodies;
    return ok(err);
}

void sdf_ivk_uaAddRefInitData(Sdf_st_initData* initData)
{
    if (initData)
        initData->addRef();
}

// Drops one reference and deletes the object only when release() reports the last one, so each
// sdf_ivk_uaAddRefInitData() needs a matching call here.
void sdf_ivk_uaFreeInitData(Sdf_st_initData* initData)
{
    if (initData && initData->release())
        delete initData;
}

Sdf_ty_retVal sdf_ivk_uaSetDefaultFrom(Sdf_st_initData* initData, const Sdf_ty_s8bit* name,
                                       const Sdf_ty_s8bit* address, Sdf_ty_u16bit port,
                                       const Sdf_ty_s8bit* scheme, Sdf_st_error* err)
{
    // Filled aside first, so a refused call keeps the previous From.
    Sdf_st_initData::Party party;
    if (!initData || !fillParty(&party, name, address, port, scheme))
        return fail(err, Sdf_en_invalidParamError);
    initData->from = party;
    return ok(err);
}

Sdf_ty_retVal sdf_ivk_uaAddDefaultContact(Sdf_st_initData* initData, const Sdf_ty_s8bit* name,
                                          const Sdf_ty_s8bit* address, Sdf_ty_u16bit port,
                                          const Sdf_ty_s8bit* scheme, Sdf_st_error* err)
{
    Sdf_st_initData::Party party;
    if (!initData || !fillParty(&party, name, address, port, scheme))
        return fail(err, Sdf_en_invalidParamError);
    // Contacts pile up in the order of the calls, which is also their index for the getter. Equal
    // ones are not merged.
    initData->contacts.push_back(party);
    return ok(err);
}

Sdf_ty_retVal sdf_ivk_uaSetDefaultTransport(Sdf_st_initData* initData, const Sdf_ty_s8bit* host,
                                            Sdf_ty_u16bit port, Sdf_st_error* err)
{
    // 5060 is SIP's standard port, used here and in the next two setters when the port is 0.
    return setHost(initData, &Sdf_st_initData::transport, host, port, 5060, err);
}

Sdf_ty_retVal sdf_ivk_uaSetDefaultOutboundProxy(Sdf_st_initData* initData,
                                                const Sdf_ty_s8bit* host, Sdf_ty_u16bit port,
                                                Sdf_st_error* err)
{
    return setHost(initData, &Sdf_st_initData::proxy, host, port, 5060, err);
}

Sdf_ty_retVal sdf_ivk_uaSetDefaultRegistrar(Sdf_st_initData* initData, const Sdf_ty_s8bit* host,
                                            Sdf_ty_u16bit port, Sdf_st_error* err)
{
    return setHost(initData, &Sdf_st_initData::registrar, host, port, 5060, err);
}

// A null generator is accepted and brings back the random Call-IDs of sdf_ivk_uaGenerateCallId().
Sdf_ty_retVal sdf_ivk_uaSetDefaultCallIdGenerator(Sdf_st_initData* initData,
                                                  Sdf_ty_callIdGenerator generator,
                                                  Sdf_st_error* err)
{
    if (!initData)
        return fail(err, Sdf_en_invalidParamError);
    initData->generator = generator;
    return ok(err);
}

Sdf_ty_retVal sdf_ivk_uaSetDefaultTag(Sdf_st_initData* initData, const Sdf_ty_s8bit* tagText,
                                      Sdf_st_error* err)
{
    if (!initData || !tagText)
        return fail(err, Sdf_en_invalidParamError);
    // A tag is a token (RFC 3261 19.3): no separators or blanks.
    for (char c : std::string_view(tagText))
        if (std::string_view(" \t\r\n;,\"<>=:@/?").find(c) != std::string_view::npos)
            return fail(err, Sdf_en_invalidParamError);
    // An empty text passes the loop and counts as a set tag, so the getter then returns "" and not
    // Sdf_en_noExistError.
    initData->hasTag = true;
    initData->tag = tagText;
    return ok(err);
}

// The name may hold no colon or blank, as either would shift where the name ends in the header
// line; an empty value is allowed. With join set, the value is added to the first header of that
// name, in any case: "Allow: INVITE" joined with "allow" and "BYE" becomes "Allow: INVITE, BYE".
// Without join, or when no such header exists, a new entry is made.
Sdf_ty_retVal sdf_ivk_uaAddDefaultHeader(Sdf_st_initData* initData, const Sdf_ty_s8bit* name,
                                         const Sdf_ty_s8bit* value, Sdf_ty_bool join,
                                         Sdf_st_error* err)
{
    if (!initData || !name || !*name || !value || !initSafeText(name) || !initSafeText(value) ||
        std::string_view(name).find_first_of(": \t") != std::string_view::npos)
        return fail(err, Sdf_en_invalidParamError);
    if (join)
        for (auto& [n, v] : initData->headers)
            if (sdf::equalsNoCase(n, name))
            {
                v += ", ";
                v += value;
                return ok(err);
            }
    initData->headers.emplace_back(name, value);
    return ok(err);
}

Sdf_ty_retVal sdf_ivk_uaAddDefaultMsgBody(Sdf_st_initData* initData, SipMsgBody* body,
                                          Sdf_st_error* err)
{
    if (!initData || !body)
        return fail(err, Sdf_en_invalidParamError);
    // The list gets a reference of its own and the caller keeps theirs. The body is shared, not
    // copied, so later changes by the caller show here too.
    body->addRef();
    if (!sdf_listAppend(&initData->bodies, body, err))
    {
        // Gives back the list's reference only. The result can be ignored because the caller still
        // holds one, so this is not the last.
        body->release();
        return Sdf_co_fail;
    }
    return ok(err);
}

Sdf_ty_retVal sdf_ivk_uaGetFromInfoFromInitData(Sdf_st_initData* initData, Sdf_st_nameInfo** info,
                                                Sdf_st_error* err)
{
    if (!initData)
        return fail(err, Sdf_en_invalidParamError);
    return initNameInfoOf(initData->from, info, err);
}

// Gives the upper bound for the index of sdf_ivk_uaGetContactInfoAtIndexFromInitData(); 0 contacts
// is a success, not an error.
Sdf_ty_retVal sdf_ivk_uaGetContactCountFromInitData(Sdf_st_initData* initData,
                                                    Sdf_ty_u32bit* count, Sdf_st_error* err)
{
    if (!initData || !count)
        return fail(err, Sdf_en_invalidParamError);
    *count = static_cast<Sdf_ty_u32bit>(initData->contacts.size());
    return ok(err);
}

Sdf_ty_retVal sdf_ivk_uaGetContactInfoAtIndexFromInitData(Sdf_st_initData* initData,
                                                          Sdf_st_nameInfo** info,
                                                          Sdf_ty_u32bit index, Sdf_st_error* err)
{
    if (!initData)
        return fail(err, Sdf_en_invalidParamError);
    // Valid indexes run from 0 to count - 1; with two contacts, index 2 is reported as not
    // existing.
    if (index >= initData->contacts.size())
        return fail(err, Sdf_en_noExistError);
    return initNameInfoOf(initData->contacts[index], info, err);
}

Sdf_ty_retVal sdf_ivk_uaGetTransportInfoFromInitData(Sdf_st_initData* initData,
                                                     Sdf_st_transportInfo** info,
                                                     Sdf_st_error* err)
{
    if (!initData)
        return fail(err, Sdf_en_invalidParamError);
    return transportInfoOf(initData->transport, info, err);
}

Sdf_ty_retVal sdf_ivk_uaGetOutboundProxyInfoFromInitData(Sdf_st_initData* initData,
                                                         Sdf_st_transportInfo** info,
                                                         Sdf_st_error* err)
{
    if (!initData)
        return fail(err, Sdf_en_invalidParamError);
    return transportInfoOf(initData->proxy, info, err);
}

Sdf_ty_retVal sdf_ivk_uaGetRegistrarInfoFromInitData(Sdf_st_initData* initData,
                                                     Sdf_st_transportInfo** info,
                                                     Sdf_st_error* err)
{
    if (!initData)
        return fail(err, Sdf_en_invalidParamError);
    return transportInfoOf(initData->registrar, info, err);
}

// Hands out the stored text itself, not a copy. The caller must not free it, and it is good only
// until the tag is set again or the init data goes away.
Sdf_ty_retVal sdf_ivk_uaGetTagFromInitData(Sdf_st_initData* initData, const Sdf_ty_s8bit** tagText,
                                           Sdf_st_error* err)
{
    if (!initData || !tagText)
        return fail(err, Sdf_en_invalidParamError);
    if (!initData->hasTag)
        return fail(err, Sdf_en_noExistError);
    *tagText = initData->tag.c_str();
    return ok(err);
}

// Returns the first header whose name matches without regard to case; further ones added without
// join can't be reached this way. The pointer belongs to the init data, and adding or joining a
// header can make it invalid.
Sdf_ty_retVal sdf_ivk_uaGetDefaultHeaderFromInitData(Sdf_st_initData* initData,
                                                     const Sdf_ty_s8bit* name,
                                                     const Sdf_ty_s8bit** value, Sdf_st_error* err)
{
    if (!initData || !name || !value)
        return fail(err, Sdf_en_invalidParamError);
    for (auto& [n, v] : initData->headers)
        if (sdf::equalsNoCase(n, name))
        {
            *value = v.c_str();
            return ok(err);
        }
    return fail(err, Sdf_en_noExistError);
}

// Returns the live list, not a copy: its bodies belong to the init data, and a caller who needs
// one for longer has to take a reference.
Sdf_ty_slist* sdf_ivk_uaGetDefaultMsgBodyListFromInitData(Sdf_st_initData* initData)
{
    return initData ? &initData->bodies : nullptr;
}

// A generator set by the application comes first; otherwise a random id is made, with or without
// init data. Either way the caller owns the text in *callId.
Sdf_ty_retVal sdf_ivk_uaGenerateCallId(Sdf_st_initData* initData, Sdf_ty_s8bit** callId,
                                       Sdf_st_error* err)
{
    if (!callId)
        return fail(err, Sdf_en_invalidParamError);
    if (initData && initData->generator)
    {
        Sdf_ty_s8bit* id = initData->generator(initData);
        // A null or empty id is refused, and the random id is not used in its place. The text is
        // released with sdf_memfree(), so a generator has to allocate it to match.
        if (!id || !*id)
        {
            sdf_memfree(id);
            return fail(err, Sdf_en_invalidParamError);
        }
        *callId = id;
        return ok(err);
    }
    std::string id;
    if (!sdf::randomHex(16, &id))
        return fail(err, Sdf_en_entropyError);
    if (initData && initData->transport.set)
        id += "@" + initData->transport.host;
    *callId = sdf::newText(id);
    return *callId ? ok(err) : fail(err, Sdf_en_noMemoryError);
}

// A default tag serves as a prefix, not as the whole tag: "desk" gives "desk" followed by random
// digits. Calls made from the same init data thus still get different tags.
Sdf_ty_retVal sdf_ivk_uaGenerateTag(Sdf_st_initData* initData, Sdf_ty_s8bit** tag,
                                    Sdf_st_error* err)
{
    if (!tag)
        return fail(err, Sdf_en_invalidParamError);
    std::string random;
    if (!sdf::randomHex(8, &random))
        return fail(err, Sdf_en_entropyError);
    *tag = sdf::newText((initData && initData->hasTag ? initData->tag : std::string()) + random);
    return *tag ? ok(err) : fail(err, Sdf_en_noMemoryError);
}

// Takes no init data, since nothing in a branch depends on the profile. The caller owns the
// returned text.
Sdf_ty_retVal sdf_ivk_uaGenerateBranch(Sdf_ty_s8bit** branch, Sdf_st_error* err)
{
    if (!branch)
        return fail(err, Sdf_en_invalidParamError);
    std::string random;
    // When no random data can be had the call fails, as a branch made of the fixed prefix alone
    // would be the same for each request.
    if (!sdf::randomHex(16, &random))
        return fail(err, Sdf_en_entropyError);
    // RFC 3261 8.1.1.7: the magic cookie marks a branch unique in space and time.
    *branch = sdf::newText("z9hG4bK" + random);
    return *branch ? ok(err) : fail(err, Sdf_en_noMemoryError);
}

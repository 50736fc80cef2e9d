// Call-object keys and their comparison (RFC 3261 12: a dialog is its
// Call-ID with the local and remote tags).

#include "Internal.h"

using sdf::fail;
using sdf::ok;

Sdf_st_callObjectKey::~Sdf_st_callObjectKey()
{
    sip_freeSipHeader(from);
    sip_freeSipHeader(to);
}

namespace
{
// Address part of From/To: scheme and host without case, user and port exactly.
bool sameAddress(SipHeader* a, SipHeader* b)
{
    if (!a || !b || !a->addr || !b->addr || !a->addr->url || !b->addr->url)
        return false;
    const osip_uri_t* x = a->addr->url;
    const osip_uri_t* y = b->addr->url;
    auto text = [](const char* s) { return std::string_view(s ? s : ""); };
    if (!sdf::equalsNoCase(text(x->scheme), text(y->scheme)))
        return false;
    if (x->host || y->host)
        return sdf::equalsNoCase(text(x->host), text(y->host)) &&
               text(x->username) == text(y->username) && text(x->port) == text(y->port);
    return text(x->string) == text(y->string); // a URI other than sip:/sips:
}

// The far end's request in a dialog this side started names the dialog
// the other way round: its From is our To and its To our From (RFC 3261
// 12.2.2 matches by the local and remote tags, whoever started the
// dialog). The starter's tag must be on both sides; the other tag may be
// missing on one, as in the key of the INVITE the dialog grew from (the
// engine's call table keeps that one), like the To tag below.
bool crossedTags(Sdf_st_callObjectKey* a, Sdf_st_callObjectKey* b)
{
    const std::string_view fromA = sdf::tagOf(a->from), toA = sdf::tagOf(a->to);
    const std::string_view fromB = sdf::tagOf(b->from), toB = sdf::tagOf(b->to);
    const auto crossed = [](std::string_view starter, std::string_view starterSeen,
                            std::string_view other, std::string_view otherSeen) {
        return !starter.empty() && starter == starterSeen &&
               (other.empty() || otherSeen.empty() || other == otherSeen);
    };
    return crossed(fromA, toB, toA, fromB) || crossed(fromB, toA, toB, fromA);
}

// Both keys name the parties the same way round: the addresses agree, and
// the tags where both sides have one.
Sdf_ty_callLegMatch sameDirection(Sdf_st_callObjectKey* a, Sdf_st_callObjectKey* b)
{
    if (!sameAddress(a->from, b->from) || !sameAddress(a->to, b->to))
        return Sdf_en_differentCalls;
    const std::string_view fromA = sdf::tagOf(a->from), fromB = sdf::tagOf(b->from);
    if (!fromA.empty() && !fromB.empty() && fromA != fromB)
        return Sdf_en_differentCallLegs;
    const std::string_view toA = sdf::tagOf(a->to), toB = sdf::tagOf(b->to);
    return (toA.empty() || toB.empty() || toA == toB) ? Sdf_en_sameCallLeg : Sdf_en_differentCallLegs;
}
} // namespace

Sdf_ty_retVal sdf_ivk_uaInitCallObjectKey(Sdf_st_callObjectKey** key, Sdf_st_error* err)
{
    if (!key)
        return fail(err, Sdf_en_invalidParamError);
    auto* k = new (std::nothrow) Sdf_st_callObjectKey;
    if (!k)
        return fail(err, Sdf_en_noMemoryError);
    *key = k;
    return ok(err);
}

Sdf_ty_retVal sdf_ivk_uaCloneCallObjectKey(Sdf_st_callObjectKey* destination,
                                           Sdf_st_callObjectKey* source, Sdf_st_error* err)
{
    if (!destination || !source || destination == source)
        return fail(err, Sdf_en_invalidParamError);
    SipHeader* from = source->from ? sdf::cloneHeader(source->from) : nullptr;
    SipHeader* to = source->to ? sdf::cloneHeader(source->to) : nullptr;
    if ((source->from && !from) || (source->to && !to))
    {
        sip_freeSipHeader(from);
        sip_freeSipHeader(to);
        return fail(err, Sdf_en_noMemoryError);
    }
    sip_freeSipHeader(destination->from);
    sip_freeSipHeader(destination->to);
    destination->from = from;
    destination->to = to;
    destination->callId = source->callId;
    destination->hasCallId = source->hasCallId;
    return ok(err);
}

void sdf_ivk_uaFreeCallObjectKey(Sdf_st_callObjectKey** key)
{
    if (!key || !*key)
        return;
    if ((*key)->release())
        delete *key;
    *key = nullptr;
}

void sdf_ivk_uaAddRefCallObjectKey(Sdf_st_callObjectKey* key)
{
    if (key)
        key->addRef();
}

Sdf_ty_retVal sdf_ivk_uaGetCallObjectKeyFromCallObject(Sdf_st_callObject* call,
                                                       Sdf_st_callObjectKey** key,
                                                       Sdf_st_error* err)
{
    if (!call || !key)
        return fail(err, Sdf_en_invalidParamError);
    std::lock_guard<std::recursive_mutex> guard(call->lock);
    Sdf_st_callObjectKey* k = call->common ? call->common->pKey : nullptr;
    if (!k || !k->hasCallId)
        return fail(err, Sdf_en_noExistError);
    k->addRef();
    *key = k;
    return ok(err);
}

const Sdf_ty_s8bit* sdf_ivk_uaGetCallIdFromCallObjectKey(Sdf_st_callObjectKey* key)
{
    return key && key->hasCallId ? key->callId.c_str() : nullptr;
}

SipHeader* sdf_ivk_uaGetFromHeaderFromCallObjectKey(Sdf_st_callObjectKey* key)
{
    return key ? key->from : nullptr;
}

SipHeader* sdf_ivk_uaGetToHeaderFromCallObjectKey(Sdf_st_callObjectKey* key)
{
    return key ? key->to : nullptr;
}

Sdf_ty_retVal sdf_ivk_uaGetDialogTagsFromCallObject(Sdf_st_callObject* call,
                                                    Sdf_ty_s8bit** localTag,
                                                    Sdf_ty_s8bit** remoteTag, Sdf_st_error* err)
{
    if (!call || !localTag || !remoteTag)
        return fail(err, Sdf_en_invalidParamError);
    std::string local, remote;
    {
        std::lock_guard<std::recursive_mutex> guard(call->lock);
        if (call->common)
        {
            local = sdf::localTag(call);
            remote = sdf::remoteTag(call);
        }
    }
    *localTag = sdf::newText(local);
    *remoteTag = sdf::newText(remote);
    if (!*localTag || !*remoteTag)
    {
        sdf_memfree(*localTag);
        sdf_memfree(*remoteTag);
        *localTag = *remoteTag = nullptr;
        return fail(err, Sdf_en_noMemoryError);
    }
    return ok(err);
}

Sdf_ty_retVal sdf_ivk_uaMakeCallObjectKeyFromMessage(Sdf_st_callObjectKey** key,
                                                     SipMessage* message, Sdf_st_error* err)
{
    if (!key || !message)
        return fail(err, Sdf_en_invalidParamError);
    SipHeader* callId = sdf::firstHeader(message, SipHdrTypeCallId);
    SipHeader* from = sdf::firstHeader(message, SipHdrTypeFrom);
    SipHeader* to = sdf::firstHeader(message, SipHdrTypeTo);
    if (!callId || !from || !to)
        return fail(err, Sdf_en_noExistError);
    auto* k = new (std::nothrow) Sdf_st_callObjectKey;
    if (!k)
        return fail(err, Sdf_en_noMemoryError);
    k->callId = callId->value;
    k->hasCallId = true;
    k->from = sdf::cloneHeader(from);
    k->to = sdf::cloneHeader(to);
    if (!k->from || !k->to)
    {
        delete k;
        return fail(err, Sdf_en_noMemoryError);
    }
    *key = k;
    return ok(err);
}

Sdf_ty_retVal sdf_ivk_uaCompareCallObjectKeys(Sdf_st_commonInfo* infoA, Sdf_st_commonInfo* infoB,
                                              SipMessage*, Sdf_ty_callLegMatch* outcome,
                                              Sdf_st_error* err)
{
    if (!infoA || !infoB || !outcome || !infoA->pKey || !infoB->pKey)
        return fail(err, Sdf_en_invalidParamError);
    Sdf_st_callObjectKey* a = infoA->pKey;
    Sdf_st_callObjectKey* b = infoB->pKey;
    if (!a->hasCallId || !b->hasCallId || !a->from || !b->from || !a->to || !b->to)
        return fail(err, Sdf_en_invalidParamError);
    ok(err);
    // Call-IDs compare byte for byte (RFC 3261 20.8).
    if (a->callId != b->callId)
    {
        *outcome = Sdf_en_differentCalls;
        return Sdf_co_success;
    }
    *outcome = sameDirection(a, b);
    if (*outcome != Sdf_en_sameCallLeg && crossedTags(a, b))
        *outcome = Sdf_en_sameCallLeg;
    return Sdf_co_success;
}

// SDP offer and answer of calls (RFC 3264) from the call's profile: the
// profile's default SDP into a formed request, matching an offer against
// it, the session SDP, hold and re-INVITEs with new media.
//
// Matching: every media line of the offer is answered in its place (RFC
// 3264 6). A line matches the profile's first media line of the same media
// type and transport profile (any case); its formats are those of the
// offer line, in the offer's order, that the profile line also lists: a
// static payload (below 96) by number, a dynamic one by its rtpmap encoding
// name and clock rate (the answer then uses the offer's number). The
// answer's line is the profile's with those formats and only the rtpmap and
// fmtp lines of them. A line that matches nothing is answered with port 0
// and the offer's formats; when no line matches, Sdf_en_mediaMatchFailed.

#include "Internal.h"

#include <algorithm>
#include <cstring>

using sdf::fail;
using sdf::ok;

namespace
{
char* offer_dup(std::string_view text)
{
    char* out = static_cast<char*>(osip_malloc(text.size() + 1));
    if (out)
    {
        std::memcpy(out, text.data(), text.size());
        out[text.size()] = '\0';
    }
    return out;
}

std::string text(const char* t)
{
    return t ? t : "";
}

std::vector<std::string> formatsOf(const sdp_media_t* m)
{
    std::vector<std::string> out;
    for (int i = 0; i < osip_list_size(&m->m_payloads); ++i)
        out.push_back(text(static_cast<const char*>(osip_list_get(&m->m_payloads, i))));
    return out;
}

// The payload number at the start of an rtpmap or fmtp value.
std::string payloadOf(const char* value)
{
    const std::string v = text(value);
    return v.substr(0, v.find(' '));
}

// "name/rate" of a payload's rtpmap, lower case; empty without one.
std::string encodingOf(const sdp_media_t* m, const std::string& payload)
{
    for (int i = 0; i < osip_list_size(&m->a_attributes); ++i)
    {
        auto* a = static_cast<const sdp_attribute_t*>(osip_list_get(&m->a_attributes, i));
        if (a->a_att_field && sdf::equalsNoCase(a->a_att_field, "rtpmap") &&
            payloadOf(a->a_att_value) == payload)
        {
            const std::string v = text(a->a_att_value);
            const std::string encoding = v.substr(std::min(v.size(), payload.size() + 1));
            return sdf::lower(encoding.substr(0, encoding.find('/', encoding.find('/') + 1)));
        }
    }
    return {};
}

bool isStatic(const std::string& payload)
{
    uint64_t n = 0;
    return sdf::parseNumber(payload, 127, &n) && n < 96;
}

// A new detached media line of type, port, proto and formats; attributes
// from source where keep says so (with payload numbers renamed).
sdp_media_t* newMedia(const std::string& type, const std::string& port, const std::string& proto,
                      const std::vector<std::string>& formats)
{
    sdp_media_t* m = nullptr;
    if (sdp_media_init(&m) != 0)
        return nullptr;
    m->m_media = offer_dup(type);
    m->m_port = offer_dup(port);
    m->m_proto = offer_dup(proto);
    for (const std::string& f : formats)
        osip_list_add(&m->m_payloads, offer_dup(f), -1);
    return m;
}

void addAttribute(sdp_media_t* m, std::string_view name, const char* value)
{
    sdp_attribute_t* a = nullptr;
    if (sdp_attribute_init(&a) != 0)
        return;
    a->a_att_field = offer_dup(name);
    a->a_att_value = value ? offer_dup(value) : nullptr;
    osip_list_add(&m->a_attributes, a, -1);
}

sdp_media_t* cloneMedia(const sdp_media_t* source)
{
    sdp_media_t* m = newMedia(text(source->m_media), text(source->m_port), text(source->m_proto),
                              formatsOf(source));
    for (int i = 0; m && i < osip_list_size(&source->a_attributes); ++i)
    {
        auto* a = static_cast<const sdp_attribute_t*>(osip_list_get(&source->a_attributes, i));
        addAttribute(m, text(a->a_att_field), a->a_att_value);
    }
    return m;
}

// The first SDP of a body list (counted), or null.
SdpMessage* firstSdp(const Sdf_ty_slist* bodies)
{
    for (Sdf_st_listElement* e = bodies ? bodies->head : nullptr; e; e = e->next)
    {
        SdpMessage* sdp = nullptr;
        if (sip_getSdpFromMsgBody(static_cast<SipMsgBody*>(e->data), &sdp, nullptr))
            return sdp;
    }
    return nullptr;
}

SdpMessage* sdpOfMessage(SipMessage* message)
{
    return message ? firstSdp(&message->bodies) : nullptr;
}

// A copy of sdp as a new counted message; null on failure.
SdpMessage* copyOf(SdpMessage* sdp)
{
    SdpMessage* copy = nullptr;
    return sip_cloneSdpMessage(&copy, sdp, nullptr) ? copy : nullptr;
}

void removeAllMedia(SdpMessage* sdp)
{
    while (!sdp->medias.empty())
        sdp_deleteMediaAtIndex(sdp, 0, nullptr);
}

bool insertMedia(SdpMessage* sdp, sdp_media_t* m)
{
    SdpMedia* wrapped = nullptr;
    // Wrap through the public path: an empty detached line, then filled.
    if (!sip_initSdpMedia(&wrapped, "audio", 0, "RTP/AVP", nullptr))
    {
        sdp_media_free(m);
        return false;
    }
    sdp_media_free(wrapped->media);
    wrapped->media = m;
    for (int i = 0; i < osip_list_size(&m->a_attributes); ++i)
    {
        auto* a = new SdpAttr;
        a->attr = static_cast<sdp_attribute_t*>(osip_list_get(&m->a_attributes, i));
        a->owner = wrapped;
        wrapped->attrs.push_back(a);
    }
    const bool good = sdp_insertMediaAtIndex(sdp, wrapped, static_cast<Sdf_ty_u32bit>(sdp->medias.size()), nullptr);
    sip_freeSdpMedia(wrapped);
    return good;
}

// The origin's version raised by one (RFC 3264 8).
bool raiseVersion(SdpMessage* sdp)
{
    uint64_t version = 0;
    if (!sdp->sdp->o_sess_version || !sdf::parseNumber(sdp->sdp->o_sess_version, UINT64_MAX / 2, &version))
        version = 0;
    osip_free(sdp->sdp->o_sess_version);
    sdp->sdp->o_sess_version = offer_dup(std::to_string(version + 1));
    return sdp->sdp->o_sess_version != nullptr;
}

// A new offer of the call's session continues its origin (RFC 3264 8): the
// session SDP's id, its version + 1 (without a session SDP the offer's own
// version + 1).
bool continueOrigin(Sdf_st_callObject* call, SdpMessage* sdp)
{
    if (call->sessionSdp && call->sessionSdp->sdp->o_sess_id)
    {
        osip_free(sdp->sdp->o_sess_id);
        sdp->sdp->o_sess_id = offer_dup(call->sessionSdp->sdp->o_sess_id);
        osip_free(sdp->sdp->o_sess_version);
        sdp->sdp->o_sess_version = offer_dup(text(call->sessionSdp->sdp->o_sess_version));
    }
    return raiseVersion(sdp);
}

// An attribute line "a=name:value" (or "name:value", "a=flag") split.
bool splitAttribute(std::string_view line, std::string* name, std::string* value, bool* flag)
{
    if (line.find_first_of("\r\n") != std::string_view::npos)
        return false;
    if (line.rfind("a=", 0) == 0)
        line.remove_prefix(2);
    const size_t colon = line.find(':');
    *name = std::string(line.substr(0, colon));
    *flag = colon == std::string_view::npos;
    *value = *flag ? std::string() : std::string(line.substr(colon + 1));
    return !name->empty() && name->find(' ') == std::string::npos;
}

// The SDP body of txn's formed bodies replaced by sdp, and put into its
// message.
Sdf_ty_retVal setSdp(Sdf_st_transaction* txn, SdpMessage* sdp, Sdf_st_error* err)
{
    SipMsgBody* body = nullptr;
    if (!sip_initSdpMsgBody(&body, sdp, err))
        return Sdf_co_fail;
    sdf_listDeleteAll(&txn->bodies, nullptr);
    if (!sdf_listAppend(&txn->bodies, body, err))
    {
        sip_freeSipMsgBody(body);
        return Sdf_co_fail;
    }
    // Only a message this side forms takes the bodies: a received request
    // or response keeps the peer's SDP for the engine to read.
    SipMessage* m = txn->message;
    const bool formed = m && (txn->server ? m != txn->request : m->type == SipMessageRequest);
    return formed ? sdf_ivk_uaSetAllMsgBody(txn, nullptr, err) : ok(err);
}

// A re-INVITE of the call into its client transaction carrying sdp.
Sdf_ty_retVal reinviteWith(Sdf_st_callObject* call, SdpMessage* sdp, Sdf_st_error* err)
{
    if (!sdf::formRequestAgain(call, &call->uac, "INVITE", err))
        return Sdf_co_fail;
    return setSdp(&call->uac, sdp, err);
}
} // namespace

Sdf_ty_retVal sdf_ivk_uaFormSdpMedia(SdpMedia** media, const Sdf_ty_s8bit* type,
                                     Sdf_ty_u16bit port, const Sdf_ty_s8bit* proto,
                                     const Sdf_ty_s8bit* formats, Sdf_ty_slist* attributeLines,
                                     Sdf_st_error* err)
{
    if (!media || !type || !*type || !proto || !*proto || !formats)
        return fail(err, Sdf_en_invalidParamError);
    SdpMedia* m = nullptr;
    if (!sip_initSdpMedia(&m, type, port, proto, err) || !sdp_setFormat(m, formats, err))
    {
        sip_freeSdpMedia(m);
        return Sdf_co_fail;
    }
    for (Sdf_st_listElement* e = attributeLines ? attributeLines->head : nullptr; e; e = e->next)
    {
        std::string name, value;
        bool flag = false;
        SdpAttr* a = nullptr;
        if (!e->data || !splitAttribute(static_cast<const char*>(e->data), &name, &value, &flag) ||
            !sip_initSdpAttr(&a, err) || !sdp_setNameInAttr(a, name.c_str(), err) ||
            !sdp_setValueInAttr(a, flag ? nullptr : value.c_str(), err) ||
            !sdp_insertAttrAtIndex(m, a, static_cast<Sdf_ty_u32bit>(m->attrs.size()), err))
        {
            sip_freeSdpAttr(a);
            sip_freeSdpMedia(m);
            return err && err->errCode != Sdf_en_noUaError ? Sdf_co_fail
                                                           : fail(err, Sdf_en_parserError);
        }
        sip_freeSdpAttr(a);
    }
    *media = m;
    return ok(err);
}

Sdf_ty_retVal sdf_ivk_uaFillDefaultSdpInMsgBodyList(Sdf_st_callObject* call, Sdf_ty_slist* bodies,
                                                    Sdf_st_error* err)
{
    if (!call || !bodies)
        return fail(err, Sdf_en_invalidParamError);
    std::lock_guard<std::recursive_mutex> guard(call->lock);
    SdpMessage* profile = call->initData ? firstSdp(&call->initData->bodies) : nullptr;
    if (!profile)
        return fail(err, Sdf_en_noExistError);
    SdpMessage* copy = copyOf(profile);
    sip_freeSdpMessage(profile);
    // In a session the default SDP is a new offer of it: it continues the
    // session's origin and becomes the session SDP.
    const bool continued = copy && call->sessionSdp;
    SipMsgBody* body = nullptr;
    const bool good = copy && (!continued || continueOrigin(call, copy)) &&
                      sip_initSdpMsgBody(&body, copy, err) && sdf_listAppend(bodies, body, err);
    if (!good)
    {
        sip_freeSdpMessage(copy);
        sip_freeSipMsgBody(body);
        return err && err->errCode != Sdf_en_noUaError ? Sdf_co_fail : fail(err, Sdf_en_noMemoryError);
    }
    if (continued)
    {
        sip_freeSdpMessage(call->sessionSdp);
        call->sessionSdp = copy;
    }
    else
        sip_freeSdpMessage(copy);
    return ok(err);
}

Sdf_ty_retVal sdf_ivk_uaMatchMedia(Sdf_st_callObject* call, SipMessage* offer,
                                   Sdf_ty_slist* matchedMedia, SdpMessage** answer,
                                   Sdf_st_error* err)
{
    if (!call || !offer || !matchedMedia || !answer)
        return fail(err, Sdf_en_invalidParamError);
    *answer = nullptr;
    std::lock_guard<std::recursive_mutex> guard(call->lock);
    SdpMessage* offered = sdpOfMessage(offer);
    SdpMessage* profile = call->initData ? firstSdp(&call->initData->bodies) : nullptr;
    if (!offered || !profile)
    {
        sip_freeSdpMessage(offered);
        sip_freeSdpMessage(profile);
        return fail(err, Sdf_en_noExistError);
    }
    SdpMessage* result = copyOf(profile);
    if (!result)
    {
        sip_freeSdpMessage(offered);
        sip_freeSdpMessage(profile);
        return fail(err, Sdf_en_noMemoryError);
    }
    removeAllMedia(result);
    bool matchedAny = false, good = true;
    std::vector<sdp_media_t*> matched;
    for (SdpMedia* line : offered->medias)
    {
        const sdp_media_t* o = line->media;
        const sdp_media_t* p = nullptr;
        for (SdpMedia* own : profile->medias)
            if (sdf::equalsNoCase(text(own->media->m_media), text(o->m_media)) &&
                sdf::equalsNoCase(text(own->media->m_proto), text(o->m_proto)))
            {
                p = own->media;
                break;
            }
        // Common formats in the offer's order; the profile's number of each.
        std::vector<std::pair<std::string, std::string>> common; // offer's, profile's
        const std::vector<std::string> ownFormats = p ? formatsOf(p) : std::vector<std::string>();
        const bool active = text(o->m_port) != "0";
        for (const std::string& f : active ? formatsOf(o) : std::vector<std::string>())
        {
            if (isStatic(f))
            {
                if (std::find(ownFormats.begin(), ownFormats.end(), f) != ownFormats.end())
                    common.emplace_back(f, f);
                continue;
            }
            const std::string encoding = encodingOf(o, f);
            for (const std::string& g : ownFormats)
                if (!isStatic(g) && !encoding.empty() && encodingOf(p, g) == encoding)
                {
                    common.emplace_back(f, g);
                    break;
                }
        }
        sdp_media_t* m = nullptr;
        if (common.empty())
            m = newMedia(text(o->m_media), "0", text(o->m_proto), formatsOf(o));
        else
        {
            std::vector<std::string> numbers;
            for (const auto& c : common)
                numbers.push_back(c.first);
            m = newMedia(text(p->m_media), text(p->m_port), text(p->m_proto), numbers);
            for (int i = 0; m && i < osip_list_size(&p->a_attributes); ++i)
            {
                auto* a = static_cast<const sdp_attribute_t*>(osip_list_get(&p->a_attributes, i));
                const std::string name = text(a->a_att_field);
                if (sdf::equalsNoCase(name, "rtpmap") || sdf::equalsNoCase(name, "fmtp"))
                {
                    const std::string payload = payloadOf(a->a_att_value);
                    auto it = std::find_if(common.begin(), common.end(),
                                           [&](const auto& c) { return c.second == payload; });
                    if (it == common.end())
                        continue;
                    const std::string value =
                        it->first + text(a->a_att_value).substr(payload.size());
                    addAttribute(m, name, value.c_str());
                }
                else
                    addAttribute(m, name, a->a_att_value);
            }
            matchedAny = true;
            if (sdp_media_t* entry = m ? cloneMedia(m) : nullptr)
                matched.push_back(entry);
        }
        good = good && m && insertMedia(result, m);
    }
    sip_freeSdpMessage(offered);
    sip_freeSdpMessage(profile);
    if (!good || !matchedAny)
    {
        for (sdp_media_t* m : matched)
            sdp_media_free(m);
        sip_freeSdpMessage(result);
        return fail(err, good ? Sdf_en_mediaMatchFailed : Sdf_en_noMemoryError);
    }
    // The matched lines as detached media of their own.
    for (sdp_media_t* m : matched)
    {
        SdpMessage* holder = nullptr;
        SdpMedia* media = nullptr;
        if (sip_initSdpMessage(&holder, nullptr) && insertMedia(holder, m) &&
            sdp_getMediaAtIndex(holder, &media, 0, nullptr))
        {
            sdp_deleteMediaAtIndex(holder, 0, nullptr); // detached: media keeps it
            if (!sdf_listAppend(matchedMedia, media, nullptr))
                sip_freeSdpMedia(media);
        }
        sip_freeSdpMessage(holder);
    }
    *answer = result;
    return ok(err);
}

Sdf_ty_retVal sdf_ivk_uaStoreSdpBodyAsSessionSdp(Sdf_st_callObject* call, SdpMessage* sdp,
                                                 Sdf_st_error* err)
{
    if (!call || !sdp)
        return fail(err, Sdf_en_invalidParamError);
    std::lock_guard<std::recursive_mutex> guard(call->lock);
    sip_addRefSdpMessage(sdp);
    sip_freeSdpMessage(call->sessionSdp);
    call->sessionSdp = sdp;
    return ok(err);
}

Sdf_ty_retVal sdf_ivk_uaSetSdpInTransaction(Sdf_st_transaction* transaction, SdpMessage* sdp,
                                            Sdf_st_error* err)
{
    if (!transaction || !sdp)
        return fail(err, Sdf_en_invalidParamError);
    if (!transaction->owner)
        return setSdp(transaction, sdp, err);
    std::lock_guard<std::recursive_mutex> guard(transaction->owner->lock);
    return setSdp(transaction, sdp, err);
}

Sdf_ty_retVal sdf_ivk_uaMuteCall(Sdf_st_callObject* call, Sdf_ty_slist* codecs, Sdf_st_error* err)
{
    if (!call)
        return fail(err, Sdf_en_invalidParamError);
    std::lock_guard<std::recursive_mutex> guard(call->lock);
    if (!call->sessionSdp)
        return fail(err, Sdf_en_noExistError);
    SdpMessage* sdp = copyOf(call->sessionSdp);
    if (!sdp || !raiseVersion(sdp))
    {
        sip_freeSdpMessage(sdp);
        return fail(err, Sdf_en_noMemoryError);
    }
    if (codecs && codecs->head && !sdp->medias.empty())
    {
        std::string formats;
        for (Sdf_st_listElement* e = codecs->head; e; e = e->next)
            formats += (formats.empty() ? "" : " ") + text(static_cast<const char*>(e->data));
        if (!sdp_setFormat(sdp->medias[0], formats.c_str(), err))
        {
            sip_freeSdpMessage(sdp);
            return Sdf_co_fail;
        }
    }
    // The raised version is the session's from now on.
    const Sdf_ty_retVal result = reinviteWith(call, sdp, err);
    if (result)
    {
        sip_freeSdpMessage(call->sessionSdp);
        call->sessionSdp = sdp;
    }
    else
        sip_freeSdpMessage(sdp);
    return result;
}

Sdf_ty_retVal sdf_ivk_uaReinvite(Sdf_st_callObject* call, Sdf_st_mediaParams* params,
                                 Sdf_st_error* err)
{
    if (!call)
        return fail(err, Sdf_en_invalidParamError);
    std::lock_guard<std::recursive_mutex> guard(call->lock);
    if (!params)
    {
        if (!call->sessionSdp)
            return fail(err, Sdf_en_noExistError);
        return reinviteWith(call, call->sessionSdp, err);
    }
    SdpMessage* profile = call->initData ? firstSdp(&call->initData->bodies) : nullptr;
    SdpMessage* sdp = profile ? copyOf(profile) : nullptr;
    sip_freeSdpMessage(profile);
    if (!sdp || sdp->medias.empty())
    {
        sip_freeSdpMessage(sdp);
        return fail(err, Sdf_en_noExistError);
    }
    SdpMedia* line = sdp->medias[0];
    bool good = continueOrigin(call, sdp) && sdp_setPort(line, params->dPort, err) &&
                (!params->pTransportProfile || sdp_setProto(line, params->pTransportProfile, err));
    while (good && !line->attrs.empty())
        good = sdp_deleteAttrAtIndex(line, 0, err);
    for (Sdf_st_listElement* e = params->slAttributeLines.head; good && e; e = e->next)
    {
        std::string name, value;
        bool flag = false;
        SdpAttr* a = nullptr;
        good = e->data && splitAttribute(static_cast<const char*>(e->data), &name, &value, &flag) &&
               sip_initSdpAttr(&a, err) && sdp_setNameInAttr(a, name.c_str(), err) &&
               sdp_setValueInAttr(a, flag ? nullptr : value.c_str(), err) &&
               sdp_insertAttrAtIndex(line, a, static_cast<Sdf_ty_u32bit>(line->attrs.size()), err);
        sip_freeSdpAttr(a);
    }
    if (!good)
    {
        sip_freeSdpMessage(sdp);
        return err && err->errCode != Sdf_en_noUaError ? Sdf_co_fail : fail(err, Sdf_en_parserError);
    }
    // Like a hold, the offer is the session's from now on.
    const Sdf_ty_retVal result = reinviteWith(call, sdp, err);
    if (result)
    {
        sip_freeSdpMessage(call->sessionSdp);
        call->sessionSdp = sdp;
    }
    else
        sip_freeSdpMessage(sdp);
    return result;
}

#include "Internal.h"

using sdf::fail;
using sdf::ok;

SipMsgBody::~SipMsgBody()
{
    sip_freeSdpMessage(sdp);
}

bool SipMsgBody::currentBytes(std::string* out)
{
    if (type != SipSdpBody || !sdp)
    {
        *out = bytes;
        return true;
    }
    std::string now;
    if (!sdf::writeSdp(sdp, &now))
    {
        // osipparser2 cannot write it (a field it needs is missing): what
        // was received goes out unchanged.
        *out = bytes;
        return !bytes.empty();
    }
    *out = (!bytes.empty() && now == sdpAsParsed) ? bytes : now;
    return true;
}

namespace sdf
{
SipMsgBody* cloneBody(SipMsgBody* body)
{
    auto* copy = new (std::nothrow) SipMsgBody;
    if (!copy)
        return nullptr;
    copy->type = body->type;
    copy->contentType = body->contentType;
    copy->hasContentType = body->hasContentType;
    copy->bytes = body->bytes;
    copy->sdpAsParsed = body->sdpAsParsed;
    if (body->sdp && !sip_cloneSdpMessage(&copy->sdp, body->sdp, nullptr))
    {
        delete copy;
        return nullptr;
    }
    return copy;
}
} // namespace sdf

Sdf_ty_retVal sip_getMsgBodyList(SipMessage* message, SipList** list, Sdf_st_error* err)
{
    if (!message || !list)
        return fail(err, Sdf_en_invalidParamError);
    *list = &message->bodies;
    return ok(err);
}

Sdf_ty_retVal sip_getMsgBodyCount(SipMessage* message, Sdf_ty_u32bit* count, Sdf_st_error* err)
{
    if (!message || !count)
        return fail(err, Sdf_en_invalidParamError);
    *count = message->bodies.size;
    return ok(err);
}

Sdf_ty_retVal sip_getMsgBodyAtIndex(SipMessage* message, SipMsgBody** body, Sdf_ty_u32bit index,
                                    Sdf_st_error* err)
{
    if (!message || !body)
        return fail(err, Sdf_en_invalidParamError);
    Sdf_ty_pvoid element = nullptr;
    if (!sdf_listGetAt(&message->bodies, index, &element, err))
        return Sdf_co_fail;
    auto* b = static_cast<SipMsgBody*>(element);
    b->addRef();
    *body = b;
    return ok(err);
}

Sdf_ty_retVal sip_insertMsgBody(SipMessage* message, SipMsgBody* body, Sdf_st_error* err)
{
    if (!message || !body)
        return fail(err, Sdf_en_invalidParamError);
    if (message->bodies.size >= 1)
        return fail(err, Sdf_en_notSupportedError);
    body->addRef();
    if (!sdf_listAppend(&message->bodies, body, err))
    {
        body->release();
        return Sdf_co_fail;
    }
    return ok(err);
}

Sdf_ty_retVal sip_deleteAllMsgBody(SipMessage* message, Sdf_st_error* err)
{
    if (!message)
        return fail(err, Sdf_en_invalidParamError);
    return sdf_listDeleteAll(&message->bodies, err);
}

Sdf_ty_retVal sdf_ivk_uaCreateMessageBodyFromBuffer(SipMsgBody** body,
                                                    const Sdf_ty_s8bit* contentType,
                                                    const Sdf_ty_s8bit* buffer,
                                                    Sdf_ty_u32bit length, Sdf_st_error* err)
{
    if (!body || (!buffer && length > 0))
        return fail(err, Sdf_en_invalidParamError);
    if (contentType && std::string_view(contentType).find_first_of("\r\n") != std::string_view::npos)
        return fail(err, Sdf_en_invalidParamError);
    auto* b = new (std::nothrow) SipMsgBody;
    if (!b)
        return fail(err, Sdf_en_noMemoryError);
    if (length > 0)
        b->bytes.assign(buffer, length);
    if (contentType)
    {
        b->hasContentType = true;
        b->contentType = contentType;
        const std::string_view ct(contentType);
        if (sdf::lower(sdf::trim(ct.substr(0, ct.find(';')))) == "application/sdp")
        {
            b->sdp = sdf::parseSdp(b->bytes);
            if (!b->sdp)
            {
                delete b;
                return fail(err, Sdf_en_parserError);
            }
            b->type = SipSdpBody;
            sdf::writeSdp(b->sdp, &b->sdpAsParsed);
        }
    }
    *body = b;
    return ok(err);
}

Sdf_ty_retVal sip_initSdpMsgBody(SipMsgBody** body, SdpMessage* sdp, Sdf_st_error* err)
{
    if (!body || !sdp)
        return fail(err, Sdf_en_invalidParamError);
    auto* b = new (std::nothrow) SipMsgBody;
    if (!b)
        return fail(err, Sdf_en_noMemoryError);
    b->type = SipSdpBody;
    b->hasContentType = true;
    b->contentType = "application/sdp";
    sip_addRefSdpMessage(sdp);
    b->sdp = sdp;
    *body = b;
    return ok(err);
}

Sdf_ty_retVal sip_cloneSipMsgBody(SipMsgBody** copy, SipMsgBody* body, Sdf_st_error* err)
{
    if (!copy || !body)
        return fail(err, Sdf_en_invalidParamError);
    SipMsgBody* c = sdf::cloneBody(body);
    if (!c)
        return fail(err, Sdf_en_noMemoryError);
    *copy = c;
    return ok(err);
}

void sip_addRefSipMsgBody(SipMsgBody* body)
{
    if (body)
        body->addRef();
}

void sip_freeSipMsgBody(SipMsgBody* body)
{
    if (body && body->release())
        delete body;
}

Sdf_ty_retVal sip_getTypeFromMsgBody(SipMsgBody* body, en_SipMsgBodyType* type, Sdf_st_error* err)
{
    if (!body || !type)
        return fail(err, Sdf_en_invalidParamError);
    *type = body->type;
    return ok(err);
}

Sdf_ty_retVal sip_getContentTypeFromMsgBody(SipMsgBody* body, const Sdf_ty_s8bit** contentType,
                                            Sdf_st_error* err)
{
    if (!body || !contentType)
        return fail(err, Sdf_en_invalidParamError);
    if (!body->hasContentType)
        return fail(err, Sdf_en_noExistError);
    *contentType = body->contentType.c_str();
    return ok(err);
}

Sdf_ty_retVal sip_getBufferFromMsgBody(SipMsgBody* body, const Sdf_ty_s8bit** bytes,
                                       Sdf_ty_u32bit* length, Sdf_st_error* err)
{
    if (!body || !bytes || !length)
        return fail(err, Sdf_en_invalidParamError);
    if (!body->currentBytes(&body->written))
        return fail(err, Sdf_en_noMemoryError);
    *bytes = body->written.data();
    *length = static_cast<Sdf_ty_u32bit>(body->written.size());
    return ok(err);
}

Sdf_ty_retVal sip_getSdpFromMsgBody(SipMsgBody* body, SdpMessage** sdp, Sdf_st_error* err)
{
    if (!body || !sdp)
        return fail(err, Sdf_en_invalidParamError);
    if (body->type != SipSdpBody || !body->sdp)
        return fail(err, Sdf_en_noExistError);
    sip_addRefSdpMessage(body->sdp);
    *sdp = body->sdp;
    return ok(err);
}

Sdf_ty_bool sdf_ivk_uaIsSdpBodyPresent(SipMessage* message, Sdf_st_error* err)
{
    if (!message)
    {
        fail(err, Sdf_en_invalidParamError);
        return Sdf_co_false;
    }
    ok(err);
    for (auto* e = message->bodies.head; e; e = e->next)
        if (static_cast<SipMsgBody*>(e->data)->type == SipSdpBody)
            return Sdf_co_true;
    return Sdf_co_false;
}

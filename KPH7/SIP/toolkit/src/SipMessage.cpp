// SIP messages: start lines and headers by type.

#include "Internal.h"

using sdf::fail;
using sdf::ok;

SipMessage::SipMessage()
{
    sdf_listInit(&bodies, [](Sdf_ty_pvoid b) { sip_freeSipMsgBody(static_cast<SipMsgBody*>(b)); },
                 nullptr);
}

SipMessage::~SipMessage()
{
    for (SipHeader* h : headers)
        sip_freeSipHeader(h);
    sip_freeSipAddrSpec(requestUri);
    sdf_listDeleteAll(&bodies, nullptr);
}

SipReqLine::~SipReqLine()
{
    sip_freeSipAddrSpec(uri);
}

namespace sdf
{

SipHeader* firstHeader(SipMessage* message, en_HeaderType selector)
{
    for (SipHeader* h : message->headers)
        if (typeMatches(selector, h->type))
            return h;
    return nullptr;
}

size_t countHeaders(SipMessage* message, en_HeaderType selector)
{
    size_t n = 0;
    for (SipHeader* h : message->headers)
        if (typeMatches(selector, h->type))
            ++n;
    return n;
}

} // namespace sdf

namespace
{
// Position in message->headers of the index-th header matching selector.
long positionOf(SipMessage* message, en_HeaderType selector, Sdf_ty_u32bit index)
{
    Sdf_ty_u32bit n = 0;
    for (size_t i = 0; i < message->headers.size(); ++i)
        if (sdf::typeMatches(selector, message->headers[i]->type) && n++ == index)
            return static_cast<long>(i);
    return -1;
}

// Where a new header of type goes: before the index-th of its type, after the
// last of them for index = count, at the end when there are none.
Sdf_ty_retVal insertAt(SipMessage* message, SipHeader* header, Sdf_ty_u32bit index,
                       Sdf_st_error* err)
{
    en_HeaderType selector = header->type;
    if (selector == SipHdrTypeContactNormal || selector == SipHdrTypeContactWildCard)
        selector = SipHdrTypeContactAny;
    const size_t count = sdf::countHeaders(message, selector);
    if (header->type == SipHdrTypeUnknown)
    {
        // Extension headers are counted by name.
        size_t n = 0;
        long last = -1, at = -1;
        for (size_t i = 0; i < message->headers.size(); ++i)
        {
            SipHeader* h = message->headers[i];
            if (h->type == SipHdrTypeUnknown && sdf::equalsNoCase(h->name, header->name))
            {
                if (n == index)
                    at = static_cast<long>(i);
                last = static_cast<long>(i);
                ++n;
            }
        }
        if (index > n)
            return fail(err, Sdf_en_invalidParamError);
        size_t pos = at >= 0 ? static_cast<size_t>(at)
                             : (last >= 0 ? static_cast<size_t>(last) + 1 : message->headers.size());
        message->headers.insert(message->headers.begin() + static_cast<long>(pos), header);
        return ok(err);
    }
    if (index > count)
        return fail(err, Sdf_en_invalidParamError);
    size_t pos = message->headers.size();
    if (index < count)
        pos = static_cast<size_t>(positionOf(message, selector, index));
    else if (count > 0)
        pos = static_cast<size_t>(positionOf(message, selector, static_cast<Sdf_ty_u32bit>(count - 1))) + 1;
    message->headers.insert(message->headers.begin() + static_cast<long>(pos), header);
    return ok(err);
}
} // namespace

Sdf_ty_retVal sip_initSipMessage(SipMessage** message, en_SipMessageType type, Sdf_st_error* err)
{
    if (!message)
        return fail(err, Sdf_en_invalidParamError);
    auto* m = new (std::nothrow) SipMessage;
    if (!m)
        return fail(err, Sdf_en_noMemoryError);
    m->type = type;
    *message = m;
    return ok(err);
}

Sdf_ty_retVal sip_cloneSipMessage(SipMessage** copy, SipMessage* message, Sdf_st_error* err)
{
    if (!copy || !message)
        return fail(err, Sdf_en_invalidParamError);
    auto* m = new (std::nothrow) SipMessage;
    if (!m)
        return fail(err, Sdf_en_noMemoryError);
    m->type = message->type;
    m->method = message->method;
    if (message->requestUri)
    {
        message->requestUri->addRef();
        m->requestUri = message->requestUri; // addr-specs do not change
    }
    m->code = message->code;
    m->reason = message->reason;
    for (SipHeader* h : message->headers)
    {
        SipHeader* c = sdf::cloneHeader(h);
        if (!c)
        {
            delete m;
            return fail(err, Sdf_en_noMemoryError);
        }
        m->headers.push_back(c);
    }
    for (auto* e = message->bodies.head; e; e = e->next)
    {
        SipMsgBody* b = sdf::cloneBody(static_cast<SipMsgBody*>(e->data));
        if (!b || !sdf_listAppend(&m->bodies, b, nullptr))
        {
            sip_freeSipMsgBody(b);
            delete m;
            return fail(err, Sdf_en_noMemoryError);
        }
    }
    *copy = m;
    return ok(err);
}

void sip_addRefSipMessage(SipMessage* message)
{
    if (message)
        message->addRef();
}

void sip_freeSipMessage(SipMessage* message)
{
    if (message && message->release())
        delete message;
}

Sdf_ty_retVal sip_getMessageType(SipMessage* message, en_SipMessageType* type, Sdf_st_error* err)
{
    if (!message || !type)
        return fail(err, Sdf_en_invalidParamError);
    *type = message->type;
    return ok(err);
}

Sdf_ty_retVal sdf_ivk_uaGetMethodFromSipMessage(SipMessage* message, const Sdf_ty_s8bit** method,
                                                Sdf_st_error* err)
{
    if (!message || !method)
        return fail(err, Sdf_en_invalidParamError);
    if (message->type == SipMessageRequest)
    {
        if (message->method.empty())
            return fail(err, Sdf_en_noExistError);
        *method = message->method.c_str();
        return ok(err);
    }
    SipHeader* cseq = sdf::firstHeader(message, SipHdrTypeCseq);
    if (!cseq || !cseq->cseq)
        return fail(err, Sdf_en_noExistError);
    *method = cseq->cseq->method;
    return ok(err);
}

Sdf_ty_retVal sdf_ivk_uaGetRespCodeFromSipMessage(SipMessage* message, Sdf_ty_u16bit* code,
                                                  Sdf_st_error* err)
{
    if (!message || !code || message->type != SipMessageResponse)
        return fail(err, Sdf_en_invalidParamError);
    *code = message->code;
    return ok(err);
}

Sdf_ty_retVal sip_getStatusLineFromSipRespMsg(SipMessage* message, SipStatusLine** line,
                                              Sdf_st_error* err)
{
    if (!message || !line || message->type != SipMessageResponse)
        return fail(err, Sdf_en_invalidParamError);
    auto* l = new (std::nothrow) SipStatusLine;
    if (!l)
        return fail(err, Sdf_en_noMemoryError);
    l->code = message->code;
    l->reason = message->reason;
    *line = l;
    return ok(err);
}

Sdf_ty_retVal sip_getStatusCodeNumFromStatusLine(SipStatusLine* line, Sdf_ty_u16bit* code,
                                                 Sdf_st_error* err)
{
    if (!line || !code)
        return fail(err, Sdf_en_invalidParamError);
    *code = line->code;
    return ok(err);
}

Sdf_ty_retVal sip_getReasonFromStatusLine(SipStatusLine* line, const Sdf_ty_s8bit** reason,
                                          Sdf_st_error* err)
{
    if (!line || !reason)
        return fail(err, Sdf_en_invalidParamError);
    *reason = line->reason.c_str();
    return ok(err);
}

void sip_freeSipStatusLine(SipStatusLine* line)
{
    if (line && line->release())
        delete line;
}

Sdf_ty_retVal sip_getStatusLineAsString(SipMessage* message, Sdf_ty_s8bit** text,
                                        Sdf_st_error* err)
{
    if (!message || !text || message->type != SipMessageResponse)
        return fail(err, Sdf_en_invalidParamError);
    *text = sdf::newText("SIP/2.0 " + std::to_string(message->code) + " " + message->reason);
    return *text ? ok(err) : fail(err, Sdf_en_noMemoryError);
}

Sdf_ty_retVal sip_setStatusLineInSipRespMsg(SipMessage* message, Sdf_ty_u16bit code,
                                            const Sdf_ty_s8bit* reason, Sdf_st_error* err)
{
    if (!message || message->type != SipMessageResponse || code < 100 || code > 699 || !reason ||
        std::string_view(reason).find_first_of("\r\n") != std::string_view::npos)
        return fail(err, Sdf_en_invalidParamError);
    message->code = code;
    message->reason = reason;
    return ok(err);
}

Sdf_ty_retVal sip_getReqLineFromSipReqMsg(SipMessage* message, SipReqLine** line,
                                          Sdf_st_error* err)
{
    if (!message || !line || message->type != SipMessageRequest || !message->requestUri)
        return fail(err, Sdf_en_invalidParamError);
    auto* l = new (std::nothrow) SipReqLine;
    if (!l)
        return fail(err, Sdf_en_noMemoryError);
    l->method = message->method;
    message->requestUri->addRef();
    l->uri = message->requestUri;
    *line = l;
    return ok(err);
}

Sdf_ty_retVal sip_getMethodFromReqLine(SipReqLine* line, const Sdf_ty_s8bit** method,
                                       Sdf_st_error* err)
{
    if (!line || !method)
        return fail(err, Sdf_en_invalidParamError);
    *method = line->method.c_str();
    return ok(err);
}

Sdf_ty_retVal sip_getAddrSpecFromReqLine(SipReqLine* line, SipAddrSpec** addrSpec,
                                         Sdf_st_error* err)
{
    if (!line || !addrSpec || !line->uri)
        return fail(err, Sdf_en_invalidParamError);
    line->uri->addRef();
    *addrSpec = line->uri;
    return ok(err);
}

void sip_freeSipReqLine(SipReqLine* line)
{
    if (line && line->release())
        delete line;
}

Sdf_ty_retVal sip_setReqLineInSipReqMsg(SipMessage* message, const Sdf_ty_s8bit* method,
                                        SipAddrSpec* requestUri, Sdf_st_error* err)
{
    if (!message || message->type != SipMessageRequest || !method || !requestUri ||
        !*method || std::string_view(method).find_first_of(" \t\r\n") != std::string_view::npos)
        return fail(err, Sdf_en_invalidParamError);
    requestUri->addRef();
    sip_freeSipAddrSpec(message->requestUri);
    message->requestUri = requestUri;
    message->method = method;
    return ok(err);
}

Sdf_ty_retVal sip_getHeaderCount(SipMessage* message, en_HeaderType type, Sdf_ty_u32bit* count,
                                 Sdf_st_error* err)
{
    if (!message || !count)
        return fail(err, Sdf_en_invalidParamError);
    *count = static_cast<Sdf_ty_u32bit>(sdf::countHeaders(message, type));
    return ok(err);
}

Sdf_ty_retVal sip_getHeaderAtIndex(SipMessage* message, en_HeaderType type, SipHeader** header,
                                   Sdf_ty_u32bit index, Sdf_st_error* err)
{
    if (!message || !header)
        return fail(err, Sdf_en_invalidParamError);
    const long pos = positionOf(message, type, index);
    if (pos < 0)
        return fail(err, Sdf_en_noExistError);
    SipHeader* h = message->headers[static_cast<size_t>(pos)];
    h->addRef();
    *header = h;
    return ok(err);
}

Sdf_ty_retVal sip_getHeader(SipMessage* message, en_HeaderType type, SipHeader** header,
                            Sdf_st_error* err)
{
    return sip_getHeaderAtIndex(message, type, header, 0, err);
}

Sdf_ty_retVal sip_setHeaderFromStringAtIndex(SipMessage* message, en_HeaderType type,
                                             const Sdf_ty_s8bit* line, Sdf_ty_u32bit index,
                                             Sdf_st_error* err)
{
    if (!message || !line)
        return fail(err, Sdf_en_invalidParamError);
    std::string_view text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    if (text.find_first_of("\r\n") != std::string_view::npos)
        return fail(err, Sdf_en_parserError);
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos)
        return fail(err, Sdf_en_parserError);
    const std::string_view name = sdf::trim(text.substr(0, colon));
    if (name.empty() || name.find_first_of(" \t") != std::string_view::npos)
        return fail(err, Sdf_en_parserError);
    const en_HeaderType actual = sdf::typeOfName(name);
    if (type != SipHdrTypeUnknown && !sdf::typeMatches(type, actual) &&
        !(type == SipHdrTypeContactNormal && actual == SipHdrTypeContactNormal))
        return fail(err, Sdf_en_invalidParamError);
    const char* full = sip_getHeaderName(actual);
    SipHeader* h = sdf::newHeader(actual, full ? std::string_view(full) : name,
                                  text.substr(colon + 1), err);
    if (!h)
        return Sdf_co_fail;
    if (!insertAt(message, h, index, err))
    {
        sip_freeSipHeader(h);
        return Sdf_co_fail;
    }
    return ok(err);
}

Sdf_ty_retVal sip_insertHeaderAtIndex(SipMessage* message, SipHeader* header, Sdf_ty_u32bit index,
                                      Sdf_st_error* err)
{
    if (!message || !header || header->name.empty())
        return fail(err, Sdf_en_invalidParamError);
    header->addRef();
    if (!insertAt(message, header, index, err))
    {
        header->release();
        return Sdf_co_fail;
    }
    return ok(err);
}

Sdf_ty_retVal sip_deleteHeaderAtIndex(SipMessage* message, en_HeaderType type, Sdf_ty_u32bit index,
                                      Sdf_st_error* err)
{
    if (!message)
        return fail(err, Sdf_en_invalidParamError);
    const long pos = positionOf(message, type, index);
    if (pos < 0)
        return fail(err, Sdf_en_noExistError);
    sip_freeSipHeader(message->headers[static_cast<size_t>(pos)]);
    message->headers.erase(message->headers.begin() + pos);
    return ok(err);
}

Sdf_ty_retVal sip_deleteAllHeaderType(SipMessage* message, en_HeaderType type, Sdf_st_error* err)
{
    if (!message)
        return fail(err, Sdf_en_invalidParamError);
    std::vector<SipHeader*> kept;
    for (SipHeader* h : message->headers)
        if (sdf::typeMatches(type, h->type))
            sip_freeSipHeader(h);
        else
            kept.push_back(h);
    message->headers.swap(kept);
    return ok(err);
}

// Header types and names, parsing header values, addr-specs and URLs.

#include "Internal.h"

#include <cstring>

using sdf::fail;
using sdf::ok;

namespace
{
struct HeaderName
{
    en_HeaderType type;
    const char* full;
    char compact; // RFC 3261 7.3.3 and the event/refer extensions; 0 when none
};

const HeaderName kNames[] = {
    {SipHdrTypeAccept, "Accept", 0},
    {SipHdrTypeAcceptEncoding, "Accept-Encoding", 0},
    {SipHdrTypeAcceptLanguage, "Accept-Language", 0},
    {SipHdrTypeCallId, "Call-ID", 'i'},
    {SipHdrTypeCseq, "CSeq", 0},
    {SipHdrTypeDate, "Date", 0},
    {SipHdrTypeAllow, "Allow", 0},
    {SipHdrTypeContentEncoding, "Content-Encoding", 'e'},
    {SipHdrTypeExpires, "Expires", 0},
    {SipHdrTypeFrom, "From", 'f'},
    {SipHdrTypeRecordRoute, "Record-Route", 0},
    {SipHdrTypeTimestamp, "Timestamp", 0},
    {SipHdrTypeTo, "To", 't'},
    {SipHdrTypeVia, "Via", 'v'},
    {SipHdrTypeContentLength, "Content-Length", 'l'},
    {SipHdrTypeContentType, "Content-Type", 'c'},
    {SipHdrTypeReplyTo, "Reply-To", 0},
    {SipHdrTypeAuthorization, "Authorization", 0},
    {SipHdrTypeContactNormal, "Contact", 'm'},
    {SipHdrTypeMaxForwards, "Max-Forwards", 0},
    {SipHdrTypeOrganization, "Organization", 0},
    {SipHdrTypePriority, "Priority", 0},
    {SipHdrTypeProxyAuthenticate, "Proxy-Authenticate", 0},
    {SipHdrTypeProxyAuthorization, "Proxy-Authorization", 0},
    {SipHdrTypeProxyRequire, "Proxy-Require", 0},
    {SipHdrTypeRequire, "Require", 0},
    {SipHdrTypeRoute, "Route", 0},
    {SipHdrTypeServer, "Server", 0},
    {SipHdrTypeSubject, "Subject", 's'},
    {SipHdrTypeUnsupported, "Unsupported", 0},
    {SipHdrTypeUserAgent, "User-Agent", 0},
    {SipHdrTypeWarning, "Warning", 0},
    {SipHdrTypeWwwAuthenticate, "WWW-Authenticate", 0},
    {SipHdrTypeRetryAfterSec, "Retry-After", 0},
    {SipHdrTypeInReplyTo, "In-Reply-To", 0},
    {SipHdrTypeContentDisposition, "Content-Disposition", 0},
    {SipHdrTypeContentLanguage, "Content-Language", 0},
    {SipHdrTypeMimeVersion, "MIME-Version", 0},
    {SipHdrTypeSupported, "Supported", 'k'},
    {SipHdrTypeRSeq, "RSeq", 0},
    {SipHdrTypeRAck, "RAck", 0},
    {SipHdrTypeAuthenticationInfo, "Authentication-Info", 0},
    {SipHdrTypeCallInfo, "Call-Info", 0},
    {SipHdrTypeErrorInfo, "Error-Info", 0},
    {SipHdrTypeAlertInfo, "Alert-Info", 0},
    {SipHdrTypeMinExpires, "Min-Expires", 0},
    {SipHdrTypeSessionExpires, "Session-Expires", 'x'},
    {SipHdrTypeMinSE, "Min-SE", 0},
    {SipHdrTypeAllowEvents, "Allow-Events", 'u'},
    {SipHdrTypeReferTo, "Refer-To", 'r'},
    {SipHdrTypeReason, "Reason", 0},
    {SipHdrTypeReferredBy, "Referred-By", 'b'},
    {SipHdrTypeReplaces, "Replaces", 0},
    {SipHdrTypeSubscriptionState, "Subscription-State", 0},
    {SipHdrTypeEvent, "Event", 'o'},
    {SipHdrTypePAssertedId, "P-Asserted-Identity", 0},
    {SipHdrTypePPreferredId, "P-Preferred-Identity", 0},
    {SipHdrTypePrivacy, "Privacy", 0},
};

// Parses into a fresh osip object; null on failure.
template <typename T>
T* parseWith(int (*init)(T**), int (*parse)(T*, const char*), void (*release)(T*),
             const std::string& text)
{
    T* object = nullptr;
    if (init(&object) != 0)
        return nullptr;
    if (parse(object, text.c_str()) != 0)
    {
        release(object);
        return nullptr;
    }
    return object;
}

bool isTokenChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::strchr("-.!%*_+`'~", c) != nullptr;
}

bool isToken(std::string_view text)
{
    if (text.empty())
        return false;
    for (char c : text)
        if (!isTokenChar(c))
            return false;
    return true;
}

// The "tag" parameter of a name-addr (osip_from_get_tag passes a literal
// as char*).
osip_generic_param_t* findTag(osip_from_t* addr)
{
    osip_generic_param_t* tag = nullptr;
    static char name[] = "tag";
    if (osip_generic_param_get_byname(&addr->gen_params, name, &tag) != 0)
        return nullptr;
    return tag;
}

bool takeOsipText(char* text, std::string* out)
{
    if (!text)
        return false;
    out->assign(text);
    osip_free(text);
    return true;
}
} // namespace

namespace sdf
{

HeaderKind kindOf(en_HeaderType type)
{
    switch (type)
    {
    case SipHdrTypeFrom:
    case SipHdrTypeTo:
    case SipHdrTypeContactNormal:
    case SipHdrTypeRoute:
    case SipHdrTypeRecordRoute:
    case SipHdrTypeReplyTo:
    case SipHdrTypeReferTo:
    case SipHdrTypeReferredBy:
    case SipHdrTypePAssertedId:
    case SipHdrTypePPreferredId:
        return HeaderKind::Address;
    case SipHdrTypeVia:
        return HeaderKind::Via;
    case SipHdrTypeCseq:
        return HeaderKind::Cseq;
    case SipHdrTypeCallId:
        return HeaderKind::CallId;
    case SipHdrTypeContentLength:
    case SipHdrTypeMaxForwards:
        return HeaderKind::Number;
    default:
        return HeaderKind::Text;
    }
}

en_HeaderType typeOfName(std::string_view name)
{
    if (name.size() == 1)
    {
        const char c = lower(name)[0];
        for (const HeaderName& n : kNames)
            if (n.compact == c)
                return n.type;
        return SipHdrTypeUnknown;
    }
    for (const HeaderName& n : kNames)
        if (equalsNoCase(name, n.full))
            return n.type;
    return SipHdrTypeUnknown;
}

bool typeMatches(en_HeaderType selector, en_HeaderType actual)
{
    if (selector == actual || selector == SipHdrTypeAny)
        return true;
    switch (selector)
    {
    case SipHdrTypeContactAny:
        return actual == SipHdrTypeContactNormal || actual == SipHdrTypeContactWildCard;
    case SipHdrTypeExpiresAny:
        return actual == SipHdrTypeExpires;
    case SipHdrTypeRetryAfterAny:
        return actual == SipHdrTypeRetryAfterSec;
    default:
        return false;
    }
}

bool isListHeader(en_HeaderType type)
{
    return type == SipHdrTypeVia || type == SipHdrTypeContactNormal ||
           type == SipHdrTypeRoute || type == SipHdrTypeRecordRoute;
}

std::vector<std::string> splitValues(std::string_view value)
{
    std::vector<std::string> out;
    bool quoted = false;
    int angle = 0;
    size_t start = 0;
    for (size_t i = 0; i < value.size(); ++i)
    {
        const char c = value[i];
        if (quoted)
        {
            if (c == '\\' && i + 1 < value.size())
                ++i;
            else if (c == '"')
                quoted = false;
        }
        else if (c == '"')
            quoted = true;
        else if (c == '<')
            ++angle;
        else if (c == '>' && angle > 0)
            --angle;
        else if (c == ',' && angle == 0)
        {
            out.emplace_back(trim(value.substr(start, i - start)));
            start = i + 1;
        }
    }
    out.emplace_back(trim(value.substr(start)));
    return out;
}

std::string_view tagOf(SipHeader* header)
{
    if (!header || !header->addr)
        return {};
    osip_generic_param_t* tag = findTag(header->addr);
    if (!tag || !tag->gvalue)
        return {};
    return tag->gvalue;
}

SipHeader* newHeader(en_HeaderType type, std::string_view name, std::string_view value,
                     Sdf_st_error* err)
{
    auto* header = new (std::nothrow) SipHeader;
    if (!header)
    {
        fail(err, Sdf_en_noMemoryError);
        return nullptr;
    }
    header->type = type;
    header->name = name;
    if (!header->parse(value))
    {
        delete header;
        fail(err, Sdf_en_parserError);
        return nullptr;
    }
    return header;
}

SipHeader* cloneHeader(SipHeader* header)
{
    return newHeader(header->type, header->name, header->value, nullptr);
}

SipAddrSpec* newAddrSpec(std::string_view text)
{
    ensureParserInit();
    auto* spec = new (std::nothrow) SipAddrSpec;
    if (!spec)
        return nullptr;
    spec->text = trim(text);
    if (spec->text.empty() || osip_uri_init(&spec->uri) != 0)
    {
        delete spec;
        return nullptr;
    }
    if (osip_uri_parse(spec->uri, spec->text.c_str()) != 0 || !spec->uri->scheme)
    {
        delete spec;
        return nullptr;
    }
    if (equalsNoCase(spec->uri->scheme, "sip"))
        spec->kind = SipAddrSipUri;
    else if (equalsNoCase(spec->uri->scheme, "sips"))
        spec->kind = SipAddrSipSUri;
    else
        spec->kind = SipAddrReqUri;
    if (spec->kind != SipAddrReqUri && !spec->uri->host)
    {
        delete spec;
        return nullptr;
    }
    return spec;
}

SipAddrSpec* addrSpecOfHeader(SipHeader* header)
{
    if (!header || !header->addr || !header->addr->url)
        return nullptr;
    char* text = nullptr;
    if (osip_uri_to_str(header->addr->url, &text) != 0)
        return nullptr;
    std::string copy;
    takeOsipText(text, &copy);
    return newAddrSpec(copy);
}

} // namespace sdf

SipAddrSpec::~SipAddrSpec()
{
    if (uri)
        osip_uri_free(uri);
}

SipUrl::~SipUrl()
{
    sip_freeSipAddrSpec(spec);
}

SipHeader::~SipHeader()
{
    clearParsed();
}

void SipHeader::clearParsed()
{
    if (addr)
        osip_from_free(addr);
    if (via)
        osip_via_free(via);
    if (cseq)
        osip_cseq_free(cseq);
    addr = nullptr;
    via = nullptr;
    cseq = nullptr;
}

bool SipHeader::parse(std::string_view text)
{
    sdf::ensureParserInit();
    clearParsed();
    // Text values keep trailing blanks ("Kovrin Windows Softphone " is sent so).
    std::string_view kept = sdf::trim(text);
    if (sdf::kindOf(type) == sdf::HeaderKind::Text)
    {
        kept = text;
        while (!kept.empty() && (kept.front() == ' ' || kept.front() == '\t'))
            kept.remove_prefix(1);
    }
    const std::string v(kept);
    switch (sdf::kindOf(type))
    {
    case sdf::HeaderKind::Address:
        if (type == SipHdrTypeContactNormal && v == "*")
        {
            type = SipHdrTypeContactWildCard;
            break;
        }
        if (v.empty() || v.find('\0') != std::string::npos)
            return false;
        addr = parseWith(osip_from_init, osip_from_parse, osip_from_free, v);
        if (!addr || !addr->url)
            return false;
        break;
    case sdf::HeaderKind::Via:
        via = parseWith(osip_via_init, osip_via_parse, osip_via_free, v);
        if (!via || !via->protocol || !via->host || !via->version)
            return false;
        if (via->port)
        {
            uint64_t port = 0;
            if (!sdf::parseNumber(via->port, 65535, &port))
                return false;
        }
        break;
    case sdf::HeaderKind::Cseq:
    {
        cseq = parseWith(osip_cseq_init, osip_cseq_parse, osip_cseq_free, v);
        uint64_t number = 0;
        if (!cseq || !cseq->number || !cseq->method ||
            !sdf::parseNumber(cseq->number, 0xFFFFFFFFull, &number) || !isToken(cseq->method))
            return false;
        break;
    }
    case sdf::HeaderKind::CallId:
        if (v.empty() || v.find_first_of(" \t\r\n") != std::string::npos)
            return false;
        break;
    case sdf::HeaderKind::Number:
    {
        uint64_t number = 0;
        if (!sdf::parseNumber(v, 0xFFFFFFFFull, &number))
            return false;
        break;
    }
    case sdf::HeaderKind::Text:
        break;
    }
    value = v;
    return true;
}

bool SipHeader::regenerate()
{
    char* text = nullptr;
    if (addr)
        return osip_from_to_str(addr, &text) == 0 && takeOsipText(text, &value);
    if (via)
        return osip_via_to_str(via, &text) == 0 && takeOsipText(text, &value);
    if (cseq)
        return osip_cseq_to_str(cseq, &text) == 0 && takeOsipText(text, &value);
    return true;
}

const Sdf_ty_s8bit* sip_getHeaderName(en_HeaderType type)
{
    if (type == SipHdrTypeContactWildCard)
        return "Contact";
    if (type == SipHdrTypeExpiresAny)
        return nullptr;
    for (const HeaderName& n : kNames)
        if (n.type == type)
            return n.full;
    return nullptr;
}

Sdf_ty_retVal sip_initSipHeader(SipHeader** header, en_HeaderType type, Sdf_st_error* err)
{
    const char* name = sip_getHeaderName(type);
    if (!header || (!name && type != SipHdrTypeUnknown))
        return fail(err, Sdf_en_invalidParamError);
    auto* h = new (std::nothrow) SipHeader;
    if (!h)
        return fail(err, Sdf_en_noMemoryError);
    h->type = type;
    h->name = name ? name : "";
    *header = h;
    return ok(err);
}

Sdf_ty_retVal sip_cloneSipHeader(SipHeader** copy, SipHeader* header, Sdf_st_error* err)
{
    if (!copy || !header)
        return fail(err, Sdf_en_invalidParamError);
    SipHeader* h = header->value.empty() && !header->addr
                       ? new (std::nothrow) SipHeader
                       : sdf::cloneHeader(header);
    if (!h)
        return fail(err, Sdf_en_noMemoryError);
    h->type = header->type;
    h->name = header->name;
    *copy = h;
    return ok(err);
}

void sip_freeSipHeader(SipHeader* header)
{
    if (header && header->release())
        delete header;
}

Sdf_ty_retVal sip_getTypeFromHeader(SipHeader* header, en_HeaderType* type, Sdf_st_error* err)
{
    if (!header || !type)
        return fail(err, Sdf_en_invalidParamError);
    *type = header->type;
    return ok(err);
}

Sdf_ty_retVal sip_getNameFromHeader(SipHeader* header, const Sdf_ty_s8bit** name,
                                    Sdf_st_error* err)
{
    if (!header || !name)
        return fail(err, Sdf_en_invalidParamError);
    *name = header->name.c_str();
    return ok(err);
}

Sdf_ty_retVal sip_getValueFromHeader(SipHeader* header, const Sdf_ty_s8bit** value,
                                     Sdf_st_error* err)
{
    if (!header || !value)
        return fail(err, Sdf_en_invalidParamError);
    *value = header->value.c_str();
    return ok(err);
}

Sdf_ty_retVal sip_setValueInHeader(SipHeader* header, const Sdf_ty_s8bit* value,
                                   Sdf_st_error* err)
{
    if (!header || !value)
        return fail(err, Sdf_en_invalidParamError);
    SipHeader trial;
    trial.type = header->type == SipHdrTypeContactWildCard ? SipHdrTypeContactNormal : header->type;
    if (!trial.parse(value))
        return fail(err, Sdf_en_parserError);
    header->clearParsed();
    header->type = trial.type;
    header->value = std::move(trial.value);
    std::swap(header->addr, trial.addr);
    std::swap(header->via, trial.via);
    std::swap(header->cseq, trial.cseq);
    return ok(err);
}

Sdf_ty_retVal sip_getNameFromUnknownHdr(SipHeader* header, const Sdf_ty_s8bit** name,
                                        Sdf_st_error* err)
{
    if (!header || header->type != SipHdrTypeUnknown)
        return fail(err, Sdf_en_invalidParamError);
    return sip_getNameFromHeader(header, name, err);
}

Sdf_ty_retVal sip_getBodyFromUnknownHdr(SipHeader* header, const Sdf_ty_s8bit** body,
                                        Sdf_st_error* err)
{
    if (!header || header->type != SipHdrTypeUnknown)
        return fail(err, Sdf_en_invalidParamError);
    return sip_getValueFromHeader(header, body, err);
}

Sdf_ty_retVal sip_getDispNameFromAddrHdr(SipHeader* header, const Sdf_ty_s8bit** name,
                                         Sdf_st_error* err)
{
    if (!header || !name || !header->addr)
        return fail(err, Sdf_en_invalidParamError);
    if (!header->addr->displayname)
        return fail(err, Sdf_en_noExistError);
    *name = header->addr->displayname;
    return ok(err);
}

Sdf_ty_retVal sip_getAddrSpecFromAddrHdr(SipHeader* header, SipAddrSpec** addrSpec,
                                         Sdf_st_error* err)
{
    if (!header || !addrSpec || !header->addr)
        return fail(err, Sdf_en_invalidParamError);
    SipAddrSpec* spec = sdf::addrSpecOfHeader(header);
    if (!spec)
        return fail(err, Sdf_en_parserError);
    *addrSpec = spec;
    return ok(err);
}

Sdf_ty_retVal sip_getTagCountFromAddrHdr(SipHeader* header, Sdf_ty_u32bit* count,
                                         Sdf_st_error* err)
{
    if (!header || !count || !header->addr)
        return fail(err, Sdf_en_invalidParamError);
    Sdf_ty_u32bit n = 0;
    for (int i = 0; i < osip_list_size(&header->addr->gen_params); ++i)
    {
        auto* p = static_cast<osip_generic_param_t*>(osip_list_get(&header->addr->gen_params, i));
        if (p && p->gname && sdf::equalsNoCase(p->gname, "tag"))
            ++n;
    }
    *count = n;
    return ok(err);
}

Sdf_ty_retVal sip_getTagAtIndexFromAddrHdr(SipHeader* header, const Sdf_ty_s8bit** tag,
                                           Sdf_ty_u32bit index, Sdf_st_error* err)
{
    if (!header || !tag || !header->addr)
        return fail(err, Sdf_en_invalidParamError);
    Sdf_ty_u32bit n = 0;
    for (int i = 0; i < osip_list_size(&header->addr->gen_params); ++i)
    {
        auto* p = static_cast<osip_generic_param_t*>(osip_list_get(&header->addr->gen_params, i));
        if (p && p->gname && sdf::equalsNoCase(p->gname, "tag") && n++ == index)
        {
            if (!p->gvalue)
                return fail(err, Sdf_en_noExistError);
            *tag = p->gvalue;
            return ok(err);
        }
    }
    return fail(err, Sdf_en_noExistError);
}

Sdf_ty_retVal sip_setTagInAddrHdr(SipHeader* header, const Sdf_ty_s8bit* tag, Sdf_st_error* err)
{
    if (!header || !tag || !*tag || !header->addr)
        return fail(err, Sdf_en_invalidParamError);
    if (osip_generic_param_t* existing = findTag(header->addr))
    {
        osip_free(existing->gvalue);
        existing->gvalue = osip_strdup(tag);
    }
    else if (osip_from_set_tag(header->addr, osip_strdup(tag)) != 0)
        return fail(err, Sdf_en_noMemoryError);
    if (!header->regenerate())
        return fail(err, Sdf_en_noMemoryError);
    return ok(err);
}

Sdf_ty_retVal sip_getParamFromAddrHdr(SipHeader* header, const Sdf_ty_s8bit* name,
                                      const Sdf_ty_s8bit** value, Sdf_st_error* err)
{
    if (!header || !name || !value || !header->addr)
        return fail(err, Sdf_en_invalidParamError);
    osip_generic_param_t* p = nullptr;
    if (osip_generic_param_get_byname(&header->addr->gen_params, const_cast<char*>(name), &p) != 0 || !p)
        return fail(err, Sdf_en_noExistError);
    *value = p->gvalue ? p->gvalue : "";
    return ok(err);
}

Sdf_ty_retVal sip_getTypeFromContactHdr(SipHeader* header, en_ContactType* type,
                                        Sdf_st_error* err)
{
    if (!header || !type)
        return fail(err, Sdf_en_invalidParamError);
    if (header->type == SipHdrTypeContactWildCard)
        *type = SipContactWildCard;
    else if (header->type == SipHdrTypeContactNormal)
        *type = SipContactNormal;
    else
        return fail(err, Sdf_en_invalidParamError);
    return ok(err);
}

Sdf_ty_retVal sip_getSentProtocolFromViaHdr(SipHeader* header, Sdf_ty_s8bit** protocol,
                                            Sdf_st_error* err)
{
    if (!header || !protocol || !header->via)
        return fail(err, Sdf_en_invalidParamError);
    const std::string text =
        std::string("SIP/") + header->via->version + "/" + header->via->protocol;
    *protocol = sdf::newText(text);
    return *protocol ? ok(err) : fail(err, Sdf_en_noMemoryError);
}

Sdf_ty_retVal sip_setSentProtocolInViaHdr(SipHeader* header, const Sdf_ty_s8bit* protocol,
                                          Sdf_st_error* err)
{
    if (!header || !protocol || !header->via)
        return fail(err, Sdf_en_invalidParamError);
    // "SIP/2.0/UDP": name, version, transport.
    const std::string_view text(protocol);
    const size_t first = text.find('/');
    const size_t second = first == std::string_view::npos ? first : text.find('/', first + 1);
    if (second == std::string_view::npos || !sdf::equalsNoCase(text.substr(0, first), "SIP") ||
        !isToken(text.substr(second + 1)))
        return fail(err, Sdf_en_invalidParamError);
    const std::string version(text.substr(first + 1, second - first - 1));
    const std::string transport(text.substr(second + 1));
    osip_free(header->via->version);
    osip_free(header->via->protocol);
    header->via->version = osip_strdup(version.c_str());
    header->via->protocol = osip_strdup(transport.c_str());
    if (!header->regenerate())
        return fail(err, Sdf_en_noMemoryError);
    return ok(err);
}

Sdf_ty_retVal sip_getSentByFromViaHdr(SipHeader* header, const Sdf_ty_s8bit** host,
                                      Sdf_ty_u16bit* port, Sdf_st_error* err)
{
    if (!header || !host || !port || !header->via)
        return fail(err, Sdf_en_invalidParamError);
    uint64_t p = 0;
    if (header->via->port)
        sdf::parseNumber(header->via->port, 65535, &p);
    *host = header->via->host;
    *port = static_cast<Sdf_ty_u16bit>(p);
    return ok(err);
}

Sdf_ty_retVal sip_getBranchFromViaHdr(SipHeader* header, const Sdf_ty_s8bit** branch,
                                      Sdf_st_error* err)
{
    if (!header || !branch || !header->via)
        return fail(err, Sdf_en_invalidParamError);
    osip_generic_param_t* p = nullptr;
    if (osip_via_param_get_byname(header->via, const_cast<char*>("branch"), &p) != 0 || !p ||
        !p->gvalue)
        return fail(err, Sdf_en_noExistError);
    *branch = p->gvalue;
    return ok(err);
}

Sdf_ty_retVal sip_getSeqNumFromCseqHdr(SipHeader* header, Sdf_ty_u32bit* number,
                                       Sdf_st_error* err)
{
    if (!header || !number || !header->cseq)
        return fail(err, Sdf_en_invalidParamError);
    uint64_t n = 0;
    sdf::parseNumber(header->cseq->number, 0xFFFFFFFFull, &n); // checked when parsed
    *number = static_cast<Sdf_ty_u32bit>(n);
    return ok(err);
}

Sdf_ty_retVal sip_setSeqNumInCseqHdr(SipHeader* header, Sdf_ty_u32bit number, Sdf_st_error* err)
{
    if (!header || !header->cseq)
        return fail(err, Sdf_en_invalidParamError);
    osip_free(header->cseq->number);
    header->cseq->number = osip_strdup(std::to_string(number).c_str());
    if (!header->regenerate())
        return fail(err, Sdf_en_noMemoryError);
    return ok(err);
}

Sdf_ty_retVal sip_getMethodFromCseqHdr(SipHeader* header, const Sdf_ty_s8bit** method,
                                       Sdf_st_error* err)
{
    if (!header || !method || !header->cseq)
        return fail(err, Sdf_en_invalidParamError);
    *method = header->cseq->method;
    return ok(err);
}

Sdf_ty_retVal sip_getSecondsFromHeader(SipHeader* header, Sdf_ty_u32bit* seconds,
                                       Sdf_st_error* err)
{
    if (!header || !seconds)
        return fail(err, Sdf_en_invalidParamError);
    std::string_view v = header->value;
    // Retry-After and Expires may carry a comment or parameters after the number.
    const size_t end = v.find_first_of(" \t;(");
    uint64_t n = 0;
    if (!sdf::parseNumber(v.substr(0, end), 0xFFFFFFFFull, &n))
        return fail(err, Sdf_en_parserError);
    *seconds = static_cast<Sdf_ty_u32bit>(n);
    return ok(err);
}

Sdf_ty_retVal sip_getEventTypeFromEventHdr(SipHeader* header, Sdf_ty_s8bit** type,
                                           Sdf_st_error* err)
{
    if (!header || !type || header->type != SipHdrTypeEvent)
        return fail(err, Sdf_en_invalidParamError);
    const std::string_view v = header->value;
    *type = sdf::newText(sdf::trim(v.substr(0, v.find(';'))));
    return *type ? ok(err) : fail(err, Sdf_en_noMemoryError);
}

Sdf_ty_retVal sip_getAddrTypeFromAddrSpec(SipAddrSpec* addrSpec, en_AddrType* type,
                                          Sdf_st_error* err)
{
    if (!addrSpec || !type)
        return fail(err, Sdf_en_invalidParamError);
    *type = addrSpec->kind;
    return ok(err);
}

Sdf_ty_retVal sip_getUrlFromAddrSpec(SipAddrSpec* addrSpec, SipUrl** url, Sdf_st_error* err)
{
    if (!addrSpec || !url)
        return fail(err, Sdf_en_invalidParamError);
    if (addrSpec->kind == SipAddrReqUri)
        return fail(err, Sdf_en_invalidParamError);
    auto* u = new (std::nothrow) SipUrl;
    if (!u)
        return fail(err, Sdf_en_noMemoryError);
    addrSpec->addRef();
    u->spec = addrSpec;
    *url = u;
    return ok(err);
}

Sdf_ty_retVal sip_getAddrSpecAsString(SipAddrSpec* addrSpec, Sdf_ty_s8bit** text,
                                      Sdf_st_error* err)
{
    if (!addrSpec || !text)
        return fail(err, Sdf_en_invalidParamError);
    *text = sdf::newText(addrSpec->text);
    return *text ? ok(err) : fail(err, Sdf_en_noMemoryError);
}

Sdf_ty_retVal sip_initAddrSpecFromString(SipAddrSpec** addrSpec, const Sdf_ty_s8bit* text,
                                         Sdf_st_error* err)
{
    if (!addrSpec || !text)
        return fail(err, Sdf_en_invalidParamError);
    SipAddrSpec* spec = sdf::newAddrSpec(text);
    if (!spec)
        return fail(err, Sdf_en_parserError);
    *addrSpec = spec;
    return ok(err);
}

void sip_freeSipAddrSpec(SipAddrSpec* addrSpec)
{
    if (addrSpec && addrSpec->release())
        delete addrSpec;
}

void sip_freeSipUrl(SipUrl* url)
{
    if (url && url->release())
        delete url;
}

Sdf_ty_retVal sip_getUserFromUrl(SipUrl* url, const Sdf_ty_s8bit** user, Sdf_st_error* err)
{
    if (!url || !user)
        return fail(err, Sdf_en_invalidParamError);
    if (!url->spec->uri->username || !*url->spec->uri->username)
        return fail(err, Sdf_en_noExistError);
    *user = url->spec->uri->username;
    return ok(err);
}

Sdf_ty_retVal sip_getPasswordFromUrl(SipUrl* url, const Sdf_ty_s8bit** password,
                                     Sdf_st_error* err)
{
    if (!url || !password)
        return fail(err, Sdf_en_invalidParamError);
    if (!url->spec->uri->password || !*url->spec->uri->password)
        return fail(err, Sdf_en_noExistError);
    *password = url->spec->uri->password;
    return ok(err);
}

Sdf_ty_retVal sip_getHostFromUrl(SipUrl* url, const Sdf_ty_s8bit** host, Sdf_st_error* err)
{
    if (!url || !host)
        return fail(err, Sdf_en_invalidParamError);
    if (!url->spec->uri->host || !*url->spec->uri->host)
        return fail(err, Sdf_en_noExistError);
    *host = url->spec->uri->host;
    return ok(err);
}

Sdf_ty_retVal sip_getPortFromUrl(SipUrl* url, Sdf_ty_u16bit* port, Sdf_st_error* err)
{
    if (!url || !port)
        return fail(err, Sdf_en_invalidParamError);
    const char* text = url->spec->uri->port;
    if (!text || !*text)
        return fail(err, Sdf_en_noExistError);
    uint64_t p = 0;
    if (!sdf::parseNumber(text, 65535, &p))
        return fail(err, Sdf_en_parserError);
    *port = static_cast<Sdf_ty_u16bit>(p);
    return ok(err);
}

Sdf_ty_retVal sip_getParamFromUrl(SipUrl* url, const Sdf_ty_s8bit* name,
                                  const Sdf_ty_s8bit** value, Sdf_st_error* err)
{
    if (!url || !name || !value)
        return fail(err, Sdf_en_invalidParamError);
    osip_uri_param_t* p = nullptr;
    if (osip_uri_param_get_byname(&url->spec->uri->url_params, const_cast<char*>(name), &p) != 0 ||
        !p)
        return fail(err, Sdf_en_noExistError);
    *value = p->gvalue ? p->gvalue : "";
    return ok(err);
}

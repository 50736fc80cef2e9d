// SDP over osipparser2's sdp_message_t, with counted wrappers for its parts.
// A container holds one reference to each wrapper of its parts and the osip
// list holds the part itself; a part taken out of its container (deleted,
// or its container died) is detached and owns its osip struct from then on.

#include "Internal.h"

#include <cstring>

using sdf::fail;
using sdf::ok;

namespace
{
// Lets callers read, build and change SDP messages through counted wrappers over osip structs.
// Text is checked and normalised before osip parses it, then each media and attribute gets a
// wrapper, stored in the same order as in the osip list. Inserts and deletes must therefore change
// both lists at the same index. While a part has an owner, that container keeps a reference to it;
// on removal the owner is cleared and the wrapper alone frees the struct. Connections are wrapped
// on first request, and an origin is just a view that keeps its message alive.
char* dup(const char* text)
{
    return text ? osip_strdup(text) : nullptr;
}

// Frees the old text, so a pointer that a getter handed out from this field earlier is dead
// afterwards. A null text leaves the field empty.
void replace(char** field, const char* text)
{
    osip_free(*field);
    *field = dup(text);
}

// Takes over the osip attribute. There is no addRef here: the reference a new wrapper starts with
// belongs to the media's list, or to the caller when owner is null.
SdpAttr* wrapAttr(sdp_attribute_t* a, SdpMedia* owner)
{
    auto* w = new SdpAttr;
    w->attr = a;
    w->owner = owner;
    return w;
}

SdpMedia* wrapMedia(sdp_media_t* m, SdpMessage* owner)
{
    auto* w = new SdpMedia;
    w->media = m;
    w->owner = owner;
    // Wrappers are pushed in list order, so index i means the same attribute in attrs and in
    // a_attributes. The insert and delete functions rely on this.
    for (int i = 0; i < osip_list_size(&m->a_attributes); ++i)
        w->attrs.push_back(
            wrapAttr(static_cast<sdp_attribute_t*>(osip_list_get(&m->a_attributes, i)), w));
    return w;
}
} // namespace

// A media holds a reference while the attribute is in it, so this runs only after detaching and
// the osip list cannot be left with a freed entry.
SdpAttr::~SdpAttr()
{
    if (attr)
        sdp_attribute_free(attr);
}

// The osip list is emptied before sdp_media_free, which would otherwise free the attributes that
// their wrappers free as well. osip_list_remove only unlinks an entry.
SdpMedia::~SdpMedia()
{
    // Detach the attributes still here; handed-out ones live on by themselves.
    while (osip_list_size(&media->a_attributes) > 0)
        osip_list_remove(&media->a_attributes, 0);
    for (SdpAttr* a : attrs)
    {
        // Cleared before the release, because a caller may still hold the attribute and must not
        // see a dead owner. It can then be inserted into another media.
        a->owner = nullptr;
        sip_freeSdpAttr(a);
    }
    sdp_media_free(media);
}

SdpConnection::~SdpConnection()
{
    // While attached, the struct belongs to the message and goes with it; only a detached wrapper
    // frees it.
    if (!attached && connection)
        sdp_connection_free(connection);
}

// Works like the media's destructor one level up: unlink the medias, drop the message's
// references, then free what is left of the osip message.
SdpMessage::~SdpMessage()
{
    while (osip_list_size(&sdp->m_medias) > 0)
        osip_list_remove(&sdp->m_medias, 0);
    for (SdpMedia* m : medias)
    {
        m->owner = nullptr;
        sip_freeSdpMedia(m);
    }
    if (connection)
    {
        // Taking the struct out of the message and clearing attached hands it to the wrapper.
        // Without both steps it would be freed twice or not at all. If no wrapper was ever made,
        // sdp_message_free frees the connection.
        sdp->c_connection = nullptr;
        connection->attached = false;
        sip_freeSdpConnection(connection);
    }
    sdp_message_free(sdp);
}

// The origin has no osip struct of its own. It gives back the message reference taken in
// sdp_getOrigin, which may delete the message.
SdpOrigin::~SdpOrigin()
{
    sip_freeSdpMessage(sdp);
}

namespace sdf
{
// Takes ownership of the parsed message and wraps its medias, each with its attributes. The
// connection's wrapper is left to sdp_getConnection.
SdpMessage* wrapSdp(sdp_message_t* parsed)
{
    auto* w = new SdpMessage;
    w->sdp = parsed;
    for (int i = 0; i < osip_list_size(&parsed->m_medias); ++i)
        w->medias.push_back(
            wrapMedia(static_cast<sdp_media_t*>(osip_list_get(&parsed->m_medias, i)), w));
    return w;
}

// RFC 4566 5: "v=" first, then lines of "<letter>=<text>", each ended by
// CRLF (a bare LF is accepted). osipparser2's parser reads past the end of
// text of any other shape, so nothing else reaches it.
bool wellFormedSdp(std::string_view text)
{
    if (text.substr(0, 2) != "v=")
        return false;
    while (!text.empty())
    {
        // The last line needs its LF too: "v=0" alone is refused, "v=0\n" passes.
        const size_t end = text.find('\n');
        if (end == std::string_view::npos)
            return false;
        std::string_view line = text.substr(0, end);
        // One CR is dropped; a second one stays in the line and fails the control character test
        // below.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // The size test comes first, as it guards line[0] and line[1]. It also refuses empty
        // lines, while "a=" with no text passes.
        if (line.size() < 2 || line[0] < 'a' || line[0] > 'z' || line[1] != '=')
            return false;
        for (char c : line)
            if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F)
                return false;
        text.remove_prefix(end + 1);
    }
    return true;
}

// Returns null for text of the wrong shape, for a failed init and for text osip refuses;
// sip_decodeSdpMessage reports them all as a parser error.
SdpMessage* parseSdp(std::string_view text)
{
    ensureParserInit();
    if (!wellFormedSdp(text))
        return nullptr;
    // Every line handed on ends with CRLF: on a bare LF after a media line
    // without formats osipparser2 reads past the end of the text.
    std::string copy;
    // Each bare LF grows by one byte, so the spare 16 cover 16 such lines; beyond that the string
    // simply grows.
    copy.reserve(text.size() + 16);
    while (!text.empty())
    {
        // An LF is sure to be found, since wellFormedSdp has refused text whose last line lacks
        // one. That keeps end + 1 within the text.
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        copy.append(line).append("\r\n");
        text.remove_prefix(end + 1);
    }
    sdp_message_t* parsed = nullptr;
    if (sdp_message_init(&parsed) != 0)
        return nullptr;
    if (sdp_message_parse(parsed, copy.c_str()) != 0)
    {
        // No wrapper exists yet, so the half-filled message has to be freed by hand.
        sdp_message_free(parsed);
        return nullptr;
    }
    return wrapSdp(parsed);
}

// osip allocates the text; it is copied into out and released with osip_free. On failure out is
// unchanged.
bool writeSdp(SdpMessage* sdp, std::string* out)
{
    char* text = nullptr;
    if (sdp_message_to_str(sdp->sdp, &text) != 0 || !text)
        return false;
    out->assign(text);
    osip_free(text);
    return true;
}
} // namespace sdf

Sdf_ty_retVal sip_initSdpMessage(SdpMessage** sdp, Sdf_st_error* err)
{
    if (!sdp)
        return fail(err, Sdf_en_invalidParamError);
    sdp_message_t* s = nullptr;
    if (sdp_message_init(&s) != 0)
        return fail(err, Sdf_en_noMemoryError);
    *sdp = sdf::wrapSdp(s);
    return ok(err);
}

// The text needs no terminating NUL, as length bounds it. Null with length 0 gets past the
// parameter check but then fails as a parser error, because an empty text has no "v=". The output
// is set only on success.
Sdf_ty_retVal sip_decodeSdpMessage(SdpMessage** sdp, const Sdf_ty_s8bit* text,
                                   Sdf_ty_u32bit length, Sdf_st_error* err)
{
    if (!sdp || (!text && length))
        return fail(err, Sdf_en_invalidParamError);
    SdpMessage* s = sdf::parseSdp(std::string_view(text ? text : "", length));
    if (!s)
        return fail(err, Sdf_en_parserError);
    *sdp = s;
    return ok(err);
}

// A message that osip cannot write is reported as an invalid parameter. The length leaves out the
// terminating NUL, and the text belongs to the caller.
Sdf_ty_retVal sip_formSdpMessage(SdpMessage* sdp, Sdf_ty_s8bit** text, Sdf_ty_u32bit* length,
                                 Sdf_st_error* err)
{
    if (!sdp || !text || !length)
        return fail(err, Sdf_en_invalidParamError);
    std::string out;
    if (!sdf::writeSdp(sdp, &out))
        return fail(err, Sdf_en_invalidParamError);
    *text = sdf::newText(out);
    *length = static_cast<Sdf_ty_u32bit>(out.size());
    return ok(err);
}

// The copy gets its own osip structs and new wrappers, so parts fetched from the original still
// refer to the original.
Sdf_ty_retVal sip_cloneSdpMessage(SdpMessage** copy, SdpMessage* sdp, Sdf_st_error* err)
{
    if (!copy || !sdp)
        return fail(err, Sdf_en_invalidParamError);
    sdp_message_t* c = nullptr;
    if (sdp_message_clone(sdp->sdp, &c) != 0)
        return fail(err, Sdf_en_noMemoryError);
    *copy = sdf::wrapSdp(c);
    return ok(err);
}

void sip_addRefSdpMessage(SdpMessage* sdp)
{
    if (sdp)
        sdp->addRef();
}

// Drops one reference and deletes on the last. Medias, attributes or connections that a caller
// still holds outlive the message, detached.
void sip_freeSdpMessage(SdpMessage* sdp)
{
    if (sdp && sdp->release())
        delete sdp;
}

// Gives the session's connection, not that of a single media. The wrapper is kept in the message,
// so repeated calls return the same one.
Sdf_ty_retVal sdp_getConnection(SdpMessage* sdp, SdpConnection** connection, Sdf_st_error* err)
{
    if (!sdp || !connection)
        return fail(err, Sdf_en_invalidParamError);
    if (!sdp->sdp->c_connection)
        return fail(err, Sdf_en_noExistError);
    // The kept wrapper is reused only while it wraps the struct the message has now.
    if (!sdp->connection || sdp->connection->connection != sdp->sdp->c_connection)
    {
        if (sdp->connection)
        {
            // Must precede the release, so that the old wrapper frees the struct it still holds
            // when its last reference goes.
            sdp->connection->attached = false;
            sip_freeSdpConnection(sdp->connection);
        }
        sdp->connection = new SdpConnection;
        sdp->connection->connection = sdp->sdp->c_connection;
        sdp->connection->attached = true;
    }
    // One reference stays with the message; this one is for the caller, who returns it with
    // sip_freeSdpConnection.
    sdp->connection->addRef();
    *connection = sdp->connection;
    return ok(err);
}

Sdf_ty_retVal sdp_setConnection(SdpMessage* sdp, const Sdf_ty_s8bit* address, Sdf_st_error* err)
{
    if (!sdp || !address || !*address)
        return fail(err, Sdf_en_invalidParamError);
    // A missing connection is created as IN IP4. An existing one keeps its types and its struct,
    // so a wrapper handed out earlier shows the new address.
    if (!sdp->sdp->c_connection)
    {
        sdp_connection_t* c = nullptr;
        if (sdp_connection_init(&c) != 0)
            return fail(err, Sdf_en_noMemoryError);
        c->c_nettype = dup("IN");
        c->c_addrtype = dup("IP4");
        sdp->sdp->c_connection = c;
    }
    replace(&sdp->sdp->c_connection->c_addr, address);
    return ok(err);
}

// The address stays owned by the connection; setting a new one, here or through the message, frees
// it.
Sdf_ty_retVal sdp_getAddrFromConnection(SdpConnection* connection, const Sdf_ty_s8bit** address,
                                        Sdf_st_error* err)
{
    if (!connection || !address)
        return fail(err, Sdf_en_invalidParamError);
    if (!connection->connection->c_addr)
        return fail(err, Sdf_en_noExistError);
    *address = connection->connection->c_addr;
    return ok(err);
}

// Writes to the struct shared with the message while attached, so the message's next written text
// carries the new address.
Sdf_ty_retVal sdp_setAddrInConnection(SdpConnection* connection, const Sdf_ty_s8bit* address,
                                      Sdf_st_error* err)
{
    if (!connection || !address || !*address)
        return fail(err, Sdf_en_invalidParamError);
    replace(&connection->connection->c_addr, address);
    return ok(err);
}

void sip_freeSdpConnection(SdpConnection* connection)
{
    if (connection && connection->release())
        delete connection;
}

Sdf_ty_retVal sdp_getOrigin(SdpMessage* sdp, SdpOrigin** origin, Sdf_st_error* err)
{
    if (!sdp || !origin)
        return fail(err, Sdf_en_invalidParamError);
    // Either a user name or a session id is enough to count as an origin.
    if (!sdp->sdp->o_username && !sdp->sdp->o_sess_id)
        return fail(err, Sdf_en_noExistError);
    auto* o = new SdpOrigin;
    // The message must outlive the origin, which reads and writes its fields directly. Each call
    // makes a new wrapper, but all those of one message see the same values.
    sdp->addRef();
    o->sdp = sdp;
    *origin = o;
    return ok(err);
}

namespace
{
// Common body of the origin getters; the member pointer selects which text of the message to read.
// The result is borrowed from the message, and a field that is not set gives "no exist".
Sdf_ty_retVal originPart(SdpOrigin* origin, char* sdp_message_t::*field,
                         const Sdf_ty_s8bit** out, Sdf_st_error* err)
{
    if (!origin || !out)
        return fail(err, Sdf_en_invalidParamError);
    const char* value = origin->sdp->sdp->*field;
    if (!value)
        return fail(err, Sdf_en_noExistError);
    *out = value;
    return ok(err);
}
} // namespace

Sdf_ty_retVal sdp_getUserFromOrigin(SdpOrigin* origin, const Sdf_ty_s8bit** user,
                                    Sdf_st_error* err)
{
    return originPart(origin, &sdp_message_t::o_username, user, err);
}

Sdf_ty_retVal sdp_getSessionIdFromOrigin(SdpOrigin* origin, const Sdf_ty_s8bit** sessionId,
                                         Sdf_st_error* err)
{
    return originPart(origin, &sdp_message_t::o_sess_id, sessionId, err);
}

Sdf_ty_retVal sdp_getVersionFromOrigin(SdpOrigin* origin, const Sdf_ty_s8bit** version,
                                       Sdf_st_error* err)
{
    return originPart(origin, &sdp_message_t::o_sess_version, version, err);
}

// Changes the message itself. A version text fetched earlier is freed by this.
Sdf_ty_retVal sdp_setVersionInOrigin(SdpOrigin* origin, const Sdf_ty_s8bit* version,
                                     Sdf_st_error* err)
{
    if (!origin || !version || !*version)
        return fail(err, Sdf_en_invalidParamError);
    replace(&origin->sdp->sdp->o_sess_version, version);
    return ok(err);
}

Sdf_ty_retVal sdp_getAddrFromOrigin(SdpOrigin* origin, const Sdf_ty_s8bit** address,
                                    Sdf_st_error* err)
{
    return originPart(origin, &sdp_message_t::o_addr, address, err);
}

// The last release also drops the origin's hold on the message, which is deleted if nobody else
// has a reference.
void sip_freeSdpOrigin(SdpOrigin* origin)
{
    if (origin && origin->release())
        delete origin;
}

// Counts the wrappers, which match the osip list one to one.
Sdf_ty_retVal sdp_getMediaCount(SdpMessage* sdp, Sdf_ty_u32bit* count, Sdf_st_error* err)
{
    if (!sdp || !count)
        return fail(err, Sdf_en_invalidParamError);
    *count = static_cast<Sdf_ty_u32bit>(sdp->medias.size());
    return ok(err);
}

// Indexes start at 0. The caller gets a reference of its own, so the media stays usable after
// being deleted from the message, and must release it with sip_freeSdpMedia.
Sdf_ty_retVal sdp_getMediaAtIndex(SdpMessage* sdp, SdpMedia** media, Sdf_ty_u32bit index,
                                  Sdf_st_error* err)
{
    if (!sdp || !media)
        return fail(err, Sdf_en_invalidParamError);
    if (index >= sdp->medias.size())
        return fail(err, Sdf_en_noExistError);
    sdp->medias[index]->addRef();
    *media = sdp->medias[index];
    return ok(err);
}

Sdf_ty_retVal sip_initSdpMedia(SdpMedia** media, const Sdf_ty_s8bit* type, Sdf_ty_u16bit port,
                               const Sdf_ty_s8bit* proto, Sdf_st_error* err)
{
    if (!media || !type || !proto)
        return fail(err, Sdf_en_invalidParamError);
    sdp_media_t* m = nullptr;
    if (sdp_media_init(&m) != 0)
        return fail(err, Sdf_en_noMemoryError);
    m->m_media = dup(type);
    // osip keeps the port as text; sdp_getPort turns it back into a number.
    m->m_port = dup(std::to_string(port).c_str());
    m->m_proto = dup(proto);
    *media = wrapMedia(m, nullptr);
    return ok(err);
}

// A media that already has an owner is refused, since two messages would then both hold its
// struct. With two medias, index 2 appends and index 3 is refused.
Sdf_ty_retVal sdp_insertMediaAtIndex(SdpMessage* sdp, SdpMedia* media, Sdf_ty_u32bit index,
                                     Sdf_st_error* err)
{
    if (!sdp || !media || media->owner || index > sdp->medias.size())
        return fail(err, Sdf_en_invalidParamError);
    osip_list_add(&sdp->sdp->m_medias, media->media, static_cast<int>(index));
    // This reference is the message's; the caller keeps its own and still has to release it.
    media->addRef();
    media->owner = sdp;
    sdp->medias.insert(sdp->medias.begin() + index, media);
    return ok(err);
}

Sdf_ty_retVal sdp_deleteMediaAtIndex(SdpMessage* sdp, Sdf_ty_u32bit index, Sdf_st_error* err)
{
    if (!sdp)
        return fail(err, Sdf_en_invalidParamError);
    if (index >= sdp->medias.size())
        return fail(err, Sdf_en_noExistError);
    // Only unlinks the struct, which the wrapper frees later. Following medias move down by one:
    // of three, the last goes from index 2 to 1.
    osip_list_remove(&sdp->sdp->m_medias, static_cast<int>(index));
    SdpMedia* m = sdp->medias[index];
    sdp->medias.erase(sdp->medias.begin() + index);
    // With the owner cleared, a media the caller still holds can be inserted again, here or
    // elsewhere.
    m->owner = nullptr;
    sip_freeSdpMedia(m);
    return ok(err);
}

void sip_freeSdpMedia(SdpMedia* media)
{
    if (media && media->release())
        delete media;
}

Sdf_ty_retVal sdp_getMediaType(SdpMedia* media, const Sdf_ty_s8bit** type, Sdf_st_error* err)
{
    if (!media || !type)
        return fail(err, Sdf_en_invalidParamError);
    if (!media->media->m_media)
        return fail(err, Sdf_en_noExistError);
    *type = media->media->m_media;
    return ok(err);
}

Sdf_ty_retVal sdp_getPort(SdpMedia* media, Sdf_ty_u16bit* port, Sdf_st_error* err)
{
    if (!media || !port)
        return fail(err, Sdf_en_invalidParamError);
    uint64_t p = 0;
    // The limit of 65535 makes the cast below lossless. A missing port is a parser error as well,
    // not "no exist".
    if (!media->media->m_port || !sdf::parseNumber(media->media->m_port, 65535, &p))
        return fail(err, Sdf_en_parserError);
    *port = static_cast<Sdf_ty_u16bit>(p);
    return ok(err);
}

Sdf_ty_retVal sdp_setPort(SdpMedia* media, Sdf_ty_u16bit port, Sdf_st_error* err)
{
    if (!media)
        return fail(err, Sdf_en_invalidParamError);
    // The temporary string lives until replace has made its copy.
    replace(&media->media->m_port, std::to_string(port).c_str());
    return ok(err);
}

Sdf_ty_retVal sdp_getProto(SdpMedia* media, const Sdf_ty_s8bit** proto, Sdf_st_error* err)
{
    if (!media || !proto)
        return fail(err, Sdf_en_invalidParamError);
    if (!media->media->m_proto)
        return fail(err, Sdf_en_noExistError);
    *proto = media->media->m_proto;
    return ok(err);
}

Sdf_ty_retVal sdp_setProto(SdpMedia* media, const Sdf_ty_s8bit* proto, Sdf_st_error* err)
{
    // A blank or line break would split the "m=" line, where the protocol is a single field.
    if (!media || !proto || !*proto || std::strpbrk(proto, " \r\n"))
        return fail(err, Sdf_en_invalidParamError);
    replace(&media->media->m_proto, proto);
    return ok(err);
}

// Joins the formats with single blanks, so "0", "8" and "101" become "0 8 101". A media without
// formats gives an empty text, not an error. The caller owns the result.
Sdf_ty_retVal sdp_getFormat(SdpMedia* media, Sdf_ty_s8bit** formats, Sdf_st_error* err)
{
    if (!media || !formats)
        return fail(err, Sdf_en_invalidParamError);
    std::string text;
    for (int i = 0; i < osip_list_size(&media->media->m_payloads); ++i)
    {
        if (i > 0)
            text += ' ';
        text += static_cast<const char*>(osip_list_get(&media->media->m_payloads, i));
    }
    *formats = sdf::newText(text);
    return *formats ? ok(err) : fail(err, Sdf_en_noMemoryError);
}

// Replaces the whole format list; an empty text leaves the media with none.
Sdf_ty_retVal sdp_setFormat(SdpMedia* media, const Sdf_ty_s8bit* formats, Sdf_st_error* err)
{
    if (!media || !formats || std::strpbrk(formats, "\r\n"))
        return fail(err, Sdf_en_invalidParamError);
    // The payload texts were allocated by osip, so each is released with osip_free before the list
    // is set up afresh.
    osip_list_special_free(&media->media->m_payloads, [](void* p) { osip_free(p); });
    osip_list_init(&media->media->m_payloads);
    std::string_view rest(formats);
    while (!rest.empty())
    {
        const size_t blank = rest.find(' ');
        const std::string token(rest.substr(0, blank));
        // Runs of blanks yield empty tokens, which are skipped: "0  8" gives just "0" and "8".
        // Position -1 appends, which keeps the given order.
        if (!token.empty())
            osip_list_add(&media->media->m_payloads, dup(token.c_str()), -1);
        rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
    }
    return ok(err);
}

Sdf_ty_retVal sdp_getAttrCount(SdpMedia* media, Sdf_ty_u32bit* count, Sdf_st_error* err)
{
    if (!media || !count)
        return fail(err, Sdf_en_invalidParamError);
    *count = static_cast<Sdf_ty_u32bit>(media->attrs.size());
    return ok(err);
}

// As with medias, the caller receives a separate reference and releases it with sip_freeSdpAttr.
Sdf_ty_retVal sdp_getAttrAtIndex(SdpMedia* media, SdpAttr** attr, Sdf_ty_u32bit index,
                                 Sdf_st_error* err)
{
    if (!media || !attr)
        return fail(err, Sdf_en_invalidParamError);
    if (index >= media->attrs.size())
        return fail(err, Sdf_en_noExistError);
    media->attrs[index]->addRef();
    *attr = media->attrs[index];
    return ok(err);
}

// The attribute needs a name first, so the order is sip_initSdpAttr, sdp_setNameInAttr, then this.
// One that already sits in a media is refused; an index equal to the count appends.
Sdf_ty_retVal sdp_insertAttrAtIndex(SdpMedia* media, SdpAttr* attr, Sdf_ty_u32bit index,
                                    Sdf_st_error* err)
{
    if (!media || !attr || attr->owner || !attr->attr->a_att_field ||
        index > media->attrs.size())
        return fail(err, Sdf_en_invalidParamError);
    osip_list_add(&media->media->a_attributes, attr->attr, static_cast<int>(index));
    attr->addRef();
    attr->owner = media;
    media->attrs.insert(media->attrs.begin() + index, attr);
    return ok(err);
}

Sdf_ty_retVal sdp_deleteAttrAtIndex(SdpMedia* media, Sdf_ty_u32bit index, Sdf_st_error* err)
{
    if (!media)
        return fail(err, Sdf_en_invalidParamError);
    if (index >= media->attrs.size())
        return fail(err, Sdf_en_noExistError);
    osip_list_remove(&media->media->a_attributes, static_cast<int>(index));
    // Fetched before the erase, which removes the pointer from the list but does not touch the
    // reference behind it.
    SdpAttr* a = media->attrs[index];
    media->attrs.erase(media->attrs.begin() + index);
    a->owner = nullptr;
    sip_freeSdpAttr(a);
    return ok(err);
}

// The new attribute has neither name nor media, and the caller holds its only reference.
Sdf_ty_retVal sip_initSdpAttr(SdpAttr** attr, Sdf_st_error* err)
{
    if (!attr)
        return fail(err, Sdf_en_invalidParamError);
    sdp_attribute_t* a = nullptr;
    if (sdp_attribute_init(&a) != 0)
        return fail(err, Sdf_en_noMemoryError);
    *attr = wrapAttr(a, nullptr);
    return ok(err);
}

Sdf_ty_retVal sdp_getNameFromAttr(SdpAttr* attr, const Sdf_ty_s8bit** name, Sdf_st_error* err)
{
    if (!attr || !name)
        return fail(err, Sdf_en_invalidParamError);
    if (!attr->attr->a_att_field)
        return fail(err, Sdf_en_noExistError);
    *name = attr->attr->a_att_field;
    return ok(err);
}

// An attribute such as "sendrecv" consists of a name alone and gives "no exist" here.
Sdf_ty_retVal sdp_getValueFromAttr(SdpAttr* attr, const Sdf_ty_s8bit** value, Sdf_st_error* err)
{
    if (!attr || !value)
        return fail(err, Sdf_en_invalidParamError);
    if (!attr->attr->a_att_value)
        return fail(err, Sdf_en_noExistError);
    *value = attr->attr->a_att_value;
    return ok(err);
}

Sdf_ty_retVal sdp_setNameInAttr(SdpAttr* attr, const Sdf_ty_s8bit* name, Sdf_st_error* err)
{
    // The first ":" ends the name in an "a=" line, so a name containing one would be read back cut
    // short.
    if (!attr || !name || !*name || std::strpbrk(name, ": \r\n"))
        return fail(err, Sdf_en_invalidParamError);
    replace(&attr->attr->a_att_field, name);
    return ok(err);
}

// Null is allowed and removes the value, leaving a name-only attribute. A ":" is fine here, but a
// line break would start a new SDP line.
Sdf_ty_retVal sdp_setValueInAttr(SdpAttr* attr, const Sdf_ty_s8bit* value, Sdf_st_error* err)
{
    if (!attr || (value && std::strpbrk(value, "\r\n")))
        return fail(err, Sdf_en_invalidParamError);
    replace(&attr->attr->a_att_value, value);
    return ok(err);
}

// While the attribute is in a media, the media's reference remains and nothing is deleted.
void sip_freeSdpAttr(SdpAttr* attr)
{
    if (attr && attr->release())
        delete attr;
}

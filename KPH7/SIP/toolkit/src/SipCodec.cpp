// Decoding a datagram into a SipMessage and writing a message out.
// RFC 3261 7 (message format), 7.3.1 (folding), 7.5 (leading CRLF),
// 18.3 (Content-Length over UDP), 20 (header names, compact forms).

#include "Internal.h"

using sdf::fail;
using sdf::ok;

namespace
{
// 2147483647 fits even a 32-bit size_t, so the cast of the parsed length in decodeMessage cannot
// cut it off.
constexpr uint64_t kMaxContentLength = 0x7FFFFFFFull;

// Accepts letters, digits and the listed marks, and refuses an empty text. It guards the request
// method and header names. As '/' is not among the marks, a method can never look like the
// "SIP/2.0" that opens a response.
bool isTokenText(std::string_view text)
{
    if (text.empty())
        return false;
    for (char c : text)
    {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum && std::string_view("-.!%*_+`'~").find(c) == std::string_view::npos)
            return false;
    }
    return true;
}

// Splits the header block into logical lines (continuations folded into
// one blank) and finds where the body starts. False when the head holds
// a zero byte or a bare CR.
bool splitHead(std::string_view data, std::vector<std::string>* lines, size_t* bodyStart)
{
    // Presetting bodyStart to the end covers a head without a closing empty line: the loop then
    // runs out of data, all of it counts as head and the body is empty.
    size_t pos = 0;
    *bodyStart = data.size();
    while (pos < data.size())
    {
        size_t end = data.find('\n', pos);
        const bool last = end == std::string_view::npos;
        if (last)
            end = data.size();
        // A line ends at LF, and the CR before it is optional. Just one CR is removed, so a CR
        // still in the line after that is a bare one and fails the check below.
        std::string_view line = data.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // Must move past the LF before the empty-line test, because that test hands pos over as
        // the first byte of the body.
        pos = last ? data.size() : end + 1;
        if (line.find('\0') != std::string_view::npos || line.find('\r') != std::string_view::npos)
            return false;
        if (line.empty())
        {
            *bodyStart = pos;
            return true;
        }
        // A blank at the start continues the previous line, so "Expires:" followed by " 3600"
        // becomes "Expires: 3600". The very first line has nothing to join and is kept as it
        // stands, blank included.
        if ((line.front() == ' ' || line.front() == '\t') && !lines->empty())
        {
            lines->back() += ' ';
            lines->back() += sdf::trim(line);
        }
        else
            lines->emplace_back(line);
    }
    return true;
}

// Fills in the type and either code and reason or method and requestUri. On false the message may
// be half filled, and decodeMessage then deletes it.
bool parseStartLine(const std::string& line, SipMessage* m)
{
    if (line.size() > 8 && sdf::equalsNoCase(std::string_view(line).substr(0, 8), "SIP/2.0 "))
    {
        m->type = SipMessageResponse;
        std::string_view rest = std::string_view(line).substr(8);
        uint64_t code = 0;
        // The code is the first three characters and must be followed by a blank or the end. "302
        // Moved" gives 302, "2000" fails on its fourth character, and "700" is over the limit.
        // "099" parses but is below 100.
        if (rest.size() < 3 || !sdf::parseNumber(rest.substr(0, 3), 699, &code) || code < 100 ||
            (rest.size() > 3 && rest[3] != ' '))
            return false;
        m->code = static_cast<uint16_t>(code);
        // The reason starts after the blank at index 3. Both "200" and "200 " give an empty
        // reason.
        m->reason = rest.size() > 4 ? std::string(rest.substr(4)) : std::string();
        return true;
    }
    m->type = SipMessageRequest;
    const size_t first = line.find(' ');
    // Without the test for npos, first + 1 would wrap round to 0 and the search would start again
    // at the front of the line.
    const size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
    // A request line has exactly two blanks. "REGISTER SIP/2.0" has one and is refused, and so is
    // a URI with a blank in it.
    if (second == std::string::npos || line.find(' ', second + 1) != std::string::npos)
        return false;
    const std::string_view method = std::string_view(line).substr(0, first);
    const std::string_view uri = std::string_view(line).substr(first + 1, second - first - 1);
    if (!isTokenText(method) || !sdf::equalsNoCase(std::string_view(line).substr(second + 1), "SIP/2.0"))
        return false;
    m->method = method;
    m->requestUri = sdf::newAddrSpec(uri);
    // The parsed URI must keep the very text that was received, since writeMessage sends
    // requestUri->text.
    return m->requestUri != nullptr && m->requestUri->text == uri;
}

// Turns one logical line into one or more headers appended to the message. If a later value of a
// list fails, the earlier ones are already in m->headers and go when decodeMessage deletes the
// message.
bool addHeaderLine(const std::string& line, SipMessage* m)
{
    const size_t colon = line.find(':');
    if (colon == std::string::npos)
        return false;
    const std::string_view name = sdf::trim(std::string_view(line).substr(0, colon));
    if (!isTokenText(name))
        return false;
    const std::string_view value = std::string_view(line).substr(colon + 1);
    const en_HeaderType type = sdf::typeOfName(name);
    const char* full = sip_getHeaderName(type);
    // A header name known to the library replaces the one received, which is how "v" is written
    // out as "Via". A name without a full form is kept as written.
    const std::string_view written = full ? std::string_view(full) : name;
    std::vector<std::string> values;
    // Only list headers are split at their values. Any other value stays whole, commas included.
    if (sdf::isListHeader(type))
        values = sdf::splitValues(value);
    else
        values.emplace_back(value);
    for (const std::string& v : values)
    {
        SipHeader* h = sdf::newHeader(type, written, v, nullptr);
        if (!h)
            return false;
        m->headers.push_back(h);
    }
    return true;
}

bool mandatoryPresent(SipMessage* m)
{
    // firstHeader(CSeq) is used without a null check further down, so this loop has to run first.
    for (en_HeaderType t : {SipHdrTypeVia, SipHdrTypeFrom, SipHdrTypeTo, SipHdrTypeCallId,
                            SipHdrTypeCseq})
        if (!sdf::firstHeader(m, t))
            return false;
    // Via is left out on purpose of the rule, as a message may carry several of them.
    // Content-Length and Content-Type may be absent but not repeated.
    for (en_HeaderType t : {SipHdrTypeFrom, SipHdrTypeTo, SipHdrTypeCallId, SipHdrTypeCseq,
                            SipHdrTypeContentLength, SipHdrTypeContentType})
        if (sdf::countHeaders(m, t) > 1)
            return false;
    // A response has no method of its own to compare with CSeq.
    if (m->type == SipMessageRequest)
    {
        SipHeader* cseq = sdf::firstHeader(m, SipHdrTypeCseq);
        if (m->method != cseq->cseq->method)
            return false;
    }
    return true;
}

// Media type of a Content-Type value without parameters, lower case.
std::string mediaTypeOf(const std::string& value)
{
    return sdf::lower(sdf::trim(std::string_view(value).substr(0, value.find(';'))));
}
} // namespace

namespace sdf
{

// Returns a message the caller must delete, or null with err set. An SDP body that cannot be
// parsed is not a null result: the message comes back with its raw body and *sdpFailed set, and
// the caller decides. *consumed is set only once the head and the length have passed.
SipMessage* decodeMessage(std::string_view data, size_t* consumed, bool* sdpFailed,
                          Sdf_st_error* err)
{
    ensureParserInit();
    *sdpFailed = false;
    size_t skipped = 0;
    // The skipped bytes are added to *consumed later, so that the count still refers to the start
    // of data.
    while (skipped < data.size() && (data[skipped] == '\r' || data[skipped] == '\n'))
        ++skipped;
    const std::string_view message = data.substr(skipped);
    std::vector<std::string> lines;
    size_t bodyStart = 0;
    if (message.empty() || !splitHead(message, &lines, &bodyStart) || lines.empty())
    {
        fail(err, Sdf_en_parserError);
        return nullptr;
    }
    auto* m = new (std::nothrow) SipMessage;
    if (!m)
    {
        fail(err, Sdf_en_noMemoryError);
        return nullptr;
    }
    bool good = parseStartLine(lines[0], m);
    for (size_t i = 1; good && i < lines.size(); ++i)
        good = addHeaderLine(lines[i], m);
    good = good && mandatoryPresent(m);

    // Never trust the peer's length: it must fit into what arrived.
    size_t available = message.size() - bodyStart;
    size_t bodyLength = available;
    // Without a Content-Length the body is all that is left. With 5 bytes left, a length of 3
    // takes three, and 6 makes good false, so the n stored in bodyLength is never used.
    if (good)
        if (SipHeader* clen = firstHeader(m, SipHdrTypeContentLength))
        {
            uint64_t n = 0;
            good = parseNumber(clen->value, kMaxContentLength, &n) && n <= available;
            bodyLength = static_cast<size_t>(n);
        }
    if (!good)
    {
        delete m;
        fail(err, Sdf_en_parserError);
        return nullptr;
    }
    *consumed = skipped + bodyStart + bodyLength;

    // A body of zero bytes creates no SipMsgBody, so bodies stays empty for "Content-Length: 0".
    if (bodyLength > 0)
    {
        auto* body = new (std::nothrow) SipMsgBody;
        if (!body)
        {
            delete m;
            fail(err, Sdf_en_noMemoryError);
            return nullptr;
        }
        body->bytes.assign(message.substr(bodyStart, bodyLength));
        const Sdf_st_toolkitServices* services = sdf_ivk_uaGetToolkitServices();
        // The hook runs before the SDP parser, which therefore sees the decoded bytes. Its buffer
        // is used only when it returns 1 and is not null; it is copied and then released here.
        // *consumed still counts the bytes as they arrived.
        if (services && services->decodeBodyHook)
        {
            Sdf_ty_s8bit* decoded = nullptr;
            Sdf_ty_u32bit decodedLength = 0;
            if (services->decodeBodyHook(nullptr, body->bytes.data(),
                                         static_cast<Sdf_ty_u32bit>(body->bytes.size()), &decoded,
                                         &decodedLength) == 1 &&
                decoded)
            {
                body->bytes.assign(decoded, decodedLength);
                sdf_memfree(decoded);
            }
        }
        SipHeader* ct = firstHeader(m, SipHdrTypeContentType);
        if (ct && mediaTypeOf(ct->value) == "application/sdp")
        {
            body->sdp = parseSdp(body->bytes);
            if (body->sdp)
            {
                body->type = SipSdpBody;
                writeSdp(body->sdp, &body->sdpAsParsed);
            }
            else
                *sdpFailed = true;
        }
        sdf_listAppend(&m->bodies, body, nullptr);
    }
    ok(err);
    return m;
}

// Writes the headers in their stored order and works out Content-Length anew from the body. At
// most one body is supported. The body is fetched before out is cleared, because its size and type
// are needed in the header part.
bool writeMessage(SipMessage* message, std::string* out, Sdf_st_error* err)
{
    if (message->bodies.size > 1)
        return fail(err, Sdf_en_notSupportedError);
    std::string body;
    std::string bodyType;
    if (message->bodies.size == 1)
    {
        auto* b = static_cast<SipMsgBody*>(message->bodies.head->data);
        if (!b->currentBytes(&body))
            return fail(err, Sdf_en_noMemoryError);
        // A type set on the body wins over the one implied by SDP. If neither exists the type is
        // empty and no Content-Type is added.
        bodyType = b->hasContentType ? b->contentType
                                     : (b->type == SipSdpBody ? "application/sdp" : "");
    }
    out->clear();
    if (message->type == SipMessageRequest)
    {
        if (message->method.empty() || !message->requestUri)
            return fail(err, Sdf_en_invalidParamError);
        *out += message->method + " " + message->requestUri->text + " SIP/2.0\r\n";
    }
    else
    {
        if (message->code < 100)
            return fail(err, Sdf_en_invalidParamError);
        *out += "SIP/2.0 " + std::to_string(message->code) + " " + message->reason + "\r\n";
    }
    // A Content-Type already among the headers is kept, so the added line can never become a
    // second one, which mandatoryPresent would refuse.
    const bool needType = !body.empty() && !bodyType.empty() &&
                          !firstHeader(message, SipHdrTypeContentType);
    bool lengthWritten = false;
    const std::string length = "Content-Length: " + std::to_string(body.size()) + "\r\n";
    for (SipHeader* h : message->headers)
    {
        // The stored length is replaced at its own place in the order, with a missing Content-Type
        // put just before it. Further Content-Length headers are dropped, so exactly one is
        // written.
        if (h->type == SipHdrTypeContentLength)
        {
            if (needType)
                *out += "Content-Type: " + bodyType + "\r\n";
            if (!lengthWritten)
                *out += length;
            lengthWritten = true;
            continue;
        }
        *out += h->name + ": " + h->value + "\r\n";
    }
    if (!lengthWritten)
    {
        if (needType)
            *out += "Content-Type: " + bodyType + "\r\n";
        *out += length;
    }
    *out += "\r\n";
    *out += body;
    return ok(err);
}

} // namespace sdf

// Unlike sdf::decodeMessage, this treats an SDP body that cannot be parsed as a failure of the
// whole message. *message and *nextMessage are written only on success, and nextMessage may be
// null.
Sdf_ty_retVal sip_decodeMessage(const Sdf_ty_s8bit* buffer, Sdf_ty_u32bit length,
                                SipMessage** message, const Sdf_ty_s8bit** nextMessage,
                                Sdf_st_error* err)
{
    if (!buffer || !message)
        return fail(err, Sdf_en_invalidParamError);
    size_t consumed = 0;
    bool sdpFailed = false;
    SipMessage* m = sdf::decodeMessage(std::string_view(buffer, length), &consumed, &sdpFailed, err);
    if (!m)
        return Sdf_co_fail;
    if (sdpFailed)
    {
        delete m;
        return fail(err, Sdf_en_parserError);
    }
    if (nextMessage)
        *nextMessage = buffer + consumed;
    *message = m;
    return ok(err);
}

// *length is the number of bytes written. Callers need it because a body may hold zero bytes,
// where a string length would stop early.
Sdf_ty_retVal sip_formMessage(SipMessage* message, Sdf_ty_options, Sdf_ty_s8bit** text,
                              Sdf_ty_u32bit* length, Sdf_st_error* err)
{
    if (!message || !text || !length)
        return fail(err, Sdf_en_invalidParamError);
    std::string out;
    if (!sdf::writeMessage(message, &out, err))
        return Sdf_co_fail;
    *text = sdf::newText(out);
    if (!*text)
        return fail(err, Sdf_en_noMemoryError);
    *length = static_cast<Sdf_ty_u32bit>(out.size());
    return ok(err);
}

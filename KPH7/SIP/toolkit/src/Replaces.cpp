// Readers osipparser2 has none of: the headers part of a URL (a Refer-To's
// "?Replaces=...") and the Replaces header (RFC 3891).

#include "Internal.h"

using sdf::fail;
using sdf::ok;

namespace
{
// Reads call identifiers out of SIP text, either from the part of a URL after its "?" or from a
// header value with tag parameters. The URL readers cut the text with headersOf, which copies
// nothing, and the header reader splits at semicolons. Values that go out as new texts pass
// through newUnescaped, so they are decoded and the caller must free them.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// %XX escapes decoded (RFC 3986 2.1); false for a broken escape or a
// decoded byte that would end a line or a text.
bool unescape(std::string_view text, std::string* out)
{
    out->clear();
    for (size_t i = 0; i < text.size(); ++i)
    {
        char c = text[i];
        if (c == '%')
        {
            // Both digits must lie inside the text: "%4" at the end gives -1, while "%41" gives 4
            // and 1, so 4 * 16 + 1 = 65, an "A".
            const int high = i + 2 < text.size() ? hexDigit(text[i + 1]) : -1;
            const int low = high >= 0 ? hexDigit(text[i + 2]) : -1;
            if (low < 0)
                return false;
            c = static_cast<char>(high * 16 + low);
            i += 2;
        }
        // Checked after decoding, so "%0D" is refused just like a raw CR.
        if (c == '\r' || c == '\n' || c == '\0')
            return false;
        out->push_back(c);
    }
    return true;
}

// The headers part of a URI's text: after the "?" that follows the host.
std::string_view headersOf(const std::string& uri)
{
    const size_t at = uri.find('@');
    // Starting at the "@" skips a "?" inside the user part: "sip:a?b@host?Replaces=x" yields
    // "Replaces=x".
    const size_t question = uri.find('?', at == std::string::npos ? 0 : at);
    if (question == std::string::npos)
        return {};
    return std::string_view(uri).substr(question + 1);
}

Sdf_ty_retVal newUnescaped(std::string_view text, Sdf_ty_s8bit** out, Sdf_st_error* err)
{
    std::string plain;
    if (!unescape(text, &plain))
        return fail(err, Sdf_en_parserError);
    *out = sdf::newText(plain);
    return *out ? ok(err) : fail(err, Sdf_en_noMemoryError);
}
} // namespace

// Hands out a pointer into the URL's own text, still escaped; it must not be freed and ends when
// that text changes. A "?" with nothing after it counts as no headers.
Sdf_ty_retVal sip_getHeadersFromUrl(SipUrl* url, const Sdf_ty_s8bit** headers, Sdf_st_error* err)
{
    if (!url || !url->spec || !headers)
        return fail(err, Sdf_en_invalidParamError);
    const std::string_view part = headersOf(url->spec->text);
    if (part.empty())
        return fail(err, Sdf_en_noExistError);
    *headers = part.data(); // the rest of the URI's text
    return ok(err);
}

Sdf_ty_retVal sip_getHeaderValueFromUrl(SipUrl* url, const Sdf_ty_s8bit* name,
                                        Sdf_ty_s8bit** value, Sdf_st_error* err)
{
    if (!url || !url->spec || !name || !value)
        return fail(err, Sdf_en_invalidParamError);
    std::string_view rest = headersOf(url->spec->text);
    while (!rest.empty())
    {
        const size_t amp = rest.find('&');
        const std::string_view pair = rest.substr(0, amp);
        const size_t eq = pair.find('=');
        // The first match wins. Names are compared as written, without decoding, and a pair
        // without "=" is passed over.
        if (eq != std::string_view::npos && sdf::equalsNoCase(pair.substr(0, eq), name))
            return newUnescaped(pair.substr(eq + 1), value, err);
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    }
    return fail(err, Sdf_en_noExistError);
}

Sdf_ty_retVal sip_getReplacesFromHeader(SipHeader* header, Sdf_ty_s8bit** callId,
                                        Sdf_ty_s8bit** toTag, Sdf_ty_s8bit** fromTag,
                                        Sdf_st_error* err)
{
    // Outputs stay untouched on a bad parameter; after this check they are cleared, so a later
    // failure leaves them null.
    if (!header || header->type != SipHdrTypeReplaces || !callId || !toTag || !fromTag)
        return fail(err, Sdf_en_invalidParamError);
    *callId = *toTag = *fromTag = nullptr;
    const std::string_view value = sdf::trim(header->value);
    const size_t semi = value.find(';');
    const std::string_view id = sdf::trim(value.substr(0, semi));
    std::string_view to, from;
    bool haveTo = false, haveFrom = false;
    // For "abc@h;to-tag=7;from-tag=9", semi is 5, the id is "abc@h" and rest starts at "to-tag".
    std::string_view rest = semi == std::string_view::npos ? std::string_view() : value.substr(semi + 1);
    while (!rest.empty())
    {
        const size_t next = rest.find(';');
        const std::string_view param = sdf::trim(rest.substr(0, next));
        const size_t eq = param.find('=');
        const std::string_view name = sdf::trim(param.substr(0, eq));
        const std::string_view v =
            eq == std::string_view::npos ? std::string_view() : sdf::trim(param.substr(eq + 1));
        // A repeated tag overwrites the earlier one, and parameters with other names are ignored.
        if (sdf::equalsNoCase(name, "to-tag"))
        {
            to = v;
            haveTo = true;
        }
        else if (sdf::equalsNoCase(name, "from-tag"))
        {
            from = v;
            haveFrom = true;
        }
        rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 1);
    }
    // The flags record that a tag was present, whatever its value.
    if (id.empty() || !haveTo || !haveFrom)
        return fail(err, Sdf_en_parserError);
    // newUnescaped has already set err, so the failure branch returns without another fail call
    // that would replace the code.
    if (!newUnescaped(id, callId, err) || !newUnescaped(to, toTag, err) ||
        !newUnescaped(from, fromTag, err))
    {
        sdf_memfree(*callId);
        sdf_memfree(*toTag);
        sdf_memfree(*fromTag);
        *callId = *toTag = *fromTag = nullptr;
        return Sdf_co_fail;
    }
    return ok(err);
}

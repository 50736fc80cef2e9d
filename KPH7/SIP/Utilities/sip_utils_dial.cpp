/*
 * Percent-escapes dial strings, reverses that escape, and cuts display names and user parts out of
 * party texts. The escape goes through MustEscape and is gathered in a local string, so a refusal
 * halfway leaves the caller's text alone. All functions take null like an empty text and keep no
 * state between calls.
 */
#include "sip_utils_dial.h"

#include <string.h>

namespace
{

bool MustEscape(unsigned char c)
{
    if (c <= ' ' || c == 0x7F)
        return true;
    // Only "{", "|", "}" and "~" get this far: DEL was caught above and EscapeDialString turns
    // away bytes from 128 up.
    if (c > 'z')
        return c != '~';
    return strchr("[\\]^`\"#%<>", c) != nullptr;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

bool EscapeDialString(const char* text, std::string& out)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string escaped;
    for (const char* p = text ? text : ""; *p; ++p)
    {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 128)
            return false;
        if (MustEscape(c))
        {
            escaped += '%';
            // High half first: "#" is 0x23 and becomes "%23".
            escaped += digits[c >> 4];
            escaped += digits[c & 0x0F];
        }
        else
            escaped += static_cast<char>(c);
    }
    out = escaped;
    return true;
}

std::string UnescapeText(const char* text)
{
    std::string out;
    if (!text)
        return out;
    for (const char* p = text; *p; ++p)
    {
        // HexValue gives -1 for the terminator, so "100%" stops at p[1] and p[2] is not read past
        // the end.
        if (*p == '%' && HexValue(p[1]) >= 0 && HexValue(p[2]) >= 0)
        {
            // "%6a" gives 6 * 16 + 10 = 106, the letter "j".
            out += static_cast<char>(HexValue(p[1]) * 16 + HexValue(p[2]));
            p += 2;
        }
        else
            out += *p;
    }
    return out;
}

bool IsAllDigits(const char* text)
{
    for (const char* p = text ? text : ""; *p; ++p)
        if (*p < '0' || *p > '9')
            return false;
    return true;
}

std::string ExtractDisplayName(const char* text)
{
    if (!text)
        return std::string();
    const char* start = strstr(text, "e:");
    if (start)
        start += 2;
    else
    {
        start = text;
        if (*start == '"')
            ++start;
    }
    const char* end = strchr(start, '"');
    return end ? std::string(start, end) : std::string(start);
}

std::string ExtractUserPart(const char* text)
{
    const char* at = text ? strchr(text, '@') : nullptr;
    return at ? std::string(text, at) : std::string();
}

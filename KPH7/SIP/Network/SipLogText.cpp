/*
 * Copies a SIP message into a string for the log and masks the values of credential headers in
 * that copy. A single pass goes line by line up to the first empty line; for a matching header it
 * puts a fixed mark in place of the value and drops the folded lines after it.
 */
#include "SipLogText.h"

#include <strings.h>

namespace
{
// A header line that carries credentials (full or compact name, any case).
bool IsCredentialHeader(const std::string& text, size_t line_start, size_t colon)
{
    static const char* const kNames[] = {"Authorization", "Proxy-Authorization"};
    // Blanks before the colon do not count: "Authorization :" gives length 13 and still matches.
    size_t end = colon;
    while (end > line_start && (text[end - 1] == ' ' || text[end - 1] == '\t'))
        --end;
    const size_t length = end - line_start;
    for (const char* name : kNames)
        if (length == std::char_traits<char>::length(name) &&
            strncasecmp(text.c_str() + line_start, name, length) == 0)
            return true;
    return false;
}
} // namespace

std::string SipLogText(const char* message, size_t length)
{
    std::string text(message ? message : "", message ? length : 0);
    size_t line_start = 0;
    while (line_start < text.size())
    {
        size_t line_end = text.find('\n', line_start);
        if (line_end == std::string::npos)
            line_end = text.size();
        // The body begins after the first empty line; it is left alone.
        if (line_end == line_start || (line_end == line_start + 1 && text[line_start] == '\r'))
            break;
        const size_t colon = text.find(':', line_start);
        if (colon != std::string::npos && colon < line_end && IsCredentialHeader(text, line_start, colon))
        {
            // A trailing CR stays out of the replaced range, so the CRLF survives; an empty value
            // gets the mark too.
            const size_t value_end = line_end > line_start && text[line_end - 1] == '\r' ? line_end - 1
                                                                                         : line_end;
            text.replace(colon + 1, value_end - colon - 1, " ***");
            // The replacement can change the text's length, so the old line end no longer holds.
            line_end = text.find('\n', colon);
            if (line_end == std::string::npos)
                line_end = text.size();
            // Folded continuation lines belong to the value too.
            while (line_end + 1 < text.size() && (text[line_end + 1] == ' ' || text[line_end + 1] == '\t'))
            {
                size_t next_end = text.find('\n', line_end + 1);
                if (next_end == std::string::npos)
                    next_end = text.size() - 1;
                // The count takes in the LF of the folded line, while the header's own LF stays at
                // line_end, so the loop tests the following line from the same place.
                text.erase(line_end + 1, next_end - line_end);
            }
        }
        line_start = line_end + 1;
    }
    return text;
}

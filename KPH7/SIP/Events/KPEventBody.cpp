/*
 * Walks the text once, line by line, and keeps the entries between the wanted header and the next
 * one. NextLine cuts the lines, IsHeaderOf tests the bracketed ones, and ReadSection holds the
 * state: whether it is inside the section and how many packed bytes are used.
 */
#include "KPEventBody.h"

#include <cstring>
#include <strings.h>

namespace
{

// The next line of [cursor, end): its bytes without "\n" (and without a
// "\r" before it); moves cursor past the line end.
std::string NextLine(const char*& cursor, const char* end)
{
    const char* start = cursor;
    while (cursor < end && *cursor != '\n')
        ++cursor;
    const char* stop = cursor;
    if (cursor < end)
        ++cursor;
    // The test against start keeps an empty line from reading the byte before it.
    if (stop > start && stop[-1] == '\r')
        --stop;
    return std::string(start, stop);
}

bool IsHeaderOf(const std::string& line, const char* section)
{
    if (line.empty() || line[0] != '[')
        return false;
    // Without a "]" the rest of the line is the name; text after a "]" is ignored.
    const size_t close = line.find(']');
    const std::string name =
        line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    return strcasecmp(name.c_str(), section) == 0;
}

} // namespace

std::vector<KPEventBodyLine> KPEventBody::ReadSection(const char* text, size_t length,
                                                      const char* section)
{
    std::vector<KPEventBodyLine> lines;
    if (!text || !section)
        return lines;
    const void* nul = std::memchr(text, '\0', length);
    const char* end = nul ? static_cast<const char*>(nul) : text + length;
    const char* cursor = text;

    bool inside = false;
    size_t used = 1; // the packed list's final terminator
    while (cursor < end)
    {
        const std::string line = NextLine(cursor, end);
        if (!line.empty() && line[0] == '[')
        {
            // Any header ends the section, even one that repeats its name.
            if (inside)
                break;
            inside = IsHeaderOf(line, section);
            continue;
        }
        if (!inside || line.empty())
            continue;
        // After ten 101-byte lines used is 1021, so an eleventh would make 1123 and ends the read.
        if (used + line.size() + 1 > MaxSectionBytes)
            break;
        used += line.size() + 1;
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            lines.push_back({line, std::string()});
        else
            lines.push_back({line.substr(0, equals), line.substr(equals + 1)});
    }
    return lines;
}

#include "KPConfigParser.h"

#include <ctype.h>
#include <string.h>

#include "KPConfigValue.h"
#include "KP_Debug_Groups.h"

namespace KP
{
namespace
{

struct Line
{
    const char* begin;
    const char* end; // without the line end
};

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

// Lines of the text without their ends: carriage returns, blanks and tabs
// at the end of a line are no part of it (files edited elsewhere carry
// them, and a host name with a CR in it reaches nobody).
std::vector<Line> split_lines(const char* text, size_t size)
{
    std::vector<Line> lines;
    const char* p = text;
    const char* stop = text + size;
    while (p < stop)
    {
        const char* nl = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(stop - p)));
        const char* last = nl ? nl : stop;
        while (last > p && (last[-1] == '\r' || is_blank(last[-1])))
            --last;
        lines.push_back({p, last});
        p = nl ? nl + 1 : stop;
    }
    return lines;
}

// A character no value of the file may hold: control characters other
// than the tab (a CR in the middle of a line, a NUL).
bool is_control(char c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    return (u < 0x20 && c != '\t') || u == 0x7F;
}

// The header "[name]": each character equal to the name's or 32 apart in
// code (letters in either case), "]" right after the name.
bool is_header_of(const Line& line, const char* name)
{
    const char* p = line.begin;
    if (p == line.end || *p != '[')
        return false;
    ++p;
    for (const char* n = name; *n; ++n, ++p)
    {
        if (p == line.end)
            return false;
        int diff = static_cast<unsigned char>(*p) - static_cast<unsigned char>(*n);
        if (diff != 0 && diff != 32 && diff != -32)
            return false;
    }
    return p != line.end && *p == ']';
}

// "key=value" of an entry line, or empty when the line is no entry.
std::string entry_of(const Line& line)
{
    const char* p = line.begin;
    while (p != line.end && is_blank(*p))
        ++p;
    const char* eq = static_cast<const char*>(memchr(p, '=', static_cast<size_t>(line.end - p)));
    if (!eq || eq == p)
        return std::string();
    const char* key_end = eq;
    while (key_end > p && is_blank(key_end[-1]))
        --key_end;
    const char* value = eq + 1;
    while (value != line.end && is_blank(*value))
        ++value;
    std::string entry(p, key_end);
    entry += '=';
    entry.append(value, line.end);
    return entry;
}

bool key_equals(const std::string& entry, const char* key)
{
    size_t length = strlen(key);
    return entry.size() > length && entry[length] == '=' && strncasecmp(entry.c_str(), key, length) == 0;
}

} // namespace

KPConfigParser::KPConfigParser(const char* text, size_t size)
    : KLog(GetDebugGroup(DG_CfgMgr)), text_(text), size_(text ? size : 0)
{
}

size_t KPConfigParser::SelectSection(const char* name)
{
    entries_.clear();
    size_t used = 0;
    std::vector<Line> lines = split_lines(text_, size_);
    size_t i = 0;
    while (i < lines.size() && !is_header_of(lines[i], name))
        ++i;
    if (i < lines.size())
    {
        for (++i; i < lines.size() && !(lines[i].begin != lines[i].end && *lines[i].begin == '['); ++i)
        {
            std::string entry = entry_of(lines[i]);
            if (entry.empty())
                continue;
            // An entry that does not fit is dropped; a shorter one may still.
            if (used + entry.size() + 1 > kBlockSize - 1)
                continue;
            used += entry.size() + 1;
            entries_.push_back(std::move(entry));
        }
    }
    if (used > 0)
        debug("got [%s]", name);
    else
        debug("n/a [%s]", name);
    return used;
}

int KPConfigParser::FindKey(const char* key) const
{
    for (size_t i = 0; i < entries_.size(); ++i)
        if (key_equals(entries_[i], key))
            return static_cast<int>(i);
    return -1;
}

const char* KPConfigParser::value_of(const char* key)
{
    int index = FindKey(key);
    if (index < 0)
        return nullptr;
    const std::string& entry = entries_[static_cast<size_t>(index)];
    const char* value = entry.c_str() + strlen(key) + 1;
    for (const char* c = value; c != entry.c_str() + entry.size(); ++c)
        if (is_control(*c))
        {
            warning("%s refused: its value holds control character 0x%02X.", key,
                    static_cast<unsigned>(static_cast<unsigned char>(*c)));
            return nullptr;
        }
    return value;
}

long KPConfigParser::ReadInt(const char* key, long fallback)
{
    const char* value = value_of(key);
    if (!value)
    {
        debug("n/a %s=%ld (def.val.)", key, fallback);
        return fallback;
    }
    debug("got %s=%s", key, value);
    return ConfigValue::ParseInt(value);
}

long KPConfigParser::ReadInt(const char* key, long fallback, long low, long high)
{
    const char* value = value_of(key);
    if (!value)
    {
        debug("n/a %s=%ld (def.val.)", key, fallback);
        return fallback;
    }
    debug("got %s=%s", key, value);
    const long long number = ConfigValue::ParseWide(value);
    if (number < low || number > high)
    {
        warning("%s=%s refused: not in %ld..%ld; %ld stays.", key, value, low, high, fallback);
        return fallback;
    }
    return static_cast<long>(number);
}

bool KPConfigParser::ReadBool(const char* key, bool fallback)
{
    const char* value = value_of(key);
    if (!value)
    {
        debug("n/a %s=%s (def.val.)", key, fallback ? "Yes" : "No");
        return fallback;
    }
    debug("got %s=%s", key, value);
    return ConfigValue::ParseBool(value);
}

void KPConfigParser::ReadString(ESL_String& target, const char* key, const char* fallback)
{
    const char* value = value_of(key);
    if (value)
    {
        debug("got %s=%s", key, value);
        target = value;
    }
    else if (fallback)
    {
        debug("n/a %s=%s (def.val.)", key, fallback);
        target = fallback;
    }
    else
    {
        debug("n/a %s (unchanged)", key);
    }
}

} // namespace KP

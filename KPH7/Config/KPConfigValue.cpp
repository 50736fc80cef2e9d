#include "KPConfigValue.h"

#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <stdlib.h>

namespace KP
{
namespace ConfigValue
{

ESL_INT32 ParseInt(const char* text)
{
    if (!text)
        return 0;
    errno = 0;
    long long value = strtoll(text, nullptr, 10);
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<ESL_INT32>(value);
}

long long ParseWide(const char* text)
{
    return text ? strtoll(text, nullptr, 10) : 0;
}

ESL_UINT16 ParseU16(const char* text)
{
    return static_cast<ESL_UINT16>(static_cast<ESL_UINT32>(ParseInt(text)) & 0xFFFFu);
}

bool ParseBool(const char* text)
{
    if (!text)
        return false;
    static const char yes[] = "yes";
    for (int i = 0; i < 3; ++i)
        if (tolower(static_cast<unsigned char>(text[i])) != yes[i])
            return false; // also ends at the terminating zero
    return true;
}

void AppendInt(ESL_String& out, const char* key, ESL_INT32 value)
{
    ESL_String line;
    line.format("%s=%d\n", key, static_cast<int>(value));
    out += line;
}

void AppendU16(ESL_String& out, const char* key, ESL_UINT16 value)
{
    ESL_String line;
    line.format("%s=%hu\n", key, static_cast<unsigned short>(value));
    out += line;
}

void AppendBool(ESL_String& out, const char* key, bool value)
{
    AppendText(out, key, value ? "Yes" : "No");
}

void AppendText(ESL_String& out, const char* key, const char* value)
{
    out += key;
    out += '=';
    if (value)
        out += value;
    out += '\n';
}

} // namespace ConfigValue
} // namespace KP

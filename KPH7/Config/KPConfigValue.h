#pragma once

// The value forms of the configuration file: how a key's text becomes a
// number or a boolean, and how a field is written back as one line.

#include "ESL_Config.h"
#include "ESL_String.h"

namespace KP
{
namespace ConfigValue
{

// Decimal digits with an optional sign after leading white space; reading
// stops at the first other character, no digits give 0. A value beyond the
// 32-bit range saturates, as the file's writers' long conversion does.
ESL_INT32 ParseInt(const char* text);
// As ParseInt, over the 64-bit range (beyond it saturates): what a range
// check looks at, so that no value wraps into the range.
long long ParseWide(const char* text);
// The low 16 bits of ParseInt: 70000 gives 4464.
ESL_UINT16 ParseU16(const char* text);
// True when the text begins with "yes" in any case ("Yesterday" too).
bool ParseBool(const char* text);

// One line "key=value\n" appended to out; a boolean reads "Yes" or "No",
// an empty text leaves "key=".
void AppendInt(ESL_String& out, const char* key, ESL_INT32 value);
void AppendU16(ESL_String& out, const char* key, ESL_UINT16 value);
void AppendBool(ESL_String& out, const char* key, bool value);
void AppendText(ESL_String& out, const char* key, const char* value);

} // namespace ConfigValue
} // namespace KP

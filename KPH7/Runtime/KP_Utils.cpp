/*
 * Implements the shared helpers on top of the C library, the engine clock and the platform layer.
 * The trimming functions rest on one character test, and Trim is built from the two one-sided
 * ones. Null input to the text functions is mostly turned into an empty text or a default, while
 * an unknown DTMF code throws. Time, random bytes and the host address come from outside sources,
 * with a fallback only for the address.
 */
#include "KP_Utils.h"

#include <stdlib.h>
#include <string.h>

#include "ESL_Assert.h"
#include "ESL_Exception.h"
#include "ESL_String_List.h"
#include "KP_Clock.h"
#include "qvplatform/random.h"
#include "qvplatform/win_socket.h"

namespace KP
{
namespace
{

const char white_space[] = " \t\n\v\f\r";

// The zero test is needed because strchr also finds the terminator of the set: without it TrimLeft
// would run past the end of the text. An empty set matches nothing.
bool in_set(char c, const char* set)
{
    return c != '\0' && strchr(set ? set : white_space, c) != nullptr;
}

} // namespace

ESL_String TrimRight(const char* text, const char* set)
{
    if (!text)
        return ESL_String();
    size_t end = strlen(text);
    while (end > 0 && in_set(text[end - 1], set))
        --end;
    ESL_String result;
    result.assign(text, (ESL_UINT32)end);
    return result;
}

ESL_String TrimLeft(const char* text, const char* set)
{
    if (!text)
        return ESL_String();
    while (in_set(*text, set))
        ++text;
    return ESL_String(text);
}

ESL_String Trim(const char* text, const char* set)
{
    // The temporary from TrimRight lives until the full expression ends, so its c_str() stays
    // valid while TrimLeft reads it.
    return TrimLeft(TrimRight(text, set).c_str(), set);
}

int Split(const char* text, ESL_String_List& parts, const char* delimiter, int max)
{
    parts.clear();
    if (!text)
        text = "";
    const size_t delimiter_length = delimiter ? strlen(delimiter) : 0;
    int cuts = 0;
    const char* start = text;
    // An empty or null delimiter makes no cuts. strstr would find an empty one at start each time,
    // and without a limit the loop would not end.
    if (delimiter_length > 0)
    {
        while (max < 0 || cuts < max)
        {
            const char* found = strstr(start, delimiter);
            if (!found)
                break;
            ESL_String part;
            part.assign(start, (ESL_UINT32)(found - start));
            parts.push_back(part);
            // Searching resumes after the whole delimiter, so "a:::b" cut at "::" gives "a" and
            // ":b".
            start = found + delimiter_length;
            ++cuts;
        }
    }
    parts.push_back(start);
    return (int)parts.size();
}

ESL_String GetEnv(const char* name, const char* fallback)
{
    const char* value = name ? getenv(name) : nullptr;
    if (value)
        return ESL_String(value);
    return ESL_String(fallback ? fallback : "");
}

size_t FormatTime(char* buffer, size_t size, const char* format, const struct tm* time)
{
    // The C library leaves conversions it does not know, "%f" among them,
    // in the output as they are.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const size_t result = strftime(buffer, size, format, time);
#pragma GCC diagnostic pop
    // After a result of 0 the buffer's contents are unspecified, so it must not be searched.
    if (result == 0)
        return 0;
    size_t length = result;
    const char meridiem = time->tm_hour >= 12 ? 'p' : 'a';
    // Each "%f" shrinks to one letter. For "09:05%f" length is 7 and mark is at 5: the letter goes
    // to 5, and 7 - 7 + 1 = 1 byte, the terminator, moves to 6.
    for (char* mark = strstr(buffer, "%f"); mark; mark = strstr(mark + 1, "%f"))
    {
        *mark = meridiem;
        memmove(mark + 1, mark + 2, length - (size_t)(mark + 2 - buffer) + 1);
        --length;
    }
    // Still the length before the replacements: 7 for "09:05a", which has 6 characters.
    return result;
}

char DtmfEventToChar(int event)
{
    if (event >= 0 && event <= 9)
        return (char)('0' + event);
    if (event == 10)
        return '*';
    if (event == 11)
        return '#';
    if (event >= 12 && event <= 15)
        return (char)('A' + event - 12);
    throw ESL_Exception("unknown digit %d", event);
}

int DtmfCharToEvent(char digit)
{
    if (digit >= '0' && digit <= '9')
        return digit - '0';
    if (digit == '*')
        return 10;
    if (digit == '#')
        return 11;
    if (digit >= 'A' && digit <= 'D')
        return digit - 'A' + 12;
    throw ESL_Exception("unknown dtmf '%c'", digit);
}

bool RandomBytes(void* buffer, int n)
{
    // Returns before touching buffer, which may therefore be null when n is 0.
    if (n <= 0)
        return true;
    // Keys and synchronisation sources must never come from a weaker
    // source; the kernel's fails only on a broken system.
    ESL_ASSERT_MEM(QvRandomBytes(buffer, (size_t)n) == 1);
    return true;
}

int GetTimeOfDay(TimeValue* now)
{
    ESL_Time_Value time;
    GetClock().Now(time);
    now->tv_sec = time.seconds;
    // Integer division drops the part below a millisecond: 42999000 ns become 42 ms, stored as
    // 42000.
    now->tv_usec = (ESL_INT32)(time.nanoseconds / 1000000u) * 1000;
    return 0;
}

ESL_UINT32 GetLocalHostAddress()
{
    char name[256];
    DWORD address = 0;
    if (QvGetHostName(name, sizeof name) == 0 && QvResolveHostIPv4(name, &address) == 0)
        return address;
    DWORD first = 0;
    if (QvGetInterfaceIPv4Addresses(&first, 1) >= 1)
        return first;
    return 0x7F000001u;
}

} // namespace KP

#pragma once

// Small helpers the whole engine shares: text trimming and splitting, the
// environment, time formatting, RFC 2833 DTMF event codes, random bytes,
// the engine clock's time of day and the local host's IPv4 address. Any
// thread.

#include <stddef.h>
#include <time.h>

#include "ESL_Config.h"
#include "ESL_String.h"

class ESL_String_List;

namespace KP
{

// The engine's time value: seconds since 1970 and microseconds (0 to
// 999999), as a POSIX time value.
struct TimeValue
{
    ESL_INT64 tv_sec;
    ESL_INT32 tv_usec;
};

// set: the characters to remove; null removes white space (blank, tab, line
// feed, vertical tab, form feed, carriage return).
ESL_String TrimRight(const char* text, const char* set = nullptr);
ESL_String TrimLeft(const char* text, const char* set = nullptr);
ESL_String Trim(const char* text, const char* set = nullptr);

// Empties parts, then cuts text at each occurrence of delimiter (non-empty,
// found left to right, not overlapping); after max cuts the rest is the last
// part (-1: no limit). Returns the number of parts: an empty text gives one
// empty part, two adjacent delimiters an empty part between them.
int Split(const char* text, ESL_String_List& parts, const char* delimiter, int max = -1);

// The variable's value when set (an empty value counts as set), else
// fallback, or "" for a null fallback.
ESL_String GetEnv(const char* name, const char* fallback);

// strftime, after which every "%f" left in the output becomes "a" before
// noon and "p" from noon on (the text after it moves up by one). Returns
// strftime's result: 0 when the text did not fit, and nothing more is done.
size_t FormatTime(char* buffer, size_t size, const char* format, const struct tm* time);

// RFC 2833 events 0-9, 10 '*', 11 '#', 12-15 'A'-'D'. Anything else throws
// ESL_Exception ("unknown digit %d", "unknown dtmf '%c'").
char DtmfEventToChar(int event);
int DtmfCharToEvent(char digit);

// n bytes from the kernel's random source (keys, SSRCs, nonces). True;
// a failing source stops the process rather than hand out weak bytes.
bool RandomBytes(void* buffer, int n);

// The engine clock's time of day with millisecond resolution (the
// microseconds are milliseconds times 1000). Returns 0.
int GetTimeOfDay(TimeValue* now);

// Host byte order: the first address the resolver gives for the host's own
// name; when the name does not resolve, the first IPv4 address of an
// interface that is up and not loopback, else 127.0.0.1.
ESL_UINT32 GetLocalHostAddress();

} // namespace KP

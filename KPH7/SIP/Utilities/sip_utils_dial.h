#pragma once

// Texts of dialling and of party names: the escape of a dial string into a
// SIP user part and back, and the pieces of a name or an address that the
// sessions show for a party.

#include <string>

// The text with every character that a SIP user part must not carry bare
// (control characters, the blank, "{", "|", "}", DEL, "[", "\", "]", "^",
// the grave accent, the double quote, "#", "%", "<", ">") written as "%"
// and two upper-case hexadecimal digits. False, out untouched, when a byte
// is 128 or more.
bool EscapeDialString(const char* text, std::string& out);
// Each "%" followed by two hexadecimal digits becomes that byte; anything
// else is copied. Null gives an empty text.
std::string UnescapeText(const char* text);
// Every character a decimal digit (true for an empty text).
bool IsAllDigits(const char* text);
// The display name of a name text: after the first "e:" when there is one,
// else from the start past a leading double quote; up to the next double
// quote or the end. Kept whole.
std::string ExtractDisplayName(const char* text);
// The characters before the first "@"; empty when there is none.
std::string ExtractUserPart(const char* text);

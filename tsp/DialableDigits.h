#pragma once

// The dialable digits of a TAPI destination.

#include "tspi.h"

constexpr size_t kDialableDigitsSize = 128;   // the digits and their terminator
constexpr DWORD kAddressTypeNone = 0;         // empty, or no digit in it
constexpr DWORD kAddressTypeDigits = 3;

// Keeps the decimal digits 0 to 9 of the first 127 characters of the
// destination, in their order (spaces, letters, "+", "*", "#" and every
// other character are dropped) and writes them, terminated, into digits.
// Returns kAddressTypeNone or kAddressTypeDigits. The country code plays
// no part.
DWORD GetDialableDigits(LPCWSTR destination, DWORD countryCode, char (&digits)[kDialableDigitsSize]);

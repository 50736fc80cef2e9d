#pragma once

// Base64 of RFC 4648 section 4, the text MIKEY messages travel in inside SDP.

#include <cstddef>

namespace KP
{

// base64_encode's status when the output has no room for a character, a
// line feed or the final NUL.
constexpr int BASE64_NO_ROOM = 12;

// base64_decode's failures; both are negative, so never an octet count.
constexpr int BASE64_INVALID = -1;
constexpr int BASE64_OUTPUT_FULL = -2;

// Writes the text of `length` octets and a NUL into `out` (`out_size`
// octets). With a line length of 4 or more a line feed follows every
// `line_length` characters cut down to a multiple of 4, and the last line
// when it is not empty. 0, or BASE64_NO_ROOM with the text written so far
// (no NUL) in `out`.
int base64_encode(const unsigned char* input, std::size_t length, char* out, std::size_t out_size,
                  int line_length);

// Decodes the NUL-terminated `text`; carriage returns and line feeds are
// skipped, anything else outside the alphabet is invalid. The number of
// octets written, BASE64_INVALID or BASE64_OUTPUT_FULL.
int base64_decode(const char* text, unsigned char* out, std::size_t out_size);

// One quantum of up to four characters from `*text` (moved past what it
// read): writes its octets at `*out` (moved on) below `end`. The number of
// octets it yields (3 unless it is the last), or one of the failures.
int base64_decode_quantum(const char** text, unsigned char** out, const unsigned char* end);

} // namespace KP

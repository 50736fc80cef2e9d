#pragma once

// Digest access authentication (RFC 2617 3.2.2) with MD5: the response
// value of an Authorization or Proxy-Authorization header.

#include <string>
#include <string_view>

namespace sdf
{
// Lower-case hex MD5 of text.
std::string md5Hex(std::string_view text);

struct DigestInput
{
    std::string userName, password, realm, nonce, method, uri;
    std::string algorithm; // "MD5" (or empty) or "MD5-sess"
    std::string qop;       // "auth", or empty: the RFC 2069 form
    std::string nc, cnonce; // with qop (and MD5-sess: cnonce)
};

// The 32 hex digits of request-digest.
std::string digestResponse(const DigestInput& in);
} // namespace sdf

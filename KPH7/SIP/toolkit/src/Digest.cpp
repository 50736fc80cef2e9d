/*
 * Computes a digest authentication response as lowercase hex, hashing the credentials and the
 * request separately before joining both with the nonce.
 */
#include "Digest.h"

#include <osipparser2/osip_md5.h>

namespace sdf
{
std::string md5Hex(std::string_view text)
{
    osip_MD5_CTX context;
    osip_MD5Init(&context);
    // The cast is there because osip takes a non-const pointer.
    osip_MD5Update(&context, reinterpret_cast<unsigned char*>(const_cast<char*>(text.data())),
                   static_cast<unsigned int>(text.size()));
    unsigned char digest[16];
    osip_MD5Final(digest, &context);
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : digest)
    {
        // High half first: 0x4f becomes "4f".
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

std::string digestResponse(const DigestInput& in)
{
    std::string ha1 = md5Hex(in.userName + ":" + in.realm + ":" + in.password);
    // The session variant hashes the hex text of the first hash again, not its raw bytes.
    if (in.algorithm == "MD5-sess")
        ha1 = md5Hex(ha1 + ":" + in.nonce + ":" + in.cnonce);
    const std::string ha2 = md5Hex(in.method + ":" + in.uri);
    // Without qop, the nonce count and client nonce stay out of the final hash.
    if (in.qop.empty())
        return md5Hex(ha1 + ":" + in.nonce + ":" + ha2);
    return md5Hex(ha1 + ":" + in.nonce + ":" + in.nc + ":" + in.cnonce + ":" + in.qop + ":" + ha2);
}
} // namespace sdf

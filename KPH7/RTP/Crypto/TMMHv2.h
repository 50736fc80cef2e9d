#pragma once

// TMMHv2, the truncated multi-modular hash (version two): the 4-octet tag
// of the call's SRTP and SRTCP packets. A keyed universal hash of 16-bit
// multiply-accumulate steps modulo 65537, arranged as a tree of levels of
// eight. The key is the session authentication key (94 octets for the
// 4-octet tag). The tag is not masked with keystream: the octets already in
// the tag buffer do not change it, what the peers computing it expect.

#include <cstddef>
#include <cstdint>

namespace KP
{

struct tmmhv2_t;

constexpr const char* TMMHV2_DESCRIPTION = "truncated multi-modular hash (version two)";

// Key octets for a tag of `tag_length` octets: tag length x 6 + 70.
constexpr int tmmhv2_key_length(int tag_length) { return tag_length * 6 + 70; }

// 0, with *out the new instance; 2 (and *out null) unless the tag is 4
// octets and the key length its tmmhv2_key_length; 3 when memory runs out.
int tmmhv2_alloc(tmmhv2_t** out, int key_length, int tag_length);
int tmmhv2_dealloc(tmmhv2_t* instance);
// Loads the key: big-endian 16-bit words. 0, or 2 for a length other than
// the instance's.
int tmmhv2_init(tmmhv2_t* instance, const std::uint8_t* key, int key_length);
// Writes the tag over `length` octets (1 to 65536, else 2) into `tag`.
int tmmhv2_compute(tmmhv2_t* instance, const std::uint8_t* message, std::size_t length,
                   std::uint8_t* tag);

// Instances alive now.
int tmmhv2_ref_count();

// The built-in cases (94-octet key; messages of 18, 56 and 169 octets):
// 0 when every one reproduces its tag, else 1.
int tmmhv2_self_test();

} // namespace KP

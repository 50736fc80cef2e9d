#include "TMMHv2.h"

#include <atomic>
#include <cstring>
#include <new>

namespace KP
{

namespace
{

constexpr int TAG_LENGTH = 4;
constexpr int KEY_WORDS = tmmhv2_key_length(TAG_LENGTH) / 2; // 47
constexpr std::size_t MAX_MESSAGE = 65536; // five levels: 4096, 512, 64, 8, 1 values
constexpr std::size_t MAX_VALUES = MAX_MESSAGE / 16;

std::atomic<int> ref_count{0};

} // namespace

struct tmmhv2_t
{
    int tag_length;
    int key_length;
    std::uint16_t key[KEY_WORDS];
    // The levels, computed in place: one value per 16 message octets at most.
    std::uint16_t values[MAX_VALUES];
};

namespace
{

inline std::uint16_t mod65537(std::uint32_t a)
{
    // 65536 has no 16-bit form: it is emitted as 0, part of the function.
    return static_cast<std::uint16_t>(a % 65537u);
}

std::uint16_t tag_word(tmmhv2_t* h, const std::uint8_t* m, std::size_t n, int t)
{
    const std::uint16_t* k = h->key;
    std::uint16_t* v = h->values;
    std::size_t count = 0;

    // Level 0 over the message's big-endian 16-bit words, 8 a block.
    const std::uint16_t* kb = k + 2 + t;
    std::size_t at = 0;
    for (; at + 16 <= n; at += 16)
    {
        std::uint32_t a = 0;
        for (int j = 0; j < 8; ++j)
            a += static_cast<std::uint32_t>(kb[j]) *
                 (static_cast<std::uint32_t>(m[at + 2 * j]) << 8 | m[at + 2 * j + 1]);
        v[count++] = mod65537(a);
    }
    if (at < n)
    {
        const std::size_t r = n - at;
        std::uint32_t a = 0;
        std::size_t j = 0;
        for (; j < r / 2; ++j)
            a += static_cast<std::uint32_t>(kb[j]) *
                 (static_cast<std::uint32_t>(m[at + 2 * j]) << 8 | m[at + 2 * j + 1]);
        if (r % 2 != 0)
            a += static_cast<std::uint32_t>(kb[j]) * (static_cast<std::uint32_t>(m[n - 1]) << 8);
        v[count++] = mod65537(a);
    }

    // Upper levels: groups of eight, a last group of one to seven.
    for (int level = 1; count > 1; ++level)
    {
        kb = k + 2 + 9 * level + t;
        std::size_t out = 0;
        for (std::size_t g = 0; g < count; g += 8)
        {
            std::uint32_t a = 0;
            for (std::size_t j = 0; j < 8 && g + j < count; ++j)
                a += static_cast<std::uint32_t>(kb[j]) * v[g + j];
            v[out++] = mod65537(a);
        }
        count = out;
    }

    const std::uint32_t final_sum = v[0] + static_cast<std::uint32_t>(k[t]) * static_cast<std::uint32_t>(n);
    return mod65537(final_sum);
}

} // namespace

int tmmhv2_alloc(tmmhv2_t** out, int key_length, int tag_length)
{
    *out = nullptr;
    if (tag_length != TAG_LENGTH || key_length != tmmhv2_key_length(tag_length) || key_length % 2 != 0)
        return 2;
    tmmhv2_t* h = new (std::nothrow) tmmhv2_t;
    if (h == nullptr)
        return 3;
    h->tag_length = tag_length;
    h->key_length = key_length;
    std::memset(h->key, 0, sizeof h->key);
    *out = h;
    ++ref_count;
    return 0;
}

int tmmhv2_dealloc(tmmhv2_t* instance)
{
    if (instance == nullptr)
        return 0;
    std::memset(instance->key, 0, sizeof instance->key);
    delete instance;
    --ref_count;
    return 0;
}

int tmmhv2_init(tmmhv2_t* instance, const std::uint8_t* key, int key_length)
{
    if (key_length != instance->key_length)
        return 2;
    for (int i = 0; i < key_length / 2; ++i)
        instance->key[i] = static_cast<std::uint16_t>(key[2 * i] << 8 | key[2 * i + 1]);
    return 0;
}

int tmmhv2_compute(tmmhv2_t* instance, const std::uint8_t* message, std::size_t length,
                   std::uint8_t* tag)
{
    // No level-0 value for an empty message; beyond 65536 octets the tree
    // would need a sixth level and key words past K[46].
    if (length == 0 || length > MAX_MESSAGE)
        return 2;
    // The prefix octets in `tag` (keystream the SRTP processing put there)
    // are deliberately left out: the peers combine them as (first << 8) AND
    // second, always 0, into word 0 and not at all into word 1.
    for (int t = 0; t < 2; ++t)
    {
        const std::uint16_t w = tag_word(instance, message, length, t);
        tag[2 * t] = static_cast<std::uint8_t>(w >> 8);
        tag[2 * t + 1] = static_cast<std::uint8_t>(w);
    }
    return 0;
}

int tmmhv2_ref_count() { return ref_count.load(); }

namespace
{

// Deterministic inputs: octet i of case c is (i * 29 + c * 53 + 7) mod 256
// for the key, (i * 131 + c * 17 + 1) mod 256 for the message.
struct SelfTestCase
{
    std::size_t length;
    std::uint8_t tag[4];
};

const SelfTestCase SELF_TESTS[] = {
    {18, {0xa0, 0x88, 0x39, 0x9b}},
    {56, {0x99, 0xbb, 0xf0, 0x9f}},
    {169, {0xf5, 0x93, 0xa9, 0x85}},
};

} // namespace

int tmmhv2_self_test()
{
    int failed = 0;
    int c = 0;
    for (const SelfTestCase& test : SELF_TESTS)
    {
        std::uint8_t key[94];
        std::uint8_t message[169];
        for (int i = 0; i < 94; ++i)
            key[i] = static_cast<std::uint8_t>(i * 29 + c * 53 + 7);
        for (std::size_t i = 0; i < test.length; ++i)
            message[i] = static_cast<std::uint8_t>(i * 131 + static_cast<std::size_t>(c) * 17 + 1);
        tmmhv2_t* h = nullptr;
        std::uint8_t tag[4] = {};
        if (tmmhv2_alloc(&h, 94, 4) != 0 || tmmhv2_init(h, key, 94) != 0 ||
            tmmhv2_compute(h, message, test.length, tag) != 0 || std::memcmp(tag, test.tag, 4) != 0)
            failed = 1;
        tmmhv2_dealloc(h);
        ++c;
    }
    return failed;
}

} // namespace KP

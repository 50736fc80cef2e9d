#include "TMMHv2.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace
{

// An instance keyed with the 47 given words (the rest zero).
class Tmmh
{
public:
    explicit Tmmh(const std::vector<std::uint16_t>& words)
    {
        EXPECT_EQ(KP::tmmhv2_alloc(&h_, 94, 4), 0);
        std::uint8_t key[94] = {};
        for (std::size_t i = 0; i < words.size(); ++i)
        {
            key[2 * i] = static_cast<std::uint8_t>(words[i] >> 8);
            key[2 * i + 1] = static_cast<std::uint8_t>(words[i]);
        }
        EXPECT_EQ(KP::tmmhv2_init(h_, key, 94), 0);
    }
    ~Tmmh() { KP::tmmhv2_dealloc(h_); }
    std::array<std::uint8_t, 4> tag(const std::vector<std::uint8_t>& m, std::uint8_t fill = 0)
    {
        std::array<std::uint8_t, 4> t;
        t.fill(fill);
        EXPECT_EQ(KP::tmmhv2_compute(h_, m.data(), m.size(), t.data()), 0);
        return t;
    }
    KP::tmmhv2_t* get() { return h_; }

private:
    KP::tmmhv2_t* h_ = nullptr;
};

// K[i] = i + 1.
std::vector<std::uint16_t> counting_key()
{
    std::vector<std::uint16_t> k(47);
    for (std::size_t i = 0; i < k.size(); ++i)
        k[i] = static_cast<std::uint16_t>(i + 1);
    return k;
}

// Words 1..8 as 16 octets.
std::vector<std::uint8_t> counting_block()
{
    std::vector<std::uint8_t> m;
    for (std::uint8_t w = 1; w <= 8; ++w)
    {
        m.push_back(0);
        m.push_back(w);
    }
    return m;
}

using Tag = std::array<std::uint8_t, 4>;

} // namespace

TEST(TMMHv2, SixteenOctetsOneValueAndTheLengthTerm)
{
    Tmmh h(counting_key());
    // t = 0: sum (3 + j)(j + 1) = 276, + 16 x K[0] (1) = 292 = 0x0124.
    // t = 1: sum (4 + j)(j + 1) = 312, + 16 x K[1] (2) = 344 = 0x0158.
    EXPECT_EQ(h.tag(counting_block()), (Tag{0x01, 0x24, 0x01, 0x58}));
}

TEST(TMMHv2, SeventeenOctetsGoUpOneLevel)
{
    Tmmh h(counting_key());
    auto m = counting_block();
    m.push_back(0x05);
    // t = 0: values 276 and K[2] x 0x0500 = 3840; level 1: 12 x 276 + 13 x 3840
    // = 53232; + 17 x 1 = 53249 = 0xD001.
    // t = 1: values 312 and K[3] x 0x0500 = 5120; 13 x 312 + 14 x 5120 = 75736,
    // mod 65537 = 10199; + 17 x 2 = 10233 = 0x27F9.
    EXPECT_EQ(h.tag(m), (Tag{0xD0, 0x01, 0x27, 0xF9}));
}

TEST(TMMHv2, SumOf65536EmittedAsZero)
{
    std::vector<std::uint16_t> k(47, 0);
    k[0] = 1;
    k[2] = 256;
    Tmmh h(k);
    std::vector<std::uint8_t> m(16, 0);
    m[0] = 0x01; // word 0 = 256: 256 x 256 = 65536, emitted as 0
    // T0 = 0 + 16 x 1; carrying 65536 on would give (65552 mod 65537) = 15.
    EXPECT_EQ(h.tag(m), (Tag{0x00, 0x10, 0x00, 0x00}));
}

TEST(TMMHv2, TagBufferContentsDoNotChangeTheTag)
{
    Tmmh h(counting_key());
    std::vector<std::uint8_t> m(61);
    for (std::size_t i = 0; i < m.size(); ++i)
        m[i] = static_cast<std::uint8_t>(i * 37 + 11);
    const Tag zero = h.tag(m, 0x00);
    for (std::uint8_t fill : {0x01, 0x7F, 0xFF})
        EXPECT_EQ(h.tag(m, fill), zero);
}

TEST(TMMHv2, AllocAcceptsOnlyTheKeyOfTheTagLength)
{
    EXPECT_EQ(KP::tmmhv2_key_length(4), 94);
    const int before = KP::tmmhv2_ref_count();
    for (int key_length : {96, 93, 0})
    {
        KP::tmmhv2_t* h = reinterpret_cast<KP::tmmhv2_t*>(1);
        EXPECT_EQ(KP::tmmhv2_alloc(&h, key_length, 4), 2) << key_length;
        EXPECT_EQ(h, nullptr);
    }
    KP::tmmhv2_t* h = nullptr;
    ASSERT_EQ(KP::tmmhv2_alloc(&h, 94, 4), 0);
    EXPECT_EQ(KP::tmmhv2_ref_count(), before + 1);
    EXPECT_EQ(KP::tmmhv2_dealloc(h), 0);
    EXPECT_EQ(KP::tmmhv2_ref_count(), before);
}

TEST(TMMHv2, EmptyAndOverlongMessagesRefused)
{
    Tmmh h(counting_key());
    std::vector<std::uint8_t> m(65537, 0xA5);
    std::uint8_t tag[4];
    EXPECT_EQ(KP::tmmhv2_compute(h.get(), m.data(), 0, tag), 2);
    EXPECT_EQ(KP::tmmhv2_compute(h.get(), m.data(), m.size(), tag), 2);
    EXPECT_EQ(KP::tmmhv2_compute(h.get(), m.data(), 65536, tag), 0); // five full levels
}

TEST(TMMHv2, BuiltInCasesReproduceTheirTags)
{
    EXPECT_EQ(KP::tmmhv2_self_test(), 0);
}

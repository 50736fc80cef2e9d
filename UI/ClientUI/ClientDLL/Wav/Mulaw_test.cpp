#include "Mulaw.h"

#include <gtest/gtest.h>

TEST(Mulaw, TheEdgeSamples)
{
    struct Case
    {
        ESL_INT16 sample;
        unsigned char code;
    };
    const Case cases[] = {{0, 0xFF}, {-1, 0x7F}, {32767, 0x80}, {-32768, 0x02}, {-32635, 0x02}, {32635, 0x80}};
    for (const Case& c : cases)
        EXPECT_EQ(linear_to_mulaw(c.sample), c.code) << c.sample;
    EXPECT_EQ(mulaw_to_linear(0xFF), 0);
    EXPECT_EQ(mulaw_to_linear(0x7F), 0);
    EXPECT_EQ(mulaw_to_linear(0x00), -32124);
    EXPECT_EQ(mulaw_to_linear(0x80), 32124);
}

TEST(Mulaw, NoCodeIsZeroAndDecodingThenEncodingIsStable)
{
    for (int s = -32768; s <= 32767; ++s)
        ASSERT_NE(linear_to_mulaw(static_cast<ESL_INT16>(s)), 0) << s;
    for (int code = 1; code < 256; ++code)
    {
        const ESL_INT16 linear = mulaw_to_linear(static_cast<unsigned char>(code));
        // 0x7F is minus zero: it comes back as plus zero.
        const int expected = code == 0x7F ? 0xFF : code;
        EXPECT_EQ(linear_to_mulaw(linear), expected) << code;
    }
}

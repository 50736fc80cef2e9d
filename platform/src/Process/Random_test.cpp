#include "qvplatform/random.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <vector>

TEST(QvRandomBytes, FillsEveryOctetOfLargeBuffers)
{
    // Larger than one getrandom call is sure to return at once.
    std::vector<unsigned char> buffer(70000, 0);
    ASSERT_EQ(QvRandomBytes(buffer.data(), buffer.size()), 1);
    std::array<int, 256> seen{};
    for (unsigned char b : buffer)
        ++seen[b];
    for (int count : seen)
        EXPECT_GT(count, 0); // every value occurs in 70000 uniform octets
}

TEST(QvRandomBytes, ZeroLengthSucceeds)
{
    EXPECT_EQ(QvRandomBytes(nullptr, 0), 1);
}

TEST(QvRandomBytes, TwoDrawsDiffer)
{
    std::set<std::array<unsigned char, 16>> draws;
    for (int i = 0; i < 8; ++i)
    {
        std::array<unsigned char, 16> d{};
        ASSERT_EQ(QvRandomBytes(d.data(), d.size()), 1);
        draws.insert(d);
    }
    EXPECT_EQ(draws.size(), 8u);
}

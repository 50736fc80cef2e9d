#include "qvplatform/random.h"

#include <gtest/gtest.h>

#include <string.h>

#include <set>
#include <vector>

TEST(QvRandomBytes, FillsTheWholeBufferWithFreshBytes)
{
    // Sizes below, at and well above getrandom's 256-byte uninterrupted read.
    for (size_t size : {size_t(1), size_t(16), size_t(256), size_t(257), size_t(70000)})
    {
        std::vector<unsigned char> a(size + 2, 0xA5), b(size + 2, 0xA5);
        ASSERT_TRUE(QvRandomBytes(a.data() + 1, size));
        ASSERT_TRUE(QvRandomBytes(b.data() + 1, size));
        EXPECT_EQ(0xA5, a.front());
        EXPECT_EQ(0xA5, a.back()) << "wrote past the end for " << size;
        if (size >= 16)
            EXPECT_NE(0, memcmp(a.data() + 1, b.data() + 1, size)) << size;
    }
}

TEST(QvRandomBytes, SpreadsOverAllByteValues)
{
    std::vector<unsigned char> data(4096);
    ASSERT_TRUE(QvRandomBytes(data.data(), data.size()));
    std::set<unsigned char> seen(data.begin(), data.end());
    // 4096 uniform bytes miss one of the 256 values with probability ~2e-5.
    EXPECT_GE(seen.size(), 250u);
}

TEST(QvRandomBytes, ZeroBytesIsASuccess)
{
    EXPECT_TRUE(QvRandomBytes(nullptr, 0));
}

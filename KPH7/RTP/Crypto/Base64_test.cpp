#include "Base64.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{

std::string encode(const std::string& in, int line_length, std::size_t room = 256, int* status = nullptr)
{
    char out[256];
    std::memset(out, '#', sizeof out);
    int s = KP::base64_encode(reinterpret_cast<const unsigned char*>(in.data()), in.size(), out, room,
                              line_length);
    if (status != nullptr)
        *status = s;
    return s == 0 ? std::string(out) : std::string(out, room);
}

int decode(const char* text, std::string& out, std::size_t room = 64)
{
    unsigned char buf[64];
    int n = KP::base64_decode(text, buf, room);
    out.assign(reinterpret_cast<char*>(buf), n > 0 ? static_cast<std::size_t>(n) : 0);
    return n;
}

// RFC 4648 section 10.
const struct
{
    const char* plain;
    const char* text;
} RFC_VECTORS[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
                   {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};

} // namespace

TEST(Base64, Rfc4648VectorsBothWays)
{
    for (const auto& v : RFC_VECTORS)
    {
        EXPECT_EQ(encode(v.plain, 0), v.text) << v.plain;
        std::string back;
        EXPECT_EQ(decode(v.text, back), static_cast<int>(std::strlen(v.plain))) << v.text;
        EXPECT_EQ(back, v.plain);
    }
}

TEST(Base64, LineFeedsEveryLineLengthCutToFour)
{
    EXPECT_EQ(encode("foobar", 4), "Zm9v\nYmFy\n");
    EXPECT_EQ(encode("foobar", 6), "Zm9v\nYmFy\n"); // 6 is cut to 4
    EXPECT_EQ(encode("foobar", 8), "Zm9vYmFy\n");
    EXPECT_EQ(encode("fooba", 8), "Zm9vYmE=\n");
    EXPECT_EQ(encode("foob", 76), "Zm9vYg==\n");
    EXPECT_EQ(encode("foobar", 3), "Zm9vYmFy"); // below 4: no line feeds
    EXPECT_EQ(encode("", 4), "");
    std::string back;
    EXPECT_EQ(decode("Zm9v\nYmFy\n", back), 6);
    EXPECT_EQ(back, "foobar");
}

TEST(Base64, TwoOctetsEndInOneEqualsThenLineFeed)
{
    EXPECT_EQ(encode("\xFF\xFE", 0), "//4=");
    EXPECT_EQ(encode("\xFF\xFE", 4), "//4=\n");
}

TEST(Base64, EncoderNeedsRoomForEveryCharacterAndTheNul)
{
    int status = -1;
    // "Zm9v\nYmFy\n" and the NUL: 11 octets.
    EXPECT_EQ(encode("foobar", 4, 11, &status), "Zm9v\nYmFy\n");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(encode("foobar", 4, 10, &status), "Zm9v\nYmFy\n");
    EXPECT_EQ(status, KP::BASE64_NO_ROOM);
    EXPECT_EQ(encode("foobar", 4, 9, &status), "Zm9v\nYmFy");
    EXPECT_EQ(status, KP::BASE64_NO_ROOM);
    encode("foobar", 0, 8, &status);
    EXPECT_EQ(status, KP::BASE64_NO_ROOM);
    encode("foobar", 0, 9, &status);
    EXPECT_EQ(status, 0);
}

TEST(Base64, LineEndsSkippedBlanksAndOthersInvalid)
{
    std::string back;
    EXPECT_EQ(decode("Zm9v\r\nYmFy", back), 6);
    EXPECT_EQ(back, "foobar");
    EXPECT_EQ(decode("Zm9\r\nvYmFy", back), 6); // inside a quantum too
    for (const char* bad : {"Zm9v YmFy", "Zm9v\tYmFy", "Zm9v-mFy", "Zm9v\x80mFy", "Zm9v.mFy"})
        EXPECT_EQ(decode(bad, back), KP::BASE64_INVALID) << bad;
}

TEST(Base64, ShortQuantumsEndDecoding)
{
    std::string back;
    EXPECT_EQ(decode("Zg==", back), 1);
    EXPECT_EQ(back, "f");
    EXPECT_EQ(decode("Zm9vZ", back), 3); // a single leftover character adds nothing
    EXPECT_EQ(back, "foo");
    EXPECT_EQ(decode("Zg==Zm9v", back), 1); // nothing read after the last quantum
    EXPECT_EQ(decode("", back), 0);
}

TEST(Base64, DecoderFailsDistinctlyWhenOutputIsFull)
{
    std::string back;
    EXPECT_EQ(decode("Zm9vYmFy", back, 6), 6);
    EXPECT_EQ(decode("Zm9vYmFy", back, 5), KP::BASE64_OUTPUT_FULL);
    EXPECT_EQ(decode("Zg==", back, 0), KP::BASE64_OUTPUT_FULL);
    EXPECT_NE(KP::BASE64_OUTPUT_FULL, KP::BASE64_INVALID);
    EXPECT_LT(KP::BASE64_OUTPUT_FULL, 0);
    EXPECT_LT(KP::BASE64_INVALID, 0);
}

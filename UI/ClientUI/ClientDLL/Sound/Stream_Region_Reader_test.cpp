// The region reader's rules: reads cut at the end, seeks kept within the
// region, no writing, nothing without a stream.

#include "Stream_Region_Reader.h"

#include <gtest/gtest.h>

#include "testing/Sound_Test_Support.h"

namespace
{

std::vector<unsigned char> numbered(size_t n)
{
    std::vector<unsigned char> bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<unsigned char>(i % 251);
    return bytes;
}

} // namespace

TEST(StreamRegionReader, ReadsExactlyTheRegion)
{
    const std::vector<unsigned char> bytes = numbered(8000);
    sound_test::Memory_Sound_Stream stream(bytes);
    Stream_Region_Reader reader(&stream, 5000, 6000);
    ASSERT_EQ(0, reader.open());
    EXPECT_EQ(0u, reader.disk_offset());
    std::vector<unsigned char> got(1500, 0);
    EXPECT_EQ(600, reader.read(got.data(), 600));
    EXPECT_EQ(600u, reader.disk_offset());
    EXPECT_EQ(400, reader.read(got.data() + 600, 900)); // cut at the end
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + 5000, bytes.begin() + 6000),
              std::vector<unsigned char>(got.begin(), got.begin() + 1000));
    EXPECT_EQ(1000u, reader.disk_offset());
    EXPECT_EQ(0, reader.read(got.data(), 10)); // at the end
    EXPECT_EQ(0, reader.close());
}

TEST(StreamRegionReader, SeeksStayWithinTheRegion)
{
    sound_test::Memory_Sound_Stream stream(numbered(8000));
    Stream_Region_Reader reader(&stream, 5000, 6000);
    ASSERT_EQ(0, reader.open());
    struct Case
    {
        int32_t offset;
        int origin;
        int32_t disk_offset;
    };
    const Case cases[] = {
        {0, Stream_Region_Reader::from_end, 1000},
        {300, Stream_Region_Reader::from_end, 700},
        {100, Stream_Region_Reader::from_current, 800},
        {-900, Stream_Region_Reader::from_current, 0},
        {2000, Stream_Region_Reader::from_start, 1000},
        {-5, Stream_Region_Reader::from_start, 0},
        {250, Stream_Region_Reader::from_start, 250},
        {5000, Stream_Region_Reader::from_end, 0},
        {-10, Stream_Region_Reader::from_end, 1000},
        {77, 9, 1000}, // another origin: where it is
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(c.disk_offset, reader.seek(c.offset, c.origin));
        EXPECT_EQ(static_cast<uint32_t>(c.disk_offset), reader.disk_offset());
        EXPECT_EQ(5000 + c.disk_offset, stream.position());
    }
}

TEST(StreamRegionReader, WritingAndAMissingStreamAnswerMinusOne)
{
    sound_test::Memory_Sound_Stream stream(numbered(100));
    Stream_Region_Reader reader(&stream, 0, 100);
    const unsigned char byte = 1;
    EXPECT_EQ(-1, reader.write(&byte, 1));
    Stream_Region_Reader none(nullptr, 0, 100);
    unsigned char buffer[4];
    EXPECT_EQ(-1, none.open());
    EXPECT_EQ(-1, none.close());
    EXPECT_EQ(-1, none.read(buffer, 4));
    EXPECT_EQ(-1, none.seek(0, Stream_Region_Reader::from_start));
}

TEST(StreamRegionReader, SelectedByTheKvmsName)
{
    EXPECT_TRUE(Stream_Region_Selected("dummy.KVMS+foo"));
    EXPECT_TRUE(Stream_Region_Selected("x.kvms+"));
    EXPECT_FALSE(Stream_Region_Selected("dummy.KVM+foo"));
    EXPECT_FALSE(Stream_Region_Selected("dummy.KVMS"));
    EXPECT_FALSE(Stream_Region_Selected("KVMS+foo"));
    EXPECT_FALSE(Stream_Region_Selected("message.wav"));
    EXPECT_FALSE(Stream_Region_Selected(nullptr));
}

// WAVE images as the built-in sounds and the configuration hand them over,
// and the memory file under them.

#include "TWaveReader.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/Audio_Test_Support.h"
#include "ESL_Exception.h"

using namespace audio_test;

namespace
{

// Builds a reader just to see it refuse the image and returns the reason. Only ESL_Exception is
// caught, so another kind of exception ends the test as a failure.
std::string failure(const Bytes& image)
{
    try
    {
        TWaveReader reader(image.data(), static_cast<ESL_INT32>(image.size()));
    }
    catch (const ESL_Exception& e)
    {
        return e.what();
    }
    return "";
}

Bytes fact4()
{
    Bytes b;
    put32(b, 4);
    return b;
}

TEST(TWaveReaderTest, BuiltInLayoutIsAcceptedAndRead)
{
    const Bytes image = wave(Bytes{1, 2, 3, 4, 5});
    TWaveReader reader(image.data(), static_cast<ESL_INT32>(image.size()));
    EXPECT_EQ(5, reader.DataSize());
    EXPECT_EQ(7, reader.FormatTag());
    unsigned char out[8] = {};
    EXPECT_EQ(3, reader.Read(out, 3));
    // Eight octets are asked for with two left: the count returned is 2, and the next call gets 0
    // instead of an exception.
    EXPECT_EQ(2, reader.Read(out + 3, 8));
    EXPECT_EQ(0, reader.Read(out, 8));
    EXPECT_EQ(5, out[4]);
}

TEST(TWaveReaderTest, RefusalsWithTheirTexts)
{
    // The oversized LIST comes once before and once after "fmt " because separate loops skip
    // chunks there. The PCM image has 16 bits as well, but the tag is checked first. 1481001298 is
    // "RIFX" read as a little-endian number, 0x58464952.
    struct Case
    {
        const char* what;
        Bytes image;
        std::string text;
    } cases[] = {
        {"long LIST", riff({chunk("LIST", Bytes(2000)), chunk("fmt ", fmt()), chunk("data", Bytes(4))}),
         "chunk size 2000 too long"},
        {"long LIST after fmt", riff({chunk("fmt ", fmt()), chunk("LIST", Bytes(2000)), chunk("data", Bytes(4))}),
         "chunk size 2000 too long"},
        {"stereo", riff({chunk("fmt ", fmt(7, 2)), chunk("data", Bytes(4))}), "unable to use stereo wav"},
        {"PCM", riff({chunk("fmt ", fmt(1, 1, 8000, 16)), chunk("data", Bytes(4))}),
         "unable to use law format tag 1"},
        {"rate", riff({chunk("fmt ", fmt(6, 1, 16000)), chunk("data", Bytes(4))}),
         "unable to use samples rate 16000 Hz"},
        {"bits", riff({chunk("fmt ", fmt(7, 1, 8000, 16)), chunk("data", Bytes(4))}),
         "unable to use 16 bits per sample"},
        {"not RIFF", Bytes{'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, "RIFF header id 1481001298 is wrong"},
        {"short fmt", riff({chunk("fmt ", fmt(7, 1, 8000, 8, 14)), chunk("data", Bytes(4))}),
         "fmt chunk size 14 too short"},
        {"cut short", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 18, 0, 0, 0, 7},
         "FMS_MemoryFile: cannot Read 18 bytes"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, failure(c.image)) << c.what;
}

TEST(TWaveReaderTest, AnyFormTypeAndOddChunksWithTheirPad)
{
    // The note chunk has three octets. Unless its pad octet is skipped, the next header is read
    // one octet early and "data" is not recognised.
    const Bytes image = riff({chunk("fmt ", fmt(6, 1, 8000, 8, 16)), chunk("fact", fact4()),
                              chunk("note", Bytes{9, 9, 9}), chunk("data", Bytes{7, 7})},
                             "XYZW");
    TWaveReader reader(image.data(), static_cast<ESL_INT32>(image.size()));
    EXPECT_EQ(2, reader.DataSize());
    EXPECT_EQ(6, reader.FormatTag());
    unsigned char out[2] = {};
    EXPECT_EQ(2, reader.Read(out, 2));
    EXPECT_EQ(7, out[0]);
}

TEST(TWaveReaderTest, DataBeyondTheImageYieldsWhatIsThere)
{
    Bytes image = wave(Bytes(100, 3));
    // The header still announces 100 octets after 40 are cut off, so the size must come from the
    // 60 present.
    image.erase(image.end() - 40, image.end());
    TWaveReader reader(image.data(), static_cast<ESL_INT32>(image.size()));
    EXPECT_EQ(60, reader.DataSize());
}

TEST(FMS_MemoryFileTest, SeekReadWriteAtTheEdges)
{
    unsigned char block[4] = {1, 2, 3, 4};
    FMS_MemoryFile file(block, 4, false);
    // Offset 4 is one past the last octet, and Seek does not accept it.
    EXPECT_THROW(file.Seek(4), ESL_Exception);
    EXPECT_THROW(file.Seek(-1), ESL_Exception);
    file.Seek(3);
    unsigned char out[4];
    // One octet is left, not even one whole item of two, and still the result is 1.
    EXPECT_EQ(1, file.ReadBlock(out, 2, 2));
    EXPECT_TRUE(file.IsEof());
    EXPECT_EQ(0, file.ReadBlock(out, 1, 1));
    file.Seek(0);
    const unsigned char in[2] = {8, 9};
    file.Write(in, 2);
    // The write shows up in block, so the file works on the caller's memory and not on a copy.
    EXPECT_EQ(8, block[0]);
    EXPECT_EQ(2, file.Tell());

    // The cast to const void* picks the read-only constructor. WriteBlock then reports 0 where
    // Write throws.
    FMS_MemoryFile read_only(static_cast<const void*>(block), 4);
    EXPECT_EQ(0, read_only.WriteBlock(in, 1, 2));
    try
    {
        read_only.Write(in, 2);
        FAIL();
    }
    catch (const ESL_Exception& e)
    {
        EXPECT_STREQ("FMS_MemoryFile:cannot Write 2 bytes", e.what());
    }

    FMS_File base;
    EXPECT_TRUE(base.IsEof());
    EXPECT_EQ(0, base.ReadBlock(out, 1, 1));
}

} // namespace

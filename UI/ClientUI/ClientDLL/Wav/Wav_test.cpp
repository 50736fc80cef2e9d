#include "Wav_Reader.h"
#include "Wav_Writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ESL_Exception.h"
#include "Wav_File.h"
#include "Wav_Format.h"
#include "Wav_Memory_Stream.h"
#include "testing/Wav_Test_Support.h"

namespace
{

class WavReader : public Wav_Test
{
};
class WavWriter : public Wav_Test
{
};
class WavFile : public Wav_Test
{
};

std::string read_error(const std::vector<unsigned char>& bytes, int code)
{
    Wav_Memory_Stream stream(bytes);
    try
    {
        Wav_Reader reader(stream, code);
    }
    catch (const ESL_Exception& e)
    {
        return e.what();
    }
    return "";
}

} // namespace

TEST(WavFormat, ChunkIdsHaveTheirFirstCharacterInTheLowestByte)
{
    EXPECT_EQ(make_fourcc('R', 'I', 'F', 'F'), 0x46464952u);
    EXPECT_EQ(WAV_ID_DATA, 0x61746164u);
}

TEST_F(WavReader, ChecksInOrderWithTheirMessages)
{
    struct Case
    {
        const char* what;
        std::vector<unsigned char> bytes;
        int code;
        std::string error;
    };
    const Case cases[] = {
        {"not RIFF", Wav_Bytes().chunk("RIFX", 0).text("WAVE").mulaw_fmt().bytes(), WAV_CODE_MULAW,
         "wav-file RIFF header corrupted"},
        {"no fmt", Wav_Bytes().riff().chunk("fact", 16).fill(16).bytes(), WAV_CODE_MULAW,
         "header id " + std::to_string(static_cast<int>(make_fourcc('f', 'a', 'c', 't'))) + " is wrong"},
        {"PCM where mu-law is wanted", Wav_Bytes().riff().pcm_fmt().bytes(), WAV_CODE_MULAW,
         "unable to use wav format tag 1"},
        {"11025 Hz", Wav_Bytes().riff().fmt(1, 1, 11025, 16).bytes(), WAV_CODE_PCM,
         "unable to use samples rate 11025 Hz"},
        {"stereo", Wav_Bytes().riff().fmt(1, 2, 8000, 16).bytes(), WAV_CODE_PCM, "unable to use stereo wav"},
        {"no channels", Wav_Bytes().riff().fmt(1, 0, 8000, 16).bytes(), WAV_CODE_PCM, "unable to use stereo wav"},
        {"8-bit PCM", Wav_Bytes().riff().fmt(1, 1, 8000, 8).bytes(), WAV_CODE_PCM,
         "unable to use 8 bits per sample"},
        {"rate before channels", Wav_Bytes().riff().fmt(1, 2, 11025, 8).bytes(), WAV_CODE_PCM,
         "unable to use samples rate 11025 Hz"},
        {"chunk of 1025 bytes", Wav_Bytes().riff().mulaw_fmt().chunk("LIST", 1025).fill(1026).chunk("data", 0).bytes(),
         WAV_CODE_MULAW, "chunk size 1025 too long"},
        {"fmt rest over 1024", Wav_Bytes().riff().fmt(7, 1, 8000, 8, 16 + 1025).chunk("data", 0).bytes(),
         WAV_CODE_MULAW, "chunk size 1025 too long"},
        {"cut before data", Wav_Bytes().riff().mulaw_fmt().bytes(), WAV_CODE_MULAW, "fread cannot read 8 bytes"},
        {"unknown code", Wav_Bytes().riff().mulaw_fmt().bytes(), 1, "unknown conversion 1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(read_error(c.bytes, c.code), c.error) << c.what;
}

TEST_F(WavReader, SkipsExtraFmtBytesForeignChunksAndPadBytes)
{
    struct Case
    {
        const char* what;
        std::vector<unsigned char> bytes;
    };
    const Case cases[] = {
        {"18-byte fmt and a 4-byte chunk",
         Wav_Bytes().riff().fmt(7, 1, 8000, 8, 18).chunk("fact", 4).u32(3).chunk("data", 3).text("abc").bytes()},
        {"chunk of 1024 bytes", Wav_Bytes().riff().mulaw_fmt().chunk("LIST", 1024).fill(1024).chunk("data", 3).text("abc").bytes()},
        {"odd chunk with its pad byte",
         Wav_Bytes().riff().mulaw_fmt().chunk("LIST", 1023).fill(1023).byte(0).chunk("data", 3).text("abc").bytes()},
        {"odd fmt with its pad byte", Wav_Bytes().riff().fmt(7, 1, 8000, 8, 17).byte(0).chunk("data", 3).text("abc").bytes()},
    };
    for (const Case& c : cases)
    {
        Wav_Memory_Stream stream(c.bytes);
        try
        {
            Wav_Reader reader(stream, WAV_CODE_MULAW);
            EXPECT_EQ(reader.data_size(), 3u) << c.what;
            char data[8] = {};
            EXPECT_EQ(reader.read(data, sizeof data), 3u) << c.what;
            EXPECT_STREQ(data, "abc") << c.what;
            EXPECT_EQ(reader.read(data, sizeof data), 0u) << c.what;
        }
        catch (const ESL_Exception& e)
        {
            ADD_FAILURE() << c.what << ": " << e.what();
        }
    }
}

TEST_F(WavReader, DataShorterThanItsChunkGivesWhatIsThereThenFails)
{
    Wav_Memory_Stream stream(Wav_Bytes().riff().mulaw_fmt().chunk("data", 10).text("abc").bytes());
    Wav_Reader reader(stream, WAV_CODE_MULAW);
    EXPECT_EQ(reader.data_size(), 3u);
    EXPECT_EQ(reader.announced_size(), 10u);
    char data[16];
    ASSERT_EQ(reader.read(data, sizeof data), 3u);
    EXPECT_EQ(std::string(data, 3), "abc");
    try
    {
        reader.read(data, sizeof data);
        ADD_FAILURE() << "no error";
    }
    catch (const ESL_Exception& e)
    {
        EXPECT_STREQ(e.what(), "fread cannot read 7 bytes");
    }
}

TEST_F(WavReader, SizesAboveTwoGigabytesArePrintedUnsignedAndTrustedOnlyAsFarAsTheBytesGo)
{
    EXPECT_EQ(read_error(Wav_Bytes().riff().mulaw_fmt().chunk("LIST", 0xFFFFFFF0u).bytes(), WAV_CODE_MULAW),
              "chunk size 4294967280 too long");
    EXPECT_EQ(read_error(Wav_Bytes().riff().fmt(7, 1, 0x80000000u, 8).chunk("data", 0).bytes(), WAV_CODE_MULAW),
              "unable to use samples rate 2147483648 Hz");

    Wav_Bytes huge;
    huge.riff().mulaw_fmt().chunk("data", 0xFFFFFFFFu).fill(3956);
    ASSERT_EQ(huge.bytes().size(), 4000u);
    Wav_Memory_Stream stream(huge.bytes());
    Wav_Reader reader(stream, WAV_CODE_MULAW);
    EXPECT_EQ(reader.data_size(), 3956u);
    EXPECT_EQ(reader.announced_size(), 0xFFFFFFFFu);
}

TEST_F(WavWriter, WritesThe44ByteHeaderAtOnceAndItsSizesAtTheEnd)
{
    Wav_Memory_Stream stream;
    {
        Wav_Writer writer(stream, WAV_CODE_MULAW);
        const std::vector<unsigned char> expected_start = Wav_Bytes().riff(0).mulaw_fmt().chunk("data", 0).bytes();
        EXPECT_EQ(stream.bytes(), expected_start);
        writer.write("abcde", 5);
        writer.finish();
    }
    EXPECT_EQ(stream.bytes(), Wav_Bytes().riff(41).mulaw_fmt().chunk("data", 5).text("abcde").bytes());
}

TEST_F(WavWriter, PcmHeaderAndTheEndOnAnErrorPath)
{
    Wav_Memory_Stream stream;
    try
    {
        Wav_Writer writer(stream, WAV_CODE_PCM);
        writer.write("\x01\x02", 2);
        throw ESL_Exception("stop");
    }
    catch (const ESL_Exception&)
    {
    }
    EXPECT_EQ(stream.bytes(), Wav_Bytes().riff(38).pcm_fmt().chunk("data", 2).byte(1).byte(2).bytes());
}

TEST_F(WavWriter, UnknownCodeWritesNothing)
{
    Wav_Memory_Stream stream;
    EXPECT_THROW(Wav_Writer(stream, 3), ESL_Exception);
    EXPECT_TRUE(stream.bytes().empty());
}

TEST_F(WavFile, WriteThenReadBackAndItsMessages)
{
    const std::string name = ::testing::TempDir() + "wav_file_test.wav";
    {
        Wav_File out(name.c_str(), Wav_File::Mode::write);
        Wav_Writer writer(out, WAV_CODE_MULAW);
        writer.write("xyz", 3);
    }
    {
        Wav_File in(name.c_str(), Wav_File::Mode::read);
        Wav_Reader reader(in, WAV_CODE_MULAW);
        EXPECT_EQ(reader.data_size(), 3u);
    }
    std::remove(name.c_str());
    try
    {
        Wav_File missing(name.c_str(), Wav_File::Mode::read);
        ADD_FAILURE() << "opened";
    }
    catch (const ESL_Exception& e)
    {
        EXPECT_EQ(std::string(e.what()), "can not open file " + name);
    }
}

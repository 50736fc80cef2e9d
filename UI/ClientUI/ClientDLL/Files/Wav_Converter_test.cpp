#include "Wav_Converter.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testing/ClientDLL_Test_Support.h"
#include "Mulaw.h"
#include "QVUILibU.h"
#include "testing/Wav_Test_Support.h"

using clientdll_test::Output_Recorder;
using clientdll_test::Running_Library;

namespace
{

std::vector<std::string> errors;

void record_error(const char* text)
{
    errors.push_back(text);
}

struct Progress
{
    std::vector<std::pair<int, int>> calls;
    int refuse_at_call = -1; // index of the call answered false

    static bool callback(ESL_INT32 stage, ESL_INT32 value, void* context)
    {
        Progress* self = static_cast<Progress*>(context);
        self->calls.emplace_back(stage, value);
        return static_cast<int>(self->calls.size()) - 1 != self->refuse_at_call;
    }
};

class WavConverter : public Running_Library
{
protected:
    void SetUp() override
    {
        Running_Library::SetUp();
        errors.clear();
        UDLL_SetExceptionCallback(&record_error);
    }
    void TearDown() override
    {
        UDLL_DelExceptionCallback();
        for (const std::string& name : made_)
            std::remove(name.c_str());
        Running_Library::TearDown();
    }

    std::string file(const std::string& name, const std::vector<unsigned char>& bytes = {})
    {
        const std::string path = ::testing::TempDir() + "wav_converter_" + name;
        made_.push_back(path);
        if (!bytes.empty())
        {
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        return path;
    }

    static std::vector<unsigned char> contents(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::vector<std::string> made_;
};

ESL_UINT32 le32(const std::vector<unsigned char>& b, size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<ESL_UINT32>(b[at + 3]) << 24;
}

} // namespace

TEST_F(WavConverter, MulawToPcmDecodesEveryByteAndReportsProgressPerBlock)
{
    std::vector<unsigned char> data(2500);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i);
    Wav_Bytes source;
    source.riff().mulaw_fmt().chunk("data", 2500);
    std::vector<unsigned char> bytes = source.bytes();
    bytes.insert(bytes.end(), data.begin(), data.end());
    const std::string in = file("in.wav", bytes), out = file("out.wav");

    Progress progress;
    WAV_ConvertWav(in.c_str(), out.c_str(), &Progress::callback, &progress);
    EXPECT_TRUE(errors.empty());
    const std::vector<std::pair<int, int>> expected = {{0, 0}, {1, 40}, {1, 81}, {1, 100}, {2, 1}};
    EXPECT_EQ(progress.calls, expected);

    const std::vector<unsigned char> result = contents(out);
    ASSERT_EQ(result.size(), 44u + 5000u);
    EXPECT_EQ(le32(result, 4), 5036u);
    EXPECT_EQ(le32(result, 40), 5000u);
    for (size_t i = 0; i < data.size(); ++i)
    {
        const ESL_INT16 sample = static_cast<ESL_INT16>(result[44 + 2 * i] | result[45 + 2 * i] << 8);
        ASSERT_EQ(sample, mulaw_to_linear(data[i])) << i;
    }
}

TEST_F(WavConverter, EdgeCases)
{
    struct Case
    {
        const char* what;
        std::vector<unsigned char> source;
        bool to_mulaw;
        int refuse_at_call;
        std::string error;              // empty: none
        ESL_UINT32 riff_size;           // of the destination, when no error
        ESL_UINT32 data_size;
    };
    const std::vector<unsigned char> pcm_2049 = [] {
        Wav_Bytes b;
        b.riff().pcm_fmt().chunk("data", 2049).fill(2049, 0x11);
        return b.bytes();
    }();
    const Case cases[] = {
        {"18-byte fmt and a foreign chunk",
         Wav_Bytes().riff().fmt(7, 1, 8000, 8, 18).chunk("fact", 4).u32(9).chunk("data", 4).fill(4, 0xFF).bytes(),
         false, -1, "", 36 + 8, 8},
        {"stereo PCM", Wav_Bytes().riff().fmt(1, 2, 8000, 16).chunk("data", 0).bytes(), true, -1,
         "unable to use stereo wav", 0, 0},
        {"11025 Hz PCM", Wav_Bytes().riff().fmt(1, 1, 11025, 16).chunk("data", 0).bytes(), true, -1,
         "unable to use samples rate 11025 Hz", 0, 0},
        {"chunk of 1024 bytes", Wav_Bytes().riff().mulaw_fmt().chunk("LIST", 1024).fill(1024).chunk("data", 2).fill(2).bytes(),
         false, -1, "", 36 + 4, 4},
        {"chunk of 1025 bytes", Wav_Bytes().riff().mulaw_fmt().chunk("LIST", 1025).fill(1026).chunk("data", 2).fill(2).bytes(),
         false, -1, "chunk size 1025 too long", 0, 0},
        {"2049 PCM bytes", pcm_2049, true, -1, "", 1060, 1024},
        {"cancel at stage 0", Wav_Bytes().riff().mulaw_fmt().chunk("data", 3).fill(3).bytes(), false, 0, "", 36, 0},
        {"mu-law refused as PCM", Wav_Bytes().riff().mulaw_fmt().chunk("data", 0).bytes(), true, -1,
         "unable to use wav format tag 7", 0, 0},
    };
    for (const Case& c : cases)
    {
        errors.clear();
        const std::string in = file("edge_in.wav", c.source), out = file("edge_out.wav");
        Progress progress;
        progress.refuse_at_call = c.refuse_at_call;
        if (c.to_mulaw)
            WAV_ConvertWavToMLaw(in.c_str(), out.c_str(), &Progress::callback, &progress);
        else
            WAV_ConvertWav(in.c_str(), out.c_str(), &Progress::callback, &progress);
        const std::vector<unsigned char> result = contents(out);
        if (!c.error.empty())
        {
            EXPECT_EQ(errors, std::vector<std::string>{c.error}) << c.what;
            EXPECT_TRUE(result.empty()) << c.what; // created, header refused
            EXPECT_TRUE(progress.calls.empty()) << c.what;
            continue;
        }
        EXPECT_TRUE(errors.empty()) << c.what;
        ASSERT_EQ(result.size(), 44u + c.data_size) << c.what;
        EXPECT_EQ(le32(result, 4), c.riff_size) << c.what;
        EXPECT_EQ(le32(result, 40), c.data_size) << c.what;
        ASSERT_FALSE(progress.calls.empty()) << c.what;
        EXPECT_EQ(progress.calls.back(), std::make_pair(2, c.refuse_at_call == -1 ? 1 : 0)) << c.what;
    }
}

TEST_F(WavConverter, ToMulawStopsOnARefusedBlockAndTheFileHoldsWhatWasConverted)
{
    Wav_Bytes source;
    source.riff().pcm_fmt().chunk("data", 4096).fill(4096);
    const std::string in = file("stop_in.wav", source.bytes()), out = file("stop_out.wav");
    Progress progress;
    progress.refuse_at_call = 1; // the first block
    WAV_ConvertWavToMLaw(in.c_str(), out.c_str(), &Progress::callback, &progress);
    const std::vector<std::pair<int, int>> expected = {{0, 0}, {1, 25}, {2, 0}};
    EXPECT_EQ(progress.calls, expected);
    const std::vector<unsigned char> result = contents(out);
    ASSERT_EQ(result.size(), 44u + 512u);
    EXPECT_EQ(le32(result, 40), 512u);
    EXPECT_EQ(result[44], 0xFF); // sample 0
}

TEST_F(WavConverter, SizeAndDurationOfAMulawFile)
{
    Wav_Bytes source;
    source.riff().mulaw_fmt().chunk("data", 16000).fill(16000);
    const std::string in = file("size.wav", source.bytes());
    EXPECT_EQ(WAV_GetPcmSize(in.c_str()), 16000u);
    EXPECT_EQ(WAV_GetDurationMs(in.c_str()), 2000);
    EXPECT_TRUE(errors.empty());
}

TEST_F(WavConverter, ErrorsReachTheCallbackAndTheDebugGroup)
{
    Output_Recorder recorder;
    const std::string missing = file("missing.wav");
    EXPECT_EQ(WAV_GetDurationMs(missing.c_str()), 0);
    EXPECT_EQ(WAV_GetPcmSize(missing.c_str()), 0u);
    WAV_ConvertWav(missing.c_str(), file("never.wav").c_str(), nullptr, nullptr);
    const std::string text = "can not open file " + missing;
    EXPECT_EQ(errors, (std::vector<std::string>{text, text, text}));
    EXPECT_GE(recorder.find("Exception: " + text), 0);
}

TEST_F(WavConverter, NoCallbackConvertsToTheEnd)
{
    Wav_Bytes source;
    source.riff().mulaw_fmt().chunk("data", 3000).fill(3000, 0x80);
    const std::string in = file("nocb_in.wav", source.bytes()), out = file("nocb_out.wav");
    WAV_ConvertWav(in.c_str(), out.c_str(), nullptr, nullptr);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(contents(out).size(), 44u + 6000u);
}

TEST_F(WavConverter, ConversionOntoItsOwnSourceIsRefusedAndChangesNothing)
{
    Wav_Bytes source;
    source.riff().mulaw_fmt().chunk("data", 3000).fill(3000, 0x80);
    const std::string in = file("self.wav", source.bytes());
    const std::string link = file("self_link.wav"), second = file("self_second.wav");
    ASSERT_EQ(symlink(in.c_str(), link.c_str()), 0);
    ASSERT_EQ(::link(in.c_str(), second.c_str()), 0);
    for (const std::string& destination : {in, link, second})
    {
        errors.clear();
        Progress progress;
        WAV_ConvertWav(in.c_str(), destination.c_str(), &Progress::callback, &progress);
        EXPECT_EQ(errors, std::vector<std::string>{"can not convert file " + in + " onto itself"}) << destination;
        EXPECT_TRUE(progress.calls.empty());
        EXPECT_EQ(contents(in), source.bytes()) << destination;
    }
    errors.clear();
    WAV_ConvertWavToMLaw(in.c_str(), in.c_str(), nullptr, nullptr);
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_EQ(contents(in), source.bytes());
}

TEST_F(WavConverter, SizeAndDurationTrustTheDataChunkOnlyAsFarAsTheFileHoldsIt)
{
    struct Case
    {
        ESL_UINT32 announced;
        size_t held;
        ESL_UINT32 size;
        ESL_INT32 duration;
    };
    for (const Case& c : {Case{0xFFFFFFFFu, 3956, 3956, 494}, Case{0x80000000u, 3956, 3956, 494},
                          Case{100, 3956, 100, 12}, Case{16000, 0, 0, 0}})
    {
        Wav_Bytes source;
        source.riff().mulaw_fmt().chunk("data", c.announced).fill(c.held);
        const std::string in = file("held.wav", source.bytes());
        EXPECT_EQ(WAV_GetPcmSize(in.c_str()), c.size) << c.announced;
        EXPECT_EQ(WAV_GetDurationMs(in.c_str()), c.duration) << c.announced;
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(WavConverter, ASourceShorterThanItsDataChunkKeepsEverySampleItHolds)
{
    Wav_Bytes source;
    source.riff().mulaw_fmt().chunk("data", 5000).fill(3000, 0x33);
    const std::string in = file("short_in.wav", source.bytes()), out = file("short_out.wav");
    WAV_ConvertWav(in.c_str(), out.c_str(), nullptr, nullptr);
    EXPECT_EQ(errors, std::vector<std::string>{"fread cannot read 1024 bytes"});
    const std::vector<unsigned char> result = contents(out);
    ASSERT_EQ(result.size(), 44u + 6000u);
    EXPECT_EQ(le32(result, 40), 6000u);
    const ESL_INT16 last = static_cast<ESL_INT16>(result[44 + 5998] | result[44 + 5999] << 8);
    EXPECT_EQ(last, mulaw_to_linear(0x33));
}

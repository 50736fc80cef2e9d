/*
 * Drives the wave player with a fake audio device and a clock that moves when a test moves it, so
 * seconds of playing pass without waiting. The fixture puts both in place before a test and
 * restores the earlier ones afterwards. The player tests build a WAVE image in memory, write it to
 * a temporary folder and open it, then step the clock and the device and call Service, which is
 * where the player notices that time has passed. The decoder tests at the end hand byte arrays
 * straight to TWaveFile::Decode and need no fixture.
 */
#include "MediaPlayer.h"
#include "WavePlayer.h"

#include "Audio_Stream.h"
#include "Fake_Audio_Backend.h"
#include "QtTestApplication.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QToolButton>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace
{
// Time stands still until a test adds to Now. It is atomic, so a read from another thread would be
// well defined too.
class TFakeMediaClock final : public IMediaClock
{
public:
    int64_t NowMs() override { return Now.load(); }
    std::atomic<int64_t> Now{100000};
};

void PutWord(QByteArray& bytes, uint16_t value)
{
    // Low byte first, as RIFF wants it: 0x1234 becomes 34 12.
    bytes.append(static_cast<char>(value & 0xFF));
    bytes.append(static_cast<char>(value >> 8));
}

void PutDword(QByteArray& bytes, uint32_t value)
{
    // The low word goes first, so 16000 (0x3E80) becomes 80 3E 00 00.
    PutWord(bytes, static_cast<uint16_t>(value & 0xFFFF));
    PutWord(bytes, static_cast<uint16_t>(value >> 16));
}

// A WAVE image: format tag, rate, channels, bits, the data bytes; an extra
// chunk before the data when asked.
QByteArray WaveImage(uint16_t tag, uint32_t rate, uint16_t channels, uint16_t bits, const QByteArray& data,
                     bool extraChunk = false)
{
    // Holds what follows the RIFF size field, so that the size can be taken from it at the end.
    // Without the extra chunk the format size stands at byte 16, the data size at byte 40 and the
    // samples from byte 44; the refusal test below patches these places.
    QByteArray body;
    body.append("WAVE");
    body.append("fmt ");
    PutDword(body, 16);
    PutWord(body, tag);
    PutWord(body, channels);
    PutDword(body, rate);
    // Bytes per second, for example 8000 * 1 * 16 / 8 = 16000, followed by the bytes of one frame,
    // here 2.
    PutDword(body, rate * channels * bits / 8);
    PutWord(body, static_cast<uint16_t>(channels * bits / 8));
    PutWord(body, bits);
    if (extraChunk)
    {
        body.append("LIST");
        // The size leaves out the pad byte, so a reader has to skip 4 bytes, not 3, to find the
        // data chunk.
        PutDword(body, 3);
        body.append("abc");
        body.append('\0'); // the pad byte of an odd chunk
    }
    body.append("data");
    PutDword(body, static_cast<uint32_t>(data.size()));
    body.append(data);
    QByteArray image("RIFF");
    PutDword(image, static_cast<uint32_t>(body.size()));
    return image + body;
}

QByteArray Pcm16(const std::vector<int16_t>& samples)
{
    QByteArray data;
    for (int16_t sample : samples)
        PutWord(data, static_cast<uint16_t>(sample));
    return data;
}

// A recognisable ramp.
std::vector<int16_t> Ramp(size_t n)
{
    std::vector<int16_t> samples(n);
    // Starts at -10000 and climbs by 37, wrapping after 20000. The first zero is at index 10000,
    // so a test that starts earlier has no zero sample that could pass for leading silence.
    for (size_t i = 0; i < n; ++i)
        samples[i] = static_cast<int16_t>((i * 37) % 20000 - 10000);
    return samples;
}

class WavePlayerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        EnsureTestApplication();
        ASSERT_TRUE(FFolder.isValid());
        // The setters hand back what was set before; TearDown needs it to restore the global
        // state.
        FPreviousBackend = SetMediaAudioBackend(&Backend);
        FPreviousClock = SetMediaClock(&Clock);
    }
    void TearDown() override
    {
        SetMediaAudioBackend(FPreviousBackend);
        SetMediaClock(FPreviousClock);
    }

    QString WriteFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = FFolder.filePath(name);
        // Closed when the function returns, so the bytes are in the file before a player opens it.
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // ms of playing time: the clock moves on and the device takes as much.
    void Run(TWavePlayer& player, int64_t ms, uint32_t bytesPerSecond)
    {
        // Goes in steps of 20 ms, at 16000 bytes per second 320 bytes a step. Clock and device
        // move before Service, which so sees both at the same moment. A time that is no multiple
        // of 20 is rounded up: 50 ms runs 60.
        for (int64_t step = 0; step < ms; step += 20)
        {
            Clock.Now += 20;
            Backend.advance(bytesPerSecond / 50);
            player.Service();
        }
    }

    Fake_Audio_Backend Backend;
    TFakeMediaClock Clock;

private:
    QTemporaryDir FFolder;
    Audio_Backend* FPreviousBackend = nullptr;
    IMediaClock* FPreviousClock = nullptr;
};

// The played bytes as samples, with the silence the stream leads with cut
// off (up to the first non-zero sample).
std::vector<int16_t> PlayedSamples(const Fake_Audio_Backend& backend)
{
    const std::vector<unsigned char> bytes = backend.played();
    std::vector<int16_t> samples(bytes.size() / 2);
    // Copied rather than cast, since the byte buffer need not be aligned for 16-bit samples. An
    // odd last byte is left out.
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    size_t first = 0;
    while (first < samples.size() && samples[first] == 0)
        ++first;
    return std::vector<int16_t>(samples.begin() + static_cast<std::ptrdiff_t>(first), samples.end());
}
} // namespace

TEST_F(WavePlayerTest, LengthOfATwoAndAHalfSecondFileIs2500Milliseconds)
{
    TWavePlayer player;
    // 20000 samples at 8000 a second are 2.5 seconds.
    player.Open(WriteFile("a.wav", WaveImage(1, 8000, 1, 16, Pcm16(std::vector<int16_t>(20000, 5)))));
    EXPECT_EQ(player.Mode(), mpStopped);
    EXPECT_EQ(player.Length(), 2500);
    EXPECT_EQ(player.Position(), 0);
}

TEST_F(WavePlayerTest, PausingAndResumingKeepThePosition)
{
    TWavePlayer player;
    player.Open(WriteFile("a.wav", WaveImage(1, 8000, 1, 16, Pcm16(Ramp(40000)))));
    player.Play();
    EXPECT_EQ(player.Mode(), mpPlaying);
    // 50 steps of 320 bytes, one second of the five in the file, so the end stays far away.
    Run(player, 1000, 16000);
    EXPECT_EQ(player.Position(), 1000);

    player.Pause();
    EXPECT_EQ(player.Mode(), mpPaused);
    EXPECT_EQ(Backend.open_streams(), 0) << "a paused player holds no device";
    // The clock moves on while paused; the position must not follow it.
    Clock.Now += 5000;
    EXPECT_EQ(player.Position(), 1000);

    player.Play();
    Run(player, 500, 16000);
    EXPECT_EQ(player.Position(), 1500);
    EXPECT_EQ(player.Mode(), mpPlaying);
}

TEST_F(WavePlayerTest, PlayingStartsAtTheSoughtPosition)
{
    const std::vector<int16_t> samples = Ramp(16000);
    TWavePlayer player;
    player.Open(WriteFile("a.wav", WaveImage(1, 8000, 1, 16, Pcm16(samples))));
    player.SetPosition(1250);
    EXPECT_EQ(player.Position(), 1250);
    // The file has 16000 samples, which is 2000 ms.
    player.SetPosition(99999);
    EXPECT_EQ(player.Position(), 2000) << "limited to the length";
    player.SetPosition(500);
    player.Play();
    Run(player, 600, 16000);
    const std::vector<int16_t> played = PlayedSamples(Backend);
    // Stops the test here if too little was played, as the comparison below reads 100 samples.
    ASSERT_GE(played.size(), 100u);
    // 500 ms at 8 samples per ms is sample 4000, whose value is (148000 % 20000) - 10000 = -2000.
    // It is not zero, so cutting off the lead ends exactly there.
    EXPECT_TRUE(std::equal(played.begin(), played.begin() + 100, samples.begin() + 4000))
        << "the first sample after the lead is the one at 500 ms";
}

TEST_F(WavePlayerTest, StopKeepsThePositionAndLetsTheDeviceGo)
{
    TWavePlayer player;
    player.Open(WriteFile("a.wav", WaveImage(1, 8000, 1, 16, Pcm16(Ramp(16000)))));
    player.Play();
    Run(player, 700, 16000);
    player.Stop();
    EXPECT_EQ(player.Mode(), mpStopped);
    EXPECT_EQ(player.Position(), 700);
    EXPECT_EQ(Backend.open_streams(), 0);
    player.Close();
    EXPECT_EQ(player.Mode(), mpNotReady);
    // Close drops the file, and playing without one is an error rather than silence.
    EXPECT_THROW(player.Play(), EMediaPlayerError);
}

TEST_F(WavePlayerTest, AMulawFilePlaysLikeItsPcmOriginal)
{
    QByteArray codes;
    std::vector<int16_t> linear;
    for (int i = 0; i < 8000; ++i)
    {
        // 13 and 256 have no common factor, so the 8000 codes run through all 256 values. The
        // expected samples come from MulawToLinear itself; its values are checked in a test of
        // their own.
        const auto code = static_cast<uint8_t>((i * 13) % 256);
        codes.append(static_cast<char>(code));
        linear.push_back(MulawToLinear(code));
    }
    std::vector<unsigned char> playedMulaw;
    {
        TWavePlayer player;
        player.Open(WriteFile("u.wav", WaveImage(7, 8000, 1, 8, codes)));
        EXPECT_EQ(player.Length(), 1000);
        player.Play();
        // Runs 200 ms past the end. The rate is that of 16-bit samples, twice the 8000 bytes per
        // second in the file.
        Run(player, 1200, 16000);
        playedMulaw = Backend.played();
    }
    // A fresh device, so its record starts empty. It is declared before the player and therefore
    // outlives it.
    Fake_Audio_Backend pcmBackend;
    SetMediaAudioBackend(&pcmBackend);
    TWavePlayer player;
    player.Open(WriteFile("p.wav", WaveImage(1, 8000, 1, 16, Pcm16(linear), true)));
    player.Play();
    // The same 1200 ms in the same steps as Run, which moves the fixture's own device. The byte
    // for byte comparison includes the silence around the sound.
    for (int step = 0; step < 60; ++step)
    {
        Clock.Now += 20;
        pcmBackend.advance(320);
        player.Service();
    }
    EXPECT_EQ(pcmBackend.played(), playedMulaw);
    // 8000 samples of 2 bytes; without this, two empty recordings would count as equal.
    EXPECT_GE(playedMulaw.size(), 16000u);
}

TEST_F(WavePlayerTest, TheEndIsNotifiedOnce)
{
    TMediaPlayer player;
    int notified = 0;
    player.OnNotify = [&](TMediaPlayer* sender) {
        EXPECT_EQ(sender, &player);
        ++notified;
    };
    player.FileName = WriteFile("a.wav", WaveImage(1, 8000, 1, 16, Pcm16(Ramp(4000))));
    player.Notify = true;
    player.Open();
    player.Play();
    // 800 ms for a file of 500, so Service is called many times after the end and a repeated
    // notification would be counted.
    for (int step = 0; step < 40; ++step)
    {
        Clock.Now += 20;
        Backend.advance(320);
        player.Service();
    }
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(player.Mode(), mpStopped);
    EXPECT_EQ(player.Position(), 500);
    EXPECT_FALSE(player.Notify);
    // Played again from the start, with notification asked for again.
    player.Notify = true;
    player.Play();
    EXPECT_EQ(player.Position(), 0);
    // One jump past the end, with the device standing still: the first Service has to notice the
    // end and the second must not report it again.
    Clock.Now += 600;
    player.Service();
    player.Service();
    EXPECT_EQ(notified, 2);
}

TEST_F(WavePlayerTest, ButtonsFollowTheEnabledSet)
{
    TMediaPlayer player;
    player.FileName = WriteFile("a.wav", WaveImage(1, 8000, 1, 16, Pcm16(Ramp(8000))));
    player.Open();
    // One bit per button, so this leaves Play enabled and disables the others.
    player.SetEnabledButtons(1u << btPlay);
    auto* pause = player.findChild<QToolButton*>(QStringLiteral("Pause"));
    auto* play = player.findChild<QToolButton*>(QStringLiteral("Play"));
    ASSERT_NE(pause, nullptr);
    ASSERT_NE(play, nullptr);
    EXPECT_FALSE(pause->isEnabled());
    play->click();
    EXPECT_EQ(player.Mode(), mpPlaying);
    pause->click();
    EXPECT_EQ(player.Mode(), mpPlaying) << "a disabled button does nothing";
}

TEST_F(WavePlayerTest, AFileThatCannotBeReadClosesThePlayer)
{
    TWavePlayer player;
    EXPECT_THROW(player.Open(QStringLiteral("/nonexistent-folder/a.wav")), EMediaPlayerError);
    EXPECT_EQ(player.Mode(), mpNotReady);
}

// ---- the decoder --------------------------------------------------------------

TEST(WaveFile, DecodesEightBitPcmAroundItsZeroLine)
{
    QByteArray data;
    data.append(static_cast<char>(0x80));
    data.append(static_cast<char>(0xFF));
    data.append(static_cast<char>(0x00));
    data.append(static_cast<char>(0x81)); // odd byte of a second channel: cut
    TWaveSamples wave;
    QString error;
    // Eight-bit samples are unsigned with 0x80 as silence: 0xFF gives (255 - 128) * 256 and 0x00
    // gives -128 * 256.
    ASSERT_TRUE(TWaveFile::Decode(WaveImage(1, 11025, 1, 8, data.left(3)), wave, error)) << error.toStdString();
    EXPECT_EQ(wave.Samples, (std::vector<int16_t>{0, 127 * 256, -128 * 256}));
    // Three bytes in two channels make one frame and a half, and the half is dropped.
    ASSERT_TRUE(TWaveFile::Decode(WaveImage(1, 11025, 2, 8, data.left(3)), wave, error));
    EXPECT_EQ(wave.Frames(), 1u) << "whole frames only";
}

TEST(WaveFile, MulawCodesOfTheTable)
{
    // Codes are stored inverted, with a set top bit for positive values, so silence has two codes.
    // 0xEF inverted is 0x10, segment 1 and step 0: (0 * 8 + 132) * 2 - 132 = 132.
    EXPECT_EQ(MulawToLinear(0xFF), 0);
    EXPECT_EQ(MulawToLinear(0x7F), 0);
    EXPECT_EQ(MulawToLinear(0x00), -32124);
    EXPECT_EQ(MulawToLinear(0x80), 32124);
    EXPECT_EQ(MulawToLinear(0xEF), 132);
    EXPECT_EQ(MulawToLinear(0x6F), -132);
}

TEST(WaveFile, RefusesWhatItCannotPlayAndNeverReadsPastTheEnd)
{
    const QByteArray good = WaveImage(1, 8000, 1, 16, Pcm16(Ramp(100)));
    QByteArray hugeChunk = good;
    // The largest 32-bit size; added to an offset in 32 bits it would wrap round and seem to fit.
    hugeChunk[16] = '\xFF'; // the fmt chunk's size
    hugeChunk[17] = '\xFF';
    hugeChunk[18] = '\xFF';
    hugeChunk[19] = '\xFF';
    QByteArray longData = good;
    longData[40] = '\xFF'; // the data chunk claims 4 GB
    longData[41] = '\xFF';
    longData[42] = '\xFF';
    longData[43] = '\xFF';
    // The cuts follow the layout of the good image: 30 bytes end inside the format fields, 36 just
    // before the data chunk. A data chunk that claims too much still decodes, with the 100 samples
    // that are there.
    struct TCase
    {
        const char* Name;
        QByteArray Bytes;
        bool Decodes;
    } cases[] = {
        {"empty", QByteArray(), false},
        {"not RIFF", QByteArray("RIFX") + good.mid(4), false},
        {"cut in the format", good.left(30), false},
        {"no data chunk", good.left(36), false},
        {"a format chunk past the end", hugeChunk, false},
        {"a data chunk longer than the file", longData, true},
        {"ADPCM", WaveImage(2, 8000, 1, 4, QByteArray(10, 'x')), false},
        {"24 bits", WaveImage(1, 8000, 1, 24, QByteArray(12, 'x')), false},
        {"no channels", WaveImage(1, 8000, 0, 16, QByteArray(12, 'x')), false},
        {"rate 0", WaveImage(1, 0, 1, 16, QByteArray(12, 'x')), false},
    };
    // A refusal must come with a message, and an accepted image with its full number of samples.
    for (const TCase& c : cases)
    {
        TWaveSamples wave;
        QString error;
        EXPECT_EQ(TWaveFile::Decode(c.Bytes, wave, error), c.Decodes) << c.Name;
        if (!c.Decodes)
            EXPECT_FALSE(error.isEmpty()) << c.Name;
        else
            EXPECT_EQ(wave.Samples.size(), 100u) << c.Name;
    }
}

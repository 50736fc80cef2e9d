#include "SoundFilePlayer.h"

#include "Fake_Audio_Backend.h"
#include "QtTestApplication.h"
#include "WavePlayer.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace
{
// A mono 16-bit file of n samples at the rate.
QByteArray Wave(uint32_t rate, int samples)
{
    QByteArray bytes("RIFF");
    auto dword = [&bytes](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.append(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    auto word = [&bytes](uint16_t v) {
        bytes.append(static_cast<char>(v & 0xFF));
        bytes.append(static_cast<char>(v >> 8));
    };
    dword(36 + 2 * static_cast<uint32_t>(samples));
    bytes.append("WAVEfmt ");
    dword(16);
    word(1);
    word(1);
    dword(rate);
    dword(rate * 2);
    word(2);
    word(16);
    bytes.append("data");
    dword(2 * static_cast<uint32_t>(samples));
    bytes.append(QByteArray(2 * samples, '\x11'));
    return bytes;
}

class SoundFilePlayerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        EnsureTestApplication();
        ASSERT_TRUE(Folder.isValid());
        FPreviousBackend = SetMediaAudioBackend(&Backend);
        SetDefaultBeep([this] { ++Beeps; });
    }
    void TearDown() override
    {
        SetDefaultBeep({});
        SetMediaAudioBackend(FPreviousBackend);
    }
    QString Write(const char* name, const QByteArray& bytes)
    {
        const QString path = Folder.filePath(QString::fromLatin1(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    QTemporaryDir Folder;
    Fake_Audio_Backend Backend;
    int Beeps = 0;

private:
    Audio_Backend* FPreviousBackend = nullptr;
};
} // namespace

TEST_F(SoundFilePlayerTest, AnExistingFilePlaysAndANewSoundReplacesIt)
{
    TSoundFilePlayer player;
    const QString first = Write("first.wav", Wave(11025, 11025));
    player.PlaySoundFile(QLatin1Char('"') + first + QLatin1Char('"'));
    EXPECT_EQ(Beeps, 0);
    ASSERT_EQ(Backend.open_streams(), 1);
    EXPECT_EQ(Backend.last_params(Audio_Direction::playback).format.rate, 11025u);

    player.PlaySoundFile(Write("second.wav", Wave(22050, 100)));
    EXPECT_EQ(Backend.open_streams(), 1) << "one sound at a time";
    EXPECT_EQ(Backend.last_params(Audio_Direction::playback).format.rate, 22050u);
}

TEST_F(SoundFilePlayerTest, NoFileOrOneThatCannotBePlayedGivesTheDefaultBeep)
{
    TSoundFilePlayer player;
    struct TCase
    {
        const char* Name;
        QString File;
    } cases[] = {
        {"no name", QString()},
        {"no such file", Folder.filePath(QStringLiteral("missing.wav"))},
        {"a folder", Folder.path()},
        {"not a wave file", Write("text.wav", QByteArray("just some text"))},
    };
    int expected = 0;
    for (const TCase& c : cases)
    {
        player.PlaySoundFile(c.File);
        EXPECT_EQ(Beeps, ++expected) << c.Name;
    }
    EXPECT_EQ(Backend.open_streams(), 0);
    Backend.refuse_open(-16);
    player.PlaySoundFile(Write("good.wav", Wave(8000, 800)));
    EXPECT_EQ(Beeps, ++expected) << "a device that cannot play";
}

TEST(SoundFileName, LosesItsEnclosingQuotesOnly)
{
    EXPECT_EQ(UnquotedFileName(QStringLiteral("\"/a b/c.wav\"")), QStringLiteral("/a b/c.wav"));
    EXPECT_EQ(UnquotedFileName(QStringLiteral("/a/c.wav")), QStringLiteral("/a/c.wav"));
    EXPECT_EQ(UnquotedFileName(QStringLiteral("\"")), QStringLiteral("\""));
    EXPECT_EQ(UnquotedFileName(QStringLiteral("\"/a")), QStringLiteral("\"/a"));
}

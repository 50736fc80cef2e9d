// The voice-mail ticker's quick-access line over three new messages of a
// fake voicemail service, playing in a media player on the fake audio
// backend.

#include "QuickVoiceMail.h"

#include "Fake_Audio_Backend.h"
#include "HyperStaticText.h"
#include "MediaPlayer.h"
#include "QtTestApplication.h"
#include "WavePlayer.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

namespace
{
class TQuickFakeClock final : public IMediaClock
{
public:
    int64_t NowMs() override { return Now; }
    int64_t Now = 1000;
};

// Messages 11, 12, 13 (newest first), each playable from a file of its own.
class TQuickFakeVoicemail final : public IVoicemailServices
{
public:
    bool CreateCenter() override { return true; }
    void CloseCenter() override {}
    void HandleNotification(const IPC_Client2UI::CLNT_UI_Notification&) override {}
    void HandleInitResponse(const Vmclient_init_resp&) override {}
    int GetNewMessageCount() const override { return static_cast<int>(Keys.size()); }
    TMailIdDynArray GetNewMessageIds() const override { return {}; }
    void ShowVoiceMailView(bool) override {}
    TVoiceMessageKeys GetNewMessageKeys() const override { return Keys; }
    bool FindMessage(TVoiceMessageKey key, TVoiceMessageSummary& summary) const override
    {
        if (!Keys.contains(key))
            return false;
        summary = TVoiceMessageSummary{};
        summary.CallerText = QStringLiteral("caller %1").arg(key);
        summary.CallerName = key == 12 ? QStringLiteral("Bob Builder") : QStringLiteral("555 %1").arg(key);
        summary.CallBackNumber = QStringLiteral("555 %1").arg(key);
        summary.HasCallerEntity = key == 12;
        summary.Urgent = key == 13;
        summary.New = true;
        return true;
    }
    bool PlayMessage(TMediaPlayer& player, TVoiceMessageKey key) override
    {
        Log << QStringLiteral("play %1").arg(key);
        player.FileName = Files.value(key);
        player.Notify = true;
        player.Open();
        return true;
    }
    void StopPlayer(TMediaPlayer& player, bool enablePlay) override
    {
        Log << QStringLiteral("stop");
        player.SetEnabledButtons(enablePlay ? 1u << btPlay : 0u);
        player.Close();
        player.FileName.clear();
    }
    bool DeleteMessages(const TVoiceMessageKeys& keys, QString& error) override
    {
        Log << QStringLiteral("delete %1").arg(keys.value(0));
        if (Refuse)
        {
            error = QStringLiteral("refused");
            return false;
        }
        Keys.removeAll(keys.value(0));
        return true;
    }
    bool MarkMessages(const TVoiceMessageKeys& keys, int mode, QString&) override
    {
        Log << QStringLiteral("mark %1 %2").arg(keys.value(0)).arg(mode);
        Keys.removeAll(keys.value(0));
        return true;
    }

    TVoiceMessageKeys Keys{11, 12, 13};
    QMap<TVoiceMessageKey, QString> Files;
    QStringList Log;
    bool Refuse = false;
};

// A second of 8 kHz 16-bit mono sound.
QByteArray QuickWave()
{
    const QByteArray samples(16000, '\x10');
    QByteArray wave;
    const auto u32 = [&wave](uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            wave.append(static_cast<char>(v >> (8 * i) & 0xff));
    };
    const auto u16 = [&wave](uint16_t v)
    {
        wave.append(static_cast<char>(v & 0xff));
        wave.append(static_cast<char>(v >> 8));
    };
    wave.append("RIFF");
    u32(36 + static_cast<uint32_t>(samples.size()));
    wave.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(8000);
    u32(16000);
    u16(2);
    u16(16);
    wave.append("data");
    u32(static_cast<uint32_t>(samples.size()));
    wave.append(samples);
    return wave;
}

class QuickVoiceMailTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureTestApplication();
        FPreviousBackend = SetMediaAudioBackend(&FBackend);
        FPreviousClock = SetMediaClock(&FClock);
        for (TVoiceMessageKey key : FVoicemail.Keys)
        {
            const QString path = FFolder.filePath(QStringLiteral("m%1.wav").arg(key));
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QuickWave());
            FVoicemail.Files[key] = path;
        }
        FPanel = std::make_unique<QWidget>();
        FPanel->resize(300, 62);
        FTickerText = new THyperStaticText(FPanel.get());
        FPlayer = new TMediaPlayer(FPanel.get());
        FPlayer->hide();
        FQuick = std::make_unique<TQuickVoiceMail>(
            FPanel.get(), FTickerText, [this]() -> IVoicemailServices& { return FVoicemail; }, FPlayer);
        FQuick->OnError = [this](const QString& text) { FErrors << text; };
        FPanel->show();
        FQuick->Update();
    }
    void TearDown() override
    {
        FQuick.reset();
        FPanel.reset();
        SetMediaClock(FPreviousClock);
        SetMediaAudioBackend(FPreviousBackend);
    }

    Fake_Audio_Backend FBackend;
    TQuickFakeClock FClock;
    Audio_Backend* FPreviousBackend = nullptr;
    IMediaClock* FPreviousClock = nullptr;
    QTemporaryDir FFolder;
    TQuickFakeVoicemail FVoicemail;
    std::unique_ptr<QWidget> FPanel;
    THyperStaticText* FTickerText = nullptr;
    TMediaPlayer* FPlayer = nullptr;
    std::unique_ptr<TQuickVoiceMail> FQuick;
    QStringList FErrors;
};

TEST_F(QuickVoiceMailTest, PreviousAndNextStopAtTheEndsOfTheNewMessages)
{
    EXPECT_EQ(FQuick->Current(), 11u);
    EXPECT_TRUE(FQuick->ActPrev()->isEnabled());
    EXPECT_FALSE(FQuick->ActNext()->isEnabled());
    EXPECT_FALSE(FQuick->NextText()->isEnabled());
    EXPECT_TRUE(FQuick->MessageText()->text().startsWith(QStringLiteral("caller 11, ")));
    EXPECT_EQ(FTickerText->toolTip(), FQuick->MessageText()->text());

    FQuick->ActPrev()->trigger();
    EXPECT_EQ(FQuick->Current(), 12u);
    EXPECT_TRUE(FQuick->ActNext()->isEnabled());
    FQuick->ActPrev()->trigger();
    EXPECT_EQ(FQuick->Current(), 13u);
    EXPECT_FALSE(FQuick->ActPrev()->isEnabled());
    FQuick->ActPrev()->trigger();
    EXPECT_EQ(FQuick->Current(), 13u);
    FQuick->ActNext()->trigger();
    EXPECT_EQ(FQuick->Current(), 12u);

    // The current message goes elsewhere: the first new one is current.
    FVoicemail.Keys = {11, 13};
    FQuick->Update();
    EXPECT_EQ(FQuick->Current(), 11u);
    FVoicemail.Keys.clear();
    FQuick->Update();
    EXPECT_EQ(FQuick->Current(), 0u);
    EXPECT_FALSE(FQuick->ActPrev()->isEnabled());
    EXPECT_FALSE(FQuick->ActNext()->isEnabled());
    EXPECT_TRUE(FTickerText->toolTip().isEmpty());
}

TEST_F(QuickVoiceMailTest, TheLineShowsOnlyExpandedAndCollapsesWhenItsMessageIsGone)
{
    int resized = 0;
    FQuick->OnHeightChanged = [&] { ++resized; };
    EXPECT_EQ(FPanel->height(), 31);
    FQuick->ToggleList();
    EXPECT_TRUE(FQuick->Expanded());
    EXPECT_EQ(FPanel->height(), 62);
    EXPECT_EQ(FQuick->ShowListText()->text(), QStringLiteral("\u25B4"));
    FVoicemail.Keys.clear();
    FQuick->Update();
    EXPECT_FALSE(FQuick->Expanded());
    EXPECT_EQ(FPanel->height(), 31);
    EXPECT_EQ(resized, 2);
}

TEST_F(QuickVoiceMailTest, PlayingGoesOnWithTheNextMessageAndStopsWhenThePlayerEnds)
{
    FQuick->ActPlay()->trigger();
    EXPECT_EQ(FPlayer->Mode(), mpPlaying);
    EXPECT_EQ(FPlayer->FileName, FVoicemail.Files[11]);
    EXPECT_EQ(FQuick->PlayText()->text(), QStringLiteral("\u23F8"));
    EXPECT_FALSE(FQuick->ActPlay()->isVisible());
    EXPECT_TRUE(FQuick->ActStop()->isVisible());

    FQuick->ActPrev()->trigger();
    EXPECT_EQ(FQuick->Current(), 12u);
    EXPECT_EQ(FPlayer->Mode(), mpPlaying);
    EXPECT_EQ(FPlayer->FileName, FVoicemail.Files[12]);
    EXPECT_EQ(FVoicemail.Log, (QStringList{"play 11", "stop", "play 12"}));

    // The sound runs out: the tick stops and closes the player.
    for (int step = 0; step < 80 && FPlayer->Mode() == mpPlaying; ++step)
    {
        FClock.Now += 20;
        FBackend.advance(320);
        FPlayer->Service();
    }
    EXPECT_NE(FPlayer->Mode(), mpPlaying);
    FQuick->Tick();
    EXPECT_TRUE(FPlayer->FileName.isEmpty());
    EXPECT_EQ(FQuick->PlayText()->text(), QStringLiteral("\u25BA"));
    EXPECT_TRUE(FQuick->ActPlay()->isVisible());
}

TEST_F(QuickVoiceMailTest, SaveAndDeleteActOnTheCurrentMessageAndAFailureIsShown)
{
    FQuick->ActSave()->trigger();
    EXPECT_EQ(FVoicemail.Log.last(), QStringLiteral("mark 11 0"));
    EXPECT_EQ(FQuick->Current(), 12u);
    FVoicemail.Refuse = true;
    FQuick->ActDelete()->trigger();
    EXPECT_EQ(FErrors, QStringList{"refused"});
    EXPECT_EQ(FQuick->Current(), 12u);
    FVoicemail.Refuse = false;
    FQuick->ActDelete()->trigger();
    EXPECT_EQ(FVoicemail.Log.last(), QStringLiteral("delete 12"));
    EXPECT_EQ(FQuick->Current(), 13u);
}

TEST_F(QuickVoiceMailTest, ThePopupOffersTheAddressBookOnlyForAnUnknownCaller)
{
    QStringList added, called;
    FQuick->OnAddToAddressBook = [&](const QString& name, const QString& number) { added << name + "|" + number; };
    FQuick->OnCallBack = [&](const QString& address, const QPoint&) { called << address; };
    const struct
    {
        TVoiceMessageKey Key;
        bool AddShown;
    } cases[] = {{11, true}, {12, false}, {13, true}};
    for (const auto& c : cases)
    {
        while (FQuick->Current() != c.Key)
            FQuick->ActPrev()->trigger();
        FQuick->PreparePopup();
        EXPECT_EQ(FQuick->ActAddToAddressBook()->isVisible(), c.AddShown) << c.Key;
        EXPECT_TRUE(FQuick->ActCallback()->isVisible()) << c.Key;
        FQuick->ActAddToAddressBook()->trigger();
        FQuick->ActCallback()->trigger();
    }
    EXPECT_EQ(added, (QStringList{"555 11|555 11", "555 13|555 13"}));
    EXPECT_EQ(called, (QStringList{"555 11", "Bob Builder", "555 13"}));
    const QList<QAction*> items = FQuick->Popup()->actions();
    ASSERT_EQ(items.size(), 11);
    EXPECT_EQ(items[0], FQuick->ActPlay());
    EXPECT_TRUE(items[4]->isSeparator());
    EXPECT_EQ(items[10], FQuick->ActCallback());

    FVoicemail.Keys.clear();
    FQuick->Update();
    FQuick->PreparePopup();
    EXPECT_FALSE(FQuick->ActAddToAddressBook()->isVisible());
    EXPECT_FALSE(FQuick->ActCallback()->isVisible());
}
} // namespace

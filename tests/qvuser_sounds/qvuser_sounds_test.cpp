// The client program run in this process, offscreen, logged on to the
// stand-in PBX, with the fake audio backend under its players. A script on
// a second thread sets the user's sounds, works the stand-in's control
// channel and moves the sounds' clock: a repeating voice-mail sound plays
// on the main window's ticks at each repeat until it is removed, and the
// popup of a refused call plays the user's failure sound file.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QFile>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "ClientState.h"
#include "Eventually.h"
#include "Fake_Audio_Backend.h"
#include "testing/FakeTrayIconBackend.h"
#include "IPC_CallControl.h"
#include "IPC_NotifyTypes.h"
#include "NeighbourServices.h"
#include "Pbx_Xdr.h"
#include "QVUserInProcess.h"
#include "SoundFilePlayer.h"
#include "Stand_In_Pbx.h"
#include "UserMain.h"
#include "UserPreferences.h"
#include "UserSoundsConditions.h"
#include "WavePlayer.h"

namespace
{
constexpr uint32_t FailureRate = 11025;
constexpr uint16_t FailureSample = 0x1357;

// One second of a mono 16-bit file, every sample FailureSample.
std::string WriteFailureSound()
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
    dword(36 + 2 * FailureRate);
    bytes.append("WAVEfmt ");
    dword(16);
    word(1);
    word(1);
    dword(FailureRate);
    dword(FailureRate * 2);
    word(2);
    word(16);
    bytes.append("data");
    dword(2 * FailureRate);
    for (uint32_t i = 0; i < FailureRate; ++i)
        word(FailureSample);
    const std::string path = std::string(std::getenv("QV_TEST_TMP")) + "/failure.wav";
    QFile file(QString::fromStdString(path));
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}

// New voice mail waits, so its sound goes on until it is removed.
class TWaitingVoicemail final : public IVoicemailServices
{
public:
    bool CreateCenter() override { return true; }
    void CloseCenter() override {}
    void HandleNotification(const IPC_Client2UI::CLNT_UI_Notification&) override {}
    void HandleInitResponse(const Vmclient_init_resp&) override {}
    int GetNewMessageCount() const override { return 1; }
    TMailIdDynArray GetNewMessageIds() const override { return {}; }
    void ShowVoiceMailView(bool) override {}
};

// A third-party call setup the PBX refused: "you called yourself", told by
// a popup with the failure sound.
std::string CallToYourselfResponse()
{
    IPC_Client2UI::CLNT_CmdResponse response{};
    response.Cause = static_cast<TCC_Cause>(19);
    response.Body.CmdResponseType = CC_3RDPARTY_SETUP_REJECT;
    response.Body.SetupReject();
    return Pbx_Xdr_Hex<IPC_Client2UI::CLNT_CmdResponse, &IPC_Client2UI::XDR_CLNT_CmdResponse>(response);
}

// The bytes of the failure sound among those played.
bool PlayedTheFailureSound(const Fake_Audio_Backend& backend)
{
    const std::vector<unsigned char> played = backend.played();
    int run = 0;
    for (size_t i = 0; i + 1 < played.size(); i += 2)
    {
        const auto sample = static_cast<uint16_t>(played[i] | played[i + 1] << 8);
        run = sample == FailureSample ? run + 1 : 0;
        if (run >= 1000)
            return true;
    }
    return false;
}

void SetSound(int kind, const QString& file, int repeat)
{
    OnProgramThread([=] {
        TUserSound& sound = TClientState::Instance().UserPreferences().Sounds().Sounds.GetItem(kind);
        sound.Active = true;
        sound.FileName = file;
        sound.RepeatSeconds = repeat;
        return true;
    });
}

struct TScriptWorld
{
    Stand_In_Pbx& Pbx;
    Fake_Audio_Backend& Backend;
    std::atomic<int>& Beeps;
    std::atomic<int>& ClockSeconds;
    std::string FailureFile;
};

void RunScript(TScriptWorld& world)
{
    ASSERT_TRUE(Eventually([] {
        return OnProgramThread([] {
                   TUserMainForm* form = MainForm();
                   return form != nullptr && form->isVisible() && form->CurrentPage() == pgLoggedIn &&
                      LogOnSequenceEnded(*form);
               })
            .value_or(false);
    }, 60)) << "no main window on its logged-in page";

    // The voice-mail sound, the default beep every 5 seconds of the sounds'
    // clock, played by the main window's ticks.
    SetSound(uskVoiceMail, QString(), 5);
    const int before = world.Beeps.load();
    OnProgramThread([] {
        PreferencesServices().AddSoundCondition(PreferencesServices().NewVoiceMailSoundCondition());
        return true;
    });
    EXPECT_EQ(world.Beeps.load(), before + 1) << "the condition plays when it is added";
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_EQ(world.Beeps.load(), before + 1) << "no repeat before its time";
    for (int repeat = 1; repeat <= 2; ++repeat)
    {
        world.ClockSeconds += 5;
        EXPECT_TRUE(Eventually([&] { return world.Beeps.load() == before + 1 + repeat; }, 10))
            << "repeat " << repeat << " did not play";
    }
    OnProgramThread([] {
        PreferencesServices().RemoveSoundCondition(PreferencesServices().NewVoiceMailSoundCondition());
        return true;
    });
    world.ClockSeconds += 5;
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_EQ(world.Beeps.load(), before + 3) << "a removed condition goes on playing";

    // The PBX refuses a call to oneself: its popup plays the failure sound.
    SetSound(uskFailure, QString::fromStdString(world.FailureFile), 0);
    ASSERT_EQ(world.Pbx.command("push Client2UI CmdResponse " + CallToYourselfResponse()), "ok");
    ASSERT_TRUE(Eventually([&] {
        return world.Backend.last_params(Audio_Direction::playback).format.rate == FailureRate &&
               world.Backend.open_streams() == 1;
    }, 30)) << "the failure sound did not start";
    EXPECT_TRUE(Eventually([&] {
        world.Backend.advance(FailureRate / 5);
        return PlayedTheFailureSound(world.Backend);
    }, 10)) << "the failure sound's samples did not reach the device";
    EXPECT_EQ(world.Beeps.load(), before + 3);
}
} // namespace

TEST(QVUserSounds, VoiceMailRepeatsOnTheTicksUntilRemovedAndAFailurePopupPlaysTheFailureFile)
{
    TTestStandIn standIn(QV_PBX_FIXTURE);
    Fake_Audio_Backend backend;
    Audio_Backend* previousBackend = SetMediaAudioBackend(&backend);
    std::atomic<int> beeps{0};
    SetDefaultBeep([&beeps] { ++beeps; });
    std::atomic<int> clockSeconds{0};
    const QDateTime start = QDateTime::currentDateTimeUtc();
    SetUserSoundsClock([&clockSeconds, start] { return start.addSecs(clockSeconds.load()); });
    TWaitingVoicemail voicemail;
    IVoicemailServices* previousVoicemail = SetVoicemailServices(&voicemail);

    TScriptWorld world{standIn.Pbx, backend, beeps, clockSeconds, WriteFailureSound()};
    TQVUserRun run;
    run.InstallCalls = false;
    run.Script = [&] { RunScript(world); };
    const int exitCode = RunQVUserInProcess(run);

    SetVoicemailServices(previousVoicemail);
    SetUserSoundsClock({});
    SetDefaultBeep({});
    SetMediaAudioBackend(previousBackend);
    EXPECT_EQ(exitCode, 0);
}

// The session's media on the audio manager itself (a fake sound device and
// RTP side): the routes it leaves behind, as the manager lists them.

#include "KPSessionAudio.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/Audio_Test_Support.h"
#include "KPMediaHookController.h"
#include "testing/SessionTestFakes.h"

namespace
{

class SessionOnAudioManager : public ::testing::Test
{
protected:
    SessionOnAudioManager()
    {
        swapped_ = KP::GetSessionParts();
        swapped_.audio = &routing_;
        previous_ = KP::SetSessionParts(&swapped_);
        session_ = std::make_unique<KPSession>(1);
    }
    ~SessionOnAudioManager() override
    {
        session_.reset();
        KPMediaHookController::instance()->SetSpecialState(1, KPMediaHookController::SS_None);
        KP::SetSessionParts(previous_);
    }
    static TToneBank& tones()
    {
        static TToneBank bank(11);
        return bank;
    }
    std::string Routes() { return manager_.DumpConnections().c_str(); }
    std::string Rtp() { return TAudioM::Name(kPortRTP, session_->GetRtpSession()).c_str(); }
    std::string Mixer(int id) { return TAudioM::Name(kPortMixer, id).c_str(); }
    std::string Tone(int tone) { return TAudioM::Name(kPortTone, tone).c_str(); }

    session_test::FakeParts parts_;
    TMixer mixer_;
    audio_test::FakeLinks links_;
    TAudioM manager_{tones(), mixer_, links_};
    KPAudioRouting routing_{manager_};
    KP::SessionParts swapped_{};
    const KP::SessionParts* previous_ = nullptr;
    std::unique_ptr<KPSession> session_;
};

TEST_F(SessionOnAudioManager, CallRoutesMicrophoneAndSpeakerThroughItsRtpPort)
{
    session_->StartMedia();
    EXPECT_EQ("<Codec> <- <" + Rtp() + ">\n<" + Rtp() + "> <- <Codec>\n", Routes());
    session_->ResetMedia();
    EXPECT_EQ("No connections found\n", Routes());
}

TEST_F(SessionOnAudioManager, MutedCallSendsTheSilenceToneUntilUnmuted)
{
    session_->ToggleMute();
    session_->StartMedia();
    EXPECT_NE(std::string::npos, Routes().find("<" + Rtp() + "> <- <" + Tone(4) + ">\n"))
        << Routes();
    session_->ToggleMute();
    EXPECT_NE(std::string::npos, Routes().find("<" + Rtp() + "> <- <Codec>\n")) << Routes();
}

TEST_F(SessionOnAudioManager, ConferenceLineGoesThroughItsMixerChannel)
{
    KPMediaHookController::instance()->AddToConference(1);
    session_->StartMedia();
    const std::string routes = Routes();
    EXPECT_NE(std::string::npos, routes.find("<Codec> <- <" + Mixer(4) + ">\n")) << routes;
    EXPECT_NE(std::string::npos, routes.find("<" + Mixer(4) + "> <- <Codec>\n")) << routes;
    EXPECT_NE(std::string::npos,
              routes.find("<" + Rtp() + "> <- <" + Mixer(session_->GetRtpSession()) + ">\n"))
        << routes;
    EXPECT_NE(std::string::npos,
              routes.find("<" + Mixer(session_->GetRtpSession()) + "> <- <" + Rtp() + ">\n"))
        << routes;
}

TEST_F(SessionOnAudioManager, ToneGoesToTheSpeakerUntilStopped)
{
    session_->StartTone(3);
    EXPECT_EQ("<Codec> <- <" + Tone(3) + ">\n", Routes());
    session_->StopTone();
    EXPECT_EQ("No connections found\n", Routes());
}

TEST(SessionAudioDriver, WithoutStartedHardwareSelectsNothing)
{
    THardware hardware;
    KPAudioDriver driver(hardware);
    driver.SelectCodec(2);
    driver.CodecVol(3, 0);
    EXPECT_FALSE(driver.QueryPathOption());
}

} // namespace

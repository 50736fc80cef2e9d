// The session manager's host in the product and the engine's own parts,
// on the real session manager over loopback.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "KPConfigAccessors.h"
#include "KPH7_Audio_Parts.h"
#include "KPH7_Engine_Parts.h"
#include "KPH7phone.h"
#include "KPMediaHookController.h"
#include "KPSessionController.h"
#include "KPSessionManager.h"
#include "KPSessionParts.h"
#include "KPSipHost.h"
#include "KPSipMsgDecoder.h"
#include "KPSipNetworkManager.h"
#include "KPSipNetworkSend.h"
#include "KP_RTPManager.h"
#include "Ksp_object.h"
#include "qvplatform/win_socket.h"
#include "Eventually.h"

namespace
{

WORD FreePort()
{
    SOCKET probe = QvSocketCreateUdp();
    WORD port = 0;
    if (QvSocketBind(probe, 0x7F000001u, 0) == 0)
        QvSocketLocalAddress(probe, nullptr, &port);
    QvSocketClose(probe);
    return port;
}

class SipHostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        {
            KP::net_configWriteAccessor net;
            net->ip_addr = "127.0.0.1";
            net->stun_sip_binding = 1;
            net->stun_rtp_binding = 0;
        }
        KP::sip_configWriteAccessor sip;
        sip->phone_sip_port = port_;
        sip->sip_invite_retrans = 4;
        sip->sip_non_invite_retrans = 3;
        sip->device_id = "7001";
        sip->proxy_addr = "127.0.0.1";
        sip->proxy_port = 5060;
        sip->registrar_addr = "";
        sip->rtp_start_port = static_cast<ESL_UINT16>(FreePort() & ~1u);
    }
    void TearDown() override { session_parts_.Remove(); }

    const WORD port_ = FreePort();
    KPSessionManager manager_;
    KP::SessionPartsInstaller session_parts_;
    KPSipHost host_{manager_};
};

TEST_F(SipHostTest, SettingsAndAddressComeFromTheConfiguration)
{
    const KP::SipSettings settings = host_.GetSipSettings();
    EXPECT_EQ(settings.phone_sip_port, port_);
    EXPECT_EQ(settings.invite_retrans, 4);
    EXPECT_EQ(settings.non_invite_retrans, 3);
    EXPECT_TRUE(settings.stun_sip_binding);
    EXPECT_FALSE(settings.stun_rtp_binding);
    EXPECT_EQ(host_.GetLocalIpAddress(), 0x7F000001u);
    // Without a firewall object STUN never takes part.
    EXPECT_FALSE(host_.IsStunActive());
    ESL_UINT16 stun_port = 1;
    ESL_UINT32 stun_address = 2;
    EXPECT_FALSE(host_.AddStunBinding(stun_port, stun_address));
    manager_.SetHost(&host_);
    EXPECT_FALSE(manager_.UseStunForSip());
    EXPECT_FALSE(manager_.UseStunForRtp());
}

TEST_F(SipHostTest, TalkTimeAddsUpInTheMainPhoneObject)
{
    const ESL_INT64 before = KPH7phone::Instance().GetTalkTime();
    host_.AddTalkTime(42);
    host_.AddTalkTime(8);
    EXPECT_EQ(KPH7phone::Instance().GetTalkTime(), before + 50);
}

TEST_F(SipHostTest, DecoderAndRequestSenderAreTheSessionManagers)
{
    EXPECT_EQ(&host_.GetRequestSender(), &manager_.GetSipRequestSender());
    const std::unique_ptr<KP::ISipMsgDecoder> decoder = host_.CreateMsgDecoder();
    EXPECT_NE(dynamic_cast<KPSipMsgDecoder*>(decoder.get()), nullptr);
}

TEST_F(SipHostTest, HookIdleNeedsEveryHookOnAndEveryLineIdle)
{
    KPMediaHookController& hooks = *KPMediaHookController::instance();
    hooks.SetHookFlags(0);
    EXPECT_TRUE(host_.IsHookIdle());
    hooks.SetHookFlags(1);
    EXPECT_FALSE(host_.IsHookIdle());
    hooks.SetHookFlags(0);
}

TEST_F(SipHostTest, SessionManagerBindsTheConfiguredPortAndPutsTheSessionPartsInPlace)
{
    manager_.SetHost(&host_);
    // As the engine's start does: the sound device first (ALSA's null
    // device here), then the sessions' parts over it.
    KP::EngineOwnParts().audio_hardware->Start();
    session_parts_.Install();
    manager_.Init();
    ASSERT_TRUE(manager_.IsInitialized());
    ASSERT_NE(manager_.GetSipSocket(), -1);
    EXPECT_EQ(KPSipNetworkManager::GetLocalPort(manager_.GetSipSocket()), port_);
    EXPECT_EQ(manager_.GetSipAddress(), ESL_String("127.0.0.1"));

    // The contact the client program reads names this side.
    const std::string contact = Ksp_object::Instance().GetContactStr().c_str();
    EXPECT_NE(contact.find("7001@127.0.0.1:" + std::to_string(port_)), std::string::npos) << contact;
    EXPECT_NE(std::string(Ksp_object::Instance().GetUserAgentStr().c_str()), "");

    const KP::SessionParts& parts = KP::GetSessionParts();
    ASSERT_NE(manager_.GetProfileManager(), nullptr);
    EXPECT_EQ(parts.local_ip_address(), 0x7F000001u);
    EXPECT_EQ(parts.rtp_manager, KP::GetRTPManager());
    // The session controller with its four lines, on the RTP manager's
    // ports from RTP_START_PORT.
    auto* controller = dynamic_cast<KPSessionController*>(manager_.GetSessionController());
    ASSERT_NE(controller, nullptr);
    for (int line = 1; line <= 4; ++line)
        EXPECT_NE(controller->GetSession(line), nullptr) << line;
    EXPECT_NE(controller->GetEngineController().GetSession(1), nullptr);

    manager_.Shutdown();
    EXPECT_FALSE(manager_.IsInitialized());
}

TEST_F(SipHostTest, APhoneQuitEndsTheWaitForTheRegistrar)
{
    // A registrar that never answers.
    SOCKET registrar = QvSocketCreateUdp();
    ASSERT_EQ(QvSocketBind(registrar, 0x7F000001u, 0), 0);
    WORD registrar_port = 0;
    QvSocketLocalAddress(registrar, nullptr, &registrar_port);
    {
        KP::sip_configWriteAccessor sip;
        sip->proxy_port = registrar_port;
        sip->register_w_proxy = true;
    }
    manager_.SetHost(&host_);
    SetSipNetworkSessionManager(&manager_);
    KP::EngineOwnParts().audio_hardware->Start();
    session_parts_.Install();
    manager_.Init();
    ASSERT_TRUE(manager_.IsInitialized());
    EXPECT_FALSE(host_.IsPhoneStopping());

    std::future<bool> registering =
        std::async(std::launch::async, [this] { return manager_.SendRegister(3600, true); });
    char buffer[4096];
    ASSERT_TRUE(Eventually([&] {
        return QvSocketRecvFrom(registrar, buffer, sizeof buffer, nullptr, nullptr) > 0;
    }));
    KPH7phone::Instance().SetQuit();
    EXPECT_TRUE(host_.IsPhoneStopping());
    // Far sooner than the registrar's minute.
    ASSERT_EQ(registering.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_FALSE(registering.get());

    manager_.Shutdown();
    SetSipNetworkSessionManager(nullptr);
    QvSocketClose(registrar);
}

TEST(EngineOwnParts, HookControllerPartIsThePhonesAndTheControllerWaitsForTheHandOver)
{
    const KP::EngineParts& parts = KP::EngineOwnParts();
    KPMediaHookController::instance()->SetHookFlags(0);
    EXPECT_EQ(parts.hook_controller->FindIdleLine(), KPMediaHookController::instance()->FindIdleLine());
    // The main phone object has not handed the session manager out.
    EXPECT_EQ(parts.session_manager->GetSessionController(), nullptr);
    EXPECT_NE(parts.audio_manager, KP::StandInParts().audio_manager);
    EXPECT_NE(parts.debug_console, KP::StandInParts().debug_console);
}

} // namespace

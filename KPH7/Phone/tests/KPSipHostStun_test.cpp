// The session manager's start with the engine's STUN service against
// stund, the independent RFC 3489 server, on loopback: the address the
// server saw is the one the Contact advertises, and the SIP socket's binding
// is kept and refreshed on that socket. The discovery runs from port 3478,
// so this program takes its turn with the other STUN tests, here and in any
// other test run of the machine.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "Eventually.h"
#include "FreePorts.h"
#include "Firewall.h"
#include "KPConfigAccessors.h"
#include "KPH7_Engine_Parts.h"
#include "KPSessionManager.h"
#include "KPSessionParts.h"
#include "KPSipHost.h"
#include "KPSipNetworkSend.h"
#include "KP_Debug_Capture.h"
#include "KP_Debug_Groups.h"
#include "KP_Debug_Level.h"
#include "Ksp_object.h"
#include "StunImpl.h"
#include "UdpPeerProcess.h"

namespace
{

// From the wildcard address (IP_ADDR 0.0.0.0) stund's answers name
// 127.0.0.1, which differs from the local address as a NAT's public address
// would: the service is usable and the binding is 127.0.0.1 and the SIP port.
TEST(SipHostStun, TheContactCarriesTheBindingStundGaveAndTheSipSocketsBindingIsKept)
{
    if (!ProgramInstalled("stund"))
        GTEST_SKIP() << "stund (stun-server) is not installed";
    ASSERT_TRUE(ClaimUdpPortWaiting(3478)) << "another test process kept the discovery port";
    const unsigned stun_port = FreeUdpPorts(2);
    UdpPeerProcess stund({"stund", "-h", "127.0.0.1", "-a", "127.0.0.2", "-p", std::to_string(stun_port), "-o",
                          std::to_string(stun_port + 1)},
                         stun_port);
    ASSERT_TRUE(stund.Up()) << "stund did not start";
    const unsigned sip_port = FreeUdpPorts(1);
    {
        KP::net_configWriteAccessor net;
        net->ip_addr = "0.0.0.0";
        net->stun_server = "127.0.0.1";
        net->stun_server_port = static_cast<ESL_UINT16>(stun_port);
        net->stun_sip_binding = 1;
        KP::sip_configWriteAccessor sip;
        sip->phone_sip_port = static_cast<ESL_UINT16>(sip_port);
        sip->device_id = "7001";
        sip->proxy_addr = "127.0.0.1";
        sip->proxy_port = 5060;
        sip->registrar_addr = "";
        sip->rtp_start_port = static_cast<ESL_UINT16>(FreeUdpPorts(1) & ~1u);
    }

    KP::DebugLevelScope level(KP::DG_SIP);
    KP::DebugCapture capture;
    KPSessionManager manager;
    KP::SessionPartsInstaller session_parts;
    KPSipHost host(manager);
    manager.SetHost(&host);
    SetSipNetworkSessionManager(&manager);
    KP::EngineOwnParts().audio_hardware->Start();
    session_parts.Install();
    manager.Init();
    ASSERT_TRUE(manager.IsInitialized());

    KP::StunImpl& stun = KP::Firewall::instance()->GetStunImpl();
    EXPECT_EQ(stun.GetState(), KP::StunImpl::Usable);
    EXPECT_TRUE(manager.UseStunForSip());
    EXPECT_EQ(manager.GetSipAddress(), ESL_String("127.0.0.1"));
    const std::string contact = Ksp_object::Instance().GetContactStr().c_str();
    EXPECT_NE(contact.find("7001@127.0.0.1:" + std::to_string(sip_port)), std::string::npos) << contact;

    // The network thread keeps the SIP socket's binding; a refresh goes out
    // on that socket, and stund's answer reaching it is dropped there.
    EXPECT_TRUE(Eventually([&] { return stun.KeptBindings() >= 1; }));
    stun.RefreshBindings();
    EXPECT_TRUE(Eventually([&] { return capture.Contains("Ignore Stun binding response packet"); }));

    manager.Shutdown();
    SetSipNetworkSessionManager(nullptr);
    stun.Shutdown();
    session_parts.Remove();
    KP::net_configWriteAccessor net;
    net->stun_server = "";
}

} // namespace

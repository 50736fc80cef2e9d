/*
 * Checks the profile manager through what it produces: each test adjusts the configuration, builds
 * a manager from it, and compares the resulting headers, SDP bodies and callback texts. The
 * fixture's constructor writes a base configuration, and a test that needs other values overwrites
 * them before it calls Make. Invite has the toolkit form an INVITE from a copy of a profile, so
 * headers are compared as written, while DefaultSdp reads the SDP offer straight from the
 * profile's init data. Both dereference the manager, so Make has to come first.
 */
#include "profile_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "KPConfigAccessors.h"
#include "KPConfigManager.h"
#include "testing/SipTestMessages.h"
#include "TSipError.h"
#include "sdf/sdf_toolkit.h"
#include "toolkit/src/testing/SdpTestText.h"

namespace
{

// The value of the first header of that name in a written message.
std::string WrittenHeader(const std::string& text, const std::string& name)
{
    return SipHeaderValue(text, name, "<none>");
}

// A From without its tag, which is random.
std::string UntaggedFrom(const std::string& text)
{
    const std::string from = WrittenHeader(text, "From");
    // Without a tag, find gives npos and substr keeps the whole value.
    return from.substr(0, from.find(";tag="));
}

class ProfileManagerTest : public ::testing::Test
{
protected:
    ProfileManagerTest()
    {
        KP::sip_configWriteAccessor sip(config_);
        sip->device_id = "7001";
        sip->display_name = "Alice";
        sip->phone_sip_port = 5062;
        sip->proxy_addr = "10.0.0.7";
        sip->proxy_port = 5060;
        sip->registrar_addr = "";
        sip->registrar_port = 5060;
        // Host and port both differ from the primary proxy's, so a mix-up of profiles 3 and 4
        // shows in either part.
        sip->backup_proxy_addr = "10.0.0.8";
        sip->backup_proxy_port = 5070;
    }

    KPProfileManager& Make()
    {
        KPProfileAddressing addressing;
        addressing.local_sip_address = "10.0.0.2";
        addressing.set_contact_text = [this](const char* text) { contact_text_ = text; };
        addressing.set_user_agent_text = [this](const char* text) { user_agent_text_ = text; };
        manager_ = std::make_unique<KPProfileManager>(config_, addressing);
        return *manager_;
    }

    // An INVITE formed with a copy of the profile, as written on the wire.
    std::string Invite(int index)
    {
        Sdf_st_callObject* call = nullptr;
        Sdf_st_initData* own = nullptr;
        Sdf_st_error err{};
        EXPECT_TRUE(sdf_ivk_uaInitCall(&call, &err));
        EXPECT_TRUE(sdf_ivk_uaInitInitData(&own, &err));
        {
            // The lock covers only the clone, the one step that reads the manager's own init data;
            // everything after it works on the private copy.
            KPProfileManager::Guard guard(*manager_);
            EXPECT_TRUE(sdf_ivk_uaCloneInitData(own, manager_->GetProfile(index), &err));
        }
        // The init data and the To go into the call before the transaction starts, because the
        // INVITE is formed from them.
        EXPECT_TRUE(sdf_ivk_uaSetInitDataInCallObject(call, own, &err));
        sdf_ivk_uaFreeInitData(own);
        EXPECT_TRUE(sdf_ivk_uaSetTo(call, nullptr, "2001@10.0.0.7", 0, "sip", &err));
        Sdf_st_overlapTransInfo* overlap = nullptr;
        EXPECT_TRUE(sdf_ivk_uaStartTransaction(call, &overlap, "INVITE", &err));
        EXPECT_TRUE(sdf_ivk_uaMakeCall(call, &err)) << err.errCode;
        std::string out;
        SipMessage* message = sdf_ivk_uaGetSipMessageFromTransaction(sdf_ivk_uaGetUacTransaction(call));
        char* text = nullptr;
        Sdf_ty_u32bit length = 0;
        // When no message can be formed the result stays empty, so the caller's header checks fail
        // instead of reading a null text. The length comes from the toolkit, so no terminator is
        // relied on.
        if (message && sip_formMessage(message, 0x41, &text, &length, &err))
            out.assign(text, length);
        sdf_memfree(text);
        sdf_ivk_uaFreeCallObject(&call);
        return out;
    }

    std::string DefaultSdp(int index)
    {
        // Held to the end of the function, since the body list is borrowed from the profile and
        // not copied.
        KPProfileManager::Guard guard(*manager_);
        Sdf_ty_slist* bodies = sdf_ivk_uaGetDefaultMsgBodyListFromInitData(manager_->GetProfile(index));
        Sdf_ty_pvoid body = nullptr;
        // The marker texts returned on failure match no expected SDP, so a comparison that fails
        // shows which step gave nothing.
        if (!bodies || !sdf_listGetAt(bodies, 0, &body, nullptr))
            return "<no body>";
        SdpMessage* sdp = nullptr;
        if (!sip_getSdpFromMsgBody(static_cast<SipMsgBody*>(body), &sdp, nullptr))
            return "<no sdp>";
        const std::string text = SdpText(sdp);
        sip_freeSdpMessage(sdp);
        return text;
    }

    // Declared before the manager, which keeps a reference to it, and therefore destroyed after
    // it.
    KP::KPConfigManager config_;
    std::unique_ptr<KPProfileManager> manager_;
    std::string contact_text_;
    std::string user_agent_text_;
};

TEST_F(ProfileManagerTest, ProfilesCarryTheirFromContactAllowAndUserAgent)
{
    Make();
    const std::string invite = Invite(0);
    EXPECT_EQ(UntaggedFrom(invite), "\"Alice\" <sip:7001@10.0.0.2:5062>");
    // The untagged From above is 32 characters long (7 for the quoted name, a blank, 24 for the
    // bracketed URL), so offset 32 is where the tag parameter starts; nine characters cover
    // ";tag=" and the fixed prefix, leaving out the random rest.
    EXPECT_EQ(WrittenHeader(invite, "From").substr(32, 9), ";tag=kipb") << invite;
    // The name in front of the Contact is the device id, not the display name that the From
    // carries.
    EXPECT_EQ(WrittenHeader(invite, "Contact"), "7001 <sip:7001@10.0.0.2:5062>");
    EXPECT_EQ(WrittenHeader(invite, "Allow"), "INVITE, BYE, CANCEL, ACK, OPTIONS, REGISTER, NOTIFY, MESSAGE, REFER");
    EXPECT_EQ(WrittenHeader(invite, "User-Agent"), "Kovrin Windows Softphone ");
    EXPECT_NE(invite.find("Via: SIP/2.0/UDP 10.0.0.2:5062;"), std::string::npos) << invite;

    // Registration profiles: DEVICE_ID at the proxy (no registrar set) and
    // at the backup proxy.
    EXPECT_EQ(UntaggedFrom(Invite(3)), "\"Alice\" <sip:7001@10.0.0.7:5060>");
    EXPECT_EQ(UntaggedFrom(Invite(4)), "\"Alice\" <sip:7001@10.0.0.8:5070>");
    EXPECT_EQ(manager_->GetOutboundProxyAddress(3), "10.0.0.7");
    EXPECT_EQ(manager_->GetRegistrarAddress(3), "10.0.0.7");
    EXPECT_EQ(manager_->GetOutboundProxyAddress(4), "10.0.0.8");
    EXPECT_EQ(manager_->GetRegistrarAddress(4), "10.0.0.8");
    EXPECT_EQ(contact_text_, "sip:7001@10.0.0.2:5062");
    EXPECT_EQ(user_agent_text_, "Kovrin Windows Softphone ");
}

TEST_F(ProfileManagerTest, DomainNamesTheFromHostOnly)
{
    {
        // Each accessor has a block of its own, so it is gone before Make builds the manager that
        // reads the configuration.
        KP::net_configWriteAccessor net(config_);
        net->domain = "pbx.example";
    }
    {
        KP::sip_configWriteAccessor sip(config_);
        // With no display name, the From is expected to quote the device id instead.
        sip->display_name = "";
    }
    Make();
    for (int index = 0; index < 5; ++index)
    {
        const std::string invite = Invite(index);
        // The domain replaces the host but not the port: profile 3 keeps the proxy's 5060, profile
        // 4 the backup proxy's 5070, and the others the phone's own 5062.
        const ESL_UINT16 port = index == 3 ? 5060 : index == 4 ? 5070 : 5062;
        EXPECT_EQ(UntaggedFrom(invite),
                  "\"7001\" <sip:7001@pbx.example:" + std::to_string(port) + ">")
            << index;
        EXPECT_EQ(WrittenHeader(invite, "Contact"), "7001 <sip:7001@10.0.0.2:5062>") << index;
        EXPECT_NE(DefaultSdp(index).find("c=IN IP4 10.0.0.2\r\n"), std::string::npos) << index;
    }
}

TEST_F(ProfileManagerTest, WithoutProxyTheSerialNumberDeviceHasAHostContact)
{
    // Has to succeed before the device id is set below, because the test depends on the device id
    // being equal to the serial number.
    ASSERT_TRUE(config_.MakeSerialNumber());
    {
        KP::sip_configWriteAccessor sip(config_);
        sip->device_id = config_.GetSerialNumber();
        sip->proxy_addr = "";
    }
    Make();
    // Neither a name nor a user part is expected here, in contrast to "7001 <sip:7001@...>" when a
    // device id and a proxy are configured.
    EXPECT_EQ(WrittenHeader(Invite(0), "Contact"), "<sip:10.0.0.2:5062>");
    EXPECT_EQ(contact_text_, "sip:10.0.0.2:5062");
}

TEST_F(ProfileManagerTest, ProfilesWithoutTheirProxiesUseTheLocalIdentity)
{
    {
        KP::sip_configWriteAccessor sip(config_);
        sip->proxy_addr = "";
        sip->registrar_addr = "";
        sip->backup_proxy_addr = "";
    }
    Make();
    for (int index : {3, 4})
    {
        // Both registration profiles fall back to the local address and the phone's SIP port,
        // 5062, rather than a proxy port.
        EXPECT_EQ(UntaggedFrom(Invite(index)), "\"Alice\" <sip:7001@10.0.0.2:5062>")
            << index;
        EXPECT_EQ(manager_->GetOutboundProxyAddress(index), "") << index;
        EXPECT_EQ(manager_->GetRegistrarAddress(index), "") << index;
    }
}

TEST_F(ProfileManagerTest, TheRegistrarWinsOverTheProxyForProfileThree)
{
    {
        KP::sip_configWriteAccessor sip(config_);
        sip->registrar_addr = "10.0.0.9";
        sip->registrar_port = 5080;
    }
    Make();
    EXPECT_EQ(UntaggedFrom(Invite(3)), "\"Alice\" <sip:7001@10.0.0.9:5080>");
    // Registrar and outbound proxy are separate settings of one profile: the configured registrar
    // shows up in profile 0 too, while its requests still go by way of 10.0.0.7.
    EXPECT_EQ(manager_->GetRegistrarAddress(0), "10.0.0.9");
    EXPECT_EQ(manager_->GetOutboundProxyAddress(0), "10.0.0.7");
}

TEST_F(ProfileManagerTest, DefaultSdpOfEachProfile)
{
    Make();
    const std::string plain = DefaultSdp(0);
    // Everything before the first "m=" is the session part, compared apart from the media lines.
    EXPECT_EQ(plain.substr(0, plain.find("m=")),
              "v=0\r\no=KIPA-7001- 0 0 IN IP4 10.0.0.2\r\ns=kovrin media\r\nc=IN IP4 10.0.0.2\r\nt=0 0\r\n");
    EXPECT_EQ(plain.substr(plain.find("m=")),
              "m=audio 1962 RTP/AVP 0 8 18 101\r\na=rtpmap:0 PCMU/8000\r\na=rtpmap:8 PCMA/8000\r\n"
              "a=rtpmap:18 G729/8000\r\na=rtpmap:101 telephone-event/8000\r\na=fmtp:101 0-15\r\n"
              "a=ptime:20\r\n");
    EXPECT_EQ(SdpMediaLines(DefaultSdp(1)), std::vector<std::string>{"m=audio 1962 RTP/SAVP 0 8 18 101"});
    // Both lines share port 1962, the SDP media port of a configuration in which no test sets one.
    EXPECT_EQ(SdpMediaLines(DefaultSdp(2)),
              (std::vector<std::string>{"m=audio 1962 RTP/AVP 0 8 18 101",
                                        "m=audio 1962 RTP/SAVP 0 8 18 101"}));
    for (int index : {3, 4})
        EXPECT_EQ(SdpMediaLines(DefaultSdp(index)), std::vector<std::string>{"m=audio 1962 RTP/AVP 0 8 18 101"});
}

TEST_F(ProfileManagerTest, MediaListsByMode)
{
    Make();
    // The line on port 3000 with payload 0 alone must be gone after ReplaceMedia; the exact media
    // line lists below would reveal a leftover.
    static const char kSdp[] = "v=0\r\no=x 0 0 IN IP4 10.0.0.2\r\ns=-\r\nc=IN IP4 10.0.0.2\r\nt=0 0\r\n"
                               "m=audio 3000 RTP/AVP 0\r\n";
    SdpMessage* sdp = nullptr;
    // The size less one leaves out the literal's terminating zero.
    ASSERT_TRUE(sip_decodeSdpMessage(&sdp, kSdp, sizeof kSdp - 1, nullptr));
    Sdf_ty_slist list{};
    // Mode 2: the second line stays on the configured SDP media port.
    manager_->FormMediaList(&list, 2, 4000, "ignored");
    manager_->ReplaceMedia(sdp, &list);
    // Released before the SDP is written out, so the check also covers that the inserted lines
    // outlive the list they came from.
    sdf_listDeleteAll(&list, nullptr);
    std::string text = SdpText(sdp);
    EXPECT_EQ(SdpMediaLines(text), (std::vector<std::string>{"m=audio 4000 RTP/AVP 0 8 18 101",
                                                          "m=audio 1962 RTP/SAVP 0 8 18 101"}));
    // Mode 2 takes no MIKEY text, even when one is passed.
    EXPECT_EQ(text.find("keymgmt"), std::string::npos) << text;

    // Mode 1 with a MIKEY text: its '=' padding is left out.
    manager_->FormMediaList(&list, 1, 5000, "QUJDRA==");
    manager_->ReplaceMedia(sdp, &list);
    sdf_listDeleteAll(&list, nullptr);
    text = SdpText(sdp);
    EXPECT_EQ(SdpMediaLines(text), std::vector<std::string>{"m=audio 5000 RTP/SAVP 0 8 18 101"});
    EXPECT_NE(text.find("a=ptime:20\r\na=keymgmt-prot:MIKEY\r\na=keymgmt-data:QUJDRA\r\n"),
              std::string::npos)
        << text;
    sip_freeSdpMessage(sdp);
}

TEST_F(ProfileManagerTest, MediaParamsOfAReInvite)
{
    Make();
    Sdf_st_mediaParams params{};
    // The text ends in padding and a line break; only "QUJD" may reach the attribute, as a stray
    // line break would split the SDP line.
    manager_->FormMediaParams(&params, true, 21000, "QUJD=\r\n");
    std::vector<std::string> lines;
    for (Sdf_ty_u32bit i = 0; i < params.slAttributeLines.size; ++i)
    {
        Sdf_ty_pvoid line = nullptr;
        sdf_listGetAt(&params.slAttributeLines, i, &line, nullptr);
        // Copied into a string, because the list still owns the text and is released further down.
        lines.push_back(static_cast<const char*>(line));
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"a=rtpmap:0 PCMU/8000", "a=rtpmap:8 PCMA/8000",
                                               "a=rtpmap:18 G729/8000",
                                               "a=rtpmap:101 telephone-event/8000", "a=fmtp:101 0-15",
                                               "a=ptime:20", "a=keymgmt-prot:MIKEY",
                                               "a=keymgmt-data:QUJD"}));
    EXPECT_STREQ(params.pTransportProfile, "RTP/SAVP");
    EXPECT_EQ(params.dPort, 21000);
    sdf_listDeleteAll(&params.slAttributeLines, nullptr);
    sdf_memfree(params.pTransportProfile);

    // Plain, or encrypted without a MIKEY text: no key-management lines.
    manager_->FormMediaParams(&params, false, 20000, "QUJD");
    // Four rtpmap lines, one fmtp and one ptime; the MIKEY text passed is not used because
    // encryption is off.
    EXPECT_EQ(params.slAttributeLines.size, 6u);
    EXPECT_STREQ(params.pTransportProfile, "RTP/AVP");
    sdf_listDeleteAll(&params.slAttributeLines, nullptr);
    sdf_memfree(params.pTransportProfile);
}

TEST_F(ProfileManagerTest, ProxyAndRegistrarUpdates)
{
    Make();
    // A null host counts as success but leaves the proxy as it was.
    EXPECT_TRUE(manager_->UpdateOutboundProxy(0, nullptr, 5060));
    EXPECT_EQ(manager_->GetOutboundProxyAddress(0), "10.0.0.7");
    EXPECT_TRUE(manager_->UpdateOutboundProxy(0, "10.0.0.8", 5070));
    EXPECT_EQ(manager_->GetOutboundProxyAddress(0), "10.0.0.8");
    EXPECT_TRUE(manager_->UpdateRegistrar(4, "10.0.0.5", 5060));
    EXPECT_EQ(manager_->GetRegistrarAddress(4), "10.0.0.5");
    // Index 5 is the first one past the last profile.
    EXPECT_FALSE(manager_->UpdateOutboundProxy(5, "10.0.0.8", 5070));
    EXPECT_EQ(manager_->GetProfile(5), nullptr);
    EXPECT_EQ(manager_->GetProfile(-1), nullptr);
}

} // namespace

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "KPConfigAccessors.h"
#include "KPConfigManager.h"
#include "KPSipNetworkSend.h"
#include "profile_manager.h"
#include "sdf/sdf_toolkit.h"
#include "toolkit/src/DecodedMessage.h"
#include "sip_utils.h"

namespace
{

// A call that received a request whose topmost Via names sent_by.
Sdf_st_callObject* ReceivedCall(const std::string& sent_by)
{
    const std::string text = "INVITE sip:7001@10.0.0.2 SIP/2.0\r\n"
                             "Via: SIP/2.0/UDP " + sent_by + ";branch=z9hG4bKv1\r\n"
                             "From: <sip:100@10.0.0.7>;tag=f1\r\n"
                             "To: <sip:7001@10.0.0.2>\r\n"
                             "Call-ID: via-" + sent_by + "\r\n"
                             "CSeq: 1 INVITE\r\nContent-Length: 0\r\n\r\n";
    return DecodedMessage(text).Release();
}

std::string CallProxy(Sdf_st_callObject* call)
{
    Sdf_st_initData* init = nullptr;
    Sdf_st_error err{};
    if (!sdf_ivk_uaGetInitDataFromCallObject(call, &init, &err) || !init)
        return "<no init data>";
    Sdf_st_transportInfo* info = nullptr;
    std::string out = "<none>";
    if (sdf_ivk_uaGetOutboundProxyInfoFromInitData(init, &info, &err) && info)
        out = std::string(info->pIp) + ":" + std::to_string(info->dPort);
    sdf_ivk_uaFreeTransportInfo(info);
    sdf_ivk_uaFreeInitData(init);
    return out;
}

class ProxyChoiceTest : public ::testing::Test
{
protected:
    ProxyChoiceTest()
    {
        SetProxies("pbx.example", 5060, "10.0.0.8", 5070);
        KPProfileAddressing addressing;
        addressing.local_sip_address = "10.0.0.2";
        profiles_ = std::make_unique<KPProfileManager>(KP::KPConfigManager::Instance(), addressing);
    }
    ~ProxyChoiceTest() override
    {
        KP::sip_configWriteAccessor sip;
        sip->backup_proxy = false;
    }
    static void SetProxies(const char* primary, ESL_UINT16 port, const char* backup, ESL_UINT16 backup_port)
    {
        KP::sip_configWriteAccessor sip;
        sip->device_id = "7001";
        sip->phone_sip_port = 5060;
        sip->proxy_addr = primary;
        sip->proxy_port = port;
        sip->backup_proxy_addr = backup;
        sip->backup_proxy_port = backup_port;
    }
    std::string Bind(const std::string& sent_by)
    {
        Sdf_st_callObject* call = ReceivedCall(sent_by);
        Sdf_st_error err{};
        KPProfileManager::Guard guard(*profiles_);
        EXPECT_TRUE(SetInitDataInCallObject(call, profiles_->GetProfile(0), &err));
        const std::string proxy = CallProxy(call);
        sdf_ivk_uaFreeCallObject(&call);
        return proxy;
    }

    std::unique_ptr<KPProfileManager> profiles_;
};

struct ViaCase
{
    const char* sent_by;
    ESL_UINT16 proxy_port;
    const char* expected;
};

TEST_F(ProxyChoiceTest, TheTopmostViaChoosesTheCallsProxy)
{
    const ViaCase cases[] = {
        {"pbx.example", 5060, "pbx.example:5060"},        // no port means 5060
        {"pbx.example", 5061, "pbx.example:5061"},        // unknown sender: the profile's proxy
        {"pbx.example:5061", 5061, "pbx.example:5061"},
        {"10.0.0.8:5070", 5060, "10.0.0.8:5070"},         // through the backup proxy
        {"10.0.0.8", 5060, "pbx.example:5060"},           // the backup's port differs
        {"PBX.example", 5060, "pbx.example:5060"},        // case differs: unknown, profile's proxy
    };
    for (const ViaCase& c : cases)
    {
        SetProxies("pbx.example", c.proxy_port, "10.0.0.8", 5070);
        profiles_->UpdateOutboundProxy(0, "pbx.example", c.proxy_port);
        EXPECT_EQ(Bind(c.sent_by), c.expected) << c.sent_by << " " << c.proxy_port;
    }
}

TEST_F(ProxyChoiceTest, ACallKeepsItsProxyWhenTheSenderIsUnknown)
{
    Sdf_st_callObject* call = ReceivedCall("10.9.9.9");
    Sdf_st_error err{};
    KPProfileManager::Guard guard(*profiles_);
    ASSERT_TRUE(SetInitDataInCallObject(call, profiles_->GetProfile(4), &err));
    EXPECT_EQ(CallProxy(call), "10.0.0.8:5070");
    EXPECT_EQ(ClassifyCallProxy(call), 1);
    ASSERT_TRUE(SetInitDataInCallObject(call, profiles_->GetProfile(0), &err));
    EXPECT_EQ(CallProxy(call), "10.0.0.8:5070");
    SetCallOutboundProxy(call, false);
    EXPECT_EQ(CallProxy(call), "pbx.example:5060");
    EXPECT_EQ(ClassifyCallProxy(call), 0);
    sdf_ivk_uaFreeCallObject(&call);
}

TEST_F(ProxyChoiceTest, SwitchMovesTheCallProfilesOnly)
{
    EXPECT_TRUE(SwitchProxy(false, profiles_.get()));
    {
        KP::sip_configReadAccessor sip;
        EXPECT_TRUE(sip->backup_proxy);
    }
    for (int index : {0, 1, 2})
        EXPECT_EQ(profiles_->GetOutboundProxyAddress(index), "10.0.0.8") << index;
    EXPECT_EQ(profiles_->GetOutboundProxyAddress(3), "pbx.example");
    EXPECT_EQ(profiles_->GetOutboundProxyAddress(4), "10.0.0.8");
    EXPECT_TRUE(SwitchProxy(true, profiles_.get()));
    EXPECT_EQ(profiles_->GetOutboundProxyAddress(0), "pbx.example");
    KP::sip_configReadAccessor sip;
    EXPECT_FALSE(sip->backup_proxy);
}

TEST_F(ProxyChoiceTest, SwitchToAnEmptyProxyChangesNothing)
{
    SetProxies("pbx.example", 5060, "", 5070);
    EXPECT_FALSE(SwitchProxy(false, profiles_.get()));
    EXPECT_EQ(profiles_->GetOutboundProxyAddress(0), "pbx.example");
    KP::sip_configReadAccessor sip;
    EXPECT_FALSE(sip->backup_proxy);
}

TEST_F(ProxyChoiceTest, AnInviteIsRewrittenTowardsTheOtherProxy)
{
    SetProxies("10.0.0.7", 5060, "10.0.0.8", 5070);
    const std::string text = "INVITE sip:2001@10.0.0.7;user=phone SIP/2.0\r\n"
                             "Via: SIP/2.0/UDP 10.0.0.2:5060;branch=z9hG4bKr1\r\n"
                             "From: <sip:7001@10.0.0.2>;tag=f1\r\n"
                             "To: \"Bob\" <sip:2001@10.0.0.7>\r\n"
                             "Call-ID: rewrite-1\r\nCSeq: 1 INVITE\r\nContent-Length: 0\r\n\r\n";
    SipMessage* message = nullptr;
    ASSERT_TRUE(sip_decodeMessage(text.data(), static_cast<Sdf_ty_u32bit>(text.size()), &message, nullptr,
                                  nullptr));
    RewriteInviteForProxy(message, true);
    char* out = nullptr;
    Sdf_ty_u32bit length = 0;
    ASSERT_TRUE(sip_formMessage(message, 0x41, &out, &length, nullptr));
    std::string written(out, length);
    sdf_memfree(out);
    EXPECT_EQ(written.substr(0, written.find("\r\n")), "INVITE sip:2001@10.0.0.8:5070;user=phone SIP/2.0");
    EXPECT_NE(written.find("\r\nTo: \"Bob\" <sip:2001@10.0.0.8:5070>\r\n"), std::string::npos) << written;
    // Towards the primary only a backup host changes; 10.0.0.8 is one now.
    RewriteInviteForProxy(message, false);
    ASSERT_TRUE(sip_formMessage(message, 0x41, &out, &length, nullptr));
    written.assign(out, length);
    sdf_memfree(out);
    EXPECT_EQ(written.substr(0, written.find("\r\n")), "INVITE sip:2001@10.0.0.7:5060;user=phone SIP/2.0");
    sip_freeSipMessage(message);
}

} // namespace

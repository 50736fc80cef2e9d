// The proxy candidates: the configured proxy, the host-name resolution and
// taking a candidate over as the configured proxy; the download that has
// no TFTP client yet.

#include <string>

#include <gtest/gtest.h>

#include "KPConfigAccessors.h"
#include "KPConfigManager.h"
#include "KP_Debug_Capture.h"
#include "KP_Debug_Level.h"

namespace
{

using namespace KP;

std::string text_of(const std::optional<KPProxyCandidate>& candidate)
{
    if (!candidate)
        return "end";
    return std::string(candidate->address.c_str()) + ":" + std::to_string(candidate->port);
}

void set_proxy(KPConfigManager& config, const char* address, ESL_UINT16 port, const char* host_name)
{
    sip_configWriteAccessor sip(config);
    sip->proxy_addr = address;
    sip->proxy_port = port;
    sip->proxy_host_name = host_name;
}

TEST(KPProxyList, ResetTakesTheConfiguredProxyOrNothing)
{
    KPConfigManager config;
    KPProxyList& list = config.ProxyList();
    set_proxy(config, "10.0.0.1", 5060, "");
    EXPECT_TRUE(list.Reset());
    EXPECT_EQ(list.Count(), 1u);
    EXPECT_EQ(text_of(list.Current()), "10.0.0.1:5060");

    set_proxy(config, "", 5060, "");
    EXPECT_FALSE(list.Reset());
    EXPECT_TRUE(list.Empty());
    EXPECT_EQ(text_of(list.Current()), "end");
}

TEST(KPProxyList, NextWalksToTheEndAndFirstStartsAgain)
{
    KPConfigManager config;
    KPProxyList& list = config.ProxyList();
    list.Add("10.0.0.1", 5060);
    list.Add("10.0.0.2", 5070);
    list.First();
    EXPECT_EQ(text_of(list.Current()), "10.0.0.1:5060");
    EXPECT_TRUE(list.Next());
    EXPECT_EQ(text_of(list.Current()), "10.0.0.2:5070");
    EXPECT_FALSE(list.Next());
    EXPECT_EQ(text_of(list.Current()), "end");
    EXPECT_FALSE(list.Next());
    list.First();
    EXPECT_EQ(text_of(list.Current()), "10.0.0.1:5060");
    list.Clear();
    EXPECT_TRUE(list.Empty());
    EXPECT_FALSE(list.Next());
}

TEST(KPProxyList, WithoutAHostNameNothingIsResolved)
{
    KPConfigManager config;
    set_proxy(config, "10.0.0.1", 5060, "");
    config.ProxyList().Add("10.9.9.9", 1);
    EXPECT_EQ(config.ResolveProxy(), 0);
    EXPECT_TRUE(config.ProxyList().Empty());
}

TEST(KPProxyList, AHostNameResolvesToOneCandidateWithTheProxyPort)
{
    DebugLevelScope level(DG_KPH7phone);
    DebugCapture capture;
    KPConfigManager config;
    for (bool dns_lookup : {false, true})
    {
        set_proxy(config, "10.0.0.1", 5062, "127.0.0.7");
        {
            sip_configWriteAccessor sip(config);
            sip->dns_lookup = dns_lookup;
        }
        EXPECT_EQ(config.ResolveProxy(), 1);
        EXPECT_EQ(text_of(config.ProxyList().Current()), "127.0.0.7:5062");
    }
    EXPECT_TRUE(capture.Contains("Resolving 127.0.0.7"));
    EXPECT_TRUE(capture.Contains("DNS complete: got 0 records"));
    EXPECT_TRUE(capture.Contains("Resolved as 127.0.0.7:5062"));
    // Resolving leaves the configured proxy alone.
    sip_configReadAccessor sip(config);
    EXPECT_EQ(sip->proxy_addr, "10.0.0.1");
}

TEST(KPProxyList, TheCurrentCandidateBecomesTheConfiguredProxy)
{
    KPConfigManager config;
    set_proxy(config, "10.0.0.1", 5060, "");
    config.Section<sip_config>().ClearModified();
    config.ProxyList().Add("10.0.0.2", 5070);
    config.ProxyList().First();
    config.ApplyCurrentProxy();
    {
        sip_configReadAccessor sip(config);
        EXPECT_EQ(sip->proxy_addr, "10.0.0.2");
        EXPECT_EQ(sip->proxy_port, 5070);
    }
    EXPECT_TRUE(config.Section<sip_config>().IsModified());

    // At the end nothing changes.
    config.ProxyList().Next();
    set_proxy(config, "10.0.0.1", 5060, "");
    config.ApplyCurrentProxy();
    sip_configReadAccessor sip(config);
    EXPECT_EQ(sip->proxy_addr, "10.0.0.1");
}

TEST(KPConfigDownload, AServerThatDoesNotResolveGivesMinusOne)
{
    DebugLevelScope level(DG_CfgMgr);
    DebugCapture capture;
    KPConfigManager config;
    {
        net_configWriteAccessor net(config);
        net->tftp_server_addr = "no-such-host.invalid";
    }
    EXPECT_EQ(config.TftpLookup(), -1);
    EXPECT_TRUE(capture.Contains("TFTP lookup: no-such-host.invalid"));
    EXPECT_TRUE(capture.Contains("TFTP error: Can not construct tftp client. Wrong ip address."));
}

} // namespace

// The proxy's SRV look-up against dnsmasq on loopback: the records in
// RFC 2782 order with their ports, DNS_LOOKUP off, and a name without
// records.

#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "FreePorts.h"
#include "KPConfigAccessors.h"
#include "KPConfigManager.h"
#include "KPConfigParser.h"
#include "KPDnsSrvLookup.h"
#include "UdpPeerProcess.h"
#include "qvplatform/dns_srv.h"
#include "qvplatform/win_socket.h"

namespace
{

using namespace KP;

// dnsmasq in the foreground on 127.0.0.1:port with the test's records
// only.
std::unique_ptr<UdpPeerProcess> start_dnsmasq(unsigned port)
{
    std::vector<std::string> arguments = {
        "dnsmasq", "--no-daemon", "--conf-file=/dev/null", "--port=" + std::to_string(port),
        "--listen-address=127.0.0.1", "--bind-interfaces", "--no-resolv", "--no-hosts", "--pid-file=",
        "--local=/test/",
        "--srv-host=_sip._udp.pbx.test,sipb.pbx.test,5080,20,0",
        "--srv-host=_sip._udp.pbx.test,sipa.pbx.test,5070,10,60",
        "--srv-host=_sip._udp.localhost,sipa.pbx.test,5070,10,0",
        "--srv-host=_sip._udp.lost.test,nowhere.test,5090,10,0",
        "--host-record=sipa.pbx.test,127.0.0.2", "--host-record=sipb.pbx.test,127.0.0.3"};
    // As root dnsmasq would drop to "nobody"; as anyone else it stays.
    if (getuid() == 0)
        arguments.push_back("--user=root");
    return std::make_unique<UdpPeerProcess>(arguments, port);
}

class DnsSrvTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!ProgramInstalled("dnsmasq"))
            GTEST_SKIP() << "dnsmasq is not installed";
        const unsigned port = FreeUdpPorts(1);
        ASSERT_NE(port, 0u);
        server_ = start_dnsmasq(port);
        ASSERT_TRUE(server_->Up()) << "dnsmasq did not start";
        setenv("QV_DNS_SERVER", ("127.0.0.1:" + std::to_string(port)).c_str(), 1);
    }
    void TearDown() override { unsetenv("QV_DNS_SERVER"); }

    // The candidates ResolveProxy gives for host, as "address:port".
    std::vector<std::string> Resolve(const char* host, bool dns_lookup)
    {
        {
            sip_configWriteAccessor sip(config_);
            sip->proxy_host_name = host;
            sip->dns_lookup = dns_lookup;
            sip->proxy_port = 5062;
        }
        const int count = config_.ResolveProxy();
        std::vector<std::string> found;
        for (KPProxyList& list = config_.ProxyList(); list.Current(); list.Next())
            found.push_back(std::string(list.Current()->address.c_str()) + ":" + std::to_string(list.Current()->port));
        EXPECT_EQ(count, static_cast<int>(found.size()));
        return found;
    }

    std::unique_ptr<UdpPeerProcess> server_;
    KPConfigManager config_;
};

TEST_F(DnsSrvTest, TheRecordsAreCandidatesByPriorityWithTheirPorts)
{
    EXPECT_EQ(Resolve("pbx.test", true), (std::vector<std::string>{"127.0.0.2:5070", "127.0.0.3:5080"}));
}

// A proxy name from a file edited on another system: its line's CR and
// trailing blank are no part of it, so the SRV query goes out for
// _sip._udp.pbx.test and finds the records.
TEST_F(DnsSrvTest, AProxyNameOfACrLfFileIsLookedUpWithoutItsCarriageReturn)
{
    const char text[] = "[SIP_CONFIG]\r\nPROXY_ADDR=pbx.test \r\n";
    KPConfigParser parser(text, sizeof text - 1);
    parser.SelectSection("SIP_CONFIG");
    ESL_String proxy;
    parser.ReadString(proxy, "PROXY_ADDR", "");
    EXPECT_EQ(Resolve(proxy.c_str(), true), (std::vector<std::string>{"127.0.0.2:5070", "127.0.0.3:5080"}));
}

TEST_F(DnsSrvTest, WithoutDnsLookupTheHostLookUpDecides)
{
    EXPECT_EQ(Resolve("localhost", true), std::vector<std::string>{"127.0.0.2:5070"});
    EXPECT_EQ(Resolve("localhost", false), std::vector<std::string>{"127.0.0.1:5062"});
}

TEST_F(DnsSrvTest, ANameWithoutRecordsFallsBackToTheHostLookUp)
{
    // This machine's own name has no records at the test's server.
    char name[256];
    DWORD address = 0;
    ASSERT_EQ(QvGetHostName(name, sizeof name), 0);
    if (QvResolveHostIPv4(name, &address) == 0)
    {
        EXPECT_EQ(Resolve(name, true).size(), 1u) << name;
    }
    EXPECT_EQ(Resolve("127.0.0.9", true), std::vector<std::string>{"127.0.0.9:5062"});
}

TEST_F(DnsSrvTest, ATargetThatDoesNotResolveIsSkipped)
{
    EXPECT_EQ(DnsSrvLookupInto(config_.ProxyList(), "sip", "udp", "lost.test"), 0);
    QvSrvRecord records[4];
    ASSERT_EQ(QvDnsQuerySrv("_sip._udp.pbx.test", records, 4), 2);
    EXPECT_EQ(QvDnsQuerySrv("_sip._udp.none.test", records, 4), 0);
}

} // namespace

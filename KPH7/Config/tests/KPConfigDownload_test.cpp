// The configuration download against tftpd-hpa on loopback: both files, the
// values they set, the restart decision, a missing common file and a
// stopped server; tshark checks what went over the wire.

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <chrono>

#include <gtest/gtest.h>

#include "FreePorts.h"
#include "KPConfigAccessors.h"
#include "KPConfigManager.h"
#include "KP_Debug_Capture.h"
#include "KP_Debug_Groups.h"
#include "KP_Debug_Level.h"
#include "TftpServer.h"
#include "TsharkCapture.h"
#include "UdpPeerProcess.h"

namespace
{

using namespace KP;

const char kCommonFile[] = "[SIP_CONFIG]\n"
                           "PROXY_ADDR=127.0.0.44\n"
                           "[AUDIO_INFO]\n"
                           "CODEC=2\n";
const char kSerialFile[] = "[NET_CONFIG]\n"
                           "USE_DHCP=No\n"
                           "IP_ADDR=10.1.2.3\n"
                           "[SIP_CONFIG]\n"
                           "REGISTRATION_EXPIRES=1200\n"
                           "MUTE_STATUS=Yes\n"
                           "[GENERAL_INFO]\n"
                           "COUNTRY=UK\n";

class ConfigDownloadTest : public testing::Test
{
protected:
    explicit ConfigDownloadTest(const char* address = "127.0.0.1") : address_(address) {}

    void SetUp() override
    {
        if (!ProgramInstalled("in.tftpd"))
            GTEST_SKIP() << "in.tftpd (tftpd-hpa) is not installed";
        dir_ = std::filesystem::path(testing::TempDir()) /
               ("kpdownload_" + std::to_string(getpid()) + "_" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        WriteServedFile(dir_ / "served" / "KIPB_common.cfg", kCommonFile);
        WriteServedFile(dir_ / "served" / "KIPB" / "00FF00000000.cfg", kSerialFile);
        port_ = FreeUdpPorts(1);
        ASSERT_NE(port_, 0u);
        server_ = StartTftpd((dir_ / "served").string(), port_, address_);
        ASSERT_TRUE(server_->Up()) << "in.tftpd did not start";
        // tftp-hpa fetches the file once: a failure here is the server's
        // set-up, not the engine's client.
        if (ProgramInstalled("tftp"))
        {
            const std::string fetched = (dir_ / "fetched.cfg").string();
            const std::string command = "cd '" + dir_.string() + "' && tftp " + address_ + " " + std::to_string(port_) +
                                        " -m netascii -c get KIPB_common.cfg fetched.cfg >/dev/null 2>&1";
            ASSERT_EQ(system(command.c_str()), 0) << "tftp could not fetch from in.tftpd";
            ASSERT_TRUE(std::filesystem::exists(fetched));
        }
        setenv("QV_KPH7_TFTP_PORT", std::to_string(port_).c_str(), 1);
        config_.SetFileName((dir_ / "engine.cfg").c_str());
        config_.Init();
        {
            net_configWriteAccessor net(config_);
            net->tftp_server_addr = address_.c_str();
            net->use_dhcp = false;
            net->ip_addr = "10.9.9.9";
        }
        config_.CheckReboot();
    }
    void TearDown() override
    {
        unsetenv("QV_KPH7_TFTP_PORT");
        config_.Shutdown();
        server_.reset();
        std::filesystem::remove_all(dir_);
    }

    // What kCommonFile and kSerialFile set.
    void ExpectTheSettingsOfBothFiles()
    {
        sip_configReadAccessor sip(config_);
        EXPECT_EQ(sip->proxy_addr, "127.0.0.44");
        EXPECT_EQ(sip->registration_expires, 1200);
        EXPECT_FALSE(sip->mute_status); // never taken from a download
        EXPECT_EQ(sip->media.format_list, "18 0 8 101");
        audio_infoReadAccessor audio(config_);
        EXPECT_EQ(audio->codec, 2);
        general_infoReadAccessor general(config_);
        EXPECT_EQ(general->country, "UK");
        net_configReadAccessor net(config_);
        EXPECT_EQ(net->ip_addr, "10.1.2.3");
        EXPECT_FALSE(net->use_dhcp);
    }

    const std::string address_;
    std::filesystem::path dir_;
    unsigned port_ = 0;
    std::unique_ptr<UdpPeerProcess> server_;
    KPConfigManager config_;
};

// The server on an address of its own, so that the capture sees this
// test's transfers and none of the others running beside it.
class ConfigDownloadOnTheWireTest : public ConfigDownloadTest
{
protected:
    ConfigDownloadOnTheWireTest() : ConfigDownloadTest("127.0.0.3") {}
};

TEST_F(ConfigDownloadOnTheWireTest, BothFilesSetTheSectionsAndANetworkChangeAsksForARestartOnce)
{
    DebugLevelScope level(DG_CfgMgr);
    DebugCapture capture;
    std::unique_ptr<TsharkCapture> wire;
    if (ProgramInstalled("tshark"))
        wire = std::make_unique<TsharkCapture>(
            TsharkFields{"udp and host 127.0.0.3", "-d udp.port==" + std::to_string(port_) + ",tftp -Y tftp",
                         "-e frame.number -e tftp.opcode -e tftp.source_file -e tftp.type -e tftp.block"},
            1000, 60);

    EXPECT_EQ(config_.TftpLookup(), 0);
    ExpectTheSettingsOfBothFiles();
    EXPECT_TRUE(capture.Contains("bytes read from KIPB_common.cfg"));
    EXPECT_TRUE(capture.Contains("bytes read from KIPB/00FF00000000.cfg"));
    // IP_ADDR changed: a restart, asked for once.
    EXPECT_TRUE(config_.CheckReboot());
    EXPECT_TRUE(capture.Contains("CheckReboot: net_config ***"));

    if (wire && wire->Capturing())
    {
        // tshark prints what it saw a moment after it saw it.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        wire->Stop();
        std::set<std::string> requested;
        int acks = 0, data = 0;
        for (const std::vector<std::string>& row : wire->Rows())
        {
            if (row.size() < 2)
                continue;
            if (row[1] == "1")
            {
                ASSERT_GE(row.size(), 4u);
                requested.insert(row[2]);
                EXPECT_EQ(row[3], "netascii");
            }
            data += row[1] == "3";
            acks += row[1] == "4";
        }
        EXPECT_EQ(requested, (std::set<std::string>{"KIPB_common.cfg", "KIPB/00FF00000000.cfg"}));
        EXPECT_GE(data, 2);
        EXPECT_EQ(acks, data);
    }

    // The same files again change nothing that needs a restart.
    EXPECT_EQ(config_.TftpLookup(), 0);
    EXPECT_FALSE(config_.CheckReboot());

    // The save thread writes the downloaded values.
    config_.Shutdown();
    std::ifstream in(dir_ / "engine.cfg");
    const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(saved.find("PROXY_ADDR=127.0.0.44"), std::string::npos);
    EXPECT_NE(saved.find("COUNTRY=UK"), std::string::npos);
}

std::string crlf(const std::string& text)
{
    std::string out;
    for (char c : text)
    {
        if (c == '\n')
            out += " \r";
        out += c;
    }
    return out;
}

// Files edited on another system: tftpd-hpa sends their CR as CR NUL in
// netascii. Both files with CR LF line ends (and a blank before them) give
// the settings of the LF files, and the saved file holds no CR.
TEST_F(ConfigDownloadTest, CrLfFilesGiveTheSettingsOfLfFiles)
{
    WriteServedFile(dir_ / "served" / "KIPB_common.cfg", crlf(kCommonFile));
    WriteServedFile(dir_ / "served" / "KIPB" / "00FF00000000.cfg",
                 crlf(std::string(kSerialFile) + "[NET_CONFIG]\nDOMAIN=pbx.test\n"));
    {
        sip_configWriteAccessor sip(config_);
        sip->proxy_host_name = "";
    }
    EXPECT_EQ(config_.TftpLookup(), 0);
    ExpectTheSettingsOfBothFiles();
    EXPECT_EQ(sip_configReadAccessor(config_)->proxy_host_name, "");
    config_.Shutdown();
    std::ifstream in(dir_ / "engine.cfg", std::ios::binary);
    const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(saved.find("IP_ADDR=10.1.2.3\n"), std::string::npos);
    EXPECT_EQ(saved.find('\r'), std::string::npos);
}

// A proxy given by name in a CR LF file is the name itself, not the name
// and a CR: the look-up goes out for it.
TEST_F(ConfigDownloadTest, AProxyNameOfACrLfFileHasNoCarriageReturn)
{
    WriteServedFile(dir_ / "served" / "KIPB_common.cfg", "[SIP_CONFIG]\r\nPROXY_ADDR=pbx.test\r\n");
    EXPECT_EQ(config_.TftpLookup(), 0);
    sip_configReadAccessor sip(config_);
    EXPECT_EQ(sip->proxy_host_name, "pbx.test");
}

// Values outside their fields in a downloaded file are refused, logged with
// their key, and the values in use stay.
TEST_F(ConfigDownloadTest, OutOfRangeValuesOfADownloadKeepTheStoredOnes)
{
    {
        sip_configWriteAccessor sip(config_);
        sip->phone_sip_port = 5070;
        sip->rtp_start_port = 40000;
    }
    WriteServedFile(dir_ / "served" / "KIPB" / "00FF00000000.cfg",
                 "[NET_CONFIG]\nDSCP_SETTING=100000000000000000000\n"
                 "[SIP_CONFIG]\nPHONE_SIP_PORT=9999999\nRTP_START_PORT=-5\nREGISTRATION_EXPIRES=1200\n");
    DebugCapture capture;
    EXPECT_EQ(config_.TftpLookup(), 0);
    sip_configReadAccessor sip(config_);
    EXPECT_EQ(sip->phone_sip_port, 5070);
    EXPECT_EQ(sip->rtp_start_port, 40000);
    EXPECT_EQ(sip->registration_expires, 1200);
    EXPECT_EQ(net_configReadAccessor(config_)->dscp_setting, 0);
    EXPECT_TRUE(capture.Contains("[WARN] PHONE_SIP_PORT=9999999 refused: not in 1..65535; 5070 stays."));
    EXPECT_TRUE(capture.Contains("[WARN] RTP_START_PORT=-5 refused: not in 1..65535; 40000 stays."));
    EXPECT_TRUE(capture.Contains("[WARN] DSCP_SETTING=100000000000000000000 refused: not in 0..63; 0 stays."));
}

// A common file past the last block number (65535 blocks of 512 bytes) is
// given up with an error packet to the server; the per-serial request goes
// out from a fresh port and reads exactly its own file, none of the old
// transfer's blocks. (On 127.0.0.2, away from the capture of the test
// above.)
TEST_F(ConfigDownloadTest, AFilePastTheBlockLimitIsGivenUpAndThePerSerialFileReadExactly)
{
    {
        // Sparse: 33 MB of zeros cost the disk nothing.
        std::ofstream(dir_ / "served" / "KIPB_common.cfg", std::ios::binary | std::ios::trunc);
        std::filesystem::resize_file(dir_ / "served" / "KIPB_common.cfg", 65535u * 512u + 100u);
        chmod((dir_ / "served" / "KIPB_common.cfg").c_str(), 0644);
    }
    const std::string serial = "[SIP_CONFIG]\nREGISTRATION_EXPIRES=1200\nDISPLAY_NAME=Desk 12\n";
    WriteServedFile(dir_ / "served" / "KIPB" / "00FF00000000.cfg", serial);
    const unsigned port = FreeUdpPorts(1);
    ASSERT_NE(port, 0u);
    const std::unique_ptr<UdpPeerProcess> server = StartTftpd((dir_ / "served").string(), port, "127.0.0.2");
    ASSERT_TRUE(server->Up()) << "in.tftpd did not start on 127.0.0.2";
    setenv("QV_KPH7_TFTP_PORT", std::to_string(port).c_str(), 1);
    {
        net_configWriteAccessor net(config_);
        net->tftp_server_addr = "127.0.0.2";
    }

    DebugLevelScope level(DG_CfgMgr);
    DebugCapture capture;
    EXPECT_EQ(config_.TftpLookup(), 0);
    EXPECT_TRUE(capture.Contains("[ERR] TFTP: error 2 reading from KIPB_common.cfg"));
    EXPECT_TRUE(capture.Contains("TFTP: " + std::to_string(serial.size()) + " bytes read from KIPB/00FF00000000.cfg"));
    sip_configReadAccessor sip(config_);
    EXPECT_EQ(sip->registration_expires, 1200);
    EXPECT_EQ(sip->display_name, "Desk 12");
}

TEST_F(ConfigDownloadTest, AMissingCommonFileStillFetchesThePerSerialFile)
{
    DebugLevelScope level(DG_CfgMgr);
    DebugCapture capture;
    std::filesystem::remove(dir_ / "served" / "KIPB_common.cfg");
    EXPECT_EQ(config_.TftpLookup(), 0);
    EXPECT_TRUE(capture.Contains("[ERR] TFTP: error 2 reading from KIPB_common.cfg"));
    sip_configReadAccessor sip(config_);
    EXPECT_EQ(sip->registration_expires, 1200);
}

TEST_F(ConfigDownloadTest, AStoppedServerGivesOneAndNoSecondRequest)
{
    DebugLevelScope level(DG_CfgMgr);
    DebugCapture capture;
    server_->Stop();
    EXPECT_EQ(config_.TftpLookup(), 1);
    EXPECT_TRUE(capture.Contains("[ERR] TFTP: error 1 reading from KIPB_common.cfg"));
    EXPECT_FALSE(capture.Contains("KIPB/00FF00000000.cfg"));
}

TEST_F(ConfigDownloadTest, ADownloadThatChangesNothingAsksForNoRestart)
{
    WriteServedFile(dir_ / "served" / "KIPB" / "00FF00000000.cfg", "[NET_CONFIG]\nUSE_DHCP=No\nIP_ADDR=10.9.9.9\n");
    std::filesystem::remove(dir_ / "served" / "KIPB_common.cfg");
    EXPECT_EQ(config_.TftpLookup(), 0);
    EXPECT_FALSE(config_.CheckReboot());
}

} // namespace

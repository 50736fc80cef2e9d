// The configuration file: the start-up read, the written file, the save
// thread and the restart decision.

#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "KPConfigAccessors.h"
#include "KPConfigManager.h"
#include "KP_Debug_Capture.h"
#include "KP_Debug_Groups.h"
#include "SaveCfgThread.h"

namespace
{

using namespace KP;

std::string scratch_path(const std::string& name)
{
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return ::testing::TempDir() + "kpcfg_" + std::to_string(getpid()) + "_" + info->name() + "_" + name;
}

void write_file(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

bool exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Waits until the condition holds; the bound only keeps a broken build
// from hanging.
bool eventually(const std::function<bool()>& condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Lets the "CfgMgr" group print its info lines for the test's lifetime.
class InfoLevel final
{
public:
    InfoLevel() : group_(GetDebugGroup(DG_CfgMgr)), saved_(group_->settings())
    {
        ESL_Debug_Settings settings = saved_;
        settings.max_level = 2;
        group_->set_settings(settings);
    }
    ~InfoLevel() { group_->set_settings(saved_); }

private:
    ESL_Debug_Group* group_;
    ESL_Debug_Settings saved_;
};

int count_of(DebugCapture& capture, const std::string& fragment)
{
    int count = 0;
    for (const std::string& line : capture.Lines())
        if (line.find(fragment) != std::string::npos)
            ++count;
    return count;
}

struct ReadCase
{
    const char* what;
    const char* file;
    std::function<void(KPConfigManager&)> check;
};

TEST(KPConfigFile, StartUpReadTakesWhatTheFileGivesAndDefaultsTheRest)
{
    const ReadCase cases[] = {
        {"lower-case section and key with blanks", "[sip_config]\nproxy_addr = 10.0.0.1\n",
         [](KPConfigManager& m)
         {
             sip_configReadAccessor sip(m);
             EXPECT_EQ(sip->proxy_addr, "10.0.0.1");
             EXPECT_EQ(sip->phone_sip_port, 5060);
             EXPECT_EQ(sip->device_id, "00FF00000000");
             EXPECT_EQ(sip->call_park_extension, "*7");
             EXPECT_EQ(sip->encryption, 1);
             EXPECT_TRUE(sip->dns_lookup);
             EXPECT_TRUE(net_configReadAccessor(m)->use_dhcp);
         }},
        {"Yesterday is yes", "[NET_CONFIG]\nUSE_DHCP=Yesterday\n",
         [](KPConfigManager& m) { EXPECT_TRUE(net_configReadAccessor(m)->use_dhcp); }},
        {"no after a blank", "[NET_CONFIG]\nUSE_DHCP= no\n",
         [](KPConfigManager& m) { EXPECT_FALSE(net_configReadAccessor(m)->use_dhcp); }},
        {"empty boolean is false", "[NET_CONFIG]\nUSE_DHCP=\n",
         [](KPConfigManager& m) { EXPECT_FALSE(net_configReadAccessor(m)->use_dhcp); }},
        {"70000 is no port: the default stays", "[SIP_CONFIG]\nPHONE_SIP_PORT=70000\n",
         [](KPConfigManager& m) { EXPECT_EQ(sip_configReadAccessor(m)->phone_sip_port, 5060); }},
        {"50x reads as 50", "[SIP_CONFIG]\nPHONE_SIP_PORT=50x\n",
         [](KPConfigManager& m) { EXPECT_EQ(sip_configReadAccessor(m)->phone_sip_port, 50); }},
        {"CODEC 7 gives 0", "[AUDIO_INFO]\nCODEC=7\n",
         [](KPConfigManager& m)
         {
             EXPECT_EQ(audio_infoReadAccessor(m)->codec, 0);
             EXPECT_EQ(sip_configReadAccessor(m)->media.format_list, "0 8 18 101");
         }},
        {"a negative CODEC gives 0", "[AUDIO_INFO]\nCODEC=-1\n",
         [](KPConfigManager& m) { EXPECT_EQ(audio_infoReadAccessor(m)->codec, 0); }},
        {"CODEC 1 rebuilds the format list", "[AUDIO_INFO]\nCODEC=1\n",
         [](KPConfigManager& m) { EXPECT_EQ(sip_configReadAccessor(m)->media.format_list, "8 0 18 101"); }},
        {"a header after a blank is none", " [NET_CONFIG]\nIP_ADDR=1.2.3.4\n",
         [](KPConfigManager& m) { EXPECT_EQ(net_configReadAccessor(m)->ip_addr, ""); }},
        {"doubled sections: the first", "[NET_CONFIG]\nIP_ADDR=1.1.1.1\n[NET_CONFIG]\nIP_ADDR=2.2.2.2\nDOMAIN=d\n",
         [](KPConfigManager& m)
         {
             EXPECT_EQ(net_configReadAccessor(m)->ip_addr, "1.1.1.1");
             EXPECT_EQ(net_configReadAccessor(m)->domain, "");
         }},
        {"doubled keys: the first", "[NET_CONFIG]\nIP_ADDR=1.1.1.1\nIP_ADDR=2.2.2.2\n",
         [](KPConfigManager& m) { EXPECT_EQ(net_configReadAccessor(m)->ip_addr, "1.1.1.1"); }},
        {"CRLF line ends", "[SIP_CONFIG]\r\nDISPLAY_NAME=Desk\r\nREGISTRATION_EXPIRES=600\r\n",
         [](KPConfigManager& m)
         {
             sip_configReadAccessor sip(m);
             EXPECT_EQ(sip->display_name, "Desk");
             EXPECT_EQ(sip->registration_expires, 600);
             EXPECT_EQ(sip->backup_reg_expires, 600); // defaults to the value just read
         }},
        {"local binding mode 2 stays", "[NET_CONFIG]\nSTUN_SIP_BINDING=2\n",
         [](KPConfigManager& m) { EXPECT_EQ(net_configReadAccessor(m)->stun_sip_binding, 2); }},
        {"country", "[GENERAL_INFO]\nCOUNTRY=UK\n",
         [](KPConfigManager& m) { EXPECT_EQ(general_infoReadAccessor(m)->GetCountry(), "UK"); }},
        {"unknown country changes nothing", "[GENERAL_INFO]\nCOUNTRY=usa\n",
         [](KPConfigManager& m) { EXPECT_EQ(general_infoReadAccessor(m)->GetCountry(), ""); }},
        {"texts with defaults", "",
         [](KPConfigManager& m)
         {
             EXPECT_EQ(net_configReadAccessor(m)->tftp_cfg_dir, "KIPB");
             EXPECT_EQ(net_configReadAccessor(m)->stun_server_port, 3478);
             EXPECT_EQ(audio_infoReadAccessor(m)->sound_url, "");
             EXPECT_TRUE(audio_infoReadAccessor(m)->distinctive_ring);
             EXPECT_EQ(sip_configReadAccessor(m)->rtp_start_port, 33000);
             EXPECT_EQ(sip_configReadAccessor(m)->sip_non_invite_retrans, 10);
         }},
    };
    for (const ReadCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string path = scratch_path("read.cfg");
        write_file(path, c.file);
        KPConfigManager manager;
        manager.SetFileName(path.c_str());
        manager.MakeSerialNumber();
        manager.ReadConfig();
        c.check(manager);
        // The read neither asks for a save nor for a restart.
        EXPECT_FALSE(manager.IsChanged(0));
        EXPECT_FALSE(manager.CheckReboot());
        remove(path.c_str());
    }
}

// Each value beyond what its field holds is refused with a warning naming
// the key, and the start default stays; the values around it are taken.
TEST(KPConfigFile, ValuesOutsideTheirFieldsAreRefusedAndLogged)
{
    static const struct
    {
        const char* section;
        const char* line;
        const char* refusal;
        std::function<void(KPConfigManager&)> check;
    } cases[] = {
        {"SIP_CONFIG", "PHONE_SIP_PORT=9999999", "PHONE_SIP_PORT=9999999 refused: not in 1..65535; 5060 stays.",
         [](KPConfigManager& m) { EXPECT_EQ(sip_configReadAccessor(m)->phone_sip_port, 5060); }},
        {"SIP_CONFIG", "PHONE_SIP_PORT=0", "PHONE_SIP_PORT=0 refused",
         [](KPConfigManager& m) { EXPECT_EQ(sip_configReadAccessor(m)->phone_sip_port, 5060); }},
        {"SIP_CONFIG", "RTP_START_PORT=-5", "RTP_START_PORT=-5 refused: not in 1..65535; 33000 stays.",
         [](KPConfigManager& m) { EXPECT_EQ(sip_configReadAccessor(m)->rtp_start_port, 33000); }},
        {"SIP_CONFIG", "PROXY_PORT=65536", "PROXY_PORT=65536 refused",
         [](KPConfigManager& m) { EXPECT_EQ(sip_configReadAccessor(m)->proxy_port, 5060); }},
        {"SIP_CONFIG", "REGISTRAR_PORT=-1", "REGISTRAR_PORT=-1 refused",
         [](KPConfigManager& m) { EXPECT_EQ(sip_configReadAccessor(m)->registrar_port, 5060); }},
        {"SIP_CONFIG", "BACKUP_PROXY_PORT=100000", "BACKUP_PROXY_PORT=100000 refused",
         [](KPConfigManager& m) { EXPECT_EQ(sip_configReadAccessor(m)->backup_proxy_port, 5060); }},
        {"SIP_CONFIG", "REGISTRATION_EXPIRES=0", "REGISTRATION_EXPIRES=0 refused: not in 1..65535; 3600 stays.",
         [](KPConfigManager& m) { EXPECT_EQ(sip_configReadAccessor(m)->registration_expires, 3600); }},
        {"SIP_CONFIG", "BACKUP_REG_EXPIRES=70000", "BACKUP_REG_EXPIRES=70000 refused",
         [](KPConfigManager& m) { EXPECT_EQ(sip_configReadAccessor(m)->backup_reg_expires, 3600); }},
        {"SIP_CONFIG", "SESSION_EXPIRES=-1800", "SESSION_EXPIRES=-1800 refused",
         [](KPConfigManager& m) { EXPECT_EQ(sip_configReadAccessor(m)->session_expires, 1800); }},
        {"SIP_CONFIG", "SUBSCRIPTION_EXPIRES=65536", "SUBSCRIPTION_EXPIRES=65536 refused",
         [](KPConfigManager& m) { EXPECT_EQ(sip_configReadAccessor(m)->subscription_expires, 3600); }},
        {"SIP_CONFIG", "ENCRYPTION=4", "ENCRYPTION=4 refused: not in 0..3; 1 stays.",
         [](KPConfigManager& m) { EXPECT_EQ(sip_configReadAccessor(m)->encryption, 1); }},
        {"SIP_CONFIG", "SIP_INVITE_RETRANS=0", "SIP_INVITE_RETRANS=0 refused",
         [](KPConfigManager& m) { EXPECT_EQ(sip_configReadAccessor(m)->sip_invite_retrans, 6); }},
        {"SIP_CONFIG", "SIP_NON_INVITE_RETRANS=-3", "SIP_NON_INVITE_RETRANS=-3 refused",
         [](KPConfigManager& m) { EXPECT_EQ(sip_configReadAccessor(m)->sip_non_invite_retrans, 10); }},
        {"SIP_CONFIG", "FWD_CONDITION=99999999999", "FWD_CONDITION=99999999999 refused",
         [](KPConfigManager& m) { EXPECT_EQ(sip_configReadAccessor(m)->fwd_condition, 0); }},
        {"NET_CONFIG", "DSCP_SETTING=100000000000000000000",
         "DSCP_SETTING=100000000000000000000 refused: not in 0..63; 0 stays.",
         [](KPConfigManager& m) { EXPECT_EQ(net_configReadAccessor(m)->dscp_setting, 0); }},
        {"NET_CONFIG", "DSCP_SETTING=64", "DSCP_SETTING=64 refused",
         [](KPConfigManager& m) { EXPECT_EQ(net_configReadAccessor(m)->dscp_setting, 0); }},
        {"NET_CONFIG", "STUN_SERVER_PORT=0", "STUN_SERVER_PORT=0 refused: not in 1..65535; 3478 stays.",
         [](KPConfigManager& m) { EXPECT_EQ(net_configReadAccessor(m)->stun_server_port, 3478); }},
        {"AUDIO_INFO", "CODEC=7", "CODEC=7 refused: not in 0..3; 0 stays.",
         [](KPConfigManager& m) { EXPECT_EQ(audio_infoReadAccessor(m)->codec, 0); }},
        {"AUDIO_INFO", "HOLD_TONE=-99999999999", "HOLD_TONE=-99999999999 refused",
         [](KPConfigManager& m) { EXPECT_EQ(audio_infoReadAccessor(m)->hold_tone, 0); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.line);
        const std::string path = scratch_path("range.cfg");
        write_file(path, std::string("[") + c.section + "]\r\nDOMAIN=before\r\n" + c.line +
                             "\r\nCALL_PARK_EXTENSION=*8\r\nKEY_CLICK=0\r\n");
        DebugCapture capture;
        KPConfigManager manager;
        manager.SetFileName(path.c_str());
        manager.ReadConfig();
        EXPECT_EQ(count_of(capture, std::string("[WARN] ") + c.refusal), 1);
        c.check(manager);
        remove(path.c_str());
    }
}

const char* const full_file = "\n"
                              "[NET_CONFIG]\n"
                              "USE_DHCP=Yes\n"
                              "IP_ADDR=\n"
                              "SUBNET_MASK=\n"
                              "DEFAULT_GATEWAY=\n"
                              "HOST_NAME=\n"
                              "DOMAIN=\n"
                              "PRIMARY_DNS=\n"
                              "SECONDARY_DNS=\n"
                              "SNTP_SERVER_ADDR=\n"
                              "TFTP_SERVER_ADDR=\n"
                              "TFTP_CFG_DIR=KIPB\n"
                              "DSCP_SETTING=0\n"
                              "PREV_IP=\n"
                              "STUN_SERVER=\n"
                              "STUN_SERVER_PORT=3478\n"
                              "STUN_SIP_BINDING=0\n"
                              "STUN_RTP_BINDING=0\n"
                              "\n"
                              "[SIP_CONFIG]\n"
                              "PHONE_SIP_PORT=5060\n"
                              "RTP_START_PORT=33000\n"
                              "DEVICE_ID=00FF00000000\n"
                              "DISPLAY_NAME=Desk\n"
                              "USE_PROXY=Yes\n"
                              "REGISTER_W_PROXY=Yes\n"
                              "PROXY_ADDR=\n"
                              "PROXY_PORT=5060\n"
                              "REGISTRAR_ADDR=\n"
                              "REGISTRAR_PORT=5060\n"
                              "REGISTRATION_EXPIRES=3600\n"
                              "BACKUP_REG_EXPIRES=3600\n"
                              "SESSION_EXPIRES=1800\n"
                              "SUBSCRIPTION_EXPIRES=3600\n"
                              "CALL_PARK_EXTENSION=*7\n"
                              "PAGE_EXTENSION=*4\n"
                              "FWD_CONDITION=0\n"
                              "FWD_ADDRESS=\n"
                              "MUTE_STATUS=No\n"
                              "DND_STATUS=No\n"
                              "DNS_LOOKUP=Yes\n"
                              "ENCRYPTION=1\n"
                              "PAGE_SERVER_ADDR=\n"
                              "PAGE_MODE=0\n"
                              "BACKUP_PROXY_ADDR=\n"
                              "BACKUP_PROXY_PORT=5060\n"
                              "REGISTER_W_BACKUP_PROXY=No\n"
                              "SIP_INVITE_RETRANS=6\n"
                              "SIP_NON_INVITE_RETRANS=10\n"
                              "INB_IM_ENABLED=No\n"
                              "\n"
                              "[AUDIO_INFO]\n"
                              "EXT_RING_TONE=0\n"
                              "EXT_CUST_RING=\n"
                              "INT_RING_TONE=0\n"
                              "INT_CUST_RING=\n"
                              "RING_TONE2=0\n"
                              "CUST_RING2=\n"
                              "KEY_CLICK=0\n"
                              "HOLD_TONE=0\n"
                              "CODEC=0\n"
                              "DISTINCTIVE_RING=Yes\n"
                              "ACCEPT_URL=No\n"
                              "SOUND_URL=\n"
                              "rec_Spkr=No\n"
                              "rec_Mic=No\n"
                              "\n"
                              "[GENERAL_INFO]\n"
                              "COUNTRY=USA\n"
                              "\n"
                              "[KPH7_CONFIG]\n"
                              "SERIAL_NO=00FF00000000\n";

TEST(KPConfigFile, OneChangeWritesTheWholeFileOnceAndNeverThePassword)
{
    InfoLevel level;
    DebugCapture capture;
    const std::string path = scratch_path("full.cfg");
    remove(path.c_str());
    KPConfigManager manager;
    manager.SetFileName(path.c_str());
    manager.Init();
    {
        sip_configWriteAccessor sip(manager);
        sip->display_name = "Desk";
        sip->auth_pwd = "hunter2";
    }
    ASSERT_TRUE(eventually([&] { return exists(path); }));
    manager.Shutdown();
    EXPECT_EQ(read_file(path), full_file);
    EXPECT_EQ(count_of(capture, "SaveConfig:"), 1);
    EXPECT_FALSE(capture.Contains("hunter2"));
    EXPECT_FALSE(exists(path + ".tmp"));
    remove(path.c_str());
}

TEST(KPConfigFile, NoFileAndNoChangeWritesNothing)
{
    DebugCapture capture;
    const std::string path = scratch_path("none.cfg");
    remove(path.c_str());
    KPConfigManager manager;
    manager.SetFileName(path.c_str());
    manager.Init();
    EXPECT_TRUE(capture.Contains("[ERR] LoadConfig: can't open " + path));
    {
        net_configWriteAccessor net(manager); // wakes the thread, which finds nothing to save
    }
    manager.Shutdown();
    EXPECT_FALSE(exists(path));
}

TEST(KPConfigFile, ABurstOfChangesIsWrittenOnce)
{
    InfoLevel level;
    DebugCapture capture;
    const std::string path = scratch_path("burst.cfg");
    remove(path.c_str());
    KPConfigManager manager;
    manager.SetFileName(path.c_str());
    manager.Init();
    manager.BeginUpdate(0); // as a download holds it
    for (int i = 0; i < 5; ++i)
    {
        net_configWriteAccessor net(manager);
        net->dscp_setting = i + 1;
    }
    {
        audio_infoWriteAccessor audio(manager);
        audio->hold_tone = 3;
    }
    EXPECT_FALSE(exists(path));
    manager.EndUpdate(0);
    ASSERT_TRUE(eventually([&] { return exists(path); }));
    manager.Shutdown();
    EXPECT_EQ(count_of(capture, "SaveConfig:"), 1);
    const std::string text = read_file(path);
    EXPECT_NE(text.find("DSCP_SETTING=5\n"), std::string::npos);
    EXPECT_NE(text.find("HOLD_TONE=3\n"), std::string::npos);
    remove(path.c_str());
}

TEST(KPConfigFile, AFailedSaveIsWrittenOnceTheFileIsWritable)
{
    DebugCapture capture;
    const std::string folder = scratch_path("later");
    const std::string path = folder + "/kph7.cfg";
    rmdir(folder.c_str());
    KPConfigManager manager;
    manager.SetFileName(path.c_str());
    manager.Init();
    {
        sip_configWriteAccessor sip(manager);
        sip->display_name = "Later";
    }
    ASSERT_TRUE(eventually([&] { return capture.Contains("SaveConfig: can't open " + path); }));
    // The save thread logs the failure before it marks the change pending
    // again: still pending once the failed save is over.
    EXPECT_TRUE(eventually([&] { return manager.IsChanged(0); }));
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    {
        net_configWriteAccessor net(manager); // the next wake-up, without a change of its own
    }
    ASSERT_TRUE(eventually([&] { return exists(path); }));
    manager.Shutdown();
    EXPECT_NE(read_file(path).find("DISPLAY_NAME=Later\n"), std::string::npos);
    EXPECT_FALSE(manager.IsChanged(0));
    remove(path.c_str());
    rmdir(folder.c_str());
}

TEST(KPConfigFile, APendingSaveIsWrittenAtStop)
{
    const std::string folder = scratch_path("atstop");
    const std::string path = folder + "/kph7.cfg";
    rmdir(folder.c_str());
    DebugCapture capture;
    KPConfigManager manager;
    manager.SetFileName(path.c_str());
    manager.Init();
    {
        sip_configWriteAccessor sip(manager);
        sip->display_name = "Stop";
    }
    ASSERT_TRUE(eventually([&] { return capture.Contains("SaveConfig: can't open " + path); }));
    // The failure is logged before the change is pending again: a stop in
    // between would find nothing to save.
    ASSERT_TRUE(eventually([&] { return manager.IsChanged(0); }));
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    manager.Shutdown();
    EXPECT_NE(read_file(path).find("DISPLAY_NAME=Stop\n"), std::string::npos);
    remove(path.c_str());
    rmdir(folder.c_str());
}

TEST(KPConfigFile, AKilledSaveLeavesTheOldOrTheNewFileWhole)
{
    const std::string path = scratch_path("killed.cfg");
    const std::string old_text(1 << 20, 'o');
    const std::string new_text((1 << 20) + 7, 'n');
    KPConfigManager manager;
    manager.SetFileName(path.c_str());
    for (int round = 0; round < 8; ++round)
    {
        write_file(path, old_text);
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            close(ready[0]);
            (void)!write(ready[1], "x", 1);
            for (;;)
                manager.SaveConfig(new_text.data(), new_text.size());
        }
        close(ready[1]);
        char c;
        ASSERT_EQ(read(ready[0], &c, 1), 1);
        close(ready[0]);
        // Somewhere in the child's saves, wherever the scheduler has it.
        for (int spin = 0; spin < round * 20000; ++spin)
            std::atomic_signal_fence(std::memory_order_seq_cst);
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        const std::string text = read_file(path);
        EXPECT_TRUE(text == old_text || text == new_text) << "round " << round << ": " << text.size() << " bytes";
    }
    remove(path.c_str());
    remove((path + ".tmp").c_str());
}

TEST(KPConfigFile, TheClientProgramsFileIsReadAndRewrittenWhole)
{
    const std::string path = scratch_path("client.cfg");
    write_file(path, "[NET_CONFIG]\r\n"
                     "IP_ADDR=192.168.1.5\r\n"
                     "\r\n"
                     "[SIP_CONFIG]\r\n"
                     "DEVICE_ID=201\r\n"
                     "PROXY_ADDR=10.1.1.1\r\n"
                     "PAGE_SERVER_ADDR=\r\n"
                     "; a comment of the old file\r\n"
                     "OLD_KEY=1\r\n"
                     "[AUDIO_INFO]\r\n"
                     "CODEC=2\r\n"
                     "[Window]\r\n"
                     "Left=10\r\n");
    KPConfigManager manager;
    manager.SetFileName(path.c_str());
    manager.Init();
    {
        sip_configReadAccessor sip(manager);
        EXPECT_EQ(sip->device_id, "201");
        EXPECT_EQ(sip->proxy_addr, "10.1.1.1");
        EXPECT_EQ(sip->page_server_addr, "");
        EXPECT_EQ(sip->media.format_list, "18 0 8 101");
        EXPECT_EQ(net_configReadAccessor(manager)->ip_addr, "192.168.1.5");
        EXPECT_EQ(audio_infoReadAccessor(manager)->codec, 2);
    }
    {
        sip_configWriteAccessor sip(manager);
        sip->fwd_address = "300";
    }
    ASSERT_TRUE(eventually([&] { return read_file(path).find("FWD_ADDRESS=300") != std::string::npos; }));
    manager.Shutdown();
    const std::string text = read_file(path);
    EXPECT_EQ(text.rfind("\n[NET_CONFIG]\nUSE_DHCP=Yes\nIP_ADDR=192.168.1.5\n", 0), 0u) << text;
    EXPECT_NE(text.find("DEVICE_ID=201\n"), std::string::npos);
    EXPECT_NE(text.find("CODEC=2\n"), std::string::npos);
    EXPECT_EQ(text.find("OLD_KEY"), std::string::npos);
    EXPECT_EQ(text.find("comment"), std::string::npos);
    EXPECT_EQ(text.find("[Window]"), std::string::npos);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    remove(path.c_str());
}

TEST(KPConfigFile, CheckRebootConsumesTheModifiedFlags)
{
    struct Case
    {
        const char* what;
        void (*change)(KPConfigManager&);
        int phone_state;
        bool reboot;
        const char* line; // logged, or null
    };
    static const Case cases[] = {
        {"nothing", [](KPConfigManager&) {}, 9, false, nullptr},
        {"net", [](KPConfigManager& m) { net_configWriteAccessor(m)->ip_addr = "1.2.3.4"; }, 0, true,
         "CheckReboot: net_config ***"},
        {"sip before registration", [](KPConfigManager& m) { sip_configWriteAccessor(m)->proxy_addr = "p"; }, 7,
         false, nullptr},
        {"sip from registration on", [](KPConfigManager& m) { sip_configWriteAccessor(m)->proxy_addr = "p"; },
         8, true, "CheckReboot: sip_config ***"},
        {"audio", [](KPConfigManager& m) { audio_infoWriteAccessor(m)->codec = 1; }, 0, true,
         "CheckReboot: audio_info ***"},
        {"country", [](KPConfigManager& m) { general_infoWriteAccessor(m)->SetCountry("UK"); }, 9, false,
         nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        InfoLevel level;
        DebugCapture capture;
        KPConfigManager manager;
        const int state = c.phone_state;
        manager.SetPhoneState([state] { return state; });
        c.change(manager);
        EXPECT_EQ(manager.CheckReboot(), c.reboot);
        if (c.line)
            EXPECT_TRUE(capture.Contains(c.line));
        else
            EXPECT_FALSE(capture.Contains("CheckReboot"));
        EXPECT_FALSE(manager.CheckReboot()); // consumed, also the absorbed SIP change
    }
}

TEST(KPConfigFile, FileNameIsKeptWholeAndDefaults)
{
    KPConfigManager manager;
    EXPECT_EQ(manager.GetFileName(), "kph7_flash.cfg");
    const std::string long_name(300, 'f');
    manager.SetFileName(long_name.c_str());
    EXPECT_EQ(std::string(manager.GetFileName().c_str()), long_name);
    manager.SetFileName("");
    EXPECT_EQ(manager.GetFileName(), "kph7_flash.cfg");
}

TEST(KPConfigFile, LoadReadsAtMostTheBuffersSize)
{
    DebugCapture capture;
    const std::string path = scratch_path("big.cfg");
    write_file(path, "[SIP_CONFIG]\nDISPLAY_NAME=first\n" + std::string(70000, '#') +
                         "\n[NET_CONFIG]\nIP_ADDR=9.9.9.9\n");
    KPConfigManager manager;
    manager.SetFileName(path.c_str());
    manager.ReadConfig();
    EXPECT_EQ(sip_configReadAccessor(manager)->display_name, "first");
    EXPECT_EQ(net_configReadAccessor(manager)->ip_addr, ""); // beyond 65,536 bytes
    remove(path.c_str());
}

} // namespace

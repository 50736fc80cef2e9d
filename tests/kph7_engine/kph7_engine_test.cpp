// The engine as the client program meets it: kph7host loads KPH7 by file
// name, resolves its three exports and drives the interface object from
// a script; its standard output shows results and callbacks, its standard
// error the engine's own log.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "FreePorts.h"
#include "ReadTextFile.h"
#include "TftpServer.h"

namespace
{

std::string test_folder()
{
    const char* tmp = getenv("QV_TEST_TMP");
    std::string folder = tmp && *tmp ? tmp : "/tmp";
    return folder;
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

struct HostRun
{
    int status;
    std::vector<std::string> out;
    std::string log;
};

// Runs the host on a script; the configuration file lies beside it.
HostRun run_host(const std::string& name, const std::string& script)
{
    const std::string folder = test_folder();
    const std::string script_path = folder + "/" + name + ".script";
    const std::string out_path = folder + "/" + name + ".out";
    const std::string log_path = folder + "/" + name + ".log";
    std::ofstream(script_path) << script;
    const std::string command = std::string("'") + QV_KPH7HOST_PROGRAM + "' '" + QV_KPH7_LIBRARY + "' '" +
                                script_path + "' > '" + out_path + "' 2> '" + log_path + "'";
    const int status = system(command.c_str());
    return HostRun{status, lines_of(ReadTextFile(out_path)), ReadTextFile(log_path)};
}

// The engine on loopback with SIP and RTP ports of its own.
std::string nothing_to_register()
{
    const std::string path = test_folder() + "/nothing.cfg";
    std::ofstream(path) << "[NET_CONFIG]\nIP_ADDR=127.0.0.1\n"
                        << "[SIP_CONFIG]\nREGISTER_W_PROXY=No\nBACKUP_PROXY_ADDR=\n"
                        << "PHONE_SIP_PORT=" << FreeUdpPorts(1) << "\nRTP_START_PORT=" << FreeUdpPorts(8) << "\n";
    return path;
}

// The position of line in out at or after from; out.size() when absent.
size_t find_line(const std::vector<std::string>& out, const std::string& line, size_t from = 0)
{
    const auto found = std::find(out.begin() + static_cast<long>(std::min(from, out.size())), out.end(), line);
    return static_cast<size_t>(found - out.begin());
}

TEST(Kph7Engine, StartsWithNothingToRegisterRefusesASecondStartAndStartsAgainAfterClose)
{
    const std::string cfg = nothing_to_register();
    const HostRun run = run_host("restart", "threads\n"
                                            "init " + cfg + "\n"
                                            "init " + cfg + "\n"
                                            "threads\n"
                                            "close\n"
                                            "threads 0\n"
                                            "init " + cfg + "\n"
                                            "close\n"
                                            "threads 0\n");
    ASSERT_EQ(run.status, 0) << run.log;
    // The internal-state report comes from the start-up's thread whenever
    // it restores do-not-disturb and forwarding, before or after init's
    // answer; the order checked here is that of the other lines.
    std::vector<std::string> out;
    std::copy_if(run.out.begin(), run.out.end(), std::back_inserter(out),
                 [](const std::string& line) { return line.rfind("callback 20 ", 0) != 0; });
    ASSERT_EQ(out.front(), "loaded");
    EXPECT_EQ(out[find_line(out, "> threads") + 1], "threads 0");

    // The verdict comes after the skipped registration, then the refusal.
    const size_t first = find_line(out, "> init " + cfg);
    ASSERT_LT(first + 2, out.size());
    EXPECT_EQ(out[first + 1], "callback 0 result=3");
    EXPECT_EQ(out[first + 2], "init 1");
    const size_t second = find_line(out, "> init " + cfg, first + 1);
    ASSERT_LT(second + 1, out.size());
    EXPECT_EQ(out[second + 1], "init 6");
    const size_t running = find_line(out, "> threads", second);
    ASSERT_LT(running + 1, out.size());
    EXPECT_NE(out[running + 1], "threads 0");

    // After the close no engine thread is left (once the joined ones have
    // left the process table).
    const size_t closed = find_line(out, "closed", running);
    ASSERT_LT(closed + 2, out.size());
    EXPECT_EQ(out[closed + 2], "threads 0");

    // A fresh start meets fresh objects: the verdict is awaited anew.
    const size_t third = find_line(out, "> init " + cfg, closed);
    ASSERT_LT(third + 2, out.size());
    EXPECT_EQ(out[third + 1], "callback 0 result=3");
    EXPECT_EQ(out[third + 2], "init 1");
    EXPECT_EQ(out[out.size() - 2], "threads 0");
    EXPECT_EQ(out.back(), "unloaded");

    EXPECT_NE(run.log.find("*** WinSock activated"), std::string::npos);
    EXPECT_NE(run.log.find("ESL_Object_Manager is stopping"), std::string::npos);
    EXPECT_EQ(run.log.find("host-password"), std::string::npos);
}

// Provisioning files edited on another system, served by tftpd-hpa in
// netascii: the start-up downloads both, takes the values without their
// CRs (a display name with a CR in it made the toolkit refuse the From
// header and ended the start-up without a verdict), gives its verdict at
// once and saves a configuration without a CR.
TEST(Kph7Engine, CrLfProvisioningFilesGiveTheVerdictAndACleanConfiguration)
{
    if (!ProgramInstalled("in.tftpd"))
        GTEST_SKIP() << "in.tftpd (tftpd-hpa) is not installed";
    const std::string served = test_folder() + "/crlf_served";
    WriteServedFile(served + "/KIPB_common.cfg", "[SIP_CONFIG] \r\nDISPLAY_NAME=Desk 12 \r\nDEVICE_ID=7001\r\n");
    WriteServedFile(served + "/KIPB/00FF00000000.cfg",
                    "[GENERAL_INFO]\r\nCOUNTRY=UK\r\n[SIP_CONFIG]\r\nSESSION_EXPIRES=900\r\n");
    const unsigned port = FreeUdpPorts(1);
    const std::unique_ptr<UdpPeerProcess> tftpd = StartTftpd(served, port);
    ASSERT_TRUE(tftpd->Up()) << "in.tftpd did not start";
    const std::string cfg = test_folder() + "/crlf.cfg";
    std::ofstream(cfg) << "[NET_CONFIG]\nIP_ADDR=127.0.0.1\nTFTP_SERVER_ADDR=127.0.0.1\n"
                       << "[SIP_CONFIG]\nREGISTER_W_PROXY=No\nBACKUP_PROXY_ADDR=\n"
                       << "PHONE_SIP_PORT=" << FreeUdpPorts(1) << "\nRTP_START_PORT=" << FreeUdpPorts(8) << "\n";
    setenv("QV_KPH7_TFTP_PORT", std::to_string(port).c_str(), 1);
    const HostRun run = run_host("crlf", "init " + cfg + "\nclose\n");
    unsetenv("QV_KPH7_TFTP_PORT");
    ASSERT_EQ(run.status, 0) << run.log;
    const size_t init = find_line(run.out, "> init " + cfg);
    ASSERT_LT(init, run.out.size());
    EXPECT_NE(find_line(run.out, "init 1", init), run.out.size()) << run.log;

    const std::string saved = ReadTextFile(cfg);
    EXPECT_NE(saved.find("DISPLAY_NAME=Desk 12\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("DEVICE_ID=7001\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("SESSION_EXPIRES=900\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("COUNTRY=UK\n"), std::string::npos) << saved;
    EXPECT_EQ(saved.find('\r'), std::string::npos);
}

TEST(Kph7Engine, EverySlotReachesItsExport)
{
    const std::string cfg = nothing_to_register();
    // The internal state comes once the session manager runs and its
    // profiles gave this side's contact. The keys are handled after their
    // exports return: the conference key opens line 2, and a transfer
    // counts any activation after its start as its consult line, so both
    // activations (line 1 by the hook, line 2 by the conference) are
    // awaited before the transfers start.
    const HostRun run = run_host("slots", "init " + cfg + " aec\n"
                                          "await 20\n"
                                          "contact\n"
                                          "enable-im\n"
                                          "disable-im\n"
                                          "enable-paging\n"
                                          "disable-paging\n"
                                          "hook 0\n"
                                          "call 201\n"
                                          "hold\n"
                                          "mute\n"
                                          "encrypt\n"
                                          "conference\n"
                                          "await 3\n"
                                          "await 3\n"
                                          "dtmf 7\n"
                                          "dtmf A\n"
                                          "dnd\n"
                                          "forward 2 sip:300@pbx\n"
                                          "blind 301\n"
                                          "start-transfer 302\n"
                                          "complete-transfer\n"
                                          "im sip:201@pbx hello\n"
                                          "line-state 1\n"
                                          "reject 1\n"
                                          "redirect 1 sip:303@pbx\n"
                                          "aec off\n"
                                          "await 12\n"
                                          "await 12\n"
                                          "close\n");
    ASSERT_EQ(run.status, 0) << run.log;
    const char* entries[] = {"==> Enter KSP_InitToolkit",
                             "==> Exit KSP_InitToolkit: KSP_IR_OK; AEC is On",
                             "==> KSP_GetContactString:<sip:",
                             "==> KSP_EnableIM",
                             "==> KSP_DisableIM",
                             "==> KSP_EnablePaging",
                             "==> KSP_DisablePaging",
                             "==> KSP_SelectHook: KSP_HT_PRIMARY",
                             "==> KSP_MakeCall: 201",
                             "==> KSP_SelectHold",
                             "==> KSP_SelectMute",
                             "==> KSP_SelectEncryption",
                             "==> KSP_CreateConference",
                             "==> KSP_SendDtmf: 7",
                             "==> KSP_SendDtmf: wrong argument A",
                             "==> KSP_SelectDND",
                             "==> KSP_SelectCallForward",
                             "==> KSP_BlindTransfer",
                             "==> KSP_StartTwoStepTransfer",
                             "==> KSP_CompleteTwoStepTransfer",
                             "==> KSP_SendIM",
                             "==> KSP_RejectCall[1]: session not found or not ringing",
                             "==> KSP_RedirectCall[1]: failed to redirect ringing call to sip:303@pbx",
                             "==> KSP_UseAEC: AEC is Off",
                             "==> KSP_CloseToolkit"};
    for (const char* entry : entries)
        EXPECT_NE(run.log.find(entry), std::string::npos) << entry;
    const std::vector<std::string>& out = run.out;
    const size_t contact = find_line(out, "> contact") + 1;
    ASSERT_LT(contact, out.size());
    EXPECT_EQ(out[contact].rfind("contact \"sip:", 0), 0u) << out[contact];
    EXPECT_NE(out[contact].find("127.0.0.1:"), std::string::npos) << out[contact];
    EXPECT_NE(out[contact].find(" Kovrin Windows Softphone "), std::string::npos) << out[contact];
    // Without a proxy the dial fails as an invalid address, and line 1
    // keeps that error until it is released.
    EXPECT_LT(find_line(out, "callback 6 line=1 result=6"), out.size());
    EXPECT_LT(find_line(out, "line-state 1 14"), out.size());
    // No call is there to transfer: no consult line comes, each transfer
    // start gives up and the client hears of it.
    EXPECT_EQ(find_line(out, "await 3 missing"), out.size());
    EXPECT_LT(find_line(out, "callback 3 line=2"), find_line(out, "> blind 301")) << "line 2 opened first";
    size_t failures = 0;
    for (const std::string& line : out)
        failures += line == "callback 12 result=13";
    EXPECT_EQ(failures, 2u);
}

} // namespace

// The telephony provider end to end: the telephony host loads QVTSP and
// drives its line; the provider logs on to the client library of a client
// process logged on to the stand-in PBX, whose journal shows what the
// provider asked for, and whose pushed notifications come back as call
// states.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "Eventually.h"
#include "IPC_NotifyTypes.h"
#include "Pbx_Xdr.h"
#include "Stand_In_Pbx.h"
#include "Stand_In_Process.h"
#include "testing/TspTestSupport.h"

#include "XRPC_Memory.h"

namespace {

constexpr int kTimeoutMs = 20000;

std::string Journal_Path(const char* what)
{
    const std::string path = testing::TempDir() + "tsp_host_" + what + "_" +
                             testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
    std::filesystem::remove(path);
    return path;
}

size_t Count(const std::vector<std::string>& lines, const std::string& text)
{
    size_t n = 0;
    for (const std::string& line : lines)
        n += line.find(text) != std::string::npos;
    return n;
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// A notification as the PBX pushes it: the hex of its XDR encoding.
std::string Notification_Hex(IPC_Client2UI::CLNT_UI_Notification* notification)
{
    const std::string hex =
        Pbx_Xdr_Hex<IPC_Client2UI::CLNT_UI_Notification, &IPC_Client2UI::XDR_CLNT_UI_Notification>(*notification);
    IPC_Client2UI::CLNT_UI_Notification_Free_Clone(notification);
    return hex;
}

class Host final
{
public:
    Host() : process_("the telephony host", {QV_TELEPHONY_PROGRAM, QV_PROVIDER_FILE})
    {
        open_ = process_.read_line(kTimeoutMs);
        if (process_.read_line(kTimeoutMs) != "ready")
            throw std::runtime_error("the telephony host did not start");
    }
    std::string command(const std::string& line) { return process_.command(line, kTimeoutMs); }
    // Every completion and line event since the last call, " | " between.
    std::string events() { return command("events"); }
    // Waits until the events seen so far hold the text.
    bool await_event(const std::string& text)
    {
        return Eventually([&] {
            const std::string drained = events();
            seen_ += drained.substr(std::string("events").size());
            return seen_.find(text) != std::string::npos;
        });
    }
    std::string seen() const { return seen_; }
    const std::string& open_line() const { return open_; }

private:
    Stand_In_Process process_;
    std::string open_;
    std::string seen_;
};

class Tsp_Host_Test : public testing::Test
{
protected:
    void start_pbx()
    {
        pbx_journal_ = Journal_Path("pbx");
        pbx_ = std::make_unique<Stand_In_Pbx>(
            Stand_In_Pbx::Options{QV_PBX_PROGRAM, std::string(QV_TSP_FIXTURES) + "/gate.ini", pbx_journal_});
        setenv("QV_APP_PORT_0", std::to_string(pbx_->port(AT_SC)).c_str(), 1);
        setenv("QV_APP_PORT_17", std::to_string(pbx_->port(AT_FILE_MANAGER)).c_str(), 1);
    }
    // A client process logged on as alice, offering the provider server.
    std::unique_ptr<Stand_In_Process> start_client()
    {
        auto client = std::make_unique<Stand_In_Process>(
            "the client process", std::vector<std::string>{QV_TSP_CLIENT_PROGRAM});
        EXPECT_EQ(client->read_line(kTimeoutMs), "ready");
        EXPECT_EQ(client->command("init", kTimeoutMs), "ok");
        EXPECT_EQ(client->command("receiver", kTimeoutMs), "ok");
        EXPECT_EQ(client->command("create", kTimeoutMs), "ok");
        EXPECT_EQ(client->command("login alice wonderland", kTimeoutMs), "Login_Ok");
        EXPECT_TRUE(Eventually([&] { return client->command("role", kTimeoutMs).rfind("provider ", 0) == 0; }));
        return client;
    }
    // The call handle of the newest BoundDial in the PBX journal.
    QVUID Dialled_Handle()
    {
        QVUID handle{};
        const std::vector<std::string> lines = pbx_->journal();
        const std::regex data("CallHandle=\\{Data=([0-9a-fA-F]{32})\\}");
        for (auto line = lines.rbegin(); line != lines.rend(); ++line)
        {
            std::smatch match;
            if (line->find("ClientGate.BoundDial") != std::string::npos && std::regex_search(*line, match, data))
            {
                for (int i = 0; i < 16; ++i)
                    handle.Data[i] = (unsigned char)std::stoi(match[1].str().substr(2 * i, 2), nullptr, 16);
                break;
            }
        }
        return handle;
    }
    void push(IPC_Client2UI::CLNT_UI_Notification* notification)
    {
        ASSERT_EQ(pbx_->command("push Client2UI UINotification " + Notification_Hex(notification)), "ok");
    }

    std::string pbx_journal_;
    std::unique_ptr<Stand_In_Pbx> pbx_;
};

std::string Call_Of(const std::string& reply)
{
    std::smatch match;
    const std::regex call("call ([0-9a-f]+)");
    return std::regex_search(reply, match, call) ? match[1].str() : std::string();
}

}  // namespace

TEST_F(Tsp_Host_Test, WithoutAClientMakeCallFailsAndCompletes)
{
    Host host;
    EXPECT_EQ(host.open_line(), "open lines 1 phones 0 version 20002 options 1");
    EXPECT_EQ(host.command("make-call 1 +1 (555) 123"), "request 1 call 0 htcall 7001");
    EXPECT_TRUE(host.await_event("completion 1 8000004b"));
    EXPECT_TRUE(host.await_event("linedevstate 40"));
}

TEST_F(Tsp_Host_Test, StructureSizesThroughTheHost)
{
    Host host;
    struct Case
    {
        const char* command;
        const char* reply;
    } cases[] = {
        {"get-dev-caps 251", "result 8000004d total 251 needed 0 used 0"},
        {"get-dev-caps 252", "result 0 total 252 needed 454 used 252"},
        {"get-dev-caps 454", "result 0 total 454 needed 454 used 454"},
        {"get-address-caps 0 227", "result 8000004d total 227 needed 0 used 0"},
        {"get-address-caps 0 228", "result 0 total 228 needed 230 used 228"},
        {"get-address-caps 1 230", "result 80000011 total 230 needed 230 used 230"},
        {"get-call-info 4711 324", "result 80000018 total 324 needed 0 used 0"},
        {"close-call 4711", "result 80000018"},
        {"get-id 23", "result 8000004d total 23 needed 0 used 0"},
        {"get-id 24", "result 0 total 24 needed 28 used 12"},
        {"get-id 28", "result 0 total 28 needed 28 used 28"},
        {"get-line-dev-status 87", "result 8000004d total 87 needed 0 used 0"},
        {"get-line-dev-status 88", "result 0 total 88 needed 88 used 88"},
        // Needs the client, which is not running.
        {"get-address-status 0 64", "result 8000004b total 64 needed 0 used 0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host.command(c.command), c.reply) << c.command;
    EXPECT_EQ(host.command("shutdown"), "result 0");
}

TEST_F(Tsp_Host_Test, DialsThroughTheClientAndReportsTheLegStates)
{
    start_pbx();
    auto client = start_client();
    Host host;

    const std::string placed = host.command("make-call 1 +1 (555) 123");
    const std::string call = Call_Of(placed);
    ASSERT_NE(call, "0") << placed;
    ASSERT_TRUE(Eventually([&] { return Count(pbx_->journal(), "ClientGate.BoundDial") == 1; }))
        << Joined(pbx_->journal());
    const std::vector<std::string> journal = pbx_->journal();
    EXPECT_EQ(Count(journal, "AddrTo=\"1555123\""), 1u) << Joined(journal);
    EXPECT_EQ(Count(journal, "DialType=TCC_3rdType_CallFrom"), 1u) << Joined(journal);
    // The provider's log-on and keep-alives are answered by the library.
    EXPECT_EQ(Count(journal, "ClientGate.login {Login=\"\""), 0u) << Joined(journal);

    // The PBX binds the leg to the dialled call and runs it: the desk phone
    // answers, then the far party rings and answers.
    const TID leg{9, 3};
    push(SetupNotification(NT_RecvSetupRequest, leg, Dialled_Handle(), 0));
    for (TLegState state : {LS_ORG_ALERTED, LS_ACTIVE, LS_TRM_PROCESSING, LS_TRM_ALERT, LS_ACTIVE})
        push(LegStateNotification(leg, state));
    EXPECT_TRUE(host.await_event("CONNECTED")) << host.seen();
    const std::string seen = host.seen();
    EXPECT_NE(seen.find("completion 1 0"), std::string::npos) << seen;
    EXPECT_NE(seen.find("DIALING"), std::string::npos) << seen;
    EXPECT_NE(seen.find("RINGBACK"), std::string::npos) << seen;

    // Blind transfer and drop go out as third-party commands.
    EXPECT_EQ(host.command("blind-transfer 2 " + call + " 2 0 2"), "request 2");
    EXPECT_TRUE(Eventually([&] { return Count(pbx_->journal(), "MsgType=CC_CUI_TRANSFER_REQ") == 1; }))
        << Joined(pbx_->journal());
    EXPECT_EQ(Count(pbx_->journal(), "Phn__=\"202\""), 1u) << Joined(pbx_->journal());
    EXPECT_TRUE(host.await_event("completion 2 0")) << host.seen();
    EXPECT_EQ(host.command("drop 3 " + call), "request 3");
    EXPECT_TRUE(Eventually([&] { return Count(pbx_->journal(), "MsgType=CC_CUI_DISC_REQ") == 1; }))
        << Joined(pbx_->journal());
    EXPECT_TRUE(host.await_event("completion 3 0")) << host.seen();

    // The connected line's address status.
    EXPECT_EQ(host.command("get-address-status 1 64"), "result 80000011 total 64 needed 0 used 0");
    EXPECT_EQ(host.command("get-address-status 0 63"), "result 8000004d total 63 needed 0 used 0");
    EXPECT_EQ(host.command("get-address-status 0 64"), "result 0 total 64 needed 64 used 64");

    EXPECT_EQ(host.command("close"), "result 0");
    EXPECT_EQ(host.command("shutdown"), "result 0");
    // Nothing of the provider stays: the host's main thread alone, no socket.
    // A thread just joined may still be listed under /proc for a moment (the
    // kernel wakes the joiner before it has reaped the thread), so the count
    // is asked again until it settles.
    std::string resources;
    EXPECT_TRUE(Eventually([&] { return (resources = host.command("resources")) == "threads 1 sockets 0"; }, 10))
        << resources;
}

TEST_F(Tsp_Host_Test, OffersAnIncomingCallAndAnswersIt)
{
    start_pbx();
    auto client = start_client();
    Host host;
    // The line connects to the client for its status messages.
    EXPECT_EQ(host.command("status-messages 2 0"), "result 0");

    const TID leg{4, 2};
    push(SetupNotification(NT_RecvSetupRequest, leg, QVUID{{9}}, 0));
    push(LegStateNotification(leg, LS_ORG_ALERTED));
    ASSERT_TRUE(host.await_event("OFFERING")) << host.seen();
    std::smatch match;
    const std::string seen = host.seen();
    ASSERT_TRUE(std::regex_search(seen, match, std::regex("newcall ([0-9a-f]+) ([0-9a-f]+)"))) << seen;
    const std::string call = match[1].str();
    EXPECT_NE(seen.find("callstate " + match[2].str() + " OFFERING"), std::string::npos) << seen;
    EXPECT_NE(seen.find("linedevstate 2"), std::string::npos) << seen;

    EXPECT_EQ(host.command("answer 5 " + call), "request 5");
    EXPECT_TRUE(host.await_event("completion 5 0")) << host.seen();
    EXPECT_TRUE(Eventually([&] { return Count(pbx_->journal(), "MsgType=CC_CUI_CONNECT_REQ") == 1; }))
        << Joined(pbx_->journal());
    push(LegStateNotification(leg, LS_ACTIVE));
    EXPECT_TRUE(host.await_event("CONNECTED")) << host.seen();
}

TEST_F(Tsp_Host_Test, ReconnectsToARestartedClient)
{
    start_pbx();
    auto client = start_client();
    Host host;
    EXPECT_EQ(host.command("status-messages 0 0"), "result 0");
    client->kill_hard();
    client.reset();
    // The keep-alive notices the loss within about a second.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));

    client = start_client();
    const std::string placed = host.command("make-call 1 300");
    EXPECT_NE(Call_Of(placed), "0") << placed;
    EXPECT_TRUE(Eventually([&] { return Count(pbx_->journal(), "AddrTo=\"300\"") == 1; }))
        << Joined(pbx_->journal());
}

TEST_F(Tsp_Host_Test, InstallRefusesASecondInstanceOfTheProvider)
{
    // The host's loader finds the shim as tapi32.dll.
    const char* old_path = std::getenv("LD_LIBRARY_PATH");
    const std::string saved = old_path ? old_path : "";
    setenv("LD_LIBRARY_PATH", (std::string(QV_TAPI_SHIM_DIR) + (saved.empty() ? "" : ":" + saved)).c_str(), 1);
    const std::string many = "unimdm.tsp;kmddsp.tsp;ndptsp.tsp;hidphone.tsp;remotesp.tsp;";
    struct Case
    {
        std::string providers;
        const char* reply;
    } cases[] = {
        {"", "result 0"},
        {"unimdm.tsp", "result 0"},
        {"QVTSP.TSP", "result 80000056"},
        {"C:\\Windows\\System32\\QvTsp.tsp", "result 80000056"},
        {"qvtsp.tsp.old;xqvtsp.tsp", "result 0"},
        // Far more than the first 24 bytes: found only when fetched again.
        {many + "D:\\tapi\\qvtsp.tsp", "result 80000056"},
    };
    for (const Case& c : cases)
    {
        setenv("QV_TAPI_PROVIDERS", c.providers.c_str(), 1);
        Host host;
        EXPECT_EQ(host.command("install"), c.reply) << c.providers;
    }
    unsetenv("QV_TAPI_PROVIDERS");
    if (old_path)
        setenv("LD_LIBRARY_PATH", saved.c_str(), 1);
    else
        unsetenv("LD_LIBRARY_PATH");
    // Without the shim the check cannot run.
    Host host;
    EXPECT_EQ(host.command("install"), "result 80000048");
    EXPECT_EQ(host.command("remove"), "result 0");
}

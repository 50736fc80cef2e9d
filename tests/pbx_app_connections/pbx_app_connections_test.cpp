// The library's application connections against the stand-in PBX: the
// system controller hands out the applications' ports, a stale entry is
// refreshed once, and dropping everything closes every socket at the PBX.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Application_Connections.h"
#include "IPC_UI_Update.h"
#include "NetworkTestEnvironment.h"
#include "SanitizerBuild.h"
#include "Socket_Error.h"
#include "Socket_Timeout.h"
#include "Stand_In_Pbx.h"
#include "WinTCPClientConnection.h"
#include "Winsock.h"
#include "XRPC_Errors.h"
#include "qvplatform/win_debug.h"

namespace
{

const ESL_UINT32 LOOPBACK = 0x7F000001;

testing::Environment* const environment = testing::AddGlobalTestEnvironment(new NetworkTestEnvironment);

// Starts the stand-in with one fixture, moves the system controller's
// well-known port to where it listens, and reads its journal.
class PbxAppConnections : public ::testing::Test
{
protected:
    void start(const char* fixture, std::vector<std::string> arguments = {})
    {
        const char* tmp = getenv("QV_TEST_TMP");
        const std::filesystem::path dir = tmp ? tmp : std::filesystem::temp_directory_path().string();
        std::filesystem::create_directories(dir);
        const std::string journal =
            (dir / (std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + ".journal"))
                .string();
        std::filesystem::remove(journal);
        pbx_ = std::make_unique<Stand_In_Pbx>(
            Stand_In_Pbx::Options{QV_PBX_PROGRAM, std::string(QV_PBX_FIXTURES) + "/" + fixture, journal},
            arguments);
        setenv("QV_APP_PORT_0", std::to_string(pbx_->port(AT_SC)).c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("QV_APP_PORT_0");
        if (pbx_)
        {
            EXPECT_EQ(pbx_->stop(), 0) << "the stand-in PBX did not end cleanly";
        }
        pbx_.reset();
    }

    // Waits up to 5 s for a journal line that starts with prefix.
    bool journal_has_line_starting(const std::string& prefix) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        do
        {
            for (const std::string& line : pbx_->journal())
                if (line.compare(0, prefix.size(), prefix) == 0)
                    return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }

    size_t journal_count(const std::string& line) const
    {
        const std::vector<std::string> lines = pbx_->journal();
        return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
    }

    Socket_Timeout_Guard timeout_{10};
    std::unique_ptr<Stand_In_Pbx> pbx_;
};

// A call that an application serving no module answers with a reply error:
// once it returns, the stand-in has accepted and journaled the connection.
void expect_answered_without_module(WinTCPClientConnection* connection)
{
    try
    {
        connection->call(0x47010001u, 0x92520E6Au, nullptr, &XDR_void, nullptr, &XDR_void, 0);
        ADD_FAILURE() << "the call succeeded";
    }
    catch (const XRPC_Error& e)
    {
        EXPECT_STREQ(e.what(), "XRPC reply error: Invalid module");
    }
}

TEST_F(PbxAppConnections, FindsApplicationsThroughTheSystemControllerAndCallsThem)
{
    start("three_apps.ini");
    Application_Connections connections(LOOPBACK, false);
    connections.reconnect_sc();
    EXPECT_EQ(pbx_->journal(), (std::vector<std::string>{"AT_SC accept 127.0.0.1:" +
                                                             std::to_string(connections.connection(AT_SC)
                                                                                ->socket()
                                                                                .local_port()),
                                                         "AT_SC call SC_Interface.get_app_status_list -> 7",
                                                         "AT_SC call SC_Interface.get_app_reg_list"}));

    WinTCPClientConnection* gate = connections.connection(AT_CLIENT_GATE);
    EXPECT_EQ(gate->socket().peer_port(), pbx_->port(AT_CLIENT_GATE));
    EXPECT_EQ(connections.connection(AT_CLIENT_GATE), gate);
    expect_answered_without_module(gate);
    EXPECT_EQ(pbx_->command("connections AT_CLIENT_GATE"), "connections 1");

    // The update service on the file manager's connection.
    WinTCPClientConnection* files = connections.connection(AT_FILE_MANAGER);
    EXPECT_EQ(files->socket().peer_port(), pbx_->port(AT_FILE_MANAGER));
    UI_Update_Proxy update(files);
    IPC_UI_Update::t_client_version version;
    version.version = const_cast<char*>("2.0.23");
    EXPECT_TRUE(update.CheckVersion(&version));
    version.version = const_cast<char*>("1.9.0");
    EXPECT_FALSE(update.CheckVersion(&version));

    IPC_UI_Update::t_path path;
    path.path = const_cast<char*>("client_setup.exe");
    IPC_UI_Update::t_read_data data;
    update.ReadFile(&data, &path);
    ASSERT_TRUE(data.ok);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data.data.data), data.data.length), "MZ stand-in installer\n");
    IPC_UI_Update::t_read_data_Free(&data);

    path.path = const_cast<char*>("../three_apps.ini"); // only the fixture's names are served
    update.ReadFile(&data, &path);
    EXPECT_FALSE(data.ok);
    EXPECT_EQ(data.data.length, 0u);
    IPC_UI_Update::t_read_data_Free(&data);

    EXPECT_EQ(journal_count("AT_SC call SC_Interface.get_app_reg_list"), 1u);
    EXPECT_EQ(journal_count("AT_FILE_MANAGER call UI_Update.CheckVersion \"2.0.23\" -> true"), 1u);
    EXPECT_EQ(journal_count("AT_FILE_MANAGER call UI_Update.CheckVersion \"1.9.0\" -> false"), 1u);
    EXPECT_EQ(journal_count("AT_FILE_MANAGER call UI_Update.ReadFile \"client_setup.exe\" -> 22 bytes"), 1u);
    EXPECT_EQ(journal_count("AT_FILE_MANAGER call UI_Update.ReadFile \"../three_apps.ini\" -> not found"), 1u);
}

TEST_F(PbxAppConnections, StaleEntryIsRefreshedOnceAndThenConnected)
{
    start("late_gate.ini");
    Application_Connections connections(LOOPBACK, false);
    connections.reconnect_sc();
    ASSERT_EQ(pbx_->command("register AT_CLIENT_GATE"), "ok");

    WinTCPClientConnection* gate = connections.connection(AT_CLIENT_GATE);
    EXPECT_EQ(gate->socket().peer_port(), pbx_->port(AT_CLIENT_GATE));
    expect_answered_without_module(gate);
    EXPECT_EQ(journal_count("AT_SC call SC_Interface.get_app_reg_list"), 2u);
    EXPECT_EQ(journal_count("AT_CLIENT_GATE accept 127.0.0.1:" + std::to_string(gate->socket().local_port())), 1u);
}

TEST_F(PbxAppConnections, ApplicationMissingAfterTheRefreshIsACommunicationError)
{
    start("late_gate.ini");
    Application_Connections connections(LOOPBACK, false);
    connections.reconnect_sc();
    EXPECT_THROW(connections.connection(AT_VM), XRPC_Communication_Error);
    EXPECT_EQ(journal_count("AT_SC call SC_Interface.get_app_reg_list"), 2u);
    IPC_SC::t_app_address out;
    EXPECT_FALSE(connections.address(AT_VM, &out));
    EXPECT_EQ(journal_count("AT_SC call SC_Interface.get_app_reg_list"), 3u);
}

TEST_F(PbxAppConnections, DropAllClosesEveryConnectionAtThePbx)
{
    start("three_apps.ini");
    Application_Connections connections(LOOPBACK, false);
    connections.reconnect_sc();
    connections.connection(AT_CLIENT_GATE);
    connections.connection(AT_FILE_MANAGER);
    EXPECT_EQ(pbx_->command("connections AT_SC"), "connections 1");

    connections.drop_all();
    EXPECT_EQ(pbx_->command("wait-closed all 10000"), "closed");
    EXPECT_EQ(pbx_->command("connections AT_CLIENT_GATE"), "connections 0");

    // The set can be built again from the system controller.
    connections.reconnect_sc();
    EXPECT_EQ(connections.connection(AT_CLIENT_GATE)->socket().peer_port(), pbx_->port(AT_CLIENT_GATE));
    EXPECT_EQ(journal_count("AT_SC call SC_Interface.get_app_status_list -> 7"), 2u);
}

TEST_F(PbxAppConnections, SystemControllerNotReadyLeavesNoConnection)
{
    start("not_ready.ini");
    Application_Connections connections(LOOPBACK, false);
    EXPECT_THROW(connections.reconnect_sc(), XRPC_Communication_Error);
    EXPECT_EQ(pbx_->command("wait-closed AT_SC 10000"), "closed");
    EXPECT_EQ(journal_count("AT_SC call SC_Interface.get_app_status_list -> 6"), 1u);
    EXPECT_EQ(journal_count("AT_SC call SC_Interface.get_app_reg_list"), 0u);
}

TEST_F(PbxAppConnections, NoSystemControllerIsACommunicationError)
{
    start("three_apps.ini");
    const std::string port = std::to_string(pbx_->port(AT_SC));
    EXPECT_EQ(pbx_->stop(), 0); // nothing listens there any more
    pbx_.reset();
    setenv("QV_APP_PORT_0", port.c_str(), 1);
    Application_Connections connections(LOOPBACK, false);
    EXPECT_THROW(connections.reconnect_sc(), XRPC_Communication_Error);
}

// The system controller's list status over a connection of its own.
ESL_INT32 sc_status(WinTCPClientConnection& connection)
{
    IPC_SC::SC_Interface_Proxy sc(&connection);
    IPC_SC::t_app_status_list list;
    sc.get_app_status_list(&list);
    return static_cast<ESL_INT32>(list.status);
}

TEST_F(PbxAppConnections, ConnectionIdleLongerThanTheIdleTimeIsClosed)
{
    start("system_only.ini", {"--idle-seconds", "1"});
    WinTCPClientConnection connection(LOOPBACK, pbx_->port(AT_SC), false);
    EXPECT_EQ(sc_status(connection), 7);
    EXPECT_EQ(pbx_->command("connections AT_SC"), "connections 1");
    EXPECT_EQ(pbx_->command("wait-closed AT_SC 10000"), "closed");
    EXPECT_THROW(sc_status(connection), XRPC_Communication_Error);
}

TEST_F(PbxAppConnections, ConnectionsAboveTheCapAreClosedAsSoonAsAccepted)
{
    start("system_only.ini", {"--max-connections", "2"});
    WinTCPClientConnection first(LOOPBACK, pbx_->port(AT_SC), false);
    WinTCPClientConnection second(LOOPBACK, pbx_->port(AT_SC), false);
    EXPECT_EQ(sc_status(first), 7);
    EXPECT_EQ(sc_status(second), 7);
    WinTCPClientConnection third(LOOPBACK, pbx_->port(AT_SC), false);
    EXPECT_THROW(sc_status(third), XRPC_Communication_Error);
    EXPECT_EQ(journal_count("AT_SC full 127.0.0.1:" + std::to_string(third.socket().local_port())), 1u);
    EXPECT_EQ(pbx_->command("connections AT_SC"), "connections 2");
    EXPECT_EQ(sc_status(first), 7) << "the others are served on";
}

TEST_F(PbxAppConnections, ListenerOutlivesADescriptorShortage)
{
#if QV_SANITIZER_BUILD
    // The sanitizers probe memory through a pipe of their own and report
    // false errors once no descriptor is left; the plain build runs this.
    GTEST_SKIP() << "not under the sanitizers";
#endif
    start("system_only.ini", {"--max-files", "64", "--max-connections", "1000"});
    // A flood of connections that never call: the stand-in runs out of
    // descriptors while accepting them.
    std::vector<std::unique_ptr<TCP_Socket>> flood;
    for (int i = 0; i < 100; ++i)
    {
        flood.push_back(std::make_unique<TCP_Socket>(0, 0, false));
        flood.back()->open(LOOPBACK, pbx_->port(AT_SC), 5000);
    }
    EXPECT_TRUE(journal_has_line_starting("AT_SC accept failed 10024"));
    flood.clear();
    EXPECT_EQ(pbx_->command("wait-closed AT_SC 10000"), "closed");

    // The flood is over: the system controller answers again.
    Socket_Timeout_Guard bounded(5);
    WinTCPClientConnection connection(LOOPBACK, pbx_->port(AT_SC), false);
    EXPECT_EQ(sc_status(connection), 7);
}

TEST_F(PbxAppConnections, KilledStandInStartsAgainAtOnceOnTheSamePorts)
{
    unsigned short base = 0;
    {
        TCP_Socket probe(0, LOOPBACK, false);
        base = probe.local_port();
    }
    start("system_only.ini", {"--base-port", std::to_string(base)});
    ASSERT_EQ(pbx_->port(AT_SC), base);
    {
        // An accepted connection that the kill ends from the stand-in's side
        // leaves its port in TIME_WAIT.
        WinTCPClientConnection connection(LOOPBACK, base, false);
        EXPECT_EQ(sc_status(connection), 7);
        pbx_->kill_hard();
        EXPECT_THROW(sc_status(connection), XRPC_Communication_Error);
    }
    pbx_.reset();
    try
    {
        start("system_only.ini", {"--base-port", std::to_string(base)});
    }
    catch (const std::exception& e)
    {
        FAIL() << "no restart on the same ports: " << e.what();
    }
    WinTCPClientConnection connection(LOOPBACK, base, false);
    EXPECT_EQ(sc_status(connection), 7);
}

} // namespace

TEST_F(PbxAppConnections, UpdateServiceTakesItsSettingsFromTheControlChannel)
{
    start("three_apps.ini");
    Application_Connections connections(LOOPBACK, false);
    connections.reconnect_sc();
    UI_Update_Proxy update(connections.connection(AT_FILE_MANAGER));
    IPC_UI_Update::t_client_version version;
    const auto accepts = [&](const char* text) {
        version.version = const_cast<char*>(text);
        return update.CheckVersion(&version);
    };
    const auto read_ok = [&]() {
        IPC_UI_Update::t_path path;
        path.path = const_cast<char*>("client_setup.exe");
        IPC_UI_Update::t_read_data data;
        update.ReadFile(&data, &path);
        const bool ok = data.ok;
        IPC_UI_Update::t_read_data_Free(&data);
        return ok;
    };

    // The accepted versions are replaced, not extended.
    EXPECT_EQ(pbx_->command("update accept 2.0.22 2.0.21"), "ok");
    EXPECT_FALSE(accepts("2.0.23"));
    EXPECT_TRUE(accepts("2.0.21"));
    EXPECT_EQ(pbx_->command("update accept none"), "ok");
    EXPECT_FALSE(accepts("2.0.22"));

    EXPECT_EQ(pbx_->command("update read-fail on"), "ok");
    EXPECT_FALSE(read_ok());
    EXPECT_EQ(pbx_->command("update read-fail off"), "ok");
    EXPECT_TRUE(read_ok());
    EXPECT_EQ(journal_count("AT_FILE_MANAGER call UI_Update.ReadFile \"client_setup.exe\" -> false (injected)"), 1u);
    EXPECT_EQ(pbx_->command("update read-fail maybe"), "error unknown command update read-fail maybe");

    // A stalled ReadFile answers once released, on a fixture without a gate
    // command of its own.
    EXPECT_EQ(pbx_->command("stall UI_Update.ReadFile"), "ok");
    bool answered = false;
    std::thread reader([&] { answered = read_ok(); });
    EXPECT_TRUE(journal_has_line_starting("AT_FILE_MANAGER stall UI_Update.ReadFile"));
    EXPECT_EQ(pbx_->command("release"), "ok");
    reader.join();
    EXPECT_TRUE(answered);
}

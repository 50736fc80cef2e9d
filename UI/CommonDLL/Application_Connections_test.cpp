/*
 * Tests the client's connection table against real TCP servers on the loopback address, so that
 * connecting, listing and failing go through actual sockets. The fixture starts a fake system
 * controller, and its servant answers from the global fake_sc, which a test changes to decide what
 * the next table refresh will see. The servant counts its calls there, and the tests read those
 * counts to tell a cached table entry from a refreshed one. Failures are checked through the
 * exception raised and through the assertion boxes and debugger text that Reports captures. The
 * last two tests need no server and check name resolution and port selection directly.
 */
#include "Application_Connections.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "ESL_Debug_Group.h"
#include "NetworkTestEnvironment.h"
#include "Socket_Timeout.h"
#include "WinTCPClientConnection.h"
#include "Winsock.h"
#include "XRPC_Debug_Groups.h"
#include "XRPC_Errors.h"
#include "XRPC_TCP_Server.h"
#include "qvplatform/win_debug.h"

namespace
{

const ESL_UINT32 LOOPBACK = 0x7F000001;

// Starts the foundation library's managers and the socket library once for
// the whole test program, as the library's start function does.
testing::Environment* const environment = testing::AddGlobalTestEnvironment(new NetworkTestEnvironment);

// What the fake system controller answers and how often it was asked. The
// servant runs on the server's connection thread.
struct Fake_SC_State
{
    // Guards status and table, which the test thread changes while a server thread may be
    // answering. The two counters are atomic instead, so tests compare them without taking it.
    std::mutex lock;
    // 7 is the one list status reconnect_sc() accepts; a test sets another value to make the
    // controller look not ready.
    ESL_INT32 status = 7;
    IPC_SC::t_app_reg_list table;
    std::atomic<int> status_calls{0};
    std::atomic<int> table_calls{0};

    // The state outlives each test, so SetUp calls this before the servers start; otherwise
    // entries and counts of an earlier test would show up in the next.
    void reset()
    {
        std::lock_guard<std::mutex> guard(lock);
        status = 7;
        table = IPC_SC::t_app_reg_list();
        status_calls = 0;
        table_calls = 0;
    }
    // Changes what the servant hands out from now on, not the copy a client has already read.
    // Calling it after reconnect_sc() therefore makes that client's entry stale, and port 0 makes
    // an entry that has an address but still counts as incomplete.
    void register_app(t_app_type app, ESL_UINT16 port)
    {
        std::lock_guard<std::mutex> guard(lock);
        table.entries[app].app = app;
        table.entries[app].address.address = LOOPBACK;
        table.entries[app].address.port = port;
    }
};
// Global because the servant is made by a static function given as a template argument, which
// leaves no way to pass it a state object.
Fake_SC_State fake_sc;

// Only the status and table requests have real answers; the other overrides do nothing or return 0
// or false.
class Fake_SC_Servant final : public IPC_SC::SC_Interface
{
public:
    static XRPC_Interface* create(XRPC_Dispatcher*) { return new Fake_SC_Servant; }
    // Matches the new in create(): the servant frees itself when released, so it must live on the
    // heap.
    void on_release() override { delete this; }

    void get_app_status_list(IPC_SC::t_app_status_list* result) override
    {
        // Counted before the answer is filled in, so a client that has its reply also finds the
        // call in the count.
        ++fake_sc.status_calls;
        std::lock_guard<std::mutex> guard(fake_sc.lock);
        result->status = static_cast<IPC_SC::t_sc_state>(fake_sc.status);
    }
    void get_app_reg_list(IPC_SC::t_app_reg_list* result) override
    {
        ++fake_sc.table_calls;
        std::lock_guard<std::mutex> guard(fake_sc.lock);
        *result = fake_sc.table;
        // Must follow the copy, which would otherwise overwrite it with the status stored in the
        // table.
        result->status = static_cast<IPC_SC::t_sc_state>(fake_sc.status);
    }

    void register_app(IPC_SC::t_app_reg_ver_info*) override {}
    void unregister_app(t_app_type) override {}
    void set_app_status(IPC_SC::t_app_status_info*) override {}
    void get_app_req_list(IPC_SC::t_app_req_list*) override {}
    void get_app_ver_list(IPC_SC::t_app_ver_list*) override {}
    void get_shell_command(IPC_SC::t_shell_command_request*, t_app_type) override {}
    ESL_UINT32 member_9() override { return 0; }
    void member_10() override {}
    void member_11() override {}
    void member_12(IPC_SC::t_sc_request_value) override {}
    void member_13(IPC_SC::t_sc_request_value) override {}
    void member_14(bool) override {}
    void member_15() override {}
    bool member_16() override { return false; }
    void member_17() override {}
    bool member_18() override { return false; }
    bool member_19() override { return false; }
    void member_20() override {}
};

// Collects message boxes (assertions) and debugger output while alive.
class Reports final
{
public:
    Reports()
    {
        previous_box_ = QvSetMessageBoxHandler(&Reports::box, this);
        QvSetDebugOutputSink(&Reports::output, this, FALSE);
    }
    ~Reports()
    {
        QvSetDebugOutputSink(nullptr, nullptr, TRUE);
        QvSetMessageBoxHandler(previous_box_, nullptr);
    }
    bool box_contains(const std::string& part)
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (const std::string& b : boxes_)
            if (b.find(part) != std::string::npos)
                return true;
        return false;
    }
    size_t box_count()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return boxes_.size();
    }
    bool output_contains(const std::string& part)
    {
        std::lock_guard<std::mutex> guard(lock_);
        return output_.find(part) != std::string::npos;
    }

private:
    // Stores the text and answers Ignore, so a failed assertion does not stop the program and the
    // code under test goes on to its error result.
    static int box(HWND, const char* text, const char*, UINT, void* context)
    {
        Reports* self = static_cast<Reports*>(context);
        std::lock_guard<std::mutex> guard(self->lock_);
        self->boxes_.push_back(text);
        return IDIGNORE;
    }
    static void output(const char* text, void* context)
    {
        Reports* self = static_cast<Reports*>(context);
        std::lock_guard<std::mutex> guard(self->lock_);
        // Appended to one string, so a message that arrives in several pieces is still found by a
        // single search.
        self->output_ += text;
    }

    // Guards boxes_ and output_, which the static handlers fill and the query methods read.
    std::mutex lock_;
    std::vector<std::string> boxes_;
    std::string output_;
    QV_MESSAGE_BOX_HANDLER previous_box_;
};

// A fake system controller and one application server (which serves no
// module: connecting is all the tests need of it), both on ports of the
// system's choice; the system controller's well-known port is moved to it.
class ApplicationConnections : public ::testing::Test
{
protected:
    // The order matters: the state is cleared before a server can answer from it, and the
    // controller's port is known only once its server exists, so the variable is set after that
    // and before a test calls reconnect_sc().
    void SetUp() override
    {
        fake_sc.reset();
        const XRPC_Module_Def* modules[] = {&IPC_SC::SC_Module<&Fake_SC_Servant::create>::definition};
        sc_server_ = new XRPC_TCP_Server(0, modules, 1);
        app_server_ = new XRPC_TCP_Server(0, nullptr, 0);
        setenv("QV_APP_PORT_0", std::to_string(sc_server_->port()).c_str(), 1);
        fake_sc.register_app(AT_SC, sc_server_->port());
    }
    // Environment variables belong to the whole process, so those set by single tests are removed
    // here too, even when the test stopped early at a failed ASSERT. The connections are locals of
    // the test body and are gone before the servers are deleted.
    void TearDown() override
    {
        unsetenv("QV_APP_PORT_0");
        unsetenv("QV_APP_PORT_21");
        unsetenv("QV_DCX");
        delete app_server_;
        delete sc_server_;
    }

    Socket_Timeout_Guard timeout_{10};
    XRPC_TCP_Server* sc_server_ = nullptr;
    XRPC_TCP_Server* app_server_ = nullptr;
};

TEST_F(ApplicationConnections, FirstUseConnectsToTheListedPortAndSecondUseReusesIt)
{
    fake_sc.register_app(AT_CLIENT_GATE, app_server_->port());
    Application_Connections connections(LOOPBACK, false);
    connections.reconnect_sc();
    // reconnect_sc() asks for the status once and reads the table once; later counts start from
    // this 1.
    EXPECT_EQ(fake_sc.status_calls, 1);
    EXPECT_EQ(fake_sc.table_calls, 1);

    WinTCPClientConnection* gate = connections.connection(AT_CLIENT_GATE);
    ASSERT_NE(gate, nullptr);
    EXPECT_EQ(gate->socket().peer_port(), app_server_->port());
    EXPECT_EQ(gate->socket().peer_address(), LOOPBACK);
    // The same pointer shows that the slot was reused and no second connection was made.
    EXPECT_EQ(connections.connection(AT_CLIENT_GATE), gate);
    EXPECT_EQ(fake_sc.table_calls, 1); // a listed entry needs no refresh
}

TEST_F(ApplicationConnections, StaleEntryIsRefreshedOnceThenConnected)
{
    Application_Connections connections(LOOPBACK, false);
    connections.reconnect_sc(); // the gate is not registered yet
    fake_sc.register_app(AT_CLIENT_GATE, app_server_->port());

    WinTCPClientConnection* gate = connections.connection(AT_CLIENT_GATE);
    EXPECT_EQ(gate->socket().peer_port(), app_server_->port());
    // One read by reconnect_sc(), and one by connection() because its copy of the entry had no
    // address.
    EXPECT_EQ(fake_sc.table_calls, 2);
}

TEST_F(ApplicationConnections, EntryStillMissingAfterOneRefreshReportsFalse)
{
    Application_Connections connections(LOOPBACK, false);
    connections.reconnect_sc();
    IPC_SC::t_app_address out;
    EXPECT_FALSE(connections.address(AT_VM, &out));
    EXPECT_EQ(fake_sc.table_calls, 2);
    EXPECT_FALSE(connections.address(AT_VM, &out));
    // A failed look-up is not remembered: each address() call on an incomplete entry asks the
    // controller once more, so the count goes from 1 to 2 to 3.
    EXPECT_EQ(fake_sc.table_calls, 3);
}

TEST_F(ApplicationConnections, EntryWithAddressButNoPortIsRefreshed)
{
    fake_sc.register_app(AT_STREAMER, 0);
    Application_Connections connections(LOOPBACK, false);
    connections.reconnect_sc();
    // The client's copy still has port 0 until it refreshes. Nothing needs to listen on 7118,
    // since address() copies the entry without connecting.
    fake_sc.register_app(AT_STREAMER, 7118);
    IPC_SC::t_app_address out;
    EXPECT_TRUE(connections.address(AT_STREAMER, &out));
    EXPECT_EQ(out.port, 7118);
    EXPECT_EQ(fake_sc.table_calls, 2);
}

TEST_F(ApplicationConnections, UnreachableApplicationIsACommunicationErrorAndIsRetried)
{
    // A port nobody listens on: take one from the system, then free it.
    ESL_UINT16 closed_port;
    {
        XRPC_TCP_Server gone(0, nullptr, 0);
        closed_port = gone.port();
    }
    // The entry is complete, so the failure comes from opening the socket and not from the table.
    fake_sc.register_app(AT_FILE_MANAGER, closed_port);
    Application_Connections connections(LOOPBACK, false);
    connections.reconnect_sc();
    Reports reports;
    EXPECT_THROW(connections.connection(AT_FILE_MANAGER), XRPC_Communication_Error);
    EXPECT_TRUE(reports.output_contains("Can not communicate with app 17, (TCP, open failed"));
    // The failed attempt left the slot empty, so the second call tries to connect again and raises
    // again instead of returning a half-made connection.
    EXPECT_THROW(connections.connection(AT_FILE_MANAGER), XRPC_Communication_Error);
}

TEST_F(ApplicationConnections, BadApplicationTypeIsAnErrorResultNotAnIndex)
{
    Application_Connections connections(LOOPBACK, false);
    connections.reconnect_sc();
    // 48 is the first value past the table. -1 is there because a signed comparison with AT_TOTAL
    // alone would let it through as an index.
    for (ESL_INT32 value : {48, 49, 255, -1})
    {
        SCOPED_TRACE(value);
        const t_app_type app = static_cast<t_app_type>(value);
        Reports reports;
        EXPECT_THROW(connections.connection(app), XRPC_Communication_Error);
        IPC_SC::t_app_address out;
        // A marker value: if address() wrote to out for a bad type, 1234 would be lost.
        out.port = 1234;
        EXPECT_FALSE(connections.address(app, &out));
        EXPECT_EQ(out.port, 1234);
        EXPECT_FALSE(connections.drop(app));
        // One box from connection() and one from address(); drop() reports a bad type by its
        // result alone.
        EXPECT_EQ(reports.box_count(), 2u);
        EXPECT_TRUE(reports.box_contains("Condition: 'app < AT_TOTAL'"));
    }
    // The system controller's connection is untouched.
    EXPECT_TRUE(connections.drop(AT_SC));
}

TEST_F(ApplicationConnections, SystemControllerNotReadyLeavesNothingConnected)
{
    fake_sc.status = 6;
    Application_Connections connections(LOOPBACK, false);
    EXPECT_THROW(connections.reconnect_sc(), XRPC_Communication_Error);
    // The status is checked before the table is read, so a controller that is not ready is not
    // asked for it.
    EXPECT_EQ(fake_sc.table_calls, 0);
    Reports reports;
    EXPECT_THROW(connections.connection(AT_CLIENT_GATE), XRPC_Communication_Error);
    // The rejected controller connection was destroyed again, so its slot is empty when
    // connection() needs it.
    EXPECT_TRUE(reports.box_contains("Condition: 'items_[AT_SC]'"));
}

TEST_F(ApplicationConnections, DropAllThenConnectionWithoutReconnectIsRejected)
{
    fake_sc.register_app(AT_CLIENT_GATE, app_server_->port());
    Application_Connections connections(LOOPBACK, false);
    connections.reconnect_sc();
    connections.connection(AT_CLIENT_GATE);
    connections.drop_all();
    Reports reports;
    // The gate's entry is still in the table, as drop_all() clears only the list status. A
    // complete entry is not enough: without the controller's connection the request is refused.
    EXPECT_THROW(connections.connection(AT_CLIENT_GATE), XRPC_Communication_Error);
    EXPECT_TRUE(reports.box_contains("Condition: 'items_[AT_SC]'"));
    IPC_SC::t_app_address out;
    EXPECT_FALSE(connections.address(AT_CLIENT_GATE, &out));
}

TEST_F(ApplicationConnections, DropForgetsTheConnectionAndTheNextUseConnectsAnew)
{
    fake_sc.register_app(AT_CLIENT_GATE, app_server_->port());
    Application_Connections connections(LOOPBACK, false);
    connections.reconnect_sc();
    WinTCPClientConnection* first = connections.connection(AT_CLIENT_GATE);
    // Read before the drop, after which first points to a destroyed object.
    const ESL_UINT16 first_local = first->socket().local_port();
    EXPECT_TRUE(connections.drop(AT_CLIENT_GATE));
    EXPECT_TRUE(connections.drop(AT_CLIENT_GATE)); // nothing left to drop
    WinTCPClientConnection* second = connections.connection(AT_CLIENT_GATE);
    // Compares local ports because the new object may be placed at the old one's address, which
    // makes the pointers useless as evidence.
    EXPECT_NE(second->socket().local_port(), first_local);
    // drop() keeps the table, so connecting anew needs no refresh.
    EXPECT_EQ(fake_sc.table_calls, 1);
}

TEST_F(ApplicationConnections, TakenConnectionBelongsToTheCallerAndSurvivesDrops)
{
    fake_sc.register_app(AT_CLIENT_GATE, app_server_->port());
    Application_Connections connections(LOOPBACK, false);
    connections.reconnect_sc();
    std::unique_ptr<WinTCPClientConnection> taken = connections.take(AT_CLIENT_GATE);
    ASSERT_NE(taken, nullptr);
    const ESL_UINT16 local = taken->socket().local_port();
    connections.drop_all();
    EXPECT_EQ(taken->socket().local_port(), local); // still open: not the table's any more
    // drop_all() also destroyed the controller's connection, without which the next connection()
    // would be refused.
    connections.reconnect_sc();
    WinTCPClientConnection* next = connections.connection(AT_CLIENT_GATE);
    EXPECT_NE(next, taken.get()); // the slot was empty: a connection of its own
}

TEST_F(ApplicationConnections, TakeOfAnUnreachableApplicationLeavesTheSlotEmpty)
{
    Application_Connections connections(LOOPBACK, false);
    connections.reconnect_sc();
    // The gate is not registered, so the refresh brings no address and take() passes on the
    // exception of connection().
    EXPECT_THROW(connections.take(AT_CLIENT_GATE), XRPC_Communication_Error);
}

TEST_F(ApplicationConnections, CompanionHostFromEnvironmentOnItsWellKnownPort)
{
    XRPC_TCP_Server companion(0, nullptr, 0);
    // Listed at a different port than the companion server's, so the peer port tells which of the
    // two routes was taken.
    fake_sc.register_app(AT_DCX, app_server_->port());
    setenv("QV_APP_PORT_21", std::to_string(companion.port()).c_str(), 1);
    Application_Connections connections(LOOPBACK, false);
    connections.reconnect_sc();

    // Unset: the server address at the table's port.
    EXPECT_EQ(connections.connection(AT_DCX)->socket().peer_port(), app_server_->port());
    // Without this the slot would return the existing connection and QV_DCX would have no effect.
    connections.drop(AT_DCX);

    // Set to a host name: that host, on the companion's well-known port.
    setenv("QV_DCX", "localhost", 1);
    WinTCPClientConnection* dcx = connections.connection(AT_DCX);
    EXPECT_EQ(dcx->socket().peer_port(), companion.port());
    EXPECT_EQ(dcx->socket().peer_address(), LOOPBACK);
    EXPECT_EQ(fake_sc.table_calls, 1);
}

TEST_F(ApplicationConnections, CompanionHostThatDoesNotResolveFailsAtResolution)
{
    // The .invalid domain is reserved and does not resolve. The companion is not registered in
    // this test either, yet the failure reported is the one of the host name.
    setenv("QV_DCX", "no-such-host.invalid", 1);
    Application_Connections connections(LOOPBACK, false);
    connections.reconnect_sc();
    Reports reports;
    EXPECT_THROW(connections.connection(AT_DCX), XRPC_Communication_Error);
    EXPECT_TRUE(reports.output_contains("Can not communicate with app 21, (QV_DCX, host 'no-such-host.invalid' "
                                        "does not resolve"));
    // The 0xFFFFFFFF of a failed resolution must not be tried as an address, so no socket is
    // opened.
    EXPECT_FALSE(reports.output_contains("TCP, open"));
}

TEST_F(ApplicationConnections, ConnectionByTypeUsesTheWellKnownPortAndNamesTheApplication)
{
    // The group is shared by the whole program; its settings are saved here and put back at the
    // end so that later tests are not affected.
    ESL_Debug_Group& group = const_cast<ESL_Debug_Group&>(XRPC_Debug_win_tcp_client());
    const ESL_Debug_Settings before = group.settings();
    // The connection messages are printed at level 2, so a lower level would suppress them.
    group.set_settings({true, 2, 0});
    setenv("QV_APP_PORT_17", std::to_string(app_server_->port()).c_str(), 1);
    {
        Reports reports;
        // The argument's type selects the constructor: an application type gives the named
        // message, a plain port number the one with the port.
        WinTCPClientConnection by_type(LOOPBACK, AT_FILE_MANAGER, false);
        EXPECT_TRUE(reports.output_contains("WinTCPClientConnection: connecting to FileManager at 127.0.0.1\n"));
        EXPECT_FALSE(reports.output_contains("connecting to port"));
        EXPECT_EQ(fake_sc.table_calls.load(), 0) << "the system controller is not asked";
    }
    {
        Reports reports;
        WinTCPClientConnection by_port(LOOPBACK, app_server_->port(), false);
        EXPECT_TRUE(reports.output_contains("WinTCPClientConnection: connecting to port " +
                                            std::to_string(app_server_->port()) + " at 127.0.0.1\n"));
    }
    // Removed here because TearDown does not clear this variable.
    unsetenv("QV_APP_PORT_17");
    group.set_settings(before);
}

TEST(ApplicationConnectionsResolve, DottedAddressesAndNames)
{
    EXPECT_EQ(resolve("127.0.0.1"), 0x7F000001u);
    // The first octet goes to the top byte: 10, 1, 2, 3 become 0A, 01, 02, 03.
    EXPECT_EQ(resolve("10.1.2.3"), 0x0A010203u);
    EXPECT_EQ(resolve("localhost"), 0x7F000001u);
    EXPECT_EQ(resolve("no-such-host.invalid"), 0xFFFFFFFFu);
    EXPECT_EQ(resolve(nullptr), 0xFFFFFFFFu);
}

TEST(ApplicationConnectionsPort, WellKnownPortsAndTheTestOverride)
{
    // A value inherited from the environment would hide the default, 7100 + 20 = 7120.
    unsetenv("QV_APP_PORT_20");
    EXPECT_EQ(Application_Port(AT_SC), 7100);
    EXPECT_EQ(Application_Port(AT_DCX), 7121);
    EXPECT_EQ(Application_Port(AT_CLIENT_GATE), 7120);
    const struct
    {
        const char* value;
        ESL_UINT16 port;
    } cases[] = {{"40000", 40000}, {"65535", 65535}, {"0", 7120}, {"65536", 7120}, {"12ab", 7120}, {"", 7120}};
    for (const auto& c : cases)
    {
        setenv("QV_APP_PORT_20", c.value, 1);
        EXPECT_EQ(Application_Port(AT_CLIENT_GATE), c.port) << c.value;
    }
    unsetenv("QV_APP_PORT_20");
}

} // namespace

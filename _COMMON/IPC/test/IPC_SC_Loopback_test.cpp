// A proxy talking to the generated skeletons over a loopback TCP
// connection: the system controller's interface end to end, the call ids
// and hashes that go out, and a call with a wrong hash.

#include "IPC_SC.h"

#include "Loopback_Client.h"
#include "Socket_Timeout.h"
#include "XRPC_TCP_Server.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace
{

// The server side: answers what the tests check; one servant per connection.
class Test_SC_Servant final : public IPC_SC::SC_Interface
{
public:
    // The factory that SC_Module takes as its template argument. It has to use new, because
    // on_release ends the servant with delete.
    static XRPC_Interface* create(XRPC_Dispatcher*) { return new Test_SC_Servant; }
    // The object is gone after this call, so nothing may touch the servant once it has been
    // released.
    void on_release() override { delete this; }

    void register_app(IPC_SC::t_app_reg_ver_info*) override {}
    void unregister_app(t_app_type) override {}
    void set_app_status(IPC_SC::t_app_status_info*) override {}
    void get_app_reg_list(IPC_SC::t_app_reg_list* result) override
    {
        result->status = static_cast<IPC_SC::t_sc_state>(7);
        // Only this entry is filled. The test reads the port back from the same index, which shows
        // that the table keeps its positions on the way.
        result->entries[AT_CLIENT_GATE].app = AT_CLIENT_GATE;
        result->entries[AT_CLIENT_GATE].address.address = 0x7F000001;
        result->entries[AT_CLIENT_GATE].address.port = 7120;
    }
    void get_app_req_list(IPC_SC::t_app_req_list*) override {}
    void get_app_ver_list(IPC_SC::t_app_ver_list* result) override
    {
        // The text gets a heap block of its own, the form in which t_app_ver_list_Free releases
        // it. The other entries keep null texts, which the test relies on.
        result->versions[AT_QVOR].text_1 = XRPC_StrDup("2.0.23");
    }
    void get_app_status_list(IPC_SC::t_app_status_list* result) override
    {
        result->status = static_cast<IPC_SC::t_sc_state>(7);
    }
    void get_shell_command(IPC_SC::t_shell_command_request* result, t_app_type argument) override
    {
        // The answer depends on the argument, so the text "for DCX" proves that the argument
        // reached the servant.
        result->command = XRPC_StrDup(argument == AT_DCX ? "for DCX" : "other");
    }
    ESL_UINT32 member_9() override { return 0xDEADBEEF; }
    void member_10() override {}
    void member_11() override {}
    void member_12(IPC_SC::t_sc_request_value) override {}
    void member_13(IPC_SC::t_sc_request_value) override {}
    void member_14(bool) override {}
    void member_15() override {}
    bool member_16() override { return true; }
    void member_17() override {}
    // False here and true in member_16, so a proxy that returned a constant would fail one of the
    // two checks.
    bool member_18() override { return false; }
    bool member_19() override { return true; }
    void member_20() override {}
};

// Forwards to the real connection and records what each call sent.
class Recording_Connection final : public XRPC_Connection
{
public:
    explicit Recording_Connection(XRPC_Connection* target) : target_(target) {}
    // Does nothing, because the recorder lives on the test's stack and does not own the connection
    // behind it.
    void on_release() override {}
    int call(ESL_UINT32 id, ESL_UINT32 hash, void* result, xdrproc result_routine, void* args,
             xdrproc args_routine, ESL_UINT32 flags) override
    {
        // The call is noted before it is forwarded, so it stays in the list even if the real
        // connection throws.
        calls.push_back({id, hash, flags});
        return target_->call(id, hash, result, result_routine, args, args_routine, flags);
    }

    struct Call
    {
        ESL_UINT32 id, hash, flags;
    };
    std::vector<Call> calls;

private:
    // Borrowed from the fixture, which deletes it in TearDown, after the test body and its
    // recorder have ended.
    XRPC_Connection* target_;
};

class IpcScLoopback : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const XRPC_Module_Def* modules[] = {
            &IPC_SC::SC_Module<&Test_SC_Servant::create>::definition};
        // Port 0 lets the system choose a free port, so parallel runs do not collide. The client
        // has to ask the server for the number, which fixes the order of these two lines.
        server_ = new XRPC_TCP_Server(0, modules, 1);
        connection_ = new Loopback_Client(server_->port());
    }
    void TearDown() override
    {
        // The client goes first, so the connection is closed before its server is torn down.
        delete connection_;
        delete server_;
    }

    // As a member it exists before SetUp and until after TearDown, so it also covers connecting
    // and closing.
    Socket_Timeout_Guard timeout_{10};
    XRPC_TCP_Server* server_ = nullptr;
    Loopback_Client* connection_ = nullptr;
};

TEST_F(IpcScLoopback, ProxyReachesTheServantWithTheCatalogueIdsAndHash)
{
    // The inner block ends the proxy before the list is compared, so anything it sent while ending
    // would be counted as well.
    Recording_Connection recorder(connection_);
    {
        IPC_SC::SC_Interface_Proxy proxy(&recorder);

        IPC_SC::t_app_status_list status;
        proxy.get_app_status_list(&status);
        EXPECT_EQ(static_cast<int>(status.status), 7);

        IPC_SC::t_app_reg_list table;
        proxy.get_app_reg_list(&table);
        EXPECT_EQ(table.entries[AT_CLIENT_GATE].address.port, 7120);

        proxy.unregister_app(AT_QVOR); // one-way: returns once sent
        // This call waits for its answer, so it also shows that requests and replies are still in
        // step after the one-way call.
        EXPECT_EQ(proxy.member_9(), 0xDEADBEEFu);

        IPC_SC::t_shell_command_request command;
        proxy.get_shell_command(&command, AT_DCX);
        EXPECT_STREQ(command.command, "for DCX");
        // Decoding allocated the text, and the caller has to free it.
        IPC_SC::t_shell_command_request_Free(&command);

        IPC_SC::t_app_ver_list versions;
        proxy.get_app_ver_list(&versions);
        EXPECT_STREQ(versions.versions[AT_QVOR].text_1, "2.0.23");
        EXPECT_STREQ(versions.versions[AT_SC].text_1, ""); // null strings arrive as empty ones
        IPC_SC::t_app_ver_list_Free(&versions);

        proxy.member_14(true);
        proxy.member_15(); // one-way without argument
        EXPECT_TRUE(proxy.member_16());
        EXPECT_FALSE(proxy.member_18());
    }
    // The pairs are id and flags, in call order. The low byte of an id is the member's number:
    // get_app_status_list is 7 and sends 0x00030007. The one-way members 2 and 15 add 0x100 and
    // carry flags 1, giving 0x00030102 and 0x0003010F. The hash belongs to the interface and is
    // the same for each call.
    const std::vector<std::pair<ESL_UINT32, ESL_UINT32>> expected = {
        {0x00030007u, 0u}, {0x00030004u, 0u}, {0x00030102u, 1u}, {0x00030009u, 0u},
        {0x00030008u, 0u}, {0x00030006u, 0u}, {0x0003000Eu, 0u}, {0x0003010Fu, 1u},
        {0x00030010u, 0u}, {0x00030012u, 0u}};
    // Has to stop the test on a mismatch, because the loop indexes both lists with the same i.
    ASSERT_EQ(recorder.calls.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(recorder.calls[i].id, expected[i].first) << i;
        EXPECT_EQ(recorder.calls[i].flags, expected[i].second) << i;
        EXPECT_EQ(recorder.calls[i].hash, 0x39CFF7C7u) << i;
    }
}

TEST_F(IpcScLoopback, WrongHashIsAnsweredWithInvalidHash)
{
    IPC_SC::t_app_status_list status;
    try
    {
        // A proxy fills in the right hash itself, so the test calls the connection directly. The
        // id is valid, and a call without argument passes null with XDR_void.
        connection_->call(0x00030007u, 0x12345678u, &status,
                          &XDR_Proc<IPC_SC::t_app_status_list, IPC_SC::XDR_t_app_status_list>,
                          nullptr, &XDR_void, 0);
        FAIL() << "the call succeeded";
    }
    catch (const XRPC_Error& e)
    {
        EXPECT_STREQ(e.what(), "XRPC reply error: Invalid hash");
    }
    // The connection goes on.
    IPC_SC::SC_Interface_Proxy proxy(connection_);
    EXPECT_TRUE(proxy.member_19());
}

TEST(IpcCatalogue, UpdateInterfaceIdsAndModuleDefinition)
{
    EXPECT_EQ(UI_Update::hash, 0x8153B118u);
    // With no factory given, the definition still has its ids, hashes and skeletons; just factory_
    // is null.
    const XRPC_Module_Def& def = UI_Update_Module<>::definition;
    EXPECT_EQ(def.magic_, 0x445156u);
    EXPECT_EQ(def.id_, 0xFAu);
    EXPECT_EQ(def.interface_count_, 2u);
    EXPECT_EQ(def.interfaces_[0].member_count_, 0u);
    EXPECT_EQ(def.interfaces_[1].member_count_, 3u);
    EXPECT_EQ(def.interfaces_[1].hash_, 0x8153B118u);
    EXPECT_EQ(def.interfaces_[1].factory_, nullptr);
    // The count of 3 includes slot 0, which has no skeleton. A member's number in a call id is
    // therefore also its index in this table.
    EXPECT_EQ(def.interfaces_[1].members_[0].skeleton, nullptr);
    EXPECT_EQ(def.interfaces_[1].members_[2].skeleton, &UI_Update_Skeleton_ReadFile);
    const XRPC_Module_Def& sc = IPC_SC::SC_Module<>::definition;
    EXPECT_EQ(sc.interface_count_, 4u);
    EXPECT_EQ(sc.interfaces_[3].member_count_, 21u);
    // Members 2 and 15 are the one-way calls unregister_app and member_15. Member 4,
    // get_app_reg_list, waits for its answer and has no flag.
    EXPECT_EQ(sc.interfaces_[3].members_[2].flags, 1u);
    EXPECT_EQ(sc.interfaces_[3].members_[15].flags, 1u);
    EXPECT_EQ(sc.interfaces_[3].members_[4].flags, 0u);
}

} // namespace

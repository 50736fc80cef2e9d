// The stand-in companion, driven the way the client library and a test
// drive it: DCX_Interface calls on its port, journaled; the control
// channel's calls of DCX2UI members on a client's server, here a fake one.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "IPC_DCX.h"
#include "NetworkTestEnvironment.h"
#include "Socket_Timeout.h"
#include "Stand_In_Companion.h"
#include "WinTCPClientConnection.h"
#include "Winsock.h"
#include "XRPC_Memory.h"
#include "XRPC_TCP_Server.h"

namespace
{

const ESL_UINT32 LOOPBACK = 0x7F000001;

// Registered while statics are initialised, so it is in place before the tests run. googletest
// owns the object and deletes it; the variable only gives the call a place to happen.
testing::Environment* const environment = testing::AddGlobalTestEnvironment(new NetworkTestEnvironment);

// A client's companion server: answers each member with what it got.
class Echo_Client final : public DCX2UI
{
public:
    // The object must come from new, because on_release ends its life with delete this.
    static XRPC_Interface* create(XRPC_Dispatcher*) { return new Echo_Client; }
    void on_release() override { delete this; }
    ESL_INT32 Request1(IPC_DCX2UI::cparm* a) override { return a->code; }
    ESL_INT32 Request2(IPC_DCX2UI::cparm* a) override { return a->code + 1; }
    char* Request3(IPC_DCX2UI::cparm* a) override
    {
        // The joined string is a temporary that dies with this statement, so a copy is returned.
        // The texts must not be null; a call that leaves some out still gets here with empty ones,
        // as "a||" in the cases below shows.
        return XRPC_StrDup((std::string(a->text_1) + "|" + a->text_2 + "|" + a->text_3).c_str());
    }
    bool Request4(IPC_DCX2UI::cparm*) override { return true; }
    bool Request5(IPC_DCX2UI::cparm*) override { return false; }
    bool Request6(IPC_DCX2UI::cparm*) override { return true; }
    char* Request7(IPC_DCX2UI::cparm* a) override { return XRPC_StrDup(a->text_1); }
    char* Request8(IPC_DCX2UI::cparm*) override { return nullptr; }
    bool Request9() override { return false; }
};

class CompanionPeer : public testing::Test
{
protected:
    void SetUp() override
    {
        // The test's own name is part of the path, so the two tests of this fixture never share a
        // journal.
        journal_ = (std::filesystem::path(testing::TempDir()) /
                    (std::string("companion_peer_") +
                     testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt"))
                       .string();
        std::filesystem::remove(journal_);
        // The companion comes first because the connection needs its port, and the proxy last
        // because it is built on the connection.
        companion_.reset(
            new Stand_In_Companion({QV_COMPANION_PROGRAM, journal_}, {"--stat", "up"}));
        Socket_Timeout::set(20000);
        connection_.reset(new WinTCPClientConnection(LOOPBACK, companion_->port(), false));
        proxy_.reset(new IPC_DCX::DCX_Interface_Proxy(connection_.get()));
    }
    void TearDown() override
    {
        // Taken down in reverse: the proxy holds a bare pointer to the connection, so it must go
        // before the connection does.
        proxy_.reset();
        connection_.reset();
        companion_.reset();
    }

    std::string journal_;
    std::unique_ptr<Stand_In_Companion> companion_;
    std::unique_ptr<WinTCPClientConnection> connection_;
    std::unique_ptr<IPC_DCX::DCX_Interface_Proxy> proxy_;
};

TEST_F(CompanionPeer, ServesItsMembersAndJournalsThem)
{
    IPC_DCX::t_DCX_stat stat{};
    // The text is the "up" given on the companion's command line in SetUp. The call fills the
    // record, and the Free function releases it once the text has been compared.
    proxy_->GetStat(&stat);
    EXPECT_STREQ(stat.text, "up");
    IPC_DCX::t_DCX_stat_Free(&stat);

    // The command goes over the control channel, not the proxy's connection. Its "ok" is awaited
    // first, so GetValue cannot overtake the new value.
    EXPECT_EQ(companion_->command("value 42"), "ok");
    EXPECT_EQ(proxy_->GetValue(), 42u);

    IPC_DCX::t_lrec record{};
    record.b_1 = 1;
    record.b_2 = 2;
    record.w = 3;
    record.n = 4;
    record.text = const_cast<char*>("hello");
    proxy_->SendRec(&record);

    // The fields get differing values so that a mix-up would show in the journal. text_1 stays
    // null from the zero initialisation and is expected there as an empty quoted text.
    IPC_DCX::t_lreg registration{};
    registration.app_type = 36;
    registration.ip = LOOPBACK;
    registration.port = 4321;
    registration.process_id = 99;
    registration.param = -2;
    registration.flag = true;
    registration.kind = static_cast<IPC_DCX::t_lreg_kind>(2);
    registration.text_2 = const_cast<char*>("alice");
    proxy_->Register(&registration);
    // The one-way SendRec came before, on the same connection.
    EXPECT_EQ(companion_->command("registrations"), "registrations 1");

    const std::vector<std::string> lines = companion_->journal();
    // An assertion that stops the test, since the indexes below would run past the end of a
    // shorter journal. The two control commands add no lines of their own.
    ASSERT_EQ(lines.size(), 5u);
    // rfind with position 0 tests for a prefix; the client's own port follows and differs from run
    // to run.
    EXPECT_EQ(lines[0].rfind("accept 127.0.0.1:", 0), 0u);
    EXPECT_EQ(lines[1], "GetStat -> up");
    EXPECT_EQ(lines[2], "GetValue -> 42");
    EXPECT_EQ(lines[3], "SendRec b_1 1 b_2 2 w 3 n 4 text \"hello\"");
    EXPECT_EQ(lines[4],
              "register app_type 36 ip 127.0.0.1 port 4321 process_id 99 param -2 flag 1 kind 2 "
              "text_1 \"\" text_2 \"alice\"");
}

TEST_F(CompanionPeer, CallsTheRegisteredClientsMembers)
{
    // Nothing has registered yet, so the companion has no address to connect to and must say so.
    EXPECT_EQ(companion_->command("connect"), "error no registration");
    const XRPC_Module_Def* modules[] = {&DCX2UI_Module<&Echo_Client::create>::definition};
    // The server must outlive the calls below, which run its members; the port it listens on is
    // read back for the registration.
    XRPC_TCP_Server client(0, modules, 1);
    IPC_DCX::t_lreg registration{};
    registration.ip = LOOPBACK;
    registration.port = client.port();
    proxy_->Register(&registration);

    EXPECT_EQ(companion_->command("connect"), "connected " + std::to_string(client.port()));
    // Each line names a member, a code and up to three texts, and the reply shows what Echo_Client
    // returned: member 2 adds one, so 6 gives 7. A bare "-" stands for an empty text, and the null
    // from member 8 reads the same as an empty result. Member 9 takes no arguments and needs no
    // code.
    const struct
    {
        const char* line;
        const char* reply;
    } cases[] = {
        {"call 1 -5", "result -5"},
        {"call 2 6", "result 7"},
        {"call 3 0 a b c", "result a|b|c"},
        {"call 3 0 a", "result a||"},
        // Quoted texts hold blanks and quotes; a quoted "-" is no empty text.
        {"call 3 0 \"a b\" \"say \\\"hi\\\" \\\\\" \"-\"", "result a b|say \"hi\" \\|-"},
        {"call 3 0 \"\" x", "result |x|"},
        {"call 4 0", "result true"},
        {"call 5 0", "result false"},
        {"call 6 0", "result true"},
        {"call 7 0 - x", "result "},
        {"call 8 0", "result "},
        {"call 9", "result false"},
        {"call 10 0", "error call wants <member 1-9> <code> [text_1 [text_2 [text_3]]]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(companion_->command(c.line), c.reply) << c.line;

    EXPECT_EQ(companion_->command("disconnect"), "ok");
    EXPECT_EQ(companion_->command("call 9"), "error not connected");
}

} // namespace

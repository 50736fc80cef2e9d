// The stand-in PBX's client gate, driven the way the client library drives
// it: log-on on the main connection, the cookie connection turned into the
// notification channel, notifications pushed from the control channel,
// the gate dropped, a reply stalled.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ESL_Exception.h"
#include "IPC_Client2UI.h"
#include "IPC_ClientGate.h"
#include "IPC_URMNotify.h"
#include "NetworkTestEnvironment.h"
#include "Pbx_Xdr.h"
#include "Socket_Timeout.h"
#include "Stand_In_Pbx.h"
#include "TCP_Socket.h"
#include "WinTCPClientConnection.h"
#include "Winsock.h"
#include "XRPC_TCP_Server.h"

namespace
{

const ESL_UINT32 LOOPBACK = 0x7F000001;

testing::Environment* const environment = testing::AddGlobalTestEnvironment(new NetworkTestEnvironment);

// What the notification servants received: "<member> <hex of the record>".
class Received
{
public:
    void add(const std::string& line)
    {
        std::lock_guard<std::mutex> guard(lock_);
        lines_.push_back(line);
        arrived_.notify_all();
    }
    // The n-th line, waiting at most 10 s for it; empty when none came.
    std::string wait(size_t n)
    {
        std::unique_lock<std::mutex> guard(lock_);
        arrived_.wait_for(guard, std::chrono::seconds(10), [&] { return lines_.size() > n; });
        return lines_.size() > n ? lines_[n] : std::string();
    }

private:
    std::mutex lock_;
    std::condition_variable arrived_;
    std::vector<std::string> lines_;
};
Received received;

#define RECORD(Member, T)                                                                                      \
    void Member(::T* a) override { received.add(#Member " " + Pbx_Xdr_Hex<::T, &::XDR_##T>(*a)); }
#define NS_RECORD(Member, NS, T)                                                                               \
    void Member(NS::T* a) override { received.add(#Member " " + Pbx_Xdr_Hex<NS::T, &NS::XDR_##T>(*a)); }

class Client2UI_Receiver final : public Client2UI
{
public:
    static XRPC_Interface* create(XRPC_Dispatcher*) { return new Client2UI_Receiver; }
    void on_release() override { delete this; }
    void Test() override { received.add("Test"); }
    void TestInt(ESL_INT32 a) override { received.add("TestInt " + std::to_string(a)); }
    RECORD(Command, CLNT_Command)
    NS_RECORD(CmdResponse, IPC_Client2UI, CLNT_CmdResponse)
    NS_RECORD(UINotification, IPC_Client2UI, CLNT_UI_Notification)
    void EntityDeleted(ClientEntityKind a) override { received.add("EntityDeleted " + std::to_string(a)); }
    NS_RECORD(ParkNotification, IPC_Client2UI, CLNT_UI_Park_Notification)
    NS_RECORD(ACDGroupNotification, IPC_Client2UI, CLNT_UI_ACDGroup_Notification)
    RECORD(EmergencyNotify, TURM_EmergencyNotifyInfoBody)
    RECORD(AddressBookUpdate, AddressBookUpdate)
    RECORD(AddressBookListUpdate, AddressBookListUpdate)
    RECORD(VMInitResponse, Vmclient_init_resp)
    RECORD(PresenceUpdate, t_presence_update_info_list)
    RECORD(BuddyObserverUpdate, BuddyObserverUpdate)
    RECORD(ClientNotify, TClient_NotifyInfo)
    RECORD(SpeedDialUpdate, SpeedDialUpdate)
    RECORD(QVGroupsUpdate, t_QVGroups_list)
    RECORD(UserProfileUpdate, UserProfileUpdate)
    void ForcedLogout() override { received.add("ForcedLogout"); }
};

class IMS_Receiver final : public IMS_Node
{
public:
    static XRPC_Interface* create(XRPC_Dispatcher*) { return new IMS_Receiver; }
    void on_release() override { delete this; }
    NS_RECORD(DeliverMsg, IPC_IMS_Node, ims_msg_wrapper)
    NS_RECORD(SendAck, IPC_IMS_Node, ims_msg_ack)
    NS_RECORD(ReqAccepted, IPC_IMS_Node, ims_req_accepted)
};

class PbxClientGate : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* tmp = getenv("QV_TEST_TMP");
        const std::filesystem::path dir = tmp ? tmp : std::filesystem::temp_directory_path().string();
        std::filesystem::create_directories(dir);
        journal_ = (dir / (std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + ".journal"))
                       .string();
        std::filesystem::remove(journal_);
        pbx_ = std::make_unique<Stand_In_Pbx>(Stand_In_Pbx::Options{QV_PBX_PROGRAM, fixture(dir), journal_});
        main_ = std::make_unique<WinTCPClientConnection>(LOOPBACK, pbx_->port(AT_CLIENT_GATE), false);
        gate_ = std::make_unique<ClientGate_Proxy>(main_.get());
    }
    // The fixture file the stand-in serves.
    virtual std::string fixture(const std::filesystem::path&) { return std::string(QV_PBX_FIXTURES) + "/gate.ini"; }

    void TearDown() override
    {
        gate_.reset();
        main_.reset();
        channel_.reset();
        EXPECT_EQ(pbx_->stop(), 0) << "the stand-in PBX did not end cleanly";
        // The journal never holds a password in the clear.
        for (const std::string& line : pbx_->journal())
        {
            EXPECT_EQ(line.find("wonderland"), std::string::npos) << line;
            EXPECT_EQ(line.find("looking-glass"), std::string::npos) << line;
        }
    }

    t_login_info login_info(const char* name, const char* password)
    {
        t_login_info info;
        snprintf(info.Login, sizeof(info.Login), "%s", name);
        snprintf(info.Password, sizeof(info.Password), "%s", password);
        info.InstanceId.Data[0] = 0x42;
        info.server_addr.ip = LOOPBACK;
        return info;
    }

    // What the library does after an accepted log-on: the cookie on a
    // second connection, that connection served as the notification
    // channel, the cookie attached on the main one.
    bool attach_channel()
    {
        WinTCPClientConnection second(LOOPBACK, pbx_->port(AT_CLIENT_GATE), false);
        ClientGate_Cookie_Proxy cookie_proxy(&second);
        t_tcp_cookie cookie;
        cookie_proxy.GetCookie(&cookie);
        EXPECT_EQ(cookie.peer_port_, second.socket().local_port());
        EXPECT_EQ(cookie.local_port_, pbx_->port(AT_CLIENT_GATE));
        TCP_Socket* socket = new TCP_Socket(second.socket().release());
        channel_ = std::make_unique<XRPC_TCP_Connection>(socket, &Client2UI_Module<&Client2UI_Receiver::create>::definition,
                                                         &IMS_Node_Module<&IMS_Receiver::create>::definition,
                                                         &CDR2Qvor_Client_Module<>::definition, nullptr);
        return gate_->AttachNotifyChannel(&cookie);
    }

    // Lines equal to line, or beginning with it.
    size_t journal_count(const std::string& line, bool prefix = false) const
    {
        const std::vector<std::string> lines = pbx_->journal();
        return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
            return prefix ? l.rfind(line, 0) == 0 : l == line;
        }));
    }

    Socket_Timeout_Guard timeout_{10};
    std::string journal_;
    std::unique_ptr<Stand_In_Pbx> pbx_;
    std::unique_ptr<WinTCPClientConnection> main_;
    std::unique_ptr<ClientGate_Proxy> gate_;
    std::unique_ptr<XRPC_TCP_Connection> channel_;
};

TEST_F(PbxClientGate, LogOnIsCheckedAndJournaledWithoutThePassword)
{
    gate_->Ping();
    t_login_info info = login_info("alice", "wonderland");
    t_login_result result;
    gate_->login(&result, &info);
    EXPECT_EQ(result.LoginResult, Login_Ok);
    EXPECT_EQ(result.UrmId.boxID, 1u);
    EXPECT_EQ(result.UrmId.dbID, 101);
    EXPECT_EQ(result.ClientId.idx, 1u);

    const std::string expected = "AT_CLIENT_GATE call ClientGate.login " +
                                 Pbx_Print_Record<t_login_info, &print_t_login_info>(info) + " xdr " +
                                 Pbx_Login_Xdr_Text(info) + " -> Login_Ok";
    EXPECT_EQ(journal_count("AT_CLIENT_GATE call ClientGate.Ping"), 1u);
    EXPECT_EQ(journal_count(expected), 1u) << expected;
    EXPECT_NE(expected.find("Password=\"********\""), std::string::npos);

    info = login_info("alice", "looking-glass");
    gate_->login(&result, &info);
    EXPECT_EQ(result.LoginResult, Login_InvalidUserPassword);
    info = login_info("mallory", "wonderland");
    gate_->login(&result, &info);
    EXPECT_EQ(result.LoginResult, Login_InvalidUserPassword);
}

TEST_F(PbxClientGate, ControlChannelForcesEveryLogOnResult)
{
    t_login_info info = login_info("bob", "builder");
    for (int r = Login_ForceChangePassword; r <= Login_NonHomeQVNode; ++r)
    {
        ASSERT_EQ(pbx_->command("login-result " + std::string(__E2S_Login_Result(static_cast<Login_Result>(r)))),
                  "ok");
        t_login_result result;
        gate_->login(&result, &info);
        EXPECT_EQ(result.LoginResult, r);
    }
    EXPECT_EQ(pbx_->command("login-result 6"), "ok");
    t_login_result result;
    gate_->login(&result, &info);
    EXPECT_EQ(result.LoginResult, Login_UserAlreadyLoggedIn);
    EXPECT_EQ(pbx_->command("login-result check"), "ok");
    gate_->login(&result, &info);
    EXPECT_EQ(result.LoginResult, Login_Ok);
    EXPECT_EQ(pbx_->command("login-result Login_Nonsense"), "error unknown Login_Result Login_Nonsense");
}

TEST_F(PbxClientGate, ControlChannelChoosesHowACallbackIsTaken)
{
    DB_ID group;
    group.boxID = 1;
    group.dbID = 101;
    t_om_base_record record;
    gate_->TakeAgentCallback(&record, &group);
    EXPECT_NE(record.phone2call[0], '\0');
    EXPECT_EQ(record.operator_id.dbID, 101);

    EXPECT_EQ(pbx_->command("callback-take empty"), "ok");
    t_om_base_record empty;
    gate_->TakeAgentCallback(&empty, &group);
    EXPECT_EQ(empty.phone2call[0], '\0');
    EXPECT_NE(empty.record_id.id, record.record_id.id);

    EXPECT_EQ(pbx_->command("callback-take sometimes"), "error unknown callback-take sometimes");
    EXPECT_EQ(pbx_->command("callback-take fail"), "ok");
    t_om_base_record failed;
    EXPECT_ANY_THROW(gate_->TakeAgentCallback(&failed, &group));
    EXPECT_EQ(journal_count("AT_CLIENT_GATE call ClientGate.TakeAgentCallback {boxID=1 dbID=101} -> no answer (injected)"),
              1u);
}

TEST_F(PbxClientGate, PushedNotificationsArriveOnTheAttachedChannel)
{
    EXPECT_EQ(pbx_->command("push Client2UI ForcedLogout"), "error no notification channel");
    t_login_info info = login_info("alice", "wonderland");
    t_login_result result;
    gate_->login(&result, &info);
    ASSERT_TRUE(attach_channel());
    EXPECT_EQ(pbx_->command("connections AT_CLIENT_GATE"), "connections 2");

    t_QVGroups_list groups;
    groups.my_id = 3;
    t_QVGroups_item item;
    item.id = 7;
    item.name = const_cast<char*>("Night shift");
    groups.items.count = 1;
    groups.items.items = &item;
    const std::string hex = Pbx_Xdr_Hex<t_QVGroups_list, &XDR_t_QVGroups_list>(groups);
    EXPECT_EQ(pbx_->command("push Client2UI QVGroupsUpdate " + hex), "ok");
    EXPECT_EQ(received.wait(0), "QVGroupsUpdate " + hex);
    EXPECT_EQ(journal_count("AT_CLIENT_GATE push Client2UI.QVGroupsUpdate " +
                            Pbx_Print_Record<t_QVGroups_list, &print_t_QVGroups_list>(groups)),
              1u);

    EXPECT_EQ(pbx_->command("push Client2UI EntityDeleted 00000002"), "ok");
    EXPECT_EQ(received.wait(1), "EntityDeleted 2");
    EXPECT_EQ(pbx_->command("push Client2UI ForcedLogout"), "ok");
    EXPECT_EQ(received.wait(2), "ForcedLogout");

    // Refused before anything is sent.
    EXPECT_EQ(pbx_->command("push Client2UI QVGroupsUpdate 0000"),
              "error argument does not decode: no_more_data");
    EXPECT_EQ(pbx_->command("push Client2UI Nothing"), "error no notification Client2UI.Nothing");
    EXPECT_EQ(pbx_->command("push Client2UI ForcedLogout 00"), "error the member takes no argument");
    EXPECT_EQ(pbx_->command("push Client2UI QVGroupsUpdate xyz"), "error the argument is neither hex nor @record");
    EXPECT_EQ(pbx_->command("push Client2UI TestInt 00000005"), "ok");
    EXPECT_EQ(received.wait(3), "TestInt 5");
}

TEST_F(PbxClientGate, AClientReadyForNotificationsHearsItsUsersDevicesAssigned)
{
    t_login_info info = login_info("alice", "wonderland");
    t_login_result result;
    gate_->login(&result, &info);
    ASSERT_TRUE(attach_channel());
    // Nothing before the client says it is ready.
    EXPECT_EQ(pbx_->command("push Client2UI TestInt 00000001"), "ok");
    EXPECT_EQ(received.wait(0), "TestInt 1");

    gate_->ReadyForClientNotification();
    IPC_Client2UI::CLNT_UI_Notification expected{};
    expected.kind = static_cast<ClientEntityKind>(1);
    expected.Body._Class = NTC_ChangeAssign;
    expected.Body.ChangeAssign().Type = NT_AddNewAssignedDevice;
    TAssignedDeviceInfo& device = expected.Body.ChangeAssign().AddNew();
    device.DeviceNumb.boxID = 1;
    device.DeviceNumb.dbID = 301;
    device.Event = DLC_OnAssign;
    device.IsActive = true;
    snprintf(device.DeviceName, sizeof(device.DeviceName), "%s", "DESK-201");
    const std::string hex =
        Pbx_Xdr_Hex<IPC_Client2UI::CLNT_UI_Notification, &IPC_Client2UI::XDR_CLNT_UI_Notification>(expected);
    EXPECT_EQ(received.wait(1), "UINotification " + hex);
    // Her one phone, once: the next notification is the next push.
    EXPECT_EQ(pbx_->command("push Client2UI TestInt 00000002"), "ok");
    EXPECT_EQ(received.wait(2), "TestInt 2");
    EXPECT_EQ(journal_count("AT_CLIENT_GATE push Client2UI.UINotification to alice", true), 1u);
}

TEST_F(PbxClientGate, AttachWithAnUnknownCookieIsRefused)
{
    t_tcp_cookie cookie;
    cookie.peer_port_ = 1;
    EXPECT_FALSE(gate_->AttachNotifyChannel(&cookie));
}

TEST_F(PbxClientGate, DroppingTheGateClosesConnectionAndChannel)
{
    t_login_info info = login_info("alice", "wonderland");
    t_login_result result;
    gate_->login(&result, &info);
    ASSERT_TRUE(attach_channel());
    EXPECT_EQ(pbx_->command("drop AT_CLIENT_GATE"), "dropped 2");
    EXPECT_THROW(gate_->Ping(), ESL_Exception);
    // The channel's server sees the close and ends.
    for (int i = 0; i < 500 && !channel_->finished(); ++i)
        usleep(10000);
    EXPECT_TRUE(channel_->finished());
    EXPECT_EQ(journal_count("AT_CLIENT_GATE close"), 1u);
    EXPECT_EQ(journal_count("AT_CLIENT_GATE channel close"), 1u);
}


TEST_F(PbxClientGate, ADownGateClosesEveryNewConnectionUntilItIsUpAgain)
{
    gate_->Ping();
    EXPECT_EQ(pbx_->command("down AT_CLIENT_GATE"), "down 1");
    EXPECT_THROW(gate_->Ping(), ESL_Exception);
    {
        // The port still takes the connection, then closes it at once.
        WinTCPClientConnection refused(LOOPBACK, pbx_->port(AT_CLIENT_GATE), false);
        ClientGate_Proxy gate(&refused);
        EXPECT_THROW(gate.Ping(), ESL_Exception);
    }
    EXPECT_EQ(journal_count("AT_CLIENT_GATE refuse 127.0.0.1:", true), 1u);
    EXPECT_EQ(pbx_->command("up AT_CLIENT_GATE"), "ok");
    WinTCPClientConnection again(LOOPBACK, pbx_->port(AT_CLIENT_GATE), false);
    ClientGate_Proxy gate(&again);
    EXPECT_NO_THROW(gate.Ping());
    EXPECT_EQ(pbx_->command("down 99"), "error no listener for 99");
}
TEST_F(PbxClientGate, StalledReplyEndsInTheCallersTimeOut)
{
    EXPECT_EQ(pbx_->command("stall ClientGate.GetServerTimeInfo"), "ok");
    {
        Socket_Timeout_Guard short_timeout(1);
        t_client_time time;
        EXPECT_THROW(gate_->GetServerTimeInfo(&time), ESL_Exception);
    }
    EXPECT_EQ(journal_count("AT_CLIENT_GATE stall ClientGate.GetServerTimeInfo"), 1u);
    EXPECT_EQ(pbx_->command("release"), "ok");
    // Other members were never held, on a new connection.
    WinTCPClientConnection again(LOOPBACK, pbx_->port(AT_CLIENT_GATE), false);
    ClientGate_Proxy gate(&again);
    t_client_time time;
    gate.GetServerTimeInfo(&time);
    EXPECT_GT(time.seconds, 1600000000);
}

TEST_F(PbxClientGate, MembersAnswerFromTheFixture)
{
    t_login_info info = login_info("alice", "wonderland");
    t_login_result result;
    gate_->login(&result, &info);

    t_user_contact_list contacts;
    gate_->GetContactList(&contacts);
    ASSERT_TRUE(contacts.succeeded);
    ASSERT_EQ(contacts.len, 1);
    EXPECT_STREQ(contacts.list[0].Display, "DESK-201");

    t_QVGroups_list groups;
    gate_->GetQVGroupsList(&groups);
    EXPECT_EQ(groups.my_id, 1);
    ASSERT_EQ(groups.items.count, 1u);
    EXPECT_STREQ(groups.items.items[0].name, "Sales");
    t_QVGroups_list_Free(&groups);

    DB_ID id;
    gate_->UserAddressResolution(&id, "202");
    EXPECT_EQ(id.dbID, 102);
    gate_->UserAddressResolution(&id, "");
    EXPECT_EQ(journal_count("AT_CLIENT_GATE call ClientGate.UserAddressResolution \"\" -> {boxID=0 dbID=-1}"), 1u);

    ClientGate_Blocks_Proxy blocks(main_.get());
    IPC_Client::address_book_block book;
    blocks.GetAddressBookBlock(&book, 0);
    ASSERT_EQ(book.entries.count, 2u);
    EXPECT_STREQ(book.entries.items[1].Info_.Last_Name, "Baker");
    IPC_Client::address_book_block_Free(&book);
    // The argument is the number of elements received so far.
    blocks.GetAddressBookBlock(&book, 1);
    ASSERT_EQ(book.entries.count, 1u);
    EXPECT_STREQ(book.entries.items[0].Info_.Last_Name, "Baker");
    IPC_Client::address_book_block_Free(&book);
    blocks.GetAddressBookBlock(&book, 2);
    EXPECT_EQ(book.entries.count, 0u);

    t_dial_info dial;
    snprintf(dial.AddrTo, sizeof(dial.AddrTo), "202");
    const ESL_INT32 line = gate_->Dial(&dial);
    EXPECT_EQ(line, 1);
    gate_->Disconnect(line);
    EXPECT_EQ(gate_->GetPageServerAddress(), 0x0A000009u);

    PwdChange change;
    change._userID = result.UrmId;
    snprintf(change._oldPassword, sizeof(change._oldPassword), "wrong");
    snprintf(change._newPassword, sizeof(change._newPassword), "looking-glass");
    PwdChangeResp answer;
    gate_->ChangePassword(&answer, &change);
    EXPECT_EQ(answer.Type, pcr_OldPasswordMismatch);
    snprintf(change._oldPassword, sizeof(change._oldPassword), "wonderland");
    gate_->ChangePassword(&answer, &change);
    EXPECT_EQ(answer.Type, pcr_OK);
    info = login_info("alice", "looking-glass");
    gate_->login(&result, &info);
    EXPECT_EQ(result.LoginResult, Login_Ok);

    CallHandlingRuleInfo rule;
    rule.Rule_Name = const_cast<char*>("after hours");
    DB_Add_Result added;
    gate_->AddCallHandlingRule(&added, &rule);
    ASSERT_EQ(added.Type, dbadd_OK);
    CallHandlingRuleList rules;
    gate_->GetUserCallHandlingRuleList(&rules);
    ASSERT_EQ(rules.List.count, 1u);
    EXPECT_STREQ(rules.List.items[0].Rule_Name, "after hours");
    EXPECT_EQ(rules.List.items[0].Rule_ID.dbID, added.ID().dbID);
    CallHandlingRuleList_Free(&rules);
}

// The user's record on the PBX is kept per user and her observers start
// from the fixture; an injected failure leaves the next record request
// unanswered (its connection closed), stores nothing, and happens once.
TEST_F(PbxClientGate, PreferencesAreKeptAndAnInjectedFailureLeavesOneRequestUnanswered)
{
    t_login_info info = login_info("alice", "wonderland");
    t_login_result result;
    gate_->login(&result, &info);
    BuddyList observers;
    gate_->GetObserverList(&observers);
    ASSERT_EQ(observers.Buddies.count, 1u);
    EXPECT_EQ(observers.Buddies.items[0].dbID, 102);
    BuddyList_Free(&observers);

    UserPreferences stored;
    stored.PresencePolicy_.VisibleByBuddies_ = true;
    stored.IMtoPhone_ = im2pAlways;
    EXPECT_TRUE(gate_->SetUserPreferences(&stored));
    UserPreferences read;
    gate_->GetUserPreferences(&read);
    EXPECT_TRUE(read.PresencePolicy_.VisibleByBuddies_);
    EXPECT_EQ(read.IMtoPhone_, im2pAlways);

    const auto injected = [this](const std::string& member) {
        const std::vector<std::string> lines = pbx_->journal();
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.rfind("AT_CLIENT_GATE call ClientGate." + member, 0) == 0 &&
                   l.find("-> no answer (injected)") != std::string::npos;
        });
    };
    const auto reconnect = [this, &info, &result] {
        gate_.reset();
        main_ = std::make_unique<WinTCPClientConnection>(LOOPBACK, pbx_->port(AT_CLIENT_GATE), false);
        gate_ = std::make_unique<ClientGate_Proxy>(main_.get());
        gate_->login(&result, &info);
    };
    EXPECT_EQ(pbx_->command("preferences fail"), "ok");
    UserPreferences changed = stored;
    changed.IMtoPhone_ = im2pNever;
    EXPECT_ANY_THROW(gate_->SetUserPreferences(&changed));
    EXPECT_EQ(injected("SetUserPreferences"), 1);
    reconnect();
    UserPreferences after;
    gate_->GetUserPreferences(&after);
    EXPECT_EQ(after.IMtoPhone_, im2pAlways) << "the failed set stored nothing";

    EXPECT_EQ(pbx_->command("preferences fail"), "ok");
    EXPECT_ANY_THROW(gate_->GetUserPreferences(&after));
    EXPECT_EQ(injected("GetUserPreferences"), 1);
    reconnect();
    UserPreferences again;
    gate_->GetUserPreferences(&again);
    EXPECT_EQ(again.IMtoPhone_, im2pAlways);
    EXPECT_EQ(injected("GetUserPreferences"), 1) << "once";
}

// The role profiles come from the fixture, and the logged-in services
// follow what SwitchToMode switches on and off.
TEST_F(PbxClientGate, RoleProfilesAndLoggedInServicesFollowSwitchToMode)
{
    t_login_info info = login_info("bob", "builder");
    t_login_result result;
    gate_->login(&result, &info);

    t_user_profiles profiles;
    gate_->GetUserProfiles(&profiles);
    ASSERT_TRUE(profiles.succeeded);
    EXPECT_FALSE(profiles.UserProfile.HasProfile);
    EXPECT_TRUE(profiles.OperatorProfile.HasProfile);
    EXPECT_STREQ(profiles.OperatorProfile.ProfileName, "Agents");
    EXPECT_TRUE(profiles.AdministratorProfile.HasProfile);
    EXPECT_STREQ(profiles.AdministratorProfile.ProfileName, "Admins");
    ASSERT_EQ(profiles.len, 3);
    const int types[] = {stOperator, stACD, stHuntGroup};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(profiles.list[i].service_id.dbID, 401 + i);
        EXPECT_EQ(profiles.list[i].service_type, types[i]);
    }
    EXPECT_STREQ(profiles.list[1].display, "Sales queue");

    const auto logged_in = [this] {
        t_logged_in_services services;
        gate_->GetLoggedInServices(&services);
        std::vector<int> ids;
        for (int i = 0; i < services.len; ++i)
            ids.push_back(services.list[i].service_id.dbID);
        return ids;
    };
    EXPECT_EQ(logged_in(), std::vector<int>({403}));

    t_switch_to_mode_group on[2] = {{stOperator, {1, 401}}, {stACD, {1, 402}}};
    t_switch_to_mode_group off[1] = {{stHuntGroup, {1, 403}}};
    t_switch_to_mode mode;
    mode.AsUser = false;
    mode.GroupOn.count = 2;
    mode.GroupOn.items = on;
    mode.GroupOff.count = 1;
    mode.GroupOff.items = off;
    EXPECT_TRUE(gate_->SwitchToMode(&mode));
    mode.GroupOn.items = nullptr;
    mode.GroupOff.items = nullptr;
    EXPECT_EQ(logged_in(), std::vector<int>({401, 402}));
    EXPECT_EQ(journal_count("AT_CLIENT_GATE call ClientGate.SwitchToMode", true), 1u);

    // alice has no operator/agent profile: no services, none logged in.
    info = login_info("alice", "wonderland");
    gate_->login(&result, &info);
    gate_->GetUserProfiles(&profiles);
    EXPECT_TRUE(profiles.UserProfile.HasProfile);
    EXPECT_FALSE(profiles.OperatorProfile.HasProfile);
    EXPECT_EQ(profiles.len, 0);
    EXPECT_TRUE(logged_in().empty());
}

} // namespace

namespace
{
// The gate's fixture with 39 more locations: 40 in all, ids 501 to 540.
class PbxClientGateLocations : public PbxClientGate
{
protected:
    std::string fixture(const std::filesystem::path& dir) override
    {
        std::ifstream base(std::string(QV_PBX_FIXTURES) + "/gate.ini");
        std::stringstream text;
        text << base.rdbuf();
        for (int i = 2; i <= 40; ++i)
            text << "\n[location Site " << i << "]\nid = " << 500 + i << "\ntimezone = Europe/Paris\n";
        const std::filesystem::path path = dir / "gate-locations.ini";
        std::ofstream(path) << text.str();
        return path.string();
    }
    TURMLocationList page(int from, int lastId)
    {
        TLocationListRequest request{};
        request.FromIndex = from;
        request.LastLocationID = lastId < 0 ? DB_ID{0, -1} : DB_ID{1, lastId};
        TURMLocationList list;
        gate_->GetAvailableLocations(&list, &request);
        return list;
    }
};
} // namespace

TEST_F(PbxClientGateLocations, LocationsComeInPagesOfSixteenFollowingTheLastIdAndReasonsAreInjected)
{
    t_login_info info = login_info("alice", "wonderland");
    t_login_result result;
    gate_->login(&result, &info);

    struct Case
    {
        int from;
        int last;
        TURM_LocationReason reason;
        ESL_UINT32 count;
    };
    for (const Case& c : {Case{0, -1, LLR_Success, 16}, Case{16, 516, LLR_Success, 16},
                          Case{32, 532, LLR_NoMoreLocations, 8}, Case{16, 515, LLR_InconsistentList, 0},
                          Case{41, 540, LLR_InconsistentList, 0}, Case{40, 540, LLR_NoMoreLocations, 0}})
    {
        SCOPED_TRACE(c.from);
        TURMLocationList list = page(c.from, c.last);
        EXPECT_EQ(list.Reason, c.reason);
        ASSERT_EQ(list.List.count, c.count);
        if (c.count > 0)
        {
            EXPECT_EQ(list.List.items[0].LocationID.dbID, 501 + c.from);
            EXPECT_EQ(list.List.items[c.count - 1].LocationID.dbID, 500 + c.from + static_cast<int>(c.count));
        }
        TURMLocationList_Free(&list);
    }
    EXPECT_EQ(journal_count("AT_CLIENT_GATE call ClientGate.GetAvailableLocations {FromIndex=16 "
                            "LastLocationID={boxID=1 dbID=516}} -> 16 entries, LLR_Success"),
              1u);

    EXPECT_EQ(pbx_->command("locations reason LLR_InconsistentList 2"), "ok");
    EXPECT_EQ(pbx_->command("locations reason 3"), "ok");
    EXPECT_EQ(pbx_->command("locations reason LLR_Nothing"), "error unknown TURM_LocationReason LLR_Nothing");
    for (TURM_LocationReason expected : {LLR_InconsistentList, LLR_InconsistentList, LLR_Failed, LLR_Success})
    {
        TURMLocationList list = page(0, -1);
        EXPECT_EQ(list.Reason, expected);
        EXPECT_EQ(list.List.count, expected == LLR_Success ? 16u : 0u);
        TURMLocationList_Free(&list);
    }

    DB_ID site{1, 520};
    EXPECT_EQ(gate_->SetUserLocation(&site), LLR_Success);
    EXPECT_EQ(pbx_->command("location-set refuse LLR_InvalidLocation"), "ok");
    EXPECT_EQ(gate_->SetUserLocation(&site), LLR_InvalidLocation);
    EXPECT_EQ(journal_count("AT_CLIENT_GATE call ClientGate.SetUserLocation {boxID=1 dbID=520} -> "
                            "LLR_InvalidLocation (injected)"),
              1u);
    EXPECT_EQ(pbx_->command("location-set accept"), "ok");
    EXPECT_EQ(gate_->SetUserLocation(&site), LLR_Success);
}

// The directory and speed-dial commands: each change is pushed as the
// client hears it, journaled, and the next block listing agrees with it; a
// bad change (or a batch with one) changes nothing.
TEST_F(PbxClientGate, DirectoryAndSpeedDialChangesArePushedAndListedAlike)
{
    t_login_info info = login_info("alice", "wonderland");
    t_login_result result;
    gate_->login(&result, &info);
    ASSERT_TRUE(attach_channel());
    ClientGate_Blocks_Proxy blocks(main_.get());
    auto listed = [&blocks] {
        IPC_Client::address_book_block book;
        blocks.GetAddressBookBlock(&book, 0);
        std::vector<std::string> users;
        for (ESL_UINT32 i = 0; i < book.entries.count; ++i)
        {
            const AddressBookEntry& e = book.entries.items[i];
            users.push_back(std::to_string(e.User_ID.dbID) + " " + e.Info_.First_Name + " " + e.Info_.Last_Name +
                            " " + e.Info_.BusinessPhone + " " + e.Info_.SIPAddress);
        }
        IPC_Client::address_book_block_Free(&book);
        return users;
    };
    auto user = [](UserClientInfo& info, const char* first, const char* last, const char* phone, const char* sip) {
        info.First_Name = const_cast<char*>(first);
        info.Last_Name = const_cast<char*>(last);
        info.BusinessPhone = const_cast<char*>(phone);
        info.SIPAddress = const_cast<char*>(sip);
        info.HomeSystem = 1;
    };

    // As the receiver prints what it got.
    auto update_line = [](AddressBookUpdate& u) {
        return "AddressBookUpdate " + Pbx_Xdr_Hex<AddressBookUpdate, &XDR_AddressBookUpdate>(u);
    };
    auto list_line = [](AddressBookListUpdate& u) {
        return "AddressBookListUpdate " + Pbx_Xdr_Hex<AddressBookListUpdate, &XDR_AddressBookListUpdate>(u);
    };
    auto dial_line = [](SpeedDialUpdate& u) {
        return "SpeedDialUpdate " + Pbx_Xdr_Hex<SpeedDialUpdate, &XDR_SpeedDialUpdate>(u);
    };

    EXPECT_EQ(pbx_->command("directory add dan Dan Dorn 250 dan@pbx.test"), "ok 103");
    AddressBookUpdate added{};
    added._UpdateType = utAdd;
    added.User_ID = DB_ID{1, 103};
    user(added._entry, "Dan", "Dorn", "250", "dan@pbx.test");
    EXPECT_EQ(received.wait(0), update_line(added));
    EXPECT_EQ(journal_count("AT_CLIENT_GATE directory add dan id 103"), 1u);

    EXPECT_EQ(pbx_->command("directory rename alice Alicia Archer-Stone"), "ok");
    AddressBookUpdate renamed{};
    renamed._UpdateType = utUpdate;
    renamed.User_ID = DB_ID{1, 101};
    user(renamed._entry, "Alicia", "Archer-Stone", "201", "alice@pbx.test");
    renamed._entry.Profile_ID = DB_ID{1, 701};
    EXPECT_EQ(received.wait(1),
              update_line(renamed));

    EXPECT_EQ(pbx_->command("directory remove bob"), "ok");
    AddressBookUpdate removed{};
    removed._UpdateType = utDelete;
    removed.User_ID = DB_ID{1, 102};
    user(removed._entry, "Bob", "Baker", "202", "");
    EXPECT_EQ(received.wait(2),
              update_line(removed));
    EXPECT_EQ(listed(), (std::vector<std::string>{"101 Alicia Archer-Stone 201 alice@pbx.test",
                                                  "103 Dan Dorn 250 dan@pbx.test"}));

    // Refused whole: the batch's last change names nobody.
    for (const char* bad : {"directory batch add eve Eve Ng 260 eve@pbx.test remove nobody",
                            "directory add dan Dan Again 251 dan2@pbx.test", "directory rename bob Bob Baker",
                            "directory remove dan extra", "directory batch add eve Eve",
                            "directory add eve Evangelinaevangelinaevangelinaeva Ng 260 eve@pbx.test"})
        EXPECT_EQ(pbx_->command(bad).rfind("error", 0), 0u) << bad;
    EXPECT_EQ(listed().size(), 2u);

    EXPECT_EQ(pbx_->command("directory batch add eve Eve Ng 260 eve@pbx.test rename dan Daniel Dorn remove alice"),
              "ok 104");
    AddressBookEntry batchAdded{}, batchChanged{};
    batchAdded.User_ID = DB_ID{1, 104};
    user(batchAdded.Info_, "Eve", "Ng", "260", "eve@pbx.test");
    batchChanged.User_ID = DB_ID{1, 103};
    user(batchChanged.Info_, "Daniel", "Dorn", "250", "dan@pbx.test");
    DB_ID alice{1, 101};
    AddressBookListUpdate batch{};
    batch.add_.EndOfList = true;
    batch.add_.List = IPC_Array<AddressBookEntry>{1, &batchAdded};
    batch.upd_.EndOfList = true;
    batch.upd_.List = IPC_Array<AddressBookEntry>{1, &batchChanged};
    batch.del_.List = IPC_Array<DB_ID>{1, &alice};
    EXPECT_EQ(received.wait(3),
              list_line(batch));
    EXPECT_EQ(listed(), (std::vector<std::string>{"103 Daniel Dorn 250 dan@pbx.test", "104 Eve Ng 260 eve@pbx.test"}));

    // Speed dials: a new number gets a new id, an add of a listed number
    // changes it, a removal sends the entry as it was.
    EXPECT_EQ(pbx_->command("speed-dial add 7 Taxi 0800"), "ok 602");
    EXPECT_EQ(pbx_->command("speed-dial add 1 Front-desk 101 desk@pbx.test"), "ok");
    EXPECT_EQ(pbx_->command("speed-dial remove 7"), "ok");
    EXPECT_EQ(pbx_->command("speed-dial remove 7"), "error no speed dial 7");
    EXPECT_EQ(pbx_->command("speed-dial add x Taxi 0800").rfind("error", 0), 0u);
    const struct
    {
        UpdateType Type;
        int No, Id;
        const char *Name, *Phone, *Sip;
    } dials[] = {{utAdd, 7, 602, "Taxi", "0800", ""},
                 {utUpdate, 1, 601, "Front-desk", "101", "desk@pbx.test"},
                 {utDelete, 7, 602, "Taxi", "0800", ""}};
    for (size_t i = 0; i < 3; ++i)
    {
        SpeedDialUpdate update{};
        update._UpdateType = dials[i].Type;
        update._entry.No = dials[i].No;
        update._entry.ID = DB_ID{1, dials[i].Id};
        update._entry.Name = const_cast<char*>(dials[i].Name);
        update._entry.Phone = const_cast<char*>(dials[i].Phone);
        update._entry.SIP_Address = const_cast<char*>(dials[i].Sip);
        EXPECT_EQ(received.wait(4 + i), dial_line(update))
            << i;
    }
    EXPECT_EQ(journal_count("AT_CLIENT_GATE speed-dial add 7 id 602"), 1u);
    IPC_Client::speed_dial_block dialBlock;
    blocks.GetSpeedDialBlock(&dialBlock, 0);
    ASSERT_EQ(dialBlock.entries.count, 1u);
    EXPECT_STREQ(dialBlock.entries.items[0].Name, "Front-desk");
    IPC_Client::speed_dial_block_Free(&dialBlock);
}

namespace
{
// The gate's fixture with 248 more users (user3 ... user250, ids 1003 ...):
// 250 in all; alice starts with bob as her buddy.
class PbxClientGateDirectory : public PbxClientGate
{
protected:
    std::string fixture(const std::filesystem::path& dir) override
    {
        std::ifstream base(std::string(QV_PBX_FIXTURES) + "/gate.ini");
        std::stringstream text;
        text << base.rdbuf();
        for (int i = 3; i <= 250; ++i)
            text << "\n[user user" << i << "]\npassword = secret\nid = " << 1000 + i << "\nfirst = User\nlast = "
                 << i << "\nextension = " << 3000 + i << "\n";
        std::string all = text.str();
        const std::string alice = "[user alice]\n";
        all.insert(all.find(alice) + alice.size(), "buddy = bob\n");
        const std::filesystem::path path = dir / "gate-directory.ini";
        std::ofstream(path) << all;
        return path.string();
    }
    static Buddy buddy(int id)
    {
        Buddy b{};
        b._User_ID = DB_ID{1, 101};
        b._Buddy = DB_ID{1, id};
        return b;
    }
    static std::string update_hex(int id, t_buddy_observer_update_type change)
    {
        BuddyObserverUpdate update{};
        update._Buddy = DB_ID{1, id};
        update._User_ID = DB_ID{1, 101};
        update.change_ = change;
        update.buddyOrObserver_ = bo_Buddy;
        update.origin_ = co_External;
        return Pbx_Xdr_Hex<BuddyObserverUpdate, &XDR_BuddyObserverUpdate>(update);
    }
};
} // namespace

TEST_F(PbxClientGateDirectory, TheDirectoryIsPagedByTheElementsReceivedAndCarriesEachUsersBuddies)
{
    t_login_info info = login_info("alice", "wonderland");
    t_login_result result;
    gate_->login(&result, &info);
    ClientGate_Blocks_Proxy blocks(main_.get());
    int received_so_far = 0;
    std::vector<ESL_UINT32> counts;
    for (;;)
    {
        IPC_Client::address_book_block block;
        blocks.GetAddressBookBlock(&block, received_so_far);
        counts.push_back(block.entries.count);
        if (received_so_far == 0)
        {
            ASSERT_GE(block.entries.count, 2u);
            EXPECT_EQ(block.entries.items[0].BuddiesObservers_.nBuddies, 1u);
            EXPECT_EQ(block.entries.items[0].BuddiesObservers_.Buddies[0].dbID, 102);
            EXPECT_EQ(block.entries.items[1].BuddiesObservers_.nBuddies, 0u);
        }
        received_so_far += static_cast<int>(block.entries.count);
        const bool empty = block.entries.count == 0;
        IPC_Client::address_book_block_Free(&block);
        if (empty)
            break;
    }
    EXPECT_EQ(counts, (std::vector<ESL_UINT32>{100, 100, 50, 0}));
    EXPECT_EQ(received_so_far, 250);
    for (const char* line : {"0 -> 100 entries", "100 -> 100 entries", "200 -> 50 entries", "250 -> 0 entries"})
        EXPECT_EQ(journal_count(std::string("AT_CLIENT_GATE call ClientGate_Blocks.GetAddressBookBlock ") + line), 1u)
            << line;

    // A list holds at most 32: the 33rd buddy is refused.
    for (int id = 1003; id < 1034; ++id)
    {
        Buddy b = buddy(id);
        ASSERT_EQ(gate_->AddBuddy(&b), OK_DB) << id;
    }
    Buddy again = buddy(1003);
    EXPECT_EQ(gate_->AddBuddy(&again), OK_DB);
    Buddy one_more = buddy(1034);
    EXPECT_NE(gate_->AddBuddy(&one_more), OK_DB);
    BuddyList list;
    gate_->GetBuddyList(&list);
    EXPECT_EQ(list.Buddies.count, 32u);
    BuddyList_Free(&list);

    // A failed block: no answer, the connection closed.
    EXPECT_EQ(pbx_->command("blocks fail speed-dial"), "ok");
    EXPECT_EQ(pbx_->command("blocks fail phone-book"), "error blocks fail address-book|speed-dial");
    IPC_Client::speed_dial_block dials;
    EXPECT_THROW(blocks.GetSpeedDialBlock(&dials, 0), ESL_Exception);
    EXPECT_EQ(journal_count("AT_CLIENT_GATE call ClientGate_Blocks.GetSpeedDialBlock 0 -> no answer (injected)"), 1u);
}

TEST_F(PbxClientGateDirectory, ABuddyListSetElsewhereIsToldToTheUsersChannelAndRoamingDataGoesToFiles)
{
    EXPECT_EQ(pbx_->command("buddies alice user3"), "error no notification channel");
    t_login_info info = login_info("alice", "wonderland");
    t_login_result result;
    gate_->login(&result, &info);
    ASSERT_TRUE(attach_channel());
    EXPECT_EQ(pbx_->command("buddies alice bob user4"), "ok"); // user3 goes, bob comes back, user4 joins
    std::vector<std::string> lines{received.wait(0), received.wait(1), received.wait(2)};
    std::sort(lines.begin(), lines.end());
    std::vector<std::string> expected{"BuddyObserverUpdate " + update_hex(1003, bout_Delete),
                                      "BuddyObserverUpdate " + update_hex(102, bout_Add),
                                      "BuddyObserverUpdate " + update_hex(1004, bout_Add)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected);
    BuddyList list;
    gate_->GetBuddyList(&list);
    EXPECT_EQ(list.Buddies.count, 2u);
    BuddyList_Free(&list);
    EXPECT_EQ(pbx_->command("buddies alice alice"), "error bad buddy alice");
    EXPECT_EQ(pbx_->command("buddies mallory"), "error no user mallory");

    const std::filesystem::path dir = std::filesystem::path(journal_).parent_path();
    const std::string in = (dir / "roaming-in.bin").string();
    std::ofstream(in, std::ios::binary) << std::string("\x78\x01\x00zz", 5);
    EXPECT_EQ(pbx_->command("roaming alice load " + in), "loaded 5");
    UserAndRoaming fetched;
    gate_->GetRoamingData(&fetched);
    EXPECT_EQ(fetched.data.length, 5u);
    UserAndRoaming_Free(&fetched);
    unsigned char bytes[3] = {1, 2, 3};
    UserAndRoaming sent{};
    sent.data.length = 3;
    sent.data.data = bytes;
    EXPECT_EQ(gate_->SetRoamingData(&sent), OK_DB);
    const std::string out = (dir / "roaming-out.bin").string();
    EXPECT_EQ(pbx_->command("roaming alice dump " + out), "dumped 3");
    std::ifstream dumped(out, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(dumped), {}), std::string("\x01\x02\x03", 3));
    EXPECT_EQ(pbx_->command("roaming alice load /nonexistent/file"), "error cannot read /nonexistent/file");
}

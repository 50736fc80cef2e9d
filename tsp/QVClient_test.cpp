#include "QVClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ClcExports.h"
#include "Line.h"
#include "testing/TspTestSupport.h"

#include "ESL_Exception.h"
#include "ESL_Object_Manager.h"
#include "IPC_Client2UI.h"
#include "IPC_ClientGate.h"
#include "WinTCPClientConnection.h"
#include "XRPC_Memory.h"
#include "XRPC_TCP_Server.h"
#include "qvplatform/win_kernel.h"

#include "ScratchUser.h"

#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const HTAPILINE kClientHtLine = reinterpret_cast<HTAPILINE>(0x61);
constexpr ESL_UINT32 kLoopbackAddress = 0x7F000001u;

std::string IdText(const DB_ID& id)
{
    return std::to_string(id.boxID) + "/" + std::to_string(id.dbID);
}

std::string TidText(const TID& tid)
{
    return std::to_string(tid.idx) + ":" + std::to_string(tid.hash);
}

// The client library's provider server as the provider sees it: ClientGate
// on loopback, announced by the ready event and the port word. Every member
// records a line naming it and what it was given, and answers fixed values.
class FakeClientLibrary
{
public:
    FakeClientLibrary();
    ~FakeClientLibrary();

    // Sets or withdraws the ready event; the port word is the server's
    // port, or the given one.
    void Announce(bool ready, ESL_UINT32 port);
    void Announce(bool ready) { Announce(ready, server_->port()); }

    void Record(std::string line);
    // Waits (bounded) until a line other than the keep-alive arrives after
    // the first `from`; the lines then, keep-alives left out.
    std::vector<std::string> WaitForCalls(size_t count);
    size_t CountOf(const std::string& line);
    bool WaitForCount(const std::string& line, size_t count);
    void Clear();

    // The member that is to fail once (its connection ends), or empty.
    void FailOnce(const std::string& member);
    bool TakeFailure(const std::string& member);

    t_login_info lastLogin() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return lastLogin_;
    }
    void SetLogin(const t_login_info& info)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lastLogin_ = info;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::string> lines_;
    std::string failing_;
    t_login_info lastLogin_{};
    std::unique_ptr<XRPC_TCP_Server> server_;
    HANDLE ready_ = nullptr;
    HANDLE portGuard_ = nullptr;
    HANDLE portMapping_ = nullptr;
};

FakeClientLibrary* g_library = nullptr;

class GateServant final : public ClientGate
{
public:
    void on_release() override
    {
        g_library->Record("released");
        delete this;
    }

    void Test() override { Note("Test"); }
    void login(t_login_result* result, t_login_info* argument) override
    {
        g_library->SetLogin(*argument);
        Note("login");
        result->LoginResult = (decltype(result->LoginResult))0;
    }
    bool SubscribeToUserNotification() override { return Note("SubscribeToUserNotification"), true; }
    void Logout(TID*) override { Note("Logout"); }
    ESL_INT32 Dial(t_dial_info* argument) override
    {
        Note("Dial " + std::string(argument->AddrTo) + " service " + IdText(argument->ServiceID));
        return 1005;
    }
    void Disconnect(ESL_INT32 argument) override { Note("Disconnect " + std::to_string(argument)); }
    void Connect(ESL_INT32 argument) override { Note("Connect " + std::to_string(argument)); }
    void Message(t_message_info* argument) override
    {
        Note("Message " + std::to_string(argument->Line) + " " + argument->Message);
    }
    void Bind(t_bind_result*, t_bind_req*) override { Note("Bind"); }
    void Unbind() override { Note("Unbind"); }
    void BoundDial(t_bound_dial_info*) override { Note("BoundDial"); }
    void BoundCommand(TCC_Command3rd* argument) override
    {
        std::string line = "BoundCommand " + TidText(argument->Header.CCAddr.LegID) + " type " +
                           std::to_string((int)argument->Body.MsgType) + " client " +
                           TidText(argument->Header.ClientAddr.ID);
        if (argument->Body.MsgType == CC_CUI_MERGE_REQ)
            line += " second " + TidText(argument->Body.MergeReq().SecondLeg);
        Note(line);
    }
    void GetContactList(t_user_contact_list*) override { Note("GetContactList"); }
    bool SwitchToMode(t_switch_to_mode* argument) override
    {
        Note(std::string("SwitchToMode ") + (argument->AsUser ? "as user" : "not as user"));
        return true;
    }
    void GetUserProfiles(t_user_profiles*) override { Note("GetUserProfiles"); }
    void GetLoggedInServices(t_logged_in_services*) override { Note("GetLoggedInServices"); }
    void UserAddressResolution(DB_ID* result, const char* argument) override
    {
        Note(std::string("UserAddressResolution ") + (argument ? argument : ""));
        result->boxID = 7;
        result->dbID = 8;
    }
    void SubmitVMUpdate(UpdateMBoxResult* result, Vmclient_user_update*) override
    {
        Note("SubmitVMUpdate");
        result->overall_res = UMRT_locked;
        result->unsended_mails.count = 1;
        result->unsended_mails.items = static_cast<UnsendedMailType*>(XRPC_MemAlloc(sizeof(UnsendedMailType)));
    }
    void InitVMInfoTransmission(DB_ID* argument) override { Note("InitVMInfoTransmission " + IdText(*argument)); }
    void GetVMFilePath(t_path*, Vmclient_init_req*) override { Note("GetVMFilePath"); }
    void GetCallHandlingRule(CallHandlingRule* result, DB_ID* argument) override
    {
        Note("GetCallHandlingRule " + IdText(*argument));
        result->Number = 4;
    }
    void GetUserCallHandlingRuleList(CallHandlingRuleList*) override { Note("GetUserCallHandlingRuleList"); }
    void AddCallHandlingRule(DB_Add_Result*, CallHandlingRuleInfo*) override { Note("AddCallHandlingRule"); }
    ESL_INT32 SetCallHandlingRule(CallHandlingRule* argument) override
    {
        Note("SetCallHandlingRule " + std::to_string(argument->Number));
        return -3;
    }
    ESL_INT32 DeleteCallHandlingRule(UserAndCallHandlingRule* argument) override
    {
        Note("DeleteCallHandlingRule " + IdText(argument->Rule_ID));
        return 2;
    }
    void ChangePassword(PwdChangeResp*, PwdChange* argument) override
    {
        Note("ChangePassword " + IdText(argument->_userID) + " " + argument->_oldPassword + " " +
             argument->_newPassword + " type " + std::to_string((int)argument->_type));
    }
    void ChangeUserPresence(Client_Presence argument) override
    {
        Note("ChangeUserPresence " + std::to_string((int)argument));
    }
    void ChangeAgentPresence(t_agent_presence_change* argument) override
    {
        Note("ChangeAgentPresence " + std::to_string((int)argument->presence) + " " + IdText(argument->service_id));
    }
    void GetOthersPresence() override { Note("GetOthersPresence"); }
    bool WantParkingListNotification(bool argument) override
    {
        Note(std::string("WantParkingListNotification ") + (argument ? "yes" : "no"));
        return true;
    }
    DBError AddBuddy(Buddy* argument) override { return Note("AddBuddy " + BuddyText(*argument)), (DBError)3; }
    DBError DeleteBuddy(Buddy* argument) override { return Note("DeleteBuddy " + BuddyText(*argument)), (DBError)4; }
    void GetBuddyList(BuddyList* result) override
    {
        Note("GetBuddyList");
        FillBuddies(result);
    }
    void GetAvailableLocations(TURMLocationList*, TLocationListRequest* argument) override
    {
        Note("GetAvailableLocations " + std::to_string(argument->FromIndex) + " " + IdText(argument->LastLocationID));
    }
    TURM_LocationReason SetUserLocation(DB_ID* argument) override
    {
        return Note("SetUserLocation " + IdText(*argument)), (TURM_LocationReason)2;
    }
    DBError AddObserver(Buddy* argument) override { return Note("AddObserver " + BuddyText(*argument)), (DBError)5; }
    DBError DeleteObserver(Buddy* argument) override
    {
        return Note("DeleteObserver " + BuddyText(*argument)), (DBError)6;
    }
    void GetObserverList(BuddyList* result) override
    {
        Note("GetObserverList");
        FillBuddies(result);
    }
    void GetUserPreferences(UserPreferences*) override { Note("GetUserPreferences"); }
    bool SetUserPreferences(UserPreferences*) override { return Note("SetUserPreferences"), true; }
    void GetServicesList(ServicesList*) override { Note("GetServicesList"); }
    void ReadyForClientNotification() override { Note("ReadyForClientNotification"); }
    void GetRoamingData(UserAndRoaming*) override { Note("GetRoamingData"); }
    DBError SetRoamingData(UserAndRoaming*) override { return Note("SetRoamingData"), (DBError)0; }
    void TakeAgentCallback(t_om_base_record*, DB_ID*) override { Note("TakeAgentCallback"); }
    void SendAgentCallbackResult(t_om_base_record*) override { Note("SendAgentCallbackResult"); }
    void SetAgentOMState(t_agent_om_state_req*) override { Note("SetAgentOMState"); }
    void GetServerTimeInfo(t_client_time*) override { Note("GetServerTimeInfo"); }
    ESL_UINT32 GetPageServerAddress() override { return Note("GetPageServerAddress"), 0u; }
    void Ping() override { Note("Ping"); }
    bool AttachNotifyChannel(t_tcp_cookie*) override { return Note("AttachNotifyChannel"), false; }
    void SetNotifyFlags(ESL_INT32) override { Note("SetNotifyFlags"); }
    void GetQVGroupsList(t_QVGroups_list*) override { Note("GetQVGroupsList"); }
    void BindCgUser(bindIdResult*, CgUserInfo*) override { Note("BindCgUser"); }
    void CancelCgUser(CgCancelInfo*) override { Note("CancelCgUser"); }

private:
    ~GateServant() override = default;

    // Records the line; a member set to fail raises, which ends the
    // connection it was called on.
    static void Note(const std::string& line)
    {
        g_library->Record(line);
        if (g_library->TakeFailure(line.substr(0, line.find(' '))))
            throw ESL_Exception("fake client library failure");
    }
    static std::string BuddyText(const Buddy& buddy) { return IdText(buddy._Buddy) + " user " + IdText(buddy._User_ID); }
    static void FillBuddies(BuddyList* result)
    {
        result->User_ID.boxID = 1;
        result->User_ID.dbID = 2;
        result->Buddies.count = 2;
        result->Buddies.items = static_cast<DB_ID*>(XRPC_MemAlloc(2 * sizeof(DB_ID)));
        result->Buddies.items[0] = DB_ID{};
        result->Buddies.items[0].dbID = 31;
        result->Buddies.items[1] = DB_ID{};
        result->Buddies.items[1].dbID = 32;
    }
};

XRPC_Interface* CreateGate(XRPC_Dispatcher*)
{
    return new GateServant;
}

using GateModule = ClientGate_Module<&CreateGate>;

FakeClientLibrary::FakeClientLibrary()
{
    g_library = this;
    const XRPC_Module_Def* modules[] = {&GateModule::definition};
    server_ = std::make_unique<XRPC_TCP_Server>(0, modules, 1, nullptr, kLoopbackAddress);
    ready_ = CreateEventA(nullptr, TRUE, FALSE, "QVOR_TSP_Provider_Ready_Event");
    char name[128];
    std::snprintf(name, sizeof name, "D4BAF5E7-E862-4822-916F-F464515FE941 %s", QV_PRODUCT_VERSION);
    portGuard_ = CreateMutexA(nullptr, FALSE, name);
    std::snprintf(name, sizeof name, "{A31149A7-8478-423F-9E80-3F2B271AC031} %s", QV_PRODUCT_VERSION);
    portMapping_ = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4, name);
}

FakeClientLibrary::~FakeClientLibrary()
{
    server_.reset();
    CloseHandle(portMapping_);
    CloseHandle(portGuard_);
    CloseHandle(ready_);
    g_library = nullptr;
}

void FakeClientLibrary::Announce(bool ready, ESL_UINT32 port)
{
    void* view = MapViewOfFile(portMapping_, FILE_MAP_ALL_ACCESS, 0, 0, 0);
    ASSERT_NE(view, nullptr);
    WaitForSingleObject(portGuard_, INFINITE);
    *static_cast<volatile ESL_UINT32*>(view) = port;
    ReleaseMutex(portGuard_);
    UnmapViewOfFile(view);
    if (ready)
        SetEvent(ready_);
    else
        ResetEvent(ready_);
}

void FakeClientLibrary::Record(std::string line)
{
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(std::move(line));
    arrived_.notify_all();
}

std::vector<std::string> FakeClientLibrary::WaitForCalls(size_t count)
{
    auto calls = [&] {
        std::vector<std::string> found;
        for (const std::string& line : lines_)
            if (line != "Ping")
                found.push_back(line);
        return found;
    };
    std::unique_lock<std::mutex> lock(mutex_);
    arrived_.wait_for(lock, std::chrono::seconds(20), [&] { return calls().size() >= count; });
    return calls();
}

size_t FakeClientLibrary::CountOf(const std::string& line)
{
    std::lock_guard<std::mutex> lock(mutex_);
    size_t count = 0;
    for (const std::string& each : lines_)
        count += each == line;
    return count;
}

bool FakeClientLibrary::WaitForCount(const std::string& line, size_t count)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return arrived_.wait_for(lock, std::chrono::seconds(20), [&] {
        size_t found = 0;
        for (const std::string& each : lines_)
            found += each == line;
        return found >= count;
    });
}

void FakeClientLibrary::Clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
}

void FakeClientLibrary::FailOnce(const std::string& member)
{
    std::lock_guard<std::mutex> lock(mutex_);
    failing_ = member;
}

bool FakeClientLibrary::TakeFailure(const std::string& member)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (failing_.empty() || failing_ != member)
        return false;
    failing_.clear();
    return true;
}

// The line on the real link to the fake client library, with TAPI's
// routines recorded.
class QVClientTest : public ::testing::Test
{
protected:
    void TearDown() override { line.Uninitialize(); }

    // Waits (bounded) for the line to have told TAPI of n calls.
    bool WaitForNewCalls(size_t count)
    {
        for (int i = 0; i < 2000; ++i)
        {
            if (tapi.NewCalls().size() >= count)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    bool WaitForLog(const std::string& text)
    {
        for (int i = 0; i < 2000; ++i)
        {
            if (log.Contains(text))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // The fake's server runs on the foundation library too; the link's own
    // starts and stops are counted on top of this one.
    struct Foundation
    {
        Foundation() { ESL_Object_Manager::start(); }
        ~Foundation() { ESL_Object_Manager::stop(); }
    };

    LogCapture log;
    Foundation foundation;
    FakeClientLibrary library;
    QVClient client;
    FakeTapi tapi;
    CLine line{client, tapi};
};

TEST_F(QVClientTest, TheLinkLogsItsMaking)
{
    EXPECT_TRUE(log.Contains("QVClient created"));
}

TEST_F(QVClientTest, ConnectLogsOnOnceOverLoopbackAndKeepsTheLinkAlive)
{
    library.Announce(true);
    ASSERT_TRUE(line.Initialize());
    EXPECT_TRUE(client.Connect());   // connected already: no second log-on

    EXPECT_EQ(library.WaitForCalls(1), (std::vector<std::string>{"login"}));
    const t_login_info info = library.lastLogin();
    EXPECT_STREQ(info.Login, "");
    EXPECT_STREQ(info.Password, "");
    const QVUID zero{};
    EXPECT_EQ(std::memcmp(info.InstanceId.Data, zero.Data, sizeof zero.Data), 0);
    EXPECT_FALSE(info.ForcedLogin);
    EXPECT_EQ(info.server_addr.ip, kLoopbackAddress);
    EXPECT_EQ(info.server_addr.port, QVOR_Back_Adapter_Port());
    EXPECT_NE(info.server_addr.port, 0);
    EXPECT_EQ((int)info.LoginType, 0);
    // The keep-alive before the log-on, then the maintainer's every second.
    EXPECT_TRUE(library.WaitForCount("Ping", 3));
    EXPECT_EQ(library.CountOf("login"), 1u);

    line.Uninitialize();
    EXPECT_TRUE(library.WaitForCount("released", 1));
    EXPECT_TRUE(log.Contains("MessageReceiver::MsgProcessing: message processing stopped"));
    // No receiver any more: a post fails and says so.
    EXPECT_FALSE(SendMessage2Main(0x83F0, 0));
    EXPECT_TRUE(log.Contains("SendMessage2Main: PostMessage failed"));
}

TEST_F(QVClientTest, ConnectFailsWhileTheClientIsNotAnnounced)
{
    struct Case
    {
        bool ready;
        bool portZero;
        const char* failure;
    };
    for (const Case& each : {Case{false, false, "Exception - Can't find QVOR"},
                             Case{true, true, "Exception - Unable to acquire QVOR port"}})
    {
        SCOPED_TRACE(each.failure);
        log.Clear();
        if (each.portZero)
            library.Announce(each.ready, 0);
        else
            library.Announce(each.ready);
        EXPECT_FALSE(line.Initialize());
        EXPECT_FALSE(client.IsConnected());
        EXPECT_TRUE(log.Contains(each.failure));
        EXPECT_TRUE(log.Contains("CLC_Create FAILED"));
        // The receiver was started for the attempt and has ended again.
        EXPECT_TRUE(log.Contains("MessageReceiver::MsgProcessing: message processing stopped"));
        EXPECT_TRUE(library.WaitForCalls(0).empty());
    }
}

TEST_F(QVClientTest, EveryRequestSendsItsMemberAndStoresTheAnswer)
{
    library.Announce(true);
    ASSERT_TRUE(line.Initialize());
    ASSERT_EQ(library.WaitForCalls(1).size(), 1u);

    struct Case
    {
        const char* sent;
        std::function<bool()> request;   // checks its own output
    };
    const TID leg{5, 6};
    const TID second{7, 8};
    const std::vector<Case> cases = {
        {"Test", [] { return CLC_Test(); }},
        {"SubscribeToUserNotification",
         [] {
             bool ok = false;
             const bool alive = CLC_SubscribeToUserNotification(&ok);
             EXPECT_TRUE(ok);
             return alive;
         }},
        {"SwitchToMode as user",
         [] {
             t_switch_to_mode mode{};
             mode.AsUser = true;
             bool ok = false;
             const bool alive = CLC_SwitchToMode(&mode, &ok);
             EXPECT_TRUE(ok);
             return alive;
         }},
        {"Dial 1555123 service 0/-1",
         [] {
             ESL_UINT32 result = 0;
             const bool alive = CLC_Dial("1555123", &result);
             EXPECT_EQ(result, 1005u);
             return alive;
         }},
        {"UserAddressResolution alice",
         [] {
             DB_ID id{};
             const bool alive = CLC_UserAddressResolution("alice", &id);
             EXPECT_EQ(IdText(id), "7/8");
             return alive;
         }},
        {"BoundCommand 5:6 type 115 client 65535:0 second 7:8", [&] { return CLC_BoundMerge(&leg, &second); }},
        {"Connect 12", [] { return CLC_Connect(12); }},
        {"Disconnect 13", [] { return CLC_Disconnect(13); }},
        {"Message 2 hello", [] { return CLC_Message(2, "hello"); }},
        {"GetContactList",
         [] {
             t_user_contact_list list{};
             const bool alive = CLC_GetContactList(&list);
             t_user_contact_list_Free(&list);
             return alive;
         }},
        {"GetUserProfiles",
         [] {
             t_user_profiles profiles{};
             const bool alive = CLC_GetUserProfiles(&profiles);
             t_user_profiles_Free(&profiles);
             return alive;
         }},
        {"GetLoggedInServices",
         [] {
             t_logged_in_services services{};
             const bool alive = CLC_GetLoggedInServices(&services);
             t_logged_in_services_Free(&services);
             return alive;
         }},
        {"SubmitVMUpdate",
         [] {
             Vmclient_user_update update{};
             UpdateMBoxResultType type = UMRT_ok;
             const bool alive = CLC_SubmitVMUpdate(&update, &type);
             EXPECT_EQ(type, UMRT_locked);   // the received record itself is freed
             return alive;
         }},
        {"InitVMInfoTransmission 0/-1", [] { return CLC_InitVMInfoTransmission(0, 0xFFFFFFFFu); }},
        {"GetCallHandlingRule 3/9",
         [] {
             CallHandlingRule rule{};
             const bool alive = CLC_GetCallHandlingRule(3, 9, &rule);
             EXPECT_EQ(rule.Number, 4);
             CallHandlingRule_Free(&rule);
             return alive;
         }},
        {"GetUserCallHandlingRuleList",
         [] {
             CallHandlingRuleList list{};
             const bool alive = CLC_GetUserCallHandlingRuleList(&list);
             CallHandlingRuleList_Free(&list);
             return alive;
         }},
        {"AddCallHandlingRule",
         [] {
             CallHandlingRuleInfo info{};
             DB_Add_Result result{};
             const bool alive = CLC_AddCallHandlingRule(&info, &result);
             DB_Add_Result_Free(&result);
             return alive;
         }},
        {"SetCallHandlingRule 11",
         [] {
             CallHandlingRule rule{};
             rule.Number = 11;
             ESL_INT32 result = 0;
             const bool alive = CLC_SetCallHandlingRule(&rule, &result);
             EXPECT_EQ(result, -3);
             return alive;
         }},
        {"DeleteCallHandlingRule 0/21",
         [] {
             UserAndCallHandlingRule rule{};
             rule.Rule_ID.dbID = 21;
             ESL_INT32 result = 0;
             const bool alive = CLC_DeleteCallHandlingRule(&rule, &result);
             EXPECT_EQ(result, 2);
             return alive;
         }},
        {"ChangePassword 0/-1 1234 5678 type 0",
         [] {
             PwdChangeResp response{};
             const bool alive = CLC_ChangePassword("1234", "5678", &response);
             PwdChangeResp_Free(&response);
             return alive;
         }},
        {"ChangeUserPresence 3", [] { return CLC_ChangeUserPresence(Client_Busy); }},
        {"ChangeAgentPresence 8 4/5", [] { return CLC_ChangeAgentPresence(Client_WrapUp, 4, 5); }},
        {"GetOthersPresence", [] { return CLC_GetOthersPresence(); }},
        {"WantParkingListNotification yes",
         [] {
             bool ok = false;
             const bool alive = CLC_WantParkingListNotification(true, &ok);
             EXPECT_TRUE(ok);
             return alive;
         }},
        {"AddBuddy 0/41 user 0/-1",
         [] {
             DBError error{};
             const bool alive = CLC_AddBuddy(0, 41, &error);
             EXPECT_EQ((int)error, 3);
             return alive;
         }},
        {"DeleteBuddy 0/42 user 0/-1",
         [] {
             DBError error{};
             const bool alive = CLC_DeleteBuddy(0, 42, &error);
             EXPECT_EQ((int)error, 4);
             return alive;
         }},
        {"GetBuddyList",
         [] {
             BuddyList list{};
             const bool alive = CLC_GetBuddyList(&list);
             EXPECT_EQ(IdText(list.User_ID), "1/2");
             EXPECT_EQ(list.Buddies.count, 2u);
             if (list.Buddies.count == 2)
             {
                 EXPECT_EQ(list.Buddies.items[1].dbID, 32);
             }
             BuddyList_Free(&list);
             return alive;
         }},
        {"GetAvailableLocations 10 0/51",
         [] {
             TLocationListRequest request{};
             request.FromIndex = 10;
             request.LastLocationID.dbID = 51;
             TURMLocationList list{};
             const bool alive = CLC_GetAvailableLocations(&request, &list);
             TURMLocationList_Free(&list);
             return alive;
         }},
        {"SetUserLocation 0/52",
         [] {
             TURM_LocationReason reason{};
             const bool alive = CLC_SetUserLocation(0, 52, &reason);
             EXPECT_EQ((int)reason, 2);
             return alive;
         }},
        {"AddObserver 0/61 user 0/-1",
         [] {
             DBError error{};
             const bool alive = CLC_AddObserver(0, 61, &error);
             EXPECT_EQ((int)error, 5);
             return alive;
         }},
        {"DeleteObserver 0/62 user 0/-1",
         [] {
             DBError error{};
             const bool alive = CLC_DeleteObserver(0, 62, &error);
             EXPECT_EQ((int)error, 6);
             return alive;
         }},
        {"GetObserverList",
         [] {
             BuddyList list{};
             const bool alive = CLC_GetObserverList(&list);
             EXPECT_EQ(list.Buddies.count, 2u);
             BuddyList_Free(&list);
             return alive;
         }},
        {"GetUserPreferences",
         [] {
             UserPreferences preferences{};
             const bool alive = CLC_GetUserPreferences(&preferences);
             UserPreferences_Free(&preferences);
             return alive;
         }},
        {"SetUserPreferences",
         [] {
             UserPreferences preferences{};
             bool ok = false;
             const bool alive = CLC_SetUserPreferences(&preferences, &ok);
             EXPECT_TRUE(ok);
             return alive;
         }},
    };
    size_t expected = 1;   // the log-on
    for (const Case& each : cases)
    {
        SCOPED_TRACE(each.sent);
        EXPECT_TRUE(each.request());
        ++expected;
        // One-way members arrive after their request has returned.
        const std::vector<std::string> calls = library.WaitForCalls(expected);
        ASSERT_EQ(calls.size(), expected);
        EXPECT_EQ(calls.back(), each.sent);
    }
    // Outputs left out: nothing is stored, nothing leaks.
    EXPECT_TRUE(CLC_GetBuddyList(nullptr));
    EXPECT_TRUE(CLC_Dial(nullptr, nullptr));
    EXPECT_EQ(library.WaitForCalls(expected + 2).back(), "Dial  service 0/-1");
}

TEST_F(QVClientTest, RequestTracesItsNameExceptTheObserverAndPreferenceRequests)
{
    library.Announce(true);
    ASSERT_TRUE(line.Initialize());
    log.Clear();
    EXPECT_TRUE(CLC_GetBuddyList(nullptr));
    EXPECT_TRUE(CLC_GetObserverList(nullptr));
    EXPECT_TRUE(log.Contains("<<begin  CLC_GetBuddyList  begin>>"));
    EXPECT_TRUE(log.Contains("<<_end_  CLC_GetBuddyList  _end_>>"));
    EXPECT_FALSE(log.Contains("CLC_GetObserverList"));
}

TEST_F(QVClientTest, RequestAfterTheLinkDiedReconnectsBeforeItSends)
{
    library.Announce(true);
    ASSERT_TRUE(line.Initialize());
    ASSERT_EQ(library.WaitForCalls(1).size(), 1u);

    // The client library drops the connection in the middle of a request:
    // the request reports the link dead and answers nothing.
    library.FailOnce("Dial");
    ESL_UINT32 result = 77;
    EXPECT_FALSE(CLC_Dial("200", &result));
    EXPECT_EQ(result, 77u);
    EXPECT_TRUE(log.Contains("Call failed:"));
    EXPECT_TRUE(library.WaitForCount("released", 1));

    // The next request logs on again first, then sends.
    EXPECT_TRUE(CLC_Dial("201", &result));
    EXPECT_EQ(result, 1005u);
    EXPECT_EQ(library.WaitForCalls(5),
              (std::vector<std::string>{"login", "Dial 200 service 0/-1", "released", "login",
                                        "Dial 201 service 0/-1"}));
    // The new connection is kept alive by a maintainer of its own.
    const size_t pings = library.CountOf("Ping");
    EXPECT_TRUE(library.WaitForCount("Ping", pings + 2));

    // Gone for good: the request fails without sending anything.
    library.FailOnce("Test");
    EXPECT_FALSE(CLC_Test());
    library.Announce(false);
    library.Clear();
    EXPECT_FALSE(CLC_Test());
    EXPECT_TRUE(log.Contains("Exception - Can't find QVOR"));
    EXPECT_EQ(library.CountOf("login"), 0u);
    EXPECT_EQ(library.CountOf("Test"), 0u);
}

TEST_F(QVClientTest, NotificationsOnTheBackConnectionReachTheLineOnItsReceiverThread)
{
    library.Announce(true);
    ASSERT_TRUE(line.Initialize());
    ASSERT_EQ(library.WaitForCalls(1).size(), 1u);
    const t_login_info info = library.lastLogin();

    // The client library's way back: Client2UI at the address the provider gave.
    WinTCPClientConnection back(info.server_addr.ip, info.server_addr.port, false);
    Client2UI_Proxy proxy(&back);
    const TID leg{3, 4};
    IPC_Client2UI::CLNT_UI_Notification* setup = SetupNotification(NT_RecvSetupRequest, leg, QVUID{{9}}, 0);
    IPC_Client2UI::CLNT_UI_Notification* alerted = LegStateNotification(leg, LS_ORG_ALERTED);
    IPC_Client2UI::CLNT_CmdResponse* reject = CommandReject(TID{40, 41}, (TCC_Cause)1);
    proxy.Test();   // accepted and ignored
    proxy.UINotification(setup);
    proxy.UINotification(alerted);
    proxy.CmdResponse(reject);
    IPC_Client2UI::CLNT_UI_Notification_Free_Clone(setup);
    IPC_Client2UI::CLNT_UI_Notification_Free_Clone(alerted);
    IPC_Client2UI::CLNT_CmdResponse_Free_Clone(reject);

    EXPECT_TRUE(WaitForNewCalls(1));
    EXPECT_TRUE(WaitForLog("Can't locate the call object (CC_3RDPARTY_COMMAND_REJECT)!"));
    EXPECT_TRUE(log.Contains("Client2UI::create_server()"));
    EXPECT_EQ(line.CallCount(), 1u);

    // Every post to the receiver carries the provider's marker as wParam.
    EXPECT_TRUE(SendMessage2Main(0x83F0, 0));
    EXPECT_TRUE(WaitForLog("TSP(UNPROC): Unknown yet: Msg=0x83F0, wP=0x74CBB1"));
}

// The bytes a call makes on the wire: the proxy's connection goes to a
// plain listener of the test, which reads them once the connection closes.
std::string WireBytesOf(const std::function<void(Client2UI_Proxy&)>& call)
{
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof at;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length) != 0)
        return {};
    {
        WinTCPClientConnection connection(kLoopbackAddress, ntohs(at.sin_port), false);
        Client2UI_Proxy proxy(&connection);
        call(proxy);
    }
    std::string bytes;
    const int accepted = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    for (pollfd p{accepted, POLLIN, 0}; accepted >= 0 && poll(&p, 1, 10000) == 1;)
    {
        char block[4096];
        const ssize_t n = read(accepted, block, sizeof block);
        if (n <= 0)
            break;
        bytes.append(block, static_cast<size_t>(n));
    }
    ::close(accepted);
    ::close(listener);
    return bytes;
}

// A second local user of the machine makes real calls of the back
// interface (a call set up and ringing, which would reach TAPI as a new
// call): the
// server closes the connection unread, and the same bytes from the user's
// own client are served.
TEST_F(QVClientTest, TheBackServerClosesAnotherLocalUsersCallUnservedAndServesTheUsersOwn)
{
    const ScratchUser other;
    if (!other.Made())
        GTEST_SKIP() << other.Reason();
    library.Announce(true);
    ASSERT_TRUE(line.Initialize());
    ASSERT_EQ(library.WaitForCalls(1).size(), 1u);
    const unsigned port = library.lastLogin().server_addr.port;

    // A call set up towards the user and ringing: a new call at TAPI.
    const TID leg{3, 4};
    IPC_Client2UI::CLNT_UI_Notification* setup = SetupNotification(NT_RecvSetupRequest, leg, QVUID{{9}}, 0);
    IPC_Client2UI::CLNT_UI_Notification* alerted = LegStateNotification(leg, LS_ORG_ALERTED);
    const std::string call = WireBytesOf([setup, alerted](Client2UI_Proxy& proxy) {
        proxy.UINotification(setup);
        proxy.UINotification(alerted);
    });
    IPC_Client2UI::CLNT_UI_Notification_Free_Clone(setup);
    IPC_Client2UI::CLNT_UI_Notification_Free_Clone(alerted);
    ASSERT_GT(call.size(), 40u);

    const uid_t uid = other.Uid();
    const gid_t gid = other.Gid();
    const pid_t child = fork();
    if (child == 0)
    {
        // Only system calls between fork and _exit: become the other user,
        // send the call, and wait for the server to close the connection.
        if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0 || getuid() != uid)
            _exit(3);
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
            _exit(4);
        // Closed already by the time the call is written is as good.
        (void)send(s, call.data(), call.size(), MSG_NOSIGNAL);
        pollfd p = {s, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0)
            _exit(5);
        char byte = 0;
        _exit(read(s, &byte, 1) <= 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 3) << "could not become " << other.Name();
    EXPECT_EQ(WEXITSTATUS(status), 0) << "another user's connection was kept open";
    EXPECT_TRUE(WaitForLog("QVOR_Back_Adapter: connection from another user refused"));
    EXPECT_FALSE(log.Contains("Client2UI::create_server()"));
    EXPECT_TRUE(tapi.NewCalls().empty()) << "another user's call reached TAPI";

    // The same bytes from the user's own client: one call at TAPI.
    const int own = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(own, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    ASSERT_EQ(send(own, call.data(), call.size(), MSG_NOSIGNAL), static_cast<ssize_t>(call.size()));
    EXPECT_TRUE(WaitForNewCalls(1));
    EXPECT_TRUE(log.Contains("Client2UI::create_server()"));
    EXPECT_EQ(tapi.NewCalls().size(), 1u);
    ::close(own);
}

}  // namespace

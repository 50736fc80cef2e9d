#include "Notification_Servants.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "CDR2Qvor_Client_impl.h"
#include "Client2UI_Forward.h"
#include "Client2UI_impl.h"
#include "testing/ClientDLL_Test_Support.h"
#include "ConnectionStubHolder.h"
#include "ESL_Exception.h"
#include "IMS_Node_impl.h"
#include "IPC_Client2UI.h"
#include "Notification_Post.h"
#include "testing/Notification_Test_Support.h"
#include "QVUILibU.h"
#include "WinTCPClientConnection.h"
#include "XRPC_TCP_Server.h"

using clientdll_test::Output_Recorder;
using clientdll_test::Running_Library;
using notification_test::Clone_Handler;
using notification_test::Received;
using notification_test::Receiver_Thread;
using notification_test::Sample_Stream;
using notification_test::Wire;
using notification_test::Wire_Of;

namespace
{

const ESL_UINT32 loopback = 0x7F000001u;

// The PBX's end of a notification channel: one connection to the served
// modules with a proxy of each interface.
struct Pbx_Side
{
    explicit Pbx_Side(ESL_UINT16 port)
        : connection(loopback, port, false), client2ui(&connection), ims_node(&connection),
          cdr2qvor_client(&connection)
    {
    }
    template <class Interface> Interface& proxy();

    WinTCPClientConnection connection;
    Client2UI_Proxy client2ui;
    IMS_Node_Proxy ims_node;
    CDR2Qvor_Client_Proxy cdr2qvor_client;
};
template <> Client2UI& Pbx_Side::proxy<Client2UI>()
{
    return client2ui;
}
template <> IMS_Node& Pbx_Side::proxy<IMS_Node>()
{
    return ims_node;
}
template <> CDR2Qvor_Client& Pbx_Side::proxy<CDR2Qvor_Client>()
{
    return cdr2qvor_client;
}

// One notification member with a record: how to make a record with
// content, call the member on any object of its interface, read the
// record's wire form and free a sample and a clone.
struct Record_Member
{
    const char* name;
    UINT message;
    std::function<void*()> make;
    std::function<void(Pbx_Side&, void*)> send;
    std::function<void(XRPC_Interface&, void*)> call;
    std::function<Wire(const void*)> wire_of;
    std::function<void(void*)> free_sample;
    void (*free_clone)(void*);
};

template <class T, int (*Routine)(XDR_Stream*, T*), void (*Free)(T*), void (*Free_Clone)(T*),
          class Interface, void (Interface::*Member)(T*)>
Record_Member Member_Of(const char* name, UINT message, ESL_UINT32 unit,
                        std::vector<ESL_UINT32> prefix = {})
{
    Record_Member m;
    m.name = name;
    m.message = message;
    m.make = [=]()
    {
        T* record = new T();
        Sample_Stream stream(unit, prefix);
        Routine(&stream, record);
        return static_cast<void*>(record);
    };
    m.send = [](Pbx_Side& pbx, void* record)
    { (pbx.proxy<Interface>().*Member)(static_cast<T*>(record)); };
    m.call = [](XRPC_Interface& target, void* record)
    { (dynamic_cast<Interface&>(target).*Member)(static_cast<T*>(record)); };
    m.wire_of = [](const void* record)
    { return Wire_Of<T, Routine>(static_cast<const T*>(record)); };
    m.free_sample = [](void* record)
    {
        Free(static_cast<T*>(record));
        delete static_cast<T*>(record);
    };
    m.free_clone = [](void* clone) { Free_Clone(static_cast<T*>(clone)); };
    return m;
}

// Every notification member that carries a record, with the window message
// of its table row. The units and prefixes choose union arms with content.
const std::vector<Record_Member>& Record_Members()
{
    using namespace IPC_Client2UI;
    using namespace IPC_IMS_Node;
    using namespace IPC_CDR2Qvor_Client;
    static const std::vector<Record_Member> members = {
        Member_Of<::CLNT_Command, XDR_CLNT_Command, CLNT_Command_Free, CLNT_Command_Free_Clone,
                  Client2UI, &Client2UI::Command>("Command", DLLMSG_CLNT_COMMAND, 1),
        Member_Of<CLNT_CmdResponse, XDR_CLNT_CmdResponse, CLNT_CmdResponse_Free,
                  CLNT_CmdResponse_Free_Clone, Client2UI, &Client2UI::CmdResponse>(
            "CmdResponse", DLLMSG_CLNT_CMD_RESPONSE, 2),
        Member_Of<CLNT_UI_Notification, XDR_CLNT_UI_Notification, CLNT_UI_Notification_Free,
                  CLNT_UI_Notification_Free_Clone, Client2UI, &Client2UI::UINotification>(
            "UINotification", DLLMSG_CLNT_UI_NOTIFICATION, 2, {5, 1, 60}),
        Member_Of<CLNT_UI_Park_Notification, XDR_CLNT_UI_Park_Notification,
                  CLNT_UI_Park_Notification_Free, CLNT_UI_Park_Notification_Free_Clone, Client2UI,
                  &Client2UI::ParkNotification>("ParkNotification", DLLMSG_PARK_NOTIFICATION, 2),
        Member_Of<CLNT_UI_ACDGroup_Notification, XDR_CLNT_UI_ACDGroup_Notification,
                  CLNT_UI_ACDGroup_Notification_Free, CLNT_UI_ACDGroup_Notification_Free_Clone,
                  Client2UI, &Client2UI::ACDGroupNotification>("ACDGroupNotification",
                                                               DLLMSG_ACD_GROUP_NOTIFICATION, 2),
        Member_Of<::TURM_EmergencyNotifyInfoBody, XDR_TURM_EmergencyNotifyInfoBody,
                  TURM_EmergencyNotifyInfoBody_Free, TURM_EmergencyNotifyInfoBody_Free_Clone,
                  Client2UI, &Client2UI::EmergencyNotify>("EmergencyNotify",
                                                          DLLMSG_EMERGENCY_NOTIFY, 1),
        Member_Of<::AddressBookUpdate, XDR_AddressBookUpdate, AddressBookUpdate_Free,
                  AddressBookUpdate_Free_Clone, Client2UI, &Client2UI::AddressBookUpdate>(
            "AddressBookUpdate", DLLMSG_ADDRESS_BOOK_UPDATE, 2),
        Member_Of<::AddressBookListUpdate, XDR_AddressBookListUpdate, AddressBookListUpdate_Free,
                  AddressBookListUpdate_Free_Clone, Client2UI, &Client2UI::AddressBookListUpdate>(
            "AddressBookListUpdate", DLLMSG_ADDRESS_BOOK_LIST_UPDATE, 2),
        Member_Of<::Vmclient_init_resp, XDR_Vmclient_init_resp, Vmclient_init_resp_Free,
                  Vmclient_init_resp_Free_Clone, Client2UI, &Client2UI::VMInitResponse>(
            "VMInitResponse", DLLMSG_VM_INIT_RESPONSE, 1),
        Member_Of<::t_presence_update_info_list, XDR_t_presence_update_info_list,
                  t_presence_update_info_list_Free, t_presence_update_info_list_Free_Clone,
                  Client2UI, &Client2UI::PresenceUpdate>("PresenceUpdate", DLLMSG_PRESENCE_UPDATE,
                                                         2),
        Member_Of<::BuddyObserverUpdate, XDR_BuddyObserverUpdate, BuddyObserverUpdate_Free,
                  BuddyObserverUpdate_Free_Clone, Client2UI, &Client2UI::BuddyObserverUpdate>(
            "BuddyObserverUpdate", DLLMSG_BUDDY_OBSERVER_UPDATE, 2),
        Member_Of<::TClient_NotifyInfo, XDR_TClient_NotifyInfo, TClient_NotifyInfo_Free,
                  TClient_NotifyInfo_Free_Clone, Client2UI, &Client2UI::ClientNotify>(
            "ClientNotify", DLLMSG_CLIENT_NOTIFY, 2, {7, 8, 10}),
        Member_Of<::SpeedDialUpdate, XDR_SpeedDialUpdate, SpeedDialUpdate_Free,
                  SpeedDialUpdate_Free_Clone, Client2UI, &Client2UI::SpeedDialUpdate>(
            "SpeedDialUpdate", DLLMSG_SPEED_DIAL_UPDATE, 2),
        Member_Of<::t_QVGroups_list, XDR_t_QVGroups_list, t_QVGroups_list_Free,
                  t_QVGroups_list_Free_Clone, Client2UI, &Client2UI::QVGroupsUpdate>(
            "QVGroupsUpdate", DLLMSG_QV_GROUPS_UPDATE, 2),
        Member_Of<::UserProfileUpdate, XDR_UserProfileUpdate, UserProfileUpdate_Free,
                  UserProfileUpdate_Free_Clone, Client2UI, &Client2UI::UserProfileUpdate>(
            "UserProfileUpdate", DLLMSG_USER_PROFILE_UPDATE, 2),
        Member_Of<ims_msg_wrapper, XDR_ims_msg_wrapper, ims_msg_wrapper_Free,
                  ims_msg_wrapper_Free_Clone, IMS_Node, &IMS_Node::DeliverMsg>(
            "DeliverMsg", DLLMSG_IMS_MESSAGE, 2),
        Member_Of<ims_msg_ack, XDR_ims_msg_ack, ims_msg_ack_Free, ims_msg_ack_Free_Clone, IMS_Node,
                  &IMS_Node::SendAck>("SendAck", DLLMSG_IMS_ACK, 2),
        Member_Of<CdrRecords, XDR_CdrRecords, CdrRecords_Free, CdrRecords_Free_Clone,
                  CDR2Qvor_Client, &CDR2Qvor_Client::CdrRecords>("CdrRecords", DLLMSG_CDR_RECORDS,
                                                                 2),
        Member_Of<::CallNotesChanged, XDR_CallNotesChanged, CallNotesChanged_Free,
                  CallNotesChanged_Free_Clone, CDR2Qvor_Client, &CDR2Qvor_Client::CallNotesChanged>(
            "CallNotesChanged", DLLMSG_CALL_NOTES_CHANGED, 2),
    };
    return members;
}

// The receiver's handlers: each record message is read and freed with the
// record's exported _Free_Clone.
std::map<UINT, Clone_Handler> Clone_Handlers()
{
    std::map<UINT, Clone_Handler> handlers;
    for (const Record_Member& m : Record_Members())
    {
        auto wire_of = m.wire_of;
        auto free_clone = m.free_clone;
        handlers[m.message] = {[wire_of](LPARAM p) { return wire_of(reinterpret_cast<void*>(p)); },
                               [free_clone](LPARAM p) { free_clone(reinterpret_cast<void*>(p)); }};
    }
    return handlers;
}

const Record_Member& Member_Named(const std::string& name)
{
    const std::vector<Record_Member>& members = Record_Members();
    return *std::find_if(members.begin(), members.end(),
                         [&](const Record_Member& m) { return name == m.name; });
}

// The library running, a receiver window set, and a notification server
// with the channel's modules on an ephemeral port.
class NotificationServants : public Running_Library
{
protected:
    void SetUp() override
    {
        Running_Library::SetUp();
        receiver_ = std::make_unique<Receiver_Thread>(Clone_Handlers());
        ASSERT_NE(receiver_->window(), nullptr);
        UDLL_SetMessageReceiver(receiver_->window());
        const Notification_Channel_Modules modules = notification_channel_modules();
        const XRPC_Module_Def* definitions[] = {modules.client2ui, modules.ims_node,
                                                modules.cdr2qvor_client};
        server_ = XRPC_Create_TCP_Server(0, definitions, 3);
        pbx_ = std::make_unique<Pbx_Side>(server_->port());
    }
    void TearDown() override
    {
        pbx_.reset();
        if (server_)
            server_->destroy();
        UDLL_SetMessageReceiver(nullptr);
        receiver_.reset();
        Running_Library::TearDown();
    }

    // Outlives the server, whose threads print until it is gone.
    Output_Recorder recorder_;
    std::unique_ptr<Receiver_Thread> receiver_;
    XRPC_Server_Handle* server_ = nullptr;
    std::unique_ptr<Pbx_Side> pbx_;
};

// A provider stand-in: remembers the wire form of every record it is
// given, in order.
class Recording_Provider final : public Client2UI
{
public:
    void on_release() override {}
    void Test() override { calls.push_back({"Test", {}}); }
    void TestInt(ESL_INT32) override { calls.push_back({"TestInt", {}}); }
#define RECORD_MEMBER(Member, Type)                                                                \
    void Member(Type* argument) override                                                           \
    {                                                                                              \
        calls.push_back({#Member, Member_Named(#Member).wire_of(argument)});                       \
    }
    RECORD_MEMBER(Command, ::CLNT_Command)
    RECORD_MEMBER(CmdResponse, ::IPC_Client2UI::CLNT_CmdResponse)
    RECORD_MEMBER(UINotification, ::IPC_Client2UI::CLNT_UI_Notification)
    RECORD_MEMBER(ParkNotification, ::IPC_Client2UI::CLNT_UI_Park_Notification)
    RECORD_MEMBER(ACDGroupNotification, ::IPC_Client2UI::CLNT_UI_ACDGroup_Notification)
    RECORD_MEMBER(EmergencyNotify, ::TURM_EmergencyNotifyInfoBody)
    RECORD_MEMBER(AddressBookUpdate, ::AddressBookUpdate)
    RECORD_MEMBER(AddressBookListUpdate, ::AddressBookListUpdate)
    RECORD_MEMBER(VMInitResponse, ::Vmclient_init_resp)
    RECORD_MEMBER(PresenceUpdate, ::t_presence_update_info_list)
    RECORD_MEMBER(BuddyObserverUpdate, ::BuddyObserverUpdate)
    RECORD_MEMBER(ClientNotify, ::TClient_NotifyInfo)
    RECORD_MEMBER(SpeedDialUpdate, ::SpeedDialUpdate)
    RECORD_MEMBER(QVGroupsUpdate, ::t_QVGroups_list)
    RECORD_MEMBER(UserProfileUpdate, ::UserProfileUpdate)
#undef RECORD_MEMBER
    void EntityDeleted(::ClientEntityKind kind) override
    {
        calls.push_back({"EntityDeleted", {static_cast<unsigned char>(kind)}});
    }
    void ForcedLogout() override
    {
        calls.push_back({"ForcedLogout", {}});
    }

    std::vector<std::pair<std::string, Wire>> calls;
};

// The forward as the provider link offers it, with a provider that is
// either reached or fails with an error.
class Fake_Forward final : public Client2UI_Forward
{
public:
    void forward(const std::function<void(Client2UI&)>& call) override
    {
        ++forwards;
        if (failing)
            throw ESL_Exception("TSP connection broken");
        call(provider);
    }
    void drop_broken() override { ++drops; }

    Recording_Provider provider;
    bool failing = false;
    int forwards = 0;
    int drops = 0;
};

} // namespace

TEST_F(NotificationServants, EveryRecordArrivesAsItsMessageWithAnEqualClone)
{
    const std::vector<Record_Member>& members = Record_Members();
    std::vector<Wire> sent;
    for (const Record_Member& m : members)
    {
        void* record = m.make();
        sent.push_back(m.wire_of(record));
        m.send(*pbx_, record);
        m.free_sample(record);
    }
    const std::vector<Received> received = receiver_->wait_for(members.size());
    ASSERT_EQ(received.size(), members.size());
    for (size_t i = 0; i < members.size(); ++i)
    {
        SCOPED_TRACE(members[i].name);
        EXPECT_EQ(received[i].message, members[i].message);
        EXPECT_EQ(received[i].wParam, 0u);
        EXPECT_NE(received[i].lParam, 0);
        EXPECT_EQ(received[i].wire, sent[i]);
        // Content was sent, not a record of zero bytes.
        EXPECT_NE(sent[i], Wire(sent[i].size(), 0));
    }
}

TEST_F(NotificationServants, EntityDeletedPostsTheValueAndForcedLogoutPostsZero)
{
    pbx_->client2ui.EntityDeleted(static_cast<ClientEntityKind>(2));
    pbx_->client2ui.EntityDeleted(static_cast<ClientEntityKind>(1));
    pbx_->client2ui.ForcedLogout();
    const std::vector<Received> received = receiver_->wait_for(3);
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0].message, static_cast<UINT>(DLLMSG_ENTITY_DELETED));
    EXPECT_EQ(received[0].lParam, 2);
    EXPECT_EQ(received[1].message, static_cast<UINT>(DLLMSG_ENTITY_DELETED));
    EXPECT_EQ(received[1].lParam, 1);
    EXPECT_EQ(received[2].message, static_cast<UINT>(DLLMSG_FORCED_LOGOUT));
    EXPECT_EQ(received[2].lParam, 0);
    EXPECT_EQ(received[2].wParam, 0u);
}

TEST_F(NotificationServants, TestTestIntAndReqAcceptedPostNothing)
{
    pbx_->client2ui.Test();
    pbx_->client2ui.TestInt(42);
    IPC_IMS_Node::ims_req_accepted accepted;
    pbx_->ims_node.ReqAccepted(&accepted);
    // The channel serves in order: the marker is the first message only if
    // the three before it posted nothing.
    pbx_->client2ui.ForcedLogout();
    const std::vector<Received> received = receiver_->wait_for(1);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].message, static_cast<UINT>(DLLMSG_FORCED_LOGOUT));
}

TEST_F(NotificationServants, PostedRecordIsLeftAllZeroSoItsHolderFreesNothing)
{
    IMS_Node* servant = dynamic_cast<IMS_Node*>(IMS_Node_create_server(nullptr));
    ASSERT_NE(servant, nullptr);
    const Record_Member& m = Member_Named("DeliverMsg");
    auto* record = static_cast<IPC_IMS_Node::ims_msg_wrapper*>(m.make());
    ASSERT_NE(record->body, nullptr);
    const Wire sent = m.wire_of(record);
    servant->DeliverMsg(record);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(record);
    EXPECT_TRUE(
        std::all_of(bytes, bytes + sizeof(*record), [](unsigned char b) { return b == 0; }));
    m.free_sample(record);
    const std::vector<Received> received = receiver_->wait_for(1);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].wire, sent);
}

TEST_F(NotificationServants, TheFactoriesAnswerOneServantForEveryConnection)
{
    EXPECT_EQ(Client2UI_create_server(nullptr), Client2UI_create_server(nullptr));
    EXPECT_EQ(IMS_Node_create_server(nullptr), IMS_Node_create_server(nullptr));
    EXPECT_EQ(CDR2Qvor_Client_create_server(nullptr), CDR2Qvor_Client_create_server(nullptr));
    EXPECT_NE(dynamic_cast<Client2UI_impl*>(Client2UI_create_server(nullptr)), nullptr);
    EXPECT_NE(dynamic_cast<CDR2Qvor_Client_impl*>(CDR2Qvor_Client_create_server(nullptr)), nullptr);
}

TEST_F(NotificationServants, ProviderGetsEveryClient2UINotificationFirstWithEqualContent)
{
    Fake_Forward forward;
    Client2UI_impl servant(forward);
    std::vector<const Record_Member*> client2ui;
    for (const Record_Member& m : Record_Members())
        if (m.message != DLLMSG_IMS_MESSAGE && m.message != DLLMSG_IMS_ACK &&
            m.message != DLLMSG_CDR_RECORDS && m.message != DLLMSG_CALL_NOTES_CHANGED)
            client2ui.push_back(&m);
    std::vector<Wire> sent;
    for (const Record_Member* m : client2ui)
    {
        void* record = m->make();
        sent.push_back(m->wire_of(record));
        m->call(servant, record);
        m->free_sample(record);
    }
    servant.EntityDeleted(static_cast<ClientEntityKind>(2));
    servant.ForcedLogout();
    servant.Test();
    servant.TestInt(1);

    ASSERT_EQ(forward.provider.calls.size(), client2ui.size() + 2);
    const std::vector<Received> received = receiver_->wait_for(client2ui.size() + 2);
    ASSERT_EQ(received.size(), client2ui.size() + 2);
    for (size_t i = 0; i < client2ui.size(); ++i)
    {
        SCOPED_TRACE(client2ui[i]->name);
        EXPECT_EQ(forward.provider.calls[i].first, client2ui[i]->name);
        EXPECT_EQ(forward.provider.calls[i].second, sent[i]);
        EXPECT_EQ(received[i].wire, sent[i]);
    }
    EXPECT_EQ(forward.provider.calls[client2ui.size()].first, "EntityDeleted");
    EXPECT_EQ(forward.provider.calls[client2ui.size()].second, Wire{2});
    EXPECT_EQ(forward.provider.calls[client2ui.size() + 1].first, "ForcedLogout");
    EXPECT_EQ(forward.drops, 0);
}

TEST_F(NotificationServants, FailedForwardIsLoggedDroppedAndThePostStillMade)
{
    Fake_Forward forward;
    forward.failing = true;
    Client2UI_impl servant(forward);
    recorder_.clear();
    const Record_Member& m = Member_Named("UINotification");
    void* record = m.make();
    const Wire sent = m.wire_of(record);
    m.call(servant, record);
    m.free_sample(record);
    servant.ForcedLogout();

    const std::vector<Received> received = receiver_->wait_for(2);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].message, static_cast<UINT>(DLLMSG_CLNT_UI_NOTIFICATION));
    EXPECT_EQ(received[0].wire, sent);
    EXPECT_EQ(received[1].message, static_cast<UINT>(DLLMSG_FORCED_LOGOUT));
    EXPECT_EQ(forward.forwards, 2);
    EXPECT_EQ(forward.drops, 2);
    EXPECT_GE(
        recorder_.find("Client2UI::UINotification: forward to TSP failed: TSP connection broken"),
        0);
    EXPECT_GE(recorder_.find("Client2UI::ForcedLogout: forward to TSP failed"), 0);
}

TEST_F(NotificationServants, TheProcessServantForwardsThroughTheInstalledForwardAndWithoutOneOnlyPosts)
{
    auto* servant = dynamic_cast<Client2UI_impl*>(Client2UI_create_server(nullptr));
    ASSERT_NE(servant, nullptr);
    Fake_Forward forward;
    forward.failing = true; // the drop after a failure reaches it too
    Client2UI_Forward* const library = Client2UI_impl::set_process_forward(&forward);
    servant->ForcedLogout();
    EXPECT_EQ(Client2UI_impl::set_process_forward(nullptr), &forward);
    servant->ForcedLogout();
    Client2UI_impl::set_process_forward(library);

    const std::vector<Received> received = receiver_->wait_for(2);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1].message, static_cast<UINT>(DLLMSG_FORCED_LOGOUT));
    EXPECT_EQ(forward.forwards, 1);
    EXPECT_EQ(forward.drops, 1);
}

TEST_F(NotificationServants, CloneOfAFailedPostIsFreedWithItsFreeClone)
{
    static std::vector<CallNotesChanged*> freed;
    freed.clear();
    receiver_->stop(); // the receiver window is gone
    recorder_.clear();
    CallNotesChanged record;
    record.notableCallId = 7;
    EXPECT_FALSE(Post_Clone(
        DLLMSG_CALL_NOTES_CHANGED, &record,
        +[](CallNotesChanged* clone)
        {
            freed.push_back(clone);
            CallNotesChanged_Free_Clone(clone);
        }));
    ASSERT_EQ(freed.size(), 1u);
    EXPECT_NE(freed[0], &record);
    EXPECT_EQ(record.notableCallId, 0);
    EXPECT_GE(recorder_.find("SendMessage2Main: PostMessage failed"), 0);
}

TEST_F(NotificationServants, NotificationToAReceiverThatIsGoneLeavesNothingBehind)
{
    receiver_->stop();
    recorder_.clear();
    // Under the leak checker this shows that the clone and its members were
    // freed: nobody else ever sees them.
    const Record_Member& m = Member_Named("CdrRecords");
    void* record = m.make();
    m.call(*CDR2Qvor_Client_create_server(nullptr), record);
    m.free_sample(record);
    EXPECT_GE(recorder_.find("SendMessage2Main: PostMessage failed"), 0);
}

#include "Provider_Back_Adapter.h"

#include <string>

#include "IPC_Client2UI.h"
#include "Pbx_Xdr.h"
#include "Peer_Journal.h"
#include "TCP_Socket.h"
#include "XDR.h"
#include "XRPC_TCP_Server.h"

namespace
{

// The server's threads reach these through the factory and the filter,
// which take no context; one adapter exists per process.
Peer_Journal* g_journal = nullptr;
std::atomic<unsigned> g_notifications{0};
std::atomic<int> g_connections{0};

std::string Dotted(ESL_UINT32 address)
{
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 255) + "." +
           std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

bool Journal_Accept(TCP_Socket& accepted)
{
    g_journal->write("back accept " + Dotted(accepted.peer_address()) + ":" +
                     std::to_string(accepted.peer_port()));
    return true;
}

// One servant per back connection; it journals each call with the XDR
// bytes of its argument, re-encoded from what the skeleton decoded.
class Journaling_Client2UI final : public Client2UI
{
public:
    void on_release() override
    {
        g_journal->write("back close");
        --g_connections;
        delete this;
    }

    void Test() override { note("Test", ""); }
    void TestInt(ESL_INT32 argument) override { note("TestInt", value(argument)); }
    void Command(::CLNT_Command* a) override { note("Command", record(a, &XDR_Proc<CLNT_Command, &XDR_CLNT_Command>)); }
    void CmdResponse(::IPC_Client2UI::CLNT_CmdResponse* a) override
    {
        note("CmdResponse",
             record(a, &XDR_Proc<IPC_Client2UI::CLNT_CmdResponse, &IPC_Client2UI::XDR_CLNT_CmdResponse>));
    }
    void UINotification(::IPC_Client2UI::CLNT_UI_Notification* a) override
    {
        note("UINotification",
             record(a, &XDR_Proc<IPC_Client2UI::CLNT_UI_Notification, &IPC_Client2UI::XDR_CLNT_UI_Notification>));
    }
    void EntityDeleted(::ClientEntityKind argument) override
    {
        note("EntityDeleted", value(static_cast<ESL_INT32>(argument)));
    }
    void ParkNotification(::IPC_Client2UI::CLNT_UI_Park_Notification* a) override
    {
        note("ParkNotification", record(a, &XDR_Proc<IPC_Client2UI::CLNT_UI_Park_Notification,
                                                     &IPC_Client2UI::XDR_CLNT_UI_Park_Notification>));
    }
    void ACDGroupNotification(::IPC_Client2UI::CLNT_UI_ACDGroup_Notification* a) override
    {
        note("ACDGroupNotification", record(a, &XDR_Proc<IPC_Client2UI::CLNT_UI_ACDGroup_Notification,
                                                         &IPC_Client2UI::XDR_CLNT_UI_ACDGroup_Notification>));
    }
    void EmergencyNotify(::TURM_EmergencyNotifyInfoBody* a) override
    {
        note("EmergencyNotify",
             record(a, &XDR_Proc<TURM_EmergencyNotifyInfoBody, &XDR_TURM_EmergencyNotifyInfoBody>));
    }
    void AddressBookUpdate(::AddressBookUpdate* a) override
    {
        note("AddressBookUpdate", record(a, &XDR_Proc<::AddressBookUpdate, &XDR_AddressBookUpdate>));
    }
    void AddressBookListUpdate(::AddressBookListUpdate* a) override
    {
        note("AddressBookListUpdate", record(a, &XDR_Proc<::AddressBookListUpdate, &XDR_AddressBookListUpdate>));
    }
    void VMInitResponse(::Vmclient_init_resp* a) override
    {
        note("VMInitResponse", record(a, &XDR_Proc<Vmclient_init_resp, &XDR_Vmclient_init_resp>));
    }
    void PresenceUpdate(::t_presence_update_info_list* a) override
    {
        note("PresenceUpdate", record(a, &XDR_Proc<t_presence_update_info_list, &XDR_t_presence_update_info_list>));
    }
    void BuddyObserverUpdate(::BuddyObserverUpdate* a) override
    {
        note("BuddyObserverUpdate", record(a, &XDR_Proc<::BuddyObserverUpdate, &XDR_BuddyObserverUpdate>));
    }
    void ClientNotify(::TClient_NotifyInfo* a) override
    {
        note("ClientNotify", record(a, &XDR_Proc<TClient_NotifyInfo, &XDR_TClient_NotifyInfo>));
    }
    void SpeedDialUpdate(::SpeedDialUpdate* a) override
    {
        note("SpeedDialUpdate", record(a, &XDR_Proc<::SpeedDialUpdate, &XDR_SpeedDialUpdate>));
    }
    void QVGroupsUpdate(::t_QVGroups_list* a) override
    {
        note("QVGroupsUpdate", record(a, &XDR_Proc<t_QVGroups_list, &XDR_t_QVGroups_list>));
    }
    void UserProfileUpdate(::UserProfileUpdate* a) override
    {
        note("UserProfileUpdate", record(a, &XDR_Proc<::UserProfileUpdate, &XDR_UserProfileUpdate>));
    }
    void ForcedLogout() override { note("ForcedLogout", ""); }

private:
    ~Journaling_Client2UI() override = default;

    static std::string record(void* argument, xdrproc routine) { return Pbx_Hex(Pbx_Xdr_Encode(argument, routine)); }
    static std::string value(ESL_INT32 argument)
    {
        return Pbx_Hex(Pbx_Xdr_Encode(&argument, &XDR_Proc<ESL_INT32, &XDR_int>));
    }
    static void note(const char* member, const std::string& hex)
    {
        std::string line = std::string("notify Client2UI.") + member;
        if (!hex.empty())
            line += " xdr " + hex;
        g_journal->write(line);
        ++g_notifications;
    }
};

XRPC_Interface* Create_Client2UI(XRPC_Dispatcher*)
{
    ++g_connections;
    return new Journaling_Client2UI;
}

using Back_Adapter_Definition = Client2UI_Module<&Create_Client2UI>;

} // namespace

Provider_Back_Adapter::Provider_Back_Adapter(Peer_Journal* journal)
{
    g_journal = journal;
    const XRPC_Module_Def* modules[] = {&Back_Adapter_Definition::definition};
    server_ = std::make_unique<XRPC_TCP_Server>(0, modules, 1, &Journal_Accept);
}

Provider_Back_Adapter::~Provider_Back_Adapter()
{
    server_.reset();
}

ESL_UINT16 Provider_Back_Adapter::port() const
{
    return server_->port();
}

unsigned Provider_Back_Adapter::notifications() const
{
    return g_notifications.load();
}

int Provider_Back_Adapter::connections() const
{
    return g_connections.load();
}

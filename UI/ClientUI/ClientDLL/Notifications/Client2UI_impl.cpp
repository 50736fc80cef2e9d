#include "Client2UI_impl.h"

#include "Client2UI_Forward.h"
#include "ESL_Debug_Group.h"
#include "ESL_Exception.h"
#include "Notification_Post.h"
#include "Notification_Servants.h"
#include "QVUILibU.h"

#include <atomic>

namespace
{

std::atomic<Client2UI_Forward*> process_forward{nullptr};

// The process's servant's forward: whatever is installed, else nothing.
class Installed_Forward final : public Client2UI_Forward
{
public:
    void forward(const std::function<void(Client2UI&)>& call) override
    {
        if (Client2UI_Forward* installed = process_forward.load(std::memory_order_acquire))
            installed->forward(call);
    }
    void drop_broken() override
    {
        if (Client2UI_Forward* installed = process_forward.load(std::memory_order_acquire))
            installed->drop_broken();
    }
};

Installed_Forward installed_forward;

} // namespace

Client2UI_Forward* Client2UI_impl::set_process_forward(Client2UI_Forward* forward)
{
    return process_forward.exchange(forward, std::memory_order_acq_rel);
}

Client2UI_impl::Client2UI_impl() : forward_(installed_forward) {}

Client2UI_impl::Client2UI_impl(Client2UI_Forward& forward) : forward_(forward) {}

template <class Call> void Client2UI_impl::forward(const char* member, Call&& call)
{
    try
    {
        forward_.forward(call);
    }
    catch (const ESL_Exception& error)
    {
        ESL_Debug_Print(Client_UI_Server_Debug(), 0, "Client2UI::%s: forward to TSP failed: %s\n",
                        member, error.what());
        forward_.drop_broken();
    }
}

template <class T>
void Client2UI_impl::forward_and_post(const char* member, void (Client2UI::*method)(T*),
                                      UINT message, T* record, void (*free_clone)(T*))
{
    // The provider gets the record before the move empties it.
    forward(member, [&](Client2UI& provider) { (provider.*method)(record); });
    Post_Clone(message, record, free_clone);
}

void Client2UI_impl::Test() {}

void Client2UI_impl::TestInt(ESL_INT32 argument)
{
    (void)argument;
}

void Client2UI_impl::Command(::CLNT_Command* argument)
{
    forward_and_post("Command", &Client2UI::Command, DLLMSG_CLNT_COMMAND, argument,
                     &::CLNT_Command_Free_Clone);
}

void Client2UI_impl::CmdResponse(::IPC_Client2UI::CLNT_CmdResponse* argument)
{
    forward_and_post("CmdResponse", &Client2UI::CmdResponse, DLLMSG_CLNT_CMD_RESPONSE, argument,
                     &::IPC_Client2UI::CLNT_CmdResponse_Free_Clone);
}

void Client2UI_impl::UINotification(::IPC_Client2UI::CLNT_UI_Notification* argument)
{
    forward_and_post("UINotification", &Client2UI::UINotification, DLLMSG_CLNT_UI_NOTIFICATION,
                     argument, &::IPC_Client2UI::CLNT_UI_Notification_Free_Clone);
}

void Client2UI_impl::EntityDeleted(::ClientEntityKind argument)
{
    forward("EntityDeleted", [&](Client2UI& provider) { provider.EntityDeleted(argument); });
    SendMessage2Main(DLLMSG_ENTITY_DELETED, static_cast<LPARAM>(argument), 0);
}

void Client2UI_impl::ParkNotification(::IPC_Client2UI::CLNT_UI_Park_Notification* argument)
{
    forward_and_post("ParkNotification", &Client2UI::ParkNotification, DLLMSG_PARK_NOTIFICATION,
                     argument, &::IPC_Client2UI::CLNT_UI_Park_Notification_Free_Clone);
}

void Client2UI_impl::ACDGroupNotification(::IPC_Client2UI::CLNT_UI_ACDGroup_Notification* argument)
{
    forward_and_post("ACDGroupNotification", &Client2UI::ACDGroupNotification,
                     DLLMSG_ACD_GROUP_NOTIFICATION, argument,
                     &::IPC_Client2UI::CLNT_UI_ACDGroup_Notification_Free_Clone);
}

void Client2UI_impl::EmergencyNotify(::TURM_EmergencyNotifyInfoBody* argument)
{
    forward_and_post("EmergencyNotify", &Client2UI::EmergencyNotify, DLLMSG_EMERGENCY_NOTIFY,
                     argument, &::TURM_EmergencyNotifyInfoBody_Free_Clone);
}

void Client2UI_impl::AddressBookUpdate(::AddressBookUpdate* argument)
{
    forward_and_post("AddressBookUpdate", &Client2UI::AddressBookUpdate, DLLMSG_ADDRESS_BOOK_UPDATE,
                     argument, &::AddressBookUpdate_Free_Clone);
}

void Client2UI_impl::AddressBookListUpdate(::AddressBookListUpdate* argument)
{
    forward_and_post("AddressBookListUpdate", &Client2UI::AddressBookListUpdate,
                     DLLMSG_ADDRESS_BOOK_LIST_UPDATE, argument,
                     &::AddressBookListUpdate_Free_Clone);
}

void Client2UI_impl::VMInitResponse(::Vmclient_init_resp* argument)
{
    forward_and_post("VMInitResponse", &Client2UI::VMInitResponse, DLLMSG_VM_INIT_RESPONSE,
                     argument, &::Vmclient_init_resp_Free_Clone);
}

void Client2UI_impl::PresenceUpdate(::t_presence_update_info_list* argument)
{
    forward_and_post("PresenceUpdate", &Client2UI::PresenceUpdate, DLLMSG_PRESENCE_UPDATE, argument,
                     &::t_presence_update_info_list_Free_Clone);
}

void Client2UI_impl::BuddyObserverUpdate(::BuddyObserverUpdate* argument)
{
    forward_and_post("BuddyObserverUpdate", &Client2UI::BuddyObserverUpdate,
                     DLLMSG_BUDDY_OBSERVER_UPDATE, argument, &::BuddyObserverUpdate_Free_Clone);
}

void Client2UI_impl::ClientNotify(::TClient_NotifyInfo* argument)
{
    forward_and_post("ClientNotify", &Client2UI::ClientNotify, DLLMSG_CLIENT_NOTIFY, argument,
                     &::TClient_NotifyInfo_Free_Clone);
}

void Client2UI_impl::SpeedDialUpdate(::SpeedDialUpdate* argument)
{
    forward_and_post("SpeedDialUpdate", &Client2UI::SpeedDialUpdate, DLLMSG_SPEED_DIAL_UPDATE,
                     argument, &::SpeedDialUpdate_Free_Clone);
}

void Client2UI_impl::QVGroupsUpdate(::t_QVGroups_list* argument)
{
    forward_and_post("QVGroupsUpdate", &Client2UI::QVGroupsUpdate, DLLMSG_QV_GROUPS_UPDATE,
                     argument, &::t_QVGroups_list_Free_Clone);
}

void Client2UI_impl::UserProfileUpdate(::UserProfileUpdate* argument)
{
    forward_and_post("UserProfileUpdate", &Client2UI::UserProfileUpdate, DLLMSG_USER_PROFILE_UPDATE,
                     argument, &::UserProfileUpdate_Free_Clone);
}

void Client2UI_impl::ForcedLogout()
{
    forward("ForcedLogout", [](Client2UI& provider) { provider.ForcedLogout(); });
    SendMessage2Main(DLLMSG_FORCED_LOGOUT, 0, 0);
}

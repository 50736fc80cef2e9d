#pragma once

// The servant of Client2UI on the notification channel: every notification
// is first passed on, unchanged, to a connected telephony provider, then
// posted to the client program's receiver window as its DLLMSG_* message
// with a clone of the record (Post_Clone). Test and TestInt do nothing.
//
// One object per process (ESL_Singleton<Client2UI_impl>), returned by the
// module's factory for every connection; on_release does nothing, so it
// outlives every channel. Stateless: the members run on the channel's
// thread, one at a time, in the order the PBX sent them.
//
// A forward that fails is logged on "clientui_srv" at level 0 and its back
// connection dropped; the notification is still posted, so the client
// program never misses one because the provider went away.

#include "IPC_Client2UI.h"
#include "qvplatform/win_types.h"

class Client2UI_Forward;
template <class T> class ESL_Singleton;

class Client2UI_impl final : public Client2UI
{
public:
    // The forward is not owned and outlives the servant.
    explicit Client2UI_impl(Client2UI_Forward& forward);

    // The forward of the process's servant: the provider link's, which the
    // library's globals install while they exist (null takes it out; it
    // must outlive its time here). Without one the process's servant only
    // posts. Returns the previous one. Any thread.
    static Client2UI_Forward* set_process_forward(Client2UI_Forward* forward);

    void on_release() override {}
    ~Client2UI_impl() override = default;

    void Test() override;
    void TestInt(ESL_INT32 argument) override;
    void Command(::CLNT_Command* argument) override;
    void CmdResponse(::IPC_Client2UI::CLNT_CmdResponse* argument) override;
    void UINotification(::IPC_Client2UI::CLNT_UI_Notification* argument) override;
    void EntityDeleted(::ClientEntityKind argument) override;
    void ParkNotification(::IPC_Client2UI::CLNT_UI_Park_Notification* argument) override;
    void ACDGroupNotification(::IPC_Client2UI::CLNT_UI_ACDGroup_Notification* argument) override;
    void EmergencyNotify(::TURM_EmergencyNotifyInfoBody* argument) override;
    void AddressBookUpdate(::AddressBookUpdate* argument) override;
    void AddressBookListUpdate(::AddressBookListUpdate* argument) override;
    void VMInitResponse(::Vmclient_init_resp* argument) override;
    void PresenceUpdate(::t_presence_update_info_list* argument) override;
    void BuddyObserverUpdate(::BuddyObserverUpdate* argument) override;
    void ClientNotify(::TClient_NotifyInfo* argument) override;
    void SpeedDialUpdate(::SpeedDialUpdate* argument) override;
    void QVGroupsUpdate(::t_QVGroups_list* argument) override;
    void UserProfileUpdate(::UserProfileUpdate* argument) override;
    void ForcedLogout() override;

    Client2UI_impl(const Client2UI_impl&) = delete;
    Client2UI_impl& operator=(const Client2UI_impl&) = delete;

private:
    friend class ESL_Singleton<Client2UI_impl>;
    // The process's servant forwards through the installed forward.
    Client2UI_impl();

    // Forwards one notification; an error is logged with the member's name
    // and ends the forward, never the notification.
    template <class Call> void forward(const char* member, Call&& call);
    // Forward, then Post_Clone.
    template <class T>
    void forward_and_post(const char* member, void (Client2UI::*method)(T*), UINT message,
                          T* record, void (*free_clone)(T*));

    Client2UI_Forward& forward_;
};

#pragma once

// The servant of the provider gate (ClientGate, module 0x47) for the one
// telephony-provider session of the provider role. It answers the session
// members itself: Test, Ping, SetNotifyFlags and Logout do nothing (the
// user stays logged on), AttachNotifyChannel answers true, and login only
// opens the back connection to the provider's notification server. Every
// other member goes unchanged to the PBX over the client program's own
// logged-on gate connection, under the connection holder's lock and a
// 60 s socket time-out, and the PBX's answer is the provider's.
//
// Owned by the TSP_Adapter (at most one at a time), which it reaches
// through the process's TSP_Adapter_Slot; it has no data of its own. Runs on the thread of
// the provider's server connection. A passed-on call that fails (no
// holder, not connected, an error from the PBX) raises out of the member,
// which ends the provider's connection only.

#include "IPC_ClientGate.h"

class TSP_Client_impl final : public ClientGate
{
public:
    TSP_Client_impl() = default;
    // Lets the adapter drop this servant (the provider's connection ended).
    void on_release() override;
    // Prints "~TSP_Client_impl\n" and drops the adapter's back connection.
    ~TSP_Client_impl() override;

    void Test() override;
    void login(::t_login_result* result, ::t_login_info* argument) override;
    bool SubscribeToUserNotification() override;
    void Logout(::TID* argument) override;
    ESL_INT32 Dial(::t_dial_info* argument) override;
    void Disconnect(ESL_INT32 argument) override;
    void Connect(ESL_INT32 argument) override;
    void Message(::t_message_info* argument) override;
    void Bind(::t_bind_result* result, ::t_bind_req* argument) override;
    void Unbind() override;
    void BoundDial(::t_bound_dial_info* argument) override;
    void BoundCommand(::TCC_Command3rd* argument) override;
    void GetContactList(::t_user_contact_list* result) override;
    bool SwitchToMode(::t_switch_to_mode* argument) override;
    void GetUserProfiles(::t_user_profiles* result) override;
    void GetLoggedInServices(::t_logged_in_services* result) override;
    void UserAddressResolution(::DB_ID* result, const char* argument) override;
    void SubmitVMUpdate(::UpdateMBoxResult* result, ::Vmclient_user_update* argument) override;
    void InitVMInfoTransmission(::DB_ID* argument) override;
    void GetVMFilePath(::t_path* result, ::Vmclient_init_req* argument) override;
    void GetCallHandlingRule(::CallHandlingRule* result, ::DB_ID* argument) override;
    void GetUserCallHandlingRuleList(::CallHandlingRuleList* result) override;
    void AddCallHandlingRule(::DB_Add_Result* result, ::CallHandlingRuleInfo* argument) override;
    ESL_INT32 SetCallHandlingRule(::CallHandlingRule* argument) override;
    ESL_INT32 DeleteCallHandlingRule(::UserAndCallHandlingRule* argument) override;
    void ChangePassword(::PwdChangeResp* result, ::PwdChange* argument) override;
    void ChangeUserPresence(::Client_Presence argument) override;
    void ChangeAgentPresence(::t_agent_presence_change* argument) override;
    void GetOthersPresence() override;
    bool WantParkingListNotification(bool argument) override;
    ::DBError AddBuddy(::Buddy* argument) override;
    ::DBError DeleteBuddy(::Buddy* argument) override;
    void GetBuddyList(::BuddyList* result) override;
    void GetAvailableLocations(::TURMLocationList* result, ::TLocationListRequest* argument) override;
    ::TURM_LocationReason SetUserLocation(::DB_ID* argument) override;
    ::DBError AddObserver(::Buddy* argument) override;
    ::DBError DeleteObserver(::Buddy* argument) override;
    void GetObserverList(::BuddyList* result) override;
    void GetUserPreferences(::UserPreferences* result) override;
    bool SetUserPreferences(::UserPreferences* argument) override;
    void GetServicesList(::ServicesList* result) override;
    void ReadyForClientNotification() override;
    void GetRoamingData(::UserAndRoaming* result) override;
    ::DBError SetRoamingData(::UserAndRoaming* argument) override;
    void TakeAgentCallback(::t_om_base_record* result, ::DB_ID* argument) override;
    void SendAgentCallbackResult(::t_om_base_record* argument) override;
    void SetAgentOMState(::t_agent_om_state_req* argument) override;
    void GetServerTimeInfo(::t_client_time* result) override;
    ESL_UINT32 GetPageServerAddress() override;
    void Ping() override;
    bool AttachNotifyChannel(::t_tcp_cookie* argument) override;
    void SetNotifyFlags(ESL_INT32 argument) override;
    void GetQVGroupsList(::t_QVGroups_list* result) override;
    void BindCgUser(::bindIdResult* result, ::CgUserInfo* argument) override;
    void CancelCgUser(::CgCancelInfo* argument) override;

    TSP_Client_impl(const TSP_Client_impl&) = delete;
    TSP_Client_impl& operator=(const TSP_Client_impl&) = delete;
};

#pragma once

// The library's implementation of the client interface object (the
// interface is in UI_Client_Interface.h): each method runs one gate request
// through the connection holder (Run_Gate_Request: the holder's lock, a
// 60 s socket time-out, the proxy, loss handling on an error) and holds no
// state of its own.
//
// One object per process, constructed when the library is loaded and
// destroyed when it is unloaded; UDLL_GetInterfaceStub returns it. Any
// thread may call.

#include "UI_Client_Interface.h"

class InterfaceStub final : public UI_To_UILib
{
public:
    InterfaceStub() = default;

    // The object the client program is given.
    static InterfaceStub& instance();

    void on_release() override {}
    ~InterfaceStub() override = default;

    void SubscribeToUserNotification(IPC_UI_UILib::t_bool_res* result) override;
    void Dial(IPC_UI_UILib::t_long_res* result, const t_dial_info* info) override;
    bool Disconnect(int argument) override;
    bool Connect(int argument) override;
    bool Message(const t_message_info* info) override;
    void Bind(IPC_UI_UILib::t_bind_res* result, const t_bind_req* request) override;
    bool Unbind() override;
    bool BoundDial(const t_bound_dial_info* info) override;
    bool BoundCommand(const TCC_Command3rd* command) override;
    bool GetContactList(t_user_contact_list* result) override;
    void SwitchToMode(IPC_UI_UILib::t_bool_res* result, const t_switch_to_mode* mode) override;
    bool GetUserProfiles(t_user_profiles* result) override;
    bool GetLoggedInServices(t_logged_in_services* result) override;
    void UserAddressResolution(IPC_UI_UILib::t_DB_ID_res* result, const char* address) override;
    void SubmitVMUpdate(IPC_UI_UILib::t_UpdateMBoxResult_res* result,
                        const Vmclient_user_update* update) override;
    bool InitVMInfoTransmission(const DB_ID* id) override;
    void GetVMFilePath(IPC_UI_UILib::t_path_res* result, const Vmclient_init_req* request) override;
    void GetCallHandlingRule(IPC_UI_UILib::t_CallHandlingRule_res* result,
                             const DB_ID* id) override;
    void GetUserCallHandlingRuleList(IPC_UI_UILib::t_CallHandlingRuleList_res* result) override;
    void AddCallHandlingRule(IPC_UI_UILib::t_DB_Add_Result_res* result,
                             const CallHandlingRuleInfo* rule) override;
    void SetCallHandlingRule(IPC_UI_UILib::t_long_res* result,
                             const CallHandlingRule* rule) override;
    void DeleteCallHandlingRule(IPC_UI_UILib::t_long_res* result,
                                const UserAndCallHandlingRule* rule) override;
    void ChangePassword(IPC_UI_UILib::t_change_pwd_res* result, const PwdChange* change) override;
    bool ChangeUserPresence(Client_Presence presence) override;
    bool ChangeAgentPresence(const t_agent_presence_change* change) override;
    bool GetOthersPresence() override;
    void WantParkingListNotification(IPC_UI_UILib::t_bool_res* result, bool want) override;
    void AddBuddy(IPC_UI_UILib::t_DBError_res* result, const Buddy* buddy) override;
    void DeleteBuddy(IPC_UI_UILib::t_DBError_res* result, const Buddy* buddy) override;
    void GetBuddyList(IPC_UI_UILib::t_BuddyList_res* result) override;
    void GetAvailableLocations(IPC_UI_UILib::t_TURMLocationList_res* result,
                               const TLocationListRequest* request) override;
    void SetUserLocation(IPC_UI_UILib::t_TURM_LocationReason_res* result,
                         const DB_ID* location) override;
    void AddObserver(IPC_UI_UILib::t_DBError_res* result, const Buddy* observer) override;
    void DeleteObserver(IPC_UI_UILib::t_DBError_res* result, const Buddy* observer) override;
    void GetObserverList(IPC_UI_UILib::t_BuddyList_res* result) override;
    bool GetUserPreferences(UserPreferences* result) override;
    void SetUserPreferences(IPC_UI_UILib::t_bool_res* result,
                            const UserPreferences* preferences) override;
    void GetServicesList(IPC_UI_UILib::t_ServicesList_res* result) override;
    bool ReadyForClientNotification() override;
    void GetRoamingData(IPC_UI_UILib::t_UserAndRoaming_res* result) override;
    void SetRoamingData(IPC_UI_UILib::t_DBError_res* result, const UserAndRoaming* data) override;
    void TakeAgentCallback(IPC_UI_UILib::t_om_base_record_res* result, const DB_ID* id) override;
    bool SendAgentCallbackResult(const t_om_base_record* record) override;
    bool SetAgentOMState(const t_agent_om_state_req* request) override;
    bool StartCdrNotification(const StartNotificationRequest* request) override;
    bool StopCdrNotification(const DB_ID* id) override;
    void FindCallNote(IPC_UI_UILib::t_long_res* result, const TID* call) override;
    void GetCallNotes(IPC_UI_UILib::t_CallNotesArrayRecord_res* result,
                      ESL_INT32 argument) override;
    void GetCallNotesForCall(IPC_UI_UILib::t_CallNotesArrayRecord_res* result,
                             const TID* call) override;
    bool SaveCallNote(const CallNoteRecord* note) override;
    void GetServerTimeInfo(IPC_UI_UILib::t_client_time_res* result) override;
    void GetPageServerAddress(IPC_UI_UILib::t_u_long_res* result) override;
    void GetQVGroupsList(IPC_UI_UILib::t_QVGroups_list_res* result) override;
    void BindCgUser(IPC_UI_UILib::t_bindIdResult_res* result, const CgUserInfo* user) override;
    bool CancelCgUser(const CgCancelInfo* info) override;
};

#pragma once

// The client interface object: how the client program reaches the PBX
// beyond the CLC_* exports. UDLL_GetInterfaceStub returns the library's one
// implementation; the client program only calls it, never derives from it
// or deletes it.
//
// Every method makes exactly one remote call of the PBX gate (ClientGate)
// or of its call log (CallLog) on the connection of CLC_Create, under the
// connection's lock and a 60 s socket time-out, and comes in one of three
// forms:
//   A  void M(wrapper* result[, argument]): result->alive is whether the
//      connection is still alive at the end; result->value is written (a
//      scalar after the call, a record during it) only by a call that came
//      back, so zero-fill the wrapper before the call.
//   B  bool M(record* result): the record is decoded in place; the answer
//      is whether the connection is alive at the end.
//   C  bool M([argument]): the answer is whether the connection is alive at
//      the end. A one-way member answers true once the request is written.
// False (or alive false) means: not connected, or the call failed and the
// connection has just been declared lost (DLLMSG_CONNECTION_LOST posted
// once); the value or record is then meaningless and may hold members a
// half-finished decode allocated.
//
// Ownership: arguments belong to the caller and are only read. What a
// result owns (texts, lists) is XRPC memory of the library; release it with
// the exported _Free of the record or wrapper (t_user_contact_list_Free,
// IPC_UI_UILib::t_BuddyList_res_Free, ...).
//
// Threads: any thread; calls are served one at a time, in the order they
// get the connection's lock, each for its whole round trip.
//
// The order of the virtual operations is part of the contract: on_release
// and the destructor of XRPC_Interface, then the 55 methods below in this
// order. Append nothing in between.

#include "IPC_Client2UI.h"
#include "IPC_ClientGate.h"
#include "IPC_ResultWrappers.h"
#include "XRPC_Interface.h"

class UI_To_UILib : public XRPC_Interface
{
public:
    // 1-9: notifications, calls and the bound desk phone.
    // ClientGate 3.
    virtual void SubscribeToUserNotification(IPC_UI_UILib::t_bool_res* result) = 0;
    // ClientGate 5.
    virtual void Dial(IPC_UI_UILib::t_long_res* result, const t_dial_info* info) = 0;
    // ClientGate 6.
    virtual bool Disconnect(int argument) = 0;
    // ClientGate 7.
    virtual bool Connect(int argument) = 0;
    // ClientGate 8.
    virtual bool Message(const t_message_info* info) = 0;
    // ClientGate 10.
    virtual void Bind(IPC_UI_UILib::t_bind_res* result, const t_bind_req* request) = 0;
    // ClientGate 11.
    virtual bool Unbind() = 0;
    // ClientGate 12.
    virtual bool BoundDial(const t_bound_dial_info* info) = 0;
    // ClientGate 13.
    virtual bool BoundCommand(const TCC_Command3rd* command) = 0;

    // 10-14: contacts, modes, profiles, services, addresses.
    // ClientGate 14.
    virtual bool GetContactList(t_user_contact_list* result) = 0;
    // ClientGate 15.
    virtual void SwitchToMode(IPC_UI_UILib::t_bool_res* result, const t_switch_to_mode* mode) = 0;
    // ClientGate 16.
    virtual bool GetUserProfiles(t_user_profiles* result) = 0;
    // ClientGate 17.
    virtual bool GetLoggedInServices(t_logged_in_services* result) = 0;
    // ClientGate 18; a null text is sent as an empty one.
    virtual void UserAddressResolution(IPC_UI_UILib::t_DB_ID_res* result, const char* address) = 0;

    // 15-17: voicemail.
    // ClientGate 20.
    virtual void SubmitVMUpdate(IPC_UI_UILib::t_UpdateMBoxResult_res* result,
                                const Vmclient_user_update* update) = 0;
    // ClientGate 21, one-way.
    virtual bool InitVMInfoTransmission(const DB_ID* id) = 0;
    // ClientGate 22.
    virtual void GetVMFilePath(IPC_UI_UILib::t_path_res* result,
                               const Vmclient_init_req* request) = 0;

    // 18-22: call-handling rules.
    // ClientGate 30.
    virtual void GetCallHandlingRule(IPC_UI_UILib::t_CallHandlingRule_res* result,
                                     const DB_ID* id) = 0;
    // ClientGate 31.
    virtual void GetUserCallHandlingRuleList(IPC_UI_UILib::t_CallHandlingRuleList_res* result) = 0;
    // ClientGate 32.
    virtual void AddCallHandlingRule(IPC_UI_UILib::t_DB_Add_Result_res* result,
                                     const CallHandlingRuleInfo* rule) = 0;
    // ClientGate 33.
    virtual void SetCallHandlingRule(IPC_UI_UILib::t_long_res* result,
                                     const CallHandlingRule* rule) = 0;
    // ClientGate 34.
    virtual void DeleteCallHandlingRule(IPC_UI_UILib::t_long_res* result,
                                        const UserAndCallHandlingRule* rule) = 0;

    // 23-27: password, presence, parking list.
    // ClientGate 40.
    virtual void ChangePassword(IPC_UI_UILib::t_change_pwd_res* result,
                                const PwdChange* change) = 0;
    // ClientGate 41, one-way.
    virtual bool ChangeUserPresence(Client_Presence presence) = 0;
    // ClientGate 42, one-way.
    virtual bool ChangeAgentPresence(const t_agent_presence_change* change) = 0;
    // ClientGate 43, one-way.
    virtual bool GetOthersPresence() = 0;
    // ClientGate 50.
    virtual void WantParkingListNotification(IPC_UI_UILib::t_bool_res* result, bool want) = 0;

    // 28-35: buddies, locations, observers.
    // ClientGate 60.
    virtual void AddBuddy(IPC_UI_UILib::t_DBError_res* result, const Buddy* buddy) = 0;
    // ClientGate 61.
    virtual void DeleteBuddy(IPC_UI_UILib::t_DBError_res* result, const Buddy* buddy) = 0;
    // ClientGate 62.
    virtual void GetBuddyList(IPC_UI_UILib::t_BuddyList_res* result) = 0;
    // ClientGate 65.
    virtual void GetAvailableLocations(IPC_UI_UILib::t_TURMLocationList_res* result,
                                       const TLocationListRequest* request) = 0;
    // ClientGate 66.
    virtual void SetUserLocation(IPC_UI_UILib::t_TURM_LocationReason_res* result,
                                 const DB_ID* location) = 0;
    // ClientGate 70.
    virtual void AddObserver(IPC_UI_UILib::t_DBError_res* result, const Buddy* observer) = 0;
    // ClientGate 71.
    virtual void DeleteObserver(IPC_UI_UILib::t_DBError_res* result, const Buddy* observer) = 0;
    // ClientGate 72.
    virtual void GetObserverList(IPC_UI_UILib::t_BuddyList_res* result) = 0;

    // 36-41: preferences, services, roaming data.
    // ClientGate 73.
    virtual bool GetUserPreferences(UserPreferences* result) = 0;
    // ClientGate 74.
    virtual void SetUserPreferences(IPC_UI_UILib::t_bool_res* result,
                                    const UserPreferences* preferences) = 0;
    // ClientGate 75.
    virtual void GetServicesList(IPC_UI_UILib::t_ServicesList_res* result) = 0;
    // ClientGate 76, one-way.
    virtual bool ReadyForClientNotification() = 0;
    // ClientGate 77.
    virtual void GetRoamingData(IPC_UI_UILib::t_UserAndRoaming_res* result) = 0;
    // ClientGate 78.
    virtual void SetRoamingData(IPC_UI_UILib::t_DBError_res* result,
                                const UserAndRoaming* data) = 0;

    // 42-44: agent call-back.
    // ClientGate 80.
    virtual void TakeAgentCallback(IPC_UI_UILib::t_om_base_record_res* result, const DB_ID* id) = 0;
    // ClientGate 81, one-way.
    virtual bool SendAgentCallbackResult(const t_om_base_record* record) = 0;
    // ClientGate 82, one-way.
    virtual bool SetAgentOMState(const t_agent_om_state_req* request) = 0;

    // 45-50: the call log.
    // CallLog 1, one-way.
    virtual bool StartCdrNotification(const StartNotificationRequest* request) = 0;
    // CallLog 2, one-way.
    virtual bool StopCdrNotification(const DB_ID* id) = 0;
    // CallLog 3.
    virtual void FindCallNote(IPC_UI_UILib::t_long_res* result, const TID* call) = 0;
    // CallLog 4.
    virtual void GetCallNotes(IPC_UI_UILib::t_CallNotesArrayRecord_res* result,
                              ESL_INT32 argument) = 0;
    // CallLog 5.
    virtual void GetCallNotesForCall(IPC_UI_UILib::t_CallNotesArrayRecord_res* result,
                                     const TID* call) = 0;
    // CallLog 6, one-way.
    virtual bool SaveCallNote(const CallNoteRecord* note) = 0;

    // 51-55: server time, page server, groups, call-group users.
    // ClientGate 90.
    virtual void GetServerTimeInfo(IPC_UI_UILib::t_client_time_res* result) = 0;
    // ClientGate 91; the IPv4 address in host order.
    virtual void GetPageServerAddress(IPC_UI_UILib::t_u_long_res* result) = 0;
    // ClientGate 103.
    virtual void GetQVGroupsList(IPC_UI_UILib::t_QVGroups_list_res* result) = 0;
    // ClientGate 110.
    virtual void BindCgUser(IPC_UI_UILib::t_bindIdResult_res* result, const CgUserInfo* user) = 0;
    // ClientGate 111.
    virtual bool CancelCgUser(const CgCancelInfo* info) = 0;
};

#include "InterfaceStub.h"

#include "ConnectionStubHolder.h"
#include "QVUILibU.h"

namespace
{

// Only the proxies' encoders read a request argument; the generated
// signatures do not say so.
template <class T> T* In(const T* argument)
{
    return const_cast<T*>(argument);
}

// Built before the entry point runs, so before any export can be called.
InterfaceStub the_interface_stub;

} // namespace

InterfaceStub& InterfaceStub::instance()
{
    return the_interface_stub;
}

UI_To_UILib* UDLL_GetInterfaceStub(void)
{
    return &InterfaceStub::instance();
}

void InterfaceStub::SubscribeToUserNotification(IPC_UI_UILib::t_bool_res* result)
{
    result->alive =
        Run_Gate_Request(Request_Timeout::request, [&](Gate_Proxies& gate)
                         { result->value = gate.client_gate().SubscribeToUserNotification(); });
}

void InterfaceStub::Dial(IPC_UI_UILib::t_long_res* result, const t_dial_info* info)
{
    result->alive = Run_Gate_Request(Request_Timeout::request, [&](Gate_Proxies& gate)
                                     { result->value = gate.client_gate().Dial(In(info)); });
}

bool InterfaceStub::Disconnect(int argument)
{
    return Run_Gate_Request(Request_Timeout::request,
                            [&](Gate_Proxies& gate) { gate.client_gate().Disconnect(argument); });
}

bool InterfaceStub::Connect(int argument)
{
    return Run_Gate_Request(Request_Timeout::request,
                            [&](Gate_Proxies& gate) { gate.client_gate().Connect(argument); });
}

bool InterfaceStub::Message(const t_message_info* info)
{
    return Run_Gate_Request(Request_Timeout::request,
                            [&](Gate_Proxies& gate) { gate.client_gate().Message(In(info)); });
}

void InterfaceStub::Bind(IPC_UI_UILib::t_bind_res* result, const t_bind_req* request)
{
    result->alive = Run_Gate_Request(Request_Timeout::request, [&](Gate_Proxies& gate)
                                     { gate.client_gate().Bind(&result->value, In(request)); });
}

bool InterfaceStub::Unbind()
{
    return Run_Gate_Request(Request_Timeout::request,
                            [&](Gate_Proxies& gate) { gate.client_gate().Unbind(); });
}

bool InterfaceStub::BoundDial(const t_bound_dial_info* info)
{
    return Run_Gate_Request(Request_Timeout::request,
                            [&](Gate_Proxies& gate) { gate.client_gate().BoundDial(In(info)); });
}

bool InterfaceStub::BoundCommand(const TCC_Command3rd* command)
{
    return Run_Gate_Request(Request_Timeout::request, [&](Gate_Proxies& gate)
                            { gate.client_gate().BoundCommand(In(command)); });
}

bool InterfaceStub::GetContactList(t_user_contact_list* result)
{
    return Run_Gate_Request(Request_Timeout::request,
                            [&](Gate_Proxies& gate) { gate.client_gate().GetContactList(result); });
}

void InterfaceStub::SwitchToMode(IPC_UI_UILib::t_bool_res* result, const t_switch_to_mode* mode)
{
    result->alive =
        Run_Gate_Request(Request_Timeout::request, [&](Gate_Proxies& gate)
                         { result->value = gate.client_gate().SwitchToMode(In(mode)); });
}

bool InterfaceStub::GetUserProfiles(t_user_profiles* result)
{
    return Run_Gate_Request(Request_Timeout::request, [&](Gate_Proxies& gate)
                            { gate.client_gate().GetUserProfiles(result); });
}

bool InterfaceStub::GetLoggedInServices(t_logged_in_services* result)
{
    return Run_Gate_Request(Request_Timeout::request, [&](Gate_Proxies& gate)
                            { gate.client_gate().GetLoggedInServices(result); });
}

void InterfaceStub::UserAddressResolution(IPC_UI_UILib::t_DB_ID_res* result, const char* address)
{
    result->alive =
        Run_Gate_Request(Request_Timeout::request, [&](Gate_Proxies& gate)
                         { gate.client_gate().UserAddressResolution(&result->value, address); });
}

void InterfaceStub::SubmitVMUpdate(IPC_UI_UILib::t_UpdateMBoxResult_res* result,
                                   const Vmclient_user_update* update)
{
    result->alive =
        Run_Gate_Request(Request_Timeout::request, [&](Gate_Proxies& gate)
                         { gate.client_gate().SubmitVMUpdate(&result->value, In(update)); });
}

bool InterfaceStub::InitVMInfoTransmission(const DB_ID* id)
{
    return Run_Gate_Request(Request_Timeout::request, [&](Gate_Proxies& gate)
                            { gate.client_gate().InitVMInfoTransmission(In(id)); });
}

void InterfaceStub::GetVMFilePath(IPC_UI_UILib::t_path_res* result,
                                  const Vmclient_init_req* request)
{
    result->alive =
        Run_Gate_Request(Request_Timeout::request, [&](Gate_Proxies& gate)
                         { gate.client_gate().GetVMFilePath(&result->value, In(request)); });
}

void InterfaceStub::GetCallHandlingRule(IPC_UI_UILib::t_CallHandlingRule_res* result,
                                        const DB_ID* id)
{
    result->alive =
        Run_Gate_Request(Request_Timeout::request, [&](Gate_Proxies& gate)
                         { gate.client_gate().GetCallHandlingRule(&result->value, In(id)); });
}

void InterfaceStub::GetUserCallHandlingRuleList(IPC_UI_UILib::t_CallHandlingRuleList_res* result)
{
    result->alive =
        Run_Gate_Request(Request_Timeout::request, [&](Gate_Proxies& gate)
                         { gate.client_gate().GetUserCallHandlingRuleList(&result->value); });
}

void InterfaceStub::AddCallHandlingRule(IPC_UI_UILib::t_DB_Add_Result_res* result,
                                        const CallHandlingRuleInfo* rule)
{
    result->alive =
        Run_Gate_Request(Request_Timeout::request, [&](Gate_Proxies& gate)
                         { gate.client_gate().AddCallHandlingRule(&result->value, In(rule)); });
}

void InterfaceStub::SetCallHandlingRule(IPC_UI_UILib::t_long_res* result,
                                        const CallHandlingRule* rule)
{
    result->alive =
        Run_Gate_Request(Request_Timeout::request, [&](Gate_Proxies& gate)
                         { result->value = gate.client_gate().SetCallHandlingRule(In(rule)); });
}

void InterfaceStub::DeleteCallHandlingRule(IPC_UI_UILib::t_long_res* result,
                                           const UserAndCallHandlingRule* rule)
{
    result->alive =
        Run_Gate_Request(Request_Timeout::request, [&](Gate_Proxies& gate)
                         { result->value = gate.client_gate().DeleteCallHandlingRule(In(rule)); });
}

void InterfaceStub::ChangePassword(IPC_UI_UILib::t_change_pwd_res* result, const PwdChange* change)
{
    result->alive =
        Run_Gate_Request(Request_Timeout::request, [&](Gate_Proxies& gate)
                         { gate.client_gate().ChangePassword(&result->value, In(change)); });
}

bool InterfaceStub::ChangeUserPresence(Client_Presence presence)
{
    return Run_Gate_Request(Request_Timeout::request, [&](Gate_Proxies& gate)
                            { gate.client_gate().ChangeUserPresence(presence); });
}

bool InterfaceStub::ChangeAgentPresence(const t_agent_presence_change* change)
{
    return Run_Gate_Request(Request_Timeout::request, [&](Gate_Proxies& gate)
                            { gate.client_gate().ChangeAgentPresence(In(change)); });
}

bool InterfaceStub::GetOthersPresence()
{
    return Run_Gate_Request(Request_Timeout::request,
                            [&](Gate_Proxies& gate) { gate.client_gate().GetOthersPresence(); });
}

void InterfaceStub::WantParkingListNotification(IPC_UI_UILib::t_bool_res* result, bool want)
{
    result->alive =
        Run_Gate_Request(Request_Timeout::request, [&](Gate_Proxies& gate)
                         { result->value = gate.client_gate().WantParkingListNotification(want); });
}

void InterfaceStub::AddBuddy(IPC_UI_UILib::t_DBError_res* result, const Buddy* buddy)
{
    result->alive = Run_Gate_Request(Request_Timeout::request, [&](Gate_Proxies& gate)
                                     { result->value = gate.client_gate().AddBuddy(In(buddy)); });
}

void InterfaceStub::DeleteBuddy(IPC_UI_UILib::t_DBError_res* result, const Buddy* buddy)
{
    result->alive =
        Run_Gate_Request(Request_Timeout::request, [&](Gate_Proxies& gate)
                         { result->value = gate.client_gate().DeleteBuddy(In(buddy)); });
}

void InterfaceStub::GetBuddyList(IPC_UI_UILib::t_BuddyList_res* result)
{
    result->alive = Run_Gate_Request(Request_Timeout::request, [&](Gate_Proxies& gate)
                                     { gate.client_gate().GetBuddyList(&result->value); });
}

void InterfaceStub::GetAvailableLocations(IPC_UI_UILib::t_TURMLocationList_res* result,
                                          const TLocationListRequest* request)
{
    result->alive = Run_Gate_Request(
        Request_Timeout::request, [&](Gate_Proxies& gate)
        { gate.client_gate().GetAvailableLocations(&result->value, In(request)); });
}

void InterfaceStub::SetUserLocation(IPC_UI_UILib::t_TURM_LocationReason_res* result,
                                    const DB_ID* location)
{
    result->alive =
        Run_Gate_Request(Request_Timeout::request, [&](Gate_Proxies& gate)
                         { result->value = gate.client_gate().SetUserLocation(In(location)); });
}

void InterfaceStub::AddObserver(IPC_UI_UILib::t_DBError_res* result, const Buddy* observer)
{
    result->alive =
        Run_Gate_Request(Request_Timeout::request, [&](Gate_Proxies& gate)
                         { result->value = gate.client_gate().AddObserver(In(observer)); });
}

void InterfaceStub::DeleteObserver(IPC_UI_UILib::t_DBError_res* result, const Buddy* observer)
{
    result->alive =
        Run_Gate_Request(Request_Timeout::request, [&](Gate_Proxies& gate)
                         { result->value = gate.client_gate().DeleteObserver(In(observer)); });
}

void InterfaceStub::GetObserverList(IPC_UI_UILib::t_BuddyList_res* result)
{
    result->alive = Run_Gate_Request(Request_Timeout::request, [&](Gate_Proxies& gate)
                                     { gate.client_gate().GetObserverList(&result->value); });
}

bool InterfaceStub::GetUserPreferences(UserPreferences* result)
{
    return Run_Gate_Request(Request_Timeout::request, [&](Gate_Proxies& gate)
                            { gate.client_gate().GetUserPreferences(result); });
}

void InterfaceStub::SetUserPreferences(IPC_UI_UILib::t_bool_res* result,
                                       const UserPreferences* preferences)
{
    result->alive = Run_Gate_Request(
        Request_Timeout::request, [&](Gate_Proxies& gate)
        { result->value = gate.client_gate().SetUserPreferences(In(preferences)); });
}

void InterfaceStub::GetServicesList(IPC_UI_UILib::t_ServicesList_res* result)
{
    result->alive = Run_Gate_Request(Request_Timeout::request, [&](Gate_Proxies& gate)
                                     { gate.client_gate().GetServicesList(&result->value); });
}

bool InterfaceStub::ReadyForClientNotification()
{
    return Run_Gate_Request(Request_Timeout::request, [&](Gate_Proxies& gate)
                            { gate.client_gate().ReadyForClientNotification(); });
}

void InterfaceStub::GetRoamingData(IPC_UI_UILib::t_UserAndRoaming_res* result)
{
    result->alive = Run_Gate_Request(Request_Timeout::request, [&](Gate_Proxies& gate)
                                     { gate.client_gate().GetRoamingData(&result->value); });
}

void InterfaceStub::SetRoamingData(IPC_UI_UILib::t_DBError_res* result, const UserAndRoaming* data)
{
    result->alive =
        Run_Gate_Request(Request_Timeout::request, [&](Gate_Proxies& gate)
                         { result->value = gate.client_gate().SetRoamingData(In(data)); });
}

void InterfaceStub::TakeAgentCallback(IPC_UI_UILib::t_om_base_record_res* result, const DB_ID* id)
{
    result->alive =
        Run_Gate_Request(Request_Timeout::request, [&](Gate_Proxies& gate)
                         { gate.client_gate().TakeAgentCallback(&result->value, In(id)); });
}

bool InterfaceStub::SendAgentCallbackResult(const t_om_base_record* record)
{
    return Run_Gate_Request(Request_Timeout::request, [&](Gate_Proxies& gate)
                            { gate.client_gate().SendAgentCallbackResult(In(record)); });
}

bool InterfaceStub::SetAgentOMState(const t_agent_om_state_req* request)
{
    return Run_Gate_Request(Request_Timeout::request, [&](Gate_Proxies& gate)
                            { gate.client_gate().SetAgentOMState(In(request)); });
}

bool InterfaceStub::StartCdrNotification(const StartNotificationRequest* request)
{
    return Run_Gate_Request(Request_Timeout::request, [&](Gate_Proxies& gate)
                            { gate.call_log().StartCdrNotification(In(request)); });
}

bool InterfaceStub::StopCdrNotification(const DB_ID* id)
{
    return Run_Gate_Request(Request_Timeout::request, [&](Gate_Proxies& gate)
                            { gate.call_log().StopCdrNotification(In(id)); });
}

void InterfaceStub::FindCallNote(IPC_UI_UILib::t_long_res* result, const TID* call)
{
    result->alive = Run_Gate_Request(Request_Timeout::request, [&](Gate_Proxies& gate)
                                     { result->value = gate.call_log().FindCallNote(In(call)); });
}

void InterfaceStub::GetCallNotes(IPC_UI_UILib::t_CallNotesArrayRecord_res* result,
                                 ESL_INT32 argument)
{
    result->alive = Run_Gate_Request(Request_Timeout::request, [&](Gate_Proxies& gate)
                                     { gate.call_log().GetCallNotes(&result->value, argument); });
}

void InterfaceStub::GetCallNotesForCall(IPC_UI_UILib::t_CallNotesArrayRecord_res* result,
                                        const TID* call)
{
    result->alive =
        Run_Gate_Request(Request_Timeout::request, [&](Gate_Proxies& gate)
                         { gate.call_log().GetCallNotesForCall(&result->value, In(call)); });
}

bool InterfaceStub::SaveCallNote(const CallNoteRecord* note)
{
    return Run_Gate_Request(Request_Timeout::request,
                            [&](Gate_Proxies& gate) { gate.call_log().SaveCallNote(In(note)); });
}

void InterfaceStub::GetServerTimeInfo(IPC_UI_UILib::t_client_time_res* result)
{
    result->alive = Run_Gate_Request(Request_Timeout::request, [&](Gate_Proxies& gate)
                                     { gate.client_gate().GetServerTimeInfo(&result->value); });
}

void InterfaceStub::GetPageServerAddress(IPC_UI_UILib::t_u_long_res* result)
{
    result->alive =
        Run_Gate_Request(Request_Timeout::request, [&](Gate_Proxies& gate)
                         { result->value = gate.client_gate().GetPageServerAddress(); });
}

void InterfaceStub::GetQVGroupsList(IPC_UI_UILib::t_QVGroups_list_res* result)
{
    result->alive = Run_Gate_Request(Request_Timeout::request, [&](Gate_Proxies& gate)
                                     { gate.client_gate().GetQVGroupsList(&result->value); });
}

void InterfaceStub::BindCgUser(IPC_UI_UILib::t_bindIdResult_res* result, const CgUserInfo* user)
{
    result->alive = Run_Gate_Request(Request_Timeout::request, [&](Gate_Proxies& gate)
                                     { gate.client_gate().BindCgUser(&result->value, In(user)); });
}

bool InterfaceStub::CancelCgUser(const CgCancelInfo* info)
{
    return Run_Gate_Request(Request_Timeout::request,
                            [&](Gate_Proxies& gate) { gate.client_gate().CancelCgUser(In(info)); });
}

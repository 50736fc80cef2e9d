#include "TSP_Client_impl.h"

#include "ConnectionStubHolder.h"
#include "ESL_Assert.h"
#include "ESL_Exception.h"
#include "Local_Host_Address.h"
#include "Request_Timeout.h"
#include "TSP_Adapter.h"
#include "TSP_Adapter_Slot.h"
#include "TSP_BackConnect.h"
#include "TSP_Debug_Groups.h"

namespace
{

// A member passed on to the PBX: under the holder's lock, so a connection
// loss cannot drop the gate proxies under the call and the provider's
// requests take turns with the client program's own.
template <class Call> auto Pass_On(Call&& call)
{
    ConnectionStubHolder* holder = ConnectionStubHolder::instance();
    if (!holder)
        throw ESL_Exception("ClientGate interface still not created");
    Holder_Lock lock(holder->lock());
    Request_Timeout_Guard timeout(Request_Timeout::request);
    return call(static_cast<ClientGate&>(holder->gate().client_gate()));
}

} // namespace

void TSP_Client_impl::on_release()
{
    TSP_Adapter_Slot* slot = TSP_Adapter_Slot::instance();
    if (!slot)
        return;
    TSP_Adapter_Access access(*slot);
    if (access.get() && access.get()->client() == this)
        access.get()->set_client(nullptr); // destroys this servant
}

TSP_Client_impl::~TSP_Client_impl()
{
    ESL_Debug_Printf("~TSP_Client_impl\n");
    TSP_Adapter_Slot* slot = TSP_Adapter_Slot::instance();
    if (!slot)
        return;
    TSP_Adapter_Access access(*slot);
    if (access.get() && access.get()->client() == this)
        access.get()->set_back_connection(nullptr);
}

void TSP_Client_impl::Test() {}

void TSP_Client_impl::login(::t_login_result* result, ::t_login_info* argument)
{
    try
    {
        TSP_Adapter_Slot* slot = TSP_Adapter_Slot::instance();
        {
            if (!slot)
                throw ESL_Exception("NO TSP_ADAPTER. HOW ?!");
            TSP_Adapter_Access access(*slot);
            if (!access.get())
                throw ESL_Exception("NO TSP_ADAPTER. HOW ?!");
        }
        const ESL_UINT32 address = argument->server_addr.ip;
        const ESL_UINT16 port = argument->server_addr.port;
        // Notifications carry the user's calls and presence: they go only to
        // a server on this host.
        if (address != 0 && port != 0 && !Is_Local_Host_Address(address))
            throw ESL_Exception("TSP back address 0x%x is not an address of this host", address);
        // Connected outside the adapter lock, so forwards go on meanwhile.
        TSP_BackConnect* back = new TSP_BackConnect(address, port);
        TSP_Adapter_Access access(*slot);
        if (!access.get() || access.get()->client() != this)
        {
            delete back;
            throw ESL_Exception("NO TSP_ADAPTER. HOW ?!");
        }
        access.get()->set_back_connection(back);
        result->LoginResult = Login_Ok;
    }
    catch (const ESL_Exception& error)
    {
        ESL_Debug_Print(TSP_Client_Debug(), 0, "TSP_Client_impl::login: '%s'\n", error.what());
        result->LoginResult = Login_Failed;
    }
}

void TSP_Client_impl::Logout(::TID* argument)
{
    (void)argument;
}

void TSP_Client_impl::Ping() {}

bool TSP_Client_impl::AttachNotifyChannel(::t_tcp_cookie* argument)
{
    (void)argument;
    return true;
}

void TSP_Client_impl::SetNotifyFlags(ESL_INT32 argument)
{
    (void)argument;
}

bool TSP_Client_impl::SubscribeToUserNotification()
{
    return Pass_On([&](ClientGate& gate) { return gate.SubscribeToUserNotification(); });
}

ESL_INT32 TSP_Client_impl::Dial(::t_dial_info* argument)
{
    return Pass_On([&](ClientGate& gate) { return gate.Dial(argument); });
}

void TSP_Client_impl::Disconnect(ESL_INT32 argument)
{
    Pass_On([&](ClientGate& gate) { gate.Disconnect(argument); });
}

void TSP_Client_impl::Connect(ESL_INT32 argument)
{
    Pass_On([&](ClientGate& gate) { gate.Connect(argument); });
}

void TSP_Client_impl::Message(::t_message_info* argument)
{
    Pass_On([&](ClientGate& gate) { gate.Message(argument); });
}

void TSP_Client_impl::Bind(::t_bind_result* result, ::t_bind_req* argument)
{
    Pass_On([&](ClientGate& gate) { gate.Bind(result, argument); });
}

void TSP_Client_impl::Unbind()
{
    Pass_On([&](ClientGate& gate) { gate.Unbind(); });
}

void TSP_Client_impl::BoundDial(::t_bound_dial_info* argument)
{
    Pass_On([&](ClientGate& gate) { gate.BoundDial(argument); });
}

void TSP_Client_impl::BoundCommand(::TCC_Command3rd* argument)
{
    Pass_On([&](ClientGate& gate) { gate.BoundCommand(argument); });
}

void TSP_Client_impl::GetContactList(::t_user_contact_list* result)
{
    Pass_On([&](ClientGate& gate) { gate.GetContactList(result); });
}

bool TSP_Client_impl::SwitchToMode(::t_switch_to_mode* argument)
{
    return Pass_On([&](ClientGate& gate) { return gate.SwitchToMode(argument); });
}

void TSP_Client_impl::GetUserProfiles(::t_user_profiles* result)
{
    Pass_On([&](ClientGate& gate) { gate.GetUserProfiles(result); });
}

void TSP_Client_impl::GetLoggedInServices(::t_logged_in_services* result)
{
    Pass_On([&](ClientGate& gate) { gate.GetLoggedInServices(result); });
}

void TSP_Client_impl::UserAddressResolution(::DB_ID* result, const char* argument)
{
    Pass_On([&](ClientGate& gate) { gate.UserAddressResolution(result, argument); });
}

void TSP_Client_impl::SubmitVMUpdate(::UpdateMBoxResult* result, ::Vmclient_user_update* argument)
{
    Pass_On([&](ClientGate& gate) { gate.SubmitVMUpdate(result, argument); });
}

void TSP_Client_impl::InitVMInfoTransmission(::DB_ID* argument)
{
    Pass_On([&](ClientGate& gate) { gate.InitVMInfoTransmission(argument); });
}

void TSP_Client_impl::GetVMFilePath(::t_path* result, ::Vmclient_init_req* argument)
{
    Pass_On([&](ClientGate& gate) { gate.GetVMFilePath(result, argument); });
}

void TSP_Client_impl::GetCallHandlingRule(::CallHandlingRule* result, ::DB_ID* argument)
{
    Pass_On([&](ClientGate& gate) { gate.GetCallHandlingRule(result, argument); });
}

void TSP_Client_impl::GetUserCallHandlingRuleList(::CallHandlingRuleList* result)
{
    Pass_On([&](ClientGate& gate) { gate.GetUserCallHandlingRuleList(result); });
}

void TSP_Client_impl::AddCallHandlingRule(::DB_Add_Result* result, ::CallHandlingRuleInfo* argument)
{
    Pass_On([&](ClientGate& gate) { gate.AddCallHandlingRule(result, argument); });
}

ESL_INT32 TSP_Client_impl::SetCallHandlingRule(::CallHandlingRule* argument)
{
    return Pass_On([&](ClientGate& gate) { return gate.SetCallHandlingRule(argument); });
}

ESL_INT32 TSP_Client_impl::DeleteCallHandlingRule(::UserAndCallHandlingRule* argument)
{
    return Pass_On([&](ClientGate& gate) { return gate.DeleteCallHandlingRule(argument); });
}

void TSP_Client_impl::ChangePassword(::PwdChangeResp* result, ::PwdChange* argument)
{
    Pass_On([&](ClientGate& gate) { gate.ChangePassword(result, argument); });
}

void TSP_Client_impl::ChangeUserPresence(::Client_Presence argument)
{
    Pass_On([&](ClientGate& gate) { gate.ChangeUserPresence(argument); });
}

void TSP_Client_impl::ChangeAgentPresence(::t_agent_presence_change* argument)
{
    Pass_On([&](ClientGate& gate) { gate.ChangeAgentPresence(argument); });
}

void TSP_Client_impl::GetOthersPresence()
{
    Pass_On([&](ClientGate& gate) { gate.GetOthersPresence(); });
}

bool TSP_Client_impl::WantParkingListNotification(bool argument)
{
    return Pass_On([&](ClientGate& gate) { return gate.WantParkingListNotification(argument); });
}

::DBError TSP_Client_impl::AddBuddy(::Buddy* argument)
{
    return Pass_On([&](ClientGate& gate) { return gate.AddBuddy(argument); });
}

::DBError TSP_Client_impl::DeleteBuddy(::Buddy* argument)
{
    return Pass_On([&](ClientGate& gate) { return gate.DeleteBuddy(argument); });
}

void TSP_Client_impl::GetBuddyList(::BuddyList* result)
{
    Pass_On([&](ClientGate& gate) { gate.GetBuddyList(result); });
}

void TSP_Client_impl::GetAvailableLocations(::TURMLocationList* result, ::TLocationListRequest* argument)
{
    Pass_On([&](ClientGate& gate) { gate.GetAvailableLocations(result, argument); });
}

::TURM_LocationReason TSP_Client_impl::SetUserLocation(::DB_ID* argument)
{
    return Pass_On([&](ClientGate& gate) { return gate.SetUserLocation(argument); });
}

::DBError TSP_Client_impl::AddObserver(::Buddy* argument)
{
    return Pass_On([&](ClientGate& gate) { return gate.AddObserver(argument); });
}

::DBError TSP_Client_impl::DeleteObserver(::Buddy* argument)
{
    return Pass_On([&](ClientGate& gate) { return gate.DeleteObserver(argument); });
}

void TSP_Client_impl::GetObserverList(::BuddyList* result)
{
    Pass_On([&](ClientGate& gate) { gate.GetObserverList(result); });
}

void TSP_Client_impl::GetUserPreferences(::UserPreferences* result)
{
    Pass_On([&](ClientGate& gate) { gate.GetUserPreferences(result); });
}

bool TSP_Client_impl::SetUserPreferences(::UserPreferences* argument)
{
    return Pass_On([&](ClientGate& gate) { return gate.SetUserPreferences(argument); });
}

void TSP_Client_impl::GetServicesList(::ServicesList* result)
{
    Pass_On([&](ClientGate& gate) { gate.GetServicesList(result); });
}

void TSP_Client_impl::ReadyForClientNotification()
{
    Pass_On([&](ClientGate& gate) { gate.ReadyForClientNotification(); });
}

void TSP_Client_impl::GetRoamingData(::UserAndRoaming* result)
{
    Pass_On([&](ClientGate& gate) { gate.GetRoamingData(result); });
}

::DBError TSP_Client_impl::SetRoamingData(::UserAndRoaming* argument)
{
    return Pass_On([&](ClientGate& gate) { return gate.SetRoamingData(argument); });
}

void TSP_Client_impl::TakeAgentCallback(::t_om_base_record* result, ::DB_ID* argument)
{
    Pass_On([&](ClientGate& gate) { gate.TakeAgentCallback(result, argument); });
}

void TSP_Client_impl::SendAgentCallbackResult(::t_om_base_record* argument)
{
    Pass_On([&](ClientGate& gate) { gate.SendAgentCallbackResult(argument); });
}

void TSP_Client_impl::SetAgentOMState(::t_agent_om_state_req* argument)
{
    Pass_On([&](ClientGate& gate) { gate.SetAgentOMState(argument); });
}

void TSP_Client_impl::GetServerTimeInfo(::t_client_time* result)
{
    Pass_On([&](ClientGate& gate) { gate.GetServerTimeInfo(result); });
}

ESL_UINT32 TSP_Client_impl::GetPageServerAddress()
{
    return Pass_On([&](ClientGate& gate) { return gate.GetPageServerAddress(); });
}

void TSP_Client_impl::GetQVGroupsList(::t_QVGroups_list* result)
{
    Pass_On([&](ClientGate& gate) { gate.GetQVGroupsList(result); });
}

void TSP_Client_impl::BindCgUser(::bindIdResult* result, ::CgUserInfo* argument)
{
    Pass_On([&](ClientGate& gate) { gate.BindCgUser(result, argument); });
}

void TSP_Client_impl::CancelCgUser(::CgCancelInfo* argument)
{
    Pass_On([&](ClientGate& gate) { gate.CancelCgUser(argument); });
}

// The link's CLC_* requests beyond the bound-phone ones: each wraps one
// ClientGate member on the provider's connection to the client library.

#include "ClcExports.h"
#include "ClcRequest.h"

#include "IPC_ClientGate.h"

namespace {

DB_ID IdOf(DWORD low, DWORD high)
{
    DB_ID id;
    id.boxID = low;
    id.dbID = (ESL_INT32)high;
    return id;
}

// A member answering a value: stored only when the call was answered.
template <class Value, class Call> bool ValueRequest(const char* name, Value* output, Call call)
{
    Value value{};
    bool answered = false;
    const bool alive = ClcRequest(name, [&](ClientGate_Proxy& gate) { value = call(gate); }, &answered);
    if (answered && output)
        *output = value;
    return alive;
}

// A member answering a record: it is decoded into a record of our own,
// which the output takes over when the call was answered; otherwise (or
// without an output) whatever was decoded is freed here.
template <class Record, class Call>
bool RecordRequest(const char* name, Record* output, void (*free)(Record*), Call call)
{
    Record record{};
    bool answered = false;
    const bool alive = ClcRequest(name, [&](ClientGate_Proxy& gate) { call(gate, &record); }, &answered);
    if (answered && output)
        *output = record;
    else
        free(&record);
    return alive;
}

bool NoResult(const char* name, const std::function<void(ClientGate_Proxy&)>& call)
{
    return ClcRequest(name, call);
}

Buddy BuddyOf(DWORD low, DWORD high)
{
    Buddy buddy{};
    buddy._Buddy = IdOf(low, high);
    buddy._User_ID = DB_ID{};
    return buddy;
}

}  // namespace

extern "C" QVTSP_API bool CLC_BoundMerge(const TID* leg, const TID* secondLeg)
{
    TCC_Command3rd command{};
    if (leg)
        command.Header.CCAddr.LegID = *leg;
    command.Header.ClientAddr.ID = TID{0xFFFF, 0};
    command.Body.MsgType = CC_CUI_MERGE_REQ;
    TCC_MergeReq merge{};
    if (secondLeg)
        merge.SecondLeg = *secondLeg;
    command.Body.MergeReq() = merge;
    return NoResult("CLC_BoundMerge", [&](ClientGate_Proxy& gate) { gate.BoundCommand(&command); });
}

extern "C" QVTSP_API bool CLC_SubscribeToUserNotification(bool* ok)
{
    return ValueRequest("CLC_SubscribeToUserNotification", ok,
                        [](ClientGate_Proxy& gate) { return gate.SubscribeToUserNotification(); });
}

extern "C" QVTSP_API bool CLC_SwitchToMode(t_switch_to_mode* mode, bool* ok)
{
    t_switch_to_mode none{};
    t_switch_to_mode* argument = mode ? mode : &none;
    return ValueRequest("CLC_SwitchToMode", ok, [&](ClientGate_Proxy& gate) { return gate.SwitchToMode(argument); });
}

extern "C" QVTSP_API bool CLC_Dial(const char* address, ESL_UINT32* result)
{
    t_dial_info info{};
    CopyText(info.AddrTo, sizeof info.AddrTo, address);
    info.ServiceID = DB_ID{};
    return ValueRequest("CLC_Dial", result, [&](ClientGate_Proxy& gate) { return (ESL_UINT32)gate.Dial(&info); });
}

extern "C" QVTSP_API bool CLC_UserAddressResolution(const char* name, DB_ID* id)
{
    DB_ID resolved{};
    bool answered = false;
    const bool alive = ClcRequest(
        "CLC_UserAddressResolution",
        [&](ClientGate_Proxy& gate) { gate.UserAddressResolution(&resolved, name ? name : ""); }, &answered);
    if (answered && id)
        *id = resolved;
    return alive;
}

extern "C" QVTSP_API bool CLC_Connect(ESL_UINT32 value)
{
    return NoResult("CLC_Connect", [&](ClientGate_Proxy& gate) { gate.Connect((ESL_INT32)value); });
}

extern "C" QVTSP_API bool CLC_Disconnect(ESL_UINT32 value)
{
    return NoResult("CLC_Disconnect", [&](ClientGate_Proxy& gate) { gate.Disconnect((ESL_INT32)value); });
}

extern "C" QVTSP_API bool CLC_Message(ESL_INT32 line, const char* text)
{
    t_message_info info{};
    info.Line = line;
    CopyText(info.Message, sizeof info.Message, text);
    return NoResult("CLC_Message", [&](ClientGate_Proxy& gate) { gate.Message(&info); });
}

extern "C" QVTSP_API bool CLC_GetContactList(t_user_contact_list* list)
{
    return RecordRequest("CLC_GetContactList", list, &t_user_contact_list_Free,
                         [](ClientGate_Proxy& gate, t_user_contact_list* result) { gate.GetContactList(result); });
}

extern "C" QVTSP_API bool CLC_GetUserProfiles(t_user_profiles* profiles)
{
    return RecordRequest("CLC_GetUserProfiles", profiles, &t_user_profiles_Free,
                         [](ClientGate_Proxy& gate, t_user_profiles* result) { gate.GetUserProfiles(result); });
}

extern "C" QVTSP_API bool CLC_GetLoggedInServices(t_logged_in_services* services)
{
    return RecordRequest(
        "CLC_GetLoggedInServices", services, &t_logged_in_services_Free,
        [](ClientGate_Proxy& gate, t_logged_in_services* result) { gate.GetLoggedInServices(result); });
}

extern "C" QVTSP_API bool CLC_SubmitVMUpdate(Vmclient_user_update* update, UpdateMBoxResultType* resultType)
{
    Vmclient_user_update none{};
    Vmclient_user_update* argument = update ? update : &none;
    UpdateMBoxResult received{};
    bool answered = false;
    const bool alive = ClcRequest(
        "CLC_SubmitVMUpdate", [&](ClientGate_Proxy& gate) { gate.SubmitVMUpdate(&received, argument); }, &answered);
    if (answered && resultType)
        *resultType = received.overall_res;
    UpdateMBoxResult_Free(&received);
    return alive;
}

extern "C" QVTSP_API bool CLC_InitVMInfoTransmission(DWORD idLow, DWORD idHigh)
{
    DB_ID id = IdOf(idLow, idHigh);
    return NoResult("CLC_InitVMInfoTransmission", [&](ClientGate_Proxy& gate) { gate.InitVMInfoTransmission(&id); });
}

extern "C" QVTSP_API bool CLC_GetCallHandlingRule(DWORD idLow, DWORD idHigh, CallHandlingRule* rule)
{
    DB_ID id = IdOf(idLow, idHigh);
    return RecordRequest("CLC_GetCallHandlingRule", rule, &CallHandlingRule_Free,
                         [&](ClientGate_Proxy& gate, CallHandlingRule* result) { gate.GetCallHandlingRule(result, &id); });
}

extern "C" QVTSP_API bool CLC_GetUserCallHandlingRuleList(CallHandlingRuleList* list)
{
    return RecordRequest(
        "CLC_GetUserCallHandlingRuleList", list, &CallHandlingRuleList_Free,
        [](ClientGate_Proxy& gate, CallHandlingRuleList* result) { gate.GetUserCallHandlingRuleList(result); });
}

extern "C" QVTSP_API bool CLC_AddCallHandlingRule(CallHandlingRuleInfo* info, DB_Add_Result* result)
{
    CallHandlingRuleInfo none{};
    CallHandlingRuleInfo* argument = info ? info : &none;
    return RecordRequest("CLC_AddCallHandlingRule", result, &DB_Add_Result_Free,
                         [&](ClientGate_Proxy& gate, DB_Add_Result* added) { gate.AddCallHandlingRule(added, argument); });
}

extern "C" QVTSP_API bool CLC_SetCallHandlingRule(CallHandlingRule* rule, ESL_INT32* result)
{
    CallHandlingRule none{};
    CallHandlingRule* argument = rule ? rule : &none;
    return ValueRequest("CLC_SetCallHandlingRule", result,
                        [&](ClientGate_Proxy& gate) { return gate.SetCallHandlingRule(argument); });
}

extern "C" QVTSP_API bool CLC_DeleteCallHandlingRule(UserAndCallHandlingRule* rule, ESL_INT32* result)
{
    UserAndCallHandlingRule none{};
    UserAndCallHandlingRule* argument = rule ? rule : &none;
    return ValueRequest("CLC_DeleteCallHandlingRule", result,
                        [&](ClientGate_Proxy& gate) { return gate.DeleteCallHandlingRule(argument); });
}

extern "C" QVTSP_API bool CLC_ChangePassword(const char* oldPassword, const char* newPassword, PwdChangeResp* response)
{
    PwdChange change{};
    change._userID = DB_ID{};
    CopyText(change._oldPassword, sizeof change._oldPassword, oldPassword);
    CopyText(change._newPassword, sizeof change._newPassword, newPassword);
    change._type = (PwdType)0;
    return RecordRequest("CLC_ChangePassword", response, &PwdChangeResp_Free,
                         [&](ClientGate_Proxy& gate, PwdChangeResp* answer) { gate.ChangePassword(answer, &change); });
}

extern "C" QVTSP_API bool CLC_ChangeUserPresence(Client_Presence presence)
{
    return NoResult("CLC_ChangeUserPresence", [&](ClientGate_Proxy& gate) { gate.ChangeUserPresence(presence); });
}

extern "C" QVTSP_API bool CLC_ChangeAgentPresence(Client_Presence presence, DWORD serviceLow, DWORD serviceHigh)
{
    t_agent_presence_change change{};
    change.presence = presence;
    change.service_id = IdOf(serviceLow, serviceHigh);
    return NoResult("CLC_ChangeAgentPresence", [&](ClientGate_Proxy& gate) { gate.ChangeAgentPresence(&change); });
}

extern "C" QVTSP_API bool CLC_GetOthersPresence()
{
    return NoResult("CLC_GetOthersPresence", [](ClientGate_Proxy& gate) { gate.GetOthersPresence(); });
}

extern "C" QVTSP_API bool CLC_WantParkingListNotification(bool want, bool* ok)
{
    return ValueRequest("CLC_WantParkingListNotification", ok,
                        [&](ClientGate_Proxy& gate) { return gate.WantParkingListNotification(want); });
}

extern "C" QVTSP_API bool CLC_AddBuddy(DWORD idLow, DWORD idHigh, DBError* error)
{
    Buddy buddy = BuddyOf(idLow, idHigh);
    return ValueRequest("CLC_AddBuddy", error, [&](ClientGate_Proxy& gate) { return gate.AddBuddy(&buddy); });
}

extern "C" QVTSP_API bool CLC_DeleteBuddy(DWORD idLow, DWORD idHigh, DBError* error)
{
    Buddy buddy = BuddyOf(idLow, idHigh);
    return ValueRequest("CLC_DeleteBuddy", error, [&](ClientGate_Proxy& gate) { return gate.DeleteBuddy(&buddy); });
}

extern "C" QVTSP_API bool CLC_GetBuddyList(BuddyList* list)
{
    return RecordRequest("CLC_GetBuddyList", list, &BuddyList_Free,
                         [](ClientGate_Proxy& gate, BuddyList* result) { gate.GetBuddyList(result); });
}

extern "C" QVTSP_API bool CLC_GetAvailableLocations(TLocationListRequest* request, TURMLocationList* list)
{
    TLocationListRequest none{};
    TLocationListRequest* argument = request ? request : &none;
    return RecordRequest(
        "CLC_GetAvailableLocations", list, &TURMLocationList_Free,
        [&](ClientGate_Proxy& gate, TURMLocationList* result) { gate.GetAvailableLocations(result, argument); });
}

extern "C" QVTSP_API bool CLC_SetUserLocation(DWORD idLow, DWORD idHigh, TURM_LocationReason* reason)
{
    DB_ID id = IdOf(idLow, idHigh);
    return ValueRequest("CLC_SetUserLocation", reason, [&](ClientGate_Proxy& gate) { return gate.SetUserLocation(&id); });
}

// The observer and preference requests log no trace.

extern "C" QVTSP_API bool CLC_AddObserver(DWORD idLow, DWORD idHigh, DBError* error)
{
    Buddy buddy = BuddyOf(idLow, idHigh);
    return ValueRequest(nullptr, error, [&](ClientGate_Proxy& gate) { return gate.AddObserver(&buddy); });
}

extern "C" QVTSP_API bool CLC_DeleteObserver(DWORD idLow, DWORD idHigh, DBError* error)
{
    Buddy buddy = BuddyOf(idLow, idHigh);
    return ValueRequest(nullptr, error, [&](ClientGate_Proxy& gate) { return gate.DeleteObserver(&buddy); });
}

extern "C" QVTSP_API bool CLC_GetObserverList(BuddyList* list)
{
    return RecordRequest(nullptr, list, &BuddyList_Free,
                         [](ClientGate_Proxy& gate, BuddyList* result) { gate.GetObserverList(result); });
}

extern "C" QVTSP_API bool CLC_GetUserPreferences(UserPreferences* preferences)
{
    return RecordRequest(nullptr, preferences, &UserPreferences_Free,
                         [](ClientGate_Proxy& gate, UserPreferences* result) { gate.GetUserPreferences(result); });
}

extern "C" QVTSP_API bool CLC_SetUserPreferences(UserPreferences* preferences, bool* ok)
{
    UserPreferences none{};
    UserPreferences* argument = preferences ? preferences : &none;
    return ValueRequest(nullptr, ok, [&](ClientGate_Proxy& gate) { return gate.SetUserPreferences(argument); });
}

/*
 * Stands in for the PBX connection: each request is answered on the spot from public fields that a
 * test sets beforehand, and selected arguments are kept in other public fields for the test to
 * inspect afterwards. Requests are recorded even when the connection is made to look dead, so a
 * test can tell "sent but failed" from "never sent". Nearly all methods are independent of each
 * other; the exception is the mode switch, which can rewrite the service list that a later query
 * returns. Nothing here locks, so a test that issues requests on another thread must let them
 * finish before it reads the fields.
 */
#pragma once

// For tests: a client interface object that answers every request as
// "connection alive" without a network, records what it was sent and lets
// a test choose the answers. Header only.

#include "QVUILibU.h"
#include "UI_Client_Interface.h"

#include <cstring>

#include <string>
#include <vector>

// Tests reach the answers and records directly as public members. The fields are not reset between
// requests: single values hold the latest request, while vectors and the call counter accumulate
// over the object's life.
class TClientInterfaceFake : public UI_To_UILib
{
public:
    // Setting this to false makes every request report a dead connection, through the bool result
    // or the record's alive member. Prepared values are still copied out in that case, so callers
    // must go by the flag and not by the value.
    bool Alive = true;
    // Shared by Dial, BoundDial and UserAddressResolution, so the latest of them wins. As a
    // std::string it owns its copy and stays readable after the request record is gone.
    std::string LastAddress;
    // Shared by Message, SaveCallNote and CancelCgUser; the latest one overwrites the others.
    std::string LastText;
    std::string LastOldPassword;
    std::string LastNewPassword;
    ESL_UINT32 LastGroupOnCount = 0;
    ESL_UINT32 LastGroupOffCount = 0;
    IPC_UI_UILib::t_change_pwd_res PasswordAnswer{};
    // GetLoggedInServices hands this out, and Follow edits it in place. A test that fills list
    // must set len to match, because only the first len entries are looked at.
    t_logged_in_services ServicesAnswer{};
    t_user_profiles ProfilesAnswer{};
    bool SwitchAnswer = true;
    bool SubscribeAnswer = true;
    int SwitchCalls = 0;
    // The logged-in services follow SwitchToMode (the PBX's behaviour).
    bool ServicesFollowSwitch = false;
    // The number of group ids of each SetAgentOMState.
    std::vector<ESL_UINT32> AgentStateCounts;
    // GetAvailableLocations: these names (ids 500, 501 ...); none: an
    // empty answer.
    std::vector<std::string> LocationNames;
    t_client_time TimeAnswer{};
    // Presence requests in the order sent.
    std::vector<Client_Presence> UserPresenceRequests;
    std::vector<t_agent_presence_change> AgentPresenceRequests;
    // TakeAgentCallback answers this record (when TakeAnswers);
    // SendAgentCallbackResult reports success when SendResultAnswers.
    t_om_base_record CallbackAnswer{};
    bool TakeAnswers = true;
    bool SendResultAnswers = true;
    std::vector<DB_ID> TakenGroups;
    std::vector<t_om_base_record> SentCallbackResults;
    // The values may be changed by a test, but GetBuddyList reports a fixed count of 3, so the
    // array's length and that count must change together.
    DB_ID BuddyIds[3] = {{5, 0}, {6, 0}, {7, 0}};
    // The bound dials and call-control commands, in the order sent, and
    // the calls whose notes were asked for.
    std::vector<t_bound_dial_info> BoundDials;
    std::vector<TCC_Command3rd> BoundCommands;
    std::vector<TID> NotesCalls;

    void on_release() override {}
    void SubscribeToUserNotification(IPC_UI_UILib::t_bool_res* r) override
    {
        r->alive = Alive;
        r->value = SubscribeAnswer;
    }
    void Dial(IPC_UI_UILib::t_long_res* r, const t_dial_info* info) override
    {
        LastAddress = info->AddrTo;
        r->alive = Alive;
        // A fixed result, the same for every dial, that a test can expect back.
        r->value = 17;
    }
    bool Disconnect(int) override { return Alive; }
    bool Connect(int) override { return Alive; }
    bool Message(const t_message_info* info) override { LastText = info->Message; return Alive; }
    // Here, as in the other one-line answers that set only alive, value keeps whatever the
    // caller's record already held.
    void Bind(IPC_UI_UILib::t_bind_res* r, const t_bind_req*) override { r->alive = Alive; }
    bool Unbind() override { return Alive; }
    bool BoundDial(const t_bound_dial_info* info) override
    {
        LastAddress = info->AddrTo;
        BoundDials.push_back(*info);
        return Alive;
    }
    bool BoundCommand(const TCC_Command3rd* command) override
    {
        BoundCommands.push_back(*command);
        return Alive;
    }
    bool GetContactList(t_user_contact_list*) override { return Alive; }
    void SwitchToMode(IPC_UI_UILib::t_bool_res* r, const t_switch_to_mode* mode) override
    {
        ++SwitchCalls;
        LastGroupOnCount = mode->GroupOn.count;
        LastGroupOffCount = mode->GroupOff.count;
        // Runs before the answer is written and does not look at Alive or SwitchAnswer, so the
        // services change even when the switch is reported as refused.
        if (ServicesFollowSwitch)
            Follow(*mode);
        r->alive = Alive;
        r->value = SwitchAnswer;
    }
    bool GetUserProfiles(t_user_profiles* p) override
    {
        *p = ProfilesAnswer;
        return Alive;
    }
    bool GetLoggedInServices(t_logged_in_services* s) override { *s = ServicesAnswer; return Alive; }
    void UserAddressResolution(IPC_UI_UILib::t_DB_ID_res* r, const char* address) override
    {
        LastAddress = address;
        r->alive = Alive;
        r->value = DB_ID{42, 0};
    }
    void SubmitVMUpdate(IPC_UI_UILib::t_UpdateMBoxResult_res* r, const Vmclient_user_update*) override { r->alive = Alive; }
    bool InitVMInfoTransmission(const DB_ID*) override { return Alive; }
    void GetVMFilePath(IPC_UI_UILib::t_path_res* r, const Vmclient_init_req*) override { r->alive = Alive; }
    void GetCallHandlingRule(IPC_UI_UILib::t_CallHandlingRule_res* r, const DB_ID*) override { r->alive = Alive; }
    void GetUserCallHandlingRuleList(IPC_UI_UILib::t_CallHandlingRuleList_res* r) override { r->alive = Alive; }
    void AddCallHandlingRule(IPC_UI_UILib::t_DB_Add_Result_res* r, const CallHandlingRuleInfo*) override { r->alive = Alive; }
    void SetCallHandlingRule(IPC_UI_UILib::t_long_res* r, const CallHandlingRule*) override { r->alive = Alive; }
    void DeleteCallHandlingRule(IPC_UI_UILib::t_long_res* r, const UserAndCallHandlingRule*) override { r->alive = Alive; }
    void ChangePassword(IPC_UI_UILib::t_change_pwd_res* r, const PwdChange* change) override
    {
        LastOldPassword = change->_oldPassword;
        LastNewPassword = change->_newPassword;
        *r = PasswordAnswer;
        // Must come after the copy above: PasswordAnswer carries an alive member of its own, which
        // starts out false and would otherwise replace the setting of the whole fake.
        r->alive = Alive;
    }
    bool ChangeUserPresence(Client_Presence presence) override
    {
        UserPresenceRequests.push_back(presence);
        return Alive;
    }
    bool ChangeAgentPresence(const t_agent_presence_change* change) override
    {
        AgentPresenceRequests.push_back(*change);
        return Alive;
    }
    bool GetOthersPresence() override { return Alive; }
    void WantParkingListNotification(IPC_UI_UILib::t_bool_res* r, bool) override { r->alive = Alive; r->value = false; }
    void AddBuddy(IPC_UI_UILib::t_DBError_res* r, const Buddy*) override { r->alive = Alive; }
    void DeleteBuddy(IPC_UI_UILib::t_DBError_res* r, const Buddy*) override { r->alive = Alive; }
    void GetBuddyList(IPC_UI_UILib::t_BuddyList_res* r) override
    {
        // The library's result is XRPC memory, released by the caller's free.
        r->alive = Alive;
        r->value.Buddies.count = 3;
        // BuddyIds is an array member, so sizeof gives all three ids. Each call allocates a new
        // block, also when Alive is false, so the caller has to free it in either case.
        r->value.Buddies.items = static_cast<DB_ID*>(UDLL_XRPC_MemAlloc(sizeof(BuddyIds)));
        std::memcpy(r->value.Buddies.items, BuddyIds, sizeof(BuddyIds));
    }
    void GetAvailableLocations(IPC_UI_UILib::t_TURMLocationList_res* r, const TLocationListRequest*) override
    {
        r->alive = Alive;
        // Leaves value untouched, so Reason and List are as the caller initialised them.
        if (LocationNames.empty())
            return;
        // XRPC memory, released by the caller's free.
        r->value.Reason = LLR_NoMoreLocations;
        r->value.List.count = static_cast<ESL_UINT32>(LocationNames.size());
        r->value.List.items = static_cast<Location*>(UDLL_XRPC_MemAlloc(LocationNames.size() * sizeof(Location)));
        for (size_t i = 0; i < LocationNames.size(); ++i)
        {
            // The allocation is raw memory, so each Location is constructed in place before its
            // members are assigned.
            new (&r->value.List.items[i]) Location();
            r->value.List.items[i].LocationID = DB_ID{1, static_cast<ESL_INT32>(500 + i)};
            // Each name gets a block of its own besides the array's. The extra byte holds the
            // terminating null, which the copy below takes along from c_str(): "Home" needs 5
            // bytes.
            r->value.List.items[i].LocationName = static_cast<char*>(UDLL_XRPC_MemAlloc(LocationNames[i].size() + 1));
            std::memcpy(r->value.List.items[i].LocationName, LocationNames[i].c_str(), LocationNames[i].size() + 1);
        }
    }
    void SetUserLocation(IPC_UI_UILib::t_TURM_LocationReason_res* r, const DB_ID*) override { r->alive = Alive; }
    void AddObserver(IPC_UI_UILib::t_DBError_res* r, const Buddy*) override { r->alive = Alive; }
    void DeleteObserver(IPC_UI_UILib::t_DBError_res* r, const Buddy*) override { r->alive = Alive; }
    void GetObserverList(IPC_UI_UILib::t_BuddyList_res* r) override { r->alive = Alive; }
    bool GetUserPreferences(UserPreferences*) override { return Alive; }
    void SetUserPreferences(IPC_UI_UILib::t_bool_res* r, const UserPreferences*) override { r->alive = Alive; }
    void GetServicesList(IPC_UI_UILib::t_ServicesList_res* r) override { r->alive = Alive; }
    bool ReadyForClientNotification() override { return Alive; }
    void GetRoamingData(IPC_UI_UILib::t_UserAndRoaming_res* r) override { r->alive = Alive; }
    void SetRoamingData(IPC_UI_UILib::t_DBError_res* r, const UserAndRoaming*) override { r->alive = Alive; }
    void TakeAgentCallback(IPC_UI_UILib::t_om_base_record_res* r, const DB_ID* group) override
    {
        TakenGroups.push_back(*group);
        // Lets a test fail just this request while the rest of the connection stays alive. The
        // group is recorded and the record filled in either way.
        r->alive = Alive && TakeAnswers;
        r->value = CallbackAnswer;
    }
    bool SendAgentCallbackResult(const t_om_base_record* record) override
    {
        SentCallbackResults.push_back(*record);
        return Alive && SendResultAnswers;
    }
    bool SetAgentOMState(const t_agent_om_state_req* request) override
    {
        AgentStateCounts.push_back(request->group_ids.count);
        return Alive;
    }
    bool StartCdrNotification(const StartNotificationRequest*) override { return Alive; }
    bool StopCdrNotification(const DB_ID*) override { return Alive; }
    void FindCallNote(IPC_UI_UILib::t_long_res* r, const TID*) override { r->alive = Alive; }
    void GetCallNotes(IPC_UI_UILib::t_CallNotesArrayRecord_res* r, ESL_INT32) override { r->alive = Alive; }
    void GetCallNotesForCall(IPC_UI_UILib::t_CallNotesArrayRecord_res* r, const TID* call) override
    {
        NotesCalls.push_back(*call);
        r->alive = Alive;
    }
    bool SaveCallNote(const CallNoteRecord* note) override { LastText = note->note; return Alive; }
    void GetServerTimeInfo(IPC_UI_UILib::t_client_time_res* r) override { r->alive = Alive; r->value = TimeAnswer; }
    void GetPageServerAddress(IPC_UI_UILib::t_u_long_res* r) override { r->alive = Alive; }
    void GetQVGroupsList(IPC_UI_UILib::t_QVGroups_list_res* r) override { r->alive = Alive; }
    void BindCgUser(IPC_UI_UILib::t_bindIdResult_res* r, const CgUserInfo*) override { r->alive = Alive; }
    bool CancelCgUser(const CgCancelInfo* info) override { LastText = info->text; return Alive; }

private:
    // Applies a switch to ServicesAnswer: drops the GroupOff entries, then appends the GroupOn
    // ones. With services A and B, GroupOff A and GroupOn C, kept becomes B, then B and C, and len
    // ends as 2. A group in both lists is removed first and added again, so it ends up logged in.
    void Follow(const t_switch_to_mode& mode)
    {
        std::vector<t_logged_in_service> kept;
        for (int i = 0; i < ServicesAnswer.len; ++i)
        {
            bool off = false;
            // An entry counts as switched off only when both dbID and boxID match; the same dbID
            // with another boxID stays.
            for (ESL_UINT32 j = 0; j < mode.GroupOff.count; ++j)
                off = off || (mode.GroupOff.items[j].GroupId.dbID == ServicesAnswer.list[i].service_id.dbID &&
                              mode.GroupOff.items[j].GroupId.boxID == ServicesAnswer.list[i].service_id.boxID);
            if (!off)
                kept.push_back(ServicesAnswer.list[i]);
        }
        for (ESL_UINT32 j = 0; j < mode.GroupOn.count; ++j)
            kept.push_back({mode.GroupOn.items[j].GroupId, mode.GroupOn.items[j].GroupType, 1u});
        // len now serves as the write index, so it restarts at zero; kept holds copies, which
        // makes overwriting list in place possible. Entries beyond the sixteenth are dropped, and
        // those are the newly added groups first, as they stand last in kept.
        ServicesAnswer.len = 0;
        for (const t_logged_in_service& service : kept)
            if (ServicesAnswer.len < 16)
                ServicesAnswer.list[ServicesAnswer.len++] = service;
    }
};

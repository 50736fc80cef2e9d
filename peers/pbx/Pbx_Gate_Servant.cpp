#include "Pbx_Gate_Servant.h"

#include <string.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <optional>
#include <new>
#include <string>

#include "ESL_Exception.h"
#include "IPC_Client2UI.h"
#include "IPC_ClientGate.h"
#include "Pbx_Connection.h"
#include "Pbx_Gate.h"
#include "Peer_Journal.h"
#include "Pbx_Services.h"
#include "XRPC_Memory.h"

namespace
{

const ESL_UINT32 BLOCK_SIZE = 100;
// Locations of one GetAvailableLocations reply: the PBX sends at most 16.
const size_t LOCATION_PAGE = 16;

Pbx_Gate& gate()
{
    return *Pbx_Services::get().gate;
}

Pbx_Session& session()
{
    static thread_local Pbx_Session outside; // a call not on a connection thread (tests)
    Pbx_Connection* c = Pbx_Connection::current();
    return c ? c->session() : outside;
}

// The logged-on user of this connection, or null.
const Pbx_Gate_User* me()
{
    const int user = session().user;
    return user < 0 ? nullptr : &gate().fixture().users[static_cast<size_t>(user)];
}

// Journals the call, then holds it while the member is stalled.
void answer(const std::string& member, const std::string& detail = std::string())
{
    gate().journal()->write("AT_CLIENT_GATE call " + member + (detail.empty() ? "" : " " + detail));
    gate().stall_point(member);
}

// " as <login>" for a connection with a user logged on, else empty: tells
// two clients of one stand-in apart in the journal.
std::string logged_on_as()
{
    const Pbx_Gate_User* user = me();
    return user == nullptr ? std::string() : " as " + user->login;
}

template <class T, void (*Printer)(XDR_Printer*, const char*, const T*)> std::string text(const T* record)
{
    return Pbx_Print_Record<T, Printer>(*record);
}
#define TEXT(T, p) text<T, &print_##T>(p)

std::string quoted(const std::string& s)
{
    return "\"" + Peer_Journal::printable(s.c_str()) + "\"";
}

std::string fixed(const char* field, size_t size)
{
    return std::string(field, strnlen(field, size));
}

template <size_t N> void copy_fixed(char (&to)[N], const std::string& from)
{
    const size_t n = from.size() < N - 1 ? from.size() : N - 1;
    memcpy(to, from.data(), n);
    to[n] = 0;
}

// A heap text the skeleton's free pass releases.
char* heap_text(const std::string& s)
{
    char* p = static_cast<char*>(XRPC_MemAlloc(s.size() + 1));
    memcpy(p, s.c_str(), s.size() + 1);
    return p;
}

// n default-built elements in an XRPC block, which the free pass releases.
template <class T> T* heap_array(IPC_Array<T>* array, size_t n)
{
    array->count = static_cast<ESL_UINT32>(n);
    array->items = nullptr;
    if (n == 0)
        return nullptr;
    array->items = static_cast<T*>(XRPC_MemAlloc(n * sizeof(T)));
    for (size_t i = 0; i < n; ++i)
        new (&array->items[i]) T();
    return array->items;
}

std::string entries(size_t n)
{
    return "-> " + std::to_string(n) + (n == 1 ? " entry" : " entries");
}

int user_index_of(const DB_ID& id)
{
    const auto& users = gate().fixture().users;
    for (size_t i = 0; i < users.size(); ++i)
        if (static_cast<int>(users[i].id) == id.dbID && gate().fixture().system == id.boxID)
            return static_cast<int>(i);
    return -1;
}

int profile_id(const std::string& name)
{
    for (const Pbx_Gate_Item& p : gate().fixture().profiles)
        if (p.name == name)
            return p.id;
    return -1;
}

template <class T, int (*Routine)(XDR_Stream*, T*)> Pbx_Bytes bytes_of(T* record)
{
    return Pbx_Xdr_Encode(record, &XDR_Proc<T, Routine>);
}
template <class T, int (*Routine)(XDR_Stream*, T*)> void decode_into(const Pbx_Bytes& bytes, T* record)
{
    Pbx_Xdr_Decode(bytes, record, &XDR_Proc<T, Routine>);
}

// The block [index * 100, index * 100 + 100) of a list of n, as a range.
// The argument is the number of elements the client received so far.
void block_range(ESL_INT32 index, size_t n, size_t* first, size_t* count)
{
    *first = index < 0 ? n : static_cast<size_t>(index);
    if (*first > n)
        *first = n;
    *count = n - *first < BLOCK_SIZE ? n - *first : BLOCK_SIZE;
}

// The block's part of a list of the gate's data, copied under its lock: a
// copy of the whole list for every block made a download quadratic.
template <typename T>
std::vector<T> block_slice(const std::vector<T>& all, ESL_INT32 index)
{
    size_t first, count;
    block_range(index, all.size(), &first, &count);
    return std::vector<T>(all.begin() + static_cast<std::ptrdiff_t>(first),
                          all.begin() + static_cast<std::ptrdiff_t>(first + count));
}

// ---- ClientGate ---------------------------------------------------------------

class Gate_Servant final : public ClientGate
{
public:
    static XRPC_Interface* create(XRPC_Dispatcher*) { return new Gate_Servant; }
    void on_release() override { delete this; }

    void Test() override
    {
        const std::string by = logged_on_as();
        answer("ClientGate.Test", by.empty() ? by : by.substr(1));
    }

    void login(t_login_result* result, t_login_info* argument) override
    {
        int user = -1;
        const Login_Result r = gate().check_login(fixed(argument->Login, sizeof(argument->Login)),
                                                  fixed(argument->Password, sizeof(argument->Password)), &user);
        result->LoginResult = r;
        if (r <= 0 && user >= 0)
        {
            Pbx_Session& s = session();
            s.user = user;
            s.client_id = gate().with_data([&](Pbx_Gate_Data& d) {
                d.presence[static_cast<size_t>(user)] = Client_Avaliable;
                return d.next_session++;
            });
            result->ClientId.idx = static_cast<ESL_UINT16>(user + 1);
            result->ClientId.hash = static_cast<ESL_UINT16>(s.client_id);
            result->UrmId = gate().id(gate().fixture().users[static_cast<size_t>(user)].id);
        }
        answer("ClientGate.login", TEXT(t_login_info, argument) + " xdr " + Pbx_Login_Xdr_Text(*argument) + " -> " +
                                       __E2S_Login_Result(r));
    }

    bool SubscribeToUserNotification() override
    {
        answer("ClientGate.SubscribeToUserNotification", "-> true");
        return true;
    }

    void Logout(TID* argument) override
    {
        const int user = session().user;
        const std::string by = logged_on_as();
        if (user >= 0)
            gate().with_data([&](Pbx_Gate_Data& d) { d.presence[static_cast<size_t>(user)] = Client_LoggedOut; });
        session().user = -1;
        answer("ClientGate.Logout", TEXT(TID, argument) + by);
    }

    ESL_INT32 Dial(t_dial_info* argument) override
    {
        const std::string to = fixed(argument->AddrTo, sizeof(argument->AddrTo));
        const int line = gate().with_data([&](Pbx_Gate_Data& d) {
            const int l = d.next_line++;
            d.calls[l] = to;
            return l;
        });
        answer("ClientGate.Dial", TEXT(t_dial_info, argument) + " -> " + std::to_string(line));
        // The client's dial is a chat: a logged-on user it names is invited.
        gate().chat_dial(session().user, to, line);
        return line;
    }

    void Disconnect(ESL_INT32 argument) override
    {
        const bool known = gate().with_data([&](Pbx_Gate_Data& d) { return d.calls.erase(argument) != 0; });
        answer("ClientGate.Disconnect", std::to_string(argument) + (known ? "" : " (no such call)"));
        gate().chat_disconnect(session().user, argument);
    }

    void Connect(ESL_INT32 argument) override
    {
        const bool known = gate().with_data([&](Pbx_Gate_Data& d) { return d.calls.count(argument) != 0; });
        answer("ClientGate.Connect", std::to_string(argument) + (known ? "" : " (no such call)"));
        gate().chat_connect(session().user, argument);
    }

    void Message(t_message_info* argument) override
    {
        answer("ClientGate.Message", TEXT(t_message_info, argument));
        gate().chat_message(session().user, *argument);
    }

    void Bind(t_bind_result* result, t_bind_req* argument) override
    {
        result->BindResult = Bind_Failed;
        const auto& devices = gate().fixture().devices;
        const int user = session().user;
        // The device the request names: by its id text or its contact id.
        int index = -1;
        if (argument->bind_info.bind_type == BIND_DEVICE_ID)
        {
            const std::string name =
                fixed(argument->bind_info.device_id().device_id, sizeof(argument->bind_info.device_id().device_id));
            result->BindResult = Bind_InvalidDeviceId;
            for (size_t i = 0; i < devices.size(); ++i)
                if (devices[i].name == name)
                    index = static_cast<int>(i);
        }
        else if (argument->bind_info.bind_type == BIND_CONTACT_ID)
        {
            const DB_ID& contact = argument->bind_info.contact_id();
            result->BindResult = Bind_BadContactId;
            for (size_t i = 0; i < devices.size(); ++i)
                if (gate().id(devices[i].id).dbID == contact.dbID && gate().id(devices[i].id).boxID == contact.boxID)
                    index = static_cast<int>(i);
        }
        if (index >= 0)
        {
            result->DeviceNum = gate().id(devices[static_cast<size_t>(index)].id);
            result->BindResult = gate().with_data([&](Pbx_Gate_Data& d) {
                Pbx_Gate_Data::Phone& phone = d.phones[static_cast<size_t>(index)];
                Bind_Result answer = Bind_Ok;
                if (user < 0)
                    answer = Bind_InvalidUser;
                else if (phone.forced_result >= 0)
                    answer = static_cast<Bind_Result>(phone.forced_result);
                else if (!phone.active)
                    answer = Bind_Divice_OOS;
                if (answer == Bind_Ok)
                {
                    // One bound phone a user: the last bind wins.
                    for (Pbx_Gate_Data::Phone& other : d.phones)
                        if (other.bound_user == user)
                            other.bound_user = -1;
                    phone.bound_user = user;
                }
                return answer;
            });
        }
        answer("ClientGate.Bind", TEXT(t_bind_req, argument) + " -> " + __E2S_Bind_Result(result->BindResult));
    }

    void Unbind() override
    {
        const int user = session().user;
        gate().with_data([&](Pbx_Gate_Data& d) {
            for (Pbx_Gate_Data::Phone& phone : d.phones)
                if (user >= 0 && phone.bound_user == user)
                    phone.bound_user = -1;
        });
        answer("ClientGate.Unbind");
    }
    void BoundDial(t_bound_dial_info* argument) override
    {
        answer("ClientGate.BoundDial", TEXT(t_bound_dial_info, argument));
        gate().bound_dial(session().user, *argument);
    }
    void BoundCommand(TCC_Command3rd* argument) override
    {
        answer("ClientGate.BoundCommand", TEXT(TCC_Command3rd, argument));
        gate().bound_command(session().user, *argument);
    }

    void GetContactList(t_user_contact_list* result) override
    {
        const Pbx_Gate_User* user = me();
        result->succeeded = user != nullptr;
        if (user)
            for (const Pbx_Gate_Device& d : gate().fixture().devices)
                if (d.user == user->login && result->len < 8)
                {
                    t_user_contact& c = result->list[result->len++];
                    c.ContactID = gate().id(d.id);
                    copy_fixed(c.Display, d.name);
                }
        answer("ClientGate.GetContactList", entries(static_cast<size_t>(result->len)));
    }

    // The logged-on user's services follow: GroupOff ones are logged out
    // of, GroupOn ones logged in to (once each, in the order named).
    bool SwitchToMode(t_switch_to_mode* argument) override
    {
        const int user = session().user;
        if (user >= 0)
            gate().with_data([&](Pbx_Gate_Data& data) {
                auto& services = data.logged_in[static_cast<size_t>(user)];
                for (ESL_UINT32 i = 0; i < argument->GroupOff.count; ++i)
                {
                    const t_switch_to_mode_group& g = argument->GroupOff.items[i];
                    for (auto it = services.begin(); it != services.end(); ++it)
                        if (it->second == g.GroupId.dbID)
                        {
                            services.erase(it);
                            break;
                        }
                }
                for (ESL_UINT32 i = 0; i < argument->GroupOn.count; ++i)
                {
                    const t_switch_to_mode_group& g = argument->GroupOn.items[i];
                    bool present = false;
                    for (const auto& entry : services)
                        present = present || entry.second == g.GroupId.dbID;
                    if (!present)
                        services.push_back({static_cast<int>(g.GroupType), g.GroupId.dbID});
                }
                return 0;
            });
        answer("ClientGate.SwitchToMode", TEXT(t_switch_to_mode, argument) + " -> true");
        return true;
    }

    // The user's role profiles: the user profile of the fixture's
    // "profile", the operator/agent profile with its services, the
    // administrator profile.
    void GetUserProfiles(t_user_profiles* result) override
    {
        const Pbx_Gate_User* user = me();
        result->succeeded = user != nullptr;
        if (user && !user->profile.empty())
        {
            result->UserProfile.HasProfile = true;
            copy_fixed(result->UserProfile.ProfileName, user->profile);
        }
        if (user && !user->operator_profile.empty())
        {
            result->OperatorProfile.HasProfile = true;
            copy_fixed(result->OperatorProfile.ProfileName, user->operator_profile);
            for (const std::string& name : user->operator_services)
                if (result->len < 16)
                {
                    const Pbx_Gate_Service* s = gate().fixture().service(name);
                    t_user_service& u = result->list[result->len++];
                    u.service_id = gate().id(s->id);
                    u.service_type = static_cast<SystemServiceType>(s->type);
                    copy_fixed(u.display, s->name);
                }
        }
        if (user && !user->admin_profile.empty())
        {
            result->AdministratorProfile.HasProfile = true;
            copy_fixed(result->AdministratorProfile.ProfileName, user->admin_profile);
        }
        answer("ClientGate.GetUserProfiles", entries(static_cast<size_t>(result->len)));
    }

    void GetLoggedInServices(t_logged_in_services* result) override
    {
        const int user = session().user;
        result->succeeded = user >= 0;
        if (user >= 0)
            gate().with_data([&](Pbx_Gate_Data& data) {
                for (const auto& entry : data.logged_in[static_cast<size_t>(user)])
                    if (result->len < 16)
                    {
                        t_logged_in_service& u = result->list[result->len++];
                        u.service_id = gate().id(entry.second);
                        u.service_type = static_cast<SystemServiceType>(entry.first);
                        u.login_sources = LOSO_QVOR;
                    }
                return 0;
            });
        answer("ClientGate.GetLoggedInServices", entries(static_cast<size_t>(result->len)));
    }

    void UserAddressResolution(DB_ID* result, const char* argument) override
    {
        const std::string address = argument ? argument : "";
        for (const Pbx_Gate_User& u : gate().fixture().users)
            if (!address.empty() && (address == u.login || address == u.extension || address == u.sip ||
                                     address == u.first + " " + u.last))
            {
                *result = gate().id(u.id);
                break;
            }
        answer("ClientGate.UserAddressResolution", quoted(address) + " -> " + TEXT(DB_ID, result));
    }

    void SubmitVMUpdate(UpdateMBoxResult* result, Vmclient_user_update* argument) override
    {
        std::vector<UnsendedMailType> unsent;
        result->overall_res =
            static_cast<UpdateMBoxResultType>(gate().vm_update(session().user, *argument, &unsent));
        UnsendedMailType* items = heap_array(&result->unsended_mails, unsent.size());
        std::string undelivered;
        for (size_t i = 0; i < unsent.size(); ++i)
        {
            items[i] = unsent[i];
            undelivered += " " + std::to_string(unsent[i].user_id_.dbID) + ":" +
                           __E2S_UpdateMBoxResultType(unsent[i].res_);
        }
        answer("ClientGate.SubmitVMUpdate", TEXT(Vmclient_user_update, argument) + " -> " +
                                                __E2S_UpdateMBoxResultType(result->overall_res) +
                                                (unsent.empty() ? "" : " undelivered" + undelivered));
    }

    void InitVMInfoTransmission(DB_ID* argument) override
    {
        answer("ClientGate.InitVMInfoTransmission", TEXT(DB_ID, argument));
        gate().vm_init(session().user, *argument);
    }

    void GetVMFilePath(t_path* result, Vmclient_init_req* argument) override
    {
        const std::string path = gate().vm_path(session().user, *argument);
        result->type = IO_VM;
        result->name = heap_text(path);
        answer("ClientGate.GetVMFilePath", TEXT(Vmclient_init_req, argument) + " -> " + quoted(path));
    }

    // The injected failure of a rule or preferences request: journaled,
    // then no answer.
    [[noreturn]] void fail_injected(const std::string& member, const std::string& argument)
    {
        gate().journal()->write("AT_CLIENT_GATE call ClientGate." + member + argument + " -> no answer (injected)");
        // Ends the connection's dispatch: the client's call gets no reply.
        throw ESL_Exception("request failure injected");
    }

    void GetCallHandlingRule(CallHandlingRule* result, DB_ID* argument) override
    {
        if (gate().take_rule_failure())
            fail_injected("GetCallHandlingRule", " " + TEXT(DB_ID, argument));
        const Pbx_Bytes found = gate().with_data([&](Pbx_Gate_Data& d) {
            for (const Pbx_Gate_Data::Rule& r : d.rules)
                if (gate().id(r.id).dbID == argument->dbID && gate().id(r.id).boxID == argument->boxID)
                    return r.record;
            return Pbx_Bytes();
        });
        if (!found.empty())
            decode_into<CallHandlingRule, XDR_CallHandlingRule>(found, result);
        answer("ClientGate.GetCallHandlingRule", TEXT(DB_ID, argument) + (found.empty() ? " -> not found" : " -> found"));
    }

    void GetUserCallHandlingRuleList(CallHandlingRuleList* result) override
    {
        if (gate().take_rule_failure())
            fail_injected("GetUserCallHandlingRuleList", "");
        const int user = session().user;
        const std::vector<Pbx_Bytes> mine = gate().with_data([&](Pbx_Gate_Data& d) {
            std::vector<Pbx_Bytes> out;
            for (const Pbx_Gate_Data::Rule& r : d.rules)
                if (r.user == user)
                    out.push_back(r.record);
            return out;
        });
        CallHandlingRule* items = heap_array(&result->List, mine.size());
        for (size_t i = 0; i < mine.size(); ++i)
            decode_into<CallHandlingRule, XDR_CallHandlingRule>(mine[i], &items[i]);
        answer("ClientGate.GetUserCallHandlingRuleList", entries(mine.size()));
    }

    void AddCallHandlingRule(DB_Add_Result* result, CallHandlingRuleInfo* argument) override
    {
        if (gate().take_rule_failure())
            fail_injected("AddCallHandlingRule", " " + TEXT(CallHandlingRuleInfo, argument));
        const int user = session().user;
        if (user < 0)
        {
            result->Type = dbadd_Err;
            result->Error() = UserNotFound;
        }
        else
        {
            // The rule shares the argument's texts only while it is encoded.
            CallHandlingRule rule;
            rule.QVU_User_ID = argument->QVU_User_ID;
            rule.Number = argument->Number;
            rule.Rule_Name = argument->Rule_Name;
            rule.Enabled = argument->Enabled;
            rule.Compiled_Rule = argument->Compiled_Rule;
            rule.Text_Rule = argument->Text_Rule;
            rule.Command = argument->Command;
            rule.Address = argument->Address;
            rule.Addressee = argument->Addressee;
            rule.SystemID = argument->SystemID;
            const int id = gate().with_data([&](Pbx_Gate_Data& d) {
                const int new_id = d.next_rule_id++;
                rule.Rule_ID = gate().id(new_id);
                d.rules.push_back(Pbx_Gate_Data::Rule{user, new_id, bytes_of<CallHandlingRule, XDR_CallHandlingRule>(&rule)});
                return new_id;
            });
            result->Type = dbadd_OK;
            result->ID() = gate().id(id);
        }
        answer("ClientGate.AddCallHandlingRule", TEXT(CallHandlingRuleInfo, argument) + " -> " +
                                                     (user < 0 ? std::string("UserNotFound") : TEXT(DB_ID, &result->ID())));
    }

    ESL_INT32 SetCallHandlingRule(CallHandlingRule* argument) override
    {
        if (gate().take_rule_failure())
            fail_injected("SetCallHandlingRule", " " + TEXT(CallHandlingRule, argument));
        const ESL_INT32 r = gate().with_data([&](Pbx_Gate_Data& d) {
            for (Pbx_Gate_Data::Rule& rule : d.rules)
                if (gate().id(rule.id).dbID == argument->Rule_ID.dbID && gate().id(rule.id).boxID == argument->Rule_ID.boxID)
                {
                    rule.record = bytes_of<CallHandlingRule, XDR_CallHandlingRule>(argument);
                    return static_cast<ESL_INT32>(OK_DB);
                }
            return static_cast<ESL_INT32>(CallHandlingRuleNotFound);
        });
        answer("ClientGate.SetCallHandlingRule", TEXT(CallHandlingRule, argument) + " -> " + std::to_string(r));
        return r;
    }

    ESL_INT32 DeleteCallHandlingRule(UserAndCallHandlingRule* argument) override
    {
        if (gate().take_rule_failure())
            fail_injected("DeleteCallHandlingRule", " " + TEXT(UserAndCallHandlingRule, argument));
        const ESL_INT32 r = gate().with_data([&](Pbx_Gate_Data& d) {
            for (auto it = d.rules.begin(); it != d.rules.end(); ++it)
                if (gate().id(it->id).dbID == argument->Rule_ID.dbID && gate().id(it->id).boxID == argument->Rule_ID.boxID)
                {
                    d.rules.erase(it);
                    return static_cast<ESL_INT32>(OK_DB);
                }
            return static_cast<ESL_INT32>(CallHandlingRuleNotFound);
        });
        answer("ClientGate.DeleteCallHandlingRule", TEXT(UserAndCallHandlingRule, argument) + " -> " + std::to_string(r));
        return r;
    }

    void ChangePassword(PwdChangeResp* result, PwdChange* argument) override
    {
        const int user = user_index_of(argument->_userID);
        const std::string old_password = fixed(argument->_oldPassword, sizeof(argument->_oldPassword));
        const std::string new_password = fixed(argument->_newPassword, sizeof(argument->_newPassword));
        const ESL_INT32 MIN_LENGTH = 4;
        result->Type = gate().with_data([&](Pbx_Gate_Data& d) {
            if (user < 0)
                return pcr_UserNotFound;
            std::string& password = d.passwords[static_cast<size_t>(user)];
            if (password != old_password)
                return pcr_OldPasswordMismatch;
            if (new_password == old_password)
                return pcr_SameNewPwd;
            if (new_password.size() < static_cast<size_t>(MIN_LENGTH))
                return pcr_TooShort;
            password = new_password;
            return pcr_OK;
        });
        if (result->Type == pcr_TooShort)
            result->MinLength() = MIN_LENGTH;
        answer("ClientGate.ChangePassword", TEXT(PwdChange, argument) + " -> " + __E2S_PwdChangeResult(result->Type));
    }

    void ChangeUserPresence(Client_Presence argument) override
    {
        const int user = session().user;
        if (user >= 0)
            gate().with_data([&](Pbx_Gate_Data& d) { d.presence[static_cast<size_t>(user)] = argument; });
        answer("ClientGate.ChangeUserPresence", __E2S_Client_Presence(argument));
    }

    void ChangeAgentPresence(t_agent_presence_change* argument) override
    {
        answer("ClientGate.ChangeAgentPresence", TEXT(t_agent_presence_change, argument));
    }

    void GetOthersPresence() override
    {
        answer("ClientGate.GetOthersPresence");
        gate().others_presence(session().user);
    }

    bool WantParkingListNotification(bool argument) override
    {
        answer("ClientGate.WantParkingListNotification", std::string(argument ? "true" : "false") + " -> true");
        gate().want_parking_list(session().user, argument);
        return true;
    }

    DBError AddBuddy(Buddy* argument) override { return add_to("ClientGate.AddBuddy", &Pbx_Gate_Data::buddies, argument); }
    DBError DeleteBuddy(Buddy* argument) override
    {
        return remove_from("ClientGate.DeleteBuddy", &Pbx_Gate_Data::buddies, argument);
    }
    void GetBuddyList(BuddyList* result) override { list_of("ClientGate.GetBuddyList", &Pbx_Gate_Data::buddies, result); }

    void GetAvailableLocations(TURMLocationList* result, TLocationListRequest* argument) override
    {
        const auto& locations = gate().fixture().locations;
        if (const std::optional<TURM_LocationReason> injected = gate().next_location_reason())
        {
            result->Reason = *injected;
            heap_array(&result->List, 0);
            answer("ClientGate.GetAvailableLocations",
                   TEXT(TLocationListRequest, argument) + " -> " + __E2S_TURM_LocationReason(*injected) + " (injected)");
            return;
        }
        // Pages of LOCATION_PAGE by "FromIndex"; a page whose start does not
        // follow "LastLocationID" means the list changed under the reader.
        const size_t first = argument->FromIndex < 0 ? locations.size()
                                                     : std::min(static_cast<size_t>(argument->FromIndex), locations.size());
        bool consistent = argument->FromIndex >= 0 && static_cast<size_t>(argument->FromIndex) <= locations.size();
        if (consistent && first > 0)
        {
            const DB_ID last = gate().id(locations[first - 1].id);
            consistent = last.dbID == argument->LastLocationID.dbID && last.boxID == argument->LastLocationID.boxID;
        }
        if (!consistent)
        {
            result->Reason = LLR_InconsistentList;
            heap_array(&result->List, 0);
            answer("ClientGate.GetAvailableLocations",
                   TEXT(TLocationListRequest, argument) + " -> LLR_InconsistentList");
            return;
        }
        const size_t count = std::min(locations.size() - first, LOCATION_PAGE);
        result->Reason = first + count >= locations.size() ? LLR_NoMoreLocations : LLR_Success;
        Location* items = heap_array(&result->List, count);
        for (size_t i = 0; i < count; ++i)
        {
            const Pbx_Gate_Location& l = locations[first + i];
            items[i].LocationID = gate().id(l.id);
            copy_fixed(items[i].TimeZoneId, l.timezone);
            items[i].IsDefault = l.is_default;
            items[i].LocationName = heap_text(l.name);
        }
        answer("ClientGate.GetAvailableLocations", TEXT(TLocationListRequest, argument) + " " + entries(count) + ", " +
                                                       __E2S_TURM_LocationReason(result->Reason));
    }

    TURM_LocationReason SetUserLocation(DB_ID* argument) override
    {
        TURM_LocationReason r = LLR_InvalidLocation;
        for (const Pbx_Gate_Location& l : gate().fixture().locations)
            if (gate().id(l.id).dbID == argument->dbID && gate().id(l.id).boxID == argument->boxID)
                r = LLR_Success;
        if (me() == nullptr)
            r = LLR_InvalidUser;
        const std::optional<TURM_LocationReason> forced = gate().forced_location_answer();
        if (forced)
            r = *forced;
        answer("ClientGate.SetUserLocation",
               TEXT(DB_ID, argument) + " -> " + __E2S_TURM_LocationReason(r) + (forced ? " (injected)" : ""));
        return r;
    }

    DBError AddObserver(Buddy* argument) override
    {
        return add_to("ClientGate.AddObserver", &Pbx_Gate_Data::observers, argument);
    }
    DBError DeleteObserver(Buddy* argument) override
    {
        return remove_from("ClientGate.DeleteObserver", &Pbx_Gate_Data::observers, argument);
    }
    void GetObserverList(BuddyList* result) override
    {
        list_of("ClientGate.GetObserverList", &Pbx_Gate_Data::observers, result);
    }

    void GetUserPreferences(UserPreferences* result) override
    {
        if (gate().take_preferences_failure())
            fail_injected("GetUserPreferences", "");
        const int user = session().user;
        const Pbx_Bytes saved = user < 0 ? Pbx_Bytes() : gate().with_data([&](Pbx_Gate_Data& d) {
            return d.preferences[static_cast<size_t>(user)];
        });
        if (!saved.empty())
            decode_into<UserPreferences, XDR_UserPreferences>(saved, result);
        answer("ClientGate.GetUserPreferences", "-> " + TEXT(UserPreferences, result));
    }

    bool SetUserPreferences(UserPreferences* argument) override
    {
        if (gate().take_preferences_failure())
            fail_injected("SetUserPreferences", " " + TEXT(UserPreferences, argument));
        const int user = session().user;
        if (user >= 0)
            gate().with_data([&](Pbx_Gate_Data& d) {
                d.preferences[static_cast<size_t>(user)] = bytes_of<UserPreferences, XDR_UserPreferences>(argument);
            });
        answer("ClientGate.SetUserPreferences", TEXT(UserPreferences, argument) + (user >= 0 ? " -> true" : " -> false"));
        return user >= 0;
    }

    void GetServicesList(ServicesList* result) override
    {
        const std::vector<Pbx_Gate_Service> services = gate().with_data([](Pbx_Gate_Data& d) { return d.services; });
        TServiceInfo* items = heap_array(&result->Services, services.size());
        for (size_t i = 0; i < services.size(); ++i)
        {
            items[i].ServiceID = gate().id(services[i].id);
            copy_fixed(items[i].ServiceName, services[i].name);
            items[i].ServiceType = static_cast<SystemServiceType>(services[i].type);
            copy_fixed(items[i].Extension, services[i].extension);
        }
        answer("ClientGate.GetServicesList", entries(services.size()));
    }

    void ReadyForClientNotification() override
    {
        answer("ClientGate.ReadyForClientNotification");
        // A client ready for notifications hears its user's devices.
        gate().tell_assigned_devices(session().user);
    }

    void GetRoamingData(UserAndRoaming* result) override
    {
        const Pbx_Gate_User* user = me();
        Pbx_Bytes data;
        if (user)
        {
            result->User_ID = gate().id(user->id);
            data = gate().with_data([&](Pbx_Gate_Data& d) { return d.roaming[static_cast<size_t>(session().user)]; });
        }
        result->data.length = static_cast<ESL_UINT32>(data.size());
        if (!data.empty())
        {
            result->data.data = static_cast<unsigned char*>(XRPC_MemAlloc(data.size()));
            memcpy(result->data.data, data.data(), data.size());
        }
        answer("ClientGate.GetRoamingData", "-> " + std::to_string(data.size()) + " bytes");
    }

    DBError SetRoamingData(UserAndRoaming* argument) override
    {
        const int user = session().user;
        if (user >= 0)
            gate().with_data([&](Pbx_Gate_Data& d) {
                d.roaming[static_cast<size_t>(user)].assign(argument->data.data,
                                                            argument->data.data + argument->data.length);
            });
        const DBError r = user >= 0 ? OK_DB : UserNotFound;
        answer("ClientGate.SetRoamingData",
               std::to_string(argument->data.length) + " bytes -> " + __E2S_DBError(r));
        return r;
    }

    void TakeAgentCallback(t_om_base_record* result, DB_ID* argument) override
    {
        const Pbx_Gate::Callback_Take take = gate().callback_take();
        if (take == Pbx_Gate::Callback_Take::fail)
        {
            gate().journal()->write("AT_CLIENT_GATE call ClientGate.TakeAgentCallback " + TEXT(DB_ID, argument) +
                                    " -> no answer (injected)");
            // Ends the connection's dispatch: the client's call gets no reply.
            throw ESL_Exception("TakeAgentCallback failure injected");
        }
        const Pbx_Gate_User* user = me();
        static unsigned next_record = 1;
        result->record_id.id = next_record++;
        copy_fixed(result->orig_phone, user ? user->extension : std::string());
        for (const Pbx_Gate_User& u : gate().fixture().users)
            if (&u != user)
            {
                copy_fixed(result->phone2call, u.extension);
                break;
            }
        if (take == Pbx_Gate::Callback_Take::empty)
            copy_fixed(result->phone2call, std::string());
        result->operator_id = *argument;
        answer("ClientGate.TakeAgentCallback", TEXT(DB_ID, argument) + " -> " + TEXT(t_om_base_record, result));
    }

    void SendAgentCallbackResult(t_om_base_record* argument) override
    {
        answer("ClientGate.SendAgentCallbackResult", TEXT(t_om_base_record, argument));
    }

    void SetAgentOMState(t_agent_om_state_req* argument) override
    {
        answer("ClientGate.SetAgentOMState", TEXT(t_agent_om_state_req, argument));
    }

    void GetServerTimeInfo(t_client_time* result) override
    {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        result->seconds = static_cast<ESL_INT32>(std::chrono::duration_cast<std::chrono::seconds>(now).count());
        result->milliseconds =
            static_cast<ESL_INT32>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count() % 1000);
        answer("ClientGate.GetServerTimeInfo");
    }

    ESL_UINT32 GetPageServerAddress() override
    {
        const ESL_UINT32 address = gate().fixture().page_server;
        answer("ClientGate.GetPageServerAddress", "-> " + std::to_string(address));
        return address;
    }

    void Ping() override { answer("ClientGate.Ping"); }

    bool AttachNotifyChannel(t_tcp_cookie* argument) override
    {
        const bool attached = gate().attach(*argument, session().user);
        answer("ClientGate.AttachNotifyChannel", TEXT(t_tcp_cookie, argument) + (attached ? " -> true" : " -> false"));
        return attached;
    }

    void SetNotifyFlags(ESL_INT32 argument) override
    {
        answer("ClientGate.SetNotifyFlags", std::to_string(argument));
    }

    void GetQVGroupsList(t_QVGroups_list* result) override
    {
        const Pbx_Gate_User* user = me();
        const auto& groups = gate().fixture().groups;
        result->my_id = user ? user->group : 0;
        t_QVGroups_item* items = heap_array(&result->items, groups.size());
        for (size_t i = 0; i < groups.size(); ++i)
        {
            items[i].id = groups[i].id;
            items[i].name = heap_text(groups[i].name);
        }
        answer("ClientGate.GetQVGroupsList", entries(groups.size()));
    }

    // A number to call from the phone to be bound, 30 s to do it; a
    // simulated phone's "call" of it binds (the control channel's
    // "phone <device> call <number>").
    void BindCgUser(bindIdResult* result, CgUserInfo* argument) override
    {
        const int user = user_index_of(argument->id);
        result->result = static_cast<bindIdResult_value>(user >= 0 ? 0 : 1);
        result->value = user >= 0 ? 30000 : 0;
        std::string number;
        if (user >= 0)
        {
            number = gate().with_data([&](Pbx_Gate_Data& d) {
                const std::string handed = std::to_string(d.next_bind_number++);
                d.bind_numbers[handed] = user;
                return handed;
            });
            copy_fixed(result->text, number);
        }
        answer("ClientGate.BindCgUser", "{id=" + TEXT(DB_ID, &argument->id) + "} -> " +
                                             std::to_string(static_cast<int>(result->result)) +
                                             (number.empty() ? "" : " " + quoted(number)));
    }

    void CancelCgUser(CgCancelInfo* argument) override
    {
        const std::string number = fixed(argument->text, sizeof(argument->text));
        gate().with_data([&](Pbx_Gate_Data& d) { d.bind_numbers.erase(number); });
        answer("ClientGate.CancelCgUser", "{text=" + quoted(fixed(argument->text, sizeof(argument->text))) + "}");
    }

private:
    using Id_Sets = std::vector<std::set<std::pair<unsigned, int>>> Pbx_Gate_Data::*;

    static DBError add_to(const char* member, Id_Sets sets, Buddy* argument)
    {
        const int user = session().user;
        const DBError r = user < 0 ? UserNotFound : gate().with_data([&](Pbx_Gate_Data& d) {
            std::set<std::pair<unsigned, int>>& ids = (d.*sets)[static_cast<size_t>(user)];
            const std::pair<unsigned, int> id{argument->_Buddy.boxID, argument->_Buddy.dbID};
            // A list holds at most 32 ids, as a directory entry carries them.
            if (ids.count(id) == 0 && ids.size() >= 32)
                return MoreThanLimits;
            ids.insert(id);
            return OK_DB;
        });
        answer(member, TEXT(Buddy, argument) + " -> " + __E2S_DBError(r));
        return r;
    }

    static DBError remove_from(const char* member, Id_Sets sets, Buddy* argument)
    {
        const int user = session().user;
        const DBError r = user < 0 ? UserNotFound : gate().with_data([&](Pbx_Gate_Data& d) {
            return (d.*sets)[static_cast<size_t>(user)].erase({argument->_Buddy.boxID, argument->_Buddy.dbID})
                       ? OK_DB
                       : NotFound;
        });
        answer(member, TEXT(Buddy, argument) + " -> " + __E2S_DBError(r));
        return r;
    }

    static void list_of(const char* member, Id_Sets sets, BuddyList* result)
    {
        const Pbx_Gate_User* user = me();
        std::set<std::pair<unsigned, int>> ids;
        if (user)
        {
            result->User_ID = gate().id(user->id);
            ids = gate().with_data([&](Pbx_Gate_Data& d) { return (d.*sets)[static_cast<size_t>(session().user)]; });
        }
        DB_ID* items = heap_array(&result->Buddies, ids.size());
        size_t i = 0;
        for (const auto& id : ids)
        {
            items[i].boxID = id.first;
            items[i].dbID = id.second;
            ++i;
        }
        answer(member, entries(ids.size()));
    }
};

// ---- ClientGate_Blocks ----------------------------------------------------------

class Blocks_Servant final : public ClientGate_Blocks
{
public:
    static XRPC_Interface* create(XRPC_Dispatcher*) { return new Blocks_Servant; }
    void on_release() override { delete this; }

    void GetAddressBookBlock(IPC_Client::address_book_block* result, ESL_INT32 argument) override
    {
        if (gate().take_block_failure(false))
            fail_injected("GetAddressBookBlock", argument);
        const auto users =
            gate().with_data([argument](Pbx_Gate_Data& d) { return block_slice(d.directory, argument); });
        const size_t count = users.size();
        AddressBookEntry* items = heap_array(&result->entries, count);
        for (size_t i = 0; i < count; ++i)
        {
            const Pbx_Gate_User& u = users[i].user;
            items[i].User_ID = gate().id(u.id);
            items[i].Info_.First_Name = heap_text(u.first);
            items[i].Info_.Last_Name = heap_text(u.last);
            items[i].Info_.SIPAddress = heap_text(u.sip);
            items[i].Info_.BusinessPhone = heap_text(u.extension);
            const int profile = profile_id(u.profile);
            if (profile >= 0)
                items[i].Info_.Profile_ID = gate().id(profile);
            items[i].Info_.HomeSystem = static_cast<ESL_INT32>(gate().fixture().system);
            items[i].Info_.PresencePolicy_.VisibleByAll_ = u.presence_visible;
            items[i].BuddiesObservers_ = gate().buddies_observers(users[i].index);
        }
        answer("ClientGate_Blocks.GetAddressBookBlock", std::to_string(argument) + " " + entries(count));
    }

    void GetSpeedDialBlock(IPC_Client::speed_dial_block* result, ESL_INT32 argument) override
    {
        if (gate().take_block_failure(true))
            fail_injected("GetSpeedDialBlock", argument);
        const auto dials =
            gate().with_data([argument](Pbx_Gate_Data& d) { return block_slice(d.speed_dials, argument); });
        const size_t count = dials.size();
        SpeedDial* items = heap_array(&result->entries, count);
        for (size_t i = 0; i < count; ++i)
        {
            const Pbx_Gate_Speed_Dial& s = dials[i];
            items[i].No = s.number;
            items[i].Name = heap_text(s.name);
            items[i].Phone = heap_text(s.phone);
            items[i].SIP_Address = heap_text(s.sip);
            items[i].ID = gate().id(s.id);
        }
        answer("ClientGate_Blocks.GetSpeedDialBlock", std::to_string(argument) + " " + entries(count));
    }

private:
    [[noreturn]] static void fail_injected(const std::string& member, ESL_INT32 argument)
    {
        gate().journal()->write("AT_CLIENT_GATE call ClientGate_Blocks." + member + " " + std::to_string(argument) +
                                " -> no answer (injected)");
        // Ends the connection's dispatch: the client's call gets no reply.
        throw ESL_Exception("block request failure injected");
    }

public:
    void GetUserProfilesBlock(IPC_Client::user_profiles_block* result, ESL_INT32 argument) override
    {
        const auto& profiles = gate().fixture().profiles;
        size_t first, count;
        block_range(argument, profiles.size(), &first, &count);
        UserProfile* items = heap_array(&result->entries, count);
        for (size_t i = 0; i < count; ++i)
        {
            items[i].Profile_ID = gate().id(profiles[first + i].id);
            items[i].info.QVOR_User = true;
            items[i].info.HomeSystem = static_cast<ESL_INT32>(gate().fixture().system);
            items[i].info.Profile_Name = heap_text(profiles[first + i].name);
            // Voice mail is on in a profile whose users have mailboxes.
            for (const Pbx_Gate_User& user : gate().fixture().users)
                if (user.profile == profiles[first + i].name && user.voicemail >= 0)
                    items[i].info.VM_Enable = true;
        }
        answer("ClientGate_Blocks.GetUserProfilesBlock", std::to_string(argument) + " " + entries(count));
    }
};

// ---- ClientGate_Cookie ----------------------------------------------------------

class Cookie_Servant final : public ClientGate_Cookie
{
public:
    static XRPC_Interface* create(XRPC_Dispatcher*) { return new Cookie_Servant; }
    void on_release() override { delete this; }

    void GetCookie(t_tcp_cookie* result) override
    {
        Pbx_Connection* connection = Pbx_Connection::current();
        if (connection)
            *result = gate().expect_channel(connection);
        answer("ClientGate_Cookie.GetCookie", "-> " + TEXT(t_tcp_cookie, result));
    }
};

// ---- CallLog --------------------------------------------------------------------

class Call_Log_Servant final : public CallLog
{
public:
    static XRPC_Interface* create(XRPC_Dispatcher*) { return new Call_Log_Servant; }
    void on_release() override { delete this; }

    void StartCdrNotification(StartNotificationRequest* argument) override
    {
        answer("CallLog.StartCdrNotification", TEXT(StartNotificationRequest, argument));
        gate().start_call_log(session().user, *argument);
    }

    void StopCdrNotification(DB_ID* argument) override
    {
        answer("CallLog.StopCdrNotification", TEXT(DB_ID, argument));
        gate().stop_call_log(session().user);
    }

    ESL_INT32 FindCallNote(TID* argument) override
    {
        const ESL_INT32 id = argument->idx;
        const bool any = !notes_of(id).empty();
        answer("CallLog.FindCallNote", TEXT(TID, argument) + " -> " + std::to_string(any ? id : -1));
        return any ? id : -1;
    }

    void GetCallNotes(CallNotesArrayRecord* result, ESL_INT32 argument) override
    {
        fill(result, argument);
        answer("CallLog.GetCallNotes", std::to_string(argument) + " " + entries(result->notes.count));
    }

    void GetCallNotesForCall(CallNotesArrayRecord* result, TID* argument) override
    {
        fill(result, argument->idx);
        answer("CallLog.GetCallNotesForCall", TEXT(TID, argument) + " " + entries(result->notes.count));
    }

    void SaveCallNote(CallNoteRecord* argument) override
    {
        // Stamped with the time it arrives, as the PBX keeps notes.
        if (argument->timestamp == 0)
            argument->timestamp = static_cast<ESL_INT32>(std::time(nullptr));
        const Pbx_Bytes bytes = bytes_of<CallNoteRecord, XDR_CallNoteRecord>(argument);
        gate().with_data([&](Pbx_Gate_Data& d) { d.notes.push_back(bytes); });
        answer("CallLog.SaveCallNote", TEXT(CallNoteRecord, argument));
        gate().call_note_saved(session().user, argument->notableCallId);
    }

private:
    // The saved notes of one call, as their bytes.
    static std::vector<Pbx_Bytes> notes_of(ESL_INT32 id)
    {
        const std::vector<Pbx_Bytes> all = gate().with_data([](Pbx_Gate_Data& d) { return d.notes; });
        std::vector<Pbx_Bytes> out;
        for (const Pbx_Bytes& b : all)
        {
            CallNoteRecord note;
            decode_into<CallNoteRecord, XDR_CallNoteRecord>(b, &note);
            if (note.notableCallId == id)
                out.push_back(b);
            CallNoteRecord_Free(&note);
        }
        return out;
    }

    static void fill(CallNotesArrayRecord* result, ESL_INT32 id)
    {
        const std::vector<Pbx_Bytes> notes = notes_of(id);
        result->notableCallId = id;
        CallNoteRecord* items = heap_array(&result->notes, notes.size());
        for (size_t i = 0; i < notes.size(); ++i)
            decode_into<CallNoteRecord, XDR_CallNoteRecord>(notes[i], &items[i]);
    }
};

// ---- IMS_Node: what the client sends to the PBX's message node -------------------

class IMS_Servant final : public IMS_Node
{
public:
    static XRPC_Interface* create(XRPC_Dispatcher*) { return new IMS_Servant; }
    void on_release() override { delete this; }

    void DeliverMsg(IPC_IMS_Node::ims_msg_wrapper* argument) override
    {
        answer("IMS_Node.DeliverMsg",
               Pbx_Print_Record<IPC_IMS_Node::ims_msg_wrapper, &IPC_IMS_Node::print_ims_msg_wrapper>(*argument));
        gate().ims_deliver(session().user, *argument);
    }
    void SendAck(IPC_IMS_Node::ims_msg_ack* argument) override
    {
        answer("IMS_Node.SendAck", Pbx_Print_Record<IPC_IMS_Node::ims_msg_ack, &IPC_IMS_Node::print_ims_msg_ack>(*argument));
        gate().ims_ack(session().user, *argument);
    }
    void ReqAccepted(IPC_IMS_Node::ims_req_accepted* argument) override
    {
        answer("IMS_Node.ReqAccepted",
               Pbx_Print_Record<IPC_IMS_Node::ims_req_accepted, &IPC_IMS_Node::print_ims_req_accepted>(*argument));
    }
};

// CallLog is interface 4 of module 0x04; the other interfaces of that
// module belong to other applications.
struct Call_Log_Module
{
    static constexpr XRPC_Interface_Def interfaces[5] = {
        {0, nullptr, nullptr, 0},
        {0, nullptr, nullptr, 0},
        {0, nullptr, nullptr, 0},
        {0, nullptr, nullptr, 0},
        {CallLog::member_count, &Call_Log_Servant::create, CallLog_Members, CallLog::hash},
    };
    static constexpr XRPC_Module_Def definition = {XRPC_MODULE_DEF_MAGIC, 4, 5, interfaces};
};

} // namespace

std::vector<const XRPC_Module_Def*> Pbx_Gate_Modules()
{
    return {&ClientGate_Module<&Gate_Servant::create, &Blocks_Servant::create, &Cookie_Servant::create>::definition,
            &Call_Log_Module::definition, &IMS_Node_Module<&IMS_Servant::create>::definition};
}

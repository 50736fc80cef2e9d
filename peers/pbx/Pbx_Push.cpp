#include "Pbx_Push.h"

#include <map>

#include "ESL_Exception.h"
#include "IPC_Client2UI.h"

namespace
{

struct Member
{
    // Decodes, describes, calls; false with *error when the argument does not decode.
    bool (*push)(const Pbx_Bytes& argument, XRPC_Connection* connection, std::string* text, std::string* error);
};

template <class T, int (*Routine)(XDR_Stream*, T*)> bool decode(const Pbx_Bytes& bytes, T* value, std::string* error)
{
    try
    {
        Pbx_Xdr_Decode(bytes, value, &XDR_Proc<T, Routine>);
        return true;
    }
    catch (const ESL_Exception& e)
    {
        *error = std::string("argument does not decode: ") + e.what();
        return false;
    }
}

// Records without a generated printer are shown as their bytes.
template <Pbx_Print_Proc Printer> constexpr bool has_printer = true;
template <> constexpr bool has_printer<nullptr> = false;

// A member with a record argument: P the interface's proxy, M its member.
template <class P, class T, int (*Routine)(XDR_Stream*, T*), Pbx_Print_Proc Printer, auto M>
bool push_record(const Pbx_Bytes& argument, XRPC_Connection* connection, std::string* text, std::string* error)
{
    XRPC_Arg_Holder<T, Routine> holder; // frees what the decode allocated, also after a failure
    if (!decode<T, Routine>(argument, &holder.value, error))
        return false;
    if constexpr (has_printer<Printer>)
        *text = Pbx_Print(Printer, &holder.value);
    else
        *text = "xdr " + Pbx_Hex(argument);
    P proxy(connection);
    (proxy.*M)(&holder.value);
    return true;
}

// A member with a scalar argument passed by value.
template <class P, class T, int (*Routine)(XDR_Stream*, T*), auto M>
bool push_value(const Pbx_Bytes& argument, XRPC_Connection* connection, std::string* text, std::string* error)
{
    T value{};
    if (!decode<T, Routine>(argument, &value, error))
        return false;
    *text = std::to_string(static_cast<long long>(value));
    P proxy(connection);
    (proxy.*M)(value);
    return true;
}

template <class P, auto M>
bool push_none(const Pbx_Bytes& argument, XRPC_Connection* connection, std::string* text, std::string* error)
{
    if (!argument.empty())
    {
        *error = "the member takes no argument";
        return false;
    }
    text->clear();
    P proxy(connection);
    (proxy.*M)();
    return true;
}

using C2U = Client2UI_Proxy;
using IMS = IMS_Node_Proxy;
using CDR = CDR2Qvor_Client_Proxy;

#define PBX_RECORD(I, Base, Member_, T, Printer)                                                              \
    {                                                                                                          \
        #Base "." #Member_, Member                                                                             \
        {                                                                                                      \
            &push_record<I, T, &XDR_##T, Printer, &I::Member_>                                                  \
        }                                                                                                      \
    }
#define PBX_NS_RECORD(I, Base, Member_, NS, T, Printer)                                                       \
    {                                                                                                          \
        #Base "." #Member_, Member                                                                             \
        {                                                                                                      \
            &push_record<I, NS::T, &NS::XDR_##T, Printer, &I::Member_>                                          \
        }                                                                                                      \
    }
#define PRINTER(T) &XDR_Print_Proc<T, &print_##T>

const std::map<std::string, Member>& members()
{
    using namespace IPC_Client2UI;
    static const std::map<std::string, Member> table = {
        {"Client2UI.Test", Member{&push_none<C2U, &C2U::Test>}},
        {"Client2UI.TestInt", Member{&push_value<C2U, ESL_INT32, &XDR_int, &C2U::TestInt>}},
        PBX_RECORD(C2U, Client2UI, Command, CLNT_Command, PRINTER(CLNT_Command)),
        PBX_NS_RECORD(C2U, Client2UI, CmdResponse, IPC_Client2UI, CLNT_CmdResponse, nullptr),
        PBX_NS_RECORD(C2U, Client2UI, UINotification, IPC_Client2UI, CLNT_UI_Notification, nullptr),
        {"Client2UI.EntityDeleted",
         Member{&push_value<C2U, ClientEntityKind, &XDR_ClientEntityKind, &C2U::EntityDeleted>}},
        PBX_NS_RECORD(C2U, Client2UI, ParkNotification, IPC_Client2UI, CLNT_UI_Park_Notification, nullptr),
        PBX_NS_RECORD(C2U, Client2UI, ACDGroupNotification, IPC_Client2UI, CLNT_UI_ACDGroup_Notification, nullptr),
        PBX_RECORD(C2U, Client2UI, EmergencyNotify, TURM_EmergencyNotifyInfoBody,
                   PRINTER(TURM_EmergencyNotifyInfoBody)),
        PBX_RECORD(C2U, Client2UI, AddressBookUpdate, AddressBookUpdate, PRINTER(AddressBookUpdate)),
        PBX_RECORD(C2U, Client2UI, AddressBookListUpdate, AddressBookListUpdate, PRINTER(AddressBookListUpdate)),
        PBX_RECORD(C2U, Client2UI, VMInitResponse, Vmclient_init_resp, PRINTER(Vmclient_init_resp)),
        PBX_RECORD(C2U, Client2UI, PresenceUpdate, t_presence_update_info_list,
                   PRINTER(t_presence_update_info_list)),
        PBX_RECORD(C2U, Client2UI, BuddyObserverUpdate, BuddyObserverUpdate, PRINTER(BuddyObserverUpdate)),
        PBX_RECORD(C2U, Client2UI, ClientNotify, TClient_NotifyInfo, PRINTER(TClient_NotifyInfo)),
        PBX_RECORD(C2U, Client2UI, SpeedDialUpdate, SpeedDialUpdate, PRINTER(SpeedDialUpdate)),
        PBX_RECORD(C2U, Client2UI, QVGroupsUpdate, t_QVGroups_list, PRINTER(t_QVGroups_list)),
        PBX_RECORD(C2U, Client2UI, UserProfileUpdate, UserProfileUpdate, PRINTER(UserProfileUpdate)),
        {"Client2UI.ForcedLogout", Member{&push_none<C2U, &C2U::ForcedLogout>}},
        PBX_NS_RECORD(IMS, IMS_Node, DeliverMsg, IPC_IMS_Node, ims_msg_wrapper,
                      (&XDR_Print_Proc<IPC_IMS_Node::ims_msg_wrapper, &IPC_IMS_Node::print_ims_msg_wrapper>)),
        PBX_NS_RECORD(IMS, IMS_Node, SendAck, IPC_IMS_Node, ims_msg_ack,
                      (&XDR_Print_Proc<IPC_IMS_Node::ims_msg_ack, &IPC_IMS_Node::print_ims_msg_ack>)),
        PBX_NS_RECORD(IMS, IMS_Node, ReqAccepted, IPC_IMS_Node, ims_req_accepted,
                      (&XDR_Print_Proc<IPC_IMS_Node::ims_req_accepted, &IPC_IMS_Node::print_ims_req_accepted>)),
        PBX_NS_RECORD(CDR, CDR2Qvor_Client, CdrRecords, IPC_CDR2Qvor_Client, CdrRecords, nullptr),
        PBX_RECORD(CDR, CDR2Qvor_Client, CallNotesChanged, CallNotesChanged, PRINTER(CallNotesChanged)),
    };
    return table;
}

} // namespace

bool Pbx_Push(const std::string& interface_name, const std::string& member, const Pbx_Bytes& argument,
              XRPC_Connection* connection, std::string* text, std::string* error)
{
    const auto found = members().find(interface_name + "." + member);
    if (found == members().end())
    {
        *error = "no notification " + interface_name + "." + member;
        return false;
    }
    return found->second.push(argument, connection, text, error);
}

#include "InterfaceStub.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "testing/ClientDLL_Test_Support.h"
#include "ConnectionStubHolder.h"
#include "ESL_Exception.h"
#include "IPC_SC.h"
#include "IPC_UI_Update.h"
#include "testing/Notification_Test_Support.h"
#include "QVUILibU.h"
#include "SendMessage2Main.h"
#include "XRPC_TCP_Server.h"

using clientdll_test::Output_Recorder;
using clientdll_test::Running_Library;
using notification_test::Encode_Stream;
using notification_test::Received;
using notification_test::Receiver_Thread;
using notification_test::Sample_Stream;
using notification_test::Wire;

namespace
{

const ESL_UINT32 kStubLoopback = 0x7F000001u;

// ---- records with content ------------------------------------------------------

// The XDR routine of each record the interface sends or receives, and the
// unit of Sample_Stream that gives it content every union accepts.
template <class T> struct Xdr;
#define SAMPLE_TYPE(T, unit)                                                                       \
    template <> struct Xdr<T>                                                                      \
    {                                                                                              \
        static int routine(XDR_Stream* s, T* p) { return XDR_##T(s, p); }                          \
        static constexpr ESL_UINT32 sample_unit = unit;                                            \
    };
SAMPLE_TYPE(t_dial_info, 2)
SAMPLE_TYPE(t_message_info, 2)
SAMPLE_TYPE(t_bind_req, 1)
SAMPLE_TYPE(t_bound_dial_info, 1)
SAMPLE_TYPE(TCC_Command3rd, 0) // by hand below
SAMPLE_TYPE(t_switch_to_mode, 2)
SAMPLE_TYPE(Vmclient_user_update, 2)
SAMPLE_TYPE(DB_ID, 2)
SAMPLE_TYPE(Vmclient_init_req, 2)
SAMPLE_TYPE(CallHandlingRuleInfo, 2)
SAMPLE_TYPE(CallHandlingRule, 2)
SAMPLE_TYPE(UserAndCallHandlingRule, 2)
SAMPLE_TYPE(PwdChange, 2)
SAMPLE_TYPE(t_agent_presence_change, 2)
SAMPLE_TYPE(Buddy, 2)
SAMPLE_TYPE(TLocationListRequest, 2)
SAMPLE_TYPE(UserPreferences, 2)
SAMPLE_TYPE(UserAndRoaming, 2)
SAMPLE_TYPE(t_om_base_record, 2)
SAMPLE_TYPE(t_agent_om_state_req, 2)
SAMPLE_TYPE(StartNotificationRequest, 2)
SAMPLE_TYPE(TID, 2)
SAMPLE_TYPE(CallNoteRecord, 2)
SAMPLE_TYPE(CgUserInfo, 2)
SAMPLE_TYPE(CgCancelInfo, 2)
SAMPLE_TYPE(t_bind_result, 2)
SAMPLE_TYPE(t_user_contact_list, 2)
SAMPLE_TYPE(t_user_profiles, 2)
SAMPLE_TYPE(t_logged_in_services, 2)
SAMPLE_TYPE(UpdateMBoxResult, 2)
SAMPLE_TYPE(t_path, 2)
SAMPLE_TYPE(CallHandlingRuleList, 2)
SAMPLE_TYPE(DB_Add_Result, 1)
SAMPLE_TYPE(PwdChangeResp, 0) // by hand below
SAMPLE_TYPE(BuddyList, 2)
SAMPLE_TYPE(TURMLocationList, 2)
SAMPLE_TYPE(ServicesList, 2)
SAMPLE_TYPE(CallNotesArrayRecord, 2)
SAMPLE_TYPE(t_client_time, 2)
SAMPLE_TYPE(t_QVGroups_list, 2)
SAMPLE_TYPE(bindIdResult, 2)
#undef SAMPLE_TYPE

template <class T> void Fill_Sample(T* record)
{
    Sample_Stream stream(Xdr<T>::sample_unit);
    Xdr<T>::routine(&stream, record);
}
// The discriminant follows the header, so it is set here.
template <> void Fill_Sample(TCC_Command3rd* record)
{
    Sample_Stream header(2);
    XDR_TCC_3rdPartyHeader(&header, &record->Header);
    record->Body.MsgType = static_cast<TCC_MsgType>(111); // CC_CUI_DISC_REQ
    Sample_Stream arm(2);
    XDR_TCC_DiscReq(&arm, &record->Body.DiscReq());
}
template <> void Fill_Sample(PwdChangeResp* record)
{
    record->Type = static_cast<PwdChangeResult>(-6); // pcr_TooLong
    record->MaxLength() = 33;
}

template <class T> Wire Stub_Wire_Of(const T& record)
{
    Encode_Stream stream;
    Xdr<T>::routine(&stream, const_cast<T*>(&record));
    return stream.wire;
}

template <class T> void Release(T& record)
{
    __free_xdr_stream stream;
    Xdr<T>::routine(&stream, &record);
}

template <class T> class Sample final
{
public:
    Sample() { Fill_Sample(&value); }
    ~Sample() { Release(value); }
    Sample(const Sample&) = delete;
    Sample& operator=(const Sample&) = delete;

    Wire wire() const { return Stub_Wire_Of(value); }

    T value;
};

Wire Unit_Wire(ESL_UINT32 value)
{
    Encode_Stream stream;
    stream.put_long(value);
    return stream.wire;
}

// What the fake gate answers for a member with a scalar result.
template <class V> V Fake_Value();
template <> bool Fake_Value<bool>()
{
    return true;
}
template <> ESL_INT32 Fake_Value<ESL_INT32>()
{
    return 1005;
}
template <> ESL_UINT32 Fake_Value<ESL_UINT32>()
{
    return 0xC0A80A01u;
}
template <> DBError Fake_Value<DBError>()
{
    return static_cast<DBError>(3);
}
template <> TURM_LocationReason Fake_Value<TURM_LocationReason>()
{
    return static_cast<TURM_LocationReason>(2);
}

// ---- the fake gate ---------------------------------------------------------------

// ClientGate and CallLog as the PBX would serve them: each member records
// its name and the wire form of its argument, and answers a sample record
// or its Fake_Value. With fail set, a member raises instead, which ends
// the connection it was called on.
class Fake_Gate final : public ClientGate, public CallLog
{
public:
    struct Call
    {
        std::string member;
        Wire argument;
    };

    void on_release() override {}

    std::vector<Call> wait_calls(size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        arrived_.wait_for(lock, std::chrono::seconds(10), [&] { return calls_.size() >= count; });
        return calls_;
    }
    size_t call_count()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_.size();
    }
    void reset()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.clear();
        fail = false;
    }
    // While held, every member waits (bounded) before it answers.
    void hold(bool on)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = on;
        arrived_.notify_all();
    }

    bool fail = false; // set between calls, read on the server's thread after the call arrives

#define NONE(M)                                                                                    \
    void M() override                                                                              \
    {                                                                                              \
        record(#M, {});                                                                            \
    }
#define ARG(M, T)                                                                                  \
    void M(T* argument) override                                                                   \
    {                                                                                              \
        record(#M, Stub_Wire_Of(*argument));                                                            \
    }
#define ARG_VALUE(M, T, V)                                                                         \
    V M(T* argument) override                                                                      \
    {                                                                                              \
        record(#M, Stub_Wire_Of(*argument));                                                            \
        return Fake_Value<V>();                                                                    \
    }
#define VALUE(M, V)                                                                                \
    V M() override                                                                                 \
    {                                                                                              \
        record(#M, {});                                                                            \
        return Fake_Value<V>();                                                                    \
    }
#define RESULT(M, R)                                                                               \
    void M(R* result) override                                                                     \
    {                                                                                              \
        record(#M, {});                                                                            \
        Fill_Sample(result);                                                                       \
    }
#define RESULT_ARG(M, R, T)                                                                        \
    void M(R* result, T* argument) override                                                        \
    {                                                                                              \
        record(#M, Stub_Wire_Of(*argument));                                                            \
        Fill_Sample(result);                                                                       \
    }
    NONE(Test)
    void login(t_login_result*, t_login_info*) override
    {
        record("login", {});
    }
    VALUE(SubscribeToUserNotification, bool)
    ARG(Logout, TID)
    ARG_VALUE(Dial, t_dial_info, ESL_INT32)
    void Disconnect(ESL_INT32 argument) override
    {
        record("Disconnect", Unit_Wire(argument));
    }
    void Connect(ESL_INT32 argument) override
    {
        record("Connect", Unit_Wire(argument));
    }
    ARG(Message, t_message_info)
    RESULT_ARG(Bind, t_bind_result, t_bind_req)
    NONE(Unbind)
    ARG(BoundDial, t_bound_dial_info)
    ARG(BoundCommand, TCC_Command3rd)
    RESULT(GetContactList, t_user_contact_list)
    ARG_VALUE(SwitchToMode, t_switch_to_mode, bool)
    RESULT(GetUserProfiles, t_user_profiles)
    RESULT(GetLoggedInServices, t_logged_in_services)
    void UserAddressResolution(DB_ID* result, const char* argument) override
    {
        const char* text = argument ? argument : "";
        record("UserAddressResolution", Wire(text, text + strlen(text)));
        Fill_Sample(result);
    }
    RESULT_ARG(SubmitVMUpdate, UpdateMBoxResult, Vmclient_user_update)
    ARG(InitVMInfoTransmission, DB_ID)
    RESULT_ARG(GetVMFilePath, t_path, Vmclient_init_req)
    RESULT_ARG(GetCallHandlingRule, CallHandlingRule, DB_ID)
    RESULT(GetUserCallHandlingRuleList, CallHandlingRuleList)
    RESULT_ARG(AddCallHandlingRule, DB_Add_Result, CallHandlingRuleInfo)
    ARG_VALUE(SetCallHandlingRule, CallHandlingRule, ESL_INT32)
    ARG_VALUE(DeleteCallHandlingRule, UserAndCallHandlingRule, ESL_INT32)
    RESULT_ARG(ChangePassword, PwdChangeResp, PwdChange)
    void ChangeUserPresence(Client_Presence argument) override
    {
        record("ChangeUserPresence", Unit_Wire(static_cast<ESL_UINT32>(argument)));
    }
    ARG(ChangeAgentPresence, t_agent_presence_change)
    NONE(GetOthersPresence)
    bool WantParkingListNotification(bool argument) override
    {
        record("WantParkingListNotification", Unit_Wire(argument ? 1 : 0));
        return Fake_Value<bool>();
    }
    ARG_VALUE(AddBuddy, Buddy, DBError)
    ARG_VALUE(DeleteBuddy, Buddy, DBError)
    RESULT(GetBuddyList, BuddyList)
    RESULT_ARG(GetAvailableLocations, TURMLocationList, TLocationListRequest)
    ARG_VALUE(SetUserLocation, DB_ID, TURM_LocationReason)
    ARG_VALUE(AddObserver, Buddy, DBError)
    ARG_VALUE(DeleteObserver, Buddy, DBError)
    RESULT(GetObserverList, BuddyList)
    RESULT(GetUserPreferences, UserPreferences)
    ARG_VALUE(SetUserPreferences, UserPreferences, bool)
    RESULT(GetServicesList, ServicesList)
    NONE(ReadyForClientNotification)
    RESULT(GetRoamingData, UserAndRoaming)
    ARG_VALUE(SetRoamingData, UserAndRoaming, DBError)
    RESULT_ARG(TakeAgentCallback, t_om_base_record, DB_ID)
    ARG(SendAgentCallbackResult, t_om_base_record)
    ARG(SetAgentOMState, t_agent_om_state_req)
    RESULT(GetServerTimeInfo, t_client_time)
    VALUE(GetPageServerAddress, ESL_UINT32)
    NONE(Ping)
    bool AttachNotifyChannel(t_tcp_cookie*) override
    {
        record("AttachNotifyChannel", {});
        return false;
    }
    void SetNotifyFlags(ESL_INT32) override
    {
        record("SetNotifyFlags", {});
    }
    RESULT(GetQVGroupsList, t_QVGroups_list)
    RESULT_ARG(BindCgUser, bindIdResult, CgUserInfo)
    ARG(CancelCgUser, CgCancelInfo)

    ARG(StartCdrNotification, StartNotificationRequest)
    ARG(StopCdrNotification, DB_ID)
    ARG_VALUE(FindCallNote, TID, ESL_INT32)
    void GetCallNotes(CallNotesArrayRecord* result, ESL_INT32 argument) override
    {
        record("GetCallNotes", Unit_Wire(argument));
        Fill_Sample(result);
    }
    RESULT_ARG(GetCallNotesForCall, CallNotesArrayRecord, TID)
    ARG(SaveCallNote, CallNoteRecord)
#undef NONE
#undef ARG
#undef ARG_VALUE
#undef VALUE
#undef RESULT
#undef RESULT_ARG

private:
    void record(const char* member, Wire argument)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            calls_.push_back({member, std::move(argument)});
            arrived_.notify_all();
        }
        {
            std::unique_lock<std::mutex> lock(mutex_);
            arrived_.wait_for(lock, std::chrono::seconds(10), [&] { return !held_; });
        }
        if (fail)
            throw ESL_Exception("fake gate failure");
    }

    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Call> calls_;
    bool held_ = false;
};

Fake_Gate* the_gate = nullptr;
XRPC_Interface* Gate_Factory(XRPC_Dispatcher*)
{
    return static_cast<ClientGate*>(the_gate);
}
XRPC_Interface* Call_Log_Factory(XRPC_Dispatcher*)
{
    return static_cast<CallLog*>(the_gate);
}

// CallLog is module 0x04, interface 4, on the gate application.
const XRPC_Interface_Def call_log_interfaces[5] = {
    {0, nullptr, nullptr, 0},
    {0, nullptr, nullptr, 0},
    {0, nullptr, nullptr, 0},
    {0, nullptr, nullptr, 0},
    {CallLog::member_count, &Call_Log_Factory, CallLog_Members, CallLog::hash},
};
const XRPC_Module_Def call_log_module = {XRPC_MODULE_DEF_MAGIC, 4, 5, call_log_interfaces};

// ---- the rest of the PBX a connect needs -------------------------------------------

ESL_UINT16 gate_port = 0;

class Fake_SC final : public IPC_SC::SC_Interface
{
public:
    static XRPC_Interface* create(XRPC_Dispatcher*) { return new Fake_SC; }
    void on_release() override { delete this; }

    void get_app_status_list(IPC_SC::t_app_status_list* result) override
    {
        result->status = static_cast<IPC_SC::t_sc_state>(7);
    }
    void get_app_reg_list(IPC_SC::t_app_reg_list* result) override
    {
        result->status = static_cast<IPC_SC::t_sc_state>(7);
        result->entries[AT_CLIENT_GATE].app = AT_CLIENT_GATE;
        result->entries[AT_CLIENT_GATE].address.address = kStubLoopback;
        result->entries[AT_CLIENT_GATE].address.port = gate_port;
    }
    void register_app(IPC_SC::t_app_reg_ver_info*) override {}
    void unregister_app(t_app_type) override {}
    void set_app_status(IPC_SC::t_app_status_info*) override {}
    void get_app_req_list(IPC_SC::t_app_req_list*) override {}
    void get_app_ver_list(IPC_SC::t_app_ver_list*) override {}
    void get_shell_command(IPC_SC::t_shell_command_request*, t_app_type) override {}
    ESL_UINT32 member_9() override { return 0; }
    void member_10() override {}
    void member_11() override {}
    void member_12(IPC_SC::t_sc_request_value) override {}
    void member_13(IPC_SC::t_sc_request_value) override {}
    void member_14(bool) override {}
    void member_15() override {}
    bool member_16() override { return false; }
    void member_17() override {}
    bool member_18() override { return false; }
    bool member_19() override { return false; }
    void member_20() override {}
};

// Accepts every client version.
class Fake_Update final : public UI_Update
{
public:
    static XRPC_Interface* create(XRPC_Dispatcher*) { return new Fake_Update; }
    void on_release() override { delete this; }
    bool CheckVersion(IPC_UI_Update::t_client_version*) override { return true; }
    void ReadFile(IPC_UI_Update::t_read_data*, IPC_UI_Update::t_path*) override {}
};

// The library running with a receiver window, a connection holder
// connected to the fakes on ports of the system's choice.
class InterfaceStubTest : public Running_Library
{
protected:
    void SetUp() override
    {
        Running_Library::SetUp();
        receiver_ =
            std::make_unique<Receiver_Thread>(std::map<UINT, notification_test::Clone_Handler>{});
        UDLL_SetMessageReceiver(receiver_->window());

        gate_ = std::make_unique<Fake_Gate>();
        the_gate = gate_.get();
        const XRPC_Module_Def* gate_modules[] = {&ClientGate_Module<&Gate_Factory>::definition,
                                                 &call_log_module};
        gate_server_ = std::make_unique<XRPC_TCP_Server>(0, gate_modules, 2);
        gate_port = gate_server_->port();
        const XRPC_Module_Def* sc_modules[] = {&IPC_SC::SC_Module<&Fake_SC::create>::definition};
        sc_server_ = std::make_unique<XRPC_TCP_Server>(0, sc_modules, 1);
        const XRPC_Module_Def* update_modules[] = {
            &UI_Update_Module<&Fake_Update::create>::definition};
        update_server_ = std::make_unique<XRPC_TCP_Server>(0, update_modules, 1);
        setenv("QV_APP_PORT_0", std::to_string(sc_server_->port()).c_str(), 1);
        setenv("QV_APP_PORT_17", std::to_string(update_server_->port()).c_str(), 1);

        ConnectionStubHolder::create(kStubLoopback);
        bool compatible = false;
        ASSERT_TRUE(ConnectionStubHolder::instance()->establish_connect(compatible));
        ASSERT_TRUE(compatible);
        gate_->wait_calls(1); // the connect's Ping
        gate_->reset();
    }
    void TearDown() override
    {
        if (ConnectionStubHolder::instance())
            ConnectionStubHolder::destroy_instance();
        update_server_.reset();
        sc_server_.reset();
        gate_server_.reset();
        the_gate = nullptr;
        gate_.reset();
        unsetenv("QV_APP_PORT_0");
        unsetenv("QV_APP_PORT_17");
        UDLL_SetMessageReceiver(nullptr);
        receiver_.reset();
        Running_Library::TearDown();
    }

    UI_To_UILib& ui() { return *UDLL_GetInterfaceStub(); }

    // Outlives the servers, whose threads print until they are gone.
    Output_Recorder recorder_;
    std::unique_ptr<Receiver_Thread> receiver_;
    std::unique_ptr<Fake_Gate> gate_;
    std::unique_ptr<XRPC_TCP_Server> gate_server_;
    std::unique_ptr<XRPC_TCP_Server> sc_server_;
    std::unique_ptr<XRPC_TCP_Server> update_server_;
};

// ---- the table of methods --------------------------------------------------------

// The virtual slot of a method (Itanium C++ ABI: a pointer to a virtual
// member holds 1 + the slot's byte offset in the table).
template <class M> size_t Slot_Of(M method)
{
    static_assert(sizeof(M) == 2 * sizeof(size_t), "a pointer to member function is two words");
    size_t raw[2];
    memcpy(raw, &method, sizeof(raw));
    return (raw[0] - 1) / sizeof(void*);
}

// What one method call gave: the answer, whether the value was what the
// fake gate answered, and the wire form of the argument that was passed.
struct Outcome
{
    bool alive;
    bool value_as_answered;
    Wire argument;
};

template <class V> Outcome Finish(bool alive, V& value, Wire argument)
{
    if constexpr (std::is_class_v<V>)
    {
        Sample<V> expected;
        const bool same = Stub_Wire_Of(value) == expected.wire();
        Release(value);
        return {alive, same, std::move(argument)};
    }
    else
        return {alive, value == Fake_Value<V>(), std::move(argument)};
}

struct Method_Case
{
    const char* method; // and the gate or call-log member it calls
    size_t slot;
    std::function<Outcome(UI_To_UILib&)> call;
};

#define FORM_A(Method, Wrapper, Arg)                                                               \
    {                                                                                              \
#Method, Slot_Of(&UI_To_UILib::Method), [](UI_To_UILib& ui)                                   \
     {                                                                                             \
         Sample<Arg> argument;                                                                     \
         IPC_UI_UILib::Wrapper result{};                                                           \
         ui.Method(&result, &argument.value);                                                      \
         return Finish(result.alive, result.value, argument.wire());                               \
     }    \
    }
#define FORM_A_NONE(Method, Wrapper)                                                               \
    {                                                                                              \
#Method, Slot_Of(&UI_To_UILib::Method), [](UI_To_UILib& ui)                                   \
     {                                                                                             \
         IPC_UI_UILib::Wrapper result{};                                                           \
         ui.Method(&result);                                                                       \
         return Finish(result.alive, result.value, Wire{});                                        \
     }    \
    }
#define FORM_A_SCALAR(Method, Wrapper, ARGUMENT, WIRE)                                             \
    {                                                                                              \
#Method, Slot_Of(&UI_To_UILib::Method), [](UI_To_UILib& ui)                                   \
     {                                                                                             \
         IPC_UI_UILib::Wrapper result{};                                                           \
         ui.Method(&result, ARGUMENT);                                                             \
         return Finish(result.alive, result.value, WIRE);                                          \
     }    \
    }
#define FORM_B(Method, Type)                                                                       \
    {                                                                                              \
#Method, Slot_Of(&UI_To_UILib::Method), [](UI_To_UILib& ui)                                   \
     {                                                                                             \
         Type result;                                                                              \
         const bool alive = ui.Method(&result);                                                    \
         return Finish(alive, result, Wire{});                                                     \
     }    \
    }
#define FORM_C(Method, Arg)                                                                        \
    {                                                                                              \
#Method, Slot_Of(&UI_To_UILib::Method), [](UI_To_UILib& ui)                                   \
     {                                                                                             \
         Sample<Arg> argument;                                                                     \
         return Outcome{ui.Method(&argument.value), true, argument.wire()};                        \
     }    \
    }
#define FORM_C_NONE(Method)                                                                        \
    {                                                                                              \
#Method, Slot_Of(&UI_To_UILib::Method),                                                    \
            [](UI_To_UILib & ui) { return Outcome{ui.Method(), true, Wire{}}; }                    \
    }
#define FORM_C_SCALAR(Method, ARGUMENT)                                                              \
    {                                                                                                \
#Method, Slot_Of(&UI_To_UILib::Method),                                                      \
            [](UI_To_UILib & ui)                                                                     \
        { return Outcome{ui.Method(ARGUMENT), true, Unit_Wire(static_cast<ESL_UINT32>(ARGUMENT))}; } \
    }

const char address_text[] = "sip:2001@pbx";

// The 55 methods in their slot order, after on_release and the two
// destructor entries of the ABI.
const std::vector<Method_Case>& Method_Cases()
{
    static const std::vector<Method_Case> cases = {
        FORM_A_NONE(SubscribeToUserNotification, t_bool_res),
        FORM_A(Dial, t_long_res, t_dial_info),
        FORM_C_SCALAR(Disconnect, 11),
        FORM_C_SCALAR(Connect, 12),
        FORM_C(Message, t_message_info),
        FORM_A(Bind, t_bind_res, t_bind_req),
        FORM_C_NONE(Unbind),
        FORM_C(BoundDial, t_bound_dial_info),
        FORM_C(BoundCommand, TCC_Command3rd),
        FORM_B(GetContactList, t_user_contact_list),
        FORM_A(SwitchToMode, t_bool_res, t_switch_to_mode),
        FORM_B(GetUserProfiles, t_user_profiles),
        FORM_B(GetLoggedInServices, t_logged_in_services),
        FORM_A_SCALAR(UserAddressResolution, t_DB_ID_res, address_text,
                      Wire(address_text, address_text + strlen(address_text))),
        FORM_A(SubmitVMUpdate, t_UpdateMBoxResult_res, Vmclient_user_update),
        FORM_C(InitVMInfoTransmission, DB_ID),
        FORM_A(GetVMFilePath, t_path_res, Vmclient_init_req),
        FORM_A(GetCallHandlingRule, t_CallHandlingRule_res, DB_ID),
        FORM_A_NONE(GetUserCallHandlingRuleList, t_CallHandlingRuleList_res),
        FORM_A(AddCallHandlingRule, t_DB_Add_Result_res, CallHandlingRuleInfo),
        FORM_A(SetCallHandlingRule, t_long_res, CallHandlingRule),
        FORM_A(DeleteCallHandlingRule, t_long_res, UserAndCallHandlingRule),
        FORM_A(ChangePassword, t_change_pwd_res, PwdChange),
        FORM_C_SCALAR(ChangeUserPresence, static_cast<Client_Presence>(3)),
        FORM_C(ChangeAgentPresence, t_agent_presence_change),
        FORM_C_NONE(GetOthersPresence),
        FORM_A_SCALAR(WantParkingListNotification, t_bool_res, true, Unit_Wire(1)),
        FORM_A(AddBuddy, t_DBError_res, Buddy),
        FORM_A(DeleteBuddy, t_DBError_res, Buddy),
        FORM_A_NONE(GetBuddyList, t_BuddyList_res),
        FORM_A(GetAvailableLocations, t_TURMLocationList_res, TLocationListRequest),
        FORM_A(SetUserLocation, t_TURM_LocationReason_res, DB_ID),
        FORM_A(AddObserver, t_DBError_res, Buddy),
        FORM_A(DeleteObserver, t_DBError_res, Buddy),
        FORM_A_NONE(GetObserverList, t_BuddyList_res),
        FORM_B(GetUserPreferences, UserPreferences),
        FORM_A(SetUserPreferences, t_bool_res, UserPreferences),
        FORM_A_NONE(GetServicesList, t_ServicesList_res),
        FORM_C_NONE(ReadyForClientNotification),
        FORM_A_NONE(GetRoamingData, t_UserAndRoaming_res),
        FORM_A(SetRoamingData, t_DBError_res, UserAndRoaming),
        FORM_A(TakeAgentCallback, t_om_base_record_res, DB_ID),
        FORM_C(SendAgentCallbackResult, t_om_base_record),
        FORM_C(SetAgentOMState, t_agent_om_state_req),
        FORM_C(StartCdrNotification, StartNotificationRequest),
        FORM_C(StopCdrNotification, DB_ID),
        FORM_A(FindCallNote, t_long_res, TID),
        FORM_A_SCALAR(GetCallNotes, t_CallNotesArrayRecord_res, 9, Unit_Wire(9)),
        FORM_A(GetCallNotesForCall, t_CallNotesArrayRecord_res, TID),
        FORM_C(SaveCallNote, CallNoteRecord),
        FORM_A_NONE(GetServerTimeInfo, t_client_time_res),
        FORM_A_NONE(GetPageServerAddress, t_u_long_res),
        FORM_A_NONE(GetQVGroupsList, t_QVGroups_list_res),
        FORM_A(BindCgUser, t_bindIdResult_res, CgUserInfo),
        FORM_C(CancelCgUser, CgCancelInfo),
    };
    return cases;
}

} // namespace

TEST(InterfaceStubObject, IsOneObjectForTheLibrarysLife)
{
    UI_To_UILib* first = UDLL_GetInterfaceStub();
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(UDLL_GetInterfaceStub(), first);
    EXPECT_EQ(first, &InterfaceStub::instance());
}

TEST(InterfaceStubObject, MethodsSitInTheirSlotsInTableOrder)
{
    const std::vector<Method_Case>& cases = Method_Cases();
    ASSERT_EQ(cases.size(), 55u);
    EXPECT_EQ(Slot_Of(&UI_To_UILib::on_release), 0u);
    for (size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE(cases[i].method);
        EXPECT_EQ(cases[i].slot, 3 + i);
    }
}

TEST_F(InterfaceStubTest, EveryMethodReachesItsMemberWithTheArgumentAndGetsTheAnswer)
{
    const std::vector<Method_Case>& cases = Method_Cases();
    for (size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE(cases[i].method);
        const Outcome outcome = cases[i].call(ui());
        EXPECT_TRUE(outcome.alive);
        EXPECT_TRUE(outcome.value_as_answered);
        // One-way members return before the fake has seen them.
        const std::vector<Fake_Gate::Call> calls = gate_->wait_calls(i + 1);
        ASSERT_EQ(calls.size(), i + 1);
        EXPECT_EQ(calls[i].member, cases[i].method);
        EXPECT_EQ(calls[i].argument, outcome.argument);
    }
}

TEST_F(InterfaceStubTest, NullAddressTextIsSentEmpty)
{
    IPC_UI_UILib::t_DB_ID_res result{};
    ui().UserAddressResolution(&result, nullptr);
    EXPECT_TRUE(result.alive);
    const std::vector<Fake_Gate::Call> calls = gate_->wait_calls(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].argument, Wire{});
}

TEST_F(InterfaceStubTest, FailedCallAnswersFalseAndDeclaresTheLossOnce)
{
    const std::vector<Method_Case>& cases = Method_Cases();
    const UINT marker = WM_APP + 7;
    size_t messages = 0;
    // One method of each form, each on a fresh connection.
    for (const char* name : {"Dial", "GetContactList", "Disconnect"})
    {
        SCOPED_TRACE(name);
        const Method_Case& c =
            *std::find_if(cases.begin(), cases.end(),
                          [&](const Method_Case& m) { return m.method == std::string(name); });
        gate_->reset();
        if (!ConnectionStubHolder::instance()->is_alive())
        {
            bool compatible = false;
            ASSERT_TRUE(ConnectionStubHolder::instance()->establish_connect(compatible));
            gate_->wait_calls(1); // the connect's Ping
            gate_->reset();
        }
        gate_->fail = true;
        recorder_.clear();
        EXPECT_FALSE(c.call(ui()).alive);
        EXPECT_GE(recorder_.find("CLC Exception: "), 0);
        // Not alive: the next call reaches nothing and posts nothing.
        EXPECT_FALSE(c.call(ui()).alive);
        EXPECT_EQ(gate_->call_count(), 1u);
        ASSERT_TRUE(SendMessage2Main(marker, 0, 0));
        messages += 2;
        const std::vector<Received> received = receiver_->wait_for(messages);
        ASSERT_EQ(received.size(), messages);
        EXPECT_EQ(received[messages - 2].message, static_cast<UINT>(DLLMSG_CONNECTION_LOST));
        EXPECT_EQ(received[messages - 1].message, marker);
    }
}

TEST_F(InterfaceStubTest, WrapperValueIsLeftAsGivenWhenTheCallFails)
{
    gate_->fail = true;
    IPC_UI_UILib::t_long_res result{};
    result.value = 77;
    Sample<t_dial_info> info;
    recorder_.clear();
    ui().Dial(&result, &info.value);
    EXPECT_FALSE(result.alive);
    EXPECT_EQ(result.value, 77);
}

TEST_F(InterfaceStubTest, WithoutHolderNothingIsSentAndTheValueIsUntouched)
{
    ConnectionStubHolder::destroy_instance();
    recorder_.clear();
    IPC_UI_UILib::t_long_res result{};
    result.alive = true;
    result.value = 77;
    Sample<t_dial_info> info;
    ui().Dial(&result, &info.value);
    EXPECT_FALSE(result.alive);
    EXPECT_EQ(result.value, 77);
    EXPECT_FALSE(ui().Unbind());
    t_user_contact_list contacts;
    EXPECT_FALSE(ui().GetContactList(&contacts));
    EXPECT_GE(recorder_.find("ERROR: ConnectionStub is not created !!!!!"), 0);
    EXPECT_EQ(gate_->call_count(), 0u);
}

TEST_F(InterfaceStubTest, CallThatTimesOutDeclaresTheLossAndTheNextFailsAtOnce)
{
    // The request time-out, shortened; the gate answers only after it.
    setenv("QV_CLC_REQUEST_TIMEOUT_MS", "200", 1);
    gate_->hold(true);
    recorder_.clear();
    IPC_UI_UILib::t_bool_res result{};
    ui().SubscribeToUserNotification(&result);
    gate_->hold(false);
    unsetenv("QV_CLC_REQUEST_TIMEOUT_MS");
    EXPECT_FALSE(result.alive);
    EXPECT_GE(recorder_.find("CLC Exception: "), 0);
    EXPECT_FALSE(ui().ReadyForClientNotification());
    EXPECT_EQ(gate_->call_count(), 1u);
    const std::vector<Received> received = receiver_->wait_for(1);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].message, static_cast<UINT>(DLLMSG_CONNECTION_LOST));
}

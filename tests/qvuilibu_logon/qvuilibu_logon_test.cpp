// The client library as the client program uses it, against the stand-in
// PBX: UDLL_Init, CLC_Create with the version check, CLC_Login with the
// notification channel, notifications arriving at a receiver window, the
// gate dropped (one DLLMSG_CONNECTION_LOST), CLC_RestoreConnection,
// CLC_Destroy and UDLL_Fini, plus refused log-ons, a refused version, a
// stalled reply and the cable-unplug emulation.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "IPC_NotifyTypes.h"
#include "IPC_Client2UI.h"
#include "IPC_ClientGate.h"
#include "testing/Notification_Test_Support.h"
#include "Pbx_Xdr.h"
#include "QVUILibU.h"
#include "Eventually.h"
#include "Stand_In_Pbx.h"
#include "UI_Client_Interface.h"
#include "qvplatform/win_kernel.h"
#include "qvplatform/win_messages.h"
#include "qvplatform/win_registry.h"

namespace
{

constexpr UINT stop_receiver = WM_APP + 1;

using notification_test::Sample_Stream;

size_t Thread_Count()
{
    // The thread runtime (and a sanitizer's helper thread) starts with the
    // process's first thread, and the system library's registry starts its
    // disk-sync timer with the first write (the library's provider thread
    // writes a value); make sure both are there before anything counts.
    static const bool warmed_up = [] {
        std::thread([] {}).join();
        HKEY key = nullptr;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Kovrin\\QvLogonTest", 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr) == ERROR_SUCCESS)
        {
            const char value[] = "warm";
            RegSetValueExA(key, "warm-up", 0, REG_SZ, reinterpret_cast<const BYTE*>(value), sizeof value);
            RegCloseKey(key);
        }
        return true;
    }();
    (void)warmed_up;
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    {
        (void)entry;
        ++count;
    }
    return count;
}

// What the receiver does with the record a message carries: its wire form
// (XDR bytes) is taken, then the record is freed with its exported
// _Free_Clone.
struct Clone_Handler
{
    std::function<Pbx_Bytes(LPARAM)> wire_of;
    std::function<void(LPARAM)> free_clone;
};

// The client program's receiver window: a window on a thread with its own
// message loop, recording every library message. A record a message
// carries is read and freed once, on that thread; one still queued when
// the window goes is freed by the window's discard hook.
class Receiver final
{
public:
    explicit Receiver(std::map<UINT, Clone_Handler> handlers = {}) : handlers_(std::move(handlers))
    {
        thread_ = std::thread([this] { run(); });
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(10), [this] { return window_ != nullptr || failed_; });
    }
    ~Receiver()
    {
        if (window_)
            PostMessageA(window_, stop_receiver, 0, 0);
        thread_.join();
    }

    HWND window() const { return window_; }

    // Waits (bounded) until a message of that id has arrived count times.
    bool wait_for(UINT message, size_t count = 1)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return count_locked(message) >= count; });
    }
    size_t count(UINT message)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return count_locked(message);
    }
    // Everything posted before this call has been handled when it returns.
    void settle()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        const size_t seen = markers_;
        lock.unlock();
        PostMessageA(window_, WM_APP + 2, 0, 0);
        lock.lock();
        changed_.wait_for(lock, std::chrono::seconds(10), [&] { return markers_ > seen; });
    }
    std::vector<std::pair<UINT, LPARAM>> messages()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_;
    }
    // The wire form of each record that arrived with a message of that id.
    std::vector<Pbx_Bytes> records(UINT message)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<Pbx_Bytes> out;
        for (const auto& r : records_)
            if (r.first == message)
                out.push_back(r.second);
        return out;
    }

private:
    size_t count_locked(UINT message) const
    {
        size_t n = 0;
        for (const auto& m : messages_)
            n += m.first == message;
        return n;
    }

    static LRESULT procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        Receiver* self = reinterpret_cast<Receiver*>(GetWindowLongPtrA(window, GWLP_USERDATA));
        if (self && message == stop_receiver)
        {
            DestroyWindow(window);
            PostQuitMessage(0);
            return 0;
        }
        if (self && message == WM_APP + 2)
        {
            std::lock_guard<std::mutex> lock(self->mutex_);
            ++self->markers_;
            self->changed_.notify_all();
            return 0;
        }
        if (self && message >= 0x83E9 && message <= 0x8514)
        {
            const auto handler = self->handlers_.find(message);
            Pbx_Bytes wire;
            if (handler != self->handlers_.end())
            {
                wire = handler->second.wire_of(lParam);
                handler->second.free_clone(lParam);
            }
            std::lock_guard<std::mutex> lock(self->mutex_);
            self->messages_.push_back({message, lParam});
            if (handler != self->handlers_.end())
                self->records_.push_back({message, wire});
            self->changed_.notify_all();
            return 0;
        }
        return DefWindowProcA(window, message, wParam, lParam);
    }

    static void discarded(HWND, UINT message, WPARAM, LPARAM lParam, void* context)
    {
        Receiver* self = static_cast<Receiver*>(context);
        const auto handler = self->handlers_.find(message);
        if (handler != self->handlers_.end())
            handler->second.free_clone(lParam);
    }

    void run()
    {
        WNDCLASSA window_class{};
        window_class.lpfnWndProc = &Receiver::procedure;
        window_class.lpszClassName = "TDLLMessageReceiverLogon";
        RegisterClassA(&window_class);
        const HWND window = CreateWindowExA(0, "TDLLMessageReceiverLogon", "", WS_OVERLAPPED, 0, 0, 0, 0,
                                            HWND_MESSAGE, nullptr, nullptr, nullptr);
        if (window)
        {
            SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
            QvSetWindowDiscardHook(window, &Receiver::discarded, this);
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            window_ = window;
            failed_ = window == nullptr;
            changed_.notify_all();
        }
        if (!window)
            return;
        MSG msg;
        while (GetMessageA(&msg, nullptr, 0, 0) > 0)
            DispatchMessageA(&msg);
        UnregisterClassA("TDLLMessageReceiverLogon", nullptr);
    }

    const std::map<UINT, Clone_Handler> handlers_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    HWND window_ = nullptr;
    bool failed_ = false;
    size_t markers_ = 0;
    std::vector<std::pair<UINT, LPARAM>> messages_;
    std::vector<std::pair<UINT, Pbx_Bytes>> records_;
};

std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes)
    {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

size_t Count_Lines(const std::vector<std::string>& lines, const std::string& text)
{
    size_t n = 0;
    for (const std::string& line : lines)
        n += line.find(text) != std::string::npos;
    return n;
}

// ---- notifications with a record -------------------------------------------------

// One notification member that carries a record: the push command's
// interface and member, the window message it becomes, and how to make a
// record with content, read a clone's wire form and free the clone.
struct Record_Member
{
    const char* interface_name;
    const char* member;
    UINT message;
    std::function<Pbx_Bytes()> sample_wire; // a fresh record's XDR bytes
    std::function<Pbx_Bytes(LPARAM)> clone_wire;
    std::function<void(LPARAM)> free_clone;
};

template <class T, int (*Routine)(XDR_Stream*, T*), void (*Free)(T*), void (*Free_Clone)(T*)>
Record_Member Member_Of(const char* interface_name, const char* member, UINT message, ESL_UINT32 unit,
                        std::vector<ESL_UINT32> prefix = {})
{
    Record_Member m;
    m.interface_name = interface_name;
    m.member = member;
    m.message = message;
    m.sample_wire = [=]() {
        T record{};
        Sample_Stream stream(unit, prefix);
        Routine(&stream, &record);
        // What the push sends: the hex of exactly these bytes.
        const Pbx_Bytes wire = Pbx_Xdr_Encode(&record, &XDR_Proc<T, Routine>);
        EXPECT_EQ(Pbx_Hex(wire), (Pbx_Xdr_Hex<T, Routine>(record)));
        Free(&record);
        return wire;
    };
    m.clone_wire = [](LPARAM p) { return Pbx_Xdr_Encode(reinterpret_cast<T*>(p), &XDR_Proc<T, Routine>); };
    m.free_clone = [](LPARAM p) { Free_Clone(reinterpret_cast<T*>(p)); };
    return m;
}

// Every record-carrying notification the stand-in can push, with the
// window message of its kind. The units and prefixes choose union arms
// with content.
const std::vector<Record_Member>& Record_Members()
{
    using namespace IPC_Client2UI;
    using namespace IPC_IMS_Node;
    using namespace IPC_CDR2Qvor_Client;
    static const std::vector<Record_Member> members = {
        Member_Of<::CLNT_Command, XDR_CLNT_Command, CLNT_Command_Free, CLNT_Command_Free_Clone>(
            "Client2UI", "Command", DLLMSG_CLNT_COMMAND, 1),
        Member_Of<CLNT_CmdResponse, XDR_CLNT_CmdResponse, CLNT_CmdResponse_Free, CLNT_CmdResponse_Free_Clone>(
            "Client2UI", "CmdResponse", DLLMSG_CLNT_CMD_RESPONSE, 2),
        Member_Of<CLNT_UI_Notification, XDR_CLNT_UI_Notification, CLNT_UI_Notification_Free,
                  CLNT_UI_Notification_Free_Clone>("Client2UI", "UINotification", DLLMSG_CLNT_UI_NOTIFICATION, 2,
                                                   {5, 1, 60}),
        Member_Of<CLNT_UI_Park_Notification, XDR_CLNT_UI_Park_Notification, CLNT_UI_Park_Notification_Free,
                  CLNT_UI_Park_Notification_Free_Clone>("Client2UI", "ParkNotification", DLLMSG_PARK_NOTIFICATION, 2),
        Member_Of<CLNT_UI_ACDGroup_Notification, XDR_CLNT_UI_ACDGroup_Notification, CLNT_UI_ACDGroup_Notification_Free,
                  CLNT_UI_ACDGroup_Notification_Free_Clone>("Client2UI", "ACDGroupNotification",
                                                            DLLMSG_ACD_GROUP_NOTIFICATION, 2),
        Member_Of<::TURM_EmergencyNotifyInfoBody, XDR_TURM_EmergencyNotifyInfoBody, TURM_EmergencyNotifyInfoBody_Free,
                  TURM_EmergencyNotifyInfoBody_Free_Clone>("Client2UI", "EmergencyNotify", DLLMSG_EMERGENCY_NOTIFY, 1),
        Member_Of<::AddressBookUpdate, XDR_AddressBookUpdate, AddressBookUpdate_Free, AddressBookUpdate_Free_Clone>(
            "Client2UI", "AddressBookUpdate", DLLMSG_ADDRESS_BOOK_UPDATE, 2),
        Member_Of<::AddressBookListUpdate, XDR_AddressBookListUpdate, AddressBookListUpdate_Free,
                  AddressBookListUpdate_Free_Clone>("Client2UI", "AddressBookListUpdate",
                                                    DLLMSG_ADDRESS_BOOK_LIST_UPDATE, 2),
        Member_Of<::Vmclient_init_resp, XDR_Vmclient_init_resp, Vmclient_init_resp_Free, Vmclient_init_resp_Free_Clone>(
            "Client2UI", "VMInitResponse", DLLMSG_VM_INIT_RESPONSE, 1),
        Member_Of<::t_presence_update_info_list, XDR_t_presence_update_info_list, t_presence_update_info_list_Free,
                  t_presence_update_info_list_Free_Clone>("Client2UI", "PresenceUpdate", DLLMSG_PRESENCE_UPDATE, 2),
        Member_Of<::BuddyObserverUpdate, XDR_BuddyObserverUpdate, BuddyObserverUpdate_Free,
                  BuddyObserverUpdate_Free_Clone>("Client2UI", "BuddyObserverUpdate", DLLMSG_BUDDY_OBSERVER_UPDATE, 2),
        Member_Of<::TClient_NotifyInfo, XDR_TClient_NotifyInfo, TClient_NotifyInfo_Free, TClient_NotifyInfo_Free_Clone>(
            "Client2UI", "ClientNotify", DLLMSG_CLIENT_NOTIFY, 2, {7, 8, 10}),
        Member_Of<::SpeedDialUpdate, XDR_SpeedDialUpdate, SpeedDialUpdate_Free, SpeedDialUpdate_Free_Clone>(
            "Client2UI", "SpeedDialUpdate", DLLMSG_SPEED_DIAL_UPDATE, 2),
        Member_Of<::t_QVGroups_list, XDR_t_QVGroups_list, t_QVGroups_list_Free, t_QVGroups_list_Free_Clone>(
            "Client2UI", "QVGroupsUpdate", DLLMSG_QV_GROUPS_UPDATE, 2),
        Member_Of<::UserProfileUpdate, XDR_UserProfileUpdate, UserProfileUpdate_Free, UserProfileUpdate_Free_Clone>(
            "Client2UI", "UserProfileUpdate", DLLMSG_USER_PROFILE_UPDATE, 2),
        Member_Of<ims_msg_wrapper, XDR_ims_msg_wrapper, ims_msg_wrapper_Free, ims_msg_wrapper_Free_Clone>(
            "IMS_Node", "DeliverMsg", DLLMSG_IMS_MESSAGE, 2),
        Member_Of<ims_msg_ack, XDR_ims_msg_ack, ims_msg_ack_Free, ims_msg_ack_Free_Clone>("IMS_Node", "SendAck",
                                                                                        DLLMSG_IMS_ACK, 2),
        Member_Of<CdrRecords, XDR_CdrRecords, CdrRecords_Free, CdrRecords_Free_Clone>("CDR2Qvor_Client", "CdrRecords",
                                                                                    DLLMSG_CDR_RECORDS, 2),
        Member_Of<::CallNotesChanged, XDR_CallNotesChanged, CallNotesChanged_Free, CallNotesChanged_Free_Clone>(
            "CDR2Qvor_Client", "CallNotesChanged", DLLMSG_CALL_NOTES_CHANGED, 2),
    };
    return members;
}

std::map<UINT, Clone_Handler> Clone_Handlers()
{
    std::map<UINT, Clone_Handler> handlers;
    for (const Record_Member& m : Record_Members())
        handlers[m.message] = {m.clone_wire, m.free_clone};
    return handlers;
}

// A stand-in PBX, the library started, the receiver set and the library's
// well-known ports moved to the stand-in's.
class Logon : public testing::Test
{
protected:
    void start(const char* fixture)
    {
        threads_before_ = Thread_Count();
        journal_ = testing::TempDir() + "logon_journal_" +
                   testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
        std::filesystem::remove(journal_);
        pbx_.reset(new Stand_In_Pbx({QV_PBX_PROGRAM, std::string(QV_PBX_FIXTURES) + "/" + fixture, journal_}));
        setenv("QV_APP_PORT_0", std::to_string(pbx_->port(AT_SC)).c_str(), 1);
        setenv("QV_APP_PORT_17", std::to_string(pbx_->port(AT_FILE_MANAGER)).c_str(), 1);
        ASSERT_TRUE(UDLL_Init());
        receiver_.reset(new Receiver(Clone_Handlers()));
        ASSERT_NE(receiver_->window(), nullptr);
        UDLL_SetMessageReceiver(receiver_->window());
    }

    void TearDown() override
    {
        CLC_Destroy();
        UDLL_SetMessageReceiver(nullptr);
        receiver_.reset();
        UDLL_Fini();
        pbx_.reset();
        unsetenv("QV_CLC_REQUEST_TIMEOUT_MS");
        if (threads_before_)
        {
            // A thread that has ended leaves the process's task list a
            // moment later, which on a loaded machine can be after this.
            EXPECT_TRUE(Eventually([&] { return Thread_Count() == threads_before_; }, 10))
                << "a library thread is left: " << Thread_Count() << " threads, " << threads_before_ << " before";
        }
    }

    bool create()
    {
        bool compatible = false;
        const bool connected = CLC_Create("127.0.0.1", &compatible);
        EXPECT_TRUE(compatible);
        return connected;
    }

    std::vector<std::string> journal() const { return pbx_->journal(); }

    std::unique_ptr<Stand_In_Pbx> pbx_;
    std::unique_ptr<Receiver> receiver_;
    std::string journal_;
    size_t threads_before_ = 0;
};

// ---- the client interface object -------------------------------------------------

template <size_t N> void Put(char (&field)[N], const char* text)
{
    strncpy(field, text, N - 1);
}

DB_ID Id(ESL_INT32 db_id)
{
    DB_ID id;
    id.boxID = 1; // the fixture's system
    id.dbID = db_id;
    return id;
}

// Releases what a result owns (through the library's exported _Free) when
// the row ends.
template <class T, void (*Free)(T*)> struct Result
{
    T value{};
    ~Result() { Free(&value); }
    T* operator&() { return &value; }
    T* operator->() { return &value; }
};

template <class T, void (*Print)(XDR_Printer*, const char*, const T*)> std::string Printed(const T& record)
{
    return Pbx_Print_Record<T, Print>(record);
}

// One method of the interface object: the journal line its request leaves
// at the stand-in, and the call, which answers whether the connection is
// alive afterwards and checks a sample of answers against the fixture
// (logon.ini).
struct Method
{
    const char* name;
    std::string journal; // the start of the request's journal line
    std::function<bool(UI_To_UILib&)> call;
};

std::vector<Method> Interface_Methods()
{
    using namespace IPC_UI_UILib;
    const std::string gate = "AT_CLIENT_GATE call ClientGate.";
    const std::string log = "AT_CLIENT_GATE call CallLog.";
    std::vector<Method> m;
    m.push_back({"SubscribeToUserNotification", gate + "SubscribeToUserNotification -> true", [](UI_To_UILib& ui) {
                     Result<t_bool_res, t_bool_res_Free> r;
                     ui.SubscribeToUserNotification(&r);
                     EXPECT_TRUE(r->value);
                     return r->alive;
                 }});
    t_dial_info dial;
    Put(dial.AddrTo, "202");
    dial.ServiceID.dbID = -1;
    m.push_back({"Dial", gate + "Dial " + Printed<t_dial_info, print_t_dial_info>(dial) + " -> 1",
                 [dial](UI_To_UILib& ui) {
                     Result<t_long_res, t_long_res_Free> r;
                     ui.Dial(&r, &dial);
                     EXPECT_EQ(r->value, 1); // the first line the stand-in hands out
                     return r->alive;
                 }});
    m.push_back({"Disconnect", gate + "Disconnect 1", [](UI_To_UILib& ui) { return ui.Disconnect(1); }});
    m.push_back({"Connect", gate + "Connect 1 (no such call)", [](UI_To_UILib& ui) { return ui.Connect(1); }});
    m.push_back({"Message", gate + "Message", [](UI_To_UILib& ui) {
                     t_message_info info;
                     info.Line = 1;
                     Put(info.Message, "hello");
                     return ui.Message(&info);
                 }});
    t_bind_req bind;
    bind.bind_info.set_bind_type(BIND_DEVICE_ID);
    Put(bind.bind_info.device_id().device_id, "DESK-201");
    m.push_back({"Bind", gate + "Bind " + Printed<t_bind_req, print_t_bind_req>(bind) + " -> Bind_Ok",
                 [bind](UI_To_UILib& ui) {
                     Result<t_bind_res, t_bind_res_Free> r;
                     ui.Bind(&r, &bind);
                     EXPECT_EQ(r->value.BindResult, Bind_Ok);
                     EXPECT_EQ(r->value.DeviceNum.dbID, 301);
                     EXPECT_EQ(r->value.DeviceNum.boxID, 1u);
                     return r->alive;
                 }});
    m.push_back({"Unbind", gate + "Unbind", [](UI_To_UILib& ui) { return ui.Unbind(); }});
    m.push_back({"BoundDial", gate + "BoundDial", [](UI_To_UILib& ui) {
                     t_bound_dial_info info;
                     Put(info.AddrTo, "202");
                     return ui.BoundDial(&info);
                 }});
    m.push_back({"BoundCommand", gate + "BoundCommand", [](UI_To_UILib& ui) {
                     TCC_Command3rd command;
                     command.Body.MsgType = CC_CUI_DISC_REQ; // an arm the union accepts
                     return ui.BoundCommand(&command);
                 }});
    m.push_back({"GetContactList", gate + "GetContactList -> 1 entry", [](UI_To_UILib& ui) {
                     Result<t_user_contact_list, t_user_contact_list_Free> r;
                     const bool alive = ui.GetContactList(&r);
                     EXPECT_TRUE(r->succeeded);
                     EXPECT_EQ(r->len, 1);
                     EXPECT_EQ(r->list[0].ContactID.dbID, 301);
                     EXPECT_STREQ(r->list[0].Display, "DESK-201");
                     return alive;
                 }});
    m.push_back({"SwitchToMode", gate + "SwitchToMode", [](UI_To_UILib& ui) {
                     Result<t_bool_res, t_bool_res_Free> r;
                     t_switch_to_mode mode;
                     mode.AsUser = true;
                     ui.SwitchToMode(&r, &mode);
                     return r->alive;
                 }});
    m.push_back({"GetUserProfiles", gate + "GetUserProfiles -> 1 entry", [](UI_To_UILib& ui) {
                     Result<t_user_profiles, t_user_profiles_Free> r;
                     const bool alive = ui.GetUserProfiles(&r);
                     EXPECT_TRUE(r->UserProfile.HasProfile);
                     EXPECT_STREQ(r->UserProfile.ProfileName, "Standard");
                     EXPECT_EQ(r->list[0].service_id.dbID, 401);
                     return alive;
                 }});
    m.push_back({"GetLoggedInServices", gate + "GetLoggedInServices -> 1 entry", [](UI_To_UILib& ui) {
                     Result<t_logged_in_services, t_logged_in_services_Free> r;
                     return ui.GetLoggedInServices(&r);
                 }});
    m.push_back({"UserAddressResolution", gate + "UserAddressResolution \"202\" -> {boxID=1 dbID=102}",
                 [](UI_To_UILib& ui) {
                     Result<t_DB_ID_res, t_DB_ID_res_Free> r;
                     ui.UserAddressResolution(&r, "202");
                     EXPECT_EQ(r->value.dbID, 102); // bob's extension
                     return r->alive;
                 }});
    m.push_back({"SubmitVMUpdate", gate + "SubmitVMUpdate", [](UI_To_UILib& ui) {
                     Result<t_UpdateMBoxResult_res, t_UpdateMBoxResult_res_Free> r;
                     Vmclient_user_update update;
                     update.user_id_ = Id(101);
                     ui.SubmitVMUpdate(&r, &update);
                     EXPECT_EQ(r->value.overall_res, UMRT_ok); // alice has a mailbox
                     return r->alive;
                 }});
    m.push_back({"InitVMInfoTransmission", gate + "InitVMInfoTransmission {boxID=1 dbID=101}", [](UI_To_UILib& ui) {
                     const DB_ID id = Id(101);
                     return ui.InitVMInfoTransmission(&id);
                 }});
    m.push_back({"GetVMFilePath", gate + "GetVMFilePath", [](UI_To_UILib& ui) {
                     Result<t_path_res, t_path_res_Free> r;
                     Vmclient_init_req request;
                     request.userid_ = Id(101);
                     ui.GetVMFilePath(&r, &request);
                     // A fresh file in alice's mailbox folder.
                     EXPECT_EQ(std::string(r->value.name).rfind("201/", 0), 0u) << r->value.name;
                     return r->alive;
                 }});
    m.push_back({"GetCallHandlingRule", gate + "GetCallHandlingRule", [](UI_To_UILib& ui) {
                     Result<t_CallHandlingRule_res, t_CallHandlingRule_res_Free> r;
                     const DB_ID id = Id(1);
                     ui.GetCallHandlingRule(&r, &id);
                     return r->alive;
                 }});
    m.push_back({"GetUserCallHandlingRuleList", gate + "GetUserCallHandlingRuleList", [](UI_To_UILib& ui) {
                     Result<t_CallHandlingRuleList_res, t_CallHandlingRuleList_res_Free> r;
                     ui.GetUserCallHandlingRuleList(&r);
                     return r->alive;
                 }});
    m.push_back({"AddCallHandlingRule", gate + "AddCallHandlingRule", [](UI_To_UILib& ui) {
                     Result<t_DB_Add_Result_res, t_DB_Add_Result_res_Free> r;
                     CallHandlingRuleInfo rule;
                     rule.QVU_User_ID = Id(101);
                     ui.AddCallHandlingRule(&r, &rule);
                     return r->alive;
                 }});
    m.push_back({"SetCallHandlingRule", gate + "SetCallHandlingRule", [](UI_To_UILib& ui) {
                     Result<t_long_res, t_long_res_Free> r;
                     CallHandlingRule rule;
                     ui.SetCallHandlingRule(&r, &rule);
                     return r->alive;
                 }});
    m.push_back({"DeleteCallHandlingRule", gate + "DeleteCallHandlingRule", [](UI_To_UILib& ui) {
                     Result<t_long_res, t_long_res_Free> r;
                     UserAndCallHandlingRule rule;
                     ui.DeleteCallHandlingRule(&r, &rule);
                     return r->alive;
                 }});
    m.push_back({"ChangePassword", gate + "ChangePassword", [](UI_To_UILib& ui) {
                     Result<t_change_pwd_res, t_change_pwd_res_Free> r;
                     PwdChange change;
                     change._userID = Id(101);
                     Put(change._oldPassword, "wonderland");
                     Put(change._newPassword, "looking-glass");
                     ui.ChangePassword(&r, &change);
                     EXPECT_EQ(r->value.Type, pcr_OK);
                     return r->alive;
                 }});
    m.push_back({"ChangeUserPresence", gate + "ChangeUserPresence", [](UI_To_UILib& ui) {
                     return ui.ChangeUserPresence(Client_Avaliable);
                 }});
    m.push_back({"ChangeAgentPresence", gate + "ChangeAgentPresence", [](UI_To_UILib& ui) {
                     t_agent_presence_change change;
                     return ui.ChangeAgentPresence(&change);
                 }});
    m.push_back({"GetOthersPresence", gate + "GetOthersPresence", [](UI_To_UILib& ui) { return ui.GetOthersPresence(); }});
    m.push_back({"WantParkingListNotification", gate + "WantParkingListNotification true -> true", [](UI_To_UILib& ui) {
                     Result<t_bool_res, t_bool_res_Free> r;
                     ui.WantParkingListNotification(&r, true);
                     EXPECT_TRUE(r->value);
                     return r->alive;
                 }});
    m.push_back({"AddBuddy", gate + "AddBuddy", [](UI_To_UILib& ui) {
                     Result<t_DBError_res, t_DBError_res_Free> r;
                     Buddy buddy;
                     buddy._Buddy = Id(102);
                     buddy._User_ID = Id(101);
                     ui.AddBuddy(&r, &buddy);
                     EXPECT_EQ(r->value, OK_DB);
                     return r->alive;
                 }});
    m.push_back({"DeleteBuddy", gate + "DeleteBuddy", [](UI_To_UILib& ui) {
                     Result<t_DBError_res, t_DBError_res_Free> r;
                     Buddy buddy;
                     buddy._Buddy = Id(103); // never added
                     ui.DeleteBuddy(&r, &buddy);
                     EXPECT_EQ(r->value, NotFound);
                     return r->alive;
                 }});
    m.push_back({"GetBuddyList", gate + "GetBuddyList -> 1 entry", [](UI_To_UILib& ui) {
                     Result<t_BuddyList_res, t_BuddyList_res_Free> r;
                     ui.GetBuddyList(&r);
                     EXPECT_EQ(r->value.Buddies.count, 1u);
                     if (r->value.Buddies.count == 1)
                     {
                         EXPECT_EQ(r->value.Buddies.items[0].dbID, 102);
                     }
                     return r->alive;
                 }});
    m.push_back({"GetAvailableLocations", gate + "GetAvailableLocations", [](UI_To_UILib& ui) {
                     Result<t_TURMLocationList_res, t_TURMLocationList_res_Free> r;
                     TLocationListRequest request;
                     ui.GetAvailableLocations(&r, &request);
                     // The fixture's one location is the list's last page.
                     EXPECT_EQ(r->value.Reason, LLR_NoMoreLocations);
                     EXPECT_EQ(r->value.List.count, 1u);
                     if (r->value.List.count == 1)
                     {
                         EXPECT_STREQ(r->value.List.items[0].LocationName, "Head office");
                         EXPECT_STREQ(r->value.List.items[0].TimeZoneId, "Europe/Berlin");
                     }
                     return r->alive;
                 }});
    m.push_back({"SetUserLocation", gate + "SetUserLocation {boxID=1 dbID=501} -> LLR_Success", [](UI_To_UILib& ui) {
                     Result<t_TURM_LocationReason_res, t_TURM_LocationReason_res_Free> r;
                     const DB_ID location = Id(501);
                     ui.SetUserLocation(&r, &location);
                     EXPECT_EQ(r->value, LLR_Success);
                     return r->alive;
                 }});
    m.push_back({"AddObserver", gate + "AddObserver", [](UI_To_UILib& ui) {
                     Result<t_DBError_res, t_DBError_res_Free> r;
                     Buddy observer;
                     observer._Buddy = Id(102);
                     ui.AddObserver(&r, &observer);
                     return r->alive;
                 }});
    m.push_back({"DeleteObserver", gate + "DeleteObserver", [](UI_To_UILib& ui) {
                     Result<t_DBError_res, t_DBError_res_Free> r;
                     Buddy observer;
                     observer._Buddy = Id(102);
                     ui.DeleteObserver(&r, &observer);
                     EXPECT_EQ(r->value, OK_DB);
                     return r->alive;
                 }});
    m.push_back({"GetObserverList", gate + "GetObserverList -> 0 entries", [](UI_To_UILib& ui) {
                     Result<t_BuddyList_res, t_BuddyList_res_Free> r;
                     ui.GetObserverList(&r);
                     return r->alive;
                 }});
    m.push_back({"GetUserPreferences", gate + "GetUserPreferences", [](UI_To_UILib& ui) {
                     Result<UserPreferences, UserPreferences_Free> r;
                     return ui.GetUserPreferences(&r);
                 }});
    m.push_back({"SetUserPreferences", gate + "SetUserPreferences", [](UI_To_UILib& ui) {
                     Result<t_bool_res, t_bool_res_Free> r;
                     UserPreferences preferences;
                     ui.SetUserPreferences(&r, &preferences);
                     EXPECT_TRUE(r->value);
                     return r->alive;
                 }});
    m.push_back({"GetServicesList", gate + "GetServicesList -> 1 entry", [](UI_To_UILib& ui) {
                     Result<t_ServicesList_res, t_ServicesList_res_Free> r;
                     ui.GetServicesList(&r);
                     EXPECT_EQ(r->value.Services.count, 1u);
                     if (r->value.Services.count == 1)
                     {
                         EXPECT_STREQ(r->value.Services.items[0].ServiceName, "Operator");
                         EXPECT_STREQ(r->value.Services.items[0].Extension, "100");
                     }
                     return r->alive;
                 }});
    m.push_back({"ReadyForClientNotification", gate + "ReadyForClientNotification",
                 [](UI_To_UILib& ui) { return ui.ReadyForClientNotification(); }});
    m.push_back({"GetRoamingData", gate + "GetRoamingData -> 0 bytes", [](UI_To_UILib& ui) {
                     Result<t_UserAndRoaming_res, t_UserAndRoaming_res_Free> r;
                     ui.GetRoamingData(&r);
                     EXPECT_EQ(r->value.User_ID.dbID, 101);
                     return r->alive;
                 }});
    m.push_back({"SetRoamingData", gate + "SetRoamingData 3 bytes -> OK_DB", [](UI_To_UILib& ui) {
                     Result<t_DBError_res, t_DBError_res_Free> r;
                     unsigned char bytes[3] = {1, 2, 3};
                     UserAndRoaming data;
                     data.data.length = 3;
                     data.data.data = bytes;
                     ui.SetRoamingData(&r, &data);
                     return r->alive;
                 }});
    m.push_back({"TakeAgentCallback", gate + "TakeAgentCallback {boxID=1 dbID=101}", [](UI_To_UILib& ui) {
                     Result<t_om_base_record_res, t_om_base_record_res_Free> r;
                     const DB_ID id = Id(101);
                     ui.TakeAgentCallback(&r, &id);
                     EXPECT_STREQ(r->value.orig_phone, "201");
                     EXPECT_STREQ(r->value.phone2call, "202");
                     return r->alive;
                 }});
    m.push_back({"SendAgentCallbackResult", gate + "SendAgentCallbackResult", [](UI_To_UILib& ui) {
                     t_om_base_record record;
                     return ui.SendAgentCallbackResult(&record);
                 }});
    m.push_back({"SetAgentOMState", gate + "SetAgentOMState", [](UI_To_UILib& ui) {
                     t_agent_om_state_req request;
                     return ui.SetAgentOMState(&request);
                 }});
    m.push_back({"StartCdrNotification", log + "StartCdrNotification", [](UI_To_UILib& ui) {
                     StartNotificationRequest request;
                     request.clientId = Id(101);
                     return ui.StartCdrNotification(&request);
                 }});
    m.push_back({"StopCdrNotification", log + "StopCdrNotification {boxID=1 dbID=101}", [](UI_To_UILib& ui) {
                     const DB_ID id = Id(101);
                     return ui.StopCdrNotification(&id);
                 }});
    m.push_back({"FindCallNote", log + "FindCallNote", [](UI_To_UILib& ui) {
                     Result<t_long_res, t_long_res_Free> r;
                     TID call;
                     call.idx = 7;
                     ui.FindCallNote(&r, &call);
                     EXPECT_EQ(r->value, -1); // no note saved yet
                     return r->alive;
                 }});
    m.push_back({"GetCallNotes", log + "GetCallNotes 7 -> 0 entries", [](UI_To_UILib& ui) {
                     Result<t_CallNotesArrayRecord_res, t_CallNotesArrayRecord_res_Free> r;
                     ui.GetCallNotes(&r, 7);
                     return r->alive;
                 }});
    m.push_back({"GetCallNotesForCall", log + "GetCallNotesForCall", [](UI_To_UILib& ui) {
                     Result<t_CallNotesArrayRecord_res, t_CallNotesArrayRecord_res_Free> r;
                     TID call;
                     call.idx = 7;
                     ui.GetCallNotesForCall(&r, &call);
                     return r->alive;
                 }});
    m.push_back({"SaveCallNote", log + "SaveCallNote", [](UI_To_UILib& ui) {
                     CallNoteRecord note;
                     note.notableCallId = 7;
                     char text[] = "call back";
                     note.note = text;
                     return ui.SaveCallNote(&note);
                 }});
    m.push_back({"GetServerTimeInfo", gate + "GetServerTimeInfo", [](UI_To_UILib& ui) {
                     Result<t_client_time_res, t_client_time_res_Free> r;
                     ui.GetServerTimeInfo(&r);
                     EXPECT_GT(r->value.seconds, 0);
                     return r->alive;
                 }});
    m.push_back({"GetPageServerAddress", gate + "GetPageServerAddress -> 167772169", [](UI_To_UILib& ui) {
                     Result<t_u_long_res, t_u_long_res_Free> r;
                     ui.GetPageServerAddress(&r);
                     EXPECT_EQ(r->value, 0x0A000009u); // 10.0.0.9
                     return r->alive;
                 }});
    m.push_back({"GetQVGroupsList", gate + "GetQVGroupsList -> 1 entry", [](UI_To_UILib& ui) {
                     Result<t_QVGroups_list_res, t_QVGroups_list_res_Free> r;
                     ui.GetQVGroupsList(&r);
                     EXPECT_EQ(r->value.my_id, 1);
                     EXPECT_EQ(r->value.items.count, 1u);
                     if (r->value.items.count == 1)
                     {
                         EXPECT_EQ(r->value.items.items[0].id, 1);
                         EXPECT_STREQ(r->value.items.items[0].name, "Sales");
                     }
                     return r->alive;
                 }});
    m.push_back({"BindCgUser", gate + "BindCgUser {id={boxID=1 dbID=101}} -> 0", [](UI_To_UILib& ui) {
                     Result<t_bindIdResult_res, t_bindIdResult_res_Free> r;
                     CgUserInfo user;
                     user.id = Id(101);
                     ui.BindCgUser(&r, &user);
                     // 30 s to call the number handed out.
                     EXPECT_EQ(r->value.value, 30000u);
                     EXPECT_STREQ(r->value.text, "9100");
                     return r->alive;
                 }});
    m.push_back({"CancelCgUser", gate + "CancelCgUser {text=\"done\"}", [](UI_To_UILib& ui) {
                     CgCancelInfo info;
                     Put(info.text, "done");
                     return ui.CancelCgUser(&info);
                 }});
    return m;
}

// Calls every method of the interface object in table order: each is
// answered and leaves its request in the journal.
void Call_Every_Method(Stand_In_Pbx& pbx)
{
    UI_To_UILib* ui = UDLL_GetInterfaceStub();
    ASSERT_NE(ui, nullptr);
    const std::vector<Method> methods = Interface_Methods();
    ASSERT_EQ(methods.size(), 55u);
    for (const Method& method : methods)
    {
        SCOPED_TRACE(method.name);
        EXPECT_TRUE(method.call(*ui));
    }
    // A two-way call after the one-way ones: the stand-in serves a
    // connection's calls in order, so every request is journaled now.
    EXPECT_TRUE(CLC_Test());
    const std::vector<std::string> lines = pbx.journal();
    for (const Method& method : methods)
    {
        SCOPED_TRACE(method.name);
        size_t found = 0;
        for (const std::string& line : lines)
            found += line.rfind(method.journal, 0) == 0;
        EXPECT_EQ(found, 1u) << method.journal;
    }
    for (const std::string& line : lines)
        EXPECT_EQ(line.find("wonderland"), std::string::npos) << line;
}

// Pushes one notification of every record-carrying kind through the
// stand-in and checks what the receiver got: the right message, a record
// equal to the one sent.
void Push_Every_Record(Stand_In_Pbx& pbx, Receiver& receiver)
{
    std::vector<Pbx_Bytes> sent;
    for (const Record_Member& m : Record_Members())
    {
        SCOPED_TRACE(m.member);
        sent.push_back(m.sample_wire());
        ASSERT_EQ(pbx.command(std::string("push ") + m.interface_name + " " + m.member + " " + Pbx_Hex(sent.back())),
                  "ok");
    }
    for (size_t i = 0; i < Record_Members().size(); ++i)
    {
        const Record_Member& m = Record_Members()[i];
        SCOPED_TRACE(m.member);
        const std::string member = m.member;
        const size_t own = m.message == DLLMSG_CLNT_CMD_RESPONSE || member == "VMInitResponse" ||
                                   member == "CallNotesChanged" || member == "UINotification"
                               ? 1
                               : 0;
        ASSERT_TRUE(receiver.wait_for(m.message, 1u + own));
        std::vector<Pbx_Bytes> got = receiver.records(m.message);
        // The stand-in also pushes a command response of its own when it
        // rejects Call_Every_Method's command on a leg it does not know, the
        // mailbox's answer to its InitVMInfoTransmission and the notes'
        // change after its SaveCallNote, and the assignment of alice's phone
        // it tells after ReadyForClientNotification (those three are one-way
        // calls, so their pushes may come after the test's).
        ASSERT_EQ(got.size(), 1u + own);
        EXPECT_TRUE(std::any_of(got.begin(), got.end(),
                                [&](const Pbx_Bytes& record) { return Pbx_Hex(record) == Pbx_Hex(sent[i]); }));
        EXPECT_FALSE(sent[i].empty());
    }
}

TEST_F(Logon, WholeSessionFromLogOnToLossRestoreAndEnd)
{
    start("logon.ini");
    ASSERT_TRUE(create());
    EXPECT_EQ(Count_Lines(journal(), "call UI_Update.CheckVersion \"2.0.23\" -> true"), 1u);
    EXPECT_EQ(Count_Lines(journal(), "AT_CLIENT_GATE call ClientGate.Ping"), 1u);

    t_login_result result{};
    ASSERT_TRUE(CLC_Login("alice", "wonderland", false, MLT_Ordinal, &result));
    EXPECT_EQ(result.LoginResult, Login_Ok);
    const std::vector<std::string> after_login = journal();
    const std::string login_xdr = "xdr 00000005" + Hex(std::string("alice", 5)) + "000000<password>";
    EXPECT_EQ(Count_Lines(after_login, login_xdr), 1u);
    EXPECT_EQ(Count_Lines(after_login, "wonderland"), 0u);
    EXPECT_EQ(Count_Lines(after_login, Hex("wonderland")), 0u);
    EXPECT_EQ(Count_Lines(after_login, "call ClientGate_Cookie.GetCookie"), 1u);
    EXPECT_EQ(Count_Lines(after_login, "call ClientGate.AttachNotifyChannel"), 1u);
    EXPECT_EQ(Count_Lines(after_login, "AttachNotifyChannel {") , 1u);
    EXPECT_EQ(Count_Lines(after_login, "-> true"), 2u); // the version check and the attachment

    EXPECT_EQ(pbx_->command("push Client2UI EntityDeleted 00000002"), "ok");
    EXPECT_EQ(pbx_->command("push Client2UI ForcedLogout"), "ok");
    ASSERT_TRUE(receiver_->wait_for(DLLMSG_ENTITY_DELETED));
    ASSERT_TRUE(receiver_->wait_for(DLLMSG_FORCED_LOGOUT));
    const auto messages = receiver_->messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].first, (UINT)DLLMSG_ENTITY_DELETED);
    EXPECT_EQ(messages[0].second, 2);
    EXPECT_EQ(messages[1].first, (UINT)DLLMSG_FORCED_LOGOUT);

    Call_Every_Method(*pbx_);
    Push_Every_Record(*pbx_, *receiver_);

    // The PBX drops the gate: the channel's end is the loss, reported once.
    EXPECT_EQ(pbx_->command("drop AT_CLIENT_GATE").rfind("dropped", 0), 0u);
    ASSERT_TRUE(receiver_->wait_for(DLLMSG_CONNECTION_LOST));
    TID tid{};
    EXPECT_FALSE(CLC_Logout(tid));
    receiver_->settle();
    EXPECT_EQ(receiver_->count(DLLMSG_CONNECTION_LOST), 1u);
    EXPECT_EQ(Count_Lines(journal(), "ClientGate.Logout"), 0u);

    bool compatible = false;
    ASSERT_TRUE(CLC_RestoreConnection(&compatible));
    EXPECT_TRUE(compatible);
    ASSERT_TRUE(receiver_->wait_for(DLLMSG_CONNECTION_RESTORED));
    EXPECT_TRUE(CLC_Test());
    EXPECT_TRUE(CLC_Logout(tid));
    receiver_->settle();
    EXPECT_EQ(receiver_->count(DLLMSG_CONNECTION_LOST), 1u);
}

TEST_F(Logon, EveryLoginResultLeadsToItsOutcome)
{
    start("logon.ini");
    ASSERT_TRUE(create());
    struct Case
    {
        int code;
        bool attaches;
    };
    const Case cases[] = {{-2, true}, {-1, true}, {0, true}, {1, false}, {2, false}, {3, false},
                          {4, false}, {5, false}, {6, false}, {7, false}, {8, false}};
    size_t attached = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.code);
        ASSERT_EQ(pbx_->command("login-result " + std::to_string(c.code)), "ok");
        t_login_result result{};
        EXPECT_TRUE(CLC_Login("alice", "wonderland", false, MLT_Ordinal, &result));
        EXPECT_EQ(static_cast<int>(result.LoginResult), c.code);
        attached += c.attaches;
        EXPECT_EQ(Count_Lines(journal(), "call ClientGate.AttachNotifyChannel"), attached);
        EXPECT_TRUE(CLC_Test());
    }
    receiver_->settle();
    EXPECT_EQ(receiver_->count(DLLMSG_CONNECTION_LOST), 0u);
}

TEST_F(Logon, LoginNameAndPasswordAreCutTo47Characters)
{
    start("logon.ini");
    ASSERT_TRUE(create());
    const std::string name(60, 'n');
    t_login_result result{};
    EXPECT_TRUE(CLC_Login(name.c_str(), std::string(60, 'p').c_str(), true, MLT_Relogin, &result));
    EXPECT_EQ(result.LoginResult, Login_InvalidUserPassword);
    EXPECT_EQ(Count_Lines(journal(), "xdr 0000002f" + Hex(name.substr(0, 47)) + "00<password>"), 1u);
}

TEST_F(Logon, RefusedVersionFailsTheConnectAsIncompatible)
{
    start("old_version.ini");
    bool compatible = true;
    EXPECT_FALSE(CLC_Create("127.0.0.1", &compatible));
    EXPECT_FALSE(compatible);
    EXPECT_EQ(Count_Lines(journal(), "call UI_Update.CheckVersion \"2.0.23\" -> false"), 1u);
    EXPECT_EQ(Count_Lines(journal(), "AT_CLIENT_GATE"), 0u);
    EXPECT_FALSE(CLC_RestoreConnection(&compatible));
    EXPECT_FALSE(compatible);
}

TEST_F(Logon, UnresolvableAddressFailsWithVersionStillCompatible)
{
    start("logon.ini");
    bool compatible = false;
    EXPECT_FALSE(CLC_Create("no-such-host.invalid", &compatible));
    EXPECT_TRUE(compatible);
}

TEST_F(Logon, StalledReplyEndsInTheTimeoutAndOneLoss)
{
    start("logon.ini");
    ASSERT_TRUE(create());
    setenv("QV_CLC_REQUEST_TIMEOUT_MS", "300", 1);
    ASSERT_EQ(pbx_->command("stall ClientGate.Test"), "ok");
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_FALSE(CLC_Test());
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(20));
    ASSERT_TRUE(receiver_->wait_for(DLLMSG_CONNECTION_LOST));
    TID tid{};
    EXPECT_FALSE(CLC_Logout(tid));
    receiver_->settle();
    EXPECT_EQ(receiver_->count(DLLMSG_CONNECTION_LOST), 1u);
    EXPECT_EQ(Count_Lines(journal(), "ClientGate.Logout"), 0u);
    EXPECT_EQ(pbx_->command("release"), "ok");
}

// A PBX that writes nothing but empty fragments on the notification
// channel: the client gives the channel up after a few of them, cheaply,
// reports the loss once, and the connection can be restored.
TEST_F(Logon, EndlessEmptyFragmentsEndTheChannelCheaplyAndTheLinkIsRestored)
{
    start("logon.ini");
    ASSERT_TRUE(create());
    t_login_result result{};
    ASSERT_TRUE(CLC_Login("alice", "wonderland", false, MLT_Ordinal, &result));
    ASSERT_EQ(result.LoginResult, Login_Ok);

    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    const std::string flooded = pbx_->command("flood-empty 30000", 60000);
    ASSERT_EQ(flooded.rfind("flooded ", 0), 0u) << flooded;
    ASSERT_TRUE(receiver_->wait_for(DLLMSG_CONNECTION_LOST));
    getrusage(RUSAGE_SELF, &after);
    const auto cpu_us = [](const rusage& r) {
        return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000000LL + r.ru_utime.tv_usec + r.ru_stime.tv_usec;
    };
    EXPECT_LT(cpu_us(after) - cpu_us(before), 1000000LL);

    bool compatible = false;
    ASSERT_TRUE(CLC_RestoreConnection(&compatible));
    ASSERT_TRUE(receiver_->wait_for(DLLMSG_CONNECTION_RESTORED));
    EXPECT_TRUE(CLC_Test());
    receiver_->settle();
    EXPECT_EQ(receiver_->count(DLLMSG_CONNECTION_LOST), 1u);
}

// A restoration that waits for the library behind another thread's call
// that hangs in the PBX (that thread has no cancel event): a cancel of the
// restoration's thread ends its wait and the call that holds the library,
// both at once instead of after the request time-out of a minute.
TEST_F(Logon, CancelledRestorationEndsItsWaitAndTheCallThatHoldsTheLibrary)
{
    start("logon.ini");
    ASSERT_TRUE(create());
    ASSERT_EQ(pbx_->command("stall ClientGate.Test"), "ok");
    std::future<bool> holder = std::async(std::launch::async, [] { return CLC_Test(); });
    ASSERT_TRUE(Eventually([&] { return Count_Lines(journal(), "AT_CLIENT_GATE stall ClientGate.Test") >= 1; }));

    const HANDLE cancel = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(cancel, nullptr);
    std::atomic<bool> restored{true};
    std::atomic<bool> waiting{false};
    std::chrono::steady_clock::time_point ended;
    std::thread restoration([&] {
        QvSetThreadCancelEvent(cancel);
        waiting = true;
        bool compatible = true;
        restored = CLC_RestoreConnection(&compatible);
        ended = std::chrono::steady_clock::now();
        QvSetThreadCancelEvent(nullptr);
    });
    ASSERT_TRUE(Eventually([&] { return waiting.load(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto cancelled_at = std::chrono::steady_clock::now();
    SetEvent(cancel);
    restoration.join();
    CloseHandle(cancel);
    EXPECT_FALSE(restored.load());
    EXPECT_LT(ended - cancelled_at, std::chrono::seconds(1));
    const bool holder_ended = holder.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
    EXPECT_EQ(pbx_->command("release"), "ok");
    ASSERT_TRUE(holder_ended) << "the call that held the library still hangs";
    EXPECT_FALSE(holder.get());
    ASSERT_TRUE(receiver_->wait_for(DLLMSG_CONNECTION_LOST));

    // Nothing is left stuck: the link comes back.
    bool compatible = false;
    EXPECT_TRUE(CLC_RestoreConnection(&compatible));
    EXPECT_TRUE(CLC_Test());
}

TEST_F(Logon, RequestsOfSeveralThreadsAreServedOneAtATime)
{
    start("logon.ini");
    ASSERT_TRUE(create());
    t_login_result result{};
    ASSERT_TRUE(CLC_Login("alice", "wonderland", false, MLT_Ordinal, &result));
    constexpr int threads = 4;
    constexpr int calls = 25;
    std::vector<std::thread> workers;
    std::atomic<int> failures{0};
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            for (int i = 0; i < calls; ++i)
            {
                IPC_Client::address_book_block block{};
                if (!CLC_Test() || !CLC_GetAddressBook(&block, 0))
                    ++failures;
                IPC_Client::address_book_block_Free(&block);
            }
        });
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(failures.load(), 0);
    const std::vector<std::string> lines = journal();
    EXPECT_EQ(Count_Lines(lines, "call ClientGate.Test"), size_t(threads * calls));
    EXPECT_EQ(Count_Lines(lines, "call ClientGate_Blocks.GetAddressBookBlock"), size_t(threads * calls));
    receiver_->settle();
    EXPECT_EQ(receiver_->count(DLLMSG_CONNECTION_LOST), 0u);
}

TEST_F(Logon, CableUnplugEmulationForgetsBothConnections)
{
    start("logon.ini");
    ASSERT_TRUE(create());
    t_login_result result{};
    ASSERT_TRUE(CLC_Login("alice", "wonderland", false, MLT_Ordinal, &result));
    EXPECT_FALSE(CLC_NetworkCableUnpluggedEmulation());
    ASSERT_TRUE(receiver_->wait_for(DLLMSG_CONNECTION_LOST));
    // Neither the gate connection nor the channel was closed toward the PBX.
    EXPECT_EQ(pbx_->command("connections AT_CLIENT_GATE"), "connections 2");
    EXPECT_FALSE(CLC_NetworkCableUnpluggedEmulation());
    receiver_->settle();
    EXPECT_EQ(receiver_->count(DLLMSG_CONNECTION_LOST), 1u);

    bool compatible = false;
    ASSERT_TRUE(CLC_RestoreConnection(&compatible));
    EXPECT_TRUE(CLC_Test());
    ESL_UINT32 address = 0;
    EXPECT_TRUE(CLC_GetLocalAddress(&address));
    EXPECT_EQ(address, 0x7F000001u);
    EXPECT_TRUE(CLC_GetApplicationAddress(AT_CLIENT_GATE, &address));
    EXPECT_EQ(address, 0x7F000001u);
    address = 7;
    EXPECT_FALSE(CLC_GetApplicationAddress(static_cast<t_app_type>(48), &address));
    EXPECT_EQ(address, 7u);
}

// A client program that ends without CLC_Destroy: UDLL_Fini takes the
// logged-on connection down before the globals and their notification
// channel, and reports no loss for it.
TEST_F(Logon, FiniWithALiveLoggedOnHolderTakesItDownFirst)
{
    start("logon.ini");
    ASSERT_TRUE(create());
    t_login_result result{};
    ASSERT_TRUE(CLC_Login("alice", "wonderland", false, MLT_Ordinal, &result));
    ASSERT_EQ(pbx_->command("connections AT_CLIENT_GATE"), "connections 2");
    // A notification in flight while the library ends.
    EXPECT_EQ(pbx_->command("push Client2UI EntityDeleted 00000001"), "ok");

    UDLL_Fini();
    EXPECT_EQ(pbx_->command("wait-closed all 10000"), "closed");
    receiver_->settle();
    EXPECT_EQ(receiver_->count(DLLMSG_CONNECTION_LOST), 0u);

    // The library starts again from nothing: no holder is left over (and
    // the fixture's tear-down finds a running library to end).
    ASSERT_TRUE(UDLL_Init());
    EXPECT_FALSE(CLC_Test());
}

TEST(LogonWithoutHolder, ExportsAnswerFalse)
{
    ASSERT_TRUE(UDLL_Init());
    ESL_UINT32 address = 5;
    TID tid{};
    bool compatible = false;
    EXPECT_FALSE(CLC_Test());
    EXPECT_FALSE(CLC_Logout(tid));
    EXPECT_FALSE(CLC_Login("a", "b", false, MLT_Ordinal, nullptr));
    EXPECT_FALSE(CLC_RestoreConnection(&compatible));
    EXPECT_TRUE(compatible);
    EXPECT_FALSE(CLC_GetLocalAddress(&address));
    EXPECT_FALSE(CLC_GetApplicationAddress(AT_CLIENT_GATE, &address));
    EXPECT_FALSE(CLC_NetworkCableUnpluggedEmulation());
    EXPECT_EQ(address, 5u);
    CLC_Destroy();
    UDLL_Fini();
}

} // namespace

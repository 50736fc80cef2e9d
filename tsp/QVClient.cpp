#include "QVClient.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "ClcExports.h"
#include "ClcRequest.h"
#include "Line.h"
#include "RegUserConfig.h"
#include "TspiGlobals.h"
#include "TspLog.h"

#include "ESL_Exception.h"
#include "ESL_Guard.h"
#include "ESL_Object_Manager.h"
#include "ESL_Singleton.h"
#include "ESL_Thread.h"
#include "ESL_Thread_Mutex.h"
#include "IPC_Client2UI.h"
#include "IPC_ClientGate.h"
#include "WinTCPClientConnection.h"
#include "XRPC_Memory.h"
#include "XRPC_TCP_Server.h"
#include "qvplatform/win_socket.h"

#ifndef QV_PRODUCT_VERSION
#error "QV_PRODUCT_VERSION must name the client's version (the names of its port mapping)"
#endif

namespace {

// The link stays on the machine: the client library is reached and the
// back adapter listens on loopback only.
constexpr ESL_UINT32 kLoopback = 0x7F000001u;

// ---- GlobalSettings -------------------------------------------------------

std::atomic<DWORD> g_messageReceiverThreadId{0};

// ---- global_obj -----------------------------------------------------------

struct ConnectionStubHolder
{
    ConnectionStubHolder(ESL_UINT32 address, ESL_UINT16 port) : ip(address), port(port)
    {
        TspTrace trace("ConnectionStubHolder::ConnectionStubHolder");
        TspLog("ConnectionStubHolder::ConnectionStubHolder. IP:%d", (int)address);
        start_up_ = true;
        safe_con_ = std::make_unique<WinTCPClientConnection>(address, port, false);
        TspLog("ConnectionStubHolder::ConnectionStubHolder. safe_con_ created");
        gate = std::make_unique<ClientGate_Proxy>(safe_con_.get());
        alive = true;
        start_up_ = false;
    }

    ESL_UINT32 ip;
    ESL_UINT16 port;
    std::unique_ptr<WinTCPClientConnection> safe_con_;
    std::unique_ptr<ClientGate_Proxy> gate;
    bool loggedIn = false;
    bool start_up_ = false;
    bool alive = false;
};

class ConnectionMaintainer;

struct GlobalObj
{
    ConnectionStubHolder* holder = nullptr;
    ConnectionMaintainer* maintainer = nullptr;
    // A maintainer replaced by a reconnect inside a request: it may be
    // waiting for the link lock that request holds, so the request stops
    // and awaits it only after it left the lock.
    ConnectionMaintainer* retired = nullptr;
    ESL_Thread_Mutex lock;   // recursive: the link lock
};

// Set while this thread runs a CLC_* request under the link lock.
thread_local bool t_inRequest = false;

GlobalObj* global_obj = nullptr;
ESL_Thread_Mutex g_globalObjLifeLock;   // guards creating and freeing global_obj itself

// Runs one ClientGate call under the link lock when the link is alive; a
// communication failure is logged and kills the connection. True when the
// call was made and answered.
template <class Call> bool CallGate(Call call)
{
    if (!global_obj)
        return false;
    ESL_Guard<ESL_Thread_Mutex> guard(global_obj->lock);
    ConnectionStubHolder* holder = global_obj->holder;
    if (!holder || !holder->alive)
        return false;
    try
    {
        call(*holder->gate);
        return true;
    }
    catch (const ESL_Exception& error)
    {
        TspLog("Call failed: '%s'", error.what());
        ConnectionDie();
        return false;
    }
}

// "ConnectionMaintaner_Thread": the keep-alive (member 100) every second
// while the link is alive.
class ConnectionMaintainer final : public ESL_Thread
{
public:
    ConnectionMaintainer() : ESL_Thread("ConnectionMaintaner_Thread") {}
    ~ConnectionMaintainer() override { stop_and_wait(); }

protected:
    void execute() override
    {
        // The stop event doubles as the one-second pause, so a stop does not
        // wait out the sleep.
        while (!stop_event().wait(1000))
        {
            if (!global_obj)
                return;
            bool alive = false;
            {
                ESL_Guard<ESL_Thread_Mutex> guard(global_obj->lock);
                if (global_obj->holder && global_obj->holder->alive)
                    CallGate([](ClientGate_Proxy& gate) { gate.Ping(); });
                alive = global_obj->holder && global_obj->holder->alive;
            }
            if (!alive)
                return;
        }
    }
};

void DestroyHolder()
{
    ConnectionStubHolder* holder = global_obj->holder;
    global_obj->holder = nullptr;
    delete holder;
}

// ---- QVOR_Back_Adapter ---------------------------------------------------

template <class Record> Record* MoveToBlock(Record* received)
{
    void* block = XRPC_MemAlloc(sizeof(Record));
    if (!block)
        return nullptr;
    // The copy takes over whatever the received record owned; the emptied
    // original is then freed by the skeleton without touching it.
    Record* copy = new (block) Record(*received);
    *received = Record{};
    return copy;
}

// One servant per back connection; only the command responses and the
// notifications matter here, every other member is accepted and ignored.
class TspClient2UI final : public Client2UI
{
public:
    void on_release() override { delete this; }

    void CmdResponse(::IPC_Client2UI::CLNT_CmdResponse* argument) override
    {
        Post(KM_XRPC_CLNT_CMD_RESPONSE, MoveToBlock(argument), &IPC_Client2UI::CLNT_CmdResponse_Free_Clone);
    }
    void UINotification(::IPC_Client2UI::CLNT_UI_Notification* argument) override
    {
        Post(KM_XRPC_CLNT_UI_NOTIFICATION, MoveToBlock(argument), &IPC_Client2UI::CLNT_UI_Notification_Free_Clone);
    }

    void Test() override {}
    void TestInt(ESL_INT32) override {}
    void Command(::CLNT_Command*) override {}
    void EntityDeleted(::ClientEntityKind) override {}
    void ParkNotification(::IPC_Client2UI::CLNT_UI_Park_Notification*) override {}
    void ACDGroupNotification(::IPC_Client2UI::CLNT_UI_ACDGroup_Notification*) override {}
    void EmergencyNotify(::TURM_EmergencyNotifyInfoBody*) override {}
    void AddressBookUpdate(::AddressBookUpdate*) override {}
    void AddressBookListUpdate(::AddressBookListUpdate*) override {}
    void VMInitResponse(::Vmclient_init_resp*) override {}
    void PresenceUpdate(::t_presence_update_info_list*) override {}
    void BuddyObserverUpdate(::BuddyObserverUpdate*) override {}
    void ClientNotify(::TClient_NotifyInfo*) override {}
    void SpeedDialUpdate(::SpeedDialUpdate*) override {}
    void QVGroupsUpdate(::t_QVGroups_list*) override {}
    void UserProfileUpdate(::UserProfileUpdate*) override {}
    void ForcedLogout() override {}

private:
    ~TspClient2UI() override = default;

    template <class Record> static void Post(UINT message, Record* copy, void (*free)(Record*))
    {
        if (!copy)
            return;
        // Not delivered: the copy is ours to free.
        if (!SendMessage2Main(message, (LPARAM)copy))
            free(copy);
    }
};

XRPC_Interface* CreateClient2UI(XRPC_Dispatcher*)
{
    TspLog("Client2UI::create_server()");
    return new TspClient2UI;
}

using BackAdapterDefinition = Client2UI_Module<&CreateClient2UI>;

// Only the client of this user reaches the provider: the server listens on
// the loopback address, where any local user can connect, so the peer's
// owner is checked too.
bool BackPeerAccepted(TCP_Socket& accepted)
{
    const bool same = (accepted.peer_address() >> 24) == 127 && QvSocketPeerIsSameUser(accepted.handle());
    if (!same)
        TspLog("QVOR_Back_Adapter: connection from another user refused");
    return same;
}

class QVOR_Back_Adapter final
{
public:
    QVOR_Back_Adapter()
    {
        TspLog("QVOR_Back_Adapter::QVOR_Back_Adapter()");
        const XRPC_Module_Def* modules[] = {&BackAdapterDefinition::definition};
        server_ = std::make_unique<XRPC_TCP_Server>(0, modules, 1, &BackPeerAccepted, kLoopback);
    }
    ESL_UINT16 port() const { return server_->port(); }

private:
    std::unique_ptr<XRPC_TCP_Server> server_;
};

// ---- the client's announcement -------------------------------------------

// The port word of the client's mapping, read under its mutex; 0 when the
// mapping is absent or new.
ESL_UINT32 ReadQVORPort()
{
    char name[128];
    std::snprintf(name, sizeof name, "D4BAF5E7-E862-4822-916F-F464515FE941 %s", QV_PRODUCT_VERSION);
    HANDLE guard = CreateMutexA(nullptr, FALSE, name);
    std::snprintf(name, sizeof name, "{A31149A7-8478-423F-9E80-3F2B271AC031} %s", QV_PRODUCT_VERSION);
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4, name);
    ESL_UINT32 port = 0;
    void* view = mapping ? MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0) : nullptr;
    if (view)
    {
        if (guard)
            WaitForSingleObject(guard, INFINITE);
        port = *static_cast<volatile ESL_UINT32*>(view);
        if (guard)
            ReleaseMutex(guard);
        UnmapViewOfFile(view);
    }
    if (mapping)
        CloseHandle(mapping);
    if (guard)
        CloseHandle(guard);
    return port;
}

struct LinkFailure
{
    const char* text;
};

void WinsockCleanup()
{
    WSACleanup();
}

}  // namespace

// ---- GlobalSettings and the post ------------------------------------------

bool SendMessage2Main(UINT message, LPARAM lParam)
{
    if (!PostThreadMessageA(g_messageReceiverThreadId.load(), message, kTspPostMarker, lParam))
    {
        TspLogError("SendMessage2Main: PostMessage failed");
        return false;
    }
    return true;
}

ESL_UINT16 QVOR_Back_Adapter_Port()
{
    return ESL_Singleton<QVOR_Back_Adapter>::instance()->port();
}

// ---- link state -------------------------------------------------------------

bool GetQVOR()
{
    TspTrace trace("GetQVOR");
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, "QVOR_TSP_Provider_Ready_Event");
    TspLog("Looking for Event - TSP_PROVIDER_READY_EVENT");
    const bool found = ready && WaitForSingleObject(ready, 0) == WAIT_OBJECT_0;
    if (ready)
        CloseHandle(ready);
    if (found)
        TspLog("Event TSP_PROVIDER_READY_EVENT received");
    return found;
}

bool IsConnectionAlive()
{
    if (!global_obj)
        return false;
    ESL_Guard<ESL_Thread_Mutex> guard(global_obj->lock);
    ConnectionStubHolder* holder = global_obj->holder;
    if (!holder)
    {
        TspLog("No instance of ConnectionStubHolder");
        return false;
    }
    if (holder->start_up_)
    {
        TspLog("start_up_");
        return true;
    }
    return holder->alive;
}

void ConnectionDie()
{
    TspTrace trace("ConnectionDie");
    if (!global_obj)
        return;
    ESL_Guard<ESL_Thread_Mutex> guard(global_obj->lock);
    ConnectionStubHolder* holder = global_obj->holder;
    if (!holder)
    {
        TspLog("Already dead");
        return;
    }
    TspTrace dieTrace("ConnectionStubHolder::Die");
    if (holder->start_up_)
    {
        TspLog("Do not die on start up");
        holder->start_up_ = false;
        return;
    }
    if (!holder->alive)
    {
        TspLog("Already was dead");
        return;
    }
    holder->loggedIn = false;
    holder->alive = false;
    DestroyHolder();
}

// ---- exports ------------------------------------------------------------

extern "C" QVTSP_API void UDLL_Init()
{
    ESL_Object_Manager::start();
    WSADATA data;
    if (WSAStartup(0x0002, &data) == 0)
    {
        if (data.wVersion == 0x0002 && ESL_Object_Manager::active())
            ESL_Object_Manager::instance()->at_exit(&WinsockCleanup);
        else
            WSACleanup();
    }
    ESL_Guard<ESL_Thread_Mutex> guard(g_globalObjLifeLock);
    if (!global_obj)
        global_obj = new GlobalObj;
}

extern "C" QVTSP_API void UDLL_Fini()
{
    GlobalObj* obj = nullptr;
    {
        ESL_Guard<ESL_Thread_Mutex> guard(g_globalObjLifeLock);
        obj = global_obj;
        global_obj = nullptr;
    }
    if (obj)
    {
        delete obj->retired;
        delete obj->maintainer;
        delete obj->holder;
        delete obj;
    }
    ESL_Object_Manager::stop();
}

extern "C" QVTSP_API bool CLC_Create(const char*, bool* compatible)
{
    TspTrace trace("CLC_Create");
    if (compatible)
        *compatible = true;
    if (!global_obj)
        return false;
    ConnectionMaintainer* previous = nullptr;
    bool result = false;
    {
        ESL_Guard<ESL_Thread_Mutex> guard(global_obj->lock);
        try
        {
            if (!GetQVOR())
                throw LinkFailure{"Can't find QVOR"};
            const ESL_UINT32 port = ReadQVORPort();
            if (port == 0 || port > 0xFFFF)
                throw LinkFailure{"Unable to acquire QVOR port"};
            TspLog("CLC_Create. QVOR PORT FOUND: %d", (int)port);
            TspLog("CLC_Create. MY_IP:%d", (int)kLoopback);

            ConnectionStubHolder* holder = nullptr;
            try
            {
                holder = new ConnectionStubHolder(kLoopback, (ESL_UINT16)port);
            }
            catch (const ESL_Exception& error)
            {
                TspLog("ConnectionStubHolder::ConnectionStubHolder. Failed: '%s'", error.what());
                throw LinkFailure{"Unable to establish connection"};
            }
            DestroyHolder();
            global_obj->holder = holder;

            CallGate([](ClientGate_Proxy& gate) { gate.Ping(); });
            if (!global_obj->holder || !global_obj->holder->alive)
                throw LinkFailure{"Unable to establish connection"};

            t_login_info info{};
            info.ForcedLogin = false;
            info.server_addr.ip = global_obj->holder->safe_con_->socket().local_address();
            info.server_addr.port = QVOR_Back_Adapter_Port();
            info.LoginType = (QVOR_LoginType)0;
            t_login_result loginResult{};
            loginResult.UrmId = DB_ID{};
            {
                TspTrace loginTrace("ConnectionStubHolder::Login");
                try
                {
                    // The client library connects back to server_addr while
                    // it serves this call.
                    global_obj->holder->gate->login(&loginResult, &info);
                }
                catch (const ESL_Exception& error)
                {
                    TspLog("CLC_Create: Login failed with '%s'", error.what());
                    throw LinkFailure{error.what()};
                }
                t_login_result_Free(&loginResult);
                global_obj->holder->loggedIn = true;
            }

            auto* maintainer = new ConnectionMaintainer;
            previous = global_obj->maintainer;
            global_obj->maintainer = maintainer;
            maintainer->start();
            result = true;
        }
        catch (const LinkFailure& failure)
        {
            TspLog("Exception - %s", failure.text);
            DestroyHolder();
        }
        catch (...)
        {
            TspLog("Unable to create ConnectionStubHolder");
            DestroyHolder();
        }
    }
    // The previous maintainer may be waiting for the link lock: it is
    // stopped and awaited only after the lock was left, which inside a
    // request is when the request leaves it.
    if (previous && t_inRequest && global_obj)
    {
        // A request reconnects at most once, and reaps before it leaves.
        ESL_Guard<ESL_Thread_Mutex> guard(global_obj->lock);
        if (!global_obj->retired)
        {
            global_obj->retired = previous;
            previous = nullptr;
        }
    }
    delete previous;
    return result;
}

extern "C" QVTSP_API void CLC_Destroy()
{
    TspTrace trace("CLC_Destroy");
    if (!global_obj)
        return;
    ConnectionMaintainer* maintainer = nullptr;
    {
        TspTrace maintenance("global_obj->set_conn_maintance");
        ESL_Guard<ESL_Thread_Mutex> guard(global_obj->lock);
        maintainer = global_obj->maintainer;
        global_obj->maintainer = nullptr;
    }
    delete maintainer;   // stops and awaits it
    {
        TspTrace stub("global_obj->set_qvor_connection_stub");
        ESL_Guard<ESL_Thread_Mutex> guard(global_obj->lock);
        DestroyHolder();
    }
}

namespace {

// The holder, made again when there is none; null when that fails. Called
// with the link lock held.
ConnectionStubHolder* GetConnectionStub()
{
    if (!global_obj->holder)
        CLC_Create(nullptr, nullptr);
    return global_obj ? global_obj->holder : nullptr;
}

}  // namespace

bool ClcRequest(const char* name, const std::function<void(ClientGate_Proxy&)>& call, bool* answered)
{
    std::optional<TspTrace> trace;
    if (name)
        trace.emplace(name);
    if (answered)
        *answered = false;
    if (!global_obj)
        return false;
    bool alive = false;
    ConnectionMaintainer* retired = nullptr;
    {
        ESL_Guard<ESL_Thread_Mutex> guard(global_obj->lock);
        const bool outermost = !t_inRequest;
        t_inRequest = true;
        if (GetConnectionStub())
        {
            const bool made = CallGate(call);
            if (answered)
                *answered = made;
            alive = IsConnectionAlive();
        }
        if (outermost)
        {
            t_inRequest = false;
            retired = global_obj->retired;
            global_obj->retired = nullptr;
        }
    }
    delete retired;   // stops and awaits it
    return alive;
}

void CopyText(char* to, size_t size, const char* from)
{
    if (!from)
        from = "";
    std::strncpy(to, from, size - 1);
    to[size - 1] = '\0';
}

extern "C" QVTSP_API bool CLC_Test()
{
    return ClcRequest("CLC_Test", [](ClientGate_Proxy& gate) { gate.Test(); });
}

extern "C" QVTSP_API bool CLC_BoundDial(DWORD operatorLow, DWORD operatorHigh, const char* device,
                                        const char* address, const QVUID* callHandle)
{
    t_bound_dial_info info{};
    CopyText(info.DeviceID.device_id, sizeof info.DeviceID.device_id, device);
    CopyText(info.AddrTo, sizeof info.AddrTo, address);
    if (callHandle)
        info.CallHandle = *callHandle;
    info.OperatorID.boxID = operatorLow;
    info.OperatorID.dbID = (ESL_INT32)operatorHigh;
    info.DialType = (TCC_3rdPartyInfoType)1;
    return ClcRequest("CLC_BoundDial", [&](ClientGate_Proxy& gate) { gate.BoundDial(&info); });
}

namespace {

TCC_Command3rd Command3rd(const TID* leg, TCC_MsgType messageType)
{
    TCC_Command3rd command{};
    if (leg)
        command.Header.CCAddr.LegID = *leg;
    command.Header.ClientAddr.ID = TID{0xFFFF, 0};
    command.Body.MsgType = messageType;
    return command;
}

}  // namespace

extern "C" QVTSP_API bool CLC_BoundCommand(const TID* leg, TCC_MsgType messageType)
{
    TCC_Command3rd command = Command3rd(leg, messageType);
    return ClcRequest("CLC_BoundCommand", [&](ClientGate_Proxy& gate) { gate.BoundCommand(&command); });
}

extern "C" QVTSP_API bool CLC_BoundDisconnect(const TID* leg, TCC_Cause cause)
{
    TCC_Command3rd command = Command3rd(leg, CC_CUI_DISC_REQ);
    command.Body.DiscReq() = TCC_DiscReq{cause};
    return ClcRequest("CLC_BoundDisconnect", [&](ClientGate_Proxy& gate) { gate.BoundCommand(&command); });
}

extern "C" QVTSP_API bool CLC_BoundTransfer(const TID* leg, const char* address)
{
    TCC_Command3rd command = Command3rd(leg, CC_CUI_TRANSFER_REQ);
    TCC_TransferReq transfer{};
    transfer.Type = TT_TRANSFER_BLIND;
    CopyText(transfer.To.Phn__, sizeof transfer.To.Phn__, address);
    command.Body.TransferReq() = transfer;
    return ClcRequest("CLC_BoundTransfer", [&](ClientGate_Proxy& gate) { gate.BoundCommand(&command); });
}

// ---- MessageReceiver ------------------------------------------------------

MessageReceiver::~MessageReceiver()
{
    Quit();
    Join();
    Uninitialize();
}

bool MessageReceiver::Initialize()
{
    m_hWndEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!m_hWndEvent)
    {
        TspLog("Error: MessageReceiver::Initialize Create m_hWndEvent failed!");
        Uninitialize();
        return false;
    }
    if (!StartWindowProcessing())
    {
        TspLog("Error: MessageReceiver::Initialize failed StartWindowProcessing!");
        Uninitialize();
        return false;
    }
    TspLog("MessageReceiver::Initialize to wait for create thread!");
    if (WaitForSingleObject(m_hWndEvent, 4000) == WAIT_OBJECT_0)
    {
        TspLog("MessageReceiver::Initialize create thread success!");
        CloseHandle(m_hWndEvent);
        m_hWndEvent = nullptr;
        return true;
    }
    TspLogTagged("Error: MessageReceiver::Initialize", "SocketThread Wait m_hWndEvent Timeout!!!");
    Quit();
    Join();
    Uninitialize();
    return false;
}

bool MessageReceiver::StartWindowProcessing()
{
    unsigned id = 0;
    thread_ = (HANDLE)_beginthreadex(nullptr, 0, &MessageReceiver::RunWindowThread, this, 0, &id);
    if (!thread_)
    {
        TspLog("Error: MessageReceiver::StartWindowProcessing CreateThread ErrCode=%X", (unsigned)GetLastError());
        return false;
    }
    threadId_ = id;
    // The thread's queue exists once its loop has begun; message 0 is the
    // line's to ignore.
    while (!PostThreadMessageA(threadId_, 0, 0, 0))
    {
        TspLog("MessageReceiver::StartWindowProcessing: waiting for message queue");
        Sleep(100);
    }
    TspLog("MessageReceiver::StartWindowProcessing CreateThread ThreadID=0x%X", (unsigned)threadId_);
    return true;
}

unsigned MessageReceiver::RunWindowThread(void* argument)
{
    auto* receiver = static_cast<MessageReceiver*>(argument);
    if (!receiver)
    {
        TspLog("Error: Null User Data Ptr in RunWindowThread!");
        return 0;
    }
    receiver->MsgProcessing();
    return 1;
}

void MessageReceiver::MsgProcessing()
{
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);   // makes the queue
    SetEvent(m_hWndEvent);
    while (GetMessageA(&msg, nullptr, 0, 0) > 0)
    {
        if (msg.hwnd)
        {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        else
        {
            CustomMsgProc(msg.message, msg.wParam, msg.lParam);
        }
    }
    TspLog("MessageReceiver::MsgProcessing: message processing stopped");
}

void MessageReceiver::CustomMsgProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    Callback callback = callback_.load();
    if (!callback)
    {
        TspLog("Error: MessageReceiver::CustomMsgProc NULL Ptrs with wParam=%d", (int)wParam);
        return;
    }
    callback(this, message, wParam, lParam);
}

void MessageReceiver::Quit()
{
    if (!thread_)
        return;
    TspTrace trace("MessageReceiver::Quit()");
    PostThreadMessageA(threadId_, WM_QUIT, 0, 0);
}

void MessageReceiver::Join()
{
    if (!thread_)
        return;
    // Bounded: a receiver stuck in the line must not hang the shutdown.
    if (WaitForSingleObject(thread_, 10000) != WAIT_OBJECT_0)
        TspLogError("MessageReceiver: the receiver thread did not end");
    CloseHandle(thread_);
    thread_ = nullptr;
    threadId_ = 0;
}

void MessageReceiver::Uninitialize()
{
    if (m_hWndEvent)
    {
        TspLog("MessageReceiver::Uninitialize called w/ Non Null hEvt");
        CloseHandle(m_hWndEvent);
        m_hWndEvent = nullptr;
    }
}

// ---- QVClient ---------------------------------------------------------------

QVClient::QVClient()
{
    TspLog("QVClient created");
}

QVClient::~QVClient()
{
    TspLog("QVClient destroying");
    if (connectCount_ > 0)
        TspLog("Disconnect should be done before destroying QVClient");
    TspLog("QVClient destroyed");
}

bool QVClient::Connect()
{
    TspTrace trace("QVClient::Connect()");
    if (connectCount_ > 0)
        return true;
    ESL_Object_Manager::start();
    UDLL_Init();
    if (!start_message_receiver())
    {
        TspLog("Message Receiver start FAILED");
        client_finalization();
        return false;
    }
    TspLog("Message Receiver start OK");
    theConfig().Initialize();
    bool compatible = false;
    if (CLC_Create(nullptr, &compatible))
    {
        TspLog("CLC_Create OK");
        ++connectCount_;
        return true;
    }
    TspLog("CLC_Create FAILED");
    client_finalization();
    stop_message_receiver();
    return false;
}

void QVClient::Disconnect()
{
    TspTrace trace("QVClient::Disconnect()");
    if (connectCount_ <= 0)
        return;
    --connectCount_;
    destroy_connection();
    client_finalization();
    stop_message_receiver();
}

bool QVClient::start_message_receiver()
{
    TspTrace trace("QVClient::start_message_receiver()");
    if (!TspiGlobals.hModule)
        TspLogError("QVClient::start_message_receiver() *** Null hDLLInstance!");
    if (!receiver_.Initialize())
    {
        TspLogError("QVClient::start_message_receiver() *** MessageReceiver Initialize FAILED");
        return false;
    }
    TspLog("QVClient::start_message_receiver(): MessageReceiver Initialize OK");
    receiver_.SetCallback(&CLine::s_fnMsgProc);
    g_messageReceiverThreadId = receiver_.ThreadId();
    TspLog("GlobalSettings->MessageReceiverThreadId = %ld", (long)receiver_.ThreadId());
    return true;
}

void QVClient::stop_message_receiver()
{
    TspLog("QVClient::stop_message_receiver()");
    receiver_.Quit();
    receiver_.Join();
    receiver_.Uninitialize();
}

void QVClient::destroy_connection()
{
    TspTrace trace("destroy_connection()");
    CLC_Destroy();
    connectCount_ = 0;
}

void QVClient::client_finalization()
{
    TspTrace trace("client_finalization()");
    g_messageReceiverThreadId = 0;
    TspLog("TSP message receiver stopped");
    ESL_Object_Manager::stop();
    UDLL_Fini();
    TspLog("ESL done");
}

bool QVClient::BoundDial(DWORD operatorLow, DWORD operatorHigh, const char* device, const char* address,
                         const QVUID& callHandle)
{
    return CLC_BoundDial(operatorLow, operatorHigh, device, address, &callHandle);
}

bool QVClient::BoundCommand(const TID& leg, TCC_MsgType messageType)
{
    return CLC_BoundCommand(&leg, messageType);
}

bool QVClient::BoundDisconnect(const TID& leg, TCC_Cause cause)
{
    return CLC_BoundDisconnect(&leg, cause);
}

bool QVClient::BoundTransfer(const TID& leg, const char* address)
{
    return CLC_BoundTransfer(&leg, address);
}

bool QVClient::PostToReceiver(UINT message, LPARAM lParam)
{
    return SendMessage2Main(message, lParam);
}

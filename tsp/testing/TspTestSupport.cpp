#include "TspTestSupport.h"

#include <cstdio>
#include <new>

#include "Line.h"

#include "XRPC_Memory.h"
#include "qvplatform/win_debug.h"

bool FakeLink::Connect()
{
    Add({LinkRecord::Connect});
    return connectResult;
}

void FakeLink::Disconnect()
{
    Add({LinkRecord::Disconnect});
}

bool FakeLink::BoundDial(DWORD low, DWORD high, const char* deviceId, const char* address, const QVUID& callHandle)
{
    LinkRecord record{LinkRecord::Dial};
    record.address = address;
    record.callHandle = callHandle;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        operatorLow = low;
        operatorHigh = high;
        device = deviceId;
    }
    Add(record);
    return commandResult;
}

bool FakeLink::BoundCommand(const TID& leg, TCC_MsgType messageType)
{
    LinkRecord record{LinkRecord::Command};
    record.leg = leg;
    record.value = (DWORD)messageType;
    Add(record);
    return commandResult;
}

bool FakeLink::BoundDisconnect(const TID& leg, TCC_Cause cause)
{
    LinkRecord record{LinkRecord::Hangup};
    record.leg = leg;
    record.value = (DWORD)cause;
    Add(record);
    return commandResult;
}

bool FakeLink::BoundTransfer(const TID& leg, const char* address)
{
    LinkRecord record{LinkRecord::Transfer};
    record.leg = leg;
    record.address = address ? address : "";
    Add(record);
    return commandResult;
}

bool FakeLink::PostToReceiver(UINT message, LPARAM lParam)
{
    LinkRecord record{LinkRecord::Post};
    record.value = message;
    record.lParam = lParam;
    Add(record);
    return true;
}

void FakeLink::Add(LinkRecord record)
{
    std::lock_guard<std::mutex> lock(mutex_);
    records_.push_back(std::move(record));
}

std::vector<LinkRecord> FakeLink::Records()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
}

void FakeLink::Clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    records_.clear();
    postsTaken_ = 0;
}

std::vector<LinkRecord> FakeLink::TakePosts()
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<LinkRecord> posts;
    size_t seen = 0;
    for (const LinkRecord& record : records_)
        if (record.kind == LinkRecord::Post && seen++ >= postsTaken_)
            posts.push_back(record);
    postsTaken_ += posts.size();
    return posts;
}

void FakeTapi::CompleteRequest(DRV_REQUESTID requestId, LONG result)
{
    TapiRecord record{TapiRecord::Completion};
    record.request = requestId;
    record.result = result;
    std::lock_guard<std::mutex> lock(mutex_);
    records_.push_back(record);
}

void FakeTapi::CallEvent(HTAPILINE htLine, HTAPICALL htCall, DWORD message, DWORD_PTR param1, DWORD_PTR param2,
                         DWORD_PTR param3)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (message == LINE_NEWCALL && param2)
        *reinterpret_cast<HTAPICALL*>(param2) = reinterpret_cast<HTAPICALL>(nextHandle_++);
    records_.push_back({TapiRecord::CallEvent, 0, 0, htLine, htCall, message, param1, param2, param3});
}

bool FakeTapi::DeviceEvent(HTAPILINE htLine, HTAPICALL htCall, DWORD message, DWORD_PTR param1, DWORD_PTR param2,
                           DWORD_PTR param3)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!hasDeviceRoutine)
        return false;
    records_.push_back({TapiRecord::DeviceEvent, 0, 0, htLine, htCall, message, param1, param2, param3});
    return true;
}

std::vector<TapiRecord> FakeTapi::Records()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
}

std::vector<TapiRecord> FakeTapi::Completions()
{
    std::vector<TapiRecord> completions;
    for (const TapiRecord& record : Records())
        if (record.kind == TapiRecord::Completion)
            completions.push_back(record);
    return completions;
}

std::vector<DWORD> FakeTapi::CallStates()
{
    std::vector<DWORD> states;
    for (const TapiRecord& record : Records())
        if (record.kind == TapiRecord::CallEvent && record.message == LINE_CALLSTATE)
            states.push_back((DWORD)record.param1);
    return states;
}

std::vector<HDRVCALL> FakeTapi::NewCalls()
{
    std::vector<HDRVCALL> calls;
    for (const TapiRecord& record : Records())
        if (record.kind == TapiRecord::CallEvent && record.message == LINE_NEWCALL)
            calls.push_back((HDRVCALL)record.param1);
    return calls;
}

void FakeTapi::Clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    records_.clear();
}

LogCapture::LogCapture()
{
    QvSetDebugOutputSink(&LogCapture::Sink, this, FALSE);
}

LogCapture::~LogCapture()
{
    QvSetDebugOutputSink(nullptr, nullptr, TRUE);
}

void LogCapture::Sink(const char* text, void* context)
{
    auto* self = static_cast<LogCapture*>(context);
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->text_ += text;
}

bool LogCapture::Contains(const std::string& text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return text_.find(text) != std::string::npos;
}

void LogCapture::Clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    text_.clear();
}

namespace {

template <class T> T* NewBlock()
{
    return new (XRPC_MemAlloc(sizeof(T))) T{};
}

}  // namespace

IPC_Client2UI::CLNT_UI_Notification* LegStateNotification(TID leg, TLegState state)
{
    auto* notification = NewBlock<IPC_Client2UI::CLNT_UI_Notification>();
    notification->kind = (ClientEntityKind)1;
    notification->Body._Class = NTC_ChangeState;
    TURM_ChangeState change{};
    change.LegID = leg;
    change.Body.Type = NT_ChangeLegState;
    change.Body.NewLegState() = state;
    notification->Body.NewState() = change;
    return notification;
}

IPC_Client2UI::CLNT_UI_Notification* SetupNotification(TURM_NT_SetupRequest type, TID leg, const QVUID& handle,
                                                       DWORD flags, TDevices toDevice)
{
    auto* notification = NewBlock<IPC_Client2UI::CLNT_UI_Notification>();
    notification->kind = (ClientEntityKind)1;
    notification->Body._Class = NTC_SetupRequest;
    TURM_SetupRequestNotify request{};
    request.LegID = leg;
    request.Body.Type = type;
    TURM_DSN_SetupRequest setup{};
    setup.Flags = (ESL_INT32)flags;
    setup.CallHandle = handle;
    snprintf(setup.FullAddr.From.LogAddr.Phn__, sizeof setup.FullAddr.From.LogAddr.Phn__, "%s", "201");
    snprintf(setup.FullAddr.To.LogAddr.Phn__, sizeof setup.FullAddr.To.LogAddr.Phn__, "%s", "202");
    setup.FullAddr.From.DevAddr.Type = UD_INTERNAL;
    setup.FullAddr.To.DevAddr.Type = toDevice;
    // Every setup arm has the one record type.
    request.Body.PostSetupInfo() = setup;
    notification->Body.Request() = request;
    return notification;
}

IPC_Client2UI::CLNT_CmdResponse* CommandReject(TID leg, TCC_Cause cause)
{
    auto* response = NewBlock<IPC_Client2UI::CLNT_CmdResponse>();
    response->Handle = leg;
    response->Cause = cause;
    response->Body.CmdResponseType = CC_3RDPARTY_COMMAND_REJECT;
    response->Body.CommandReject().MsgType = CC_CUI_HOLD_REQ;
    return response;
}

IPC_Client2UI::CLNT_CmdResponse* SetupReject(TID leg, const QVUID& handle, TCC_Cause cause)
{
    auto* response = NewBlock<IPC_Client2UI::CLNT_CmdResponse>();
    response->Handle = leg;
    response->Cause = cause;
    response->Body.CmdResponseType = CC_3RDPARTY_SETUP_REJECT;
    response->Body.SetupReject().CallHandle = handle;
    return response;
}

void Deliver(UINT message, void* record)
{
    static int receiver;
    CLine::s_fnMsgProc(&receiver, message, kTspPostMarker, (LPARAM)(intptr_t)record);
}

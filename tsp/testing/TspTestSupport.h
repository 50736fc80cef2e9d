#pragma once

// Recording fakes of the link and of TAPI's routines, a capture of the
// provider's log and builders of the client's messages, for the call-model
// tests. The fakes may be called from several threads.

#include <mutex>
#include <string>
#include <vector>

#include "TapiCallbacks.h"
#include "TspLink.h"

#include "IPC_NotifyTypes.h"

struct LinkRecord
{
    enum Kind { Connect, Disconnect, Dial, Command, Hangup, Transfer, Post } kind;
    TID leg{};
    DWORD value = 0;        // message type, cause, or the posted message
    std::string address{};  // dialled or transfer digits
    QVUID callHandle{};
    LPARAM lParam = 0;      // of a post
};

class FakeLink final : public ITspLink
{
public:
    bool Connect() override;
    void Disconnect() override;
    bool BoundDial(DWORD operatorLow, DWORD operatorHigh, const char* device, const char* address,
                   const QVUID& callHandle) override;
    bool BoundCommand(const TID& leg, TCC_MsgType messageType) override;
    bool BoundDisconnect(const TID& leg, TCC_Cause cause) override;
    bool BoundTransfer(const TID& leg, const char* address) override;
    bool PostToReceiver(UINT message, LPARAM lParam) override;

    std::vector<LinkRecord> Records();
    void Clear();
    // The posts not yet taken, in order.
    std::vector<LinkRecord> TakePosts();

    bool connectResult = true;
    bool commandResult = true;   // dial, commands and transfer
    DWORD operatorLow = 0, operatorHigh = 0;
    std::string device;

private:
    void Add(LinkRecord record);
    std::mutex mutex_;
    std::vector<LinkRecord> records_;
    size_t postsTaken_ = 0;
};

struct TapiRecord
{
    enum Kind { Completion, CallEvent, DeviceEvent } kind;
    DRV_REQUESTID request = 0;
    LONG result = 0;
    HTAPILINE htLine = nullptr;
    HTAPICALL htCall = nullptr;
    DWORD message = 0;
    DWORD_PTR param1 = 0, param2 = 0, param3 = 0;
};

class FakeTapi final : public ITapiCallbacks
{
public:
    void CompleteRequest(DRV_REQUESTID requestId, LONG result) override;
    // On LINE_NEWCALL writes a fresh TAPI handle where param2 points, as
    // TAPI does.
    void CallEvent(HTAPILINE htLine, HTAPICALL htCall, DWORD message, DWORD_PTR param1, DWORD_PTR param2,
                   DWORD_PTR param3) override;
    bool DeviceEvent(HTAPILINE htLine, HTAPICALL htCall, DWORD message, DWORD_PTR param1, DWORD_PTR param2,
                     DWORD_PTR param3) override;

    std::vector<TapiRecord> Records();
    std::vector<TapiRecord> Completions();
    // The LINE_CALLSTATE states in order.
    std::vector<DWORD> CallStates();
    // The calls TAPI was told of with LINE_NEWCALL.
    std::vector<HDRVCALL> NewCalls();
    void Clear();

    bool hasDeviceRoutine = true;

private:
    std::mutex mutex_;
    std::vector<TapiRecord> records_;
    uintptr_t nextHandle_ = 0x7000;
};

// Collects every debugger-output line while it lives.
class LogCapture final
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    bool Contains(const std::string& text);
    void Clear();

private:
    static void Sink(const char* text, void* context);
    std::mutex mutex_;
    std::string text_;
};

// Heap copies of the client's records, as the receiver thread hands them
// over (the line frees them).
IPC_Client2UI::CLNT_UI_Notification* LegStateNotification(TID leg, TLegState state);
IPC_Client2UI::CLNT_UI_Notification* SetupNotification(TURM_NT_SetupRequest type, TID leg, const QVUID& handle,
                                                       DWORD flags, TDevices toDevice = UD_INTERNAL);
IPC_Client2UI::CLNT_CmdResponse* CommandReject(TID leg, TCC_Cause cause);
IPC_Client2UI::CLNT_CmdResponse* SetupReject(TID leg, const QVUID& handle, TCC_Cause cause);

// Hands a message to the line as the receiver thread does.
void Deliver(UINT message, void* record);

#pragma once

// CLine: the provider's one line with one address. It owns the calls,
// keeps what TAPI gave at lineOpen, connects to the running client on
// first need, turns the TSPI call requests into call operations, and routes
// the client's notifications and command responses (thread messages on the
// receiver thread) to the right call.
//
// One line per process (theLine). Threads: TAPI's service threads with the
// requests (one at a time: the provider is non-reentrant) and the receiver
// thread with the client's messages. Locks, always in this order: the line
// lock (recursive; held by every request that works on the line and by the
// receiver thread for each message), the call-list lock (shared for lookups
// and reports, exclusive to add, remove or clear), a call's lock, then the
// link's own lock. A thread leaves a call's lock before it asks for the list
// lock exclusively.
//
// A call's handle towards TAPI (hdCall) is the address of its CCall; every
// request that names a call finds it in Call_List first.

#include <atomic>

#include "CallList.h"
#include "tspi.h"

#include "ESL_RW_Lock.h"
#include "ESL_Thread_Mutex.h"
#include "IPC_NotifyTypes.h"

class CCall;
class ITapiCallbacks;
class ITspLink;

// Kinds of NotifyCallEvent.
constexpr DWORD CALL_EVENT_CALLINFO = 1;
constexpr DWORD CALL_EVENT_CALLSTATE = 2;
constexpr DWORD CALL_EVENT_NEWCALL = 500;

class CLine final
{
public:
    // The link and TAPI's routines outlive the line.
    CLine(ITspLink& link, ITapiCallbacks& tapi);
    // Uninitializes and deletes every call.
    ~CLine();
    CLine(const CLine&) = delete;
    CLine& operator=(const CLine&) = delete;

    // The process's line, or null while none exists.
    static CLine* theLine();

    ITspLink& Link() { return link_; }
    ITapiCallbacks& Tapi() { return tapi_; }
    void Lock() { lineLock_.acquire(); }
    void Unlock() { lineLock_.release(); }

    // What TSPI_lineOpen gives; the line event routine itself stays with
    // the ITapiCallbacks implementation.
    void SetLineInfo(DWORD deviceId, HTAPILINE htLine);
    void SetStatusMessages(DWORD lineStates, DWORD addressStates);
    DWORD DeviceId() const { return deviceId_; }
    HTAPILINE htLine() const { return htLine_; }
    bool IsConnected() const { return connected_; }

    // Connects to the client when not connected; nothing retries by itself.
    bool Initialize();
    // Disconnects and deletes every call.
    bool Uninitialize();

    // Creates, initialises and lists a call; null on failure.
    CCall* createNewCall(HTAPICALL htCall, DWORD kind);
    // LINE_CALLINFO (1), LINE_CALLSTATE (2) or LINE_NEWCALL (500) for a
    // call still in the list; other kinds send nothing.
    void NotifyCallEvent(DWORD kind, CCall* call);
    // LINE_LINEDEVSTATE through the routine of device enumeration; false
    // when none was given or htLine is 0.
    bool LineDevEvent(HTAPILINE htLine, DWORD state, DWORD_PTR param2, DWORD_PTR param3);

    // The receiver thread's callback: messages 0x83E9 to 0x84B1 go to
    // QVClientMessageProc under the line lock, others are ignored.
    static void s_fnMsgProc(void* receiver, UINT message, WPARAM wParam, LPARAM lParam);
    // Frees the copied record it is handed.
    void QVClientMessageProc(UINT message, WPARAM wParam, LPARAM lParam);
    void OnQVNotify(const IPC_Client2UI::CLNT_UI_Notification& notification);
    void OnQvCmdResponse(const IPC_Client2UI::CLNT_CmdResponse& response);
    CCall* OnNewCallNotify(const IPC_Client2UI::CLNT_UI_Notification& setupNotify);

    // The call requests, each with the line lock held. Those returning LONG
    // return 0 or a LINEERR_* code.
    LONG MakeCall(DRV_REQUESTID requestId, HTAPICALL htCall, LPCWSTR destination, DWORD countryCode,
                  const LINECALLPARAMS* callParams);
    LONG Answer(DRV_REQUESTID requestId, HDRVCALL hdCall);
    LONG Accept(DRV_REQUESTID requestId, HDRVCALL hdCall);
    LONG lineBlindTransfer(DRV_REQUESTID requestId, HDRVCALL hdCall, LPCWSTR destination, DWORD countryCode);
    LONG lineRedirect(DRV_REQUESTID requestId, HDRVCALL hdCall, LPCWSTR destination, DWORD countryCode);
    void lineDrop(HDRVCALL hdCall);
    void lineHold(DRV_REQUESTID requestId, HDRVCALL hdCall);
    void lineUnhold(DRV_REQUESTID requestId, HDRVCALL hdCall);
    void lineSwapHold(DRV_REQUESTID requestId, HDRVCALL hdActiveCall, HDRVCALL hdHeldCall);
    void lineCloseCall(HDRVCALL hdCall);

    // The call, locked, when the line is connected and lists it; release
    // it with its Unlock. Takes no line lock (the TSPI queries).
    CCall* LockCallByHandle(HDRVCALL hdCall);
    HDRVCALL FindCallByHtCall(HTAPICALL htCall);
    size_t CallCount();

private:
    // Find and lock: the list lock shared, find, enter the call's lock,
    // leave the list lock. Null when not found.
    CCall* FindAndLock(const void* call);
    CCall* FindAndLockByLeg(const TID& leg);
    CCall* FindAndLockByCallHandle(const QVUID& handle);
    template <class Find> CCall* LockFound(Find find);
    LONG Transfer(DRV_REQUESTID requestId, HDRVCALL hdCall, LPCWSTR destination, bool redirect);
    void OnDeviceNotify(const IPC_Client2UI::CLNT_UI_Notification& notification, UINT message, WPARAM wParam,
                        LPARAM lParam);

    ITspLink& link_;
    ITapiCallbacks& tapi_;

    ESL_Thread_Mutex lineLock_;
    DWORD deviceId_ = 0;
    DWORD lineStates_ = 0;
    DWORD addressStates_ = 0;
    ESL_RW_Lock callListLock_;
    HTAPILINE htLine_ = nullptr;
    Call_List Call_List_;
    std::atomic<bool> connected_{false};   // read by the queries without the line lock
    // The bound phone's device state and activation, kept for the log only.
    DWORD boundPhoneState_ = 0;
};

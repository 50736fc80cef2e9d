#pragma once

// CCall: one TAPI call on the provider's single line. The provider carries
// no audio: each call is a call of the user's bound phone that the PBX
// controls, mirrored to TAPI. The call holds the PBX identifiers, a copy of
// the PBX's addressing record, the call state last reported to TAPI, the
// TAPI request still waiting for its completion, and a CStateMachine whose
// paths say which notifications and requests are legal in which state and
// which call-progress action each transition runs.
//
// The line creates, finds, locks and deletes calls. Every operation below
// is called with the call's lock held (Lock/Unlock, recursive), on a TAPI
// thread or the receiver thread. Actions that report to TAPI go through the
// line (which takes its call-list lock shared and re-enters this lock);
// actions that send commands block on the link while the lock is held.

#include "StateMachine.h"
#include "tspi.h"

#include "ESL_Thread_Mutex.h"
#include "IPC_CallControl.h"
#include "IPC_NotifyTypes.h"
#include "IPC_SystemTypes.h"

class CLine;

// Who started the call: kinds 1 and 2 are outbound, 3 and 4 inbound.
enum CallKind : DWORD
{
    CALLKIND_TAPI = 1,        // placed through lineMakeCall, or offered with URM_NTF_3rdPartyOrig
    CALLKIND_PHONE = 2,       // started on the phone itself
    CALLKIND_INCOMING = 3,    // ordinary incoming call
    CALLKIND_VOICEMAIL = 4,   // voicemail call notification
};

enum CallState : DWORD
{
    CS_Idle = 100,
    CS_Initialized = 101,
    CS_GetingLine = 102,
    CS_LineOffered = 103,
    CS_LineSeized = 104,
    CS_Dialing = 105,
    CS_CallIncoming = 106,
    CS_Proceeding = 107,
    CS_Connected = 108,
    CS_LineDropped = 109,
    CS_Disconnecting = 110,
    CS_Disconnected = 111,
    CS_Accepted = 112,
    CS_Transfered = 113,
    CS_InTransfer = 114,
    CS_LineHold = 115,
    CS_LineUnhold = 116,
    CS_CallOnHold = 117,
};

// 1011 is no event.
enum CallEvent : DWORD
{
    CE_RequestLine = 1001,
    CE_LineOffer = 1002,
    CE_LineActive = 1003,
    CE_QVTRM_PROC = 1004,
    CE_LineBusy = 1005,
    CE_CalleeAlerted = 1006,
    CE_LineAccept = 1007,
    CE_Reject = 1008,
    CE_LineAnswer = 1009,
    CE_Rejected = 1010,
    CE_OffHook = 1012,
    CE_LineDrop = 1013,
    CE_QVDiscInd = 1014,
    CE_QVNull = 1015,
    CE_Abort = 1016,
    CE_SetConference = 1017,
    CE_LineCloseCall = 1018,
    CE_QV_PostTransferReq = 1019,
    CE_QV_RecvTransferReq = 1020,
    CE_LineHold = 1021,
    CE_LineUnhold = 1022,
    CE_QVHolding = 1023,
    CE_CmdRejected = 1024,
};

// Call-progress actions of the paths (0: none).
enum CallAction : DWORD
{
    CP_NULL = 3000,
    CP_DIALTONE = 3001,
    CP_DIALING = 3002,
    CP_PROCEEDING = 3003,
    CP_RINGBACK = 3004,
    CP_CONNECT = 3005,
    CP_LINEACCEPT = 3006,
    CP_DISCONNECT = 3007,
    CP_SETIDLE = 3008,
    CP_DIALCOMPLET = 3009,
    CP_LINEDROP = 3010,
    CP_PHONEDROP = 3011,
    CP_LINEBUSY = 3012,
    CP_LINEHOLD = 3013,
    CP_LINEUNHOLD = 3014,
    CP_CALLOFFERING = 3015,
    CP_ONHOLD = 3016,
    CP_LINEACCEPTED = 3017,
    CP_CLOSECALL = 3018,
    CP_LINEANSWER = 3019,
};

// One path of the call machine, as the table below the machine is built from.
struct CallPath
{
    DWORD from;
    DWORD event;
    DWORD to;
    DWORD action;   // 0: none
};

// The 67 paths in the order that gives them the identifiers 10001 to 10067.
extern const CallPath kCallPaths[67];
// The 18 states and the 23 events with their names.
struct CallName
{
    DWORD id;
    const char* name;
};
extern const CallName kCallStates[18];
extern const CallName kCallEvents[23];
// "CP_UNKNOWN(%d)" for an identifier that is no action (a static buffer
// per thread).
const char* CallActionName(DWORD action);

class CCall final
{
public:
    CCall();
    ~CCall();
    CCall(const CCall&) = delete;
    CCall& operator=(const CCall&) = delete;

    void Lock() { lock_.acquire(); }
    void Unlock() { lock_.release(); }

    // Resets the reported state, mode and media mode; returns true.
    bool Initialize(CLine* line, HTAPICALL htCall, DWORD kind);

    // Fires the event on the machine; true when a path was taken.
    bool FireEvent(DWORD event);
    void SetInitState(DWORD state) { machine_.SetInitState(state); }
    DWORD CurrentState() const { return machine_.CurrentState(); }
    const char* CurrentStateName() const { return machine_.StateName(machine_.CurrentState()); }

    // Reports the state to TAPI unless it is the one reported last.
    void SetCallState(DWORD state, DWORD mode);

    // A CLNT_UI_Notification of class NTC_ChangeState or NTC_SetupRequest.
    void OnQVNotify(const IPC_Client2UI::CLNT_UI_Notification& notification);
    // Copies the addresses and flags of a setup notification.
    void OnQVSetupRequest(const TURM_DSN_SetupRequest& setup);
    void OnQV3rdPartySetupReject(const IPC_Client2UI::CLNT_CmdResponse& response);
    void OnQV3rdPartyCmdReject(const IPC_Client2UI::CLNT_CmdResponse& response);

    // TAPI requests. Hold, unhold, accept and answer are completed by the
    // entry points at once, so their request ids are not kept here.
    void lineDrop();
    void lineHold(DRV_REQUESTID requestId);
    void lineUnhold(DRV_REQUESTID requestId);
    void lineAccept(DRV_REQUESTID requestId);
    void lineAnswer(DRV_REQUESTID requestId);
    // The pending request (set by the line) is completed here: with 0 once
    // the transfer has gone out or DIALTONE was reported for an address
    // without digits, with LINEERR_OPERATIONFAILED when it could not be
    // sent. Returns 0.
    LONG BlindTransfer(const char* digits, DWORD addressType);
    LONG Redirect(const char* digits, DWORD addressType);

    // For the TSPI queries.
    DWORD CallOrigin() const;
    DWORD CallStateMode() const;
    DWORD CallFeatures() const;

    HTAPICALL m_htCall = nullptr;
    DWORD Kind = 0;
    TID LegID{0xFFFF, 0};
    QVUID CallHandle{};
    TCcAddr CC_Addr{};
    TFullAddr FullAddr{};
    DWORD Flags = 0;
    DWORD m_dwCallState = LINECALLSTATE_UNKNOWN;
    DWORD m_dwCallStateMode = 0;
    DWORD m_dwMediaMode = LINEMEDIAMODE_INTERACTIVEVOICE;
    bool MustDelete = false;
    DRV_REQUESTID PendingRequest = 0;   // 0: none

private:
    static bool sfnOnCallStateChange(SM_EVENT_DATA* eventData);
    bool OnCallStateChange(const SM_EVENT_DATA& eventData);
    // Fires the event of a request; a refusal is logged with the operation.
    void FireRequest(DWORD event, const char* operation);
    LONG SendTransfer(const char* digits, DWORD addressType);
    // Completes and clears the pending request; without one it logs the
    // "Null TAPI Request ID" line of the action (nothing when null).
    void CompletePending(LONG result, const char* action);
    bool IsOutbound() const { return Kind == CALLKIND_TAPI || Kind == CALLKIND_PHONE; }

    ESL_Thread_Mutex lock_;
    CStateMachine machine_;
    bool initialized_ = false;
    SM_EVENT_DATA eventData_{};
    CLine* line_ = nullptr;
};

#include "Call.h"

#include <cstdio>
#include <cstring>

#include "Line.h"
#include "TspLink.h"
#include "TapiCallbacks.h"
#include "TspLog.h"

const CallName kCallStates[18] = {
    {CS_Idle, "CS_Idle"},
    {CS_Initialized, "CS_Initialized"},
    {CS_GetingLine, "CS_GetingLine"},
    {CS_LineOffered, "CS_LineOffered"},
    {CS_LineSeized, "CS_LineSeized"},
    {CS_Dialing, "CS_Dialing"},
    {CS_CallIncoming, "CS_CallIncoming"},
    {CS_Proceeding, "CS_Proceeding"},
    {CS_Connected, "CS_Connected"},
    {CS_LineDropped, "CS_LineDropped"},
    {CS_Disconnecting, "CS_Disconnecting"},
    {CS_Disconnected, "CS_Disconnected"},
    {CS_Accepted, "CS_Accepted"},
    {CS_Transfered, "CS_Transfered"},
    {CS_InTransfer, "CS_InTransfer"},
    {CS_LineHold, "CS_LineHold"},
    {CS_LineUnhold, "CS_LineUnhold"},
    {CS_CallOnHold, "CS_CallOnHold"},
};

const CallName kCallEvents[23] = {
    {CE_RequestLine, "CE_RequestLine"},
    {CE_LineOffer, "CE_LineOffer"},
    {CE_LineActive, "CE_LineActive"},
    {CE_QVTRM_PROC, "CE_QVTRM_PROC"},
    {CE_LineBusy, "CE_LineBusy"},
    {CE_CalleeAlerted, "CE_CalleeAlerted"},
    {CE_LineAccept, "CE_LineAccept"},
    {CE_Reject, "CE_Reject"},
    {CE_LineAnswer, "CE_LineAnswer"},
    {CE_Rejected, "CE_Rejected"},
    {CE_OffHook, "CE_OffHook"},
    {CE_LineDrop, "CE_LineDrop"},
    {CE_QVDiscInd, "CE_QVDiscInd"},
    {CE_QVNull, "CE_QVNull"},
    {CE_Abort, "CE_Abort"},
    {CE_SetConference, "CE_SetConference"},
    {CE_LineCloseCall, "CE_LineCloseCall"},
    {CE_QV_PostTransferReq, "CE_QV_PostTransferReq"},
    {CE_QV_RecvTransferReq, "CE_QV_RecvTransferReq"},
    {CE_LineHold, "CE_LineHold"},
    {CE_LineUnhold, "CE_LineUnhold"},
    {CE_QVHolding, "CE_QVHolding"},
    {CE_CmdRejected, "CE_CmdRejected"},
};

// Path 10062 answers: lineAnswer on an offered call sends the connect
// request to the PBX (CP_LINEANSWER). With the accept action there the call
// would be reported answered while the phone kept ringing.
const CallPath kCallPaths[67] = {
    {CS_Initialized, CE_RequestLine, CS_GetingLine, 0},
    {CS_Initialized, CE_LineOffer, CS_CallIncoming, CP_CALLOFFERING},
    {CS_Initialized, CE_CalleeAlerted, CS_Proceeding, 0},
    {CS_Initialized, CE_SetConference, CS_Connected, 0},
    {CS_GetingLine, CE_LineOffer, CS_LineOffered, CP_DIALTONE},
    {CS_GetingLine, CE_LineBusy, CS_Disconnecting, 0},
    {CS_GetingLine, CE_LineDrop, CS_LineDropped, CP_LINEDROP},
    {CS_GetingLine, CE_LineCloseCall, CS_LineDropped, CP_LINEDROP},
    {CS_LineOffered, CE_LineOffer, CS_LineOffered, CP_DIALTONE},
    {CS_LineOffered, CE_LineActive, CS_LineSeized, 0},
    {CS_LineOffered, CE_LineAccept, CS_LineSeized, 0},
    {CS_LineOffered, CE_LineDrop, CS_LineDropped, CP_LINEDROP},
    {CS_LineOffered, CE_LineCloseCall, CS_LineDropped, CP_LINEDROP},
    {CS_LineOffered, CE_QVDiscInd, CS_Disconnecting, 0},
    {CS_LineOffered, CE_QVNull, CS_Disconnected, CP_PHONEDROP},
    {CS_LineSeized, CE_QVTRM_PROC, CS_Dialing, CP_DIALING},
    {CS_LineSeized, CE_CalleeAlerted, CS_Proceeding, CP_RINGBACK},
    {CS_LineSeized, CE_LineDrop, CS_LineDropped, CP_LINEDROP},
    {CS_LineSeized, CE_QVNull, CS_Disconnected, CP_PHONEDROP},
    {CS_Dialing, CE_LineActive, CS_Connected, CP_CONNECT},
    {CS_Dialing, CE_QVTRM_PROC, CS_Dialing, 0},
    {CS_Dialing, CE_CalleeAlerted, CS_Proceeding, CP_RINGBACK},
    {CS_Dialing, CE_LineDrop, CS_LineDropped, CP_LINEDROP},
    {CS_Dialing, CE_QVNull, CS_Disconnected, CP_PHONEDROP},
    {CS_Proceeding, CE_LineActive, CS_Connected, CP_CONNECT},
    {CS_Proceeding, CE_QVDiscInd, CS_Disconnecting, 0},
    {CS_Proceeding, CE_LineDrop, CS_LineDropped, CP_LINEDROP},
    {CS_Proceeding, CE_QV_PostTransferReq, CS_InTransfer, 0},
    {CS_Proceeding, CE_QVNull, CS_Disconnected, CP_PHONEDROP},
    {CS_InTransfer, CE_QVTRM_PROC, CS_Transfered, 0},
    {CS_Transfered, CE_LineActive, CS_Connected, CP_CONNECT},
    {CS_Transfered, CE_LineDrop, CS_LineDropped, CP_LINEDROP},
    {CS_Transfered, CE_QVDiscInd, CS_Disconnecting, 0},
    {CS_Transfered, CE_QVNull, CS_Disconnected, CP_PHONEDROP},
    {CS_Connected, CE_LineDrop, CS_LineDropped, CP_LINEDROP},
    {CS_Connected, CE_QVDiscInd, CS_Disconnecting, 0},
    {CS_Connected, CE_QVNull, CS_Disconnected, CP_PHONEDROP},
    {CS_Connected, CE_LineHold, CS_LineHold, CP_LINEHOLD},
    {CS_Connected, CE_QVHolding, CS_CallOnHold, CP_ONHOLD},
    {CS_Connected, CE_QV_PostTransferReq, CS_InTransfer, 0},
    {CS_Connected, CE_QV_RecvTransferReq, CS_InTransfer, 0},
    {CS_LineHold, CE_QVHolding, CS_CallOnHold, CP_ONHOLD},
    {CS_CallOnHold, CE_QVHolding, CS_CallOnHold, 0},
    {CS_CallOnHold, CE_LineUnhold, CS_LineUnhold, CP_LINEUNHOLD},
    {CS_LineUnhold, CE_LineActive, CS_Connected, CP_CONNECT},
    {CS_CallOnHold, CE_LineActive, CS_Connected, CP_CONNECT},
    {CS_CallOnHold, CE_QVNull, CS_Disconnected, CP_CLOSECALL},
    {CS_LineHold, CE_CmdRejected, CS_Connected, CP_CONNECT},
    {CS_LineUnhold, CE_CmdRejected, CS_CallOnHold, CP_ONHOLD},
    {CS_LineDropped, CE_LineCloseCall, CS_LineDropped, 0},
    {CS_LineDropped, CE_QVDiscInd, CS_Disconnecting, 0},
    {CS_Disconnecting, CE_QVNull, CS_Disconnected, CP_CLOSECALL},
    {CS_Disconnecting, CE_LineDrop, CS_Disconnected, CP_SETIDLE},
    {CS_Disconnecting, CE_QVDiscInd, CS_Disconnected, 0},
    {CS_Disconnecting, CE_LineCloseCall, CS_Idle, 0},
    {CS_Disconnected, CE_QVDiscInd, CS_Disconnected, 0},
    {CS_Disconnected, CE_LineDrop, CS_Idle, 0},
    {CS_Disconnected, CE_LineCloseCall, CS_Idle, 0},
    {CS_Disconnected, CE_QVNull, CS_Disconnected, CP_SETIDLE},
    {CS_Idle, CE_LineCloseCall, CS_Idle, 0},
    {CS_CallIncoming, CE_LineActive, CS_Connected, CP_CONNECT},
    {CS_CallIncoming, CE_LineAnswer, CS_CallIncoming, CP_LINEANSWER},
    {CS_CallIncoming, CE_LineAccept, CS_Accepted, CP_LINEACCEPT},
    {CS_CallIncoming, CE_LineDrop, CS_Disconnecting, CP_LINEDROP},
    {CS_CallIncoming, CE_QVDiscInd, CS_Disconnecting, 0},
    {CS_Accepted, CE_LineActive, CS_Connected, CP_LINEACCEPTED},
    {CS_Accepted, CE_QVDiscInd, CS_Disconnecting, 0},
};

const char* CallActionName(DWORD action)
{
    static const char* const names[] = {
        "CP_NULL",       "CP_DIALTONE",  "CP_DIALING",    "CP_PROCEEDING", "CP_RINGBACK",
        "CP_CONNECT",    "CP_LINEACCEPT", "CP_DISCONNECT", "CP_SETIDLE",   "CP_DIALCOMPLET",
        "CP_LINEDROP",   "CP_PHONEDROP", "CP_LINEBUSY",   "CP_LINEHOLD",   "CP_LINEUNHOLD",
        "CP_CALLOFFERING", "CP_ONHOLD",  "CP_LINEACCEPTED", "CP_CLOSECALL", "CP_LINEANSWER",
    };
    if (action >= CP_NULL && action <= CP_LINEANSWER)
        return names[action - CP_NULL];
    thread_local char unknown[32];
    snprintf(unknown, sizeof unknown, "CP_UNKNOWN(%d)", (int)action);
    return unknown;
}

namespace {

void ClearUserAddr(TUserAddr& party)
{
    party.LogAddr.Url__[0] = '\0';
    party.LogAddr.Phn__[0] = '\0';
    party.LogAddr.Display__[0] = '\0';
    party.DevAddr.Type = (TDevices)0;
}

}  // namespace

CCall::CCall()
{
    TspLog("CCall::CCall");
    const TID empty{0xFFFF, 0};
    CC_Addr.SessionID = empty;
    CC_Addr.LegID = empty;
    CC_Addr.DeviceID = empty;
    ClearUserAddr(FullAddr.From);
    ClearUserAddr(FullAddr.To);
    machine_.SetCustomerEventFunction(&CCall::sfnOnCallStateChange);
    for (const CallName& state : kCallStates)
        machine_.AddState(state.name, state.id);
    for (const CallName& event : kCallEvents)
        machine_.AddEvent(event.name, event.id);
    for (const CallPath& path : kCallPaths)
        machine_.AddPath(path.from, path.event, path.to, path.action);
    machine_.SetInitState(CS_Initialized);
}

CCall::~CCall()
{
    TspLog("CCall::~CCall");
    initialized_ = false;
}

bool CCall::Initialize(CLine* line, HTAPICALL htCall, DWORD kind)
{
    line_ = line;
    m_htCall = htCall;
    Kind = kind;
    m_dwCallState = LINECALLSTATE_UNKNOWN;
    m_dwCallStateMode = 0;
    m_dwMediaMode = LINEMEDIAMODE_INTERACTIVEVOICE;
    initialized_ = true;
    return true;
}

bool CCall::FireEvent(DWORD event)
{
    eventData_ = SM_EVENT_DATA{};
    eventData_.lpContext = this;
    return machine_.OnEvent(event, &eventData_);
}

bool CCall::sfnOnCallStateChange(SM_EVENT_DATA* eventData)
{
    if (!eventData || !eventData->lpContext)
    {
        TspLog("Error: *** CCall::sfnOnCallStateChange NULL pEventData or lpContxt ***");
        return true;
    }
    return static_cast<CCall*>(eventData->lpContext)->OnCallStateChange(*eventData);
}

void CCall::CompletePending(LONG result, const char* action)
{
    if (!PendingRequest)
    {
        if (action)
            TspLog("TSP Error(CCall::OnCallStateChange - %s): Null TAPI Request ID", action);
        return;
    }
    const DRV_REQUESTID request = PendingRequest;
    PendingRequest = 0;
    line_->Tapi().CompleteRequest(request, result);
}

bool CCall::OnCallStateChange(const SM_EVENT_DATA& eventData)
{
    const DWORD action = eventData.dwAction;
    if (action)
        TspLog("OnCallStateChange: %s", CallActionName(action));
    switch (action)
    {
    case CP_DIALTONE:
        CompletePending(0, "CP_DIALTONE");
        break;
    case CP_DIALING:
        SetCallState(LINECALLSTATE_DIALING, 0);
        SetCallState(LINECALLSTATE_PROCEEDING, 0);
        break;
    case CP_RINGBACK:
        SetCallState(LINECALLSTATE_RINGBACK, 0);
        break;
    case CP_CONNECT:
        SetCallState(LINECALLSTATE_CONNECTED, 0);
        break;
    case CP_LINEACCEPT:
        line_->NotifyCallEvent(CALL_EVENT_CALLINFO, this);
        break;
    case CP_DISCONNECT:
        SetCallState(LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_NORMAL);
        break;
    case CP_SETIDLE:
        if (!MustDelete)
        {
            TspLog("CP_SETIDLE -- No (MustDelete), To set the idle for the call!");
            SetCallState(LINECALLSTATE_IDLE, 0);
        }
        break;
    case CP_LINEDROP:
        line_->Link().BoundDisconnect(LegID, CAUSE_NORMAL_DISC);
        break;
    case CP_PHONEDROP:
        SetCallState(LINECALLSTATE_IDLE, 0);
        break;
    case CP_LINEHOLD:
        line_->Link().BoundCommand(LegID, CC_CUI_HOLD_REQ);
        break;
    case CP_LINEUNHOLD:
        line_->Link().BoundCommand(LegID, CC_CUI_RETR_REQ);
        break;
    case CP_CALLOFFERING:
        line_->NotifyCallEvent(CALL_EVENT_NEWCALL, this);
        SetCallState(LINECALLSTATE_OFFERING, 0);
        line_->NotifyCallEvent(CALL_EVENT_CALLINFO, this);
        break;
    case CP_ONHOLD:
        SetCallState(LINECALLSTATE_ONHOLD, 0);
        break;
    case CP_LINEACCEPTED:
        CompletePending(0, "CP_LINEACCEPTED");
        SetCallState(LINECALLSTATE_CONNECTED, 0);
        break;
    case CP_CLOSECALL:
        if (MustDelete)
        {
            TspLog("CP_CLOSECALL -- To delete the call");
            line_->Link().PostToReceiver(HWMSG_CLOSECALL, (LPARAM)(intptr_t)this);
        }
        else
        {
            TspLog("CP_CLOSECALL -- To set the idle for the call");
            SetCallState(LINECALLSTATE_IDLE, 0);
        }
        break;
    case CP_LINEANSWER:
        line_->Link().BoundCommand(LegID, CC_CUI_CONNECT_REQ);
        line_->NotifyCallEvent(CALL_EVENT_CALLINFO, this);
        break;
    default:
        break;
    }
    return true;
}

void CCall::SetCallState(DWORD state, DWORD mode)
{
    if (state == m_dwCallState)
    {
        TspLogTagged("Error: *** CCall::SetCallState ***", "m_dwCallState already is 0x%X", (unsigned)state);
        return;
    }
    m_dwCallState = state;
    m_dwCallStateMode = mode;
    line_->NotifyCallEvent(CALL_EVENT_CALLSTATE, this);
}

void CCall::FireRequest(DWORD event, const char* operation)
{
    if (!FireEvent(event))
        TspLogTagged("*** Call StateMachine ERROR ***", "Fn(CCall::%s): State Change FAILED: Evt(%s) -> %s",
                     operation, machine_.EventName(event), CurrentStateName());
}

void CCall::lineDrop()
{
    FireRequest(CE_LineDrop, "lineDrop");
}

// The entry points complete hold, unhold, accept and answer at once; a
// request id kept here would be completed a second time by a later
// CP_LINEACCEPTED or command reject.
void CCall::lineHold(DRV_REQUESTID)
{
    FireRequest(CE_LineHold, "lineHold");
}

void CCall::lineUnhold(DRV_REQUESTID)
{
    FireRequest(CE_LineUnhold, "lineUnhold");
}

void CCall::lineAccept(DRV_REQUESTID)
{
    FireRequest(CE_LineAccept, "lineAccept");
}

void CCall::lineAnswer(DRV_REQUESTID)
{
    FireRequest(CE_LineAnswer, "lineAnswer");
}

LONG CCall::SendTransfer(const char* digits, DWORD addressType)
{
    if (addressType == 0)
    {
        SetCallState(LINECALLSTATE_DIALTONE, LINEDIALTONEMODE_INTERNAL);
        CompletePending(0, nullptr);
        return 0;
    }
    const bool sent = line_->Link().BoundTransfer(LegID, digits);
    CompletePending(sent ? 0 : LINEERR_OPERATIONFAILED, nullptr);
    return 0;
}

LONG CCall::BlindTransfer(const char* digits, DWORD addressType)
{
    return SendTransfer(digits, addressType);
}

LONG CCall::Redirect(const char* digits, DWORD addressType)
{
    return SendTransfer(digits, addressType);
}

void CCall::OnQVSetupRequest(const TURM_DSN_SetupRequest& setup)
{
    TspLog("CCall::OnQVSetupRequest");
    FullAddr = setup.FullAddr;
    Flags = (DWORD)setup.Flags;
}

void CCall::OnQVNotify(const IPC_Client2UI::CLNT_UI_Notification& notification)
{
    const TURM_NotifyBody& body = notification.Body;
    if (body._Class == NTC_ChangeState)
    {
        const TURM_ChangeState& change = body.NewState();
        if (change.Body.Type != NT_ChangeLegState)
            return;
        const TLegState legState = change.Body.NewLegState();
        TspLog("CCall::OnQVNotify: DSNT_ChangeLegState %s", __E2S_TLegState(legState));
        DWORD event = 0;
        const char* operation = nullptr;
        switch (legState)
        {
        case LS_NULL: event = CE_QVNull; operation = "OnQVNotify - LS_NULL"; break;
        case LS_TRM_PROCESSING: event = CE_QVTRM_PROC; operation = "OnQVNotify - LS_TRM_PROCESSING"; break;
        case LS_TRM_ALERT: event = CE_CalleeAlerted; operation = "OnQVNotify - LS_TRM_ALERT"; break;
        case LS_ORG_ALERTED: event = CE_LineOffer; operation = "OnQVNotify - LS_ORG_ALERTED"; break;
        case LS_ACTIVE: event = CE_LineActive; operation = "OnQVNotify - LS_ACTIVE"; break;
        case LS_HOLDING:
        case LS_HOLDING_ON_HOLD: event = CE_QVHolding; operation = "OnQVNotify - LS_HOLDING"; break;
        case LS_WAIT_DISC: event = CE_QVDiscInd; operation = "OnQVNotify - LS_WAIT_DISC"; break;
        default: return;   // LS_ORG_INIT, LS_ORG_PROCESS, LS_ON_HOLD, LS_IN_PROGRESS
        }
        FireRequest(event, operation);
        return;
    }
    if (body._Class != NTC_SetupRequest)
        return;
    const TURM_SetupRequestNotify& request = body.Request();
    switch (request.Body.Type)
    {
    case NT_PostSetupRequest:
    case NT_RecvSetupRequest: {
        const bool post = request.Body.Type == NT_PostSetupRequest;
        TspLog(post ? "CCall::OnQVNotify: NT_PostSetupRequest" : "CCall::OnQVNotify: NT_RecvSetupRequest");
        const TURM_DSN_SetupRequest& setup = post ? request.Body.PostSetupInfo() : request.Body.RecvSetupInfo();
        CC_Addr = request.CC_Addr;
        FullAddr = setup.FullAddr;
        Flags = (DWORD)setup.Flags;
        break;
    }
    case NT_PostTransferRequest: {
        TspLog("CCall::OnQVNotify: NT_PostTransferRequest");
        FireRequest(CE_QV_PostTransferReq, "OnQVNotify - DSNT_PostTransferRequest");
        const TURM_DSN_SetupRequest& setup = request.Body.PostTransferInfo();
        (IsOutbound() ? FullAddr.To : FullAddr.From) = setup.FullAddr.To;
        CC_Addr = request.CC_Addr;
        Flags = (DWORD)setup.Flags;
        break;
    }
    case NT_RecvTransferRequest: {
        TspLog("CCall::OnQVNotify: NT_RecvTransferRequest");
        FireRequest(CE_QV_RecvTransferReq, "OnQVNotify - NT_RecvTransferRequest");
        const TURM_DSN_SetupRequest& setup = request.Body.RecvTransferInfo();
        (IsOutbound() ? FullAddr.To : FullAddr.From) = setup.FullAddr.From;
        Flags = (DWORD)setup.Flags;
        break;
    }
    default:
        break;
    }
}

void CCall::OnQV3rdPartySetupReject(const IPC_Client2UI::CLNT_CmdResponse& response)
{
    if (!PendingRequest)
    {
        TspLog("TSP Error(CCall::OnQV3rdPartySetupReject): Null TAPI Request ID");
        return;
    }
    LONG result;
    switch (response.Cause)
    {
    case CAUSE_NO_INT_RESOURCES:
        TspLog("CC_3RDPARTY_SETUP_REJECT by CAUSE_NO_INT_RESOURCES");
        result = LINEERR_RESOURCEUNAVAIL;
        break;
    case CAUSE_WRONG_STATE:
        TspLog("CC_3RDPARTY_SETUP_REJECT by CAUSE_WRONG_STATE");
        result = LINEERR_INUSE;
        break;
    case CAUSE_USER_NOT_FOUND:
        TspLog("CC_3RDPARTY_SETUP_REJECT by CAUSE_USER_NOT_FOUND");
        result = LINEERR_INVALADDRESS;
        break;
    default:
        TspLog("CC_3RDPARTY_SETUP_REJECT by Unknown Command Reject Cause");
        result = LINEERR_OPERATIONFAILED;
        break;
    }
    const DRV_REQUESTID request = PendingRequest;
    PendingRequest = 0;
    line_->Tapi().CompleteRequest(request, result);
}

void CCall::OnQV3rdPartyCmdReject(const IPC_Client2UI::CLNT_CmdResponse& response)
{
    LONG result;
    switch (response.Cause)
    {
    case CAUSE_INVALID_ID:
        TspLog("CC_3RDPARTY_COMMAND_REJECT by CAUSE_INVALID_ID");
        result = LINEERR_INVALCALLHANDLE;
        break;
    case CAUSE_WRONG_STATE:
        TspLog("CC_3RDPARTY_COMMAND_REJECT by CAUSE_WRONG_STATE");
        result = LINEERR_OPERATIONUNAVAIL;
        break;
    case CAUSE_USER_NOT_FOUND:
        TspLog("CC_3RDPARTY_COMMAND_REJECT by CAUSE_USER_NOT_FOUND");
        result = LINEERR_INVALADDRESS;
        break;
    case CAUSE_UNSUPPORTED_MSG:
        TspLog("CC_3RDPARTY_COMMAND_REJECT by CAUSE_UNSUPPORTED_MSG");
        result = LINEERR_OPERATIONUNAVAIL;
        break;
    default:
        TspLog("CC_3RDPARTY_COMMAND_REJECT by (Default) CAUSE 0x%X", (unsigned)response.Cause);
        result = LINEERR_OPERATIONFAILED;
        break;
    }
    // Hold and unhold were completed by their entry points; the reject
    // then only returns the call to the state it left.
    if (PendingRequest)
    {
        const DRV_REQUESTID request = PendingRequest;
        PendingRequest = 0;
        line_->Tapi().CompleteRequest(request, result);
    }
    else
    {
        TspLog("TSP Error(CCall::OnQV3rdPartyCmdReject): Null TAPI Request ID");
    }
    FireEvent(CE_CmdRejected);
}

DWORD CCall::CallOrigin() const
{
    switch (Kind)
    {
    case CALLKIND_TAPI:
    case CALLKIND_PHONE: return LINECALLORIGIN_OUTBOUND;
    case CALLKIND_INCOMING: return LINECALLORIGIN_INBOUND;
    default: return LINECALLORIGIN_UNKNOWN;
    }
}

DWORD CCall::CallStateMode() const
{
    return m_dwCallState == LINECALLSTATE_DISCONNECTED ? LINEDISCONNECTMODE_NORMAL : 0;
}

DWORD CCall::CallFeatures() const
{
    switch (m_dwCallState)
    {
    case LINECALLSTATE_OFFERING:
        return LINECALLFEATURE_ACCEPT | LINECALLFEATURE_DROP | LINECALLFEATURE_SETCALLPARAMS;
    case LINECALLSTATE_BUSY:
    case LINECALLSTATE_DISCONNECTED:
        return LINECALLFEATURE_DROP;
    case LINECALLSTATE_CONNECTED:
        return LINECALLFEATURE_BLINDTRANSFER | LINECALLFEATURE_DROP | LINECALLFEATURE_HOLD | LINECALLFEATURE_SWAPHOLD;
    case LINECALLSTATE_ONHOLD:
        return LINECALLFEATURE_ADDTOCONF | LINECALLFEATURE_DIAL | LINECALLFEATURE_DROP |
               LINECALLFEATURE_SETUPTRANSFER | LINECALLFEATURE_UNHOLD;
    default:
        return 0;
    }
}

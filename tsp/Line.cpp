#include "Line.h"

#include "Call.h"
#include "CallHandle.h"
#include "DialableDigits.h"
#include "RegUserConfig.h"
#include "TapiCallbacks.h"
#include "TspLink.h"
#include "TspLog.h"

#include "ESL_Assert.h"
#include "ESL_Guard.h"

namespace {

std::atomic<CLine*> g_theLine{nullptr};

}  // namespace

CLine::CLine(ITspLink& link, ITapiCallbacks& tapi) : link_(link), tapi_(tapi)
{
    CLine* none = nullptr;
    const bool first = g_theLine.compare_exchange_strong(none, this);
    ESL_ASSERT(first);
}

CLine::~CLine()
{
    {
        TspTrace trace("CLine::~CLine()");
        Uninitialize();
        ESL_Write_Hold hold(callListLock_);
        Call_List_.DeleteAll();
    }
    g_theLine.store(nullptr);
}

CLine* CLine::theLine()
{
    return g_theLine.load();
}

void CLine::SetLineInfo(DWORD deviceId, HTAPILINE htLine)
{
    ESL_Guard<ESL_Thread_Mutex> guard(lineLock_);
    deviceId_ = deviceId;
    htLine_ = htLine;
}

void CLine::SetStatusMessages(DWORD lineStates, DWORD addressStates)
{
    ESL_Guard<ESL_Thread_Mutex> guard(lineLock_);
    lineStates_ = lineStates;
    addressStates_ = addressStates;
}

bool CLine::Initialize()
{
    TspTrace trace("CLine::Initialize()");
    if (connected_)
        return true;
    theConfig().Initialize();   // always succeeds
    TspLog("TSP(CLine::Initialize): theConfig.Initialize OK");
    if (link_.Connect())
    {
        TspLog("Connect to QV OK");
        connected_ = true;
        return true;
    }
    TspLog("Connect to QV FAILED");
    return false;
}

bool CLine::Uninitialize()
{
    TspTrace trace("CLine::Uninitialize()");
    if (!connected_)
        return true;
    link_.Disconnect();
    ESL_Write_Hold hold(callListLock_);
    Call_List_.DeleteAll();
    connected_ = false;
    return true;
}

CCall* CLine::createNewCall(HTAPICALL htCall, DWORD kind)
{
    CCall* call = new (std::nothrow) CCall;
    if (!call)
    {
        TspLogError("CLine::createNewCall(): Failed new CCall");
        return nullptr;
    }
    TspLog("CreateCall with CallID 0x%X", (unsigned)(uintptr_t)call);
    call->Initialize(this, htCall, kind);
    ESL_Write_Hold hold(callListLock_);
    Call_List_.Add(call);
    return call;
}

template <class Find> CCall* CLine::LockFound(Find find)
{
    ESL_Read_Hold hold(callListLock_);
    CCall* call = find();
    if (call)
        call->Lock();
    return call;
}

CCall* CLine::FindAndLock(const void* call)
{
    return LockFound([&] { return Call_List_.Find(call); });
}

CCall* CLine::FindAndLockByLeg(const TID& leg)
{
    return LockFound([&] { return Call_List_.FindByLegID(leg); });
}

CCall* CLine::FindAndLockByCallHandle(const QVUID& handle)
{
    return LockFound([&] { return Call_List_.FindByCallHandle(handle); });
}

CCall* CLine::LockCallByHandle(HDRVCALL hdCall)
{
    return LockFound([&] { return connected_ ? Call_List_.Find(hdCall) : nullptr; });
}

HDRVCALL CLine::FindCallByHtCall(HTAPICALL htCall)
{
    ESL_Read_Hold hold(callListLock_);
    return (HDRVCALL)Call_List_.FindByHtCall(htCall);
}

size_t CLine::CallCount()
{
    ESL_Read_Hold hold(callListLock_);
    return Call_List_.Size();
}

void CLine::NotifyCallEvent(DWORD kind, CCall* listed)
{
    CCall* call = FindAndLock(listed);
    if (!call)
        return;
    switch (kind)
    {
    case CALL_EVENT_CALLINFO:
        tapi_.CallEvent(htLine_, call->m_htCall, LINE_CALLINFO,
                        LINECALLINFOSTATE_CALLERID | LINECALLINFOSTATE_DISPLAY | LINECALLINFOSTATE_USERUSERINFO, 0,
                        0);
        break;
    case CALL_EVENT_CALLSTATE:
        tapi_.CallEvent(htLine_, call->m_htCall, LINE_CALLSTATE, call->m_dwCallState, call->m_dwCallStateMode,
                        call->m_dwMediaMode);
        break;
    case CALL_EVENT_NEWCALL: {
        // TAPI writes its handle of the call into m_htCall.
        tapi_.CallEvent(htLine_, nullptr, LINE_NEWCALL, (DWORD_PTR)call, (DWORD_PTR)&call->m_htCall, 0);
        TspLog("LINE_NEWCALL CallID=%X, m_htCall=%X", (unsigned)(uintptr_t)call,
               (unsigned)(uintptr_t)call->m_htCall);
        if (lineStates_ & LINEDEVSTATE_RINGING)
        {
            const bool sent = LineDevEvent(htLine_, LINEDEVSTATE_RINGING, 0, 0);
            TspLog("%sLINEDEVSTATE_RINGING CallID=%X, m_htCall=%X", sent ? "" : "Error:",
                   (unsigned)(uintptr_t)call, (unsigned)(uintptr_t)call->m_htCall);
        }
        break;
    }
    default:
        break;
    }
    call->Unlock();
}

bool CLine::LineDevEvent(HTAPILINE htLine, DWORD state, DWORD_PTR param2, DWORD_PTR param3)
{
    TspLog("LineDevEvent happened");
    if (!htLine)
        return false;
    return tapi_.DeviceEvent(htLine, nullptr, LINE_LINEDEVSTATE, state, param2, param3);
}

void CLine::s_fnMsgProc(void* receiver, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!receiver)
    {
        TspLog("Error: s_fnMsgProc NULL lpContxt, msg=0x%X wP=0x%X, lP=0x%X!", message, (unsigned)wParam,
               (unsigned)lParam);
        return;
    }
    if (message < TSP_CLIENT_MESSAGE_FIRST || message > TSP_CLIENT_MESSAGE_LAST)
        return;
    CLine* line = theLine();
    if (!line)
        return;
    ESL_Guard<ESL_Thread_Mutex> guard(line->lineLock_);
    line->QVClientMessageProc(message, wParam, lParam);
}

void CLine::QVClientMessageProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    TspTrace trace("CLine::QVClientMessageProc");
    switch (message)
    {
    case KM_XRPC_CLNT_UI_NOTIFICATION: {
        auto* notification = reinterpret_cast<IPC_Client2UI::CLNT_UI_Notification*>(lParam);
        if (!notification)
            return;
        switch ((int)notification->kind)
        {
        case 1:   // call notifications
            if (notification->Body._Class == NTC_VoiceMailNotify || notification->Body._Class == NTC_UserForceLogout)
                TspLog("TSP(UNPROC): KM_XRPC_CLNT_UI_NOTIFICATION(VoiceMail Related): Msg=0x%X, wP=0x%X, lP=0x%X",
                       message, (unsigned)wParam, (unsigned)lParam);
            else
                OnQVNotify(*notification);
            break;
        case 2:   // device notifications of the bound phone
            OnDeviceNotify(*notification, message, wParam, lParam);
            break;
        default:
            TspLog("Error: Unknown Source 0x%X for KM_XRPC_CLNT_UI_NOTIFICATION", (unsigned)notification->kind);
            TspLog("KM_XRPC_CLNT_UI_NOTIFICATION(NotifySource=0x%X): Msg=0x%X, wP=0x%X, lP=0x%X",
                   (unsigned)notification->kind, message, (unsigned)wParam, (unsigned)lParam);
            break;
        }
        IPC_Client2UI::CLNT_UI_Notification_Free_Clone(notification);
        break;
    }
    case KM_XRPC_CLNT_CMD_RESPONSE: {
        auto* response = reinterpret_cast<IPC_Client2UI::CLNT_CmdResponse*>(lParam);
        if (!response)
            return;
        OnQvCmdResponse(*response);
        IPC_Client2UI::CLNT_CmdResponse_Free_Clone(response);
        break;
    }
    case HWMSG_CLOSECALL:
        TspLog("HWMSG_CLOSECALL: Msg=0x%X, wP=0x%X, lP=0x%X", message, (unsigned)wParam, (unsigned)lParam);
        lineCloseCall(reinterpret_cast<HDRVCALL>(lParam));
        break;
    default:
        TspLog("TSP(UNPROC): Unknown yet: Msg=0x%X, wP=0x%X, lP=0x%X", message, (unsigned)wParam, (unsigned)lParam);
        break;
    }
}

void CLine::OnDeviceNotify(const IPC_Client2UI::CLNT_UI_Notification& notification, UINT message, WPARAM wParam,
                           LPARAM lParam)
{
    const TURM_NotifyBody& body = notification.Body;
    if (body._Class == NTC_ChangeState)
    {
        if (body.NewState().Body.Type != NT_ChangeState)
            return;
        const DWORD state = (DWORD)body.NewState().Body.NewDeviceState();
        TspLog("SetBoundPhoneState Old=%d, New=%d", (int)boundPhoneState_, (int)state);
        boundPhoneState_ = state;
    }
    else if (body._Class == NTC_ChangeDevState)
    {
        TspLog("BoundPhone %s", body.DevState().Active ? "Activated" : "Deactivated");
    }
    else
    {
        TspLog("Error: Unknown UI_NS_Device notification");
        TspLog("KM_XRPC_CLNT_UI_NOTIFICATION(UI_NS_Device): Msg=0x%X, wP=0x%X, lP=0x%X", message, (unsigned)wParam,
               (unsigned)lParam);
    }
}

void CLine::OnQVNotify(const IPC_Client2UI::CLNT_UI_Notification& notification)
{
    TspLog("CLine::OnQVNotify (%p)", (const void*)&notification);
    const TURM_NotifyBody& body = notification.Body;
    if (body._Class == NTC_ChangeState)
    {
        const TURM_ChangeState& change = body.NewState();
        if (change.Body.Type == NT_ChangeLegState)
            TspLog("CLine::QVClientNotify NT_ChangeLegState");
        CCall* call = FindAndLockByLeg(change.LegID);
        if (!call)
        {
            TspLog("Error: CLine::QVClientNotify Can't locate Call Object by Leg ID");
            return;
        }
        call->OnQVNotify(notification);
        call->Unlock();
        return;
    }
    if (body._Class != NTC_SetupRequest)
        return;

    const TURM_SetupRequestNotify& request = body.Request();
    CCall* call = FindAndLockByLeg(request.LegID);
    switch (request.Body.Type)
    {
    case NT_PostSetupRequest:
        TspLog("CLine::QVClientNotify DSNT_PostSetupRequest");
        // A call towards a client program is the client's own business.
        if (request.Body.PostSetupInfo().FullAddr.To.DevAddr.Type == UD_CLIENT_UI)
            break;
        if (!call)
        {
            TspLog("CLine::QVClientNotify create new phone-started call (KM_XRPC_CLNT_UI_NOTIFICATION)!");
            CCall* created = OnNewCallNotify(notification);
            call = created ? FindAndLock(created) : nullptr;
        }
        if (call)
            call->OnQVNotify(notification);
        break;
    case NT_RecvSetupRequest: {
        TspLog("CLine::QVClientNotify DSNT_RecvSetupRequest");
        const TURM_DSN_SetupRequest& setup = request.Body.RecvSetupInfo();
        CCall* placed = FindAndLockByCallHandle(setup.CallHandle);
        if (placed)
        {
            // The PBX's leg of a call placed through TAPI.
            placed->LegID = request.LegID;
            placed->OnQVNotify(notification);
            placed->Unlock();
        }
        else
        {
            TspLog("CLine::QVClientNotify create new incoming call (KM_XRPC_CLNT_UI_NOTIFICATION)");
            CCall* created = OnNewCallNotify(notification);
            CCall* locked = created ? FindAndLock(created) : nullptr;
            if (locked)
            {
                locked->OnQVNotify(notification);
                locked->Unlock();
            }
        }
        break;
    }
    case NT_PostTransferRequest:
        TspLog("CLine::QVClientNotify NT_PostTransferRequest");
        if (!call)
            TspLog("Error: CLine::QVClientNotify Can't locate Call Object by Leg ID");
        else
            call->OnQVNotify(notification);
        break;
    case NT_PostUpdateRequest:
        TspLog("TSP(UNPROC): KM_XRPC_CLNT_UI_NOTIFICATION -- NT_PostUpdateRequest)!");
        break;
    case NT_RecvUpdateRequest:
        TspLog("TSP(UNPROC): KM_XRPC_CLNT_UI_NOTIFICATION -- NT_RecvUpdateRequest)!");
        break;
    default:
        break;
    }
    if (call)
        call->Unlock();
}

CCall* CLine::OnNewCallNotify(const IPC_Client2UI::CLNT_UI_Notification& setupNotify)
{
    TspLog("CLine::OnNewCallNotify");
    const TURM_SetupRequestNotify& request = setupNotify.Body.Request();
    {
        ESL_Read_Hold hold(callListLock_);
        if (Call_List_.FindByLegID(request.LegID))
        {
            TspLogTagged("Error: CLine::OnNewCallNotify", "QV Call Leg exists for incoming call!");
            return nullptr;
        }
    }
    CCall* created = createNewCall(nullptr, 0);
    CCall* call = created ? FindAndLock(created) : nullptr;
    if (!call)
    {
        TspLogTagged("Error: CLine::OnIncomingCall", "Memory insufficient for new incoming call!");
        return nullptr;
    }
    call->m_dwMediaMode = LINEMEDIAMODE_INTERACTIVEVOICE;
    call->LegID = request.LegID;
    if (request.Body.Type == NT_PostSetupRequest)
    {
        const TURM_DSN_SetupRequest& setup = request.Body.PostSetupInfo();
        call->Kind = CALLKIND_PHONE;
        call->CallHandle = setup.CallHandle;
        call->OnQVSetupRequest(setup);
        call->SetInitState(CS_Dialing);
        NotifyCallEvent(CALL_EVENT_NEWCALL, call);
        call->SetCallState(LINECALLSTATE_DIALING, 0);
        NotifyCallEvent(CALL_EVENT_CALLINFO, call);
    }
    else if (request.Body.Type == NT_RecvSetupRequest)
    {
        const TURM_DSN_SetupRequest& setup = request.Body.RecvSetupInfo();
        if (setup.Flags & URM_NTF_VoiceMail)
        {
            TspLog("CLine::OnNewCallNotify voicemail call notification!");
            call->Kind = CALLKIND_VOICEMAIL;
            call->SetInitState(CS_CallIncoming);
        }
        else if (setup.Flags & URM_NTF_3rdPartyOrig)
        {
            call->Kind = CALLKIND_TAPI;
            call->SetInitState(CS_LineOffered);
        }
        else
        {
            // Stays in CS_Initialized until LS_ORG_ALERTED offers it.
            call->Kind = CALLKIND_INCOMING;
        }
        call->CallHandle = setup.CallHandle;
        call->OnQVSetupRequest(setup);
    }
    call->Unlock();
    return call;
}

void CLine::OnQvCmdResponse(const IPC_Client2UI::CLNT_CmdResponse& response)
{
    switch (response.Body.CmdResponseType)
    {
    case CC_3RDPARTY_SETUP_REJECT: {
        CCall* call = FindAndLockByCallHandle(response.Body.SetupReject().CallHandle);
        if (!call)
        {
            TspLog("TSP Error(CLine::OnQvCmdResponse): Can't locate the call object (CC_3RDPARTY_SETUP_REJECT)!");
            TspLog("TSP Error(CLine::OnQvCmdResponse): Can't use active call object (CC_3RDPARTY_SETUP_REJECT)!");
            return;
        }
        call->LegID = response.Handle;
        TspLog("TSP(CLine::OnQvCmdResponse): SetLogID OK(CC_3RDPARTY_SETUP_REJECT)");
        call->OnQV3rdPartySetupReject(response);
        call->Unlock();
        break;
    }
    case CC_3RDPARTY_COMMAND_REJECT: {
        CCall* call = FindAndLockByLeg(response.Handle);
        if (!call)
        {
            TspLog("TSP Error(CLine::OnQvCmdResponse): Can't locate the call object (CC_3RDPARTY_COMMAND_REJECT)!");
            return;
        }
        call->OnQV3rdPartyCmdReject(response);
        call->Unlock();
        break;
    }
    case CC_3RDPARTY_SETUP_RESPONSE:
        TspLog("TSP(UNPROC): KM_XRPC_CLNT_CMD_RESPONSE(CC_3RDPARTY_SETUP_RESPONSE)");
        break;
    default:
        TspLog("TSP(UNPROC): KM_XRPC_CLNT_CMD_RESPONSE(DEFAULT)");
        break;
    }
}

LONG CLine::MakeCall(DRV_REQUESTID requestId, HTAPICALL htCall, LPCWSTR destination, DWORD countryCode,
                     const LINECALLPARAMS* callParams)
{
    if (callParams && callParams->dwMediaMode != LINEMEDIAMODE_INTERACTIVEVOICE &&
        callParams->dwMediaMode != LINEMEDIAMODE_DATAMODEM)
    {
        TspLogTagged("lineMakeCall", "MediaMode=0x%X (!=LINEMEDIAMODE_INTERACTIVEVOICE)",
                     (unsigned)callParams->dwMediaMode);
        return LINEERR_INVALMEDIAMODE;
    }
    char digits[kDialableDigitsSize];
    const DWORD addressType = GetDialableDigits(destination, countryCode, digits);
    TspLog("CLine::MakeCall Addr=%s, addrType=%d", digits, (int)addressType);

    CCall* created = createNewCall(htCall, CALLKIND_TAPI);
    CCall* call = created ? FindAndLock(created) : nullptr;
    if (!call)
    {
        TspLogTagged("TSP Error(CLine::MakeCall):", "Failed CreateCall");
        return LINEERR_RESOURCEUNAVAIL;
    }
    call->m_dwMediaMode = callParams ? callParams->dwMediaMode : LINEMEDIAMODE_INTERACTIVEVOICE;
    call->PendingRequest = requestId;

    if (addressType == kAddressTypeNone)
    {
        // Nothing to dial: the request is done once DIALTONE is reported.
        call->SetCallState(LINECALLSTATE_DIALTONE, LINEDIALTONEMODE_INTERNAL);
        call->PendingRequest = 0;
        tapi_.CompleteRequest(requestId, 0);
        call->Unlock();
        return 0;
    }

    const bool dialled = NewCallHandle(call->CallHandle) &&
                         link_.BoundDial(0, 0xFFFFFFFFu, "", digits, call->CallHandle);
    if (!dialled)
    {
        // TAPI forgets the call when the request fails, so the call goes
        // too; the entry point completes the request with the result.
        TspLogTagged("TSP Error(CLine::MakeCall):", "CLC_BoundDial failed");
        call->PendingRequest = 0;
        call->Unlock();
        ESL_Write_Hold hold(callListLock_);
        Call_List_.Remove(call);
        return LINEERR_OPERATIONFAILED;
    }
    call->FireEvent(CE_RequestLine);
    call->Unlock();
    return 0;
}

LONG CLine::Answer(DRV_REQUESTID requestId, HDRVCALL hdCall)
{
    CCall* call = FindAndLock(hdCall);
    if (!call)
        return LINEERR_INVALCALLHANDLE;
    call->lineAnswer(requestId);
    call->Unlock();
    return 0;
}

LONG CLine::Accept(DRV_REQUESTID requestId, HDRVCALL hdCall)
{
    CCall* call = FindAndLock(hdCall);
    if (!call)
        return LINEERR_INVALCALLHANDLE;
    call->lineAccept(requestId);
    call->Unlock();
    return 0;
}

LONG CLine::Transfer(DRV_REQUESTID requestId, HDRVCALL hdCall, LPCWSTR destination, bool redirect)
{
    CCall* call = FindAndLock(hdCall);
    if (!call)
        return LINEERR_INVALCALLHANDLE;
    char digits[kDialableDigitsSize];
    const DWORD addressType = GetDialableDigits(destination, 0, digits);
    TspLog(redirect ? "CLine::lineRedirect Addr=%s, addrType=%d" : "CLine::lineBlindTransfer Addr=%s, addrType=%d",
           digits, (int)addressType);
    call->PendingRequest = requestId;
    const LONG result = redirect ? call->Redirect(digits, addressType) : call->BlindTransfer(digits, addressType);
    call->Unlock();
    return result;
}

namespace {

// The destination as text for the log (TAPI's texts are UTF-16; only its
// ASCII part is shown).
void DestinationText(LPCWSTR destination, char (&text)[kDialableDigitsSize])
{
    size_t n = 0;
    for (; destination && destination[n] && n < kDialableDigitsSize - 1; ++n)
        text[n] = destination[n] < 0x80 ? (char)destination[n] : '?';
    text[n] = '\0';
}

}  // namespace

LONG CLine::lineBlindTransfer(DRV_REQUESTID requestId, HDRVCALL hdCall, LPCWSTR destination, DWORD)
{
    char text[kDialableDigitsSize];
    DestinationText(destination, text);
    TspLog("TSPI_lineBlindTransfer to [%s], hdCall=0x%X", text, (unsigned)(uintptr_t)hdCall);
    return Transfer(requestId, hdCall, destination, false);
}

LONG CLine::lineRedirect(DRV_REQUESTID requestId, HDRVCALL hdCall, LPCWSTR destination, DWORD)
{
    char text[kDialableDigitsSize];
    DestinationText(destination, text);
    TspLog("lineRedirect to [%s], hdCall=0x%X", text, (unsigned)(uintptr_t)hdCall);
    return Transfer(requestId, hdCall, destination, true);
}

void CLine::lineDrop(HDRVCALL hdCall)
{
    CCall* call = FindAndLock(hdCall);
    if (!call)
    {
        TspLogTagged("Error: CLine::lineDrop", "Call Object not found!");
        return;
    }
    TspLog("Info: CLine::lineDrop CallID =0x%X, In State[%s]", (unsigned)(uintptr_t)call, call->CurrentStateName());
    call->lineDrop();
    call->Unlock();
}

void CLine::lineHold(DRV_REQUESTID requestId, HDRVCALL hdCall)
{
    CCall* call = FindAndLock(hdCall);
    if (!call)
        return;
    call->lineHold(requestId);
    call->Unlock();
}

void CLine::lineUnhold(DRV_REQUESTID requestId, HDRVCALL hdCall)
{
    CCall* call = FindAndLock(hdCall);
    if (!call)
        return;
    call->lineUnhold(requestId);
    call->Unlock();
}

void CLine::lineSwapHold(DRV_REQUESTID requestId, HDRVCALL hdActiveCall, HDRVCALL hdHeldCall)
{
    CCall* held = FindAndLock(hdHeldCall);
    if (!held)
        return;
    if (held->CurrentState() == CS_CallOnHold)
    {
        CCall* active = FindAndLock(hdActiveCall);
        if (active)
        {
            if (active->CurrentState() == CS_Connected)
            {
                active->lineHold(requestId);
                held->lineUnhold(requestId);
            }
            active->Unlock();
        }
    }
    held->Unlock();
}

void CLine::lineCloseCall(HDRVCALL hdCall)
{
    TspTrace trace("CLine::lineCloseCall()");
    CCall* call = FindAndLock(hdCall);
    if (!call)
    {
        TspLogError("CLine::lineCloseCall: Call object not found");
        return;
    }
    TspLog("CLine::lineCloseCall CallID =0x%X, In State[%s]", (unsigned)(uintptr_t)call, call->CurrentStateName());
    if (!call->FireEvent(CE_LineCloseCall))
    {
        TspLogError("CLine::lineCloseCall Call [ID: %X] in bad state [%s]", (unsigned)(uintptr_t)call,
                    call->CurrentStateName());
        call->MustDelete = true;
        call->Unlock();
        return;
    }
    const DWORD state = call->CurrentState();
    if (state == CS_Idle || state == CS_Initialized || state == CS_Disconnected)
    {
        call->Unlock();
        ESL_Write_Hold hold(callListLock_);
        Call_List_.Remove(call);
        return;
    }
    call->MustDelete = true;
    TspLog("CLine::lineCloseCall Call can not be ended yet!CallID =0x%X, In State[%s]", (unsigned)(uintptr_t)call,
           call->CurrentStateName());
    call->Unlock();
}

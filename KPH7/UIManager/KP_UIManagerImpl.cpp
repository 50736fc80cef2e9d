#include "KP_UIManagerImpl.h"

#include "ButtonEvent.h"
#include "ESL_Singleton.h"
#include "KPEngineParts.h"
#include "KP_Debug_Groups.h"
#include "KP_Event_Names.h"
#include "KP_UIEvent.h"
#include "KSP_Callbacks.h"
#include "Ksp_object.h"
#include "SystemEvent.h"
#include "TelephonyEvent.h"

namespace KP
{
namespace
{

constexpr ESL_UINT8 kNoLine = 255;

char* text_or_null(ESL_String& text)
{
    return text.c_str()[0] ? const_cast<char*>(text.c_str()) : nullptr;
}

Ksp_Ty_RegistrationResult registration_result(int result)
{
    switch (result)
    {
    case 0:
        return KSP_RR_OK;
    case 1:
        return KSP_RR_TIMEOUT;
    default:
        return KSP_RR_REJECTED;
    }
}

} // namespace

UIManager* GetUIManager()
{
    return ESL_Singleton<UIManagerImpl>::instance();
}

UIManagerImpl::UIManagerImpl() : KLog(GetDebugGroup(DG_UI))
{
}

UIManagerImpl::~UIManagerImpl()
{
    Shutdown();
    for (KPEvent* event : queue_.events)
    {
        event->Unref();
        event->Release();
    }
}

void UIManagerImpl::Initialize()
{
    diag("UIManagerImpl::Initialize() begin");
    {
        Guard guard(*this);
        if (!initialized_)
        {
            thread_ = new mainLoopThreadAdaptor(this, &UIManagerImpl::MainLoop, "UIMgr");
            running_ = true;
            thread_->start();
            PostEvent(new SystemEvent(KP_SR_boot), false);
            initialized_ = true;
        }
    }
    diag("UIManagerImpl::Initialize() end");
}

void UIManagerImpl::Shutdown()
{
    if (!initialized_)
        return;
    diag("UIManagerImpl::Shutdown() begin");
    running_ = false;
    {
        // Wakes the loop, which reads the flag under the queue's monitor.
        Guard guard(queue_);
        guard.notifyAll();
    }
    thread_->stop_and_wait();
    delete thread_;
    thread_ = nullptr;
    initialized_ = false;
    diag("UIManagerImpl::Shutdown() end");
}

void UIManagerImpl::PostEvent(KPEvent* event, bool at_front)
{
    if (!event)
        return;
    Guard guard(queue_);
    if (at_front)
        queue_.events.insert(queue_.events.begin(), event);
    else
        queue_.events.push_back(event);
    event->AddRef();
    guard.notifyAll();
}

KPEvent* UIManagerImpl::WaitEvent()
{
    Guard guard(queue_);
    while (queue_.events.empty() && running_)
        guard.wait(0);
    if (queue_.events.empty())
        return nullptr;
    KPEvent* event = queue_.events.front();
    queue_.events.erase(queue_.events.begin());
    event->Unref();
    return event;
}

void UIManagerImpl::MainLoop()
{
    info("UIManagerImpl::MainLoop() begin");
    while (running_)
    {
        KPEvent* event = nullptr;
        // One event's failure costs that event only: the loop goes on, so
        // later callbacks still reach the client program.
        try
        {
            event = WaitEvent();
            if (event)
            {
                info("Got event: %s", event->Dump().c_str());
                Dispatch(event);
            }
        }
        catch (...)
        {
            error("Exception in UI main loop");
        }
        if (event)
            event->Release();
    }
    info("UIManagerImpl::MainLoop() end");
}

void UIManagerImpl::Dispatch(KPEvent* event)
{
    if (dynamic_cast<ButtonEvent*>(event) || dynamic_cast<KeyEvent*>(event))
        return;
    if (TelephonyEvent* telephony = dynamic_cast<TelephonyEvent*>(event))
        HandleTelephonyEvent(*telephony);
    else if (SipRegEvent* registration = dynamic_cast<SipRegEvent*>(event))
        HandleSipRegEvent(*registration);
    else if (MissedCallEvent* missed = dynamic_cast<MissedCallEvent*>(event))
        HandleMissedCallEvent(*missed);
    else if (DtmfRcvEvent* dtmf = dynamic_cast<DtmfRcvEvent*>(event))
        HandleDtmfRcvEvent(*dtmf);
    else if (SystemEvent* system = dynamic_cast<SystemEvent*>(event))
        HandleSystemEvent(*system);
}

void UIManagerImpl::HandleTelephonyEvent(TelephonyEvent& event)
{
    KPLineSession* line_session = event.GetSession();
    const int line_number = line_session ? line_session->GetLineNumber() : kNoLine;
    const ESL_UINT8 line = static_cast<ESL_UINT8>(line_number);
    ISession* session = dynamic_cast<ISession*>(line_session);
    Ksp_object& ksp = Ksp_object::Instance();
    const int type = event.GetTelephonyType();

    // The rows that ask the session cannot answer without one.
    const bool reads_session = (type == KP_Tel_Proceeding_Ev_Type && event.GetFailureCode() == KP_FC_None) ||
                               type == KP_Tel_Ringing_Ev_Type || type == KP_Tel_Encrypt_On_Ev_Type;
    if (reads_session && !session)
    {
        warning("%s without a session ignored", KPTelephonyEventTypeName(type));
        return;
    }

    switch (type)
    {
    case KP_Tel_Line_Activated_Ev_Type:
        ksp.SetLineFlag(line_number, 1);
        KSP_CB_LineActivated(line);
        break;
    case KP_Tel_Proceeding_Ev_Type:
        switch (event.GetFailureCode())
        {
        case KP_FC_None:
        {
            const int noted = event.GetLineState();
            const int state = noted != TelephonyEvent::kNoLineState ? noted : session->GetLineState();
            if (state == KSP_LS_CALLING)
                KSP_CB_Trying(line);
            else if (state == KSP_LS_FARENDRINGING)
                KSP_CB_Ringing(line);
            break;
        }
        case KP_FC_FarEndBusy:
            KSP_CB_MakeCallResult(line, KSP_SCR_FAR_END_BUSY);
            break;
        case KP_FC_Other:
        case KP_FC_NotAcceptable:
        case KP_FC_NoCallLeg:
            KSP_CB_MakeCallResult(line, KSP_SCR_NETWORK_BUSY);
            break;
        case KP_FC_NotResponding:
            KSP_CB_MakeCallResult(line, KSP_SCR_NOT_RESPONDING);
            break;
        case KP_FC_InvalidAddress:
            KSP_CB_MakeCallResult(line, KSP_SCR_INVALID_ADDRESS);
            break;
        case KP_FC_Declined:
            KSP_CB_MakeCallResult(line, KSP_SCR_DECLINED);
            break;
        case KP_FC_HoldFailed:
            KSP_CB_HoldResult(line, KSP_SCR_HOLD_FAILURE);
            break;
        case KP_FC_TransferFailed:
            KSP_CB_TransferResult(KSP_SCR_TRANSFER_FAILURE);
            break;
        case KP_FC_EncryptionRejected:
            KSP_CB_EncryptionResult(line, KSP_SCR_ENCRYPTION_REJECTED, nullptr);
            break;
        default:
            break;
        }
        break;
    case KP_Tel_Ringing_Ev_Type:
    {
        const PartyName remote = session->GetRemotePartyName();
        const PartyName local = session->GetLocalPartyName();
        caller_name_ = remote.display_name.c_str();
        caller_address_ = remote.address.c_str();
        callee_name_ = local.display_name.c_str();
        callee_address_ = local.address.c_str();
        caller_._display_name = text_or_null(caller_name_);
        caller_._address = text_or_null(caller_address_);
        callee_._display_name = text_or_null(callee_name_);
        callee_._address = text_or_null(callee_address_);
        KSP_CB_NewCallArrived(line, caller_, callee_);
        break;
    }
    case KP_Tel_Connected_Ev_Type:
        KSP_CB_MakeCallResult(line, KSP_SCR_CONNECTED);
        break;
    case KP_Tel_Disconnected_Ev_Type:
        ksp.SetLineFlag(line_number, 0);
        KSP_CB_Disconnect(line);
        break;
    case KP_Tel_OnHold_Ev_Type:
        KSP_CB_HoldResult(line, KSP_SCR_ON_HOLD);
        break;
    case KP_Tel_OffHold_Ev_Type:
        KSP_CB_HoldResult(line, KSP_SCR_OFF_HOLD);
        break;
    case KP_Tel_FarEndDisconnect_Ev_Type:
        KSP_CB_FarEndDisconnect(line);
        break;
    case KP_Tel_Conf_Started_Ev_Type:
        KSP_CB_LineInConference(line, true);
        break;
    case KP_Tel_Conf_Stopped_Ev_Type:
        KSP_CB_LineInConference(line, false);
        break;
    case KP_Tel_Encrypt_On_Ev_Type:
        key_ = session->GetSaltText().c_str();
        KSP_CB_EncryptionResult(line, KSP_SCR_ENCRYPTION_ON, text_or_null(key_));
        break;
    case KP_Tel_Encrypt_Off_Ev_Type:
        KSP_CB_EncryptionResult(line, KSP_SCR_ENCRYPTION_OFF, nullptr);
        break;
    case KP_Tel_Encrypt_Far_Off_Ev_Type:
        KSP_CB_FarEndEncryptionOff(line);
        break;
    case KP_Tel_Encrypt_Rejected_Ev_Type:
        KSP_CB_EncryptionResult(line, KSP_SCR_ENCRYPTION_REJECTED, nullptr);
        break;
    default:
        break;
    }
}

void UIManagerImpl::HandleSipRegEvent(SipRegEvent& event)
{
    const Ksp_Ty_RegistrationResult result = registration_result(event.GetResult());
    if (event.IsPrimary())
        KSP_CB_RegistrationResult(result);
    Ksp_object& ksp = Ksp_object::Instance();
    const bool gives_verdict = event.IsPrimary() != ksp.IsVerdictFromBackup();
    if (gives_verdict && ksp.GetState() == Ksp_object::Registering)
    {
        ksp.SetInitResult(result == KSP_RR_OK ? KSP_IR_OK : KSP_IR_REGISTRATION_FAILURE);
        ksp.SetState(Ksp_object::Running);
    }
}

void UIManagerImpl::HandleMissedCallEvent(MissedCallEvent& event)
{
    caller_name_ = event.GetDisplayName().c_str();
    caller_address_ = event.GetAddress().c_str();
    caller_._display_name = text_or_null(caller_name_);
    caller_._address = text_or_null(caller_address_);
    KSP_CB_MissedCall(caller_);
}

void UIManagerImpl::HandleDtmfRcvEvent(DtmfRcvEvent& event)
{
    KSP_CB_DtmfReceived(event.GetLine(), event.GetDigit());
}

void UIManagerImpl::HandleSystemEvent(SystemEvent& event)
{
    Ksp_object& ksp = Ksp_object::Instance();
    const int reason = event.GetReason();
    if (ksp.GetState() != Ksp_object::Starting)
    {
        if (reason == KP_SR_SoundEngine_init_fail)
            KSP_CB_AudioFail();
        return;
    }
    switch (reason)
    {
    case KP_SR_cfg_incomplete:
        ksp.SetInitResult(KSP_IR_INCOMPLETE_CONFIG);
        break;
    case KP_SR_Network_init_failed:
        ksp.SetInitResult(KSP_IR_NETWORK_FAILURE);
        break;
    case KP_SR_SIP_registration:
        ksp.SetState(Ksp_object::Registering);
        break;
    case KP_SR_SoundEngine_init_fail:
        ksp.SetInitResult(KSP_IR_SOUND_ENGINE_FAILURE);
        break;
    case KP_SR_Startup_exception:
        ksp.SetInitResult(KSP_INTERNAL_ERROR);
        break;
    case KP_SR_System_ready:
        KSP_CB_RegistrationResult(KSP_RR_SKIPPED);
        ksp.SetState(Ksp_object::Running);
        ksp.SetInitResult(KSP_IR_OK);
        break;
    default:
        break;
    }
}

} // namespace KP

#include "KSP_Exports.h"

#include <atomic>
#include <stdio.h>
#include <string.h>

#include "ButtonEvent.h"
#include "ESL_Assert.h"
#include "HookEvent.h"
#include "KPConfigAccessors.h"
#include "KPEngineParts.h"
#include "KPH7_Startup.h"
#include "KPH7phone.h"
#include "KP_Event_Names.h"
#include "KP_UIManager.h"
#include "KSP_Callbacks.h"
#include "KSP_Toolkit_State.h"
#include "KSP_Waits.h"
#include "Ksp_object.h"
#include "TelephonyEvent.h"
#include "UI_To_SoftPhone_impl.h"
#include "XRPC_Memory.h"

namespace
{

std::atomic<bool> toolkit_started{false};

const char* text_or_empty(const char* text)
{
    return text ? text : "";
}

Ksp_object& ksp()
{
    return Ksp_object::Instance();
}

const KP::EngineParts& parts()
{
    return KP::GetEngineParts();
}

void post_button(int button)
{
    parts().session_manager->PostEvent(new ButtonEvent(button, -1), false);
}

void post_hook(int button, const char* text)
{
    parts().session_manager->PostEvent(new HookEvent(button, text, -1), false);
}

void set_aec(bool on)
{
    parts().audio_manager->SetHeadsetAEC(on);
    parts().audio_manager->SetSpeakerAEC(on);
}

const char* on_off(bool on)
{
    return on ? "On" : "Off";
}

// The first half of both transfer starts: the current call goes on hold
// and the session controller opens a consult line. Returns that line, or
// 0 when there was none to open or it did not come in time; a give-up is
// reported to the client program as a failed transfer.
int open_consult_line(const char* name)
{
    Ksp_object& object = ksp();
    object.info("==> %s", name);
    const int idle = parts().hook_controller->FindIdleLine();
    const ESL_UINT32 activations = object.GetActivationCount();
    int line = 0;
    if (idle == 0)
    {
        object.error("==> %s: no idle line for the consult call; transfer given up", name);
    }
    else
    {
        post_hook(BN_TRANS, nullptr);
        object.diag("==> %s: waiting line %d to activate", name, idle);
        line = WaitForLineActivation(object, activations, kTransferWaitLimit);
        if (line == 0)
            object.error("==> %s: no consult line activated within %u s; transfer given up", name,
                         kTransferWaitLimit / 1000);
    }
    if (line == 0)
        KP::GetUIManager()->PostEvent(new TelephonyEvent(KP_Tel_Proceeding_Ev_Type, nullptr, KP_FC_TransferFailed),
                                      false);
    return line;
}

bool valid_line(int line)
{
    return line >= 1 && line <= 4;
}

} // namespace

bool IsToolkitStarted()
{
    return toolkit_started.load(std::memory_order_acquire);
}

void SetToolkitStarted(bool started)
{
    toolkit_started.store(started, std::memory_order_release);
}

Ksp_Ty_InitResult KSP_InitToolkit(KSP_AppCallback callback, const char* configuration_file, const char* password,
                                  bool use_aec)
{
    if (toolkit_started.exchange(true))
        return KSP_INTERNAL_ERROR;
    PreInitEngine();
    ksp().info("==> Enter KSP_InitToolkit");
    SetAppCallback(callback);
    StartPhone(configuration_file, password);

    const Ksp_Ty_InitResult result =
        WaitForInitResult(ksp(), [] { return KPH7phone::Instance().IsQuit(); }, kInitVerdictLimit);
    set_aec(use_aec);
    const bool aec = parts().audio_manager->IsAECEnabled();
    ksp().info("==> Exit KSP_InitToolkit: %s; AEC is %s", __E2S_Ksp_Ty_InitResult(result), on_off(aec));
    return result;
}

void KSP_CloseToolkit(void)
{
    if (!toolkit_started.load(std::memory_order_acquire))
        return;
    if (IsInsideAppCallback())
    {
        // Stopping joins the thread that runs this very callback.
        ksp().error("==> KSP_CloseToolkit: called from the application callback; ignored");
        return;
    }
    toolkit_started.store(false, std::memory_order_release);
    ksp().info("==> KSP_CloseToolkit");
    StopPhone();
    ShutdownEngine();
}

char* KSP_GetContactString(void)
{
    const ESL_String contact = ksp().GetContactStr();
    const ESL_String user_agent = ksp().GetUserAgentStr();
    const size_t size = strlen(contact.c_str()) + strlen(user_agent.c_str()) + 2;
    char* buffer = nullptr;
    try
    {
        buffer = static_cast<char*>(XRPC_MemAlloc(size));
    }
    catch (...)
    {
        return nullptr;   // out of memory
    }
    snprintf(buffer, size, "%s %s", contact.c_str(), user_agent.c_str());
    ksp().info("==> KSP_GetContactString:<%s>", buffer);
    return buffer;
}

void KSP_EnableIM(void)
{
    ksp().info("==> KSP_EnableIM");
}

void KSP_DisableIM(void)
{
    ksp().info("==> KSP_DisableIM");
}

void KSP_EnablePaging(void)
{
    ksp().info("==> KSP_EnablePaging");
}

void KSP_DisablePaging(void)
{
    ksp().info("==> KSP_DisablePaging");
}

void KSP_SelectHook(Ksp_Ty_HookType hook)
{
    ksp().info("==> KSP_SelectHook: %s", __E2S_Ksp_Ty_HookType(hook));
    int button = BN_SPEAKER;
    if (hook >= KSP_HT_LINE1 && hook <= KSP_HT_LINE4)
        button = BN_CALL1 + (hook - KSP_HT_LINE1);
    post_hook(button, nullptr);
}

void KSP_MakeCall(const char* number)
{
    ksp().info("==> KSP_MakeCall: %s", text_or_empty(number));
    post_hook(BN_SEND, number);
}

void KSP_SelectHold(void)
{
    ksp().info("==> KSP_SelectHold");
    post_button(BN_HOLD);
}

void KSP_SelectMute(void)
{
    ksp().info("==> KSP_SelectMute");
    post_button(BN_MUTE);
}

void KSP_SelectEncryption(void)
{
    ksp().info("==> KSP_SelectEncryption");
    post_button(BN_ENCRYPT);
}

void KSP_CreateConference(void)
{
    ksp().info("==> KSP_CreateConference");
    post_button(BN_CONF);
}

void KSP_SendDtmf(char digit)
{
    static const char digits[] = "1234567890#*";
    if (digit == '\0' || !strchr(digits, digit))
    {
        ksp().error("==> KSP_SendDtmf: wrong argument %c", digit);
        return;
    }
    ksp().info("==> KSP_SendDtmf: %c", digit);
    parts().audio_manager->ReplaceSrcByDst(0, 0, 14, digit, 90);
    int button;
    if (digit >= '1' && digit <= '9')
        button = BN_ONE + (digit - '1');
    else if (digit == '0')
        button = BN_ZERO;
    else if (digit == '*')
        button = BN_STAR;
    else
        button = BN_POUND;
    post_button(button);
    EngineSleep(100);
}

void KSP_SelectDND(void)
{
    ksp().info("==> KSP_SelectDND");
    post_button(BN_DND);
}

void KSP_SelectCallForward(const char* address, Ksp_Ty_ForwardType type)
{
    ksp().info("==> KSP_SelectCallForward");
    // The configuration numbers the conditions its own way.
    int condition;
    switch (type)
    {
    case KSP_FT_OFF:
        condition = 0;
        break;
    case KSP_FT_UNCONDITIONAL:
        condition = 1;
        break;
    case KSP_FT_ON_BUSY:
        condition = 3;
        break;
    case KSP_FT_ON_NO_ANSWER:
        condition = 2;
        break;
    default:
        return;
    }
    {
        KP::sip_configWriteAccessor sip;
        sip->fwd_condition = condition;
        if (address)
            sip->fwd_address = address;
    }
    // The forwarding key applies the stored condition at once (not only
    // at the next start).
    post_button(BN_FWD);
}

void KSP_BlindTransfer(const char* target)
{
    if (open_consult_line("KSP_BlindTransfer") == 0)
        return;
    ksp().diag("==> KSP_BlindTransfer: posting BN_TRANS %s", text_or_empty(target));
    post_hook(BN_TRANS, target);
}

void KSP_StartTwoStepTransfer(const char* target)
{
    if (open_consult_line("KSP_StartTwoStepTransfer") == 0)
        return;
    ksp().diag("==> KSP_StartTwoStepTransfer: posting BN_SEND %s", text_or_empty(target));
    post_hook(BN_SEND, target);
}

void KSP_CompleteTwoStepTransfer(void)
{
    ksp().info("==> KSP_CompleteTwoStepTransfer");
    post_hook(BN_TRANS, nullptr);
}

void KSP_SendIM(const char* address, const char* body)
{
    ksp().info("==> KSP_SendIM");
    parts().session_manager->SendInstantMessage(address, body);
}

Ksp_Ty_LineState KSP_GetLineState(ESL_UINT8 line)
{
    if (!valid_line(line))
        return KSP_LS_IDLE;
    KP::ISessionController* controller = parts().session_manager->GetSessionController();
    if (!controller)
        return KSP_LS_IDLE;
    KP::SessionControllerGuard guard(*controller);
    KP::ISession* session = controller->GetSession(line);
    if (!session)
        return KSP_LS_IDLE;
    const int state = session->GetLineState();
    if (state < KSP_LS_IDLE || state > KSP_LS_ERROR)
    {
        ksp().error("==> KSP_GetLineState[%d]: Unknown state %d", line, state);
        return KSP_LS_IDLE;
    }
    const Ksp_Ty_LineState result = static_cast<Ksp_Ty_LineState>(state);
    ksp().info("==> KSP_GetLineState[%d]: %s", line, __E2S_Ksp_Ty_LineState(result));
    return result;
}

void KSP_RejectCall(ESL_UINT8 line)
{
    if (!valid_line(line))
    {
        ksp().error("==> KSP_RejectCall[%d]: no such line", line);
        return;
    }
    KP::ISessionManager* manager = parts().session_manager;
    KP::ISessionController* controller = manager->GetSessionController();
    if (!controller)
    {
        ksp().info("==> KSP_RejectCall[%d]: session not found or not ringing", line);
        return;
    }
    KP::SessionControllerGuard guard(*controller);
    KP::ISession* session = controller->GetSession(line);
    if (!session || session->GetState() != KP::kSessionStateRinging)
    {
        ksp().info("==> KSP_RejectCall[%d]: session not found or not ringing", line);
        return;
    }
    if (Sdf_st_callObject* call = session->GetCallObject())
    {
        manager->SendResponse(call, "INVITE", 603);
        manager->ReportRejectedCall(call);
    }
    else
    {
        ksp().error("KSP_RejectCall[%d]: can't reject, call not found by id", line);
    }
    session->Reset();
    parts().hook_controller->ClearRinging(line);
    ksp().info("==> KSP_RejectCall[%d]: call rejected", line);
}

void KSP_RedirectCall(ESL_UINT8 line, const char* address)
{
    if (!valid_line(line))
    {
        ksp().error("==> KSP_RedirectCall[%d]: no such line", line);
        return;
    }
    KP::ISessionController* controller = parts().session_manager->GetSessionController();
    if (controller && controller->RedirectCall(line, text_or_empty(address)))
        ksp().info("==> KSP_RedirectCall[%d]: call redirected to %s", line, text_or_empty(address));
    else
        ksp().error("==> KSP_RedirectCall[%d]: failed to redirect ringing call to %s", line, text_or_empty(address));
}

void KSP_UseAEC(bool on)
{
    set_aec(on);
    ksp().info("==> KSP_UseAEC: AEC is %s", on_off(parts().audio_manager->IsAECEnabled()));
}

IPC_SoftPhone_UI::UI_To_SoftPhone* KSP_GetInterfaceStub(void)
{
    return &UI_To_SoftPhone_impl::Instance();
}

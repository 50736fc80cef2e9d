#include "UI_To_SoftPhone_impl.h"

#include "KSP_Exports.h"
#include "XRPC_Memory.h"

namespace
{
UI_To_SoftPhone_impl interface_object;
}

UI_To_SoftPhone_impl& UI_To_SoftPhone_impl::Instance()
{
    return interface_object;
}

Ksp_Ty_InitResult UI_To_SoftPhone_impl::InitToolkit(const IPC_SoftPhone_UI::InitInfo* info)
{
    // The callback travels as a 64-bit number.
    if (!info)
        return KSP_InitToolkit(nullptr, nullptr, nullptr, false);
    return KSP_InitToolkit(reinterpret_cast<KSP_AppCallback>(static_cast<intptr_t>(info->cbk)), info->cfgfile,
                           info->auth_pwd, info->use_AEC);
}

void UI_To_SoftPhone_impl::CloseToolkit()
{
    KSP_CloseToolkit();
}

void UI_To_SoftPhone_impl::GetContactString(char** result)
{
    if (result)
        *result = KSP_GetContactString();
}

void UI_To_SoftPhone_impl::FreeBuffer(char* buffer)
{
    if (buffer)
        XRPC_MemFree(buffer);
}

void UI_To_SoftPhone_impl::EnableIM()
{
    KSP_EnableIM();
}

void UI_To_SoftPhone_impl::DisableIM()
{
    KSP_DisableIM();
}

void UI_To_SoftPhone_impl::EnablePaging()
{
    KSP_EnablePaging();
}

void UI_To_SoftPhone_impl::DisablePaging()
{
    KSP_DisablePaging();
}

void UI_To_SoftPhone_impl::SelectHook(Ksp_Ty_HookType hook)
{
    KSP_SelectHook(hook);
}

void UI_To_SoftPhone_impl::MakeCall(const char* number)
{
    KSP_MakeCall(number);
}

void UI_To_SoftPhone_impl::SelectHold()
{
    KSP_SelectHold();
}

void UI_To_SoftPhone_impl::SelectMute()
{
    KSP_SelectMute();
}

void UI_To_SoftPhone_impl::SelectEncryption()
{
    KSP_SelectEncryption();
}

void UI_To_SoftPhone_impl::CreateConference()
{
    KSP_CreateConference();
}

void UI_To_SoftPhone_impl::SendDtmf(char digit)
{
    KSP_SendDtmf(digit);
}

void UI_To_SoftPhone_impl::SelectDND()
{
    KSP_SelectDND();
}

void UI_To_SoftPhone_impl::SelectCallForward(const IPC_SoftPhone_UI::CallForwardInfo* info)
{
    if (info)
        KSP_SelectCallForward(info->uri, info->type);
}

void UI_To_SoftPhone_impl::BlindTransfer(const char* target)
{
    KSP_BlindTransfer(target);
}

void UI_To_SoftPhone_impl::StartTwoStepTransfer(const char* target)
{
    KSP_StartTwoStepTransfer(target);
}

void UI_To_SoftPhone_impl::CompleteTwoStepTransfer()
{
    KSP_CompleteTwoStepTransfer();
}

void UI_To_SoftPhone_impl::SendIM(const IPC_SoftPhone_UI::IMInfo* info)
{
    KSP_SendIM(info ? info->uri : nullptr, info ? info->body : nullptr);
}

Ksp_Ty_LineState UI_To_SoftPhone_impl::GetLineState(ESL_UINT8 line)
{
    return KSP_GetLineState(line);
}

void UI_To_SoftPhone_impl::RejectCall(ESL_UINT8 line)
{
    KSP_RejectCall(line);
}

void UI_To_SoftPhone_impl::RedirectCall(const IPC_SoftPhone_UI::CallRedirectInfo* info)
{
    if (info)
        KSP_RedirectCall(info->line, info->uri);
}

void UI_To_SoftPhone_impl::UseAEC(bool on)
{
    KSP_UseAEC(on);
}

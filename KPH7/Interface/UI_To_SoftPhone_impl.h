#pragma once

// The interface object that KSP_GetInterfaceStub hands out: each operation
// is exactly its export (KSP_Exports.h). One static object for as long as
// the library is loaded.

#include "UI_To_SoftPhone.h"

class UI_To_SoftPhone_impl final : public IPC_SoftPhone_UI::UI_To_SoftPhone
{
public:
    static UI_To_SoftPhone_impl& Instance();

    void on_release() override {}

    Ksp_Ty_InitResult InitToolkit(const IPC_SoftPhone_UI::InitInfo* info) override;
    void CloseToolkit() override;
    void GetContactString(char** result) override;
    void FreeBuffer(char* buffer) override;
    void EnableIM() override;
    void DisableIM() override;
    void EnablePaging() override;
    void DisablePaging() override;
    void SelectHook(Ksp_Ty_HookType hook) override;
    void MakeCall(const char* number) override;
    void SelectHold() override;
    void SelectMute() override;
    void SelectEncryption() override;
    void CreateConference() override;
    void SendDtmf(char digit) override;
    void SelectDND() override;
    void SelectCallForward(const IPC_SoftPhone_UI::CallForwardInfo* info) override;
    void BlindTransfer(const char* target) override;
    void StartTwoStepTransfer(const char* target) override;
    void CompleteTwoStepTransfer() override;
    void SendIM(const IPC_SoftPhone_UI::IMInfo* info) override;
    Ksp_Ty_LineState GetLineState(ESL_UINT8 line) override;
    void RejectCall(ESL_UINT8 line) override;
    void RedirectCall(const IPC_SoftPhone_UI::CallRedirectInfo* info) override;
    void UseAEC(bool on) override;
};

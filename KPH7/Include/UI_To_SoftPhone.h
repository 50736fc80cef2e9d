#pragma once

// The softphone engine as the client program sees it. The client program
// loads the engine library at run time, resolves three exports by name
// (KSP_GetInterfaceStub, KSP_CloneKspParams, Ksp_cbParams_Free_Clone) and
// reaches everything else through the interface object that
// KSP_GetInterfaceStub returns; the object lives as long as the library is
// loaded and is never deleted by the caller.
//
// The engine reports through one application callback (InitInfo::cbk),
// called on engine threads, never on the caller's thread: on "UIMgr" for
// every callback but KSP_CB_INTERNALSTATECHANGE. The record is valid while
// the callback runs; to keep it, take it over with KSP_CloneKspParams and
// free the clone with Ksp_cbParams_Free_Clone, on any thread, at any time.
// Never call CloseToolkit from inside the callback.
//
// The order of the virtual operations is part of the contract: on_release
// and the destructor of XRPC_Interface, then the 25 operations below in
// this order. Append nothing in between.

#include <stdint.h>

#include "IPC_SoftPhone_UI.h"
#include "XRPC_Interface.h"

#define KSP_API extern "C" __attribute__((visibility("default")))

// The application callback; the engine ignores its result.
typedef int (*KSP_AppCallback)(Ksp_cbParams* params);

namespace IPC_SoftPhone_UI
{

class UI_To_SoftPhone : public XRPC_Interface
{
public:
    // 3: starts the engine and waits for the start-up verdict (at most
    // 90 s); KSP_INTERNAL_ERROR when it is started already. cbk: the
    // application callback's address, 0 to keep the one in force.
    virtual Ksp_Ty_InitResult InitToolkit(const InitInfo* info) = 0;
    // 4: stops the engine and waits for its threads.
    virtual void CloseToolkit() = 0;
    // 5: "<contact> <user agent>", or null; release with FreeBuffer.
    virtual void GetContactString(char** result) = 0;
    // 6
    virtual void FreeBuffer(char* buffer) = 0;
    // 7-10
    virtual void EnableIM() = 0;
    virtual void DisableIM() = 0;
    virtual void EnablePaging() = 0;
    virtual void DisablePaging() = 0;
    // 11-18: requests answered later through the callback.
    virtual void SelectHook(Ksp_Ty_HookType hook) = 0;
    virtual void MakeCall(const char* number) = 0;
    virtual void SelectHold() = 0;
    virtual void SelectMute() = 0;
    virtual void SelectEncryption() = 0;
    virtual void CreateConference() = 0;
    // One of "1234567890#*"; blocks about 100 ms.
    virtual void SendDtmf(char digit) = 0;
    virtual void SelectDND() = 0;
    // 19
    virtual void SelectCallForward(const CallForwardInfo* info) = 0;
    // 20-22: the first two block until the consult line is active (at most
    // 10 s; a give-up comes as KSP_CB_TRANSFERRESULT).
    virtual void BlindTransfer(const char* target) = 0;
    virtual void StartTwoStepTransfer(const char* target) = 0;
    virtual void CompleteTwoStepTransfer() = 0;
    // 23
    virtual void SendIM(const IMInfo* info) = 0;
    // 24-26: lines 1 to 4.
    virtual Ksp_Ty_LineState GetLineState(ESL_UINT8 line) = 0;
    virtual void RejectCall(ESL_UINT8 line) = 0;
    virtual void RedirectCall(const CallRedirectInfo* info) = 0;
    // 27
    virtual void UseAEC(bool on) = 0;
};

} // namespace IPC_SoftPhone_UI

// The three exports the client program resolves by name, as their types.
typedef IPC_SoftPhone_UI::UI_To_SoftPhone* (*KSP_GetInterfaceStub_Function)(void);
// Moves the record into a new block that the caller owns; the record the
// callback got owns nothing afterwards.
typedef Ksp_cbParams* (*KSP_CloneKspParams_Function)(Ksp_cbParams* params);
typedef void (*Ksp_cbParams_Free_Clone_Function)(Ksp_cbParams* params);

#pragma once

// The engine's exported functions. The client program calls them through
// the interface object (UI_To_SoftPhone.h), whose operations forward one
// to one; each logs its entry with a line that begins "==> " and its name.
// Most post a button or hook event to the SIP session manager and return
// at once; KSP_InitToolkit, the two transfer starts and KSP_SendDtmf block
// their caller for a while (below). Any thread of the client program;
// KSP_InitToolkit and KSP_CloseToolkit from one thread at a time.

#include "KSP_Callbacks.h"
#include "UI_To_SoftPhone.h"

// Starts the engine and waits for the start-up verdict, at most
// kInitVerdictLimit ms (then KSP_IR_REGISTRATION_FAILURE); KSP_IR_NONE when
// the engine was told to quit first; KSP_INTERNAL_ERROR at once when it is
// started already. A null callback keeps the one in force.
KSP_API Ksp_Ty_InitResult KSP_InitToolkit(KSP_AppCallback callback, const char* configuration_file,
                                          const char* password, bool use_aec);
// Stops the engine; nothing when it is not started, and nothing but an
// error line when called from inside the application callback.
KSP_API void KSP_CloseToolkit(void);
// "<contact> <user agent>" in an XRPC block, or null.
KSP_API char* KSP_GetContactString(void);
KSP_API void KSP_EnableIM(void);
KSP_API void KSP_DisableIM(void);
KSP_API void KSP_EnablePaging(void);
KSP_API void KSP_DisablePaging(void);
KSP_API void KSP_SelectHook(Ksp_Ty_HookType hook);
KSP_API void KSP_MakeCall(const char* number);
KSP_API void KSP_SelectHold(void);
KSP_API void KSP_SelectMute(void);
KSP_API void KSP_SelectEncryption(void);
KSP_API void KSP_CreateConference(void);
// One of "1234567890#*": 90 ms of the tone and the key; then 100 ms pause.
KSP_API void KSP_SendDtmf(char digit);
KSP_API void KSP_SelectDND(void);
KSP_API void KSP_SelectCallForward(const char* address, Ksp_Ty_ForwardType type);
// Both wait up to kTransferWaitLimit ms for the consult line that the
// session controller activates; they give up at once when no line is idle.
// A give-up is logged and reported as KSP_CB_TRANSFERRESULT
// (KSP_SCR_TRANSFER_FAILURE).
KSP_API void KSP_BlindTransfer(const char* target);
KSP_API void KSP_StartTwoStepTransfer(const char* target);
KSP_API void KSP_CompleteTwoStepTransfer(void);
KSP_API void KSP_SendIM(const char* address, const char* body);
KSP_API Ksp_Ty_LineState KSP_GetLineState(ESL_UINT8 line);
KSP_API void KSP_RejectCall(ESL_UINT8 line);
KSP_API void KSP_RedirectCall(ESL_UINT8 line, const char* address);
KSP_API void KSP_UseAEC(bool on);
KSP_API IPC_SoftPhone_UI::UI_To_SoftPhone* KSP_GetInterfaceStub(void);

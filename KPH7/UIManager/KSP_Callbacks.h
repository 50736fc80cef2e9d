#pragma once

// The application callback and its raisers: one raiser per callback type,
// each logging its "<== " line through Ksp_object, filling a record on its
// own stack (texts copied), calling the application callback and then
// releasing what the record still owns. A callback that keeps the record
// takes it over with KSP_CloneKspParams, which leaves the raiser's record
// owning nothing. The callback runs on the raiser's thread with no engine
// lock held.

#include "ESL_Config.h"
#include "IPC_SoftPhone_UI.h"
#include "UI_To_SoftPhone.h"

// The callback in force from the library's load until an initialisation
// names another: logs the type at diag level.
int DefaultAppCallback(Ksp_cbParams* params);

// The callback in force; never null. Set by KSP_InitToolkit only (null
// keeps the one in force).
KSP_AppCallback GetAppCallback();
void SetAppCallback(KSP_AppCallback callback);
// Whether the calling thread is inside the application callback.
bool IsInsideAppCallback();

// "Line" is 1 to 4, or 255 when the event concerns no line.
void KSP_CB_RegistrationResult(Ksp_Ty_RegistrationResult result);
// forward_condition: as the configuration stores it (FWD_CONDITION).
void KSP_CB_IntState(bool dnd, bool mute, int forward_condition, const char* forward_address);
void KSP_CB_PagingStarted();
void KSP_CB_PagingStopped();
void KSP_CB_LineActivated(ESL_UINT8 line);
void KSP_CB_Trying(ESL_UINT8 line);
void KSP_CB_Ringing(ESL_UINT8 line);
void KSP_CB_MakeCallResult(ESL_UINT8 line, Ksp_Ty_SipCallResult result);
void KSP_CB_HoldResult(ESL_UINT8 line, Ksp_Ty_SipCallResult result);
// key: may be null; never logged.
void KSP_CB_EncryptionResult(ESL_UINT8 line, Ksp_Ty_SipCallResult result, const char* key);
void KSP_CB_Disconnect(ESL_UINT8 line);
void KSP_CB_FarEndDisconnect(ESL_UINT8 line);
void KSP_CB_DtmfReceived(ESL_UINT8 line, char digit);
void KSP_CB_TransferResult(Ksp_Ty_SipCallResult result);
void KSP_CB_IMResult(Ksp_Ty_SipCallResult result);
void KSP_CB_NewIMArrived(const char* body, const Ksp_St_NameAddr& from);
void KSP_CB_FarEndEncryptionOff(ESL_UINT8 line);
void KSP_CB_NewCallArrived(ESL_UINT8 line, const Ksp_St_NameAddr& caller, const Ksp_St_NameAddr& callee);
void KSP_CB_MissedCall(const Ksp_St_NameAddr& caller);
void KSP_CB_LineInConference(ESL_UINT8 line, bool in_conference);
void KSP_CB_AudioFail();

// Exported: moves the record into a new XRPC block that the caller owns and
// frees with Ksp_cbParams_Free_Clone; the record given owns nothing
// afterwards (all zeros). Null for a null record or when memory runs out.
KSP_API Ksp_cbParams* KSP_CloneKspParams(Ksp_cbParams* params);

// The forward type of a stored forward condition: 1 unconditional, 2 on no
// answer, 3 on busy, anything else off.
Ksp_Ty_ForwardType ForwardTypeFromCondition(int condition);

#pragma once

// The link's own C exports: start and stop of what it needs, creation and
// destruction of the connection to the client library, and the requests
// sent over it (the provider itself sends only the bound-phone ones). They
// carry the client library's export names but wrap ClientGate members on
// this provider's link. Each request returns whether the link is alive
// afterwards, and stores its answer in its output argument (when given)
// only when the call was answered; a record stored there is the caller's
// to free with its _Free routine. A database id travels as its low word
// (boxID) and high word (dbID); the empty id is low 0, high 0xFFFFFFFF.

#include "qvplatform/win_types.h"

#include "IPC_CallControl.h"
#include "IPC_ClientLists.h"
#include "IPC_ClientTypes.h"
#include "IPC_DBTypes.h"
#include "IPC_OutboundPassword.h"
#include "IPC_SystemSettings.h"
#include "IPC_SystemTypes.h"
#include "IPC_UserData.h"
#include "IPC_UserProfiles.h"
#include "IPC_VMClient.h"

#define QVTSP_API __attribute__((visibility("default")))

extern "C" {
QVTSP_API void UDLL_Init();
QVTSP_API void UDLL_Fini();
// address is not used; *compatible receives true.
QVTSP_API bool CLC_Create(const char* address, bool* compatible);
QVTSP_API void CLC_Destroy();
QVTSP_API bool CLC_Test();
QVTSP_API bool CLC_BoundDial(DWORD operatorLow, DWORD operatorHigh, const char* device, const char* address,
                             const QVUID* callHandle);
QVTSP_API bool CLC_BoundCommand(const TID* leg, TCC_MsgType messageType);
QVTSP_API bool CLC_BoundDisconnect(const TID* leg, TCC_Cause cause);
QVTSP_API bool CLC_BoundTransfer(const TID* leg, const char* address);
QVTSP_API bool CLC_BoundMerge(const TID* leg, const TID* secondLeg);

QVTSP_API bool CLC_SubscribeToUserNotification(bool* ok);
QVTSP_API bool CLC_SwitchToMode(t_switch_to_mode* mode, bool* ok);
QVTSP_API bool CLC_Dial(const char* address, ESL_UINT32* result);
QVTSP_API bool CLC_UserAddressResolution(const char* name, DB_ID* id);
QVTSP_API bool CLC_Connect(ESL_UINT32 value);
QVTSP_API bool CLC_Disconnect(ESL_UINT32 value);
QVTSP_API bool CLC_Message(ESL_INT32 line, const char* text);
QVTSP_API bool CLC_GetContactList(t_user_contact_list* list);
QVTSP_API bool CLC_GetUserProfiles(t_user_profiles* profiles);
QVTSP_API bool CLC_GetLoggedInServices(t_logged_in_services* services);
QVTSP_API bool CLC_SubmitVMUpdate(Vmclient_user_update* update, UpdateMBoxResultType* resultType);
QVTSP_API bool CLC_InitVMInfoTransmission(DWORD idLow, DWORD idHigh);
QVTSP_API bool CLC_GetCallHandlingRule(DWORD idLow, DWORD idHigh, CallHandlingRule* rule);
QVTSP_API bool CLC_GetUserCallHandlingRuleList(CallHandlingRuleList* list);
QVTSP_API bool CLC_AddCallHandlingRule(CallHandlingRuleInfo* info, DB_Add_Result* result);
QVTSP_API bool CLC_SetCallHandlingRule(CallHandlingRule* rule, ESL_INT32* result);
QVTSP_API bool CLC_DeleteCallHandlingRule(UserAndCallHandlingRule* rule, ESL_INT32* result);
QVTSP_API bool CLC_ChangePassword(const char* oldPassword, const char* newPassword, PwdChangeResp* response);
QVTSP_API bool CLC_ChangeUserPresence(Client_Presence presence);
QVTSP_API bool CLC_ChangeAgentPresence(Client_Presence presence, DWORD serviceLow, DWORD serviceHigh);
QVTSP_API bool CLC_GetOthersPresence();
QVTSP_API bool CLC_WantParkingListNotification(bool want, bool* ok);
QVTSP_API bool CLC_AddBuddy(DWORD idLow, DWORD idHigh, DBError* error);
QVTSP_API bool CLC_DeleteBuddy(DWORD idLow, DWORD idHigh, DBError* error);
QVTSP_API bool CLC_GetBuddyList(BuddyList* list);
QVTSP_API bool CLC_GetAvailableLocations(TLocationListRequest* request, TURMLocationList* list);
QVTSP_API bool CLC_SetUserLocation(DWORD idLow, DWORD idHigh, TURM_LocationReason* reason);
QVTSP_API bool CLC_AddObserver(DWORD idLow, DWORD idHigh, DBError* error);
QVTSP_API bool CLC_DeleteObserver(DWORD idLow, DWORD idHigh, DBError* error);
QVTSP_API bool CLC_GetObserverList(BuddyList* list);
QVTSP_API bool CLC_GetUserPreferences(UserPreferences* preferences);
QVTSP_API bool CLC_SetUserPreferences(UserPreferences* preferences, bool* ok);
}

// The link's state, for the provider's own checks.
bool GetQVOR();
bool IsConnectionAlive();
void ConnectionDie();

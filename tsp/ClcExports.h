#pragma once

// The link's own C exports: start and stop of what it needs, creation and
// destruction of the connection to the client library, and the bound-phone
// requests the provider sends over it. They carry the client library's
// export names but wrap ClientGate members on this provider's link. Each
// request returns whether the link is alive afterwards.

#include "qvplatform/win_types.h"

#include "IPC_CallControl.h"
#include "IPC_SystemTypes.h"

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
}

// The link's state, for the provider's own checks.
bool GetQVOR();
bool IsConnectionAlive();
void ConnectionDie();

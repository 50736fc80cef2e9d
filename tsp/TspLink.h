#pragma once

// What the line and its calls need of the provider's link to the running
// client: connecting, the bound-phone commands and the post to the
// receiver thread. The link itself (the ClientGate proxy over TCP, the
// back connection, the receiver thread) implements it; tests use a
// recording fake.
//
// Called with the line lock and a call's lock held; an implementation takes
// its own link lock after them. The commands report failure only as false.

#include "qvplatform/win_messages.h"
#include "qvplatform/win_types.h"

#include "IPC_CallControl.h"
#include "IPC_SystemTypes.h"

// The receiver thread's messages, posted with wParam kTspPostMarker.
#define KM_XRPC_CLNT_UI_NOTIFICATION 0x83EAu   // lParam: a CLNT_UI_Notification copy
#define KM_XRPC_CLNT_CMD_RESPONSE 0x83ECu      // lParam: a CLNT_CmdResponse copy
#define HWMSG_CLOSECALL 0x8457u                // lParam: the call to close
// Messages the line handles at all; others on the receiver thread are ignored.
#define TSP_CLIENT_MESSAGE_FIRST 0x83E9u
#define TSP_CLIENT_MESSAGE_LAST 0x84B1u
constexpr WPARAM kTspPostMarker = 7654321;

class ITspLink
{
public:
    virtual ~ITspLink() = default;

    // Brings the link up (counted: a second Connect while up returns true).
    virtual bool Connect() = 0;
    virtual void Disconnect() = 0;

    // ClientGate BoundDial: DialType 1, no forced session control.
    virtual bool BoundDial(DWORD operatorLow, DWORD operatorHigh, const char* device, const char* address,
                           const QVUID& callHandle) = 0;
    // A TCC_Command3rd for the leg without a body (connect, hold, retrieve).
    virtual bool BoundCommand(const TID& leg, TCC_MsgType messageType) = 0;
    // CC_CUI_DISC_REQ with the cause.
    virtual bool BoundDisconnect(const TID& leg, TCC_Cause cause) = 0;
    // CC_CUI_TRANSFER_REQ, TT_TRANSFER_BLIND to the digits (empty when none).
    virtual bool BoundTransfer(const TID& leg, const char* address) = 0;

    // Posts the thread message to the receiver thread with wParam
    // kTspPostMarker; false when the post failed (logged).
    virtual bool PostToReceiver(UINT message, LPARAM lParam) = 0;
};

#pragma once

// The receiver window's handler: logs each DLLMSG_ message on channel
// "message_receiver" and hands its record to the client state, or directly
// to the model concerned (system groups, user profiles, ACD groups, instant
// messages, the connection). The record stays the receiver's, which frees
// it after the handler returned or raised.
//
// While the client state logs out (and pumps messages), every message is
// dropped: the models it would reach are closing.
//
// User-interface thread only.

#include "MessageReciever.h"

#include <QString>

class TReceiverRouting final : public IDLLMessageHandler
{
public:
    void HandleDLLMessage(const TMessage& message) override;
};

// The log line of a CLNT_UI_Notification (its first line; set-up requests
// add more).
namespace IPC_Client2UI
{
struct CLNT_UI_Notification;
}
QString UINotificationLogText(const IPC_Client2UI::CLNT_UI_Notification& notification);

// Installs the routing as the receiver's handler (start-up).
void InstallReceiverRouting();

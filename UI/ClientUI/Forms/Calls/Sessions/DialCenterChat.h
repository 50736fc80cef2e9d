#pragma once

// What the chat sessions ask of the dial centre, which forwards it to the
// instant-message and chat engine: attach a session to the chat window of
// its GUID, show that window, hand it the text the PBX delivered, tell it
// the chat ended, and send the window's text to the PBX. Until the chat
// engine is installed with SetDialCenterChat the calls do nothing (and
// sending fails). User-interface thread only.

#include "QVTypes.h"
#include "Tools.h"

#include <QString>

#include <cstdint>
#include <functional>

class IDialCenterChat
{
public:
    // Called by the chat window with the text the user typed; false when
    // the text could not be sent.
    using TChatSender = std::function<bool(const QString& text)>;

    virtual void AttachChatSession(const TGUID& sessionGuid, TChatSender sender) = 0;
    virtual void ShowChatWindow(const TGUID& sessionGuid) = 0;
    // At most 400 characters, as the PBX delivers them.
    virtual void ChatTextArrived(const TGUID& sessionGuid, const QString& text) = 0;
    // The window closes when closeWindow; otherwise it stays for reading,
    // detached from the session.
    virtual void EndChatSession(const TGUID& sessionGuid, TDateTime startTime, bool closeWindow) = 0;
    // The text under the sender's display name on the chat line.
    virtual bool SendChatText(const QString& displayName, const QString& text, int32_t chatLine) = 0;

protected:
    ~IDialCenterChat() = default;
};

IDialCenterChat& DialCenterChat();
// Null restores the one that does nothing; returns the previous one.
IDialCenterChat* SetDialCenterChat(IDialCenterChat* chat);

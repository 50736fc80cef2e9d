#pragma once

// Popup commands that run a session command: "Answer" and "Reject" on the
// popups of ringing calls and chat invitations. The command keeps a copy of
// the session's address and looks the session up in the session list when
// it is clicked; a session that has gone in between is left alone and the
// popup closes. User-interface thread only.

#include "SessionAddress.h"
#include "SessionCmd.h"
#include "UserNotification.h"

class TSessionNotifyCommand : public TAbstractNotifyCommand
{
public:
    TSessionNotifyCommand(const QString& caption, TSessionCmd command, const ISessionAddr& address);

    // The list's ExecuteCommand on the session; true when none has the
    // address any more.
    bool Execute() override;

    TSessionCmd Command() const { return FCommand; }
    const ISessionAddr& Address() const { return *FAddress; }

private:
    TSessionCmd FCommand;
    TSessionAddrPtr FAddress;
};

class TSessionAnswerNotifyCommand final : public TSessionNotifyCommand
{
public:
    explicit TSessionAnswerNotifyCommand(const ISessionAddr& address);
};

class TSessionRejectNotifyCommand final : public TSessionNotifyCommand
{
public:
    explicit TSessionRejectNotifyCommand(const ISessionAddr& address);
};

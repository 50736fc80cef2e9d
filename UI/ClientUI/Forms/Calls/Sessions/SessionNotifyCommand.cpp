/*
 * Runs a session command from a popup button: Execute looks the session up by address and passes
 * it to the list, while the two subclasses supply caption and command.
 */
#include "SessionNotifyCommand.h"

#include "SessionBase.h"
#include "SessionEnvironment.h"

#include <QCoreApplication>

namespace
{
struct TSessionNotifyCommandTexts
{
    Q_DECLARE_TR_FUNCTIONS(Sessions)
};
} // namespace

// The address is cloned because the popup may outlive the session it came from.
TSessionNotifyCommand::TSessionNotifyCommand(const QString& caption, TSessionCmd command,
                                             const ISessionAddr& address)
    : TAbstractNotifyCommand(caption), FCommand(command), FAddress(CloneSessionAddr(address))
{
}

bool TSessionNotifyCommand::Execute()
{
    ISessionListSite* list = SessionEnvironment().SessionList();
    // Without a list there is nothing to act on, which counts as done.
    if (list == nullptr)
        return true;
    TSession* session = list->FindByAddress(*FAddress);
    if (session == nullptr)
        return true;
    return list->ExecuteCommand(*session, FCommand);
}

TSessionAnswerNotifyCommand::TSessionAnswerNotifyCommand(const ISessionAddr& address)
    : TSessionNotifyCommand(TSessionNotifyCommandTexts::tr("Answer"), Answer, address)
{
}

TSessionRejectNotifyCommand::TSessionRejectNotifyCommand(const ISessionAddr& address)
    : TSessionNotifyCommand(TSessionNotifyCommandTexts::tr("Reject"), Reject, address)
{
}

#include "CallRuleHost.h"

#include "ClientState.h"
#include "MessageDialogs.h"

void ICallRuleMessages::ShowWarning(const QString& text)
{
    ::ShowWarning(text);
}

namespace
{
// The program's own message dialogs.
class TProgramMessages final : public ICallRuleMessages
{
public:
    void ShowError(const QString& text) override { ::ShowError(text); }
    int AskWarningYesNo(const QString& text) override { return ::AskWarningYesNo(text); }
};

ICallRuleMessages* InstalledMessages = nullptr;
ICallRuleDialogs* InstalledDialogs = nullptr;
const TQVGroups* InstalledSystems = nullptr;
} // namespace

ICallRuleMessages* SetCallRuleMessages(ICallRuleMessages* messages)
{
    ICallRuleMessages* previous = InstalledMessages;
    InstalledMessages = messages;
    return previous;
}

ICallRuleDialogs* SetCallRuleDialogs(ICallRuleDialogs* dialogs)
{
    ICallRuleDialogs* previous = InstalledDialogs;
    InstalledDialogs = dialogs;
    return previous;
}

const TQVGroups* SetCallRuleSystems(const TQVGroups* systems)
{
    const TQVGroups* previous = InstalledSystems;
    InstalledSystems = systems;
    return previous;
}

ICallRuleMessages& CallRuleMessages()
{
    static TProgramMessages program;
    return InstalledMessages != nullptr ? *InstalledMessages : program;
}

ICallRuleDialogs* CallRuleDialogs()
{
    return InstalledDialogs;
}

const TQVGroups& CallRuleSystems()
{
    if (InstalledSystems != nullptr)
        return *InstalledSystems;
    return TClientState::Instance().QVGroups();
}

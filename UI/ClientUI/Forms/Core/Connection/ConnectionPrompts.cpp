#include "ConnectionPrompts.h"

#include "MessageDialogs.h"

namespace ConnectionPrompt
{
namespace
{
// The program's message dialog, so that companion mode answers at once.
int DefaultDialog(const QString& text, int kind, int buttons)
{
    return ShowMessageDialog(text, static_cast<TMsgDlgType>(kind), static_cast<TMsgDlgButtons>(buttons));
}

TMessageDialog Installed = nullptr;
} // namespace

TMessageDialog SetMessageDialog(TMessageDialog dialog)
{
    TMessageDialog previous = Installed;
    Installed = dialog;
    return previous;
}

int Show(const QString& text, int kind, int buttons)
{
    return (Installed ? Installed : DefaultDialog)(text, kind, buttons);
}
} // namespace ConnectionPrompt

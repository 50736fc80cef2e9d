#include "KPDebugConsole.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "KPShellCommands.h"
#include "Shell.h"
#include "TTerminal.h"

namespace KP
{
namespace
{

class ActiveTerminalPrinter final : public IDebugTerminal
{
public:
    void Print(const char* text) override
    {
        if (TTerminal* terminal = TTerminal::FindActive())
            terminal->PutString(text);
    }
};

bool console_reading_asked()
{
    const char* value = getenv("KPH7_CONSOLE");
    return value && strcmp(value, "1") == 0;
}

} // namespace

void KPDebugConsole::Start()
{
    if (terminal_)
        return;
    terminal_ = new TTerminal(console_reading_asked() ? stdin : nullptr, stdout);
    TTerminal::GetActive()->GetShell().AddCommandList(KPShellCommandTable());
}

void KPDebugConsole::Stop()
{
    delete terminal_;
    terminal_ = nullptr;
}

IDebugTerminal& ActiveDebugTerminal()
{
    static ActiveTerminalPrinter* printer = new ActiveTerminalPrinter;
    return *printer;
}

} // namespace KP

#pragma once

// The engine's debug console: the terminal on standard input and output
// with the engine's command table, made at the engine's start and deleted
// at its stop. The console reads keys only when the environment variable
// KPH7_CONSOLE is 1: the engine runs inside the client program, whose
// standard input may be the user's terminal, where raw mode would swallow
// Ctrl+C and let keystrokes reach the phone. Otherwise the terminal is
// there for the dumps and nothing is read.

#include "KPEngineParts.h"
#include "KPSessionParts.h"

class TTerminal;

namespace KP
{

class KPDebugConsole final : public IDebugConsole
{
public:
    void Start() override;
    void Stop() override;

private:
    TTerminal* terminal_ = nullptr;   // owned; the engine's start and stop thread only
};

// The active terminal as the sessions' dump target (nothing is printed
// while there is none).
IDebugTerminal& ActiveDebugTerminal();

} // namespace KP

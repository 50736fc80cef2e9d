#pragma once

// The engine's own parts, as the shared library runs them: the SIP session
// manager with its session controller and sessions, the hook and line
// controller, the audio parts and the debug console. The module installs them as the
// engine's defaults (SetDefaultEngineParts) when it is loaded; the
// engine's unit tests never load the module and keep the stand-ins or
// install fakes of their own.
//
// The session manager part also puts the sessions' parts in place
// (SessionPartsInstaller) while the session manager runs; the session
// manager lays its own operations and profiles over them.

#include "KPEngineParts.h"
#include "KPSessionParts.h"

namespace KP
{

// The parts the hook and line controller and the four sessions use in the
// product: the engine's user-interface manager, RTP manager, audio
// routing and driver, the running session controller as the line table
// and the global timer. Install runs on the main phone thread before the
// session manager starts; Remove after it stopped.
class SessionPartsInstaller final
{
public:
    void Install();
    void Remove();
};

// Made on first use, never destroyed (engine threads may still ask).
const EngineParts& EngineOwnParts();

} // namespace KP

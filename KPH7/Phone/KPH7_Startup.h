#pragma once

// The engine's start and stop, in the order the rest of the engine relies
// on: the configuration is read before anything uses it, the
// user-interface manager exists before the first event is posted, the main
// phone thread starts last and is stopped first. KSP_InitToolkit runs
// PreInitEngine and StartPhone, KSP_CloseToolkit StopPhone and
// ShutdownEngine, all on the client program's calling thread, never on an
// engine thread.

#include "ESL_String.h"
#include "KP_Monitor.h"
#include "qvplatform/win_types.h"

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1

// The library's entry point: remembers the module handle at attach and
// does nothing else, at load or unload.
BOOL KPH7_DllMain(HMODULE module, DWORD reason, LPVOID reserved);
HMODULE GetModuleInstance();

// Starts WinSock 2.2 and the object manager (counted); false when WinSock
// did not start, and then the object manager is not started either.
bool PreInitEngine();
// Always 0.
int StartPhone(const char* configuration_file, const char* password);
// Always 0.
int StopPhone();
void ShutdownEngine();
// Asks the main phone thread to end.
void RequestQuit();
// Logs and requests quit; the client program brings the engine back up.
void RebootPhone();

// The configuration file StartPhone reads: the name whole, or
// "kph7_flash.cfg" when null or empty; a relative name is taken from the
// folder of the process's executable, so the client program's working
// directory stays its own.
ESL_String ResolveConfigFileName(const char* name);

// The lock under which quit requests are made.
class QuitMonitor final : public KP::Monitor
{
public:
    static QuitMonitor& Instance();
};

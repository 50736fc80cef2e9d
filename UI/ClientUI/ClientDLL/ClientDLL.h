#pragma once

// The client library's entry point, called when the library is loaded into
// or unloaded from a process. It only reports what happened; starting and
// stopping the library's services is UDLL_Init's and UDLL_Fini's work.
//
// The shared library calls it with process attach after all of its static
// objects are constructed and with process detach before any of them is
// destroyed (QVUILibU_Module.cpp). There are no thread notifications on
// this platform, so the two thread reasons never arrive from the loader.

#include "qvplatform/win_types.h"

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

// Prints one debugger line per known reason; TRUE for every reason.
BOOL DllMain(HMODULE module, DWORD reason, LPVOID reserved);

#pragma once

// The whole client program as its main routine runs it: the log-on step,
// the main-window step, the modules in their fixed order (the receiver
// windows routed to the client state from the start), the application
// notifications logged through the client library, then the main routine
// and finalisation. main() only adds the Qt application object, so tests
// can run the real program in their own process.

#include "ProgramStartup.h"

#include <QString>

// Needs the QApplication; its arguments are the program's command line.
// dictionaryFolder: where QVUser_<language>.qm lie (empty: the program's
// folder). The exit code.
int RunQVUser(const QString& dictionaryFolder = QString());

// A subsystem linked into the program fills its module slot before the
// program runs (main(), or a test that runs the program): RunQVUser
// applies the hooks to its modules after the built-in ones. The hooks of a
// slot replace those given before.
void SetProgramModuleHooks(TProgramModule module, TModuleHooks hooks);

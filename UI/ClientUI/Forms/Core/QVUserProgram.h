#pragma once

// The whole client program as its main routine runs it: the log-on step,
// the main-window step, the modules in their fixed order (the receiver
// windows routed to the client state from the start), the application
// notifications logged through the client library, then the main routine
// and finalisation. main() only adds the Qt application object, so tests
// can run the real program in their own process.

#include <QString>

// Needs the QApplication; its arguments are the program's command line.
// dictionaryFolder: where QVUser_<language>.qm lie (empty: the program's
// folder). The exit code.
int RunQVUser(const QString& dictionaryFolder = QString());

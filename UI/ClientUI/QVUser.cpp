// The client program's main routine. Qt's application object comes first
// (every window and dialog needs it); then the modules initialise in their
// fixed order, the main routine runs, and the modules finalise in reverse.

#include "LogonStep.h"
#include "ProgramStartup.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    TCancelledLogonStep logon;
    TProgramModules modules(logon);
    TMainRoutineParts parts;
    parts.Logon = &logon;
    return RunQVUserProgram(modules, parts);
}

// The client program's main routine. The password of the command line is
// taken out of the argument area before anything reads it; then Qt's
// application object (every window and dialog needs it); then the program
// runs with the calls and voicemail subsystems installed, and the call
// rules window as the preferences dialog's "Call Handling" page.

#include "CallsServices.h"
#include "CommandLinePassword.h"
#include "PreferencesCallRulesPage.h"
#include "QVUserProgram.h"
#include "VM_Services.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    TakeCommandLinePassword(argc, argv);
    QApplication application(argc, argv);
    InstallCallsModule();
    InstallVoicemailModule();
    SetPreferencesCallRulesPageMaker(NewPreferencesCallRulesPage);
    return RunQVUser();
}

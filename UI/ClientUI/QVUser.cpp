// The client program's main routine. Qt's application object comes first
// (every window and dialog needs it); then the modules initialise in their
// fixed order, the main routine runs, and the modules finalise in reverse.

#include "AppNotifications.h"
#include "LoginProcedure.h"
#include "MessageReciever.h"
#include "ProgramStartup.h"
#include "QVUserGlobals.h"
#include "QtWindowHost.h"
#include "ReceiverRouting.h"
#include "UserMain.h"

#include <QApplication>

namespace
{
// The application notifications log through the client library's debug
// manager, like every other line of the program.
class TLibraryNotificationOutput final : public IUINotificationOutput
{
public:
    void DebugPrint(const QString& channel, int level, const QString& text) override
    {
        ::DebugPrint(channel, level, text);
    }
    void SendToTopLevelWindows(uint32_t id, WPARAM wparam, LPARAM lparam) override
    {
        BroadcastToTopLevelWindows(TMessage{id, wparam, lparam}, true);
    }
};
} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    // Another instance that finds this one asks it to come forward.
    InstallQtBringForwardHandler();
    TLoginProcedureStep logon;
    TUserMainFormStep mainWindow;
    TProgramModules modules(logon);
    // The receiver's messages go to the client state from the start: some
    // of them (connection, system groups) count before the log-on ends.
    modules.SetHooks(TProgramModule::ReceiverWindows, {[]() {
                                                           CreateReceiverWindows();
                                                           InstallReceiverRouting();
                                                       },
                                                       []() { FreeReceiverWindows(); }});
    TMainRoutineParts parts;
    parts.Logon = &logon;
    parts.MainWindow = &mainWindow;
    TLibraryNotificationOutput notificationOutput;
    IUINotificationOutput* previousOutput = SetUINotificationOutput(&notificationOutput);
    const int exitCode = RunQVUserProgram(modules, parts);
    SetUINotificationOutput(previousOutput);
    return exitCode;
}

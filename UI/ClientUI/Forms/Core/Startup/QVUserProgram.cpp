#include "QVUserProgram.h"

#include "ActivitySource.h"
#include "AddressBookServices.h"
#include "AppNotifications.h"
#include "ClientState.h"
#include "IdlewatchMonitor.h"
#include "LoginProcedure.h"
#include "MessageReciever.h"
#include "PreferencesServices.h"
#include "ProgramStartup.h"
#include "QVUserGlobals.h"
#include "QtWindowHost.h"
#include "ReceiverRouting.h"
#include "Singleton.h"
#include "TerminationSignalWatcher.h"
#include "UserMain.h"

#include <QGuiApplication>

#include <map>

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

std::map<TProgramModule, TModuleHooks>& SubsystemHooks()
{
    static std::map<TProgramModule, TModuleHooks> hooks;
    return hooks;
}
} // namespace

void SetProgramModuleHooks(TProgramModule module, TModuleHooks hooks)
{
    SubsystemHooks()[module] = std::move(hooks);
}

int RunQVUser(const QString& dictionaryFolder)
{
    // Another instance that finds this one asks it to come forward.
    InstallQtBringForwardHandler();
    // Ctrl+C, SIGTERM and SIGHUP close the program as its Exit does.
    TTerminationSignalWatcher signalWatcher(&CloseProgramOnTerminationSignal);
    TLoginProcedureStep logon;
    TUserMainFormStep mainWindow;
    TProgramModules modules(logon);
    // Keys anywhere on the display come from the keyboard activity monitor
    // library; without it the neutral monitor stays (no key is ever seen).
    QString keyboardWarning;
    std::unique_ptr<TIdlewatchMonitor> keyboard = TIdlewatchMonitor::Load(keyboardWarning);
    // The receiver's messages go to the client state from the start: some
    // of them (connection, system groups) count before the log-on ends.
    modules.SetHooks(TProgramModule::ReceiverWindows, {[&keyboardWarning]() {
                                                           // The client library's log is open from its
                                                           // module on, which comes before this one.
                                                           if (!keyboardWarning.isEmpty())
                                                               DebugPrint(QStringLiteral("presence_monitor"), 1,
                                                                          keyboardWarning);
                                                           CreateReceiverWindows();
                                                           InstallReceiverRouting();
                                                       },
                                                       []() { FreeReceiverWindows(); }});
    // The process ends after the modules: the address book's tree is left
    // to it rather than freed entry by entry.
    modules.SetHooks(TProgramModule::AddressBookRoot,
                     {[]() { InitAddressBookModule(); }, []() { FinalizeAddressBookModule(true); }});
    // So are the client state's directory records, with the singletons.
    modules.SetHooks(TProgramModule::SingletonRegistry, {[]() { SingletonRegistryInitialize(); }, []() {
                                                            TClientState::SetProcessEnding();
                                                            SingletonRegistryFinalize();
                                                        }});
    for (const auto& [module, hooks] : SubsystemHooks())
        modules.SetHooks(module, hooks);
    TMainRoutineParts parts;
    parts.Logon = &logon;
    parts.MainWindow = &mainWindow;
    parts.DictionaryFolder = dictionaryFolder;
    // The event sounds and their player.
    TPreferencesServices preferences;
    IPreferencesServices* previousPreferences = SetPreferencesServices(&preferences);
    TLibraryNotificationOutput notificationOutput;
    IUINotificationOutput* previousOutput = SetUINotificationOutput(&notificationOutput);
    // On an X display the pointer and the screen saver are read from the
    // server; elsewhere (Wayland, offscreen) input to the program's own
    // windows stands in for the pointer.
    std::unique_ptr<IActivitySource> x11Activity;
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        x11Activity = CreateX11ActivitySource();
    IActivitySource* previousActivity = SetActivitySource(x11Activity.get());
    IKeyboardActivityMonitor* previousKeyboard = keyboard ? SetKeyboardActivityMonitor(keyboard.get()) : nullptr;
    const int exitCode = RunQVUserProgram(modules, parts);
    if (keyboard)
        SetKeyboardActivityMonitor(previousKeyboard);
    SetActivitySource(previousActivity);
    SetUINotificationOutput(previousOutput);
    SetPreferencesServices(previousPreferences);
    return exitCode;
}

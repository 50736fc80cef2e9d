#pragma once

// How the program comes up and goes down: the modules initialise in one
// fixed order and finalise in the reverse order, and between the two the
// main routine creates the dictionary holder, registers the receiver
// window, runs the log-on and, only when that succeeds, creates the main
// window and runs the event loop.
//
// Qt needs its application object before any window or dialog, so main()
// creates the QApplication first; everything else keeps its order.
// Module slots that no part of the program fills yet do nothing; later
// parts fill theirs with SetHooks before Initialize. User-interface
// thread.

#include "Tools.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class ILogonStep;
class UI_To_UILib;
class TResourceProvider;

// The modules whose initialisation or finalisation does something, in
// initialisation order.
enum class TProgramModule : int
{
    ThemeServices,
    ExceptionLogger,
    ClientLibrary, // UDLL_Init / UDLL_Fini, and the library message boxes
    ExceptionBridge, // UDLL_SetExceptionCallback / UDLL_DelExceptionCallback
    Translator,
    ObjectPool,
    AddressBookVocabulary,
    SingletonRegistry, // created / every singleton destroyed, newest first
    PicturesAndComponentServices,
    AddressBookPropertyClasses,
    OthersPresenceAndAlerts,
    AddressBookRoot,
    PhoneStubs,
    OleDropTarget,
    SoundCentre,
    VoicemailRegistry,
    DragSource,
    PopupMutex,
    ParkingMutex,
    CallRuleClasses,
    CompanionFormWrappers,
    LogonModule, // ILogonStep::InitializeModule / FinalizeModule
    ReceiverWindows, // identification and receiver windows
    GraphicResourcesAndDateTimeTexts,
    InterfaceExchange, // UDLL_GetInterfaceStub, UDLL_SetInterfaceStub(provider) / (null)
    HintWindow,
    Count
};

const char* ProgramModuleName(TProgramModule module);

struct TModuleHooks
{
    std::function<void()> Initialize;
    std::function<void()> Finalize;
};

class TProgramModules final
{
public:
    // The log-on step must outlive the object.
    explicit TProgramModules(ILogonStep& logon);
    ~TProgramModules();

    TProgramModules(const TProgramModules&) = delete;
    TProgramModules& operator=(const TProgramModules&) = delete;

    // Replaces a slot's hooks (the built-in ones included).
    void SetHooks(TProgramModule module, TModuleHooks hooks);
    // Told "init <name>" before a module initialises and "fini <name>"
    // before it finalises.
    void SetTrace(std::function<void(const QString& line)> trace) { FTrace = std::move(trace); }

    // In order. When a module raises, the ones before it are finalised and
    // the exception passes on.
    void Initialize();
    // The initialised modules in reverse order; a module that raises is
    // reported and the others still run.
    void Finalize();

private:
    void FinalizeFrom(int last);

    std::array<TModuleHooks, static_cast<size_t>(TProgramModule::Count)> FHooks;
    int FInitialized = 0; // modules [0, FInitialized) are up
    std::function<void(const QString&)> FTrace;
    std::unique_ptr<TResourceProvider> FResourceProvider;
};

// The client interface object taken from the library at start-up (null
// before and after).
UI_To_UILib* ClientInterfaceStub();

// Builds the main window (and the help module) after a successful log-on.
class IMainWindowStep
{
public:
    virtual ~IMainWindowStep() = default;
    virtual void CreateMainWindowAndHelp() = 0;
};

struct TMainRoutineParts
{
    ILogonStep* Logon = nullptr;           // required
    IMainWindowStep* MainWindow = nullptr; // none: a successful log-on ends the program too
    QString DictionaryFolder;              // empty: the program's folder
};

// Module initialisation, the main routine and finalisation; the exit code.
// Needs the QApplication.
int RunQVUserProgram(TProgramModules& modules, const TMainRoutineParts& parts);

// The date and time of a 32-bit time_t through the library's calendar; 0
// when the library or the date or time rejects it.
TDateTime TimeTToDateTime(int32_t seconds);

/*
 * Starts the program's modules in enum order, runs the main routine and takes the modules down
 * again in reverse. The TProgramModules constructor fills a table of start and end hooks;
 * Initialize walks it upwards, FinalizeFrom walks it downwards, and FInitialized marks how far it
 * is up. RunQVUserProgram wraps both around the log-on and the event loop and turns standard
 * exceptions into exit code 1. Message boxes asked for by the libraries become Qt dialogs on the
 * application's thread.
 */
#include "ProgramStartup.h"

#include "AddressBookProperties.h"
#include "AddressBookServices.h"
#include "ClientConnect.h"
#include "ClientLibrary.h"
#include "DCXResident.h"
#include "DictionaryHolder.h"
#include "DllException.h"
#include "LogonStep.h"
#include "MessageDialogs.h"
#include "MessageReciever.h"
#include "PresenceAlerts.h"
#include "PresenceToolbar.h"
#include "QVEntityPresenceAlert.h"
#include "QVUserGlobals.h"
#include "QVUserGraphicRes.h"
#include "QVUserResourcesLocal.h"
#include "QtMessageRouting.h"
#include "ResourceProvider.h"
#include "Singleton.h"
#include "UserNotification.h"
#include "UpdateWaitDialog.h"

#include "qvplatform/win_debug.h"

#include <QApplication>
#include <QDate>
#include <QDateTime>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>
#include <QTime>

#include <stdexcept>

namespace
{
// Indexed by TProgramModule, so the order must follow the enum. The static_assert below checks the
// number of names, not their order.
const char* const ModuleNames[] = {
    "ThemeServices",
    "ExceptionLogger",
    "ClientLibrary",
    "ExceptionBridge",
    "Translator",
    "ObjectPool",
    "AddressBookVocabulary",
    "SingletonRegistry",
    "PicturesAndComponentServices",
    "AddressBookPropertyClasses",
    "OthersPresenceAndAlerts",
    "AddressBookRoot",
    "PhoneStubs",
    "OleDropTarget",
    "SoundCentre",
    "VoicemailRegistry",
    "DragSource",
    "PopupMutex",
    "ParkingMutex",
    "CallRuleClasses",
    "CompanionFormWrappers",
    "LogonModule",
    "ReceiverWindows",
    "GraphicResourcesAndDateTimeTexts",
    "InterfaceExchange",
    "HintWindow",
};
static_assert(sizeof(ModuleNames) / sizeof(ModuleNames[0]) == static_cast<size_t>(TProgramModule::Count));

// Set and cleared by the InterfaceExchange hooks; ClientInterfaceStub reads it.
UI_To_UILib* GInterfaceStub = nullptr;

// Message boxes of the libraries (assertions, for one) as Qt dialogs on the
// user-interface thread; the asking thread waits for the answer.
int ShowLibraryMessageBox(const char* text, const char* caption, UINT type)
{
    QMessageBox::StandardButtons buttons;
    // The type packs the button set and the icon into separate bits. MB_YESNO | MB_ICONQUESTION is
    // 0x24: the low digit 4 selects Yes and No here, and 0x20 selects the question icon in the
    // switch below.
    switch (type & MB_TYPEMASK)
    {
    case MB_OKCANCEL:
        buttons = QMessageBox::Ok | QMessageBox::Cancel;
        break;
    case MB_ABORTRETRYIGNORE:
        buttons = QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
        break;
    case MB_YESNOCANCEL:
        buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        break;
    case MB_YESNO:
        buttons = QMessageBox::Yes | QMessageBox::No;
        break;
    case MB_RETRYCANCEL:
        buttons = QMessageBox::Retry | QMessageBox::Cancel;
        break;
    default:
        buttons = QMessageBox::Ok;
        break;
    }
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (type & 0xF0u)
    {
    case MB_ICONHAND:
        icon = QMessageBox::Critical;
        break;
    case MB_ICONQUESTION:
        icon = QMessageBox::Question;
        break;
    case MB_ICONEXCLAMATION:
        icon = QMessageBox::Warning;
        break;
    case MB_ICONINFORMATION:
        icon = QMessageBox::Information;
        break;
    default:
        break;
    }
    QMessageBox box(icon, QString::fromUtf8(caption != nullptr ? caption : ""),
                    QString::fromUtf8(text != nullptr ? text : ""), buttons);
    switch (box.exec())
    {
    case QMessageBox::Ok:
        return IDOK;
    case QMessageBox::Cancel:
        return IDCANCEL;
    case QMessageBox::Abort:
        return IDABORT;
    case QMessageBox::Retry:
        return IDRETRY;
    case QMessageBox::Ignore:
        return IDIGNORE;
    case QMessageBox::Yes:
        return IDYES;
    case QMessageBox::No:
        return IDNO;
    default:
        // Any result that is not one of the buttons above counts as the default answer for this
        // type.
        return QvDefaultMessageBoxAnswer(type);
    }
}

int LibraryMessageBoxHandler(HWND, const char* text, const char* caption, UINT type, void*)
{
    QCoreApplication* application = QCoreApplication::instance();
    // No dialog can be shown before the application object exists or after it is gone.
    if (application == nullptr)
        return QvDefaultMessageBoxAnswer(type);
    // Preset, so that a dialog that throws still leaves a usable answer.
    int answer = QvDefaultMessageBoxAnswer(type);
    // Swallows every exception: it must not travel through Qt's event dispatch or back into the
    // library that asked.
    auto show = [&]() {
        try
        {
            answer = ShowLibraryMessageBox(text, caption, type);
        }
        catch (...)
        {
        }
    };
    // A blocking queued call to the own thread would wait for itself forever, hence the direct
    // call. From another thread, the blocking keeps the captured references and both texts valid
    // until the dialog has closed.
    if (QThread::currentThread() == application->thread())
        show();
    else
        QMetaObject::invokeMethod(application, show, Qt::BlockingQueuedConnection);
    return answer;
}

void Report(const QString& what)
{
    OutputDebugStringA((what + u'\n').toUtf8().constData());
}
} // namespace

const char* ProgramModuleName(TProgramModule module)
{
    const auto index = static_cast<size_t>(module);
    // Count itself gives an empty text, and so does a negative value, which turns into a huge
    // size_t.
    return index < static_cast<size_t>(TProgramModule::Count) ? ModuleNames[index] : "";
}

// Only fills the table; no hook runs before Initialize. The order of the SetHooks calls has no
// effect: InterfaceExchange is set last, yet it starts before HintWindow because its enum value is
// lower.
TProgramModules::TProgramModules(ILogonStep& logon)
{
    // Theme services, the exception logger, the translator's preparation,
    // the object pool and the picture and component services have nothing
    // to set up here: Qt draws with its own style, reports go to the debug
    // output, translations are the dictionary holder's, and Qt's picture
    // formats and COM-free file tools need no start.
    SetHooks(TProgramModule::ClientLibrary,
             {[]() {
                  // Both handlers go in before UDLL_Init, so a message box raised while the
                  // library starts already reaches Qt. On the way down they stay until UDLL_Fini
                  // has returned.
                  QvSetMessageBoxHandler(&LibraryMessageBoxHandler, nullptr);
                  QvSetWaitDialogHandler(&UpdateWaitDialogHandler, nullptr);
                  if (!ClientLibrary().UDLL_Init())
                      throw std::runtime_error("The client library cannot be started");
              },
              []() {
                  ClientLibrary().UDLL_Fini();
                  QvSetWaitDialogHandler(nullptr, nullptr);
                  QvSetMessageBoxHandler(nullptr, nullptr);
              }});
    SetHooks(TProgramModule::ExceptionBridge,
             {[]() { ClientLibrary().UDLL_SetExceptionCallback(&DllExceptionCallback); },
              []() { ClientLibrary().UDLL_DelExceptionCallback(); }});
    // Both hooks stay empty; the walks test for that and skip them.
    SetHooks(TProgramModule::AddressBookVocabulary, {});
    SetHooks(TProgramModule::SingletonRegistry,
             {[]() { SingletonRegistryInitialize(); }, []() { SingletonRegistryFinalize(); }});
    SetHooks(TProgramModule::AddressBookPropertyClasses,
             {[]() { InitPropertyClasses(); }, []() { FreePropertyClasses(); }});
    SetHooks(TProgramModule::OthersPresenceAndAlerts,
             {[]()
              {
                  InitPresenceAlertClasses();
                  RegisterQVEntityPresenceAlert();
              },
              []()
              {
                  FreePresenceAlertClasses();
                  FreeDefaultPresenceBarCustomDraw();
              }});
    SetHooks(TProgramModule::AddressBookRoot,
             {[]() { InitAddressBookModule(); }, []() { FinalizeAddressBookModule(); }});
    SetHooks(TProgramModule::PopupMutex, {[]() { InitUserNotification(); }, []() { FinalizeUserNotification(); }});
    SetHooks(TProgramModule::CompanionFormWrappers, {[]() { InitDCXResident(); }, []() { FinalizeDCXResident(); }});
    SetHooks(TProgramModule::LogonModule,
             {[&logon]() { logon.InitializeModule(); }, [&logon]() { logon.FinalizeModule(); }});
    SetHooks(TProgramModule::ReceiverWindows, {[]() { CreateReceiverWindows(); }, []() { FreeReceiverWindows(); }});
    SetHooks(TProgramModule::GraphicResourcesAndDateTimeTexts,
             {[]() { InitQVUserGraphicRes(); }, []() { FinalizeQVUserGraphicRes(); }});
    SetHooks(TProgramModule::HintWindow, {[]() { InstallQVUserHintWindow(); }, []() { RemoveQVUserHintWindow(); }});
    SetHooks(TProgramModule::InterfaceExchange,
             {[this]() {
                  // The connection has the interface object before the library learns of the
                  // provider.
                  GInterfaceStub = ClientLibrary().UDLL_GetInterfaceStub();
                  TClientConnection::Instance().SetInterfaceStub(GInterfaceStub);
                  FResourceProvider = std::make_unique<TResourceProvider>();
                  ClientLibrary().UDLL_SetInterfaceStub(FResourceProvider.get());
              },
              [this]() {
                  // The library must let go of the provider before it is destroyed, or it would
                  // keep a dangling pointer.
                  ClientLibrary().UDLL_SetInterfaceStub(nullptr);
                  FResourceProvider.reset();
                  TClientConnection::Instance().SetInterfaceStub(nullptr);
                  GInterfaceStub = nullptr;
              }});
}

TProgramModules::~TProgramModules()
{
    // Does nothing after an earlier Finalize: FInitialized is then 0 and the walk starts at -1.
    // Otherwise it takes down what is still up while FResourceProvider, which a hook uses, still
    // exists.
    Finalize();
}

void TProgramModules::SetHooks(TProgramModule module, TModuleHooks hooks)
{
    // The at() call throws std::out_of_range for Count or any other value outside the table.
    FHooks.at(static_cast<size_t>(module)) = std::move(hooks);
}

void TProgramModules::Initialize()
{
    // Continues from the first module that is not up, so a second call with all modules up does
    // nothing.
    for (int index = FInitialized; index < static_cast<int>(TProgramModule::Count); ++index)
    {
        if (FTrace)
            FTrace(QStringLiteral("init ") + QLatin1String(ModuleNames[index]));
        try
        {
            if (FHooks[static_cast<size_t>(index)].Initialize)
                FHooks[static_cast<size_t>(index)].Initialize();
        }
        catch (...)
        {
            // The failing module's own end hook is not run. If PhoneStubs at index 12 throws,
            // modules 11 down to 0 are finalised.
            FinalizeFrom(index - 1);
            throw;
        }
        // Counted only after the hook has returned.
        FInitialized = index + 1;
    }
}

void TProgramModules::Finalize()
{
    FinalizeFrom(FInitialized - 1);
}

void TProgramModules::FinalizeFrom(int last)
{
    for (int index = last; index >= 0; --index)
    {
        // Lowered before the hook runs, so a module no longer counts as up once its end has begun,
        // even if the hook throws.
        FInitialized = index;
        if (FTrace)
            FTrace(QStringLiteral("fini ") + QLatin1String(ModuleNames[index]));
        try
        {
            if (FHooks[static_cast<size_t>(index)].Finalize)
                FHooks[static_cast<size_t>(index)].Finalize();
        }
        catch (const std::exception& error)
        {
            Report(QStringLiteral("Finalization of %1 failed: %2")
                       .arg(QLatin1String(ModuleNames[index]), QString::fromUtf8(error.what())));
        }
        catch (...)
        {
            Report(QStringLiteral("Finalization of %1 failed").arg(QLatin1String(ModuleNames[index])));
        }
    }
    FInitialized = 0;
}

UI_To_UILib* ClientInterfaceStub()
{
    return GInterfaceStub;
}

int RunQVUserProgram(TProgramModules& modules, const TMainRoutineParts& parts)
{
    // Raised before any module is up, so there is nothing to undo.
    if (parts.Logon == nullptr)
        throw std::invalid_argument("RunQVUserProgram needs a log-on step");
    // A termination flag left by an earlier run in the same process would otherwise skip the main
    // window below.
    ClearApplicationTerminated();
    try
    {
        modules.Initialize();
    }
    catch (const std::exception& error)
    {
        Report(QStringLiteral("Start-up failed: %1").arg(QString::fromUtf8(error.what())));
        // Initialize has already finalised the modules that had started.
        return 1;
    }
    int exitCode = 0;
    // Declared outside the try block so that it lives on until after the modules are finalised.
    std::unique_ptr<TDictionaryHolder> dictionaryHolder;
    // From the library's start to its end, so its debug manager runs.
    auto qtMessages = std::make_unique<TQtMessageRouting>();
    try
    {
        QGuiApplication::setApplicationDisplayName(QStringLiteral("QVOR"));
        dictionaryHolder = std::make_unique<TDictionaryHolder>(parts.DictionaryFolder);
        // The ReceiverWindows module created both windows. Either may be absent: without a
        // receiver nothing is registered, and without an identification window a null handle is.
        if (TDLLMessageReceiver* receiver = MessageReceiver())
            receiver->RegisterReceiver(IdentificationWindow() != nullptr ? IdentificationWindow()->Handle()
                                                                         : nullptr);
        // The log-on runs first, even with no main window to follow. A refused log-on, a missing
        // main window or a termination during the log-on ends the program with exit code 0.
        if (parts.Logon->RunLoginProcedure() && parts.MainWindow != nullptr && !ApplicationTerminated())
        {
            parts.MainWindow->CreateMainWindowAndHelp();
            exitCode = QApplication::exec();
        }
    }
    catch (const std::exception& error)
    {
        ShowError(QString::fromUtf8(error.what()));
        // Goes on to the same shutdown as a normal end.
        exitCode = 1;
    }
    // The order matters: message routing stops while the library is still up, and the dictionary
    // holder outlives every module's end hook.
    qtMessages.reset();
    modules.Finalize();
    dictionaryHolder.reset();
    return exitCode;
}

TDateTime TimeTToDateTime(int32_t seconds)
{
    int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // Zero can mark failure because the start of 1970 is 25569 as a TDateTime, not 0.
    if (!ClientLibrary().CMN_Decode_time_t(seconds, &year, &month, &day, &hour, &minute, &second))
        return 0;
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    // Catches fields that the library accepted but Qt does not, such as day 32 or second 60.
    if (!date.isValid() || !time.isValid())
        return 0;
    return QDateTimeToDateTime(QDateTime(date, time));
}

#pragma once

// Program-wide conventions many windows and models share: the three-valued
// step result, debug output through the client library, guarded window
// creation, bringing the main window forward, and the folders and registry
// keys where settings live. User-interface thread, except DebugPrint (any
// thread).

#include "MessageDialogs.h"
#include "Tools.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

class QSettings;

// ---- step result ------------------------------------------------------------

// 0 done; 1 cancelled or refused (the after-log-on sequence then logs
// out); 2 not done for another reason (no log-out).
using TStepResult = uint8_t;
constexpr TStepResult STEP_DONE = 0;
constexpr TStepResult STEP_CANCELLED = 1;
constexpr TStepResult STEP_FAILED = 2;

constexpr TStepResult BoolToStepResult(bool success)
{
    return success ? STEP_DONE : STEP_FAILED;
}
constexpr bool StepSucceeded(TStepResult result)
{
    return result == STEP_DONE;
}

// ---- debug output -------------------------------------------------------------

// To the client library's debug manager under a group named after the
// channel. Any thread.
void DebugPrint(const QString& channel, int level, const QString& text);
// printf-style format (with %s taking UTF-8 text), then DebugPrint.
void DebugPrintFmt(const QString& channel, int level, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

// ---- guarded window creation -------------------------------------------------

// The dynamic property a window carries once it is closing for good (set
// by the window behaviour before it schedules the deletion); such a window
// is not reused.
extern const char* const FORM_DESTROYING_PROPERTY;

// The creation message, filled with the form name and the error text.
QString FormCreationErrorText(const QString& formName, const QString& errorText);
// Shows the creation message (an error dialog).
void ReportFormCreationProblem(const QString& formName, const QString& errorText);

// The top-level form named formName: reused when it is a T and not closing
// for good; otherwise, when no form has that name, made by the factory with
// the owner (its objectName must be formName). A raising factory, a form of
// another class or a closing one shows the creation message and gives null.
template <class T>
T* CreateFormGuarded(const QString& formName, QWidget* owner, const std::function<T*(QWidget*)>& factory)
{
    try
    {
        if (QWidget* existing = FindFormByName(formName))
        {
            T* form = dynamic_cast<T*>(existing);
            if (form == nullptr || existing->property(FORM_DESTROYING_PROPERTY).toBool())
            {
                ReportFormCreationProblem(formName, QString());
                return nullptr;
            }
            return form;
        }
        T* form = factory(owner);
        CheckCreatedFormName(form, formName);
        return form;
    }
    catch (const std::exception& error)
    {
        ReportFormCreationProblem(formName, QString::fromUtf8(error.what()));
    }
    return nullptr;
}

template <class T>
T* CreateFormGuarded(const QString& formName, QWidget* owner)
{
    return CreateFormGuarded<T>(formName, owner, [](QWidget* parent) { return new T(parent); });
}

// The application owns the form: no parent widget.
template <class T>
T* CreateAppFormGuarded(const QString& formName, const std::function<T*(QWidget*)>& factory)
{
    return CreateFormGuarded<T>(formName, nullptr, factory);
}

template <class T>
T* CreateAppFormGuarded(const QString& formName)
{
    return CreateFormGuarded<T>(formName, nullptr);
}

// ---- the main window ------------------------------------------------------------

// The main window (null before it exists and after it is gone) and the
// handle of its message window; set by the main window itself.
QWidget* MainWindow();
HWND MainWindowHandle();
void SetMainWindow(QWidget* window, HWND handle = nullptr);
// Shows the main window unless a modal window is active, then restores the
// application from minimised and brings it to the front.
void ShowMainWindow();

// Ends the application's event loop and marks the program as terminating:
// modal loops that are running check ApplicationTerminated and end too.
void TerminateApplication();
bool ApplicationTerminated();
// The mark belongs to one run of the program: the main routine clears it
// as it starts (the program may run again in the same process). It clears
// the end request below too.
void ClearApplicationTerminated();
// The program's end was asked for (another instance's close request, a
// termination signal, the application's end): long work under way, such
// as the address book's load, stops early. A signal counts as soon as it
// is caught, while the user-interface thread may still be busy. Any thread.
void RequestProgramEnd();
bool ProgramEndRequested();

// ---- folders ----------------------------------------------------------------------

// base + sub made with what is missing of it, each new folder for the user
// alone (0700); the folders of sub that exist lose the rights of the group
// and of others. False when it is not there afterwards.
bool MakePrivateFolder(const QString& base, const QString& sub);
// Each ends with "/" and is created with its parents for the user alone
// (MakePrivateFolder); the program's folder when that fails.
QString GetLocalSettingsFolder();   // local application data + "Kovrin/QV Settings/"
QString GetRoamingSettingsFolder(); // roaming application data + "Kovrin/QV Settings/"
QString GetLocalTempFolder();       // local application data + "Kovrin/Temp/"
// The temporary folder ($XDG_CACHE_HOME) + "Kovrin/Temp/", for files
// nothing keeps (messages dragged out as files); the local one above holds
// files that must last, such as the softphone's configuration.
QString GetCacheTempFolder();
// QVUser.ini in the roaming application-data folder.
QString GetLogonHistoryFileName();
// That file open in the form other clients write it (IniFileFormat.h); a
// file in Qt's own INI form, as earlier versions of this program wrote it,
// is converted first.
std::unique_ptr<QSettings> OpenLogonHistory();

// ---- registry keys ---------------------------------------------------------------

// "\Software\Kovrin\QVUser\" + the safe name of the program's folder + "\".
QString GetProgramRegistryKey();
// The same for a given program folder (with its trailing delimiter).
QString ProgramRegistryKeyForFolder(const QString& programFolder);
QString GetUsersRegistryKey();
// Users key + the safe login name + "\Settings\".
QString GetUserSettingsRegistryKey(const QString& loginName);
QString GetProgramSettingsRegistryKey();
// Users key + "{0EE9209D-C0B3-4AA9-A181-83F002E6BB95}" (current user only).
QString GetRememberedPasswordRegistryKey();
// "Software\Kovrin\QVUser\" + the executable's path upper-cased with "\"
// and "/" made "_" (current user only).
QString GetRelaunchRegistryKey();
QString RelaunchRegistryKeyForProgram(const QString& programFileName);
// The local-machine key of the companion-mode update values.
extern const char* const DCX_UPDATE_REGISTRY_KEY; // "Software\Kovrin\QVOR\"
// The per-login mutex name: the user settings key upper-cased, "\" made "_".
QString LoginMutexName(const QString& loginName);

// The other users' value name in section of their settings: users holds
// the user key names (current-user hive first, then those only in the
// local-machine hive), without the logged-in user; values the parallel
// texts (current user, else local machine, else empty).
void ReadOtherUsersSetting(QStringList& users, QStringList& values, const QString& loggedInUser,
                           const QString& section, const QString& valueName);

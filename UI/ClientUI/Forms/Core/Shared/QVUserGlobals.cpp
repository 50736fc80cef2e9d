/*
 * Helpers shared by the whole client: debug output, the report of a failed window creation, the
 * main window and the program's end, private folders, and registry paths with reads across users.
 * The folder functions build on MakePrivateFolder and fall back to the program folder when a
 * folder cannot be had. The registry paths are built on each other from the program folder's key,
 * so a change to one moves those below it. The main window and the end flags are process-wide
 * state: SetMainWindow must run before the window functions return anything but null.
 */
#include "QVUserGlobals.h"

#include "ClientLibrary.h"
#include "FileTools.h"
#include "IniFileFormat.h"
#include "ShellUtils.h"

#include "qvplatform/termination_signals.h"
#include "qvplatform/win_registry.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSettings>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

// ---- debug output -------------------------------------------------------------

void DebugPrint(const QString& channel, int level, const QString& text)
{
    ClientLibrary().CMN_ClientDebugPrint(channel.toUtf8().constData(), level, text.toUtf8().constData());
}

// The arguments must match the printf-style format, as nothing checks them here. The text is
// complete before va_end, so DebugPrint gets a finished string.
void DebugPrintFmt(const QString& channel, int level, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const QString text = QString::vasprintf(format, arguments);
    va_end(arguments);
    DebugPrint(channel, level, text);
}

// ---- guarded window creation -------------------------------------------------

const char* const FORM_DESTROYING_PROPERTY = "QVFormDestroying";

// Both texts go in with one arg call, so a "%1" or "%2" inside the form's name or the error text
// is left as it is; chained calls would replace it.
QString FormCreationErrorText(const QString& formName, const QString& errorText)
{
    return QApplication::translate("QVUserGlobals",
                                   "Problems encountered during %1 window creation:\r\n%2\r\nPlease restart QVOR User")
        .arg(formName, errorText);
}

void ReportFormCreationProblem(const QString& formName, const QString& errorText)
{
    ShowError(FormCreationErrorText(formName, errorText));
}

// ---- the main window ------------------------------------------------------------

namespace
{
// Becomes null by itself when the window is destroyed. The handle does not, which is why
// MainWindowHandle asks this pointer first.
QPointer<QWidget> GMainWindow;
HWND GMainWindowHandle = nullptr;
bool GTerminated = false;
// Atomic, unlike GTerminated, so that the request can be set on one thread and read on another.
std::atomic<bool> GEndRequested{false};
} // namespace

QWidget* MainWindow()
{
    return GMainWindow.data();
}

HWND MainWindowHandle()
{
    return GMainWindow.isNull() ? nullptr : GMainWindowHandle;
}

void SetMainWindow(QWidget* window, HWND handle)
{
    GMainWindow = window;
    GMainWindowHandle = window != nullptr ? handle : nullptr;
}

void TerminateApplication()
{
    GTerminated = true;
    GEndRequested = true;
    // exit() ends every running event loop, a modal dialog's included;
    // quit() would do nothing before the application's own loop runs.
    QCoreApplication::exit(0);
}

bool ApplicationTerminated()
{
    return GTerminated;
}

// Takes back both flags, but not a caught termination signal: ProgramEndRequested stays true while
// QvTerminationSignalCaught reports one.
void ClearApplicationTerminated()
{
    GTerminated = false;
    GEndRequested = false;
}

// Only notes the wish; no event loop is ended here. It takes effect when someone polls
// ProgramEndRequested, whereas TerminateApplication stops the loops at once.
void RequestProgramEnd()
{
    GEndRequested = true;
}

bool ProgramEndRequested()
{
    return GEndRequested.load() || QvTerminationSignalCaught() != 0;
}

void ShowMainWindow()
{
    QWidget* window = MainWindow();
    if (window == nullptr)
        return;
    // While a modal form is active the window is not shown directly; it is still handed to
    // RestoreAppAndShowForm.
    if (!IsModalFormActive())
        window->show();
    RestoreAppAndShowForm(window);
}

// ---- folders ----------------------------------------------------------------------

namespace
{
// The path is a plain concatenation, so base must end with a slash; the closing slash of sub stays
// on the result.
QString EnsuredSubFolder(const QString& base, const QString& sub)
{
    const QString folder = base + sub;
    return MakePrivateFolder(base, sub) ? folder : GetProgramFolder();
}
} // namespace

// Makes base where missing, then walks sub one level at a time, so each level below base is
// checked and tightened. False when a level cannot be made or is not a folder.
bool MakePrivateFolder(const QString& base, const QString& sub)
{
    // Missing folders are made for the user alone; those of the program's
    // own (below base) lose what an older run let other users read.
    QString path = base;
    const QStringList parts = sub.split(u'/', Qt::SkipEmptyParts);
    if (!QFileInfo(base).isDir())
    {
        // For an absolute path the first part is empty and supplies the leading slash: "/a/b"
        // gives the steps "/", "/a/" and "/a/b/". Failures are not checked here; they surface when
        // the levels of sub are made or in the final test.
        const QStringList baseParts = QDir::cleanPath(base).split(u'/');
        QString step;
        for (const QString& part : baseParts)
        {
            step += part + u'/';
            if (!part.isEmpty() && !QFileInfo(step).isDir())
                ::mkdir(QFile::encodeName(step).constData(), S_IRWXU);
        }
    }
    for (const QString& part : parts)
    {
        if (!path.endsWith(u'/'))
            path += u'/';
        path += part;
        const QByteArray name = QFile::encodeName(path);
        // An existing name is accepted at first, but it may be a file, so stat has to confirm a
        // folder.
        if (::mkdir(name.constData(), S_IRWXU) != 0 && errno != EEXIST)
            return false;
        struct stat info = {};
        if (::stat(name.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
            return false;
        // Only folders of the current user are changed, and only when group or others have some
        // right. The mask also drops the file type bits: mode 040755 becomes 0700.
        if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0 && info.st_uid == ::geteuid())
            ::chmod(name.constData(), info.st_mode & ~(S_IRWXG | S_IRWXO) & 07777);
    }
    return QFileInfo(path).isDir();
}

QString GetLocalSettingsFolder()
{
    return EnsuredSubFolder(GetLocalAppDataFolder(), QStringLiteral("Kovrin/QV Settings/"));
}

QString GetRoamingSettingsFolder()
{
    return EnsuredSubFolder(GetAppDataFolder(), QStringLiteral("Kovrin/QV Settings/"));
}

QString GetLocalTempFolder()
{
    return EnsuredSubFolder(GetLocalAppDataFolder(), QStringLiteral("Kovrin/Temp/"));
}

// Only a failing lookup of the temporary directory leads to the local one; if the subfolder cannot
// be made there, the result is the program folder, as for the other folders.
QString GetCacheTempFolder()
{
    QString temporary;
    try
    {
        temporary = GetTempDirectory();
    }
    catch (const EInOutError&)
    {
        return GetLocalTempFolder();
    }
    return EnsuredSubFolder(temporary, QStringLiteral("Kovrin/Temp/"));
}

QString GetLogonHistoryFileName()
{
    return GetAppDataFolder() + QStringLiteral("QVUser.ini");
}

std::unique_ptr<QSettings> OpenLogonHistory()
{
    const QString path = GetLogonHistoryFileName();
    // Must come before the QSettings is built on the same path, so that it reads the file as
    // converted.
    ConvertQtIniFile(path);
    return std::make_unique<QSettings>(path, IniFileFormat());
}

// ---- registry keys ---------------------------------------------------------------

const char* const DCX_UPDATE_REGISTRY_KEY = "Software\\Kovrin\\QVOR\\";

// Starts and ends with a backslash: the keys below are formed by appending, and RelativeKey strips
// both ends before the registry calls.
QString ProgramRegistryKeyForFolder(const QString& programFolder)
{
    return QStringLiteral("\\Software\\Kovrin\\QVUser\\") + MakeSafeFileName(programFolder) + u'\\';
}

QString GetProgramRegistryKey()
{
    return ProgramRegistryKeyForFolder(GetProgramFolder());
}

QString GetUsersRegistryKey()
{
    return GetProgramRegistryKey() + QStringLiteral("Users\\");
}

QString GetUserSettingsRegistryKey(const QString& loginName)
{
    return GetUsersRegistryKey() + MakeSafeFileName(loginName) + QStringLiteral("\\Settings\\");
}

QString GetProgramSettingsRegistryKey()
{
    return GetProgramRegistryKey() + QStringLiteral("Settings\\");
}

QString GetRememberedPasswordRegistryKey()
{
    return GetUsersRegistryKey() + QStringLiteral("{0EE9209D-C0B3-4AA9-A181-83F002E6BB95}");
}

// Both kinds of slash become underscores, so the whole path is one key name: "/opt/app/user" gives
// "_OPT_APP_USER". Through the upper case, paths that differ only in case share a key.
QString RelaunchRegistryKeyForProgram(const QString& programFileName)
{
    QString path = programFileName.toUpper();
    path.replace(u'\\', u'_');
    path.replace(u'/', u'_');
    return QStringLiteral("Software\\Kovrin\\QVUser\\") + path;
}

QString GetRelaunchRegistryKey()
{
    return RelaunchRegistryKeyForProgram(GetProgramFileName());
}

// Upper-cased, so spellings of a login that differ only in case give one name, and free of
// backslashes, which have a special meaning in Windows mutex names. The program folder's key is
// part of it, so the name belongs to a login in one installation.
QString LoginMutexName(const QString& loginName)
{
    QString name = GetUserSettingsRegistryKey(loginName).toUpper();
    name.replace(u'\\', u'_');
    return name;
}

namespace
{
// Registry paths here may begin with the delimiter (absolute, as the
// storages take them); the platform's calls want them relative to the root.
QByteArray RelativeKey(const QString& key)
{
    QString relative = key;
    while (relative.startsWith(u'\\'))
        relative.remove(0, 1);
    while (relative.endsWith(u'\\'))
        relative.chop(1);
    return relative.toUtf8();
}

// A key that cannot be opened gives an empty list, the same as a key without subkeys.
QStringList SubKeyNames(HKEY root, const QString& key)
{
    QStringList names;
    HKEY opened = nullptr;
    if (RegOpenKeyExA(root, RelativeKey(key).constData(), 0, KEY_READ, &opened) != ERROR_SUCCESS)
        return names;
    for (DWORD index = 0;; ++index)
    {
        std::vector<char> name(256);
        DWORD size = static_cast<DWORD>(name.size());
        LSTATUS status = RegEnumKeyExA(opened, index, name.data(), &size, nullptr, nullptr, nullptr, nullptr);
        // The name did not fit: the same index is asked again with a buffer of the reported length
        // plus the closing zero.
        if (status == ERROR_MORE_DATA)
        {
            name.resize(size + 1);
            size = static_cast<DWORD>(name.size());
            status = RegEnumKeyExA(opened, index, name.data(), &size, nullptr, nullptr, nullptr, nullptr);
        }
        // The end of the list and real errors both stop here; the names found so far are kept.
        if (status != ERROR_SUCCESS)
            break;
        names.append(QString::fromUtf8(name.data(), static_cast<qsizetype>(size)));
    }
    RegCloseKey(opened);
    return names;
}

// Asks for type and size first, then for the data. Only string types count, a REG_EXPAND_SZ is
// returned with its variables unexpanded, and text is left alone when the result is false.
bool ReadStringValue(HKEY root, const QString& key, const QString& name, QString& text)
{
    HKEY opened = nullptr;
    if (RegOpenKeyExA(root, RelativeKey(key).constData(), 0, KEY_READ, &opened) != ERROR_SUCCESS)
        return false;
    const QByteArray valueName = name.toUtf8();
    DWORD type = 0;
    DWORD size = 0;
    bool found = false;
    if (RegQueryValueExA(opened, valueName.constData(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ))
    {
        // One zero byte more than the value's size, since a stored string may lack its closing
        // zero and the conversion below reads up to the first one.
        std::vector<char> data(size + 1, '\0');
        DWORD dataSize = size;
        if (RegQueryValueExA(opened, valueName.constData(), nullptr, &type, reinterpret_cast<LPBYTE>(data.data()),
                             &dataSize) == ERROR_SUCCESS)
        {
            text = QString::fromUtf8(data.data());
            found = true;
        }
    }
    RegCloseKey(opened);
    return found;
}
} // namespace

// Fills two parallel lists: values[i] belongs to users[i]. The names are the subkeys as stored, so
// they have the form MakeSafeFileName gave them, not necessarily the login as typed.
void ReadOtherUsersSetting(QStringList& users, QStringList& values, const QString& loggedInUser,
                           const QString& section, const QString& valueName)
{
    users.clear();
    values.clear();
    const QString usersKey = GetUsersRegistryKey();
    users = SubKeyNames(HKEY_CURRENT_USER, usersKey);
    // The current user's names come first; a machine-wide name is added only if no entry differs
    // from it by case alone.
    for (const QString& name : SubKeyNames(HKEY_LOCAL_MACHINE, usersKey))
        if (!users.contains(name, Qt::CaseInsensitive))
            users.append(name);
    // Converted the same way as when the key was made, or the user's own entry would not be
    // recognised.
    const QString self = MakeSafeFileName(loggedInUser);
    users.erase(std::remove_if(users.begin(), users.end(),
                               [&self](const QString& name) { return name.compare(self, Qt::CaseInsensitive) == 0; }),
                users.end());
    for (const QString& user : users)
    {
        const QString key = usersKey + user + QStringLiteral("\\Settings\\") + section;
        QString text;
        // The current user's value wins, even when it is an empty string; the machine-wide one is
        // read only when the first is missing or no string. With neither, an empty text is still
        // appended to keep the lists in step.
        if (!ReadStringValue(HKEY_CURRENT_USER, key, valueName, text) &&
            !ReadStringValue(HKEY_LOCAL_MACHINE, key, valueName, text))
            text.clear();
        values.append(text);
    }
}

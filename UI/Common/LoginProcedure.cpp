#include "LoginProcedure.h"

#include "ClientConnect.h"
#include "ClientLibrary.h"
#include "CommandLinePassword.h"
#include "DCXResident.h"
#include "LoginDlg.h"
#include "QVUserGlobals.h"
#include "SecretStore.h"

#include "qvplatform/login_lock.h"
#include "qvplatform/win_kernel.h"
#include "qvplatform/win_messages.h"
#include "qvplatform/win_registry.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include <cstdlib>
#include <cstring>

const char* const HAND_OVER_TOKEN = "5A0C3E91B7D24F6A8E13C95B0D7F2A64";
const char* const APPLICATION_WINDOW_CLASS = "TUserMainForm";

namespace
{
TLoginProcedureHooks GHooks;
QString GCommandLineLoginName;
QV_LOGIN_LOCK GLoginLock = QV_NO_LOGIN_LOCK;

// The texts this module translates, in one context of the translation files.
struct TLoginProcedureTexts
{
    Q_DECLARE_TR_FUNCTIONS(LoginProcedure)
};

QStringList CommandLine()
{
    if (GHooks.CommandLine)
        return GHooks.CommandLine();
    return QCoreApplication::arguments().mid(1);
}

QDateTime Now()
{
    return GHooks.Now ? GHooks.Now() : QDateTime::currentDateTimeUtc();
}

void Pause(int milliseconds)
{
    if (GHooks.Pause)
        GHooks.Pause(milliseconds);
    else
        QThread::msleep(static_cast<unsigned long>(milliseconds));
}

// The registry path without the leading delimiter some key texts carry.
QByteArray KeyPath(const QString& key)
{
    QString path = key;
    while (path.startsWith(QLatin1Char('\\')))
        path.remove(0, 1);
    return path.toUtf8();
}

// One parameter for the companion-mode update line: quoted when it holds a
// blank, a control character or a double quote, inner quotes doubled.
QString QuoteParameter(const QString& parameter)
{
    bool quote = false;
    for (QChar c : parameter)
        if (c == QLatin1Char(' ') || c == QLatin1Char('"') || c.unicode() < 0x20 || c.unicode() == 0x7F)
            quote = true;
    if (!quote)
        return parameter;
    QString text = parameter;
    text.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// The companion-mode update values in the local-machine hive. A password
// item is left out: the line is a plain registry value.
void WriteDCXUpdateValues()
{
    QStringList parameters;
    for (const QString& parameter : CommandLine())
        if (!parameter.startsWith(QLatin1String("p="), Qt::CaseInsensitive))
            parameters.append(QuoteParameter(parameter));
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, KeyPath(QString::fromLatin1(DCX_UPDATE_REGISTRY_KEY)).constData(), 0,
                        nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    const QByteArray line = parameters.join(QLatin1Char(' ')).toUtf8();
    RegSetValueExA(key, "DCXUpdate", 0, REG_SZ, reinterpret_cast<const BYTE*>(line.constData()),
                   static_cast<DWORD>(line.size() + 1));
    // The platform's date-time: days since 1899-12-30.
    const double stamp = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 86400000.0 + 25569.0;
    RegSetValueExA(key, "DCXUpdateTimestamp", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&stamp), sizeof(stamp));
    RegCloseKey(key);
}

QByteArray EncodeRecord(const QString& serverAddress, const QString& loginName, const QString& password,
                        const QDateTime& time)
{
    QJsonObject object;
    object.insert(QStringLiteral("u"), serverAddress);
    object.insert(QStringLiteral("n"), loginName);
    object.insert(QStringLiteral("p"), password);
    object.insert(QStringLiteral("t"), time.toUTC().toString(Qt::ISODateWithMs));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

bool DecodeRecord(const QByteArray& bytes, THandOverRecord& record)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonObject object = document.object();
    for (const char* field : {"u", "n", "p"})
        if (!object.value(QLatin1String(field)).isString())
            return false;
    record.ServerAddress = object.value(QStringLiteral("u")).toString();
    record.LoginName = object.value(QStringLiteral("n")).toString();
    record.Password = object.value(QStringLiteral("p")).toString();
    record.Time = QDateTime::fromString(object.value(QStringLiteral("t")).toString(), Qt::ISODateWithMs);
    if (!record.Time.isValid())
        record.Time = Now();
    record.Time = record.Time.toUTC();
    return true;
}

// The item's value for "name=value" items, the last one winning.
struct TCommandLineItems
{
    QString Server;
    QString Login;
    QString Password;
    QString Token;
    bool HasPassword = false;
    bool NewInstance = false;
};

TCommandLineItems ReadCommandLine()
{
    TCommandLineItems items;
    for (const QString& parameter : CommandLine())
    {
        const int equals = parameter.indexOf(QLatin1Char('='));
        if (equals < 0)
        {
            if (parameter.compare(QLatin1String("new"), Qt::CaseInsensitive) == 0)
                items.NewInstance = true;
            continue;
        }
        const QString name = parameter.left(equals).toLower();
        const QString value = parameter.mid(equals + 1);
        if (name == QLatin1String("u"))
            items.Server = value;
        else if (name == QLatin1String("n"))
            items.Login = value;
        else if (name == QLatin1String("p"))
        {
            // main() moved the program's own password out of the argument
            // area; a value still there was given by a hook.
            items.Password = value.isEmpty() ? CommandLinePassword().View() : value;
            items.HasPassword = true;
        }
        else if (name == QLatin1String("i"))
            items.Token = value;
    }
    return items;
}

struct TWindowSearch
{
    DWORD OwnProcess = 0;
    HWND Found = nullptr;
};

BOOL FindInstanceWindow(HWND window, LPARAM parameter)
{
    auto* search = reinterpret_cast<TWindowSearch*>(parameter);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == search->OwnProcess)
        return TRUE;
    char className[256] = {};
    char caption[512] = {};
    GetClassNameA(window, className, sizeof(className));
    GetWindowTextA(window, caption, sizeof(caption));
    if (QString::fromUtf8(className).compare(QLatin1String(APPLICATION_WINDOW_CLASS), Qt::CaseInsensitive) != 0)
        return TRUE;
    if (!QString::fromUtf8(caption).startsWith(QLatin1String("QVOR User"), Qt::CaseInsensitive))
        return TRUE;
    search->Found = window;
    return FALSE;
}
} // namespace

TLoginProcedureHooks SetLoginProcedureHooks(TLoginProcedureHooks hooks)
{
    TLoginProcedureHooks previous = std::move(GHooks);
    GHooks = std::move(hooks);
    return previous;
}

bool IsHandOverRecordFresh(const QDateTime& written, const QDateTime& now)
{
    const qint64 seconds = std::llabs(written.secsTo(now));
    return seconds / 60 < 10;
}

// ---- records ----------------------------------------------------------------------

bool WriteHandOverRecord(const QString& key, const QString& serverAddress, const QString& loginName,
                         const QString& password)
{
    const bool dcx = IsDCXMode();
    const int32_t dcxValue = dcx ? GetDCXModeValue() : 0;
    if (dcx)
        WriteDCXUpdateValues();

    QByteArray record = EncodeRecord(serverAddress, loginName, password, Now());
    const bool stored = SecretStore().Store(key, record);
    WipeSecret(record);
    if (!stored)
        return false;
    if (!dcx)
        return true;
    HKEY handle = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, KeyPath(key).constData(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                        nullptr, &handle, nullptr) != ERROR_SUCCESS)
        return false;
    const DWORD value = static_cast<DWORD>(dcxValue);
    const bool written = RegSetValueExA(handle, "DCX", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                                        sizeof(value)) == ERROR_SUCCESS;
    RegCloseKey(handle);
    return written;
}

bool ReadHandOverRecord(const QString& key, THandOverRecord& record)
{
    record = THandOverRecord();
    QByteArray bytes;
    const bool found = SecretStore().Lookup(key, bytes) && DecodeRecord(bytes, record);
    WipeSecret(bytes);
    if (!found)
    {
        record = THandOverRecord();
        return false;
    }
    HKEY handle = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, KeyPath(key).constData(), 0, KEY_READ, &handle) == ERROR_SUCCESS)
    {
        DWORD type = 0;
        DWORD value = 0;
        DWORD size = sizeof(value);
        if (RegQueryValueExA(handle, "DCX", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
                ERROR_SUCCESS &&
            type == REG_DWORD && size == sizeof(value))
        {
            record.HasDCX = true;
            record.DCX = static_cast<int32_t>(value);
        }
        RegCloseKey(handle);
    }
    return true;
}

void DeleteHandOverRecord(const QString& key)
{
    SecretStore().Remove(key);
    RegDeleteTreeA(HKEY_CURRENT_USER, KeyPath(key).constData());
}

// ---- the per-login lock -------------------------------------------------------------

bool HoldsLoginLock()
{
    return GLoginLock != QV_NO_LOGIN_LOCK;
}

void ReleaseLoginLock()
{
    QvReleaseLoginLock(GLoginLock);
    GLoginLock = QV_NO_LOGIN_LOCK;
}

// ---- the procedure ----------------------------------------------------------------

QString CommandLineLoginName()
{
    return GCommandLineLoginName;
}

bool RunLoginProcedure()
{
    TCommandLineItems items = ReadCommandLine();
    if (!items.NewInstance && ActivateRunningInstance())
        return false;

    const QString relaunchKey = GetRelaunchRegistryKey();
    THandOverRecord record;
    if (items.Token == QLatin1String(HAND_OVER_TOKEN) && ReadHandOverRecord(relaunchKey, record))
    {
        if (IsHandOverRecordFresh(record.Time, Now()))
        {
            items.Server = record.ServerAddress;
            items.Login = record.LoginName;
            items.Password = record.Password;
            items.HasPassword = true;
        }
        if (record.HasDCX)
        {
            if (GHooks.EnforceDCXMode)
                GHooks.EnforceDCXMode(record.DCX);
            else
                EnforceDCXMode(record.DCX);
        }
    }
    WipeSecret(record.Password);
    GCommandLineLoginName = items.Login;
    SetDCXLoginName(items.Login);
    DeleteHandOverRecord(relaunchKey);

    const bool loggedOn = LoginWithParameters(items.Login, items.Password, items.Server, true);
    WipeSecret(items.Password);
    return loggedOn;
}

bool ActivateRunningInstance()
{
    TWindowSearch search;
    search.OwnProcess = GetCurrentProcessId();
    EnumWindows(&FindInstanceWindow, reinterpret_cast<LPARAM>(&search));
    if (search.Found == nullptr)
        return false;
    // Only the owning process knows whether its window is minimised: the
    // restore request leaves a window that is not minimised as it is.
    ShowWindow(search.Found, SW_RESTORE);
    SetForegroundWindow(search.Found);
    return true;
}

bool OpenServerConnection(const QString& serverAddress, bool& mayRetry)
{
    TClientConnection& connection = TClientConnection::Instance();
    const bool opened = connection.Open(serverAddress);
    mayRetry = connection.MayRetry();
    return opened;
}

bool LoginWithParameters(const QString& loginName, const QString& password, const QString& serverAddress,
                         bool allowDirectLogon)
{
    bool opened = false;
    bool mayRetry = true;
    if (!loginName.isEmpty() && !serverAddress.isEmpty() && allowDirectLogon)
    {
        opened = OpenServerConnection(serverAddress, mayRetry);
        if (opened)
        {
            QString message;
            TLoginField field = lfLoginName;
            if (LogonAttempt(loginName, password, message, field))
                return true;
        }
        else if (!mayRetry)
        {
            WriteHandOverRecord(GetRelaunchRegistryKey(), serverAddress, loginName, password);
            return false;
        }
    }
    return ShowLoginDialog(loginName, serverAddress);
}

bool LogonAttempt(const QString& loginName, const QString& password, QString& message, TLoginField& field)
{
    message.clear();
    field = lfLoginName;
    TClientConnection& connection = TClientConnection::Instance();

    QV_LOGIN_LOCK lock = QV_NO_LOGIN_LOCK;
    const int locked = QvAcquireLoginLock(LoginMutexName(loginName).toUtf8().constData(), &lock);
    bool success = false;
    if (locked == QV_LOGIN_LOCK_BUSY)
    {
        message = TLoginProcedureTexts::tr("You are already logged into the QV system from another instance of the QVOR running on "
                             "this computer");
        field = lfLoginName;
    }
    else
    {
        // A lock that cannot be had for another reason does not stop the
        // log-on: only a second holder of the name does.
        int32_t code = 1;
        success = connection.Login(loginName, password, code);
        if (!success && connection.Abandoned())
        {
            // The user gave up waiting: nothing to tell.
        }
        else if (!success && connection.LoginCallFailed())
        {
            // No answer at all is no refusal: the user should not retype
            // a correct password.
            message = TLoginProcedureTexts::tr("The QV system did not answer the login request. Please check network connectivity "
                                 "and try again.");
        }
        else if (!success)
        {
            switch (code)
            {
            case -2:
            case -1:
                field = lfPassword;
                break;
            case 1:
            case 2:
            case 5:
                message = TLoginProcedureTexts::tr("Login attempt failed. Please try again.");
                break;
            case 3:
                message = TLoginProcedureTexts::tr("Invalid login name. Please correct it and try again.");
                break;
            case 4:
                Pause(300);
                message = TLoginProcedureTexts::tr("Invalid password. Please correct it and try again.");
                field = lfPassword;
                break;
            case 7:
                message = TLoginProcedureTexts::tr("An administrator has blocked your ability to use the QVOR. Please contact your "
                                     "administrator.");
                break;
            case 8: message = TLoginProcedureTexts::tr("You are not allowed to login into a non-home QV node"); break;
            default: // 6: the take-over was declined; others: no message
                break;
            }
        }
    }

    if (!success)
    {
        QvReleaseLoginLock(lock);
        connection.Close();
        return false;
    }
    ReleaseLoginLock();
    GLoginLock = lock;
    connection.SetLogoutHook(&ReleaseLoginLock);
    return true;
}

bool ShowLoginDialog(const QString& loginName, const QString& serverAddress)
{
    if (GHooks.LoginDialog)
        return GHooks.LoginDialog(loginName, serverAddress);
    TLoginDlg* dialog = CreateAppFormGuarded<TLoginDlg>(QStringLiteral("LoginDlg"));
    if (dialog == nullptr)
        return false;
    dialog->Prefill(loginName, serverAddress, ReadCommandLine().HasPassword);
    const int result = dialog->exec();
    dialog->SaveSettings();
    delete dialog;
    return result == QDialog::Accepted && !ApplicationTerminated();
}

bool StartNewInstance(int& errorCode)
{
    errorCode = 0;
    const QString program = GetProgramFileName();
    if (QProcess::startDetached(program, {QStringLiteral("new")}, QFileInfo(program).absolutePath()))
        return true;
    errorCode = QFileInfo::exists(program) ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
    return false;
}

QString BuildCommandLine(const QString& serverAddress, const QString& loginName, bool newInstance)
{
    QString line;
    const std::pair<const char*, const QString*> items[] = {{"u", &serverAddress}, {"n", &loginName}};
    for (const auto& item : items)
        if (!item.second->isEmpty())
            line += QStringLiteral("%1=%2 ").arg(QLatin1String(item.first), *item.second);
    if (newInstance)
        line += QStringLiteral("new");
    return line;
}

// ---- the step of the main routine -----------------------------------------------------

bool TLoginProcedureStep::RunLoginProcedure()
{
    return ::RunLoginProcedure();
}

void TLoginProcedureStep::FinalizeModule()
{
    ReleaseLoginLock();
}

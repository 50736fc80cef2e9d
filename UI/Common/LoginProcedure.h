#pragma once

// The log-on procedure: decides whether this process runs at all (one
// instance per user unless "new" is given), takes the credentials from the
// command line, from the hand-over record a run closing for an update left,
// or from the log-on dialog, and logs on through the client connection.
// It owns the per-login lock that keeps one login name from being used
// twice on this computer.
//
// Command-line items: "u=" server address, "n=" login name, "p=" password,
// "i=" hand-over token; the plain item "new" asks for a further instance.
//
// Records: the hand-over record (relaunch key) and the remembered password
// (remembered-password key) hold server address, login name, password and
// the time written. They live in the secret store (SecretStore.h), named by
// their key path; only the companion-mode value "DCX" is a plain registry
// value of the relaunch key. A record that cannot be read back or parsed
// counts as no record.
//
// User-interface thread, before the message loop (and again when the client
// state logs on anew).

#include "LogonStep.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

// Which field a failed attempt points at.
enum TLoginField : int
{
    lfLoginName = 0,
    lfPassword = 1,
    lfServerAddress = 2
};

// The fixed text shared with the update application that relaunches the
// program ("i=" item); compared case-sensitively.
extern const char* const HAND_OVER_TOKEN;

// The class name of this program's application window. A running instance
// is found by a top-level window of this class whose caption begins with
// "QVOR User": the main window registers its platform window under this
// class and keeps the caption equal to its own.
extern const char* const APPLICATION_WINDOW_CLASS; // "TUserMainForm"

struct THandOverRecord
{
    QString ServerAddress;
    QString LoginName;
    QString Password;
    QDateTime Time; // UTC; the moment of reading when the stored one was unreadable
    bool HasDCX = false;
    int32_t DCX = 0;
};

// Fewer than 10 whole minutes between the record's time and now, either way.
bool IsHandOverRecordFresh(const QDateTime& written, const QDateTime& now);

// What the procedure reaches outside itself, replaceable for tests. An
// empty member means the program's own behaviour.
struct TLoginProcedureHooks
{
    std::function<QStringList()> CommandLine;    // the program's parameters
    std::function<QDateTime()> Now;              // current UTC time
    std::function<void(int milliseconds)> Pause; // waits on the caller's thread
    std::function<void(int32_t value)> EnforceDCXMode;
    // Replaces the dialog of ShowLoginDialog (tests of the procedure).
    std::function<bool(const QString& loginName, const QString& serverAddress)> LoginDialog;
};
// Returns the previous hooks.
TLoginProcedureHooks SetLoginProcedureHooks(TLoginProcedureHooks hooks);

// True when logged on. Called once by the main routine.
bool RunLoginProcedure();
// True when another instance's window was found and asked to come forward.
bool ActivateRunningInstance();
// Also used by the client state to log on again (no password, no direct
// log-on: the dialog opens prefilled).
bool LoginWithParameters(const QString& loginName, const QString& password, const QString& serverAddress,
                         bool allowDirectLogon);
// True when the connection exists; mayRetry false means the library found
// the PBX's version incompatible and started its update: the program must
// close.
bool OpenServerConnection(const QString& serverAddress, bool& mayRetry);
// Requires an open connection. On failure message (possibly empty) and field
// tell the dialog what to show; the per-login lock and the connection are
// closed.
bool LogonAttempt(const QString& loginName, const QString& password, QString& message, TLoginField& field);
// True when the dialog ended with OK (logged on).
bool ShowLoginDialog(const QString& loginName, const QString& serverAddress);
// Starts the program's own executable with the single parameter "new";
// errorCode is the system error code on failure.
bool StartNewInstance(int& errorCode);
// "u=%s n=%s " for the present values, then "new" when asked. Never a
// password: every local user can read a process's command line, so the
// started program asks for it (or finds it remembered) instead.
QString BuildCommandLine(const QString& serverAddress, const QString& loginName, bool newInstance);

// The records (key: GetRelaunchRegistryKey or GetRememberedPasswordRegistryKey).
bool WriteHandOverRecord(const QString& key, const QString& serverAddress, const QString& loginName,
                         const QString& password);
bool ReadHandOverRecord(const QString& key, THandOverRecord& record);
void DeleteHandOverRecord(const QString& key);

// The login name the command line gave (for the companion-application
// registration).
QString CommandLineLoginName();

// The per-login lock of this process: held from a successful LogonAttempt
// to the log-out (the client connection's log-out hook) or finalisation.
bool HoldsLoginLock();
void ReleaseLoginLock();

// The program's log-on step for the main routine.
class TLoginProcedureStep final : public ILogonStep
{
public:
    bool RunLoginProcedure() override;
    void FinalizeModule() override;
};

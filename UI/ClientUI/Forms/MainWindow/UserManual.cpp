/*
 * Checks that a manual exists and has an associated program, then opens it through a replaceable
 * shell or offers to install a reader. The install path runs on a worker thread that downloads a
 * file, verifies its signature, starts it and waits, and reports to the given window with one
 * posted LAUNCHER_ code. The shell pointer belongs to the user-interface thread, while the
 * download callback is shared with the worker and so sits behind a mutex. Problems found before
 * any thread starts reach the caller as EViewPDFException.
 */
#include "UserManual.h"

#include "FileTools.h"
#include "MessageDialogs.h"

#include "qvplatform/win_messages.h"

#include <QApplication>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>

#include <mutex>

// The text is stored as UTF-8, so what() has to be decoded as UTF-8 before it is displayed.
EViewPDFException::EViewPDFException(const QString& message) : std::runtime_error(message.toStdString()) {}

namespace
{
// The shell's result for a start that worked, and for a program that is
// not there.
constexpr int SHELL_STARTED = 33;
constexpr int SHELL_FILE_NOT_FOUND = 2;
constexpr int XDG_MIME_TIMEOUT_MS = 5000;

class TDesktopManualShell final : public IUserManualShell
{
public:
    TAssociation FindAssociation(const QString& file) override
    {
        // A directory counts as not found too, since only a regular file can be opened as the
        // manual.
        const QFileInfo info(file);
        if (!info.exists() || !info.isFile())
            return TAssociation::FileNotFound;
        // The type comes from the file itself, not from a fixed PDF type, so the association
        // looked up is the one for this very file.
        const QString mimeType = QMimeDatabase().mimeTypeForFile(info).name();
        QProcess query;
        query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), mimeType});
        // The order matters: exit status and code mean something only once the process has
        // finished. A missing xdg-mime also lands here, because waiting on a process that failed
        // to start returns false.
        if (!query.waitForFinished(XDG_MIME_TIMEOUT_MS) || query.exitStatus() != QProcess::NormalExit ||
            query.exitCode() != 0)
        {
            query.kill();
            query.waitForFinished(XDG_MIME_TIMEOUT_MS);
            return TAssociation::NoAssociation;
        }
        // A successful exit with blank output still means that no default program is set.
        return query.readAllStandardOutput().trimmed().isEmpty() ? TAssociation::NoAssociation
                                                                 : TAssociation::Found;
    }

    int Open(const QString& file) override
    {
        // An absolute path can never be read as an option of xdg-open.
        const QString path = QFileInfo(file).absoluteFilePath();
        // Success means only that xdg-open was launched; its own exit code is not seen. Any
        // failure to launch gives 2.
        return QProcess::startDetached(QStringLiteral("xdg-open"), {path}) ? SHELL_STARTED : SHELL_FILE_NOT_FOUND;
    }
};

IUserManualShell* GShell = nullptr; // user-interface thread

IUserManualShell& Shell()
{
    static TDesktopManualShell desktop;
    return GShell != nullptr ? *GShell : desktop;
}

std::mutex GReceiverMutex;
TFileReceiver GManualReceiver; // guarded by GReceiverMutex
} // namespace

// Passing null brings back the desktop shell. Ownership stays with the caller, who must keep the
// object alive while it is installed and can use the returned pointer to restore the earlier one.
IUserManualShell* SetUserManualShell(IUserManualShell* shell)
{
    IUserManualShell* previous = GShell;
    GShell = shell;
    return previous;
}

// Returns true when no program is associated, and false when one is. The other two outcomes throw.
bool CheckPDFViewer(const QString& manualFile)
{
    switch (Shell().FindAssociation(manualFile))
    {
    case IUserManualShell::TAssociation::OutOfMemory:
        throw EViewPDFException(QApplication::translate("UserManual", "The system is out of memory or resources."));
    case IUserManualShell::TAssociation::FileNotFound:
    {
        // The text names the folder the Windows way; the user is shown it
        // with this system's separators.
        QString text =
            QApplication::translate("UserManual", "Cannot find the User's Manual in the ..\\Manual\\ directory");
        text.replace(QLatin1String("..\\Manual\\"), QDir::toNativeSeparators(QStringLiteral("../Manual/")));
        throw EViewPDFException(text);
    }
    case IUserManualShell::TAssociation::NoAssociation:
        return true;
    case IUserManualShell::TAssociation::Found:
        break;
    }
    return false;
}

// Returns 1 without opening anything if there is no association, otherwise the shell's code, such
// as 33 from the desktop shell.
int OpenUserManual(const QString& manualFile)
{
    if (CheckPDFViewer(manualFile))
        return 1;
    return Shell().Open(manualFile);
}

void StartUserManual(const QString& manualFile, HWND window, UINT message)
{
    // An exception from this check leaves the function before anything is posted, so callers must
    // handle it as well as the message.
    if (!CheckPDFViewer(manualFile))
    {
        if (window != nullptr)
            PostMessageA(window, message, LAUNCHER_DONE, 0);
        return;
    }
    const int answer = AskConfirmation(QApplication::translate(
        "UserManual", "There is no application associated with Portable Document Format files on your "
                      "computer.\r\nDo you want to install Adobe Acrobat Reader?"));
    if (answer != mrYes)
    {
        if (window != nullptr)
            PostMessageA(window, message, LAUNCHER_DECLINED, 0);
        return;
    }
    auto* thread = new TDownloadAndInstallAcrobatThread(window, message);
    // Connected before start() so that even a very short run cannot finish unnoticed; the object
    // has no other owner here to delete it.
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

// ---- the launcher thread ------------------------------------------------------------

TDownloadAndStartFileThread::TDownloadAndStartFileThread(HWND window, UINT message, const QString& remoteFileName,
                                                         const QString& localFilePath)
    : FWindow(window), FMessage(message), FRemoteFileName(remoteFileName), FLocalFilePath(localFilePath)
{
}

// The base class refuses every file, so a subclass must override this before run() can get as far
// as StartFile().
bool TDownloadAndStartFileThread::VerifyFileSignature()
{
    return false;
}

std::unique_ptr<TDownloadAndStartFileThread::IStartedFile> TDownloadAndStartFileThread::StartFile()
{
    return nullptr;
}

void TDownloadAndStartFileThread::Post(WPARAM result)
{
    if (FWindow != nullptr)
        PostMessageA(FWindow, FMessage, result, 0);
}

void TDownloadAndStartFileThread::run()
{
    try
    {
        DownloadFile();
    }
    catch (const std::runtime_error&)
    {
        // The result is posted before the file is removed, so a window handling it cannot assume
        // the file is already gone.
        Post(LAUNCHER_DOWNLOAD_FAILED);
        QFile::remove(FLocalFilePath);
        return;
    }
    catch (...)
    {
        // Any other failure still ends in exactly one result.
        Post(LAUNCHER_RUN_FAILED);
        QFile::remove(FLocalFilePath);
        return;
    }
    try
    {
        RunSteps();
    }
    catch (...)
    {
        Post(LAUNCHER_RUN_FAILED);
    }
    // Reached after success, refusal and interruption alike. RunSteps() has returned by now, so
    // any wait on the started program is over.
    QFile::remove(FLocalFilePath);
}

void TDownloadAndStartFileThread::RunSteps()
{
    if (isInterruptionRequested())
    {
        Post(LAUNCHER_TERMINATED);
        return;
    }
    // A file fetched over the network is never run unless its signature
    // verifies.
    if (!VerifyFileSignature())
    {
        Post(LAUNCHER_CANNOT_START);
        return;
    }
    std::unique_ptr<IStartedFile> started = StartFile();
    if (!started)
    {
        Post(LAUNCHER_CANNOT_START);
        return;
    }
    // A request arriving during the start is honoured here, and the wait is skipped. Once Wait()
    // begins, this function does not look at the flag again.
    if (isInterruptionRequested())
    {
        Post(LAUNCHER_TERMINATED);
        return;
    }
    Post(started->Wait() ? LAUNCHER_DONE : LAUNCHER_WAIT_FAILED);
}

TFileReceiver SetFileReceiver(TFileReceiver receiver)
{
    std::lock_guard<std::mutex> lock(GReceiverMutex);
    TFileReceiver previous = std::move(GManualReceiver);
    GManualReceiver = std::move(receiver);
    return previous;
}

TDownloadAndInstallAcrobatThread::TDownloadAndInstallAcrobatThread(HWND window, UINT message)
    : TDownloadAndStartFileThread(window, message, QStringLiteral("AcroReader.exe"),
                                  GetTempDirectory() + QStringLiteral("AcroReader.exe"))
{
}

void TDownloadAndInstallAcrobatThread::DownloadFile()
{
    TFileReceiver receiver;
    {
        std::lock_guard<std::mutex> lock(GReceiverMutex);
        // Copying under the lock and calling outside it keeps a long download from blocking
        // SetFileReceiver(), and lets the receiver call that function without deadlock. A
        // replacement made meanwhile affects only later downloads.
        receiver = GManualReceiver;
    }
    if (receiver)
        receiver(RemoteFileName(), LocalFilePath(), IO_UI_ACROREAD_KIND);
}

#pragma once

// The PDF user manual: opened with the desktop's viewer for PDF files;
// without one the user is offered the PDF reader installer from the PBX.
// The installer is a Windows program: its code signature cannot be
// verified here, so the launcher deletes it unstarted and reports that it
// cannot run it (result 3).
//
// The launcher reports to a window with one posted message whose WPARAM is
// a result code below (LPARAM 0). CheckPDFViewer, OpenUserManual and
// StartUserManual run on the user-interface thread; the launcher's thread
// downloads and waits off it and talks back only through the post.

#include "qvplatform/win_types.h"

#include <QString>
#include <QThread>

#include <functional>
#include <memory>
#include <stdexcept>

// Launcher results (WPARAM of the posted message).
constexpr WPARAM LAUNCHER_RUN_FAILED = 0;      // the run step failed with an exception
constexpr WPARAM LAUNCHER_TERMINATED = 1;      // the thread was terminated
constexpr WPARAM LAUNCHER_DOWNLOAD_FAILED = 2; // the download failed
constexpr WPARAM LAUNCHER_CANNOT_START = 3;    // the installer could not be started
constexpr WPARAM LAUNCHER_WAIT_FAILED = 4;     // waiting for the installer failed
constexpr WPARAM LAUNCHER_DONE = 5;            // installed, or a viewer exists: open the manual now
constexpr WPARAM LAUNCHER_DECLINED = 6;        // the user declined the installation

// The file kind of the PDF reader installer on the PBX's file service.
constexpr int IO_UI_ACROREAD_KIND = 19;

class EViewPDFException final : public std::runtime_error
{
public:
    explicit EViewPDFException(const QString& message);
};

// What the launcher needs of the desktop. The program uses xdg-mime and
// xdg-open; tests install a fake so no viewer runs.
class IUserManualShell
{
public:
    enum class TAssociation
    {
        Found,
        NoAssociation, // also: a file the desktop cannot type
        FileNotFound,
        OutOfMemory
    };

    virtual TAssociation FindAssociation(const QString& file) = 0;
    // Opens the file with its viewer, not waiting for it. Above 32 is
    // success, 0 to 32 an error code, as the shell counts.
    virtual int Open(const QString& file) = 0;

protected:
    ~IUserManualShell() = default;
};

// Installs the shell (null: the desktop's) and returns the previous one
// (null when it was the desktop's). The shell must outlive its use.
IUserManualShell* SetUserManualShell(IUserManualShell* shell);

// True when no viewer is associated with the file. Raises EViewPDFException
// "The system is out of memory or resources." or "Cannot find the User's
// Manual in the ..\Manual\ directory".
bool CheckPDFViewer(const QString& manualFile);
// Opens the manual when a viewer exists: 1 (CheckPDFViewer's true) when
// none does, else the shell's result. Raises as CheckPDFViewer.
int OpenUserManual(const QString& manualFile);
// With a viewer, posts LAUNCHER_DONE at once. Without one, asks whether to
// install a PDF reader: Yes starts the installer launcher for the window
// and message, No posts LAUNCHER_DECLINED. CheckPDFViewer's exceptions
// reach the caller. No window (null): nothing is posted.
void StartUserManual(const QString& manualFile, HWND window, UINT message);

// Downloads a file, starts it once its signature verifies, waits for it,
// deletes it, and posts exactly one result. Made suspended (start() runs
// it); requestInterruption() is the termination the steps look at.
class TDownloadAndStartFileThread : public QThread
{
public:
    // A started file: waits for its end without time-out.
    class IStartedFile
    {
    public:
        virtual ~IStartedFile() = default;
        // True when the process ended; false when the wait failed.
        virtual bool Wait() = 0;
    };

    TDownloadAndStartFileThread(HWND window, UINT message, const QString& remoteFileName,
                                const QString& localFilePath);

    HWND Window() const { return FWindow; }
    UINT Message() const { return FMessage; }
    const QString& RemoteFileName() const { return FRemoteFileName; }
    const QString& LocalFilePath() const { return FLocalFilePath; }

protected:
    void run() override;

    // Fetches RemoteFileName into LocalFilePath; a std::runtime_error is a
    // failed download.
    virtual void DownloadFile() = 0;
    // A valid code signature whose chain the system trusts. None can be
    // checked for a downloaded installer here: false.
    virtual bool VerifyFileSignature();
    // Starts the verified file; null when it cannot be started. Nothing is
    // started here.
    virtual std::unique_ptr<IStartedFile> StartFile();

private:
    void Post(WPARAM result);
    void RunSteps();

    HWND FWindow;
    UINT FMessage;
    QString FRemoteFileName;
    QString FLocalFilePath;
};

// Fetches a file of the PBX's file service: remote name, local path, kind.
// Raises std::runtime_error on failure. The client library's FM_Recv.
using TFileReceiver = std::function<void(const QString& remoteFileName, const QString& localFilePath, int kind)>;
// Installs the receiver (empty: none) and returns the previous one.
TFileReceiver SetFileReceiver(TFileReceiver receiver);

// The PDF reader installer "AcroReader.exe" from the file service into the
// temporary folder. Without a receiver nothing is fetched.
class TDownloadAndInstallAcrobatThread final : public TDownloadAndStartFileThread
{
public:
    TDownloadAndInstallAcrobatThread(HWND window, UINT message);

protected:
    void DownloadFile() override;
};

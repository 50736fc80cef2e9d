/*
 * Checks how the user manual is opened and how the installer launcher ends, without a real viewer,
 * dialog or installer. The fixture swaps in a fake shell and a scripted dialog runner, and a
 * hidden window collects the result codes posted to it. The first group of tests goes through the
 * free functions; the second runs a launcher whose steps are scripted on its own thread. Posted
 * results arrive through the event loop, so a test has to process events before it looks at them.
 */
#include "UserManual.h"

#include "AppNotifications.h"
#include "FileTools.h"
#include "MessageDialogs.h"
#include "QtTestApplication.h"
#include "QtWindowHost.h"

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
// Stands in for the desktop: it gives the same scripted association for whatever file is asked
// about and records what would have been opened.
class TFakeShell final : public IUserManualShell
{
public:
    TAssociation Association = TAssociation::Found;
    QStringList Opened;
    // Above 32, so it counts as success, and different from the 1 that means no viewer, so a test
    // can tell the two returns apart.
    int OpenResult = 42;

    TAssociation FindAssociation(const QString&) override { return Association; }
    int Open(const QString& file) override
    {
        Opened << file;
        return OpenResult;
    }
};

// A window that keeps the results posted to it.
class TResultWindow
{
public:
    TResultWindow() : FHost(TQtWindowHost::TOptions{"TUserManualTestWindow", "", nullptr, nullptr})
    {
        // The handler captures this, so the window object must stay where it was constructed.
        // Messages with another number are swallowed and not recorded.
        FHost.SetHandler([this](TMessage& message) -> LRESULT {
            if (message.Msg == KM_ACROBAT_INSTALL_NOTIFY)
                Results.push_back(message.WParam);
            return 0;
        });
    }
    HWND Handle() const { return FHost.Handle(); }
    // Delivers what is queued and returns a copy of all results so far. The list is not cleared,
    // so a second call would return the earlier results again.
    std::vector<WPARAM> Drain()
    {
        QCoreApplication::processEvents();
        return Results;
    }
    // Declared before the host and so destroyed after it: the handler still has a live list while
    // the host goes away.
    std::vector<WPARAM> Results;

private:
    TQtWindowHost FHost;
};

// Shared set-up for the tests of the free functions. The shell and the dialog runner are global to
// the program, so they are replaced before each test and put back after it.
class UserManual : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureTestApplication();
        previousShell = SetUserManualShell(&shell);
        // Answers in place of a modal dialog, which would block the test, and keeps the question
        // text so tests can check whether and what the user was asked.
        previousRunner = SetMessageDialogRunner([this](const QString& text, TMsgDlgType, TMsgDlgButtons) {
            questions << text;
            return answer;
        });
    }
    void TearDown() override
    {
        // The installed shell and runner refer to members of this fixture, so they must be taken
        // out before the fixture is destroyed.
        SetUserManualShell(previousShell);
        SetMessageDialogRunner(previousRunner);
    }

    TFakeShell shell;
    IUserManualShell* previousShell = nullptr;
    TMessageDialogRunner previousRunner;
    QStringList questions;
    // Declining is the default; a test that wants the launcher to start has to set mrYes itself.
    int answer = mrNo;
    const QString manual = QStringLiteral("/opt/qv/Manual/QVOR_Users_Manual.pdf");
};

TEST_F(UserManual, CheckPDFViewerReadsTheAssociation)
{
    using A = IUserManualShell::TAssociation;
    shell.Association = A::Found;
    EXPECT_FALSE(CheckPDFViewer(manual));
    shell.Association = A::NoAssociation;
    EXPECT_TRUE(CheckPDFViewer(manual));
    shell.Association = A::OutOfMemory;
    // A try block instead of a throw assertion, because the message is checked as well as the
    // type; the failure after the call catches the case where nothing is thrown.
    try
    {
        CheckPDFViewer(manual);
        ADD_FAILURE() << "no exception";
    }
    catch (const EViewPDFException& error)
    {
        EXPECT_STREQ(error.what(), "The system is out of memory or resources.");
    }
}

TEST_F(UserManual, MissingManualIsReportedBeforeAnyDownloadIsOffered)
{
    shell.Association = IUserManualShell::TAssociation::FileNotFound;
    TResultWindow window;
    try
    {
        StartUserManual(manual, window.Handle(), KM_ACROBAT_INSTALL_NOTIFY);
        ADD_FAILURE() << "no exception";
    }
    catch (const EViewPDFException& error)
    {
        // The folder with this system's separators.
        EXPECT_STREQ(error.what(), "Cannot find the User's Manual in the ../Manual/ directory");
    }
    // The exception has to come before the question and before any post, so both records stay
    // empty.
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_TRUE(window.Drain().empty());
}

TEST_F(UserManual, OpenUserManualUsesTheViewerWhenThereIsOne)
{
    EXPECT_EQ(OpenUserManual(manual), 42);
    EXPECT_EQ(shell.Opened, QStringList{manual});
    shell.Association = IUserManualShell::TAssociation::NoAssociation;
    EXPECT_EQ(OpenUserManual(manual), 1);
    // Still one entry from the first call: without a viewer the function returns 1 and never
    // reaches the shell's Open.
    EXPECT_EQ(shell.Opened.size(), 1);
}

TEST_F(UserManual, ExistingViewerPostsDoneAtOnce)
{
    TResultWindow window;
    StartUserManual(manual, window.Handle(), KM_ACROBAT_INSTALL_NOTIFY);
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_EQ(window.Drain(), std::vector<WPARAM>{LAUNCHER_DONE});
}

TEST_F(UserManual, DecliningTheInstallationPostsSix)
{
    shell.Association = IUserManualShell::TAssociation::NoAssociation;
    TResultWindow window;
    StartUserManual(manual, window.Handle(), KM_ACROBAT_INSTALL_NOTIFY);
    // Asserted, not just expected, so that the test stops before reading an element that is not
    // there.
    ASSERT_EQ(questions.size(), 1);
    EXPECT_EQ(questions[0], "There is no application associated with Portable Document Format files on your "
                            "computer.\r\nDo you want to install Adobe Acrobat Reader?");
    EXPECT_EQ(window.Drain(), std::vector<WPARAM>{LAUNCHER_DECLINED});
}

TEST_F(UserManual, AcceptedInstallerIsFetchedThenDeletedUnstarted)
{
    shell.Association = IUserManualShell::TAssociation::NoAssociation;
    answer = mrYes;
    QString fetchedTo;
    int fetchedKind = -1;
    // Runs on the launcher's thread and writes to locals of this test by reference. The test reads
    // them after the result has arrived, when the download step is over.
    const TFileReceiver previous = SetFileReceiver([&](const QString& remote, const QString& local, int kind) {
        EXPECT_EQ(remote, "AcroReader.exe");
        fetchedTo = local;
        fetchedKind = kind;
        QFile file(local);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("MZ installer");
    });
    TResultWindow window;
    StartUserManual(manual, window.Handle(), KM_ACROBAT_INSTALL_NOTIFY);
    // Waits at most 500 rounds of 10 ms, about 5 seconds, and leaves on the first result. Events
    // are processed in each round because the post is delivered on this thread.
    for (int round = 0; round < 500 && window.Results.empty(); ++round)
    {
        QThread::msleep(10);
        QCoreApplication::processEvents();
    }
    // The receiver refers to locals of this test, so it is removed before they go out of scope.
    SetFileReceiver(previous);
    EXPECT_EQ(window.Results, std::vector<WPARAM>{LAUNCHER_CANNOT_START});
    EXPECT_EQ(fetchedTo, GetTempDirectory() + "AcroReader.exe");
    EXPECT_EQ(fetchedKind, 19);
    EXPECT_FALSE(QFile::exists(fetchedTo));
    // Carries out deletions queued with deleteLater, which processing events by hand may leave
    // pending.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The launcher with scripted steps, run to its end on its own thread.
class TScriptedLauncher final : public TDownloadAndStartFileThread
{
public:
    struct TStarted final : IStartedFile
    {
        explicit TStarted(bool ends) : Ends(ends) {}
        bool Wait() override { return Ends; }
        bool Ends;
    };

    TScriptedLauncher(HWND window, const QString& local)
        : TDownloadAndStartFileThread(window, KM_ACROBAT_INSTALL_NOTIFY, "Setup.bin", local)
    {
    }
    // Once the wait returns, run() is over and its post is already queued, so a single Drain sees
    // it. The 10 second limit keeps a hanging launcher from blocking the whole test run.
    void RunToEnd()
    {
        start();
        ASSERT_TRUE(wait(10000));
    }

    enum class TDownload
    {
        Works,
        Fails,
        Throws
    } Download = TDownload::Works;
    // With the defaults each step succeeds, so a case changes just the step it is about.
    bool Verifies = true;
    bool Starts = true;
    bool Ends = true;
    bool TerminateAfterDownload = false;
    int StartCalls = 0;

protected:
    void DownloadFile() override
    {
        // Derived from the runtime error that the base class takes as a failed download, giving
        // result 2.
        if (Download == TDownload::Fails)
            throw EInOutError("no such file", 2);
        // An int is no std::exception, so the launcher needs a catch-all to turn it into result 0.
        if (Download == TDownload::Throws)
            throw 7;
        QFile file(LocalFilePath());
        file.open(QIODevice::WriteOnly);
        file.write("payload");
        // The interruption comes after the file is written, so the launcher must both stop and
        // delete what it has fetched.
        if (TerminateAfterDownload)
            requestInterruption();
    }
    bool VerifyFileSignature() override { return Verifies; }
    std::unique_ptr<IStartedFile> StartFile() override
    {
        // Counted before the outcome is decided, so a refused start still counts as one call.
        ++StartCalls;
        if (!Starts)
            return nullptr;
        return std::make_unique<TStarted>(Ends);
    }
};

// Each row scripts one way through the steps and names the expected result and number of start
// calls. For "bad signature" the download works but verification returns false, so the result is
// 3, StartFile is not called and the file is gone.
TEST(DownloadAndStartFileThread, EveryWayEndsInOneResultAndNoFile)
{
    EnsureTestApplication();
    const QString local = TestTempRoot() + "/launcher_download.bin";
    struct Case
    {
        const char* name;
        TScriptedLauncher::TDownload download;
        bool verifies, starts, ends, terminate;
        WPARAM result;
        int startCalls;
    } cases[] = {
        {"installed", TScriptedLauncher::TDownload::Works, true, true, true, false, LAUNCHER_DONE, 1},
        {"wait failed", TScriptedLauncher::TDownload::Works, true, true, false, false, LAUNCHER_WAIT_FAILED, 1},
        {"not started", TScriptedLauncher::TDownload::Works, true, false, true, false, LAUNCHER_CANNOT_START, 1},
        {"bad signature", TScriptedLauncher::TDownload::Works, false, true, true, false, LAUNCHER_CANNOT_START, 0},
        {"download failed", TScriptedLauncher::TDownload::Fails, true, true, true, false, LAUNCHER_DOWNLOAD_FAILED, 0},
        {"odd exception", TScriptedLauncher::TDownload::Throws, true, true, true, false, LAUNCHER_RUN_FAILED, 0},
        {"terminated", TScriptedLauncher::TDownload::Works, true, true, true, true, LAUNCHER_TERMINATED, 0},
    };
    for (const Case& c : cases)
    {
        TResultWindow window;
        TScriptedLauncher launcher(window.Handle(), local);
        launcher.Download = c.download;
        launcher.Verifies = c.verifies;
        launcher.Starts = c.starts;
        launcher.Ends = c.ends;
        launcher.TerminateAfterDownload = c.terminate;
        launcher.RunToEnd();
        // Compares the whole list, so a second post would fail the case just as a missing one
        // would.
        EXPECT_EQ(window.Drain(), std::vector<WPARAM>{c.result}) << c.name;
        EXPECT_EQ(launcher.StartCalls, c.startCalls) << c.name;
        EXPECT_FALSE(QFile::exists(local)) << c.name;
    }
}

TEST(DownloadAndStartFileThread, WithoutAWindowNothingIsPosted)
{
    EnsureTestApplication();
    // The script would succeed and so has a result to report; the null window is what keeps it
    // from being posted.
    TScriptedLauncher launcher(nullptr, TestTempRoot() + "/launcher_nowindow.bin");
    launcher.RunToEnd(); // must not post to a null handle
    EXPECT_FALSE(QFile::exists(launcher.LocalFilePath()));
}
} // namespace

// The client program run in this process, offscreen, logged on to the
// stand-in PBX as alice, whose mailbox 201 holds one mail with its body in
// the PBX's file area. A script on a second thread works the stand-in's
// control channel and the voicemail model on the program's thread.

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>

#include <atomic>
#include <chrono>
#include <thread>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "Eventually.h"
#include "INeighbourVoicemail.h"
#include "MediaPlayer.h"
#include "MessageDialogs.h"
#include "PopupNotifier.h"
#include "QVUserInProcess.h"
#include "Stand_In_Pbx.h"
#include "VM_Box.h"
#include "VM_Center.h"
#include "VM_Services.h"
#include "VMSendReceiveProgressView.h"
#include "VM_Stream.h"
#include "VM_Transfer.h"
#include "UserRoleGroupList.h"

namespace
{
std::string TestFolder()
{
    return std::getenv("QV_TEST_TMP");
}

// The demo fixture with a file area and one mail in alice's mailbox: one
// second of a tone as the PBX keeps voice (8 kHz mu-law WAV).
std::string WriteVoicemailFixture(int mails = 1)
{
    const std::string areas = TestFolder() + "/areas";
    std::filesystem::create_directories(areas + "/IO_VM/201");
    const QString body = QString::fromStdString(areas + "/IO_VM/201/m5.wav");
    const int made = QProcess::execute(
        "sox", {"-n", "-r", "8000", "-c", "1", "-e", "mu-law", body, "synth", "1", "sine", "440"});
    EXPECT_EQ(made, 0) << "sox could not make the body";
    std::ifstream demo(QV_PBX_FIXTURE);
    std::stringstream text;
    text << demo.rdbuf();
    text << "\n[application AT_STREAMER]\n[files]\nroot = " << areas << "\n"
         << "\n[mail first]\nuser = alice\nnumber = 5\nfile = 201/m5.wav\nsize = "
         << QFileInfo(body).size()
         << "\nduration = 1\ntime = -60\nsource = Bob Builder\ncallback = 555\n";
    // More mails, each with a body of its own (a copy of the first).
    for (int n = 2; n <= mails; ++n)
    {
        const std::string name = "201/m5-" + std::to_string(n) + ".wav";
        std::filesystem::copy_file(body.toStdString(), areas + "/IO_VM/" + name);
        text << "\n[mail more" << n << "]\nuser = alice\nnumber = " << 10 + n << "\nfile = " << name
             << "\nduration = 1\ntime = " << -60 + n << "\n";
    }
    const std::string path = TestFolder() + "/voicemail.ini";
    std::ofstream(path) << text.str();
    return path;
}

// Program thread: alice's own PBX box, or 0.
TVMInternalBoxId Inbox()
{
    TVM_Center& center = TVM_Center::Instance();
    if (!center.IsStarted() || center.RootBoxCount() == 0)
        return 0;
    return FindChildByName(center.RootBox(0).Handle(), QStringLiteral("Inbox"));
}

int InboxCount()
{
    return OnProgramThread(
               []
               {
                   const TVMInternalBoxId inbox = Inbox();
                   return inbox == 0 ? -1 : static_cast<int>(GetMessageIdsOfBox(inbox).size());
               })
        .value_or(-1);
}

int NewMessages()
{
    return OnProgramThread([] { return VoicemailServices().GetNewMessageCount(); }).value_or(-1);
}

void RunScript(Stand_In_Pbx& pbx)
{
    ASSERT_TRUE(Eventually(LoggedIn, 60)) << "no main window on its logged-in page";

    // After log-on the centre asks for the mailbox and lists its mail.
    if (!Eventually([] { return InboxCount() == 1; }, 30))
    {
        for (const std::string& line : pbx.journal())
            if (line.find("VM") != std::string::npos || line.find("push") != std::string::npos)
                std::cout << "journal: " << line << std::endl;
        FAIL() << "the Inbox did not fill: " << InboxCount();
    }
    // Asked again when the directory's permission arrives: the centre reopens.
    EXPECT_GE(JournalCount(pbx, "ClientGate.InitVMInfoTransmission"), 1u);
    EXPECT_EQ(NewMessages(), 1);
    const auto tree = OnProgramThread(
        []
        {
            TVM_Center& center = TVM_Center::Instance();
            QStringList names;
            for (TVMInternalBoxId box : GetSubBoxHandles(center.RootBox(0).Handle()))
                names << GetBoxName(box);
            return GetBoxName(center.RootBox(0).Handle()) + ":" + names.join(",");
        });
    EXPECT_EQ(tree.value_or(QString()), QStringLiteral("Voice Messages:Deleted,Inbox"));

    // A new mail: the count, the list and the notice.
    // Another window is in front, so the notice is a popup.
    OnProgramThread(
        []
        {
            auto* other = new QWidget;
            other->setObjectName(QStringLiteral("AnotherProgram"));
            other->setAttribute(Qt::WA_DeleteOnClose);
            other->resize(100, 100);
            other->show();
            QApplication::setActiveWindow(other);
            return true;
        });
    ASSERT_EQ(pbx.command("vm mail alice 6 201/m5.wav 203"), "ok");
    EXPECT_TRUE(Eventually([] { return NewMessages() == 2; }, 30))
        << "the new mail was not counted";
    EXPECT_EQ(InboxCount(), 2);
    // The program is not in front: the notice is a popup.
    const bool popped = Eventually(
        []
        {
            return OnProgramThread(
                       []
                       {
                           for (QWidget* widget : QApplication::topLevelWidgets())
                               if (auto* popup = qobject_cast<TPopupNotifierForm*>(widget);
                                   popup != nullptr &&
                                   popup->Stage() == TPopupNotifierForm::psShown &&
                                   popup->Text() == QStringLiteral("You have a new voice message"))
                                   return GrabNotBlank(popup, TestFolder() + "/pictures",
                                                       "new-voice-message.png");
                           return false;
                       })
                .value_or(false);
        },
        15);
    EXPECT_TRUE(popped) << "no new-message popup, or a blank one";

    // Playing the first mail downloads its body from the file area once
    // and opens the player on the converted copy.
    const auto played = OnProgramThread(
        []
        {
            TMediaPlayer player;
            const TMessageArray ids = GetMessageIdsOfBox(Inbox());
            TVMMessageId first = ids.value(0);
            for (const TVMMessageId& id : ids)
                if (auto* message = dynamic_cast<TQV_VM_Message*>(
                        TVM_Center::Instance().Registry().FindMessageObject(id));
                    message != nullptr && message->ServerNumber() == 5)
                    first = id;
            const bool opened = PlayMessage(player, first);
            const bool stopped =
                opened && player.Mode() == mpStopped && QFileInfo::exists(player.FileName);
            StopPlayer(player, true);
            return opened && stopped;
        },
        60000);
    EXPECT_TRUE(played.value_or(false)) << "the message did not open in the player";
    EXPECT_EQ(JournalCount(pbx, "File_Transfer_io.open IO_VM \"201/m5.wav\" read"), 1u);

    // Copying both into a new box of her own downloads only the body not
    // cached yet, and the copies keep their bodies.
    const auto copied = OnProgramThread(
        []
        {
            QString error;
            const TVMInternalBoxId kept =
                CreateBox(TVM_Center::Instance().RootBox(0).Handle(), "Kept", error);
            if (kept == 0 || !CopyMessagesToBox(GetMessageIdsOfBox(Inbox()), Inbox(), kept, error))
                return -1;
            int withBodies = 0;
            for (const TVMMessageId& id : GetMessageIdsOfBox(kept))
            {
                TVMMemoryStream body;
                ReadMessageBody(id, body);
                withBodies += body.Size() > 44 ? 1 : 0;
            }
            return withBodies;
        },
        60000);
    EXPECT_EQ(copied.value_or(-1), 2);
    EXPECT_EQ(JournalCount(pbx, "File_Transfer_io.open IO_VM \"201/m5.wav\" read"), 2u);

    // A recording of 2.9 seconds goes to a fresh file of her mailbox in the
    // PBX's form, reported as 2 whole seconds.
    const QString recording = QString::fromStdString(TestFolder() + "/recording.wav");
    ASSERT_EQ(
        QProcess::execute("sox", {"-n", "-r", "8000", "-c", "1", "-b", "16", "-e", "signed-integer",
                                  recording, "synth", "2.9", "sine", "300"}),
        0);
    const auto uploaded = OnProgramThread(
        [recording]
        {
            TMessagePathAndSize record;
            UploadVoiceMessage(GetNullGroupId(), recording, record);
            return record;
        },
        60000);
    ASSERT_TRUE(uploaded.has_value());
    EXPECT_EQ(uploaded->Duration, 2);
    EXPECT_EQ(uploaded->Path, QStringLiteral("201/upload1.wav"));
    const QString stored = QString::fromStdString(TestFolder() + "/areas/IO_VM/") + uploaded->Path;
    EXPECT_EQ(QFileInfo(stored).size(), static_cast<qint64>(uploaded->Size));
    QProcess soxi;
    soxi.start("soxi", {stored});
    ASSERT_TRUE(soxi.waitForFinished(30000));
    const QString info = QString::fromUtf8(soxi.readAllStandardOutput());
    EXPECT_TRUE(info.contains("Sample Rate    : 8000")) << info.toStdString();
    EXPECT_TRUE(info.contains("u-law")) << info.toStdString();

    // Deleting a PBX message asks the PBX; it leaves with the PBX's notice.
    const auto deleted = OnProgramThread(
        []
        {
            QString error;
            const TMessageArray ids = GetMessageIdsOfBox(Inbox());
            return DeleteMessages({ids.value(0)}, error);
        });
    EXPECT_TRUE(deleted.value_or(false));
    EXPECT_TRUE(Eventually([] { return InboxCount() == 1; }, 30)) << "the deleted message stayed";
    EXPECT_EQ(JournalCount(pbx, "ClientGate.SubmitVMUpdate"), 1u);
    EXPECT_EQ(NewMessages(), 1);

    // A cut link closes the centre; once the program is back it opens
    // again and asks the PBX anew.
    const size_t asked = JournalCount(pbx, "ClientGate.InitVMInfoTransmission");
    ASSERT_EQ(pbx.command("drop AT_CLIENT_GATE").rfind("dropped ", 0), 0u);
    EXPECT_TRUE(
        Eventually([&] { return JournalCount(pbx, "ClientGate.login") >= 2 && LoggedIn(); }, 60))
        << "the program did not come back";
    EXPECT_TRUE(Eventually(
        [&] { return JournalCount(pbx, "ClientGate.InitVMInfoTransmission") > asked; }, 30))
        << "the PBX was not asked again";
    EXPECT_TRUE(Eventually([] { return InboxCount() == 1; }, 30)) << "the Inbox did not fill again";
}
} // namespace

// Program thread: the download window shown now, or null.
TVMSendReceiveProgressView* ShownDownloadWindow()
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* view = qobject_cast<TVMSendReceiveProgressView*>(window);
            view != nullptr && view->isVisible())
            return view;
    return nullptr;
}

void RunCancelScript(Stand_In_Pbx& pbx)
{
    ASSERT_TRUE(Eventually(LoggedIn, 60)) << "no main window on its logged-in page";
    ASSERT_TRUE(Eventually([] { return InboxCount() == 3; }, 30)) << "the Inbox did not fill";

    // Small blocks and a held first read: the copy of the three runs long
    // enough for its window.
    ASSERT_EQ(pbx.command("files block 32"), "ok");
    ASSERT_EQ(pbx.command("files stall File_Transfer_io.read"), "ok");
    std::atomic<int> result{-1};
    std::atomic<int> copies{-1};
    std::atomic<bool> silent{false};
    QMetaObject::invokeMethod(
        qApp,
        [&]
        {
            QString text;
            const TVMInternalBoxId box =
                CreateBox(TVM_Center::Instance().RootBox(0).Handle(), "Copies", text);
            const bool done = CopyMessagesToBox(GetMessageIdsOfBox(Inbox()), Inbox(), box, text);
            silent = text.isEmpty();
            copies = static_cast<int>(GetMessageIdsOfBox(box).size());
            result = done ? 1 : 0;
        },
        Qt::QueuedConnection);
    ASSERT_TRUE(
        Eventually([&] { return JournalCount(pbx, "stall File_Transfer_io.read") > 0; }, 30));
    // The window shows from half a second after the copy began.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    ASSERT_EQ(pbx.command("files release"), "ok");

    ASSERT_TRUE(Eventually(
        [] {
            return OnProgramThread([] { return ShownDownloadWindow() != nullptr; }).value_or(false);
        },
        30))
        << "no download window";
    const auto look = OnProgramThread(
        []
        {
            TVMSendReceiveProgressView* view = ShownDownloadWindow();
            return view != nullptr && view->windowTitle() == QStringLiteral("Downloading...") &&
                   view->ProgressBar()->maximum() == 330 &&
                   GrabNotBlank(view, TestFolder() + "/pictures", "download.png");
        });
    EXPECT_TRUE(look.value_or(false)) << "the window is not the batch's";

    // Cancel while the second body comes.
    const bool cancelled = Eventually(
        []
        {
            return OnProgramThread(
                       []
                       {
                           TVMSendReceiveProgressView* view = ShownDownloadWindow();
                           const int value = view != nullptr ? view->ProgressBar()->value() : -1;
                           if (value < 110 || value >= 220)
                               return false;
                           view->CancelButton()->click();
                           return true;
                       })
                .value_or(false);
        },
        30, 1);
    ASSERT_TRUE(cancelled) << "the second file was never seen";
    ASSERT_TRUE(Eventually([&] { return result.load() != -1; }, 60)) << "the copy did not end";
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(copies.load(), 1) << "the box keeps the first copy only";
    EXPECT_TRUE(silent.load()) << "a cancel is silent";
    EXPECT_TRUE(OnProgramThread([] { return ShownDownloadWindow() == nullptr; }).value_or(false));
}

TEST(QVUserVoicemail, ACopyOfThreeShowsOneDownloadWindowAndItsCancelKeepsWhatWasCopied)
{
    TTestStandIn standIn(WriteVoicemailFixture(3));
    setenv("QV_APP_PORT_18", std::to_string(standIn.Pbx.port(AT_STREAMER)).c_str(), 1);
    TQVUserRun run;
    run.Prepare = []
    {
        InstallVoicemailModule();
        SetMessageDialogRunner(
            [](const QString& text, TMsgDlgType, TMsgDlgButtons)
            {
                ADD_FAILURE() << "error dialog: " << text.toStdString();
                return 1;
            });
    };
    run.Script = [&] { RunCancelScript(standIn.Pbx); };
    EXPECT_EQ(RunQVUserInProcess(run), 0);
}

TEST(QVUserVoicemail,
     TheMailboxFillsANewMailIsCountedABodyIsDownloadedAndPlayedAndADeletionGoesToThePbx)
{
    TTestStandIn standIn(WriteVoicemailFixture());
    // Voice files go through the streamer.
    setenv("QV_APP_PORT_18", std::to_string(standIn.Pbx.port(AT_STREAMER)).c_str(), 1);
    TQVUserRun run;
    run.Prepare = []
    {
        InstallVoicemailModule();
        // An error dialog would wait for a click: its text goes to the log.
        SetMessageDialogRunner(
            [](const QString& text, TMsgDlgType, TMsgDlgButtons)
            {
                std::cout << "dialog: " << text.toStdString() << std::endl;
                ADD_FAILURE() << "error dialog: " << text.toStdString();
                return 1;
            });
    };
    run.Script = [&] { RunScript(standIn.Pbx); };
    EXPECT_EQ(RunQVUserInProcess(run), 0);
}

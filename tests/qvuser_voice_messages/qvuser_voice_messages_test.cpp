// The client program run in this process, offscreen, logged on to the
// stand-in PBX as alice, whose mailbox 201 holds two mails with their
// bodies in the PBX's file area; bob has mailbox 202. The sound system's
// default capture device reads a tone from a file (an ALSA configuration
// of the test's own over the null device). A script on a second thread
// works the recorder, the drag source and the settings dialog on the
// program's thread and reads the stand-in's journal.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "AddressBook.h"
#include "AddressBookDlg.h"
#include "AddressBookTools.h"
#include "CaptureVM.h"
#include "CaptureVMInterface.h"
#include "Eventually.h"
#include "Fake_Audio_Backend.h"
#include "HyperStaticText.h"
#include "INeighbourVoicemail.h"
#include "MediaPlayer.h"
#include "MessageDialogs.h"
#include "PopupNotifier.h"
#include "QuickVoiceMail.h"
#include "QVUserInProcess.h"
#include "RBContactsTable.h"
#include "Stand_In_Pbx.h"
#include "TabList.h"
#include "Tools.h"
#include "UserMainTickers.h"
#include "UserPropertiesDlg.h"
#include "VMDropSource.h"
#include "VM_Box.h"
#include "VM_Center.h"
#include "VM_Services.h"
#include "VM_Stream.h"
#include "VM_User.h"
#include "WavePlayer.h"

namespace
{
std::string TestFolder()
{
    return std::getenv("QV_TEST_TMP");
}

// Ten seconds of a 300 Hz tone, 8 kHz 16-bit mono, as the input of the
// capture device "tone_mic"; ALSA reads it through the file plugin.
void InstallToneCapture()
{
    const std::string dir = TestFolder();
    const std::string tone = dir + "/tone.raw";
    {
        std::ofstream out(tone, std::ios::binary);
        for (int i = 0; i < 8000 * 10; ++i)
        {
            const auto sample = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 300 * i / 8000.0));
            out.put(static_cast<char>(sample & 0xff)).put(static_cast<char>((sample >> 8) & 0xff));
        }
    }
    const std::string alsa = dir + "/alsa-tone.conf";
    // The recorder takes the first named capture device, not the default.
    std::ofstream(alsa) << "</usr/share/alsa/alsa.conf>\n"
                           "pcm.!default { type null }\n"
                           "pcm.tone_mic { type file slave.pcm \"null\" file \"/dev/null\" infile \""
                        << tone << "\" format \"raw\"\n"
                                   "  hint { show on description \"Tone microphone\" } }\n";
    setenv("ALSA_CONFIG_PATH", alsa.c_str(), 1);
}

// The demo fixture with bob (mailbox 202), a file area and two mails in
// alice's mailbox, each body one second of a tone as the PBX keeps voice.
std::string WriteFixture()
{
    const std::string areas = TestFolder() + "/areas";
    std::filesystem::create_directories(areas + "/IO_VM/201");
    const QString body = QString::fromStdString(areas + "/IO_VM/201/m5.wav");
    EXPECT_EQ(QProcess::execute("sox", {"-n", "-r", "8000", "-c", "1", "-e", "mu-law", body, "synth", "1", "sine",
                                        "440"}),
              0);
    std::filesystem::copy_file(body.toStdString(), areas + "/IO_VM/201/m6.wav");
    std::ifstream demo(QV_PBX_FIXTURE);
    std::stringstream text;
    text << demo.rdbuf();
    text << "\n[application AT_STREAMER]\n[files]\nroot = " << areas << "\n"
         << "\n[user bob]\npassword = builder\nid = 102\nfirst = Bob\nlast = Builder\nextension = 202\n"
            "sip = bob@pbx.test\nprofile = Standard\nvoicemail = 202\ngroup = 1\n"
         << "\n[mail first]\nuser = alice\nnumber = 5\nfile = 201/m5.wav\nsize = " << QFileInfo(body).size()
         << "\nduration = 1\ntime = -60\nsource = Bob Builder\n"
         << "\n[mail second]\nuser = alice\nnumber = 6\nfile = 201/m6.wav\nsize = " << QFileInfo(body).size()
         << "\nduration = 1\ntime = -30\nsource = Carol Clerk\n";
    const std::string path = TestFolder() + "/voice-messages.ini";
    std::ofstream(path) << text.str();
    return path;
}

// Program thread: alice's Inbox, or 0.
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

// An entity of the PBX's system 1.
TQVEntity Entity(TQVEntityKind kind, int32_t id)
{
    TInt64Id value;
    value.Lo = 1;
    value.Hi = id;
    return TQVEntity{kind, value};
}

// Program thread: the recorder window shown now, or null.
TCaptureVM* ShownRecorder()
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* recorder = qobject_cast<TCaptureVM*>(window); recorder != nullptr && recorder->isVisible())
            return recorder;
    return nullptr;
}

bool RecorderShown()
{
    return OnProgramThread([] { return ShownRecorder() != nullptr; }).value_or(false);
}

// Script thread: the popup with the text shown (and grabbed), or not.
bool PopupShown(const QString& text, const std::string& picture)
{
    return OnProgramThread(
               [text, picture]
               {
                   for (QWidget* widget : QApplication::topLevelWidgets())
                       if (auto* popup = qobject_cast<TPopupNotifierForm*>(widget);
                           popup != nullptr && popup->Stage() == TPopupNotifierForm::psShown &&
                           popup->Text() == text)
                           return GrabNotBlank(popup, TestFolder() + "/pictures", picture);
                   return false;
               })
        .value_or(false);
}

QString StoredFile(const std::string& path)
{
    return QString::fromStdString(TestFolder() + "/areas/IO_VM/" + path);
}

QString SoxInfo(const QString& file)
{
    QProcess soxi;
    soxi.start("soxi", {file});
    if (!soxi.waitForFinished(30000))
        return QString();
    return QString::fromUtf8(soxi.readAllStandardOutput());
}

// Script thread: waits until the capture file holds the seconds of sound.
bool Recorded(const QString& file, int seconds)
{
    return Eventually([&] { return QFileInfo(file).size() >= 44 + 16000 * seconds; }, 30);
}

void RecordAndSendToBob(Stand_In_Pbx& pbx)
{
    ASSERT_TRUE(OnProgramThread([] { return ComposeVoiceMessageTo({Entity(QVE_CLIENT, 102)}, GetNullGroupId()); })
                    .value_or(false));
    ASSERT_TRUE(Eventually(RecorderShown, 10)) << "no recorder";
    const auto file = OnProgramThread(
        []
        {
            TCaptureVMInterface* frame = ShownRecorder()->CaptureVMInterface();
            frame->VMRecordText()->click();
            return frame->RecordingFile();
        });
    ASSERT_TRUE(file.has_value() && !file->isEmpty()) << "nothing records";
    ASSERT_TRUE(Recorded(*file, 3)) << "the capture did not fill " << file->toStdString();
    const auto ready = OnProgramThread(
        []
        {
            TCaptureVM* recorder = ShownRecorder();
            TCaptureVMInterface* frame = recorder->CaptureVMInterface();
            frame->VMStopText()->click();
            return frame->SendVMText()->isEnabled() &&
                   GrabNotBlank(recorder, TestFolder() + "/pictures", "recorder.png");
        });
    ASSERT_TRUE(ready.value_or(false)) << "Send stays disabled, or the recorder is blank";
    const auto sent = OnProgramThread(
        []
        {
            ShownRecorder()->CaptureVMInterface()->SendVMText()->click();
            return ShownRecorder() == nullptr;
        },
        60000);
    EXPECT_TRUE(sent.value_or(false)) << "the recorder stayed open after a delivered send";

    // A fresh file of alice's own box, the upload in the PBX's form, one new
    // mail for bob's box, which then holds it.
    const auto paths = JournalLines(pbx, "ClientGate.GetVMFilePath");
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_NE(paths[0].find("\"201/upload1.wav\""), std::string::npos) << paths[0];
    EXPECT_EQ(JournalCount(pbx, "File_Transfer_io.open IO_VM \"201/upload1.wav\" write"), 1u);
    const QString info = SoxInfo(StoredFile("201/upload1.wav"));
    EXPECT_TRUE(info.contains("Sample Rate    : 8000")) << info.toStdString();
    EXPECT_TRUE(info.contains("u-law")) << info.toStdString();
    const auto updates = JournalLines(pbx, "ClientGate.SubmitVMUpdate");
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_NE(updates[0].find("201/upload1.wav"), std::string::npos) << updates[0];
    EXPECT_NE(updates[0].find("102"), std::string::npos) << updates[0];
    EXPECT_EQ(JournalCount(pbx, "vm delivered user bob 1 201/upload1.wav"), 1u);
}

void ForwardToAGroupAndToBobUndelivered(Stand_In_Pbx& pbx)
{
    const size_t uploads = JournalCount(pbx, "File_Transfer_io.open IO_VM \"201/upload");
    // The Inbox message with number 5 goes to the Sales queue by its PBX path.
    const auto forwarded = OnProgramThread(
        []
        {
            const TMessageArray ids = GetMessageIdsOfBox(Inbox());
            if (!ShowCaptureVM(cvmForward, {Entity(QVE_GROUP, 402)}, {ids.value(0)}, GetNullGroupId()))
                return false;
            ShownRecorder()->CaptureVMInterface()->SendVMText()->click();
            return ShownRecorder() == nullptr;
        },
        60000);
    EXPECT_TRUE(forwarded.value_or(false)) << "the forward was not delivered";
    EXPECT_EQ(JournalCount(pbx, "File_Transfer_io.open IO_VM \"201/upload"), uploads) << "a forward uploads nothing";
    EXPECT_EQ(JournalCount(pbx, "vm delivered service Sales queue 1 201/"), 1u);
    // Its success popup goes with the recorder, which a delivered send closes.

    // The PBX does not deliver the next forward to bob: the popup says so.
    ASSERT_EQ(pbx.command("vm undelivered bob 6"), "ok");
    const auto refused = OnProgramThread(
        []
        {
            const TMessageArray ids = GetMessageIdsOfBox(Inbox());
            if (!ShowCaptureVM(cvmForward, {Entity(QVE_CLIENT, 102)}, {ids.value(1)}, GetNullGroupId()))
                return false;
            ShownRecorder()->CaptureVMInterface()->SendVMText()->click();
            return ShownRecorder() != nullptr;
        },
        60000);
    EXPECT_TRUE(refused.value_or(false)) << "the recorder closed over an undelivered forward";
    const auto lines = JournalLines(pbx, "ClientGate.SubmitVMUpdate");
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("undelivered 102:"), std::string::npos) << lines.back();
    const QString text = OnProgramThread([] { return ResultText(6); }).value_or(QString());
    EXPECT_TRUE(Eventually(
        [&] {
            return PopupShown(QStringLiteral("Failed to forward voice message to Bob Builder\r\n\r\n") + text,
                              "undelivered.png");
        },
        15))
        << "no popup of the undelivered forward";
    OnProgramThread(
        []
        {
            ShownRecorder()->close();
            return true;
        });
}

void DragTwoMessagesOut()
{
    // A drop target that asks for files gets one a message, with its body.
    const auto same = OnProgramThread(
        []
        {
            const TMessageArray ids = GetMessageIdsOfBox(Inbox());
            TVMDropSource source;
            source.SetMessages({ids.value(0), ids.value(1)});
            if (!source.hasFormat(QStringLiteral("text/uri-list")))
                return -1;
            const QList<QUrl> urls = source.urls();
            // In the cache's temporary folder: nothing keeps them.
            const QString folder = QString::fromUtf8(qgetenv("XDG_CACHE_HOME")) + QStringLiteral("/Kovrin/Temp");
            int equal = 0;
            for (int i = 0; i < urls.size() && i < 2; ++i)
            {
                if (QDir::cleanPath(QFileInfo(urls[i].toLocalFile()).absolutePath()) != QDir::cleanPath(folder))
                    return -10 - i;
                QFile file(urls[i].toLocalFile());
                TVMMemoryStream body;
                ReadMessageBody(ids.value(i), body);
                if (file.open(QIODevice::ReadOnly) && body.Size() > 44 && file.readAll() == body.Data())
                    ++equal;
            }
            return urls.size() == 2 ? equal : -static_cast<int>(urls.size());
        },
        60000);
    EXPECT_EQ(same.value_or(-1), 2);
}

// Program thread only.
TAddressBookDlg* AddressBookWindow()
{
    return dynamic_cast<TAddressBookDlg*>(FindFormByName(QString::fromLatin1(TAddressBookDlg::FormName)));
}

// An Inbox message dragged from the voicemail window onto bob's card in the
// address book window opens the recorder forwarding it to him; its send
// delivers it into his box.
void DropOnBobsCard(Stand_In_Pbx& pbx)
{
    OnProgramThread(
        []
        {
            QMetaObject::invokeMethod(MainForm()->findChild<QAction*>(QStringLiteral("actViewAddressBook")),
                                      &QAction::trigger, Qt::QueuedConnection);
            return true;
        });
    const auto bobsCard = []
    {
        TAddressBookDlg* window = AddressBookWindow();
        if (window == nullptr || !window->isVisible())
            return static_cast<TRBContactsTableItem*>(nullptr);
        window->SelectBookNode(DirectoryBook());
        TAddressBookEntry* bob = nullptr;
        {
            TAddressBookLockGuard lock;
            bob = EntryOfEntity(Entity(QVE_CLIENT, 102));
        }
        return window->ItemOfEntry(bob);
    };
    ASSERT_TRUE(Eventually([&] { return OnProgramThread([&] { return bobsCard() != nullptr; }).value_or(false); }))
        << "no address book window with bob's card";
    const size_t delivered = JournalCount(pbx, "vm delivered user bob ");
    const auto dropped = OnProgramThread(
        [&]
        {
            TAddressBookDlg* window = AddressBookWindow();
            window->Contacts->ClearSelection();
            const QPoint point = window->Contacts->ItemRect(bobsCard()).center();
            TVMDropSource data;
            data.SetMessages({GetMessageIdsOfBox(Inbox()).value(0)});
            QWidget* viewport = window->Contacts->viewport();
            QDragEnterEvent enter(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(viewport, &enter);
            QDropEvent drop(QPointF(point), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(viewport, &drop);
            TCaptureVM* recorder = ShownRecorder();
            if (!enter.isAccepted() || !drop.isAccepted() || recorder == nullptr)
                return std::string("not taken or no recorder");
            const TVMMessageComposer& composer = recorder->CaptureVMInterface()->Composer();
            if (composer.Mode != cvmForward || composer.Recipients.size() != 1 ||
                !SameEntity(composer.Recipients.front(), Entity(QVE_CLIENT, 102)))
                return "mode " + std::to_string(composer.Mode) + ", " + std::to_string(composer.Recipients.size()) +
                       " recipients";
            recorder->CaptureVMInterface()->SendVMText()->click();
            return std::string();
        },
        60000);
    EXPECT_EQ(dropped.value_or("no answer"), "");
    EXPECT_TRUE(Eventually([&] { return JournalCount(pbx, "vm delivered user bob ") == delivered + 1; }))
        << "the forward did not reach bob";
    OnProgramThread(
        []
        {
            if (TCaptureVM* recorder = ShownRecorder())
                recorder->close();
            AddressBookWindow()->close();
            return true;
        });
}

void RecordGreetingTwo(Stand_In_Pbx& pbx)
{
    const auto file = OnProgramThread(
        []
        {
            auto* dialog = new TUserPropertiesDlg(MainForm());
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            dialog->show();
            dialog->GreetingsList()->setCurrentRow(1);
            dialog->BChangeGreeting()->click();
            return dialog->LocalGreeting(1);
        });
    ASSERT_TRUE(file.has_value() && !file->isEmpty()) << "greeting 2 does not record";
    ASSERT_TRUE(Recorded(*file, 2)) << "the capture did not fill";
    const auto applied = OnProgramThread(
        []
        {
            auto* dialog = MainForm()->findChild<TUserPropertiesDlg*>(QString(), Qt::FindDirectChildrenOnly);
            if (dialog == nullptr)
                return false;
            dialog->BChangeGreeting()->click(); // Stop record
            if (dialog->GreetingText(1) != QStringLiteral("Greeting 2"))
                return false;
            dialog->BApply()->click();
            return dialog->LocalGreeting(1).isEmpty();
        },
        60000);
    ASSERT_TRUE(applied.value_or(false)) << "Apply did not go through";
    const auto updates = JournalLines(pbx, "ClientGate.SubmitVMUpdate");
    ASSERT_FALSE(updates.empty());
    EXPECT_NE(updates.back().find("VMFT_greetingFilename2"), std::string::npos) << updates.back();
    EXPECT_NE(updates.back().find("201/upload"), std::string::npos) << updates.back();

    // The PBX tells the change back: the dialog takes the new record.
    const bool reloaded = Eventually(
        []
        {
            return OnProgramThread(
                       []
                       {
                           auto* dialog = MainForm()->findChild<TUserPropertiesDlg*>(QString(),
                                                                                    Qt::FindDirectChildrenOnly);
                           return dialog != nullptr && dialog->UserCopy() != nullptr &&
                                  dialog->UserCopy()->GreetingFileNames[1].startsWith(QStringLiteral("201/upload")) &&
                                  dialog->PageControl()->isEnabled() && !dialog->Modified();
                       })
                .value_or(false);
        },
        30);
    EXPECT_TRUE(reloaded) << "the PBX's record did not come back";
    const auto grabbed = OnProgramThread(
        []
        {
            auto* dialog = MainForm()->findChild<TUserPropertiesDlg*>(QString(), Qt::FindDirectChildrenOnly);
            const bool shown = dialog != nullptr && GrabNotBlank(dialog, TestFolder() + "/pictures", "greetings.png");
            if (dialog != nullptr)
                dialog->close();
            return shown;
        });
    EXPECT_TRUE(grabbed.value_or(false)) << "the settings dialog is blank";
}

void RunScript(Stand_In_Pbx& pbx)
{
    ASSERT_TRUE(Eventually(LoggedIn, 60)) << "no main window on its logged-in page";
    ASSERT_TRUE(Eventually([] { return InboxCount() == 2; }, 30)) << "the Inbox did not fill";
    RecordAndSendToBob(pbx);
    ForwardToAGroupAndToBobUndelivered(pbx);
    DragTwoMessagesOut();
    DropOnBobsCard(pbx);
    RecordGreetingTwo(pbx);
}
} // namespace

TEST(QVUserVoiceMessages, RecordSendForwardUndeliveredDragAndAGreeting)
{
    InstallToneCapture();
    TTestStandIn standIn(WriteFixture());
    setenv("QV_APP_PORT_18", std::to_string(standIn.Pbx.port(AT_STREAMER)).c_str(), 1);
    TQVUserRun run;
    run.Prepare = []
    {
        InstallVoicemailModule();
        SetMessageDialogRunner(
            [](const QString& text, TMsgDlgType, TMsgDlgButtons)
            {
                ADD_FAILURE() << "dialog: " << text.toStdString();
                return 1;
            });
    };
    run.Script = [&] { RunScript(standIn.Pbx); };
    EXPECT_EQ(RunQVUserInProcess(run), 0);
}

namespace
{
// Alice's mailbox with three new mails (bodies of their own) and a missed
// call the test pushes after her log-on.
std::string WriteTickerFixture()
{
    const std::string path = WriteFixture();
    const std::string areas = TestFolder() + "/areas";
    std::filesystem::copy_file(areas + "/IO_VM/201/m5.wav", areas + "/IO_VM/201/m7.wav");
    std::ofstream(path, std::ios::app) << "\n[mail third]\nuser = alice\nnumber = 7\nfile = 201/m7.wav\nsize = "
                                       << std::filesystem::file_size(areas + "/IO_VM/201/m7.wav")
                                       << "\nduration = 1\ntime = -10\nsource = 0305555\n"
                                       << "\n[cdr Missed]\nuser = alice\nid = 5\nend = 1\ncaller = 0305555\nlater = yes\n";
    return path;
}

// Program thread: the quick-access line's state as "current prev next".
std::string QuickState()
{
    TQuickVoiceMail& quick = MainForm()->Tickers().QuickVoiceMail();
    TVoiceMessageSummary summary;
    VoicemailServices().FindMessage(quick.Current(), summary);
    return summary.CallerText.toStdString() + (quick.ActPrev()->isEnabled() ? " prev" : "") +
           (quick.ActNext()->isEnabled() ? " next" : "");
}

void RunTickerScript(Stand_In_Pbx& pbx, Fake_Audio_Backend& backend)
{
    ASSERT_TRUE(Eventually(LoggedIn, 60)) << "no main window on its logged-in page";
    ASSERT_TRUE(Eventually([] { return InboxCount() == 3; }, 30)) << "the Inbox did not fill";
    ASSERT_EQ(pbx.command("cdr push Missed"), "ok");
    EXPECT_TRUE(Eventually(
        []
        {
            return OnProgramThread(
                       []
                       {
                           TUserMainTickers& tickers = MainForm()->Tickers();
                           return tickers.VoiceMailPanel()->isVisibleTo(MainForm()) &&
                                  tickers.MissedCallsPanel()->isVisibleTo(MainForm()) &&
                                  tickers.VoiceMailText()->text() == QStringLiteral("You have 3 new voice messages");
                       })
                .value_or(false);
        },
        30))
        << "the tickers do not show";

    // Expanded, the line starts at the first new message; Previous goes to
    // older ones until the last.
    const auto steps = OnProgramThread(
        []
        {
            TQuickVoiceMail& quick = MainForm()->Tickers().QuickVoiceMail();
            quick.ShowListText()->OnClick(quick.ShowListText());
            std::vector<std::string> states{QuickState()};
            quick.PrevText()->OnClick(quick.PrevText());
            states.push_back(QuickState());
            quick.PrevText()->OnClick(quick.PrevText());
            states.push_back(QuickState());
            return states;
        });
    ASSERT_TRUE(steps.has_value());
    ASSERT_EQ(steps->size(), 3u);
    EXPECT_TRUE((*steps)[0].find(" prev") != std::string::npos && (*steps)[0].find(" next") == std::string::npos)
        << (*steps)[0];
    EXPECT_TRUE((*steps)[1].find(" prev next") != std::string::npos) << (*steps)[1];
    EXPECT_TRUE((*steps)[2].find(" prev") == std::string::npos && (*steps)[2].find(" next") != std::string::npos)
        << (*steps)[2];
    EXPECT_TRUE(OnProgramThread([] { return GrabNotBlank(MainForm(), TestFolder() + "/pictures", "tickers.png"); })
                    .value_or(false))
        << "the main window with both tickers is blank";

    // Play from the ticker: the body comes from the PBX and reaches the
    // sound device; Next goes on playing the next message.
    const auto playing = OnProgramThread(
        []
        {
            TQuickVoiceMail& quick = MainForm()->Tickers().QuickVoiceMail();
            quick.PlayText()->OnClick(quick.PlayText());
            return MainForm()->findChild<TMediaPlayer*>(QStringLiteral("MediaPlayer"))->Mode() == mpPlaying;
        },
        60000);
    EXPECT_TRUE(playing.value_or(false)) << "the message does not play";
    EXPECT_TRUE(Eventually(
        [&]
        {
            backend.advance(1600);
            return !backend.played().empty();
        },
        10))
        << "nothing reached the sound device";
    const auto next = OnProgramThread(
        []
        {
            TQuickVoiceMail& quick = MainForm()->Tickers().QuickVoiceMail();
            const TVoiceMessageKey before = quick.Current();
            quick.NextText()->OnClick(quick.NextText());
            auto* player = MainForm()->findChild<TMediaPlayer*>(QStringLiteral("MediaPlayer"));
            return quick.Current() != before && player->Mode() == mpPlaying;
        },
        60000);
    EXPECT_TRUE(next.value_or(false)) << "stepping did not go on playing";

    // Delete from the popup: the PBX is asked, and the message goes.
    const size_t updates = JournalCount(pbx, "ClientGate.SubmitVMUpdate");
    OnProgramThread(
        []
        {
            MainForm()->Tickers().QuickVoiceMail().ActDelete()->trigger();
            return true;
        });
    EXPECT_EQ(JournalCount(pbx, "ClientGate.SubmitVMUpdate"), updates + 1);
    EXPECT_TRUE(Eventually([] { return InboxCount() == 2; }, 30)) << "the deleted message stayed";
    EXPECT_TRUE(Eventually(
        []
        {
            return OnProgramThread([]
                                   { return MainForm()->Tickers().VoiceMailText()->text() ==
                                            QStringLiteral("You have 2 new voice messages"); })
                .value_or(false);
        },
        30));
}
} // namespace

TEST(QVUserVoiceMessages, TheTickersQuickLineStepsPlaysAndDeletesNewMessages)
{
    TTestStandIn standIn(WriteTickerFixture());
    setenv("QV_APP_PORT_18", std::to_string(standIn.Pbx.port(AT_STREAMER)).c_str(), 1);
    Fake_Audio_Backend backend;
    Audio_Backend* previousBackend = SetMediaAudioBackend(&backend);
    TQVUserRun run;
    run.Prepare = []
    {
        InstallVoicemailModule();
        SetMessageDialogRunner(
            [](const QString& text, TMsgDlgType, TMsgDlgButtons)
            {
                ADD_FAILURE() << "dialog: " << text.toStdString();
                return 1;
            });
    };
    run.Script = [&] { RunTickerScript(standIn.Pbx, backend); };
    EXPECT_EQ(RunQVUserInProcess(run), 0);
    SetMediaAudioBackend(previousBackend);
}

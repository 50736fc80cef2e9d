// The client program run in this process, offscreen, logged on to the
// stand-in PBX as alice, whose mailbox 201 holds many mails (bodies in the
// PBX's file area); the voicemail window driven through its menu command,
// its actions and its drags on the program's thread by a script on a
// second thread. The media player plays on the fake audio device with a
// clock the script moves.

#include <gtest/gtest.h>

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "ClientState.h"
#include "DCXFormWrappers.h"
#include "IPC_DCX.h"
#include "Eventually.h"
#include "Fake_Audio_Backend.h"
#include "INeighbourVoicemail.h"
#include "MediaPlayer.h"
#include "MessageDialogs.h"
#include "QVUserGlobals.h"
#include "QVUserInProcess.h"
#include "Stand_In_Pbx.h"
#include "Tracker.h"
#include "UserPreferences.h"
#include "VMDropSource.h"
#include "VMMessageComposer.h"
#include "VMPreferences.h"
#include "VM_Box.h"
#include "VM_BoxViewForm.h"
#include "VM_Center.h"
#include "VM_Services.h"
#include "VM_Stream.h"
#include "WavePlayer.h"

namespace
{
// The fixture writes this many mails and the script waits for this count in the Inbox. Callers are
// numbered with three digits, so keep it below 1000.
constexpr int MailCount = 200;

std::string TestFolder()
{
    // QV_TEST_TMP has to be set before the test starts: a std::string cannot be built from the
    // null pointer that getenv gives for a missing variable.
    return std::getenv("QV_TEST_TMP");
}

std::string Pictures()
{
    return TestFolder() + "/pictures";
}

// The demo fixture with a file area and alice's mailbox: mail n (1 newest)
// from "Caller nnn", every tenth one new, the others heard; mail 1 left by
// carol (extension 203), who can take a reply.
std::string WriteWindowFixture()
{
    const std::string areas = TestFolder() + "/areas";
    std::filesystem::create_directories(areas + "/IO_VM/201");
    // One body file serves all the mails: each [mail] section below names 201/m.wav, so only a
    // single sox run is needed.
    const QString body = QString::fromStdString(areas + "/IO_VM/201/m.wav");
    const int made = QProcess::execute(
        "sox", {"-n", "-r", "8000", "-c", "1", "-e", "mu-law", body, "synth", "2", "sine", "440"});
    EXPECT_EQ(made, 0) << "sox could not make the body";
    std::ifstream demo(QV_PBX_FIXTURE);
    std::stringstream text;
    text << demo.rdbuf();
    text << "\n[application AT_STREAMER]\n[files]\nroot = " << areas << "\n";
    text << "\n[user dave]\npassword = diver\nid = 104\nfirst = Dave\nlast = Diver\nextension = 204\n"
            "profile = Standard\nvoicemail = 204\n";
    for (int n = 1; n <= MailCount; ++n)
    {
        // "Caller 200" takes ten characters and the closing zero, so sixteen bytes are enough.
        char caller[16];
        std::snprintf(caller, sizeof caller, "Caller %03d", n);
        // Type 0 goes to mails 1, 11, 21 and so on up to 191, which makes 20 new mails of the 200;
        // the rest get type 4. The time falls by 60 per mail, mail 1 at -60 and mail 200 at
        // -12000, so a list sorted newest first shows the mails in the order of their numbers.
        text << "\n[mail m" << n << "]\nuser = alice\nnumber = " << 1000 + n << "\ntype = " << (n % 10 == 1 ? 0 : 4)
             << "\nfile = 201/m.wav\nsize = " << QFileInfo(body).size() << "\nduration = " << 2
             << "\ntime = " << -60 * n << "\n";
        // Mail 1 has a user as its source, under the name Dave Diver, and no callback number. The
        // reply step and the tray step of the script both look for that name.
        if (n == 1)
            text << "source = user:100000068\nfirst = Dave\nlast = Diver\n";
        else
            text << "source = " << caller << "\ncallback = " << 5000 + n << "\n";
    }
    const std::string path = TestFolder() + "/voicemail-window.ini";
    std::ofstream(path) << text.str();
    return path;
}

// Time for the media player that stands still until PlayFor adds to it, so positions do not depend
// on how fast the machine is. The value is atomic, so it may be read on one thread while another
// moves it.
class TTestMediaClock final : public IMediaClock
{
public:
    int64_t NowMs() override { return Now.load(); }
    std::atomic<int64_t> Now{1000};
};

Fake_Audio_Backend& AudioBackend()
{
    // Built on first use and kept until the process ends, so the pointer given to
    // SetMediaAudioBackend stays valid through both tests. The clock below is kept the same way
    // and carries its time over from one test to the next.
    static Fake_Audio_Backend backend;
    return backend;
}

TTestMediaClock& AudioClock()
{
    static TTestMediaClock clock;
    return clock;
}

// ---- program thread -----------------------------------------------------------------------

TVMInternalBoxId Inbox()
{
    TVM_Center& center = TVM_Center::Instance();
    // Before log-on has brought up the centre there is no root box to ask for; 0 stands for "no
    // Inbox yet".
    if (!center.IsStarted() || center.RootBoxCount() == 0)
        return 0;
    return FindChildByName(center.RootBox(0).Handle(), QStringLiteral("Inbox"));
}

TVMInternalBoxId DeletedBox()
{
    return TVM_Center::Instance().GetDeletedBoxHandle();
}

int BoxCount(TVMInternalBoxId box)
{
    // A missing box gives -1 and an empty one 0, so a wait for a count cannot mistake a centre
    // that is not ready for an empty mailbox.
    return box == 0 ? -1 : static_cast<int>(GetMessageIdsOfBox(box).size());
}

QStringList RowCallers(TVM_BoxViewForm* form, int rows)
{
    QStringList callers;
    // A list shorter than asked for gives fewer callers; the script reads them with value(), which
    // answers an empty string past the end.
    for (int row = 0; row < std::min(rows, form->ListHelper().RowCount()); ++row)
        callers << VMMessageCellText(*form->ListHelper().Row(row), vmcFrom);
    return callers;
}

// The row of the caller's message in the shown list, or -1.
int RowOf(TVM_BoxViewForm* form, const QString& caller)
{
    // Rows shift when mails are deleted, so the script finds a mail by its caller and not by a
    // fixed row. With equal callers the first row wins.
    for (int row = 0; row < form->ListHelper().RowCount(); ++row)
        if (form->ListHelper().Row(row)->Info.CallerText == caller)
            return row;
    return -1;
}

Qt::DropAction DragOntoBox(TVM_BoxViewForm* form, const QMimeData* data, TVMInternalBoxId box, bool ctrl)
{
    // An item view gets its drag events on the viewport, and visualItemRect answers in the
    // viewport's coordinates, so target and point belong together. The box must already have a
    // node in the tree.
    QWidget* tree = form->BoxTree->viewport();
    const QPoint at = form->BoxTree->visualItemRect(form->FindBoxNode(box)).center();
    const Qt::KeyboardModifiers keys = ctrl ? Qt::ControlModifier : Qt::NoModifier;
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, keys);
    QApplication::sendEvent(tree, &enter);
    QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, keys);
    QApplication::sendEvent(tree, &move);
    // The answer is taken from the move event, as a real drag would show it in its cursor, before
    // the drop is sent. The drop follows whatever the answer was, and sendEvent returns only after
    // the handlers ran, so data need only live as long as this call.
    const Qt::DropAction answered = move.isAccepted() ? move.dropAction() : Qt::IgnoreAction;
    QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, keys);
    QApplication::sendEvent(tree, &drop);
    return answered;
}

// ---- script thread ------------------------------------------------------------------------

template <class F> auto OnWindow(F f, int timeoutMs = 30000)
{
    // Looks the window up anew for each call and runs f on it on the program's thread. Without a
    // window the result is a default value (false, 0, an empty string); the caller's value_or
    // speaks only when the call itself gave no result. The return type is spelled out because
    // "return {}" gives the compiler nothing to deduce it from.
    return OnProgramThread(
        [f]() -> decltype(f(static_cast<TVM_BoxViewForm*>(nullptr))) {
            TVM_BoxViewForm* form = FindVoiceMailView();
            if (form == nullptr)
                return {};
            return f(form);
        },
        timeoutMs);
}

bool GrabPage(const std::string& name)
{
    return OnWindow([name](TVM_BoxViewForm* form) { return GrabNotBlank(form, Pictures(), name); }).value_or(false);
}

// Plays ms of time on the fake device, then the window's timer step.
void PlayFor(int ms)
{
    // Time goes in steps of 20 ms: the clock first, then the device by 16000 / 50 = 320, then the
    // player's service call that sees both. PlayFor(400) makes 20 steps; a length that is no
    // multiple of 20 is rounded up, 30 to 40.
    for (int step = 0; step < ms; step += 20)
        OnWindow([](TVM_BoxViewForm* form) {
            AudioClock().Now += 20;
            AudioBackend().advance(16000 / 50);
            form->MediaPlayer->Service();
            return true;
        });
    OnWindow([](TVM_BoxViewForm* form) {
        // The window's own timer step is called by hand once the time has passed, so the slider is
        // up to date when the script reads it.
        form->TrackTimerTimer();
        return true;
    });
}

std::vector<QString>& DialogTexts()
{
    static std::vector<QString> texts;
    return texts;
}

// Runs on the script's thread and reaches widgets and the centre only through OnProgramThread and
// OnWindow. The steps build on each other: selection, box counts and list order are what the step
// before left. A failed ASSERT returns from here and skips the rest.
void RunWindowScript(Stand_In_Pbx& pbx)
{
    ASSERT_TRUE(Eventually(LoggedIn, 60)) << "no main window on its logged-in page";
    ASSERT_TRUE(Eventually([] { return OnProgramThread([] { return BoxCount(Inbox()); }).value_or(-1) == MailCount; },
                           60))
        << "the Inbox did not fill";

    // View | Voice Mail opens the window on the PBX Inbox, newest first.
    ASSERT_TRUE(OnProgramThread([] {
                    MainForm()->Action(QStringLiteral("actViewVoiceMail"))->trigger();
                    return true;
                }).value_or(false));
    const bool opened = Eventually(
        [] {
            return OnWindow([](TVM_BoxViewForm* form) {
                       return form->isVisible() && form->CurrentBox == Inbox() &&
                              form->ActivePageName() == QStringLiteral("Default") &&
                              form->ListHelper().RowCount() == MailCount;
                   })
                .value_or(false);
        },
        30);
    ASSERT_TRUE(opened) << "the window did not show the Inbox's mails";
    // Row 0 is mail 1, which carries a user's name, so the order is checked on the two rows after
    // it.
    const auto first = OnWindow([](TVM_BoxViewForm* form) { return RowCallers(form, 3); });
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->value(1), QStringLiteral("Caller 002"));
    EXPECT_EQ(first->value(2), QStringLiteral("Caller 003"));
    EXPECT_TRUE(GrabPage("voicemail-window-default.png")) << "the list page is blank";

    // The Deleted box is empty at first.
    EXPECT_EQ(OnWindow([](TVM_BoxViewForm* form) {
                  form->SelectBox(DeletedBox());
                  return form->ActivePageName();
              }).value_or(QString()),
              QStringLiteral("EmptyBox"));
    EXPECT_TRUE(GrabPage("voicemail-window-empty.png")) << "the empty page is blank";

    // Play: the slider follows the device's clock; pause and resume hold
    // the position.
    const bool playing = OnWindow([](TVM_BoxViewForm* form) {
                             // The step before left the window on Deleted, so the Inbox is chosen
                             // again. A disabled action ignores trigger(), hence the update ahead
                             // of it. The call gets 60 seconds because it has to come back with
                             // the player already playing.
                             form->SelectBox(Inbox());
                             form->SelectMessageRow(RowOf(form, QStringLiteral("Caller 002")));
                             form->UpdateAll();
                             form->actPlay->trigger();
                             return form->MediaPlayer->Mode() == mpPlaying;
                         },
                         60000)
                             .value_or(false);
    ASSERT_TRUE(playing) << "the mail did not play";
    PlayFor(400);
    const int moved = OnWindow([](TVM_BoxViewForm* form) { return form->TrackVoice->Position(); }).value_or(-1);
    EXPECT_GT(moved, 0) << "the position slider did not move";
    EXPECT_TRUE(OnWindow([](TVM_BoxViewForm* form) {
                    form->VMPauseTextClick();
                    return form->MediaPlayer->Mode() == mpPaused;
                }).value_or(false));
    // The clock and the device move on during the pause, yet the slider must stay exactly at its
    // old place. With 400 ms before the pause and 200 ms after it, playing stays well inside the 2
    // seconds of the body.
    PlayFor(200);
    EXPECT_EQ(OnWindow([](TVM_BoxViewForm* form) { return form->TrackVoice->Position(); }).value_or(-1), moved);
    EXPECT_TRUE(OnWindow([](TVM_BoxViewForm* form) {
                    form->VMPlayTextClick();
                    return form->MediaPlayer->Mode() == mpPlaying;
                }).value_or(false));
    PlayFor(200);
    EXPECT_GT(OnWindow([](TVM_BoxViewForm* form) { return form->TrackVoice->Position(); }).value_or(-1), moved);
    EXPECT_TRUE(GrabPage("voicemail-window-playing.png"));

    // Delete to the trash: the player stops, the mail leaves the Inbox at
    // the PBX's notice and a copy lies in Deleted.
    const size_t updates = JournalCount(pbx, "ClientGate.SubmitVMUpdate");
    ASSERT_TRUE(OnWindow([](TVM_BoxViewForm* form) {
                    form->actDeleteMessage->trigger();
                    return IsNullMessageId(form->PlayedId);
                },
                60000)
                    .value_or(false))
        << "the player did not stop for the deletion";
    EXPECT_TRUE(Eventually(
        [] { return OnProgramThread([] { return BoxCount(DeletedBox()) == 1 && BoxCount(Inbox()) == MailCount - 1; })
                 .value_or(false); },
        30))
        << "the deleted mail did not move into Deleted";
    EXPECT_TRUE(Eventually([&] { return JournalCount(pbx, "ClientGate.SubmitVMUpdate") > updates; }, 30))
        << "no update request for the deletion";
    for (const std::string& line : JournalLines(pbx, "ClientGate.SubmitVMUpdate"))
        std::cout << "journal: " << line.substr(0, 300) << std::endl;

    // Mark as Unread: a heard mail becomes new at the PBX.
    const size_t before = JournalCount(pbx, "ClientGate.SubmitVMUpdate");
    EXPECT_TRUE(OnWindow([](TVM_BoxViewForm* form) {
                    form->SelectBox(Inbox());
                    // Mail 5 is one of the heard ones, since 5 % 10 is not 1. With Caller 002 gone
                    // it has moved up from row 4 to row 3, which is why it is looked up by name.
                    form->SelectMessageRow(RowOf(form, QStringLiteral("Caller 005")));
                    form->UpdateAll();
                    if (!form->actMarkAsUnread->isEnabled())
                        return false;
                    form->actMarkAsUnread->trigger();
                    return true;
                }).value_or(false))
        << "Mark as Unread was not offered for a heard mail";
    EXPECT_TRUE(Eventually([&] { return JournalCount(pbx, "ClientGate.SubmitVMUpdate") > before; }, 30))
        << "no update request for the status";

    // A Ctrl drag from the list onto a box of her own copies the mail and
    // its body.
    const auto copied = OnWindow(
        [](TVM_BoxViewForm* form) {
            // Each way to fail has its own number, printed with the failure: -1 no box, -2 the
            // drag was not answered with a copy, -3 not exactly one mail in the box, -9 no result
            // from the program's thread.
            QString error;
            const TVMInternalBoxId kept = CreateBox(TVM_Center::Instance().RootBox(0).Handle(), "Kept", error);
            if (kept == 0)
                return -1;
            // The box was made through the centre and not through the window; the tree needs a
            // node for it before DragOntoBox can aim at it.
            form->Refresh();
            form->SelectBox(Inbox());
            form->SelectMessageRow(RowOf(form, QStringLiteral("Caller 007")));
            TVMDropSource data;
            data.SetMessages(form->GetSelectedMessageIds());
            if (DragOntoBox(form, &data, kept, true) != Qt::CopyAction)
                return -2;
            // Lets anything the drop has queued run before the box is counted.
            QApplication::processEvents();
            QCoreApplication::sendPostedEvents();
            const TMessageArray ids = GetMessageIdsOfBox(kept);
            if (ids.size() != 1)
                return -3;
            TVMMemoryStream stream;
            ReadMessageBody(ids.first(), stream);
            return static_cast<int>(stream.Data().size());
        },
        60000);
    // The fixture's body is 2 seconds of 8000 one-byte samples, about 16000 bytes, so the limit of
    // 1000 tells a real body from a bare WAV header.
    EXPECT_GT(copied.value_or(-9), 1000) << "the copy or its body is missing: " << copied.value_or(-9);

    // Reply to dave's mail: the embedded recorder, him as the recipient.
    const auto replied = OnWindow([](TVM_BoxViewForm* form) {
        form->SelectBox(Inbox());
        // The newest mail is in row 0, and it is the one mail in the fixture whose source is a
        // user and not just a caller text.
        form->SelectMessageRow(RowOf(form, form->ListHelper().Row(0)->Info.CallerText));
        form->UpdateAll();
        // When no reply is offered, the returned text names the conditions one by one. It can
        // never equal the expected name, so the check below fails and prints the reason.
        if (!form->actReply->isEnabled())
        {
            TQVEntity caller;
            const TMessageArray ids = form->GetSelectedMessageIds();
            TVM_Message* message = ids.size() == 1 ? TVM_Center::Instance().Registry().FindMessageObject(ids[0]) : nullptr;
            const bool entity = message != nullptr && message->GetCallerEntity(caller);
            return QStringLiteral("no reply: send %1 entity %2 receives %3 caller %4")
                .arg(TVM_Center::Instance().CanSendVoiceMailTo(GetNullGroupId()))
                .arg(entity)
                .arg(entity && CanReceiveVoiceMail(caller))
                .arg(message != nullptr ? message->Info().CallerText + "/" + message->Info().Source : QString());
        }
        form->actReply->trigger();
        const TQVEntityDynArray& to = form->CaptureVMInterface->Composer().Recipients;
        if (!form->RecordMode || !form->RecordPanel->isVisible() || to.size() != 1)
            return QStringLiteral("no recorder");
        return EntityDisplayName(to.first());
    });
    EXPECT_EQ(replied.value_or(QString()).toStdString(), "Dave Diver") << "the reply is not to dave";
    EXPECT_TRUE(GrabPage("voicemail-window-reply.png"));
    OnWindow([](TVM_BoxViewForm* form) {
        // Leaves the embedded recorder, so the next steps find the window back on its list.
        form->CaptureVMInterface->SbCancel()->click();
        return !form->RecordMode;
    });

    // From the tray: the newest new mail is selected.
    const auto newest = OnProgramThread([] {
        TVM_BoxViewForm* form = FindVoiceMailView();
        // Starts from another box, so that the change to the Inbox can only come from
        // ShowVoiceMailView. Mail 5 is unread again by now, but mail 1 is newer, so Dave Diver is
        // expected.
        form->SelectBox(DeletedBox());
        VoicemailServices().ShowVoiceMailView(true);
        const TMessageArray ids = form->GetSelectedMessageIds();
        if (ids.size() != 1 || form->CurrentBox != Inbox())
            return QString();
        TVM_Message* message = TVM_Center::Instance().Registry().FindMessageObject(ids.first());
        return message != nullptr ? message->Info().CallerText : QString();
    });
    EXPECT_EQ(newest.value_or(QString()), QStringLiteral("Dave Diver"));

    // The companion's wrapper selects a mail by its row and deletes it.
    const int remaining = OnProgramThread([] { return BoxCount(Inbox()); }).value_or(-1);
    EXPECT_TRUE(OnWindow([](TVM_BoxViewForm* form) {
                    TDCXVoiceMailWrapper wrapper(form);
                    // The parameters hold bare pointers to these arrays, which therefore have to
                    // stay alive until ExecuteCommand returns. The braces on the structure clear
                    // its other fields.
                    char select[] = "SelectMsg";
                    char row[] = "3";
                    char remove[] = "DeleteMessages";
                    char none[] = "";
                    IPC_DCX2UI::cparm parameters{};
                    parameters.text_1 = select;
                    parameters.text_2 = row;
                    wrapper.SetRequest(&parameters, nullptr);
                    // Only the number of selected mails matters here, not which mail the row text
                    // "3" stands for; the deletion then works on that selection.
                    if (wrapper.ExecuteCommand() != 0 || form->GetSelectedMessageIds().size() != 1)
                        return false;
                    parameters.text_1 = remove;
                    parameters.text_2 = none;
                    wrapper.SetRequest(&parameters, nullptr);
                    return wrapper.ExecuteCommand() == 0;
                },
                60000)
                    .value_or(false))
        << "the wrapper did not select one mail or did not delete";
    EXPECT_TRUE(Eventually([&] { return OnProgramThread([] { return BoxCount(Inbox()); }).value_or(-1) == remaining - 1; },
                           30))
        << "the companion's deletion did not reach the PBX";
}

// Both tests hand this to the run as its Prepare step. Backend and clock are the shared ones that
// PlayFor moves; a player on any other clock would not follow the script.
void InstallWindowTestModules()
{
    InstallVoicemailModule();
    SetMediaAudioBackend(&AudioBackend());
    SetMediaClock(&AudioClock());
    // Questions are answered Yes; an error would wait for a click.
    SetMessageDialogRunner([](const QString& text, TMsgDlgType kind, TMsgDlgButtons) {
        DialogTexts().push_back(text);
        if (kind == mtError)
            ADD_FAILURE() << "error dialog: " << text.toStdString();
        return mrYes;
    });
}

TEST(QVUserVoicemailWindow, TheViewMenuOpensTheInboxAndTheWindowPlaysDeletesMarksCopiesAndReplies)
{
    TTestStandIn standIn(WriteWindowFixture());
    setenv("QV_APP_PORT_18", std::to_string(standIn.Pbx.port(AT_STREAMER)).c_str(), 1);
    TQVUserRun run;
    run.Prepare = [] { InstallWindowTestModules(); };
    run.Script = [&] { RunWindowScript(standIn.Pbx); };
    EXPECT_EQ(RunQVUserInProcess(run), 0);
}

TEST(QVUserVoicemailWindow, AStorageFileLockedByAnotherProcessShowsItsPage)
{
    TTestStandIn standIn(WriteWindowFixture());
    setenv("QV_APP_PORT_18", std::to_string(standIn.Pbx.port(AT_STREAMER)).c_str(), 1);
    // alice's default storage, a compound file, held by another process.
    const QString storage = GetLocalSettingsFolder() + QStringLiteral("alice.vm");
    // Clears whatever lies at that path, file or folder, so that the lock below is taken on a
    // fresh, empty file.
    std::filesystem::remove_all(storage.toStdString());
    {
        // The block closes the file before the other process opens it.
        QFile file(storage);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QProcess holder;
    // The lock lasts as long as the script keeps the file open, and its sleep of 300 seconds is
    // there to outlast the run. Output to a pipe is buffered, so without flush=True the word
    // "locked" would not arrive in time.
    holder.start("python3", {"-c",
                             "import fcntl, sys, time\n"
                             "f = open(sys.argv[1], 'a')\n"
                             "fcntl.flock(f, fcntl.LOCK_EX)\n"
                             "print('locked', flush=True)\n"
                             "time.sleep(300)\n",
                             storage});
    // The program may start only after this word: started earlier, it could open the storage
    // before the lock is held.
    ASSERT_TRUE(holder.waitForReadyRead(30000)) << "the holder did not take the file";
    TQVUserRun run;
    run.Prepare = [] { InstallWindowTestModules(); };
    run.Script = [&] {
        ASSERT_TRUE(Eventually(LoggedIn, 60));
        OnProgramThread([] {
            VoicemailServices().ShowVoiceMailView(false);
            return true;
        });
        // Page and label are checked together, because the page name alone would not tell a locked
        // storage from another reason to wait.
        const bool shown = Eventually(
            [] {
                return OnWindow([](TVM_BoxViewForm* form) {
                           return form->ActivePageName() == QStringLiteral("WaitForInit") &&
                                  form->NotInitializedLabel->text().contains(
                                      QStringLiteral("in use by another QVOR"));
                       })
                    .value_or(false);
            },
            30);
        // The label is read again only if the check fails, to show what the page said instead.
        EXPECT_TRUE(shown) << OnWindow([](TVM_BoxViewForm* form) { return form->NotInitializedLabel->text(); })
                                  .value_or(QString())
                                  .toStdString();
        EXPECT_TRUE(GrabPage("voicemail-window-locked.png"));
    };
    EXPECT_EQ(RunQVUserInProcess(run), 0);
    // The holder is ended only after the program has finished, so the storage stays locked for the
    // whole run.
    holder.kill();
    holder.waitForFinished(10000);
}
} // namespace

// The client program run in this process, offscreen, with the calls
// subsystem installed as main() installs it, bound to the stand-in PBX's
// simulated desk phone 1001. A script on a second thread works the
// stand-in's control channel and the main window through queued calls: a
// call from 300 rings and shows its popup, is answered with the phone off
// hook, held, retrieved and transferred blind to 301 from the transfer
// dialog; a call from 302 is ended; a call already in
// progress shows how long it has lasted; a command on a leg the PBX has
// forgotten drops the session; a cut link clears the sessions.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "AppNotifications.h"
#include "BoundState.h"
#include "CallsServices.h"
#include "Eventually.h"
#include "testing/FakeTrayIconBackend.h"
#include "NotificationCenter.h"
#include "PopupNotifier.h"
#include "QVUserInProcess.h"
#include "SessionListFrame.h"
#include "SessionList.h"
#include "SessionEnvironment.h"
#include "Stand_In_Pbx.h"
#include "UserMain.h"
#include "VoiceSession.h"

namespace
{
namespace fs = std::filesystem;

// Program thread only.
TSessionList* Sessions()
{
    TCallsServices* calls = InstalledCallsServices();
    return calls != nullptr ? &calls->Sessions() : nullptr;
}

// What the script sees of the session list and the user's session frame.
struct TCallView
{
    int Count = 0;
    QString State;      // of the first session
    QString Number;     // of the first session
    double Elapsed = 0; // seconds since the first session's start (0 before)
    bool InFrame = false;
};

TCallView LookAtCalls()
{
    return OnProgramThread([] {
               TCallView view;
               TSessionList* list = Sessions();
               if (list == nullptr)
                   return view;
               view.Count = list->GetCount();
               if (TSession* first = list->GetItem(0))
               {
                   view.State = first->GetStateText();
                   view.Number = first->GetNumber();
                   if (first->GetStartTime() != 0)
                       view.Elapsed = (SessionEnvironment().Now() - first->GetStartTime()) * 86400.0;
                   if (TUserMainForm* form = MainForm())
                       if (TSessionsFrame* frame = form->UserSessionsFrame())
                       {
                           frame->Refresh();
                           for (const ISession* shown : frame->Sessions())
                               view.InFrame = view.InFrame || shown == first;
                       }
               }
               return view;
           })
        .value_or(TCallView());
}

bool GrabWindow(const std::string& name)
{
    return OnProgramThread([name] {
               return GrabNotBlank(MainForm(), QV_TEST_ARTIFACTS, name);
           })
        .value_or(false);
}

// Program thread only: the open popup whose text starts so.
TPopupNotifierForm* Popup(const QString& start)
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* popup = qobject_cast<TPopupNotifierForm*>(widget))
            if (popup->Stage() != TPopupNotifierForm::psClosed && popup->Text().startsWith(start))
                return popup;
    return nullptr;
}

// The popup's command labels' texts, or nothing when there is no popup.
QStringList PopupCommands(const QString& start)
{
    return OnProgramThread([start] {
               QStringList texts;
               if (TPopupNotifierForm* popup = Popup(start))
                   for (TMouseLabel* label : popup->CommandLabels())
                       texts << label->text();
               return texts;
           })
        .value_or(QStringList());
}

bool ClickPopupCommand(const QString& start, const QString& command)
{
    return OnProgramThread([start, command] {
               TPopupNotifierForm* popup = Popup(start);
               if (popup == nullptr)
                   return false;
               for (TMouseLabel* label : popup->CommandLabels())
                   if (label->text() == command)
                   {
                       popup->CommandClick(label);
                       return true;
                   }
               return false;
           })
        .value_or(false);
}

// Selects the first session in the user's frame and triggers the action,
// as the tool button does; one that opens a modal dialog is triggered
// after the queued call returned (the dialog runs its own loop).
bool TriggerOnFirstSession(const char* action, bool opensDialog = false)
{
    return OnProgramThread([action, opensDialog] {
               TUserMainForm* form = MainForm();
               TSessionList* list = Sessions();
               if (form == nullptr || list == nullptr || list->GetItem(0) == nullptr)
                   return false;
               form->UserSessionsFrame()->Refresh();
               form->UserSessionsFrame()->SelectSession(list->GetItem(0));
               form->UpdateActions();
               QAction* act = form->Action(QString::fromLatin1(action));
               if (!act->isEnabled())
                   return false;
               if (opensDialog)
                   QTimer::singleShot(0, act, &QAction::trigger);
               else
                   act->trigger();
               return true;
           })
        .value_or(false);
}

// The open transfer dialog gets the number and its Call button.
bool TransferDialogAnswers(const char* number)
{
    const auto answered = [number] {
        return OnProgramThread([number] {
                   for (QWidget* widget : QApplication::topLevelWidgets())
                       if (widget->objectName() == QStringLiteral("TransferToDialog") && widget->isVisible())
                       {
                           widget->findChild<QComboBox*>(QStringLiteral("cbAddress"))
                               ->setEditText(QString::fromLatin1(number));
                           QTimer::singleShot(0, widget->findChild<QPushButton*>(QStringLiteral("bCall")),
                                              &QPushButton::click);
                           return true;
                       }
                   return false;
               })
            .value_or(false);
    };
    return Eventually(answered);
}

std::string GateJournal(const Stand_In_Pbx& pbx)
{
    std::string text;
    for (const std::string& line : pbx.journal())
        if (line.find("ClientGate.Bound") != std::string::npos || line.find("leg ") != std::string::npos ||
            line.find("phone") != std::string::npos)
            text += line.substr(0, 400) + "\n";
    return text;
}

// Counts the announcements of the session list.
class TSessionChanges final
{
public:
    void OnNotify(uint32_t, intptr_t, void*) { ++Count; }
    std::atomic<int> Count{0};
};

const QString Incoming = QStringLiteral("Incoming call from ");

void Script(Stand_In_Pbx& pbx)
{
    ASSERT_TRUE(Eventually([] { return LoggedIn(); }, 60)) << "no main window on its logged-in page";
    ASSERT_TRUE(Eventually([&] { return JournalCount(pbx, "device_id={device_id=\"1001\"}>") >= 1 &&
                                        JournalCount(pbx, "-> Bind_Ok") >= 1; }))
        << "1001 was not bound\n" << GateJournal(pbx);

    TSessionChanges changes;
    const TNotificationHandler handler = NotificationHandler<&TSessionChanges::OnNotify>(&changes);
    OnProgramThread([&] {
        TNotificationCenter::Create<TNotificationCenter>().AddObserver(KM_SESSION_CHANGED, handler);
        return true;
    });

    // The desk phone is off hook (answerable), and a call from 300 rings:
    // the set-up adds the session, the ringing turns it to Ringing, one
    // announcement each.
    ASSERT_EQ(pbx.command("phone 1001 off-hook"), "ok");
    ASSERT_TRUE(Eventually([] {
        return OnProgramThread([] { return InstalledCallsServices()->Bound().CanAnswer(); }).value_or(false);
    })) << "the phone is not answerable";
    ASSERT_EQ(pbx.command("phone 1001 ring 300"), "ok");
    ASSERT_TRUE(Eventually([] {
        const TCallView view = LookAtCalls();
        return view.Count == 1 && view.State == QStringLiteral("Ringing") && view.InFrame;
    })) << "no ringing row\n" << GateJournal(pbx);
    EXPECT_EQ(LookAtCalls().Number, QStringLiteral("300"));
    EXPECT_EQ(changes.Count.load(), 2);
    ASSERT_TRUE(Eventually([] { return PopupCommands(Incoming).contains(QStringLiteral("Answer")); }))
        << "no incoming-call popup with Answer";
    EXPECT_TRUE(GrabWindow("UserMainForm-Ringing.png")) << "the ringing window is blank";

    // Answer connects: the command's own announcement and the PBX's new
    // leg state.
    ASSERT_TRUE(ClickPopupCommand(Incoming, QStringLiteral("Answer")));
    ASSERT_TRUE(Eventually([] { return LookAtCalls().State == QStringLiteral("Connected"); }))
        << "not connected\n" << GateJournal(pbx);
    EXPECT_EQ(JournalCount(pbx, "MsgType=CC_CUI_CONNECT_REQ"), 1u) << GateJournal(pbx);
    EXPECT_EQ(changes.Count.load(), 4);
    const double first = LookAtCalls().Elapsed;
    EXPECT_TRUE(Eventually([first] { return LookAtCalls().Elapsed > first + 1.0; }, 30)) << "the duration stands still";
    EXPECT_TRUE(GrabWindow("UserMainForm-Connected.png")) << "the connected window is blank";

    // Hold and retrieve from the tool bar's button.
    ASSERT_TRUE(TriggerOnFirstSession("actHoldRetrieve")) << "hold is not enabled";
    ASSERT_TRUE(Eventually([] { return LookAtCalls().State == QStringLiteral("On Hold"); }))
        << "not held\n" << GateJournal(pbx);
    EXPECT_EQ(JournalCount(pbx, "MsgType=CC_CUI_HOLD_REQ"), 1u);
    EXPECT_EQ(changes.Count.load(), 6);
    EXPECT_TRUE(GrabWindow("UserMainForm-Held.png")) << "the held window is blank";
    ASSERT_TRUE(TriggerOnFirstSession("actHoldRetrieve")) << "retrieve is not enabled";
    ASSERT_TRUE(Eventually([] { return LookAtCalls().State == QStringLiteral("Connected"); }))
        << "not retrieved\n" << GateJournal(pbx);
    EXPECT_EQ(JournalCount(pbx, "MsgType=CC_CUI_RETR_REQ"), 1u);
    EXPECT_EQ(changes.Count.load(), 8);

    // The transfer button's dialog: blind to 301; the leg leaves the phone.
    ASSERT_TRUE(TriggerOnFirstSession("actTransferCall", true)) << "transfer is not enabled";
    ASSERT_TRUE(TransferDialogAnswers("301")) << "no transfer dialog";
    ASSERT_TRUE(Eventually([] { return LookAtCalls().Count == 0; })) << "the transferred call stays\n"
                                                                    << GateJournal(pbx);
    EXPECT_EQ(JournalCount(pbx, "MsgType=CC_CUI_TRANSFER_REQ"), 1u);
    EXPECT_EQ(JournalCount(pbx, "transferred TT_TRANSFER_BLIND to \"301\""), 1u) << GateJournal(pbx);
    EXPECT_EQ(changes.Count.load(), 9);

    // A call from 302, answered, ended with the kill button: the
    // disconnect carries the normal cause.
    ASSERT_EQ(pbx.command("phone 1001 ring 302"), "ok");
    ASSERT_TRUE(Eventually([] { return PopupCommands(Incoming).contains(QStringLiteral("Answer")); }));
    ASSERT_TRUE(ClickPopupCommand(Incoming, QStringLiteral("Answer")));
    ASSERT_TRUE(Eventually([] { return LookAtCalls().State == QStringLiteral("Connected"); }))
        << GateJournal(pbx);
    ASSERT_TRUE(TriggerOnFirstSession("actKill")) << "kill is not enabled";
    ASSERT_TRUE(Eventually([] { return LookAtCalls().Count == 0; })) << "the ended call stays\n" << GateJournal(pbx);
    EXPECT_EQ(JournalCount(pbx, "MsgType=CC_CUI_DISC_REQ"), 1u);
    EXPECT_EQ(JournalCount(pbx, "disconnected, cause CAUSE_NORMAL_DISC"), 1u) << GateJournal(pbx);

    // A call in progress for 90 s, as the PBX tells a client after log-on.
    ASSERT_EQ(pbx.command("phone 1001 in-progress 303 90"), "ok");
    ASSERT_TRUE(Eventually([] {
        const TCallView view = LookAtCalls();
        return view.Count == 1 && view.State == QStringLiteral("Connected");
    })) << GateJournal(pbx);
    EXPECT_GE(LookAtCalls().Elapsed, 89.0);
    EXPECT_LT(LookAtCalls().Elapsed, 600.0);

    // The PBX forgot the call: a hold on it is rejected as an invalid id
    // and the session goes.
    ASSERT_EQ(pbx.command("phone 1001 forget-calls"), "ok");
    ASSERT_TRUE(TriggerOnFirstSession("actHoldRetrieve"));
    ASSERT_TRUE(Eventually([] { return LookAtCalls().Count == 0; })) << "the rejected call stays\n"
                                                                    << GateJournal(pbx);
    EXPECT_EQ(JournalCount(pbx, "rejected: invalid id"), 1u);

    // A cut link ends every session.
    ASSERT_EQ(pbx.command("phone 1001 ring 304"), "ok");
    ASSERT_TRUE(Eventually([] { return LookAtCalls().Count == 1; }));
    ASSERT_EQ(pbx.command("down AT_CLIENT_GATE").rfind("down ", 0), 0u);
    EXPECT_TRUE(Eventually([] { return LookAtCalls().Count == 0; }, 60)) << "the sessions outlive the link";
    ASSERT_EQ(pbx.command("up AT_CLIENT_GATE"), "ok");

    OnProgramThread([&] {
        TNotificationCenter::Create<TNotificationCenter>().RemoveObserver(KM_SESSION_CHANGED, handler);
        return true;
    });
}

} // namespace

TEST(QVUserDeskCalls, CallsOfTheBoundDeskPhoneAreAnsweredHeldTransferredAndEndedInTheSessionArea)
{
    TTestStandIn standIn(QV_PBX_FIXTURE);
    TQVUserRun run;
    run.Words = AliceLogsOn({"b=1001"});
    run.Script = [&] { Script(standIn.Pbx); };
    EXPECT_EQ(RunQVUserInProcess(run), 0);
}

// The client program run in this process, offscreen, against the stand-in
// PBX's simulated desk phone 1001, driven as a user would from a script
// thread: the wizard binds 1001; the voice-call action opens the dial
// dialog, 300 is called through the bound phone, which rings first (the
// popup asks to answer it), goes off hook, and the far end answers; the
// call is held and retrieved from the tool bar, and the transfer button's
// dialog transfers it blind to 301. An incoming call from 302 is answered
// from its row. Each step's window is grabbed and checked not blank.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeWidget>

#include <regex>
#include <string>

#include "AddressBook.h"
#include "AddressBookDlg.h"
#include "AddressBookItemsList.h"
#include "AddressBookTools.h"
#include "BindWizardForm.h"
#include "BoundState.h"
#include "BuddyListFrame.h"
#include "AddressBookServices.h"
#include "ClientConnect.h"
#include "RBContactsTable.h"
#include "Tools.h"
#include "Buddies.h"
#include "DragObjectMimeData.h"
#include "PopupNotifier.h"
#include "QVUserInProcess.h"
#include "SessionBase.h"
#include "SessionList.h"
#include "SessionListFrame.h"
#include "UserRoleGroupList.h"

#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QToolBar>

namespace
{
TSessionList* Sessions()
{
    TCallsServices* calls = InstalledCallsServices();
    return calls != nullptr ? &calls->Sessions() : nullptr;
}

struct TCallView
{
    int Count = 0;
    QString State;
    QString Number;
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

// Program thread only: a visible top-level window by its name.
QWidget* Window(const char* name)
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String(name) && widget->isVisible())
            return widget;
    return nullptr;
}

bool WindowShown(const char* name)
{
    return OnProgramThread([name] { return Window(name) != nullptr; }).value_or(false);
}

bool Grab(const char* window, const std::string& picture)
{
    return OnProgramThread([window, picture] { return GrabNotBlank(Window(window), QV_TEST_ARTIFACTS, picture); })
        .value_or(false);
}

// The modal dialogs run their own loop on the program's thread: an action
// that opens one is triggered after the queued call returned.
bool TriggerLater(const char* action)
{
    return OnProgramThread([action] {
               QAction* act = MainForm()->Action(QString::fromLatin1(action));
               if (!act->isEnabled())
                   return false;
               QTimer::singleShot(0, act, &QAction::trigger);
               return true;
           })
        .value_or(false);
}

// Selects the first session in the user's frame, then the action.
bool SelectFirstSession()
{
    return OnProgramThread([] {
               TUserMainForm* form = MainForm();
               TSessionList* list = Sessions();
               if (form == nullptr || list == nullptr || list->GetItem(0) == nullptr)
                   return false;
               form->UserSessionsFrame()->Refresh();
               form->UserSessionsFrame()->SelectSession(list->GetItem(0));
               form->UpdateActions();
               return true;
           })
        .value_or(false);
}

bool TriggerOnFirstSession(const char* action)
{
    return SelectFirstSession() && OnProgramThread([action] {
                                       QAction* act = MainForm()->Action(QString::fromLatin1(action));
                                       if (!act->isEnabled())
                                           return false;
                                       act->trigger();
                                       return true;
                                   }).value_or(false);
}

// Types the address into the open dialog and presses its Call button.
bool DialogCall(const char* dialog, const char* address)
{
    return OnProgramThread([dialog, address] {
               QWidget* form = Window(dialog);
               if (form == nullptr)
                   return false;
               auto* box = form->findChild<QComboBox*>(QStringLiteral("cbAddress"));
               auto* call = form->findChild<QPushButton*>(QStringLiteral("bCall"));
               box->lineEdit()->selectAll();
               box->lineEdit()->insert(QString::fromLatin1(address));
               if (!call->isEnabled())
                   return false;
               QTimer::singleShot(0, call, &QPushButton::click);
               return true;
           })
        .value_or(false);
}

bool PopupShown(const QString& start)
{
    return OnProgramThread([start] {
               for (QWidget* widget : QApplication::topLevelWidgets())
                   if (auto* popup = qobject_cast<TPopupNotifierForm*>(widget))
                       if (popup->Stage() != TPopupNotifierForm::psClosed && popup->Text().startsWith(start))
                           return true;
               return false;
           })
        .value_or(false);
}

template <class T> T* WizardChild(const char* name)
{
    TBindWizardForm* form = FindBindWizard();
    return form != nullptr ? form->findChild<T*>(QLatin1String(name)) : nullptr;
}

std::string WizardPage()
{
    return OnProgramThread([] {
               TBindWizardForm* form = FindBindWizard();
               if (form == nullptr || !form->isVisible())
                   return std::string();
               return WizardChild<QStackedWidget>("Notebook")->currentWidget()->objectName().toStdString();
           })
        .value_or(std::string());
}

bool WizardClick(const char* name)
{
    return OnProgramThread([name] {
               auto* button = WizardChild<QAbstractButton>(name);
               if (button == nullptr || !button->isEnabled())
                   return false;
               button->click();
               return true;
           })
        .value_or(false);
}

std::string GateJournal(const Stand_In_Pbx& pbx)
{
    std::string text;
    for (const std::string& line : pbx.journal())
        if (line.find("ClientGate.Bound") != std::string::npos || line.find("leg ") != std::string::npos ||
            line.find("phone") != std::string::npos || line.find("dial") != std::string::npos)
            text += line.substr(0, 400) + "\n";
    return text;
}

void BindWithTheWizard(Stand_In_Pbx& pbx)
{
    OnProgramThread([] {
        MainForm()->Action(QStringLiteral("actBind"))->trigger();
        return true;
    });
    ASSERT_TRUE(Eventually([] { return WizardPage() == "Selection"; })) << "no bind wizard";
    ASSERT_TRUE(WizardClick("rbBindByID"));
    ASSERT_TRUE(WizardClick("bNext"));
    ASSERT_EQ(WizardPage(), "DeviceID");
    ASSERT_TRUE(OnProgramThread([] {
                    WizardChild<QLineEdit>("eDeviceID")->setText(QStringLiteral("1001"));
                    return true;
                }).value_or(false));
    ASSERT_TRUE(WizardClick("bNext"));
    ASSERT_TRUE(Eventually([] { return WizardPage() == "Success"; })) << GateJournal(pbx);
    ASSERT_TRUE(WizardClick("bNext")) << "no Finish";
    ASSERT_TRUE(Eventually([] { return WizardPage().empty(); }));
    ASSERT_TRUE(Eventually([] {
        return OnProgramThread([] { return InstalledCallsServices()->Bound().IsBoundDeviceActive(); })
            .value_or(false);
    })) << "1001 is not active";
}

const QString Outgoing = QStringLiteral("Answer the incoming call to initiate the outgoing ");

void Script(Stand_In_Pbx& pbx)
{
    ASSERT_TRUE(Eventually([] { return LoggedIn(); }, 60)) << "no main window on its logged-in page";
    BindWithTheWizard(pbx);

    // The voice-call action's dial dialog calls 300 through the bound phone.
    ASSERT_TRUE(TriggerLater("actVoiceCall")) << "voice calls are not enabled";
    ASSERT_TRUE(Eventually([] { return WindowShown("DialDialog"); })) << "no dial dialog";
    EXPECT_TRUE(Grab("DialDialog", "DialDialog.png")) << "the dial dialog is blank";
    ASSERT_TRUE(DialogCall("DialDialog", "300"));
    ASSERT_TRUE(Eventually([&] { return JournalCount(pbx, "ClientGate.BoundDial") == 1; })) << GateJournal(pbx);
    const std::string dial = JournalLines(pbx, "ClientGate.BoundDial").front();
    EXPECT_NE(dial.find("AddrTo=\"300\""), std::string::npos) << dial;
    EXPECT_NE(dial.find("DialType=TCC_3rdType_CallFrom"), std::string::npos) << dial;
    EXPECT_NE(dial.find("Force=TCC_FSCT_USE_USER_PREF"), std::string::npos) << dial;
    EXPECT_EQ(dial.find("ControlType"), std::string::npos) << dial;
    std::smatch handle;
    ASSERT_TRUE(std::regex_search(dial, handle, std::regex("CallHandle=\\{Data=([0-9a-fA-F]{32})\\}"))) << dial;
    EXPECT_NE(handle[1].str(), std::string(32, '0')) << "no fresh call handle";
    EXPECT_FALSE(WindowShown("DialDialog"));

    // The phone rings first; off hook it rings the far end, which answers.
    ASSERT_TRUE(Eventually([] { return PopupShown(Outgoing); })) << "no popup to answer the phone\n"
                                                                 << GateJournal(pbx);
    ASSERT_TRUE(Eventually([] { return LookAtCalls().Count == 1 && LookAtCalls().InFrame; })) << GateJournal(pbx);
    ASSERT_EQ(pbx.command("phone 1001 off-hook"), "ok");
    ASSERT_TRUE(Eventually([&] { return pbx.command("phone 1001 far-answer") == "ok"; })) << GateJournal(pbx);
    ASSERT_TRUE(Eventually([] { return LookAtCalls().State == QStringLiteral("Connected"); }))
        << "not connected: " << LookAtCalls().State.toStdString() << "\n" << GateJournal(pbx);
    EXPECT_EQ(LookAtCalls().Number, QStringLiteral("300"));
    EXPECT_TRUE(Grab("UserMainForm", "UserMainForm-Connected.png")) << "the connected window is blank";

    // Held and retrieved from the tool bar.
    ASSERT_TRUE(TriggerOnFirstSession("actHoldRetrieve")) << "hold is not enabled";
    ASSERT_TRUE(Eventually([] { return LookAtCalls().State == QStringLiteral("On Hold"); })) << GateJournal(pbx);
    EXPECT_TRUE(Grab("UserMainForm", "UserMainForm-Held.png")) << "the held window is blank";
    ASSERT_TRUE(TriggerOnFirstSession("actHoldRetrieve")) << "retrieve is not enabled";
    ASSERT_TRUE(Eventually([] { return LookAtCalls().State == QStringLiteral("Connected"); })) << GateJournal(pbx);

    // The transfer button's dialog: blind to 301, and the row goes.
    ASSERT_TRUE(SelectFirstSession());
    ASSERT_TRUE(TriggerLater("actTransferCall")) << "transfer is not enabled";
    ASSERT_TRUE(Eventually([] { return WindowShown("TransferToDialog"); })) << "no transfer dialog";
    EXPECT_TRUE(Grab("TransferToDialog", "TransferToDialog.png")) << "the transfer dialog is blank";
    ASSERT_TRUE(DialogCall("TransferToDialog", "301"));
    ASSERT_TRUE(Eventually([] { return LookAtCalls().Count == 0; })) << "the transferred call stays\n"
                                                                    << GateJournal(pbx);
    EXPECT_EQ(JournalCount(pbx, "MsgType=CC_CUI_TRANSFER_REQ"), 1u) << GateJournal(pbx);
    EXPECT_EQ(JournalCount(pbx, "transferred TT_TRANSFER_BLIND to \"301\""), 1u) << GateJournal(pbx);
    EXPECT_TRUE(Grab("UserMainForm", "UserMainForm-Transferred.png")) << "the window after the transfer is blank";

    // An incoming call is answered from its row.
    ASSERT_EQ(pbx.command("phone 1001 ring 302"), "ok");
    ASSERT_TRUE(Eventually([] { return LookAtCalls().State == QStringLiteral("Ringing"); })) << GateJournal(pbx);
    ASSERT_TRUE(TriggerOnFirstSession("actConnect")) << "answer is not enabled";
    ASSERT_TRUE(Eventually([] { return LookAtCalls().State == QStringLiteral("Connected"); })) << GateJournal(pbx);
    EXPECT_EQ(LookAtCalls().Number, QStringLiteral("302"));
    ASSERT_TRUE(TriggerOnFirstSession("actKill"));
    EXPECT_TRUE(Eventually([] { return LookAtCalls().Count == 0; })) << GateJournal(pbx);
}
// Program thread: the open user lookup (null when none).
QDialog* Lookup()
{
    return qobject_cast<QDialog*>(Window("frmUserLookup"));
}

// Selects the user in the open lookup's list and presses Return there, as
// the user picks one.
bool PickInLookup(const QString& name)
{
    return OnProgramThread([name] {
               QDialog* lookup = Lookup();
               auto* users = lookup != nullptr ? lookup->findChild<QListWidget*>(QStringLiteral("lbUsers")) : nullptr;
               if (users == nullptr)
                   return false;
               const QList<QListWidgetItem*> found = users->findItems(name, Qt::MatchExactly);
               if (found.isEmpty())
                   return false;
               users->setCurrentItem(found.front());
               QKeyEvent key(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
               QApplication::sendEvent(users, &key);
               return true;
           })
        .value_or(false);
}

bool InDirectory(int id)
{
    return OnProgramThread([id] {
               TAddressBookLockGuard lock;
               return EntryOfEntity(ClientIdToEntity(IdOfDbId(DB_ID{1, id}))) != nullptr;
           })
        .value_or(false);
}

// Program thread, later: the directory entries of the users dropped on the
// user's session list, as a drag of them from the address book ends there.
bool DropDirectoryEntriesOnSessionList(const std::vector<int>& ids)
{
    return OnProgramThread([ids] {
               TSessionsFrame* frame = MainForm() != nullptr ? MainForm()->UserSessionsFrame() : nullptr;
               auto* list = frame != nullptr ? frame->findChild<QAbstractScrollArea*>(QStringLiteral("SessionList"))
                                             : nullptr;
               auto dragged = std::make_shared<TAddressBookEntriesDragObject>();
               {
                   TAddressBookLockGuard lock;
                   for (int id : ids)
                       if (TAddressBookEntry* entry = EntryOfEntity(ClientIdToEntity(IdOfDbId(DB_ID{1, id}))))
                           dragged->Items.Add(entry);
               }
               if (list == nullptr || dragged->Items.GetCount() != static_cast<int>(ids.size()))
                   return false;
               QWidget* viewport = list->viewport();
               QTimer::singleShot(0, viewport, [viewport, dragged] {
                   TDragObjectMimeData data(dragged);
                   // Qt hands a drop to the widget that took the drag's entry.
                   QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
                   QApplication::sendEvent(viewport, &enter);
                   QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
                   QApplication::sendEvent(viewport, &drop);
               });
               return true;
           })
        .value_or(false);
}

void LookupScript(Stand_In_Pbx& pbx)
{
    ASSERT_TRUE(Eventually([] { return LoggedIn(); }, 60)) << "no main window on its logged-in page";
    BindWithTheWizard(pbx);
    ASSERT_TRUE(Eventually([] { return InDirectory(102) && InDirectory(103) && InDirectory(104); }))
        << "the directory was not refreshed";

    // The dial dialog's address-book button: Bob picked by his number.
    ASSERT_TRUE(TriggerLater("actVoiceCall")) << "voice calls are not enabled";
    ASSERT_TRUE(Eventually([] { return WindowShown("DialDialog"); })) << "no dial dialog";
    ASSERT_TRUE(OnProgramThread([] {
                    auto* button = Window("DialDialog")->findChild<QPushButton*>(QStringLiteral("bContactLookup"));
                    if (!button->isEnabled())
                        return false;
                    QTimer::singleShot(0, button, &QPushButton::click);
                    return true;
                }).value_or(false))
        << "the address-book button is disabled";
    ASSERT_TRUE(Eventually([] { return WindowShown("frmUserLookup"); })) << "no user lookup";
    EXPECT_TRUE(OnProgramThread([] { return Lookup()->findChild<QWidget*>(QStringLiteral("pnToList"))->isHidden(); })
                    .value_or(false))
        << "single select shows recipients";
    EXPECT_TRUE(Grab("frmUserLookup", "UserLookup-Single.png")) << "the single-select lookup is blank";
    ASSERT_TRUE(PickInLookup(QStringLiteral("Bob Baker")));
    ASSERT_TRUE(Eventually([] { return !WindowShown("frmUserLookup"); })) << "the pick did not close the lookup";
    EXPECT_EQ(OnProgramThread([] {
                  return Window("DialDialog")->findChild<QComboBox*>(QStringLiteral("cbAddress"))->currentText();
              }).value_or(QString()),
              QStringLiteral("202"));
    ASSERT_TRUE(OnProgramThread([] {
                    auto* call = Window("DialDialog")->findChild<QPushButton*>(QStringLiteral("bCall"));
                    QTimer::singleShot(0, call, &QPushButton::click);
                    return true;
                }).value_or(false));
    ASSERT_TRUE(Eventually([&] { return JournalCount(pbx, "AddrTo=\"202\"") == 1; })) << GateJournal(pbx);
    ASSERT_TRUE(Eventually([] { return LookAtCalls().Count == 1; })) << GateJournal(pbx);
    ASSERT_EQ(pbx.command("phone 1001 off-hook"), "ok");
    ASSERT_TRUE(Eventually([&] { return pbx.command("phone 1001 far-answer") == "ok"; })) << GateJournal(pbx);
    ASSERT_TRUE(Eventually([] { return LookAtCalls().State == QStringLiteral("Connected"); })) << GateJournal(pbx);

    // During the call, Conference: Carol and Dave picked by their numbers.
    ASSERT_TRUE(TriggerLater("actConference")) << "conference is not enabled";
    ASSERT_TRUE(Eventually([] { return WindowShown("frmUserLookup"); })) << "no user lookup for the conference";
    ASSERT_TRUE(PickInLookup(QStringLiteral("Carol Clerk")));
    ASSERT_TRUE(PickInLookup(QStringLiteral("Dave Dorn")));
    EXPECT_TRUE(Grab("frmUserLookup", "UserLookup-Multiple.png")) << "the multiple-select lookup is blank";
    ASSERT_TRUE(OnProgramThread([] {
                    auto* ok = Lookup()->findChild<QPushButton*>(QStringLiteral("btOK"));
                    if (!ok->isEnabled())
                        return false;
                    ok->click();
                    return true;
                }).value_or(false))
        << "OK is disabled with two recipients";
    EXPECT_TRUE(Eventually([&] {
        return JournalCount(pbx, "AddrTo=\"203\"") == 1 && JournalCount(pbx, "AddrTo=\"204\"") == 1;
    })) << GateJournal(pbx);
    // Each a conference party: the session control forced by the device.
    for (const char* number : {"AddrTo=\"203\"", "AddrTo=\"204\""})
        for (const std::string& line : JournalLines(pbx, number))
        {
            EXPECT_NE(line.find("ClientGate.BoundDial"), std::string::npos) << line;
            EXPECT_NE(line.find("Force=TCC_FSCT_FORCE"), std::string::npos) << line;
        }
}
} // namespace

// Program thread, later: the first call dropped on the buddy list's row of
// the buddy, as a drag from the session list ends there.
bool DropFirstCallOnBuddy(const QString& buddy)
{
    return OnProgramThread([buddy] {
               TSessionList* sessions = Sessions();
               auto* frame = MainForm()->findChild<TBuddyListFrame*>(QStringLiteral("BuddyList"));
               if (sessions == nullptr || sessions->GetCount() == 0 || frame == nullptr)
                   return false;
               QTreeWidget* tree = frame->Tree();
               QTreeWidgetItem* row = nullptr;
               for (int i = 0; i < tree->topLevelItemCount(); ++i)
                   if (tree->topLevelItem(i)->text(0) == buddy)
                       row = tree->topLevelItem(i);
               if (row == nullptr)
                   return false;
               const QPoint point = tree->visualItemRect(row).center();
               auto dragged = std::make_shared<TSessionDragObject>(sessions->GetItem(0), sessions);
               QWidget* viewport = tree->viewport();
               QTimer::singleShot(0, viewport, [viewport, dragged, point] {
                   TDragObjectMimeData data(dragged);
                   QDragEnterEvent enter(point, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
                   QApplication::sendEvent(viewport, &enter);
                   QDropEvent drop(QPointF(point), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
                   QApplication::sendEvent(viewport, &drop);
               });
               return true;
           })
        .value_or(false);
}

TEST(QVUserDialTransfer, TheUserLookupPicksTheDialledNumberAndTheConferenceParties)
{
    TTestStandIn standIn(QV_PBX_FIXTURE);
    TQVUserRun run;
    run.Script = [&] { LookupScript(standIn.Pbx); };
    EXPECT_EQ(RunQVUserInProcess(run), 0);
}

TEST(QVUserDialTransfer, ACallPlacedFromTheDialDialogIsAnsweredHeldRetrievedAndTransferredFromItsDialog)
{
    TTestStandIn standIn(QV_PBX_FIXTURE);
    TQVUserRun run;
    run.Script = [&] { Script(standIn.Pbx); };
    EXPECT_EQ(RunQVUserInProcess(run), 0);
}

TEST(QVUserDialTransfer, TwoDirectoryEntriesDroppedOnTheSessionListAreCalledAsConferenceParties)
{
    TTestStandIn standIn(QV_PBX_FIXTURE);
    Stand_In_Pbx& pbx = standIn.Pbx;
    TQVUserRun run;
    run.Script = [&pbx] {
        ASSERT_TRUE(Eventually([] { return LoggedIn(); }, 60)) << "no main window on its logged-in page";
        BindWithTheWizard(pbx);
        ASSERT_TRUE(Eventually([] { return InDirectory(103) && InDirectory(104); })) << "no directory";
        ASSERT_TRUE(DropDirectoryEntriesOnSessionList({103, 104}));
        EXPECT_TRUE(Eventually([&] {
            return JournalCount(pbx, "AddrTo=\"203\"") == 1 && JournalCount(pbx, "AddrTo=\"204\"") == 1;
        })) << GateJournal(pbx);
        for (const char* number : {"AddrTo=\"203\"", "AddrTo=\"204\""})
            for (const std::string& line : JournalLines(pbx, number))
                EXPECT_NE(line.find("Force=TCC_FSCT_FORCE"), std::string::npos) << line;
    };
    EXPECT_EQ(RunQVUserInProcess(run), 0);
}

TEST(QVUserDialTransfer, ACallDroppedOnABuddyIsTransferredBlindToTheBuddy)
{
    TTestStandIn standIn(QV_PBX_FIXTURE);
    Stand_In_Pbx& pbx = standIn.Pbx;
    TQVUserRun run;
    run.Script = [&pbx] {
        ASSERT_TRUE(Eventually([] { return LoggedIn(); }, 60)) << "no main window on its logged-in page";
        BindWithTheWizard(pbx);
        ASSERT_TRUE(Eventually([] { return InDirectory(103); })) << "no directory";
        ASSERT_TRUE(OnProgramThread([] {
                        InstalledAddressBookServices()->Buddies().AddBuddies({ClientIdToEntity(IdOfDbId(DB_ID{1, 103}))});
                        return true;
                    }).value_or(false));
        ASSERT_TRUE(OnProgramThread([] { return CallsServices().CallToAddress(QStringLiteral("300")); }).value_or(false));
        ASSERT_TRUE(Eventually([] { return LookAtCalls().Count == 1; })) << GateJournal(pbx);
        ASSERT_EQ(pbx.command("phone 1001 off-hook"), "ok");
        ASSERT_TRUE(Eventually([&] { return pbx.command("phone 1001 far-answer") == "ok"; })) << GateJournal(pbx);
        ASSERT_TRUE(Eventually([] { return LookAtCalls().State == QStringLiteral("Connected"); })) << GateJournal(pbx);
        ASSERT_TRUE(DropFirstCallOnBuddy(QStringLiteral("Carol Clerk")));
        EXPECT_TRUE(Eventually([&] { return JournalCount(pbx, "transferred TT_TRANSFER_BLIND to \"203\"") == 1; }))
            << GateJournal(pbx);
    };
    EXPECT_EQ(RunQVUserInProcess(run), 0);
}

// Program thread: a drag of the data entering the widget, moving over the
// point and, when it was taken and drop is set, dropped there (Qt's order
// of events); whether the widget took it.
bool DragOnto(QWidget* target, const QMimeData& data, const QPoint& point, bool drop,
              Qt::KeyboardModifiers keys = Qt::NoModifier)
{
    if (target == nullptr)
        return false;
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(point, actions, &data, Qt::LeftButton, keys);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(point, actions, &data, Qt::LeftButton, keys);
    QApplication::sendEvent(target, &move);
    if (!enter.isAccepted() || !move.isAccepted() || !drop)
        return enter.isAccepted() && move.isAccepted();
    QDropEvent dropped(QPointF(point), actions, &data, Qt::LeftButton, keys);
    QApplication::sendEvent(target, &dropped);
    return dropped.isAccepted();
}

// Program thread: the main window's tool button of that name.
QWidget* ToolButton(const char* name)
{
    auto* toolBar = MainForm()->findChild<QToolBar*>(QStringLiteral("ToolBar"));
    return toolBar != nullptr ? toolBar->findChild<QWidget*>(QString::fromLatin1(name)) : nullptr;
}

// Program thread: the directory entry of the entity dragged onto the tool
// button (and dropped there when drop is set); whether it was taken.
bool DragEntryOntoToolButton(const TQVEntity& entity, const char* button, bool drop)
{
    auto dragged = std::make_shared<TAddressBookEntriesDragObject>();
    {
        TAddressBookLockGuard lock;
        if (TAddressBookEntry* entry = EntryOfEntity(entity))
            dragged->Items.Add(entry);
    }
    if (dragged->Items.GetCount() != 1)
        return false;
    TDragObjectMimeData data(dragged);
    return DragOnto(ToolButton(button), data, QPoint(3, 3), drop);
}

// Program thread: the first call row selected, as a press on it does.
bool SelectFirstSessionHere()
{
    TSessionList* list = Sessions();
    if (list == nullptr || list->GetItem(0) == nullptr)
        return false;
    MainForm()->UserSessionsFrame()->Refresh();
    MainForm()->UserSessionsFrame()->SelectSession(list->GetItem(0));
    MainForm()->UpdateActions();
    return true;
}

// Program thread: the selected call row dragged from the session list, as
// its drag starts, and dropped on the tool button.
bool DropFirstCallOnToolButton(const char* button)
{
    if (!SelectFirstSessionHere())
        return false;
    std::unique_ptr<QMimeData> data = MainForm()->UserSessionsFrame()->SessionListStartDrag();
    return data != nullptr && DragOnto(ToolButton(button), *data, QPoint(3, 3), true);
}

// Program thread only.
TAddressBookDlg* AddressBookWindow()
{
    return dynamic_cast<TAddressBookDlg*>(FindFormByName(QString::fromLatin1(TAddressBookDlg::FormName)));
}

// Program thread: the first call dragged from the session list onto the
// address book window's card of the user (directory book) and dropped
// there, with the keys held; whether the window took it.
bool DropFirstCallOnCard(int id, Qt::KeyboardModifiers keys)
{
    TAddressBookDlg* window = AddressBookWindow();
    if (window == nullptr || !SelectFirstSessionHere())
        return false;
    window->SelectBookNode(DirectoryBook());
    TAddressBookEntry* entry = nullptr;
    {
        TAddressBookLockGuard lock;
        entry = EntryOfEntity(ClientIdToEntity(IdOfDbId(DB_ID{1, id})));
    }
    TRBContactsTableItem* card = window->ItemOfEntry(entry);
    if (card == nullptr)
        return false;
    std::unique_ptr<QMimeData> data = MainForm()->UserSessionsFrame()->SessionListStartDrag();
    return data != nullptr &&
           DragOnto(window->Contacts->viewport(), *data, window->Contacts->ItemRect(card).center(), true, keys);
}

// Program thread: the texts of the open numbers menu of a transfer ("-"
// for a separator, "(off)" after a disabled item); empty when none is shown.
QStringList TransferMenuTexts()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* menu = qobject_cast<QMenu*>(widget);
            menu != nullptr && menu->objectName() == QLatin1String("TransferContactMenu") && menu->isVisible())
        {
            QStringList texts;
            for (const QAction* item : menu->actions())
                texts << (item->isSeparator() ? QStringLiteral("-")
                                              : item->text() + (item->isEnabled() ? QString() : QStringLiteral(" (off)")));
            return texts;
        }
    return {};
}

TEST(QVUserDialTransfer, ACallPlacedByADropOnVoiceCallIsHeldByADropOnHoldAndTransferredByADropOnACard)
{
    TTestStandIn standIn(QV_PBX_FIXTURE);
    Stand_In_Pbx& pbx = standIn.Pbx;
    TQVUserRun run;
    run.Script = [&pbx] {
        ASSERT_TRUE(Eventually([] { return LoggedIn(); }, 60)) << "no main window on its logged-in page";
        BindWithTheWizard(pbx);
        ASSERT_TRUE(Eventually([] { return InDirectory(101) && InDirectory(103) && InDirectory(104); }))
            << "no directory";

        // Voice call: the user's own entry is refused, Carol's is called.
        EXPECT_FALSE(OnProgramThread([] {
                         return DragEntryOntoToolButton(ClientIdToEntity(TClientConnection::Instance().OwnClientId()),
                                                        "tbVoiceCall", false);
                     }).value_or(true))
            << "the user's own entry is taken for a call";
        ASSERT_TRUE(OnProgramThread([] {
                        return DragEntryOntoToolButton(ClientIdToEntity(IdOfDbId(DB_ID{1, 103})), "tbVoiceCall", true);
                    }).value_or(false))
            << "Voice call does not take a directory entry";
        ASSERT_TRUE(Eventually([&] { return JournalCount(pbx, "ClientGate.BoundDial") == 1; })) << GateJournal(pbx);
        EXPECT_NE(JournalLines(pbx, "ClientGate.BoundDial").front().find("AddrTo=\"203\""), std::string::npos)
            << GateJournal(pbx);
        ASSERT_TRUE(Eventually([] { return LookAtCalls().Count == 1; })) << GateJournal(pbx);
        ASSERT_EQ(pbx.command("phone 1001 off-hook"), "ok");
        ASSERT_TRUE(Eventually([&] { return pbx.command("phone 1001 far-answer") == "ok"; })) << GateJournal(pbx);
        ASSERT_TRUE(Eventually([] { return LookAtCalls().State == QStringLiteral("Connected"); })) << GateJournal(pbx);

        // The call row dropped on Hold holds it, and dropped again retrieves it.
        ASSERT_TRUE(OnProgramThread([] { return DropFirstCallOnToolButton("tbHold"); }).value_or(false))
            << "Hold does not take the call";
        ASSERT_TRUE(Eventually([] { return LookAtCalls().State == QStringLiteral("On Hold"); })) << GateJournal(pbx);
        ASSERT_TRUE(OnProgramThread([] { return DropFirstCallOnToolButton("tbHold"); }).value_or(false));
        ASSERT_TRUE(Eventually([] { return LookAtCalls().State == QStringLiteral("Connected"); })) << GateJournal(pbx);

        // In the address book window: with Ctrl a card offers Dave's numbers
        // (a mobile of his own beside the directory's) and, after a separator,
        // his voicemail (his profile has voice mail); without Ctrl the call
        // goes blind to Bob.
        OnProgramThread([] {
            {
                TAddressBookLockGuard lock;
                EntryOfEntity(ClientIdToEntity(IdOfDbId(DB_ID{1, 104})))->SetPropertyText("Mobile Phone", "2040");
            }
            QMetaObject::invokeMethod(MainForm()->findChild<QAction*>(QStringLiteral("actViewAddressBook")),
                                      &QAction::trigger, Qt::QueuedConnection);
            return true;
        });
        ASSERT_TRUE(Eventually([] {
            return OnProgramThread([] { return AddressBookWindow() != nullptr && AddressBookWindow()->isVisible(); })
                .value_or(false);
        })) << "no address book window";
        const size_t transfers = JournalCount(pbx, "MsgType=CC_CUI_TRANSFER_REQ");
        ASSERT_TRUE(OnProgramThread([] { return DropFirstCallOnCard(104, Qt::ControlModifier); }).value_or(false))
            << "the card does not take the call";
        ASSERT_TRUE(Eventually([] { return !OnProgramThread(TransferMenuTexts).value_or(QStringList()).isEmpty(); }))
            << "no numbers menu";
        const QStringList menu = OnProgramThread(TransferMenuTexts).value_or(QStringList());
        ASSERT_EQ(menu.size(), 4) << menu.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(menu[0].contains(QStringLiteral("204")) || menu[1].contains(QStringLiteral("204")))
            << menu.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(menu[0].contains(QStringLiteral("2040")) || menu[1].contains(QStringLiteral("2040")))
            << menu.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(menu[2], QStringLiteral("-"));
        EXPECT_EQ(menu[3], QStringLiteral("Send to voicemail of Dave Dorn"));
        EXPECT_EQ(JournalCount(pbx, "MsgType=CC_CUI_TRANSFER_REQ"), transfers) << "the menu transferred already";
        OnProgramThread([] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* open = qobject_cast<QMenu*>(widget); open != nullptr && open->isVisible())
                    open->close();
            return true;
        });

        ASSERT_TRUE(OnProgramThread([] { return DropFirstCallOnCard(102, Qt::NoModifier); }).value_or(false))
            << "the card does not take the call";
        EXPECT_TRUE(Eventually([&] { return JournalCount(pbx, "transferred TT_TRANSFER_BLIND to \"202\"") == 1; }))
            << GateJournal(pbx);
        EXPECT_TRUE(Eventually([] { return LookAtCalls().Count == 0; })) << GateJournal(pbx);
    };
    EXPECT_EQ(RunQVUserInProcess(run), 0);
}

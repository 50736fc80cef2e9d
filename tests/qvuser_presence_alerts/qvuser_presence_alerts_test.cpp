// The client program run in this process, offscreen, with the calls
// subsystem installed as main() installs it, bound to the stand-in PBX's
// desk phone 1001. A script on a second thread works the stand-in's
// control channel and the program through queued calls: alice sets a
// presence alert on bob through the alert dialog of his directory entry;
// bob's presence pushed as Busy shows the alert's popup with Call and
// Send IM, and Call dials bob through the desk phone; after a log-off and
// a new log-on the alert is read back from the settings and fires again.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>

#include <atomic>
#include <string>

#include "AddressBook.h"
#include "AddressBookTools.h"
#include "ClientState.h"
#include "Eventually.h"
#include "testing/FakeTrayIconBackend.h"
#include "IPC_NotifyTypes.h"
#include "MessageDialogs.h"
#include "Pbx_Xdr.h"
#include "PopupNotifier.h"
#include "PresenceAlerts.h"
#include "PresenceToolbar.h"
#include "QVDirectoryInfo.h"
#include "QVEntityPresenceAlert.h"
#include "QVUserInProcess.h"
#include "Stand_In_Pbx.h"
#include "UserMain.h"
#include "UserPreferences.h"
#include "UserRoleGroupList.h"

namespace
{
constexpr int Bob = 102;

TQVEntity BobEntity()
{
    return ClientIdToEntity(IdOfDbId(DB_ID{1, Bob}));
}

bool Grab(QWidget* widget, const std::string& name)
{
    return GrabNotBlank(widget, QV_TEST_ARTIFACTS, name);
}

std::string GateJournal(const Stand_In_Pbx& pbx)
{
    std::string text;
    for (const std::string& line : pbx.journal())
        if (line.find("AT_CLIENT_GATE") != std::string::npos)
            text += line + "\n";
    return text;
}

bool PushBob(Stand_In_Pbx& pbx, Client_Presence presence)
{
    t_presence_update_info item{};
    item.ClientId = DB_ID{1, Bob};
    item.Presence.UserPresence = presence;
    item.Presence.AgentPresence = Client_LoggedOut;
    item.Presence.AgentServiceId = DB_ID{0, -1};
    item.CurrentSystem = 1;
    t_presence_update_info_list list{};
    list.Info.count = 1;
    list.Info.items = &item;
    return pbx.command("push Client2UI PresenceUpdate " +
                       Pbx_Xdr_Hex<t_presence_update_info_list, &XDR_t_presence_update_info_list>(list)) == "ok";
}

// Bob's presence as alice may see it, or -1.
int BobsPresence()
{
    return OnProgramThread([] {
               t_client_presence presence{};
               return TClientState::Instance().QVDirectoryInfo().GetPresence(BobEntity(), presence)
                          ? static_cast<int>(presence.UserPresence)
                          : -1;
           })
        .value_or(-1);
}

bool BobListed()
{
    return OnProgramThread([] {
               TGenericAddressBook* book = DirectoryBook();
               return book != nullptr && book->FindEntry(BobEntity()) != nullptr;
           })
        .value_or(false);
}

int AlertCount()
{
    return OnProgramThread([] {
               TPresenceAlerts& alerts = TClientState::Instance().PresenceAlerts();
               return alerts.Find(EntityAlertKey(BobEntity())) != nullptr ? alerts.Count() : -alerts.Count() - 1;
           })
        .value_or(-100);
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

bool PopupShown(const QString& start)
{
    return OnProgramThread([start] { return Popup(start) != nullptr; }).value_or(false);
}

// Program thread only: the open modal dialog of that name.
QDialog* ModalDialog(const char* name)
{
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    return dialog != nullptr && dialog->objectName() == QLatin1String(name) ? dialog : nullptr;
}

const QString BobIsBusy = QStringLiteral("Bob Baker is now Busy\r\n");

void Script(Stand_In_Pbx& pbx)
{
    ASSERT_TRUE(Eventually([] { return LoggedIn(); }, 60)) << "no main window on its logged-in page";
    ASSERT_TRUE(Eventually([&] { return JournalCount(pbx, "-> Bind_Ok") >= 1; }, 30))
        << "1001 was not bound\n" << GateJournal(pbx);
    ASSERT_TRUE(Eventually([] { return BobListed(); }, 30)) << "bob is not in the directory";
    ASSERT_TRUE(PushBob(pbx, Client_Avaliable));
    ASSERT_TRUE(Eventually([] { return BobsPresence() == Client_Avaliable; })) << BobsPresence();

    // The alert dialog of bob's entry: Busy, kept after it fired.
    std::atomic<int> edited{-1};
    ASSERT_TRUE(OnProgramThread([&edited] {
        QTimer::singleShot(0, qApp, [&edited] {
            edited = EditEntryAlert(MainForm(), DirectoryBook()->FindEntry(BobEntity())) ? 1 : 0;
        });
        return true;
    }).value_or(false));
    ASSERT_TRUE(Eventually([] { return OnProgramThread([] { return ModalDialog("PresenceAlertView") != nullptr; })
                                           .value_or(false); }))
        << "no alert dialog";
    EXPECT_TRUE(OnProgramThread([] {
                    QDialog* dialog = ModalDialog("PresenceAlertView");
                    auto* bar = dialog->findChild<QToolBar*>(QStringLiteral("PresenceBar"));
                    SetPresenceToolbarSelection(bar, PresenceBit(Client_Busy));
                    dialog->findChild<QCheckBox*>(QStringLiteral("cbPersistent"))->setChecked(true);
                    const bool painted = Grab(dialog, "PresenceAlertView.png");
                    dialog->findChild<QPushButton*>(QStringLiteral("bOK"))->click();
                    return painted && dialog->windowTitle() == QStringLiteral("Bob Baker");
                }).value_or(false))
        << "the alert dialog is blank or not titled with bob's name";
    ASSERT_TRUE(Eventually([&edited] { return edited == 1; })) << "the dialog was not accepted";
    EXPECT_EQ(AlertCount(), 1);

    // Bob becomes busy: the popup, with its two commands.
    ASSERT_TRUE(PushBob(pbx, Client_Busy));
    ASSERT_TRUE(Eventually([] { return PopupShown(BobIsBusy); }, 30)) << "no alert popup";
    ASSERT_TRUE(Eventually([] {
        return OnProgramThread([] { return Popup(BobIsBusy)->Stage() == TPopupNotifierForm::psShown; })
            .value_or(false);
    })) << "the popup does not finish showing";
    EXPECT_TRUE(OnProgramThread([] {
                    TPopupNotifierForm* popup = Popup(BobIsBusy);
                    QStringList captions;
                    for (TMouseLabel* label : popup->CommandLabels())
                        captions << label->text();
                    return Grab(popup, "PresenceAlertPopup.png") &&
                           captions == QStringList{QStringLiteral("Call"), QStringLiteral("Send IM")};
                }).value_or(false))
        << "the popup is blank or lacks Call and Send IM";
    // Call dials bob through the desk phone.
    ASSERT_TRUE(OnProgramThread([] {
                    TPopupNotifierForm* popup = Popup(BobIsBusy);
                    TMouseLabel* call = popup->CommandLabels().front();
                    call->OnClick(call);
                    return true;
                }).value_or(false));
    ASSERT_TRUE(Eventually([&] { return JournalCount(pbx, "ClientGate.BoundDial") == 1; }, 30)) << GateJournal(pbx);
    const std::string dial = JournalLines(pbx, "ClientGate.BoundDial").front();
    EXPECT_NE(dial.find("AddrTo=\"bob@pbx.test\""), std::string::npos) << dial;
    EXPECT_TRUE(Eventually([] { return !PopupShown(BobIsBusy); })) << "the popup stays after Call";
    EXPECT_EQ(AlertCount(), 1) << "a kept alert goes after it fired";

    // The main window's presence bar, shown by its preference, offers the
    // allowed presences; its Busy button sets alice's presence.
    EXPECT_TRUE(OnProgramThread([] {
                    TPresenceToolbarPreferences& bar = TClientState::Instance().UserPreferences().PresenceToolbar();
                    bar.Show = true;
                    bar.ButtonAppearance = pbaPictureAndText;
                    MainForm()->UpdatePresenceBar();
                    return true;
                }).value_or(false));
    QList<int> offered;
    QAction* busy = nullptr;
    ASSERT_TRUE(OnProgramThread([&] {
                    auto* bar = MainForm()->findChild<QToolBar*>(QStringLiteral("PresenceBar"));
                    for (QAction* button : bar->actions())
                    {
                        offered << button->property("Tag").toInt();
                        if (button->property("Tag").toInt() == Client_Busy)
                            busy = button;
                    }
                    return bar->isVisible() && Grab(bar, "PresenceBar.png");
                }).value_or(false))
        << "the presence bar is hidden or blank";
    const TClientPresenceSet allowed =
        OnProgramThread([] { return UserModePresences() & PresenceToolbarPresences(); }).value_or(0);
    QList<int> expected;
    for (int presence = 0; presence <= 10; ++presence)
        if ((allowed & (1u << presence)) != 0)
            expected << presence;
    EXPECT_EQ(offered, expected);
    ASSERT_NE(busy, nullptr);
    OnProgramThread([busy] {
        busy->trigger();
        return true;
    });
    EXPECT_TRUE(Eventually([&] { return JournalCount(pbx, "ClientGate.ChangeUserPresence Client_Busy") == 1; }))
        << GateJournal(pbx);

    // Log off and on again: the alert comes back from the settings.
    ASSERT_TRUE(OnProgramThread([] {
        QTimer::singleShot(0, qApp, [] { MainForm()->ImmediateLogoutTextClick(); });
        return true;
    }).value_or(false));
    ASSERT_TRUE(Eventually([] { return OnProgramThread([] { return ModalDialog("LoginDlg") != nullptr; })
                                           .value_or(false); }, 60))
        << "no log-on dialog";
    ASSERT_TRUE(OnProgramThread([] {
                    QDialog* dialog = ModalDialog("LoginDlg");
                    auto* login = dialog->findChild<QComboBox*>(QStringLiteral("cbLogin"));
                    auto* password = dialog->findChild<QLineEdit*>(QStringLiteral("ePassword"));
                    auto* server = dialog->findChild<QComboBox*>(QStringLiteral("cbURL"));
                    auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("bOK"));
                    if (!login || !password || !server || !ok)
                        return false;
                    login->setEditText(QStringLiteral("alice"));
                    password->setText(QStringLiteral("wonderland"));
                    server->setEditText(QStringLiteral("127.0.0.1"));
                    QMetaObject::invokeMethod(ok, &QPushButton::click, Qt::QueuedConnection);
                    return true;
                }).value_or(false));
    ASSERT_TRUE(Eventually([&] { return JournalCount(pbx, "ClientGate.GetOthersPresence") >= 2; }, 60))
        << GateJournal(pbx);
    ASSERT_TRUE(Eventually([] { return LoggedIn(); }, 60)) << "not logged on again";
    ASSERT_TRUE(Eventually([] { return AlertCount() == 1; }, 30)) << AlertCount();
    ASSERT_TRUE(PushBob(pbx, Client_Avaliable));
    ASSERT_TRUE(Eventually([] { return BobsPresence() == Client_Avaliable; })) << BobsPresence();
    ASSERT_TRUE(PushBob(pbx, Client_Busy));
    EXPECT_TRUE(Eventually([] { return PopupShown(BobIsBusy); }, 30)) << "the loaded alert did not fire";
}

} // namespace

TEST(QVUserPresenceAlerts, AnAlertOnAColleagueFiresCallsHimAndSurvivesANewLogOn)
{
    TTestStandIn standIn(QV_PBX_FIXTURE);
    const TMessageDialogRunner previous =
        SetMessageDialogRunner([](const QString&, TMsgDlgType, TMsgDlgButtons) { return mrOk; });
    TQVUserRun run;
    run.Words = AliceLogsOn({"b=1001"});
    run.Script = [&] { Script(standIn.Pbx); };
    EXPECT_EQ(RunQVUserInProcess(run), 0);
    SetMessageDialogRunner(previous);
}

#include "UserMain.h"

#include "testing/ClientLibraryTestSupport.h"
#include "DiveDavoda.h"
#include "AddressBookItemsList.h"
#include "DragObjectMimeData.h"
#include "testing/FakeTrayIconBackend.h"
#include "testing/FakeUserMainEnvironment.h"
#include "HyperStaticText.h"
#include "QVUserGraphicRes.h"
#include "QtTestApplication.h"
#include "TabList.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QToolBar>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace
{
constexpr TSessionCmdSet Cmds(std::initializer_list<TSessionCmd> commands)
{
    TSessionCmdSet set = 0;
    for (TSessionCmd command : commands)
        set = static_cast<TSessionCmdSet>(set | SessionCmdBit(command));
    return set;
}

class UserMainActionsTest : public ::testing::Test
{
protected:
    void SetUp() override { EnsureTestApplication(); }

    std::unique_ptr<TUserMainForm> MakeForm()
    {
        TUserMainFormOptions options;
        options.Environment = &Environment;
        options.TrayBackend = std::make_unique<TFakeTrayIconBackend>(Tray);
        options.StartAtWholeSecond = [](QTimer*) {};
        auto form = std::make_unique<TUserMainForm>(std::move(options));
        SendMessageA(form->Handle(), KM_LOGIN, 0, 0);
        return form;
    }

    static bool Enabled(TUserMainForm& form, const char* name)
    {
        return form.Action(QString::fromLatin1(name))->isEnabled();
    }
    static bool Visible(TUserMainForm& form, const char* name)
    {
        return form.Action(QString::fromLatin1(name))->isVisible();
    }

    TFakeClientLibrary Library;
    TFakeClientLibraryScope LibraryScope{Library};
    TFakeEnvironment Environment;
    TFakeTrayIconBackend::TRecord Tray;
};

const char* const SessionActions[] = {
    "actKill",           "actHoldRetrieve",     "actConnect",    "actDisconnect",
    "actReject",         "actSendToVM",         "actHold",       "actRetrieve",
    "actTransfer",       "actOpenChat",         "actPark",       "actSendToUserVM",
    "actRetrieveFromVM", "actTakeSessionNotes", "actTransferTo", "actTransferCall",
    "actEncryption"};
} // namespace

TEST_F(UserMainActionsTest, NoSessionDisablesEverySessionActionAndHidesConnectAndTransferTo)
{
    auto form = MakeForm();
    form->UpdateActions();
    for (const char* name : SessionActions)
        EXPECT_FALSE(Enabled(*form, name)) << name;
    EXPECT_FALSE(Visible(*form, "actConnect"));
    EXPECT_FALSE(Visible(*form, "actTransferTo"));
    EXPECT_TRUE(form->Action(QStringLiteral("actTransferTo"))->text().isEmpty());
}

TEST_F(UserMainActionsTest, SessionActionsFollowTheSelectedSessionsEnabledCommands)
{
    auto form = MakeForm();
    TFakeMainSession* call =
        Environment.FakeCalls.Sessions.Add(QStringLiteral("Bob"), Cmds({Answer, Reject, Hold}));
    call->Enabled = Cmds({Answer, Reject}); // Hold shown, not enabled now
    Environment.Selected = call;
    form->UpdateActions();
    const struct
    {
        const char* Name;
        bool Enabled;
    } cases[] = {{"actConnect", true},   {"actReject", true},        {"actKill", true},
                 {"actHold", false},     {"actHoldRetrieve", false}, {"actDisconnect", false},
                 {"actTransfer", false}, {"actTransferCall", false}};
    for (const auto& c : cases)
        EXPECT_EQ(Enabled(*form, c.Name), c.Enabled) << c.Name;
    EXPECT_TRUE(Visible(*form, "actConnect"));

    form->Action(QStringLiteral("actConnect"))->trigger();
    ASSERT_EQ(Environment.ExecutedCommands.size(), 1);
    EXPECT_EQ(Environment.ExecutedCommands.front(), Answer);
}

TEST_F(UserMainActionsTest,
       NotConnectedDisablesViewBindPresenceAndPreferenceActionsLanguageFollowsTranslations)
{
    const char* const connectedOnly[] = {"actBind",
                                         "actBindRecent",
                                         "actCancelBind",
                                         "actViewLogFile",
                                         "actViewVoiceMail",
                                         "actViewAddressBook",
                                         "actViewUserDevices",
                                         "actViewParkingList",
                                         "actPresence",
                                         "actUserPreferences",
                                         "actChangeRole",
                                         "actChangePassword",
                                         "actIM",
                                         "actConference",
                                         "actVoiceCall"};
    Environment.FakeCalls.Bound.Bound = true;
    Environment.FakeCalls.Bound.Active = true;
    auto form = MakeForm();
    for (bool translations : {false, true})
    {
        Environment.Translations = translations;
        Environment.Connected = true;
        form->UpdateActions();
        for (const char* name : connectedOnly)
            EXPECT_TRUE(Enabled(*form, name)) << name;
        EXPECT_EQ(Enabled(*form, "actLanguage"), translations);

        Environment.Connected = false;
        form->UpdateActions();
        for (const char* name : connectedOnly)
            EXPECT_FALSE(Enabled(*form, name)) << name;
        EXPECT_FALSE(
            form->findChild<QMenu*>(QStringLiteral("miPresence"))->menuAction()->isEnabled());
        EXPECT_FALSE(
            form->findChild<QMenu*>(QStringLiteral("miTrayPresence"))->menuAction()->isEnabled());
        EXPECT_EQ(Enabled(*form, "actLanguage"), translations);
    }
}

TEST_F(UserMainActionsTest, VoiceCallsNeedAnActiveBoundDeviceAndAFreeLine)
{
    auto form = MakeForm();
    const struct
    {
        bool Bound, Active, Busy, Voice, Enabled;
    } cases[] = {{true, true, false, true, true},
                 {false, false, false, true, false},
                 {true, false, false, true, false},
                 {true, true, true, true, false},
                 {true, true, false, false, false}};
    for (const auto& c : cases)
    {
        Environment.FakeCalls.Bound.Bound = c.Bound;
        Environment.FakeCalls.Bound.Active = c.Active;
        Environment.FakeCalls.Phone.Busy = c.Busy;
        Environment.FakeCalls.Voice = c.Voice;
        form->UpdateActions();
        EXPECT_EQ(Enabled(*form, "actVoiceCall"), c.Enabled);
        EXPECT_EQ(Enabled(*form, "actConference"), c.Enabled);
        EXPECT_EQ(Visible(*form, "actVoiceCall"), c.Voice);
        EXPECT_EQ(Enabled(*form, "actCancelBind"), c.Bound);
    }
}

TEST_F(UserMainActionsTest, ARingingCallEndingByRejectGivesTheKillButtonTheRejectHint)
{
    auto form = MakeForm();
    QAction* kill = form->Action(QStringLiteral("actKill"));
    EXPECT_EQ(kill->toolTip(), "Disconnect");
    Environment.Selected = Environment.FakeCalls.Sessions.Add(QStringLiteral("Ringing"),
                                                              Cmds({Answer, Reject, SendToVM}));
    Environment.FakeCalls.Ending = Reject;
    form->UpdateActions();
    EXPECT_EQ(kill->toolTip(), "Reject");
    Environment.FakeCalls.Ending = SendToVM;
    form->UpdateActions();
    EXPECT_EQ(kill->toolTip(), "Send to voice mail");
    // The button runs the ending it names.
    kill->trigger();
    ASSERT_EQ(Environment.ExecutedCommands.size(), 1);
    EXPECT_EQ(Environment.ExecutedCommands.front(), SendToVM);
}

TEST_F(UserMainActionsTest, TheEncryptionActionFollowsTheSession)
{
    auto form = MakeForm();
    TFakeMainSession* call = Environment.FakeCalls.Sessions.Add(QStringLiteral("Bob"), 0);
    Environment.Selected = call;
    const struct
    {
        TSessionCmdSet Shown, Enabled;
        int State;
        bool Visible, IsEnabled, Checked;
    } cases[] = {{0, 0, 0, false, false, false},
                 {Cmds({Encryption}), 0, 0, true, false, false},
                 {Cmds({Encryption}), Cmds({Encryption}), 0, true, true, false},
                 {Cmds({Encryption}), Cmds({Encryption}), 1, true, true, true}};
    QAction* encryption = form->Action(QStringLiteral("actEncryption"));
    for (const auto& c : cases)
    {
        call->Shown = c.Shown;
        call->Enabled = c.Enabled;
        call->Encryption = c.State;
        form->UpdateActions();
        EXPECT_EQ(encryption->isVisible(), c.Visible);
        EXPECT_EQ(encryption->isEnabled(), c.IsEnabled);
        EXPECT_EQ(encryption->isChecked(), c.Checked);
    }
}

TEST_F(UserMainActionsTest, TransferToFollowsTheConnectedVoiceSession)
{
    auto form = MakeForm();
    TFakeMainSession* held =
        Environment.FakeCalls.Sessions.Add(QStringLiteral("Held"), Cmds({TransferToActive}));
    TFakeMainSession* active =
        Environment.FakeCalls.Sessions.Add(QStringLiteral("Active"), Cmds({Hold}));
    active->Connected = true;
    Environment.Selected = held;
    Environment.FakeCalls.HasActiveTarget = true;
    Environment.FakeCalls.ActiveTarget = QStringLiteral("Active (200)");
    form->UpdateSessionCommands(held);
    QAction* transferTo = form->Action(QStringLiteral("actTransferTo"));
    EXPECT_TRUE(transferTo->isVisible());
    EXPECT_EQ(transferTo->text(), "Transfer to Active (200)");
    EXPECT_EQ(form->TransferToTarget(), active);
    transferTo->trigger();
    EXPECT_EQ(Environment.FakeCalls.Calls, QStringList{"transfer Held to Active"});
}

TEST_F(UserMainActionsTest, OneOtherCallIsTheTransferItemItselfTwoMakeASubmenu)
{
    auto form = MakeForm();
    TFakeMainSession* source =
        Environment.FakeCalls.Sessions.Add(QStringLiteral("Source"), Cmds({Transfer}));
    Environment.FakeCalls.Sessions.Add(QStringLiteral("Carol"), Cmds({Hold}));
    Environment.Selected = source;
    auto* item = form->findChild<QAction*>(QStringLiteral("miTransferToSub"));
    ASSERT_NE(item, nullptr);

    form->UpdateSessionCommands(source);
    EXPECT_TRUE(item->isVisible());
    EXPECT_EQ(item->text(), "Transfer to Carol");
    EXPECT_EQ(item->menu<QMenu*>(), nullptr);
    item->trigger();
    EXPECT_EQ(Environment.FakeCalls.Calls, QStringList{"transfer Source to Carol"});

    Environment.FakeCalls.Sessions.Add(QStringLiteral("Dave"), Cmds({Hold}));
    Environment.FakeCalls.Calls.clear();
    form->UpdateSessionCommands(source);
    EXPECT_EQ(item->text(), "Transfer to");
    auto* sub = item->menu<QMenu*>();
    ASSERT_NE(sub, nullptr);
    ASSERT_EQ(sub->actions().size(), 2);
    EXPECT_EQ(sub->actions().at(0)->text(), "Carol");
    EXPECT_EQ(sub->actions().at(1)->text(), "Dave");
    sub->actions().at(1)->trigger();
    EXPECT_EQ(Environment.FakeCalls.Calls, QStringList{"transfer Source to Dave"});

    // A target gone from the list is not transferred to.
    Environment.FakeCalls.Calls.clear();
    QAction* carol = sub->actions().at(0);
    Environment.FakeCalls.Sessions.Sessions.erase(Environment.FakeCalls.Sessions.Sessions.begin() +
                                                  1);
    form->miTransferToSubClick(carol);
    EXPECT_TRUE(Environment.FakeCalls.Calls.isEmpty());
}

TEST_F(UserMainActionsTest, WithoutTransferEnabledTheTransferItemIsHidden)
{
    auto form = MakeForm();
    TFakeMainSession* source =
        Environment.FakeCalls.Sessions.Add(QStringLiteral("Source"), Cmds({Hold}));
    Environment.FakeCalls.Sessions.Add(QStringLiteral("Carol"), Cmds({Hold}));
    form->UpdateSessionCommands(source);
    EXPECT_EQ(form->TransferSource(), nullptr);
    EXPECT_FALSE(form->findChild<QAction*>(QStringLiteral("miTransferToSub"))->isVisible());
}

TEST_F(UserMainActionsTest, TheSessionPopupShowsTheSessionsCommands)
{
    auto form = MakeForm();
    TFakeMainSession* call =
        Environment.FakeCalls.Sessions.Add(QStringLiteral("Bob"), Cmds({Hold, Disc, Park}));
    call->Enabled = Cmds({Hold, Disc});
    Environment.Selected = call;
    form->ShowSessionCommands(call, QPoint(10, 10));
    auto* commands = form->findChild<QMenu*>(QStringLiteral("Commands"));
    EXPECT_TRUE(commands->isVisible());
    const auto item = [commands](const QString& caption)
    {
        for (QAction* action : commands->actions())
            if (action->text() == caption)
                return action;
        return static_cast<QAction*>(nullptr);
    };
    ASSERT_NE(item("&Hold"), nullptr);
    EXPECT_TRUE(item("&Hold")->isVisible());
    EXPECT_TRUE(item("Park")->isVisible());
    EXPECT_FALSE(item("R&etrieve")->isVisible());
    EXPECT_TRUE(Enabled(*form, "actDisconnect"));
    EXPECT_FALSE(Enabled(*form, "actPark"));
    commands->hide();

    // What the popup hid still runs from the tool bar once the session
    // offers it: a held call is retrieved through the hold button.
    call->Shown = call->Enabled = Cmds({Retrieve});
    form->UpdateActions();
    form->Action(QStringLiteral("actHoldRetrieve"))->trigger();
    EXPECT_EQ(Environment.ExecutedCommands, QList<TSessionCmd>{Retrieve});

    // Nothing enabled: no popup.
    call->Enabled = 0;
    form->ShowSessionCommands(call, QPoint(10, 10));
    EXPECT_FALSE(commands->isVisible());
}

TEST_F(UserMainActionsTest, TransferDialogsOpenTwoPixelsBelowTheRowOrTheirToolButton)
{
    auto form = MakeForm();
    form->show();
    QApplication::processEvents();
    TFakeMainSession* call =
        Environment.FakeCalls.Sessions.Add(QStringLiteral("Bob"), Cmds({Transfer, SendToUserVM}));
    Environment.Selected = call;
    form->UpdateSessionCommands(call);
    auto* frame = form->findChild<QWidget*>(QStringLiteral("UserSessionsFrame"));
    auto* tbTransfer = form->findChild<QWidget*>(QStringLiteral("tbTransfer"));
    auto* tbVoiceCall = form->findChild<QWidget*>(QStringLiteral("tbVoiceCall"));

    Environment.RowRect = QRect(5, 20, 100, 30); // bottom row 49
    form->Action(QStringLiteral("actTransfer"))->trigger();
    EXPECT_EQ(Environment.FakeCalls.LastPoint, frame->mapToGlobal(QPoint(5, 52)));
    form->Action(QStringLiteral("actTransferCall"))->trigger();
    EXPECT_EQ(Environment.FakeCalls.LastPoint,
              tbTransfer->mapToGlobal(QPoint(0, tbTransfer->height() + 2)));

    Environment.RowRect = QRect();
    form->Action(QStringLiteral("actTransfer"))->trigger();
    EXPECT_EQ(Environment.FakeCalls.LastPoint,
              tbTransfer->mapToGlobal(QPoint(0, tbTransfer->height() + 2)));
    form->Action(QStringLiteral("actSendToUserVM"))->trigger();
    EXPECT_EQ(Environment.FakeCalls.LastPoint,
              tbVoiceCall->mapToGlobal(QPoint(0, tbVoiceCall->height() + 2)));
    EXPECT_EQ(Environment.FakeCalls.Calls,
              (QStringList{"transfer dialog Bob", "transfer dialog Bob", "transfer dialog Bob",
                           "voice mail dialog Bob"}));
}

TEST_F(UserMainActionsTest, DialDialogsOpenBelowTheirToolButtons)
{
    Environment.FakeCalls.Bound.Bound = true;
    Environment.FakeCalls.Bound.Active = true;
    Environment.FakeCalls.Chat = true;
    auto form = MakeForm();
    form->show();
    QApplication::processEvents();
    form->UpdateActions();
    const struct
    {
        const char* Action;
        const char* Button;
        const char* Call;
    } cases[] = {{"actVoiceCall", "tbVoiceCall", "dial 1"},
                 {"actIM", "tbIM", "dial 2"},
                 {"actChat", "tbChat", "dial 0"}};
    for (const auto& c : cases)
    {
        Environment.FakeCalls.Calls.clear();
        form->Action(QString::fromLatin1(c.Action))->trigger();
        auto* button = form->findChild<QWidget*>(QString::fromLatin1(c.Button));
        EXPECT_EQ(Environment.FakeCalls.Calls, QStringList{QString::fromLatin1(c.Call)});
        EXPECT_EQ(Environment.FakeCalls.LastPoint,
                  button->mapToGlobal(QPoint(0, button->height() + 2)))
            << c.Action;
    }
}

TEST_F(UserMainActionsTest, TheViewAndProgramActionsReachTheirWindows)
{
    Environment.WebSiteAddress = QStringLiteral("https://example.org/");
    auto form = MakeForm();
    form->UpdateActions();
    for (const char* name :
         {"actViewVoiceMail", "actViewAddressBook", "actViewParkingList", "actViewLogFile",
          "actViewUserDevices", "actBind", "actUserPreferences", "actWebSite", "actChangePassword"})
        form->Action(QString::fromLatin1(name))->trigger();
    EXPECT_EQ(Environment.FakeVoicemail.Calls, QStringList{"view 0"});
    EXPECT_EQ(Environment.FakeAddressBook.Calls, QStringList{"address book"});
    EXPECT_EQ(Environment.FakeCalls.Calls,
              (QStringList{"parking list", "call log", "devices", "bind wizard"}));
    EXPECT_EQ(Environment.FakePreferences.Pages, QList<int>{0});
    EXPECT_TRUE(Environment.Log.contains("open https://example.org/"));
    EXPECT_TRUE(Environment.Log.contains("change password"));

    Environment.WebSiteAddress.clear();
    form->UpdateActions();
    EXPECT_FALSE(Enabled(*form, "actWebSite"));
}

TEST_F(UserMainActionsTest, ConferenceStartsOnlyWhenThePickIsConfirmed)
{
    Environment.FakeCalls.Bound.Bound = true;
    Environment.FakeCalls.Bound.Active = true;
    auto form = MakeForm();
    form->UpdateActions();
    QAction* conference = form->Action(QStringLiteral("actConference"));
    conference->trigger();
    EXPECT_TRUE(Environment.FakeCalls.Calls.isEmpty());
    Environment.FakeAddressBook.Picked = QStringList{"101", "102"};
    conference->trigger();
    EXPECT_EQ(Environment.FakeCalls.Calls, QStringList{"conference 101,102"});
}

// ---- the tool bar as drop target ----

TEST_F(UserMainActionsTest, AHeldCallDroppedOnHoldIsRetrieved)
{
    auto form = MakeForm();
    TFakeMainSession* held =
        Environment.FakeCalls.Sessions.Add(QStringLiteral("Held"), Cmds({Retrieve, Disc}));
    Environment.Selected = held;
    TDragObjectMimeData data(
        std::make_shared<TSessionDragObject>(held, &Environment.FakeCalls.Sessions));
    EXPECT_TRUE(form->ToolButtonAcceptsDrag(QStringLiteral("tbHold"), &data));
    EXPECT_TRUE(form->ToolButtonDrop(QStringLiteral("tbHold"), &data, QPoint()));
    ASSERT_EQ(Environment.ExecutedCommands.size(), 1);
    EXPECT_EQ(Environment.ExecutedCommands.front(), Retrieve);
}

TEST_F(UserMainActionsTest, ToolButtonsAcceptWhatTheyCanActOn)
{
    auto form = MakeForm();
    TFakeMainSession* call =
        Environment.FakeCalls.Sessions.Add(QStringLiteral("Bob"), Cmds({Disc, Transfer}));
    Environment.Selected = call;
    TDragObjectMimeData session(
        std::make_shared<TSessionDragObject>(call, &Environment.FakeCalls.Sessions));
    TDragObjectMimeData entries(
        std::make_shared<TAddressBookEntriesDragObject>());
    QMimeData foreign;
    foreign.setText(QStringLiteral("100"));
    Environment.FakeAddressBook.Callable = true;
    const struct
    {
        const char* Button;
        const QMimeData* Data;
        bool Accepted;
    } cases[] = {{"tbKill", &session, true},        {"tbTransfer", &session, true},
                 {"tbVoiceCall", &session, true},   {"tbHold", &session, false},
                 {"tbPickup", &session, false},     {"tbVoicemail", &session, false},
                 {"tbConference", &entries, true},  {"tbVoiceCall", &entries, true},
                 {"tbChat", &entries, false},       {"tbIM", &entries, false},
                 {"tbKill", &entries, false},       {"tbKill", &foreign, false},
                 {"tbAddressBook", &session, false}};
    for (const auto& c : cases)
        EXPECT_EQ(form->ToolButtonAcceptsDrag(QString::fromLatin1(c.Button), c.Data), c.Accepted)
            << c.Button;

    // A chat session is no voice session for the disconnect button.
    call->SessionKind = 0;
    EXPECT_FALSE(form->ToolButtonAcceptsDrag(QStringLiteral("tbKill"), &session));

    EXPECT_TRUE(form->ToolButtonDrop(QStringLiteral("tbConference"), &entries, QPoint(3, 4)));
    EXPECT_TRUE(form->ToolButtonDrop(QStringLiteral("tbVoiceCall"), &entries, QPoint(3, 4)));
    EXPECT_EQ(Environment.FakeCalls.Calls, (QStringList{"conference 0 kind 2", "drop 0 kind 2"}));
    // Entries dropped on the voice-mail button get a message from the user's own box (the null
    // group, not the id 0 of some group).
    Environment.FakeAddressBook.VoiceMailable = true;
    Environment.FakeCalls.Calls.clear();
    EXPECT_TRUE(form->ToolButtonDrop(QStringLiteral("tbVoicemail"), &entries, QPoint(3, 4)));
    EXPECT_EQ(Environment.FakeCalls.Calls, (QStringList{"voice message 0 from own box"}));

    // A session gone from the list during the drag is refused.
    Environment.FakeCalls.Sessions.Clear();
    call = nullptr;
    EXPECT_FALSE(form->ToolButtonAcceptsDrag(QStringLiteral("tbTransfer"), &session));
}

TEST_F(UserMainActionsTest, AToolButtonTakesTheDragAndDropEventsOfASession)
{
    auto form = MakeForm();
    TFakeMainSession* call =
        Environment.FakeCalls.Sessions.Add(QStringLiteral("Bob"), Cmds({Hold, Park}));
    call->Enabled = Cmds({Hold});
    // A dragged session is the selected one: the buttons follow it.
    Environment.Selected = call;
    form->UpdateActions();
    TDragObjectMimeData data(
        std::make_shared<TSessionDragObject>(call, &Environment.FakeCalls.Sessions));
    const auto send = [&data](QWidget* button, QEvent::Type type)
    {
        if (type == QEvent::DragEnter)
        {
            QDragEnterEvent event(QPoint(2, 2), Qt::CopyAction | Qt::MoveAction, &data,
                                  Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(button, &event);
            return event.isAccepted();
        }
        QDropEvent event(QPointF(2, 2), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(button, &event);
        return event.isAccepted();
    };
    auto* hold = form->findChild<QWidget*>(QStringLiteral("tbHold"));
    auto* pickup = form->findChild<QWidget*>(QStringLiteral("tbPickup"));
    EXPECT_TRUE(hold->acceptDrops());
    EXPECT_TRUE(send(hold, QEvent::DragEnter));
    EXPECT_FALSE(send(pickup, QEvent::DragEnter));
    EXPECT_TRUE(send(hold, QEvent::Drop));
    EXPECT_EQ(Environment.ExecutedCommands, QList<TSessionCmd>{Hold});
}

// ---- presence ----

TEST_F(UserMainActionsTest, BothRolesActiveGiveTheGlobalHeaderThenTheModeHeader)
{
    Environment.UserRoleActive = true;
    Environment.AgentRoleActive = true;
    Environment.Global = GlobalPresences();
    Environment.Allowed = UserModePresences();
    Environment.ModeCaptionText = QStringLiteral("Support (ACD)");
    auto form = MakeForm();
    form->RebuildPresenceMenus();
    for (const char* name : {"PresencePopup", "miPresence", "miTrayPresence"})
    {
        auto* menu = form->findChild<QMenu*>(QString::fromLatin1(name));
        ASSERT_NE(menu, nullptr) << name;
        QStringList captions;
        for (QAction* item : menu->actions())
            captions << item->text();
        ASSERT_GE(captions.size(), 4) << name;
        EXPECT_EQ(captions.mid(0, 4),
                  (QStringList{"Global", "Available", "Not Available", "Support (ACD)"}))
            << name;
        EXPECT_FALSE(menu->actions().at(0)->isEnabled());
        EXPECT_EQ(menu->actions().at(1)->property("Tag").toInt(), -1);
        EXPECT_EQ(menu->actions().at(4)->property("Tag").toInt(), 0);
    }

    // Only the user role: no headers.
    Environment.AgentRoleActive = false;
    form->RebuildPresenceMenus();
    auto* popup = form->findChild<QMenu*>(QStringLiteral("PresencePopup"));
    EXPECT_EQ(popup->actions().at(0)->text(), "Available");
}

TEST_F(UserMainActionsTest, AnACDModeShowsOnlyTheAllowedOfferedPresences)
{
    Environment.UserRoleActive = false;
    Environment.AgentRoleActive = true;
    Environment.Allowed = AgentModePresences();
    auto form = MakeForm();
    form->RebuildPresenceMenus();
    QList<int> presences;
    for (QAction* item : form->findChild<QMenu*>(QStringLiteral("miPresence"))->actions())
        presences << item->property("ImageIndex").toInt();
    // Available, Not Available and Wrap-Up; Active is allowed but not offered.
    EXPECT_EQ(presences, (QList<int>{1, 2, 8}));
}

TEST_F(UserMainActionsTest, PresenceItemsSetTheGlobalOrTheCurrentPresence)
{
    Environment.UserRoleActive = true;
    Environment.AgentRoleActive = true;
    Environment.Global = GlobalPresences();
    Environment.Allowed = UserModePresences();
    auto form = MakeForm();
    form->RebuildPresenceMenus();
    auto* menu = form->findChild<QMenu*>(QStringLiteral("PresencePopup"));
    menu->actions().at(2)->trigger(); // global Not Available
    for (QAction* item : menu->actions())
        if (item->property("Tag").toInt() == 0 &&
            item->property("ImageIndex").toInt() == Client_BeRightBack)
            item->trigger();
    EXPECT_EQ(Environment.PresenceCalls, (QStringList{"global 2", "current 6"}));

    // A button with a presence outside 0 to 10 does nothing.
    QAction button;
    button.setProperty("ImageIndex", 11);
    form->actPresenceExecute(&button);
    button.setProperty("ImageIndex", -1);
    form->actPresenceExecute(&button);
    EXPECT_EQ(Environment.PresenceCalls.size(), 2);
}

TEST_F(UserMainActionsTest, ThePresenceBarShowsTheAllowedShownPresencesWithTheCurrentPressed)
{
    Environment.Allowed = UserModePresences();
    Environment.Presence = Client_Busy;
    Environment.BarPreferences.Show = true;
    Environment.BarPreferences.ShownButtons =
        PresenceBit(Client_Avaliable) | PresenceBit(Client_Busy) | PresenceBit(Client_WrapUp);
    auto form = MakeForm();
    form->UpdatePresenceBar();
    auto* bar = form->findChild<QToolBar*>(QStringLiteral("PresenceBar"));
    QList<int> presences;
    for (QAction* button : bar->actions())
        presences << button->property("ImageIndex").toInt();
    EXPECT_EQ(presences, (QList<int>{1, 3})); // Wrap-Up is not allowed in the user mode
    EXPECT_TRUE(bar->actions().at(1)->isChecked());
    EXPECT_FALSE(bar->isHidden());
    bar->actions().at(0)->trigger();
    EXPECT_EQ(Environment.PresenceCalls, QStringList{"current 1"});

    Environment.BarPreferences.Show = false;
    form->UpdatePresenceBar();
    EXPECT_TRUE(bar->isHidden());
}

// ---- keyboard ----

namespace
{
void PressAndRelease(QWidget* target, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}
} // namespace

// Tab walks from the presence bar's buttons through the session list and
// the buddy pane to the status line's links; whatever has the focus is
// framed where it is, also after the bar above the panes goes; Enter on
// the presence link opens the presence popup.
TEST_F(UserMainActionsTest, TabWalksThePresenceBarThePanesAndTheStatusLineWithAVisibleFocus)
{
    Environment.Allowed = UserModePresences();
    Environment.BarPreferences.Show = true;
    Environment.BarPreferences.ShownButtons = PresenceBit(Client_Avaliable) | PresenceBit(Client_Busy);
    auto form = MakeForm();
    form->UpdatePresenceBar();
    // The user role shows the user's session frame.
    SendMessageA(form->Handle(), KM_USER_ROLE_CHANGED, 0, 0);
    form->resize(900, 700);
    form->show();
    form->activateWindow();
    // Focus needs the window active, which the platform reports a moment later.
    QElapsedTimer waited;
    waited.start();
    while (QApplication::activeWindow() != form.get() && waited.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(QApplication::activeWindow(), form.get());
    auto* bar = form->findChild<QToolBar*>(QStringLiteral("PresenceBar"));
    ASSERT_EQ(bar->actions().size(), 2);
    QWidget* const available = bar->widgetForAction(bar->actions().at(0));
    QWidget* const busy = bar->widgetForAction(bar->actions().at(1));
    QWidget* const sessions = form->findChild<QWidget*>(QStringLiteral("SessionList"));
    QWidget* const buddies = form->findChild<QWidget*>(QStringLiteral("BuddyList"));
    auto* status = form->findChild<QWidget*>(QStringLiteral("StatusPanel"));
    ASSERT_NE(status, nullptr);
    auto* const boundLink = status->findChild<THyperStaticText*>(QStringLiteral("BoundDeviceStateText"));
    auto* const presenceLink = status->findChild<THyperStaticText*>(QStringLiteral("PresenceText"));
    ASSERT_NE(presenceLink, nullptr);
    ASSERT_NE(boundLink, nullptr);

    const auto framedAt = [&](QWidget* widget) {
        const QWidget* frame = form->findChild<QWidget*>(QStringLiteral("FocusFrame"));
        return form->FocusFrameTarget() == widget && frame != nullptr &&
               frame->geometry() == QRect(widget->mapTo(form.get(), QPoint(0, 0)), widget->size());
    };
    available->setFocus(Qt::TabFocusReason);
    QWidget* expected[] = {available, busy, sessions, buddies, boundLink, presenceLink};
    for (QWidget* widget : expected)
    {
        ASSERT_NE(widget, nullptr);
        SCOPED_TRACE(widget->objectName().toStdString());
        ASSERT_EQ(QApplication::focusWidget(), widget)
            << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none") << " "
            << widget->isVisible() << " " << widget->focusPolicy();
        EXPECT_TRUE(framedAt(widget));
        if (widget != presenceLink)
            PressAndRelease(widget, Qt::Key_Tab);
    }

    // The bar goes: the panes move up, and the frame with them.
    sessions->setFocus(Qt::TabFocusReason);
    const int before = sessions->mapTo(form.get(), QPoint(0, 0)).y();
    Environment.BarPreferences.Show = false;
    form->UpdatePresenceBar();
    QApplication::processEvents();
    ASSERT_LT(sessions->mapTo(form.get(), QPoint(0, 0)).y(), before);
    EXPECT_TRUE(framedAt(sessions));

    // Enter on the link is its click (which opens the presence menu, as
    // TheStatusLinksOpenTheirMenus shows).
    presenceLink->setFocus(Qt::TabFocusReason);
    bool opened = false;
    presenceLink->OnClick = [&](QObject*) { opened = true; };
    PressAndRelease(presenceLink, Qt::Key_Return);
    EXPECT_TRUE(opened);
}

// ---- bind recent ----

TEST_F(UserMainActionsTest, TheBindRecentMenuNumbersTheRecentDevices)
{
    auto form = MakeForm();
    auto* recent = form->findChild<QMenu*>(QStringLiteral("miBindRecent"));
    auto* popup = form->findChild<QMenu*>(QStringLiteral("BoundPopup"));
    QAction* anchor = nullptr;
    for (QAction* item : popup->actions())
        if (item->objectName() == QLatin1String("RecentlyBoundItem2"))
            anchor = item;
    ASSERT_NE(anchor, nullptr);
    form->UpdateBindRecentMenu();
    EXPECT_FALSE(recent->menuAction()->isVisible());
    EXPECT_FALSE(anchor->isVisible());

    QStringList devices;
    for (int i = 1; i <= 11; ++i)
        devices << QStringLiteral("Phone %1").arg(i);
    Environment.FakeCalls.Bound.Recent = devices;
    form->UpdateBindRecentMenu();
    EXPECT_TRUE(recent->menuAction()->isVisible());
    EXPECT_TRUE(anchor->isVisible());
    ASSERT_EQ(recent->actions().size(), 11);
    EXPECT_EQ(recent->actions().at(0)->text(), "&1 Phone 1");
    EXPECT_EQ(recent->actions().at(9)->text(), "&a Phone 10");
    form->UpdateActions();
    recent->actions().at(2)->trigger();
    EXPECT_EQ(Environment.FakeCalls.Bound.Calls, QStringList{"bind recent 2"});
}

// ---- the phone-function panel ----

TEST_F(UserMainActionsTest, AnEmptyShownSetHidesThePhonePanel)
{
    auto form = MakeForm();
    auto* panel = form->findChild<QWidget*>(QStringLiteral("PhoneFunctionsPanel"));
    form->UpdateActions();
    EXPECT_TRUE(panel->isHidden());
    Environment.FakeCalls.Phone.Shown = 1u << 1;
    form->UpdateActions();
    EXPECT_FALSE(panel->isHidden());
    Environment.FakeCalls.Phone.Shown = 0;
    form->UpdateActions();
    EXPECT_TRUE(panel->isHidden());
}

TEST_F(UserMainActionsTest, DTMFKeysSendTheirDigitAndFunctionKeysTheirFunction)
{
    Environment.FakeCalls.Phone.Shown = 0x1F;
    Environment.FakeCalls.Phone.Enabled = 0x1F;
    auto form = MakeForm();
    form->UpdateActions();
    for (const char* name : {"bDTMF5", "bDTMFStar", "bDTMFSharp", "bDTMF0"})
        form->findChild<TDAzuzeButton*>(QString::fromLatin1(name))->click();
    form->findChild<TDAzuzeButton*>(QStringLiteral("bPhoneStubMute"))->click();
    form->Action(QStringLiteral("actPhoneStubHook"))->trigger();
    EXPECT_EQ(Environment.FakeCalls.Phone.Executed,
              (QStringList{"1 5", "1 *", "1 #", "1 0", "4", "0"}));

    // Without DTMF in the enabled set the keys are off.
    Environment.FakeCalls.Phone.Enabled = 0;
    form->UpdateActions();
    EXPECT_FALSE(form->findChild<TDAzuzeButton*>(QStringLiteral("bDTMF5"))->isEnabled());
}

TEST_F(UserMainActionsTest, IdleKeysShowTheirCaptionsReadably)
{
    // The WCAG contrast ratio of two colours (1 to 21).
    const auto contrast = [](QColor a, QColor b) {
        const auto luminance = [](QColor c) {
            const auto channel = [](double v) {
                return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
            };
            return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
        };
        const double la = luminance(a), lb = luminance(b);
        return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    };
    // A bound softphone without a call: the panel shows, DTMF and the
    // conference are off. A disabled key writes its captions in its face
    // colour, white, so its picture must be dark enough under them.
    InitQVUserGraphicRes();
    struct TPictures
    {
        ~TPictures() { FinalizeQVUserGraphicRes(); }
    } pictures;
    Environment.FakeCalls.Phone.Shown = 0x1E;
    Environment.FakeCalls.Phone.Enabled = 0x14;
    auto form = MakeForm();
    form->show();
    form->UpdateActions();
    for (const char* name : {"bDTMF5", "bDTMF0", "bPhoneStubConference"})
    {
        auto* key = form->findChild<TDAzuzeButton*>(QString::fromLatin1(name));
        ASSERT_FALSE(key->isEnabled()) << name;
        const QImage picture = key->grab().toImage();
        // The face: the commonest colour inside the key's outline.
        std::map<QRgb, int> counts;
        for (int y = 3; y < picture.height() - 3; ++y)
            for (int x = 3; x < picture.width() - 3; ++x)
                ++counts[picture.pixel(x, y)];
        const auto face = std::max_element(counts.begin(), counts.end(),
                                           [](const auto& a, const auto& b) { return a.second < b.second; });
        EXPECT_GE(contrast(QColor(face->first), key->ButtonColor()), 3.0)
            << name << ": face " << QColor(face->first).name().toStdString();
    }
}

TEST_F(UserMainActionsTest, TheDNDKeysAlternateDownStateFollowsTheCheckedSet)
{
    Environment.FakeCalls.Phone.Shown = 0x1F;
    Environment.FakeCalls.Phone.Enabled = 0x1F;
    auto form = MakeForm();
    auto* dnd = form->findChild<TDAzuzeButton*>(QStringLiteral("bPhoneStubDND"));
    auto* panel = form->findChild<QWidget*>(QStringLiteral("PhoneFunctionsPanel"));
    for (unsigned checked : {1u << 2, 0u, 1u << 2})
    {
        Environment.FakeCalls.Phone.Checked = checked;
        form->UpdateActions();
        EXPECT_EQ(dnd->AltDown(), checked != 0);
        EXPECT_EQ(form->Action(QStringLiteral("actPhoneStubDND"))->isChecked(), checked != 0);
        EXPECT_EQ(dnd->font().bold(), checked != 0);
    }
    EXPECT_TRUE(panel->font().bold());
    EXPECT_EQ(panel->font().pointSize(), 8);
}

TEST_F(UserMainActionsTest, PhoneKeysSitWhereTheLayoutPutsThem)
{
    auto form = MakeForm();
    const char* const names[] = {"bDTMF1", "bDTMF2", "bDTMF3", "bDTMF4",    "bDTMF5", "bDTMF6",
                                 "bDTMF7", "bDTMF8", "bDTMF9", "bDTMFStar", "bDTMF0", "bDTMFSharp"};
    const char* const captions[] = {"&1", "&2", "&3", "&4", "&5", "&6",
                                    "&7", "&8", "&9", "*",  "&0", "#"};
    const char* const letters[] = {"",     "abc", "def",  "ghi", "jkl", "mno",
                                   "pqrs", "tuv", "wxyz", "",    "",    ""};
    const int lefts[] = {4, 52, 100};
    const int tops[] = {4, 28, 52, 76};
    for (int i = 0; i < 12; ++i)
    {
        auto* key = form->findChild<TDAzuzeButton*>(QString::fromLatin1(names[i]));
        ASSERT_NE(key, nullptr) << names[i];
        EXPECT_EQ(key->geometry(), QRect(lefts[i % 3], tops[i / 3], 44, 20)) << names[i];
        EXPECT_EQ(key->text(), QString::fromLatin1(captions[i]));
        EXPECT_EQ(key->AltCaption(), QString::fromLatin1(letters[i]));
        EXPECT_EQ(key->AltCaptionLeft(), 4);
        EXPECT_EQ(key->AltCaptionTop(), 2);
        EXPECT_EQ(key->AltCaptionFont().pixelSize(), 9);
        EXPECT_EQ(key->CaptionHAlign(), haRight);
        EXPECT_EQ(key->Button3DKind(), dkNone);
        EXPECT_EQ(key->ButtonDepth(), 0);
        EXPECT_EQ(key->MainBitmapGlyphs(), 4);
        EXPECT_EQ(key->Transparent(), bttKeyColor);
    }
    const struct
    {
        const char* Name;
        int Top;
    } functions[] = {{"bPhoneStubConference", 4}, {"bPhoneStubDND", 36}, {"bPhoneStubMute", 68}};
    for (const auto& f : functions)
    {
        auto* key = form->findChild<TDAzuzeButton*>(QString::fromLatin1(f.Name));
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(key->pos(), QPoint(148, f.Top)) << f.Name;
        EXPECT_EQ(key->CaptionLeft(), 40);
    }
    EXPECT_EQ(form->findChild<QWidget*>(QStringLiteral("PhoneFunctionsPanel"))->height(), 103);
    EXPECT_NE(form->findChild<QWidget*>(QStringLiteral("Bevel1")), nullptr);
}

// ---- the shaped button as a dial key ----

namespace
{
// Four cells of 6 x 6: a key-coloured frame (magenta, as pixel (0, 0))
// around a 2 x 2 centre in the cell's own colour.
const QRgb CellColours[4] = {qRgb(0, 0, 200), qRgb(128, 128, 128), qRgb(0, 200, 0),
                             qRgb(200, 0, 0)};

QImage FourCellGlyph()
{
    QImage glyph(24, 6, QImage::Format_RGB32);
    glyph.fill(qRgb(255, 0, 255));
    for (int cell = 0; cell < 4; ++cell)
        for (int y = 2; y < 4; ++y)
            for (int x = 2; x < 4; ++x)
                glyph.setPixel(cell * 6 + x, y, CellColours[cell]);
    return glyph;
}
} // namespace

TEST(DAzuzeButton, TheGlyphCellFollowsTheStateAndKeyColouredPixelsLeaveTheFaceWhite)
{
    EnsureTestApplication();
    QWidget parent;
    auto* key = new TDAzuzeButton(&parent);
    key->setGeometry(0, 0, 44, 20);
    key->SetButton3DKind(dkNone);
    key->SetButtonDepth(0);
    key->SetButtonColor(Qt::white);
    key->SetTransparent(bttKeyColor);
    key->SetMainBitmapGlyphs(4);
    key->setFocusPolicy(Qt::NoFocus);
    const QImage glyph = FourCellGlyph();
    key->OnGetMainBitmap = [&glyph](TDAzuzeButton*, const QImage*& bitmap) { bitmap = &glyph; };

    const auto centre = [key] { return key->Picture().pixel(2, 2); };
    const auto keyed = [key] { return key->Picture().pixel(0, 0); };
    key->UpdateButton();
    EXPECT_EQ(key->GlyphCell(), 0);
    EXPECT_EQ(centre(), CellColours[0]);
    EXPECT_EQ(keyed(), qRgb(255, 255, 255));

    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(key, &enter);
    EXPECT_EQ(key->GlyphCell(), 2);
    EXPECT_EQ(centre(), CellColours[2]);

    key->setDown(true);
    key->UpdateButton();
    EXPECT_EQ(centre(), CellColours[3]);
    key->setDown(false);

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(key, &leave);
    key->SetAltDown(true); // latched: the pressed cell with the button up
    EXPECT_EQ(centre(), CellColours[3]);
    key->SetAltDown(false);

    key->setEnabled(false);
    EXPECT_EQ(key->GlyphCell(), 1);
    EXPECT_EQ(centre(), CellColours[1]);
    EXPECT_EQ(keyed(), qRgb(255, 255, 255));
}

TEST(DAzuzeButton, OneCellPressedMovesOnePixelRightAndDown)
{
    EnsureTestApplication();
    QWidget parent;
    auto* key = new TDAzuzeButton(&parent);
    key->setGeometry(0, 0, 20, 20);
    key->SetButton3DKind(dkNone);
    key->SetButtonDepth(0);
    key->SetButtonColor(Qt::white);
    key->SetTransparent(bttKeyColor);
    QImage glyph = FourCellGlyph().copy(0, 0, 6, 6);
    key->SetMainBitmap(glyph);
    key->UpdateButton();
    EXPECT_EQ(key->Picture().pixel(2, 2), CellColours[0]);
    key->setDown(true);
    key->UpdateButton();
    EXPECT_EQ(key->Picture().pixel(2, 2), qRgb(255, 255, 255));
    EXPECT_EQ(key->Picture().pixel(4, 4), CellColours[0]);
}

TEST(DAzuzeButton, CaptionsAreDrawnWithTheirHotKeyCutOut)
{
    EnsureTestApplication();
    QWidget parent;
    auto* key = new TDAzuzeButton(&parent);
    key->setGeometry(0, 0, 60, 20);
    key->SetButton3DKind(dkNone);
    key->SetButtonDepth(0);
    key->SetButtonColor(Qt::white);
    key->setText(QString());
    key->UpdateButton();
    const QImage empty = key->Picture();
    key->setText(QStringLiteral("&Mute"));
    key->UpdateButton();
    EXPECT_NE(key->Picture(), empty);
    // Disabled on a white face the caption is drawn in the face colour.
    key->setEnabled(false);
    EXPECT_EQ(key->Picture(), empty);
}

TEST(DAzuzeButton, OutOfRangeGlyphCountsAreIgnoredAndColourRulesHold)
{
    EnsureTestApplication();
    TDAzuzeButton key;
    key.SetMainBitmapGlyphs(5);
    EXPECT_EQ(key.MainBitmapGlyphs(), 1);
    key.SetMainBitmapGlyphs(0);
    EXPECT_EQ(key.MainBitmapGlyphs(), 1);
    EXPECT_EQ(LighterColor(QColor(223, 224, 10)), QColor(255, 255, 42));
    EXPECT_EQ(DarkerColor(QColor(31, 32, 100)), QColor(0, 0, 68));
    EXPECT_EQ(ColorBrightness(QColor(120, 120, 120)), 360);
}

TEST(DAzuzeButton, AnAlphaGlyphInKeyColourModeIsKeyedByItsTransparency)
{
    EnsureTestApplication();
    QWidget parent;
    auto* key = new TDAzuzeButton(&parent);
    key->setGeometry(0, 0, 20, 20);
    key->SetButton3DKind(dkNone);
    key->SetButtonDepth(0);
    key->SetButtonColor(Qt::white);
    key->SetTransparent(bttKeyColor);
    QImage glyph(6, 6, QImage::Format_ARGB32);
    glyph.fill(0u);
    glyph.setPixel(2, 2, qRgba(0, 0, 0, 255)); // black ink is no key colour here
    key->OnGetMainBitmap = [&glyph](TDAzuzeButton*, const QImage*& bitmap) { bitmap = &glyph; };
    key->UpdateButton();
    EXPECT_EQ(key->Picture().pixel(2, 2), qRgb(0, 0, 0));
    EXPECT_EQ(key->Picture().pixel(1, 1), qRgb(255, 255, 255));
}

// Every presence menu marks the current presence of the mode, as a radio
// item does, and moves the mark when the presence changes.
TEST_F(UserMainActionsTest, PresenceMenusMarkTheCurrentPresence)
{
    Environment.UserRoleActive = true;
    Environment.AgentRoleActive = true;
    Environment.Global = GlobalPresences();
    Environment.Allowed = UserModePresences();
    Environment.Presence = Client_BeRightBack;
    auto form = MakeForm();
    form->RebuildPresenceMenus();
    const auto marked = [&](const char* name) {
        QList<int> checked;
        for (QAction* item : form->findChild<QMenu*>(QString::fromLatin1(name))->actions())
            if (item->isChecked())
                checked << item->property("ImageIndex").toInt();
        return checked;
    };
    for (const char* name : {"PresencePopup", "miPresence", "miTrayPresence"})
    {
        EXPECT_EQ(marked(name), QList<int>{Client_BeRightBack}) << name;
        for (QAction* item : form->findChild<QMenu*>(QString::fromLatin1(name))->actions())
            if (item->property("Tag").isValid() && item->property("Tag").toInt() == 0)
            {
                ASSERT_NE(item->actionGroup(), nullptr) << name;
                EXPECT_TRUE(item->actionGroup()->isExclusive());
            }
    }
    Environment.Presence = Client_Avaliable;
    form->UpdatePresenceView();
    for (const char* name : {"PresencePopup", "miPresence", "miTrayPresence"})
        EXPECT_EQ(marked(name), QList<int>{Client_Avaliable}) << name;
}

// The user's own frame in the window: its rows follow the session list,
// the selection is what the actions act on, a right click opens the
// session's commands.
TEST_F(UserMainActionsTest, TheUserSessionsFrameShowsTheSessionsAndTheActionsActOnItsSelectedRow)
{
    Environment.AnswerFromFrames = true;
    Environment.FakeSessionArea.ShowCtrl = true;
    TFakeMainSession* bob = Environment.FakeCalls.Sessions.Add(QStringLiteral("Bob"), Cmds({Hold, Disc}));
    TFakeMainSession* carol = Environment.FakeCalls.Sessions.Add(QStringLiteral("Carol"), Cmds({Answer, Reject}));
    bob->Connected = true;
    carol->State = QStringLiteral("Ringing");
    auto form = MakeForm();
    SendMessageA(form->Handle(), KM_USER_ROLE_CHANGED, 0, 0);
    SendMessageA(form->Handle(), KM_SESSION_CHANGED, 0, 0);
    TSessionsFrame* frame = form->UserSessionsFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->objectName(), QStringLiteral("UserSessionsFrame"));
    EXPECT_FALSE(frame->isHidden());
    EXPECT_EQ(frame->Sessions(), (std::vector<ISession*>{bob, carol}));
    EXPECT_EQ(Environment.SelectedSession(), nullptr);
    EXPECT_FALSE(Enabled(*form, "actHoldRetrieve"));

    frame->SelectSession(bob);
    EXPECT_EQ(Environment.SelectedSession(), bob);
    EXPECT_TRUE(Enabled(*form, "actHoldRetrieve")) << "the actions follow the selection";
    EXPECT_EQ(Environment.SessionRowRect(bob), frame->UserFrameRectOfSession(bob));
    form->Action(QStringLiteral("actHoldRetrieve"))->trigger();
    EXPECT_EQ(Environment.FakeCalls.Sessions.Executed, QStringList{QStringLiteral("command Bob 5")});

    // The session ends: the row goes, the selection moves on.
    Environment.FakeCalls.Sessions.Remove(bob);
    SendMessageA(form->Handle(), KM_SESSION_CHANGED, 0, 0);
    EXPECT_EQ(frame->Sessions(), (std::vector<ISession*>{carol}));
    EXPECT_EQ(Environment.SelectedSession(), carol);
    EXPECT_TRUE(Enabled(*form, "actConnect"));

    // A right click on the row: the popup of its commands.
    const QPoint point = frame->SessionList()->viewport()->mapToGlobal(frame->RowRect(carol).center());
    frame->SessionListContextMenu(false, point);
    auto* commands = form->findChild<QMenu*>(QStringLiteral("Commands"));
    ASSERT_NE(commands, nullptr);
    EXPECT_TRUE(commands->isVisible());
    commands->hide();

    // The user role off: the frame goes.
    Environment.UserRoleActive = false;
    SendMessageA(form->Handle(), KM_USER_ROLE_CHANGED, 0, 0);
    EXPECT_TRUE(frame->isHidden());
}

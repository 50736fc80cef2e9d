// The client program run in this process, offscreen, for alice against the
// stand-in PBX, which delivers instant messages from bob and carol and a
// chat invitation from carol on her notification channel. The popup of
// bob's message opens his window; carol's window is docked into it by its
// handle (the chat window is refused there); carol's next message flashes
// her hidden tab; bob's presence change shows on his tab. The host window
// with its two tabs is grabbed.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTextEdit>

#include <cstring>
#include <string>
#include <vector>

#include "CallsServices.h"
#include "ChatDockPages.h"
#include "ChatForm.h"
#include "ClientState.h"
#include "DialCenter.h"
#include "Eventually.h"
#include "IMChat.h"
#include "IPC_ClientTypes.h"
#include "IPC_NotifyTypes.h"
#include "MessageDialogs.h"
#include "Pbx_Xdr.h"
#include "PopupNotifier.h"
#include "QVDirectoryInfo.h"
#include "QVUserInProcess.h"
#include "Stand_In_Pbx.h"
#include "UserMain.h"
#include "UserRoleGroupList.h"

namespace
{
struct TSender
{
    const char* Number;
    const char* Name;
    int Id;
};
const TSender Bob{"202", "Bob Baker", 102};
const TSender Carol{"203", "Carol Clerk", 103};

std::string InstantMessageHex(const TSender& from, uint32_t id, const char* text)
{
    IPC_IMS_Node::ims_msg_wrapper message{};
    message.msg_id = id;
    message.req_id = id;
    message.body = const_cast<char*>(text);
    message.timestamp = 1'800'000'000;
    TUserAddr& sender = message.full_addr.From;
    std::strcpy(sender.LogAddr.Phn__, from.Number);
    std::strcpy(sender.LogAddr.Display__, from.Name);
    sender.DevAddr.Type = UD_CLIENT_UI;
    sender.DevAddr.ClientAddr().UrmId = DB_ID{1, from.Id};
    std::strcpy(message.full_addr.To.LogAddr.Phn__, "201");
    std::strcpy(message.full_addr.To.LogAddr.Display__, "Alice Archer");
    return Pbx_Xdr_Hex<IPC_IMS_Node::ims_msg_wrapper, &IPC_IMS_Node::XDR_ims_msg_wrapper>(message);
}

std::string ChatInvitationHex()
{
    CLNT_Command command{};
    command.Line = 7;
    command.CCAddr.LegID.idx = 3;
    command.CCAddr.LegID.hash = 1;
    command.Body.OpCode = CLNT_SETUP;
    TUserAddr& from = command.Body.ring_info().From;
    std::strcpy(from.LogAddr.Url__, "carol@pbx.test");
    std::strcpy(from.LogAddr.Phn__, Carol.Number);
    std::strcpy(from.LogAddr.Display__, Carol.Name);
    from.DevAddr.Type = UD_CLIENT_UI;
    from.DevAddr.ClientAddr().UrmId = DB_ID{1, Carol.Id};
    return Pbx_Xdr_Hex<CLNT_Command, &XDR_CLNT_Command>(command);
}

std::string PresenceHex(const TSender& who, Client_Presence presence)
{
    t_presence_update_info item{};
    item.ClientId = DB_ID{1, who.Id};
    item.Presence.UserPresence = presence;
    item.Presence.AgentPresence = Client_LoggedOut;
    item.Presence.AgentServiceId = DB_ID{0, -1};
    item.CurrentSystem = 1;
    t_presence_update_info_list list{};
    list.Info.count = 1;
    list.Info.items = &item;
    return Pbx_Xdr_Hex<t_presence_update_info_list, &XDR_t_presence_update_info_list>(list);
}

// Program thread only.
TIMChat& Engine()
{
    return TDialCenter::Instance().IMChat();
}

TChatForm* IMWindowOf(const TSender& who)
{
    for (TChatForm* window : Engine().IMWindows())
        if (window != nullptr && window->Key() == QLatin1String(who.Number))
            return window;
    return nullptr;
}

TChatForm* ChatWindow()
{
    for (TChatForm* window : Engine().ChatWindows())
        if (window != nullptr)
            return window;
    return nullptr;
}

TPopupNotifierForm* PopupStartingWith(const QString& start)
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* popup = qobject_cast<TPopupNotifierForm*>(widget))
            if (popup->Stage() != TPopupNotifierForm::psClosed && popup->Text().startsWith(start))
                return popup;
    return nullptr;
}

std::string PopupTexts()
{
    return OnProgramThread([] {
               std::string texts;
               for (QWidget* widget : QApplication::topLevelWidgets())
                   if (auto* popup = qobject_cast<TPopupNotifierForm*>(widget))
                       texts += popup->Text().toStdString() + "|" + std::to_string(popup->Stage()) + "; ";
               return texts;
           })
        .value_or(std::string());
}

std::string PbxLines(const Stand_In_Pbx& pbx)
{
    std::string text;
    for (const std::string& line : pbx.journal())
        if (line.find("IMS") != std::string::npos || line.find("push") != std::string::npos)
            text += line.substr(0, 300) + "\n";
    return text;
}

// Clicks the popup's command of that caption; false without one.
bool ClickPopupCommand(const QString& start, const QString& caption)
{
    return OnProgramThread([start, caption] {
               TPopupNotifierForm* popup = PopupStartingWith(start);
               if (popup == nullptr)
                   return false;
               for (TMouseLabel* label : popup->CommandLabels())
                   if (label->text() == caption)
                   {
                       popup->CommandClick(label);
                       return true;
                   }
               return false;
           })
        .value_or(false);
}

// The directory entries the address book's download would give: the three
// users of the standard profile, whose presence everybody may see.
bool KnowTheUsers()
{
    return OnProgramThread([] {
               TQVDirectoryUserData data;
               data.ProfileId = IdOfDbId(DB_ID{1, 701});
               data.HomeSystem = 1;
               data.PresencePolicy.VisibleByAll_ = true;
               for (const int id : {101, 102, 103})
                   TClientState::Instance().QVDirectoryInfo().SetDirectoryInfoAndNotify(
                       ClientIdToEntity(IdOfDbId(DB_ID{1, id})), data);
               // The popups of arriving messages are what the user chose.
               TClientState::Instance().UserPreferences().IMChat().IM.PopupNotify = true;
               MainForm()->UpdateActions();
               return IsChatAllowed() && IsIMAllowed();
           })
        .value_or(false);
}

void SendMouse(QWidget* widget, QEvent::Type type, const QPoint& global, Qt::MouseButton button,
               Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(widget->mapFromGlobal(global)), QPointF(global), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Drags the window's handle into the target window and lets go there.
void DragOnto(TChatForm* window, QWidget* target)
{
    QWidget* handle = window->DockHandle();
    const QPoint start = handle->mapToGlobal(QPoint(5, 2));
    const QPoint end = target->frameGeometry().center();
    SendMouse(handle, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    SendMouse(handle, QEvent::MouseMove, start + QPoint(30, 30), Qt::NoButton, Qt::LeftButton);
    SendMouse(handle, QEvent::MouseButtonRelease, end, Qt::LeftButton, Qt::NoButton);
}

void Script(Stand_In_Pbx& pbx)
{
    ASSERT_TRUE(Eventually([] { return LoggedIn(); }, 60)) << "alice is not logged on";
    ASSERT_TRUE(Eventually([] { return KnowTheUsers(); }, 30)) << "alice may not chat";

    // Bob's message: its popup's Open shows his window.
    ASSERT_EQ(pbx.command("push IMS_Node DeliverMsg " + InstantMessageHex(Bob, 11, "hello from bob")), "ok");
    const QString fromBob = QStringLiteral("Incoming message from Bob Baker");
    ASSERT_TRUE(Eventually([] {
        return OnProgramThread([] {
                   TChatForm* bob = IMWindowOf(Bob);
                   return bob != nullptr && bob->Transcript()->toPlainText().contains(QStringLiteral("hello from bob"));
               })
            .value_or(false);
    }, 30)) << "bob's message is not shown\n" << PbxLines(pbx);
    // A window the platform made active has no popup: the next message
    // comes while the main window is the active one.
    ASSERT_TRUE(Eventually([] {
        return OnProgramThread([] {
                   MainForm()->activateWindow();
                   return !IMWindowOf(Bob)->isActiveWindow();
               })
            .value_or(false);
    }, 30)) << "bob's window stays active";
    ASSERT_EQ(pbx.command("push IMS_Node DeliverMsg " + InstantMessageHex(Bob, 14, "are you there, alice?")), "ok");
    ASSERT_TRUE(Eventually([&] { return OnProgramThread([&] { return PopupStartingWith(fromBob) != nullptr; })
                                     .value_or(false); }, 30)) << "no popup of bob's message: " << PopupTexts();
    ASSERT_TRUE(OnProgramThread([] {
                    if (TChatForm* bob = IMWindowOf(Bob))
                        bob->hide();
                    return IMWindowOf(Bob) != nullptr;
                })
                    .value_or(false));
    ASSERT_TRUE(ClickPopupCommand(fromBob, QStringLiteral("Open")));
    ASSERT_TRUE(Eventually([] { return OnProgramThread([] { return IMWindowOf(Bob)->isVisible(); }).value_or(false); },
                           30))
        << "Open did not show bob's window";

    // Carol's message and her chat invitation, answered.
    ASSERT_EQ(pbx.command("push IMS_Node DeliverMsg " + InstantMessageHex(Carol, 12, "hello from carol")), "ok");
    ASSERT_TRUE(Eventually([] { return OnProgramThread([] { return IMWindowOf(Carol) != nullptr; }).value_or(false); },
                           30));
    ASSERT_EQ(pbx.command("push Client2UI Command " + ChatInvitationHex()), "ok");
    const QString invitation = QStringLiteral("Incoming chat invitation from Carol Clerk");
    ASSERT_TRUE(Eventually([&] {
        return OnProgramThread([&] {
                   TPopupNotifierForm* popup = PopupStartingWith(invitation);
                   return popup != nullptr && !popup->CommandLabels().empty();
               })
            .value_or(false);
    }, 30)) << "no chat invitation";
    ASSERT_TRUE(OnProgramThread([&] {
                    TPopupNotifierForm* popup = PopupStartingWith(invitation);
                    popup->CommandClick(popup->CommandLabels().front());
                    return true;
                })
                    .value_or(false));
    ASSERT_TRUE(Eventually([] { return OnProgramThread([] { return ChatWindow() != nullptr; }).value_or(false); }, 30))
        << "no chat window";

    // Carol's window into bob's; the chat window is refused there.
    struct TDocked
    {
        bool CarolInBob = false;
        bool ChatAlone = false;
        int Tabs = 0;
        QString Caption;
    };
    const TDocked docked = OnProgramThread([] {
                               TChatForm* bob = IMWindowOf(Bob);
                               TChatForm* carol = IMWindowOf(Carol);
                               TChatForm* chat = ChatWindow();
                               bob->setGeometry(20, 20, 400, 320);
                               carol->setGeometry(600, 400, 339, 312);
                               carol->show();
                               chat->setGeometry(300, 500, 339, 312);
                               chat->show();
                               DragOnto(carol, bob);
                               DragOnto(chat, bob);
                               return TDocked{carol->Host() == bob, chat->Host() == nullptr,
                                              bob->DockPages()->count(), bob->windowTitle()};
                           })
                               .value_or(TDocked{});
    EXPECT_TRUE(docked.CarolInBob);
    EXPECT_TRUE(docked.ChatAlone);
    EXPECT_EQ(docked.Tabs, 2);
    EXPECT_EQ(docked.Caption, QStringLiteral("IM with Bob Baker, Carol Clerk"));

    // Bob's tab shown; carol's next message flashes hers.
    OnProgramThread([] {
        IMWindowOf(Bob)->DockPages()->setCurrentIndex(0);
        return true;
    });
    ASSERT_EQ(pbx.command("push IMS_Node DeliverMsg " + InstantMessageHex(Carol, 13, "still there?")), "ok");
    EXPECT_TRUE(Eventually([] {
        return OnProgramThread([] { return IMWindowOf(Bob)->IsFlashing(IMWindowOf(Carol)); }).value_or(false);
    }, 30)) << "carol's tab does not flash";
    EXPECT_TRUE(OnProgramThread([] { return IMWindowOf(Carol)->Transcript()->toPlainText().contains(QStringLiteral("still there?")); })
                    .value_or(false));

    // Bob's presence: his tab's picture follows it.
    ASSERT_EQ(pbx.command("push Client2UI PresenceUpdate " + PresenceHex(Bob, Client_Busy)), "ok");
    EXPECT_TRUE(Eventually([] {
        return OnProgramThread([] { return IMWindowOf(Bob)->TabPresence() == Client_Busy; }).value_or(false);
    }, 30)) << "bob's tab does not show his presence";
    ASSERT_EQ(pbx.command("push Client2UI PresenceUpdate " + PresenceHex(Bob, Client_AtLunch)), "ok");
    EXPECT_TRUE(Eventually([] {
        return OnProgramThread([] { return IMWindowOf(Bob)->TabPresence() == Client_AtLunch; }).value_or(false);
    }, 30)) << "bob's tab does not follow his presence";

    EXPECT_TRUE(OnProgramThread([] { return GrabNotBlank(IMWindowOf(Bob), QV_TEST_ARTIFACTS, "IMTabs.png"); })
                    .value_or(false))
        << "the window with two tabs is blank";
}
} // namespace

TEST(QVUserChatTabs, MessagesFromTwoUsersShareOneWindowAsTabsThatFlashAndShowPresence)
{
    TTestStandIn standIn(QV_PBX_FIXTURE);
    // The log-off question about the running chat is answered Yes.
    const TMessageDialogRunner previous =
        SetMessageDialogRunner([](const QString&, TMsgDlgType, TMsgDlgButtons) { return mrYes; });
    TQVUserRun run;
    run.Script = [&] { Script(standIn.Pbx); };
    EXPECT_EQ(RunQVUserInProcess(run), 0);
    SetMessageDialogRunner(previous);
}

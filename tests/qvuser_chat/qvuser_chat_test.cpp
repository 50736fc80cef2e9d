// The client program run in this process, offscreen, with the calls
// subsystem installed as main() installs it, against the stand-in PBX. A
// script on a second thread pushes the PBX's chat commands through the
// stand-in's control channel and looks at the program through queued
// calls: a chat invitation from carol shows its popup and a row, Answer
// reaches the PBX, the chat connects, the far end ends it, the log-off
// question counts the chat while it is active, and a cut link clears the
// rows.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMessageBox>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "CallsServices.h"
#include "ChatSession.h"
#include "ClientState.h"
#include "Eventually.h"
#include "testing/FakeTrayIconBackend.h"
#include "IPC_ClientTypes.h"
#include "Pbx_Xdr.h"
#include "PopupNotifier.h"
#include "QVUserInProcess.h"
#include "SessionList.h"
#include "SessionListFrame.h"
#include "Stand_In_Pbx.h"
#include "UserMain.h"

namespace
{
namespace fs = std::filesystem;

constexpr int32_t ChatLine = 7;
const QString Invitation = QStringLiteral("Incoming chat invitation from Carol Clerk");

std::string CommandHex(CLNT_OpCode kind)
{
    CLNT_Command command{};
    command.Line = ChatLine;
    command.CCAddr.LegID.idx = 3;
    command.CCAddr.LegID.hash = 1;
    command.Body.OpCode = kind;
    if (kind == CLNT_SETUP)
    {
        TUserAddr& from = command.Body.ring_info().From;
        std::strcpy(from.LogAddr.Url__, "carol@pbx.test");
        std::strcpy(from.LogAddr.Phn__, "203");
        std::strcpy(from.LogAddr.Display__, "Carol Clerk");
        from.DevAddr.Type = UD_CLIENT_UI;
        from.DevAddr.ClientAddr().UrmId = DB_ID{103, 0};
    }
    return Pbx_Xdr_Hex<CLNT_Command, &XDR_CLNT_Command>(command);
}

bool Push(Stand_In_Pbx& pbx, CLNT_OpCode kind)
{
    return pbx.command("push Client2UI Command " + CommandHex(kind)) == "ok";
}

// What the script looks at in one go on the program's thread: the user's
// session rows, "<name>|<state text>", and the chat's state (-1: none).
struct TChatView
{
    std::vector<QString> Rows;
    int State = -1;
};

TChatView LookAtChat()
{
    return OnProgramThread([] {
               TChatView view;
               if (TUserMainForm* form = MainForm())
                   for (ISession* session : form->UserSessionsFrame()->Sessions())
                       view.Rows.push_back(session->DisplayName() + QStringLiteral("|") + session->StateText());
               if (TCallsServices* calls = InstalledCallsServices())
                   if (auto* chat = dynamic_cast<TChatSession*>(
                           calls->Sessions().FindByAddress(*NewChatLineSessionAddr(ChatLine))))
                       view.State = chat->GetState();
               return view;
           })
        .value_or(TChatView{});
}

// Program thread only: the open popup with the text.
TPopupNotifierForm* Popup(const QString& text)
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* popup = qobject_cast<TPopupNotifierForm*>(widget))
            if (popup->Stage() != TPopupNotifierForm::psClosed && popup->Text() == text)
                return popup;
    return nullptr;
}

bool PopupShown(const QString& text)
{
    return OnProgramThread([text] {
               TPopupNotifierForm* popup = Popup(text);
               return popup != nullptr && popup->Stage() == TPopupNotifierForm::psShown;
           })
        .value_or(false);
}

bool Grab(QWidget* widget, const std::string& name)
{
    return GrabNotBlank(widget, QV_TEST_ARTIFACTS, name);
}

bool GrabWindow(const std::string& name)
{
    return OnProgramThread([name] { return Grab(MainForm(), name); }).value_or(false);
}

bool GrabPopup(const QString& text, const std::string& name)
{
    return OnProgramThread([text, name] { return Grab(Popup(text), name); }).value_or(false);
}

// The open message dialog's text; empty when none.
QString DialogText()
{
    return OnProgramThread([] {
               for (QWidget* widget : QApplication::topLevelWidgets())
                   if (auto* box = qobject_cast<QMessageBox*>(widget); box != nullptr && box->isVisible())
                       return box->text();
               return QString();
           })
        .value_or(QString());
}

bool AnswerDialog(QMessageBox::StandardButton button)
{
    return OnProgramThread([button] {
               for (QWidget* widget : QApplication::topLevelWidgets())
                   if (auto* box = qobject_cast<QMessageBox*>(widget); box != nullptr && box->isVisible())
                       if (QAbstractButton* answer = box->button(button))
                       {
                           answer->click();
                           return true;
                       }
               return false;
           })
        .value_or(false);
}

std::string RowsText(const TChatView& view)
{
    std::string text;
    for (const QString& row : view.Rows)
        text += "[" + row.toStdString() + "]";
    return text;
}

// Ends the chats when the script ends, before Exit, so a script that
// stopped half-way does not leave Exit waiting on the question about them.
struct TEndChatsAtEnd
{
    ~TEndChatsAtEnd()
    {
        OnProgramThread([] {
            if (TCallsServices* calls = InstalledCallsServices())
                calls->Sessions().Clear();
            return true;
        });
    }
};

void RunScript(Stand_In_Pbx& pbx)
{
    const TEndChatsAtEnd endChats;
    ASSERT_TRUE(Eventually([] { return LoggedIn(); }, 60)) << "no main window on its logged-in page";

    // carol invites alice: the popup with Answer and Reject, and a row.
    ASSERT_TRUE(Push(pbx, CLNT_SETUP));
    ASSERT_TRUE(Eventually([] { return PopupShown(Invitation); }, 30)) << "no invitation popup";
    ASSERT_TRUE(Eventually([] {
        return LookAtChat().Rows == std::vector<QString>{QStringLiteral("Carol Clerk|Chat invitation")};
    })) << RowsText(LookAtChat());
    EXPECT_EQ(LookAtChat().State, 5);
    const std::optional<QStringList> captions = OnProgramThread([] {
        QStringList texts;
        if (TPopupNotifierForm* popup = Popup(Invitation))
            for (TMouseLabel* label : popup->CommandLabels())
                texts << label->text();
        return texts;
    });
    EXPECT_EQ(captions.value_or(QStringList{}), (QStringList{QStringLiteral("Answer"), QStringLiteral("Reject")}));
    EXPECT_TRUE(GrabPopup(Invitation, "PopupNotifierForm-ChatInvitation.png")) << "the invitation popup is blank";
    EXPECT_TRUE(GrabWindow("UserMainForm-ChatInvitation.png")) << "the window is blank";

    // Answer on the popup: the PBX is asked to connect the chat line.
    ASSERT_TRUE(OnProgramThread([] {
                    TPopupNotifierForm* popup = Popup(Invitation);
                    if (popup == nullptr || popup->CommandLabels().empty())
                        return false;
                    TMouseLabel* answer = popup->CommandLabels().front();
                    answer->OnClick(answer);
                    return true;
                }).value_or(false));
    ASSERT_TRUE(Eventually([&] { return JournalCount(pbx, "ClientGate.Connect " + std::to_string(ChatLine)) == 1; }, 30))
        << "Answer did not reach the PBX";
    EXPECT_TRUE(Eventually([] { return !PopupShown(Invitation); })) << "the invitation stays after the answer";
    ASSERT_TRUE(Push(pbx, CLNT_CONNECT));
    ASSERT_TRUE(Eventually([] {
        return LookAtChat().Rows == std::vector<QString>{QStringLiteral("Carol Clerk|Connected")};
    })) << RowsText(LookAtChat());
    EXPECT_EQ(LookAtChat().State, 4);
    EXPECT_TRUE(GrabWindow("UserMainForm-ChatConnected.png")) << "the window is blank";

    // Logging off asks first about the active chat; No keeps the user on.
    QMetaObject::invokeMethod(qApp, [] { TClientState::Instance().LogonAgain(); }, Qt::QueuedConnection);
    const QString question = QStringLiteral(
        "A chat session is still active. Do you want to close this session and continue exiting the program?");
    EXPECT_TRUE(Eventually([&] { return DialogText() == question; }, 30)) << DialogText().toStdString();
    ASSERT_TRUE(AnswerDialog(QMessageBox::No));
    EXPECT_TRUE(Eventually([] { return DialogText().isEmpty(); }));
    EXPECT_EQ(JournalCount(pbx, "ClientGate.Logout"), 0u);
    EXPECT_EQ(LookAtChat().State, 4);

    // carol leaves: the chat ends (6), its row stays until the user ends it.
    ASSERT_TRUE(Push(pbx, CLNT_DISC));
    ASSERT_TRUE(Eventually([] { return LookAtChat().State == 6; })) << RowsText(LookAtChat());
    EXPECT_EQ(LookAtChat().Rows, std::vector<QString>{QStringLiteral("Carol Clerk|Disconnected")});

    // The link is cut: the rows go.
    ASSERT_EQ(pbx.command("drop AT_CLIENT_GATE").rfind("dropped ", 0), 0u);
    EXPECT_TRUE(Eventually([] {
        const TChatView view = LookAtChat();
        return view.Rows.empty() && view.State == -1;
    }, 60)) << RowsText(LookAtChat());
}

} // namespace

TEST(QVUserChat, AnInvitationIsAnsweredConnectedEndedByTheFarEndAndClearedByACutLink)
{
    TTestStandIn standIn(QV_PBX_FIXTURE);
    TQVUserRun run;
    run.Script = [&] { RunScript(standIn.Pbx); };
    EXPECT_EQ(RunQVUserInProcess(run), 0);
}

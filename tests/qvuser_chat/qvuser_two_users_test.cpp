// Two users of the client program chat and send each other an instant
// message through the stand-in PBX: alice runs in the test's process, bob
// in a second process (this test program again, run for bob's part in a
// private environment of its own), each the real program driven by a
// script thread. Alice starts a chat with bob from the dial dialog, bob
// answers the invitation popup, both windows connect and texts go both
// ways; alice ends the chat and bob's window stays for reading; both
// transcripts are saved. Alice then sends bob an instant message, bob's
// window opens with the "says" line and the PBX sees bob's acknowledgement
// with From and To swapped; one the PBX refuses gives alice its popup.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>

#include <cstdlib>
#include <string>

#include "CallsServices.h"
#include "ChatForm.h"
#include "ChatSession.h"
#include "ChildProcess.h"
#include "ClientState.h"
#include "DialCenter.h"
#include "Eventually.h"
#include "testing/FakeTrayIconBackend.h"
#include "PopupNotifier.h"
#include "QVDirectoryInfo.h"
#include "QVUserGlobals.h"
#include "QVUserInProcess.h"
#include "SessionBase.h"
#include "SessionList.h"
#include "Stand_In_Pbx.h"
#include "UserMain.h"
#include "UserRoleGroupList.h"

namespace
{
const char* const PeerRole = "QV_TWO_USERS_PEER";

// Program thread only: the open chat or IM windows.
std::vector<TChatForm*> ChatForms(uint8_t kind)
{
    std::vector<TChatForm*> forms;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* form = qobject_cast<TChatForm*>(widget); form != nullptr && form->Kind() == kind)
            forms.push_back(form);
    return forms;
}

struct TFormView
{
    int Count = 0;
    bool Active = false;
    bool Visible = false;
    QString Title;
    QString Transcript;
};

TFormView LookAtForm(uint8_t kind)
{
    return OnProgramThread([kind] {
               TFormView view;
               const std::vector<TChatForm*> forms = ChatForms(kind);
               view.Count = static_cast<int>(forms.size());
               if (!forms.empty())
               {
                   view.Active = forms.front()->IsActiveSession();
                   view.Visible = forms.front()->isVisible();
                   view.Title = forms.front()->windowTitle();
                   view.Transcript = forms.front()->Transcript()->toPlainText();
               }
               return view;
           })
        .value_or(TFormView{});
}

// Types the text into the first window of the kind and presses Send.
bool SendFromForm(uint8_t kind, const QString& text)
{
    return OnProgramThread([kind, text] {
               const std::vector<TChatForm*> forms = ChatForms(kind);
               if (forms.empty())
                   return false;
               forms.front()->Input()->setPlainText(text);
               if (!forms.front()->SendButton()->isEnabled())
                   return false;
               forms.front()->SendButton()->click();
               return true;
           })
        .value_or(false);
}

bool GrabForm(uint8_t kind, const std::string& name)
{
    return OnProgramThread([kind, name] {
               const std::vector<TChatForm*> forms = ChatForms(kind);
               return !forms.empty() && GrabNotBlank(forms.front(), QV_TEST_ARTIFACTS, name);
           })
        .value_or(false);
}

// The chat transcripts saved in the user's history folder.
int SavedTranscripts()
{
    return OnProgramThread([] {
               const QDir folder(GetLocalSettingsFolder());
               int count = 0;
               for (const QString& name : folder.entryList({QStringLiteral("*.txt")}, QDir::Files))
                   count += name.size() == 16 && name.at(0).isDigit() ? 1 : 0;
               return count;
           })
        .value_or(-1);
}

QWidget* TopWindow(const char* name)
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String(name) && widget->isVisible())
            return widget;
    return nullptr;
}

TPopupNotifierForm* PopupWith(const QString& text)
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* popup = qobject_cast<TPopupNotifierForm*>(widget))
            if (popup->Stage() == TPopupNotifierForm::psShown && popup->Text() == text)
                return popup;
    return nullptr;
}

// The first chat session's state; -1 without one.
int ChatState()
{
    return OnProgramThread([] {
               TCallsServices* calls = InstalledCallsServices();
               if (calls == nullptr)
                   return -1;
               for (int i = 0; i < calls->Sessions().GetCount(); ++i)
                   if (auto* chat = dynamic_cast<TChatSession*>(calls->Sessions().GetItem(i)))
                       return static_cast<int>(chat->GetState());
               return -1;
           })
        .value_or(-1);
}

// The directory that says which profile a user has (and so whether the
// user may chat and send instant messages) is filled from the address
// book's download, which the program does not make yet: the script tells
// it the profile of both users of the fixture (Standard, 701).
bool KnowBothUsers()
{
    return OnProgramThread([] {
               TQVDirectoryUserData data;
               data.ProfileId = IdOfDbId(DB_ID{1, 701});
               data.HomeSystem = 1;
               for (const int id : {101, 102})
                   TClientState::Instance().QVDirectoryInfo().SetDirectoryInfoAndNotify(
                       ClientIdToEntity(IdOfDbId(DB_ID{1, id})), data);
               MainForm()->UpdateActions();
               return IsChatAllowed() && IsIMAllowed();
           })
        .value_or(false);
}

// ---- bob, in the second process ----

void BobScript()
{
    ASSERT_TRUE(Eventually([] { return LoggedIn(); }, 60)) << "bob is not logged on";
    ASSERT_TRUE(Eventually([] { return KnowBothUsers(); }, 30)) << "bob may not chat";
    std::cout << "bob logged on" << std::endl;
    const QString invitation = QStringLiteral("Incoming chat invitation from Alice Archer");
    ASSERT_TRUE(Eventually([&] { return OnProgramThread([&] { return PopupWith(invitation) != nullptr; })
                                     .value_or(false); }, 60)) << "no invitation popup";
    ASSERT_TRUE(OnProgramThread([&] {
                    TPopupNotifierForm* popup = PopupWith(invitation);
                    if (popup == nullptr || popup->CommandLabels().empty())
                        return false;
                    TMouseLabel* answer = popup->CommandLabels().front();
                    answer->OnClick(answer);
                    return true;
                }).value_or(false));
    ASSERT_TRUE(Eventually([] { return LookAtForm(ckChat).Active && ChatState() == 4; }, 30)) << "bob's chat is not on";
    ASSERT_TRUE(Eventually([] { return LookAtForm(ckChat).Transcript.contains(QStringLiteral("hello bob")); }, 30))
        << LookAtForm(ckChat).Transcript.toStdString();
    EXPECT_TRUE(LookAtForm(ckChat).Transcript.contains(QStringLiteral("Alice Archer says:")))
        << LookAtForm(ckChat).Transcript.toStdString();
    EXPECT_EQ(LookAtForm(ckChat).Title, QStringLiteral("Chat with Alice Archer"));
    ASSERT_TRUE(SendFromForm(ckChat, QStringLiteral("hello alice")));

    // alice ends the chat: the window stays, detached, for reading.
    ASSERT_TRUE(Eventually([] { return !LookAtForm(ckChat).Active; }, 60)) << "bob's chat did not end";
    EXPECT_EQ(LookAtForm(ckChat).Count, 1);
    EXPECT_TRUE(LookAtForm(ckChat).Transcript.contains(QStringLiteral("hello alice")));
    EXPECT_EQ(SavedTranscripts(), 1);
    EXPECT_TRUE(GrabForm(ckChat, "bob-ChatForm.png")) << "bob's chat window is blank";

    // alice's instant message opens bob's IM window.
    ASSERT_TRUE(Eventually([] { return LookAtForm(ckIM).Transcript.contains(QStringLiteral("an instant hello")); },
                           60))
        << "no instant message";
    EXPECT_TRUE(LookAtForm(ckIM).Transcript.contains(QStringLiteral("Alice Archer says:")))
        << LookAtForm(ckIM).Transcript.toStdString();
    EXPECT_EQ(LookAtForm(ckIM).Title, QStringLiteral("IM with Alice Archer"));
    EXPECT_TRUE(LookAtForm(ckIM).Visible);
    EXPECT_TRUE(GrabForm(ckIM, "bob-IMForm.png")) << "bob's IM window is blank";
    std::cout << "bob done" << std::endl;
}

// ---- alice, in the test's process ----

void AliceScript(Stand_In_Pbx& pbx, ChildProcess& bob)
{
    ASSERT_TRUE(Eventually([] { return LoggedIn(); }, 60)) << "alice is not logged on";
    ASSERT_TRUE(Eventually([] { return KnowBothUsers(); }, 30)) << "alice may not chat";
    ASSERT_TRUE(Eventually([&] { return JournalCount(pbx, "AttachNotifyChannel") >= 2; }, 90))
        << "bob's program did not log on";
    ASSERT_FALSE(bob.WaitFor("bob logged on", 90).empty());
    // A push can go to one user's channel.
    EXPECT_EQ(pbx.command("push-to nobody Client2UI QVGroupsUpdate 0000000300000000"), "error no user nobody");
    EXPECT_EQ(pbx.command("push-to bob Client2UI QVGroupsUpdate 0000000300000000"), "ok");
    EXPECT_EQ(JournalCount(pbx, "push Client2UI.QVGroupsUpdate to bob"), 1u);

    // The chat action's dial dialog, with bob's extension.
    ASSERT_TRUE(OnProgramThread([] {
                    QAction* act = MainForm()->Action(QStringLiteral("actChat"));
                    if (!act->isEnabled())
                        return false;
                    QTimer::singleShot(0, act, &QAction::trigger);
                    return true;
                }).value_or(false))
        << "chats are not enabled";
    ASSERT_TRUE(Eventually([] { return OnProgramThread([] { return TopWindow("DialDialog") != nullptr; })
                                     .value_or(false); }))
        << "no dial dialog";
    ASSERT_TRUE(OnProgramThread([] {
                    QWidget* form = TopWindow("DialDialog");
                    auto* box = form->findChild<QComboBox*>(QStringLiteral("cbAddress"));
                    auto* call = form->findChild<QPushButton*>(QStringLiteral("bCall"));
                    box->lineEdit()->selectAll();
                    box->lineEdit()->insert(QStringLiteral("202"));
                    if (!call->isEnabled())
                        return false;
                    QTimer::singleShot(0, call, &QPushButton::click);
                    return true;
                }).value_or(false));
    ASSERT_TRUE(Eventually([&] { return JournalCount(pbx, "ClientGate.Dial {AddrTo=\"202\"") == 1; }, 30));
    ASSERT_TRUE(Eventually([&] { return JournalCount(pbx, "ClientGate.Connect") == 1; }, 90)) << "bob did not answer";
    ASSERT_TRUE(Eventually([] { return LookAtForm(ckChat).Active && ChatState() == 4; }, 30)) << "alice's chat is not on";
    ASSERT_TRUE(SendFromForm(ckChat, QStringLiteral("hello bob")));
    ASSERT_TRUE(Eventually([] { return LookAtForm(ckChat).Transcript.contains(QStringLiteral("hello alice")); }, 60))
        << LookAtForm(ckChat).Transcript.toStdString();
    EXPECT_TRUE(LookAtForm(ckChat).Transcript.contains(QStringLiteral("hello bob")));
    EXPECT_TRUE(GrabForm(ckChat, "alice-ChatForm.png")) << "alice's chat window is blank";

    // alice ends the chat.
    ASSERT_TRUE(OnProgramThread([] {
                    TCallsServices* calls = InstalledCallsServices();
                    for (int i = 0; calls != nullptr && i < calls->Sessions().GetCount(); ++i)
                        if (auto* chat = dynamic_cast<TChatSession*>(calls->Sessions().GetItem(i)))
                            return chat->ExecuteCommand(Disc);
                    return false;
                }).value_or(false));
    ASSERT_TRUE(Eventually([&] { return JournalCount(pbx, "ClientGate.Disconnect") == 1; }, 30));
    EXPECT_TRUE(Eventually([] { return SavedTranscripts() == 1; }, 30));

    // An instant message to bob from his window: opening one from an
    // address that names a user needs the address book, so the window is
    // opened for bob's number.
    ASSERT_TRUE(OnProgramThread([] {
                    TChatForm* window =
                        TDialCenter::Instance().IMChat().IMWindowForAddress(MakeLogAddr(QString(), QStringLiteral("202"), QStringLiteral("Bob Baker")));
                    window->ShowAndFocus();
                    return true;
                }).value_or(false));
    ASSERT_TRUE(SendFromForm(ckIM, QStringLiteral("an instant hello")));
    ASSERT_TRUE(Eventually([&] { return JournalCount(pbx, "push IMS_Node.DeliverMsg to bob") == 1; }, 30));
    EXPECT_EQ(JournalCount(pbx, "call IMS_Node.DeliverMsg"), 1u);
    ASSERT_TRUE(Eventually([&] { return JournalCount(pbx, "call IMS_Node.SendAck") == 1; }, 90))
        << "bob did not acknowledge";
    const std::string ack = JournalLines(pbx, "call IMS_Node.SendAck").front();
    const size_t from = ack.find("Phn__=\"202\"");
    const size_t to = ack.find("Phn__=\"201\"");
    EXPECT_NE(from, std::string::npos) << ack;
    EXPECT_NE(to, std::string::npos) << ack;
    EXPECT_LT(from, to) << "the acknowledgement's From is not bob: " << ack;
    EXPECT_NE(ack.find("IMS_DELIVERED"), std::string::npos) << ack;
    EXPECT_TRUE(Eventually([&] { return JournalCount(pbx, "push IMS_Node.SendAck to alice") == 1; }, 30));
    EXPECT_TRUE(LookAtForm(ckIM).Transcript.contains(QStringLiteral("an instant hello")));
    EXPECT_TRUE(GrabForm(ckIM, "alice-IMForm.png")) << "alice's IM window is blank";

    // The PBX refuses the next one in bob's name: alice's popup says so.
    ASSERT_EQ(pbx.command("ims-ack no-permission"), "ok");
    ASSERT_TRUE(SendFromForm(ckIM, QStringLiteral("refused")));
    const QString refusal = QStringLiteral("You have ho permission to send an instant message to Bob Baker");
    EXPECT_TRUE(Eventually(
        [&] { return OnProgramThread([&] { return PopupWith(refusal) != nullptr; }).value_or(false); }, 30))
        << "no refusal popup";

    EXPECT_EQ(bob.Wait(), 0) << [&] {
        std::string all;
        for (const std::string& line : bob.Lines())
            all += line + "\n";
        return all;
    }();
}

std::string SelfProgram()
{
    return std::filesystem::read_symlink("/proc/self/exe").string();
}
} // namespace

TEST(QVUserTwoUsers, AliceAndBobChatAndSendAnInstantMessage)
{
    if (std::getenv(PeerRole) != nullptr)
        GTEST_SKIP() << "bob's process runs only bob's part";
    TTestStandIn standIn(QV_TWO_USERS_FIXTURE);
    std::string command = std::string("'") + QV_TEST_ENV_SCRIPT + "' '" + std::getenv("QV_TEST_TMP") + "/bob'";
    for (const std::string& entry : StandInEnvironment(standIn.Pbx))
        command += " " + entry;
    command += std::string(" ") + PeerRole + "=1 -- '" + SelfProgram() +
               "' --gtest_filter=QVUserTwoUsersPeer.* 2>&1";
    ChildProcess bob(command);
    TQVUserRun run;
    run.Script = [&] { AliceScript(standIn.Pbx, bob); };
    EXPECT_EQ(RunQVUserInProcess(run), 0);
}

TEST(QVUserTwoUsersPeer, BobAnswersWritesAndReadsTheMessage)
{
    if (std::getenv(PeerRole) == nullptr)
        GTEST_SKIP() << "bob's part, run by the two-users test";
    TQVUserRun run;
    run.Words = {"QVUser", "u=127.0.0.1", "n=bob", "p=builder"};
    run.Script = [] { BobScript(); };
    EXPECT_EQ(RunQVUserInProcess(run), 0);
}

// The client program run in this process, offscreen, logged on as alice to
// the stand-in PBX playing the main job's office (its fixture and its
// script, as scripts/run.sh starts them), bound to her desk phone from the
// command line. What the script plays arrives: the colleagues' presence
// at the log-on and bob's change, the parked call, carol's chat invitation
// whose first text comes once it is answered, and dave's call ringing the
// desk phone, answered from its popup.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTextEdit>

#include <string>
#include <vector>

#include "CallsServices.h"
#include "ChatForm.h"
#include "ClientState.h"
#include "Eventually.h"
#include "IMChat.h"
#include "PopupNotifier.h"
#include "QVDirectoryInfo.h"
#include "QVUserInProcess.h"
#include "SessionBase.h"
#include "SessionList.h"
#include "SessionListFrame.h"
#include "Stand_In_Pbx.h"
#include "UserMain.h"
#include "UserRoleGroupList.h"

namespace
{
constexpr int Bob = 102;
constexpr int Dave = 104;
const QString ChatInvitation = QStringLiteral("Incoming chat invitation from Carol Clerk");
const QString IncomingCall = QStringLiteral("Incoming call from ");

// A colleague's presence as the program's directory information holds it,
// or -1.
int PresenceOf(int id)
{
    return OnProgramThread([id] {
               t_client_presence presence{};
               const TQVEntity user = ClientIdToEntity(IdOfDbId(DB_ID{1, id}));
               if (!TClientState::Instance().QVDirectoryInfo().GetPresenceUnchecked(user, presence))
                   return -1;
               return static_cast<int>(presence.UserPresence);
           })
        .value_or(-1);
}

// The user's session rows, "<name>|<number>|<state text>".
std::vector<std::string> Rows()
{
    return OnProgramThread([] {
               std::vector<std::string> rows;
               if (TUserMainForm* form = MainForm())
               {
                   form->UserSessionsFrame()->Refresh();
                   for (ISession* session : form->UserSessionsFrame()->Sessions())
                       rows.push_back((session->DisplayName() + QStringLiteral("|") + session->Number() +
                                       QStringLiteral("|") + session->StateText())
                                          .toStdString());
               }
               return rows;
           })
        .value_or(std::vector<std::string>{});
}

// A row of the party whose state text is the one given.
bool HasRow(const std::string& name, const std::string& state)
{
    for (const std::string& r : Rows())
        if (r.rfind(name + "|", 0) == 0 && r.size() > state.size() &&
            r.compare(r.size() - state.size() - 1, std::string::npos, "|" + state) == 0)
            return true;
    return false;
}

std::string RowsText()
{
    std::string text;
    for (const std::string& row : Rows())
        text += "[" + row + "]";
    return text;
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

// Clicks the popup's command with the caption; false without one.
bool ClickPopupCommand(const QString& start, const QString& caption)
{
    return OnProgramThread([start, caption] {
               if (TPopupNotifierForm* popup = Popup(start))
                   for (TMouseLabel* label : popup->CommandLabels())
                       if (label->text() == caption)
                       {
                           label->OnClick(label);
                           return true;
                       }
               return false;
           })
        .value_or(false);
}

// The transcript of the open chat window; empty without one.
QString ChatTranscript()
{
    return OnProgramThread([] {
               for (QWidget* widget : QApplication::topLevelWidgets())
                   if (auto* form = qobject_cast<TChatForm*>(widget); form != nullptr && form->Kind() == ckChat)
                       return form->Transcript()->toPlainText();
               return QString();
           })
        .value_or(QString());
}

std::string Journal(const Stand_In_Pbx& pbx)
{
    std::string text;
    for (const std::string& line : pbx.journal())
        if (line.rfind("script", 0) == 0 || line.find("AT_CLIENT_GATE push") != std::string::npos)
            text += line + "\n";
    return text;
}

// Ends the sessions when the script ends, so that Exit does not wait on
// the question about an active chat or call.
struct TEndSessionsAtEnd
{
    ~TEndSessionsAtEnd()
    {
        OnProgramThread([] {
            if (TCallsServices* calls = InstalledCallsServices())
                calls->Sessions().Clear();
            return true;
        });
    }
};

void PlayTheOffice(Stand_In_Pbx& pbx)
{
    const TEndSessionsAtEnd endSessions;
    ASSERT_TRUE(Eventually([] { return LoggedIn(); }, 60)) << "no main window on its logged-in page";
    ASSERT_TRUE(Eventually([&] { return JournalCount(pbx, "Bind_Ok") >= 1; }, 30)) << "the desk phone was not bound";

    // The colleagues' presence comes with the log-on; bob's changes.
    EXPECT_TRUE(Eventually([] { return PresenceOf(Dave) == Client_InAMeeting; }, 30)) << PresenceOf(Dave);
    EXPECT_TRUE(Eventually([] { return PresenceOf(Bob) == Client_Busy; }, 60))
        << PresenceOf(Bob) << "\n" << Journal(pbx);
    EXPECT_EQ(JournalCount(pbx, "script park add 1 0301234567 202 407 -> ok"), 1u) << Journal(pbx);

    // carol's invitation; answered, her first text arrives.
    ASSERT_TRUE(Eventually([] { return HasRow("Carol Clerk", "Chat invitation"); }, 60)) << RowsText();
    ASSERT_TRUE(Eventually([] { return ClickPopupCommand(ChatInvitation, QStringLiteral("Answer")); }, 30))
        << "no invitation popup with Answer";
    EXPECT_TRUE(Eventually([] { return ChatTranscript().contains(QStringLiteral("have you got a minute")); }, 30))
        << ChatTranscript().toStdString() << "\n" << Journal(pbx);

    // dave calls the desk phone: it rings, and Answer connects.
    ASSERT_TRUE(Eventually([] {
        for (const std::string& row : Rows())
            if (row.find("|204|Ringing") != std::string::npos)
                return true;
        return false;
    }, 60)) << RowsText() << "\n" << Journal(pbx);
    ASSERT_TRUE(Eventually([] { return ClickPopupCommand(IncomingCall, QStringLiteral("Answer")); }, 30))
        << "no incoming-call popup with Answer";
    EXPECT_TRUE(Eventually([] {
        for (const std::string& row : Rows())
            if (row.find("|204|Connected") != std::string::npos)
                return true;
        return false;
    }, 30)) << RowsText() << "\n" << Journal(pbx);
}

} // namespace

TEST(QVUserOffice, TheOfficeScriptsPresenceChatAndCallArrive)
{
    Stand_In_Pbx pbx({QV_PBX_PROGRAM, QV_OFFICE_FIXTURE, StandInJournalPath()}, {"--script", QV_OFFICE_SCRIPT});
    UseStandIn(pbx);
    TQVUserRun run;
    run.Words = AliceLogsOn({"b=DESK-201"});
    run.Script = [&] { PlayTheOffice(pbx); };
    EXPECT_EQ(RunQVUserInProcess(run), 0);
}

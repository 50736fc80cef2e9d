// The client program run in this process, offscreen, with the calls
// subsystem installed, against the stand-in PBX, for alice, who works as a
// user and as an agent of two ACD groups. A script on a second thread
// answers the role question of her first log-on and looks at the main
// window through queued calls: her own session frame first, then one frame
// per group in the order of her group list with the groups' names; a click
// in a group's list makes it the active mode and gives its frame the
// active look; call-back records the PBX announces for a group show on its
// frame's button; the session area with all three frames is grabbed.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

#include <string>
#include <vector>

#include "Eventually.h"
#include "QVUserInProcess.h"
#include "SessionListFrame.h"
#include "Stand_In_Pbx.h"
#include "TabList.h"
#include "UserMain.h"

namespace
{
// Program thread only: the role question of the log-on.
QDialog* RoleQuestion()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QStringLiteral("UserModeOnLogonForm") && widget->isVisible())
            return qobject_cast<QDialog*>(widget);
    return nullptr;
}

// What the script looks at, taken in one go on the program's thread.
struct TAreaView
{
    std::vector<std::string> Captions; // of the frames, top to bottom
    bool UserFrameFirst = false;
    std::vector<bool> ActiveLooks;
    std::vector<std::string> CallbackButtons; // the text of a shown one, else ""
};

TAreaView LookAtArea()
{
    return OnProgramThread([] {
               TAreaView view;
               TUserMainForm* form = MainForm();
               if (form == nullptr)
                   return view;
               TSessionsFrameList& frames = form->SessionFrames();
               view.UserFrameFirst = frames.GetCount() > 0 && frames.GetFrame(0) == form->UserSessionsFrame();
               for (int i = 0; i < frames.GetCount(); ++i)
               {
                   TSessionsFrame* frame = frames.GetFrame(i);
                   view.Captions.push_back(frame->GroupNameLabel()->text().toStdString());
                   view.ActiveLooks.push_back(frame->HasActiveLook());
                   view.CallbackButtons.push_back(
                       frame->CallbackButton()->isVisible() ? frame->CallbackButton()->text().toStdString() : "");
               }
               return view;
           })
        .value_or(TAreaView{});
}
} // namespace

TEST(QVUserSessionArea, TheGroupFramesFollowTheGroupListTheActiveModeAndTheWaitingCallbacks)
{
    TTestStandIn standIn(QV_PBX_FIXTURE);
    Stand_In_Pbx& pbx = standIn.Pbx;
    TQVUserRun run;
    run.Script = [&] {
        // The first log-on asks for the roles: she adds the agent role.
        ASSERT_TRUE(Eventually([] { return OnProgramThread([] { return RoleQuestion() != nullptr; }).value_or(false); },
                               60))
            << "no role question";
        const std::optional<bool> chosen = OnProgramThread([] {
            QDialog* dialog = RoleQuestion();
            QCheckBox* agent = nullptr;
            for (QCheckBox* box : dialog->findChildren<QCheckBox*>())
                if (box->property("Tag").toInt() == 2)
                    agent = box;
            auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("bOK"));
            if (agent == nullptr || ok == nullptr)
                return false;
            if (!agent->isChecked())
                agent->click();
            QMetaObject::invokeMethod(ok, &QPushButton::click, Qt::QueuedConnection);
            return true;
        });
        ASSERT_TRUE(chosen.value_or(false)) << "the role question has no agent role";
        ASSERT_TRUE(Eventually(LoggedIn, 60)) << "no main window on its logged-in page";

        // Her frame, then the groups by name.
        const std::vector<std::string> captions = {" alice", " Agent: Billing queue", " Agent: Sales queue"};
        ASSERT_TRUE(Eventually([&] { return LookAtArea().Captions == captions; }, 30))
            << "the frames are not the user's and the two groups' in the group list's order";
        EXPECT_TRUE(LookAtArea().UserFrameFirst);

        // A click in the Sales queue's list: that group is the active mode.
        ASSERT_TRUE(OnProgramThread([] {
                        QWidget* list = MainForm()->SessionFrames().GetFrame(2)->SessionList()->viewport();
                        const QPoint point(10, 10);
                        QMouseEvent press(QEvent::MouseButtonPress, QPointF(point), QPointF(list->mapToGlobal(point)),
                                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
                        QApplication::sendEvent(list, &press);
                        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(point),
                                            QPointF(list->mapToGlobal(point)), Qt::LeftButton, Qt::NoButton,
                                            Qt::NoModifier);
                        QApplication::sendEvent(list, &release);
                        return true;
                    })
                        .value_or(false));
        EXPECT_TRUE(Eventually([] { return LookAtArea().ActiveLooks == std::vector<bool>{false, false, true}; }, 30))
            << "the active mode's frame has not the active look";

        // Three call-back records wait in the Sales queue.
        ASSERT_EQ(pbx.command("callback-available 412 3"), "ok");
        EXPECT_TRUE(Eventually([] { return LookAtArea().CallbackButtons == std::vector<std::string>{"", "", "3"}; },
                               30))
            << "no call-back button on the Sales queue's frame";

        EXPECT_TRUE(OnProgramThread([] {
                        return GrabNotBlank(MainForm()->findChild<QWidget*>(QStringLiteral("SessionHolderPanel")),
                                            QV_TEST_ARTIFACTS, "SessionArea.png");
                    })
                        .value_or(false))
            << "the session area is blank";
    };
    EXPECT_EQ(RunQVUserInProcess(run), 0);
}

// The client program run in this process, offscreen, with the calls
// subsystem installed, against the stand-in PBX with a directory of 300
// users, for alice, who also works as the switchboard's operator and an
// agent of the sales queue. A script on a second thread answers the role
// question, makes the switchboard the active mode (the directory view
// shows), removes the last row's user on the PBX and types into the grid;
// then it sorts, marks a hot row and grabs the main window, and makes the
// sales queue the active mode (its members show) and grabs it again.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "ACDGroupMembersFrame.h"
#include "AddressBook.h"
#include "Eventually.h"
#include "KovrinGrid.h"
#include "QVDirectoryViewFrame.h"
#include "QVDirectoryViewMediator.h"
#include "QVUserInProcess.h"
#include "QuickSearchStatus.h"
#include "SessionListFrame.h"
#include "Stand_In_Pbx.h"
#include "TabList.h"
#include "UserMain.h"

namespace
{
constexpr int DirectoryViewUsers = 300;

// The fixture: alice's file and 299 colleagues, the last in the book's
// order being Zora Zimmer (login zora).
std::string WriteDirectoryFixture()
{
    std::ifstream head(QV_DIRECTORY_FIXTURE_HEAD);
    std::stringstream text;
    text << head.rdbuf();
    for (int i = 1; i < DirectoryViewUsers; ++i)
    {
        char user[512];
        const bool last = i == DirectoryViewUsers - 1;
        std::snprintf(user, sizeof user,
                      "\n[user %s]\npassword = pw%d\nid = %d\nfirst = %s\nlast = %s\nextension = %d\nsip = "
                      "u%d@pbx.test\nprofile = Standard\ngroup = 1\npresence_visible = %s\n",
                      last ? "zora" : ("u" + std::to_string(i)).c_str(), i, 1000 + i, last ? "Zora" : "Test",
                      last ? "Zimmer" : ("Usr" + std::to_string(1000 + i)).c_str(), 3000 + i, i,
                      i % 3 == 0 ? "yes" : "no");
        text << user;
    }
    const std::string path = std::string(std::getenv("QV_TEST_TMP")) + "/directory_view.ini";
    std::ofstream(path) << text.str();
    return path;
}

// Program thread only.
QDialog* DirectoryRoleQuestion()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QStringLiteral("UserModeOnLogonForm") && widget->isVisible())
            return qobject_cast<QDialog*>(widget);
    return nullptr;
}

TQVDirectoryViewFrame* DirectoryView()
{
    return MainForm() != nullptr ? MainForm()->findChild<TQVDirectoryViewFrame*>(QStringLiteral("QVDirectoryView"))
                                 : nullptr;
}

TACDGroupMembersFrame* GroupMembers()
{
    return MainForm() != nullptr ? MainForm()->findChild<TACDGroupMembersFrame*>(QStringLiteral("ACDGroupMembers"))
                                 : nullptr;
}

// A click in the session list of the group's frame makes it the active mode.
bool ClickGroupFrame(const QString& name)
{
    return OnProgramThread([name] {
               TSessionsFrameList& frames = MainForm()->SessionFrames();
               for (int i = 0; i < frames.GetCount(); ++i)
                   if (frames.GetFrame(i)->GroupNameLabel()->text().contains(name))
                   {
                       QWidget* list = frames.GetFrame(i)->SessionList()->viewport();
                       const QPoint point(10, 10);
                       QMouseEvent press(QEvent::MouseButtonPress, QPointF(point), QPointF(list->mapToGlobal(point)),
                                         Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
                       QApplication::sendEvent(list, &press);
                       QMouseEvent release(QEvent::MouseButtonRelease, QPointF(point),
                                           QPointF(list->mapToGlobal(point)), Qt::LeftButton, Qt::NoButton,
                                           Qt::NoModifier);
                       QApplication::sendEvent(list, &release);
                       return true;
                   }
               return false;
           })
        .value_or(false);
}

int DirectoryRows()
{
    return OnProgramThread([] { return DirectoryView() != nullptr ? DirectoryView()->View()->GetDataRowCount() : -1; })
        .value_or(-1);
}

std::string CurrentLastName()
{
    return OnProgramThread([] {
               const TAddressBookEntry* entry = DirectoryView()->CurrentEntry();
               return entry != nullptr ? entry->GetPropertyText(QStringLiteral("Last Name")).toStdString()
                                       : std::string("<none>");
           })
        .value_or("<no program>");
}
} // namespace

TEST(QVUserDirectoryView, TheDirectoryViewFollowsThePbxTypeAheadFindsAndBothListsAreGrabbed)
{
    TTestStandIn standIn(WriteDirectoryFixture());
    Stand_In_Pbx& pbx = standIn.Pbx;
    TQVUserRun run;
    run.Script = [&] {
        ASSERT_TRUE(Eventually(
            [] { return OnProgramThread([] { return DirectoryRoleQuestion() != nullptr; }).value_or(false); }, 60))
            << "no role question";
        ASSERT_TRUE(OnProgramThread([] {
                        QDialog* dialog = DirectoryRoleQuestion();
                        for (QCheckBox* box : dialog->findChildren<QCheckBox*>())
                            if (box->property("Tag").toInt() == 2 && !box->isChecked())
                                box->click();
                        auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("bOK"));
                        if (ok == nullptr)
                            return false;
                        QMetaObject::invokeMethod(ok, &QPushButton::click, Qt::QueuedConnection);
                        return true;
                    })
                        .value_or(false));
        ASSERT_TRUE(Eventually(LoggedIn, 60)) << "no main window on its logged-in page";

        // The switchboard as the active mode: the directory view shows.
        ASSERT_TRUE(Eventually([] { return ClickGroupFrame(QStringLiteral("Switchboard")); }, 30))
            << "no frame of the switchboard";
        ASSERT_TRUE(Eventually(
            [] { return OnProgramThread([] { return DirectoryView()->isVisible(); }).value_or(false); }, 30))
            << "the directory view does not show in the switchboard's mode";
        ASSERT_TRUE(Eventually([] { return DirectoryRows() == DirectoryViewUsers; }, 60))
            << "the directory view has " << DirectoryRows() << " rows";

        // The last row current, its user leaves the directory.
        ASSERT_TRUE(OnProgramThread([] {
                        QTest::keyClick(DirectoryView()->View(), Qt::Key_End);
                        return true;
                    })
                        .value_or(false));
        ASSERT_EQ(CurrentLastName(), "Zimmer");
        ASSERT_EQ(pbx.command("directory remove zora"), "ok");
        EXPECT_TRUE(Eventually([] { return DirectoryRows() == DirectoryViewUsers - 1; }, 30));
        EXPECT_TRUE(Eventually([] { return CurrentLastName() == "Usr1298"; }, 30))
            << "the current row is " << CurrentLastName();

        // Type-ahead in the last-name column, from the first row.
        ASSERT_TRUE(OnProgramThread([] {
                        TKovrinGrid* grid = DirectoryView()->View();
                        QTest::keyClick(grid, Qt::Key_Home);
                        grid->SetCol(grid->Columns().FindByTag(4)->GetGridIndex());
                        QTest::keyClicks(grid, QStringLiteral("usr125"));
                        return true;
                    })
                        .value_or(false));
        EXPECT_EQ(CurrentLastName(), "Usr1250");

        // Sorted by last name descending, a hot row, grabbed.
        EXPECT_TRUE(OnProgramThread([] {
                        TKovrinGrid* grid = DirectoryView()->View();
                        grid->Columns().ClearSorting();
                        grid->Columns().FindByTag(4)->SetSortOrder(0);
                        grid->Columns().FindByTag(4)->SetSortDescending(true);
                        grid->Sort();
                        QTest::keyClick(grid, Qt::Key_Home);
                        DirectoryView()->Mediator().SetHotObject(grid, grid->GetRowObject(2));
                        return GrabNotBlank(MainForm(), QV_TEST_ARTIFACTS, "DirectoryView.png");
                    })
                        .value_or(false))
            << "the main window with the directory view is blank";

        // The sales queue as the active mode: its members show.
        ASSERT_TRUE(ClickGroupFrame(QStringLiteral("Sales queue")));
        EXPECT_TRUE(Eventually(
            [] { return OnProgramThread([] { return GroupMembers()->isVisible(); }).value_or(false); }, 30))
            << "the group members do not show in the sales queue's mode";
        EXPECT_TRUE(OnProgramThread([] {
                        return GroupMembers()->HeaderLabel()->text().contains(QStringLiteral("Sales queue"));
                    })
                        .value_or(false));
        EXPECT_TRUE(OnProgramThread([] { return GrabNotBlank(MainForm(), QV_TEST_ARTIFACTS, "ACDGroupMembers.png"); })
                        .value_or(false))
            << "the main window with the group members is blank";
    };
    EXPECT_EQ(RunQVUserInProcess(run), 0);
}

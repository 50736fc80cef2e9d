// The client program run in this process, offscreen, against the stand-in
// PBX, for alice, whose call log the PBX keeps. After her log-on the log
// window lists the calls of the last seven days newest first; two missed
// calls the PBX then reports (and one that came through a service) make
// the main window's ticker read "2 missed calls" until she has looked at
// the log. The Date header sorts the rows oldest first, then newest first,
// and the window opens again as she left it; Copy gives the titles and the
// selected rows. A note written in the notes editor reaches the PBX with
// her name and comes back in the call's row and in the next editor; a cut
// link disables an open editor. The log window, the editor and the main
// window with its ticker are grabbed.

#include <gtest/gtest.h>

#include <QAction>
#include <QFontMetrics>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "CallLog.h"
#include "CallNotesEditForm.h"
#include "CallsServices.h"
#include "Eventually.h"
#include "HyperStaticText.h"
#include "LogCall.h"
#include "LogViewCallForm.h"
#include "QVUserInProcess.h"
#include "Stand_In_Pbx.h"
#include "UserMain.h"
#include "UserMainTickers.h"

namespace
{
// Program thread only.
TLogViewCallForm* LogWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String(TLogViewCallForm::FormName) && widget->isVisible())
            return static_cast<TLogViewCallForm*>(widget);
    return nullptr;
}

// The grid's rows as "number/address" from the top, joined by ";".
std::string GridRows()
{
    return OnProgramThread([] {
               TLogViewCallForm* form = LogWindow();
               std::string text;
               if (form == nullptr)
                   return text;
               for (int i = 0; i < form->GetRowCount(); ++i)
                   text += (i > 0 ? ";" : "") + form->GetRow(i)->NumberText().toStdString();
               return text;
           })
        .value_or(std::string());
}

// The log's content columns whose caption or cells need more than their
// width, and the columns' end when it lies past the grid's client area:
// empty when every column shows whole.
std::string CutColumns()
{
    return OnProgramThread([] {
               TLogViewCallForm* form = LogWindow();
               if (form == nullptr)
                   return std::string("no log window");
               TKovrinGrid* grid = form->LogGrid;
               std::string cut;
               int right = 0;
               for (int i = 0; i < grid->Columns().GetCount(); ++i)
               {
                   TKovrinGridColumn* column = grid->Columns().GetItem(i);
                   if (!column->Visible())
                       continue;
                   right += column->GetWidth() + grid->GridLineWidth();
                   if (column->Tag() < 2)
                       continue;
                   QFont header = grid->font();
                   QColor colour;
                   column->HeaderAttributes().Font().ApplyTo(header, colour);
                   // The headers' margins are 6 pixels each side.
                   int needed = QFontMetrics(header).horizontalAdvance(column->HeaderCaption()) + 12;
                   const TCellMargins& margins = column->DataAttributes().TextMargins();
                   for (int row = 0; row < grid->GetDataRowCount(); ++row)
                   {
                       QVariant value;
                       grid->Mediator()->GetCellValue(grid, column->Tag(), grid->GetRowObject(row), vpDisplay, value);
                       needed = std::max(needed, QFontMetrics(grid->font()).horizontalAdvance(value.toString()) +
                                                     margins.Left() + margins.Right());
                   }
                   if (column->GetWidth() < needed)
                       cut += column->HeaderCaption().toStdString() + " " + std::to_string(column->GetWidth()) +
                              " < " + std::to_string(needed) + "; ";
               }
               if (right > grid->ClientWidth() + grid->GridLineWidth())
                   cut += "the columns end at " + std::to_string(right) + ", the grid at " +
                          std::to_string(grid->ClientWidth());
               return cut;
           })
        .value_or(std::string("no answer"));
}

// The rows' times from the top: equal times may come in either order
// after a sort.
std::vector<int> GridTimes()
{
    return OnProgramThread([] {
               TLogViewCallForm* form = LogWindow();
               std::vector<int> times;
               for (int i = 0; form != nullptr && i < form->GetRowCount(); ++i)
                   times.push_back(form->GetRow(i)->SortTime());
               return times;
           })
        .value_or(std::vector<int>());
}

bool Ascending(const std::vector<int>& times)
{
    return std::is_sorted(times.begin(), times.end());
}

bool Descending(const std::vector<int>& times)
{
    return std::is_sorted(times.rbegin(), times.rend());
}

// The missed-calls ticker's text while it shows, else empty.
std::string MissedTicker()
{
    return OnProgramThread([] {
               TUserMainTickers& tickers = MainForm()->Tickers();
               if (!tickers.MissedCallsPanel()->isVisibleTo(MainForm()) ||
                   !tickers.TickerPanel()->isVisibleTo(MainForm()))
                   return std::string();
               return tickers.MissedCallsText()->text().toStdString();
           })
        .value_or(std::string("?"));
}

void OpenLog()
{
    OnProgramThread([] {
        QMetaObject::invokeMethod(MainForm()->findChild<QAction*>(QStringLiteral("actViewLogFile")), &QAction::trigger,
                                  Qt::QueuedConnection);
        return true;
    });
}

void ClickDateHeader()
{
    OnProgramThread([] {
        TKovrinGrid* grid = LogWindow()->LogGrid;
        const int column = grid->Columns().FindByTag(2)->GetGridIndex();
        const QPoint point = grid->CellRect(column, 0).center();
        QWidget* target = grid->viewport();
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(point), QPointF(target->mapToGlobal(point)),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(point), QPointF(target->mapToGlobal(point)),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(target, &release);
        return true;
    });
}

std::string LogJournal(const Stand_In_Pbx& pbx)
{
    std::string text;
    for (const std::string& line : pbx.journal())
        if (line.find("Cdr") != std::string::npos || line.find("cdr") != std::string::npos ||
            line.find("CallNote") != std::string::npos)
            text += line.substr(0, 300) + "\n";
    return text;
}

// Program thread only.
TCallNotesEditForm* NotesEditor()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* editor = qobject_cast<TCallNotesEditForm*>(widget); editor != nullptr && editor->isVisible())
            return editor;
    return nullptr;
}

// The editor of the first missed call's notes, opened from its log row.
bool OpenNotesEditor()
{
    OnProgramThread([] {
        TLogViewCallForm* form = LogWindow();
        for (int i = 0; form != nullptr && i < form->GetRowCount(); ++i)
            if (form->GetRow(i)->NumberText() == QLatin1String("0305555"))
                ShowCallNotesEditor(&form->GetRow(i)->CallNotes(), QStringLiteral("Notes for the call"), QPoint(40, 40));
        return true;
    });
    return Eventually([] { return OnProgramThread([] { return NotesEditor() != nullptr; }).value_or(false); }, 30);
}

const std::string NewestFirst = "202;0301234;202";

void Script(Stand_In_Pbx& pbx)
{
    ASSERT_TRUE(Eventually(LoggedIn, 60)) << "no main window on its logged-in page";
    ASSERT_TRUE(Eventually([&] { return JournalCount(pbx, "CallLog.StartCdrNotification") == 1; }, 30))
        << LogJournal(pbx);
    // The request carries the seven days of the default limits.
    EXPECT_EQ(JournalCount(pbx, "isDayCountActive=true dayCount=7"), 1u) << LogJournal(pbx);

    OpenLog();
    ASSERT_TRUE(Eventually([] { return OnProgramThread([] { return LogWindow() != nullptr; }).value_or(false); }, 30))
        << "no log window";
    // The three calls of the last hours, newest first; not the old one.
    EXPECT_TRUE(Eventually([] { return GridRows() == NewestFirst; }, 30)) << GridRows() << "\n" << LogJournal(pbx);
    EXPECT_EQ(MissedTicker(), "");
    // Opened for the first time, every column shows its caption and cells
    // whole, within the window.
    EXPECT_TRUE(Eventually([] { return CutColumns().empty(); }, 30)) << CutColumns();

    // Missed calls while she works elsewhere.
    OnProgramThread([] {
        MainForm()->activateWindow();
        return true;
    });
    const time_t pushed = std::time(nullptr);
    ASSERT_EQ(pbx.command("cdr push Missed1 Missed2 ThroughSales"), "ok") << LogJournal(pbx);
    EXPECT_TRUE(Eventually([] { return MissedTicker() == "2 missed calls"; }, 30)) << MissedTicker();
    // Equal times keep their arrival.
    EXPECT_TRUE(Eventually([] { return GridRows() == "0305555;0306666;0308888;" + NewestFirst; }, 30)) << GridRows();
    EXPECT_TRUE(Eventually([] { return CutColumns().empty(); }, 30)) << "with the new rows: " << CutColumns();
    EXPECT_TRUE(OnProgramThread([] {
                    return GrabNotBlank(MainForm(), QV_TEST_ARTIFACTS, "MainWindow-Tickers.png");
                })
                    .value_or(false))
        << "the main window is blank";

    // She looks at the log and leaves it, after the calls ended (a second
    // after they were pushed): nothing is missed any more.
    ASSERT_TRUE(Eventually([&] { return std::time(nullptr) >= pushed + 3; }, 30));
    ASSERT_TRUE(Eventually([] {
        return OnProgramThread([] {
                   LogWindow()->activateWindow();
                   return LogWindow()->isActiveWindow();
               })
            .value_or(false);
    }, 30)) << "the log window does not become active";
    ASSERT_TRUE(Eventually([] {
        return OnProgramThread([] {
                   MainForm()->activateWindow();
                   return MainForm()->isActiveWindow();
               })
            .value_or(false);
    }, 30));
    EXPECT_TRUE(Eventually([] { return MissedTicker().empty(); }, 30)) << MissedTicker();

    // The Date header: oldest first, then newest first again.
    ClickDateHeader();
    EXPECT_TRUE(Ascending(GridTimes()));
    EXPECT_EQ(GridRows().substr(0, 19), "202;0301234;202;030") << GridRows();
    ClickDateHeader();
    EXPECT_TRUE(Descending(GridTimes()));
    EXPECT_EQ(GridTimes().size(), 6u);
    ClickDateHeader();
    ASSERT_TRUE(Ascending(GridTimes()));

    // Copy: the titles, then the selected rows.
    const std::string copied = OnProgramThread([] {
                                   TLogViewCallForm* form = LogWindow();
                                   form->LogGrid->SetSelectedRowObjects(nullptr);
                                   for (int i = 0; i < form->GetRowCount(); ++i)
                                       form->LogGrid->SetRowSelected(i, form->GetRow(i)->NumberText() == "0301234");
                                   return form->CopyText().toStdString();
                               })
                                   .value_or(std::string());
    const size_t firstEnd = copied.find("\r\n");
    ASSERT_NE(firstEnd, std::string::npos) << copied;
    EXPECT_EQ(copied.substr(0, firstEnd), "Type\tDirection\tDate\tService\tAddress\tNumber\tDuration\tNotes");
    const std::string row = copied.substr(firstEnd + 2);
    EXPECT_EQ(row.rfind("Voice\tOutgoing\t", 0), 0u) << row;
    EXPECT_NE(row.find("\t0301234\t05.07\t\r\n"), std::string::npos) << row;
    EXPECT_EQ(row.find("\r\n"), row.size() - 2) << row;

    // A call with bob: his entry's numbers under "Call to Bob Baker".
    const std::string callTo = OnProgramThread([] {
                                   TLogViewCallForm* form = LogWindow();
                                   int row = -1;
                                   for (int i = 0; i < form->GetRowCount() && row < 0; ++i)
                                       if (form->GetRow(i)->HasParty())
                                           row = i;
                                   if (row < 0)
                                       return std::string("no call with a party");
                                   for (int i = 0; i < form->GetRowCount(); ++i)
                                       form->LogGrid->SetRowSelected(i, i == row);
                                   form->LogViewPopupPopup();
                                   if (!form->miCallTo->isVisible() || form->miCallTo->menu() == nullptr ||
                                       form->miCallTo->menu()->actions().isEmpty())
                                       return "no Call To for " + form->GetRow(row)->PartyName().toStdString();
                                   return form->miCallTo->text().toStdString();
                               })
                                   .value_or(std::string());
    EXPECT_EQ(callTo, "Call to Bob Baker");

    EXPECT_TRUE(OnProgramThread([] { return GrabNotBlank(LogWindow(), QV_TEST_ARTIFACTS, "CallLog.png"); })
                    .value_or(false))
        << "the log window is blank";

    // Closed and opened again: oldest first, as she left it, with the
    // width she gave the Address column.
    OnProgramThread([] {
        LogWindow()->LogGrid->Columns().FindByTag(4)->SetWidth(61);
        LogWindow()->close();
        return true;
    });
    ASSERT_TRUE(Eventually([] { return OnProgramThread([] { return LogWindow() == nullptr; }).value_or(false); }, 30));
    OpenLog();
    ASSERT_TRUE(Eventually([] { return OnProgramThread([] { return LogWindow() != nullptr; }).value_or(false); }, 30));
    EXPECT_TRUE(Ascending(GridTimes()));
    EXPECT_EQ(GridRows().substr(0, 19), "202;0301234;202;030") << GridRows();
    EXPECT_EQ(OnProgramThread([] { return LogWindow()->LogGrid->Columns().FindByTag(4)->GetWidth(); }).value_or(0), 61);
    // The notes stay out of the grid.
    EXPECT_FALSE(OnProgramThread([] { return LogWindow()->LogGrid->Columns().FindByTag(7)->Visible(); }).value_or(true));

    // A note on the first missed call, written in the editor.
    ASSERT_TRUE(OpenNotesEditor()) << "no notes editor";
    ASSERT_TRUE(OnProgramThread([] {
                    TCallNotesEditForm* editor = NotesEditor();
                    const bool fresh = !editor->bOK->isEnabled() &&
                                       editor->SavedNotesRichEdit->toPlainText() == QStringLiteral("No previously saved notes");
                    editor->EditMemo->setPlainText(QStringLiteral("  call the dentist back  "));
                    if (!editor->bOK->isEnabled())
                        return false;
                    QMetaObject::invokeMethod(editor->bOK, &QPushButton::click, Qt::QueuedConnection);
                    return fresh;
                })
                    .value_or(false))
        << "the new editor is not empty, or OK stays disabled";
    EXPECT_TRUE(Eventually([&] {
        for (const std::string& line : JournalLines(pbx, "CallLog.SaveCallNote"))
            if (line.find("notableCallId=41") != std::string::npos && line.find("Alice Archer") != std::string::npos &&
                line.find("call the dentist back") != std::string::npos && line.find("  call") == std::string::npos)
                return true;
        return false;
    }, 30)) << LogJournal(pbx);
    EXPECT_TRUE(Eventually([] { return OnProgramThread([] { return NotesEditor() == nullptr; }).value_or(false); }, 30))
        << "the editor stays after saving";
    // The PBX told the call's notes changed: the log has them again.
    EXPECT_TRUE(Eventually([&] { return JournalCount(pbx, "CallLog.GetCallNotes 41") >= 1; }, 30)) << LogJournal(pbx);
    const auto missedRowCopy = [] {
        return OnProgramThread([] {
                   TLogViewCallForm* form = LogWindow();
                   form->LogGrid->SetSelectedRowObjects(nullptr);
                   for (int i = 0; i < form->GetRowCount(); ++i)
                       form->LogGrid->SetRowSelected(i, form->GetRow(i)->NumberText() == "0305555");
                   return form->CopyText().toStdString();
               })
            .value_or(std::string());
    };
    EXPECT_TRUE(Eventually([&] {
        const std::string text = missedRowCopy();
        return text.size() > 30 && text.compare(text.size() - 23, 23, "call the dentist back\r\n") == 0;
    }, 30)) << missedRowCopy();

    // A second editor shows it among the saved notes.
    ASSERT_TRUE(OpenNotesEditor());
    EXPECT_TRUE(OnProgramThread([] {
                    return NotesEditor()->SavedNotesRichEdit->toPlainText().contains(QStringLiteral("call the dentist back")) &&
                           NotesEditor()->SavedNotesRichEdit->toPlainText().contains(QStringLiteral("Alice Archer, "));
                })
                    .value_or(false));
    EXPECT_TRUE(OnProgramThread([] { return GrabNotBlank(NotesEditor(), QV_TEST_ARTIFACTS, "CallNotes.png"); })
                    .value_or(false))
        << "the notes editor is blank";

    // The link is cut: the open editor says so and takes nothing more.
    OnProgramThread([] {
        NotesEditor()->EditMemo->setPlainText(QStringLiteral("one more"));
        return true;
    });
    ASSERT_EQ(pbx.command("down AT_CLIENT_GATE").rfind("down ", 0), 0u);
    EXPECT_TRUE(Eventually([] {
        return OnProgramThread([] {
                   TCallNotesEditForm* editor = NotesEditor();
                   return editor->ErrorsPanel->isVisible() && !editor->bOK->isEnabled() &&
                          editor->EditMemo->isReadOnly() &&
                          editor->ErrorLabel->text().startsWith(QStringLiteral("Connection with server was lost."));
               })
            .value_or(false);
    }, 60)) << "the editor is not disabled";
    ASSERT_EQ(pbx.command("up AT_CLIENT_GATE"), "ok");
}
} // namespace

TEST(QVUserCallLog, TheCallLogListsThePbxsCallsAndTheTickerTellsTheMissedOnes)
{
    TTestStandIn standIn(QV_PBX_FIXTURE);
    TQVUserRun run;
    run.Script = [&] { Script(standIn.Pbx); };
    EXPECT_EQ(RunQVUserInProcess(run), 0);
}

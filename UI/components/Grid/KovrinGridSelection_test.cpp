/*
 * Drives a TKovrinGrid with synthetic mouse and key events and checks header sorting, column
 * sizing and the row, column and rectangle selection types. The fixture shows the grid in a form
 * and feeds it twelve rows through a mediator, so the tests start from the same three-column
 * state. A test turns a cell into a point with CellCentre or HeaderCentre, sends events through
 * Click, Mouse or Key, and reads the outcome from Selected, HeaderClicks and the grid's own
 * getters. The steps inside a test build on one another, so their order matters.
 */
#include "KovrinGrid.h"

#include "QtTestApplication.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QVariant>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace
{
struct SelectionTestRow
{
    QString Name;
    QString Date;
};

class SelectionTestTable final : public TKovrinGridMediator
{
public:
    int GetRowCount(TKovrinGrid*) override { return static_cast<int>(Rows.size()); }
    void* GetRow(TKovrinGrid*, int index) override
    {
        // The grid gets a raw pointer while Rows keeps ownership, so a row has to live as long as
        // the grid may use it. An index out of range throws from at(), a negative one too, because
        // the cast makes it huge.
        return Rows.at(static_cast<size_t>(index)).get();
    }
    void GetCellValue(TKovrinGrid*, int tag, void* row, TKovrinGridValuePurpose,
                      QVariant& value) override
    {
        const auto* r = static_cast<const SelectionTestRow*>(row);
        // Tag 0 gives the name and other tags the date, so the third column shows dates as well.
        value = tag == 0 ? r->Name : r->Date;
    }
    std::vector<std::unique_ptr<SelectionTestRow>> Rows;
};

class GridSelectionFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Qt needs the application object before the first widget is built.
        EnsureTestApplication();
        Form = std::make_unique<QWidget>();
        Grid = TCustomGrid_ModifiedByKovrin::Create<TKovrinGrid>(Form.get());
        for (const char* caption : {"Name", "Date", "Other"})
        {
            auto* column = new TKovrinGridColumn(Form.get());
            column->SetGrid(Grid);
            column->SetHeaderCaption(QString::fromLatin1(caption));
            column->SetWidth(90);
        }
        Grid->Columns().GetItem(0)->SetSortable(true);
        Grid->Columns().GetItem(1)->SetSortable(true);
        // Names repeat every four rows and dates fall as the index rises: row 0 is n0 with d11,
        // row 11 is n3 with d00. Sorting by date ascending therefore moves row i to 11 - i. The
        // zero padding makes text order agree with number order.
        for (int i = 0; i < 12; ++i)
            Table.Rows.push_back(std::make_unique<SelectionTestRow>(
                SelectionTestRow{QStringLiteral("n%1").arg(i % 4),
                                 QStringLiteral("d%1").arg(11 - i, 2, 10, QLatin1Char('0'))}));
        Grid->SetMediator(&Table);
        Grid->OnHeaderClickEvent = [this](TKovrinGrid*, int tag, const QPoint&)
        { HeaderClicks.push_back(tag); };
        Form->resize(400, 400);
        Grid->resize(400, 400);
        Form->show();
        // Lets the pending show and resize events run, so that the cell rectangles behind the
        // click points match the shown layout.
        QCoreApplication::processEvents();
    }

    QPoint CellCentre(int col, int dataRow) const
    {
        // CellRect counts grid rows with the header at 0, so the data row has to be mapped to a
        // grid row first.
        return Grid->CellRect(col, Grid->DataRowToGridRow(dataRow)).center();
    }
    QPoint HeaderCentre(int col) const { return Grid->CellRect(col, 0).center(); }

    void Mouse(QEvent::Type type, const QPoint& point, Qt::MouseButton button = Qt::LeftButton,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Mouse input of a scrolling widget arrives at its viewport, not at the widget itself. Qt
        // reports a move with no causing button but the held one in the button state, and a
        // release with its button as the cause but no longer held; the two conditions below
        // reproduce that.
        QWidget* viewport = Grid->viewport();
        QMouseEvent event(type, QPointF(point), QPointF(viewport->mapToGlobal(point)),
                          type == QEvent::MouseMove ? Qt::NoButton : button,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton
                                                             : Qt::MouseButtons(button),
                          modifiers);
        QApplication::sendEvent(viewport, &event);
    }
    void Click(const QPoint& point, Qt::MouseButton button = Qt::LeftButton,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        Mouse(QEvent::MouseButtonPress, point, button, modifiers);
        Mouse(QEvent::MouseButtonRelease, point, button, modifiers);
    }
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Keys go to the grid itself, unlike mouse events, and no release follows the press.
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(Grid, &press);
    }

    // Flattens the grid's intervals into single indexes. Both bounds belong to an interval, so one
    // from 2 to 4 gives 2, 3 and 4. Whether an index is a row or a column depends on the selection
    // type.
    std::set<int> Selected() const
    {
        std::set<int> indexes;
        const TIntervalsList& list = Grid->SelectedIndexes();
        for (int k = 0; k < list.IntervalCount(); ++k)
            for (int i = list.Bound(k, false); i <= list.Bound(k, true); ++i)
                indexes.insert(i);
        return indexes;
    }

    // Declared before Form and so destroyed after it, because the grid in the form holds a pointer
    // to this table.
    SelectionTestTable Table;
    std::unique_ptr<QWidget> Form;
    TKovrinGrid* Grid = nullptr;
    std::vector<int> HeaderClicks;
};
} // namespace

TEST_F(GridSelectionFixture, HeaderClicksSortAndABorderDoubleClickFits)
{
    TKovrinGridColumn* name = Grid->Columns().GetItem(0);
    TKovrinGridColumn* date = Grid->Columns().GetItem(1);
    Click(HeaderCentre(0));
    EXPECT_EQ(HeaderClicks, (std::vector<int>{0}));
    EXPECT_TRUE(Grid->Sorted());
    EXPECT_EQ(name->SortOrder(), 0);
    EXPECT_FALSE(name->SortDescending());
    EXPECT_EQ(static_cast<SelectionTestRow*>(Grid->GetRowObject(0))->Name, QStringLiteral("n0"));
    // A second click on the leading sort column turns its direction round, which brings the last
    // name, n3, to the top.
    Click(HeaderCentre(0));
    EXPECT_TRUE(name->SortDescending());
    EXPECT_EQ(static_cast<SelectionTestRow*>(Grid->GetRowObject(0))->Name, QStringLiteral("n3"));
    // The newly clicked column takes sort order 0 and pushes the earlier key back to 1.
    Click(HeaderCentre(1));
    EXPECT_EQ(date->SortOrder(), 0);
    EXPECT_EQ(name->SortOrder(), 1);
    EXPECT_EQ(static_cast<SelectionTestRow*>(Grid->GetRowObject(0))->Date, QStringLiteral("d00"));
    // A column that is not sortable is reported and sorts nothing.
    Click(HeaderCentre(2));
    EXPECT_EQ(HeaderClicks, (std::vector<int>{0, 0, 1, 2}));
    EXPECT_EQ(Grid->Columns().GetItem(2)->SortOrder(), -1);

    // The first column's right border: a double click fits the column to
    // its caption and data and is no header click.
    HeaderClicks.clear();
    // One pixel past the cell's right edge, a press takes hold of the border instead of the
    // header.
    const QPoint border(Grid->CellRect(0, 0).right() + 1, HeaderCentre(0).y());
    // Qt delivers a double click as press, release, double click in place of the second press, and
    // release; the sizing begun by the first press has to end before the fit.
    Mouse(QEvent::MouseButtonPress, border);
    EXPECT_EQ(Grid->GridState(), gsColSizing);
    Mouse(QEvent::MouseButtonRelease, border);
    Mouse(QEvent::MouseButtonDblClick, border);
    Mouse(QEvent::MouseButtonRelease, border);
    EXPECT_TRUE(HeaderClicks.empty());
    EXPECT_EQ(Grid->GridState(), gsNormal);
    EXPECT_NE(name->GetWidth(), 90);
    const int fitted = name->GetWidth();
    name->SetWidth(90);
    // Fitting again from 90 by a direct call must give the same width, which ties the double click
    // to AutoFitWidth with both flags set.
    name->AutoFitWidth(true, true);
    EXPECT_EQ(name->GetWidth(), fitted);

    // Outside editor mode a right release reaches neither the base (the
    // sizing stays under way) nor the header handling.
    const QPoint newBorder(Grid->CellRect(0, 0).right() + 1, HeaderCentre(0).y());
    Mouse(QEvent::MouseButtonPress, newBorder);
    ASSERT_EQ(Grid->GridState(), gsColSizing);
    Mouse(QEvent::MouseButtonRelease, newBorder, Qt::RightButton);
    EXPECT_EQ(Grid->GridState(), gsColSizing);
    Mouse(QEvent::MouseButtonRelease, newBorder);
    EXPECT_EQ(Grid->GridState(), gsNormal);
    EXPECT_TRUE(HeaderClicks.empty());
}

TEST_F(GridSelectionFixture, MultipleRowsWithTheMouse)
{
    Grid->SetSelectionType(stMultRows);
    // Each step starts from the selection the previous one left. The plain click on 2 sets the
    // anchor, so Shift on 5 gives 2 to 5; Ctrl on 3 takes that row out yet still makes it current.
    // The right click on 4 keeps all four rows because 4 is among them, while 10 is not and
    // replaces them.
    const struct
    {
        const char* What;
        int DataRow;
        Qt::MouseButton Button;
        Qt::KeyboardModifiers Modifiers;
        std::set<int> Selected;
        int Current;
    } steps[] = {
        {"click", 2, Qt::LeftButton, Qt::NoModifier, {2}, 2},
        {"shift-click from the anchor", 5, Qt::LeftButton, Qt::ShiftModifier, {2, 3, 4, 5}, 5},
        {"ctrl-click a selected row", 3, Qt::LeftButton, Qt::ControlModifier, {2, 4, 5}, 3},
        {"ctrl-click another", 8, Qt::LeftButton, Qt::ControlModifier, {2, 4, 5, 8}, 8},
        {"right-click inside keeps it", 4, Qt::RightButton, Qt::NoModifier, {2, 4, 5, 8}, 4},
        {"right-click outside selects only it", 10, Qt::RightButton, Qt::NoModifier, {10}, 10},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.What);
        Click(CellCentre(1, step.DataRow), step.Button, step.Modifiers);
        EXPECT_EQ(Selected(), step.Selected);
        EXPECT_EQ(Grid->GetCurrentDataRow(), step.Current);
        EXPECT_EQ(Grid->GetSelectedCount(), static_cast<int>(step.Selected.size()));
    }
    EXPECT_TRUE(HeaderClicks.empty());

    // A drag from row 2 to row 6 shows rows 2 to 6 selected before the
    // release, which selects them.
    Mouse(QEvent::MouseButtonPress, CellCentre(1, 2));
    Mouse(QEvent::MouseMove, CellCentre(1, 4), Qt::LeftButton);
    Mouse(QEvent::MouseMove, CellCentre(1, 6), Qt::LeftButton);
    // The index list still holds just the pressed row here; IsCellSelected already takes the
    // drag's range into account.
    EXPECT_EQ(Selected(), (std::set<int>{2}));
    for (int row = 0; row < 12; ++row)
        EXPECT_EQ(Grid->IsCellSelected(1, row), row >= 2 && row <= 6) << row;
    Mouse(QEvent::MouseButtonRelease, CellCentre(1, 6));
    EXPECT_EQ(Selected(), (std::set<int>{2, 3, 4, 5, 6}));

    // The selected row objects come in ascending row order, also after a
    // re-sort turned them around.
    std::vector<void*> before;
    Grid->GetSelectedRowObjects(&before);
    ASSERT_EQ(before.size(), 5u);
    // Rows 2 to 6 carry d09 to d05, so ascending dates move them to 9 to 5: the selection follows
    // the row objects, not the indexes.
    Grid->Columns().GetItem(1)->SetSortOrder(0);
    Grid->Sort(); // by date ascending: the rows reversed
    std::vector<void*> after;
    Grid->GetSelectedRowObjects(&after);
    EXPECT_EQ(after, std::vector<void*>(before.rbegin(), before.rend()));
    EXPECT_EQ(Selected(), (std::set<int>{5, 6, 7, 8, 9}));
}

TEST_F(GridSelectionFixture, ShiftWithArrowKeysReplacesTheRange)
{
    Grid->SetSelectionType(stMultRows);
    Click(CellCentre(0, 3));
    Key(Qt::Key_Down, Qt::ShiftModifier);
    Key(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(Selected(), (std::set<int>{3, 4, 5}));
    // The range is rebuilt from the anchor at row 3, so stepping back from 5 to 4 drops row 5.
    Key(Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(Selected(), (std::set<int>{3, 4}));
    EXPECT_EQ(Grid->GetCurrentDataRow(), 4);
    // Without Shift only the current row stays.
    Key(Qt::Key_Down);
    EXPECT_EQ(Selected(), (std::set<int>{5}));
}

TEST_F(GridSelectionFixture, SelectionTypesAndTheirOperations)
{
    // Indexes are columns for the column types and rows for the row types. A switch between the
    // two kinds starts again from the current row or column, since an old index would mean
    // something else.
    Grid->SetCol(2);
    Grid->SetSelectionType(stOneCol);
    EXPECT_EQ(Selected(), (std::set<int>{2}));
    Grid->SetSelectionType(stMultCols);
    EXPECT_EQ(Selected(), (std::set<int>{2}));
    EXPECT_FALSE(Grid->BaseOptions().testFlag(goRowSelect));
    EXPECT_TRUE(Grid->BaseOptions().testFlag(goRangeSelect));

    Grid->SetSelectionType(stOneRow);
    EXPECT_EQ(Selected(), (std::set<int>{0})); // the current row
    Grid->SetCurrentDataRow(4);
    Grid->SetSelected(4, true);
    Grid->SetSelected(6, true); // one row: the first goes
    EXPECT_EQ(Selected(), (std::set<int>{6}));
    Grid->SetSelected(40, true); // no such row: nothing, the old one gone too
    EXPECT_EQ(Selected(), (std::set<int>{}));
    EXPECT_TRUE(Grid->BaseOptions().testFlag(goRowSelect));
    Grid->SetSelectionType(stMultCols);
    EXPECT_EQ(Selected(), (std::set<int>{Grid->Col()}));

    Grid->SetSelectionType(stMultRows);
    Grid->SelectAll();
    EXPECT_EQ(Grid->GetSelectedCount(), 12);
    EXPECT_EQ(Grid->GetFirstSelectedIndex(), 0);
    Grid->SetRowSelected(0, false);
    EXPECT_EQ(Grid->GetFirstSelectedIndex(), 1);

    Grid->SetSelectionType(stRectangle);
    // The rectangle reads left, top, right, bottom with both ends included: columns 0 to 1 and
    // rows 2 to 4, hence 2 * 3 = 6 cells in the count.
    Grid->SetDataSelection({0, 2, 1, 4});
    EXPECT_EQ(Grid->GetSelectionDataRect(), (TGridRect{0, 2, 1, 4}));
    EXPECT_EQ(Grid->GetSelectedCount(), 6);
    EXPECT_TRUE(Grid->IsCellSelected(1, 3));
    EXPECT_FALSE(Grid->IsCellSelected(2, 3));
    // These calls work on a list of row or column indexes, which a rectangle does not offer, so
    // they must raise. The null arguments require the type check to come before the pointer is
    // used.
    for (const auto& call :
         std::vector<std::function<void()>>{[&] { Grid->GetFirstSelectedIndex(); },
                                            [&] { Grid->SetRowSelected(1, true); },
                                            [&] { Grid->GetSelectedRowObjects(nullptr); },
                                            [&] { Grid->SetSelectedRowObjects(nullptr); }})
    {
        try
        {
            call();
            // Reached only when the call returned normally. An exception of another type passes
            // the handler below and fails the test.
            ADD_FAILURE() << "no exception";
        }
        catch (const EKovrinGrid& e)
        {
            EXPECT_STREQ(e.what(), "Invalid Selection Type");
        }
    }
    // With nothing selected the first index is the list's index error.
    Grid->SetSelectionType(stMultCols);
    // The switch back to columns selects the current one, so taking it out leaves the list empty.
    Grid->SetSelected(Grid->Col(), false);
    EXPECT_THROW(Grid->GetFirstSelectedIndex(), std::out_of_range);
}

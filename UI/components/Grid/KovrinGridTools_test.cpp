/*
 * Checks the column settings and the drag scrolling against a real grid of four tagged columns.
 * The layout tests change columns directly, save or restore the four texts, and compare tags,
 * widths, visibility and sort keys; Restore passes its texts in the order sort, order, widths,
 * hidden. The drag test sizes a shown grid until a wanted number of rows is visible and then
 * probes points inside chosen rows. A last test, outside the fixture, measures a plain table
 * widget.
 */
#include "KovrinGridTools.h"

#include "KovrinGrid.h"
#include "QtTestApplication.h"

#include <QTableWidget>
#include <QVariant>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
struct GridToolsRow
{
    QString Name;
    QString Date;
};

class GridToolsTable final : public TKovrinGridMediator
{
public:
    int GetRowCount(TKovrinGrid*) override { return static_cast<int>(Rows.size()); }
    void* GetRow(TKovrinGrid*, int index) override
    {
        return Rows.at(static_cast<size_t>(index)).get();
    }
    void GetCellValue(TKovrinGrid*, int tag, void* row, TKovrinGridValuePurpose,
                      QVariant& value) override
    {
        const auto* r = static_cast<const GridToolsRow*>(row);
        // Grid tag 1 is the date; Size and Kind have no data of their own and show the name.
        value = tag == 1 ? r->Date : r->Name;
    }
    std::vector<std::unique_ptr<GridToolsRow>> Rows;
};

// A grid of four columns tagged "Name", "Date", "Size" and "Kind" (grid
// tags 0 to 3 by position).
class GridToolsFixture : public ::testing::Test
{
protected:
    // Some tests call this again in mid-test for a fresh grid. The new form replaces and destroys
    // the old one, so column pointers taken earlier are no longer valid; rows already in Table
    // stay.
    void SetUp() override
    {
        EnsureTestApplication();
        Form = std::make_unique<QWidget>();
        Grid = TCustomGrid_ModifiedByKovrin::Create<TKovrinGrid>(Form.get());
        for (const char* tag : {"Name", "Date", "Size", "Kind"})
        {
            auto* column = new TKovrinGridColumn(Form.get());
            column->SetGrid(Grid);
            column->SetPersistentTag(QString::fromLatin1(tag));
            column->SetSortable(true);
        }
    }

    TKovrinGridColumn* Column(const char* tag) const
    {
        // Goes by the tag a column has now: once a test changes a tag, only the new text finds the
        // column. Callers use the result unchecked, so the tag has to exist.
        return Grid->Columns().FindByPersistentTag(QString::fromLatin1(tag));
    }

    // Reads the whole column list, hidden columns included, so it shows the order whatever the
    // visibility.
    std::vector<std::string> Order() const
    {
        std::vector<std::string> tags;
        for (int i = 0; i < Grid->Columns().GetCount(); ++i)
            tags.push_back(Grid->Columns().GetItem(i)->PersistentTag().toStdString());
        return tags;
    }

    void Restore(const char* sort, const char* order, const char* widths, const char* invisible)
    {
        RestoreGridColumnsSettings(*Grid, QString::fromUtf8(sort), QString::fromUtf8(order),
                                   QString::fromUtf8(widths), QString::fromUtf8(invisible));
    }

    void FillRows(int count)
    {
        // Rows are added to those already there, and the mediator is set last so that the grid
        // meets the complete table. Row 4, for example, has name "4" and date "1".
        for (int i = 0; i < count; ++i)
            Table.Rows.push_back(std::make_unique<GridToolsRow>(
                GridToolsRow{QString::number(i), QString::number(i % 3)}));
        Grid->SetMediator(&Table);
    }

    std::unique_ptr<QWidget> Form;
    TKovrinGrid* Grid = nullptr;
    GridToolsTable Table; // outlives the grid
};
} // namespace

TEST_F(GridToolsFixture, SavesSortOrderWidthsAndHiddenColumns)
{
    Column("Date")->SetSortOrder(0);
    Column("Date")->SetSortDescending(true);
    Column("Name")->SetSortOrder(1);
    Column("Name")->SetWidth(120);
    Column("Date")->SetWidth(80);
    Column("Kind")->SetVisible(false);
    // Comes last because the column cannot be looked up as "Size" any more. Without a tag it keeps
    // its place in the order text as an empty quoted item, "%%", but has no item among the widths.
    Column("Size")->SetPersistentTag(QString());
    const TGridColumnsSettings settings = SaveGridColumnsSettings(*Grid);
    EXPECT_EQ(settings.SortColumns, QStringLiteral("Date=0,Name=1"));
    EXPECT_EQ(settings.ColumnsOrder, QStringLiteral("Name,Date,%%,Kind"));
    EXPECT_EQ(settings.ColumnWidths,
              QStringLiteral("Name=120,Date=80,Kind=%1").arg(Column("Kind")->GetWidth()));
    EXPECT_EQ(settings.InvisibleColumns, QStringLiteral("Kind"));
}

TEST_F(GridToolsFixture, RestoresTheOrderOfKnownTagsAfterTheFixedColumns)
{
    const struct
    {
        const char* Name;
        const char* OrderText;
        std::vector<std::string> Expected;
    } cases[] = {
        {"named first, the rest behind", "Size,Name", {"Size", "Name", "Date", "Kind"}},
        {"unknown tags keep the columns", "Nope,Other", {"Name", "Date", "Size", "Kind"}},
        {"all, reversed", "Kind,Size,Date,Name", {"Kind", "Size", "Date", "Name"}},
        {"empty", "", {"Name", "Date", "Size", "Kind"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Name);
        // Each case needs the starting order again, since the restore before it moved the columns.
        SetUp();
        Restore("", c.OrderText, "", "");
        EXPECT_EQ(Order(), c.Expected);
        EXPECT_EQ(Grid->Columns().GetVisibleCount(), 4);
        // Reordering detaches and re-attaches columns, so the count shows that none was lost on
        // the way.
        EXPECT_EQ(Grid->ColCount(), 4);
    }
    // With a fixed column, the fixed one stays first.
    SetUp();
    Grid->SetFixedCols(1);
    // Name is fixed, so its item is passed over and only Kind moves, to the first place after it.
    Restore("", "Kind,Name", "", "");
    EXPECT_EQ(Order(), (std::vector<std::string>{"Name", "Kind", "Date", "Size"}));
}

TEST_F(GridToolsFixture, HidingEveryColumnLeavesTheFixedOnesAndOneMore)
{
    // Hiding follows the order of the text: the first three go, and Kind, named last, is the one
    // that has to stay.
    Restore("", "", "", "Name,Date,Size,Kind");
    EXPECT_EQ(Grid->Columns().GetVisibleCount(), 1);
    EXPECT_TRUE(Column("Kind")->Visible());
    SetUp();
    Grid->SetFixedCols(1);
    Restore("", "", "", "Name,Date,Size,Kind");
    EXPECT_EQ(Grid->Columns().GetVisibleCount(), 2); // the fixed Name and one more
    EXPECT_TRUE(Column("Name")->Visible());
    // A restore shows every column first.
    Restore("", "", "", "");
    EXPECT_EQ(Grid->Columns().GetVisibleCount(), 4);
}

TEST_F(GridToolsFixture, RestoresWidthsByTagOrByPosition)
{
    Column("Size")->SetWidth(70);
    Column("Kind")->SetResizeable(false);
    // SetWidth itself works on a column that is not resizeable; it is the restore that leaves such
    // a column alone, so 33 must survive the 99 in the text.
    Column("Kind")->SetWidth(33);
    Restore("", "", "Name=120,Date=abc,Nope=5,Kind=99", "");
    EXPECT_EQ(Column("Name")->GetWidth(), 120);
    EXPECT_EQ(Column("Date")->GetWidth(), Grid->DefaultColWidth()); // not a number: kept
    EXPECT_EQ(Column("Kind")->GetWidth(), 33);                      // not resizeable
    // Bare widths address the visible columns after the fixed ones.
    Restore("", "", "11,12,13", "");
    EXPECT_EQ(Column("Name")->GetWidth(), 11);
    EXPECT_EQ(Column("Date")->GetWidth(), 12);
    EXPECT_EQ(Column("Size")->GetWidth(), 13);
}

TEST_F(GridToolsFixture, RestoresSortKeysByItemPositionAndSorts)
{
    for (const auto& [name, date] : std::vector<std::pair<const char*, const char*>>{
             {"b", "1"}, {"a", "2"}, {"c", "1"}, {"a", "1"}})
        Table.Rows.push_back(std::make_unique<GridToolsRow>(
            GridToolsRow{QString::fromLatin1(name), QString::fromLatin1(date)}));
    Grid->SetMediator(&Table);
    // Date descending comes first, so the one row with "2" leads; the three with "1" follow by
    // name: a, b, c.
    Restore("Date=0,Name=1", "", "", "");
    EXPECT_EQ(Column("Date")->SortOrder(), 0);
    EXPECT_TRUE(Column("Date")->SortDescending());
    EXPECT_EQ(Column("Name")->SortOrder(), 1);
    EXPECT_FALSE(Column("Name")->SortDescending());
    EXPECT_EQ(Column("Size")->SortOrder(), -1);
    std::vector<std::string> rows;
    for (int i = 0; i < Grid->GetDataRowCount(); ++i)
    {
        const auto* row = static_cast<const GridToolsRow*>(Grid->GetRowObject(i));
        rows.push_back((row->Name + row->Date).toStdString());
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"a2", "a1", "b1", "c1"}));
    EXPECT_TRUE(Grid->Sorted());

    // Nope is unknown but still uses up position 0, so Name gets order 1 and Date 2, and no column
    // holds order 0.
    Restore("Nope=1,Name=1,Date=x", "", "", "");
    EXPECT_EQ(Column("Name")->SortOrder(), 1);
    EXPECT_EQ(Column("Date")->SortOrder(), 2);
    EXPECT_TRUE(Column("Date")->SortDescending()); // not a number reads as 0
}

TEST_F(GridToolsFixture, TagsWithBlanksOrCommasAreQuotedAndASaveRestoresToItself)
{
    Column("Name")->SetPersistentTag(QStringLiteral("Full name"));
    Column("Date")->SetPersistentTag(QStringLiteral("a,b"));
    Column("Size")->SetPersistentTag(QStringLiteral("50%"));
    Column("Full name")->SetWidth(150);
    Column("a,b")->SetSortOrder(0);
    Column("50%")->SetVisible(false);
    const TGridColumnsSettings saved = SaveGridColumnsSettings(*Grid);
    // Tags with a blank or a comma are put in quotes, and a "%" inside quotes is doubled: "50%"
    // becomes an opening quote, 50, two signs and a closing quote.
    EXPECT_EQ(saved.ColumnsOrder, QStringLiteral("%Full name%,%a,b%,%50%%%,Kind"));
    EXPECT_EQ(saved.InvisibleColumns, QStringLiteral("%50%%%"));

    // Restored into a grid laid out otherwise, then saved again: the same.
    Column("Kind")->SetWidth(10);
    Column("Full name")->SetWidth(20);
    Column("50%")->SetVisible(true);
    Grid->Columns().ClearSorting();
    RestoreGridColumnsSettings(*Grid, saved.SortColumns, QStringLiteral("Kind,%a,b%"),
                               saved.ColumnWidths, saved.InvisibleColumns);
    RestoreGridColumnsSettings(*Grid, saved.SortColumns, saved.ColumnsOrder, saved.ColumnWidths,
                               saved.InvisibleColumns);
    const TGridColumnsSettings again = SaveGridColumnsSettings(*Grid);
    EXPECT_EQ(again.SortColumns, saved.SortColumns);
    EXPECT_EQ(again.ColumnsOrder, saved.ColumnsOrder);
    EXPECT_EQ(again.ColumnWidths, saved.ColumnWidths);
    EXPECT_EQ(again.InvisibleColumns, saved.InvisibleColumns);
}

TEST_F(GridToolsFixture, TheCurrentColumnStaysCurrentByTag)
{
    FillRows(3);
    Grid->SetCol(2); // Size
    ASSERT_EQ(Grid->Col(), 2);
    // Size moves from position 2 to 0, and the current index has to follow it there.
    Restore("", "Size,Name", "", "");
    EXPECT_EQ(Grid->Col(), 0);
    // Size is current at position 0 when it is hidden. The index stays 0 but now means Name, the
    // first column still visible.
    Restore("", "", "", "Size");
    EXPECT_EQ(Grid->Col(), 0); // hidden: the first after the fixed ones
}

// Over a grid of four visible data rows only the header row scrolls
// vertically; over a long grid the top data row scrolls up every quarter
// of the hover time and the header row every eighth.
TEST_F(GridToolsFixture, DragsScrollByTheRowUnderThePoint)
{
    FillRows(40);
    Form->resize(400, 1000);
    Form->show();
    Grid->resize(300, 60);
    // The height is found by growing the grid a pixel at a time, so the test does not depend on
    // the row height or the frame. If the wanted count is not reached, the assertion after the
    // loop stops the test.
    for (int h = 60; h < 400 && Grid->VisibleRowCount() < 4; ++h)
        Grid->resize(300, h);
    ASSERT_EQ(Grid->VisibleRowCount(), 4);
    // A row's pitch is its height plus the grid line; three pixels more put a point inside the row
    // and off the line.
    const int rowHeight = Grid->DefaultRowHeight() + Grid->GridLineWidth();
    for (int row = 0; row <= 4; ++row)
    {
        // Row 0 is the header, with 400 / 8 = 50; rows 1 to 4 are the only data rows, too few for
        // scroll zones, so they give 0.
        const TGridDragScroll scroll =
            GetGridDragScroll(*Grid, QPoint(10, row * rowHeight + 3), 400);
        ASSERT_TRUE(scroll.OverCell) << row;
        EXPECT_EQ(scroll.RowStep, row == 0 ? -1 : 0) << row;
        EXPECT_EQ(scroll.Interval, row == 0 ? 50 : 0) << row;
    }

    for (int h = Grid->height(); h < 1000 && Grid->VisibleRowCount() < 10; ++h)
        Grid->resize(300, h);
    ASSERT_EQ(Grid->VisibleRowCount(), 10);
    Grid->SetTopDataRow(5);
    const struct
    {
        int ShownRow; // 1 is the top data row
        int RowStep;
        int Interval;
    } rows[] = {{1, -1, 100}, {2, -1, 200}, {5, 0, 0}, {9, 1, 200}, {10, 1, 100}};
    for (const auto& r : rows)
    {
        const TGridDragScroll scroll =
            GetGridDragScroll(*Grid, QPoint(100, r.ShownRow * rowHeight + 3), 400);
        EXPECT_EQ(scroll.RowStep, r.RowStep) << r.ShownRow;
        EXPECT_EQ(scroll.Interval, r.Interval) << r.ShownRow;
    }
    EXPECT_FALSE(GetGridDragScroll(*Grid, QPoint(-5, -5), 400).OverCell);

    // The odd starting value tells an interval that was written from one left alone.
    int interval = 7;
    GridDragAutoScroll(*Grid, Grid->viewport()->mapToGlobal(QPoint(100, rowHeight + 3)), interval);
    // A quarter of the hover time, so the expected value rests on SystemMouseHoverTime being 400.
    EXPECT_EQ(interval, 100);
    EXPECT_EQ(Grid->GetTopDataRow(), 4);
    interval = 7;
    GridDragAutoScroll(*Grid, Grid->viewport()->mapToGlobal(QPoint(-50, -50)), interval);
    EXPECT_EQ(interval, 7); // over no cell: left as it was
    Grid->SetTopDataRow(0);
    // The point asks for a step up, but top row -1 is refused and the grid stays where it is.
    GridDragAutoScroll(*Grid, Grid->viewport()->mapToGlobal(QPoint(100, rowHeight + 3)), interval);
    EXPECT_EQ(Grid->GetTopDataRow(), 0); // nothing above the first row
}

TEST(GridTools, AStringGridLeavesItsWidthLessTheGridLines)
{
    // There is no fixture here to create the application object, which the table widget needs.
    EnsureTestApplication();
    QTableWidget grid(3, 4);
    grid.resize(300, 200);
    grid.show();
    const int viewport = grid.viewport()->width();
    // Four columns at two line widths each take off 8, and one is added. Hiding the grid lines
    // leaves the viewport as wide as it was, so the width measured once serves both checks.
    EXPECT_EQ(GetStringGridDataWidth(grid), viewport - 2 * 4 + 1);
    grid.setShowGrid(false);
    EXPECT_EQ(GetStringGridDataWidth(grid), viewport + 1);
}

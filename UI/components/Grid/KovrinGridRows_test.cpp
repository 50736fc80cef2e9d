/*
 * Drives a real TKovrinGrid on a plain QWidget and checks how it fills its rows from a mediator,
 * sorts them, keeps the current row, and classifies and sizes cells. The fixture builds one
 * sortable column and a table of five names but does not connect them; a test calls SetMediator
 * itself, so it can change the table or install the OnGetRow hook beforehand. The grid is given
 * raw pointers to the table's rows, so a row can be recognised by its address after sorting or
 * refreshing. Changes to the table reach the grid only through SetMediator or RefreshData.
 */
#include "KovrinGrid.h"

#include "QtTestApplication.h"

#include <QCollator>
#include <QCoreApplication>
#include <QVariant>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
struct RowsTestRow
{
    QString Name;
};

// Each row lives in its own heap object, so growing the vector may move the unique_ptrs but not
// the rows whose addresses the grid was given.
class RowsTestTable final : public TKovrinGridMediator
{
public:
    int GetRowCount(TKovrinGrid*) override { return static_cast<int>(Rows.size()); }
    void* GetRow(TKovrinGrid* grid, int index) override
    {
        // Runs before the row is handed over, that is, in the middle of the grid's fill. This lets
        // a test call back into the grid at that moment.
        if (OnGetRow)
            OnGetRow(grid);
        // at() throws on an index outside the table, so a wrong index from the grid fails the test
        // instead of reading past the end.
        return Rows.at(static_cast<size_t>(index)).get();
    }
    void GetCellValue(TKovrinGrid*, int, void* row, TKovrinGridValuePurpose, QVariant& value) override
    {
        value = static_cast<const RowsTestRow*>(row)->Name;
    }

    std::vector<std::unique_ptr<RowsTestRow>> Rows;
    std::function<void(TKovrinGrid*)> OnGetRow;
};

class GridRowsFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Qt needs an application object before the first QWidget is constructed, so this has to
        // come first.
        EnsureTestApplication();
        Form = std::make_unique<QWidget>();
        Grid = TCustomGrid_ModifiedByKovrin::Create<TKovrinGrid>(Form.get());
        Name = new TKovrinGridColumn(Form.get());
        Name->SetGrid(Grid);
        Name->SetSortable(true);
        // The names are in neither ascending nor descending order, so a sort in either direction
        // visibly changes them.
        for (const char* name : {"delta", "Alpha", "charlie", "bravo", "echo"})
            Table.Rows.push_back(std::make_unique<RowsTestRow>(RowsTestRow{name}));
    }

    // Reads the rows through the grid's data row index, so the result is the grid's display order
    // and not the order in Table.Rows.
    std::vector<std::string> Shown() const
    {
        std::vector<std::string> names;
        for (int i = 0; i < Grid->GetDataRowCount(); ++i)
            names.push_back(static_cast<RowsTestRow*>(Grid->GetRowObject(i))->Name.toStdString());
        return names;
    }

    std::unique_ptr<QWidget> Form;
    TKovrinGrid* Grid = nullptr;
    TKovrinGridColumn* Name = nullptr;
    RowsTestTable Table; // outlives the grid: the grid does not own it
};
} // namespace

TEST_F(GridRowsFixture, WithoutAMediatorTheHeaderAndOneEmptyRowAndNoCurrentDataRow)
{
    // With no data the grid still has two rows, the header and one empty row, while the data row
    // count is 0 and row indexes read -1.
    EXPECT_EQ(Grid->RowCount(), 2);
    EXPECT_EQ(Grid->HeaderRowCount(), 1);
    EXPECT_EQ(Grid->GetDataRowCount(), 0);
    EXPECT_EQ(Grid->GetCurrentDataRow(), -1);
    EXPECT_EQ(Grid->GetTopDataRow(), -1);
    EXPECT_EQ(Grid->GetRowObject(0), nullptr);
    Grid->SetCurrentDataRow(0);
    EXPECT_EQ(Grid->GetCurrentDataRow(), -1);
    // Sorting an empty list is not an error and still marks the grid as sorted.
    Grid->Sort();
    EXPECT_TRUE(Grid->Sorted());
}

TEST_F(GridRowsFixture, RefreshAndSortKeepTheCurrentRowObject)
{
    Grid->SetMediator(&Table);
    EXPECT_EQ(Grid->RowCount(), 6);
    EXPECT_EQ(Shown(), (std::vector<std::string>{"delta", "Alpha", "charlie", "bravo", "echo"}));
    EXPECT_EQ(Grid->GetCurrentDataRow(), 0);
    Grid->SetCurrentDataRow(2); // charlie
    // The address identifies the row while its index changes: charlie is at 2 after both sorts, at
    // 3 once foxtrot sorts in ahead of it, and at 2 again when unsorted.
    void* charlie = Grid->GetRowObject(2);

    // The steps run in order on the same grid and each starts from the state the last one left.
    // The added row lands first only because the step before it switched to descending, so they
    // can't be reordered freely.
    const struct
    {
        const char* Name;
        std::function<void()> Step;
        std::vector<std::string> Expected;
        bool Sorted;
    } steps[] = {
        {"ascending, case ignored",
         [&]
         {
             Name->SetSortOrder(0);
             Grid->Sort();
         },
         {"Alpha", "bravo", "charlie", "delta", "echo"},
         true},
        {"descending",
         [&]
         {
             Name->SetSortDescending(true);
             Grid->Sort();
         },
         {"echo", "delta", "charlie", "bravo", "Alpha"},
         true},
        {"a row added: the refresh sorts again",
         [&]
         {
             Table.Rows.push_back(std::make_unique<RowsTestRow>(RowsTestRow{"foxtrot"}));
             Grid->RefreshData();
         },
         {"foxtrot", "echo", "delta", "charlie", "bravo", "Alpha"},
         true},
        {"unsorted: the refresh keeps the mediator's order",
         [&]
         {
             Grid->Columns().ClearSorting();
             Grid->RefreshData();
         },
         {"delta", "Alpha", "charlie", "bravo", "echo", "foxtrot"},
         false},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.Name);
        step.Step();
        EXPECT_EQ(Shown(), step.Expected);
        EXPECT_EQ(Grid->Sorted(), step.Sorted);
        EXPECT_EQ(Grid->GetRowObject(Grid->GetCurrentDataRow()), charlie);
        // The extra row is the header.
        EXPECT_EQ(Grid->RowCount(), Grid->GetDataRowCount() + 1);
    }

    // The current row gone: the current cell stays where it was.
    const int before = Grid->Row();
    // Sorting never reordered the table itself, so charlie is still its third entry. Grid row 3
    // exists afterwards too, as five data rows remain.
    Table.Rows.erase(Table.Rows.begin() + 2);
    Grid->RefreshData();
    EXPECT_EQ(Grid->IndexOfRowObject(charlie), -1);
    EXPECT_EQ(Grid->Row(), before);

    Grid->SetMediator(nullptr);
    EXPECT_EQ(Grid->GetDataRowCount(), 0);
    EXPECT_EQ(Grid->RowCount(), 2);
}

TEST_F(GridRowsFixture, SortingWhileTheRowsAreFilledIsRefused)
{
    // Doubles as a guard: once a message is stored, later GetRow calls return early. The exception
    // is caught inside the hook, so the fill goes on and all five rows arrive.
    std::string refused;
    Table.OnGetRow = [&refused](TKovrinGrid* grid)
    {
        if (!refused.empty())
            return;
        try
        {
            grid->Sort();
        }
        catch (const EKovrinGrid& e)
        {
            refused = e.what();
        }
    };
    Grid->SetMediator(&Table);
    EXPECT_EQ(refused, "Can't sort rows when rows list is being updating.");
    EXPECT_FALSE(Grid->Sorted());
    EXPECT_EQ(Grid->GetDataRowCount(), 5);
    // Once filled, sorting works again.
    Table.OnGetRow = nullptr;
    Name->SetSortOrder(0);
    Grid->Sort();
    EXPECT_EQ(Shown(), (std::vector<std::string>{"Alpha", "bravo", "charlie", "delta", "echo"}));
}

TEST_F(GridRowsFixture, QuicksortOrdersManyRowsWithEqualKeys)
{
    Table.Rows.clear();
    // 7919 leaves 1 when divided by 37, so the names run from "0" to "36" and start over. Over 500
    // rows each name occurs 13 or 14 times, which gives the sort many ties.
    for (int i = 0; i < 500; ++i)
        Table.Rows.push_back(std::make_unique<RowsTestRow>(RowsTestRow{QString::number((i * 7919) % 37)}));
    Grid->SetMediator(&Table);
    Name->SetSortOrder(0);
    Grid->Sort();
    ASSERT_EQ(Grid->GetDataRowCount(), 500);
    // Neighbours are compared as case-insensitive text, not as numbers, so "10" belongs before
    // "2". Ties pass, and the order among equal names is left open.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    for (int i = 1; i < 500; ++i)
        ASSERT_LE(collator.compare(static_cast<RowsTestRow*>(Grid->GetRowObject(i - 1))->Name,
                                   static_cast<RowsTestRow*>(Grid->GetRowObject(i))->Name),
                  0)
            << i;
}

TEST_F(GridRowsFixture, CellsHeightsAndSizingByColumn)
{
    auto* number = new TKovrinGridColumn(Form.get());
    number->SetGrid(Grid);
    Name->SetWidth(100);
    number->SetWidth(80);
    Grid->SetMediator(&Table);
    Form->resize(500, 400);
    Grid->resize(400, 300);
    Form->show(); // the viewport takes its size when shown
    QCoreApplication::processEvents();
    ASSERT_GT(Grid->ClientWidth(), 200);
    EXPECT_EQ(Grid->ColumnsCount(), 2);

    // Grid row 0 is the header and rows 1 to 5 are data. Column 2, row 6 and negative indexes lie
    // outside, where both checks must be false.
    const struct
    {
        int Col;
        int GridRow;
        bool Header;
        bool Data;
    } cells[] = {
        {0, 0, true, false}, {1, 0, true, false}, {2, 0, false, false}, {-1, 0, false, false},
        {0, 1, false, true}, {1, 5, false, true}, {1, 6, false, false}, {0, -1, false, false},
    };
    for (const auto& c : cells)
    {
        SCOPED_TRACE(testing::Message() << c.Col << "," << c.GridRow);
        EXPECT_EQ(Grid->IsHeaderCell(c.Col, c.GridRow), c.Header);
        EXPECT_EQ(Grid->IsDataCell(c.Col, c.GridRow), c.Data);
    }

    // GetCellAt takes a data row, not a grid row. Column -1 with a valid row succeeds with a null
    // column, while a column or row past the end fails.
    void* row = nullptr;
    TKovrinGridColumn* column = nullptr;
    EXPECT_TRUE(Grid->GetCellAt(1, 2, row, column));
    EXPECT_EQ(row, Grid->GetRowObject(2));
    EXPECT_EQ(column, number);
    EXPECT_TRUE(Grid->GetCellAt(-1, 0, row, column));
    EXPECT_EQ(column, nullptr);
    EXPECT_FALSE(Grid->GetCellAt(2, 0, row, column));
    EXPECT_FALSE(Grid->GetCellAt(0, 5, row, column));
    EXPECT_EQ(row, nullptr);

    // The header follows the data rows' height until it has its own.
    Grid->SetDefaultRowHeight(20);
    EXPECT_EQ(Grid->GetRowHeights(0), 20);
    Grid->SetRowHeights(0, 30);
    EXPECT_EQ(Grid->HeaderRowHeight(), 30);
    // Setting the height of one data row changes it for all of them, so rows 1 and 5 also become
    // 18. The header keeps its own 30.
    Grid->SetRowHeights(3, 18);
    EXPECT_EQ(Grid->DefaultRowHeight(), 18);
    EXPECT_EQ((std::vector<int>{Grid->GetRowHeights(0), Grid->GetRowHeights(1), Grid->GetRowHeights(5)}),
              (std::vector<int>{30, 18, 18}));

    // The border after the first column is caught for sizing only while
    // that column is Resizeable.
    Grid->SetOptions(Grid->Options() | kgColSizing);
    const QRect header = Grid->CellRect(0, 0);
    ASSERT_FALSE(header.isEmpty());
    for (bool resizeable : {true, false})
    {
        SCOPED_TRACE(resizeable);
        Name->SetResizeable(resizeable);
        // These start values match the result expected when no border is caught.
        TGridState state = gsNormal;
        int index = -1;
        int sizingPos = 0;
        int sizingOfs = 0;
        TGridDrawInfo info;
        Grid->CalcDrawInfo(info);
        // The first column is 100 wide, so x = 100 falls on its right border.
        Grid->CalcSizingState(100, header.center().y(), state, index, sizingPos, sizingOfs, info);
        EXPECT_EQ(state, resizeable ? gsColSizing : gsNormal);
        EXPECT_EQ(index, resizeable ? 0 : -1);
    }
}

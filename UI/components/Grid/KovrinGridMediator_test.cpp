/*
 * Tests what a mediator does when it overrides only some of its hooks: comparing rows by their
 * sort keys, and the untouched defaults. One test sorts row pointers with std::sort through
 * CompareRows, the next lets the grid sort and checks its order against the same CompareRows, and
 * the last calls the defaults directly without a grid. The table logs the purpose of each value
 * request, which lets the tests count requests and see that sorting asks for sort text.
 */
#include "KovrinGrid.h"

#include "QtTestApplication.h"

#include <QBrush>
#include <QLocale>
#include <QVariant>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace
{
struct MediatorTestRow
{
    QString Name;
    // Kept as text with the year first and fixed widths, so the order of the texts is the order of
    // the dates.
    QString Date;
};

// A window's data side at its smallest: rows and their values, nothing else.
class MediatorTestTable final : public TKovrinGridMediator
{
public:
    int GetRowCount(TKovrinGrid*) override { return static_cast<int>(Rows.size()); }
    // Points into the vector, so Rows must be filled before rows are handed out and not resized
    // afterwards.
    void* GetRow(TKovrinGrid*, int index) override { return &Rows.at(static_cast<size_t>(index)); }
    void GetCellValue(TKovrinGrid*, int tag, void* row, TKovrinGridValuePurpose purpose, QVariant& value) override
    {
        Purposes.push_back(purpose);
        const auto* r = static_cast<const MediatorTestRow*>(row);
        value = tag == 0 ? r->Name : r->Date;
    }

    std::vector<MediatorTestRow> Rows;
    std::vector<TKovrinGridValuePurpose> Purposes;
};

// The user's locale for one test, given back afterwards.
struct MediatorTestLocale
{
    explicit MediatorTestLocale(const QLocale& locale) { QLocale::setDefault(locale); }
    ~MediatorTestLocale() { QLocale::setDefault(Saved); }
    // Initialised before the constructor's body runs, so it takes the default locale as it was
    // before the change.
    QLocale Saved;
};

// A grid with a sortable name column (tag 0) and date column (tag 1).
struct MediatorTestGrid
{
    MediatorTestGrid()
        : Grid(TCustomGrid_ModifiedByKovrin::Create<TKovrinGrid>(&Form)), Name(new TKovrinGridColumn(&Form)),
          Date(new TKovrinGridColumn(&Form))
    {
        Name->SetGrid(Grid);
        Date->SetGrid(Grid);
        Name->SetSortable(true);
        Date->SetSortable(true);
    }
    // Must stay ahead of the other members, which are made with its address as parent.
    QWidget Form;
    TKovrinGrid* Grid;
    TKovrinGridColumn* Name;
    TKovrinGridColumn* Date;
};

class NothingButRows final : public TKovrinGridMediator
{
public:
    int GetRowCount(TKovrinGrid*) override { return 0; }
    void* GetRow(TKovrinGrid*, int) override { return nullptr; }
};
} // namespace

TEST(KovrinGridMediator, DefaultCompareRowsSortsByTheKeysInOrderEachDescendingOnItsOwn)
{
    EnsureTestApplication();
    const MediatorTestLocale english(QLocale(QLocale::English, QLocale::UnitedStates));
    MediatorTestGrid form;
    TKovrinGrid* grid = form.Grid;
    TKovrinGridColumn* name = form.Name;
    TKovrinGridColumn* date = form.Date;
    ASSERT_EQ(name->Tag(), 0);
    ASSERT_EQ(date->Tag(), 1);

    MediatorTestTable table;
    table.Rows = {{"bob", "2024-03-01"},
                  {"Anna", "2024-01-05"},
                  {"anna", "2024-02-10"},
                  {"Bob", "2023-12-31"},
                  {"Ä", "2022-01-01"},
                  {"carl", "2024-01-01"}};

    // Order -1 leaves a column out of the sort. In the first case Anna and anna tie, and the later
    // date 2024-02-10 goes before 2024-01-05. In the last case they no longer tie, so anna with
    // 2024-02-10 stays ahead of Anna although the date now ascends. Ä comes before Anna because
    // the locale files it under A; plain code point order would put it after carl.
    const struct
    {
        const char* Name;
        int NameOrder;
        bool NameDescending;
        bool NameCaseSensitive;
        int DateOrder;
        bool DateDescending;
        std::vector<std::string> Expected; // by date, each unique
    } cases[] = {
        {"name ascending, then date descending: later date first among equal names", 0, false, false, 1, true,
         {"2022-01-01", "2024-02-10", "2024-01-05", "2024-03-01", "2023-12-31", "2024-01-01"}},
        {"name descending, then date ascending", 0, true, false, 1, false,
         {"2024-01-01", "2023-12-31", "2024-03-01", "2024-01-05", "2024-02-10", "2022-01-01"}},
        {"date alone descending", -1, false, false, 0, true,
         {"2024-03-01", "2024-02-10", "2024-01-05", "2024-01-01", "2023-12-31", "2022-01-01"}},
        {"case-sensitive names: lower case first for English, then date", 0, false, true, 1, false,
         {"2022-01-01", "2024-02-10", "2024-01-05", "2024-03-01", "2023-12-31", "2024-01-01"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Name);
        grid->Columns().ClearSorting();
        name->SetSortOrder(c.NameOrder);
        name->SetSortDescending(c.NameDescending);
        name->SetSortCaseSensitive(c.NameCaseSensitive);
        date->SetSortOrder(c.DateOrder);
        date->SetSortDescending(c.DateDescending);
        TSortingColumnsList keys;
        keys.SetCount(2);
        keys.Put(*name);
        keys.Put(*date);

        std::vector<void*> rows;
        for (int i = 0; i < table.GetRowCount(grid); ++i)
            rows.push_back(table.GetRow(grid, i));
        table.Purposes.clear();
        // std::sort is not stable; the unique dates, a key in each case, leave no two rows equal,
        // so only one order is right.
        std::sort(rows.begin(), rows.end(),
                  [&](void* a, void* b) { return table.CompareRows(grid, keys, a, b) < 0; });
        std::vector<std::string> order;
        for (void* row : rows)
            order.push_back(static_cast<MediatorTestRow*>(row)->Date.toStdString());
        EXPECT_EQ(order, c.Expected);
        EXPECT_TRUE(std::all_of(table.Purposes.begin(), table.Purposes.end(),
                                [](TKovrinGridValuePurpose p) { return p == vpSort; }));
    }

    // Case only: equal unless the column asks for case.
    void* anna = &table.Rows[1];
    void* annaLower = &table.Rows[2];
    EXPECT_EQ(table.CompareCells(grid, 0, false, anna, annaLower), 0);
    EXPECT_NE(table.CompareCells(grid, 0, true, anna, annaLower), 0);

    // No keys: every pair is equal.
    EXPECT_EQ(table.CompareRows(grid, TSortingColumnsList(), anna, &table.Rows[0]), 0);
}

TEST(KovrinGridMediator, AGridSortAsksForEachRowsSortTextOncePerKeyAndOrdersAsTheComparisons)
{
    EnsureTestApplication();
    const MediatorTestLocale english(QLocale(QLocale::English, QLocale::UnitedStates));
    MediatorTestGrid form;
    TKovrinGrid* grid = form.Grid;
    TKovrinGridColumn* name = form.Name;
    TKovrinGridColumn* date = form.Date;
    MediatorTestTable table;
    // Letters repeat every 5 rows and numbers every 7, so names recur after 35: rows 3 and 38 are
    // both Äname 3, and the descending date puts 38 first. The zero padding keeps text order equal
    // to number order.
    for (int i = 0; i < 60; ++i)
        table.Rows.push_back({QStringLiteral("%1name %2").arg(QChar(u"bAaÄc"[i % 5])).arg(i % 7),
                              QStringLiteral("2024-%1").arg(i, 3, 10, QLatin1Char('0'))});
    grid->SetMediator(&table);
    name->SetSortOrder(0);
    date->SetSortOrder(1);
    date->SetSortDescending(true);
    grid->RefreshData();
    // Cleared so that requests made by the refresh are not counted with those of the sort.
    table.Purposes.clear();
    grid->Sort();
    // Two keys: at most one sort text per row and key, however many comparisons.
    EXPECT_LE(table.Purposes.size(), 2 * table.Rows.size());
    EXPECT_TRUE(std::all_of(table.Purposes.begin(), table.Purposes.end(),
                            [](TKovrinGridValuePurpose p) { return p == vpSort; }));
    // The order is the one the comparisons outside a sort give.
    for (int i = 1; i < grid->GetDataRowCount(); ++i)
        EXPECT_LT(table.CompareRows(grid, grid->SortingColumns(), grid->GetRowObject(i - 1), grid->GetRowObject(i)), 0)
            << i;
    // The table is declared after the form and so destroyed first; the grid has to let go of it
    // before that.
    grid->SetMediator(nullptr);
}

TEST(KovrinGridMediator, DefaultsAnswerEmptyTextAndLeaveTheInOutArgumentsAlone)
{
    EnsureTestApplication();
    NothingButRows mediator;
    // Plain ints serve as rows and the grid is null, so the defaults may read neither.
    int rowA = 0;
    int rowB = 0;
    // Starts as a number, to show that the default replaces the value with an empty text rather
    // than leaving it or making it invalid.
    QVariant value(42);
    mediator.GetCellValue(nullptr, 0, &rowA, vpDisplay, value);
    EXPECT_EQ(value.typeId(), QMetaType::QString);
    EXPECT_TRUE(value.toString().isEmpty());
    EXPECT_EQ(mediator.CompareCells(nullptr, 0, true, &rowA, &rowB), 0);

    // From here each argument starts with a recognisable value, and the default hook must hand it
    // back unchanged.
    TEditType editType = etComboBox;
    mediator.GetEditType(nullptr, 0, &rowA, editType);
    EXPECT_EQ(editType, etComboBox);
    QWidget control;
    QWidget* editorControl = &control;
    mediator.PrepareEditor(nullptr, 0, &rowA, etCustom, editorControl);
    EXPECT_EQ(editorControl, &control);
    bool mayShow = true;
    TKovrinGridHintInfo hint;
    hint.HintStr = QStringLiteral("kept");
    mediator.GetCellHint(nullptr, 0, &rowA, mayShow, hint);
    mediator.GetHeaderHint(nullptr, 0, mayShow, hint);
    EXPECT_TRUE(mayShow);
    EXPECT_EQ(hint.HintStr, QStringLiteral("kept"));
    TCellTextLayout layout;
    layout.LeftMargin = 3;
    QFont font;
    QBrush brush(Qt::red);
    mediator.GetCellColors(nullptr, 0, &rowA, csSelected | csCurrentRow, font, brush, layout);
    EXPECT_EQ(layout.LeftMargin, 3);
    EXPECT_EQ(brush.color(), QColor(Qt::red));
}

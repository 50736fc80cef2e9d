/*
 * Checks the life of grid columns: joining a grid, tags and automatic names, hiding and widths,
 * edit types, sort keys, and leaving or dying with the grid. Columns belong to the form and join a
 * grid through SetGrid, which places them in the grid's Columns list and gives them a tag and a
 * name. That list holds hidden columns too, while ColCount and the grid's widths cover only
 * visible ones, so an index in one is not an index in the other. Several tests run a table of
 * steps on the same columns, each step starting from what the previous one left.
 */
#include "KovrinGrid.h"

#include "QtTestApplication.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace
{
// A form owning a grid and columns added in code, as a window does.
class GridColumnsFixture : public ::testing::Test
{
protected:
    // The grid gets its name before any column is added, because automatic column names begin with
    // it.
    void SetUp() override
    {
        EnsureTestApplication();
        Form = std::make_unique<QWidget>();
        Grid = TCustomGrid_ModifiedByKovrin::Create<TKovrinGrid>(Form.get());
        Grid->SetName(QStringLiteral("Grid"));
        Form->resize(400, 200);
        Grid->resize(400, 200);
    }

    // Creates a column the way window code does: owned by the form, then put into the grid by
    // SetGrid. Without a caption SetHeaderCaption is not called at all, so the column keeps its
    // default header. The pointer is not to be deleted by the caller unless the test is about
    // deletion.
    TKovrinGridColumn* Add(const QString& caption = QString())
    {
        auto* column = new TKovrinGridColumn(Form.get());
        column->SetGrid(Grid);
        if (!caption.isEmpty())
            column->SetHeaderCaption(caption);
        return column;
    }

    // Names in the order of the Columns list, hidden columns included.
    std::vector<QString> Names() const
    {
        std::vector<QString> names;
        for (int i = 0; i < Grid->Columns().GetCount(); ++i)
            names.push_back(Grid->Columns().GetItem(i)->objectName());
        return names;
    }

    // Deletes the grid and the remaining columns with it, as their QObject parent.
    std::unique_ptr<QWidget> Form;
    TKovrinGrid* Grid = nullptr; // the form's child
};

// Runs the step and returns the text of an EKovrinGridColumn, or an empty string when nothing was
// thrown, so one comparison covers both outcomes. Other exceptions pass through and fail the test.
std::string KovrinGridColumnsWhat(const std::function<void()>& step)
{
    try
    {
        step();
    }
    catch (const EKovrinGridColumn& e)
    {
        return e.what();
    }
    return {};
}
} // namespace

TEST_F(GridColumnsFixture, NewGridHoldsOneAutomaticColumnThatTheFirstAddedReplaces)
{
    ASSERT_EQ(Grid->Columns().GetCount(), 1);
    EXPECT_EQ(Grid->ColCount(), 1);
    // One fixed header row and one row below it, even without data.
    EXPECT_EQ(Grid->RowCount(), 2);
    EXPECT_EQ(Grid->FixedRows(), 1);
    EXPECT_EQ(Grid->FixedCols(), 0);
    EXPECT_EQ(Grid->Columns().GetItem(0)->objectName(), QStringLiteral("Grid_Column0"));

    TKovrinGridColumn* first = Add();
    // The count stays at 1: the added column takes the place of the automatic one and also its tag
    // 0.
    ASSERT_EQ(Grid->Columns().GetCount(), 1);
    EXPECT_EQ(Grid->Columns().GetItem(0), first);
    EXPECT_EQ(first->Tag(), 0);
    EXPECT_EQ(first->Grid(), Grid);
    EXPECT_EQ(first->HeaderAttributes().Parent(), &Grid->CellsDefaults().Header());
    EXPECT_EQ(first->DataAttributes().Parent(), &Grid->CellsDefaults().Data());
}

TEST_F(GridColumnsFixture, TagsAndAutomaticNames)
{
    TKovrinGridColumn* a = Add();
    TKovrinGridColumn* b = Add();
    TKovrinGridColumn* c = Add();
    EXPECT_EQ(a->Tag(), 0);
    EXPECT_EQ(b->Tag(), 1);
    EXPECT_EQ(c->Tag(), 2);
    EXPECT_EQ(Names(), (std::vector<QString>{"Grid_Column0", "Grid_Column1", "Grid_Column2"}));
    EXPECT_EQ(Grid->ColCount(), 3);

    // A changed tag renames its automatically named column; a column added
    // after it gets no tag and a numbered name.
    b->SetTag(7);
    // Tag 7 no longer matches the column's place in the list, which is 1.
    EXPECT_EQ(b->objectName(), QStringLiteral("Grid_Column7"));
    TKovrinGridColumn* d = Add();
    EXPECT_EQ(d->Tag(), -1);
    // Untagged names have a second underscore and here the place counted from 1: d is the fourth
    // column, so Grid_Column_4. A tagged name uses the tag itself, as in Grid_Column7.
    EXPECT_EQ(d->objectName(), QStringLiteral("Grid_Column_4"));

    // Duplicate tags raise and change nothing; -1 never raises.
    const struct
    {
        const char* Name;
        TKovrinGridColumn* Column;
        int Tag;
        std::string Error;
        int TagAfter;
    } cases[] = {
        {"the first column's tag", c, 0, "Duplicate column tag.", 2},
        {"a changed tag", a, 7, "Duplicate column tag.", 0},
        {"its own tag", c, 2, "", 2},
        {"no tag", c, -1, "", -1},
        {"no tag twice", a, -1, "", -1},
        {"a free tag", d, 9, "", 9},
    };
    // The order of the cases matters. Column b holds 7 and a holds 0 when the duplicates are
    // tried; afterwards a and c have no tag and d has 9.
    for (const auto& step : cases)
    {
        SCOPED_TRACE(step.Name);
        EXPECT_EQ(KovrinGridColumnsWhat([&] { step.Column->SetTag(step.Tag); }), step.Error);
        // After a refused tag the column must still show the one it had before.
        EXPECT_EQ(step.Column->Tag(), step.TagAfter);
    }
    EXPECT_EQ(Grid->Columns().FindByTag(9), d);
    EXPECT_EQ(Grid->Columns().FindByTag(5), nullptr);

    // A column in no grid keeps its tag.
    TKovrinGridColumn loose(Form.get());
    // Uniqueness is a matter of one grid, and a column outside any grid stays at -1 whatever is
    // set.
    EXPECT_EQ(loose.Tag(), -1);
    loose.SetTag(3);
    EXPECT_EQ(loose.Tag(), -1);

    // Renaming the grid renames the automatic names only.
    a->setObjectName(QStringLiteral("NameColumn"));
    // Column a was given a name by hand and keeps it. The others are rebuilt from the new prefix:
    // b by its tag 7, c without a tag by its place 3, d by its tag 9.
    Grid->SetName(QStringLiteral("Calls"));
    EXPECT_EQ(Names(), (std::vector<QString>{"NameColumn", "Calls_Column7", "Calls_Column_3", "Calls_Column9"}));
}

TEST_F(GridColumnsFixture, HidingShowingAndWidths)
{
    TKovrinGridColumn* a = Add(QStringLiteral("Name"));
    TKovrinGridColumn* b = Add(QStringLiteral("Number"));
    TKovrinGridColumn* c = Add(QStringLiteral("Date"));
    a->SetWidth(100);
    b->SetWidth(80);
    c->SetWidth(60);

    // Each step works on the state left by the one before, so steps cannot be moved or removed
    // alone. Visible lists all three columns, GridWidths only those shown: with b hidden it is 100
    // and 60, and b's 80 returns when b is shown again.
    const struct
    {
        const char* Name;
        std::function<void()> Step;
        std::vector<bool> Visible;
        std::vector<int> GridWidths; // of the grid columns shown
    } steps[] = {
        {"all shown", [] {}, {true, true, true}, {100, 80, 60}},
        {"middle hidden", [&] { b->SetVisible(false); }, {true, false, true}, {100, 60}},
        {"first hidden", [&] { a->SetVisible(false); }, {false, false, true}, {60}},
        {"the only visible column stays", [&] { c->SetVisible(false); }, {false, false, true}, {60}},
        {"middle shown in its place", [&] { b->SetVisible(true); }, {false, true, true}, {80, 60}},
        {"first shown in its place", [&] { a->SetVisible(true); }, {true, true, true}, {100, 80, 60}},
        {"a width of 0 is ignored", [&] { a->SetWidth(0); }, {true, true, true}, {100, 80, 60}},
        {"a negative width is ignored", [&] { b->SetWidth(-5); }, {true, true, true}, {100, 80, 60}},
        {"a width set", [&] { c->SetWidth(90); }, {true, true, true}, {100, 80, 90}},
        {"a grid column sized", [&] { Grid->SetColWidths(1, 70); }, {true, true, true}, {100, 70, 90}},
        {"a fixed column is not hidden",
         [&]
         {
             // Column a becomes the fixed one, so the request to hide it has no effect.
             Grid->SetFixedCols(1);
             a->SetVisible(false);
         },
         {true, true, true},
         {100, 70, 90}},
        {"a fixed column is no longer fixed when the fixed count drops",
         [&]
         {
             // The same request works once the fixed count is back at 0, leaving b and c with 70
             // and 90.
             Grid->SetFixedCols(0);
             a->SetVisible(false);
         },
         {false, true, true},
         {70, 90}},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.Name);
        step.Step();
        EXPECT_EQ((std::vector<bool>{a->Visible(), b->Visible(), c->Visible()}), step.Visible);
        std::vector<int> widths;
        for (int i = 0; i < Grid->ColCount(); ++i)
            widths.push_back(Grid->GetColWidths(i));
        EXPECT_EQ(widths, step.GridWidths);
        // The column list and the grid must agree on how many columns are shown after every step.
        EXPECT_EQ(Grid->Columns().GetVisibleCount(), Grid->ColCount());
    }
    EXPECT_EQ(b->GetGridIndex(), 0);
    EXPECT_EQ(c->GetGridIndex(), 1);
    EXPECT_EQ(Grid->Columns().GetVisibleColumn(1), c);
    // Only b and c are visible now, so 2 is one past the end; an index outside the range gives
    // null.
    EXPECT_EQ(Grid->Columns().GetVisibleColumn(2), nullptr);
    EXPECT_EQ(Grid->Columns().GetVisibleColumn(-1), nullptr);
    c->SetResizeable(false);
    // The search goes past c, which is last but may no longer be resized, and finds b.
    EXPECT_EQ(Grid->Columns().LastResizeableVisible(), b);

    // Defaults: the grid's default width until one is set.
    TKovrinGridColumn loose(Form.get());
    // Without a grid to ask, the width falls back on a fixed 64.
    EXPECT_EQ(loose.GetWidth(), 64);
    EXPECT_FALSE(loose.IsStoredWidth());
    TKovrinGridColumn* e = Add();
    EXPECT_EQ(e->GetWidth(), Grid->DefaultColWidth());
    e->SetWidth(33);
    EXPECT_TRUE(e->IsStoredWidth());
    e->SetHeaderCaption(QStringLiteral("Extra"));
    EXPECT_TRUE(e->IsStoredHeaderCaption());
    // Drops both the width of 33 and the caption, so neither counts as stored any more.
    e->RestoreDefaults();
    EXPECT_EQ(e->GetWidth(), Grid->DefaultColWidth());
    EXPECT_TRUE(e->HeaderCaption().isEmpty());
    EXPECT_FALSE(e->IsStoredHeaderCaption());
}

TEST_F(GridColumnsFixture, EditTypesAndSorting)
{
    TKovrinGridColumn* a = Add();
    TKovrinGridColumn* b = Add();
    EXPECT_EQ(a->EditType(), etDefaultEdit);
    // Compared in full, including the two carriage returns.
    const std::string notImplemented =
        "This feature is not implemented yet.\r\rNow you can use only etCustom, etDefaultEdit, etCustomEdit, "
        "etComboBox, etCheckBox, etSpinEdit or etDialog.";
    // A refused type throws and leaves the previous one: after etCheckBox is accepted, the next
    // three cases must still read etCheckBox.
    const struct
    {
        TEditType Type;
        std::string Error;
        TEditType After;
    } cases[] = {
        {etCheckBox, "", etCheckBox},   {etMemo, notImplemented, etCheckBox},
        {etDatePicker, notImplemented, etCheckBox}, {etTimePicker, notImplemented, etCheckBox},
        {etDialog, "", etDialog},       {etNone, "", etNone},
        {etSpinEdit, "", etSpinEdit},
    };
    for (const auto& step : cases)
    {
        SCOPED_TRACE(static_cast<int>(step.Type));
        EXPECT_EQ(KovrinGridColumnsWhat([&] { a->SetEditType(step.Type); }), step.Error);
        EXPECT_EQ(a->EditType(), step.After);
    }

    a->SetSortable(true);
    // Column a is the second sort key and b the first, the reverse of their order in the grid, so
    // a mix-up of sort order and column index would show.
    a->SetSortOrder(1);
    a->SetSortCaseSensitive(true);
    b->SetSortOrder(0);
    b->SetSortDescending(true);
    b->SetPersistentTag(QStringLiteral("number"));
    EXPECT_EQ(Grid->Columns().FindBySortOrder(0), b);
    EXPECT_EQ(Grid->Columns().FindBySortOrder(1), a);
    EXPECT_EQ(Grid->Columns().FindBySortOrder(-1), nullptr);
    EXPECT_EQ(Grid->Columns().FindByPersistentTag(QStringLiteral("number")), b);
    // Column a was given no persistent tag, yet searching for an empty one must not find it.
    EXPECT_EQ(Grid->Columns().FindByPersistentTag(QString()), nullptr);

    TSortingColumnsList keys;
    // The slots are made first and Put then fills the one named by the column's sort order: a goes
    // in first but lands in slot 1, b in slot 0, and slot 2 stays null.
    keys.SetCount(3);
    keys.Put(*a);
    keys.Put(*b);
    ASSERT_NE(keys.Get(0), nullptr);
    EXPECT_EQ(keys.Get(0)->Tag, b->Tag());
    EXPECT_EQ(keys.Get(0)->Descending, 1);
    EXPECT_EQ(keys.Get(0)->CaseSensitive, 0);
    ASSERT_NE(keys.Get(1), nullptr);
    EXPECT_EQ(keys.Get(1)->Tag, a->Tag());
    EXPECT_EQ(keys.Get(1)->CaseSensitive, 1);
    EXPECT_EQ(keys.Get(2), nullptr);
    // Shrinking drops a's key, and asking beyond the count gives null.
    keys.SetCount(1);
    EXPECT_EQ(keys.Count(), 1);
    EXPECT_EQ(keys.Get(1), nullptr);

    Grid->Columns().ClearSorting();
    EXPECT_FALSE(Grid->Sorted());
    for (TKovrinGridColumn* column : {a, b})
    {
        // An order of -1 means the column takes no part in sorting.
        EXPECT_EQ(column->SortOrder(), -1);
        EXPECT_FALSE(column->SortDescending());
    }
    EXPECT_EQ(Grid->Columns().FindBySortOrder(0), nullptr);

    Grid->Columns().ClearTags();
    EXPECT_EQ(a->Tag(), -1);
    EXPECT_EQ(b->Tag(), -1);
}

TEST_F(GridColumnsFixture, ColumnsLeaveTheirGridAndDieWithIt)
{
    TKovrinGridColumn* a = Add();
    TKovrinGridColumn* b = Add();
    auto* c = new TKovrinGridColumn(Form.get());
    c->SetGrid(Grid);
    delete b;
    // Deleting a column takes it out of the list and out of the grid; a and c remain.
    EXPECT_EQ(Grid->Columns().GetCount(), 2);
    EXPECT_EQ(Grid->ColCount(), 2);

    // Moved to another grid: out of the first one's list; its tag goes
    // with it and its automatic name follows the new grid.
    auto* other = TCustomGrid_ModifiedByKovrin::Create<TKovrinGrid>(Form.get());
    other->SetName(QStringLiteral("Other"));
    c->SetGrid(other);
    EXPECT_EQ(Grid->Columns().GetCount(), 1);
    EXPECT_EQ(Grid->ColCount(), 1);
    EXPECT_EQ(other->Columns().GetCount(), 1);
    // Tags are not renumbered when columns go: c was third, and keeps 2 although it is now the
    // only column of the other grid.
    EXPECT_EQ(c->Tag(), 2);
    EXPECT_EQ(c->objectName().toStdString(), "Other_Column2");

    // The pointer becomes null when the column is destroyed. Column a is the form's child, not the
    // grid's, so this shows that the grid deletes its columns itself.
    QPointer<TKovrinGridColumn> watch(a);
    delete Grid;
    // The form no longer has this child, and the fixture should not keep a pointer to a deleted
    // grid.
    Grid = nullptr;
    EXPECT_TRUE(watch.isNull());
    // Column c survives because it had left the deleted grid before.
    EXPECT_EQ(other->Columns().GetItem(0), c);
}

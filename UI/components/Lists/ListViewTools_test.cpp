/*
 * Tests the list helper, the header texts and the header wrapper on a real QTreeView. A fixture
 * joins the view, a vector of keyed items and a helper that sorts by key, and each test that needs
 * a list builds its own. Sets hold raw pointers into the vector, so a test adds all its items
 * before it takes their addresses. Tests that depend on drawing or geometry show the view and
 * process events before they measure.
 */
#include "ListViewTools.h"

#include "HeaderWrapper.h"
#include "QtTestApplication.h"

#include <QApplication>
#include <QCoreApplication>
#include <QHeaderView>
#include <QImage>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QTreeView>

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
struct ListToolsItem
{
    // Serves both as the sort value and as the text of each cell.
    int Key;
};

class ListToolsItems final : public IListViewItemList
{
public:
    int GetCount() const override { return static_cast<int>(Items.size()); }
    void* GetItem(int index) const override
    {
        // The address points into the vector, so adding items later may invalidate it. The cast is
        // needed because the interface returns a plain void pointer from a const method.
        return const_cast<ListToolsItem*>(&Items.at(static_cast<size_t>(index)));
    }
    std::vector<ListToolsItem> Items;
};

// Keeps pointers without owning the items behind them.
class ListToolsSet final : public IListViewItemSet
{
public:
    std::unique_ptr<IListViewItemSet> CreateEmpty() const override
    {
        return std::make_unique<ListToolsSet>();
    }
    int GetCount() const override { return static_cast<int>(Items.size()); }
    // Growing fills the new places with null pointers, and shrinking cuts from the end.
    void SetCount(int count) override { Items.resize(static_cast<size_t>(count)); }
    void* GetItem(int index) const override { return Items.at(static_cast<size_t>(index)); }
    // Does not grow the set: SetCount must have made room first, or at() throws.
    void SetItem(int index, void* item) override { Items.at(static_cast<size_t>(index)) = item; }
    std::vector<void*> Items;
};

// Sorts by key, ascending or descending as told.
class ListToolsHelper final : public TAbstractListViewHelper
{
public:
    // The items are kept by reference and must outlive the helper. The base constructor runs
    // before FItems is set, which works because it calls no virtual method.
    ListToolsHelper(QTreeView* view, ListToolsItems& items)
        : TAbstractListViewHelper(view), FItems(items)
    {
    }
    void* GetItem(int dataIndex) const override
    {
        // Turns the -1 that GetDataIndex gives for a bad row into null, where at() would throw.
        return dataIndex < 0 || dataIndex >= FItems.GetCount() ? nullptr
                                                               : FItems.GetItem(dataIndex);
    }
    void Sort() override
    {
        SortRows(
            [this](int a, int b, void* descending)
            {
                // Both arguments are data indexes, so they address the vector directly. A negative
                // result puts a first: keys 3 and 9 give -6, or 6 when descending. The keys must
                // be small enough for their difference to fit an int.
                const int d = FItems.Items[static_cast<size_t>(a)].Key -
                              FItems.Items[static_cast<size_t>(b)].Key;
                return *static_cast<bool*>(descending) ? -d : d;
            },
            &Descending);
    }
    // Read through the user data pointer during a sort, so changing it moves no row until the next
    // Fill or Resort.
    bool Descending = false;

private:
    ListToolsItems& FItems;
};

// The order of the members matters: the application must exist before the widget, and the helper
// needs the view and the items. Destruction runs backwards, so the helper detaches its model while
// the view is still alive.
struct ListToolsView
{
    ListToolsView()
    {
        // A fixed small size, so a long list has to scroll.
        View.resize(300, 200);
        // Lets several rows be selected at once, which the re-sort test needs.
        View.setSelectionMode(QAbstractItemView::ExtendedSelection);
        Helper.Model().SetColumns(
            {QStringLiteral("Name"), QStringLiteral("Size"), QStringLiteral("Date")});
        // Captures this, so the callback is valid just as long as the fixture. The column is
        // ignored: each cell of a row shows the same key.
        Helper.Model().CellData = [this](int dataIndex, int, int role) -> QVariant
        {
            if (role != Qt::DisplayRole)
                return {};
            return Items.Items[static_cast<size_t>(dataIndex)].Key;
        };
    }
    struct ApplicationFirst
    {
        ApplicationFirst() { EnsureTestApplication(); }
    } First;
    QTreeView View;
    ListToolsItems Items;
    ListToolsHelper Helper{&View, Items};
};

// Delivers the event directly, before returning. A release carries no pressed button, since Qt
// reports the buttons as they are after the event.
void ListToolsClick(QWidget* widget, QEvent::Type type, const QPoint& at)
{
    QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}
} // namespace

TEST(ListViewTools, HeaderWidthsAndOrderAsText)
{
    ListToolsView list;
    QHeaderView& header = *list.View.header();
    // Otherwise the last column would take up the spare width and not keep its 60 pixels.
    header.setStretchLastSection(false);
    header.resizeSection(0, 120);
    header.resizeSection(1, 80);
    header.resizeSection(2, 60);
    const QStringList names{QStringLiteral("Name1"), QStringLiteral("Name2")};
    EXPECT_EQ(ListViewHeaderWidthsToStr(names, header), QStringLiteral("Name1=120,Name2=80,60"));

    RestoreListViewHeaderWidths(QStringLiteral("Name2=90,abc,-5"), names, header);
    EXPECT_EQ(header.sectionSize(0), 120); // no "Name1": item 0 whole, no number: kept
    EXPECT_EQ(header.sectionSize(1), 90);  // by its name
    EXPECT_EQ(header.sectionSize(2), 0);   // negative: 0
    // Five values for three columns: the last two are dropped.
    RestoreListViewHeaderWidths(QStringLiteral("Name1=100,Name2=70,30,99,98"), names, header);
    EXPECT_EQ(header.sectionSize(0), 100);
    EXPECT_EQ(header.sectionSize(1), 70);
    EXPECT_EQ(header.sectionSize(2), 30);

    TListViewHeaderWrapper wrapper(&list.View);
    // The 7 and 8 raise no range error because they stand past the third position and are not
    // read.
    RestoreListViewColumnOrder(QStringLiteral("2,0,1,7,8"), {}, wrapper); // extra items ignored
    EXPECT_EQ(header.logicalIndex(0), 2);
    EXPECT_EQ(header.logicalIndex(1), 0);
    EXPECT_EQ(header.logicalIndex(2), 1);
    EXPECT_EQ(ListViewColumnOrderToStr({QStringLiteral("First")}, header),
              QStringLiteral("First=2,0,1"));
    // Widths follow the display order 2, 0, 1, whose columns are 30, 100 and 70 wide.
    EXPECT_EQ(ListViewHeaderWidthsToStr({}, header), QStringLiteral("30,100,70"));
    // Here the bad index stands at a position that counts, so it is refused.
    EXPECT_THROW(RestoreListViewColumnOrder(QStringLiteral("5"), {}, wrapper), std::out_of_range);

    // Goes through the model's own interface, the same way the search reads the tag back.
    list.View.model()->setHeaderData(1, Qt::Horizontal, 42, ListColumnTagRole);
    EXPECT_EQ(FindListColumnByTag(list.View, 42), 1);
    EXPECT_EQ(FindListColumnByTag(list.View, 7), -1);
    RecreateListViewHeader(wrapper, names);
    EXPECT_EQ(header.sectionSize(1), 70);
}

TEST(ListViewTools, AWrapperNeedsAList)
{
    try
    {
        // A null list must be refused in the constructor, with an exception whose text is empty.
        TListViewHeaderWrapper wrapper(nullptr);
        FAIL() << "no error";
    }
    catch (const EListViewHeaderWrapperError& error)
    {
        EXPECT_STREQ(error.what(), "");
    }
}

// The sort arrow drawn in the sort column: pointing up, its highlight lies
// along the bottom; pointing down, its shadow along the top.
TEST(ListViewTools, TheHeaderShowsTheSortArrowByDirection)
{
    ListToolsView list;
    list.View.header()->setStretchLastSection(false);
    list.View.header()->resizeSection(0, 120);
    TListViewHeaderWrapper wrapper(&list.View);
    wrapper.SetSortColumn(0);
    list.View.show();
    QCoreApplication::processEvents();
    const QColor face = QApplication::palette().color(QPalette::Button);
    // Draws the header in the given direction and returns the pixel counts of each row, top to
    // bottom.
    const auto arrowRows = [&](bool ascending)
    {
        wrapper.SetSortAscending(ascending);
        const QImage image =
            list.View.header()->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The rows of the first item inside its margin; the text has no
        // run of six pixels in either colour.
        const int left = 6;
        const int arrowFrom = QFontMetrics(list.View.header()->viewport()->font())
                                  .horizontalAdvance(QStringLiteral("Name")) /
                              2;
        const int right = list.View.header()->sectionSize(0) - 2; // before the separator
        std::vector<std::pair<int, int>> rows;       // (highlight pixels, shadow pixels) per row
        for (int y = 0; y < image.height() - 2; ++y) // above the frame's bottom
        {
            int lit = 0, dark = 0;
            // Beyond the text: the arrow's own pixels, whatever their shade.
            for (int x = left + arrowFrom; x < right; ++x)
            {
                const QColor pixel(image.pixel(x, y));
                lit += pixel != face;
                dark += pixel != face;
            }
            rows.push_back({lit, dark});
        }
        return rows;
    };
    const auto widestRow = [](const std::vector<std::pair<int, int>>& rows, bool lit)
    {
        int best = -1, at = -1;
        // Leaves out the first and last row. The strict comparison keeps the topmost of equally
        // wide rows.
        for (size_t y = 1; y + 1 < rows.size(); ++y)
            if ((lit ? rows[y].first : rows[y].second) > best)
            {
                best = lit ? rows[y].first : rows[y].second;
                at = static_cast<int>(y);
            }
        return std::make_pair(at, best);
    };
    const auto up = widestRow(arrowRows(true), true);
    const auto down = widestRow(arrowRows(false), false);
    // At least six pixels in a row show that an arrow was drawn at all, in both directions.
    EXPECT_GE(up.second, 6);
    EXPECT_GE(down.second, 6);
    // Rows count downwards, so a base at the bottom has the larger number.
    EXPECT_GT(up.first, down.first); // the base at the bottom, then at the top
}

TEST(ListViewTools, ADividerDoubleClickLeavesRoomForCaptionAndArrow)
{
    ListToolsView list;
    // Replaces the fixture's three columns with two.
    list.Helper.Model().SetColumns(
        {QStringLiteral("A rather long caption for a column"), QStringLiteral("B")});
    QHeaderView& header = *list.View.header();
    header.setStretchLastSection(false);
    // Far too narrow for the caption, so the double click has to widen it.
    header.resizeSection(0, 30);
    TListViewHeaderWrapper wrapper(&list.View);
    wrapper.SetSortColumn(0);
    list.View.show();
    QCoreApplication::processEvents();
    const int caption =
        QFontMetrics(list.View.font())
            .horizontalAdvance(QStringLiteral("A rather long caption for a column"));
    // The expected extra beyond the caption is 18 + 6 + 8 = 32 pixels.
    EXPECT_EQ(wrapper.MinimumAutoWidth(0), caption + 3 * 6 + 6 + 8);
    // The last pixel of column 0, close enough to its edge for the header to take it as the
    // divider.
    const QPoint divider(header.sectionViewportPosition(0) + header.sectionSize(0) - 1,
                         header.height() / 2);
    // Press, release, double click, release: the sequence Qt delivers for a real double click.
    ListToolsClick(header.viewport(), QEvent::MouseButtonPress, divider);
    ListToolsClick(header.viewport(), QEvent::MouseButtonRelease, divider);
    ListToolsClick(header.viewport(), QEvent::MouseButtonDblClick, divider);
    ListToolsClick(header.viewport(), QEvent::MouseButtonRelease, divider);
    QCoreApplication::processEvents();
    EXPECT_GE(header.sectionSize(0), caption + 3 * 6 + 6 + 8);
    // The wrapper counts one pixel more than the section, while the next item starts right at the
    // section's size.
    EXPECT_EQ(wrapper.GetItemWidth(0), header.sectionSize(0) + 1);
    EXPECT_EQ(wrapper.GetItemLeft(1), header.sectionSize(0));
    // An index past the last column gives 0 and no error.
    EXPECT_EQ(wrapper.GetItemWidth(9), 0);
}

TEST(ListViewTools, AResortKeepsTheSelectedItemsAndFocusesTheFirst)
{
    ListToolsView list;
    for (int key : {5, 3, 9, 1, 7})
        list.Items.Items.push_back({key});
    list.Helper.Fill(list.Items);
    // The order lists data indexes: key 1 is item 3, so 3 comes first.
    EXPECT_EQ(list.Helper.RowOrder(), (QList<int>{3, 1, 0, 4, 2})); // 1 3 5 7 9
    EXPECT_EQ(list.View.model()->rowCount(), 5);
    EXPECT_EQ(list.Helper.GetDataIndex(5), -1);
    // Item 2 has the largest key, 9, and so stands in the last row.
    EXPECT_EQ(list.Helper.FindRow(&list.Items.Items[2]), 4);

    ListToolsSet chosen;
    // Addresses are taken after the vector is complete.
    chosen.Items = {&list.Items.Items[1], &list.Items.Items[4]}; // 3 and 7
    list.Helper.SetSelection(chosen);
    list.Helper.Descending = true;
    // The temporary set just tells which kind to create.
    list.Helper.Resort(ListToolsSet());
    EXPECT_EQ(list.Helper.RowOrder(), (QList<int>{2, 4, 0, 1, 3})); // 9 7 5 3 1
    ListToolsSet selected;
    list.Helper.GetSelection(selected);
    // The selection is read top down, so after the descending sort 7 comes before 3.
    EXPECT_EQ(selected.Items, (std::vector<void*>{&list.Items.Items[4], &list.Items.Items[1]}));
    // Resort saved the selection while 3 still stood above 7, so 3 leads the saved set and gets
    // the focus in its new row.
    EXPECT_EQ(list.View.selectionModel()->currentIndex().row(), 3); // the 3, first of the set

    list.Helper.SetSelection(ListToolsSet()); // empty: the first row
    list.Helper.GetSelection(selected);
    EXPECT_EQ(selected.Items, (std::vector<void*>{&list.Items.Items[2]}));
}

TEST(ListViewTools, SelectingARowShowsItWhole)
{
    ListToolsView list;
    // With 200 rows in a view 200 pixels high, most rows start out of view.
    for (int key = 0; key < 200; ++key)
        list.Items.Items.push_back({key});
    list.Helper.Fill(list.Items);
    list.View.show();
    QCoreApplication::processEvents();
    // Scrolls down, back up, and then to the very last row.
    for (int row : {150, 3, 199})
    {
        list.Helper.SelectRow(row);
        const QRect shown = list.View.visualRect(list.View.model()->index(row, 0));
        // contains() needs the whole rectangle inside, so a row cut off at the edge fails.
        EXPECT_TRUE(list.View.viewport()->rect().contains(shown)) << row;
        // A count of 1 shows that the previous row was deselected.
        EXPECT_EQ(list.View.selectionModel()->selectedRows().size(), 1);
        EXPECT_EQ(list.View.selectionModel()->currentIndex().row(), row);
    }
    // Out of range: the earlier selection goes and no new one is made.
    list.Helper.SelectRow(500);
    EXPECT_TRUE(list.View.selectionModel()->selectedRows().isEmpty());
}

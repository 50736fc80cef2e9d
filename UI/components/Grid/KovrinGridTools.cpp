/*
 * Turns a grid's column layout into four delimited texts and applies such texts to a grid again,
 * and works out how a grid scrolls while something is dragged over it. Saving and restoring share
 * the list and "name=value" helpers at the top, so both sides agree on quoting. Restoring runs in
 * a fixed order, because hiding changes which column a position means and moving changes where the
 * current column is. For drags, GetGridDragScroll only reads the grid and names a step, while
 * GridDragAutoScroll checks that step against the grid's limits and carries it out.
 */
#include "KovrinGridTools.h"

#include "DragHoverMonitor.h"
#include "KovrinGrid.h"
#include "Tools.h"

#include <QStringList>
#include <QTableWidget>

#include <algorithm>
#include <vector>

namespace
{
constexpr QChar SettingsQuote = u'%';

QStringList ReadSettingsList(const QString& text)
{
    return CommaTextToStrings(text, SettingsQuote);
}

QString WriteSettingsList(const QStringList& items)
{
    return StringsToCommaText(items, SettingsQuote);
}

// "name=value" split at the first "="; an item without one has no name.
struct TNamedValue
{
    // Kept apart from Name because "=5" does have a name, an empty one; a width item like that
    // must not be taken for a bare width that goes by position.
    bool HasName = false;
    QString Name;
    QString Value;
};

TNamedValue SplitNamedValue(const QString& item)
{
    const qsizetype equals = item.indexOf(u'=');
    if (equals < 0)
        return {false, QString(), item};
    return {true, item.left(equals), item.mid(equals + 1)};
}

// Puts the columns from list position `from` on in the given order. The
// grid offers no move of a column within its list, so each column from the
// first one out of place on is detached and attached again at the end, one
// at a time (the grid never drops to its fixed columns), keeping its tag,
// width, sort key and visibility.
void ReorderColumnsFrom(TKovrinGrid& grid, int from, const std::vector<TKovrinGridColumn*>& order)
{
    // The order must hold exactly the columns from that position to the end of the list. With
    // Name, Date, Size, Kind and the wanted order Size, Name, Date, Kind, re-attaching gives in
    // turn Name Date Kind Size, then Date Kind Size Name, then Kind Size Name Date, then the
    // wanted order.
    TKovrinGridColumns& columns = grid.Columns();
    size_t first = 0;
    // Columns already in place at the front are left attached, so an unchanged order detaches
    // nothing.
    while (first < order.size() && columns.GetItem(from + static_cast<int>(first)) == order[first])
        ++first;
    for (size_t i = first; i < order.size(); ++i)
    {
        TKovrinGridColumn* column = order[i];
        const bool visible = column->Visible();
        column->SetGrid(nullptr);
        column->SetGrid(&grid);
        if (!visible)
            column->SetVisible(false);
    }
}

void RestoreOrder(TKovrinGrid& grid, const QStringList& items)
{
    TKovrinGridColumns& columns = grid.Columns();
    const int fixed = grid.FixedCols();
    if (fixed >= columns.GetCount())
        return;
    // Moving each named column to the place after the fixed ones, from the
    // last item to the first, leaves the named ones there in text order and
    // the others behind them as they were.
    std::vector<TKovrinGridColumn*> order;
    for (int i = fixed; i < columns.GetCount(); ++i)
        order.push_back(columns.GetItem(i));
    // For "Size,Name" over Name, Date, Size, Kind, Name goes to the front first and Size then goes
    // before it: Size, Name, Date, Kind. When a tag appears twice, its earliest item is handled
    // last and decides the place.
    for (qsizetype i = items.size() - 1; i >= 0; --i)
    {
        TKovrinGridColumn* column = columns.FindByPersistentTag(items[i]);
        if (!column || column->IsFixed())
            continue;
        const auto at = std::find(order.begin(), order.end(), column);
        if (at == order.end())
            continue;
        order.erase(at);
        order.insert(order.begin(), column);
    }
    ReorderColumnsFrom(grid, fixed, order);
}
} // namespace

TGridColumnsSettings SaveGridColumnsSettings(const TKovrinGrid& grid)
{
    const TKovrinGridColumns& columns = grid.Columns();
    TGridColumnsSettings settings;

    QStringList sortItems;
    // Orders are read from 0 upwards and the first one held by no column ends the walk, so the
    // keys have to be numbered without a gap.
    for (int order = 0;; ++order)
    {
        const TKovrinGridColumn* column = columns.FindBySortOrder(order);
        if (!column)
            break;
        const QString tag = column->PersistentTag();
        // A column without a tag could not be found again on restore, so its sort key is left out
        // and later items move up.
        if (tag.isEmpty())
            continue;
        const QString item = tag + u'=' + (column->SortDescending() ? u'0' : u'1');
        // A tag met again takes its new value in its first place.
        const auto same =
            std::find_if(sortItems.begin(), sortItems.end(),
                         [&tag](const QString& s) { return SplitNamedValue(s).Name == tag; });
        if (same != sortItems.end())
            *same = item;
        else
            sortItems << item;
    }
    settings.SortColumns = WriteSettingsList(sortItems);

    QStringList orderItems;
    QStringList widthItems;
    QStringList invisibleItems;
    for (int i = 0; i < columns.GetCount(); ++i)
    {
        const TKovrinGridColumn* column = columns.GetItem(i);
        const QString tag = column->PersistentTag();
        // An empty tag is added as well, so the text keeps one item per column; the width list
        // leaves such columns out.
        orderItems << tag;
        if (!tag.isEmpty())
            widthItems << tag + u'=' + QString::number(column->GetWidth());
        if (!column->Visible())
            invisibleItems << tag;
    }
    settings.ColumnsOrder = WriteSettingsList(orderItems);
    settings.ColumnWidths = WriteSettingsList(widthItems);
    settings.InvisibleColumns = WriteSettingsList(invisibleItems);
    return settings;
}

void RestoreGridColumnsSettings(TKovrinGrid& grid, const QString& sortText,
                                const QString& orderText, const QString& widthsText,
                                const QString& invisibleText)
{
    TKovrinGridColumns& columns = grid.Columns();
    const int fixed = grid.FixedCols();

    // The current column, by tag, to find it again afterwards.
    bool hadCurrent = false;
    // The grid's numeric tag is used, not the persistent one, so a column without a persistent tag
    // is found again too. It is read before anything moves, since the grid's column index loses
    // its meaning below.
    int currentTag = -1;
    if (grid.Col() >= fixed && grid.Col() < columns.GetVisibleCount())
        if (const TKovrinGridColumn* current = columns.GetVisibleColumn(grid.Col()))
        {
            hadCurrent = true;
            currentTag = current->Tag();
        }

    for (int i = 0; i < columns.GetCount(); ++i)
        columns.GetItem(i)->SetVisible(true);

    RestoreOrder(grid, ReadSettingsList(orderText));

    for (const QString& tag : ReadSettingsList(invisibleText))
    {
        TKovrinGridColumn* column = columns.FindByPersistentTag(tag);
        // At least one column beside the fixed ones stays visible. With four columns, one of them
        // fixed, and a text naming all: 4 > 2 hides the second, 3 > 2 the third, and 2 > 2 fails,
        // so the fourth stays.
        if (column && !column->IsFixed() && columns.GetVisibleCount() > fixed + 1)
            column->SetVisible(false);
    }

    const QStringList widths = ReadSettingsList(widthsText);
    for (qsizetype i = 0; i < widths.size(); ++i)
    {
        const TNamedValue item = SplitNamedValue(widths[i]);
        TKovrinGridColumn* column = item.HasName
                                        ? columns.FindByPersistentTag(item.Name)
                                        : columns.GetVisibleColumn(static_cast<int>(i) + fixed);
        bool number = false;
        // toInt gives 0 for text that is no number, so the flag is what keeps such an item from
        // setting a width of 0.
        const int width = item.Value.trimmed().toInt(&number);
        if (column && column->Resizeable() && number)
            column->SetWidth(width);
    }

    // Keys of columns that the text does not name must go as well.
    columns.ClearSorting();
    const QStringList sortItems = ReadSettingsList(sortText);
    for (qsizetype i = 0; i < sortItems.size(); ++i)
    {
        const TNamedValue item = SplitNamedValue(sortItems[i]);
        TKovrinGridColumn* column = columns.FindByPersistentTag(item.Name);
        if (!column)
            continue;
        // Positions of the items: an unknown tag leaves its place empty.
        bool number = false;
        int ascending = item.Value.trimmed().toInt(&number);
        // Unreadable text counts as 0 and so as descending; a number other than 0 means ascending.
        if (!number)
            ascending = 0;
        column->SetSortOrder(static_cast<int>(i));
        column->SetSortDescending(ascending == 0);
    }
    // Sorting once, after all keys are set, avoids ordering the rows by half a set of keys. If it
    // raises, the layout is already applied and the current column is not put back.
    grid.Sort();

    if (!hadCurrent)
        return;
    // A current column that is now hidden gives way to the first one after the fixed columns.
    if (const TKovrinGridColumn* current = columns.FindByTag(currentTag))
    {
        if (current->Visible())
            grid.SetCol(current->GetGridIndex());
        else if (columns.GetVisibleCount() > fixed)
            grid.SetCol(fixed);
    }
}

TGridDragScroll GetGridDragScroll(const TKovrinGrid& grid, const QPoint& clientPoint, int hoverTime)
{
    TGridDragScroll scroll;
    int col = -1;
    int row = -1;
    grid.MouseToCell(clientPoint.x(), clientPoint.y(), col, row);
    if (col < 0 || row < 0)
        return scroll;
    scroll.OverCell = true;
    const int visibleRows = grid.VisibleRowCount();
    // The first matching zone wins: header, fixed columns, the two rows at either end, then the
    // edge columns. A point where header and fixed columns cross therefore scrolls up.
    if (row < grid.HeaderRowCount())
    {
        scroll.RowStep = -1;
        scroll.Interval = hoverTime / 8;
    }
    else if (col < grid.FixedCols())
    {
        scroll.ColumnStep = -1;
        scroll.Interval = hoverTime / 4;
    }
    else if (visibleRows < 5)
    {
    }
    else
    {
        // With the top row at 5 and ten visible rows, 5 and 6 scroll up, 13 and 14 scroll down,
        // and 7 to 12 leave the choice to the column. The outer row of each pair has the shorter
        // interval.
        const int dataRow = grid.GridRowToDataRow(row);
        const int top = grid.GetTopDataRow();
        if (dataRow == top)
        {
            scroll.RowStep = -1;
            scroll.Interval = hoverTime / 4;
        }
        else if (dataRow == top + 1)
        {
            scroll.RowStep = -1;
            scroll.Interval = hoverTime / 2;
        }
        else if (dataRow == top + visibleRows - 2)
        {
            scroll.RowStep = 1;
            scroll.Interval = hoverTime / 2;
        }
        else if (dataRow >= top + visibleRows - 1)
        {
            scroll.RowStep = 1;
            scroll.Interval = hoverTime / 4;
        }
        else if (col == grid.LeftCol())
        {
            scroll.ColumnStep = -1;
            scroll.Interval = hoverTime / 2;
        }
        else if (col == grid.LeftCol() + grid.VisibleColCount())
        {
            scroll.ColumnStep = 1;
            scroll.Interval = hoverTime / 2;
        }
    }
    return scroll;
}

void GridDragAutoScroll(TKovrinGrid& grid, const QPoint& screenPoint, int& interval)
{
    const QPoint client = grid.viewport()->mapFromGlobal(screenPoint);
    const TGridDragScroll scroll = GetGridDragScroll(grid, client, SystemMouseHoverTime);
    if (!scroll.OverCell)
        return;
    // Set for a point over a cell even when the limits below refuse the step, or to 0 when the
    // point asks for none.
    interval = scroll.Interval;
    const int left = grid.LeftCol() + scroll.ColumnStep;
    if (scroll.ColumnStep != 0 && left >= grid.FixedCols() && left < grid.ColumnsCount())
        grid.SetLeftCol(left);
    const int top = grid.GetTopDataRow() + scroll.RowStep;
    // The last page stays full: with 40 rows and 10 visible, top row 30 is accepted (40 >= 40) and
    // 31 refused.
    if (scroll.RowStep != 0 && top >= 0 && grid.GetDataRowCount() >= grid.VisibleRowCount() + top)
        grid.SetTopDataRow(top);
}

int GetStringGridDataWidth(const QTableWidget& grid)
{
    const int lineWidth = grid.showGrid() ? 1 : 0;
    // Each column counts for two line widths: four columns with the grid shown take 8 off the
    // viewport width before the one is added.
    return grid.viewport()->width() - 2 * lineWidth * grid.columnCount() + 1;
}

/*
 * Shows data items in a QTreeView through a list of data indexes and turns header layouts into
 * comma text and back. The helper owns that list; the model reads it by pointer and asks the
 * CellData callback for cells, so sorting moves indexes and leaves the items where they are.
 * Filling and re-sorting change the index list first and tell the model afterwards, and a
 * selection is carried across as item pointers because row numbers change. The header functions
 * keep a column's display position apart from its logical index.
 */
#include "ListViewTools.h"

#include "HeaderWrapper.h"
#include "Tools.h"

#include <QHeaderView>
#include <QItemSelection>
#include <QItemSelectionModel>
#include <QTreeView>

#include <stdexcept>

// ---- TListViewRowModel ----------------------------------------------------------------

int TListViewRowModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and a table's cells have no children, so 0 keeps the tree view
    // flat.
    return parent.isValid() ? 0 : FRowCount;
}

int TListViewRowModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(FHeader.size());
}

QVariant TListViewRowModel::data(const QModelIndex& index, int role) const
{
    // The row is checked against the order's size, not FRowCount, because Fill changes the order
    // before it calls SetRowCount. A view that asks in between gets an empty value.
    if (!index.isValid() || !CellData || !FRowOrder || index.row() >= FRowOrder->size())
        return QVariant();
    // The callback gets the data index, not the row: with the order 3, 1, 0, row 0 asks for the
    // cells of item 3.
    return CellData(FRowOrder->at(index.row()), index.column(), role);
}

QVariant TListViewRowModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= FHeader.size())
        return QVariant();
    // A role that was not set gives an invalid QVariant. The tag search tests for that, and the
    // width limits read it as 0, meaning no limit.
    return FHeader[section].value(role);
}

bool TListViewRowModel::setHeaderData(int section, Qt::Orientation orientation,
                                      const QVariant& value, int role)
{
    if (orientation != Qt::Horizontal || section < 0 || section >= FHeader.size())
        return false;
    // Any role is stored beside the caption, so tags and width limits live here until SetColumns
    // clears them.
    FHeader[section][role] = value;
    emit headerDataChanged(orientation, section, section);
    return true;
}

void TListViewRowModel::SetColumns(const QStringList& captions)
{
    beginResetModel();
    // The old maps go with all their roles, so tags and width limits must be set again after a
    // change of columns.
    FHeader.clear();
    for (const QString& caption : captions)
        FHeader.push_back({{Qt::DisplayRole, caption}});
    endResetModel();
}

// Rows come and go at the end, whichever items really changed. The ranges are inclusive: from 3 to
// 5 rows inserts 3 to 4, from 5 to 2 removes 2 to 4. An equal count sends no signal, which is why
// Fill also calls RowsChanged.
void TListViewRowModel::SetRowCount(int count)
{
    if (count == FRowCount)
        return;
    if (count > FRowCount)
    {
        beginInsertRows(QModelIndex(), FRowCount, count - 1);
        FRowCount = count;
        endInsertRows();
    }
    else
    {
        beginRemoveRows(QModelIndex(), count, FRowCount - 1);
        FRowCount = count;
        endRemoveRows();
    }
}

void TListViewRowModel::RowsChanged()
{
    // Without rows or columns the last index would be invalid, so nothing is sent.
    if (FRowCount > 0 && !FHeader.isEmpty())
        emit dataChanged(index(0, 0), index(FRowCount - 1, static_cast<int>(FHeader.size()) - 1));
}

// ---- TAbstractListViewHelper ------------------------------------------------------------

TAbstractListViewHelper::TAbstractListViewHelper(QTreeView* listView)
    : FListView(listView), FModel(new TListViewRowModel(listView)), FOwnModel(listView == nullptr)
{
    // The model keeps the address of the member, so later changes to the order reach it without
    // another call.
    FModel->SetRowOrder(&FRowOrder);
    if (listView)
    {
        listView->setModel(FModel);
        listView->setRootIsDecorated(false);
        listView->setUniformRowHeights(true);
    }
}

TAbstractListViewHelper::~TAbstractListViewHelper()
{
    // Tested first, because FListView is null both when no list was given and when the list has
    // since been destroyed; just the first case leaves a model to delete.
    if (FOwnModel)
    {
        delete FModel;
        return;
    }
    if (!FListView)
        return; // the model went with the list
    // From here data() gives empty values, so the view cannot reach CellData while it is being
    // detached.
    FModel->SetRowOrder(nullptr);
    FListView->setModel(nullptr);
    delete FModel;
}

int TAbstractListViewHelper::GetDataIndex(int row) const
{
    if (row < 0 || row >= FRowOrder.size())
        return -1;
    return FRowOrder[row];
}

// Linear, with one GetItem call per row, so selecting m items among n rows can take m times n
// calls.
int TAbstractListViewHelper::FindRow(const void* item) const
{
    for (int row = 0; row < FRowOrder.size(); ++row)
        if (GetItem(GetDataIndex(row)) == item)
            return row;
    return -1;
}

void TAbstractListViewHelper::GetSelection(IListViewItemSet& set) const
{
    if (!FListView || !FListView->selectionModel())
    {
        set.SetCount(0);
        return;
    }
    QModelIndexList rows = FListView->selectionModel()->selectedRows();
    // selectedRows promises no order, and Resort relies on the topmost selected item coming first.
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    set.SetCount(static_cast<int>(rows.size()));
    int stored = 0;
    for (const QModelIndex& index : rows)
    {
        void* item = GetItem(GetDataIndex(index.row()));
        if (!item)
            continue;
        // Makes room in case the set reports a smaller count than it was asked for.
        if (stored >= set.GetCount())
            set.SetCount(stored + 1);
        set.SetItem(stored++, item);
    }
    // Drops the places kept for null items: four selected rows with one null item give a count of
    // 3.
    set.SetCount(stored);
}

void TAbstractListViewHelper::SelectRow(int row)
{
    if (!FListView || !FListView->selectionModel())
        return;
    QItemSelectionModel* selection = FListView->selectionModel();
    // Cleared before the range check, so a row out of range leaves nothing selected.
    selection->clearSelection();
    if (row < 0 || row >= FModel->rowCount())
        return;
    const QModelIndex index = FModel->index(row, 0);
    selection->setCurrentIndex(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Wholly in view, not only partly.
    FListView->scrollTo(index, QAbstractItemView::EnsureVisible);
}

void TAbstractListViewHelper::SetSelection(const IListViewItemSet& set)
{
    if (!FListView || !FListView->selectionModel())
        return;
    QItemSelectionModel* selection = FListView->selectionModel();
    QItemSelection rows;
    for (int i = 0; i < set.GetCount(); ++i)
    {
        // Items no longer shown are skipped. The rest are gathered first, so the selection changes
        // in a single step.
        const int row = FindRow(set.GetItem(i));
        if (row >= 0)
            rows.select(FModel->index(row, 0), FModel->index(row, FModel->columnCount() - 1));
    }
    selection->select(rows, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (FModel->rowCount() == 0)
        return;
    // This tests the set itself: a set whose items are all missing from the list leaves no row
    // selected.
    if (set.GetCount() == 0)
    {
        SelectRow(0);
        return;
    }
    const int first = FindRow(set.GetItem(0));
    // NoUpdate moves the focus without touching the selection just made.
    if (first >= 0)
        selection->setCurrentIndex(FModel->index(first, 0), QItemSelectionModel::NoUpdate);
    if (selection->currentIndex().isValid())
        FListView->scrollTo(selection->currentIndex(), QAbstractItemView::EnsureVisible);
}

void TAbstractListViewHelper::SortRows(const TCompare& compare, void* userData)
{
    QuickSortList(FRowOrder, compare, userData);
}

void TAbstractListViewHelper::Fill(const IListViewItemList& items)
{
    FRowOrder.clear();
    const int count = items.GetCount();
    // Only the count is read from the list. The items themselves come from the helper's GetItem,
    // so both must number them alike.
    for (int i = 0; i < count; ++i)
        FRowOrder.push_back(i);
    if (count > 0)
        Sort();
    FModel->SetRowCount(static_cast<int>(FRowOrder.size()));
    // Needed when the count stayed the same but the items or their order did not.
    FModel->RowsChanged();
}

// The set passed in serves just to create one of its kind; its contents are not read.
void TAbstractListViewHelper::Resort(const IListViewItemSet& setKind)
{
    std::unique_ptr<IListViewItemSet> set = setKind.CreateEmpty();
    // Must come before Sort, since selected rows are turned into items through the old order.
    GetSelection(*set);
    Sort();
    FModel->RowsChanged();
    if (FListView)
        FListView->viewport()->update();
    SetSelection(*set);
}

// ---- header texts -----------------------------------------------------------------------

namespace
{
QString NameAt(const QStringList& names, int index)
{
    return index >= 0 && index < names.size() ? names[index] : QString();
}

// The value of an item under the name, else the item as a whole.
QString NamedOrWhole(const QStringList& items, int at, const QString& name)
{
    if (!name.isEmpty())
    {
        // The equals sign belongs to the prefix, so "Name" does not match "Name2=80".
        const QString prefix = name + u'=';
        for (const QString& item : items)
            if (item.startsWith(prefix))
                return item.mid(prefix.size());
    }
    // Callers keep the position below the number of items.
    return items[at];
}
} // namespace

QString ListViewHeaderWidthsToStr(const QStringList& names, const QHeaderView& header)
{
    if (header.count() == 0)
        return QString();
    QStringList items;
    for (int position = 0; position < header.count(); ++position)
    {
        const int item = header.logicalIndex(position);
        const QString width = QString::number(header.sectionSize(item));
        // Named by column while the loop runs by position: columns shown as 2, 0, 1 can give
        // "60,Name1=120,Name2=80".
        const QString name = NameAt(names, item);
        items << (name.isEmpty() ? width : name + u'=' + width);
    }
    return StringsToCommaText(items);
}

void RestoreListViewHeaderWidths(const QString& text, const QStringList& names, QHeaderView& header)
{
    if (header.count() == 0)
        return;
    const QStringList items = CommaTextToStrings(text);
    for (int i = 0; i < items.size() && i < header.count(); ++i)
    {
        // Values without a name go to the column now at that position, so they fit only if the
        // columns stand as they did when the text was made.
        const int item = header.logicalIndex(i);
        bool number = false;
        const int width = NamedOrWhole(items, i, NameAt(names, item)).trimmed().toInt(&number);
        if (number)
            header.resizeSection(item, std::max(0, width));
    }
}

void ClampListViewColumnWidths(QHeaderView& header)
{
    const QAbstractItemModel* model = header.model();
    if (!model)
        return;
    for (int column = 0; column < header.count(); ++column)
    {
        const int minimum = model->headerData(column, header.orientation(), ListColumnMinWidthRole).toInt();
        const int maximum = model->headerData(column, header.orientation(), ListColumnMaxWidthRole).toInt();
        int width = header.sectionSize(column);
        if (minimum > 0)
            width = std::max(width, minimum);
        // Applied last, so with minimum 100 and maximum 80 the width ends at 80.
        if (maximum > 0)
            width = std::min(width, maximum);
        if (width != header.sectionSize(column))
            header.resizeSection(column, width);
    }
}

QString ListViewColumnOrderToStr(const QStringList& names, const QHeaderView& header)
{
    if (header.count() == 0)
        return QString();
    QStringList items;
    for (int position = 0; position < header.count(); ++position)
    {
        const QString index = QString::number(header.logicalIndex(position));
        // Here the name belongs to the position, not to the column as in the widths: "First=2"
        // means that the first place shows column 2.
        const QString name = NameAt(names, position);
        items << (name.isEmpty() ? index : name + u'=' + index);
    }
    return StringsToCommaText(items);
}

void RestoreListViewColumnOrder(const QString& text, const QStringList& names,
                                TListViewHeaderWrapper& wrapper)
{
    QHeaderView* header = wrapper.Header();
    if (!header)
        return;
    const int n = header->count();
    std::vector<int> order(static_cast<size_t>(n));
    // Positions the text leaves out ask for the column of their own number: "1,0" with three
    // columns gives 1, 0, 2.
    for (int i = 0; i < n; ++i)
        order[static_cast<size_t>(i)] = i;
    const QStringList items = CommaTextToStrings(text);
    for (int a = 0; a < items.size() && a < n; ++a)
    {
        bool number = false;
        int value = NamedOrWhole(items, a, NameAt(names, a)).trimmed().toInt(&number);
        if (!number)
            value = a;
        order[static_cast<size_t>(a)] = std::max(0, value);
    }
    // Checked before the first move, so the exception leaves the header unchanged.
    for (int value : order)
        if (value >= n)
            throw std::out_of_range("List index out of bounds (" + std::to_string(value) + ")");
    // Position j shows the column whose index is order[j].
    for (int j = 0; j < n; ++j)
    {
        // Looked up afresh at each step because a move shifts the sections in between. From 0, 1,
        // 2 to the order 2, 0, 1, moving column 2 to the front already puts the others in place.
        const int from = header->visualIndex(order[static_cast<size_t>(j)]);
        if (from != j && from >= 0)
            header->moveSection(from, j);
    }
}

int FindListColumnByTag(const QTreeView& listView, int tag)
{
    const QAbstractItemModel* model = listView.model();
    if (!model)
        return -1;
    for (int column = 0; column < model->columnCount(); ++column)
    {
        const QVariant value = model->headerData(column, Qt::Horizontal, ListColumnTagRole);
        // An invalid value also converts to 0, so without isValid an untagged column would match
        // tag 0.
        if (value.isValid() && value.toInt() == tag)
            return column;
    }
    return -1;
}

void RecreateListViewHeader(TListViewHeaderWrapper& wrapper, const QStringList& names)
{
    QHeaderView* header = wrapper.Header();
    if (!header)
        return;
    // Taken before the reset and read back with the same names, so each width finds its column
    // whatever sizes the reset gives.
    const QString widths = ListViewHeaderWidthsToStr(names, *header);
    header->reset();
    RestoreListViewHeaderWidths(widths, names, *header);
}

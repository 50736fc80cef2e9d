#pragma once

// Helpers around report lists (QTreeView with a column header):
// - TAbstractListViewHelper drives a list whose rows show data items
//   through a row order of its own (the data index shown in each row): it
//   fills and sorts the rows and keeps the selection across a re-sort.
//   A window derives its helper with its item list and item set classes.
// - Functions that turn a header's column widths and column order into
//   comma text and back, find a column by tag and re-create a header.
// User-interface thread only.

#include <QAbstractTableModel>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QHeaderView;
class QTreeView;
class TListViewHeaderWrapper;

// The data items a helper fills its rows from.
class IListViewItemList
{
public:
    virtual ~IListViewItemList() = default;
    virtual int GetCount() const = 0;
    virtual void* GetItem(int index) const = 0;
};

// A set of data items (the selection across a re-sort); CreateEmpty makes
// an empty set of the same kind.
class IListViewItemSet
{
public:
    virtual ~IListViewItemSet() = default;
    virtual std::unique_ptr<IListViewItemSet> CreateEmpty() const = 0;
    virtual int GetCount() const = 0;
    virtual void SetCount(int count) = 0;
    virtual void* GetItem(int index) const = 0;
    virtual void SetItem(int index, void* item) = 0;
};

// The list's model: as many rows as the row order, the cells from a
// callback with the data index of the row.
class TListViewRowModel final : public QAbstractTableModel
{
public:
    using TCellData = std::function<QVariant(int dataIndex, int column, int role)>;

    explicit TListViewRowModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role) override;

    // The columns and their captions.
    void SetColumns(const QStringList& captions);
    void SetRowCount(int count);
    // The row order the rows show; the model does not own it.
    void SetRowOrder(const QList<int>* order) { FRowOrder = order; }
    void RowsChanged();

    TCellData CellData;

private:
    const QList<int>* FRowOrder = nullptr;
    int FRowCount = 0;
    QList<QMap<int, QVariant>> FHeader;
};

class TAbstractListViewHelper
{
public:
    // Puts a row model of its own on the list.
    explicit TAbstractListViewHelper(QTreeView* listView);
    virtual ~TAbstractListViewHelper();
    TAbstractListViewHelper(const TAbstractListViewHelper&) = delete;
    TAbstractListViewHelper& operator=(const TAbstractListViewHelper&) = delete;

    // The data item of a data index.
    virtual void* GetItem(int dataIndex) const = 0;
    // Orders the rows; a subclass calls SortRows with its comparison.
    virtual void Sort() = 0;

    QTreeView* ListView() const { return FListView; }
    TListViewRowModel& Model() { return *FModel; }
    const QList<int>& RowOrder() const { return FRowOrder; }
    int RowCount() const { return static_cast<int>(FRowOrder.size()); }

    // -1 for a row outside the row order.
    int GetDataIndex(int row) const;
    // The first row showing the item; -1 when none does.
    int FindRow(const void* item) const;
    // The items of the selected rows in row order (null items left out).
    void GetSelection(IListViewItemSet& set) const;
    // Only that row selected, focused and fully scrolled into view (none
    // selected for a row out of range).
    void SelectRow(int row);
    // The rows of the set's items selected, all others not; the first
    // item's row focused and shown; an empty set selects row 0.
    void SetSelection(const IListViewItemSet& set);
    using TCompare = std::function<int(int dataIndexA, int dataIndexB, void* userData)>;
    void SortRows(const TCompare& compare, void* userData);
    // The rows become the items 0 .. count - 1, sorted.
    void Fill(const IListViewItemList& items);
    // Sorts again keeping the selected items selected.
    void Resort(const IListViewItemSet& setKind);

private:
    QPointer<QTreeView> FListView;
    TListViewRowModel* FModel;
    bool FOwnModel; // no list to own it
    QList<int> FRowOrder;
};

// The header data role that holds a column's tag.
inline constexpr int ListColumnTagRole = Qt::UserRole + 1;
// The header data roles of a column's minimum and maximum width in pixels
// (an int; none or 0 sets no limit).
inline constexpr int ListColumnMinWidthRole = Qt::UserRole + 2;
inline constexpr int ListColumnMaxWidthRole = Qt::UserRole + 3;

// "Name=120,Name2=80,60": each display position's width, under the name of
// its item (names by header item index) when it has one.
QString ListViewHeaderWidthsToStr(const QStringList& names, const QHeaderView& header);
// A value that is no number keeps the width; negative ones give 0.
void RestoreListViewHeaderWidths(const QString& text, const QStringList& names,
                                 QHeaderView& header);
// Every column with a minimum or a maximum width: width = max(width,
// minimum), then min(width, maximum).
void ClampListViewColumnWidths(QHeaderView& header);
// The item index shown at each display position, under the name of the
// position when it has one.
QString ListViewColumnOrderToStr(const QStringList& names, const QHeaderView& header);
// Items beyond the header's count are ignored; an index beyond the columns
// raises std::out_of_range.
void RestoreListViewColumnOrder(const QString& text, const QStringList& names,
                                TListViewHeaderWrapper& wrapper);
// The first column whose tag (ListColumnTagRole) is the tag; -1 when none.
int FindListColumnByTag(const QTreeView& listView, int tag);
// Lays the header out again from its model, keeping the widths.
void RecreateListViewHeader(TListViewHeaderWrapper& wrapper, const QStringList& names);

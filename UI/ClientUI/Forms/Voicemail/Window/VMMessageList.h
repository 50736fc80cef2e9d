#pragma once

// The voicemail window's message list: the copy of the shown box's
// messages the rows are drawn from, the sort rules of its five columns and
// the list-view helper that fills, sorts and keeps the selection of the
// rows. The rows point into the copy, so a refresh of the copy always
// refills the list. User-interface thread.

#include "ListViewTools.h"
#include "VM_Definitions.h"
#include "VM_Message.h"

#include <QCoreApplication>
#include <QStyledItemDelegate>
#include <QString>
#include <QVector>

#include <QTreeView>

// One message of the shown box: its description and its id, with the
// texts the rows show taken once under the centre's lock.
struct TVMMessageInfoBuffer
{
    TVM_Message_Info Info;
    TVMMessageId Id;
    QString LengthText;
    bool UnknownCaller = false;
};
using TVMMessageInfoBufferDynArray = QVector<TVMMessageInfoBuffer>;
using PTVMMessageInfoBufferDynArray = QVector<TVMMessageInfoBuffer*>;

// The columns' tags, in their first order.
enum TVMMessageColumn : int
{
    vmcType = 0,
    vmcFrom = 1,
    vmcReceived = 2,
    vmcLength = 3,
    vmcNotes = 4,
    vmcColumnCount = 5,
};

// Status values 0..2 unread, 4..6 read; 1 and 5 urgent, 2 and 6 private.
bool IsUnreadStatus(uint32_t status);
bool IsUrgentStatus(uint32_t status);
bool IsPrivateStatus(uint32_t status);
// Urgent 0, private 1, normal 2.
int MessageTypeRank(uint32_t status);

// The two messages by the column (-1, 0, 1), negated when descending.
int CompareVMMessages(const TVMMessageInfoBuffer& a, const TVMMessageInfoBuffer& b, int column, bool ascending);

// The cell texts of columns 1 to 4 (column 0 draws a picture).
QString VMMessageCellText(const TVMMessageInfoBuffer& message, int column);

// The selection across a re-sort: references into the copy.
class TMessageSet final : public IListViewItemSet
{
public:
    std::unique_ptr<IListViewItemSet> CreateEmpty() const override { return std::make_unique<TMessageSet>(); }
    int GetCount() const override { return static_cast<int>(Items.size()); }
    void SetCount(int count) override { Items.resize(count); }
    void* GetItem(int index) const override { return Items.value(index); }
    void SetItem(int index, void* item) override { Items[index] = static_cast<TVMMessageInfoBuffer*>(item); }

    PTVMMessageInfoBufferDynArray Items;
};

class TMessageItemList final : public IListViewItemList
{
public:
    explicit TMessageItemList(TVMMessageInfoBufferDynArray& messages) : FMessages(messages) {}
    int GetCount() const override { return static_cast<int>(FMessages.size()); }
    void* GetItem(int index) const override;

private:
    TVMMessageInfoBufferDynArray& FMessages;
};

class TListViewHelper final : public TAbstractListViewHelper
{
    Q_DECLARE_TR_FUNCTIONS(TListViewHelper)

public:
    // Shown tells whether a box is shown at all; without one no row has an item.
    TListViewHelper(QTreeView* listView, TVMMessageInfoBufferDynArray& messages, const bool& shown);

    void* GetItem(int dataIndex) const override;
    void Sort() override;

    // A settings value outside 0..4 keeps the column.
    void SetSortColumn(int column);
    int SortColumn() const { return FSortColumn; }
    bool SortAscending = false;
    // The sort column again reverses the direction, another one becomes the
    // sort column, descending; the rows re-sorted keeping the selection.
    void ColumnClicked(int column);

    // The ids of the selected rows in row order.
    TMessageArray SelectedIds() const;
    // The rows of these ids selected (the first focused); none found: row 0.
    void SelectIds(const TMessageArray& ids);
    TVMMessageInfoBuffer* Row(int row) const;

private:
    TVMMessageInfoBufferDynArray& FMessages;
    const bool& FShown;
    int FSortColumn = vmcReceived;
};

// The rows as the list draws them: the background of the scheme's row or
// selected-row colour, 8 darker per colour component on odd rows, across
// the whole width; the type picture centred; the texts on one line with an
// ellipsis, a quarter of the row height in from the column's left edge;
// unread messages in bold.
class TVMMessageRowDelegate final : public QStyledItemDelegate
{
public:
    explicit TVMMessageRowDelegate(QTreeView* list);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Text height plus leading plus 6 of the list's font.
    int RowHeight() const;
    // The row's background colour.
    static QColor RowColor(bool selected, int row);

private:
    QTreeView* FList;
};

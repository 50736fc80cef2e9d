#include "VMMessageList.h"

#include "QVUserResourcesLocal.h"

#include <QItemSelectionModel>
#include <QDateTime>
#include <QLocale>
#include <QTreeView>

#include <algorithm>

bool IsUnreadStatus(uint32_t status)
{
    return status < 3;
}

bool IsUrgentStatus(uint32_t status)
{
    return status == 1 || status == 5;
}

bool IsPrivateStatus(uint32_t status)
{
    return status == 2 || status == 6;
}

int MessageTypeRank(uint32_t status)
{
    if (IsUrgentStatus(status))
        return 0;
    return IsPrivateStatus(status) ? 1 : 2;
}

namespace
{
int SignOf(double value)
{
    return value < 0 ? -1 : value > 0 ? 1 : 0;
}
} // namespace

int CompareVMMessages(const TVMMessageInfoBuffer& a, const TVMMessageInfoBuffer& b, int column, bool ascending)
{
    int result = 0;
    switch (column)
    {
    case vmcType: result = MessageTypeRank(a.Info.Status) - MessageTypeRank(b.Info.Status); break;
    case vmcFrom: result = a.Info.CallerText.compare(b.Info.CallerText, Qt::CaseInsensitive); break;
    case vmcReceived: result = SignOf(a.Info.Received - b.Info.Received); break;
    case vmcLength:
        result = a.Info.Duration == b.Info.Duration ? 0 : a.Info.Duration > b.Info.Duration ? 1 : -1;
        break;
    case vmcNotes: result = a.Info.Notes.compare(b.Info.Notes, Qt::CaseInsensitive); break;
    default: break;
    }
    result = result < 0 ? -1 : result > 0 ? 1 : 0;
    return ascending ? result : -result;
}

QString VMMessageCellText(const TVMMessageInfoBuffer& message, int column)
{
    switch (column)
    {
    case vmcFrom: return message.UnknownCaller ? TListViewHelper::tr("Unknown") : message.Info.CallerText;
    case vmcReceived:
        return QLocale::system().toString(DateTimeToQDateTime(message.Info.Received), QLocale::ShortFormat);
    case vmcLength: return message.LengthText;
    case vmcNotes:
    {
        QString notes = message.Info.Notes;
        notes.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
        qsizetype start = 0;
        while (start < notes.size() && notes.at(start).isSpace())
            ++start;
        return notes.mid(start);
    }
    default: return QString();
    }
}

void* TMessageItemList::GetItem(int index) const
{
    return index >= 0 && index < FMessages.size() ? &FMessages[index] : nullptr;
}

TListViewHelper::TListViewHelper(QTreeView* listView, TVMMessageInfoBufferDynArray& messages, const bool& shown)
    : TAbstractListViewHelper(listView), FMessages(messages), FShown(shown)
{
}

void* TListViewHelper::GetItem(int dataIndex) const
{
    if (!FShown || dataIndex < 0 || dataIndex >= FMessages.size())
        return nullptr;
    return &FMessages[dataIndex];
}

void TListViewHelper::Sort()
{
    SortRows(
        [this](int a, int b, void*)
        {
            const auto* first = static_cast<const TVMMessageInfoBuffer*>(GetItem(a));
            const auto* second = static_cast<const TVMMessageInfoBuffer*>(GetItem(b));
            if (first == nullptr || second == nullptr)
                return 0;
            return CompareVMMessages(*first, *second, FSortColumn, SortAscending);
        },
        nullptr);
}

void TListViewHelper::SetSortColumn(int column)
{
    if (column >= vmcType && column < vmcColumnCount)
        FSortColumn = column;
}

void TListViewHelper::ColumnClicked(int column)
{
    if (column < vmcType || column >= vmcColumnCount)
        return;
    if (column == FSortColumn)
        SortAscending = !SortAscending;
    else
    {
        FSortColumn = column;
        SortAscending = false;
    }
    Resort(TMessageSet());
}

TMessageArray TListViewHelper::SelectedIds() const
{
    TMessageSet set;
    GetSelection(set);
    TMessageArray ids;
    for (const TVMMessageInfoBuffer* item : set.Items)
        ids.push_back(item->Id);
    return ids;
}

void TListViewHelper::SelectIds(const TMessageArray& ids)
{
    TMessageSet set;
    for (const TVMMessageId& id : ids)
        for (TVMMessageInfoBuffer& message : FMessages)
            if (SameMessageId(message.Id, id))
                set.Items.push_back(&message);
    SetSelection(set);
}

TVMMessageInfoBuffer* TListViewHelper::Row(int row) const
{
    return static_cast<TVMMessageInfoBuffer*>(GetItem(GetDataIndex(row)));
}

#include "VMMessageList.h"

#include "QVUserColorScheme.h"
#include "QVUserResourcesLocal.h"

#include <QItemSelectionModel>
#include <QDateTime>
#include <QLocale>
#include <QPainter>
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

TVMMessageRowDelegate::TVMMessageRowDelegate(QTreeView* list) : QStyledItemDelegate(list), FList(list) {}

int TVMMessageRowDelegate::RowHeight() const
{
    const QFontMetrics metrics(FList->font());
    return metrics.height() + metrics.leading() + 6;
}

QColor TVMMessageRowDelegate::RowColor(bool selected, int row)
{
    const QColor base = selected ? VoicemailSelectedRowColor : VoicemailRowColor;
    if (row % 2 == 0)
        return base;
    return QColor(std::max(0, base.red() - 8), std::max(0, base.green() - 8), std::max(0, base.blue() - 8));
}

void TVMMessageRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const bool selected = (option.state & QStyle::State_Selected) != 0;
    painter->save();
    // The last column's cell also fills the rest of the row.
    QRect fill = option.rect;
    if (index.column() == index.model()->columnCount() - 1)
        fill.setRight(std::max(fill.right(), FList->viewport()->width()));
    painter->fillRect(fill, RowColor(selected, index.row()));
    const QVariant decoration = index.data(Qt::DecorationRole);
    if (decoration.canConvert<QImage>())
    {
        const QImage image = decoration.value<QImage>();
        painter->drawImage(QPoint(option.rect.center().x() - image.width() / 2,
                                  option.rect.center().y() - image.height() / 2),
                           image);
    }
    const QString text = index.data(Qt::DisplayRole).toString();
    if (!text.isEmpty())
    {
        QFont font = FList->font();
        if (const QVariant weight = index.data(Qt::FontRole); weight.canConvert<QFont>())
            font = weight.value<QFont>();
        painter->setFont(font);
        painter->setPen(selected ? VoicemailSelectedTextColor : VoicemailTextColor);
        const QRect area = option.rect.adjusted(option.rect.height() / 4, 0, -2, 0);
        painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(font).elidedText(text, Qt::ElideRight, area.width()));
    }
    painter->restore();
}

QSize TVMMessageRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), RowHeight());
}

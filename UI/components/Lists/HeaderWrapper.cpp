/*
 * Replaces the painting of a tree view's header by filtering the paint events of the header's
 * viewport; other events pass through, so moving and resizing sections stay Qt's work. A paint
 * event goes through eventFilter to Paint, which walks the sections in display order and hands the
 * visible ones to PaintItem, which calls PaintArrow for the sort column. Column indices are
 * logical, except the display position that SetColumnAlignment takes. The sort settings change
 * what is drawn, not the order of the rows. List and header are held by QPointer, as Qt may
 * destroy them before the wrapper.
 */
#include "HeaderWrapper.h"

#include "DrawTools.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QTreeView>

#include <algorithm>

TListViewHeaderWrapper::TListViewHeaderWrapper(QTreeView* listView) : FListView(listView)
{
    if (!listView)
        throw EListViewHeaderWrapperError();
    FHeader = listView->header();
    // Qt calls the filter installed last first, so this one gets a paint event before the header's
    // own handling does.
    FHeader->viewport()->installEventFilter(this);
    // After the header's own sizing to contents.
    connect(FHeader, &QHeaderView::sectionHandleDoubleClicked, this,
            &TListViewHeaderWrapper::DividerDoubleClicked, Qt::QueuedConnection);
    FHeader->viewport()->update();
}

TListViewHeaderWrapper::~TListViewHeaderWrapper()
{
    // Null when Qt has already destroyed the header; otherwise the repaint brings back the
    // header's own look.
    if (FHeader)
    {
        FHeader->viewport()->removeEventFilter(this);
        FHeader->viewport()->update();
    }
}

QHeaderView* TListViewHeaderWrapper::Header() const
{
    return FHeader;
}

void TListViewHeaderWrapper::SetSortAscending(bool value)
{
    FSortAscending = value;
    if (FHeader)
        FHeader->viewport()->update();
}

void TListViewHeaderWrapper::SetSortColumn(int headerItemIndex)
{
    // An index that matches no item, such as -1, leaves the header without an arrow. Until the
    // first call column 0 carries it.
    FSortColumn = headerItemIndex;
    if (FHeader)
        FHeader->viewport()->update();
}

void TListViewHeaderWrapper::SetColumnAlignment(int position, int alignment)
{
    if (!FHeader || !FHeader->model() || position < 0 || position >= FHeader->count())
        return;
    const int item = FHeader->logicalIndex(position);
    Qt::Alignment flags = Qt::AlignLeft;
    // Only the low two bits choose: 5 & 3 is 1, so right, while 3 falls to left like 0.
    switch (alignment & 3)
    {
    case 1:
        flags = Qt::AlignRight;
        break;
    case 2:
        flags = Qt::AlignHCenter;
        break;
    default:
        break;
    }
    // Kept in the model rather than here; PaintItem reads it back under the same role.
    FHeader->model()->setHeaderData(
        item, Qt::Horizontal, QVariant::fromValue(flags | Qt::AlignVCenter), Qt::TextAlignmentRole);
    FHeader->viewport()->update();
}

int TListViewHeaderWrapper::GetItemLeft(int itemIndex) const
{
    if (!FHeader || itemIndex < 0 || itemIndex >= FHeader->count() ||
        FHeader->isSectionHidden(itemIndex))
        return 0;
    // In viewport coordinates, so it moves with horizontal scrolling and can be negative.
    return FHeader->sectionViewportPosition(itemIndex);
}

int TListViewHeaderWrapper::GetItemWidth(int itemIndex) const
{
    if (!FHeader || itemIndex < 0 || itemIndex >= FHeader->count() ||
        FHeader->isSectionHidden(itemIndex))
        return 0;
    // A 100 pixel section gives 101, because its right edge is taken as left + 100, the column of
    // the separator's highlight line.
    return FHeader->sectionSize(itemIndex) + 1;
}

int TListViewHeaderWrapper::MinimumAutoWidth(int itemIndex) const
{
    if (!FHeader || !FHeader->model())
        return 0;
    const QString caption = FHeader->model()->headerData(itemIndex, Qt::Horizontal).toString();
    // Must use the font Paint draws with. A 50 pixel caption needs 50 + 18 = 68, or 82 on the sort
    // column; a right-aligned caption then keeps 82 - 12 - 20 = 50 pixels, just enough.
    int width =
        QFontMetrics(FListView ? FListView->font() : FHeader->font()).horizontalAdvance(caption) +
        3 * FTextMargin;
    if (itemIndex == FSortColumn)
        width += FTextMargin + FSortArrowWidth;
    return width;
}

void TListViewHeaderWrapper::DividerDoubleClicked(int itemIndex)
{
    // The call is queued, so the column may have gone since the double click.
    if (!FHeader || itemIndex < 0 || itemIndex >= FHeader->count())
        return;
    const int wanted = std::max(FHeader->minimumSectionSize(), MinimumAutoWidth(itemIndex));
    // Only widens: a column already sized wider for its contents keeps its width.
    if (FHeader->sectionSize(itemIndex) < wanted)
        FHeader->resizeSection(itemIndex, wanted);
}

bool TListViewHeaderWrapper::eventFilter(QObject* watched, QEvent* event)
{
    if (!FHeader || watched != FHeader->viewport())
        return false;
    if (event->type() != QEvent::Paint)
        return false;
    QPainter painter(FHeader->viewport());
    painter.setRenderHint(QPainter::Antialiasing, false);
    Paint(painter, static_cast<QPaintEvent*>(event)->rect());
    // Stops the event here; passed on, the header would paint over this result.
    return true;
}

void TListViewHeaderWrapper::Paint(QPainter& painter, const QRect& clip)
{
    const QPalette palette = QApplication::palette();
    painter.fillRect(clip, palette.color(QPalette::Button));
    if (!FListView || !FHeader->model())
        return;
    painter.setFont(FListView->font());
    const int height = FHeader->viewport()->height();
    int total = 0;
    const int count = FHeader->count();
    int shown = 0;
    // Counted beforehand so that the last visible item gets no separator; the frame closes it
    // instead.
    for (int position = 0; position < count; ++position)
        if (!FHeader->isSectionHidden(FHeader->logicalIndex(position)))
            ++shown;
    int drawn = 0;
    for (int position = 0; position < count; ++position)
    {
        const int item = FHeader->logicalIndex(position);
        if (FHeader->isSectionHidden(item))
            continue;
        const int left = FHeader->sectionViewportPosition(item);
        const int width = FHeader->sectionSize(item);
        const QRect rect(left, 0, width, height);
        PaintItem(painter, item, rect.adjusted(FTextMargin, 0, -FTextMargin, 0));
        if (++drawn < shown)
        {
            // A shadow and a highlight line at the item's right edge.
            const int right = rect.left() + width;
            // For an item at 0 with width 100 the shadow is at 99 and the highlight at 100,
            // already inside the next item. That works because the background is filled once,
            // before the loop, and the next text starts a margin further in.
            painter.setPen(palette.color(QPalette::Dark));
            painter.drawLine(right - 1, rect.top() + 2, right - 1, rect.bottom() - 2);
            painter.setPen(palette.color(QPalette::Light));
            painter.drawLine(right, rect.top() + 2, right, rect.bottom() - 2);
        }
        total += width;
    }
    if (total > 0)
    {
        // The frame starts at the first display position, so it scrolls with the columns: widths
        // 100 and 80 scrolled by 30 give a frame from -30, 180 wide.
        const int start =
            count > 0 ? FHeader->sectionViewportPosition(FHeader->logicalIndex(0)) : 0;
        Draw3DFrame(&painter, QRect(start, 0, total, height), palette.color(QPalette::Light),
                    palette.color(QPalette::Dark));
    }
}

void TListViewHeaderWrapper::PaintItem(QPainter& painter, int itemIndex, QRect text)
{
    const QAbstractItemModel* model = FHeader->model();
    if (!model->headerData(itemIndex, Qt::Horizontal, Qt::DecorationRole).isNull())
        return; // an item with an image shows nothing of ours
    const QString caption =
        model->headerData(itemIndex, Qt::Horizontal, Qt::DisplayRole).toString();
    const QVariant alignmentValue =
        model->headerData(itemIndex, Qt::Horizontal, Qt::TextAlignmentRole);
    // The vertical flags are masked off. With no horizontal flag left, the item takes the
    // left-aligned path below.
    const Qt::Alignment alignment =
        alignmentValue.isValid() ? Qt::Alignment(alignmentValue.toInt()) & Qt::AlignHorizontal_Mask
                                 : Qt::AlignLeft;
    const bool sorted = itemIndex == FSortColumn;
    const QFontMetrics metrics(painter.font());
    painter.setPen(QApplication::palette().color(QPalette::ButtonText));
    // Returns the width drawn, 0 when nothing was, which the left-aligned path needs to place the
    // arrow behind the text.
    const auto drawText = [&](const QRect& area, Qt::Alignment align)
    {
        if (caption.isEmpty() || area.width() <= 0)
            return 0;
        const QString shown = metrics.elidedText(caption.left(8192), Qt::ElideRight, area.width());
        painter.drawText(area, int(align | Qt::AlignVCenter | Qt::TextSingleLine), shown);
        return std::clamp(metrics.horizontalAdvance(shown), 0, area.width());
    };
    const int m = FTextMargin;
    const int w = FSortArrowWidth;
    if (alignment & (Qt::AlignHCenter | Qt::AlignRight))
    {
        // The arrow at the right end, the text in what remains.
        if (sorted)
        {
            PaintArrow(painter, text, true);
            // Takes off 20 pixels, the arrow and two margins, after PaintArrow has used the full
            // rectangle.
            text.setRight(text.right() - (w + 2 * m));
        }
        drawText(text, alignment & Qt::AlignRight ? Qt::AlignRight : Qt::AlignHCenter);
        return;
    }
    // Reserves room for the arrow before the text is elided. In 100 pixels the text gets at most
    // 86; after it and a margin, restoring the 14 below leaves at least 8, just the arrow's width.
    if (sorted)
        text.setRight(text.right() - (m + w));
    const int textWidth = drawText(text, Qt::AlignLeft);
    if (textWidth != 0)
        text.setLeft(text.left() + textWidth + m);
    if (sorted)
    {
        text.setRight(text.right() + m + w);
        PaintArrow(painter, text, false);
    }
}

void TListViewHeaderWrapper::PaintArrow(QPainter& painter, const QRect& text, bool atRight)
{
    const int w = FSortArrowWidth;
    const int h = FSortArrowHeight;
    if (text.width() < w)
        return;
    const QPalette palette = QApplication::palette();
    const int l = atRight ? text.right() + 1 - h : text.left();
    // Centred vertically: in a height of 20 the arrow starts at (20 - 8 - 1) / 2 = 5 and covers
    // rows 5 to 12.
    const int y = text.top() + (text.height() - h - 1) / 2;
    const int c = w - 1;
    // An even width has two middle columns: with l = 0, c is 7 and the slopes meet at columns 3
    // and 4.
    const int mid = l + c / 2;
    const QColor highlight = palette.color(QPalette::Light);
    const QColor shadow = palette.color(QPalette::Dark);
    if (FSortAscending)
    {
        // Pointing up.
        painter.setPen(highlight);
        painter.drawLine(mid + 1, y, l + c, y + h - 1);
        painter.drawLine(l + c, y + h - 1, l, y + h - 1);
        // Drawn after the highlight, so the bottom left corner both share ends up in shadow.
        painter.setPen(shadow);
        painter.drawLine(mid, y, l, y + h - 1);
    }
    else
    {
        // Pointing down.
        painter.setPen(highlight);
        painter.drawLine(mid + 1, y + h - 1, l + c, y);
        painter.setPen(shadow);
        painter.drawLine(mid, y + h - 1, l, y);
        // Drawn last, so the top right corner shared with the highlight slope ends up in shadow.
        painter.drawLine(l, y, l + w - 1, y);
    }
}

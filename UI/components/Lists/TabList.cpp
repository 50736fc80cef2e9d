/*
 * A list box that lines up tabbed item texts at stops given as percentages of its width. The
 * percentages are parsed and checked as text, then turned into dialog units and into pixels each
 * time an item is drawn, so a resize needs just a repaint. The delegate draws tabbed items through
 * the list's DrawItemText unless the owner's paint callback takes over. Callbacks are optional and
 * tested before use, and a tracking flag pairs each pointer entry with one leave.
 */
#include "TabList.h"

#include "EConvertError.h"

#include <QCoreApplication>
#include <QApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTextOption>

#include <algorithm>

namespace
{
// The texts this module translates, in one context of the translation files.
struct TTabListTexts
{
    Q_DECLARE_TR_FUNCTIONS(TabList)
};

// StrToInt: a decimal integer, optionally signed, nothing else.
int StrToInt(const QString& text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    // Empty text and numbers too large for an int fail here as well.
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return value;
}

// Items drawn with the tab stops, or by the owner.
class TTabListDelegate final : public QStyledItemDelegate
{
public:
    // The list is also the parent, so the delegate is destroyed with it and FList does not outlive
    // it.
    explicit TTabListDelegate(TTabListBox* list) : QStyledItemDelegate(list), FList(list) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The owner draws the whole item, background and selection included, as nothing else is
        // painted after the callback.
        if (FList->OnPaintItem)
        {
            TDrawItemStruct drawStruct;
            drawStruct.Painter = painter;
            drawStruct.Rect = option.rect;
            drawStruct.ItemIndex = index.row();
            drawStruct.Selected = option.state & QStyle::State_Selected;
            drawStruct.Focused = option.state & QStyle::State_HasFocus;
            FList->OnPaintItem(FList, drawStruct);
            return;
        }
        const QString text = index.data(Qt::DisplayRole).toString();
        if (!text.contains(QLatin1Char('\t')))
        {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem plain = option;
        initStyleOption(&plain, index);
        // With its text removed, the style draws just the background, selection and focus; the
        // tabbed text then goes on top.
        plain.text.clear();
        const QWidget* widget = option.widget;
        QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &plain, painter, widget);
        painter->save();
        painter->setPen(option.palette.color(option.state & QStyle::State_Selected ? QPalette::HighlightedText
                                                                                  : QPalette::Text));
        // The inset of 2 pixels moves the tab stops along with the text, since they are measured
        // from the rectangle's left edge.
        FList->DrawItemText(*painter, option.rect.adjusted(2, 0, 0, 0), text);
        painter->restore();
    }

private:
    TTabListBox* FList;
};
} // namespace

EOrderException::EOrderException(const QString& message) : std::runtime_error(message.toStdString()) {}

int DialogBaseUnitX(const QFont& font)
{
    // GetDialogBaseUnits: the average width of the 52 letters, rounded.
    const QFontMetrics metrics(font);
    const int letters = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // letters / 26 is twice the average width, so adding 1 and halving rounds it: 390 pixels give
    // 15, then 8 for an average of 7.5. At least 1, because callers divide by it.
    return std::max(1, (letters / 26 + 1) / 2);
}

int TabStopUnits(int controlWidth, int percent, int baseUnit)
{
    if (baseUnit <= 0)
        return 0;
    // A dialog unit is a quarter of the base unit, hence 25 and not 100: width 400 at 50 percent
    // with base 8 gives 20000 / 8 / 25 = 100 units.
    return controlWidth * percent / baseUnit / 25;
}

TTabListBox::TTabListBox(QWidget* parent) : QListWidget(parent)
{
    setItemDelegate(new TTabListDelegate(this));
    // Without tracking, moves arrive just while a button is held, and the pointer's entry would go
    // unnoticed.
    viewport()->setMouseTracking(true);
    connect(this, &QListWidget::currentRowChanged, this, [this](int) { Change(); });
    ApplyTabStops();
}

QString TTabListBox::TabPercentages() const
{
    // The first value is written even when it is 0. After it a 0 marks an unused place, since
    // later values must be larger than the one before.
    QStringList values{QString::number(FTabPercentages[0])};
    for (int i = 1; i < MaxTabs && FTabPercentages[static_cast<size_t>(i)] != 0; ++i)
        values.append(QString::number(FTabPercentages[static_cast<size_t>(i)]));
    return values.join(QStringLiteral(", "));
}

void TTabListBox::SetTabPercentages(const QString& text)
{
    // Filled locally and stored at the end, so an exception leaves the old percentages in force.
    std::array<int, MaxTabs> values{};
    // Starts below 0 so that 0 is allowed as the first value.
    int previous = -1;
    QString rest = text;
    // The first round runs even for empty text, which StrToInt then refuses. Values past MaxTabs
    // are not read.
    for (int i = 0; i < MaxTabs && (i == 0 || !rest.isEmpty()); ++i)
    {
        rest = rest.trimmed();
        qsizetype separator = rest.indexOf(QLatin1Char(','));
        // A space separates only when no comma is left: "10 20" gives two values, but "10 20, 30"
        // fails on "10 20".
        if (separator < 0)
            separator = rest.indexOf(QLatin1Char(' '));
        int value = 0;
        if (separator >= 0)
        {
            value = StrToInt(rest.left(separator).trimmed().left(15));
            rest.remove(0, separator + 1);
        }
        else
        {
            value = StrToInt(rest);
            rest.clear();
        }
        if (value < 0 || value > 200)
            throw EOrderException(TTabListTexts::tr("Tab percentage values must be between 0 and 200"));
        values[static_cast<size_t>(i)] = value;
        // Equal values are refused too, so "10, 10" raises the error.
        if (value <= previous)
            throw EOrderException(TTabListTexts::tr("Tab percentage values must be in increasing order"));
        previous = value;
    }
    FTabPercentages = values;
    ApplyTabStops();
}

void TTabListBox::ApplyTabStops()
{
    viewport()->update();
}

std::vector<int> TTabListBox::TabStops() const
{
    // The units convert with the default font, whatever the list's own.
    const int base = DialogBaseUnitX(QApplication::font());
    std::vector<int> stops;
    for (int percent : FTabPercentages)
    {
        // The first 0 ends the list, so a 0 in the first place means no stops at all.
        if (percent <= 0)
            break;
        stops.push_back(TabStopUnits(width(), percent, base));
    }
    return stops;
}

std::vector<int> TTabListBox::TabStopPixels() const
{
    const int base = DialogBaseUnitX(QApplication::font());
    std::vector<int> pixels;
    for (int units : TabStops())
        pixels.push_back(units * base / 4);
    return pixels;
}

void TTabListBox::DrawItemText(QPainter& painter, const QRect& rect, const QString& text) const
{
    QTextOption option(Qt::AlignLeft | Qt::AlignVCenter);
    option.setWrapMode(QTextOption::NoWrap);
    QList<qreal> stops;
    for (int pixel : TabStopPixels())
        stops.append(pixel);
    // Without stops of its own the text keeps Qt's default tab distance.
    if (!stops.isEmpty())
        option.setTabArray(stops);
    painter.drawText(QRectF(rect), text, option);
}

void TTabListBox::SetDropTargetIndex(int index)
{
    if (FDropTargetIndex == index)
        return;
    FDropTargetIndex = index;
    viewport()->update();
}

void TTabListBox::UpdateScrollWidth()
{
    const QFontMetrics metrics(font());
    int widest = 0;
    for (int i = 0; i < count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(item(i)->text()));
    FScrollWidth = widest + 5;
    // The range is what does not fit: a scroll width of 400 in a viewport of 300 gives 0 to 100,
    // and a list that fits gives 0.
    horizontalScrollBar()->setRange(0, std::max(0, FScrollWidth - viewport()->width()));
}

void TTabListBox::Change()
{
    FLastItemIndex = currentRow();
    // A drop target past the end, as after items were removed, is reset before the callback runs.
    if (FDropTargetIndex >= count())
        FDropTargetIndex = -1;
    if (OnChange)
        OnChange(this);
}

void TTabListBox::resizeEvent(QResizeEvent* event)
{
    const int oldWidth = event->oldSize().width();
    QListWidget::resizeEvent(event);
    if (width() != oldWidth)
        ApplyTabStops();
}

void TTabListBox::focusInEvent(QFocusEvent* event)
{
    QListWidget::focusInEvent(event);
    if (OnSetFocus)
        OnSetFocus(this);
}

void TTabListBox::focusOutEvent(QFocusEvent* event)
{
    QListWidget::focusOutEvent(event);
    if (OnKillFocus)
        OnKillFocus(this);
}

void TTabListBox::mouseMoveEvent(QMouseEvent* event)
{
    QListWidget::mouseMoveEvent(event);
    // Only the first move after the pointer came in reports an entry.
    if (FTracking)
        return;
    FTracking = true;
    if (OnMouseEnter)
        OnMouseEnter(this);
}

bool TTabListBox::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::Paint && OnPaintList)
    {
        QPainter painter(viewport());
        OnPaintList(this, painter);
        // Returning true here skips the normal painting, so neither the items nor the delegate are
        // drawn.
        return true;
    }
    if (event->type() == QEvent::Leave)
        PointerLeft();
    return QListWidget::viewportEvent(event);
}

void TTabListBox::leaveEvent(QEvent* event)
{
    QListWidget::leaveEvent(event);
    PointerLeft();
}

void TTabListBox::PointerLeft()
{
    // Both viewportEvent and leaveEvent lead here, so one departure can arrive twice; the cleared
    // flag makes the second call do nothing.
    if (!FTracking)
        return;
    FTracking = false;
    if (OnMouseLeave)
        OnMouseLeave(this);
}

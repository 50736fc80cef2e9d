/*
 * Builds the sentence view of a rule as rows of a list widget, then paints, hit-tests and
 * activates the links in them. Rebuild makes heading rows and item rows; an item row carries a
 * pointer to its item under ItemRole, and a null pointer there marks a heading or plain text.
 * LayOutLine writes pixel positions into the item, so painting and mouse handling run it before
 * they read them. Mouse, keyboard and painting share the hot row FHotIndex, and Activate opens
 * that row's dialog, then reports through OnChange.
 */
#include "RuleDescription.h"

#include "CallHandlingCondition.h"
#include "MessageDialogs.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace
{
struct TDescriptionTexts
{
    Q_DECLARE_TR_FUNCTIONS(RuleDescription)
};

constexpr int LineHeight = 14;
constexpr int LineMargin = 2;
constexpr int ItemIndent = 12;
// Qt::UserRole itself is taken: ShowText sets it to mark a row that is plain text and no heading.
constexpr int ItemRole = Qt::UserRole + 1;

// What is neither event nor action counts as a condition throughout. A null item gives false.
bool IsEvent(const TCallHandlingCondition* item)
{
    return dynamic_cast<const TCallHandlingEvent*>(item) != nullptr;
}

bool IsAction(const TCallHandlingCondition* item)
{
    return dynamic_cast<const TCallHandlingAction*>(item) != nullptr;
}

QIcon WarningPicture()
{
    return QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
}
} // namespace

// The list box: mouse, keys and entering reach the frame.
class TRuleDescriptionList final : public QListWidget
{
public:
    explicit TRuleDescriptionList(TFrameRuleDescription* frame) : QListWidget(frame), FFrame(frame)
    {
        // Without tracking, Qt sends move events only while a button is held, and links would not
        // react to hovering.
        setMouseTracking(true);
        viewport()->setMouseTracking(true);
        setUniformItemSizes(true);
    }

protected:
    void mouseMoveEvent(QMouseEvent* event) override
    {
        FFrame->MouseMoved(event->position().toPoint());
        QListWidget::mouseMoveEvent(event);
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        FFrame->MousePressed(event->position().toPoint());
        if (!event->isAccepted())
            return;
        QListWidget::mousePressEvent(event);
    }
    void enterEvent(QEnterEvent* event) override
    {
        FFrame->Entered();
        QListWidget::enterEvent(event);
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        // Arrow and Enter keys are consumed by the frame, so the list's own row-by-row movement,
        // which would stop on headings, does not run.
        if (!FFrame->KeyPressed(event->key()))
            QListWidget::keyPressEvent(event);
    }

private:
    TFrameRuleDescription* FFrame;
};

class TRuleDescriptionDelegate final : public QStyledItemDelegate
{
public:
    explicit TRuleDescriptionDelegate(TFrameRuleDescription* frame) : QStyledItemDelegate(frame), FFrame(frame) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The base width follows the row's stored text; the height is fixed, which
        // setUniformItemSizes relies on.
        return QSize(QStyledItemDelegate::sizeHint(option, index).width(), LineHeight);
    }

    // Draws an item row in pieces: prefix, suffix, warning picture, and the link last. The
    // background is Base even for a selected row, so only the hot link and the focus frame stand
    // out.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const int row = index.row();
        const QRect rect = option.rect;
        const QPalette& palette = option.palette;
        painter->save();
        painter->fillRect(rect, palette.color(QPalette::Base));
        QFont font = option.font;
        TCallHandlingCondition* item = FFrame->LineItem(row);
        // Heading rows have no UserRole data, which reads as false and makes them bold; the row
        // from ShowText stays regular.
        if (item == nullptr)
        {
            // A heading (or the text shown in place of a rule).
            font.setBold(!index.data(Qt::UserRole).toBool());
            painter->setFont(font);
            painter->setPen(palette.color(QPalette::Text));
            painter->drawText(rect.adjusted(LineMargin, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                              index.data(Qt::DisplayRole).toString());
            painter->restore();
            return;
        }
        // Must match the weight LayOutLine measures with, or the link would be drawn away from its
        // hit area.
        font.setBold(IsAction(item));
        painter->setFont(font);
        // Has to come before the drawing below, which uses the Indent, MiddleLeft and MiddleRight
        // it stores.
        const QString prefix = FFrame->LayOutLine(row);
        const QFontMetrics metrics(font);
        const auto draw = [&](int x, const QString& text) {
            painter->drawText(QRect(rect.left() + x, rect.top(), metrics.horizontalAdvance(text) + 1, rect.height()),
                              Qt::AlignLeft | Qt::AlignVCenter, text);
        };
        painter->setPen(palette.color(QPalette::Text));
        draw(item->Indent, prefix);
        draw(item->MiddleRight, item->SuffixStr);
        if (item->Marked)
        {
            // With MiddleRight 150 and a suffix 40 wide, the picture starts at 195 and is 12 by 12
            // pixels, one pixel below the row's top.
            const int x = item->MiddleRight + metrics.horizontalAdvance(item->SuffixStr) + 5;
            WarningPicture().paint(painter, QRect(rect.left() + x, rect.top() + 1, LineHeight - 2, LineHeight - 2));
        }
        if (!item->MiddleStr.isEmpty())
        {
            const QRect link(rect.left() + item->MiddleLeft, rect.top(), item->MiddleRight - item->MiddleLeft,
                             rect.height());
            // The hot link is shown reversed, the others underlined. Underlining leaves text
            // widths unchanged, so the metrics taken earlier still fit.
            if (row == FFrame->HotIndex())
            {
                painter->fillRect(link, palette.color(QPalette::Highlight));
                painter->setPen(palette.color(QPalette::Window));
            }
            else
            {
                font.setUnderline(true);
                painter->setFont(font);
                painter->setPen(palette.color(QPalette::Highlight));
            }
            draw(item->MiddleLeft, item->MiddleStr);
        }
        if (option.state & QStyle::State_HasFocus)
        {
            QStyleOptionFocusRect focus;
            focus.rect = rect;
            focus.state = option.state;
            QApplication::style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter);
        }
        painter->restore();
    }

private:
    TFrameRuleDescription* FFrame;
};

TFrameRuleDescription::TFrameRuleDescription(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FTitle = new QLabel(TDescriptionTexts::tr("Rule description (click on highlighted value to edit it):"), this);
    QFont underlined = FTitle->font();
    underlined.setUnderline(true);
    FTitle->setFont(underlined);
    layout->addWidget(FTitle);
    FList = new TRuleDescriptionList(this);
    // A view does not own its delegate; the frame, as its parent, deletes it.
    FList->setItemDelegate(new TRuleDescriptionDelegate(this));
    FList->setMinimumHeight(8 * LineHeight);
    layout->addWidget(FList);
    MouseTimer.setInterval(50);
    QObject::connect(&MouseTimer, &QTimer::timeout, this, [this] { MouseTimerTimer(); });
}

QListWidget* TFrameRuleDescription::lbDescription() const
{
    return FList;
}

// Rows keep raw pointers to the items, so after items are removed or replaced this or Rebuild must
// run before the rows are used again.
void TFrameRuleDescription::SetRuleItems(TConditionList* items)
{
    FRuleItems = items;
    Rebuild();
}

// Forgets the rule as well, so a later Rebuild leaves the list empty.
void TFrameRuleDescription::ShowText(const QString& text)
{
    FRuleItems = nullptr;
    FHotIndex = -1;
    FList->clear();
    auto* line = new QListWidgetItem(text, FList);
    line->setData(Qt::UserRole, true);
}

void TFrameRuleDescription::Rebuild()
{
    // Row numbers change here. The field is set directly because SetHotIndex would redraw rows
    // that are about to go.
    FHotIndex = -1;
    FList->clear();
    if (FRuleItems == nullptr)
        return;
    // Found in a pass of its own, so that "And when" is chosen even if the event stands after the
    // first condition in the list.
    bool anyEvent = false;
    for (int index = 0; index < FRuleItems->Count(); ++index)
        anyEvent = anyEvent || (FRuleItems->GetItem(index)->Checked && IsEvent(FRuleItems->GetItem(index)));
    bool firstEvent = true;
    bool firstCondition = true;
    const auto heading = [this](const QString& text) { new QListWidgetItem(text, FList); };
    for (int index = 0; index < FRuleItems->Count(); ++index)
    {
        TCallHandlingCondition* item = FRuleItems->GetItem(index);
        if (!item->Checked)
            continue;
        // An action gets its own heading, while events and conditions get one before the first of
        // their kind. One event, two conditions and one action thus give seven rows: heading,
        // event, heading, two conditions, heading, action.
        if (IsAction(item))
            heading(TDescriptionTexts::tr("Action"));
        else if (IsEvent(item))
        {
            if (firstEvent)
                heading(TDescriptionTexts::tr("Apply this rule"));
            firstEvent = false;
        }
        else
        {
            if (firstCondition)
                heading(anyEvent ? TDescriptionTexts::tr("And when") : TDescriptionTexts::tr("When"));
            firstCondition = false;
        }
        auto* line = new QListWidgetItem(item->GetDescription(), FList);
        // Stored as a void pointer made from TCallHandlingCondition*, the type LineItem casts back
        // to; storing a derived pointer instead could yield a wrong address.
        line->setData(ItemRole, QVariant::fromValue(static_cast<void*>(item)));
    }
    for (int row = 0; row < FList->count(); ++row)
        LayOutLine(row);
}

int TFrameRuleDescription::LineCount() const
{
    return FList->count();
}

// An index out of range, -1 included, gives null too, so callers may pass FHotIndex unchecked.
TCallHandlingCondition* TFrameRuleDescription::LineItem(int index) const
{
    const QListWidgetItem* line = FList->item(index);
    return line == nullptr ? nullptr : static_cast<TCallHandlingCondition*>(line->data(ItemRole).value<void*>());
}

// Joins the parts as they are painted, with the "or" or "and" form, rather than returning the
// row's stored text. It lays the line out on the way.
QString TFrameRuleDescription::LineText(int index) const
{
    const QListWidgetItem* line = FList->item(index);
    if (line == nullptr)
        return QString();
    TCallHandlingCondition* item = LineItem(index);
    if (item == nullptr)
        return line->text();
    return LayOutLine(index) + item->MiddleStr + item->SuffixStr;
}

QString TFrameRuleDescription::LayOutLine(int index) const
{
    TCallHandlingCondition* item = LineItem(index);
    if (item == nullptr)
        return QString();
    // Whether an item of its kind comes before it.
    bool earlier = false;
    // For an event only earlier events count, for a condition only earlier conditions. The result
    // does not matter for an action, which never gets "and".
    for (int row = 0; row < index; ++row)
    {
        const TCallHandlingCondition* before = LineItem(row);
        if (before != nullptr && IsEvent(before) == IsEvent(item) && !IsAction(before))
            earlier = true;
    }
    QFont font = FList->font();
    font.setBold(IsAction(item));
    const QFontMetrics metrics(font);
    QString prefix = item->PrefixStr;
    // A line without the joining word is indented by that word's width, so sentences line up. If
    // "and " is 24 pixels wide, the first condition starts at 36; the next starts at 12 with "and
    // " in front, and its own words also begin at 36.
    int indent = ItemIndent;
    if (IsEvent(item))
    {
        if (earlier)
            prefix = TDescriptionTexts::tr("or %1").arg(item->PrefixStr);
        else
            indent += metrics.horizontalAdvance(TDescriptionTexts::tr("or %1").arg(QString()));
    }
    else if (IsAction(item) || !earlier)
        indent += metrics.horizontalAdvance(TDescriptionTexts::tr("and %1").arg(QString()));
    else
        prefix = TDescriptionTexts::tr("and %1").arg(item->PrefixStr);
    item->Indent = indent;
    // An indent of 36, a prefix 60 wide and a value 50 wide give a link from 96 up to, but not
    // including, 146. An empty value gives a link of no width.
    item->MiddleLeft = indent + metrics.horizontalAdvance(prefix);
    item->MiddleRight = item->MiddleLeft + metrics.horizontalAdvance(item->MiddleStr);
    return prefix;
}

// Takes the item's text anew, since a dialog may have changed it, and repaints just that row. An
// index without a row does nothing.
void TFrameRuleDescription::RedrawLine(int index)
{
    if (QListWidgetItem* line = FList->item(index))
    {
        if (TCallHandlingCondition* item = LineItem(index))
            line->setText(item->GetDescription());
        LayOutLine(index);
        FList->viewport()->update(FList->visualItemRect(line));
    }
}

void TFrameRuleDescription::SetHotIndex(int index)
{
    if (index == FHotIndex)
        return;
    // Kept so that the row losing the highlight is repainted as well; -1 on either side means no
    // row.
    const int previous = FHotIndex;
    FHotIndex = index;
    if (previous >= 0)
        RedrawLine(previous);
    if (index >= 0)
        RedrawLine(index);
}

// The search leaves out the starting row itself and does not wrap. The step must not be 0, or the
// loop could stay on one row forever.
int TFrameRuleDescription::NextValueLine(int from, int step) const
{
    for (int row = from + step; row > 0 && row < LineCount(); row += step)
    {
        const TCallHandlingCondition* item = LineItem(row);
        if (item != nullptr && !item->MiddleStr.isEmpty())
            return row;
    }
    return -1;
}

// Over a link, shows the hand, starts the timer and makes the row hot. Elsewhere only the cursor
// is reset; the hot row stays, so the keyboard can go on from it.
void TFrameRuleDescription::MouseMoved(const QPoint& at)
{
    const QModelIndex index = FList->indexAt(at);
    TCallHandlingCondition* item = index.isValid() ? LineItem(index.row()) : nullptr;
    if (item != nullptr && !item->MiddleStr.isEmpty())
    {
        LayOutLine(index.row());
        if (at.x() >= item->MiddleLeft && at.x() < item->MiddleRight)
        {
            FList->viewport()->setCursor(Qt::PointingHandCursor);
            MouseTimer.start();
            SetHotIndex(index.row());
            return;
        }
    }
    FList->viewport()->unsetCursor();
}

void TFrameRuleDescription::MousePressed(const QPoint& at)
{
    const QModelIndex index = FList->indexAt(at);
    // The hand cursor records that the pointer is on the link itself; the row may also be hot
    // through the keyboard.
    if (index.isValid() && index.row() == FHotIndex && FList->viewport()->cursor().shape() == Qt::PointingHandCursor)
        Activate();
}

void TFrameRuleDescription::Entered()
{
    if (FHotIndex < 0)
        SetHotIndex(NextValueLine(0, 1));
}

bool TFrameRuleDescription::KeyPressed(int key)
{
    switch (key)
    {
    case Qt::Key_Down:
    case Qt::Key_Up:
    {
        // With no hot row, Down searches from row 1 and Up from the last row. When nothing is
        // found the hot row stays, yet the key still counts as handled.
        const int next = NextValueLine(FHotIndex < 0 ? (key == Qt::Key_Down ? 0 : LineCount()) : FHotIndex,
                                       key == Qt::Key_Down ? 1 : -1);
        if (next >= 0)
        {
            SetHotIndex(next);
            FList->setCurrentRow(next);
        }
        return true;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (FHotIndex >= 0)
            Activate();
        return true;
    default:
        return false;
    }
}

// Polled while the pointer was last seen on a link, to take the hand cursor back once it has left
// the list.
void TFrameRuleDescription::MouseTimerTimer()
{
    if (FList->viewport()->rect().contains(FList->viewport()->mapFromGlobal(QCursor::pos())))
        return;
    MouseTimer.stop();
    if (FList->viewport()->cursor().shape() == Qt::PointingHandCursor)
        FList->viewport()->unsetCursor();
}

void TFrameRuleDescription::Activate()
{
    MouseTimer.stop();
    TCallHandlingCondition* item = LineItem(FHotIndex);
    if (item == nullptr)
        return;
    // Copied because FHotIndex may change while the dialog is open or OnChange runs.
    const int index = FHotIndex;
    if (item->CallDialog() != mrOk)
        return;
    // The handler runs before the mark is cleared and the row redrawn. It must not destroy the
    // item, which is still used below.
    if (OnChange)
        OnChange();
    // The warning goes only if the item no longer lacks a value after the dialog.
    if (!item->NeedsValue)
        item->Marked = false;
    RedrawLine(index);
}

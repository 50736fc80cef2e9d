#include "PresenceMenuStyle.h"

#include "QVUserGraphicRes.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QStyleOptionMenuItem>

namespace
{
// The item the option stands for: the one whose caption it carries.
const QAction* ItemOf(const QStyleOption* option, const QWidget* widget)
{
    const auto* menu = qobject_cast<const QMenu*>(widget);
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (menu == nullptr || item == nullptr || item->menuItemType == QStyleOptionMenuItem::Separator)
        return nullptr;
    if (!item->rect.isEmpty())
        if (const QAction* at = menu->actionAt(item->rect.center());
            at != nullptr && at->text() == item->text)
            return at;
    for (const QAction* action : menu->actions())
        if (action->text() == item->text)
            return action;
    return nullptr;
}

bool IsPresenceMenuItem(const QAction* action)
{
    return action != nullptr && action->property("ImageIndex").isValid();
}

QFont BoldFont(const QFont& font)
{
    QFont bold = font;
    bold.setBold(true);
    return bold;
}

int PresenceImageWidth()
{
    int width = 0;
    int height = 0;
    GetPresenceImageSize(width, height);
    return width > 0 ? width : 16;
}
} // namespace

TPresenceMenuStyle::TPresenceMenuStyle() : QProxyStyle(nullptr) {}

void TPresenceMenuStyle::drawControl(ControlElement element, const QStyleOption* option,
                                     QPainter* painter, const QWidget* widget) const
{
    const QAction* action = element == CE_MenuItem ? ItemOf(option, widget) : nullptr;
    if (!IsPresenceMenuItem(action))
    {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    const QRect rect = item->rect;
    const int image = action->property("ImageIndex").toInt();
    painter->save();
    if (image < 0)
    {
        painter->fillRect(rect, option->palette.color(QPalette::Window));
        const QFont bold = BoldFont(item->font);
        painter->setFont(bold);
        painter->setPen(option->palette.color(QPalette::Active, QPalette::WindowText));
        const QFontMetrics metrics(bold);
        const QString caption = QString(item->text).remove(u'&');
        painter->drawText(rect.adjusted(4, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, caption);
        // The etched line: a shadow line over a light one.
        const int x0 = rect.left() + 4 + metrics.horizontalAdvance(caption) + 4;
        const int x1 = rect.right() - 4;
        const int y = rect.top() + rect.height() / 2;
        if (x1 > x0)
        {
            painter->setPen(option->palette.color(QPalette::Mid));
            painter->drawLine(x0, y, x1, y);
            painter->setPen(option->palette.color(QPalette::Light));
            painter->drawLine(x0, y + 1, x1, y + 1);
        }
    }
    else
    {
        const bool selected =
            (item->state & State_Selected) != 0 && (item->state & State_Enabled) != 0;
        painter->fillRect(rect,
                          option->palette.color(selected ? QPalette::Highlight : QPalette::Window));
        const int side = rect.height();
        DrawPresenceImage(painter, QRect(rect.left(), rect.top(), side, side), image, true);
        painter->setFont(item->font);
        const QPalette::ColorGroup group =
            (item->state & State_Enabled) != 0 ? QPalette::Active : QPalette::Disabled;
        painter->setPen(option->palette.color(group, selected ? QPalette::HighlightedText
                                                              : QPalette::WindowText));
        painter->drawText(rect.adjusted(side + 1 + 4, 0, -side, 0), Qt::AlignLeft | Qt::AlignVCenter,
                          QString(item->text).remove(u'&'));
        // The current presence carries the mark Qt menus give a checked
        // item, at the right end (the picture takes the left one).
        if (item->checkType != QStyleOptionMenuItem::NotCheckable && item->checked)
        {
            QStyleOptionMenuItem mark = *item;
            mark.rect = QRect(rect.right() - side + 1, rect.top(), side, side).adjusted(3, 3, -3, -3);
            mark.state |= State_On;
            mark.state &= ~State_Off;
            mark.palette.setColor(QPalette::ButtonText, painter->pen().color());
            mark.palette.setColor(QPalette::WindowText, painter->pen().color());
            QProxyStyle::drawPrimitive(PE_IndicatorMenuCheckMark, &mark, painter, widget);
        }
    }
    painter->restore();
}

QSize TPresenceMenuStyle::sizeFromContents(ContentsType type, const QStyleOption* option,
                                           const QSize& contentsSize, const QWidget* widget) const
{
    const QAction* action = type == CT_MenuItem ? ItemOf(option, widget) : nullptr;
    if (!IsPresenceMenuItem(action))
        return QProxyStyle::sizeFromContents(type, option, contentsSize, widget);
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    const QString caption = QString(item->text).remove(u'&');
    if (action->property("ImageIndex").toInt() < 0)
    {
        const QFontMetrics bold(BoldFont(item->font));
        return QSize(bold.horizontalAdvance(caption + QStringLiteral("    ")), bold.height() + 2);
    }
    const QFontMetrics metrics(item->font);
    const int height = std::max(metrics.height() + 4, PresenceImageWidth());
    // Room for the check mark of the current presence at the right end.
    return QSize(metrics.horizontalAdvance(caption) + PresenceImageWidth() + 7 + height, height);
}

void InstallPresenceMenuStyle(QMenu* menu)
{
    static QPointer<TPresenceMenuStyle> shared;
    if (shared.isNull())
    {
        shared = new TPresenceMenuStyle();
        shared->setParent(qApp);
    }
    if (menu->style() != shared.data())
        menu->setStyle(shared.data());
}

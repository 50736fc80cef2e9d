/*
 * Provides the tab row and page control of a chat window, leaving the look of a tab and the fate
 * of a dragged one to two callbacks. Tabs take their size from SetTabHeight; painting hands each
 * valid tab to OnDrawTab, and releasing the left button outside the window passes the tab that was
 * pressed to OnTabDraggedOut.
 */
#include "ChatDockPages.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionTab>

TChatTabBar::TChatTabBar(QWidget* parent) : QTabBar(parent)
{
    setDrawBase(false);
    setExpanding(false);
    setElideMode(Qt::ElideRight);
}

void TChatTabBar::SetTabHeight(int height)
{
    // Never lower than the font height plus 4, so a small picture cannot clip the caption.
    FTabHeight = std::max(height, fontMetrics().height() + 4);
    updateGeometry();
    update();
}

QSize TChatTabBar::tabSizeHint(int index) const
{
    // The picture square, the caption and a little room on either side.
    const int text = fontMetrics().horizontalAdvance(tabText(index));
    return QSize(FTabHeight + text + 12, FTabHeight);
}

QSize TChatTabBar::minimumTabSizeHint(int) const
{
    return QSize(FTabHeight + fontMetrics().horizontalAdvance(QStringLiteral("...")) + 12, FTabHeight);
}

void TChatTabBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    for (int i = 0; i < count(); ++i)
    {
        const QRect rect = tabRect(i);
        if (!rect.isValid() || !OnDrawTab)
            continue;
        painter.save();
        OnDrawTab(painter, i, rect, i == currentIndex());
        painter.restore();
    }
}

void TChatTabBar::mousePressEvent(QMouseEvent* event)
{
    FPressedTab = event->button() == Qt::LeftButton ? tabAt(event->position().toPoint()) : -1;
    QTabBar::mousePressEvent(event);
}

void TChatTabBar::mouseReleaseEvent(QMouseEvent* event)
{
    const int pressed = FPressedTab;
    // Cleared before the callback runs, which may remove the tab; the local copy still names it.
    FPressedTab = -1;
    QTabBar::mouseReleaseEvent(event);
    if (pressed < 0 || event->button() != Qt::LeftButton || !OnTabDraggedOut)
        return;
    // Let go outside its window: the page leaves.
    const QPoint global = event->globalPosition().toPoint();
    if (!window()->frameGeometry().contains(global))
        OnTabDraggedOut(pressed, global);
}

TChatDockPages::TChatDockPages(QWidget* parent) : QTabWidget(parent), FTabs(new TChatTabBar(this))
{
    setObjectName(QStringLiteral("DockPages"));
    // Qt requires a custom tab bar to be installed before the first tab is added.
    setTabBar(FTabs);
    setDocumentMode(true);
    setMovable(false);
    FTabs->hide();
}

void TChatDockPages::SetTabRowShown(bool shown)
{
    FTabRowShown = shown;
    FTabs->setVisible(shown);
}

void TChatDockPages::SetHighlighted(QWidget* page, bool highlighted)
{
    if (highlighted)
        FHighlighted.insert(page);
    else
        FHighlighted.remove(page);
    FTabs->update();
}

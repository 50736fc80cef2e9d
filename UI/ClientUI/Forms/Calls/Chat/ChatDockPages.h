#pragma once

// The page control of a chat window: its own sheet first, then one page for
// each window of its kind docked into it. The tabs are drawn by the window
// (the party's presence picture in a square at the tab's left end, the
// title elided), a flashing tab in the highlight colours; the tab row shows
// only while windows are docked. A tab dragged out of the window and
// dropped outside it asks the window to let that page go.
// User-interface thread only.

#include <QSet>
#include <QTabBar>
#include <QTabWidget>

#include <functional>

class TChatTabBar final : public QTabBar
{
    Q_OBJECT

public:
    // Draws one tab in its rectangle; selected: the tab is the current one.
    using TDrawTab = std::function<void(QPainter& painter, int index, const QRect& rect, bool selected)>;
    // The page of the tab at index was dropped at the global point outside
    // the window.
    using TTabDraggedOut = std::function<void(int index, const QPoint& global)>;

    explicit TChatTabBar(QWidget* parent = nullptr);

    TDrawTab OnDrawTab;
    TTabDraggedOut OnTabDraggedOut;
    // The room each tab keeps for the picture square: the tab height.
    void SetTabHeight(int height);
    int TabHeight() const { return FTabHeight; }

protected:
    QSize tabSizeHint(int index) const override;
    QSize minimumTabSizeHint(int index) const override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int FTabHeight = 20;
    int FPressedTab = -1;
};

class TChatDockPages final : public QTabWidget
{
    Q_OBJECT

public:
    explicit TChatDockPages(QWidget* parent = nullptr);

    TChatTabBar* Tabs() const { return FTabs; }
    // Shows or hides the tab row.
    void SetTabRowShown(bool shown);
    bool TabRowShown() const { return FTabRowShown; }
    // The highlight of a page's tab (flashing).
    void SetHighlighted(QWidget* page, bool highlighted);
    bool IsHighlighted(QWidget* page) const { return FHighlighted.contains(page); }

private:
    TChatTabBar* FTabs;
    bool FTabRowShown = false;
    QSet<QWidget*> FHighlighted;
};

#pragma once

// A list box whose tab stops are given as percentages of its width, with
// events for painting the whole list or single items, focus, the pointer
// entering and leaving, a change event, and the index of the item that
// something is being dragged over (DropTargetIndex) for the owner's item
// painting. User-interface thread only.

#include <QListWidget>
#include <QString>

#include <array>
#include <functional>
#include <stdexcept>
#include <vector>

class QPainter;

// Raised for a bad tab-percentage text.
class EOrderException final : public std::runtime_error
{
public:
    explicit EOrderException(const QString& message);
};

// What the owner's item painting gets.
struct TDrawItemStruct
{
    QPainter* Painter = nullptr;
    QRect Rect;
    int ItemIndex = -1;
    bool Selected = false;
    bool Focused = false;
};

// The horizontal dialog base unit of a font: its average character width,
// measured over the letters as the system does.
int DialogBaseUnitX(const QFont& font);
// A tab stop in dialog template units: width * percent div base div 25.
int TabStopUnits(int controlWidth, int percent, int baseUnit);

class TTabListBox : public QListWidget
{
public:
    static constexpr int MaxTabs = 25;

    explicit TTabListBox(QWidget* parent = nullptr);

    // The leading positive percentages joined by ", " ("0" when none).
    QString TabPercentages() const;
    // Parses and applies; raises EOrderException ("Tab percentage values
    // must be between 0 and 200", "... in increasing order") or the
    // conversion error, leaving the stops as they were.
    void SetTabPercentages(const QString& text);
    // The stops in dialog units and in pixels of the default font.
    std::vector<int> TabStops() const;
    std::vector<int> TabStopPixels() const;

    int DropTargetIndex() const { return FDropTargetIndex; }
    void SetDropTargetIndex(int index);
    int LastItemIndex() const { return FLastItemIndex; }

    // The horizontal scroll width: the widest item text plus 5 pixels.
    void UpdateScrollWidth();
    int ScrollWidth() const { return FScrollWidth; }

    // The current item changed (selection or caret): remembers it, drops a
    // stale drop-target index and raises OnChange.
    virtual void Change();

    std::function<void(QObject* sender)> OnChange;
    // Replaces the list's painting when assigned.
    std::function<void(QObject* sender, QPainter& painter)> OnPaintList;
    // Replaces the painting of each item when assigned.
    std::function<void(QObject* sender, const TDrawItemStruct& drawStruct)> OnPaintItem;
    std::function<void(QObject* sender)> OnSetFocus;
    std::function<void(QObject* sender)> OnKillFocus;
    std::function<void(QObject* sender)> OnMouseEnter;
    std::function<void(QObject* sender)> OnMouseLeave;

    // Draws an item's text with the tab stops (the default item painting).
    void DrawItemText(QPainter& painter, const QRect& rect, const QString& text) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // Repaints with the stops of the current width.
    void ApplyTabStops();
    void PointerLeft();

    std::array<int, MaxTabs> FTabPercentages{};
    int FLastItemIndex = -1;
    int FDropTargetIndex = -1;
    int FScrollWidth = 0;
    bool FTracking = false;
};

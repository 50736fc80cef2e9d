#pragma once

// A small framework for owner-drawn list boxes whose rows are made of parts
// laid out on their own (texts, pictures, command buttons), with a hot part
// under the mouse, a hint and a cursor per part. A list layout holds one
// row layout per list item, a row layout its parts. The framework computes
// rectangles, draws pictures and follows the mouse; the list box asks it
// for row heights and hands it the painter, the row rectangles and the
// mouse positions.
//
// Rectangles are Qt rectangles whose width is right edge minus left edge:
// a part of (left 0, right 39) is 39 pixels wide and holds x = 0 to 38.
// Part rectangles are relative to their row's top-left corner.
//
// User-interface thread only.

#include <QCursor>
#include <QPoint>
#include <QRect>
#include <QString>

#include <memory>
#include <vector>

class QFont;
class QImage;
class QListWidget;
class QPainter;

// The rectangle from (left, top) up to, not including, (right, bottom).
inline QRect RectLTRB(int left, int top, int right, int bottom)
{
    return QRect(left, top, right - left, bottom - top);
}

// Cursor numbers of the parts: 0 the default cursor, -21 the hand; others
// are the program's screen cursors.
constexpr int CR_DEFAULT = 0;
constexpr int CR_HAND_POINT = -21;
constexpr int CR_VSPLIT = -15;

class TGenericListBoxAppearanceItem
{
public:
    TGenericListBoxAppearanceItem() = default;
    virtual ~TGenericListBoxAppearanceItem() = default;
    TGenericListBoxAppearanceItem(const TGenericListBoxAppearanceItem&) = delete;
    TGenericListBoxAppearanceItem& operator=(const TGenericListBoxAppearanceItem&) = delete;

    virtual void SetVisible(bool value) { FVisible = value; }
    virtual void SetEnabled(bool value) { FEnabled = value; }
    virtual void SetBounds(const QRect& rect) { FBounds = rect; }
    // The part's picture, the hot form when hot; none by default.
    virtual const QImage* GetImage(bool hot) const;
    virtual QString GetHint() const;
    virtual int GetCursor() const { return CR_DEFAULT; }
    // Visible, Enabled and Bounds from the row rectangle moved to the
    // origin and the row's size unit.
    virtual void Layout(const QRect& rowRect, int unit) = 0;
    // The part must be visible (assertion failure otherwise): the picture
    // centred in Bounds moved by the row origin.
    virtual void Draw(QPainter* dc, const QPoint& rowOrigin, bool hot);
    // The point, relative to the row, lies in Bounds of a visible part.
    virtual bool HitTest(const QPoint& point) const;

    bool Visible() const { return FVisible; }
    bool Enabled() const { return FEnabled; }
    const QRect& Bounds() const { return FBounds; }

private:
    bool FEnabled = false;
    bool FVisible = false;
    QRect FBounds;
};

class TListBoxItemAppearance
{
public:
    TListBoxItemAppearance() = default;
    virtual ~TListBoxItemAppearance() = default;
    TListBoxItemAppearance(const TListBoxItemAppearance&) = delete;
    TListBoxItemAppearance& operator=(const TListBoxItemAppearance&) = delete;

    virtual QRect AdjustRect(const QRect& rect) const { return rect; }
    // Rect := AdjustRect(rect); every part laid out in Rect moved to the
    // origin with Unit.
    virtual void Layout(QPainter* dc, const QRect& rect);
    virtual int GetHeight(QPainter* dc) const = 0;
    // Every visible part at Rect's top-left, hot when it is the hot part;
    // the font is for subclasses.
    virtual void DrawItems(QPainter* dc, const QFont* font, const TGenericListBoxAppearanceItem* hotItem);
    // The first part, in list order, under the point (relative to the row).
    virtual TGenericListBoxAppearanceItem* ItemAt(const QPoint& point) const;

    int GetCount() const { return static_cast<int>(FItems.size()); }
    TGenericListBoxAppearanceItem* GetItem(int index) const;
    // The row owns the part.
    TGenericListBoxAppearanceItem* AddItem(std::unique_ptr<TGenericListBoxAppearanceItem> item);
    // Rect := AdjustRect(rect) without laying out.
    void SetBounds(const QRect& rect) { FRect = AdjustRect(rect); }
    const QRect& Rect() const { return FRect; }
    int Unit() const { return FUnit; }

protected:
    void SetUnit(int unit) { FUnit = unit; }

private:
    QRect FRect;
    std::vector<std::unique_ptr<TGenericListBoxAppearanceItem>> FItems;
    int FUnit = 0;
};

class TListBoxAppearance
{
public:
    TListBoxAppearance() = default;
    virtual ~TListBoxAppearance() = default;
    TListBoxAppearance(const TListBoxAppearance&) = delete;
    TListBoxAppearance& operator=(const TListBoxAppearance&) = delete;

    // Repaints the list.
    virtual void Invalidate() = 0;
    // Rows again from the data, laid out.
    virtual void Rebuild(QPainter* dc) = 0;
    // The index must lie within the rows (assertion failure otherwise).
    virtual int GetRowHeight(int index, QPainter* dc) const;
    virtual void MouseEnter();
    virtual void MouseLeave();
    // The part under the point (relative to the row), none without a row;
    // a change of the hot part while the mouse is inside repaints.
    virtual TGenericListBoxAppearanceItem* UpdateHotItem(TListBoxItemAppearance* row, const QPoint& point);

    // Hot part none, every row freed.
    void Clear();
    int GetCount() const { return static_cast<int>(FRows.size()); }
    // None when out of range.
    TListBoxItemAppearance* GetRow(int index) const;
    // The list owns the row.
    TListBoxItemAppearance* AddRow(std::unique_ptr<TListBoxItemAppearance> row);

    // On every mouse move over the list box, with the row under the mouse
    // (or none) and the position in the list's viewport coordinates: the
    // hot part, the hint (shown again only when the mouse crosses into
    // another part) and the cursor (set only when it must change).
    void TrackMouse(QListWidget* listBox, TListBoxItemAppearance* row, int defaultCursor, int x, int y);

    TGenericListBoxAppearanceItem* HotItem() const { return FHotItem; }
    bool MouseInside() const { return FMouseInside; }
    const QRect& HintRect() const { return FHintRect; }

private:
    void ClearHint(QListWidget* listBox);

    std::vector<std::unique_ptr<TListBoxItemAppearance>> FRows;
    TGenericListBoxAppearanceItem* FHotItem = nullptr;
    bool FMouseInside = false;
    QRect FHintRect;
};

// The cursor number a list box was last given (kept on the list box: one
// list layout serves several list boxes); the default until set.
int ListBoxCursor(const QListWidget* listBox);

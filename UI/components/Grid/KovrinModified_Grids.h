#pragma once

// The base of the program's grid: the classic data grid (a current cell and
// an anchor spanning the selection, fixed rows and columns at the top and
// left that never scroll, rows and columns sized and moved with the mouse,
// scrolling by whole cells, an in-place text editor), whose overridable
// operations are reached from every place the grid itself uses them, so a
// descendant that overrides one sees every use (a width reader overridden
// is the one painting, scrolling and hit-testing read).
//
// Geometry is in viewport ("client") coordinates, rectangles with exclusive
// right and bottom edges converted to QRect at the interface. A column's
// and a row's extent excludes the grid line after it; a line is
// GridLineWidth wide where the options draw one and 0 where they do not.
//
// Construction: C++ does not dispatch a virtual call from a base
// constructor, so every concrete grid is made through Create<T>(), which
// runs the overridable Initialize once the most derived constructor is done
// (the grid asserts it ran). Until then the current cell and anchor already
// stand on the first non-fixed cell.
//
// Left out of the classic grid, as nothing of this program uses it: the
// form streaming of column widths and row heights (there are no form files;
// the settings helpers store widths themselves), design-time handling (no
// form designer), edit masks and the edit length limit of the masked edit
// the editor stood on, the Ctl3D and bidirectional-mode properties of the
// control (right-to-left layout is Qt's), scroll bars switched off by
// property, and the grid's inserting of rows and columns in the middle
// (AdjustSize: the grid only grows, shrinks at the end, moves and deletes).
//
// User-interface thread only.

#include "BorderStyle.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QFlags>
#include <QLineEdit>
#include <QRect>
#include <QTimer>

#include <cassert>
#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

class QPainter;
class TCustomGrid_ModifiedByKovrin;

struct TGridCoord
{
    int X = 0;
    int Y = 0;
    friend bool operator==(const TGridCoord&, const TGridCoord&) = default;
};

// Cell indexes, both ends included.
struct TGridRect
{
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    friend bool operator==(const TGridRect&, const TGridRect&) = default;
    bool Contains(int col, int row) const { return col >= Left && col <= Right && row >= Top && row <= Bottom; }
};

enum TGridState
{
    gsNormal,
    gsSelecting,
    gsRowSizing,
    gsColSizing,
    gsRowMoving,
    gsColMoving
};

enum TGridOption : unsigned
{
    goFixedVertLine = 1u << 0,
    goFixedHorzLine = 1u << 1,
    goVertLine = 1u << 2,
    goHorzLine = 1u << 3,
    goRangeSelect = 1u << 4,
    goDrawFocusSelected = 1u << 5,
    goRowSizing = 1u << 6,
    goColSizing = 1u << 7,
    goRowMoving = 1u << 8,
    goColMoving = 1u << 9,
    goEditing = 1u << 10,
    goTabs = 1u << 11,
    goRowSelect = 1u << 12,
    goAlwaysShowEditor = 1u << 13,
    goThumbTracking = 1u << 14
};
Q_DECLARE_FLAGS(TGridOptions, TGridOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TGridOptions)

enum TGridDrawStateFlag : unsigned
{
    gdSelected = 1u << 0,
    gdFocused = 1u << 1,
    gdFixed = 1u << 2
};
Q_DECLARE_FLAGS(TGridDrawState, TGridDrawStateFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(TGridDrawState)

// One axis of the last layout: boundaries are pixel positions on it.
struct TGridAxisDrawInfo
{
    int EffectiveLineWidth = 0;
    int FixedBoundary = 0;    // end of the fixed cells, their lines included
    int GridBoundary = 0;     // end of the last cell drawn, at most GridExtent
    int GridExtent = 0;       // the client width or height
    int LastFullVisibleCell = 0;
    int FullVisBoundary = 0;  // end of the last fully visible cell
    int FixedCellCount = 0;
    int FirstGridCell = 0;    // LeftCol or TopRow
    int GridCellCount = 0;
    std::function<int(int)> GetExtent;
};

struct TGridDrawInfo
{
    TGridAxisDrawInfo Horz;
    TGridAxisDrawInfo Vert;
};

// An invalid operation on the grid (fixed counts not below the counts, an
// index out of range); what() is the grid's own message.
class EInvalidGridOperation : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The in-place text editor: a borderless line edit over the current cell.
// Enter keeps the text (the grid leaves editor mode and stores it); Esc
// drops it (the cell keeps its value and the editor hides); Up, Down, Page
// Up and Page Down, and Ctrl with the horizontal keys, move in the grid.
class TInplaceEdit_ModifiedByKovrin : public QLineEdit
{
public:
    explicit TInplaceEdit_ModifiedByKovrin(TCustomGrid_ModifiedByKovrin* grid);

    TCustomGrid_ModifiedByKovrin* Grid() const { return FGrid; }
    // Takes the text of the grid's current cell and selects it all.
    virtual void UpdateContents();
    // Shows the editor on the cell rectangle (an empty one hides it) and
    // gives it the focus.
    void Move(const QRect& location);
    // Places the editor without taking the focus.
    void UpdateLoc(const QRect& location);
    // Hides the editor; a focused editor hands the focus to the grid.
    void HideEditorWindow();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    TCustomGrid_ModifiedByKovrin* FGrid;
    QString FOriginalText; // the cell's text when the edit began
};

class TCustomGrid_ModifiedByKovrin : public QAbstractScrollArea
{
public:
    explicit TCustomGrid_ModifiedByKovrin(QWidget* parent = nullptr);
    ~TCustomGrid_ModifiedByKovrin() override;

    // Makes a grid and runs its Initialize (see the file comment).
    template <class TGrid, class... TArgs>
    static TGrid* Create(TArgs&&... args)
    {
        auto* grid = new TGrid(std::forward<TArgs>(args)...);
        grid->Constructed();
        return grid;
    }
    bool IsConstructed() const { return FConstructed; }

    // Current cell. Setting one moves the anchor with it and brings it into
    // view (when SelectCell agrees).
    int Col() const { return FCurrent.X; }
    void SetCol(int value);
    int Row() const { return FCurrent.Y; }
    void SetRow(int value);
    int LeftCol() const { return FTopLeft.X; }
    void SetLeftCol(int value);
    int TopRow() const { return FTopLeft.Y; }
    void SetTopRow(int value);
    int VisibleColCount() const;
    int VisibleRowCount() const;
    int ColCount() const { return FColCount; }
    void SetColCount(int value);
    int RowCount() const { return FRowCount; }
    void SetRowCount(int value);
    int FixedCols() const { return FFixedCols; }
    int FixedRows() const { return FFixedRows; }
    void SetFixedRows(int value);
    // ColWidths and RowHeights are GetColWidths / SetColWidths and
    // GetRowHeights / SetRowHeights below.
    int DefaultColWidth() const { return FDefaultColWidth; }
    // Drops every stored width.
    void SetDefaultColWidth(int value);
    int DefaultRowHeight() const { return FDefaultRowHeight; }
    void SetDefaultRowHeight(int value);
    int GridLineWidth() const { return FGridLineWidth; }
    void SetGridLineWidth(int value);
    TGridOptions Options() const { return FOptions; }
    void SetOptions(TGridOptions value);
    QColor Color() const { return FColor; }
    void SetColor(const QColor& value);
    QColor FixedColor() const { return FFixedColor; }
    void SetFixedColor(const QColor& value);
    TBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TBorderStyle value);
    // Whether Tab stops on a column (all do by default).
    bool TabStops(int index) const;
    void SetTabStops(int index, bool value);
    bool TabStop() const { return focusPolicy() != Qt::NoFocus; }
    void SetTabStop(bool value) { setFocusPolicy(value ? Qt::StrongFocus : Qt::NoFocus); }

    // The rectangle from the anchor to the current cell.
    TGridRect Selection() const;
    void SetSelection(const TGridRect& value);
    TGridCoord Anchor() const { return FAnchor; }
    TGridState GridState() const { return FGridState; }
    // The row or column whose border is being dragged (sizing states).
    int SizingIndex() const { return FSizingIndex; }
    // Whether the grid fills a cell, draws a header cell's raised edge and
    // the focus rectangle around DrawCell (on by default); off, DrawCell
    // draws the whole cell.
    bool DefaultDrawing() const { return FDefaultDrawing; }
    void SetDefaultDrawing(bool value);
    bool EditorMode() const { return FEditorMode; }
    void SetEditorMode(bool value);
    TInplaceEdit_ModifiedByKovrin* InplaceEditor() const { return FInplaceEdit; }
    int InplaceCol() const { return FInplaceCol; }
    int InplaceRow() const { return FInplaceRow; }

    // The cell's rectangle on the client; empty when it is out of view.
    QRect CellRect(int col, int row) const;
    // The cell under a client point, -1 where there is none.
    void MouseToCell(int x, int y, int& col, int& row) const;
    TGridCoord MouseCoord(int x, int y) const;
    void CalcDrawInfo(TGridDrawInfo& drawInfo) const;
    // Whether the grid or its editor holds the focus.
    bool IsActiveControl() const;
    // The painter of the paint under way (Paint, DrawCell), else null.
    QPainter* Canvas() const { return FCanvas; }
    int ClientWidth() const;
    int ClientHeight() const;
    // The grid's drawing of cell contents may call it.
    void InvalidateCell(int col, int row);
    void InvalidateGrid();

    // Events (the sender first).
    std::function<void(TCustomGrid_ModifiedByKovrin*)> OnClick;
    std::function<void(TCustomGrid_ModifiedByKovrin*)> OnDblClick;
    std::function<void(TCustomGrid_ModifiedByKovrin*)> OnExit;
    std::function<void(TCustomGrid_ModifiedByKovrin*, int& key, Qt::KeyboardModifiers shift)> OnKeyDown;
    std::function<void(TCustomGrid_ModifiedByKovrin*, QChar& key)> OnKeyPress;

    // The control's overridable operations the grid builds on.
    virtual void Paint();
    virtual void Click();
    virtual void DblClick();
    virtual void DoExit();
    virtual void Resize();
    virtual void KeyDown(int& key, Qt::KeyboardModifiers shift);
    virtual void KeyPress(QChar& key);
    virtual void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    virtual void MouseMove(Qt::KeyboardModifiers shift, int x, int y);
    virtual void MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);

    // The grid's override points, in this order (each is called from every
    // use inside the grid).
    virtual void Initialize();
    virtual void MoveCurrent(int col, int row, bool moveAnchor, bool show);
    virtual void SelectionMoved(const TGridRect& oldSel);
    virtual int GetColWidths(int index) const;
    virtual int GetRowHeights(int index) const;
    virtual void SetColWidths(int index, int value);
    virtual void SetFixedCols(int value);
    virtual void SetRowHeights(int index, int value);
    virtual void UpdateEdit();
    virtual void UpdateText();
    virtual void CalcSizingState(int x, int y, TGridState& state, int& index, int& sizingPos, int& sizingOfs,
                                 TGridDrawInfo& fixedInfo);
    virtual TInplaceEdit_ModifiedByKovrin* CreateEditor();
    virtual bool CanEditShow();
    virtual void HideEdit();
    virtual void HideEditor();
    virtual void ShowEditor();
    virtual void ShowEditorChar(QChar ch);
    virtual void DrawCell(int col, int row, const QRect& rect, TGridDrawState state) = 0;
    virtual bool SelectCell(int col, int row);
    virtual void DeleteColumn(int col);
    virtual void DeleteRow(int row);

    // The grid's own notifications and editor text exchange.
    virtual void ColumnMoved(int fromIndex, int toIndex);
    virtual void RowMoved(int fromIndex, int toIndex);
    virtual void ColWidthsChanged();
    virtual void RowHeightsChanged();
    virtual void TopLeftChanged();
    virtual QString GetEditText(int col, int row);
    virtual void SetEditText(int col, int row, const QString& value);
    virtual bool BeginColumnDrag(int& origin, int& destination, const QPoint& mousePt);
    virtual bool CheckColumnDrag(int& origin, int& destination, const QPoint& mousePt);
    virtual bool EndColumnDrag(int& origin, int& destination, const QPoint& mousePt);
    virtual bool BeginRowDrag(int& origin, int& destination, const QPoint& mousePt);
    virtual bool CheckRowDrag(int& origin, int& destination, const QPoint& mousePt);
    virtual bool EndRowDrag(int& origin, int& destination, const QPoint& mousePt);

    void MoveColumn(int fromIndex, int toIndex);
    void MoveRow(int fromIndex, int toIndex);
    void FocusCell(int col, int row, bool moveAnchor);
    void MoveColRow(int col, int row, bool moveAnchor, bool show);
    void MoveAnchor(const TGridCoord& newAnchor);
    void MoveTopLeft(int left, int top);
    void ClampInView(const TGridCoord& coord);
    // Selecting with the mouse held outside the cells scrolls on this
    // timer's ticks (60 ms); tests may call the tick.
    void ScrollTimerTick();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void scrollContentsBy(int dx, int dy) override;

    void SetGridState(TGridState value) { FGridState = value; }
    void ChangeSize(int newColCount, int newRowCount);
    void UpdateScrollRange();
    void UpdateScrollPos();
    TGridCoord CalcMaxTopLeft(const TGridCoord& coord, const TGridDrawInfo& drawInfo) const;
    void CalcFixedInfo(TGridDrawInfo& drawInfo) const;
    // The cells of one quadrant of the client.
    void DrawCells(int col, int row, int startX, int startY, int stopX, int stopY, bool fixedRegion,
                   const TGridDrawInfo& drawInfo);
    // The editor's focus left for a widget outside the grid.
    void EditorLostFocus(QWidget* newFocus);
    friend class TInplaceEdit_ModifiedByKovrin;

private:
    void Constructed();
    void TopLeftMoved(const TGridCoord& oldTopLeft);
    int ResizeLine(const TGridAxisDrawInfo& axis) const;
    void MoveAndScroll(int mouse, int cellHit, TGridDrawInfo& drawInfo, bool horizontal, const QPoint& mousePt);
    void SetFixedColsValue(int value);
    void InvalidateSelectionChange(const TGridRect& oldSel);

    TGridCoord FAnchor;
    TGridCoord FCurrent;
    TGridCoord FTopLeft;
    int FColCount = 5;
    int FRowCount = 5;
    int FFixedCols = 1;
    int FFixedRows = 1;
    std::vector<int> FColWidths;  // empty: all DefaultColWidth
    std::vector<int> FRowHeights; // empty: all DefaultRowHeight
    std::vector<bool> FTabStops;  // empty: all true
    int FDefaultColWidth = 64;
    int FDefaultRowHeight = 24;
    int FGridLineWidth = 1;
    TGridOptions FOptions = goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goRangeSelect;
    QColor FColor;
    QColor FFixedColor;
    TBorderStyle FBorderStyle = bsSingle;
    TGridState FGridState = gsNormal;
    int FSizingIndex = 0;
    int FSizingPos = 0;
    int FSizingOfs = 0;
    int FMoveIndex = 0;
    int FMovePos = 0;
    QPoint FHitTest;
    TInplaceEdit_ModifiedByKovrin* FInplaceEdit = nullptr; // a child of the viewport
    int FInplaceCol = -1;
    int FInplaceRow = -1;
    bool FEditorMode = false;
    QTimer FScrollTimer;
    QPainter* FCanvas = nullptr;
    bool FDefaultDrawing = true;
    bool FConstructed = false;
    bool FUpdatingScrollBars = false;
};

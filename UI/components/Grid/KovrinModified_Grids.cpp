/*
 * Implements a scrolling grid of cells on a Qt scroll area, with a line editor placed over the
 * current cell. Geometry is not stored: CalcDrawInfo() works it out from the counts, the extents
 * and the first scrollable cell, and painting, hit testing and scrolling start from its result.
 * Keys and mouse change the current cell, the anchor and the top left cell through MoveCurrent(),
 * MoveAnchor() and MoveTopLeft(), after which UpdateEdit() brings the editor along. The scroll
 * bars count cells, not pixels. Constructed() has to run once before the grid is painted or takes
 * a key or a mouse press.
 */
#include "KovrinModified_Grids.h"

#include <QApplication>
#include <QCursor>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

namespace
{
constexpr const char* SIndexOutOfRange = "Grid index out of range";
constexpr const char* SFixedColTooBig = "Fixed column count must be less than column count";
constexpr const char* SFixedRowTooBig = "Fixed row count must be less than row count";

// Does not return, so the range checks that call it act as guards for the lines below them.
[[noreturn]] void InvalidOp(const char* message)
{
    throw EInvalidGridOperation(message);
}

// Line colours of the classic grid: black between fixed cells, silver
// between the others.
const QColor FixedLineColor(0, 0, 0);
const QColor LineColor(192, 192, 192);

// right and bottom are exclusive here. An empty area becomes a null rectangle, which callers take
// as a cell out of view.
QRect RectOf(int left, int top, int right, int bottom)
{
    if (right <= left || bottom <= top)
        return QRect();
    return QRect(left, top, right - left, bottom - top);
}

// Keeps a cell position pointing at the same cell after a move of the
// cell at fromIndex to toIndex.
void MoveAdjust(int& cellPos, int fromIndex, int toIndex)
{
    if (cellPos == fromIndex)
        cellPos = toIndex;
    else
    {
        // The cells between the two places shift by one towards the gap. Moving 2 to 5 turns 4
        // into 3, moving 5 to 2 turns 3 into 4, and positions outside the span, such as -1, stay.
        const int low = std::min(fromIndex, toIndex);
        const int high = std::max(fromIndex, toIndex);
        if (cellPos >= low && cellPos <= high)
            cellPos += fromIndex > toIndex ? 1 : -1;
    }
}

// An empty vector stands for default values throughout and needs no move. toIndex counts after the
// erase: moving 1 to 3 in a, b, c, d gives a, c, d and then a, c, d, b.
template <class T> void MoveExtent(std::vector<T>& extents, int fromIndex, int toIndex)
{
    if (extents.empty())
        return;
    const T moved = extents[static_cast<size_t>(fromIndex)];
    extents.erase(extents.begin() + fromIndex);
    extents.insert(extents.begin() + toIndex, moved);
}
} // namespace

// ---------------------------------------------------------------------------
// The in-place editor

TInplaceEdit_ModifiedByKovrin::TInplaceEdit_ModifiedByKovrin(TCustomGrid_ModifiedByKovrin* grid)
    : QLineEdit(grid->viewport()), FGrid(grid)
{
    setObjectName(QStringLiteral("InplaceEdit"));
    setFrame(false);
    // The editor stays hidden until UpdateLoc() gets a rectangle that is not empty. Its parent is
    // the viewport, so cell rectangles serve as its geometry unchanged.
    hide();
    // Every change of the text by the user goes to the grid at once (the
    // edit control's change notification).
    connect(this, &QLineEdit::textEdited, this, [this] { FGrid->UpdateText(); });
}

// Loads the current cell and keeps its text for Escape. setText() does not emit textEdited, so
// loading writes nothing back to the grid. With everything selected, the first typed character
// replaces the text.
void TInplaceEdit_ModifiedByKovrin::UpdateContents()
{
    FOriginalText = FGrid->GetEditText(FGrid->Col(), FGrid->Row());
    setText(FOriginalText);
    selectAll();
}

// An empty rectangle means that the cell is scrolled out of view. Unlike Move(), this does not
// take the focus, so scrolling can call it freely.
void TInplaceEdit_ModifiedByKovrin::UpdateLoc(const QRect& location)
{
    if (location.isEmpty())
    {
        HideEditorWindow();
        return;
    }
    setGeometry(location);
    show();
}

// Places the editor and takes the focus, provided it really came up; it stays invisible for an
// empty rectangle or while the grid itself is not shown.
void TInplaceEdit_ModifiedByKovrin::Move(const QRect& location)
{
    UpdateLoc(location);
    update();
    if (isVisible())
        setFocus(Qt::OtherFocusReason);
}

void TInplaceEdit_ModifiedByKovrin::HideEditorWindow()
{
    if (!isVisible())
        return;
    // Asked before hide(), because a hidden widget no longer has the focus. Handing it to the grid
    // keeps the keyboard there instead of letting it go to another widget.
    const bool focused = hasFocus();
    hide();
    if (focused)
        FGrid->setFocus(Qt::OtherFocusReason);
}

// A key passes up to three stations before the line edit gets it: keys that navigate go to the
// grid's KeyDown(), the others to OnKeyDown, and a character to the grid's KeyPress(). Each of
// them can use the key up, which ends the handling.
void TInplaceEdit_ModifiedByKovrin::keyPressEvent(QKeyEvent* event)
{
    int key = event->key();
    Qt::KeyboardModifiers shift = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    // Qt reports Shift+Tab as a key of its own; it is turned back into Tab with Shift so that the
    // code after it knows one form.
    if (key == Qt::Key_Backtab)
    {
        key = Qt::Key_Tab;
        shift |= Qt::ShiftModifier;
    }
    const bool ctrl = shift.testFlag(Qt::ControlModifier);
    // Setting key to 0 marks it as used, and the test below the switch then keeps it from the line
    // edit.
    auto sendToParent = [&] {
        FGrid->KeyDown(key, shift);
        key = 0;
    };
    const int length = static_cast<int>(text().size());
    // The caret at an end with nothing or everything selected.
    const bool leftSide = cursorPosition() == 0 && (!hasSelectedText() || selectedText().size() == length);
    // An empty text satisfies both sides, so Left and Right alike can leave an empty cell.
    const bool rightSide = cursorPosition() == length && (!hasSelectedText() || selectedText().size() == length);
    switch (key)
    {
    // The old text has to be back before HideEditor(), as hiding writes the editor's text to the
    // cell.
    case Qt::Key_Escape:
        // The edit is dropped: the cell gets back the text it had.
        if (text() != FOriginalText)
        {
            setText(FOriginalText);
            // setText() does not emit textEdited, so the restored text is written to the grid by
            // hand.
            FGrid->UpdateText();
        }
        sendToParent();
        FGrid->HideEditor();
        event->accept();
        return;
    // A single line has no use for vertical moves, so they change the cell.
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        sendToParent();
        break;
    // With Ctrl or Shift the key stays in the editor, where Qt uses it for copy and paste.
    case Qt::Key_Insert:
        if (shift == Qt::NoModifier)
            sendToParent();
        break;
    case Qt::Key_Left:
    case Qt::Key_Home:
        // With a permanent editor the arrow leaves the cell once the caret can go no further on
        // that side; before that it moves the caret. Ctrl goes to the grid from any position.
        if (ctrl || (FGrid->Options().testFlag(goAlwaysShowEditor) && leftSide))
            sendToParent();
        break;
    case Qt::Key_Right:
    case Qt::Key_End:
        if (ctrl || (FGrid->Options().testFlag(goAlwaysShowEditor) && rightSide))
            sendToParent();
        break;
    case Qt::Key_Delete:
        if (ctrl)
            sendToParent();
        break;
    default:
        break;
    }
    if (key == 0)
    {
        event->accept();
        return;
    }
    // Keys sent to the grid have met this handler inside KeyDown() and returned above, so it runs
    // once for a press.
    if (FGrid->OnKeyDown)
    {
        FGrid->OnKeyDown(FGrid, key, shift);
        if (key == 0)
        {
            event->accept();
            return;
        }
    }
    QChar ch;
    if (!event->text().isEmpty())
    {
        ch = event->text().at(0);
        // The grid sees every character first (Enter there leaves editor
        // mode and keeps the text).
        FGrid->KeyPress(ch);
        // A carriage return is still here just when the editor is permanent, since KeyPress()
        // clears it otherwise. It then switches between the whole text selected and nothing
        // selected.
        if (ch == QLatin1Char('\t') || ch == QChar(27))
            ch = QChar();
        else if (ch == QLatin1Char('\r'))
        {
            if (isVisible())
            {
                if (selectedText().size() == text().size())
                    deselect();
                else
                    selectAll();
            }
            ch = QChar();
        }
        // A null character means that the grid, its handler or the lines above used it up; the
        // line edit must not insert it.
        if (ch.isNull())
        {
            event->accept();
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}

// Tells the grid when the focus leaves for somewhere other than the grid itself. Switching windows
// or opening a popup does not count, so the edit goes on afterwards.
void TInplaceEdit_ModifiedByKovrin::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason)
        return;
    QWidget* newFocus = QApplication::focusWidget();
    if (newFocus != FGrid)
        FGrid->EditorLostFocus(newFocus);
}

// The editor covers the cell, so a double click on it would not reach the grid without being
// passed on.
void TInplaceEdit_ModifiedByKovrin::mouseDoubleClickEvent(QMouseEvent* event)
{
    QLineEdit::mouseDoubleClickEvent(event);
    FGrid->DblClick();
}

// ---------------------------------------------------------------------------
// The grid

TCustomGrid_ModifiedByKovrin::TCustomGrid_ModifiedByKovrin(QWidget* parent) : QAbstractScrollArea(parent)
{
    FColor = palette().color(QPalette::Base);
    FFixedColor = palette().color(QPalette::Button);
    setFocusPolicy(Qt::StrongFocus);
    ApplyBorderStyle(*this, FBorderStyle);
    viewport()->setAutoFillBackground(false);
    // Without tracking the view moves when the thumb is let go; SetOptions() switches tracking
    // along with goThumbTracking.
    horizontalScrollBar()->setTracking(false);
    verticalScrollBar()->setTracking(false);
    // One step is one column, as the range of the bar is in cells.
    horizontalScrollBar()->setSingleStep(1);
    verticalScrollBar()->setSingleStep(1);
    // The timer runs while a selection is dragged and gives the pace of scrolling, one cell in a
    // direction every 60 milliseconds.
    FScrollTimer.setInterval(60);
    connect(&FScrollTimer, &QTimer::timeout, this, [this] { ScrollTimerTick(); });
    // The base's own Initialize: the state is sound before the most derived
    // one runs from Constructed().
    FCurrent = {FFixedCols, FFixedRows};
    FTopLeft = FCurrent;
    FAnchor = FCurrent;
    // Virtual calls from a constructor reach the bodies of this class, as the derived part does
    // not exist yet. That is why Constructed() repeats this step later.
    UpdateScrollRange();
}

TCustomGrid_ModifiedByKovrin::~TCustomGrid_ModifiedByKovrin() = default;

// Second stage of construction, to be called once on the finished object. Initialize() can then
// reach a derived body, and the scroll range is taken again with the derived extents.
void TCustomGrid_ModifiedByKovrin::Constructed()
{
    assert(!FConstructed && "a grid is constructed once");
    Initialize();
    FConstructed = true;
    UpdateScrollRange();
}

// The viewport excludes frame and scroll bars. Cell rectangles, mouse positions and painting share
// its origin.
int TCustomGrid_ModifiedByKovrin::ClientWidth() const
{
    return viewport()->width();
}

int TCustomGrid_ModifiedByKovrin::ClientHeight() const
{
    return viewport()->height();
}

// The editor is a separate widget with its own focus; while it has that, the grid still counts as
// active and draws its focused cell.
bool TCustomGrid_ModifiedByKovrin::IsActiveControl() const
{
    return hasFocus() || (FInplaceEdit && FInplaceEdit->hasFocus());
}

void TCustomGrid_ModifiedByKovrin::InvalidateGrid()
{
    viewport()->update();
}

// Widened to the right and below by the line width, so that the lines belonging to the cell are
// repainted too. A cell out of view needs nothing.
void TCustomGrid_ModifiedByKovrin::InvalidateCell(int col, int row)
{
    const QRect rect = CellRect(col, row);
    if (!rect.isEmpty())
        viewport()->update(rect.adjusted(0, 0, FGridLineWidth, FGridLineWidth));
}

// ---------------------------------------------------------------------------
// Geometry

void TCustomGrid_ModifiedByKovrin::CalcFixedInfo(TGridDrawInfo& drawInfo) const
{
    auto calcFixedAxis = [this](TGridAxisDrawInfo& axis, TGridOptions lineOptions, int fixedCount, int firstCell,
                                int cellCount, std::function<int(int)> getExtent) {
        // Either option, for fixed or for other cells, makes room for the line in the whole axis.
        // Header and body columns thus stay aligned, and DrawCells() fills a line that is switched
        // off with the background colour.
        axis.EffectiveLineWidth = (FOptions & lineOptions) ? FGridLineWidth : 0;
        axis.FixedBoundary = 0;
        // Each fixed cell brings its line: two fixed columns of 64 with lines of 1 put the
        // boundary at 130.
        for (int i = 0; i < fixedCount; ++i)
            axis.FixedBoundary += getExtent(i) + axis.EffectiveLineWidth;
        axis.FixedCellCount = fixedCount;
        axis.FirstGridCell = firstCell;
        axis.GridCellCount = cellCount;
        axis.GetExtent = std::move(getExtent);
    };
    // The readers handed on are the overridable ones.
    calcFixedAxis(drawInfo.Horz, goFixedVertLine | goVertLine, FFixedCols, LeftCol(), FColCount,
                  [this](int index) { return GetColWidths(index); });
    calcFixedAxis(drawInfo.Vert, goFixedHorzLine | goHorzLine, FFixedRows, TopRow(), FRowCount,
                  [this](int index) { return GetRowHeights(index); });
}

void TCustomGrid_ModifiedByKovrin::CalcDrawInfo(TGridDrawInfo& drawInfo) const
{
    CalcFixedInfo(drawInfo);
    auto calcAxis = [](TGridAxisDrawInfo& axis, int gridExtent) {
        axis.GridExtent = gridExtent;
        axis.GridBoundary = axis.FixedBoundary;
        axis.FullVisBoundary = axis.FixedBoundary;
        // Starts at the first scrollable cell, so it names that cell even when not one fits
        // completely.
        axis.LastFullVisibleCell = axis.FirstGridCell;
        for (int i = axis.FirstGridCell; i < axis.GridCellCount; ++i)
        {
            axis.GridBoundary += axis.GetExtent(i) + axis.EffectiveLineWidth;
            // The line after a cell may fall outside. In a width of 200 with lines of 1 and no
            // fixed cells, columns of 100 and 99 end at 201 and both count as fully visible; one
            // pixel more and the second is cut off.
            if (axis.GridBoundary > gridExtent + axis.EffectiveLineWidth)
            {
                axis.GridBoundary = gridExtent;
                break;
            }
            axis.LastFullVisibleCell = i;
            axis.FullVisBoundary = axis.GridBoundary;
        }
    };
    calcAxis(drawInfo.Horz, ClientWidth());
    calcAxis(drawInfo.Vert, ClientHeight());
}

// Finds for each axis the first cell to show so that coord is the last one that fits, by walking
// back from coord and using up the room. With 200 pixels, cells of 60, no lines and no fixed
// cells, cell 9 gives 7: 140, 80 and 20 are left, and cell 6 no longer fits.
TGridCoord TCustomGrid_ModifiedByKovrin::CalcMaxTopLeft(const TGridCoord& coord, const TGridDrawInfo& drawInfo) const
{
    auto calcMaxCell = [](const TGridAxisDrawInfo& axis, int start) {
        int result = start;
        int line = axis.GridExtent + axis.EffectiveLineWidth;
        for (int i = start; i >= axis.FixedCellCount; --i)
        {
            line -= axis.GetExtent(i) + axis.EffectiveLineWidth;
            if (line < axis.FixedBoundary)
            {
                // The start cell is hidden and no cell with an extent fitted, so the cell that ran
                // out of room is taken instead of the hidden one.
                if (result == start && axis.GetExtent(start) <= 0)
                    result = i;
                break;
            }
            if (axis.GetExtent(i) > 0)
                result = i;
        }
        return result;
    };
    return {calcMaxCell(drawInfo.Horz, coord.X), calcMaxCell(drawInfo.Vert, coord.Y)};
}

// Gives the visible part of a cell in viewport coordinates, or a null rectangle when it is out of
// view. Fixed cells are measured from the edge, the others from the fixed boundary and the first
// cell shown.
QRect TCustomGrid_ModifiedByKovrin::CellRect(int col, int row) const
{
    TGridDrawInfo drawInfo;
    CalcDrawInfo(drawInfo);
    // One cell beyond the last full one may be partly visible; anything further cannot be.
    if (col > drawInfo.Horz.LastFullVisibleCell + 1 || row > drawInfo.Vert.LastFullVisibleCell + 1)
        return QRect();
    // Start of a cell along the axis. A start beyond the extent also returns 0, and the code below
    // reads 0 at the far end as not visible.
    auto linePos = [](const TGridAxisDrawInfo& axis, int line) {
        int result = 0;
        int start = 0;
        if (line >= axis.FixedCellCount)
        {
            if (line >= axis.FirstGridCell)
                result = axis.FixedBoundary;
            start = axis.FirstGridCell;
        }
        for (int i = start; i < line; ++i)
        {
            result += axis.GetExtent(i) + axis.EffectiveLineWidth;
            if (result > axis.GridExtent)
                return 0;
        }
        return result;
    };
    auto calcAxis = [&linePos](const TGridAxisDrawInfo& axis, int minCell, int maxCell, int& screenMin,
                               int& screenMax) {
        // Cells between the fixed ones and the first one shown are scrolled away.
        if (minCell >= axis.FixedCellCount && minCell < axis.FirstGridCell)
        {
            if (maxCell < axis.FirstGridCell)
                return false;
            minCell = axis.FirstGridCell;
        }
        if (maxCell > axis.LastFullVisibleCell)
        {
            maxCell = axis.LastFullVisibleCell;
            // The partly visible cell after the last full one is let in, unless the grid ends
            // there or it starts outside the view.
            if (maxCell < axis.GridCellCount - 1)
                ++maxCell;
            if (linePos(axis, maxCell) == 0)
                --maxCell;
        }
        screenMin = linePos(axis, minCell);
        screenMax = linePos(axis, maxCell);
        if (screenMax == 0)
            screenMax = screenMin + axis.GetExtent(minCell);
        else
            screenMax += axis.GetExtent(maxCell);
        // A cell cut off by the edge gets just its visible part.
        screenMax = std::min(screenMax, axis.GridExtent);
        return true;
    };
    int left = 0, right = 0, top = 0, bottom = 0;
    if (!calcAxis(drawInfo.Horz, col, col, left, right) || !calcAxis(drawInfo.Vert, row, row, top, bottom))
        return QRect();
    if (layoutDirection() == Qt::RightToLeft)
    {
        // Mirrored for right to left: with a width of 200, a cell from 10 to 74 comes to lie from
        // 126 to 190.
        const int width = ClientWidth();
        std::swap(left, right);
        left = width - left;
        right = width - right;
    }
    return RectOf(left, top, right, bottom);
}

// The inverse of CellRect(): turns a viewport position into a cell. Both axes have to hit,
// otherwise the result is {-1, -1}.
TGridCoord TCustomGrid_ModifiedByKovrin::MouseCoord(int x, int y) const
{
    TGridDrawInfo drawInfo;
    CalcDrawInfo(drawInfo);
    if (layoutDirection() == Qt::RightToLeft)
        x = ClientWidth() - x;
    auto doCalc = [](const TGridAxisDrawInfo& axis, int n) {
        int start = axis.FirstGridCell;
        int stop = axis.GridCellCount - 1;
        int line = axis.FixedBoundary;
        // In front of the boundary the fixed cells are searched. A negative position thus finds
        // fixed cell 0, or -1 when the axis has no fixed cells.
        if (n < axis.FixedBoundary)
        {
            start = 0;
            stop = axis.FixedCellCount - 1;
            line = 0;
        }
        for (int i = start; i <= stop; ++i)
        {
            line += axis.GetExtent(i) + axis.EffectiveLineWidth;
            // The line after a cell belongs to it: a first cell of 64 with a line of 1 covers the
            // positions 0 to 64.
            if (n < line)
                return i;
        }
        return -1;
    };
    TGridCoord coord{doCalc(drawInfo.Horz, x), doCalc(drawInfo.Vert, y)};
    if (coord.X < 0 || coord.Y < 0)
        coord = {-1, -1};
    return coord;
}

void TCustomGrid_ModifiedByKovrin::MouseToCell(int x, int y, int& col, int& row) const
{
    const TGridCoord coord = MouseCoord(x, y);
    col = coord.X;
    row = coord.Y;
}

// Counts fully visible scrollable columns. The result is at least 1, since CalcDrawInfo() starts
// at the first scrollable cell.
int TCustomGrid_ModifiedByKovrin::VisibleColCount() const
{
    TGridDrawInfo drawInfo;
    CalcDrawInfo(drawInfo);
    return drawInfo.Horz.LastFullVisibleCell - LeftCol() + 1;
}

int TCustomGrid_ModifiedByKovrin::VisibleRowCount() const
{
    TGridDrawInfo drawInfo;
    CalcDrawInfo(drawInfo);
    return drawInfo.Vert.LastFullVisibleCell - TopRow() + 1;
}

// ---------------------------------------------------------------------------
// Properties

void TCustomGrid_ModifiedByKovrin::SetColCount(int value)
{
    if (FColCount == value)
        return;
    // A grid keeps at least one column.
    value = std::max(value, 1);
    // The fixed count has to stay below the column count and gives way first: going from 5 columns
    // to 2 with 2 of them fixed leaves 1 fixed.
    if (value <= FFixedCols)
        SetFixedCols(value - 1);
    ChangeSize(value, FRowCount);
    // In a row selection the anchor sits in the last column, and that has just changed.
    if (FOptions.testFlag(goRowSelect))
    {
        FAnchor.X = FColCount - 1;
        InvalidateGrid();
    }
}

void TCustomGrid_ModifiedByKovrin::SetRowCount(int value)
{
    if (FRowCount == value)
        return;
    value = std::max(value, 1);
    if (value <= FFixedRows)
        SetFixedRows(value - 1);
    ChangeSize(FColCount, value);
}

// Sets both counts and then fits everything that depends on them. If a step throws, the old counts
// are put back, the same fitting runs for them and the exception goes on to the caller.
void TCustomGrid_ModifiedByKovrin::ChangeSize(int newColCount, int newRowCount)
{
    const int oldColCount = FColCount;
    const int oldRowCount = FRowCount;
    FColCount = newColCount;
    FRowCount = newRowCount;
    if (FFixedCols > newColCount)
        FFixedCols = newColCount - 1;
    if (FFixedRows > newRowCount)
        FFixedRows = newRowCount - 1;
    auto doChange = [this] {
        // Empty vectors stand for defaults and stay empty; filled ones must keep one entry for
        // each column or row.
        if (!FColWidths.empty())
            FColWidths.resize(static_cast<size_t>(FColCount), FDefaultColWidth);
        if (!FTabStops.empty())
            FTabStops.resize(static_cast<size_t>(FColCount), true);
        if (!FRowHeights.empty())
            FRowHeights.resize(static_cast<size_t>(FRowCount), FDefaultRowHeight);
        TGridCoord coord = FCurrent;
        if (FCurrent.Y >= FRowCount)
            coord.Y = FRowCount - 1;
        if (FCurrent.X >= FColCount)
            coord.X = FColCount - 1;
        // The current cell no longer exists, so it moves to the nearest one left. The call can
        // throw when the open editor's text is refused.
        if (coord != FCurrent)
            MoveCurrent(coord.X, coord.Y, true, true);
        if (FAnchor != coord)
            MoveAnchor(coord);
        // Done before UpdateScrollRange(), whose geometry starts at this cell. The inner maximum
        // keeps the upper limit from falling below the lower one, which std::clamp does not allow.
        FTopLeft.X = std::clamp(FTopLeft.X, FFixedCols, std::max(FFixedCols, FColCount - 1));
        FTopLeft.Y = std::clamp(FTopLeft.Y, FFixedRows, std::max(FFixedRows, FRowCount - 1));
        InvalidateGrid();
        UpdateScrollRange();
    };
    try
    {
        doChange();
    }
    catch (...)
    {
        // The size could not change (a refused cell): back to the old one.
        FColCount = oldColCount;
        FRowCount = oldRowCount;
        doChange();
        throw;
    }
}

// The checks come before the first change, so a refused count leaves the grid as it was.
void TCustomGrid_ModifiedByKovrin::SetFixedColsValue(int value)
{
    if (value < 0)
        InvalidOp(SIndexOutOfRange);
    if (value >= FColCount)
        InvalidOp(SFixedColTooBig);
    FFixedCols = value;
    // The base body puts current cell, anchor and top left cell on the first scrollable cell, so
    // none of them stays in the new fixed area.
    Initialize();
    InvalidateGrid();
    UpdateScrollRange();
}

// Setting the same count again must do nothing, because SetFixedColsValue() would reset the
// current cell and the view.
void TCustomGrid_ModifiedByKovrin::SetFixedCols(int value)
{
    if (FFixedCols != value)
        SetFixedColsValue(value);
}

// Works as for the columns, with the same reset of current cell and view.
void TCustomGrid_ModifiedByKovrin::SetFixedRows(int value)
{
    if (FFixedRows == value)
        return;
    if (value < 0)
        InvalidOp(SIndexOutOfRange);
    if (value >= FRowCount)
        InvalidOp(SFixedRowTooBig);
    FFixedRows = value;
    Initialize();
    InvalidateGrid();
    UpdateScrollRange();
}

// Before a width is set on its own the vector is empty and the default applies to all columns. An
// index out of range also gets the default, not an exception.
int TCustomGrid_ModifiedByKovrin::GetColWidths(int index) const
{
    if (FColWidths.empty() || index < 0 || index >= static_cast<int>(FColWidths.size()))
        return FDefaultColWidth;
    return FColWidths[static_cast<size_t>(index)];
}

int TCustomGrid_ModifiedByKovrin::GetRowHeights(int index) const
{
    if (FRowHeights.empty() || index < 0 || index >= static_cast<int>(FRowHeights.size()))
        return FDefaultRowHeight;
    return FRowHeights[static_cast<size_t>(index)];
}

void TCustomGrid_ModifiedByKovrin::SetColWidths(int index, int value)
{
    // The first width set on its own fills the vector with the default, so the other columns look
    // the same as before.
    if (FColWidths.empty())
        FColWidths.assign(static_cast<size_t>(FColCount), FDefaultColWidth);
    if (index < 0 || index >= FColCount)
        InvalidOp(SIndexOutOfRange);
    // An unchanged width ends here; a new one also updates scroll range and editor through
    // ColWidthsChanged().
    if (FColWidths[static_cast<size_t>(index)] != value)
    {
        FColWidths[static_cast<size_t>(index)] = value;
        InvalidateGrid();
        ColWidthsChanged();
    }
}

void TCustomGrid_ModifiedByKovrin::SetRowHeights(int index, int value)
{
    if (FRowHeights.empty())
        FRowHeights.assign(static_cast<size_t>(FRowCount), FDefaultRowHeight);
    if (index < 0 || index >= FRowCount)
        InvalidOp(SIndexOutOfRange);
    if (FRowHeights[static_cast<size_t>(index)] != value)
    {
        FRowHeights[static_cast<size_t>(index)] = value;
        InvalidateGrid();
        RowHeightsChanged();
    }
}

// Drops the widths set for single columns, so the new default holds for each column.
void TCustomGrid_ModifiedByKovrin::SetDefaultColWidth(int value)
{
    FColWidths.clear();
    FDefaultColWidth = value;
    ColWidthsChanged();
    InvalidateGrid();
}

void TCustomGrid_ModifiedByKovrin::SetDefaultRowHeight(int value)
{
    FRowHeights.clear();
    FDefaultRowHeight = value;
    RowHeightsChanged();
    InvalidateGrid();
}

void TCustomGrid_ModifiedByKovrin::SetGridLineWidth(int value)
{
    if (FGridLineWidth == value)
        return;
    FGridLineWidth = value;
    InvalidateGrid();
    // The line width is part of every cell's step, so the number of cells that fit may have
    // changed.
    UpdateScrollRange();
}

void TCustomGrid_ModifiedByKovrin::SetOptions(TGridOptions value)
{
    if (FOptions == value)
        return;
    // A row selection and a permanent editor exclude each other, and the row selection wins.
    if (value.testFlag(goRowSelect))
        value &= ~TGridOptions(goAlwaysShowEditor);
    FOptions = value;
    // Runs after FOptions is stored, as ShowEditor() decides by the new options. An editor mode
    // that is already on is left as it is.
    if (!FEditorMode)
    {
        if (value.testFlag(goAlwaysShowEditor))
            ShowEditor();
        else
            HideEditor();
    }
    // Selecting the current cell again stretches the selection over its row; the view does not
    // move.
    if (value.testFlag(goRowSelect))
        MoveCurrent(Col(), Row(), true, false);
    horizontalScrollBar()->setTracking(value.testFlag(goThumbTracking));
    verticalScrollBar()->setTracking(value.testFlag(goThumbTracking));
    InvalidateGrid();
    UpdateScrollRange();
}

void TCustomGrid_ModifiedByKovrin::SetDefaultDrawing(bool value)
{
    if (FDefaultDrawing == value)
        return;
    FDefaultDrawing = value;
    InvalidateGrid();
}

void TCustomGrid_ModifiedByKovrin::SetColor(const QColor& value)
{
    if (FColor == value)
        return;
    FColor = value;
    InvalidateGrid();
}

void TCustomGrid_ModifiedByKovrin::SetFixedColor(const QColor& value)
{
    if (FFixedColor == value)
        return;
    FFixedColor = value;
    InvalidateGrid();
}

void TCustomGrid_ModifiedByKovrin::SetBorderStyle(TBorderStyle value)
{
    if (FBorderStyle == value)
        return;
    FBorderStyle = value;
    ApplyBorderStyle(*this, value);
    // Another frame changes the size of the viewport, and with it the number of cells that fit.
    UpdateScrollRange();
    InvalidateGrid();
}

// While no stop has been set the vector is empty, and Tab stops at each column.
bool TCustomGrid_ModifiedByKovrin::TabStops(int index) const
{
    if (FTabStops.empty() || index < 0 || index >= static_cast<int>(FTabStops.size()))
        return true;
    return FTabStops[static_cast<size_t>(index)];
}

void TCustomGrid_ModifiedByKovrin::SetTabStops(int index, bool value)
{
    if (FTabStops.empty())
        FTabStops.assign(static_cast<size_t>(FColCount), true);
    if (index < 0 || index >= FColCount)
        InvalidOp(SIndexOutOfRange);
    FTabStops[static_cast<size_t>(index)] = value;
}

// Goes the full way of a move by hand: SelectCell() may refuse, the cell is scrolled into view,
// the editor follows and OnClick fires.
void TCustomGrid_ModifiedByKovrin::SetCol(int value)
{
    if (Col() != value)
        FocusCell(value, Row(), true);
}

void TCustomGrid_ModifiedByKovrin::SetRow(int value)
{
    if (Row() != value)
        FocusCell(Col(), value, true);
}

// Moves just the view; the current cell stays where it is, even out of sight.
void TCustomGrid_ModifiedByKovrin::SetLeftCol(int value)
{
    if (FTopLeft.X != value)
        MoveTopLeft(value, TopRow());
}

void TCustomGrid_ModifiedByKovrin::SetTopRow(int value)
{
    if (FTopLeft.Y != value)
        MoveTopLeft(LeftCol(), value);
}

// The anchor may lie on any side of the current cell, so the corners are sorted: current {2, 5}
// and anchor {4, 1} give left 2, top 1, right 4 and bottom 5.
TGridRect TCustomGrid_ModifiedByKovrin::Selection() const
{
    return {std::min(FCurrent.X, FAnchor.X), std::min(FCurrent.Y, FAnchor.Y), std::max(FCurrent.X, FAnchor.X),
            std::max(FCurrent.Y, FAnchor.Y)};
}

// The anchor takes the top left corner and the current cell the bottom right one. The cells are
// set directly, without asking SelectCell() and without scrolling.
void TCustomGrid_ModifiedByKovrin::SetSelection(const TGridRect& value)
{
    const TGridRect oldSel = Selection();
    FAnchor = {value.Left, value.Top};
    FCurrent = {value.Right, value.Bottom};
    SelectionMoved(oldSel);
}

// Opened this way the text is not selected, so typing adds to it; after ShowEditorChar() the
// character replaces it.
void TCustomGrid_ModifiedByKovrin::SetEditorMode(bool value)
{
    if (!value)
        HideEditor();
    else
    {
        ShowEditor();
        if (FInplaceEdit)
            FInplaceEdit->deselect();
    }
}

// ---------------------------------------------------------------------------
// The override points' base bodies

void TCustomGrid_ModifiedByKovrin::Initialize()
{
    FCurrent = {FFixedCols, FFixedRows};
    FTopLeft = FCurrent;
    FAnchor = FCurrent;
    // A row selection reaches from the current cell in the first scrollable column to the anchor
    // in the last.
    if (FOptions.testFlag(goRowSelect))
        FAnchor.X = FColCount - 1;
}

// The central move of the current cell. An index out of range throws, while a refusal by
// SelectCell() returns quietly with nothing changed.
void TCustomGrid_ModifiedByKovrin::MoveCurrent(int col, int row, bool moveAnchor, bool show)
{
    if (col < 0 || row < 0 || col >= FColCount || row >= FRowCount)
        InvalidOp(SIndexOutOfRange);
    if (!SelectCell(col, row))
        return;
    const TGridRect oldSel = Selection();
    FCurrent = {col, row};
    // The text still goes to the right cell although FCurrent has moved, because the editor writes
    // to FInplaceCol and FInplaceRow.
    if (!FOptions.testFlag(goAlwaysShowEditor))
        HideEditor();
    // Without goRangeSelect the anchor follows every move, so the selection cannot grow.
    if (moveAnchor || !FOptions.testFlag(goRangeSelect))
    {
        FAnchor = FCurrent;
        if (FOptions.testFlag(goRowSelect))
            FAnchor.X = FColCount - 1;
    }
    // Comes after the anchor was taken from FCurrent. With 5 columns and 1 fixed, a move to {3, 2}
    // in row selection leaves anchor {4, 2} and current cell {1, 2}.
    if (FOptions.testFlag(goRowSelect))
        FCurrent.X = FFixedCols;
    if (show)
        ClampInView(FCurrent);
    SelectionMoved(oldSel);
}

void TCustomGrid_ModifiedByKovrin::SelectionMoved(const TGridRect& oldSel)
{
    InvalidateSelectionChange(oldSel);
}

void TCustomGrid_ModifiedByKovrin::InvalidateSelectionChange(const TGridRect&)
{
    // Repainting the whole client costs little next to the cells' own
    // drawing and never leaves a cell of the old selection stale.
    InvalidateGrid();
}

// Brings the editor in line with the current cell: it is created on first use, reloaded when the
// cell has changed and then placed. It can be called after any change, as it returns at once when
// no editor may show.
void TCustomGrid_ModifiedByKovrin::UpdateEdit()
{
    // Records which cell the text belongs to, since UpdateText() writes to that cell and not to
    // the current one.
    auto updateEditor = [this] {
        FInplaceCol = Col();
        FInplaceRow = Row();
        FInplaceEdit->UpdateContents();
    };
    if (!CanEditShow())
        return;
    if (!FInplaceEdit)
    {
        FInplaceEdit = CreateEditor();
        updateEditor();
    }
    else if (Col() != FInplaceCol || Row() != FInplaceRow)
    {
        // Writes the old text to the old cell before the new contents replace it.
        HideEdit();
        updateEditor();
    }
    // Asked again, because storing and fetching the text run overridable methods and hiding can
    // move the focus.
    if (CanEditShow())
        FInplaceEdit->Move(CellRect(Col(), Row()));
}

// With -1 as the cell no text is loaded and nothing is written.
void TCustomGrid_ModifiedByKovrin::UpdateText()
{
    if (FInplaceEdit && FInplaceCol != -1 && FInplaceRow != -1)
        SetEditText(FInplaceCol, FInplaceRow, FInplaceEdit->text());
}

// Finds the column or row border under the pointer. state stays gsNormal when there is none;
// otherwise index names the cell in front of the border, sizingPos the border and sizingOfs its
// distance from the pointer.
void TCustomGrid_ModifiedByKovrin::CalcSizingState(int x, int y, TGridState& state, int& index, int& sizingPos,
                                                   int& sizingOfs, TGridDrawInfo& fixedInfo)
{
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    auto calcAxisState = [&](const TGridAxisDrawInfo& axis, int pos, TGridState newState) {
        if (newState == gsColSizing && rightToLeft)
            pos = ClientWidth() - pos;
        int line = axis.FixedBoundary;
        int range = axis.EffectiveLineWidth;
        int back = 0;
        // A border is caught within 7 pixels however thin its line.
        if (range < 7)
        {
            range = 7;
            // Centres the zone on the border: with a line of 1, back is 3 and a border at 100 is
            // caught from 97 to 104.
            back = (range - axis.EffectiveLineWidth) >> 1;
        }
        for (int i = axis.FirstGridCell; i < axis.GridCellCount; ++i)
        {
            line += axis.GetExtent(i);
            if (line > axis.GridBoundary)
                break;
            if (pos >= line - back && pos <= line - back + range)
            {
                state = newState;
                sizingPos = line;
                // Kept during the drag so that the line does not jump to the pointer: a press at
                // 98 on a border at 100 gives 2.
                sizingOfs = line - pos;
                index = i;
                return;
            }
            line += axis.EffectiveLineWidth;
        }
        // When the cells reach the edge of the view, that edge serves as the border of the cell
        // after the last full one, so a cell cut off there can still be sized.
        if (axis.GridBoundary == axis.GridExtent && pos >= axis.GridExtent - back && pos <= axis.GridExtent)
        {
            state = newState;
            sizingPos = axis.GridExtent;
            sizingOfs = axis.GridExtent - pos;
            index = axis.LastFullVisibleCell + 1;
        }
    };
    state = gsNormal;
    index = -1;
    if (!(FOptions & (goColSizing | goRowSizing)))
        return;
    fixedInfo.Vert.GridExtent = ClientHeight();
    fixedInfo.Horz.GridExtent = ClientWidth();
    const bool outsideHorzFixed = rightToLeft ? x < ClientWidth() - fixedInfo.Horz.FixedBoundary
                                              : x > fixedInfo.Horz.FixedBoundary;
    const bool outsideOrOnHorzFixed = rightToLeft ? x <= ClientWidth() - fixedInfo.Horz.FixedBoundary
                                                  : x >= fixedInfo.Horz.FixedBoundary;
    if (outsideHorzFixed && FOptions.testFlag(goColSizing))
    {
        // Columns are sized in the fixed rows. Without fixed rows the boundary is 0 and no
        // position in the view passes.
        if (y >= fixedInfo.Vert.FixedBoundary)
            return;
        calcAxisState(fixedInfo.Horz, x, gsColSizing);
    }
    else if (y > fixedInfo.Vert.FixedBoundary && FOptions.testFlag(goRowSizing))
    {
        // Rows are sized in the fixed columns in the same way.
        if (outsideOrOnHorzFixed)
            return;
        calcAxisState(fixedInfo.Vert, y, gsRowSizing);
    }
}

// The editor is a child of the viewport and is deleted along with it. UpdateEdit() calls this once
// and keeps the result.
TInplaceEdit_ModifiedByKovrin* TCustomGrid_ModifiedByKovrin::CreateEditor()
{
    return new TInplaceEdit_ModifiedByKovrin(this);
}

// goEditing has to be on and goRowSelect off. Beyond that the editor needs editor mode and, unless
// it is permanent, the focus in the grid or in the editor.
bool TCustomGrid_ModifiedByKovrin::CanEditShow()
{
    return (FOptions & (goRowSelect | goEditing)) == TGridOptions(goEditing) && FEditorMode &&
           (FOptions.testFlag(goAlwaysShowEditor) || IsActiveControl());
}

// Stores the text and closes the editor but leaves FEditorMode on, so the next UpdateEdit() can
// bring it back. UpdateText() has to come before the cell is reset, as it needs to know where to
// write.
void TCustomGrid_ModifiedByKovrin::HideEdit()
{
    if (!FInplaceEdit)
        return;
    try
    {
        UpdateText();
    }
    catch (...)
    {
        // A refused text is given up together with its cell; otherwise the next HideEdit() would
        // try to store it again.
        FInplaceCol = -1;
        FInplaceRow = -1;
        FInplaceEdit->HideEditorWindow();
        throw;
    }
    FInplaceCol = -1;
    FInplaceRow = -1;
    FInplaceEdit->HideEditorWindow();
}

// The mode goes off first: hiding can give the focus to the grid, whose focusInEvent() calls
// UpdateEdit() and would otherwise open the editor again.
void TCustomGrid_ModifiedByKovrin::HideEditor()
{
    FEditorMode = false;
    HideEdit();
}

// The mode stays on even if the editor cannot show yet; it then appears with a later UpdateEdit(),
// for example when the grid gets the focus.
void TCustomGrid_ModifiedByKovrin::ShowEditor()
{
    FEditorMode = true;
    UpdateEdit();
}

void TCustomGrid_ModifiedByKovrin::ShowEditorChar(QChar ch)
{
    ShowEditor();
    // There is no editor to take the character, for instance in a cell out of view.
    if (!FInplaceEdit || !FInplaceEdit->isVisible())
        return;
    // Posted, as the character message was: the editor takes it after it
    // has selected its text, so the character replaces it.
    const int key = ch == QLatin1Char('\b')                          ? int(Qt::Key_Backspace)
                    : (ch.unicode() < 0x80 && ch.toUpper().isLetterOrNumber()) ? int(ch.toUpper().unicode())
                                                                                : 0;
    // The event queue takes over the event and deletes it, so it has to come from new. For a
    // letter the key code is that of its capital, as in Qt: 'a' gives 65, Qt::Key_A.
    QCoreApplication::postEvent(FInplaceEdit, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, QString(ch)));
}

// An override that returns false keeps MoveCurrent() from entering the cell.
bool TCustomGrid_ModifiedByKovrin::SelectCell(int, int)
{
    return true;
}

// The column goes to the end first, so that widths, tab stops and ColumnMoved() see an ordinary
// move, and is then cut off. Deleting 1 of 5 turns the columns 2, 3 and 4 into 1, 2 and 3.
void TCustomGrid_ModifiedByKovrin::DeleteColumn(int col)
{
    MoveColumn(col, FColCount - 1);
    SetColCount(FColCount - 1);
}

// The same two steps as for a column: move to the end, then cut.
void TCustomGrid_ModifiedByKovrin::DeleteRow(int row)
{
    MoveRow(row, FRowCount - 1);
    SetRowCount(FRowCount - 1);
}

// Hook for moving cell contents; widths and cell positions are already in the new order when it
// runs.
void TCustomGrid_ModifiedByKovrin::ColumnMoved(int, int) {}

void TCustomGrid_ModifiedByKovrin::RowMoved(int, int) {}

void TCustomGrid_ModifiedByKovrin::ColWidthsChanged()
{
    // The scroll range comes first because it can shift the view, and the editor is then placed
    // where the cell ends up.
    UpdateScrollRange();
    UpdateEdit();
}

void TCustomGrid_ModifiedByKovrin::RowHeightsChanged()
{
    UpdateScrollRange();
    UpdateEdit();
}

// The editor follows its cell without taking the focus. It hides when the cell leaves the view and
// shows again when it returns.
void TCustomGrid_ModifiedByKovrin::TopLeftChanged()
{
    if (FEditorMode && FInplaceEdit)
        FInplaceEdit->UpdateLoc(CellRect(Col(), Row()));
}

QString TCustomGrid_ModifiedByKovrin::GetEditText(int, int)
{
    return QString();
}

void TCustomGrid_ModifiedByKovrin::SetEditText(int, int, const QString&) {}

// This and the five hooks after it steer a drag. They get the moved index and the target by
// reference and may change them, and false refuses: Begin the whole drag, Check the new target,
// End the move itself.
bool TCustomGrid_ModifiedByKovrin::BeginColumnDrag(int&, int&, const QPoint&)
{
    return true;
}

bool TCustomGrid_ModifiedByKovrin::CheckColumnDrag(int&, int&, const QPoint&)
{
    return true;
}

bool TCustomGrid_ModifiedByKovrin::EndColumnDrag(int&, int&, const QPoint&)
{
    return true;
}

bool TCustomGrid_ModifiedByKovrin::BeginRowDrag(int&, int&, const QPoint&)
{
    return true;
}

bool TCustomGrid_ModifiedByKovrin::CheckRowDrag(int&, int&, const QPoint&)
{
    return true;
}

bool TCustomGrid_ModifiedByKovrin::EndRowDrag(int&, int&, const QPoint&)
{
    return true;
}

// ---------------------------------------------------------------------------
// Moving the current cell, the anchor and the view

void TCustomGrid_ModifiedByKovrin::FocusCell(int col, int row, bool moveAnchor)
{
    // Moves first, so that the editor is loaded for the new cell and OnClick sees the finished
    // state.
    MoveCurrent(col, row, moveAnchor, true);
    UpdateEdit();
    Click();
}

// Like FocusCell(), but the caller chooses whether the view scrolls to the cell.
void TCustomGrid_ModifiedByKovrin::MoveColRow(int col, int row, bool moveAnchor, bool show)
{
    MoveCurrent(col, row, moveAnchor, show);
    UpdateEdit();
    Click();
}

// Stretches the selection to a new corner. That takes goRangeSelect without goEditing; with other
// options the current cell itself moves.
void TCustomGrid_ModifiedByKovrin::MoveAnchor(const TGridCoord& newAnchor)
{
    if ((FOptions & (goRangeSelect | goEditing)) == TGridOptions(goRangeSelect))
    {
        const TGridRect oldSel = Selection();
        FAnchor = newAnchor;
        if (FOptions.testFlag(goRowSelect))
            FAnchor.X = FColCount - 1;
        // Scrolls to the cell asked for, not to the anchor, which a row selection has just put in
        // the last column.
        ClampInView(newAnchor);
        SelectionMoved(oldSel);
    }
    else
        MoveCurrent(newAnchor.X, newAnchor.Y, true, true);
}

// Scrolls as little as needed to show a cell completely, each axis on its own. A cell before the
// view becomes the first one shown, a cell behind it the last.
void TCustomGrid_ModifiedByKovrin::ClampInView(const TGridCoord& coord)
{
    TGridDrawInfo drawInfo;
    CalcDrawInfo(drawInfo);
    if (coord.X > drawInfo.Horz.LastFullVisibleCell || coord.Y > drawInfo.Vert.LastFullVisibleCell ||
        coord.X < LeftCol() || coord.Y < TopRow())
    {
        const TGridCoord oldTopLeft = FTopLeft;
        // Gives the first cell to show when coord lies beyond the right or lower edge.
        const TGridCoord maxTopLeft = CalcMaxTopLeft(coord, drawInfo);
        if (coord.X < LeftCol())
            FTopLeft.X = coord.X;
        else if (coord.X > drawInfo.Horz.LastFullVisibleCell)
            FTopLeft.X = maxTopLeft.X;
        if (coord.Y < TopRow())
            FTopLeft.Y = coord.Y;
        else if (coord.Y > drawInfo.Vert.LastFullVisibleCell)
            FTopLeft.Y = maxTopLeft.Y;
        // A fixed cell never becomes the top left one.
        FTopLeft.X = std::max(FTopLeft.X, FFixedCols);
        FTopLeft.Y = std::max(FTopLeft.Y, FFixedRows);
        if (FTopLeft != oldTopLeft)
            TopLeftMoved(oldTopLeft);
    }
}

// Changes the first cell shown and then goes through TopLeftMoved(), which keeps scroll bars,
// painting and editor in step with it.
void TCustomGrid_ModifiedByKovrin::MoveTopLeft(int left, int top)
{
    if (left == FTopLeft.X && top == FTopLeft.Y)
        return;
    const TGridCoord oldTopLeft = FTopLeft;
    FTopLeft = {left, top};
    TopLeftMoved(oldTopLeft);
}

void TCustomGrid_ModifiedByKovrin::TopLeftMoved(const TGridCoord&)
{
    UpdateScrollPos();
    InvalidateGrid();
    TopLeftChanged();
}

// Fits the scroll bars to counts, extents and size of the view. It has to run after a change to
// any of these, and it also corrects the top left cell.
void TCustomGrid_ModifiedByKovrin::UpdateScrollRange()
{
    TGridDrawInfo drawInfo;
    CalcDrawInfo(drawInfo);
    const TGridCoord maxTopLeft = CalcMaxTopLeft({FColCount - 1, FRowCount - 1}, drawInfo);
    const TGridCoord oldTopLeft = FTopLeft;
    // Pulls the view back when more cells fit than are left, so that no room is wasted behind the
    // last cell.
    FTopLeft.X = std::max(FFixedCols, std::min(FTopLeft.X, maxTopLeft.X));
    FTopLeft.Y = std::max(FFixedRows, std::min(FTopLeft.Y, maxTopLeft.Y));
    // Changing a range can change a bar's value, which calls scrollContentsBy(). The flag stops
    // that from moving the view by a half updated bar.
    FUpdatingScrollBars = true;
    QScrollBar* horizontal = horizontalScrollBar();
    QScrollBar* vertical = verticalScrollBar();
    // The lowest value is the first scrollable cell, the highest the one that just shows the last
    // cell: with 100 rows, 1 fixed and 10 that fit, the rows run from 1 to 90.
    horizontal->setRange(FFixedCols, std::max(FFixedCols, maxTopLeft.X));
    vertical->setRange(FFixedRows, std::max(FFixedRows, maxTopLeft.Y));
    horizontal->setPageStep(std::max(1, drawInfo.Horz.LastFullVisibleCell - LeftCol() + 1));
    vertical->setPageStep(std::max(1, drawInfo.Vert.LastFullVisibleCell - TopRow() + 1));
    FUpdatingScrollBars = false;
    if (FTopLeft != oldTopLeft)
        TopLeftMoved(oldTopLeft);
    else
        UpdateScrollPos();
}

void TCustomGrid_ModifiedByKovrin::UpdateScrollPos()
{
    FUpdatingScrollBars = true;
    horizontalScrollBar()->setValue(LeftCol());
    verticalScrollBar()->setValue(TopRow());
    FUpdatingScrollBars = false;
}

// Qt calls this when a bar's value changes. The pixel offsets do not matter here, as the bars hold
// cell numbers; changes made by the grid itself are skipped.
void TCustomGrid_ModifiedByKovrin::scrollContentsBy(int, int)
{
    if (FUpdatingScrollBars)
        return;
    MoveTopLeft(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

// Moves a column with everything tied to it: width, tab stop, current cell, anchor and the cell
// being edited. The same cells thus stay current and selected at their new place.
void TCustomGrid_ModifiedByKovrin::MoveColumn(int fromIndex, int toIndex)
{
    if (fromIndex == toIndex)
        return;
    if (!FColWidths.empty())
        MoveExtent(FColWidths, fromIndex, toIndex);
    MoveExtent(FTabStops, fromIndex, toIndex);
    MoveAdjust(FCurrent.X, fromIndex, toIndex);
    MoveAdjust(FAnchor.X, fromIndex, toIndex);
    // The open editor's text must still reach its own cell; with no cell loaded the -1 stays as it
    // is.
    MoveAdjust(FInplaceCol, fromIndex, toIndex);
    InvalidateGrid();
    // Comes before the editor is updated, so that cell contents have moved by the time their text
    // is read again.
    ColumnMoved(fromIndex, toIndex);
    if (!FColWidths.empty())
        ColWidthsChanged();
    UpdateEdit();
}

// The counterpart for rows; there are no tab stops to move.
void TCustomGrid_ModifiedByKovrin::MoveRow(int fromIndex, int toIndex)
{
    if (fromIndex == toIndex)
        return;
    if (!FRowHeights.empty())
        MoveExtent(FRowHeights, fromIndex, toIndex);
    MoveAdjust(FCurrent.Y, fromIndex, toIndex);
    MoveAdjust(FAnchor.Y, fromIndex, toIndex);
    MoveAdjust(FInplaceRow, fromIndex, toIndex);
    InvalidateGrid();
    RowMoved(fromIndex, toIndex);
    if (!FRowHeights.empty())
        RowHeightsChanged();
    UpdateEdit();
}

// ---------------------------------------------------------------------------
// Painting

void TCustomGrid_ModifiedByKovrin::paintEvent(QPaintEvent*)
{
    assert(FConstructed && "grids are made through Create<T>()");
    QPainter painter(viewport());
    // FCanvas is valid just during Paint(). It is cleared on an exception too, because the painter
    // ends with this function.
    FCanvas = &painter;
    try
    {
        Paint();
    }
    catch (...)
    {
        FCanvas = nullptr;
        throw;
    }
    FCanvas = nullptr;
}

// Draws the cells from col and row on, with startX and startY as their corner, until the stop
// position or the end of the grid. The caller sets the clip, as the last cell may reach beyond it.
void TCustomGrid_ModifiedByKovrin::DrawCells(int col, int row, int startX, int startY, int stopX, int stopY,
                                             bool, const TGridDrawInfo& drawInfo)
{
    QPainter& canvas = *FCanvas;
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    const int width = ClientWidth();
    // Positions are counted from left to right throughout and mirrored just for drawing: in a
    // width of 200, x 10 with a width of 64 becomes 126.
    auto mirrored = [&](const QRect& rect) {
        if (!rightToLeft || rect.isEmpty())
            return rect;
        return QRect(width - rect.left() - rect.width(), rect.top(), rect.width(), rect.height());
    };
    const TGridRect sel = Selection();
    const bool focused = IsActiveControl();
    int y = startY;
    for (int curRow = row; y < stopY && curRow < FRowCount; ++curRow)
    {
        const int height = GetRowHeights(curRow);
        const int horzLine = drawInfo.Vert.EffectiveLineWidth;
        int x = startX;
        for (int curCol = col; x < stopX && curCol < FColCount; ++curCol)
        {
            const int colWidth = GetColWidths(curCol);
            const int vertLine = drawInfo.Horz.EffectiveLineWidth;
            const bool fixedCell = curCol < FFixedCols || curRow < FFixedRows;
            // A hidden cell draws nothing, but x still moves on by the line, as CalcDrawInfo()
            // counts it.
            if (colWidth > 0 && height > 0)
            {
                const QColor lineColor = fixedCell ? FixedLineColor : LineColor;
                const bool vertOn = fixedCell ? FOptions.testFlag(goFixedVertLine) : FOptions.testFlag(goVertLine);
                const bool horzOn = fixedCell ? FOptions.testFlag(goFixedHorzLine) : FOptions.testFlag(goHorzLine);
                // The vertical line covers the corner as well, so the horizontal one ends at the
                // cell. A line that is switched off is filled with the background, as the viewport
                // does not fill itself.
                if (vertLine > 0)
                    canvas.fillRect(mirrored(QRect(x + colWidth, y, vertLine, height + horzLine)),
                                    vertOn ? lineColor : FColor);
                if (horzLine > 0)
                    canvas.fillRect(mirrored(QRect(x, y + height, colWidth, horzLine)), horzOn ? lineColor : FColor);
                const QRect where = mirrored(QRect(x, y, colWidth, height));
                TGridDrawState state;
                // Set anew for each cell, so that a font chosen in DrawCell() does not carry over
                // to the next.
                canvas.setFont(font());
                if (fixedCell && !FDefaultDrawing)
                {
                    state |= gdFixed;
                    DrawCell(curCol, curRow, where, state);
                }
                else if (fixedCell)
                {
                    state |= gdFixed;
                    canvas.setBrush(FFixedColor);
                    canvas.setPen(palette().color(QPalette::ButtonText));
                    canvas.fillRect(where, FFixedColor);
                    DrawCell(curCol, curRow, where, state);
                    // The edge is drawn after the contents, so they cannot cover it.
                    if ((FOptions & (goFixedVertLine | goFixedHorzLine)) == (goFixedVertLine | goFixedHorzLine))
                    {
                        // The raised inner edge of a header cell.
                        canvas.setPen(palette().color(QPalette::Light));
                        canvas.drawLine(where.topLeft(), where.topRight());
                        canvas.drawLine(where.topLeft(), where.bottomLeft());
                        canvas.setPen(palette().color(QPalette::Mid));
                        canvas.drawLine(where.bottomLeft(), where.bottomRight());
                        canvas.drawLine(where.topRight(), where.bottomRight());
                    }
                }
                else
                {
                    if (focused && curRow == Row() && curCol == Col())
                        state |= gdFocused;
                    if (sel.Contains(curCol, curRow))
                        state |= gdSelected;
                    // The cell under an open editor is the editor's.
                    if (!FDefaultDrawing)
                        DrawCell(curCol, curRow, where, state);
                    else if (!state.testFlag(gdFocused) || !FOptions.testFlag(goEditing) || !FEditorMode)
                    {
                        QColor brush = FColor;
                        QColor text = palette().color(QPalette::Text);
                        // The focused cell of a selection keeps plain colours to stand out, unless
                        // goDrawFocusSelected or goRowSelect asks for the highlight.
                        if (state.testFlag(gdSelected) &&
                            (!state.testFlag(gdFocused) || (FOptions & (goDrawFocusSelected | goRowSelect))))
                        {
                            brush = palette().color(QPalette::Highlight);
                            text = palette().color(QPalette::HighlightedText);
                        }
                        canvas.setBrush(brush);
                        canvas.setPen(text);
                        canvas.fillRect(where, brush);
                        DrawCell(curCol, curRow, where, state);
                        // The dotted frame is left out where the focus shows in another way: by a
                        // permanent editor or by the selected row.
                        if (state.testFlag(gdFocused) &&
                            (FOptions & (goEditing | goAlwaysShowEditor)) != (goEditing | goAlwaysShowEditor) &&
                            !FOptions.testFlag(goRowSelect))
                        {
                            canvas.save();
                            canvas.setBrush(Qt::NoBrush);
                            canvas.setPen(QPen(palette().color(QPalette::Text), 1, Qt::DotLine));
                            // drawRect() draws its right and lower edge one pixel further out,
                            // hence the smaller rectangle.
                            canvas.drawRect(where.adjusted(0, 0, -1, -1));
                            canvas.restore();
                        }
                    }
                }
            }
            x += colWidth + vertLine;
        }
        y += height + horzLine;
    }
}

// Paints the fixed corner, the two header strips and the body, then the empty area and the marks
// of a drag on top. FCanvas has to be set, as paintEvent() does.
void TCustomGrid_ModifiedByKovrin::Paint()
{
    QPainter& canvas = *FCanvas;
    TGridDrawInfo drawInfo;
    CalcDrawInfo(drawInfo);
    const int fixedX = drawInfo.Horz.FixedBoundary;
    const int fixedY = drawInfo.Vert.FixedBoundary;
    const int gridX = drawInfo.Horz.GridBoundary;
    const int gridY = drawInfo.Vert.GridBoundary;
    // Clipped to each quadrant, so a cell half out of view never paints
    // over its neighbour quadrant.
    auto quadrant = [&](int col, int row, int startX, int startY, int stopX, int stopY, bool fixedRegion) {
        if (stopX <= startX || stopY <= startY)
            return;
        // Saving and restoring takes back the clip as well as pens and brushes that DrawCell()
        // left behind.
        canvas.save();
        QRect clip(startX, startY, stopX - startX, stopY - startY);
        if (layoutDirection() == Qt::RightToLeft)
            clip.moveLeft(ClientWidth() - clip.left() - clip.width());
        canvas.setClipRect(clip);
        DrawCells(col, row, startX, startY, stopX, stopY, fixedRegion, drawInfo);
        canvas.restore();
    };
    quadrant(0, 0, 0, 0, fixedX, fixedY, true);
    quadrant(LeftCol(), 0, fixedX, 0, gridX, fixedY, true);
    quadrant(0, TopRow(), 0, fixedY, fixedX, gridY, true);
    quadrant(LeftCol(), TopRow(), fixedX, fixedY, gridX, gridY, false);
    // Beyond the last cells: the grid's colour.
    const int width = ClientWidth();
    const int height = ClientHeight();
    // With right to left layout the cells start at the right, so the empty strip lies at the left
    // edge.
    QRect right(gridX, 0, width - gridX, height);
    if (layoutDirection() == Qt::RightToLeft)
        right.moveLeft(0);
    if (gridX < width)
        canvas.fillRect(right, FColor);
    if (gridY < height)
        canvas.fillRect(QRect(0, gridY, width, height - gridY), FColor);
    // The line that follows the pointer while a row or column is sized, and
    // the mark where a moved one will go.
    canvas.save();
    // FSizingPos is a viewport position here; for right to left MouseDown() has already mirrored
    // it.
    if (FGridState == gsColSizing)
        canvas.fillRect(QRect(FSizingPos, 0, 1, height), Qt::black);
    else if (FGridState == gsRowSizing)
        canvas.fillRect(QRect(0, FSizingPos, width, 1), Qt::black);
    else if (FGridState == gsColMoving || FGridState == gsRowMoving)
    {
        const QRect target = CellRect(FGridState == gsColMoving ? FMovePos : 0,
                                      FGridState == gsRowMoving ? FMovePos : 0);
        if (!target.isEmpty())
        {
            if (FGridState == gsColMoving)
            {
                // A column moved forward lands behind its target, one moved back lands in front:
                // from 2 to 5 the mark is at the end of column 5. right() is the last pixel
                // inside, hence the added 1.
                const int x = FMovePos > FMoveIndex ? target.right() + 1 : target.left();
                canvas.fillRect(QRect(x - 1, 0, 3, height), Qt::black);
            }
            else
            {
                const int y = FMovePos > FMoveIndex ? target.bottom() + 1 : target.top();
                canvas.fillRect(QRect(0, y - 1, width, 3), Qt::black);
            }
        }
    }
    canvas.restore();
}

void TCustomGrid_ModifiedByKovrin::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    Resize();
}

void TCustomGrid_ModifiedByKovrin::Resize()
{
    // The scroll range comes first, as a larger view can shift the top left cell and with it the
    // editor's place.
    UpdateScrollRange();
    if (FEditorMode && FInplaceEdit)
        FInplaceEdit->UpdateLoc(CellRect(Col(), Row()));
}

// ---------------------------------------------------------------------------
// Keyboard

bool TCustomGrid_ModifiedByKovrin::focusNextPrevChild(bool next)
{
    // With the tabs option Tab moves between cells, not out of the grid.
    if (FOptions.testFlag(goTabs))
        return false;
    return QAbstractScrollArea::focusNextPrevChild(next);
}

bool TCustomGrid_ModifiedByKovrin::event(QEvent* event)
{
    // Accepting the override makes Qt deliver Tab as an ordinary key press instead of looking for
    // a shortcut.
    if (event->type() == QEvent::ShortcutOverride && FOptions.testFlag(goTabs))
    {
        auto* keyEvent = static_cast<QKeyEvent*>(event);
        if (keyEvent->key() == Qt::Key_Tab || keyEvent->key() == Qt::Key_Backtab)
            event->accept();
    }
    return QAbstractScrollArea::event(event);
}

// Handles a press in two parts: first the key, which moves the cell or the view, then the
// character, which opens the editor or goes to KeyPress().
void TCustomGrid_ModifiedByKovrin::keyPressEvent(QKeyEvent* event)
{
    assert(FConstructed && "grids are made through Create<T>()");
    int key = event->key();
    Qt::KeyboardModifiers shift = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if (key == Qt::Key_Backtab)
    {
        key = Qt::Key_Tab;
        shift |= Qt::ShiftModifier;
    }
    KeyDown(key, shift);
    const QString text = event->text();
    if (!text.isEmpty())
    {
        QChar ch = text.at(0);
        // Backspace counts as a character because it may start an edit. Other control characters,
        // such as Enter and Escape, and 127 do not.
        const bool printable = ch == QLatin1Char('\b') || (ch.unicode() >= 32 && ch.unicode() != 127);
        // KeyPress() is not called for a character meant for the editor, since the editor passes
        // it on itself and OnKeyPress would see it twice.
        if (FOptions.testFlag(goEditing) && printable)
            ShowEditorChar(ch);
        else
            KeyPress(ch);
    }
    event->accept();
}

// Works out the new current cell and top left cell on copies, limits them and applies them at the
// end. OnKeyDown comes first and can use the key up by setting it to 0.
void TCustomGrid_ModifiedByKovrin::KeyDown(int& key, Qt::KeyboardModifiers shift)
{
    if (OnKeyDown)
        OnKeyDown(this, key, shift);
    if (key == 0)
        return;
    TGridDrawInfo drawInfo;
    CalcDrawInfo(drawInfo);
    // One less than the number of full columns, so that one stays in view as context: with columns
    // 3 to 12 visible a page is 9. A very small view still moves by 1.
    const int pageWidth = std::max(1, drawInfo.Horz.LastFullVisibleCell - LeftCol());
    const int pageHeight = std::max(1, drawInfo.Vert.LastFullVisibleCell - TopRow());
    const bool rowSelect = FOptions.testFlag(goRowSelect);
    // Left and right keep their meaning on the screen.
    int horizontal = key;
    if (layoutDirection() == Qt::RightToLeft)
    {
        if (key == Qt::Key_Left)
            horizontal = Qt::Key_Right;
        else if (key == Qt::Key_Right)
            horizontal = Qt::Key_Left;
    }
    TGridCoord newCurrent = FCurrent;
    TGridCoord newTopLeft = FTopLeft;
    if (shift.testFlag(Qt::ControlModifier))
    {
        switch (horizontal)
        {
        // Ctrl with Up or Down scrolls the view and leaves the current cell alone.
        case Qt::Key_Up:
            --newTopLeft.Y;
            break;
        case Qt::Key_Down:
            ++newTopLeft.Y;
            break;
        case Qt::Key_Left:
            if (!rowSelect)
            {
                // Cell and view move by the same distance, so the cell keeps its place on the
                // screen until a limit is met.
                newCurrent.X -= pageWidth;
                newTopLeft.X -= pageWidth;
            }
            break;
        case Qt::Key_Right:
            if (!rowSelect)
            {
                newCurrent.X += pageWidth;
                newTopLeft.X += pageWidth;
            }
            break;
        case Qt::Key_PageUp:
            // With Ctrl the page keys stay within the view and go to its first or last full row.
            newCurrent.Y = TopRow();
            break;
        case Qt::Key_PageDown:
            newCurrent.Y = drawInfo.Vert.LastFullVisibleCell;
            break;
        case Qt::Key_Home:
            newCurrent = {FFixedCols, FFixedRows};
            break;
        case Qt::Key_End:
            newCurrent = {FColCount - 1, FRowCount - 1};
            break;
        default:
            break;
        }
    }
    else
    {
        switch (horizontal)
        {
        case Qt::Key_Up:
            --newCurrent.Y;
            break;
        case Qt::Key_Down:
            ++newCurrent.Y;
            break;
        case Qt::Key_Left:
            // In a row selection the column has no meaning, so the view scrolls sideways instead.
            if (rowSelect)
                --newTopLeft.X;
            else
                --newCurrent.X;
            break;
        case Qt::Key_Right:
            if (rowSelect)
                ++newTopLeft.X;
            else
                ++newCurrent.X;
            break;
        case Qt::Key_PageDown:
            newCurrent.Y += pageHeight;
            newTopLeft.Y += pageHeight;
            break;
        case Qt::Key_PageUp:
            newCurrent.Y -= pageHeight;
            newTopLeft.Y -= pageHeight;
            break;
        case Qt::Key_Home:
            if (rowSelect)
                newTopLeft.X = FFixedCols;
            else
                newCurrent.X = FFixedCols;
            break;
        case Qt::Key_End:
            if (rowSelect)
                newTopLeft.X = FColCount - 1;
            else
                newCurrent.X = FColCount - 1;
            break;
        case Qt::Key_Tab:
            if (FOptions.testFlag(goTabs) && !shift.testFlag(Qt::AltModifier))
            {
                // To the next (Shift: previous) column that stops Tab, on
                // to the next row at the end; once round at most.
                const bool back = shift.testFlag(Qt::ShiftModifier);
                // Shift gave the direction and is taken out, because the last line would otherwise
                // stretch the selection.
                shift &= ~Qt::ShiftModifier;
                for (int steps = 0; steps < FColCount; ++steps)
                {
                    if (back)
                    {
                        if (--newCurrent.X < FFixedCols)
                        {
                            newCurrent.X = FColCount - 1;
                            if (--newCurrent.Y < FFixedRows)
                                newCurrent.Y = FRowCount - 1;
                        }
                    }
                    else if (++newCurrent.X >= FColCount)
                    {
                        newCurrent.X = FFixedCols;
                        if (++newCurrent.Y >= FRowCount)
                            newCurrent.Y = FFixedRows;
                    }
                    // Returning to the starting column also ends the search. With 3 columns and
                    // column 0 as the one stop, Tab from {0, 0} passes 1 and 2 and ends at {0, 1}.
                    if (TabStops(newCurrent.X) || newCurrent.X == FCurrent.X)
                        break;
                }
            }
            break;
        case Qt::Key_F2:
            SetEditorMode(true);
            break;
        default:
            break;
        }
    }
    // The view may not go beyond the cell from which the last one is just visible.
    const TGridCoord maxTopLeft = CalcMaxTopLeft({FColCount - 1, FRowCount - 1}, drawInfo);
    newTopLeft.X = std::max(FFixedCols, std::min(newTopLeft.X, maxTopLeft.X));
    newTopLeft.Y = std::max(FFixedRows, std::min(newTopLeft.Y, maxTopLeft.Y));
    // The view moves before the cell, so that FocusCell() scrolls further just when the cell is
    // still out of sight.
    if (newTopLeft != FTopLeft)
        MoveTopLeft(newTopLeft.X, newTopLeft.Y);
    newCurrent.X = std::max(FFixedCols, std::min(newCurrent.X, FColCount - 1));
    newCurrent.Y = std::max(FFixedRows, std::min(newCurrent.Y, FRowCount - 1));
    // With Shift the anchor stays behind, which makes the move stretch the selection when
    // goRangeSelect is on.
    if (newCurrent != FCurrent)
        FocusCell(newCurrent.X, newCurrent.Y, !shift.testFlag(Qt::ShiftModifier));
}

// Called by the grid and by its editor, so Enter opens the editor from the one and closes it from
// the other. The cleared key tells the caller that it is used up.
void TCustomGrid_ModifiedByKovrin::KeyPress(QChar& key)
{
    if (OnKeyPress)
        OnKeyPress(this, key);
    if (!FOptions.testFlag(goAlwaysShowEditor) && key == QLatin1Char('\r'))
    {
        if (FEditorMode)
            HideEditor();
        else
            ShowEditor();
        key = QChar();
    }
}

// ---------------------------------------------------------------------------
// Mouse

namespace
{
Qt::KeyboardModifiers ShiftOf(const QInputEvent* event)
{
    return event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
}
} // namespace

void TCustomGrid_ModifiedByKovrin::mousePressEvent(QMouseEvent* event)
{
    assert(FConstructed && "grids are made through Create<T>()");
    const QPoint point = event->position().toPoint();
    MouseDown(event->button(), ShiftOf(event), point.x(), point.y());
    event->accept();
}

void TCustomGrid_ModifiedByKovrin::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt sends this event in place of the second press, so MouseDown() does not run for it and the
    // text has to be stored here.
    HideEdit();
    if (focusPolicy() != Qt::NoFocus)
        setFocus(Qt::MouseFocusReason);
    if (event->button() == Qt::LeftButton)
        DblClick();
    event->accept();
}

void TCustomGrid_ModifiedByKovrin::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    MouseMove(ShiftOf(event), point.x(), point.y());
    event->accept();
}

void TCustomGrid_ModifiedByKovrin::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    MouseUp(event->button(), ShiftOf(event), point.x(), point.y());
    event->accept();
}

void TCustomGrid_ModifiedByKovrin::wheelEvent(QWheelEvent* event)
{
    // A notch moves the current row, as the keys do.
    const int delta = event->angleDelta().y();
    // One event moves one row, whatever the size of delta. The limits keep the current cell among
    // the scrollable rows.
    if (delta < 0 && Row() < FRowCount - 1)
        SetRow(Row() + 1);
    else if (delta > 0 && Row() > FFixedRows)
        SetRow(Row() - 1);
    event->accept();
}

// Stores an open edit, takes the focus and then decides what the press starts: sizing, selecting
// or editing, or moving a row or column. FGridState carries the choice to MouseMove() and
// MouseUp().
void TCustomGrid_ModifiedByKovrin::MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y)
{
    HideEdit();
    if (focusPolicy() != Qt::NoFocus && isEnabled())
        setFocus(Qt::MouseFocusReason);
    if (button != Qt::LeftButton)
        return;
    TGridDrawInfo drawInfo;
    CalcDrawInfo(drawInfo);
    // Borders come before cells, as they lie in the fixed cells, where a press could otherwise
    // start a move.
    CalcSizingState(x, y, FGridState, FSizingIndex, FSizingPos, FSizingOfs, drawInfo);
    if (FGridState != gsNormal)
    {
        // CalcSizingState() counts from the reading side; painting needs the position on the
        // screen. MouseUp() turns it back.
        if (layoutDirection() == Qt::RightToLeft && FGridState == gsColSizing)
            FSizingPos = ClientWidth() - FSizingPos;
        InvalidateGrid();
        return;
    }
    const TGridCoord cellHit = MouseCoord(x, y);
    if (cellHit.X >= FFixedCols && cellHit.Y >= FFixedRows)
    {
        if (FOptions.testFlag(goEditing))
        {
            // The first press on a cell selects it, a press on the current cell opens the editor.
            if (cellHit == FCurrent)
                ShowEditor();
            else
            {
                MoveCurrent(cellHit.X, cellHit.Y, true, true);
                UpdateEdit();
            }
            Click();
        }
        else
        {
            // Without editing, a press starts a selection that can be dragged. OnClick follows in
            // MouseUp(), when the selection is complete.
            FGridState = gsSelecting;
            FScrollTimer.start();
            if (shift.testFlag(Qt::ShiftModifier))
                MoveAnchor(cellHit);
            else
                MoveCurrent(cellHit.X, cellHit.Y, true, true);
        }
    }
    else if (FOptions.testFlag(goRowMoving) && cellHit.X >= 0 && cellHit.X < FFixedCols && cellHit.Y >= FFixedRows)
    {
        // A press on a fixed cell beside a row drags that row. Start and target are equal at
        // first, which means no move.
        FMoveIndex = cellHit.Y;
        FMovePos = FMoveIndex;
        // If the hook refuses, FGridState stays gsNormal and the press has no further effect.
        if (BeginRowDrag(FMoveIndex, FMovePos, QPoint(x, y)))
        {
            FGridState = gsRowMoving;
            InvalidateGrid();
        }
    }
    else if (FOptions.testFlag(goColMoving) && cellHit.Y >= 0 && cellHit.Y < FFixedRows && cellHit.X >= FFixedCols)
    {
        FMoveIndex = cellHit.X;
        FMovePos = FMoveIndex;
        if (BeginColumnDrag(FMoveIndex, FMovePos, QPoint(x, y)))
        {
            FGridState = gsColMoving;
            InvalidateGrid();
        }
    }
}

// Follows the pointer while a column or row is moved: it scrolls by one cell at the edges, then
// offers the new target to the Check hook.
void TCustomGrid_ModifiedByKovrin::MoveAndScroll(int mouse, int cellHit, TGridDrawInfo& drawInfo, bool horizontal,
                                                 const QPoint& mousePt)
{
    if (horizontal && layoutDirection() == Qt::RightToLeft)
        mouse = ClientWidth() - mouse;
    const TGridAxisDrawInfo* axis = horizontal ? &drawInfo.Horz : &drawInfo.Vert;
    // Nothing to do when the target is the same, or when it is the first or last cell already and
    // the pointer is beyond it.
    if (cellHit == FMovePos || (FMovePos == axis->FixedCellCount && mouse < axis->FixedBoundary) ||
        (FMovePos == axis->GridCellCount - 1 && mouse > axis->GridBoundary))
        return;
    auto scrollBy = [&](int delta) {
        if (horizontal)
            MoveTopLeft(std::max(FFixedCols, LeftCol() + delta), TopRow());
        else
            MoveTopLeft(LeftCol(), std::max(FFixedRows, TopRow() + delta));
        // Scrolling makes the boundaries out of date. axis points into drawInfo, so the lines
        // below read the new ones.
        CalcDrawInfo(drawInfo);
    };
    if (mouse < axis->FixedBoundary)
    {
        if (FMovePos > axis->FixedCellCount)
            scrollBy(-1);
        cellHit = axis->FirstGridCell;
    }
    else if (mouse >= axis->FullVisBoundary)
    {
        // The view scrolls once the target has reached the last full cell. The first move to the
        // edge thus just picks that cell, and the ones after it scroll.
        if (FMovePos == axis->LastFullVisibleCell && FMovePos < axis->GridCellCount - 1)
        {
            const TGridCoord maxTopLeft = CalcMaxTopLeft({FColCount - 1, FRowCount - 1}, drawInfo);
            if ((horizontal ? LeftCol() < maxTopLeft.X : TopRow() < maxTopLeft.Y))
                scrollBy(1);
        }
        cellHit = axis->LastFullVisibleCell;
    }
    else if (cellHit < 0)
        cellHit = FMovePos;
    // The hook can put another target into cellHit; if it refuses, the mark stays where it was.
    const bool allowed = FGridState == gsColMoving ? CheckColumnDrag(FMoveIndex, cellHit, mousePt)
                                                   : CheckRowDrag(FMoveIndex, cellHit, mousePt);
    if (allowed)
        FMovePos = cellHit;
    InvalidateGrid();
}

void TCustomGrid_ModifiedByKovrin::MouseMove(Qt::KeyboardModifiers, int x, int y)
{
    TGridDrawInfo drawInfo;
    CalcDrawInfo(drawInfo);
    switch (FGridState)
    {
    case gsSelecting:
    case gsColMoving:
    case gsRowMoving:
    {
        const TGridCoord cellHit = MouseCoord(x, y);
        // One cell beyond the last full one is let in, as it may be partly visible. Outside this
        // area a selection stands still, while a move goes on so that it can scroll.
        if (cellHit.X >= FFixedCols && cellHit.Y >= FFixedRows && cellHit.X <= drawInfo.Horz.LastFullVisibleCell + 1 &&
            cellHit.Y <= drawInfo.Vert.LastFullVisibleCell + 1)
        {
            if (FGridState == gsSelecting)
            {
                // Moves within the same cell change nothing and need no new painting.
                if (cellHit != FAnchor)
                    MoveAnchor(cellHit);
            }
            else if (FGridState == gsColMoving)
                MoveAndScroll(x, cellHit.X, drawInfo, true, QPoint(x, y));
            else
                MoveAndScroll(y, cellHit.Y, drawInfo, false, QPoint(x, y));
        }
        else if (FGridState == gsColMoving)
            MoveAndScroll(x, cellHit.X, drawInfo, true, QPoint(x, y));
        else if (FGridState == gsRowMoving)
            MoveAndScroll(y, cellHit.Y, drawInfo, false, QPoint(x, y));
        break;
    }
    case gsColSizing:
        // The distance from the press is added, so the line keeps its place relative to the
        // pointer: with 2, a pointer at 120 puts it at 122.
        FSizingPos = x + FSizingOfs;
        InvalidateGrid();
        break;
    case gsRowSizing:
        FSizingPos = y + FSizingOfs;
        InvalidateGrid();
        break;
    default:
    {
        // The cursor shows what a press would start.
        TGridState state = gsNormal;
        // Local variables take the answer, because the fields of a drag must not change by mere
        // hovering.
        int index = 0, pos = 0, ofs = 0;
        CalcSizingState(x, y, state, index, pos, ofs, drawInfo);
        if (state == gsColSizing)
            viewport()->setCursor(Qt::SplitHCursor);
        else if (state == gsRowSizing)
            viewport()->setCursor(Qt::SplitVCursor);
        else
            viewport()->unsetCursor();
        break;
    }
    }
}

// New size of the cell being sized: the line's position less the start of the cell. With a fixed
// boundary of 65, first cell 3 and columns of 64 with lines of 1, column 5 starts at 195, so a
// line at 300 gives 105.
int TCustomGrid_ModifiedByKovrin::ResizeLine(const TGridAxisDrawInfo& axis) const
{
    int result = 0;
    int i = 0;
    if (FSizingIndex >= axis.FixedCellCount)
    {
        result = axis.FixedBoundary;
        i = axis.FirstGridCell;
    }
    for (; i < FSizingIndex; ++i)
        result += axis.GetExtent(i) + axis.EffectiveLineWidth;
    return FSizingPos - result;
}

// Finishes what MouseDown() began. The state returns to gsNormal whether the last step succeeds or
// throws, so a refused text cannot leave a drag going.
void TCustomGrid_ModifiedByKovrin::MouseUp(Qt::MouseButton, Qt::KeyboardModifiers shift, int x, int y)
{
    const TGridState state = FGridState;
    try
    {
        switch (state)
        {
        case gsSelecting:
            // Takes in the place of the release, which may differ from the last move reported.
            MouseMove(shift, x, y);
            FScrollTimer.stop();
            UpdateEdit();
            Click();
            break;
        case gsColSizing:
        case gsRowSizing:
        {
            TGridDrawInfo drawInfo;
            CalcDrawInfo(drawInfo);
            // Back to counting from the reading side, which ResizeLine() expects.
            if (layoutDirection() == Qt::RightToLeft && state == gsColSizing)
                FSizingPos = ClientWidth() - FSizingPos;
            const int newSize = ResizeLine(state == gsColSizing ? drawInfo.Horz : drawInfo.Vert);
            // Past the grid's last cell the border index is beyond the
            // counts: nothing to size there.
            const int count = state == gsColSizing ? FColCount : FRowCount;
            // Sizes of 1 or less are ignored, so a column or row cannot be made to vanish by
            // dragging.
            if (newSize > 1 && FSizingIndex >= 0 && FSizingIndex < count)
            {
                if (state == gsColSizing)
                    SetColWidths(FSizingIndex, newSize);
                else
                    SetRowHeights(FSizingIndex, newSize);
            }
            InvalidateGrid();
            break;
        }
        case gsColMoving:
            FScrollTimer.stop();
            // The hook runs even without a change of place; the move itself needs its consent and
            // two different indices.
            if (EndColumnDrag(FMoveIndex, FMovePos, QPoint(x, y)) && FMoveIndex != FMovePos)
                MoveColumn(FMoveIndex, FMovePos);
            UpdateEdit();
            break;
        case gsRowMoving:
            FScrollTimer.stop();
            if (EndRowDrag(FMoveIndex, FMovePos, QPoint(x, y)) && FMoveIndex != FMovePos)
                MoveRow(FMoveIndex, FMovePos);
            UpdateEdit();
            break;
        default:
            UpdateEdit();
            break;
        }
    }
    catch (...)
    {
        FGridState = gsNormal;
        InvalidateGrid();
        throw;
    }
    FGridState = gsNormal;
    InvalidateGrid();
}

// Keeps a selection scrolling while the pointer rests outside the cells, when no mouse moves
// arrive. Each tick moves the view by one cell at most in each direction.
void TCustomGrid_ModifiedByKovrin::ScrollTimerTick()
{
    if (FGridState != gsSelecting)
    {
        FScrollTimer.stop();
        return;
    }
    // The timer brings no position with it, so the pointer is asked for directly.
    QPoint point = viewport()->mapFromGlobal(QCursor::pos());
    TGridDrawInfo drawInfo;
    CalcDrawInfo(drawInfo);
    int x = point.x();
    if (layoutDirection() == Qt::RightToLeft)
        x = ClientWidth() - x;
    const TGridCoord maxTopLeft = CalcMaxTopLeft({FColCount - 1, FRowCount - 1}, drawInfo);
    TGridCoord topLeft = FTopLeft;
    if (x < drawInfo.Horz.FixedBoundary)
        topLeft.X = std::max(FFixedCols, topLeft.X - 1);
    else if (x > drawInfo.Horz.FullVisBoundary)
        topLeft.X = std::min(maxTopLeft.X, topLeft.X + 1);
    if (point.y() < drawInfo.Vert.FixedBoundary)
        topLeft.Y = std::max(FFixedRows, topLeft.Y - 1);
    else if (point.y() > drawInfo.Vert.FullVisBoundary)
        topLeft.Y = std::min(maxTopLeft.Y, topLeft.Y + 1);
    topLeft.X = std::max(topLeft.X, FFixedCols);
    topLeft.Y = std::max(topLeft.Y, FFixedRows);
    // At the end of the grid, or with the pointer inside, the selection is left to MouseMove().
    if (topLeft == FTopLeft)
        return;
    MoveTopLeft(topLeft.X, topLeft.Y);
    // The anchor follows to the edge cell now in view.
    CalcDrawInfo(drawInfo);
    TGridCoord cell = FAnchor;
    if (x < drawInfo.Horz.FixedBoundary)
        cell.X = LeftCol();
    else if (x > drawInfo.Horz.FullVisBoundary)
        cell.X = drawInfo.Horz.LastFullVisibleCell;
    if (point.y() < drawInfo.Vert.FixedBoundary)
        cell.Y = TopRow();
    else if (point.y() > drawInfo.Vert.FullVisBoundary)
        cell.Y = drawInfo.Vert.LastFullVisibleCell;
    if (cell != FAnchor)
        MoveAnchor(cell);
}

void TCustomGrid_ModifiedByKovrin::Click()
{
    if (OnClick)
        OnClick(this);
}

void TCustomGrid_ModifiedByKovrin::DblClick()
{
    if (OnDblClick)
        OnDblClick(this);
}

// ---------------------------------------------------------------------------
// Focus

void TCustomGrid_ModifiedByKovrin::DoExit()
{
    // The handler runs before the editor closes. Typed text has reached the grid by then, as each
    // change by the user is passed on at once.
    if (OnExit)
        OnExit(this);
    if (!FOptions.testFlag(goAlwaysShowEditor))
        HideEditor();
}

// Moving to another widget inside the grid is not leaving it. No new focus widget at all does
// count as leaving.
void TCustomGrid_ModifiedByKovrin::EditorLostFocus(QWidget* newFocus)
{
    if (newFocus && isAncestorOf(newFocus))
        return;
    DoExit();
}

// Repaints because the focused cell looks different, and opens the editor again if the mode stayed
// on; the editor then takes over the focus.
void TCustomGrid_ModifiedByKovrin::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    InvalidateGrid();
    UpdateEdit();
}

void TCustomGrid_ModifiedByKovrin::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    InvalidateGrid();
    // Another window or a popup takes the focus for a while; the edit stays open for the return.
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason)
        return;
    QWidget* newFocus = QApplication::focusWidget();
    // The editor opening over the cell also takes the focus from the grid, and then neither
    // leaving nor hiding applies.
    const bool toEditor = FInplaceEdit && newFocus == FInplaceEdit;
    if (!toEditor && !(newFocus && isAncestorOf(newFocus)))
        DoExit();
    // DoExit() leaves a permanent editor alone, so its text is stored and its window hidden here.
    // The mode stays on, and focusInEvent() brings it back.
    if (FInplaceEdit && !toEditor)
        HideEdit();
}

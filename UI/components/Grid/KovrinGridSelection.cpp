// The grid's selection under its six selection types.

#include "KovrinGrid.h"

#include <QApplication>
#include <QMouseEvent>

#include <algorithm>

namespace
{
// Thrown by the calls that have no meaning under the current selection type.
const char* const KovrinGridInvalidSelectionType = "Invalid Selection Type";

// For the two row types FSelected holds data row indexes, and for the two column types it holds
// grid column indexes. stOneCell and stRectangle don't use it and rely on the base grid's
// Selection() rectangle instead.
bool KovrinGridRowType(TSelectionType type)
{
    return type == stOneRow || type == stMultRows;
}

bool KovrinGridColType(TSelectionType type)
{
    return type == stOneCol || type == stMultCols;
}
} // namespace

void TKovrinGrid::SetSelectionType(TSelectionType value)
{
    if (value == FSelectionType)
        return;
    const TSelectionType old = FSelectionType;
    FSelectionType = value;
    // Only going from one to many of the same kind keeps the set. Between rows and columns the
    // same numbers would mean something else, and going from many to one could leave several
    // selected.
    const bool keep =
        (old == stOneRow && value == stMultRows) || (old == stOneCol && value == stMultCols);
    if (!keep)
        FSelected.Clear();
    // Coming from stOneRow, the set was either kept above or, for a column type, is filled by the
    // next branch. In the other cases the current row seeds it, unless there is no data and the
    // current row is -1.
    if (KovrinGridRowType(value) && old != stOneRow)
    {
        if (GetCurrentDataRow() >= 0)
            FSelected.Add(GetCurrentDataRow());
    }
    else if (KovrinGridColType(value) && old != stOneCol)
        FSelected.Add(Col());
    else if (value == stOneCell || value == stRectangle)
        SetSelection({Col(), Row(), Col(), Row()});
    // The base grid's flags have to follow the type: goRowSelect is on for both row types,
    // goRangeSelect for every type but stOneCell.
    TGridOptions options = BaseOptions();
    options.setFlag(goRowSelect, KovrinGridRowType(value));
    options.setFlag(goRangeSelect, value != stOneCell);
    TCustomGrid_ModifiedByKovrin::SetOptions(options);
    InvalidateGrid();
}

// Takes a grid column but a data row, so the row is converted before it is compared with the base
// grid's selection, which counts in grid rows.
bool TKovrinGrid::IsCellSelected(int gridCol, int dataRow) const
{
    if (FSelectionType == stOneCell || FSelectionType == stRectangle)
        return Selection().Contains(gridCol, DataRowToGridRow(dataRow));
    const bool rows = KovrinGridRowType(FSelectionType);
    const int index = rows ? dataRow : gridCol;
    // While a range is dragged, what lies beyond the anchor up to the last
    // cell reached shows the anchor's state.
    if ((FSelectionType == stMultRows || FSelectionType == stMultCols) && FLastCell.Y >= 0 &&
        FAnchorCell.Y >= 0)
    {
        // Dragging from selected row 2 to row 5 shows rows 3 to 5 as selected although FSelected
        // does not hold them yet; MouseUp writes them. If a Ctrl press has just deselected row 2,
        // the same rows show as unselected. FLastCell.Y is -1 when no drag is under way.
        const int anchor = rows ? GridRowToDataRow(FAnchorCell.Y) : FAnchorCell.X;
        const int last = rows ? GridRowToDataRow(FLastCell.Y) : FLastCell.X;
        if (index != anchor && std::min(anchor, last) <= index && index <= std::max(anchor, last))
            return FSelected.Contains(anchor);
    }
    return FSelected.Contains(index);
}

int TKovrinGrid::GetSelectedCount() const
{
    switch (FSelectionType)
    {
    case stRectangle:
    {
        const TGridRect rect = GetSelectionDataRect();
        // GetSelectionDataRect returns -1 in all fields when the grid has no data rows.
        if (rect.Top < 0)
            return 0;
        // Both ends are included: columns 1 to 3 and data rows 0 to 1 give 3 * 2 = 6 cells.
        return (rect.Right - rect.Left + 1) * (rect.Bottom - rect.Top + 1);
    }
    case stMultRows:
    case stMultCols:
        return static_cast<int>(FSelected.ItemCount());
    default:
        return 1;
    }
}

int TKovrinGrid::GetFirstSelectedIndex() const
{
    if (FSelectionType == stOneCell || FSelectionType == stRectangle)
        throw EKovrinGrid(KovrinGridInvalidSelectionType);
    // Bound(k, false) is the lower end of interval k and Bound(k, true) its upper end, which is
    // itself selected.
    return FSelected.Bound(0, false);
}

// Does nothing under stOneCell and stRectangle, unlike SetRowSelected, which throws for any type
// that isn't a row type.
void TKovrinGrid::SetSelected(int index, bool selected)
{
    const bool rows = KovrinGridRowType(FSelectionType);
    if (!rows && !KovrinGridColType(FSelectionType))
        return;
    if (!selected)
    {
        FSelected.Remove(index);
        InvalidateGrid();
        return;
    }
    // The old selection goes before the new index is checked, so passing an invalid index such as
    // -1 under stOneRow or stOneCol leaves nothing selected.
    if (FSelectionType == stOneRow || FSelectionType == stOneCol)
        FSelected.Clear();
    // Fixed columns can't be selected, so the column range starts at FixedCols() and not at 0.
    const bool valid = rows ? index >= 0 && index < GetDataRowCount()
                            : index >= FixedCols() && index < FColumns->GetVisibleCount();
    if (valid)
        FSelected.Add(index);
    InvalidateGrid();
}

void TKovrinGrid::SetRowSelected(int dataRow, bool selected)
{
    if (!KovrinGridRowType(FSelectionType))
        throw EKovrinGrid(KovrinGridInvalidSelectionType);
    SetSelected(dataRow, selected);
}

// The three single types return without a change or a repaint. For rows and rectangles an empty
// grid is skipped, since the last data row would be -1; columns can be selected without any data.
void TKovrinGrid::SelectAll()
{
    switch (FSelectionType)
    {
    case stRectangle:
        if (GetDataRowCount() > 0)
            SetSelection({FixedCols(), DataRowToGridRow(0), ColCount() - 1,
                          DataRowToGridRow(GetDataRowCount() - 1)});
        break;
    case stMultRows:
        if (GetDataRowCount() > 0)
            FSelected.AddRange(0, GetDataRowCount() - 1);
        break;
    case stMultCols:
        FSelected.AddRange(FixedCols(), ColCount() - 1);
        break;
    default:
        return;
    }
    InvalidateGrid();
}

// Only Top and Bottom are converted to data rows; Left and Right stay grid columns. Callers detect
// an empty grid by a negative Top.
TGridRect TKovrinGrid::GetSelectionDataRect() const
{
    if (FRowObjects.empty())
        return {-1, -1, -1, -1};
    TGridRect rect = Selection();
    rect.Top = GridRowToDataRow(rect.Top);
    rect.Bottom = GridRowToDataRow(rect.Bottom);
    return rect;
}

// The reverse of GetSelectionDataRect: rows come in as data rows. Without data the call is
// ignored, as there is no row to convert to.
void TKovrinGrid::SetDataSelection(const TGridRect& rect)
{
    if (FRowObjects.empty())
        return;
    SetSelection(
        {rect.Left, DataRowToGridRow(rect.Top), rect.Right, DataRowToGridRow(rect.Bottom)});
}

// Appends to the list without clearing it, so a caller can collect from several grids. The
// selection type is checked before the null test, so a wrong type throws even when no list is
// passed.
void TKovrinGrid::GetSelectedRowObjects(std::vector<void*>* list) const
{
    if (!KovrinGridRowType(FSelectionType))
        throw EKovrinGrid(KovrinGridInvalidSelectionType);
    if (!list)
        return;
    // Rows without an object are left out, so the list can be shorter than the number of selected
    // rows.
    for (int k = 0; k < FSelected.IntervalCount(); ++k)
        for (int row = FSelected.Bound(k, false); row <= FSelected.Bound(k, true); ++row)
            if (void* object = GetRowObject(row))
                list->push_back(object);
}

// Replaces the whole selection. Objects the grid does not hold are skipped, an empty list clears
// the selection, and a null list leaves it as it was.
void TKovrinGrid::SetSelectedRowObjects(const std::vector<void*>* list)
{
    if (!KovrinGridRowType(FSelectionType))
        throw EKovrinGrid(KovrinGridInvalidSelectionType);
    if (!list)
        return;
    FSelected.Clear();
    for (void* object : *list)
        if (const int row = IndexOfRowObject(object); row >= 0)
            FSelected.Add(row);
    InvalidateGrid();
}

// ---------------------------------------------------------------------------
// Pointer and keys

namespace
{
// Removes just these two keys; Alt and the others still reach the base handlers.
Qt::KeyboardModifiers KovrinGridWithoutShiftCtrl(Qt::KeyboardModifiers shift)
{
    return shift & ~(Qt::ShiftModifier | Qt::ControlModifier);
}
} // namespace

// Maps a point outside the cells to the nearest edge cell, so a drag that leaves the grid still
// has a target. If the columns end at 180, x = 500 becomes 179 and x = -5 becomes 0. The inner max
// keeps the upper limit from dropping below the lower one, which std::clamp does not allow, when
// the boundary is 0.
TGridCoord TKovrinGrid::ClampedCell(int x, int y) const
{
    TGridDrawInfo drawInfo;
    CalcDrawInfo(drawInfo);
    x = std::clamp(x, 0, std::max(0, drawInfo.Horz.GridBoundary - 1));
    y = std::clamp(y, 0, std::max(0, drawInfo.Vert.GridBoundary - 1));
    return MouseCoord(x, y);
}

// Turns a grid cell into the kind of index FSelected stores. For stOneCell and stRectangle it also
// returns the column, but callers don't use that value for the selection.
int TKovrinGrid::SelectionIndexOf(const TGridCoord& cell) const
{
    return KovrinGridRowType(FSelectionType) ? GridRowToDataRow(cell.Y) : cell.X;
}

// Both ends are included and may come in either order. Indexes are not checked here, so callers
// must pass cells that were already found to be data cells.
void TKovrinGrid::SetSelectionRange(int from, int to, bool selected)
{
    for (int index = std::min(from, to); index <= std::max(from, to); ++index)
        if (selected)
            FSelected.Add(index);
        else
            FSelected.Remove(index);
}

void TKovrinGrid::RecordPress(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y)
{
    const TGridCoord cell = ClampedCell(x, y);
    FMouseDownPoint = QPoint(x, y);
    FMouseDownShift = shift;
    FMouseDownCell = cell;
    FStillClick = true;
    FLeftDown = button == Qt::LeftButton;
    // Shift extends from the earlier anchor as long as that is still a data cell outside the fixed
    // columns. After a click on row 2, a Shift click on row 5 keeps the anchor at 2; a click
    // without Shift moves it to 5.
    const bool keepAnchor = shift.testFlag(Qt::ShiftModifier) &&
                            IsDataCell(FAnchorCell.X, FAnchorCell.Y) &&
                            FAnchorCell.X >= FixedCols();
    if (!keepAnchor)
        FAnchorCell = cell;
}

// MouseMove turns FStillClick off at the first real drag and only a new press turns it on again,
// so coming back to the start does not make a drag a click. Entering another cell ends the click
// even within the drag distance.
bool TKovrinGrid::StillAClick(int x, int y) const
{
    return FStillClick &&
           (QPoint(x, y) - FMouseDownPoint).manhattanLength() < QApplication::startDragDistance() &&
           ClampedCell(x, y) == FMouseDownCell;
}

void TKovrinGrid::mousePressEvent(QMouseEvent* event)
{
    // Qt delivers the second press of a double click to mouseDoubleClickEvent, so a press arriving
    // here begins a new click.
    FDoubleClickPress = false;
    TCustomGrid_ModifiedByKovrin::mousePressEvent(event);
}

void TKovrinGrid::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a double click: the release after it may fit a
    // column whose border was double-clicked.
    FDoubleClickPress = true;
    if (event->button() == Qt::LeftButton)
    {
        // MouseUp compares the release with this press, so point and cell must be current here
        // too. The selection anchor is left alone.
        const QPoint point = event->position().toPoint();
        FMouseDownPoint = point;
        FMouseDownCell = ClampedCell(point.x(), point.y());
        FStillClick = true;
        FLeftDown = true;
    }
    TCustomGrid_ModifiedByKovrin::mouseDoubleClickEvent(event);
}

void TKovrinGrid::MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y)
{
    HideEditor();
    const TGridCoord cell = ClampedCell(x, y);
    // Recorded before the early return below, because MouseUp needs the pressed cell to recognise
    // a click on the header as well.
    if (button == Qt::LeftButton || button == Qt::RightButton)
        RecordPress(button, shift, x, y);
    if ((button != Qt::LeftButton && button != Qt::RightButton) || !IsDataCell(cell.X, cell.Y) ||
        cell.X < FixedCols())
    {
        TCustomGrid_ModifiedByKovrin::MouseDown(button, shift, x, y);
        return;
    }
    // Shift and Ctrl are withheld from the base grid because the code below gives them their
    // meaning.
    TCustomGrid_ModifiedByKovrin::MouseDown(button, KovrinGridWithoutShiftCtrl(shift), x, y);
    // The base press may have opened the editor; the selection then stays as it is.
    if (EditorMode())
        return;
    if (FSelectionType != stRectangle && FSelectionType != stMultRows &&
        FSelectionType != stMultCols)
        shift = KovrinGridWithoutShiftCtrl(shift);
    const bool withShift = shift.testFlag(Qt::ShiftModifier);
    const bool withCtrl = shift.testFlag(Qt::ControlModifier);
    if (KovrinGridRowType(FSelectionType) || KovrinGridColType(FSelectionType))
    {
        if (button == Qt::RightButton)
            MoveCurrent(cell.X, cell.Y, true, true);
        const int index = SelectionIndexOf(cell);
        // With rows 2 to 5 selected, a plain right press on row 3 keeps all four, while one on row
        // 7 selects just that row.
        const bool keepForMenu =
            button == Qt::RightButton && !withShift && !withCtrl && FSelected.Contains(index);
        if (!keepForMenu)
        {
            const int anchor = SelectionIndexOf(FAnchorCell);
            // The state must be read before FSelected is cleared. Shift gives the range the
            // anchor's state and Ctrl alone flips the pressed index. With both keys the Shift rule
            // applies, but the rest of the selection survives because Ctrl prevents the clearing.
            bool state = true;
            if (withShift)
                state = FSelected.Contains(anchor);
            else if (withCtrl)
                state = !FSelected.Contains(index);
            if (!withCtrl)
                FSelected.Clear();
            SetSelectionRange(anchor, index, state);
        }
    }
    else
    {
        // Going to the anchor first and then to the pressed cell without moving the anchor spans
        // the rectangle between the two.
        const bool rectangleShift = FSelectionType == stRectangle && withShift;
        if (rectangleShift && IsDataCell(FAnchorCell.X, FAnchorCell.Y))
            MoveCurrent(FAnchorCell.X, FAnchorCell.Y, true, false);
        MoveCurrent(cell.X, cell.Y, !rectangleShift, true);
        return;
    }
    InvalidateGrid();
}

void TKovrinGrid::MouseMove(Qt::KeyboardModifiers shift, int x, int y)
{
    // Moves without the left button, during editing, or while a row or column is being sized or
    // moved belong to the base grid.
    if (!FLeftDown || EditorMode() || (GridState() != gsNormal && GridState() != gsSelecting))
    {
        TCustomGrid_ModifiedByKovrin::MouseMove(shift, x, y);
        return;
    }
    if (StillAClick(x, y))
        return;
    FStillClick = false;
    const TGridCoord cell = ClampedCell(x, y);
    // Until the drag has reached a first cell, the pressed cell stands in for it, so moving within
    // one cell changes nothing.
    const TGridCoord reached = FLastCell.Y >= 0 ? FLastCell : FMouseDownCell;
    if (cell == reached || !IsDataCell(FAnchorCell.X, FAnchorCell.Y) || !IsDataCell(cell.X, cell.Y))
        return;
    TCustomGrid_ModifiedByKovrin::MouseMove(KovrinGridWithoutShiftCtrl(shift), x, y);
    // A pointer over a fixed column counts as being on the first column after it: with one fixed
    // column, 0 becomes 1.
    const int col = std::max(cell.X, FixedCols());
    const int row = std::max(cell.Y, DataRowToGridRow(0));
    // The single types take the anchor along, so the current cell just moves. The others leave it
    // behind, so the range stretches from it.
    const bool moveAnchor =
        FSelectionType == stOneCell || FSelectionType == stOneRow || FSelectionType == stOneCol;
    MoveCurrent(col, row, moveAnchor, true);
    // The single types update FSelected during the drag. stMultRows and stMultCols only record
    // FLastCell, from which IsCellSelected draws the range until MouseUp stores it.
    if (FSelectionType == stOneRow || FSelectionType == stOneCol)
        SetSelected(SelectionIndexOf({col, row}), true);
    FLastCell = {col, row};
    InvalidateGrid();
}

void TKovrinGrid::HeaderClicked(int gridCol, const QPoint& position)
{
    TKovrinGridColumn* column = FColumns->GetVisibleColumn(gridCol);
    if (OnHeaderClickEvent && column)
        OnHeaderClickEvent(this, column->Tag(), position);
    // The handler may have changed the columns.
    column = FColumns->GetVisibleColumn(gridCol);
    if (!FMediator || !column || !column->Sortable())
        return;
    // A click on a column that isn't the leading sort key makes it so, ascending. A click on the
    // leading key of a sorted grid flips its direction.
    if (!FSorted || column->SortOrder() != 0)
    {
        // A column not yet sorted gets an order above those in use, so the loop below moves every
        // other sorted column down one place.
        if (column->SortOrder() < 0)
            column->SetSortOrder(FColumns->GetCount());
        const int order = column->SortOrder();
        // Only keys ahead of the clicked one move back. With orders 0, 1 and 2, clicking the
        // column at 1 turns 0 into 1, leaves 2 alone, and the clicked column then takes 0.
        for (TKovrinGridColumn* other : FColumns->FItems)
            if (other->SortOrder() >= 0 && other->SortOrder() < order)
                other->SetSortOrder(other->SortOrder() + 1);
        column->SetSortOrder(0);
        column->SetSortDescending(false);
    }
    else
        column->SetSortDescending(!column->SortDescending());
    Sort();
}

void TKovrinGrid::MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y)
{
    if (EditorMode())
    {
        TCustomGrid_ModifiedByKovrin::MouseUp(button, shift, x, y);
        return;
    }
    if (button != Qt::LeftButton)
        return;
    // A double click on a column border needs the sizing state and index from the release before
    // this one, so both are saved before being overwritten.
    const TGridState previousRelease = FStateAtLastRelease;
    const int previousSizingIndex = FSizingIndexAtLastRelease;
    const TGridState state = GridState();
    FStateAtLastRelease = state;
    FSizingIndexAtLastRelease = SizingIndex();
    const bool doubleClick = FDoubleClickPress;
    FDoubleClickPress = false;
    FLeftDown = false;
    // A release that still counts as a click is treated as if it happened exactly at the press
    // point, so a small tremor can't change which cell or border it hits.
    if (StillAClick(x, y))
    {
        x = FMouseDownPoint.x();
        y = FMouseDownPoint.y();
    }
    const TGridCoord cell = ClampedCell(x, y);
    if (IsHeaderCell(FMouseDownCell.X, FMouseDownCell.Y) && IsHeaderCell(cell.X, cell.Y))
    {
        bool fitted = false;
        if (doubleClick && previousRelease == gsColSizing)
        {
            if (TKovrinGridColumn* column = FColumns->GetVisibleColumn(previousSizingIndex))
                column->AutoFitWidth(column->HeaderAttributes().AutoCalcWidth(),
                                     column->DataAttributes().AutoCalcWidth());
            // The state is reset before the base handler runs so that it finds no sizing in
            // progress, and the stored state so that the next release does not see a sizing
            // either.
            SetGridState(gsNormal);
            FStateAtLastRelease = gsNormal;
            fitted = true;
        }
        TCustomGrid_ModifiedByKovrin::MouseUp(button, shift, x, y);
        TGridState border = gsNormal;
        int index = -1;
        int sizingPos = 0;
        int sizingOfs = 0;
        TGridDrawInfo drawInfo;
        CalcDrawInfo(drawInfo);
        // Tests the release point for a column border, since a click there is aimed at the border
        // and must not sort.
        CalcSizingState(x, y, border, index, sizingPos, sizingOfs, drawInfo);
        const bool sizingOrMoving = state == gsRowSizing || state == gsColSizing ||
                                    state == gsRowMoving || state == gsColMoving;
        if (!sizingOrMoving && border == gsNormal && !fitted)
            HeaderClicked(cell.X, QPoint(x, y));
    }
    else if ((FSelectionType == stMultRows || FSelectionType == stMultCols) &&
             IsDataCell(FAnchorCell.X, FAnchorCell.Y) && IsDataCell(cell.X, cell.Y) &&
             SelectionIndexOf(FAnchorCell) != SelectionIndexOf(cell))
    {
        TCustomGrid_ModifiedByKovrin::MouseUp(button, KovrinGridWithoutShiftCtrl(shift), x, y);
        // Makes the range shown during the drag permanent by giving it the anchor's state. The
        // anchor itself is left out: from 2 up to 5 this sets 3 to 5, and from 2 back to 0 it sets
        // 0 and 1.
        const int anchor = SelectionIndexOf(FAnchorCell);
        const int up = SelectionIndexOf(cell);
        const bool selected = FSelected.Contains(anchor);
        if (up > anchor)
            SetSelectionRange(anchor + 1, up, selected);
        else
            SetSelectionRange(up, anchor - 1, selected);
        InvalidateGrid();
    }
    else
        TCustomGrid_ModifiedByKovrin::MouseUp(button, shift, x, y);
    // Ends the drag display, so IsCellSelected reads FSelected alone again.
    FLastCell = {-1, -1};
}

void TKovrinGrid::KeyDown(int& key, Qt::KeyboardModifiers shift)
{
    // Taken before the base handler moves the current cell; the difference tells whether the
    // selection has to follow.
    const TGridCoord old{Col(), Row()};
    const int oldIndex = SelectionIndexOf(old);
    TCustomGrid_ModifiedByKovrin::KeyDown(key, shift);
    if (FSelectionType == stOneCell || FSelectionType == stRectangle)
        return;
    const TGridCoord now{Col(), Row()};
    const int newIndex = SelectionIndexOf(now);
    // Moving sideways under a row type, or up and down under a column type, keeps the index and so
    // leaves the selection untouched.
    if (newIndex == oldIndex || GetCurrentDataRow() < 0)
        return;
    if (shift.testFlag(Qt::ShiftModifier) &&
        (FSelectionType == stMultRows || FSelectionType == stMultCols))
    {
        // Without a usable anchor, the range starts at the cell that was current before the key.
        if (!IsDataCell(FAnchorCell.X, FAnchorCell.Y))
            FAnchorCell = old;
        MoveCurrent(now.X, now.Y, false, true);
        const int anchor = SelectionIndexOf(FAnchorCell);
        const int oldLow = std::min(anchor, oldIndex);
        const int oldHigh = std::max(anchor, oldIndex);
        const int newLow = std::min(anchor, newIndex);
        const int newHigh = std::max(anchor, newIndex);
        // Only indexes that dropped out of the range are removed. With anchor 2, going from 5 to 4
        // removes 5; jumping from 4 to 1 removes 3 and 4 and then adds 1 to 2. Selected indexes
        // outside the old range stay.
        for (int index = oldLow; index <= oldHigh; ++index)
            if (index < newLow || index > newHigh)
                FSelected.Remove(index);
        FSelected.AddRange(newLow, newHigh);
    }
    else
    {
        // Without Shift the new position becomes both the anchor for a later Shift move and the
        // only selected index.
        FAnchorCell = now;
        FSelected.Clear();
        FSelected.Add(newIndex);
    }
    InvalidateGrid();
}

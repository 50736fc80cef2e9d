#pragma once

// Settings and drag helpers around the program's grid: a grid's column
// layout kept as four texts between runs (sort columns, order, widths,
// hidden columns, each a list delimited by "," with "%" as the quote),
// scrolling a grid while something is dragged over it, and the room a
// plain string grid leaves for its cells.

#include <QPoint>
#include <QString>

class QTableWidget;
class TKovrinGrid;

// The four texts of a grid's column layout; columns are named by their
// PersistentTag.
struct TGridColumnsSettings
{
    QString SortColumns;      // "Tag=1" ascending, "Tag=0" descending, by sort order
    QString ColumnsOrder;     // every column's tag in list order
    QString ColumnWidths;     // "Tag=width" for each tagged column
    QString InvisibleColumns; // the tags of the hidden columns
};

TGridColumnsSettings SaveGridColumnsSettings(const TKovrinGrid& grid);
// Shows every column, then applies order, hidden columns, widths and sort
// keys (sorting the grid) and keeps the current column where it can. An
// unknown tag or a value that is no number changes nothing of its own.
// The grid's sort raises EKovrinGrid while its rows are being filled.
void RestoreGridColumnsSettings(TKovrinGrid& grid, const QString& sortText,
                                const QString& orderText, const QString& widthsText,
                                const QString& invisibleText);

// The scroll a drag resting at a point of the grid's viewport asks for:
// steps of -1, 0 or +1 and the interval until the next scroll (0 when the
// point asks for none). OverCell is false for a point over no cell, which
// leaves the caller's interval as it is.
struct TGridDragScroll
{
    bool OverCell = false;
    int ColumnStep = 0;
    int RowStep = 0;
    int Interval = 0;
};
TGridDragScroll GetGridDragScroll(const TKovrinGrid& grid, const QPoint& clientPoint,
                                  int hoverTime);
// Scrolls the grid one step for a drag at the screen point and sets the
// interval after which the caller asks again (for the hover monitor's
// NextInterval); a point over no cell leaves interval unchanged.
void GridDragAutoScroll(TKovrinGrid& grid, const QPoint& screenPoint, int& interval);

// The viewport width less the grid lines of every column, plus one.
int GetStringGridDataWidth(const QTableWidget& grid);

// The grid's painting: header cells with their sort mark and raised edges,
// data cells from the attribute sets and the mediator's hooks, Boolean
// values as check boxes, and the focus rectangles.

#include "KovrinGrid.h"

#include "ControlPictures.h"
#include "DrawTools.h"

#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPolygon>
#include <QVariant>

#include <algorithm>

namespace
{
// The canvas's font, brush and pen, given back when the cell is drawn.
struct KovrinGridCanvasState
{
    QPainter& Canvas;
    explicit KovrinGridCanvasState(QPainter& canvas) : Canvas(canvas) { Canvas.save(); }
    ~KovrinGridCanvasState() { Canvas.restore(); }
    // Not copyable, since a second copy would call restore once more than save and unbalance the
    // painter's stack.
    KovrinGridCanvasState(const KovrinGridCanvasState&) = delete;
    KovrinGridCanvasState& operator=(const KovrinGridCanvasState&) = delete;
};

int KovrinGridHorizontalFlags(TAlignment alignment)
{
    switch (alignment)
    {
    case taRightJustify:
        return Qt::AlignRight;
    case taCenter:
        return Qt::AlignHCenter;
    default:
        return Qt::AlignLeft;
    }
}

// Draws text the way the cell's layout says: wrapped at the top, or one
// line vertically centred with the style's ellipsis.
void KovrinGridDrawText(QPainter& canvas, const QString& text, const QRect& rect,
                        const TCellTextLayout& layout, bool wordWrap, bool expandTabs)
{
    // Margins wider than a narrow cell leave a negative width here, and then nothing is drawn.
    if (text.isEmpty() || rect.width() <= 0 || rect.height() <= 0)
        return;
    // AlignAbsolute keeps left and right as given when the layout runs from right to left.
    int flags = KovrinGridHorizontalFlags(layout.Alignment) | Qt::AlignAbsolute;
    if (expandTabs)
        flags |= Qt::TextExpandTabs;
    if (wordWrap)
    {
        canvas.drawText(rect, flags | Qt::AlignTop | Qt::TextWordWrap, text);
        return;
    }
    // The text is cut by the metrics of the canvas's current font, so a caller must set the font
    // before calling. The wrapped branch above never shortens.
    QString shown = text;
    const QFontMetrics metrics = canvas.fontMetrics();
    if (layout.DrawTextStyle == dtEndEllipsis)
        shown = metrics.elidedText(text, Qt::ElideRight, rect.width());
    else if (layout.DrawTextStyle == dtPathEllipsis)
        shown = metrics.elidedText(text, Qt::ElideMiddle, rect.width());
    canvas.drawText(rect, flags | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

QRect KovrinGridTextRect(const QRect& cell, const TCellTextLayout& layout)
{
    return cell.adjusted(layout.LeftMargin, layout.TopMargin, -layout.RightMargin,
                         -layout.BottomMargin);
}

const QImage& KovrinGridCheckBoxBitmap(bool checked)
{
    // Loaded once, on the first call, and shared from then on, so a caller must recolour a copy.
    // The 32-bit format can hold any colour that is put in later.
    static const QImage pictures[2] = {
        []
        {
            return ControlPicture(QStringLiteral("BITMAP"), QStringLiteral("KOVRINGRID_CHECKBOX_UNCHECKED"))
                .convertToFormat(QImage::Format_RGB32);
        }(),
        []
        {
            return ControlPicture(QStringLiteral("BITMAP"), QStringLiteral("KOVRINGRID_CHECKBOX_CHECKED"))
                .convertToFormat(QImage::Format_RGB32);
        }()};
    return pictures[checked ? 1 : 0];
}

// A dotted rectangle just inside the given one.
void KovrinGridFocusRect(QPainter& canvas, const QRect& rect, const QColor& color)
{
    canvas.save();
    canvas.setBrush(Qt::NoBrush);
    canvas.setPen(QPen(color, 1, Qt::DotLine));
    canvas.drawRect(rect.adjusted(0, 0, -1, -1));
    canvas.restore();
}
} // namespace

TCellTextLayout KovrinGridLayoutOf(const TCellAttributes& attributes)
{
    // A copy for each cell, so the mediator's colour hooks can change margins or alignment without
    // touching the column's attributes.
    TCellTextLayout layout;
    const TCellMargins& margins = attributes.TextMargins();
    layout.LeftMargin = margins.Left();
    layout.TopMargin = margins.Top();
    layout.RightMargin = margins.Right();
    layout.BottomMargin = margins.Bottom();
    layout.Alignment = attributes.Alignment();
    layout.DrawTextStyle = attributes.DrawTextStyle();
    return layout;
}

QImage TKovrinGrid::CheckBoxPicture(bool checked, const QColor& brush, const QColor& font)
{
    QImage picture = KovrinGridCheckBoxBitmap(checked);
    const QColor magenta(255, 0, 255);
    const QColor black(0, 0, 0);
    // Magenta stands for the background and black for the drawing. Normally magenta takes the
    // brush first, then black takes the font colour. With a black brush that order would turn the
    // freshly filled background into the font colour too, so black is replaced first: for white on
    // black, black becomes white and then magenta becomes black.
    if (brush.rgb() != black.rgb())
    {
        ReplaceBitmapColor(picture, magenta, brush);
        ReplaceBitmapColor(picture, black, font);
    }
    else
    {
        ReplaceBitmapColor(picture, black, font);
        ReplaceBitmapColor(picture, magenta, black);
    }
    return picture;
}

void TKovrinGrid::DrawCell(int col, int row, const QRect& rect, TGridDrawState state)
{
    QPainter* canvas = Canvas();
    if (!canvas)
        return;
    KovrinGridCanvasState saved(*canvas);
    const bool header = row < HeaderRowCount();
    const bool fixed = header || col < FixedCols();
    const TGridOptions options = BaseOptions();
    QRect where = rect;
    // Where the options draw no line, the cell takes the line's place.
    if (!options.testFlag(fixed ? goFixedVertLine : goVertLine))
        where.setWidth(where.width() + GridLineWidth());
    if (!options.testFlag(fixed ? goFixedHorzLine : goHorzLine))
        where.setHeight(where.height() + GridLineWidth());
    if (header)
        DrawHeaderCell(col, where, state);
    else
        DrawDataCell(col, GridRowToDataRow(row), state, where);
}

void TKovrinGrid::DrawHeaderCell(int gridCol, const QRect& rect, TGridDrawState)
{
    QPainter* canvas = Canvas();
    TKovrinGridColumn* column = FColumns->GetVisibleColumn(gridCol);
    if (!canvas || !column)
        return;
    TCellAttributes& attributes = column->HeaderAttributes();
    QFont font = this->font();
    QColor fontColor = palette().color(QPalette::ButtonText);
    attributes.Font().ApplyTo(font, fontColor);
    QBrush brush(attributes.Color());
    TCellTextLayout layout = KovrinGridLayoutOf(attributes);
    // Called after the column's own attributes are read, so the mediator has the last word on
    // font, brush and layout; the caption's colour is not handed to it.
    if (FMediator)
        FMediator->GetColumnColors(this, column->Tag(), gridCol == Col() ? csCurrentColumn : 0,
                                   font, brush, layout);
    canvas->setFont(font);
    canvas->fillRect(rect, brush);
    QRect text = KovrinGridTextRect(rect, layout);
    const bool primarySort = column->SortOrder() == 0;
    const int cellRight = rect.left() + rect.width(); // exclusive
    // Leaves 18 pixels beside the right margin for the mark; the final -1 is there because QRect's
    // right edge is inclusive. A cell from 0, 100 wide with a right margin of 2, gives 100 - 2 -
    // 18 - 1 = 79 as the caption's last pixel. In a very narrow cell the width becomes 0 and no
    // caption is drawn.
    if (primarySort)
        text.setRight(std::max(text.left(), cellRight - layout.RightMargin - 18) - 1);
    canvas->setPen(fontColor);
    KovrinGridDrawText(*canvas, column->HeaderCaption(), text, layout, attributes.WordWrap(), true);
    if (primarySort)
    {
        // In the same cell the mark starts at 88 and the strip at 82. The strip is filled again
        // over the caption, so nothing of it runs into the mark.
        const int x0 = std::max(rect.left(), cellRight - 12);
        const int stripLeft = std::max(rect.left(), x0 - 6);
        canvas->fillRect(QRect(stripLeft, rect.top(), cellRight - stripLeft, rect.height()), brush);
        // Centres the mark, 3 high: in a cell 21 high it runs from 9 to 12 below the top.
        // Descending points down, ascending up.
        const int h = rect.top() + (rect.height() - 3) / 2;
        QPolygon triangle;
        if (column->SortDescending())
            triangle << QPoint(x0, h) << QPoint(x0 + 6, h) << QPoint(x0 + 3, h + 3);
        else
            triangle << QPoint(x0, h + 3) << QPoint(x0 + 6, h + 3) << QPoint(x0 + 3, h);
        canvas->setPen(QPen(Qt::black, 1));
        canvas->setBrush(fontColor);
        canvas->drawPolygon(triangle);
    }
    const TGridOptions options = BaseOptions();
    const bool vertEdges = FKovrinOptions.testFlag(kgFixedVertLine);
    const bool horzEdges = FKovrinOptions.testFlag(kgFixedHorzLine);
    if (!vertEdges && !horzEdges)
        return;
    QRect edge = rect;
    if (!options.testFlag(goFixedVertLine))
        edge.setWidth(edge.width() + GridLineWidth());
    else if (!options.testFlag(goFixedHorzLine))
        edge.setHeight(edge.height() + GridLineWidth());
    // A raised inner edge: light on the left and top, shadow on the right
    // and bottom.
    const QColor light = palette().color(QPalette::Light);
    const QColor shadow = palette().color(QPalette::Mid);
    if (vertEdges)
        canvas->fillRect(QRect(edge.right(), edge.top(), 1, edge.height()), shadow);
    if (horzEdges)
        canvas->fillRect(QRect(edge.left(), edge.bottom(), edge.width(), 1), shadow);
    // Light goes on after the shadow and stops one pixel short of it when both directions are
    // drawn, so the bottom left and top right corners stay in shadow.
    if (vertEdges)
        canvas->fillRect(QRect(edge.left(), edge.top(), 1, edge.height() - (horzEdges ? 1 : 0)),
                         light);
    if (horzEdges)
        canvas->fillRect(QRect(edge.left(), edge.top(), edge.width() - (vertEdges ? 1 : 0), 1),
                         light);
}

void TKovrinGrid::DrawDataCell(int gridCol, int dataRow, TGridDrawState state, const QRect& rect)
{
    QPainter* canvas = Canvas();
    if (!canvas)
        return;
    void* row = nullptr;
    TKovrinGridColumn* column = nullptr;
    // Fills row and column for the rest of the method. Without a mediator, columns or a cell
    // there, the place is still painted, in the grid's colour, so no old picture stays.
    if (!FMediator || FColumns->GetCount() == 0 || !GetCellAt(gridCol, dataRow, row, column))
    {
        canvas->fillRect(rect, Color());
        return;
    }
    TSelectableCellAttributes& attributes = column->DataAttributes();
    QFont font = this->font();
    QColor fontColor = palette().color(QPalette::Text);
    attributes.Font().ApplyTo(font, fontColor);
    TKovrinGridCellState cellState = gridCol == Col()        ? csCurrentColumn
                                     : gridCol < FixedCols() ? csFixedColumn
                                                             : 0;
    if (dataRow == GetCurrentDataRow())
        cellState |= csCurrentRow;
    QBrush brush;
    // Selection colours are set before the hooks run, so the mediator sees csSelected and may
    // still override them.
    if (IsCellSelected(gridCol, dataRow))
    {
        cellState |= csSelected;
        fontColor = attributes.SelectedFontColor();
        brush = QBrush(attributes.SelectedColor());
    }
    else
        brush = QBrush(attributes.Color());
    TCellTextLayout layout = KovrinGridLayoutOf(attributes);
    FMediator->GetCellColors(this, column->Tag(), row, cellState, font, brush, layout);
    FMediator->GetCellFontColor(this, column->Tag(), row, cellState, fontColor);
    canvas->setFont(font);
    canvas->fillRect(rect, brush);
    QRect text = KovrinGridTextRect(rect, layout);
    // The mediator's own drawing lies over the background and under the value.
    FMediator->DrawCell(this, column->Tag(), row, cellState, text);
    QVariant value;
    FMediator->GetCellValue(this, column->Tag(), row, vpDisplay, value);
    // The type of the value decides, not the column: a bool becomes a check box and everything
    // else is shown as text.
    if (value.typeId() == QMetaType::Bool)
    {
        const QImage picture = CheckBoxPicture(value.toBool(), brush.color(), fontColor);
        int x = text.left();
        // A picture as wide as the text area or wider stays at its left. Otherwise, with the area
        // at 2 and 96 wide and a picture 13 wide, right alignment gives 2 + 96 - 13 = 85 and
        // centring 2 + 83 / 2 = 43.
        if (picture.width() < text.width())
        {
            if (layout.Alignment == taRightJustify)
                x = text.left() + text.width() - picture.width();
            else if (layout.Alignment == taCenter)
                x = text.left() + (text.width() - picture.width()) / 2;
        }
        canvas->save();
        // Keeps a picture larger than the cell off its neighbours; intersecting leaves the clip
        // already set on the canvas in force.
        canvas->setClipRect(rect, Qt::IntersectClip);
        canvas->drawImage(QPoint(x, text.top()), picture);
        canvas->restore();
    }
    else
    {
        canvas->setPen(fontColor);
        KovrinGridDrawText(*canvas, value.toString(), text, layout, attributes.WordWrap(), false);
    }
    // Only the cell and rectangle types mark the focus per cell; the row and column types get one
    // frame from DrawFocusRectangle.
    if ((FSelectionType == stOneCell || FSelectionType == stRectangle) &&
        FKovrinOptions.testFlag(kgDrawFocusRect) && state.testFlag(gdFocused))
        KovrinGridFocusRect(*canvas, rect, fontColor);
}

void TKovrinGrid::Paint()
{
    // The cells go first, or they would paint over the frame that spans them.
    TCustomGrid_ModifiedByKovrin::Paint();
    if (QPainter* canvas = Canvas())
        DrawFocusRectangle(*canvas);
}

void TKovrinGrid::DrawFocusRectangle(QPainter& canvas)
{
    const bool rowTypes = FSelectionType == stOneRow || FSelectionType == stMultRows;
    const bool colTypes = FSelectionType == stOneCol || FSelectionType == stMultCols;
    if ((!rowTypes && !colTypes) || !FKovrinOptions.testFlag(kgDrawFocusRect) ||
        !IsActiveControl() || GetCurrentDataRow() < 0)
        return;
    TGridDrawInfo drawInfo;
    CalcDrawInfo(drawInfo);
    const int line = GridLineWidth();
    const TGridOptions options = BaseOptions();
    QRect focus;
    if (rowTypes)
    {
        const QRect cell = CellRect(LeftCol(), Row());
        if (cell.isEmpty())
            return;
        // The frame starts after the fixed columns. When the last column is fully visible, the
        // boundary takes in its line, which is taken off: with boundaries 12 and 312 and a line of
        // 1 the width is 311 - 12 = 299.
        int right = drawInfo.Horz.GridBoundary;
        if (drawInfo.Horz.LastFullVisibleCell >= ColCount() - 1)
            right -= line;
        focus = QRect(drawInfo.Horz.FixedBoundary, cell.top(), right - drawInfo.Horz.FixedBoundary,
                      cell.height());
    }
    else
    {
        const QRect cell = CellRect(Col(), TopRow());
        if (cell.isEmpty())
            return;
        focus = QRect(cell.left(), drawInfo.Vert.FixedBoundary, cell.width(),
                      drawInfo.Vert.GridBoundary - drawInfo.Vert.FixedBoundary - line);
    }
    // As in DrawCell, a cell takes the place of a line that is not drawn, so the frame grows with
    // it: 299 becomes 300 in the row example.
    if (!options.testFlag(goVertLine))
        focus.setWidth(focus.width() + line);
    if (!options.testFlag(goHorzLine))
        focus.setHeight(focus.height() + line);
    KovrinGridFocusRect(canvas, focus, palette().color(QPalette::Text));
}

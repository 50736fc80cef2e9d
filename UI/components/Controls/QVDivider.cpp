/*
 * Draws a section heading: a caption label and, after it, an etched line whose position is worked
 * out afresh from the margins and the label's width whenever it is needed. Setters store a
 * corrected value and ask for a repaint; the two that affect the label's place also move it. The
 * label calls back into its divider when its caption changes, since a wider label pushes the start
 * of the line to the right. Painting then turns start, end and top into a rectangle and draws its
 * edges in two palette colours.
 */
#include "QVDivider.h"

#include <QFontMetrics>
#include <algorithm>
#include <QPainter>
#include <QPalette>

namespace
{
// A one-pixel line from a towards b, without b itself.
void LineTo(QPainter& painter, QPoint a, QPoint b)
{
    // drawLine includes both end points, so the end is pulled back by one pixel along the
    // direction of travel: from (5, 0) to (9, 0) paints x 5 to 8. With equal points there is no
    // direction, and nothing is painted.
    if (a == b)
        return;
    const int dx = b.x() > a.x() ? 1 : (b.x() < a.x() ? -1 : 0);
    const int dy = b.y() > a.y() ? 1 : (b.y() < a.y() ? -1 : 0);
    painter.drawLine(a, QPoint(b.x() - dx, b.y() - dy));
}

// The etched line: with height 1 a top line in the first colour, the
// right and bottom edges in the second; else the left and top in the
// first, the right and bottom in the second.
void DrawDividerLine(QPainter& painter, const QRect& line, const QColor& first, const QColor& second,
                     int lineHeight)
{
    const int left = line.left();
    const int top = line.top();
    // One past the rectangle, so the second colour lands in column left + width and row top +
    // height. A line of height 1 at top 5 therefore covers two rows: the first colour in row 5,
    // the second in row 6.
    const int right = line.left() + line.width();
    const int bottom = line.top() + line.height();
    painter.setPen(QPen(first, 1));
    if (lineHeight == 1)
    {
        LineTo(painter, QPoint(left, top), QPoint(right, top));
        painter.setPen(QPen(second, 1));
        LineTo(painter, QPoint(right, top), QPoint(right, bottom));
        // Aims one pixel past the left edge because LineTo leaves its end out; the bottom row thus
        // starts in the same column as the top one.
        LineTo(painter, QPoint(right, bottom), QPoint(left - 1, bottom));
        return;
    }
    LineTo(painter, QPoint(left, bottom), QPoint(left, top));
    LineTo(painter, QPoint(left, top), QPoint(right, top));
    painter.setPen(QPen(second, 1));
    LineTo(painter, QPoint(right, top), QPoint(right, bottom));
    LineTo(painter, QPoint(right, bottom), QPoint(left, bottom));
}
} // namespace

// Only stores the pointer: the divider is still in its initialiser list here, and its margins are
// not yet set.
TCaptionLabel::TCaptionLabel(TQVDivider* divider) : QLabel(divider), FDivider(divider)
{
    setObjectName(QStringLiteral("CaptionLabel"));
    setTextFormat(Qt::PlainText);
}

void TCaptionLabel::SetCaption(const QString& caption)
{
    setText(caption);
    // Must come before the placing, because the start of the line is read from the label's width.
    // Calling setText alone would leave the old width in use.
    adjustSize();
    FDivider->PlaceCaptionLabel();
}

TQVDivider::TQVDivider(QWidget* parent, const QString& name) : QFrame(parent), FCaptionLabel(new TCaptionLabel(this))
{
    setObjectName(name);
    setFrameShape(QFrame::NoFrame);
    FCaptionLabel->SetCaption(name);
    FCaptionLabel->show();
}

void TQVDivider::SetLeftMargin(int value)
{
    FLeftMargin = std::max(0, value);
    PlaceCaptionLabel();
}

void TQVDivider::SetTopMargin(int value)
{
    FTopMargin = std::max(0, value);
    PlaceCaptionLabel();
}

void TQVDivider::SetRightMargin(int value)
{
    FRightMargin = value <= 0 ? 1 : value;
    update();
}

void TQVDivider::SetLabelLineSpacing(int value)
{
    FLabelLineSpacing = value <= 0 ? 1 : value;
    update();
}

void TQVDivider::SetLineStyle(TBevelStyle value)
{
    FLineStyle = value;
    update();
}

void TQVDivider::SetLineHeight(int value)
{
    FLineHeight = value <= 0 ? 1 : value;
    update();
}

void TQVDivider::SetLineMarginType(TLineMarginType value)
{
    if (value == FLineMarginType)
        return;
    // Needs the old type, so it runs before the new one is stored.
    AdjustLineSpacing(FLineMarginType, value);
    FLineMarginType = value;
    update();
}

// With a label 107 wide, a spacing of 6 from its end becomes 113 from its beginning, and 6 again
// on the way back. A spacing not larger than the label, say 50, would turn negative and is raised
// to 1, in which case the line does move.
void TQVDivider::AdjustLineSpacing(TLineMarginType from, TLineMarginType to)
{
    const int labelWidth = FCaptionLabel->width();
    if (from == lmtFromLabelEnd && to == lmtFromLabelBegin)
        FLabelLineSpacing += labelWidth;
    else if (from == lmtFromLabelBegin && to == lmtFromLabelEnd)
    {
        FLabelLineSpacing -= labelWidth;
        if (FLabelLineSpacing <= 0)
            FLabelLineSpacing = 1;
    }
}

void TQVDivider::PlaceCaptionLabel()
{
    FCaptionLabel->move(FLeftMargin, FTopMargin);
    update();
}

int TQVDivider::LineStart() const
{
    return FLeftMargin + FLabelLineSpacing + (FLineMarginType == lmtFromLabelEnd ? FCaptionLabel->width() : 0);
}

int TQVDivider::LineEnd() const
{
    return contentsRect().width() - FRightMargin;
}

int TQVDivider::LineTop() const
{
    const QFontMetrics metrics(font());
    // The added W gives the text a height even when the caption is empty. With a text height of
    // 13, a line height of 1 and a top margin of 10, the line sits at (13 - 1) / 2 + 10 = 16.
    const int textHeight = metrics.boundingRect(FCaptionLabel->text() + QLatin1Char('W')).height();
    return (textHeight - FLineHeight) / 2 + FTopMargin;
}

// With the line measured from the label's end, this width puts start and end in the same place, so
// a line appears only once the divider gets more room than it asks for.
QSize TQVDivider::sizeHint() const
{
    const QSize label = FCaptionLabel->sizeHint();
    return QSize(FLeftMargin + label.width() + FLabelLineSpacing + FRightMargin, FTopMargin + label.height());
}

QSize TQVDivider::minimumSizeHint() const
{
    const QSize label = FCaptionLabel->sizeHint();
    return QSize(FLeftMargin + label.width(), FTopMargin + label.height());
}

void TQVDivider::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    // Stops when margins and label use up the width, which would otherwise give a rectangle of
    // zero or negative width.
    if (!HasLine())
        return;
    const QColor shadow = palette().color(QPalette::Dark);
    const QColor highlight = palette().color(QPalette::Light);
    const bool lowered = FLineStyle == bsLowered;
    QPainter painter(this);
    DrawDividerLine(painter, QRect(LineStart(), LineTop(), LineEnd() - LineStart(), FLineHeight),
                    lowered ? shadow : highlight, lowered ? highlight : shadow, FLineHeight);
}

// The constructor shows the name as caption until the real caption replaces it here. The parent
// owns the result; with a null parent the caller does. The fixed vertical policy keeps a layout
// from stretching the heading beyond its hinted height, while the spacing and right margin keep
// their defaults of 10.
TQVDivider* NewCaptionDivider(QWidget* parent, const QString& name, const QString& caption)
{
    auto* divider = new TQVDivider(parent, name);
    divider->SetLeftMargin(0);
    divider->SetTopMargin(0);
    divider->CaptionLabel()->SetCaption(caption);
    divider->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return divider;
}

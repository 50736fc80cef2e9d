/*
 * Implements a slider that can also serve as a read-only gauge, drawn as a bar or as a row of
 * LEDs. Two values describe where it stands: the position within the range and the thumb's pixel
 * along the track. Setters and resizing derive the pixel from the position, while mouse and keys
 * move the pixel and derive the position from it, and only this second path reports a change. Both
 * paths rebuild the thumb's rectangle, and painting works from the stored pixel, so a drag is not
 * snapped to whole positions.
 */
#include "Tracker.h"

#include "DrawTools.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

#include <algorithm>
#include <cmath>

namespace
{
// The usual width of a three-dimensional edge.
constexpr int TrackerEdgeWidth = 2;

// Ties go to the even neighbour, as the position arithmetic has always done.
int TrackerRound(double value)
{
    // In the default rounding mode 2.5 gives 2 and 3.5 gives 4.
    return static_cast<int>(std::nearbyint(value));
}

// One past the last column, unlike QRect::right(), which is x + width - 1. The edge arithmetic
// here counts right and bottom as exclusive.
int TrackerRightOf(const QRect& rect)
{
    return rect.x() + rect.width();
}

int TrackerBottomOf(const QRect& rect)
{
    return rect.y() + rect.height();
}

QRect FromEdges(int left, int top, int right, int bottom)
{
    return QRect(left, top, right - left, bottom - top);
}

// Shrinking by more than half the size gives a negative width or height: 4 wide, shrunk by 3,
// becomes -2. FillEdges skips such rectangles.
QRect Shrunk(const QRect& rect, int by)
{
    return FromEdges(rect.x() + by, rect.y() + by, TrackerRightOf(rect) - by, TrackerBottomOf(rect) - by);
}

void FillEdges(QPainter& canvas, int left, int top, int right, int bottom, const QColor& color)
{
    if (right > left && bottom > top)
        canvas.fillRect(FromEdges(left, top, right, bottom), color);
}

// Width rings, each one inside the previous: the left column and top row in
// the first colour, the right column and bottom row in the second (which
// owns the top-right and bottom-left corners).
void Frame3D(QPainter& canvas, QRect rect, const QColor& topLeft, const QColor& bottomRight, int width)
{
    // Stops early once nothing is left inside: a rectangle 3 high holds two rings, since the third
    // would be -1 high.
    for (int ring = 0; ring < width && rect.width() > 0 && rect.height() > 0; ++ring)
    {
        const int left = rect.x();
        const int top = rect.y();
        const int right = TrackerRightOf(rect) - 1; // inclusive
        const int bottom = TrackerBottomOf(rect) - 1;
        FillEdges(canvas, left, top, left + 1, bottom + 1, topLeft);
        FillEdges(canvas, left, top, right, top + 1, topLeft);
        FillEdges(canvas, right, top, right + 1, bottom + 1, bottomRight);
        FillEdges(canvas, left, bottom, right + 1, bottom + 1, bottomRight);
        rect = Shrunk(rect, 1);
    }
}

// One-pixel outline just inside the rectangle.
void TrackerFrameRect(QPainter& canvas, const QRect& rect, const QColor& color)
{
    if (rect.width() <= 0 || rect.height() <= 0)
        return;
    const int left = rect.x();
    const int top = rect.y();
    const int right = TrackerRightOf(rect);
    const int bottom = TrackerBottomOf(rect);
    FillEdges(canvas, left, top, right, top + 1, color);
    FillEdges(canvas, left, bottom - 1, right, bottom, color);
    FillEdges(canvas, left, top, left + 1, bottom, color);
    FillEdges(canvas, right - 1, top, right, bottom, color);
}
} // namespace

// ---- LED look -----------------------------------------------------------------

void TLEDAppearance::Changed()
{
    // A repaint is enough, because LED places and colours are worked out anew on each painting.
    // Without an owner the value is only stored.
    if (FOwner)
        FOwner->update();
}

// Takes any value, zero and negative included; PaintLEDs then draws no LEDs instead of looping
// without end.
void TLEDAppearance::SetWidth(int value)
{
    if (value != FWidth)
    {
        FWidth = value;
        Changed();
    }
}

void TLEDAppearance::SetSpace(int value)
{
    if (value != FSpace)
    {
        FSpace = value;
        Changed();
    }
}

void TLEDAppearance::SetYellowPercent(std::uint8_t value)
{
    if (value != FYellowPercent)
    {
        FYellowPercent = value;
        Changed();
    }
}

void TLEDAppearance::SetRedPercent(std::uint8_t value)
{
    if (value != FRedPercent)
    {
        FRedPercent = value;
        Changed();
    }
}

void TLEDAppearance::SetGreenColor(const QColor& value)
{
    if (value != FGreenColor)
    {
        FGreenColor = value;
        Changed();
    }
}

void TLEDAppearance::SetYellowColor(const QColor& value)
{
    if (value != FYellowColor)
    {
        FYellowColor = value;
        Changed();
    }
}

void TLEDAppearance::SetRedColor(const QColor& value)
{
    if (value != FRedColor)
    {
        FRedColor = value;
        Changed();
    }
}

QColor TLEDAppearance::ColorAt(int percent) const
{
    // The thresholds in order, green's 0 first; the last one reached wins.
    const struct
    {
        int Percent;
        QColor Color;
    } table[] = {{0, FGreenColor}, {FYellowPercent, FYellowColor}, {FRedPercent, FRedColor}};
    // Table order decides, not the size of the thresholds: with yellow at 60 and red at 40, 70 per
    // cent passes both and gives red, and yellow never shows.
    QColor color = FGreenColor;
    for (const auto& step : table)
        if (percent >= step.Percent)
            color = step.Color;
    return color;
}

// ---- tracker ------------------------------------------------------------------

TTracker::TTracker(QWidget* parent)
    : QWidget(parent), FBackColor(palette().color(QPalette::Button)), FThumbColor(palette().color(QPalette::Button)),
      FLEDAppearance(this)
{
    setFocusPolicy(Qt::StrongFocus);
    resize(150, 24);
    // Needed here because Qt holds back the resize event of a widget that is not yet visible, so
    // the geometry would otherwise stay unset.
    Recalculate();
}

// For properties that change only the look. Those that move the track or thumb go through
// Recalculate as well.
template <typename T> void TTracker::Assign(T& field, const T& value)
{
    if (field == value)
        return;
    field = value;
    update();
}

void TTracker::SetMin(int value)
{
    // A minimum above the maximum is ignored, not clamped, so order matters when both move: going
    // from 0..100 to 200..300, set the maximum first. The position is pulled into the new range
    // without a call to onChangedValue.
    if (value == FMin || value > FMax)
        return;
    FMin = value;
    FPosition = std::clamp(FPosition, FMin, FMax);
    PositionToThumb();
}

void TTracker::SetMax(int value)
{
    if (value == FMax || value < FMin)
        return;
    FMax = value;
    FPosition = std::clamp(FPosition, FMin, FMax);
    PositionToThumb();
}

void TTracker::SetPosition(int value)
{
    // Values outside the range are ignored and leave the position as it was. Setting from code
    // does not call onChangedValue, so a handler may call this without starting a loop.
    if (value < FMin || value > FMax)
        return;
    FPosition = value;
    PositionToThumb();
}

void TTracker::SetOrientation(TjtbOrientation value)
{
    if (value == FOrientation)
        return;
    FOrientation = value;
    Recalculate();
    update();
}

void TTracker::SetBackBitmap(const QImage& value)
{
    // A null image brings back the plain background.
    FBackBitmap = value;
    update();
}

void TTracker::SetBackColor(const QColor& value)
{
    Assign(FBackColor, value);
}

void TTracker::SetBackBorder(bool value)
{
    Assign(FBackBorder, value);
}

void TTracker::SetTrackColor(const QColor& value)
{
    Assign(FTrackColor, value);
}

void TTracker::SetPassedTrackColor(const QColor& value)
{
    Assign(FPassedTrackColor, value);
}

void TTracker::SetTrackBorder(bool value)
{
    Assign(FTrackBorder, value);
}

void TTracker::SetThumbColor(const QColor& value)
{
    Assign(FThumbColor, value);
}

void TTracker::SetThumbWidth(int value)
{
    if (value == FThumbWidth)
        return;
    FThumbWidth = value;
    Recalculate();
    update();
}

void TTracker::SetThumbHeight(int value)
{
    // Measured against the present height, so the widget has to be enlarged before a taller thumb
    // is accepted.
    if (value == FThumbHeight || value >= height())
        return;
    FThumbHeight = value;
    Recalculate();
    update();
}

void TTracker::SetTrackHeight(int value)
{
    // The size across the track is what limits it: the height when horizontal, the width when
    // vertical. As the current size counts, resize first.
    const int across = FOrientation == jtbHorizontal ? height() : width();
    if (value == FTrackHeight || value >= across)
        return;
    FTrackHeight = value;
    Recalculate();
    update();
}

void TTracker::SetShowCaption(bool value)
{
    Assign(FShowCaption, value);
}

void TTracker::SetTransparent(bool value)
{
    Assign(FTransparent, value);
}

void TTracker::SetBorderWidth(int value)
{
    if (value == FBorderWidth)
        return;
    FBorderWidth = value;
    Recalculate();
    update();
}

void TTracker::SetAppearance(TTrackerAppearance value)
{
    Assign(FAppearance, value);
}

void TTracker::SetFrameWidth(int value)
{
    // Zero is a valid setting and stands for the usual edge width; see TrackFrameWidth.
    Assign(FFrameWidth, std::max(0, value));
}

void TTracker::SetCtl3D(bool value)
{
    Assign(FCtl3D, value);
}

void TTracker::Loaded()
{
    // Must come before the clamp, which is undefined when the lower bound exceeds the upper one.
    if (FMin > FMax)
        FMin = FMax;
    FPosition = std::clamp(FPosition, FMin, FMax);
    Recalculate();
    update();
}

// Leaves half a thumb plus the border free at each end, so the thumb stays inside when its centre
// reaches the limit. A width of 150 with a thumb of 11 and no border gives half 5 and a range from
// 5 to 145.
void TTracker::CalcRange()
{
    const bool horizontal = FOrientation == jtbHorizontal;
    const int half = (horizontal ? FThumbWidth : FThumbHeight) / 2;
    FStart = half + FBorderWidth;
    FEnd = (horizontal ? width() : height()) - half - FBorderWidth;
}

void TTracker::CalcTrackRect()
{
    if (FOrientation == jtbHorizontal)
    {
        // The same inset is taken off both sides, so an odd remainder makes the track one pixel
        // thicker: height 24 and track height 9 give inset 7 and a track from 7 to 17, which is
        // 10.
        const int inset = (height() - FTrackHeight) / 2;
        FTrackRect = FromEdges(FStart, inset, FEnd, height() - inset);
    }
    else
    {
        const int inset = (width() - FTrackHeight) / 2;
        FTrackRect = FromEdges(inset, FStart, width() - inset, FEnd);
    }
}

void TTracker::CalcThumbRect()
{
    if (FOrientation == jtbHorizontal)
    {
        // Halving drops the odd pixel along the track, so a thumb of 11 is drawn 10 wide around
        // its centre.
        const int half = FThumbWidth / 2;
        const int inset = (height() - FThumbHeight) / 2;
        FThumbRect = FromEdges(FThumbPixel - half, inset, FThumbPixel + half, height() - inset);
    }
    else
    {
        const int half = FThumbHeight / 2;
        const int inset = (width() - FThumbWidth) / 2;
        FThumbRect = FromEdges(inset, FThumbPixel - half, width() - inset, FThumbPixel + half);
    }
}

// Covers a size change whose resize event has not arrived yet. With an unchanged size it does
// nothing, which keeps the thumb at the pixel it was dragged to.
void TTracker::EnsureGeometry()
{
    if (size() != FGeometrySize)
        Recalculate();
}

// The order matters: the range feeds both the track and the thumb's pixel, and that pixel feeds
// the thumb's rectangle. For a range of 0 to 100 and a track from 5 to 145, position 25 gives 5 +
// 140 * 0.25 = 40. A range of a single value puts the thumb at the start and avoids dividing by
// zero. Any dragged pixel is replaced by the exact one for the position.
void TTracker::Recalculate()
{
    FGeometrySize = size();
    CalcRange();
    CalcTrackRect();
    const double fraction =
        FMax == FMin ? 0.0 : static_cast<double>(FPosition - FMin) / static_cast<double>(FMax - FMin);
    FThumbPixel = FStart + TrackerRound((FEnd - FStart) * fraction);
    CalcThumbRect();
}

void TTracker::PositionToThumb()
{
    Recalculate();
    update();
}

// The reverse of Recalculate: pixel 40 on a track from 5 to 145 is 35 / 140 = 0.25, so position 25
// of 0 to 100. Several pixels can share a position, and moving between them calls no handler. A
// track without length gives the minimum.
void TTracker::ThumbToPosition()
{
    const int value = FStart == FEnd ? FMin
                                     : TrackerRound(static_cast<double>(FThumbPixel - FStart) /
                                                        static_cast<double>(FEnd - FStart) * (FMax - FMin) +
                                                    FMin);
    if (value == FPosition)
        return;
    FPosition = value;
    if (onChangedValue)
        onChangedValue(this, value);
}

void TTracker::MoveThumbTo(int pixel)
{
    // The range is the pixel's clamp; a control narrower than its thumb has
    // its end before its start, and then the start wins.
    pixel = std::max(FStart, std::min(pixel, FEnd));
    // A press on the pixel where the thumb already stands changes nothing and reports nothing.
    if (pixel == FThumbPixel)
        return;
    FThumbPixel = pixel;
    // The handler may run in here, before the rectangle is rebuilt. If it calls SetPosition, the
    // thumb's pixel is replaced and the next line builds the rectangle from the new one.
    ThumbToPosition();
    CalcThumbRect();
    update();
}

// A width of 0 means the usual edge of 2 pixels. The result is also the room that the LEDs leave
// for the frame.
int TTracker::TrackFrameWidth() const
{
    if (!FTrackBorder)
        return 0;
    return FFrameWidth == 0 ? TrackerEdgeWidth : FFrameWidth;
}

void TTracker::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Recalculate();
}

void TTracker::mousePressEvent(QMouseEvent* event)
{
    // A gauge takes no input; the base class gets the event, as it does for other buttons.
    if (FAsGauge || event->button() != Qt::LeftButton)
    {
        QWidget::mousePressEvent(event);
        return;
    }
    // Called before the thumb moves, so a handler still sees the old position.
    if (OnStartDragThumb)
        OnStartDragThumb(this);
    EnsureGeometry();
    const QPoint at = event->position().toPoint();
    // The thumb's centre jumps to the pointer, even when the press was on another part of the
    // thumb.
    MoveThumbTo(FOrientation == jtbHorizontal ? at.x() : at.y());
    FDragging = true;
}

void TTracker::mouseMoveEvent(QMouseEvent* event)
{
    if (FAsGauge || !FDragging)
    {
        QWidget::mouseMoveEvent(event);
        return;
    }
    EnsureGeometry();
    const QPoint at = event->position().toPoint();
    MoveThumbTo(FOrientation == jtbHorizontal ? at.x() : at.y());
}

void TTracker::mouseReleaseEvent(QMouseEvent* event)
{
    // Releasing another button during a drag does not end it.
    if (FAsGauge || !FDragging || event->button() != Qt::LeftButton)
    {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    FDragging = false;
    if (OnEndDragThumb)
        OnEndDragThumb(this);
}

void TTracker::keyPressEvent(QKeyEvent* event)
{
    int direction = 0;
    if (!FAsGauge)
    {
        const bool horizontal = FOrientation == jtbHorizontal;
        switch (event->key())
        {
        case Qt::Key_Left:
            // Arrows across the track give no direction and go on to the base class, so a parent
            // can use them. On a vertical tracker, down raises the position, as pixels grow
            // downwards from the minimum at the top.
            direction = horizontal ? -1 : 0;
            break;
        case Qt::Key_Right:
            direction = horizontal ? 1 : 0;
            break;
        case Qt::Key_Up:
            direction = horizontal ? 0 : -1;
            break;
        case Qt::Key_Down:
            direction = horizontal ? 0 : 1;
            break;
        default:
            break;
        }
    }
    if (direction == 0)
    {
        QWidget::keyPressEvent(event);
        return;
    }
    EnsureGeometry();
    // Steps are in pixels, not positions: 2, or with Control a tenth of the travel, 14 on a track
    // from 5 to 145. On a coarse range several presses may pass before the position changes; they
    // add up because the pixel is kept between them.
    const int step = (event->modifiers() & Qt::ControlModifier) ? (FEnd - FStart) / 10 : 2;
    // A key press counts as a complete drag, with start and end around the move even if the thumb
    // is already at its limit.
    if (OnStartDragThumb)
        OnStartDragThumb(this);
    MoveThumbTo(FThumbPixel + direction * step);
    if (OnEndDragThumb)
        OnEndDragThumb(this);
}

void TTracker::paintEvent(QPaintEvent* /*event*/)
{
    QPainter canvas(this);
    PaintTo(canvas);
}

void TTracker::PaintLEDs(QPainter& canvas, int frame)
{
    const int ledWidth = FLEDAppearance.Width();
    const int space = FLEDAppearance.Space();
    const int stride = ledWidth + space;
    // A width or space that does not move on would never end the row.
    if (stride <= 0 || ledWidth <= 0)
        return;
    const QRect first = Shrunk(FTrackRect, space + frame);
    const bool horizontal = FOrientation == jtbHorizontal;
    const int length = horizontal ? FTrackRect.width() : FTrackRect.height();
    for (int index = 0;; ++index)
    {
        QRect led;
        int distance = 0;
        bool passed = false;
        if (horizontal)
        {
            const int left = first.x() + index * stride;
            led = FromEdges(left, first.y(), left + ledWidth, TrackerBottomOf(first));
            // The limit is the whole track, not the shrunk area, and an LED that would stick out
            // is left off. With a track from 5 to 145, frame 2, LED width 8 and space 1, LEDs
            // start at 8, 17, 26 and so on; the last begins at 134, as the next would end at 151.
            if (TrackerRightOf(led) > TrackerRightOf(FTrackRect))
                break;
            // Measured to the near edge of the LED, so the first one in that example lies at 3 /
            // 140, about 2 per cent.
            distance = led.x() - FTrackRect.x();
            passed = TrackerRightOf(led) > FThumbPixel;
        }
        else
        {
            // Vertical rows are laid from the bottom up, and their percentages grow in the same
            // direction.
            const int bottom = TrackerBottomOf(first) - index * stride;
            led = FromEdges(first.x(), bottom - ledWidth, TrackerRightOf(first), bottom);
            if (led.y() < FTrackRect.y())
                break;
            distance = TrackerBottomOf(FTrackRect) - TrackerBottomOf(led);
            passed = led.y() < FThumbPixel;
        }
        const int percent = length == 0 ? 0 : TrackerRound(static_cast<double>(distance) / length * 100.0);
        if (OnDrawLED)
            OnDrawLED(this, canvas, led, percent, passed);
        else
        {
            // The brush is set for the sake of the flat track frame, which PaintTo later draws in
            // the brush's colour; the fill itself would not need it.
            canvas.setBrush(FLEDAppearance.ColorAt(percent));
            canvas.fillRect(led, canvas.brush());
        }
    }
}

void TTracker::PaintTo(QPainter& canvas)
{
    // 1. Where everything stands now.
    EnsureGeometry();
    // Repeats the range and rectangles but leaves the thumb's pixel alone; a full Recalculate here
    // would snap a dragged thumb to its position on each repaint.
    CalcRange();
    CalcThumbRect();
    CalcTrackRect();
    const QRect client = rect();
    const bool horizontal = FOrientation == jtbHorizontal;

    // 2. Background.
    canvas.setPen(Qt::NoPen);
    // The bitmap takes precedence over both the transparent setting and the background colour, and
    // the black border is drawn only with the colour.
    if (!FBackBitmap.isNull())
        canvas.drawTiledPixmap(client, QPixmap::fromImage(FBackBitmap));
    else if (!FTransparent)
    {
        canvas.setBrush(FBackColor);
        canvas.fillRect(client, FBackColor);
        if (FBackBorder)
            TrackerFrameRect(canvas, client, Qt::black);
    }

    // 3. Track.
    const int frame = TrackFrameWidth();
    // Disabled, the track is blanked in the background colour, with neither LEDs nor strips and no
    // drawing handlers called; frame and thumb still follow.
    if (!isEnabled())
    {
        canvas.setBrush(FBackColor);
        canvas.fillRect(FTrackRect, FBackColor);
    }
    else if (FAppearance == tapLED)
        PaintLEDs(canvas, frame);
    else
    {
        const QRect passed = horizontal ? FromEdges(FTrackRect.x(), FTrackRect.y(), FThumbPixel, TrackerBottomOf(FTrackRect))
                                        : FromEdges(FTrackRect.x(), FTrackRect.y(), TrackerRightOf(FTrackRect), FThumbPixel);
        const QRect remaining = horizontal
                                    ? FromEdges(FThumbPixel, FTrackRect.y(), TrackerRightOf(FTrackRect), TrackerBottomOf(FTrackRect))
                                    : FromEdges(FTrackRect.x(), FThumbPixel, TrackerRightOf(FTrackRect), TrackerBottomOf(FTrackRect));
        // The passed strip comes last, so its colour is the one left in the brush for a flat
        // frame. The brush is set even when the strip is empty and nothing is filled.
        const struct
        {
            QRect Rect;
            bool Passed;
            QColor Color;
        } strips[] = {{remaining, false, FTrackColor}, {passed, true, FPassedTrackColor}};
        for (const auto& strip : strips)
        {
            if (OnDrawStrip)
                OnDrawStrip(this, canvas, strip.Rect, strip.Passed);
            else
            {
                canvas.setBrush(strip.Color);
                if (strip.Rect.width() > 0 && strip.Rect.height() > 0)
                    canvas.fillRect(strip.Rect, strip.Color);
            }
        }
    }

    // 4. Track frame: sunken, or plain rings in the brush of the last fill.
    if (FTrackBorder)
    {
        if (FCtl3D)
            Frame3D(canvas, FTrackRect, Qt::black, palette().color(QPalette::Light), frame);
        else
        {
            // A handler that draws the LEDs or strips may leave the painter without a brush; the
            // background colour then serves for the frame.
            const QColor brush = canvas.brush().style() == Qt::NoBrush ? FBackColor : canvas.brush().color();
            for (int ring = 0; ring < frame; ++ring)
                TrackerFrameRect(canvas, Shrunk(FTrackRect, ring), brush);
        }
    }

    // 5. Thumb, raised.
    if (FThumbWidth != 0 && FThumbHeight != 0)
    {
        canvas.fillRect(FThumbRect, FThumbColor);
        // The light edge is at the top left and the black one at the bottom right, the reverse of
        // the track's frame, which makes the thumb stand out.
        Frame3D(canvas, FThumbRect, palette().color(QPalette::Light), Qt::black, 1);
    }

    // 6. The position on the thumb.
    if (FShowCaption)
    {
        canvas.setPen(palette().color(QPalette::ButtonText));
        canvas.setFont(font());
        DrawTextInRect(&canvas, QString::number(FPosition), FThumbRect, TEXT_ALIGN_CENTER);
    }

    // 7. Focus.
    if (hasFocus() && focusPolicy() & Qt::TabFocus)
    {
        QPen pen(palette().color(QPalette::WindowText), 1, Qt::DotLine);
        canvas.setPen(pen);
        canvas.setBrush(Qt::NoBrush);
        // A one-pixel pen draws the right and bottom sides one pixel beyond the given size, so
        // both are pulled in to stay visible.
        canvas.drawRect(client.adjusted(0, 0, -1, -1));
    }
}

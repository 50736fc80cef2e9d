#pragma once

// The program's own track bar: a horizontal or vertical track with a thumb
// the user drags or moves with the arrow keys. Standard look: the track split
// at the thumb into a passed and a remaining strip; LED look: a row of small
// lamps, green, yellow and red by percentage thresholds. With AsGauge it is a
// read-only level meter. User-interface thread only.
//
// Rectangles handed out (track, thumb, strips, LEDs) are QRects whose
// x() + width() is the right edge and y() + height() the bottom edge, both
// exclusive, as the position arithmetic below counts them.

#include <QColor>
#include <QImage>
#include <QRect>
#include <QWidget>

#include <cstdint>
#include <functional>

class QPainter;
class TTracker;

enum TjtbOrientation : int
{
    jtbHorizontal = 0,
    jtbVertical = 1
};

enum TTrackerAppearance : int
{
    tapStandard = 0,
    tapLED = 1
};

// The LED look; owned by its tracker, every change repaints it.
class TLEDAppearance final
{
public:
    explicit TLEDAppearance(TTracker* owner) : FOwner(owner) {}
    TLEDAppearance(const TLEDAppearance&) = delete;
    TLEDAppearance& operator=(const TLEDAppearance&) = delete;

    int Width() const { return FWidth; } // pixels per LED
    void SetWidth(int value);
    int Space() const { return FSpace; } // pixels between LEDs
    void SetSpace(int value);
    std::uint8_t YellowPercent() const { return FYellowPercent; }
    void SetYellowPercent(std::uint8_t value);
    std::uint8_t RedPercent() const { return FRedPercent; }
    void SetRedPercent(std::uint8_t value);
    QColor GreenColor() const { return FGreenColor; }
    void SetGreenColor(const QColor& value);
    QColor YellowColor() const { return FYellowColor; }
    void SetYellowColor(const QColor& value);
    QColor RedColor() const { return FRedColor; }
    void SetRedColor(const QColor& value);

    // The colour of an LED at this percent of the track: green from 0,
    // yellow from YellowPercent, red from RedPercent.
    QColor ColorAt(int percent) const;

private:
    void Changed();

    TTracker* FOwner;
    int FWidth = 2;
    int FSpace = 1;
    std::uint8_t FYellowPercent = 50;
    std::uint8_t FRedPercent = 80;
    QColor FGreenColor = QColor(0, 128, 0);
    QColor FYellowColor = QColor(255, 255, 0);
    QColor FRedColor = QColor(255, 0, 0);
};

class TTracker final : public QWidget
{
public:
    // The position changed by user input (never by SetPosition).
    using TOnChangedValue = std::function<void(TTracker* sender, int newValue)>;
    using TNotifyEvent = std::function<void(TTracker* sender)>;
    // Draws one LED on the canvas in place of the control. Passed is true for
    // an LED beyond the thumb (horizontal: its right edge lies right of the
    // thumb pixel; vertical: its top lies above it): the level meter fills
    // the LEDs up to the thumb itself and the rest from its own picture.
    using TOnDrawLED =
        std::function<void(TTracker* sender, QPainter& canvas, const QRect& rect, int percent, bool passed)>;
    // Draws one strip of the standard look in place of the control.
    using TOnDrawStrip = std::function<void(TTracker* sender, QPainter& canvas, const QRect& rect, bool passed)>;

    explicit TTracker(QWidget* parent = nullptr);

    int Min() const { return FMin; }
    void SetMin(int value); // ignored when unchanged or above Max
    int Max() const { return FMax; }
    void SetMax(int value); // ignored when unchanged or below Min
    int Position() const { return FPosition; }
    void SetPosition(int value); // ignored outside Min..Max; raises nothing
    TjtbOrientation Orientation() const { return FOrientation; }
    void SetOrientation(TjtbOrientation value);

    const QImage& BackBitmap() const { return FBackBitmap; }
    void SetBackBitmap(const QImage& value); // tiled when it holds a picture
    QColor BackColor() const { return FBackColor; }
    void SetBackColor(const QColor& value);
    bool BackBorder() const { return FBackBorder; }
    void SetBackBorder(bool value);
    QColor TrackColor() const { return FTrackColor; }
    void SetTrackColor(const QColor& value);
    QColor PassedTrackColor() const { return FPassedTrackColor; }
    void SetPassedTrackColor(const QColor& value);
    bool TrackBorder() const { return FTrackBorder; }
    void SetTrackBorder(bool value);
    QColor ThumbColor() const { return FThumbColor; }
    void SetThumbColor(const QColor& value);
    int ThumbWidth() const { return FThumbWidth; }
    void SetThumbWidth(int value);
    int ThumbHeight() const { return FThumbHeight; }
    void SetThumbHeight(int value); // ignored when not below the control's height
    int TrackHeight() const { return FTrackHeight; }
    // Ignored when not below the height (horizontal) or width (vertical).
    void SetTrackHeight(int value);
    bool ShowCaption() const { return FShowCaption; }
    void SetShowCaption(bool value);
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool value);
    int BorderWidth() const { return FBorderWidth; }
    void SetBorderWidth(int value);
    TTrackerAppearance Appearance() const { return FAppearance; }
    void SetAppearance(TTrackerAppearance value);
    int FrameWidth() const { return FFrameWidth; }
    // 0 means the usual edge width (2 pixels); negative values become 0.
    void SetFrameWidth(int value);
    TLEDAppearance& LEDAppearance() { return FLEDAppearance; }
    const TLEDAppearance& LEDAppearance() const { return FLEDAppearance; }
    bool AsGauge() const { return FAsGauge; } // no mouse or keyboard input
    void SetAsGauge(bool value) { FAsGauge = value; }
    // The three-dimensional look of the track frame; else plain frames.
    bool Ctl3D() const { return FCtl3D; }
    void SetCtl3D(bool value);

    TOnChangedValue onChangedValue;
    TNotifyEvent OnStartDragThumb;
    TNotifyEvent OnEndDragThumb;
    TOnDrawLED OnDrawLED;
    TOnDrawStrip OnDrawStrip;

    // After the properties were set in bulk (a form's stored values): Min is
    // cut to Max when above it and Position clamped into the range.
    void Loaded();

    // The thumb centre's travel (start and end pixel), the thumb centre, the
    // track and the thumb rectangles.
    int RangeStart() { return EnsureGeometry(), FStart; }
    int RangeEnd() { return EnsureGeometry(), FEnd; }
    int ThumbPixel() { return EnsureGeometry(), FThumbPixel; }
    QRect TrackRect() { return EnsureGeometry(), FTrackRect; }
    QRect ThumbRect() { return EnsureGeometry(), FThumbRect; }

    // The whole control on a painter over it.
    void PaintTo(QPainter& canvas);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    friend class TLEDAppearance;

    void CalcRange();
    void CalcTrackRect();
    void CalcThumbRect();
    // Range, track, and the thumb from the position.
    void Recalculate();
    // Recalculate when the size changed since: a hidden widget gets its
    // resize event only when first shown.
    void EnsureGeometry();
    void PositionToThumb();
    void ThumbToPosition();
    void MoveThumbTo(int pixel);
    int TrackFrameWidth() const;
    void PaintLEDs(QPainter& canvas, int frame);
    template <typename T> void Assign(T& field, const T& value);

    int FMin = 0;
    int FMax = 100;
    int FPosition = 0;
    TjtbOrientation FOrientation = jtbHorizontal;
    QImage FBackBitmap;
    QColor FBackColor;
    bool FBackBorder = false;
    QColor FTrackColor = QColor(192, 192, 192);
    QColor FPassedTrackColor = QColor(128, 128, 128);
    bool FTrackBorder = true;
    QColor FThumbColor;
    int FThumbWidth = 20;
    int FThumbHeight = 16;
    int FTrackHeight = 6;
    bool FShowCaption = false;
    bool FTransparent = false;
    int FBorderWidth = 1;
    TTrackerAppearance FAppearance = tapStandard;
    int FFrameWidth = 1;
    TLEDAppearance FLEDAppearance;
    bool FAsGauge = false;
    bool FCtl3D = true;

    int FStart = 0;
    int FEnd = 0;
    int FThumbPixel = 0;
    QRect FTrackRect;
    QRect FThumbRect;
    bool FDragging = false;
    QSize FGeometrySize;
};

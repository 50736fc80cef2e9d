/*
 * Checks the track bar through its public members: initial values, setter rules, the arithmetic
 * between pixels and positions, mouse and keyboard input, and the pictures it draws. The helpers
 * send Qt events straight to a tracker, record what its callbacks report and render it into an
 * image, so no test shows a window. Sizes are changed on hidden trackers and the geometry is read
 * back at once, which relies on the getters recomputing it. Each test prepares the application
 * before it builds a tracker, because a QWidget cannot be constructed without one.
 */
#include "Tracker.h"

#include "QtTestApplication.h"

#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace
{
// What the tracker told its user.
struct TTrackerEvents
{
    // The values passed to onChangedValue, oldest first.
    std::vector<int> Changes;
    std::vector<std::string> Calls; // "start", "changed", "end" in order
};

// The handlers keep a reference to events, so it must outlive the input sent to the tracker.
// Emptying it later with an assignment is fine, because the handlers still point at the same
// object.
void WatchTracker(TTracker& tracker, TTrackerEvents& events)
{
    // A change goes into both lists: one keeps its value, the other its place between the drag
    // events.
    tracker.onChangedValue = [&events](TTracker*, int value) {
        events.Changes.push_back(value);
        events.Calls.push_back("changed");
    };
    tracker.OnStartDragThumb = [&events](TTracker*) { events.Calls.push_back("start"); };
    tracker.OnEndDragThumb = [&events](TTracker*) { events.Calls.push_back("end"); };
}

// Puts the event at the given pixel along the track and in the middle across it, row 12 for a
// tracker 24 pixels high. sendEvent delivers before it returns, so the event can live on the stack
// and the caller may check the outcome at once.
void TrackerMouse(TTracker& tracker, QEvent::Type type, int along)
{
    const QPointF at = tracker.Orientation() == jtbHorizontal ? QPointF(along, tracker.height() / 2)
                                                                : QPointF(tracker.width() / 2, along);
    // A move reports the left button as held even after a release. A test that expects such a move
    // to be ignored therefore checks that the tracker keeps its own drag state and does not go by
    // the button flags.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, tracker.mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      held, Qt::NoModifier);
    QCoreApplication::sendEvent(&tracker, &event);
}

// A click (press and release) at a pixel along the track.
void TrackerClick(TTracker& tracker, int along)
{
    TrackerMouse(tracker, QEvent::MouseButtonPress, along);
    TrackerMouse(tracker, QEvent::MouseButtonRelease, along);
}

// Sends the press without a key release, so a complete move, with its start and end events, has to
// come out of the press alone.
void TrackerKey(TTracker& tracker, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    QCoreApplication::sendEvent(&tracker, &event);
}

// Leaving DrawWindowBackground out of the render flags keeps Qt from filling the background first.
// Magenta then survives wherever the tracker itself paints nothing, which the transparency check
// needs.
QImage RenderTracker(TTracker& tracker)
{
    // RGB32 pixels read back with full alpha, so they compare directly with QColor::rgb().
    QImage image(tracker.size(), QImage::Format_RGB32);
    image.fill(Qt::magenta);
    tracker.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}
} // namespace

TEST(Tracker, StartsWithItsInitialProperties)
{
    EnsureTestApplication();
    TTracker tracker;
    EXPECT_EQ(tracker.size(), QSize(150, 24));
    EXPECT_EQ(tracker.Min(), 0);
    EXPECT_EQ(tracker.Max(), 100);
    EXPECT_EQ(tracker.Position(), 0);
    EXPECT_EQ(tracker.Orientation(), jtbHorizontal);
    EXPECT_TRUE(tracker.BackBitmap().isNull());
    // The palette depends on the platform's style, so the expected colour is read from the tracker
    // and not written as fixed numbers.
    EXPECT_EQ(tracker.BackColor(), tracker.palette().color(QPalette::Button));
    EXPECT_FALSE(tracker.BackBorder());
    EXPECT_EQ(tracker.TrackColor(), QColor(192, 192, 192));
    EXPECT_EQ(tracker.PassedTrackColor(), QColor(128, 128, 128));
    EXPECT_TRUE(tracker.TrackBorder());
    EXPECT_EQ(tracker.ThumbColor(), tracker.palette().color(QPalette::Button));
    EXPECT_EQ(tracker.ThumbWidth(), 20);
    EXPECT_EQ(tracker.ThumbHeight(), 16);
    EXPECT_EQ(tracker.TrackHeight(), 6);
    EXPECT_FALSE(tracker.ShowCaption());
    EXPECT_FALSE(tracker.Transparent());
    EXPECT_EQ(tracker.BorderWidth(), 1);
    EXPECT_EQ(tracker.Appearance(), tapStandard);
    EXPECT_EQ(tracker.FrameWidth(), 1);
    EXPECT_FALSE(tracker.AsGauge());
    const TLEDAppearance& led = tracker.LEDAppearance();
    EXPECT_EQ(led.Width(), 2);
    EXPECT_EQ(led.Space(), 1);
    EXPECT_EQ(led.YellowPercent(), 50);
    EXPECT_EQ(led.RedPercent(), 80);
    EXPECT_EQ(led.GreenColor(), QColor(0, 128, 0));
    EXPECT_EQ(led.YellowColor(), QColor(255, 255, 0));
    EXPECT_EQ(led.RedColor(), QColor(255, 0, 0));
    // The travel, the track and the thumb of 150 by 24.
    EXPECT_EQ(tracker.RangeStart(), 11);
    // The border of 1 and half of the 20-pixel thumb put the start at 11, and the end is as far
    // from the right edge: 150 - 11 = 139. Across, the track begins at (24 - 6) / 2 = 9 and the
    // thumb at (24 - 16) / 2 = 4.
    EXPECT_EQ(tracker.RangeEnd(), 139);
    EXPECT_EQ(tracker.TrackRect(), QRect(11, 9, 128, 6));
    EXPECT_EQ(tracker.ThumbRect(), QRect(1, 4, 20, 16));
    tracker.SetPosition(50);
    // Half of the 128 pixels of travel is 64, and 11 + 64 = 75; the thumb begins half its width
    // earlier, at 65.
    EXPECT_EQ(tracker.ThumbPixel(), 75);
    EXPECT_EQ(tracker.ThumbRect(), QRect(65, 4, 20, 16));
}

// Positions and pixels both ways, ties to the even neighbour; user input
// raises onChangedValue only when the position changes.
TEST(Tracker, ConvertsBetweenPositionAndPixel)
{
    EnsureTestApplication();
    // The set ties spread 256 positions over 128 pixels: position 1 is 0.5 pixel and goes to 0,
    // position 3 is 1.5 and goes to 2. The click ties use a travel of 11..211, 200 pixels for 100
    // positions: pixel 14 lies 3 pixels in, which is 1.5 and becomes position 2.
    struct Case
    {
        const char* Name;
        int Width;
        int Min, Max;
        int Click;         // pixel clicked, or -1
        int SetTo;         // position set, when no click
        // After a click the thumb stays on the clicked pixel. Pixel 14 gives position 2, whose own
        // pixel would be 15, yet 14 is expected.
        int Pixel;         // thumb centre afterwards
        int Position;      // afterwards
        bool Changed;      // onChangedValue raised
    } cases[] = {
        {"half of 0..100", 150, 0, 100, -1, 50, 75, 50, false},
        {"end", 150, 0, 100, -1, 100, 139, 100, false},
        {"set tie 0.5 to 0", 150, 0, 256, -1, 1, 11, 1, false},
        {"set tie 1.5 to 2", 150, 0, 256, -1, 3, 13, 3, false},
        {"click tie 0.5 to 0", 222, 0, 100, 12, 0, 12, 0, false},
        {"click tie 1.5 to 2", 222, 0, 100, 14, 0, 14, 2, true},
        {"click tie 2.5 to 2", 222, 0, 100, 16, 0, 16, 2, true},
        {"click tie 3.5 to 4", 222, 0, 100, 18, 0, 18, 4, true},
        {"click before the start", 150, 0, 100, 0, 0, 11, 0, false},
        {"click beyond the end", 150, 0, 100, 149, 0, 139, 100, true},
        {"offset range", 150, -50, 50, 75, 0, 75, 0, true},
        {"empty range: start, input gives Min", 150, 7, 7, 100, 7, 100, 7, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        TTracker tracker;
        tracker.resize(c.Width, 24);
        // A new tracker has the range 0..100, and SetMax ignores a value below Min. The Max values
        // of the table are not negative and no Min exceeds its Max, so both calls take effect.
        tracker.SetMax(c.Max);
        tracker.SetMin(c.Min);
        // Lowering Min to -50 leaves the position at 0, the very value the offset click should
        // produce. Starting from Min makes that click a real change.
        tracker.SetPosition(c.Min);
        // An empty range offers no ratio to place the thumb by, so setting puts it at the start. A
        // click still moves it: pixel 100 is kept while the position stays 7.
        if (c.Min == c.Max)
        {
            EXPECT_EQ(tracker.ThumbPixel(), tracker.RangeStart());
        }
        // Watching begins here so that preparing the range cannot count as a change.
        TTrackerEvents events;
        WatchTracker(tracker, events);
        if (c.Click >= 0)
            TrackerClick(tracker, c.Click);
        else
            tracker.SetPosition(c.SetTo);
        EXPECT_EQ(tracker.ThumbPixel(), c.Pixel);
        EXPECT_EQ(tracker.Position(), c.Position);
        // A click can move the thumb without reporting anything: pixel 12 moves it from 11, but
        // the position rounds to 0 as before.
        EXPECT_EQ(events.Changes.empty(), !c.Changed);
    }
}

// Values beyond a limit are ignored, while a new limit drags the position along; neither raises an
// event.
TEST(Tracker, SettersKeepTheirRules)
{
    EnsureTestApplication();
    TTracker tracker;
    TTrackerEvents events;
    WatchTracker(tracker, events);
    tracker.SetPosition(40);
    tracker.SetPosition(101); // outside: ignored
    EXPECT_EQ(tracker.Position(), 40);
    tracker.SetPosition(-1);
    EXPECT_EQ(tracker.Position(), 40);
    tracker.SetMin(101); // above Max: ignored
    EXPECT_EQ(tracker.Min(), 0);
    tracker.SetMax(-1); // below Min: ignored
    EXPECT_EQ(tracker.Max(), 100);
    tracker.SetMin(60); // pulls the position in
    EXPECT_EQ(tracker.Position(), 60);
    EXPECT_EQ(tracker.ThumbPixel(), tracker.RangeStart());
    // Max may equal Min; just a value below it is refused.
    tracker.SetMax(60);
    EXPECT_EQ(tracker.Position(), 60);
    // Min has to come down first. With the range at 60..60, a Max of 50 would lie below Min and be
    // ignored.
    tracker.SetMin(0);
    tracker.SetMax(50); // pulls it down
    EXPECT_EQ(tracker.Position(), 50);
    EXPECT_EQ(tracker.ThumbPixel(), tracker.RangeEnd());
    // The limits moved the position from 40 to 60 and then to 50, all without a callback, as none
    // of it was user input.
    EXPECT_TRUE(events.Calls.empty());

    tracker.SetThumbHeight(24); // not below the height: ignored
    EXPECT_EQ(tracker.ThumbHeight(), 16);
    tracker.SetThumbHeight(10);
    EXPECT_EQ(tracker.ThumbRect().height(), 10);
    tracker.SetTrackHeight(24);
    EXPECT_EQ(tracker.TrackHeight(), 6);
    tracker.SetTrackHeight(8);
    // The higher track is centred again: (24 - 8) / 2 = 8.
    EXPECT_EQ(tracker.TrackRect(), QRect(11, 8, 128, 8));
    tracker.SetFrameWidth(-3);
    EXPECT_EQ(tracker.FrameWidth(), 0);
}

// Arrow keys step 2 pixels, with Ctrl a tenth of the travel, each move
// wrapped in the drag events; a drag follows the mouse; a gauge takes no
// input.
TEST(Tracker, MovesByMouseAndArrowKeys)
{
    EnsureTestApplication();
    {
        TTracker tracker;
        TTrackerEvents events;
        WatchTracker(tracker, events);
        TrackerKey(tracker, Qt::Key_Right);
        EXPECT_EQ(tracker.ThumbPixel(), 13);
        EXPECT_EQ(tracker.Position(), 2); // 2 / 128 of 100 = 1.5625
        EXPECT_EQ(events.Calls, (std::vector<std::string>{"start", "changed", "end"}));
        // The step counts from the thumb pixel 13, not from the position. Position 2 alone would
        // put the thumb at 11 + 2.56, rounded to 14, and the result would be 26 instead of 25.
        TrackerKey(tracker, Qt::Key_Right, Qt::ControlModifier);
        EXPECT_EQ(tracker.ThumbPixel(), 25); // 128 div 10 = 12
        EXPECT_EQ(tracker.Position(), 11);   // 14 / 128 of 100 = 10.9
        TrackerKey(tracker, Qt::Key_Left);
        EXPECT_EQ(tracker.ThumbPixel(), 23);
        events.Calls.clear();
        TrackerKey(tracker, Qt::Key_Up); // not an arrow of a horizontal tracker
        TrackerKey(tracker, Qt::Key_A);
        EXPECT_EQ(tracker.ThumbPixel(), 23);
        EXPECT_TRUE(events.Calls.empty());

        events = {};
        // The press itself moves the thumb: 64 of 128 pixels give 50. The move to the end gives
        // 100, and the release on the same pixel adds no further change.
        TrackerMouse(tracker, QEvent::MouseButtonPress, 75);
        TrackerMouse(tracker, QEvent::MouseMove, 139);
        TrackerMouse(tracker, QEvent::MouseButtonRelease, 139);
        TrackerMouse(tracker, QEvent::MouseMove, 11); // not dragging any more
        EXPECT_EQ(tracker.Position(), 100);
        EXPECT_EQ(events.Changes, (std::vector<int>{50, 100}));
        EXPECT_EQ(events.Calls.front(), "start");
        EXPECT_EQ(events.Calls.back(), "end");

        // The thumb stands at the far end, so a click at 11 or a step to the left would show if
        // the gauge let it through.
        tracker.SetAsGauge(true);
        events = {};
        TrackerClick(tracker, 11);
        TrackerKey(tracker, Qt::Key_Left);
        TrackerKey(tracker, Qt::Key_Left, Qt::ControlModifier);
        EXPECT_EQ(tracker.Position(), 100);
        EXPECT_EQ(tracker.ThumbPixel(), 139);
        EXPECT_TRUE(events.Calls.empty());
    }
    {
        // Vertical: the travel runs down the height, up moves back.
        TTracker tracker;
        // Vertically the thumb's height counts along the travel: 1 + 16 / 2 = 9 at the top and 150
        // - 9 = 141 at the bottom.
        tracker.SetOrientation(jtbVertical);
        tracker.resize(24, 150);
        EXPECT_EQ(tracker.RangeStart(), 9);
        EXPECT_EQ(tracker.RangeEnd(), 141);
        EXPECT_EQ(tracker.TrackRect(), QRect(9, 9, 6, 132));
        TTrackerEvents events;
        WatchTracker(tracker, events);
        // A tenth of the travel is 132 div 10 = 13, so the thumb goes from 9 to 22.
        TrackerKey(tracker, Qt::Key_Down, Qt::ControlModifier);
        EXPECT_EQ(tracker.ThumbPixel(), 22);
        TrackerKey(tracker, Qt::Key_Up);
        EXPECT_EQ(tracker.ThumbPixel(), 20);
        TrackerKey(tracker, Qt::Key_Right);
        EXPECT_EQ(tracker.ThumbPixel(), 20);
        TrackerClick(tracker, 75);
        EXPECT_EQ(tracker.Position(), 50);
    }
}

// A 100-pixel track in the LED look: 33 LEDs at 2, 5, ... 98 percent,
// green up to 47, yellow from 50, red from 80, wherever the thumb stands.
TEST(Tracker, LightsItsLEDsByPercentage)
{
    EnsureTestApplication();
    TTracker tracker;
    tracker.resize(122, 24); // travel 11..111
    tracker.SetAppearance(tapLED);
    tracker.SetThumbHeight(0); // no thumb over the LEDs
    // With 100 pixels of track one pixel is one percent, and the numbers below depend on that, so
    // the test stops here if it does not hold.
    ASSERT_EQ(tracker.TrackRect().width(), 100);
    // Both ends of the range must give the same picture, as the colour follows from the LED's
    // place and not from the position.
    for (int position : {0, 100})
    {
        SCOPED_TRACE(position);
        tracker.SetPosition(position);
        const QImage image = RenderTracker(tracker);
        // LEDs are 2 pixels wide with one between: count the runs of each
        // colour along the LEDs' middle row.
        std::map<QRgb, int> runs;
        // Zero has no alpha and so equals no pixel of the image; the first pixel therefore starts
        // a run.
        QRgb previous = 0;
        for (int x = 0; x < image.width(); ++x)
        {
            const QRgb pixel = image.pixel(x, 12);
            if (pixel != previous)
                ++runs[pixel];
            previous = pixel;
        }
        // LED i begins at 2 + 3 * i percent: 0 to 15 cover 2..47, 16 to 25 cover 50..77 and 26 to
        // 32 cover 80..98. A colour that was not drawn is counted as 0 by the map and fails the
        // check.
        EXPECT_EQ(runs[QColor(0, 128, 0).rgb()], 16);
        EXPECT_EQ(runs[QColor(255, 255, 0).rgb()], 10);
        EXPECT_EQ(runs[QColor(255, 0, 0).rgb()], 7);
        EXPECT_EQ(image.pixel(13, 12), QColor(0, 128, 0).rgb());
        EXPECT_EQ(image.pixel(58, 12), QColor(0, 128, 0).rgb());   // 47 %
        EXPECT_EQ(image.pixel(61, 12), QColor(255, 255, 0).rgb()); // 50 %
        EXPECT_EQ(image.pixel(88, 12), QColor(255, 255, 0).rgb()); // 77 %
        EXPECT_EQ(image.pixel(91, 12), QColor(255, 0, 0).rgb());   // 80 %
    }
}

// The drawing events get every LED with its percent and whether it lies
// beyond the thumb, and both strips; vertical LEDs run bottom to top.
TEST(Tracker, HandsLEDsAndStripsToItsUser)
{
    EnsureTestApplication();
    struct TDrawnLED
    {
        // Kept as a copy, because the callback receives the rectangle by reference.
        QRect Rect;
        int Percent;
        bool Passed;
    };
    {
        TTracker tracker;
        tracker.resize(122, 24);
        tracker.SetAppearance(tapLED);
        tracker.SetPosition(50); // thumb at 61
        std::vector<TDrawnLED> drawn;
        tracker.OnDrawLED = [&drawn](TTracker*, QPainter&, const QRect& rect, int percent, bool passed) {
            drawn.push_back({rect, percent, passed});
        };
        RenderTracker(tracker);
        // Stops the test on a wrong count, since the lines below index into the list.
        ASSERT_EQ(drawn.size(), 33U);
        // The first LED lies 2 pixels inside the track, whose corner is at 11, 9.
        EXPECT_EQ(drawn[0].Rect, QRect(13, 11, 2, 2));
        EXPECT_EQ(drawn[0].Percent, 2);
        EXPECT_FALSE(drawn[0].Passed);
        EXPECT_EQ(drawn[15].Rect.x(), 58); // right edge 60
        EXPECT_FALSE(drawn[15].Passed);
        EXPECT_EQ(drawn[16].Percent, 50); // right edge 63
        EXPECT_TRUE(drawn[16].Passed);
        EXPECT_EQ(drawn[32].Rect, QRect(109, 11, 2, 2));
        EXPECT_EQ(drawn[32].Percent, 98);
    }
    {
        TTracker tracker;
        tracker.SetOrientation(jtbVertical);
        tracker.resize(24, 122); // travel 9..113, 104 pixels
        tracker.SetAppearance(tapLED);
        tracker.SetPosition(50); // thumb at 61
        std::vector<TDrawnLED> drawn;
        tracker.OnDrawLED = [&drawn](TTracker*, QPainter&, const QRect& rect, int percent, bool passed) {
            drawn.push_back({rect, percent, passed});
        };
        RenderTracker(tracker);
        ASSERT_EQ(drawn.size(), 34U);
        // The track ends at 113; 2 pixels of inset and the LED's own 2 pixels put its top at 109.
        // The following ones go up by 3, so the last of the 34 is at 109 - 33 * 3 = 10.
        EXPECT_EQ(drawn[0].Rect, QRect(11, 109, 2, 2)); // at the bottom
        EXPECT_EQ(drawn[0].Percent, 2);                  // 2 of 104
        EXPECT_EQ(drawn[1].Rect.y(), 106);
        EXPECT_EQ(drawn[1].Percent, 5); // 5 of 104 = 4.8
        EXPECT_FALSE(drawn[16].Passed); // top 61
        EXPECT_TRUE(drawn[17].Passed);  // top 58, above the thumb
        EXPECT_EQ(drawn.back().Rect.y(), 10);
        EXPECT_TRUE(drawn.back().Passed);
    }
    {
        TTracker tracker;
        tracker.SetPosition(50);
        std::vector<std::pair<QRect, bool>> strips;
        // For strips, passed means the part from the start up to the thumb, the opposite side from
        // the one an LED reports as passed.
        tracker.OnDrawStrip = [&strips](TTracker*, QPainter&, const QRect& rect, bool passed) {
            strips.emplace_back(rect, passed);
        };
        RenderTracker(tracker);
        ASSERT_EQ(strips.size(), 2U);
        // The remaining strip is handed out first. The two meet at the thumb centre without
        // overlapping: 11 + 64 = 75 and 75 + 64 = 139.
        EXPECT_EQ(strips[0], std::make_pair(QRect(75, 9, 64, 6), false));
        EXPECT_EQ(strips[1], std::make_pair(QRect(11, 9, 64, 6), true));
    }
}

// The standard look: background, passed strip up to the thumb, the rest in
// the track colour, the sunken frame, the raised thumb; disabled, the track
// takes the background colour.
TEST(Tracker, PaintsTheStandardLook)
{
    EnsureTestApplication();
    TTracker tracker;
    tracker.SetBackColor(QColor(10, 20, 30));
    tracker.SetThumbColor(QColor(0, 0, 255));
    tracker.SetPosition(50);
    QImage image = RenderTracker(tracker);
    const QRgb light = tracker.palette().color(QPalette::Light).rgb();
    EXPECT_EQ(image.pixel(0, 0), QColor(10, 20, 30).rgb());
    // Row 12 runs through the middle of the track; the thumb covers columns 65 to 84, so 30 and
    // 100 lie clear of it on either side.
    EXPECT_EQ(image.pixel(30, 12), QColor(128, 128, 128).rgb()); // passed
    EXPECT_EQ(image.pixel(100, 12), QColor(192, 192, 192).rgb()); // remaining
    // The track takes up rows 9 to 14, which makes these two its outermost rows.
    EXPECT_EQ(image.pixel(30, 9), QColor(Qt::black).rgb());       // frame top
    EXPECT_EQ(image.pixel(30, 14), light);                        // frame bottom
    EXPECT_EQ(image.pixel(75, 12), QColor(0, 0, 255).rgb());      // thumb
    EXPECT_EQ(image.pixel(65, 12), light);                        // its left edge
    EXPECT_EQ(image.pixel(84, 12), QColor(Qt::black).rgb());      // its right edge

    tracker.SetBackBorder(true);
    tracker.setEnabled(false);
    image = RenderTracker(tracker);
    EXPECT_EQ(image.pixel(0, 0), QColor(Qt::black).rgb());
    EXPECT_EQ(image.pixel(30, 12), QColor(10, 20, 30).rgb());
    EXPECT_EQ(image.pixel(100, 12), QColor(10, 20, 30).rgb());

    tracker.setEnabled(true);
    tracker.SetTransparent(true);
    tracker.SetBackBorder(false);
    image = RenderTracker(tracker);
    // This pixel lies above the track and left of the thumb, so an unpainted background leaves the
    // magenta that RenderTracker filled in.
    EXPECT_EQ(image.pixel(2, 1), QColor(Qt::magenta).rgb());
}

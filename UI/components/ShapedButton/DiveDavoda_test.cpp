/*
 * Drives a shaped, turnable push button through its setters and synthetic Qt events, then checks
 * its outline points, window region, state and composed pixels. Time is under the test's control:
 * the button gets a factory whose fake timers register in a shared list, and the test looks one up
 * there and fires it by hand. Fixtures create the application, then a parent, then the button that
 * the parent owns; a timer list has to be declared before them, because timers remove themselves
 * from it as they die. Most drawing tests set properties, call UpdateButton and read Picture,
 * while the galleries and the animation test grab what is painted.
 */
#include "DiveDavoda.h"
#include "Tracker.h"

#include "QtTestApplication.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QGridLayout>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <set>
#include <utility>
#include <string>
#include <vector>

namespace
{
// Timers that fire only when the test says so.
class TShapedButtonFakeTimer final : public IControlTimer
{
public:
    // The list is held by reference, so the TShapedButtonTimers that owns it has to outlive the
    // timer, or the destructor would touch a dead vector.
    explicit TShapedButtonFakeTimer(std::vector<TShapedButtonFakeTimer*>& all) : FAll(all)
    {
        // The address goes in at construction, before SingleShot is set or the timer is started,
        // so the lookups have to test those flags at the moment they are called.
        FAll.push_back(this);
    }
    // The search finds its entry because the constructor added this address; erasing end() would
    // be undefined behaviour.
    ~TShapedButtonFakeTimer() override { FAll.erase(std::find(FAll.begin(), FAll.end(), this)); }
    // Starting a running timer again just stores the new interval. No time passes here, so tests
    // compare Interval() with the expected value instead of waiting.
    void Start(int intervalMs) override
    {
        FInterval = intervalMs;
        FActive = true;
    }
    void Stop() override { FActive = false; }
    bool IsActive() const override { return FActive; }
    int Interval() const override { return FInterval; }
    void SetSingleShot(bool singleShot) override { SingleShot = singleShot; }
    // Stands in for one elapsed interval. A stopped timer ignores it, which lets a test show that
    // a paused worker no longer turns the button.
    void Fire()
    {
        if (!FActive)
            return;
        // Cleared before the callback so that the handler may call Start() for the next tick;
        // clearing it afterwards would undo that restart.
        if (SingleShot)
            FActive = false;
        // The callback comes last, so no member is touched after a handler that might have
        // released the timer.
        if (OnTimer)
            OnTimer();
    }
    // Public because the two lookups below use it to tell the rotation worker's timer from the
    // animation timers.
    bool SingleShot = false;

private:
    std::vector<TShapedButtonFakeTimer*>& FAll;
    bool FActive = false;
    int FInterval = 0;
};

// The factory keeps this object's address, so the object has to stay where it is while a button
// can still ask for a timer. Each timer belongs to whoever called the factory; All holds plain
// pointers to the ones alive.
struct TShapedButtonTimers
{
    std::vector<TShapedButtonFakeTimer*> All;
    TControlTimerFactory Factory()
    {
        return [this] { return std::make_unique<TShapedButtonFakeTimer>(All); };
    }
    // The rotation worker's timer is the single-shot one.
    TShapedButtonFakeTimer* Rotation() const
    {
        for (TShapedButtonFakeTimer* timer : All)
            if (timer->SingleShot)
                return timer;
        return nullptr;
    }
    // Finds the first repeating timer that is running. Stopped ones are passed over, so null means
    // that no animation is ticking, even if an old timer object has not been freed yet.
    TShapedButtonFakeTimer* Animation() const
    {
        for (TShapedButtonFakeTimer* timer : All)
            if (!timer->SingleShot && timer->IsActive())
                return timer;
        return nullptr;
    }
};

// sendEvent() runs the handler before it returns and does not need the widget to have focus, so a
// test can check the new state on its next line.
void SendButtonKey(QWidget* widget, QEvent::Type type, int key)
{
    QKeyEvent event(type, key, Qt::NoModifier,
                    key == Qt::Key_Space ? QStringLiteral(" ") : QString());
    QCoreApplication::sendEvent(widget, &event);
}

void SendButtonMouse(QWidget* widget, QEvent::Type type, const QPoint& at)
{
    // Qt reports the buttons that are down after the event: the left one for a press, none for a
    // release. The button that caused the event is passed separately and is the left one in both
    // cases.
    const Qt::MouseButtons buttons =
        type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
    QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), Qt::LeftButton, buttons,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

// All closed outlines share one flat list of points. Counts says how many points each outline
// takes from it and Depths how deeply it is nested: a 64 by 64 donut has 112 points, Counts {56,
// 56} and Depths {0, 1}, the second outline being the hole.
struct TOutlines
{
    Tpoints Points;
    Tintegers Counts;
    Tintegers Depths;
};

// The button is not const because tracing can change it: asking for a bkArc outline also sets the
// button's height.
TOutlines OutlineOf(TDAzuzeButton& button, TIAButtonKind kind)
{
    TOutlines o;
    button.ShapeOutline(kind, o.Points, o.Counts, o.Depths);
    return o;
}

// The square frame (0, 0)-(20, 20) with the hole (5, 5)-(15, 15).
QRegion SquareFrame()
{
    // The subtraction leaves four rectangles: a band above, a band below and a strip on each side.
    // Encoded, that is 32 + 4 * 16 = 96 bytes, or 192 characters.
    QRegion frame(0, 0, 20, 20);
    return frame - QRegion(5, 5, 10, 10);
}

// Region data as the system stores it, each byte written as "!" and the
// byte plus 128, so that no byte is sent as itself.
QString EncodedRegion(const QRegion& region, std::uint32_t headerSize = 32, std::uint32_t type = 1,
                      int extraCount = 0)
{
    // The default arguments give a whole record. The others spoil one field each: the header size,
    // the type, or a count that claims more rectangles than follow.
    QByteArray data;
    // Writes the lowest byte first, whatever the host's byte order: 20 becomes the bytes 20, 0, 0,
    // 0.
    const auto put = [&data](std::uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            data.append(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    const QRect bounds = region.boundingRect();
    put(headerSize);
    put(type);
    // extraCount changes this count but not the byte size in the next field, so the two disagree
    // when it is not zero.
    put(static_cast<std::uint32_t>(region.rectCount() + extraCount));
    put(static_cast<std::uint32_t>(region.rectCount() * 16));
    put(static_cast<std::uint32_t>(bounds.x()));
    put(static_cast<std::uint32_t>(bounds.y()));
    // Right and bottom edges are stored one past the last pixel. QRect::right() would give x +
    // width - 1, that is 19 instead of 20 for the square frame, so the sum is written out.
    put(static_cast<std::uint32_t>(bounds.x() + bounds.width()));
    put(static_cast<std::uint32_t>(bounds.y() + bounds.height()));
    for (const QRect& r : region)
    {
        put(static_cast<std::uint32_t>(r.x()));
        put(static_cast<std::uint32_t>(r.y()));
        put(static_cast<std::uint32_t>(r.x() + r.width()));
        put(static_cast<std::uint32_t>(r.y() + r.height()));
    }
    QString text;
    for (char byte : data)
    {
        text += QLatin1Char('!');
        // The cast to unsigned char keeps a negative char from spoiling the sum. Adding 128 once
        // more modulo 256 restores the byte: 20 is sent as 148, and 148 + 128 = 276, less 256, is
        // 20 again.
        text += QChar(static_cast<char16_t>((static_cast<unsigned char>(byte) + 128) & 0xFF));
    }
    return text;
}

// A button at (50, 60) of 40 by 20 on a shown parent.
struct TShapedButtonOnParent
{
    // Geometry and Loaded() come before the parent is shown. The event loop then runs once, so
    // that the pending show events have been handled when the test body starts.
    explicit TShapedButtonOnParent(TControlTimerFactory timers = {})
    {
        Parent.resize(300, 300);
        Button = new TDAzuzeButton(&Parent, std::move(timers));
        Button->setGeometry(50, 60, 40, 20);
        Button->Loaded();
        Parent.show();
        QCoreApplication::processEvents();
    }
    // The application exists before the parent is made.
    struct TApplicationFirst
    {
        // Members are constructed in the order they are declared, so this one has to stay above
        // Parent: Qt cannot create a QWidget without an application.
        TApplicationFirst() { EnsureTestApplication(); }
    } ApplicationFirst;
    QWidget Parent;
    // A child widget of Parent, which deletes it; the fixture must not delete it as well.
    TDAzuzeButton* Button = nullptr;
};
} // namespace

TEST(DAzuzeButtonShapes, EveryKindGivesItsPointCountInsideTheFrame)
{
    EnsureTestApplication();
    TDAzuzeButton button;
    const struct
    {
        TIAButtonKind Kind;
        // The elliptic, arc, donut and oval outlines get more points at the larger size, the other
        // kinds keep theirs. bkUser has no region here and so gives the four corners of the
        // rectangle.
        int Count40x20;
        int Count64x64;
    } cases[] = {
        {bkRect, 4, 4},       {bkRoundRect, 20, 20}, {bkElliptic, 36, 60}, {bkPoly, 6, 6},
        {bkPolyStar, 12, 12}, {bkArc, 30, 48},       {bkDonut, 64, 112},   {bkUser, 4, 4},
        {bkArrow, 7, 7},      {bkArrow1, 11, 11},    {bkArrow2, 11, 11},   {bkCross, 24, 24},
        {bkCutRect, 6, 6},    {bkCross1, 20, 20},    {bkOval, 36, 124},
    };
    for (const auto& c : cases)
        for (const QSize size : {QSize(40, 20), QSize(64, 64)})
        {
            SCOPED_TRACE(std::to_string(c.Kind) + " at " + std::to_string(size.width()));
            // Width and height are set again for each case, because the arc rewrites the height
            // and the next kind would otherwise be traced at the wrong size.
            button.SetButtonWidth(size.width());
            button.SetButtonHeight(size.height());
            const TOutlines o = OutlineOf(button, c.Kind);
            EXPECT_EQ(static_cast<int>(o.Points.size()),
                      size.width() == 40 ? c.Count40x20 : c.Count64x64);
            // Read back after tracing instead of taken from size: the arc of 64 by 64 has by now
            // set its height to 28, and its points have to fit that frame.
            const int W = button.ButtonWidth();
            const int H = button.ButtonHeight();
            for (const QPoint& p : o.Points)
            {
                // Points are corners on the pixel grid, not pixels, so W and H themselves are
                // allowed.
                EXPECT_GE(p.x(), 0);
                EXPECT_LE(p.x(), W);
                EXPECT_GE(p.y(), 0);
                EXPECT_LE(p.y(), H);
            }
            // The donut is left out because it has a second outline, one level deeper; the other
            // kinds give a single outer one here.
            if (c.Kind != bkDonut)
            {
                EXPECT_EQ(o.Depths, Tintegers{0});
            }
        }
}

TEST(DAzuzeButtonShapes, DonutStarsArcAndTheFallbacks)
{
    EnsureTestApplication();
    TDAzuzeButton button;
    button.SetButtonWidth(64);
    button.SetButtonHeight(64);

    const TOutlines donut = OutlineOf(button, bkDonut);
    EXPECT_EQ(donut.Counts, (Tintegers{56, 56}));
    EXPECT_EQ(donut.Depths, (Tintegers{0, 1}));

    // Stars of 3 and 4 peaks: the inner points at one third of the ellipse.
    for (int peaks : {3, 4})
    {
        SCOPED_TRACE(peaks);
        button.SetPeaksNumber(peaks);
        const TOutlines star = OutlineOf(button, bkPolyStar);
        // A mismatch stops the test here, since the loop below takes even points for peaks and odd
        // ones for notches.
        ASSERT_EQ(star.Points.size(), size_t(2 * peaks));
        for (size_t i = 0; i < star.Points.size(); ++i)
        {
            const double radius = std::hypot(star.Points[i].x() - 32.0, star.Points[i].y() - 32.0);
            // Peaks lie on the circle of radius 32, notches at 32 / 3 = 10.67. The tolerance of
            // one pixel covers the rounding to whole coordinates, which can move a point by up to
            // 0.71.
            EXPECT_NEAR(radius, i % 2 == 0 ? 32.0 : 32.0 / 3, 1.0) << i;
        }
    }

    // The arc sets the button's height: R = round(64 / (2 sin 60 deg)) = 37,
    // height round(37 (1 - cos 60 deg / 2)) = 28.
    OutlineOf(button, bkArc);
    EXPECT_EQ(button.ButtonHeight(), 28);
    button.SetButtonWidth(40);
    // The height has to be given again, as the arc above left it at 28.
    button.SetButtonHeight(20);
    OutlineOf(button, bkArc);
    // The same sum for a width of 40: R = round(40 / 1.732) = 23, and round(23 * 0.75) = 17.
    EXPECT_EQ(button.ButtonHeight(), 17);

    const struct
    {
        const char* Name;
        TIAButtonKind Kind;
        QSize Size;
        // Set for every case, since all of them share one button and the ratio of the case before
        // would otherwise stay in force.
        double RadiusRatio;
    } fallbacks[] = {
        {"arc of one outer point", bkArc, {2, 2}, 0.5},
        {"arc of no inner point", bkArc, {40, 20}, 0.0},
        {"oval without caps", bkOval, {10, 2}, 0.5},
    };
    for (const auto& f : fallbacks)
    {
        SCOPED_TRACE(f.Name);
        button.SetButtonWidth(f.Size.width());
        button.SetButtonHeight(f.Size.height());
        button.SetRadiusRatio(f.RadiusRatio);
        const TOutlines o = OutlineOf(button, f.Kind);
        const int W = f.Size.width();
        const int H = f.Size.height();
        EXPECT_EQ(o.Points, (Tpoints{{0, 0}, {W, 0}, {W, H}, {0, H}}));
        // A shape that falls back to the rectangle leaves the height alone, unlike an arc that
        // could be traced.
        EXPECT_EQ(button.ButtonHeight(), H);
    }
}

TEST(DAzuzeButtonShapes, AUserRegionIsTracedScaledToTheButtonAndThinned)
{
    EnsureTestApplication();
    TDAzuzeButton button;
    button.SetButtonWidth(40);
    button.SetButtonHeight(40);
    // The kind has to be set before the region: SetUserRegion() takes the pointer over from the
    // caller for a bkUser button and leaves it with the caller for a bkRect one.
    button.SetButtonKind(bkUser);
    auto region = std::make_unique<QRegion>(SquareFrame());
    button.SetUserRegion(region);
    EXPECT_TRUE(region == nullptr); // taken over
    // The frame is 20 wide and the button 40, so coordinates double: the hole's corners at 5 and
    // 15 move to 10 and 30. The outer outline comes first, then the hole.
    const TOutlines frame = OutlineOf(button, bkUser);
    EXPECT_EQ(
        frame.Points,
        (Tpoints{{0, 0}, {40, 0}, {40, 40}, {0, 40}, {10, 10}, {30, 10}, {30, 30}, {10, 30}}));
    EXPECT_EQ(frame.Depths, (Tintegers{0, 1}));

    // A one-pixel notch: its staircase is simplified away when traced, and
    // the point doubled by scaling to 40 pixels is thinned away.
    auto notched = std::make_unique<QRegion>(QRegion(0, 0, 100, 100) - QRegion(50, 0, 1, 1));
    // The scale is 40 / 100 = 0.4, so the two sides of the notch at x = 50 and x = 51 come to 20
    // and 20.4 and fall on the same point, (20, 0).
    button.SetUserRegion(notched);
    const TOutlines thin = OutlineOf(button, bkUser);
    EXPECT_EQ(thin.Points, (Tpoints{{0, 0}, {20, 0}, {40, 0}, {40, 40}, {0, 40}}));
}

TEST(DAzuzeButton, AnglesAreNormalisedAndCaptionAndGradientFollowWhenFixed)
{
    EnsureTestApplication();
    const struct
    {
        // Angles are in tenths of a degree and are kept between -1799 and 1800: 3700 - 3600 = 100,
        // -5399 + 3600 = -1799, and -1800 becomes 1800, which is the same direction.
        int Set;
        int Stored;
    } cases[] = {{3700, 100},  {-1800, 1800},  {1800, 1800}, {-1799, -1799},
                 {5400, 1800}, {-5399, -1799}, {0, 0}};
    for (const auto& c : cases)
    {
        TDAzuzeButton button;
        button.setGeometry(0, 0, 40, 20);
        button.SetButtonAngle(c.Set);
        EXPECT_EQ(button.ButtonAngle(), c.Stored) << c.Set;
    }
    TDAzuzeButton button;
    button.setGeometry(0, 0, 40, 20);
    button.SetButtonAngle(300);
    // A new button has its caption tied to the button's angle and its gradient not, so the turn
    // reaches the first and leaves the second at its default of 450.
    EXPECT_EQ(button.CaptionAngle(), 300);
    EXPECT_EQ(button.GradientAngle(), 450);
    button.SetCaptionFixed(false);
    button.SetGradientFixed(true);
    // What is passed on is the change, 1700 - 300 = 1400, not the new angle. The sum of 1850 lies
    // above 1800 and so loses a full turn of 3600, while the caption, now untied, stays where it
    // was.
    button.SetButtonAngle(1700);
    EXPECT_EQ(button.CaptionAngle(), 300);
    EXPECT_EQ(button.GradientAngle(), -1750); // 450 + 1400, normalised
}

TEST(DAzuzeButton, TurningKeepsTheFixedPointOnTheSameParentPixel)
{
    const struct
    {
        const char* Name;
        QPoint Fixed;
        // When true, the middle of the 40 by 20 shape, (20, 10), is the pivot, whatever point was
        // set through the X and Y setters.
        bool Centre;
        int Angle;
        // For (10, 5) the formula below gives (20 + 5 - 10, 10 - 10 + 20) = (15, 20), and the
        // shift of (-10, 10) makes it (5, 30).
        QPoint Expected; // where the fixed point lands in the turned window
    } cases[] = {
        // Turning (x, y) by 90 degrees counter-clockwise about the shape's
        // centre (20, 10) gives (20 + y - 10, 10 - x + 20), shifted by
        // ((20 - 40) / 2, (40 - 20) / 2) into the 20 by 40 window.
        {"inside", {10, 5}, false, 900, {5, 30}},
        {"top left corner", {0, 0}, false, 900, {0, 40}},
        {"bottom right corner", {40, 20}, false, 900, {20, 0}},
        {"centre", {0, 0}, true, 900, {10, 20}},
        {"a quarter back", {10, 5}, false, -900, {15, 10}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Name);
        TShapedButtonOnParent setup;
        TDAzuzeButton& button = *setup.Button;
        button.SetRotationPointX(c.Fixed.x());
        button.SetRotationPointY(c.Fixed.y());
        button.SetRotationCenterFixed(c.Centre);
        const QPoint fixed = c.Centre ? QPoint(20, 10) : c.Fixed;
        // Taken before the turn, because turning moves the window so that this parent pixel stays
        // under the fixed point.
        const QPoint before = button.pos() + fixed;
        button.SetButtonAngle(c.Angle);
        // The widget and its picture take the size of the turned shape, while ButtonWidth() and
        // ButtonHeight() go on describing the unturned one.
        EXPECT_EQ(button.size(), QSize(20, 40));
        EXPECT_EQ(button.PictureSize(), QSize(20, 40));
        EXPECT_EQ(button.ButtonWidth(), 40);
        EXPECT_EQ(button.ButtonHeight(), 20);
        const QPoint after = button.pos() + c.Expected;
        // One pixel either way is allowed for rounding when the window is placed.
        EXPECT_LE(std::abs(after.x() - before.x()), 1);
        EXPECT_LE(std::abs(after.y() - before.y()), 1);
        // The window region is the turned rectangle.
        EXPECT_EQ(button.WindowRegion(), QRegion(0, 0, 20, 40));
    }
}

TEST(DAzuzeButton, OutOfRangeValuesAreIgnored)
{
    EnsureTestApplication();
    TDAzuzeButton button;
    // The setters drop a bad value without clamping it, so the getters below have to show the
    // defaults: 21 peaks leave 6, not the upper limit of 20.
    button.SetMainBitmapGlyphs(5);
    button.SetPeaksNumber(2);
    button.SetPeaksNumber(21);
    button.SetRotatedAngle(1800);
    button.SetRotatedAngle(-1800);
    button.SetRadiusRatio(1.5);
    button.SetRadiusRatio(-0.1);
    button.SetArcAngle(0.005);
    button.SetArcAngle(7.0);
    button.SetRotatedTime(-1);
    button.SetButtonWidth(-5);
    button.SetGradientBitmapLine(-1);
    button.SetOnEnterGlyphs(0);
    EXPECT_EQ(button.MainBitmapGlyphs(), 1);
    EXPECT_EQ(button.PeaksNumber(), 6);
    EXPECT_EQ(button.RotatedAngle(), 40);
    EXPECT_DOUBLE_EQ(button.RadiusRatio(), 0.5);
    EXPECT_DOUBLE_EQ(button.ArcAngle(), 2 * std::numbers::pi / 3);
    EXPECT_EQ(button.RotatedTime(), 40);
    // No exact width is fixed here, just that the negative one was not taken.
    EXPECT_GE(button.ButtonWidth(), 0);
    EXPECT_EQ(button.GradientBitmapLine(), 0);
    EXPECT_EQ(button.OnEnterGlyphs(), 1);

    // The limits themselves are accepted.
    button.SetPeaksNumber(20);
    // This range is narrower than that of the button's angle: 1800 is a valid ButtonAngle but was
    // ignored as a RotatedAngle above.
    button.SetRotatedAngle(-1799);
    button.SetRadiusRatio(1.0);
    button.SetArcAngle(0.01);
    EXPECT_EQ(button.PeaksNumber(), 20);
    EXPECT_EQ(button.RotatedAngle(), -1799);
    EXPECT_DOUBLE_EQ(button.RadiusRatio(), 1.0);
    EXPECT_DOUBLE_EQ(button.ArcAngle(), 0.01);
}

TEST(DAzuzeButton, TheRotationWorkerTurnsTheButtonEveryTickUntilPaused)
{
    // Declared first so that it is destroyed last: when the parent deletes the button, the
    // button's timers still erase themselves from this list.
    TShapedButtonTimers timers;
    EnsureTestApplication();
    QWidget parent;
    parent.resize(200, 200);
    auto* button = new TDAzuzeButton(&parent, timers.Factory());
    button->setGeometry(50, 50, 40, 40);
    button->SetRotatedTime(25);
    // Set before the button is first shown: takes effect when it is.
    button->SetRotated(true);
    EXPECT_EQ(button->RotateTimer(), nullptr);
    parent.show();
    QCoreApplication::processEvents();
    TShapedButtonFakeTimer* rotation = timers.Rotation();
    ASSERT_NE(rotation, nullptr);
    EXPECT_TRUE(rotation->IsActive());
    EXPECT_EQ(rotation->Interval(), 25);

    rotation->Fire();
    // Each tick adds the default RotatedAngle of 40, which is 4 degrees.
    EXPECT_EQ(button->ButtonAngle(), 40);
    rotation->Fire();
    EXPECT_EQ(button->ButtonAngle(), 80);
    EXPECT_TRUE(rotation->IsActive()); // started again after the handled tick

    button->SetRotatedTime(60);
    // The new interval reaches the timer that is already running; the pointer obtained above is
    // still the worker's timer.
    EXPECT_EQ(rotation->Interval(), 60);
    button->SetRotated(false);
    EXPECT_FALSE(rotation->IsActive());
    // The fake ignores Fire() while stopped, so the angle stays at 80 because pausing really
    // stopped the timer.
    rotation->Fire();
    EXPECT_EQ(button->ButtonAngle(), 80);
    button->SetRotated(true);
    // The pointer from before the pause still turns the button, so resuming starts the same timer
    // again instead of making another.
    rotation->Fire();
    EXPECT_EQ(button->ButtonAngle(), 120);
}

TEST(DAzuzeButton, HoldingSpaceKeepsTheHotState)
{
    TShapedButtonOnParent setup;
    TDAzuzeButton& button = *setup.Button;
    int entered = 0;
    int left = 0;
    button.onMouseEnter = [&entered](TDAzuzeButton*) { ++entered; };
    button.onMouseExit = [&left](TDAzuzeButton*) { ++left; };
    // Enter and leave events are sent straight to the button, so where the real mouse pointer is
    // has no influence.
    const auto enter = [&button]
    {
        QEnterEvent event(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(&button, &event);
    };
    const auto leave = [&button]
    {
        QEvent event(QEvent::Leave);
        QCoreApplication::sendEvent(&button, &event);
    };

    // First case: Space goes down while the button is not hot. The enter event then changes
    // neither the flag nor the callback count until Space has been released and the event is sent
    // again.
    SendButtonKey(&button, QEvent::KeyPress, Qt::Key_Space);
    EXPECT_TRUE(button.SpaceHeld());
    enter();
    EXPECT_FALSE(button.Hot());
    EXPECT_EQ(entered, 0);
    SendButtonKey(&button, QEvent::KeyRelease, Qt::Key_Space);
    EXPECT_FALSE(button.SpaceHeld());
    enter();
    EXPECT_TRUE(button.Hot());
    EXPECT_EQ(entered, 1);

    // Second case, the other way round: the button is hot when Space goes down, and the leave
    // event has no effect until after the release. Losing the hot state here would also show as a
    // call of onMouseExit.
    SendButtonKey(&button, QEvent::KeyPress, Qt::Key_Space);
    leave();
    EXPECT_TRUE(button.Hot());
    EXPECT_EQ(left, 0);
    SendButtonKey(&button, QEvent::KeyRelease, Qt::Key_Space);
    leave();
    EXPECT_FALSE(button.Hot());
    EXPECT_EQ(left, 1);
}

TEST(DAzuzeButton, UserRegionsComeFromTheCallerOrFromText)
{
    TShapedButtonOnParent setup;
    TDAzuzeButton& button = *setup.Button;
    // At 20 by 20 the region is scaled by 1, so the window regions below can be compared with
    // SquareFrame() directly.
    button.SetButtonWidth(20);
    button.SetButtonHeight(20);

    // Not a bkUser button: the caller keeps the region.
    auto region = std::make_unique<QRegion>(SquareFrame());
    button.SetUserRegion(region);
    ASSERT_TRUE(region != nullptr);
    EXPECT_EQ(*region, SquareFrame());
    EXPECT_EQ(button.WindowRegion(), QRegion(0, 0, 20, 20));

    // An empty text: the rectangle.
    button.SetButtonKind(bkUser);
    EXPECT_EQ(button.StringButtonRegion(), QString());
    EXPECT_EQ(button.WindowRegion(), QRegion(0, 0, 20, 20));

    // The square frame as text: a window with a hole, handed over at the
    // next paint.
    button.SetStringButtonRegion(EncodedRegion(SquareFrame()));
    // The new region can be read at once, but the widget's mask is set later, during painting; the
    // pending flag covers the time between.
    EXPECT_EQ(button.WindowRegion(), SquareFrame());
    EXPECT_TRUE(button.WindowRegionPending());
    // repaint() paints before it returns, provided the widget is visible, which the fixture has
    // seen to.
    button.repaint();
    EXPECT_FALSE(button.WindowRegionPending());
    EXPECT_TRUE(button.mask().contains(QPoint(2, 2)));
    EXPECT_FALSE(button.mask().contains(QPoint(10, 10)));

    // The region as it stands, not traced.
    button.SetUserRGNAUTO(false);
    EXPECT_EQ(button.WindowRegion(), SquareFrame());

    // Text that is not one whole region record gives no source region: the
    // rectangle, as when there is none.
    button.SetUserRGNAUTO(true);
    const QString whole = EncodedRegion(SquareFrame());
    // The lengths are 191 characters, which leaves half a pair, and 30 characters, which make 15
    // bytes where the header needs 32. The last text claims five rectangles and has bytes for
    // four.
    const struct
    {
        const char* Name;
        QString Text;
    } broken[] = {
        {"odd length", whole.left(whole.size() - 1)},
        {"shorter than the header", whole.left(30)},
        {"header size 40", EncodedRegion(SquareFrame(), 40)},
        {"not rectangles", EncodedRegion(SquareFrame(), 32, 2)},
        {"more rectangles than bytes", EncodedRegion(SquareFrame(), 32, 1, 1)},
    };
    for (const auto& b : broken)
    {
        SCOPED_TRACE(b.Name);
        // Starting from the good text each time shows that a broken one drops the region decoded
        // before it instead of leaving it in place.
        button.SetStringButtonRegion(whole);
        ASSERT_EQ(button.WindowRegion(), SquareFrame());
        button.SetStringButtonRegion(b.Text);
        EXPECT_EQ(button.WindowRegion(), QRegion(0, 0, 20, 20));
    }
    // Characters sent as themselves, the second of each pair ignored.
    QString plain;
    const QString escaped = EncodedRegion(SquareFrame());
    // The text holds two characters for each byte, so the loop moves on by a pair at a time.
    for (qsizetype i = 0; i < escaped.size(); i += 2)
    {
        const int byte = (escaped[i + 1].unicode() + 128) & 0xFF;
        // Zero and '!' stay escaped, the latter because it is the character that opens an escape.
        // A byte of 20 goes out as the character 20 followed by an x, so both forms take two
        // characters.
        if (byte != 0 && byte != '!')
            plain += QChar(static_cast<char16_t>(byte)) + QStringLiteral("x");
        else
            plain += escaped.mid(i, 2);
    }
    button.SetStringButtonRegion(plain);
    EXPECT_EQ(button.WindowRegion(), SquareFrame());
}

TEST(DAzuzeButton, AnimationsRunOnTheirTimerAndAClickLeavesTheExitAnimationRunning)
{
    TShapedButtonTimers timers;
    TShapedButtonOnParent setup(timers.Factory());
    TDAzuzeButton& button = *setup.Button;
    // Three frames keep the exit animation going long enough to be still running when the click
    // comes.
    button.SetOnExitGlyphs(3);
    button.SetOnExitInterval(30);

    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(&button, &enter);
    EXPECT_TRUE(button.AnimationRunning(TDAzuzeButton::anEnter));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&button, &leave);
    // Leaving ends the enter animation as it starts the exit one; the click further down does not
    // end the exit animation in that way.
    EXPECT_FALSE(button.AnimationRunning(TDAzuzeButton::anEnter));
    EXPECT_TRUE(button.AnimationRunning(TDAzuzeButton::anExit));
    ASSERT_NE(timers.Animation(), nullptr);
    EXPECT_EQ(timers.Animation()->Interval(), 30);
    timers.Animation()->Fire();
    EXPECT_EQ(button.AnimationFrame(TDAzuzeButton::anExit), 1);

    // A click starts its own animation on a new timer; the exit animation
    // goes on with it.
    SendButtonMouse(&button, QEvent::MouseButtonPress, QPoint(5, 5));
    EXPECT_TRUE(button.AnimationRunning(TDAzuzeButton::anClick));
    EXPECT_TRUE(button.AnimationRunning(TDAzuzeButton::anExit));
    SendButtonMouse(&button, QEvent::MouseButtonRelease, QPoint(5, 5));
    // Looked up afresh because the click's animation runs on a new timer; a pointer to the earlier
    // one might no longer be valid.
    TShapedButtonFakeTimer* timer = timers.Animation();
    ASSERT_NE(timer, nullptr);
    // The click's default interval of 40 now paces the exit animation as well, in place of its own
    // 30.
    EXPECT_EQ(timer->Interval(), 40);
    timer->Fire(); // exit frame 2, click frame 1
    timer->Fire(); // exit frame 3, click done
    EXPECT_EQ(button.AnimationFrame(TDAzuzeButton::anExit), 3);
    EXPECT_FALSE(button.AnimationRunning(TDAzuzeButton::anClick));
    // Checked before the event loop runs again: after that the timer has been freed and this
    // pointer must not be used.
    EXPECT_FALSE(timer->IsActive());
    // The done message detached the timer; it is freed from the event loop.
    EXPECT_FALSE(button.AnimationTimerExists());
    QCoreApplication::processEvents();
    EXPECT_EQ(timers.Animation(), nullptr);
    EXPECT_TRUE(timers.All.size() == 1); // only the rotation worker's is left
}

TEST(DAzuzeButton, AGalleryOfEveryKindTurnedIsDrawnAndMasked)
{
    EnsureTestApplication();
    QWidget gallery;
    gallery.setObjectName(QStringLiteral("ShapedButtonGallery"));
    gallery.resize(15 * 70, 2 * 80);
    gallery.setStyleSheet(QStringLiteral("QWidget#ShapedButtonGallery { background: white; }"));
    std::vector<TDAzuzeButton*> buttons;
    TDAzuzeButton* ellipse = nullptr;
    // Relies on the kinds being numbered from 0 to 14 without a gap, since the number is also the
    // column and 15 columns fit the gallery's width.
    for (int kind = bkRect; kind <= bkOval; ++kind)
        for (int row = 0; row < 2; ++row)
        {
            auto* button = new TDAzuzeButton(&gallery);
            button->setGeometry(5 + 70 * kind, 10 + 80 * row, 60, 40);
            button->SetButtonColor(QColor(70, 110, 200));
            button->SetButtonDepth(3);
            button->SetRotationCenterFixed(true);
            // Given before the kind, so that the bkUser button already has its region text when it
            // becomes one.
            button->SetStringButtonRegion(EncodedRegion(SquareFrame()));
            button->SetButtonKind(static_cast<TIAButtonKind>(kind));
            button->setText(QString::number(kind));
            button->Loaded();
            // A turn of 30 degrees about the centre. The window grows from 60 by 40 to about 72 by
            // 65, since 60 cos 30 + 40 sin 30 = 72 and 60 sin 30 + 40 cos 30 = 64.6.
            if (row == 1)
                button->SetButtonAngle(300);
            if (kind == bkElliptic && row == 0)
                ellipse = button;
            buttons.push_back(button);
        }
    gallery.show();
    QCoreApplication::processEvents();
    // grab() scales its pixmap by the device pixel ratio, so the pixel positions read below match
    // widget coordinates at a ratio of 1.
    const QImage picture = gallery.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(picture.save(QString::fromStdString(testing::TempDir() + "ShapedButtonGallery.png"),
                             "PNG"));

    std::set<QRgb> colours;
    for (int y = 0; y < picture.height(); y += 2)
        for (int x = 0; x < picture.width(); x += 2)
            colours.insert(picture.pixel(x, y));
    EXPECT_GT(colours.size(), 3u);
    for (TDAzuzeButton* button : buttons)
    {
        // Grabbing has painted each button, and painting is what hands the window region over.
        EXPECT_FALSE(button->WindowRegionPending()) << button->ButtonKind();
        EXPECT_FALSE(button->WindowRegion().isEmpty()) << button->ButtonKind();
    }

    ASSERT_NE(ellipse, nullptr);
    const QRegion mask = ellipse->mask();
    EXPECT_TRUE(mask.contains(QPoint(30, 20)));
    for (const QPoint corner : {QPoint(0, 0), QPoint(59, 0), QPoint(59, 39), QPoint(0, 39)})
        EXPECT_FALSE(mask.contains(corner)) << corner.x() << "," << corner.y();
    // The face shows inside the ellipse, the gallery's white at its corner;
    // the bevel is lit at the top and shaded at the bottom, inside the frame.
    const QPoint origin = ellipse->pos();
    EXPECT_NE(picture.pixel(origin + QPoint(30, 20)), qRgb(255, 255, 255));
    EXPECT_EQ(picture.pixel(origin + QPoint(1, 1)), qRgb(255, 255, 255));
    const QColor face(70, 110, 200);
    EXPECT_EQ(picture.pixel(origin + QPoint(30, 2)), LighterColor(face).rgb());
    EXPECT_EQ(picture.pixel(origin + QPoint(30, 37)), DarkerColor(face).rgb());
    // The channels add up to 70 + 110 + 200 = 380. That is above the limit of 360, so the face
    // counts as light and its frame is darkened twice.
    EXPECT_EQ(picture.pixel(origin + QPoint(30, 0)), DarkerColor(DarkerColor(face)).rgb());
}

// Gradient faces, read back from the composed picture of a 60 by 60 flat
// button (no bands or frames): linear at angle 0 from c1 on the top row to
// c2 on the bottom row, at 450 from the top-left corner to the bottom-right,
// circular with c1 in the centre; a gradient bitmap's row gives the colours,
// its last column the last line's, and disabled they are lighter twice.
TEST(DAzuzeButton, GradientFacesRunFromTheFirstColourToTheSecond)
{
    const QColor c1(200, 0, 0);
    const QColor c2(0, 0, 200);
    QImage strip(4, 2, QImage::Format_RGB32);
    // The first row gets a colour that no case expects, so a gradient taken from the wrong row
    // would be noticed.
    strip.fill(QColor(1, 2, 3));
    for (int x = 0; x < 4; ++x)
        strip.setPixel(x, 1, qRgb(10 * x, 100, 150));
    struct Case
    {
        const char* Name;
        TIAGradientKind Kind;
        int Angle;
        bool UseStrip;
        bool Enabled;
        QPoint At;
        QColor Expected;
    } cases[] = {
        {"linear 0, top row", gkLinear, 0, false, true, QPoint(30, 0), c1},
        {"linear 0, bottom row", gkLinear, 0, false, true, QPoint(30, 59), c2},
        {"linear 0, line 10 of 20", gkLinear, 0, false, true, QPoint(5, 30), BlendColors(c1, c2, 20, 10)},
        {"linear 450, top-left", gkLinear, 450, false, true, QPoint(0, 0), c1},
        {"linear 450, bottom-right", gkLinear, 450, false, true, QPoint(59, 59), c2},
        {"circular, centre", gkCircular, 450, false, true, QPoint(30, 30), c1},
        {"circular, corner", gkCircular, 450, false, true, QPoint(0, 0), c2},
        {"strip, first column", gkLinear, 0, true, true, QPoint(30, 0), QColor(0, 100, 150)},
        {"strip, last column", gkLinear, 0, true, true, QPoint(30, 59), QColor(30, 100, 150)},
        {"strip disabled, lighter twice", gkLinear, 0, true, false, QPoint(30, 0), QColor(64, 164, 214)},
        {"disabled blend of the lighter colours", gkLinear, 0, false, false, QPoint(30, 0), LighterColor(c1)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        TShapedButtonOnParent host;
        TDAzuzeButton& button = *host.Button;
        button.setGeometry(50, 60, 60, 60);
        button.SetButton3DKind(dkFlatten);
        button.SetButtonColor(c1);
        button.SetButtonColor1(c2);
        button.SetGradientKind(c.Kind);
        button.SetGradientAngle(c.Angle);
        if (c.UseStrip)
        {
            button.SetGradientBitmap(strip);
            button.SetGradientBitmapLine(1);
        }
        button.setEnabled(c.Enabled);
        // Composes the picture now, with all the settings above, instead of leaving it to the next
        // paint.
        button.UpdateButton();
        const QImage& picture = button.Picture();
        ASSERT_EQ(picture.size(), QSize(60, 60));
        EXPECT_EQ(QColor(picture.pixel(c.At)), c.Expected)
            << QColor(picture.pixel(c.At)).name().toStdString() << " for " << c.Expected.name().toStdString();
    }
    // With a count of zero there is nothing to divide by, and the first colour comes back.
    EXPECT_EQ(BlendColors(c1, c2, 0, 5), c1);
    // A third of the way, 10 + 10 / 3 = 13.3 and 20 - 10 / 3 = 16.7 give 13 and 17, so the result
    // is rounded to the nearest value, not cut off.
    EXPECT_EQ(BlendColors(QColor(10, 20, 30), QColor(20, 10, 30), 3, 1), QColor(13, 17, 30));
}

// With a gradient face the bands are gradients too: on an unturned 3D
// rectangle the lit top band lighter, the shaded bottom band darker, swapped
// when pressed, and the frame K(K(ButtonColor)).
TEST(DAzuzeButton, GradientBandsAreShadedGradients)
{
    QImage strip(4, 1, QImage::Format_RGB32);
    for (int x = 0; x < 4; ++x)
        strip.setPixel(x, 0, qRgb(10 * x, 100, 150));
    for (bool pressed : {false, true})
    {
        SCOPED_TRACE(pressed);
        TShapedButtonOnParent host;
        TDAzuzeButton& button = *host.Button;
        button.setGeometry(50, 60, 60, 60);
        button.SetButton3DKind(dk3D);
        button.SetButtonDepth(3);
        button.SetButtonColor(QColor(200, 0, 0));
        button.SetButtonColor1(QColor(0, 0, 200));
        button.SetGradientKind(gkLinear);
        button.SetGradientAngle(0);
        button.SetGradientBitmap(strip);
        button.setDown(pressed);
        button.UpdateButton();
        const QImage& picture = button.Picture();
        const QColor lighter(32, 132, 182); // L of column 0 (line 0)
        // One step lighter adds 32 to each channel and one step darker takes 32 away, stopping at
        // 0: red 30 becomes 0, 100 becomes 68 and 150 becomes 118.
        const QColor darker(0, 68, 118);    // K of column 3 (line 19)
        // Pressing does not change which gradient line is read, just whether it is made lighter or
        // darker.
        EXPECT_EQ(QColor(picture.pixel(30, 1)), pressed ? DarkerColor(QColor(0, 100, 150)) : lighter);
        EXPECT_EQ(QColor(picture.pixel(30, 58)), pressed ? LighterColor(QColor(30, 100, 150)) : darker);
        // The frame comes from ButtonColor even though the bitmap colours the face: 200 - 2 * 32 =
        // 136, pressed or not. It is darkened although the channels add up to 200, where a solid
        // face would have its frame lightened.
        EXPECT_EQ(QColor(picture.pixel(30, 0)), QColor(136, 0, 0));
        EXPECT_EQ(QColor(picture.pixel(30, 30)), QColor(20, 100, 150)); // the face: line 10, column 2
    }
}

// The gradients are kept between compositions: after each change of a
// colour, the angle, the kind, the bitmap (also one changed in place and
// set again), the state or the size, a button that composed all along
// shows the picture of a button made with the settings at that point.
TEST(DAzuzeButton, KeptGradientsFollowWhatTheyAreDrawnFrom)
{
    // Holds no defined pixels until one of the bitmap steps fills it. Those steps capture it by
    // reference and fill it on every call, so replaying them for a new button gives the same
    // colours again.
    QImage strip(2, 1, QImage::Format_RGB32);
    using TStep = std::function<void(TDAzuzeButton&)>;
    // The order counts, as each step builds on those before it: taking the bitmap away shows
    // something just because an earlier step had set one.
    const std::vector<std::pair<const char*, TStep>> steps = {
        {"first colour", [](TDAzuzeButton& b) { b.SetButtonColor(QColor(0, 200, 0)); }},
        {"second colour", [](TDAzuzeButton& b) { b.SetButtonColor1(QColor(90, 90, 0)); }},
        {"angle", [](TDAzuzeButton& b) { b.SetGradientAngle(1800); }},
        {"circular", [](TDAzuzeButton& b) { b.SetGradientKind(gkCircular); }},
        {"linear again", [](TDAzuzeButton& b) { b.SetGradientKind(gkLinear); }},
        {"bitmap", [&strip](TDAzuzeButton& b) { strip.fill(QColor(10, 20, 30)); b.SetGradientBitmap(strip); }},
        {"bitmap changed", [&strip](TDAzuzeButton& b) { strip.fill(QColor(40, 50, 60)); b.SetGradientBitmap(strip); }},
        {"no bitmap", [](TDAzuzeButton& b) { b.SetGradientBitmap(QImage()); }},
        {"disabled", [](TDAzuzeButton& b) { b.setEnabled(false); }},
        {"pressed", [](TDAzuzeButton& b) { b.setEnabled(true); b.setDown(true); }},
        {"taller", [](TDAzuzeButton& b) { b.setGeometry(50, 60, 60, 80); }},
    };
    const auto setUp = [](TDAzuzeButton& button) {
        button.setGeometry(50, 60, 60, 60);
        button.SetButton3DKind(dk3D);
        button.SetButtonDepth(3);
        button.SetButtonColor(QColor(200, 0, 0));
        button.SetButtonColor1(QColor(0, 0, 200));
        button.SetGradientKind(gkLinear);
        button.SetGradientAngle(0);
        // Which of the two windows is active is not this test's concern.
        button.SetShowFocusRGN(false);
    };
    TShapedButtonOnParent kept;
    setUp(*kept.Button);
    kept.Button->UpdateButton();
    for (size_t done = 0; done < steps.size(); ++done)
    {
        SCOPED_TRACE(steps[done].first);
        steps[done].second(*kept.Button);
        kept.Button->UpdateButton();
        // The second button is composed once, after all its steps, so it has no earlier gradients
        // that it could reuse. The first has composed after every step, and a gradient it failed
        // to renew would show as a difference.
        TShapedButtonOnParent fresh;
        setUp(*fresh.Button);
        for (size_t step = 0; step <= done; ++step)
            steps[step].second(*fresh.Button);
        fresh.Button->UpdateButton();
        const QImage& a = kept.Button->Picture();
        const QImage& b = fresh.Button->Picture();
        ASSERT_EQ(a.size(), b.size());
        int differ = 0;
        QPoint first(-1, -1);
        // The counter is raised just for pixels that differ, so first keeps the earliest one,
        // going row by row.
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                if (a.pixel(x, y) != b.pixel(x, y) && differ++ == 0)
                    first = QPoint(x, y);
        // The message is built when the check fails, so the pixels at (-1, -1) are not read for
        // two equal pictures.
        EXPECT_EQ(differ, 0) << "first at " << first.x() << "," << first.y() << " " << std::hex << a.pixel(first) << " " << b.pixel(first);
    }
}

namespace
{
// A button of 60 by 40 without bands or frames, laid out and composed.
struct TPictureButton
{
    TPictureButton()
    {
        Button.setGeometry(50, 60, 60, 40);
        Button.SetButton3DKind(dkNone);
        Button.SetButtonDepth(0);
        Button.SetButtonColor(QColor(255, 255, 255));
        QFont font(QStringLiteral("DejaVu Sans"), 12);
        // Setting a pixel size replaces the point size given above, so the text does not depend on
        // the screen's resolution.
        font.setPixelSize(14);
        // Without smoothing a text pixel has exactly the text colour. The tests that compare sets
        // of pixels need this, since blended edge pixels would belong to no set.
        font.setStyleStrategy(QFont::NoAntialias);
        font.setKerning(false);
        font.setHintingPreference(QFont::PreferFullHinting);
        Button.setFont(font);
        QPalette palette = Button.palette();
        palette.setColor(QPalette::ButtonText, Qt::black);
        Button.setPalette(palette);
        Button.setFocusPolicy(Qt::NoFocus);
        Button.Loaded();
        Parent.show();
        QCoreApplication::processEvents();
    }
    // The result refers to the button's picture, so finish reading it before composing the same
    // button again, or copy it, as the hot key test does.
    const QImage& Compose()
    {
        Button.UpdateButton();
        return Button.Picture();
    }
    struct TApplicationFirst
    {
        TApplicationFirst() { EnsureTestApplication(); }
    } ApplicationFirst;
    QWidget Parent;
    // Has to stay below Parent, which must exist before it can take the button as a child; Parent
    // then owns and deletes it.
    TDAzuzeButton& Button = *new TDAzuzeButton(&Parent);
};

// Compares the colour channels alone and ignores alpha. The pairs are ordered by x and then y, so
// the first element is a leftmost pixel.
std::set<std::pair<int, int>> ButtonPixelsOf(const QImage& picture, QRgb colour)
{
    std::set<std::pair<int, int>> pixels;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if ((picture.pixel(x, y) & 0xFFFFFFu) == (colour & 0xFFFFFFu))
                pixels.insert({x, y});
    return pixels;
}

// Moves the pixels along the diagonal, by the same amount right and down, or left and up for a
// negative amount. Nothing is cut at the picture's edge.
std::set<std::pair<int, int>> ButtonPixelsShifted(const std::set<std::pair<int, int>>& pixels,
                                                  int by)
{
    std::set<std::pair<int, int>> shifted;
    for (const auto& [x, y] : pixels)
        shifted.insert({x + by, y + by});
    return shifted;
}

// The first set is taken by value because it is changed and returned; the caller's set stays as it
// was.
std::set<std::pair<int, int>> ButtonPixelsWithout(std::set<std::pair<int, int>> pixels,
                                                  const std::set<std::pair<int, int>>& others)
{
    for (const auto& pixel : others)
        pixels.erase(pixel);
    return pixels;
}

// Four 10 by 10 cells of their own colours, each with a key-coloured
// 2 by 2 corner (the key is the bitmap's first pixel).
QImage FourCellGlyph()
{
    QImage glyph(40, 10, QImage::Format_RGB32);
    const QRgb colours[] = {qRgb(200, 0, 0), qRgb(0, 200, 0), qRgb(0, 0, 200), qRgb(200, 200, 0)};
    // The condition covers the first two columns and rows of each cell, so that every cell, not
    // just the first, has key-coloured pixels to test.
    for (int x = 0; x < 40; ++x)
        for (int y = 0; y < 10; ++y)
            glyph.setPixel(x, y, x % 10 < 2 && y < 2 ? qRgb(255, 0, 255) : colours[x / 10]);
    return glyph;
}
} // namespace

// The glyph cell by state on a white dial key: normal 0, hot 2, pressed 3,
// AltDown 3, disabled 1; key-coloured pixels leave the face white.
TEST(DAzuzeButtonDrawing, TheGlyphCellFollowsTheStateAndTheKeyColourLeavesTheFace)
{
    enum TState
    {
        Normal,
        Hot,
        Pressed,
        AltDown,
        Disabled
    };
    const struct
    {
        const char* Name;
        TState State;
        int Cell;
        QRgb Colour;
    } cases[] = {
        {"normal", Normal, 0, qRgb(200, 0, 0)},     {"hot", Hot, 2, qRgb(0, 0, 200)},
        {"pressed", Pressed, 3, qRgb(200, 200, 0)}, {"AltDown", AltDown, 3, qRgb(200, 200, 0)},
        {"disabled", Disabled, 1, qRgb(0, 200, 0)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Name);
        TPictureButton host;
        TDAzuzeButton& button = host.Button;
        button.SetTransparent(bttKeyColor);
        button.SetMainBitmap(FourCellGlyph());
        button.SetMainBitmapGlyphs(4);
        // Alignment is switched off so that the left and top values given next decide where the
        // glyph goes.
        button.SetBitmapHAlign(haNone);
        button.SetBitmapVAlign(vaNone);
        button.SetBitmapLeft(5);
        button.SetBitmapTop(5);
        if (c.State == Hot)
        {
            QEnterEvent enter(QPointF(30, 20), QPointF(30, 20), QPointF(30, 20));
            QCoreApplication::sendEvent(&button, &enter);
        }
        // Each flag is set from the state under test, so at most one of pressed, AltDown and
        // disabled holds in a case.
        button.setDown(c.State == Pressed);
        button.SetAltDown(c.State == AltDown);
        button.setEnabled(c.State != Disabled);
        const QImage& picture = host.Compose();
        EXPECT_EQ(button.GlyphCell(), c.Cell);
        // The cell covers the pixels from (5, 5) to (14, 14), so this one lies in its coloured
        // part.
        EXPECT_EQ(picture.pixel(10, 10) & 0xFFFFFFu, c.Colour & 0xFFFFFFu);
        EXPECT_EQ(picture.pixel(5, 5) & 0xFFFFFFu, 0xFFFFFFu); // key colour: the face
        EXPECT_EQ(picture.pixel(6, 6) & 0xFFFFFFu, 0xFFFFFFu);
        // This is pixel (2, 2) of the cell, the first past the key-coloured corner. Had the glyph
        // moved by one when pressed, the corner would still cover it, so a four-cell glyph stays
        // in place.
        EXPECT_EQ(picture.pixel(7, 7) & 0xFFFFFFu, c.Colour & 0xFFFFFFu);
    }
}

// One opaque cell: pressed it moves one pixel right and down; disabled it
// is ANDed with the face.
TEST(DAzuzeButtonDrawing, AOneCellGlyphMovesWhenPressedAndIsAndedWhenDisabled)
{
    QImage glyph(10, 10, QImage::Format_RGB32);
    glyph.fill(qRgb(0, 255, 255));
    // A red corner marks where the cell starts. The glyph is opaque here, so its first pixel is
    // drawn and not taken as a key.
    glyph.setPixel(0, 0, qRgb(255, 0, 0));
    for (const bool pressed : {false, true})
    {
        TPictureButton host;
        host.Button.SetMainBitmap(glyph);
        host.Button.SetBitmapHAlign(haNone);
        host.Button.SetBitmapVAlign(vaNone);
        host.Button.setDown(pressed);
        const QImage& picture = host.Compose();
        // No position is set in this test, so 5 is the default for both left and top.
        const int at = pressed ? 6 : 5;
        EXPECT_EQ(picture.pixel(at, at) & 0xFFFFFFu, 0xFF0000u) << pressed;
        EXPECT_EQ(picture.pixel(at + 1, at + 1) & 0xFFFFFFu, 0x00FFFFu) << pressed;
    }
    TPictureButton host;
    host.Button.SetMainBitmap(glyph);
    host.Button.SetBitmapHAlign(haNone);
    host.Button.SetBitmapVAlign(vaNone);
    host.Button.SetButtonColor(QColor(96, 160, 224));
    host.Button.setEnabled(false);
    const QImage& picture = host.Compose();
    // A glyph with a single cell has none of its own for the disabled state and uses cell 0.
    EXPECT_EQ(host.Button.GlyphCell(), 0);
    // The colour used is ButtonColor as it was set. A disabled face is filled one step lighter,
    // and ANDing with that would give 192 instead of 160 for green.
    EXPECT_EQ(QColor(picture.pixel(7, 7)), QColor(0, 160, 224)); // cyan AND the face colour
}

// A half-transparent red alpha glyph over a white face blends source-over.
TEST(DAzuzeButtonDrawing, AnAlphaGlyphIsBlendedOverTheFace)
{
    TPictureButton host;
    QImage glyph(10, 10, QImage::Format_ARGB32);
    glyph.fill(QColor(255, 0, 0, 128));
    host.Button.SetTransparent(bttAlpha);
    host.Button.SetMainBitmap(glyph);
    host.Button.SetBitmapHAlign(haCenter);
    host.Button.SetBitmapVAlign(vaCenter);
    // Centred in 60 by 40, the glyph covers x from 25 to 34 and y from 15 to 24. White shows
    // through with 255 - 128 = 127, hence the tolerance of one around 128.
    const QColor blended(host.Compose().pixel(30, 20));
    EXPECT_EQ(blended.red(), 255);
    EXPECT_NEAR(blended.green(), 128, 1);
    EXPECT_NEAR(blended.blue(), 128, 1);
}

// Solid faces and their captions: disabled, the face is L(ButtonColor) and
// the caption ButtonColor; no colour leaves the face undrawn and, disabled,
// the caption too; brightness 360 frames light, 361 dark; pressed swaps the
// outer band's lit and shaded faces.
TEST(DAzuzeButtonDrawing, SolidFacesCaptionsFramesAndBandsTakeTheirColours)
{
    const QColor c(100, 120, 140);
    {
        TPictureButton host;
        host.Button.SetButtonColor(c);
        host.Button.setText(QStringLiteral("WW"));
        host.Button.setEnabled(false);
        const QImage& picture = host.Compose();
        EXPECT_EQ(QColor(picture.pixel(0, 0)), LighterColor(c));
        const auto caption = ButtonPixelsOf(picture, c.rgb());
        EXPECT_GT(caption.size(), 10u);
        // Face and caption pixels together fill the whole picture, so no other colour, and no
        // smoothed edge, was drawn.
        EXPECT_EQ(ButtonPixelsOf(picture, LighterColor(c).rgb()).size() + caption.size(),
                  60u * 40u);
    }
    {
        TPictureButton host;
        // A default QColor is invalid, which the button takes as having no colour.
        host.Button.SetButtonColor(QColor());
        host.Button.setText(QStringLiteral("WW"));
        host.Button.setEnabled(false);
        const QImage& picture = host.Compose();
        EXPECT_EQ(ButtonPixelsOf(picture, qRgb(255, 255, 255)).size(), 60u * 40u); // nothing drawn
        host.Button.setEnabled(true);
        // An enabled caption takes the palette's text colour, black here, and so is drawn even
        // without a button colour.
        EXPECT_GT(ButtonPixelsOf(host.Compose(), qRgb(0, 0, 0)).size(), 10u);
    }
    // The two faces lie on either side of the limit: 3 * 120 = 360 still counts as dark, and one
    // more in red makes it light. Two steps of 32 give 120 + 64 = 184 and 121 - 64 = 57.
    const struct
    {
        QColor Face;
        QColor Frame;
    } frames[] = {
        {QColor(120, 120, 120), QColor(184, 184, 184)}, // 360: dark, L(L(c))
        {QColor(121, 120, 120), QColor(57, 56, 56)},    // 361: light, K(K(c))
    };
    for (const auto& f : frames)
    {
        TPictureButton host;
        host.Button.SetButton3DKind(dk3D);
        host.Button.SetButtonDepth(3);
        host.Button.SetButtonColor(f.Face);
        EXPECT_EQ(QColor(host.Compose().pixel(30, 0)), f.Frame) << ColorBrightness(f.Face);
    }
    for (const bool pressed : {false, true})
    {
        TPictureButton host;
        host.Button.SetButton3DKind(dk3D);
        host.Button.SetButtonDepth(3);
        host.Button.SetButtonColor(c);
        host.Button.setDown(pressed);
        const QImage& picture = host.Compose();
        // Row 0 is the frame, so the lit band starts at row 1; row 38 is in the bottom band of the
        // 40 rows.
        EXPECT_EQ(QColor(picture.pixel(30, 1)), pressed ? DarkerColor(c) : LighterColor(c));
        EXPECT_EQ(QColor(picture.pixel(30, 38)), pressed ? LighterColor(c) : DarkerColor(c));
    }
}

TEST(DAzuzeButtonDrawing, CaptionsAreCutAtTheirHotKeyMarks)
{
    const struct
    {
        const char* Text;
        // Each run is its text and whether it is underlined. A doubled mark stands for one plain
        // character and does not start a new run, so "a&&b" remains a single piece.
        std::vector<std::pair<const char*, bool>> Runs;
    } cases[] = {
        {"&Mute", {{"M", true}, {"ute", false}}},
        {"a&&b", {{"a&b", false}}},
        {"Mu&te", {{"Mu", false}, {"t", true}, {"e", false}}},
        {"end&", {{"end", false}, {" ", true}}},
        {"&&", {{"&", false}}},
    };
    for (const auto& c : cases)
    {
        const std::vector<TCaptionRun> runs = CaptionRuns(QString::fromUtf8(c.Text));
        // The sizes have to agree before the loop, which uses one index for both lists.
        ASSERT_EQ(runs.size(), c.Runs.size()) << c.Text;
        for (std::size_t i = 0; i < runs.size(); ++i)
        {
            EXPECT_EQ(runs[i].Text, QString::fromUtf8(c.Runs[i].first)) << c.Text;
            EXPECT_EQ(runs[i].Underlined, c.Runs[i].second) << c.Text;
        }
    }
    // A mark at the very end has no character to underline, so a blank is added, and the flag
    // tells it apart from a blank in the caller's text.
    EXPECT_TRUE(CaptionRuns(QStringLiteral("end&")).back().Appended);
}

// "&Mute" differs from "Mute" only under the M, which is underlined.
TEST(DAzuzeButtonDrawing, AHotKeyUnderlinesOnlyItsCharacter)
{
    TPictureButton plain;
    plain.Button.setText(QStringLiteral("Mute"));
    const QImage plainPicture = plain.Compose();
    TPictureButton marked;
    marked.Button.setText(QStringLiteral("&Mute"));
    const QImage markedPicture = marked.Compose();
    const auto text = ButtonPixelsOf(plainPicture, qRgb(0, 0, 0));
    ASSERT_FALSE(text.empty());
    // The set is ordered by x first, so its first element gives the left edge of the drawn text.
    const int left = text.begin()->first;
    const int mWidth = QFontMetrics(plain.Button.font()).horizontalAdvance(QLatin1Char('M'));
    int differing = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x)
            if (plainPicture.pixel(x, y) != markedPicture.pixel(x, y))
            {
                ++differing;
                // An underline can start a little to the left of the letter's own pixels, so one
                // column before the text is accepted; on the right the limit is the advance width
                // of the M.
                EXPECT_GE(x, left - 1);
                EXPECT_LE(x, left + mWidth) << "beyond the M at " << x << "," << y;
            }
    EXPECT_GT(differing, 0);
}

// Embossed: lighter at -1, darker at +1, the text's colour on top at 0.
TEST(DAzuzeButtonDrawing, AnEmbossedCaptionDrawsThreePasses)
{
    const QColor c(100, 120, 140);
    TPictureButton simple;
    simple.Button.SetButtonColor(c);
    simple.Button.setText(QStringLiteral("Hi"));
    // The plain caption supplies the pixel set from which all three passes are predicted below.
    const auto text = ButtonPixelsOf(simple.Compose(), qRgb(0, 0, 0));
    ASSERT_FALSE(text.empty());

    TPictureButton embossed;
    embossed.Button.SetButtonColor(c);
    embossed.Button.setText(QStringLiteral("Hi"));
    embossed.Button.SetCaption3dKind(ckEmbossed);
    const QImage& picture = embossed.Compose();
    EXPECT_EQ(ButtonPixelsOf(picture, qRgb(0, 0, 0)), text);
    // The darker pass sits one pixel right and down, and the text drawn after it hides the part
    // where they overlap.
    EXPECT_EQ(ButtonPixelsOf(picture, DarkerColor(c).rgb()),
              ButtonPixelsWithout(ButtonPixelsShifted(text, 1), text));
    // The lighter pass is drawn first, so both later ones can cover it and their pixels are taken
    // out of the expected set.
    EXPECT_EQ(ButtonPixelsOf(picture, LighterColor(c).rgb()),
              ButtonPixelsWithout(ButtonPixelsWithout(ButtonPixelsShifted(text, -1), text),
                                  ButtonPixelsShifted(text, 1)));

    // Disabled, the relief is plain.
    embossed.Button.setEnabled(false);
    const QImage& disabled = embossed.Compose();
    // The disabled face is one step lighter than ButtonColor, so the pixels in that colour are the
    // caption's alone, and they match the single pass of the plain button.
    EXPECT_EQ(ButtonPixelsOf(disabled, c.rgb()), text);
}

// A caption turned by 90 degrees runs upwards inside the button.
TEST(DAzuzeButtonDrawing, ATurnedCaptionRunsAlongItsAngle)
{
    for (const int angle : {0, 900})
    {
        TPictureButton host;
        // A square button puts the middle at 30 in both directions, so the same limits serve the
        // turned and the unturned caption.
        host.Button.setGeometry(50, 60, 60, 60);
        host.Button.setText(QStringLiteral("MMM"));
        host.Button.SetCaptionAngle(angle);
        const auto text = ButtonPixelsOf(host.Compose(), qRgb(0, 0, 0));
        ASSERT_FALSE(text.empty()) << angle;
        // The box starts inside out, with minima at 60 and maxima at 0, so the first pixel sets
        // all four sides; the check above ensures there is one.
        int left = 60, right = 0, top = 60, bottom = 0;
        for (const auto& [x, y] : text)
        {
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
        if (angle == 0)
            EXPECT_GT(right - left, bottom - top);
        else
            EXPECT_GT(bottom - top, right - left);
        // Centred either way.
        EXPECT_NEAR((left + right) / 2, 30, 4) << angle;
        // The slack of four pixels is there because the visible letters do not fill their line box
        // evenly, having free space above and below.
        EXPECT_NEAR((top + bottom) / 2, 30, 4) << angle;
    }
}

// An animation's frames show over the picture, one per tick, until it ends.
TEST(DAzuzeButtonDrawing, AnimationFramesShowOverThePictureUntilTheEnd)
{
    TShapedButtonTimers timers;
    TShapedButtonOnParent host(timers.Factory());
    TDAzuzeButton& button = *host.Button;
    button.SetButton3DKind(dkNone);
    button.SetShowFocusRGN(false);
    button.SetButtonColor(QColor(255, 255, 255));
    // Two cells of 10 by 10 side by side, red for the first frame and blue for the second.
    QImage strip(20, 10, QImage::Format_RGB32);
    for (int x = 0; x < 20; ++x)
        for (int y = 0; y < 10; ++y)
            strip.setPixel(x, y, x < 10 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
    button.SetOnEnterBitmap(strip);
    button.SetOnEnterGlyphs(2);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(&button, &enter);
    ASSERT_NE(timers.Animation(), nullptr);
    // Grabbing paints the widget, including the current frame, whereas Picture() gives the
    // composed button without it.
    const auto shown = [&button] { return button.grab().toImage().pixel(8, 8) & 0xFFFFFFu; };
    timers.Animation()->Fire();
    EXPECT_EQ(shown(), 0xFF0000u);
    EXPECT_EQ(button.Picture().pixel(8, 8) & 0xFFFFFFu, 0xFFFFFFu); // not in the picture
    timers.Animation()->Fire();
    EXPECT_EQ(shown(), 0x0000FFu);
    // The strip has two frames, so the third tick ends the animation and the white face shows
    // again.
    timers.Animation()->Fire();
    EXPECT_FALSE(button.AnimationRunning(TDAzuzeButton::anEnter));
    EXPECT_EQ(shown(), 0xFFFFFFu);
}

// Every shape with each bevel kind, solid and both gradient faces, hot and
// pressed, unturned and turned 300, with an alpha glyph and relief
// captions, beside both trackers: grabbed for the artifacts.
TEST(DAzuzeButtonDrawing, AGalleryOfFacesBevelsStatesAndTrackersIsDrawn)
{
    EnsureTestApplication();
    QWidget gallery;
    gallery.setObjectName(QStringLiteral("ShapedButtonDrawingGallery"));
    gallery.setStyleSheet(
        QStringLiteral("QWidget#ShapedButtonDrawingGallery { background: white; }"));
    // Counts the bevel kinds from the last one, so dkNone has to remain the highest value and the
    // numbering has to start at 0 without gaps.
    constexpr int Kinds3D = dkNone + 1;
    gallery.resize(Kinds3D * 46 + 10, 15 * 36 + 60);
    QImage glyph(12, 12, QImage::Format_ARGB32);
    glyph.fill(QColor(255, 255, 0, 160));
    std::vector<TDAzuzeButton*> buttons;
    // Faces, states and turning alternate across the table, so that each
    // shows on every shape and with every bevel kind.
    for (int kind = bkRect; kind <= bkOval; ++kind)
        for (int bevel = 0; bevel < Kinds3D; ++bevel)
        {
            auto* button = new TDAzuzeButton(&gallery);
            button->setGeometry(5 + 46 * bevel, 5 + 36 * kind, 42, 32);
            button->SetButtonColor(QColor(70, 110, 200));
            button->SetButtonColor1(QColor(230, 120, 40));
            button->SetButtonDepth(3);
            button->SetButton3DKind(static_cast<TIA3DKind>(bevel));
            // The three face kinds move on by one with each column and each row, so neighbouring
            // buttons differ.
            button->SetGradientKind(static_cast<TIAGradientKind>((kind + bevel) % 3));
            button->SetRotationCenterFixed(true);
            button->SetStringButtonRegion(EncodedRegion(SquareFrame()));
            button->SetButtonKind(static_cast<TIAButtonKind>(kind));
            button->SetTransparent(bttAlpha);
            button->SetMainBitmap(glyph);
            button->SetBitmapHAlign(haCenter);
            button->SetBitmapVAlign(vaCenter);
            button->SetCaption3dKind(static_cast<TIACaption3dKind>(kind % 3));
            button->setText(QStringLiteral("&%1").arg(kind));
            button->Loaded();
            if ((kind + bevel) % 2 == 1)
                button->SetButtonAngle(300);
            // Halving the kind keeps this pattern independent of the turning above. In the first
            // column, kinds 0 to 3 are unturned and hot, turned and hot, unturned and pressed,
            // turned and pressed.
            if ((kind / 2 + bevel) % 2 == 0)
            {
                QEnterEvent enter(QPointF(20, 16), QPointF(20, 16), QPointF(20, 16));
                QCoreApplication::sendEvent(button, &enter);
            }
            else
                button->setDown(true);
            buttons.push_back(button);
        }
    auto* standard = new TTracker(&gallery);
    // Placed below the 15 rows of 36 pixels, which end at 540, so the trackers do not cover a
    // button's cell.
    standard->setGeometry(5, 15 * 36 + 10, 150, 24);
    standard->SetPosition(40);
    auto* led = new TTracker(&gallery);
    led->setGeometry(170, 15 * 36 + 10, 150, 24);
    led->SetAppearance(tapLED);
    led->SetPosition(90);
    gallery.show();
    QCoreApplication::processEvents();
    const QImage picture = gallery.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(picture.save(
        QString::fromStdString(testing::TempDir() + "ShapedButtonDrawingGallery.png"), "PNG"));

    std::set<QRgb> colours;
    for (int y = 0; y < picture.height(); y += 2)
        for (int x = 0; x < picture.width(); x += 2)
            colours.insert(picture.pixel(x, y));
    EXPECT_GT(colours.size(), 50u);
    for (TDAzuzeButton* button : buttons)
        EXPECT_FALSE(button->Picture().isNull());
    // Each tracker shows more than its background.
    for (const TTracker* tracker : {standard, led})
    {
        // The pixels are read along row 12, the middle of the tracker's 24 rows. More than two
        // colours there mean that something is drawn beyond a background and a single line.
        std::set<QRgb> own;
        for (int x = 0; x < 150; ++x)
            own.insert(picture.pixel(tracker->pos() + QPoint(x, 12)));
        EXPECT_GT(own.size(), 2u);
    }
}

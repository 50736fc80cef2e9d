/*
 * Drives TDAzuzeButton through its setters and through events sent straight to it, then compares
 * the outlines, regions, angles and pixels it gives with values worked out in the tests. Timers
 * come from a factory that hands out fakes, so rotation and animation advance one tick per Fire
 * call and no test waits for a clock. The fakes list themselves in a TShapedButtonTimers, which
 * must outlive the button that owns them. Tests that need a visible button put it on a shown
 * parent; the others use a bare one and read its computed state.
 */
#include "DiveDavoda.h"

#include "QtTestApplication.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QGridLayout>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <set>
#include <string>
#include <vector>

namespace
{
// Timers that fire only when the test says so.
class TShapedButtonFakeTimer final : public IControlTimer
{
public:
    // The timer enters itself in the caller's list, so a test can reach a timer that the button
    // owns and made by itself.
    explicit TShapedButtonFakeTimer(std::vector<TShapedButtonFakeTimer*>& all) : FAll(all)
    {
        FAll.push_back(this);
    }
    // Removal from the list is what lets a test see that a timer was destroyed. The constructor
    // added exactly one entry, so find has a match to erase.
    ~TShapedButtonFakeTimer() override { FAll.erase(std::find(FAll.begin(), FAll.end(), this)); }
    void Start(int intervalMs) override
    {
        FInterval = intervalMs;
        FActive = true;
    }
    void Stop() override { FActive = false; }
    bool IsActive() const override { return FActive; }
    int Interval() const override { return FInterval; }
    void SetSingleShot(bool singleShot) override { SingleShot = singleShot; }
    // Plays one expiry by hand. A stopped timer ignores the call, as a real one would not expire.
    void Fire()
    {
        if (!FActive)
            return;
        // The flag is cleared before the handler runs, so a handler that calls Start again leaves
        // the timer active. Clearing it afterwards would undo that restart, which the rotation
        // test checks.
        if (SingleShot)
            FActive = false;
        if (OnTimer)
            OnTimer();
    }
    bool SingleShot = false;

private:
    // Held by reference: the destructor still writes to this list, so the list must live longer
    // than each timer in it.
    std::vector<TShapedButtonFakeTimer*>& FAll;
    bool FActive = false;
    int FInterval = 0;
};

// Makes the fakes and finds them again by their behaviour. Declare it before the parent or the
// fixture in a test: locals are destroyed in reverse order, and the dying button's timers still
// use All.
struct TShapedButtonTimers
{
    std::vector<TShapedButtonFakeTimer*> All;
    TControlTimerFactory Factory()
    {
        // The lambda keeps the address of this struct, so a copied or moved TShapedButtonTimers
        // would leave the factory filling the old list.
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
    // Finds running timers only. Null therefore means either no animation timer or a stopped one;
    // to tell these apart, look at the size of All.
    TShapedButtonFakeTimer* Animation() const
    {
        for (TShapedButtonFakeTimer* timer : All)
            if (!timer->SingleShot && timer->IsActive())
                return timer;
        return nullptr;
    }
};

void SendButtonKey(QWidget* widget, QEvent::Type type, int key)
{
    // The event goes directly to the widget, so it needs no keyboard focus, and it has been
    // handled when sendEvent returns.
    QKeyEvent event(type, key, Qt::NoModifier,
                    key == Qt::Key_Space ? QStringLiteral(" ") : QString());
    QCoreApplication::sendEvent(widget, &event);
}

void SendButtonMouse(QWidget* widget, QEvent::Type type, const QPoint& at)
{
    // The buttons argument is the state after the event: the left button is held after a press and
    // no button after a release.
    const Qt::MouseButtons buttons =
        type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
    QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), Qt::LeftButton, buttons,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

// Points holds the corners of all outlines one after another; Counts says how many belong to each,
// and Depths is 0 for an outer outline and 1 for a hole. A donut 64 wide has Counts 56, 56 and 112
// points.
struct TOutlines
{
    Tpoints Points;
    Tintegers Counts;
    Tintegers Depths;
};

// Asking for bkArc also changes the button's height, so the button is not const here and callers
// must read its size after this call, not before.
TOutlines OutlineOf(TDAzuzeButton& button, TIAButtonKind kind)
{
    TOutlines o;
    button.ShapeOutline(kind, o.Points, o.Counts, o.Depths);
    return o;
}

// The square frame (0, 0)-(20, 20) with the hole (5, 5)-(15, 15).
QRegion SquareFrame()
{
    // The subtraction leaves four rectangles: the full-width bands above and below the hole and
    // the two pieces beside it. Encoded, that is 32 + 4 * 16 = 96 bytes, or 192 characters.
    QRegion frame(0, 0, 20, 20);
    return frame - QRegion(5, 5, 10, 10);
}

// Region data as the system stores it, each byte written as "!" and the
// byte plus 128, so that no byte is sent as itself.
QString EncodedRegion(const QRegion& region, std::uint32_t headerSize = 32, std::uint32_t type = 1,
                      int extraCount = 0)
{
    // The record is eight 32-bit values (header size, type, rectangle count, byte size of the
    // rectangles, four bounds) followed by four values per rectangle. The default arguments give a
    // well-formed record; the others spoil one header field each.
    QByteArray data;
    // Writes the low byte first by shifting, so the result does not depend on the byte order of
    // the machine.
    const auto put = [&data](std::uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            data.append(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    const QRect bounds = region.boundingRect();
    put(headerSize);
    put(type);
    // Only the count grows with extraCount, not the byte size or the data, so a value of 1
    // announces a rectangle that has no bytes.
    put(static_cast<std::uint32_t>(region.rectCount() + extraCount));
    put(static_cast<std::uint32_t>(region.rectCount() * 16));
    put(static_cast<std::uint32_t>(bounds.x()));
    put(static_cast<std::uint32_t>(bounds.y()));
    // Right and bottom are exclusive, x + width and y + height. QRect::right() would be one less
    // and each rectangle would lose a column.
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
        // The cast to unsigned char comes first because char may be signed. Byte 20 becomes 148,
        // and byte 200 becomes 328 & 0xFF = 72.
        text += QChar(static_cast<char16_t>((static_cast<unsigned char>(byte) + 128) & 0xFF));
    }
    return text;
}

// A button at (50, 60) of 40 by 20 on a shown parent.
struct TShapedButtonOnParent
{
    // The order matters: geometry first, then Loaded, then show. The parent owns the button, so
    // Button is a plain pointer that ends with Parent.
    explicit TShapedButtonOnParent(TControlTimerFactory timers = {})
    {
        Parent.resize(300, 300);
        Button = new TDAzuzeButton(&Parent, std::move(timers));
        Button->setGeometry(50, 60, 40, 20);
        Button->Loaded();
        Parent.show();
        // Delivers the events queued by showing, so that they do not arrive in the middle of a
        // test.
        QCoreApplication::processEvents();
    }
    // The application exists before the parent is made.
    struct TApplicationFirst
    {
        TApplicationFirst() { EnsureTestApplication(); }
    } ApplicationFirst;
    QWidget Parent;
    TDAzuzeButton* Button = nullptr;
};
} // namespace

// Two sizes are used because the curved kinds change their number of points with the size, while
// the polygons keep theirs: bkDonut goes from 64 to 112, bkArrow stays at 7.
TEST(DAzuzeButtonShapes, EveryKindGivesItsPointCountInsideTheFrame)
{
    EnsureTestApplication();
    TDAzuzeButton button;
    const struct
    {
        TIAButtonKind Kind;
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
            button.SetButtonWidth(size.width());
            button.SetButtonHeight(size.height());
            const TOutlines o = OutlineOf(button, c.Kind);
            EXPECT_EQ(static_cast<int>(o.Points.size()),
                      size.width() == 40 ? c.Count40x20 : c.Count64x64);
            // Read back after the outline is made, since bkArc has replaced the height by then: 28
            // instead of 64, 17 instead of 20. The limits W and H are included because points are
            // corners between pixels, not pixels.
            const int W = button.ButtonWidth();
            const int H = button.ButtonHeight();
            for (const QPoint& p : o.Points)
            {
                EXPECT_GE(p.x(), 0);
                EXPECT_LE(p.x(), W);
                EXPECT_GE(p.y(), 0);
                EXPECT_LE(p.y(), H);
            }
            // The donut is the one kind here with a second outline; the other kinds, bkUser
            // without a region included, give a single outline of depth 0.
            if (c.Kind != bkDonut)
            {
                EXPECT_EQ(o.Depths, Tintegers{0});
            }
        }
}

// Checks actual positions where the previous test only counts points, and the sizes at which a
// shape cannot be built and the plain rectangle takes its place.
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
        // Asserted before the loop, because the radius test relies on peaks and inner points
        // alternating: even indices are peaks, odd ones inner points.
        ASSERT_EQ(star.Points.size(), size_t(2 * peaks));
        for (size_t i = 0; i < star.Points.size(); ++i)
        {
            // The centre is (32, 32), so peaks lie 32 away and inner points about 10.67.
            // Whole-pixel coordinates shift a point a little, hence the tolerance of 1.
            const double radius = std::hypot(star.Points[i].x() - 32.0, star.Points[i].y() - 32.0);
            EXPECT_NEAR(radius, i % 2 == 0 ? 32.0 : 32.0 / 3, 1.0) << i;
        }
    }

    // The arc sets the button's height: R = round(64 / (2 sin 60 deg)) = 37,
    // height round(37 (1 - cos 60 deg / 2)) = 28.
    OutlineOf(button, bkArc);
    EXPECT_EQ(button.ButtonHeight(), 28);
    button.SetButtonWidth(40);
    // The arc does not keep this height. For width 40, R = round(40 / 1.732) = 23 and the height
    // is round(23 * 0.75) = 17.
    button.SetButtonHeight(20);
    OutlineOf(button, bkArc);
    EXPECT_EQ(button.ButtonHeight(), 17);

    const struct
    {
        const char* Name;
        TIAButtonKind Kind;
        QSize Size;
        double RadiusRatio;
    } fallbacks[] = {
        {"arc of one outer point", bkArc, {2, 2}, 0.5},
        {"arc of no inner point", bkArc, {40, 20}, 0.0},
        {"oval without caps", bkOval, {10, 2}, 0.5},
    };
    // Width, height and ratio are set again in each round, because nothing from the arcs drawn
    // above may carry over.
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
        // An arc that falls back to the rectangle leaves the height as it was set, unlike the
        // successful arcs above.
        EXPECT_EQ(button.ButtonHeight(), H);
    }
}

TEST(DAzuzeButtonShapes, AUserRegionIsTracedScaledToTheButtonAndThinned)
{
    EnsureTestApplication();
    TDAzuzeButton button;
    button.SetButtonWidth(40);
    button.SetButtonHeight(40);
    // The kind is set first: a button of another kind leaves the region with the caller, and the
    // null check below would fail.
    button.SetButtonKind(bkUser);
    auto region = std::make_unique<QRegion>(SquareFrame());
    button.SetUserRegion(region);
    EXPECT_TRUE(region == nullptr); // taken over
    const TOutlines frame = OutlineOf(button, bkUser);
    // The 20-pixel source is stretched to 40, so coordinates double: the hole's 5 and 15 become 10
    // and 30. The outer outline comes first and the hole follows as an outline of its own.
    EXPECT_EQ(
        frame.Points,
        (Tpoints{{0, 0}, {40, 0}, {40, 40}, {0, 40}, {10, 10}, {30, 10}, {30, 30}, {10, 30}}));
    EXPECT_EQ(frame.Depths, (Tintegers{0, 1}));

    // A one-pixel notch: its staircase is simplified away when traced, and
    // the point doubled by scaling to 40 pixels is thinned away.
    auto notched = std::make_unique<QRegion>(QRegion(0, 0, 100, 100) - QRegion(50, 0, 1, 1));
    // Scaled from 100 to 40, the notch's sides at 50 and 51 both land on 20, which leaves the
    // single point (20, 0) on the top edge.
    button.SetUserRegion(notched);
    const TOutlines thin = OutlineOf(button, bkUser);
    EXPECT_EQ(thin.Points, (Tpoints{{0, 0}, {20, 0}, {40, 0}, {40, 40}, {0, 40}}));
}

TEST(DAzuzeButton, AnglesAreNormalisedAndCaptionAndGradientFollowWhenFixed)
{
    EnsureTestApplication();
    // Angles are tenths of a degree, kept within -1799 to 1800 by adding or taking full turns of
    // 3600. So 3700 gives 100, and -1800 gives 1800, the one accepted form of a half turn.
    const struct
    {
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
    // By default the caption follows the button and the gradient does not, so the caption takes
    // 300 while the gradient keeps its 450.
    button.SetButtonAngle(300);
    EXPECT_EQ(button.CaptionAngle(), 300);
    EXPECT_EQ(button.GradientAngle(), 450);
    button.SetCaptionFixed(false);
    button.SetGradientFixed(true);
    // The gradient turns by the change, not to the new angle: 1700 - 300 = 1400, and 450 + 1400 =
    // 1850 wraps to -1750.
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
        bool Centre;
        int Angle;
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
        // Each case gets a new button at (50, 60), since a turn changes both the position and the
        // size of the window.
        TShapedButtonOnParent setup;
        TDAzuzeButton& button = *setup.Button;
        button.SetRotationPointX(c.Fixed.x());
        button.SetRotationPointY(c.Fixed.y());
        button.SetRotationCenterFixed(c.Centre);
        const QPoint fixed = c.Centre ? QPoint(20, 10) : c.Fixed;
        // Taken in the parent's coordinates before the turn. For the first case it is (60, 65);
        // the point then sits at (5, 30) in the turned window, so the window has to move to about
        // (55, 35).
        const QPoint before = button.pos() + fixed;
        button.SetButtonAngle(c.Angle);
        // The window takes the size of the turned shape, while ButtonWidth and ButtonHeight go on
        // describing the unturned one.
        EXPECT_EQ(button.size(), QSize(20, 40));
        EXPECT_EQ(button.PictureSize(), QSize(20, 40));
        EXPECT_EQ(button.ButtonWidth(), 40);
        EXPECT_EQ(button.ButtonHeight(), 20);
        const QPoint after = button.pos() + c.Expected;
        // One pixel of difference is accepted because positions are whole pixels and the turned
        // point is rounded.
        EXPECT_LE(std::abs(after.x() - before.x()), 1);
        EXPECT_LE(std::abs(after.y() - before.y()), 1);
        // The window region is the turned rectangle.
        EXPECT_EQ(button.WindowRegion(), QRegion(0, 0, 20, 40));
    }
}

// A refused value leaves the old one in place and is not clipped to the nearest limit. One
// untouched button serves for all the calls, so the expected values are its defaults.
TEST(DAzuzeButton, OutOfRangeValuesAreIgnored)
{
    EnsureTestApplication();
    TDAzuzeButton button;
    button.SetMainBitmapGlyphs(5);
    button.SetPeaksNumber(2);
    button.SetPeaksNumber(21);
    // A half turn per tick is refused in both directions, unlike SetButtonAngle, which would wrap
    // -1800 to 1800.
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
    // Only the sign is checked: no geometry was set, so the width is whatever the bare button
    // started with.
    EXPECT_GE(button.ButtonWidth(), 0);
    EXPECT_EQ(button.GradientBitmapLine(), 0);
    EXPECT_EQ(button.OnEnterGlyphs(), 1);

    // The limits themselves are accepted.
    button.SetPeaksNumber(20);
    button.SetRotatedAngle(-1799);
    button.SetRadiusRatio(1.0);
    button.SetArcAngle(0.01);
    EXPECT_EQ(button.PeaksNumber(), 20);
    EXPECT_EQ(button.RotatedAngle(), -1799);
    EXPECT_DOUBLE_EQ(button.RadiusRatio(), 1.0);
    EXPECT_DOUBLE_EQ(button.ArcAngle(), 0.01);
}

// The timer's life is followed through four steps: not made before the button is shown, running
// after it, stopped by SetRotated(false), and running again on the same object.
TEST(DAzuzeButton, TheRotationWorkerTurnsTheButtonEveryTickUntilPaused)
{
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

    // Each tick adds the default RotatedAngle of 40, four degrees, to the current angle.
    rotation->Fire();
    EXPECT_EQ(button->ButtonAngle(), 40);
    rotation->Fire();
    EXPECT_EQ(button->ButtonAngle(), 80);
    EXPECT_TRUE(rotation->IsActive()); // started again after the handled tick

    // A new time reaches the running timer at once, without a pause and restart.
    button->SetRotatedTime(60);
    EXPECT_EQ(rotation->Interval(), 60);
    button->SetRotated(false);
    // This is the check that pausing works. The fake drops the Fire below by itself once it is
    // stopped.
    EXPECT_FALSE(rotation->IsActive());
    rotation->Fire();
    EXPECT_EQ(button->ButtonAngle(), 80);
    // Turning goes on from the angle reached, 80 + 40 = 120. The pointer found earlier is still
    // used, so the worker must keep its timer while paused.
    button->SetRotated(true);
    rotation->Fire();
    EXPECT_EQ(button->ButtonAngle(), 120);
}

// While Space is held, the button ignores the pointer entering or leaving: the hot state stays as
// it was and neither callback is raised.
TEST(DAzuzeButton, HoldingSpaceKeepsTheHotState)
{
    TShapedButtonOnParent setup;
    TDAzuzeButton& button = *setup.Button;
    int entered = 0;
    int left = 0;
    button.onMouseEnter = [&entered](TDAzuzeButton*) { ++entered; };
    button.onMouseExit = [&left](TDAzuzeButton*) { ++left; };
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

    SendButtonKey(&button, QEvent::KeyPress, Qt::Key_Space);
    EXPECT_TRUE(button.SpaceHeld());
    enter();
    EXPECT_FALSE(button.Hot());
    EXPECT_EQ(entered, 0);
    // The earlier enter event was swallowed, so the test sends a new one after the release, and
    // the counter then shows one entry, not two.
    SendButtonKey(&button, QEvent::KeyRelease, Qt::Key_Space);
    EXPECT_FALSE(button.SpaceHeld());
    enter();
    EXPECT_TRUE(button.Hot());
    EXPECT_EQ(entered, 1);

    // The same in the other direction: a button that is already hot stays hot when the pointer
    // leaves during the key press.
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
    // At 20 by 20 the button has the size of the source frame, so scaling changes nothing and the
    // window region can be compared with SquareFrame() directly.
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
    // The computed region changes at once, but the widget's mask does not; until a paint passes it
    // on, it counts as pending.
    EXPECT_EQ(button.WindowRegion(), SquareFrame());
    EXPECT_TRUE(button.WindowRegionPending());
    // repaint() paints before it returns, so the mask can be read on the next lines. The point (2,
    // 2) lies on the frame and (10, 10) in its hole.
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
    // The whole text has 192 characters. Cutting it to 30 leaves 15 bytes, less than the 32-byte
    // header.
    const QString whole = EncodedRegion(SquareFrame());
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
        // The good region is put back before each broken text, so the rectangle found afterwards
        // comes from that text and is not left over from the round before.
        button.SetStringButtonRegion(whole);
        ASSERT_EQ(button.WindowRegion(), SquareFrame());
        button.SetStringButtonRegion(b.Text);
        EXPECT_EQ(button.WindowRegion(), QRegion(0, 0, 20, 20));
    }
    // Characters sent as themselves, the second of each pair ignored.
    QString plain;
    const QString escaped = EncodedRegion(SquareFrame());
    for (qsizetype i = 0; i < escaped.size(); i += 2)
    {
        // Undoes the encoding: character 148 gives 276 & 0xFF = 20.
        const int byte = (escaped[i + 1].unicode() + 128) & 0xFF;
        // Zero and "!" stay in their escaped form: a plain "!" would be read as the start of an
        // escape. Other bytes take a filler so that each byte still uses two characters.
        if (byte != 0 && byte != '!')
            plain += QChar(static_cast<char16_t>(byte)) + QStringLiteral("x");
        else
            plain += escaped.mid(i, 2);
    }
    button.SetStringButtonRegion(plain);
    EXPECT_EQ(button.WindowRegion(), SquareFrame());
}

// Follows one timer serving two animations at once. Entering and leaving swaps the enter animation
// for the exit one; a click then joins the exit animation and does not end it.
TEST(DAzuzeButton, AnimationsRunOnTheirTimerAndAClickLeavesTheExitAnimationRunning)
{
    TShapedButtonTimers timers;
    TShapedButtonOnParent setup(timers.Factory());
    TDAzuzeButton& button = *setup.Button;
    button.SetOnExitGlyphs(3);
    button.SetOnExitInterval(30);

    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(&button, &enter);
    EXPECT_TRUE(button.AnimationRunning(TDAzuzeButton::anEnter));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&button, &leave);
    EXPECT_FALSE(button.AnimationRunning(TDAzuzeButton::anEnter));
    EXPECT_TRUE(button.AnimationRunning(TDAzuzeButton::anExit));
    // Asserted first because the lines below use the pointer, which is null unless an animation
    // timer is running.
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
    TShapedButtonFakeTimer* timer = timers.Animation();
    ASSERT_NE(timer, nullptr);
    // The interval is 40, not the exit animation's 30, which shows that the click's timer has
    // taken over. The old pointer must not be used after the click, so it is looked up again.
    EXPECT_EQ(timer->Interval(), 40);
    timer->Fire(); // exit frame 2, click frame 1
    timer->Fire(); // exit frame 3, click done
    EXPECT_EQ(button.AnimationFrame(TDAzuzeButton::anExit), 3);
    EXPECT_FALSE(button.AnimationRunning(TDAzuzeButton::anClick));
    // The object can still be read here, because it is freed only when the event loop runs below.
    // After processEvents the pointer is no longer valid.
    EXPECT_FALSE(timer->IsActive());
    // The done message detached the timer; it is freed from the event loop.
    EXPECT_FALSE(button.AnimationTimerExists());
    QCoreApplication::processEvents();
    EXPECT_EQ(timers.Animation(), nullptr);
    // The null result above would also come from a timer that is merely stopped; the list size
    // shows that it was destroyed.
    EXPECT_TRUE(timers.All.size() == 1); // only the rotation worker's is left
}

TEST(DAzuzeButton, AGalleryOfEveryKindTurnedIsDrawnAndMasked)
{
    EnsureTestApplication();
    QWidget gallery;
    // The name limits the style sheet to the gallery itself. A plain background rule would be
    // passed on to the buttons and change their drawing.
    gallery.setObjectName(QStringLiteral("ShapedButtonGallery"));
    gallery.resize(15 * 70, 2 * 80);
    gallery.setStyleSheet(QStringLiteral("QWidget#ShapedButtonGallery { background: white; }"));
    std::vector<TDAzuzeButton*> buttons;
    TDAzuzeButton* ellipse = nullptr;
    // One column per kind, 70 pixels apart: the upper row stands upright, the lower one is turned
    // by 30 degrees.
    for (int kind = bkRect; kind <= bkOval; ++kind)
        for (int row = 0; row < 2; ++row)
        {
            auto* button = new TDAzuzeButton(&gallery);
            button->setGeometry(5 + 70 * kind, 10 + 80 * row, 60, 40);
            button->SetButtonColor(QColor(70, 110, 200));
            button->SetButtonDepth(3);
            button->SetRotationCenterFixed(true);
            // Set before the kind, so a bkUser button has its source region as soon as it becomes
            // one.
            button->SetStringButtonRegion(EncodedRegion(SquareFrame()));
            button->SetButtonKind(static_cast<TIAButtonKind>(kind));
            button->setText(QString::number(kind));
            button->Loaded();
            if (row == 1)
                button->SetButtonAngle(300);
            if (kind == bkElliptic && row == 0)
                ellipse = button;
            buttons.push_back(button);
        }
    gallery.show();
    QCoreApplication::processEvents();
    // RGB32 pixels read back as opaque, which the comparisons with qRgb values need. Picture and
    // widget coordinates agree only at a device pixel ratio of 1.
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
        // Showing and grabbing have painted the buttons, so their regions must have been handed
        // over by now.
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
    // For the face (70, 110, 200) the lit band is (102, 142, 232), the shaded band (38, 78, 168)
    // and the outer frame (6, 46, 136).
    EXPECT_EQ(picture.pixel(origin + QPoint(30, 2)), LighterColor(face).rgb());
    EXPECT_EQ(picture.pixel(origin + QPoint(30, 37)), DarkerColor(face).rgb());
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
    // Row 0 gets a colour that no case expects, so reading the wrong line of the bitmap fails. Row
    // 1 carries the column number in its red channel: 0, 10, 20, 30.
    QImage strip(4, 2, QImage::Format_RGB32);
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
        // A new host for each case, so that no bitmap, angle or disabled state carries over. Its
        // button has no caption that could cover a sampled pixel.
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
        // The picture is composed here and read directly, so the check does not wait for a paint
        // event.
        button.UpdateButton();
        const QImage& picture = button.Picture();
        // A picture of another size would put the sample points on other lines or outside it, so
        // the test stops here.
        ASSERT_EQ(picture.size(), QSize(60, 60));
        EXPECT_EQ(QColor(picture.pixel(c.At)), c.Expected)
            << QColor(picture.pixel(c.At)).name().toStdString() << " for " << c.Expected.name().toStdString();
    }
    // A blend of zero steps returns the first colour and does not divide by zero.
    EXPECT_EQ(BlendColors(c1, c2, 0, 5), c1);
    // One step of three: 10 + 10 / 3 gives 13, 20 - 10 / 3 gives 17, and equal channels stay as
    // they are.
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
        // setDown gives the pressed look without a mouse event, so no click animation is started.
        button.setDown(pressed);
        button.UpdateButton();
        const QImage& picture = button.Picture();
        const QColor lighter(32, 132, 182); // L of column 0 (line 0)
        // Red is 30 in column 3, below 32, so it drops to 0 and does not wrap round.
        const QColor darker(0, 68, 118);    // K of column 3 (line 19)
        // Pressed, the two rules change places but each band keeps its own column: the top becomes
        // (0, 68, 118) and the bottom (62, 132, 182).
        EXPECT_EQ(QColor(picture.pixel(30, 1)), pressed ? DarkerColor(QColor(0, 100, 150)) : lighter);
        EXPECT_EQ(QColor(picture.pixel(30, 58)), pressed ? LighterColor(QColor(30, 100, 150)) : darker);
        // The frame comes from ButtonColor and not from the bitmap, 200 - 32 - 32 = 136, and is
        // the same pressed or not.
        EXPECT_EQ(QColor(picture.pixel(30, 0)), QColor(136, 0, 0));
        EXPECT_EQ(QColor(picture.pixel(30, 30)), QColor(20, 100, 150)); // the face: line 10, column 2
    }
}

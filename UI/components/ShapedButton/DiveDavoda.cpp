/*
 * Implements a push button whose outline can take many shapes, be turned to an angle and carry
 * gradients, glyphs, captions, bevels and short animations. Setters store a value and then redraw
 * the picture or rebuild the shape. BuildRegions turns the outline into the window region and the
 * band regions and calls DrawPicture, which composes FPicture off screen; paintEvent then applies
 * a pending mask and shows the picture, OnPaint's drawing and the current animation frame.
 * FButtonWidth and FButtonHeight describe the unturned button, FPictureSize the turned one, and
 * SyncSize must reconcile them with the widget before they are used. Flags mark the button's own
 * moves, drawing and mask changes, so that the events these cause are not taken for outside ones.
 */
#include "DiveDavoda.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

namespace
{
// Channels stop at 255 instead of wrapping, so 223 and 240 both become 255 and repeated lightening
// ends at white.
int Lighter(int channel)
{
    return channel < 224 ? channel + 32 : 255;
}

// The floor is 0, so 20 and 32 both become 0. As both ends clamp, darkening a lightened channel
// need not restore it: 240 goes to 255 and back to 223.
int Darker(int channel)
{
    return channel < 32 ? 0 : channel - 32;
}
} // namespace

// Splits a caption at its "&" marks into runs that are underlined or not. "A&&B &Cd" gives "A&B "
// plain, "C" underlined and "d" plain. A mark at the very end gives an underlined blank flagged as
// appended, which DrawCaption leaves out when it measures the text.
std::vector<TCaptionRun> CaptionRuns(const QString& text)
{
    std::vector<TCaptionRun> runs;
    QString run;
    for (qsizetype i = 0; i < text.size(); ++i)
    {
        if (text[i] != u'&')
        {
            run += text[i];
            continue;
        }
        // The doubled mark is tested before the single one; otherwise the second "&" would be
        // taken as the character to underline. The extra step over it keeps it from being read
        // again as a new mark.
        if (i + 1 < text.size() && text[i + 1] == u'&')
        {
            run += u'&';
            ++i;
            continue;
        }
        // Text collected so far goes out before the underlined character, so the runs stay in
        // reading order. Empty runs are not stored.
        if (!run.isEmpty())
            runs.push_back({run, false});
        run.clear();
        if (i + 1 < text.size())
        {
            runs.push_back({QString(text[i + 1]), true});
            ++i;
        }
        else
            runs.push_back({QStringLiteral(" "), true, true});
    }
    if (!run.isEmpty())
        runs.push_back({run, false});
    return runs;
}

namespace
{
// Copies the cell's pixels that differ from the key colour; the rest of
// the picture stays as it is. Pixels outside either bitmap are left out.
void CopyKeyColorPixels(QImage& picture, const QImage& bitmap, const QRect& source,
                        const QPoint& at)
{
    // The key is the top left pixel of the whole bitmap, not of the cell being copied, so all
    // cells of a strip share one key. The top byte is masked off because colours are compared
    // without alpha.
    const QRgb key = bitmap.pixel(0, 0) & 0xFFFFFFu;
    for (int y = 0; y < source.height(); ++y)
    {
        const int sy = source.top() + y;
        const int dy = at.y() + y;
        if (sy < 0 || sy >= bitmap.height() || dy < 0 || dy >= picture.height())
            continue;
        // Rows are read and written as 32-bit pixels, so both images must use a 32-bit format.
        const auto* from = reinterpret_cast<const QRgb*>(bitmap.constScanLine(sy));
        auto* to = reinterpret_cast<QRgb*>(picture.scanLine(dy));
        for (int x = 0; x < source.width(); ++x)
        {
            const int sx = source.left() + x;
            const int dx = at.x() + x;
            if (sx < 0 || sx >= bitmap.width() || dx < 0 || dx >= picture.width())
                continue;
            if ((from[sx] & 0xFFFFFFu) != key)
                to[dx] = from[sx] | 0xFF000000u;
        }
    }
}

// The opaque copy; with the AND form each pixel is combined with the
// brush (the face colour), as a disabled one-cell glyph is drawn.
void CopyOpaquePixels(QImage& picture, const QImage& bitmap, const QRect& source, const QPoint& at,
                      bool andWithBrush, QRgb brush)
{
    for (int y = 0; y < source.height(); ++y)
    {
        // The source rectangle may start at -1, as it does for a pressed glyph with one cell, and
        // the target may hang over the picture's edge. Rows and columns are therefore tested one
        // by one against both images.
        const int sy = source.top() + y;
        const int dy = at.y() + y;
        if (sy < 0 || sy >= bitmap.height() || dy < 0 || dy >= picture.height())
            continue;
        const auto* from = reinterpret_cast<const QRgb*>(bitmap.constScanLine(sy));
        auto* to = reinterpret_cast<QRgb*>(picture.scanLine(dy));
        for (int x = 0; x < source.width(); ++x)
        {
            const int sx = source.left() + x;
            const int dx = at.x() + x;
            if (sx < 0 || sx >= bitmap.width() || dx < 0 || dx >= picture.width())
                continue;
            // With the AND form a white pixel takes the brush colour and a black one stays black.
            // Alpha is then forced to opaque, since the AND could have cleared it.
            to[dx] = (andWithBrush ? (from[sx] & brush) : from[sx]) | 0xFF000000u;
        }
    }
}

// Draws the frame wholly inside the rectangle. A one-pixel pen covers width + 1 by height + 1
// pixels, so the rectangle is made one smaller first. Empty or reversed rectangles, such as a
// small button minus a large inset, draw nothing.
void FrameRect(QPainter& painter, const QRect& rect, const QColor& color)
{
    if (rect.width() <= 0 || rect.height() <= 0)
        return;
    painter.setPen(color);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
}
} // namespace

QColor LighterColor(const QColor& color)
{
    return QColor(Lighter(color.red()), Lighter(color.green()), Lighter(color.blue()));
}

QColor DarkerColor(const QColor& color)
{
    return QColor(Darker(color.red()), Darker(color.green()), Darker(color.blue()));
}

// The plain sum of the channels, from 0 for black to 765 for white. DrawBevel compares it with its
// threshold for dark faces.
int ColorBrightness(const QColor& color)
{
    return color.red() + color.green() + color.blue();
}

// Step k of n from c1 to c2: k = 0 gives c1 and k = n gives c2. The division truncates toward
// zero, so a channel going from 200 to 100 in 3 steps is 167 at step 1. With n = 0 there is
// nothing to divide by and c1 is returned.
QColor BlendColors(const QColor& c1, const QColor& c2, int n, int k)
{
    if (n == 0)
        return c1;
    const auto step = [n, k](int from, int to) { return (from + k * (to - from) / n) & 0xFF; };
    return QColor(step(c1.red(), c2.red()), step(c1.green(), c2.green()), step(c1.blue(), c2.blue()));
}

namespace
{
using Real = long double;
constexpr Real ButtonPi = std::numbers::pi_v<long double>;

int RoundHalfEven(Real value)
{
    return static_cast<int>(std::nearbyint(value));
}

Real Radians(int tenths)
{
    return tenths * ButtonPi / 1800;
}

// Into -1799..1800, as subtracting 3600 while above 1800 and adding 3600
// while below -1799 would.
int NormaliseAngle(int angle)
{
    // Works in 64 bits so that angles near the limits of int do not overflow in the subtraction.
    // The number of full turns comes from one division: 1801 needs one turn and becomes -1799,
    // 5400 becomes 1800, and -1800 becomes 1800 as well.
    long long a = angle;
    if (a > 1800)
        a -= ((a - 1800 + 3599) / 3600) * 3600;
    else if (a < -1799)
        a += ((-1799 - a + 3599) / 3600) * 3600;
    return static_cast<int>(a);
}

// The one-pixel frame just inside a region's edge.
QRegion FrameOfRegion(const QRegion& region)
{
    // A pixel is inner when its left, right, upper and lower neighbours all belong to the region;
    // diagonal neighbours do not count. A 5 by 5 square keeps a 3 by 3 core and gives a frame of
    // 16 pixels, while parts one or two pixels thick are all frame.
    const QRegion inner = region & region.translated(1, 0) & region.translated(-1, 0) &
                          region.translated(0, 1) & region.translated(0, -1);
    return region - inner;
}

void FillRegion(QPainter& painter, const QRegion& region, const QColor& color)
{
    for (const QRect& r : region)
        painter.fillRect(r, color);
}

// The region's pixels of a picture of the same size and format copied in,
// row by row.
void CopyRegionPixels(QImage& picture, const QImage& source, const QRegion& region)
{
    Q_ASSERT(picture.size() == source.size() && picture.depth() == 32 && source.depth() == 32);
    const QRect bounds = picture.rect();
    for (const QRect& r : region)
    {
        // Regions of turned shapes can reach past the picture, so each rectangle is clipped before
        // its rows are copied directly. Without this, the row copy would run beyond the line.
        const QRect part = r & bounds;
        if (part.isEmpty())
            continue;
        const size_t bytes = static_cast<size_t>(part.width()) * sizeof(QRgb);
        for (int y = part.top(); y <= part.bottom(); ++y)
            std::memcpy(reinterpret_cast<QRgb*>(picture.scanLine(y)) + part.left(),
                        reinterpret_cast<const QRgb*>(source.constScanLine(y)) + part.left(), bytes);
    }
}

// A polygon set with the alternate fill: a point is inside when an odd
// number of the polygons cover it. One even-odd polygon holds them all, each
// reached from the first point and left back to it along the same segment:
// a segment passed both ways adds two crossings, which cancel.
QRegion AlternateRegion(const Tpoints& points, const Tintegers& counts)
{
    // The first point of the list serves as the hub that links all outlines. An empty list has no
    // hub and gives an empty region.
    if (points.empty())
        return QRegion();
    const QPoint origin = points.front();
    QPolygon polygon;
    polygon.reserve(static_cast<qsizetype>(points.size() + 2 * counts.size()));
    size_t first = 0;
    for (int n : counts)
    {
        // Stops at a count that is not positive or that asks for more points than the list holds.
        // Outlines gathered before it still form the region.
        if (n <= 0 || first + static_cast<size_t>(n) > points.size())
            break;
        for (int i = 0; i < n; ++i)
            polygon.append(points[first + static_cast<size_t>(i)]);
        // Closes the outline and then walks back to the hub. A face of four points thus adds six
        // entries, which is what the reservation of two extra points per outline allows for.
        polygon.append(points[first]);
        polygon.append(origin);
        first += static_cast<size_t>(n);
    }
    return QRegion(polygon, Qt::OddEvenFill);
}

// Each byte passes through unsigned char first; a plain char may be signed and would spread its
// sign over the higher bits. The caller must make sure that four bytes exist from the given place
// on.
std::uint32_t LittleEndian32(const QByteArray& bytes, qsizetype at)
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
}

// Region data as the system stores it: a 32-byte header (its own size 32,
// type 1 for rectangles, the count of rectangles, a size hint and the
// bounds) and 16-byte rectangles of four little-endian 32-bit edges.
// Anything that is not one whole such record gives no region; nothing is
// read past the bytes given.
std::optional<QRegion> RegionFromData(const QByteArray& data)
{
    constexpr qsizetype headerSize = 32;
    constexpr qsizetype rectSize = 16;
    // The length is tested first, so the header fields are read only when they are there.
    if (data.size() < headerSize || LittleEndian32(data, 0) != headerSize ||
        LittleEndian32(data, 4) != 1)
        return std::nullopt;
    const std::uint64_t count = LittleEndian32(data, 8);
    // The count is compared with the number of rectangles the bytes can hold, found by dividing
    // the length, so a huge count cannot overflow a multiplication. 64 bytes leave room for (64 -
    // 32) / 16 = 2 rectangles.
    if (count > static_cast<std::uint64_t>((data.size() - headerSize) / rectSize))
        return std::nullopt;
    QRegion region;
    for (std::uint64_t i = 0; i < count; ++i)
    {
        const qsizetype at = headerSize + static_cast<qsizetype>(i) * rectSize;
        const auto edge = [&](int k)
        { return static_cast<std::int32_t>(LittleEndian32(data, at + 4 * k)); };
        // Edges are widened to 64 bits because right minus left can exceed 32 bits when the edges
        // lie at opposite ends of the range. Rectangles with no positive width or height are
        // skipped, and larger sizes are cut to the greatest int.
        const std::int64_t left = edge(0), top = edge(1), right = edge(2), bottom = edge(3);
        if (right > left && bottom > top)
            region += QRect(static_cast<int>(left), static_cast<int>(top),
                            static_cast<int>(std::min<std::int64_t>(right - left, INT32_MAX)),
                            static_cast<int>(std::min<std::int64_t>(bottom - top, INT32_MAX)));
    }
    return region;
}

// 2n characters give n bytes: the code of character 2i, or, when that is
// "!", the code of character 2i + 1 minus 128. An odd length gives none.
std::optional<QByteArray> DecodeRegionText(const QString& text)
{
    const QByteArray codes = text.toLatin1();
    if (codes.size() % 2 != 0)
        return std::nullopt;
    QByteArray bytes(codes.size() / 2, '\0');
    for (qsizetype i = 0; i < bytes.size(); ++i)
    {
        const unsigned char first = static_cast<unsigned char>(codes[2 * i]);
        const unsigned char second = static_cast<unsigned char>(codes[2 * i + 1]);
        // "!" serves as the escape, so the byte 33, which is "!" itself, has to be written as "!"
        // followed by the code 161. In a pair that does not start with "!" the second character is
        // ignored.
        bytes[i] =
            static_cast<char>(first == '!' ? static_cast<unsigned char>(second - 128) : first);
    }
    return bytes;
}

// Replaces the set with a single outer boundary. The count is taken before the points are moved
// out of the parameter, which would leave it without a size to rely on.
void SetOnePointOutline(Tpoints& points, Tintegers& counts, Tintegers& depths, Tpoints outline)
{
    counts = {static_cast<int>(outline.size())};
    depths = {0};
    points = std::move(outline);
}
} // namespace

TDAzuzeButton::TDAzuzeButton(QWidget* parent) : TDAzuzeButton(parent, TControlTimerFactory()) {}

TDAzuzeButton::TDAzuzeButton(QWidget* parent, TControlTimerFactory timers)
    : QPushButton(parent), FTimers(std::move(timers)),
      FButtonColor(palette().color(QPalette::Button)),
      FButtonColor1(palette().color(QPalette::Dark)), FArcAngle(2 * std::numbers::pi / 3)
{
    // An empty factory is replaced by Qt timers here, so the rest of the class can call FTimers
    // without testing it.
    if (!FTimers)
        FTimers = [] { return NewQtControlTimer(); };
    FAltCaptionFont = font();
    FButtonWidth = width();
    FButtonHeight = height();
    FPictureSize = size();
    // At least one pixel, because DrawPicture may read pixel (0, 0) of the previous picture as a
    // background colour. The sizes above must be set before BuildRegions, which both shapes and
    // draws.
    FPicture = QImage(FPictureSize.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    FPicture.fill(Qt::white);
    BuildRegions();
}

TDAzuzeButton::~TDAzuzeButton()
{
    // The rotation timer was given this button as its target, so it is stopped before the members
    // are destroyed.
    if (FRotateTimer)
        FRotateTimer->Stop();
    FRotated = false;
}

// ---- setters: each acts only on a change ----

#define QV_SET_AND_UPDATE(field, value)                                                            \
    do                                                                                             \
    {                                                                                              \
        if (field == (value))                                                                      \
            return;                                                                                \
        field = (value);                                                                           \
        UpdateButton();                                                                            \
    } while (false)

// The return inside the macro leaves the setter itself, so nothing placed after it would run on an
// unchanged value. This form recomputes the outline and regions, which also redraws; the form
// above only redraws the picture on the existing regions.
#define QV_SET_AND_REBUILD(field, value)                                                           \
    do                                                                                             \
    {                                                                                              \
        if (field == (value))                                                                      \
            return;                                                                                \
        field = (value);                                                                           \
        RebuildShape();                                                                            \
    } while (false)

void TDAzuzeButton::SetAltCaption(const QString& caption)
{
    QV_SET_AND_UPDATE(FAltCaption, caption);
}
void TDAzuzeButton::SetAltCaptionTop(int top)
{
    QV_SET_AND_UPDATE(FAltCaptionTop, top);
}
void TDAzuzeButton::SetAltCaptionLeft(int left)
{
    QV_SET_AND_UPDATE(FAltCaptionLeft, left);
}
void TDAzuzeButton::SetAltCaptionFont(const QFont& font)
{
    QV_SET_AND_UPDATE(FAltCaptionFont, font);
}
// Stored as given, without normalising. SetButtonAngle brings it into range when a fixed caption
// turns along with the button.
void TDAzuzeButton::SetCaptionAngle(int angle)
{
    QV_SET_AND_UPDATE(FCaptionAngle, angle);
}
void TDAzuzeButton::SetCaptionHAlign(TIAHAlign align)
{
    QV_SET_AND_UPDATE(FCaptionHAlign, align);
}
void TDAzuzeButton::SetCaptionVAlign(TIAVAlign align)
{
    QV_SET_AND_UPDATE(FCaptionVAlign, align);
}
void TDAzuzeButton::SetAltDown(bool down)
{
    QV_SET_AND_UPDATE(FAltDown, down);
}
void TDAzuzeButton::SetButtonColor(const QColor& color)
{
    QV_SET_AND_UPDATE(FButtonColor, color);
}
void TDAzuzeButton::SetButtonColor1(const QColor& color)
{
    QV_SET_AND_UPDATE(FButtonColor1, color);
}
// The mode also decides the format in which SetMainBitmap and SetAnimationBitmap keep their
// pictures. A bitmap whose alpha matters therefore has to be set after bttAlpha has been chosen.
void TDAzuzeButton::SetTransparent(TButtonTransparency mode)
{
    QV_SET_AND_UPDATE(FTransparent, mode);
}
void TDAzuzeButton::SetBitmapHAlign(TIAHAlign align)
{
    QV_SET_AND_UPDATE(FBitmapHAlign, align);
}
void TDAzuzeButton::SetBitmapVAlign(TIAVAlign align)
{
    QV_SET_AND_UPDATE(FBitmapVAlign, align);
}
void TDAzuzeButton::SetCaptionFixed(bool fixed)
{
    QV_SET_AND_UPDATE(FCaptionFixed, fixed);
}
void TDAzuzeButton::SetCaption3dKind(TIACaption3dKind kind)
{
    QV_SET_AND_UPDATE(FCaption3dKind, kind);
}
void TDAzuzeButton::SetGradientKind(TIAGradientKind kind)
{
    QV_SET_AND_UPDATE(FGradientKind, kind);
}
void TDAzuzeButton::SetGradientAngle(int angle)
{
    QV_SET_AND_UPDATE(FGradientAngle, angle);
}
void TDAzuzeButton::SetShowFocusRGN(bool show)
{
    QV_SET_AND_UPDATE(FShowFocusRGN, show);
}
void TDAzuzeButton::SetCustomDraw(bool custom)
{
    QV_SET_AND_UPDATE(FCustomDraw, custom);
}
// The border kinds place the focus outline further in, and BuildRegions computes that inset, so a
// redraw alone would keep the old focus frame.
void TDAzuzeButton::SetButton3DKind(TIA3DKind kind)
{
    QV_SET_AND_REBUILD(FButton3DKind, kind);
}
void TDAzuzeButton::SetButtonDepth(int depth)
{
    QV_SET_AND_REBUILD(FButtonDepth, depth);
}
void TDAzuzeButton::SetRotationCenterFixed(bool fixed)
{
    QV_SET_AND_REBUILD(FRotationCenterFixed, fixed);
}

#undef QV_SET_AND_UPDATE
#undef QV_SET_AND_REBUILD

// Needs no redraw: the flag is read when SetButtonAngle next decides whether the gradient angle
// follows the turn.
void TDAzuzeButton::SetGradientFixed(bool fixed)
{
    FGradientFixed = fixed;
}

void TDAzuzeButton::SetGradientBitmap(const QImage& bitmap)
{
    // Kept gradients need no clearing. Their entries record the bitmap's cache key, so images made
    // from another bitmap no longer match.
    FGradientBitmap = bitmap;
    RebuildShape();
}

void TDAzuzeButton::SetGradientBitmapLine(int line)
{
    // A negative line is refused. One beyond the bitmap's height is stored, and GradientColor then
    // reads row 0.
    if (line < 0 || line == FGradientBitmapLine)
        return;
    FGradientBitmapLine = line;
    UpdateButton();
}

// After loading, an explicit position switches the alignment off, since DrawCaption would
// otherwise replace the stored value. While loading, the alignment stays, so the order in which
// the two are set up does not matter. Setting the value already held changes neither.
void TDAzuzeButton::SetCaptionTop(int top)
{
    if (FCaptionTop == top)
        return;
    FCaptionTop = top;
    if (FLoaded)
        FCaptionVAlign = vaNone;
    UpdateButton();
}

void TDAzuzeButton::SetCaptionLeft(int left)
{
    if (FCaptionLeft == left)
        return;
    FCaptionLeft = left;
    if (FLoaded)
        FCaptionHAlign = haNone;
    UpdateButton();
}

void TDAzuzeButton::SetBitmapTop(int top)
{
    if (FBitmapTop == top)
        return;
    FBitmapTop = top;
    // GlyphPosition uses the stored coordinate only with vaNone. The switch happens once loading
    // is over, as for the caption.
    if (FLoaded)
        FBitmapVAlign = vaNone;
    UpdateButton();
}

void TDAzuzeButton::SetBitmapLeft(int left)
{
    if (FBitmapLeft == left)
        return;
    FBitmapLeft = left;
    if (FLoaded)
        FBitmapHAlign = haNone;
    UpdateButton();
}

void TDAzuzeButton::SetMainBitmap(const QImage& bitmap)
{
    // A null picture clears the glyph. Others are brought to 32 bits, with alpha only in bttAlpha
    // mode, because the pixel copies read whole 32-bit rows.
    FMainBitmap = bitmap.isNull() || bitmap.height() == 0
                      ? QImage()
                      : bitmap.convertToFormat(FTransparent == bttAlpha ? QImage::Format_ARGB32
                                                                        : QImage::Format_RGB32);
    UpdateButton();
}

// The cells of the strip are, from left to right, normal, disabled, hot or focused, and pressed,
// which is why the count stops at 4. Values outside 1 to 4 are ignored.
void TDAzuzeButton::SetMainBitmapGlyphs(int glyphs)
{
    if (glyphs < 1 || glyphs > 4 || glyphs == FMainBitmapGlyphs)
        return;
    FMainBitmapGlyphs = glyphs;
    UpdateButton();
}

// No redraw is asked for. AnimationStep reads the strip on each step, so an animation that is
// already running goes on with the new one.
void TDAzuzeButton::SetAnimationBitmap(TAnimation animation, const QImage& bitmap)
{
    FAnimations[animation].Bitmap =
        bitmap.isNull() || bitmap.height() == 0
            ? QImage()
            : bitmap.convertToFormat(FTransparent == bttAlpha ? QImage::Format_ARGB32
                                                              : QImage::Format_RGB32);
}

void TDAzuzeButton::SetOnEnterBitmap(const QImage& bitmap)
{
    SetAnimationBitmap(anEnter, bitmap);
}
void TDAzuzeButton::SetOnExitBitmap(const QImage& bitmap)
{
    SetAnimationBitmap(anExit, bitmap);
}
void TDAzuzeButton::SetOnClickBitmap(const QImage& bitmap)
{
    SetAnimationBitmap(anClick, bitmap);
}
// Counts below 1 are ignored, because the strip's width is later divided by this number to find
// the width of a frame.
void TDAzuzeButton::SetOnEnterGlyphs(int glyphs)
{
    if (glyphs > 0)
        FAnimations[anEnter].Glyphs = glyphs;
}
void TDAzuzeButton::SetOnExitGlyphs(int glyphs)
{
    if (glyphs > 0)
        FAnimations[anExit].Glyphs = glyphs;
}
void TDAzuzeButton::SetOnClickGlyphs(int glyphs)
{
    if (glyphs > 0)
        FAnimations[anClick].Glyphs = glyphs;
}
// Ignored, not postponed, while the animation runs: its timer was started with the old interval,
// and the two stay in agreement.
void TDAzuzeButton::SetOnEnterInterval(int interval)
{
    if (!FAnimations[anEnter].Running)
        FAnimations[anEnter].Interval = interval;
}
void TDAzuzeButton::SetOnExitInterval(int interval)
{
    if (!FAnimations[anExit].Running)
        FAnimations[anExit].Interval = interval;
}
void TDAzuzeButton::SetOnClickInterval(int interval)
{
    if (!FAnimations[anClick].Running)
        FAnimations[anClick].Interval = interval;
}

void TDAzuzeButton::SetPeaksNumber(int peaks)
{
    // The number is stored for whatever shape is current, but only the polygon and the star are
    // rebuilt, as other shapes do not use it. At least 3 peaks are needed for an area.
    if (peaks < 3 || peaks > 20 || peaks == FPeaksNumber)
        return;
    FPeaksNumber = peaks;
    if (FButtonKind == bkPoly || FButtonKind == bkPolyStar)
        RebuildShape();
}

void TDAzuzeButton::SetRadiusRatio(double ratio)
{
    // Written as a negated range so that NaN, which fails both comparisons, is refused along with
    // values outside 0 to 1.
    if (!(ratio >= 0 && ratio <= 1) || ratio == FRadiusRatio)
        return;
    FRadiusRatio = ratio;
    if (FButtonKind == bkDonut || FButtonKind == bkArc)
        RebuildShape();
}

void TDAzuzeButton::SetArcAngle(double angle)
{
    if (!(angle >= 0.01 && angle <= 2 * std::numbers::pi) || angle == FArcAngle)
        return;
    FArcAngle = angle;
    if (FButtonKind == bkArc)
        RebuildShape();
}

// This is the step added on each rotation tick, not the current angle. A new value takes effect
// with the next tick, and values of a half turn or more are ignored.
void TDAzuzeButton::SetRotatedAngle(int angle)
{
    if (angle >= -1799 && angle <= 1799)
        FRotatedAngle = angle;
}

void TDAzuzeButton::SetRotatedTime(int time)
{
    // Before the button is first shown there is no timer, so the value is only stored and
    // showEvent passes it on. A running timer is paused around the change and resumed; a paused
    // one stays paused.
    if (time < 0 || time == FRotatedTime)
        return;
    FRotatedTime = time;
    if (!FRotateTimer)
        return;
    if (FRotateTimer->Paused())
        FRotateTimer->SetInterval(time);
    else
    {
        FRotateTimer->Pause();
        FRotateTimer->SetInterval(time);
        FRotateTimer->Resume();
    }
}

void TDAzuzeButton::SetRotated(bool rotated)
{
    if (rotated == FRotated)
        return;
    // The wish is remembered even without a timer, and showEvent starts the turning if it is still
    // set then.
    FRotated = rotated;
    if (!FRotateTimer)
        return;
    if (rotated)
        FRotateTimer->Resume();
    else
        FRotateTimer->Pause();
}

void TDAzuzeButton::SetRotationPointX(int x)
{
    if (x == FRotationPointX)
        return;
    // The point is given in the coordinates of the unturned button. Choosing one gives up the
    // fixed centre, because BuildRegions ignores the point while FRotationCenterFixed is set.
    FRotationPointX = x;
    FRotationCenterFixed = false;
    RebuildShape();
}

void TDAzuzeButton::SetRotationPointY(int y)
{
    if (y == FRotationPointY)
        return;
    FRotationPointY = y;
    FRotationCenterFixed = false;
    RebuildShape();
}

void TDAzuzeButton::SetButtonKind(TIAButtonKind kind)
{
    if (kind == FButtonKind)
        return;
    FPreviousButtonKind = FButtonKind;
    // The kind must be stored before UserSourceChanged runs, which traces the source only while
    // the kind is bkUser.
    FButtonKind = kind;
    if (kind == bkUser)
        UserSourceChanged();
    else
        RebuildShape();
}

// With the flag on, the source region is traced, scaled to the button's size and given a bevel.
// With it off, BuildRegions uses the region as it is, unscaled and unturned.
void TDAzuzeButton::SetUserRGNAUTO(bool automatic)
{
    if (automatic == FUserRGNAUTO)
        return;
    FUserRGNAUTO = automatic;
    if (automatic)
        UserSourceChanged();
    else
        RebuildShape();
}

void TDAzuzeButton::SetStringButtonRegion(const QString& text)
{
    if (text == FStringButtonRegion)
        return;
    FStringButtonRegion = text;
    // Empty text stands for the whole unturned rectangle. Text that cannot be decoded, or that
    // holds no valid region data, leaves no region, and ShapeOutline then falls back to the
    // rectangle.
    if (text.isEmpty())
        FStringRegion = QRegion(0, 0, FButtonWidth, FButtonHeight);
    else if (const std::optional<QByteArray> data = DecodeRegionText(text))
        FStringRegion = RegionFromData(*data);
    else
        FStringRegion.reset();
    FUserSource = ursString;
    UserSourceChanged();
}

void TDAzuzeButton::SetUserRegion(std::unique_ptr<QRegion>& region)
{
    // The caller keeps its region when the call is refused: for a null pointer, for a kind other
    // than bkUser, or for a region equal to the present one. On success the region is copied and
    // the caller's pointer is emptied.
    if (!region || FButtonKind != bkUser || (FUserRegion && *FUserRegion == *region))
        return;
    FUserRegion = *region;
    region.reset();
    FUserSource = ursUser;
    UserSourceChanged();
}

const std::optional<QRegion>& TDAzuzeButton::UserSource() const
{
    // A static empty value lets the method return a reference even when no source has been chosen.
    static const std::optional<QRegion> none;
    switch (FUserSource)
    {
    case ursString:
        return FStringRegion;
    case ursUser:
        return FUserRegion;
    case ursNone:
        break;
    }
    return none;
}

void TDAzuzeButton::UserSourceChanged()
{
    const std::optional<QRegion>& source = UserSource();
    if (FButtonKind == bkUser && FUserRGNAUTO && source)
    {
        // The lists are cleared first because RegionToPolygons leaves them untouched for an empty
        // region, and the outlines of the previous source would survive. Empty counts make
        // ShapeOutline use the rectangle.
        FUserPoints.clear();
        FUserCounts.clear();
        FUserDepths.clear();
        RegionToPolygons(*source, FUserPoints, FUserCounts, FUserDepths);
        FUserBounds = source->boundingRect();
    }
    RebuildShape();
}

// ---- turning and sizes ----

QSize TDAzuzeButton::TurnedSize() const
{
    // Size of the upright box around the turned button. 100 by 40 turned by 900 gives 40 by 100,
    // and turned by 300 it gives 107 by 85.
    const Real a = Radians(FButtonAngle);
    const Real c = std::abs(std::cos(a));
    const Real s = std::abs(std::sin(a));
    return QSize(RoundHalfEven(c * FButtonWidth + s * FButtonHeight),
                 RoundHalfEven(s * FButtonWidth + c * FButtonHeight));
}

void TDAzuzeButton::MoveAndSize(const QPoint& position, const QSize& size)
{
    // While the flag is up, resizeEvent and SyncSize do not take the new size for one set from
    // outside. The position is kept as well, because a hidden widget receives its move event
    // later, when the flag is down again; moveEvent then recognises the move by its place.
    FOwnGeometry = true;
    FOwnPosition = position;
    setGeometry(QRect(position, size));
    FOwnGeometry = false;
}

void TDAzuzeButton::SetButtonAngle(int angle)
{
    const int normalised = NormaliseAngle(angle);
    if (normalised == FButtonAngle)
        return;
    // A size set from outside is taken in first, under the old angle, since OutsideResize scales
    // the button with the angle it was sized for.
    SyncSize();
    // The change uses the angle as given, not the normalised one, so the direction of the turn is
    // kept. From 1700 to 1900 the change is 200 while the stored angle becomes -1700; BuildRegions
    // then finds the old angle as -1900, the same direction as 1700.
    const int change = angle - FButtonAngle;
    FPendingAngle = change;
    if (FCaptionFixed)
        FCaptionAngle = NormaliseAngle(FCaptionAngle + change);
    if (FGradientFixed)
        FGradientAngle = NormaliseAngle(FGradientAngle + change);
    FButtonAngle = normalised;
    if (!FLoaded && !FMovedWhileLoading)
    {
        // The place the window setting the button up gave it.
        FMovedWhileLoading = true;
        FLoadingPosition = pos();
    }
    // The old place and shape are noted before BuildRegions replaces them. An empty mask means
    // that the button covered its whole rectangle.
    const QPoint oldPosition = pos();
    const QRegion oldRegion = mask().isEmpty() ? QRegion(rect()) : mask();
    // The turned size must be known before BuildRegions, which centres the outline in a picture of
    // that size. BuildRegions in turn sets FNewPosition, used by the repaint of the parent and by
    // the move.
    FPictureSize = TurnedSize();
    BuildRegions();
    // The parent repaints what the old shape covered and the new one does
    // not.
    if (QWidget* parent = parentWidget())
        parent->update(oldRegion.translated(oldPosition) - FWindowRegion.translated(FNewPosition));
    MoveAndSize(FNewPosition, FPictureSize);
    DrawPicture();
    update();
}

void TDAzuzeButton::SetButtonWidth(int width)
{
    if (width < 0 || width == FButtonWidth)
        return;
    SyncSize();
    // This is the width before turning. The order below is needed: the turned size first, then the
    // regions centred in it, and last the widget moved to match. Zero is accepted, a negative
    // width is not.
    FButtonWidth = width;
    FPictureSize = TurnedSize();
    BuildRegions();
    MoveAndSize(FNewPosition, FPictureSize);
    update();
}

void TDAzuzeButton::SetButtonHeight(int height)
{
    if (height < 0 || height == FButtonHeight)
        return;
    SyncSize();
    FButtonHeight = height;
    FPictureSize = TurnedSize();
    BuildRegions();
    MoveAndSize(FNewPosition, FPictureSize);
    update();
}

// Finds the unturned size for a size given to the turned widget. At half turns the sides map
// directly, at quarter turns they swap, and at other angles the button keeps its proportions and
// is scaled until it reaches the given size.
void TDAzuzeButton::OutsideResize(const QSize& size)
{
    FPictureSize = size;
    const Real a = Radians(FButtonAngle);
    const Real sine = std::sin(a);
    const Real cosine = std::cos(a);
    // The tolerance only absorbs rounding. The smallest turn, a tenth of a degree, already has a
    // sine of about 0.0017.
    if (std::abs(sine) < 1e-5L)
    {
        FButtonWidth = size.width();
        FButtonHeight = size.height();
        RebuildShape();
        return;
    }
    if (std::abs(cosine) < 1e-5L)
    {
        FButtonWidth = size.height();
        FButtonHeight = size.width();
        RebuildShape();
        return;
    }
    // At other angles one factor scales both sides. A button of 100 by 40 at 450 covers about 99
    // by 99; given 198 by 150, the larger ratio is 2, so the widget becomes 198 by 198 and the
    // button 200 by 80. When p or q is below 1 no ratio is formed and the factor stays 1.
    const Real p = cosine * FButtonWidth + sine * FButtonHeight;
    const Real q = sine * FButtonWidth + cosine * FButtonHeight;
    Real k = 1;
    if (p >= 1 && q >= 1)
        k = std::max(size.height() / q, size.width() / p);
    // A turn beyond a right angle makes p or q negative: no window is
    // smaller than nothing.
    FPictureSize = QSize(std::max(0, RoundHalfEven(p * k)), std::max(0, RoundHalfEven(q * k)));
    FButtonWidth = RoundHalfEven(k * FButtonWidth);
    FButtonHeight = RoundHalfEven(k * FButtonHeight);
    // The picture size may differ from the one requested, so the widget is resized once more, as
    // the button's own change.
    BuildRegions();
    MoveAndSize(FNewPosition, FPictureSize);
}

// Catches a size the widget already has but has not yet reported by an event. During the button's
// own geometry change the sizes may differ for a moment, and nothing is done.
void TDAzuzeButton::SyncSize()
{
    if (!FOwnGeometry && size() != FPictureSize)
        OutsideResize(size());
}

void TDAzuzeButton::Loaded()
{
    // Turns made while loading may have moved the button away from its given place, so that place
    // is restored, and the pending turn is dropped so that the rebuild does not move it again.
    // FLoaded is set last: from then on, setting a position switches its alignment off and moves
    // are no longer recorded as loading positions.
    SyncSize();
    if (FMovedWhileLoading)
        MoveAndSize(FLoadingPosition, size());
    FMovedWhileLoading = false;
    FPendingAngle = 0;
    RebuildShape();
    FLoaded = true;
}

void TDAzuzeButton::UpdateButton()
{
    SyncSize();
    DrawPicture();
    update();
}

void TDAzuzeButton::RebuildShape()
{
    // BuildRegions ends by composing the picture, so only the repaint remains to be requested.
    BuildRegions();
    update();
}

bool TDAzuzeButton::Active() const
{
    return hasFocus() || isDefault();
}

// ---- shapes ----

void TDAzuzeButton::ShapeOutline(TIAButtonKind kind, Tpoints& points, Tintegers& counts,
                                 Tintegers& depths)
{
    // All shapes are built for the unturned size; turning comes later in BuildRegions. The value
    // m, at least 2, sets how dense the points are: a deeper bevel gives fewer points on a curve,
    // and the divisor cannot be 0.
    const int W = FButtonWidth;
    const int H = FButtonHeight;
    const int D = FButtonDepth;
    const int m = std::max(2, D);
    const Real w2 = W / Real(2);
    const Real h2 = H / Real(2);
    const auto rectangle = [&] {
        SetOnePointOutline(points, counts, depths, {{0, 0}, {W, 0}, {W, H}, {0, H}});
    };
    const auto ellipsePoint = [&](Real theta, Real scale)
    {
        // The angle starts at the top and runs clockwise: 0 gives (W / 2, 0) and a quarter turn
        // gives (W, H / 2). The scale shrinks the ellipse about the button's centre.
        return QPoint(RoundHalfEven(scale * std::sin(theta) * w2 + w2),
                      RoundHalfEven(-scale * std::cos(theta) * h2 + h2));
    };
    const auto ellipse = [&](int n, Real scale)
    {
        Tpoints outline;
        outline.reserve(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            outline.push_back(ellipsePoint(2 * ButtonPi * i / n, scale));
        return outline;
    };
    // kW/q is (k * W) div q, and likewise for H.
    const auto w = [W](int k, int q) { return k * W / q; };
    // Multiplying before dividing loses less to truncation: for H = 50, 8 ninths are 400 / 9 = 44,
    // while 8 * (50 / 9) would be 40.
    const auto h = [H](int k, int q) { return k * H / q; };

    switch (kind)
    {
    case bkRect:
        rectangle();
        return;
    case bkRoundRect:
    {
        // The corner radius is twice the bevel depth. Each corner gets three points between its
        // straight edges, at 22.5, 45 and 67.5 degrees, so the outline has 20 points. With W = 100
        // and r = 20 the middle point of the upper right corner is (94, 6). The clockwise order is
        // what the inset and the bevel rely on.
        const int r = 2 * D;
        Tpoints o;
        const Real angles[3] = {ButtonPi / 8, ButtonPi / 4, 3 * ButtonPi / 8};
        const auto rs = [r](Real a) { return RoundHalfEven(r * std::sin(a)); };
        const auto rc = [r](Real a) { return RoundHalfEven(r * std::cos(a)); };
        o.push_back({r, 0});
        o.push_back({W - r, 0});
        for (Real a : angles)
            o.push_back({W - r + rs(a), r - rc(a)});
        o.push_back({W, r});
        o.push_back({W, H - r});
        for (Real a : angles)
            o.push_back({W - r + rc(a), H - r + rs(a)});
        o.push_back({W - r, H});
        o.push_back({r, H});
        for (Real a : angles)
            o.push_back({r - rs(a), H - r + rc(a)});
        o.push_back({0, H - r});
        o.push_back({0, r});
        for (Real a : angles)
            o.push_back({r - rc(a), r - rs(a)});
        SetOnePointOutline(points, counts, depths, std::move(o));
        return;
    }
    case bkElliptic:
        // A button of 100 by 60 with depth 2 gets 96 points; small ones get at least 8, so the
        // curve does not collapse.
        SetOnePointOutline(points, counts, depths, ellipse(std::max(8, std::max(W, H) - 2 * m), 1));
        return;
    case bkPoly:
        SetOnePointOutline(points, counts, depths, ellipse(FPeaksNumber, 1));
        return;
    case bkPolyStar:
    {
        const int n = FPeaksNumber;
        // For five or more peaks this ratio puts the inner corners where the lines joining every
        // second peak cross, about 0.38 for a five-pointed star. With 4 peaks the formula would
        // give 0 and with 3 a negative value, so a third is used there.
        const Real c = n < 5 ? Real(1) / 3 : std::cos(2 * ButtonPi / n) / std::cos(ButtonPi / n);
        Tpoints o;
        for (int i = 0; i < n; ++i)
        {
            o.push_back(ellipsePoint(2 * ButtonPi * i / n, 1));
            o.push_back(ellipsePoint(2 * ButtonPi * i / n + ButtonPi / n, c));
        }
        SetOnePointOutline(points, counts, depths, std::move(o));
        return;
    }
    case bkArc:
    {
        // The outer arc gets n1 points and the inner one fewer, in proportion to its radius. Both
        // numbers must be at least 2, because the angle steps below divide by n1 - 1 and n2 - 1.
        const int n1 = std::max(W, H) / m;
        const int n2 = RoundHalfEven(n1 * Real(FRadiusRatio));
        const Real alpha = FArcAngle;
        // Too few points for an arc, or too narrow an opening: the
        // rectangle.
        if (alpha < 0.1L || n1 < 2 || n2 < 2)
        {
            rectangle();
            return;
        }
        // Sets FButtonHeight as well as the points. Below a half turn the chord of the outer arc
        // equals the width: W = 100, an opening of 120 degrees and a ratio of 0.6 give R = 58, r =
        // 35 and a height of 41. From a half turn on, R is half the width and the height reaches
        // down to the ends of the outer arc. BuildRegions then resizes the widget to match.
        const Real c = std::sin(alpha / 2);
        int R;
        int r;
        if (alpha < ButtonPi)
        {
            R = RoundHalfEven(W / (2 * c));
            FButtonHeight = RoundHalfEven(R * (1 - std::cos(alpha / 2) * Real(FRadiusRatio)));
            r = RoundHalfEven(R * Real(FRadiusRatio));
        }
        else
        {
            R = W / 2;
            FButtonHeight = RoundHalfEven(R - std::cos(alpha / 2) * R);
            r = RoundHalfEven(Real(FRadiusRatio) * R);
        }
        // The outer arc fills the list from the front, left to right, and the inner arc is written
        // from the back. Read in order, the inner arc therefore runs right to left, and the two
        // form one closed clockwise outline.
        Tpoints o(static_cast<size_t>(n1 + n2));
        for (int i = 0; i < n1; ++i)
        {
            const Real theta = i * alpha / (n1 - 1) - alpha / 2;
            o[static_cast<size_t>(i)] = QPoint(RoundHalfEven(R * std::sin(theta) + w2),
                                               RoundHalfEven(R - R * std::cos(theta)));
        }
        for (int k = 0; k < n2; ++k)
        {
            const Real theta = k * alpha / (n2 - 1) - alpha / 2;
            o[static_cast<size_t>(n1 + n2 - 1 - k)] = QPoint(
                RoundHalfEven(r * std::sin(theta) + w2), RoundHalfEven(R - r * std::cos(theta)));
        }
        SetOnePointOutline(points, counts, depths, std::move(o));
        return;
    }
    case bkDonut:
    {
        // Both ellipses have the same number of points. Depths 0 and 1 make the inner one a hole,
        // so the inset moves it outward and the bevel lights it the opposite way.
        const int n = std::max(8, std::max(W, H) - 4 * m);
        Tpoints o = ellipse(n, 1);
        const Tpoints inner = ellipse(n, Real(FRadiusRatio));
        o.insert(o.end(), inner.begin(), inner.end());
        points = std::move(o);
        counts = {n, n};
        depths = {0, 1};
        return;
    }
    case bkUser:
    {
        // Without a source, or when tracing gave no outline, the plain rectangle is used.
        if (!UserSource() || FUserCounts.empty())
        {
            rectangle();
            return;
        }
        const int left = FUserBounds.x();
        const int top = FUserBounds.y();
        const int width = FUserBounds.width();
        const int height = FUserBounds.height();
        points.clear();
        for (const QPoint& p : FUserPoints)
        {
            // Maps the source's bounds onto the button: with left 10, width 40 and W = 100, x = 30
            // becomes 20 * 100 / 40 = 50. The product is formed in 64 bits so that large
            // coordinates do not overflow, and empty bounds avoid the division.
            if (width <= 0 || height <= 0)
                points.push_back({0, 0});
            else
                points.push_back({static_cast<int>((std::int64_t{p.x()} - left) * W / width),
                                  static_cast<int>((std::int64_t{p.y()} - top) * H / height)});
        }
        counts = FUserCounts;
        depths = FUserDepths;
        // Shrinking can bring points close together, so those within m of the last kept one are
        // dropped, along with outlines that no longer enclose an area. The counts and depths are
        // copied first because thinning changes them too.
        ThinPolygons(points, counts, depths, m);
        return;
    }
    case bkArrow:
        // The shaft lies between one and two thirds of the height, and the head begins at half the
        // width. The points run clockwise like those of the other shapes, since the lit and shaded
        // sides depend on the direction.
        SetOnePointOutline(points, counts, depths,
                           {{0, h(1, 3)},
                            {W / 2, h(1, 3)},
                            {W / 2, 0},
                            {W, H / 2},
                            {W / 2, H},
                            {W / 2, h(2, 3)},
                            {0, h(2, 3)}});
        return;
    case bkArrow1:
        // A stem rises from the lower left, bends with cut corners and ends in a head on the
        // right, whose tip lies at a quarter of the height.
        SetOnePointOutline(points, counts, depths,
                           {{0, H},
                            {0, H / 4},
                            {w(1, 12), h(1, 6)},
                            {w(2, 3), h(1, 6)},
                            {w(2, 3), 0},
                            {W, H / 4},
                            {w(2, 3), H / 2},
                            {w(2, 3), h(1, 3)},
                            {w(5, 24), h(1, 3)},
                            {w(1, 6), h(9, 24)},
                            {w(1, 6), H}});
        return;
    case bkArrow2:
        // The bend the other way up: the stem comes down from the upper left, and the tip lies at
        // three quarters of the height.
        SetOnePointOutline(points, counts, depths,
                           {{w(1, 6), 0},
                            {w(1, 6), h(15, 24)},
                            {w(5, 24), h(2, 3)},
                            {w(2, 3), h(2, 3)},
                            {w(2, 3), H / 2},
                            {W, h(3, 4)},
                            {w(2, 3), H},
                            {w(2, 3), h(5, 6)},
                            {w(1, 12), h(5, 6)},
                            {0, h(3, 4)},
                            {0, 0}});
        return;
    case bkCross:
        SetOnePointOutline(
            points, counts, depths,
            {{w(2, 9), h(3, 9)}, {w(3, 9), h(2, 9)}, {w(3, 9), h(1, 9)}, {w(4, 9), 0},
             {w(5, 9), 0},       {w(6, 9), h(1, 9)}, {w(6, 9), h(2, 9)}, {w(7, 9), h(3, 9)},
             {w(8, 9), h(3, 9)}, {W, h(4, 9)},       {W, h(5, 9)},       {w(8, 9), h(6, 9)},
             {w(7, 9), h(6, 9)}, {w(6, 9), h(7, 9)}, {w(6, 9), h(8, 9)}, {w(5, 9), H},
             {w(4, 9), H},       {w(3, 9), h(8, 9)}, {w(3, 9), h(7, 9)}, {w(2, 9), h(6, 9)},
             {w(1, 9), h(6, 9)}, {0, h(5, 9)},       {0, h(4, 9)},       {w(1, 9), h(3, 9)}});
        return;
    case bkCutRect:
        SetOnePointOutline(
            points, counts, depths,
            {{0, h(1, 6)}, {w(1, 6), 0}, {W, 0}, {W, h(5, 6)}, {w(5, 6), H}, {0, H}});
        return;
    case bkCross1:
        SetOnePointOutline(
            points, counts, depths,
            {{0, 0}, {w(2, 9), 0}, {w(4, 9), h(2, 9)}, {w(5, 9), h(2, 9)}, {w(7, 9), 0},
             {W, 0}, {W, h(2, 9)}, {w(7, 9), h(4, 9)}, {w(7, 9), h(5, 9)}, {W, h(7, 9)},
             {W, H}, {w(7, 9), H}, {w(5, 9), h(7, 9)}, {w(4, 9), h(7, 9)}, {w(2, 9), H},
             {0, H}, {0, h(7, 9)}, {w(2, 9), h(5, 9)}, {w(2, 9), h(4, 9)}, {0, h(2, 9)}});
        return;
    case bkOval:
    {
        const bool lying = H < W;
        // The number of points on each cap, taken from the shorter side less a margin, so deeper
        // bevels have coarser caps.
        const int d = lying ? H - 2 * m : W - 2 * m;
        // Too small for its caps: the rectangle.
        if (d < 0)
        {
            rectangle();
            return;
        }
        // Entry 0 and entries d + 1, d + 2 and 2d + 3 are the ends of the straight edges; 1 to d
        // and d + 3 to 2d + 2 are the two caps. With d = 0 the cap loops do not run, so nothing is
        // divided by zero.
        Tpoints o(static_cast<size_t>(std::max(8, 2 * d + 4)), QPoint(0, 0));
        const auto at = [&o](int i) -> QPoint& { return o[static_cast<size_t>(i)]; };
        if (lying)
        {
            // Lying down: the upper edge's right end, the right cap from top to bottom, the lower
            // edge, then the left cap from bottom to top.
            at(0) = {W - H / 2 - 1, 0};
            for (int i = 1; i <= d; ++i)
            {
                const Real f = (i - 1) * ButtonPi / d;
                at(i) = {RoundHalfEven(std::sin(f) * h2 + W - h2),
                         RoundHalfEven(h2 - std::cos(f) * h2)};
            }
            at(d + 1) = {W - H / 2 - 1, H};
            at(d + 2) = {H / 2 + 1, H};
            for (int i = d + 3; i <= 2 * d + 2; ++i)
            {
                const Real f = (i - d - 3) * ButtonPi / d;
                at(i) = {RoundHalfEven(h2 - std::sin(f) * h2),
                         RoundHalfEven(std::cos(f) * h2 + h2)};
            }
            at(2 * d + 3) = {H / 2 + 1, 0};
        }
        else
        {
            // Standing up: the outline starts at the right side's lower end, goes round the bottom
            // cap to the left side and returns over the top cap. The direction is still clockwise.
            at(0) = {W, H - W / 2 - 1};
            for (int i = 1; i <= d; ++i)
            {
                const Real f = (i - 1) * ButtonPi / d;
                at(i) = {W - RoundHalfEven(w2 - std::cos(f) * w2),
                         RoundHalfEven(std::sin(f) * w2 + H - w2)};
            }
            at(d + 1) = {0, H - W / 2 - 1};
            at(d + 2) = {0, W / 2 + 1};
            for (int i = d + 3; i <= 2 * d + 2; ++i)
            {
                const Real f = (i - d - 3) * ButtonPi / d;
                at(i) = {W - RoundHalfEven(std::cos(f) * w2 + w2),
                         RoundHalfEven(w2 - std::sin(f) * w2)};
            }
            at(2 * d + 3) = {W, W / 2 + 1};
        }
        SetOnePointOutline(points, counts, depths, std::move(o));
        return;
    }
    }
    rectangle();
}

// ---- regions ----

void TDAzuzeButton::BuildRegions()
{
    FWindowRegionPending = false;
    // A user region that is not traced becomes the mask as it is, at the present position. The
    // outline and band regions are not recomputed here, so DrawPicture must not draw a bevel in
    // this state.
    if (FButtonKind == bkUser && !FUserRGNAUTO)
    {
        const std::optional<QRegion>& source = UserSource();
        FWindowRegion = source ? *source : QRegion();
        FNewPosition = pos();
        FPendingAngle = 0;
        FWindowRegionPending = true;
        DrawPicture();
        return;
    }
    Tpoints outline;
    Tintegers counts;
    Tintegers depths;
    ShapeOutline(FButtonKind, outline, counts, depths);
    if (FButtonKind == bkArc)
    {
        // The arc sets its own height: the window follows at its place.
        FPictureSize = TurnedSize();
        // The guard keeps a rebuild caused by the button's own move or resize from starting
        // another one.
        if (size() != FPictureSize && !FOwnGeometry)
            MoveAndSize(pos(), FPictureSize);
    }

    const int W = FButtonWidth;
    const int H = FButtonHeight;
    const int D = FButtonDepth;
    // The point that stays in place on the parent while the button turns.
    const QPoint fixed =
        FRotationCenterFixed ? QPoint(W / 2, H / 2) : QPoint(FRotationPointX, FRotationPointY);
    if (FPendingAngle != 0)
    {
        // hw and hh are half the box around the turned button; u and v lead from the fixed point
        // to the button's centre. Undoing them at the old angle and applying them at the new one
        // keeps the fixed point in place. 100 by 40 at (0, 0), turned by 900 about its centre,
        // moves to (30, -30): its box is then 40 by 100 and the centre is still (50, 20).
        const Real px = fixed.x();
        const Real py = fixed.y();
        const auto hw = [&](Real t)
        { return (std::abs(std::cos(t)) * W + std::abs(std::sin(t)) * H) / 2; };
        const auto hh = [&](Real t)
        { return (std::abs(std::sin(t)) * W + std::abs(std::cos(t)) * H) / 2; };
        const auto u = [&](Real t)
        { return std::cos(t) * (W / Real(2) - px) + std::sin(t) * (H / Real(2) - py); };
        const auto v = [&](Real t)
        { return std::cos(t) * (H / Real(2) - py) + std::sin(t) * (px - W / Real(2)); };
        const Real a = Radians(FButtonAngle);
        const Real a0 = Radians(FButtonAngle - FPendingAngle);
        const QPoint p = pos();
        FNewPosition = QPoint(p.x() + RoundHalfEven(hw(a0) - W / Real(2)) + RoundHalfEven(u(a)) -
                                  RoundHalfEven(hw(a) - W / Real(2)) - RoundHalfEven(u(a0)),
                              p.y() + RoundHalfEven(hh(a0) - H / Real(2)) + RoundHalfEven(v(a)) -
                                  RoundHalfEven(hh(a) - H / Real(2)) - RoundHalfEven(v(a0)));
    }
    else
        FNewPosition = pos();
    // The turn counts once; left set, the next rebuild would move the button again.
    FPendingAngle = 0;

    // With depth 3 the focus outline lies 7 pixels in, or 10 for the border kinds, whose second
    // band needs the room. The second inner outline is an inset of the first, so its points match
    // one to one, as BuildBevelFaces requires.
    const bool border = FButton3DKind == dk3dBorder || FButton3DKind == dk3dBorderFlatten;
    Tpoints inner = outline;
    InsetPolygons(inner, counts, depths, D);
    Tpoints focus = outline;
    InsetPolygons(focus, counts, depths, border ? 2 * D + 4 : D + 4);
    Tpoints secondInner = inner;
    InsetPolygons(secondInner, counts, depths, D);
    Tpoints copy;
    CopyPoints(outline, copy);

    // The outlines turn about the centre of the unturned button and are then moved to the centre
    // of the picture. For 100 by 40 turned by 900 the picture is 40 by 100 and the shift is (-30,
    // 30).
    const QPoint shift((FPictureSize.width() - W) / 2, (FPictureSize.height() - H) / 2);
    for (Tpoints* list : {&outline, &focus, &inner, &copy, &secondInner})
    {
        RotatePointsAround(*list, W / 2, H / 2, FButtonAngle);
        for (QPoint& point : *list)
            point += shift;
    }
    TBevelFaces outerFaces;
    // The faces are built from the turned points, so the light stays at the top left of the screen
    // whatever the button's angle.
    BuildBevelFaces(outline, inner, counts, depths, outerFaces);
    TBevelFaces innerFaces;
    BuildBevelFaces(inner, secondInner, counts, depths, innerFaces);

    // An empty outline set gives no region, which is stored as an empty one.
    FWindowRegion = PolygonsToRegion(outline, counts, depths).value_or(QRegion());
    FOutlineRegion = PolygonsToRegion(copy, counts, depths).value_or(QRegion());
    FInnerRegion = PolygonsToRegion(secondInner, counts, depths).value_or(QRegion());
    FFocusRegion = PolygonsToRegion(focus, counts, depths).value_or(QRegion());
    FOuterLitRegion = AlternateRegion(outerFaces.LitPoints, outerFaces.LitCounts);
    FOuterShadedRegion = AlternateRegion(outerFaces.ShadedPoints, outerFaces.ShadedCounts);
    FInnerLitRegion = AlternateRegion(innerFaces.LitPoints, innerFaces.LitCounts);
    FInnerShadedRegion = AlternateRegion(innerFaces.ShadedPoints, innerFaces.ShadedCounts);
    FOutlineFrame = FrameOfRegion(FOutlineRegion);
    FInnerFrame = FrameOfRegion(FInnerRegion);
    FFocusFrame = FrameOfRegion(FFocusRegion);

    // The mask is not set here; the next paint event does that. The picture is composed now, from
    // the regions just stored.
    FWindowRegionPending = true;
    DrawPicture();
}

// ---- animations ----

void TDAzuzeButton::StartAnimation(TAnimation animation)
{
    // The timer being replaced may be the one whose expiry runs now: it is
    // freed once control returns to the event loop.
    if (FAnimationTimer)
        FAnimationTimer->Stop();
    FRetiredTimer = std::move(FAnimationTimer);
    // One timer serves all three animations, so starting one replaces it, and the new interval
    // drives whichever animations are still marked as running. No frame is drawn here; the first
    // appears when the timer first expires.
    FAnimationTimer = FTimers();
    FAnimationTimer->SetSingleShot(false);
    FAnimationTimer->OnTimer = [this] { AnimationStep(); };
    TAnimationState& state = FAnimations[animation];
    state.Counter = 0;
    state.Running = true;
    FAnimationTimer->Start(state.Interval);
}

void TDAzuzeButton::StopAnimation(TAnimation animation)
{
    // The event is sent, not posted, so the timer has been detached by the time this returns. A
    // caller that stops one animation and starts another must do so in this order, or the new
    // timer would be the one taken away.
    TAnimationState& state = FAnimations[animation];
    if (!state.Running)
        return;
    if (FAnimationTimer)
        FAnimationTimer->Stop();
    state.Running = false;
    if (FShownFrame)
    {
        FShownFrame.reset();
        update();
    }
    QEvent done(static_cast<QEvent::Type>(CM_ANIMATIONDONE));
    QCoreApplication::sendEvent(this, &done);
}

void TDAzuzeButton::AnimationStep()
{
    for (TAnimation animation : {anEnter, anExit, anClick})
    {
        TAnimationState& state = FAnimations[animation];
        if (!state.Running)
            continue;
        // A strip of 3 frames takes 4 ticks: three show frames 0, 1 and 2, and the fourth clears
        // the last one and ends the animation.
        if (state.Counter < state.Glyphs)
        {
            DrawAnimationFrame(state.Bitmap, state.Glyphs, state.Counter);
            ++state.Counter;
            continue;
        }
        FShownFrame.reset();
        update();
        if (FAnimationTimer)
            FAnimationTimer->Stop();
        // Cleared before the event goes out, so that a restart from there is not taken for an
        // animation still running. The timer is only stopped, because this code runs inside its
        // callback.
        state.Running = false;
        QEvent done(static_cast<QEvent::Type>(CM_ANIMATIONDONE));
        QCoreApplication::sendEvent(this, &done);
    }
}

void TDAzuzeButton::DrawAnimationFrame(const QImage& strip, int frames, int frame)
{
    // Qt paints only in paint events: the frame is kept and the next paint
    // puts it over the picture. An empty strip draws nothing.
    if (strip.isNull() || frames <= 0 || frame < 0 || frame >= frames || strip.width() < frames)
        return;
    // Only strips at least one pixel wide per frame get this far, so PaintAnimationFrame can
    // divide the width by the count and has something to copy.
    FShownFrame = TShownFrame{strip, frames, frame};
    update();
}

void TDAzuzeButton::RotateTick()
{
    // The sum may pass a half turn. SetButtonAngle wraps it and still sees which way the turn
    // went.
    SetButtonAngle(FButtonAngle + FRotatedAngle);
}

// ---- composing the picture ----

void TDAzuzeButton::DrawPicture()
{
    // A call that arrives while a picture is being composed, for example through a setter used in
    // OnGetMainBitmap, returns at once. The same holds while paintEvent sets the mask.
    if (FDrawing || FApplyingRegion)
        return;
    FDrawing = true;
    const bool enabled = isEnabled();
    const bool pressed = isDown();
    // Records the state this picture shows, for paintEvent to compare later. It has to happen
    // before the bevel is drawn, because DrawBevel takes the focus from FLastActive.
    FLastPressed = pressed;
    FLastHot = FHot;
    FLastEnabled = enabled;
    FLastActive = Active();
    FComposed = true;

    const QSize size = FPictureSize.expandedTo(QSize(1, 1));
    const QColor face =
        FButtonColor.isValid() ? (enabled ? FButtonColor : LighterColor(FButtonColor)) : QColor();
    QImage picture;
    if (!FCustomDraw && FGradientKind != gkNone)
    {
        // A copy of the kept gradient; the first write below detaches it.
        picture = enabled ? GradientImage(FButtonColor, FButtonColor1, 0)
                          : GradientImage(LighterColor(FButtonColor), LighterColor(FButtonColor1), 2);
    }
    else
    {
        // With custom drawing or without a valid button colour there is no face to fill, so the
        // top left pixel of the previous picture is carried on as the background.
        picture = QImage(size, QImage::Format_RGB32);
        if (FCustomDraw || !face.isValid())
            picture.fill(FPicture.isNull() ? QColor(Qt::white) : QColor(FPicture.pixel(0, 0)));
        else
            picture.fill(face);
    }
    // -1 means that no glyph cell was drawn; DrawMainGlyph sets the cell once it has chosen one.
    FLastCell = -1;
    if (!FCustomDraw)
    {
        // Glyph, captions and bevel are laid over each other in this order, so the frames stay
        // visible on top. The painter lives only in this block, because DrawBevel writes to the
        // same image and opens a painter of its own.
        DrawMainGlyph(picture, pressed || FAltDown);
        QPainter painter(&picture);
        DrawCaption(painter, text(), font(), FCaptionLeft, FCaptionTop, FCaptionHAlign,
                    FCaptionVAlign, pressed);
        DrawCaption(painter, FAltCaption, FAltCaptionFont, FAltCaptionLeft, FAltCaptionTop, haNone,
                    vaNone, pressed);
    }
    // For a user region taken as it is, the band regions still belong to an earlier shape.
    if (!(FButtonKind == bkUser && !FUserRGNAUTO))
        DrawBevel(picture);
    FPicture = std::move(picture);
    FDrawing = false;
}

QColor TDAzuzeButton::GradientColor(const QColor& c1, const QColor& c2, int n, int k, int tone) const
{
    if (FGradientBitmap.width() <= 0)
        return BlendColors(c1, c2, n, k);
    // Step k of n picks a column in proportion: with 50 columns and n = 10, step 3 reads column
    // 15.
    const int row = FGradientBitmapLine < FGradientBitmap.height() ? FGradientBitmapLine : 0;
    // The last line's column, k * width / n, lies one past the edge: it
    // reads the last column.
    const int column =
        n == 0 ? 0 : std::min(FGradientBitmap.width() - 1, k * FGradientBitmap.width() / n);
    const QColor color(FGradientBitmap.pixel(column, row));
    // The tone applies to bitmap colours only. For a blend of two colours the callers have already
    // lightened or darkened c1 and c2 before passing them in.
    switch (tone)
    {
    case -1:
        return DarkerColor(color);
    case 1:
        return LighterColor(color);
    case 2:
        return LighterColor(LighterColor(color));
    default:
        return QColor(color.rgb());
    }
}

const QImage& TDAzuzeButton::GradientImage(const QColor& c1, const QColor& c2, int tone)
{
    // Returns a kept image if all the inputs that shape the gradient match, and otherwise draws
    // one. The reference points into the cache, and the next call may remove or move that entry,
    // so callers must copy from it at once.
    const QSize size = FPictureSize.expandedTo(QSize(1, 1));
    const qint64 bitmapKey = FGradientBitmap.cacheKey();
    for (const TGradientEntry& entry : FGradientCache)
        if (entry.Size == size && entry.C1 == c1 && entry.C2 == c2 && entry.Tone == tone &&
            entry.Kind == FGradientKind && entry.Angle == FGradientAngle &&
            entry.BitmapKey == bitmapKey && entry.BitmapLine == FGradientBitmapLine)
            return entry.Image;
    // A turning button asks for new ones on every step: the oldest go.
    constexpr size_t Kept = 4;
    // A picture with bevel bands needs up to three gradients: the face, the lit bands and the
    // shaded ones. Four entries are thus enough to redraw one state without painting gradients
    // again.
    if (FGradientCache.size() >= Kept)
        FGradientCache.erase(FGradientCache.begin());
    TGradientEntry entry{size,          c1,       c2, tone, FGradientKind, FGradientAngle,
                         bitmapKey,     FGradientBitmapLine, QImage(size, QImage::Format_RGB32)};
    {
        // The inner block ends the painter before the image is moved into the cache.
        QPainter painter(&entry.Image);
        DrawGradient(painter, c1, c2, tone);
    }
    FGradientCache.push_back(std::move(entry));
    return FGradientCache.back().Image;
}

void TDAzuzeButton::DrawGradient(QPainter& painter, const QColor& c1, const QColor& c2, int tone)
{
    const QSize size = FPictureSize.expandedTo(QSize(1, 1));
    const Real wp = size.width();
    const Real hp = size.height();
    // No line inside the picture is longer than its diagonal, so lines of this length cross it at
    // any angle.
    const Real diagonal = std::sqrt(wp * wp + hp * hp);
    painter.setRenderHint(QPainter::Antialiasing, false);
    // The lines or rings lie 3 pixels apart; a pixel none of them reaches
    // shows the first colour, never what the bitmap held before.
    painter.fillRect(QRect(QPoint(0, 0), size), GradientColor(c1, c2, 1, 0, tone));
    QPen pen(Qt::black, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    if (FGradientKind == gkCircular)
    {
        // Rings are drawn from the largest inward, as each filled circle covers what lies inside
        // it. A picture of 30 by 40 has a diagonal of 50, which gives m = 8 and an outer radius of
        // 24. The centre ends with the first colour and the rim with the second.
        painter.setBrush(c1);
        const int m = RoundHalfEven(diagonal / 2 / 3);
        const QPoint centre(size.width() / 2, size.height() / 2);
        for (int k = m; k >= 0; --k)
        {
            pen.setColor(GradientColor(c1, c2, m, k, tone));
            painter.setPen(pen);
            painter.drawEllipse(centre, 3 * k, 3 * k);
        }
        return;
    }
    const Real g = Radians(FGradientAngle);
    const Real cs = std::cos(g);
    const Real sn = std::sin(g);
    // The picture's extent along the gradient, in steps of 3 pixels. Angle 0 runs from top to
    // bottom, so a height of 90 gives 30 steps; 900 runs from left to right.
    const int n = RoundHalfEven((std::fabs(wp * sn) + std::fabs(cs * hp)) / 3);
    // Where the first line starts: the corner the gradient runs from.
    Real a = 0;
    Real b = 0;
    // The signs of the sine and cosine tell which corner the gradient leaves from. For angle 0 the
    // start is (width, 0) and the lines are drawn to the left; for 900 it is (0, 0) and they are
    // drawn downward.
    if (cs >= 0 && sn >= 0)
    {
        a = (1 - sn * sn) * wp;
        b = -wp * sn * cs;
    }
    else if (cs < 0 && sn >= 0)
    {
        a = cs * sn * hp;
        b = (1 - sn * sn) * hp;
    }
    else if (cs < 0 && sn < 0)
    {
        a = sn * sn * wp;
        b = cs * wp * sn + hp;
    }
    else
    {
        a = wp - cs * sn * hp;
        b = (1 - cs * cs) * hp;
    }
    for (int k = 0; k <= n; ++k)
    {
        pen.setColor(GradientColor(c1, c2, n, k, tone));
        painter.setPen(pen);
        // Each step moves 3 pixels along (sn, cs), and the line itself runs at a right angle to
        // that, along (-cs, sn).
        const Real x = 3 * k * sn + a;
        const Real y = 3 * k * cs + b;
        painter.drawLine(QPoint(RoundHalfEven(x), RoundHalfEven(y)),
                         QPoint(RoundHalfEven(x - cs * diagonal), RoundHalfEven(y + sn * diagonal)));
    }
}

void TDAzuzeButton::DrawBevel(QImage& picture)
{
    if (!FButtonColor.isValid())
        return;
    const QColor c = FButtonColor;
    const bool enabled = isEnabled();
    const bool pressed = isDown();
    // Decides the frame colour only: dark faces get a frame two steps lighter, bright ones two
    // steps darker, so it stands out either way.
    const bool dark = ColorBrightness(c) < 361;
    const bool hot = FHot;
    const int depth = std::max(0, FButtonDepth);
    const QSize size = picture.size();
    // Under the mouse the outer band appears for all kinds, so a flat button rises when it is
    // pointed at. The inner band is tied to the border kinds.
    const bool outerBand =
        FButton3DKind == dk3D || FButton3DKind == dk3dsimple || FButton3DKind == dk3dBorder || hot;
    const bool innerBand =
        FButton3DKind == dk3dBorder || (FButton3DKind == dk3dBorderFlatten && hot);
    const bool outerFrame =
        FButton3DKind == dk3D || FButton3DKind == dk3dBorder ||
        ((FButton3DKind == dkFlatten || FButton3DKind == dk3dBorderFlatten) && hot);
    // Pressing swaps light and shade, which makes the face look sunk. A disabled button ignores
    // the press and takes both colours from its lightened face.
    const QColor lit =
        enabled ? (pressed ? DarkerColor(c) : LighterColor(c)) : LighterColor(LighterColor(c));
    const QColor shaded =
        enabled ? (pressed ? LighterColor(c) : DarkerColor(c)) : DarkerColor(LighterColor(c));
    const QColor frame =
        enabled ? (dark ? LighterColor(LighterColor(c)) : DarkerColor(DarkerColor(c)))
                : (dark ? LighterColor(LighterColor(LighterColor(c))) : DarkerColor(c));
    const bool focus = FLastActive && FShowFocusRGN;

    if (FGradientKind != gkNone)
    {
        // Band faces in gradients within their regions: lit ones from the
        // lighter colours (bitmap colours lighter), shaded ones from the
        // darker; pressed swaps the outer band's two, not the inner's. The
        // picture is the same size as the kept gradients, so each band is
        // a copy of its rows.
        const auto face = [&](const QRegion& region, bool litFace) {
            // Each gradient is copied into the picture before the next one is requested, since the
            // reference may not outlast another request.
            if (litFace)
                CopyRegionPixels(picture, GradientImage(LighterColor(c), LighterColor(FButtonColor1), 1),
                                 region);
            else
                CopyRegionPixels(picture, GradientImage(DarkerColor(c), DarkerColor(FButtonColor1), -1),
                                 region);
        };
        QRegion outerLit = FOuterLitRegion;
        QRegion outerShaded = FOuterShadedRegion;
        QRegion outlineFrame = FOutlineFrame;
        QRegion focusFrame = FFocusFrame;
        // The unturned rectangle gets straight bands computed from the picture's size instead of
        // the traced ones.
        if (FButtonKind == bkRect && FButtonAngle == 0)
        {
            const QRect whole(QPoint(0, 0), size);
            outerLit = QRegion(QRect(0, 0, size.width(), depth)) | QRegion(QRect(0, 0, depth, size.height()));
            outerShaded = QRegion(QRect(0, size.height() - depth, size.width(), depth)) |
                          QRegion(QRect(size.width() - depth, 0, depth, size.height()));
            // At the upper right and lower left corners both bands overlap. Giving those pixels to
            // the shade matches the plain drawing below, where the shaded bands are painted last.
            outerLit -= outerShaded;
            outlineFrame = FrameOfRegion(QRegion(whole));
            const bool border = FButton3DKind == dk3dBorder || FButton3DKind == dk3dBorderFlatten;
            const int inset = (border ? 2 * depth : depth) + 4;
            focusFrame = FrameOfRegion(QRegion(whole.adjusted(inset, inset, -inset, -inset)));
        }
        const QColor gradientFrame = DarkerColor(DarkerColor(c));
        if (outerBand && depth > 0)
        {
            face(outerLit, !pressed);
            face(outerShaded, pressed);
        }
        if (innerBand)
        {
            face(FInnerLitRegion, true);
            face(FInnerShadedRegion, false);
        }
        // Opened only after the bands are in, since those are copied straight into the image's
        // rows while the painter draws through its own engine.
        QPainter painter(&picture);
        if (outerFrame)
            FillRegion(painter, outlineFrame, gradientFrame);
        if (innerBand)
            FillRegion(painter, FInnerFrame, gradientFrame);
        if (focus && enabled)
            FillRegion(painter, focusFrame, DarkerColor(c));
        return;
    }

    QPainter painter(&picture);

    if (FButtonKind == bkRect && FButtonAngle == 0)
    {
        // The unturned rectangle: straight bands, frames drawn as rectangles.
        const QRect outline(QPoint(0, 0), size);
        if (outerBand && depth > 0)
        {
            // The order settles the corners: the shaded bands come last and cover the ends of the
            // lit ones at the upper right and lower left.
            painter.fillRect(QRect(0, 0, size.width(), depth), lit);
            painter.fillRect(QRect(0, 0, depth, size.height()), lit);
            painter.fillRect(QRect(0, size.height() - depth, size.width(), depth), shaded);
            painter.fillRect(QRect(size.width() - depth, 0, depth, size.height()), shaded);
        }
        if (outerFrame)
            FrameRect(painter, outline, frame);
        if (focus)
        {
            const bool border = FButton3DKind == dk3dBorder || FButton3DKind == dk3dBorderFlatten;
            // The same inset as the focus outline in BuildRegions, 4 pixels inside the bands. On a
            // button too small for it, FrameRect draws nothing.
            const int inset = (border ? 2 * depth : depth) + 4;
            FrameRect(painter, outline.adjusted(inset, inset, -inset, -inset), frame);
        }
        return;
    }
    if (outerBand)
    {
        FillRegion(painter, FOuterLitRegion, lit);
        FillRegion(painter, FOuterShadedRegion, shaded);
    }
    if (innerBand)
    {
        // The inner band keeps its light and shade when the button is pressed; only the outer one
        // swaps, which is why the colours are worked out again here.
        FillRegion(painter, FInnerLitRegion,
                   enabled ? LighterColor(c) : LighterColor(LighterColor(c)));
        FillRegion(painter, FInnerShadedRegion,
                   enabled ? DarkerColor(c) : DarkerColor(LighterColor(c)));
        FillRegion(painter, FInnerFrame, frame);
    }
    // Frames follow the bands because they lie on the same pixels at the edge and would otherwise
    // be painted over.
    if (outerFrame)
        FillRegion(painter, FOutlineFrame, frame);
    if (focus)
        FillRegion(painter, FFocusFrame, frame);
}

void TDAzuzeButton::DrawMainGlyph(QImage& picture, bool pressed)
{
    const QImage* bitmap = &FMainBitmap;
    if (OnGetMainBitmap)
    {
        // With a handler set, the button's own bitmap is out of play, and a handler that supplies
        // nothing means no glyph.
        bitmap = nullptr;
        OnGetMainBitmap(this, bitmap);
    }
    QImage converted;
    if (bitmap != nullptr && !bitmap->isNull() && FTransparent == bttKeyColor)
    {
        if (bitmap->hasAlphaChannel())
        {
            // A picture with per-pixel alpha is keyed by its transparency:
            // what is mostly transparent becomes the key colour.
            const QImage source = bitmap->convertToFormat(QImage::Format_ARGB32);
            const QRgb corner = source.pixel(0, 0);
            // CopyKeyColorPixels reads the key from the corner of the bitmap. A mostly transparent
            // corner therefore becomes magenta along with all other such pixels, while an opaque
            // corner supplies its own colour as the key.
            const QRgb key = qAlpha(corner) < 128 ? qRgb(255, 0, 255) : (corner | 0xFF000000u);
            converted = QImage(source.size(), QImage::Format_RGB32);
            for (int y = 0; y < source.height(); ++y)
                for (int x = 0; x < source.width(); ++x)
                {
                    const QRgb pixel = source.pixel(x, y);
                    converted.setPixel(x, y, qAlpha(pixel) < 128 ? key : (pixel | 0xFF000000u));
                }
            bitmap = &converted;
        }
        else if (bitmap->format() != QImage::Format_RGB32)
        {
            // Key colours are compared on 32-bit rows.
            converted = bitmap->convertToFormat(QImage::Format_RGB32);
            bitmap = &converted;
        }
    }
    if (bitmap == nullptr || bitmap->isNull() || bitmap->width() == 0)
        return;
    const int glyphs = FMainBitmapGlyphs;
    // Columns left over by the division are not used: a strip 65 pixels wide with 4 cells has
    // cells of 16.
    const int cellWidth = bitmap->width() / glyphs;
    const int bitmapHeight = bitmap->height();
    int cell = 0;
    QPoint shift(0, 0);
    bool andWithBrush = false;
    // An enabled button prefers the pressed cell, then the hot or focused one, then cell 0. A
    // disabled one takes cell 1 if there is one; with a single cell it is merged with the face
    // colour instead, which only the opaque mode does.
    if (isEnabled())
    {
        if (pressed)
        {
            if (glyphs == 4)
                cell = 3;
            else
                shift = QPoint(1, 1); // the one cell, one pixel right and down
        }
        else if ((FHot || hasFocus()) && glyphs > 2)
            cell = 2;
    }
    else if (glyphs >= 2)
        cell = 1;
    else
        andWithBrush = true;
    FLastCell = cell;

    // The shift is taken from the source, not added to the place: reading from (-1, -1) moves the
    // glyph one pixel right and down within the same cell box. It is used with cell 0 only, so the
    // pixels before the start lie outside the bitmap and are skipped.
    const QRect source(cell * cellWidth - shift.x(), -shift.y(), cellWidth, bitmapHeight);
    DrawGlyphCell(picture, *bitmap, source, GlyphPosition(cellWidth, bitmapHeight), andWithBrush);
}

QPoint TDAzuzeButton::GlyphPosition(int cellWidth, int cellHeight) const
{
    // Places a cell inside the bevel depth, for glyphs and animation frames alike. A cell 16 wide
    // centred in 100 starts at 42. The stored coordinates count only without an alignment, and
    // they are used as they are.
    const int depth = FButtonDepth;
    const QSize size = FPictureSize.expandedTo(QSize(1, 1));
    int x = 0;
    switch (FBitmapHAlign)
    {
    case haLeft:
        x = depth;
        break;
    case haCenter:
        x = (size.width() - cellWidth) / 2;
        break;
    case haRight:
        x = size.width() - depth - cellWidth;
        break;
    case haNone:
        x = FBitmapLeft;
        break;
    }
    int y = 0;
    switch (FBitmapVAlign)
    {
    case vaTop:
        y = depth;
        break;
    case vaCenter:
        y = (size.height() - cellHeight) / 2;
        break;
    case vaBottom:
        y = size.height() - depth - cellHeight;
        break;
    case vaNone:
        y = FBitmapTop;
        break;
    }
    return QPoint(x, y);
}

void TDAzuzeButton::DrawGlyphCell(QImage& picture, const QImage& bitmap, const QRect& source,
                                  const QPoint& at, bool andWithBrush) const
{
    switch (FTransparent)
    {
    case bttOpaque:
        CopyOpaquePixels(picture, bitmap, source, at, andWithBrush, FButtonColor.rgb());
        return;
    case bttKeyColor:
        CopyKeyColorPixels(picture, bitmap, source, at);
        return;
    case bttAlpha:
    {
        // Source-over with the cell's own alpha, centred on its place.
        QPainter painter(&picture);
        // Blends by the cell's own alpha, so the AND form for disabled glyphs has no effect in
        // this mode.
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.drawImage(at, PremultipliedGlyph(bitmap), source);
        return;
    }
    }
    Q_ASSERT_X(false, "TDAzuzeButton::DrawGlyphCell", "unknown transparency mode");
}

const QImage& TDAzuzeButton::PremultipliedGlyph(const QImage& bitmap) const
{
    // Converts a bitmap once and keeps the result until one with another cache key arrives. A
    // bitmap that is already premultiplied is handed back as it is and does not replace the kept
    // copy.
    if (bitmap.format() == QImage::Format_ARGB32_Premultiplied)
        return bitmap;
    if (FPremultipliedGlyph.isNull() || FGlyphSourceKey != bitmap.cacheKey())
    {
        FPremultipliedGlyph = bitmap.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        FGlyphSourceKey = bitmap.cacheKey();
    }
    return FPremultipliedGlyph;
}

void TDAzuzeButton::PaintAnimationFrame(QPainter& canvas) const
{
    if (!FShownFrame)
        return;
    const TShownFrame& shown = *FShownFrame;
    // The source is cut to the widget's height, since lower rows would not show. The place below
    // is still worked out from the full height of the strip, so centring and bottom alignment do
    // not shift.
    const int frameWidth = shown.Strip.width() / shown.Frames;
    const QRect source(shown.Frame * frameWidth, 0, frameWidth,
                       std::min(shown.Strip.height(), height()));
    const QPoint at = GlyphPosition(frameWidth, shown.Strip.height());
    // The frame is put on what the window shows: the picture with whatever
    // OnPaint drew over it; key-coloured and transparent pixels keep it.
    QImage cell(source.size(), QImage::Format_ARGB32_Premultiplied);
    cell.fill(Qt::transparent);
    QImage strip = shown.Strip;
    if (FTransparent == bttKeyColor)
    {
        strip = strip.convertToFormat(QImage::Format_RGB32);
        // As for the main glyph, the key comes from the corner of the whole strip and holds for
        // all its frames. Pixels that match it leave the cell transparent.
        const QRgb key = strip.pixel(0, 0) & 0xFFFFFFu;
        for (int y = 0; y < source.height(); ++y)
            for (int x = 0; x < source.width(); ++x)
            {
                const QRgb pixel = strip.pixel(source.left() + x, source.top() + y);
                if ((pixel & 0xFFFFFFu) != key)
                    cell.setPixel(x, y, pixel | 0xFF000000u);
            }
    }
    else
    {
        QPainter painter(&cell);
        // Replaces the pixels of the empty cell, alpha included, instead of blending with them. In
        // opaque mode the conversion to RGB32 removes transparency first, so the frame covers the
        // picture completely.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(QPoint(0, 0),
                          FTransparent == bttOpaque
                              ? strip.convertToFormat(QImage::Format_RGB32)
                              : strip.convertToFormat(QImage::Format_ARGB32_Premultiplied),
                          source);
    }
    canvas.drawImage(at, cell);
}

// Measures the runs, finds the box around the turned text, aligns that box and hands the starting
// point of the text to DrawCaptionText. A fixed caption is aligned on the unturned button, and its
// starting point is then turned with the button.
void TDAzuzeButton::DrawCaption(QPainter& painter, const QString& text, const QFont& font, int left,
                                int top, TIAHAlign hAlign, TIAVAlign vAlign, bool pressed)
{
    if (text.isEmpty())
        return;
    const std::vector<TCaptionRun> runs = CaptionRuns(text);
    const QFontMetrics metrics(font);
    // The box is measured on the runs as written; the blank underlined for
    // a "&" at the end takes no room.
    int r = 0;
    for (const TCaptionRun& run : runs)
        if (!run.Appended)
            r += metrics.horizontalAdvance(run.Text);
    const int s = metrics.height();
    const bool fixed = FCaptionFixed;
    // For a fixed caption the layout uses its angle relative to the button, because the button's
    // own turn is added at the end.
    const int theta = fixed ? FCaptionAngle - FButtonAngle : FCaptionAngle;
    const Real angle = Radians(theta);
    const Real cs = std::cos(angle);
    const Real sn = std::sin(angle);
    // The box around the turned text: 60 by 15 at angle 0 stays so, and at 900 it becomes 15 by
    // 60.
    const int a = RoundHalfEven(std::fabs(cs) * r + std::fabs(sn) * s);
    const int b = RoundHalfEven(std::fabs(sn) * r + std::fabs(cs) * s);
    // Where the text's own top left corner lies inside that box, by quadrant. Unturned it is (0,
    // 0); at 900 the text climbs from the bottom, so a length of 60 puts it at (0, 60); upside
    // down it is the lower right corner.
    QPoint origin;
    if (sn > 0 && cs > 0)
        origin = QPoint(0, RoundHalfEven(std::fabs(sn) * r));
    else if (sn > 0)
        origin = QPoint(RoundHalfEven(std::fabs(cs) * r), b);
    else if (cs > 0)
        origin = QPoint(RoundHalfEven(std::fabs(sn) * s), 0);
    else
        origin = QPoint(a, RoundHalfEven(std::fabs(cs) * s));

    // A fixed caption is laid out on the unturned button and turned with it.
    const int width = fixed ? FButtonWidth : FPictureSize.width();
    const int height = fixed ? FButtonHeight : FPictureSize.height();
    const int depth = FButtonDepth;
    int x = left;
    // Left and right alignment keep 4 pixels clear of the bevel. Without an alignment the passed
    // coordinate stands, and it places the box around the text, not the first letter.
    switch (hAlign)
    {
    case haLeft:
        x = depth + 4;
        break;
    case haCenter:
        x = (width - a) / 2;
        break;
    case haRight:
        x = width - depth - a - 4;
        break;
    case haNone:
        break;
    }
    int y = top;
    switch (vAlign)
    {
    case vaTop:
        y = depth + 4;
        break;
    case vaCenter:
        y = (height - b) / 2;
        break;
    case vaBottom:
        y = height - depth - b - 4;
        break;
    case vaNone:
        break;
    }
    QPoint at(x + origin.x(), y + origin.y());
    if (fixed)
    {
        // Turns the starting point about the centre of the unturned button and moves it to the
        // centre of the picture, the same mapping that BuildRegions applies to the outline.
        const Real h = Radians(FButtonAngle);
        const Real ch = std::cos(h);
        const Real sh = std::sin(h);
        const Real bw = FButtonWidth;
        const Real bh = FButtonHeight;
        const Real px = at.x();
        const Real py = at.y();
        at = QPoint(FPictureSize.width() / 2 + RoundHalfEven(ch * px + sh * py) -
                        RoundHalfEven(ch * bw / 2 + sh * bh / 2),
                    RoundHalfEven(ch * py - sh * px) + FPictureSize.height() / 2 -
                        RoundHalfEven(ch * bh / 2 - sh * bw / 2));
    }
    DrawCaptionText(painter, runs, font, at, pressed);
}

// Draws the runs once per relief pass. A disabled caption has no relief and uses the button
// colour, which stands out because the face behind it is lightened.
void TDAzuzeButton::DrawCaptionText(QPainter& painter, const std::vector<TCaptionRun>& runs,
                                    const QFont& font, const QPoint& at, bool pressed)
{
    const bool enabled = isEnabled();
    const TIACaption3dKind kind = enabled ? FCaption3dKind : ckSimple;
    const QColor normal = enabled ? palette().color(QPalette::ButtonText) : FButtonColor;
    const QColor lighter = FButtonColor.isValid() ? LighterColor(FButtonColor) : QColor();
    const QColor darker = FButtonColor.isValid() ? DarkerColor(FButtonColor) : QColor();
    struct TPass
    {
        QColor Color;
        int Offset;
    };
    // The relief passes in drawing order: the shades first, the text's own
    // colour on top.
    std::vector<TPass> passes;
    // Embossed text has its light copy up and to the left and its dark copy down and to the right;
    // pressed text has them the other way round.
    switch (kind)
    {
    case ckEmbossed:
        passes = {{lighter, -1}, {darker, 1}, {normal, 0}};
        break;
    case ckPressed:
        passes = {{darker, -1}, {lighter, 1}, {normal, 0}};
        break;
    case ckSimple:
        passes = {{normal, 0}};
        break;
    }
    const QFontMetrics metrics(font);
    const Real angle = Radians(FCaptionAngle);
    const Real cs = std::cos(angle);
    const Real sn = std::sin(angle);
    for (const TPass& pass : passes)
    {
        // Without a valid button colour there are no shades, so only the passes with a usable
        // colour are drawn.
        if (!pass.Color.isValid())
            continue;
        // A pressed button moves the whole caption one pixel right and down, like a glyph with a
        // single cell.
        const int offset = pass.Offset + (pressed ? 1 : 0);
        QPoint pen = at + QPoint(offset, offset);
        for (const TCaptionRun& run : runs)
        {
            DrawCaptionSegment(painter, run.Text, font, run.Underlined, pass.Color, pen);
            // Each run starts where the last one ended, measured along the turned baseline. The
            // vertical part is negative because y grows downward while the angle is
            // counter-clockwise. The appended blank is drawn here although it was left out of the
            // box.
            const int w = metrics.horizontalAdvance(run.Text);
            pen += QPoint(RoundHalfEven(cs * w), RoundHalfEven(-sn * w));
        }
    }
}

// Draws one run with its top left corner at the given place. Moving the origin first makes the
// turn go round that corner, and save and restore keep these changes from adding up over the runs.
void TDAzuzeButton::DrawCaptionSegment(QPainter& painter, const QString& text, const QFont& font,
                                       bool underlined, const QColor& color, const QPoint& at)
{
    QFont runFont = font;
    runFont.setUnderline(underlined);
    painter.save();
    painter.setFont(runFont);
    painter.setPen(color);
    painter.setBrush(Qt::NoBrush);
    painter.translate(at);
    // Tenths of a degree, counter-clockwise on the screen.
    if (FCaptionAngle != 0)
        painter.rotate(-FCaptionAngle / 10.0);
    // Text is placed by its baseline, so it is lowered by the ascent to make the given point the
    // top of the line.
    painter.drawText(QPoint(0, QFontMetrics(runFont).ascent()), text);
    painter.restore();
}

// ---- events ----

bool TDAzuzeButton::event(QEvent* event)
{
    const auto type = static_cast<unsigned>(event->type());
    if (type == CM_ROTATETICK)
    {
        // The button's own event types end here and are not passed on to QPushButton.
        RotateTick();
        return true;
    }
    if (type == CM_ANIMATIONDONE)
    {
        // Detached now, freed once the expiry that may be running returns.
        if (FAnimationTimer)
            FRetiredTimer = std::move(FAnimationTimer);
        // The queued call runs after control is back in the event loop, when no timer callback can
        // still be on the stack. With the button as its context, the call is dropped if the button
        // is destroyed first.
        QMetaObject::invokeMethod(
            this, [this] { FRetiredTimer.reset(); }, Qt::QueuedConnection);
        return true;
    }
    return QPushButton::event(event);
}

void TDAzuzeButton::showEvent(QShowEvent* event)
{
    // The rotation timer doubles as the mark of the first show: later shows find it and do no
    // setup.
    QPushButton::showEvent(event);
    if (FRotateTimer)
        return;
    // First shown: the window exists now. The worker starts paused with the
    // interval of this moment and runs if Rotated was set before.
    FRotateTimer = std::make_unique<TiaRotateTimer>(this, FRotatedTime, FTimers);
    SyncSize();
    BuildRegions();
    FLastEnabled = isEnabled();
    // If the button is in fact pressed or hot by now, the next paint sees the difference and
    // composes the picture again.
    FLastPressed = false;
    FLastHot = false;
    if (FRotated)
        FRotateTimer->Resume();
}

void TDAzuzeButton::PaintButton(QPainter& canvas)
{
    // The handler draws over the finished picture and under the animation frame, which paintEvent
    // adds afterwards.
    canvas.drawImage(0, 0, FPicture);
    if (OnPaint)
        OnPaint(this, canvas);
}

void TDAzuzeButton::paintEvent(QPaintEvent*)
{
    SyncSize();
    // Some states, such as being pressed or being the default button, change without passing
    // through a setter here. Comparing them with what the picture shows catches those cases, and
    // also a picture of the wrong size.
    if (!FComposed || FLastPressed != isDown() || FLastHot != FHot || FLastEnabled != isEnabled() ||
        FLastActive != Active() || FPicture.size() != FPictureSize.expandedTo(QSize(1, 1)))
        DrawPicture();
    if (FWindowRegionPending)
    {
        // The window takes its region now; the whole window needs none.
        FApplyingRegion = true;
        // Cleared before the mask changes, so that a paint arriving meanwhile does not set it
        // again. FApplyingRegion holds back DrawPicture for events the change may cause.
        FWindowRegionPending = false;
        if (FWindowRegion == QRegion(rect()))
            clearMask();
        else
            setMask(FWindowRegion);
        FApplyingRegion = false;
    }
    // Opened only after the mask is settled, so the painting is done for the final shape.
    QPainter painter(this);
    PaintButton(painter);
    PaintAnimationFrame(painter);
}

void TDAzuzeButton::enterEvent(QEnterEvent* event)
{
    // While the space bar holds the button down, the mouse entering is ignored altogether: the hot
    // state, the animations, the handler and the base class are left out.
    if (FSpaceHeld)
        return;
    FHot = true;
    if (!FDrawing)
    {
        DrawPicture();
        update();
    }
    // Stopping comes first because it gives up the shared timer; StartAnimation then makes a new
    // one. An enter animation already marked as running is not started again.
    StopAnimation(anExit);
    if (!FAnimations[anEnter].Running)
        StartAnimation(anEnter);
    if (onMouseEnter)
        onMouseEnter(this);
    QPushButton::enterEvent(event);
}

void TDAzuzeButton::leaveEvent(QEvent* event)
{
    if (FSpaceHeld)
        return;
    // The state is cleared before drawing, since DrawPicture and DrawBevel read it.
    FHot = false;
    if (!FDrawing)
    {
        DrawPicture();
        update();
    }
    // Leaving ends the enter and click animations alike, then lets the exit animation begin.
    StopAnimation(anEnter);
    StopAnimation(anClick);
    if (!FAnimations[anExit].Running)
        StartAnimation(anExit);
    if (onMouseExit)
        onMouseExit(this);
    QPushButton::leaveEvent(event);
}

void TDAzuzeButton::mousePressEvent(QMouseEvent* event)
{
    // Only the left button animates. The animation starts before the base class handles the press,
    // so it is under way when handlers of the press run.
    if (event->button() == Qt::LeftButton)
    {
        StopAnimation(anEnter);
        if (!FAnimations[anClick].Running)
            StartAnimation(anClick);
    }
    QPushButton::mousePressEvent(event);
}

void TDAzuzeButton::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A second press with the same keys and position.
    mousePressEvent(event);
}

void TDAzuzeButton::keyPressEvent(QKeyEvent* event)
{
    QPushButton::keyPressEvent(event);
    // Key repeats are ignored, so holding the space bar starts one animation. The base class comes
    // first, and the button is already down when its frames begin.
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat())
    {
        FSpaceHeld = true;
        StopAnimation(anEnter);
        if (!FAnimations[anClick].Running)
            StartAnimation(anClick);
    }
}

void TDAzuzeButton::keyReleaseEvent(QKeyEvent* event)
{
    // The base class handles the release, and with it the click, while FSpaceHeld is still set.
    // Mouse enter and leave events that reach the button during a click handler are therefore
    // still ignored.
    QPushButton::keyReleaseEvent(event);
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat())
        FSpaceHeld = false;
}

void TDAzuzeButton::changeEvent(QEvent* event)
{
    // The font changes the caption's size, and the enabled state changes most colours and the
    // glyph cell, so both need a new picture.
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::EnabledChange)
        UpdateButton();
}

void TDAzuzeButton::FocusChanged(bool gained)
{
    // The picture is refreshed on each change because the focus frame and the hot glyph depend on
    // it. The very first change, in either direction, does no more than that; later ones play the
    // enter animation on gaining focus and the exit animation on losing it.
    UpdateButton();
    if (FFirstFocusChange)
    {
        FFirstFocusChange = false;
        return;
    }
    if (gained)
    {
        StopAnimation(anExit);
        if (!FAnimations[anEnter].Running)
            StartAnimation(anEnter);
        return;
    }
    StopAnimation(anEnter);
    StopAnimation(anClick);
    if (!FAnimations[anExit].Running)
        StartAnimation(anExit);
}

void TDAzuzeButton::focusInEvent(QFocusEvent* event)
{
    QPushButton::focusInEvent(event);
    FocusChanged(true);
}

void TDAzuzeButton::focusOutEvent(QFocusEvent* event)
{
    QPushButton::focusOutEvent(event);
    FocusChanged(false);
}

void TDAzuzeButton::resizeEvent(QResizeEvent* event)
{
    QPushButton::resizeEvent(event);
    // A size the button gave itself already equals FPictureSize, or comes while the flag is up.
    // Any other size is from outside and must be turned back into an unturned width and height.
    if (!FOwnGeometry && event->size() != FPictureSize)
        OutsideResize(event->size());
    DrawPicture();
    update();
}

void TDAzuzeButton::moveEvent(QMoveEvent* event)
{
    QPushButton::moveEvent(event);
    // A move is the button's own if it comes during MoveAndSize or ends at the place last set
    // there, which covers events delivered late. Other moves before loading ends are remembered as
    // the place Loaded has to restore.
    const bool own = FOwnGeometry || (FOwnPosition && *FOwnPosition == event->pos());
    if (!own && !FLoaded)
    {
        FMovedWhileLoading = true;
        FLoadingPosition = event->pos();
    }
    DrawPicture();
    update();
}

/*
 * Draws a push button with its own look: DrawPicture composes face, glyph, two captions, bevel and
 * focus outline into FPicture, and paintEvent copies that picture to the widget. Setters and the
 * enter, leave, focus, resize, font and enabled events go through UpdateButton, which composes at
 * once and asks Qt for a repaint. DrawPicture also stores the state it drew, and paintEvent
 * composes again when the current state or size differs. The glyph must be copied before a painter
 * is opened on the picture, and the bevel comes last so that it covers both glyph and captions.
 */
#include "DiveDavoda.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

#include <vector>

namespace
{
// One step of 32 up, stopped at 255: 192 becomes 224, while 224 and above become 255. Near the
// ends a step cannot be undone, as 240 goes to 255 and back down to 223.
int Lighter(int channel)
{
    return channel < 224 ? channel + 32 : 255;
}

// The matching step down, stopped at 0: 192 becomes 160, 20 becomes 0.
int Darker(int channel)
{
    return channel < 32 ? 0 : channel - 32;
}

// A caption cut at its hot-key marks: "&x" underlines x, "&&" is one "&",
// a "&" at the end underlines a blank.
struct TCaptionRun
{
    // The characters to draw, with the marks already removed.
    QString Text;
    bool Underlined = false;
};

// Collects plain characters in run and closes it at each single mark. "Save &As && exit" gives
// "Save ", an underlined "A" and "s & exit". An empty text gives no runs.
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
        if (i + 1 < text.size() && text[i + 1] == u'&')
        {
            run += u'&';
            // Steps over the second half of the pair; otherwise it would be taken for a mark of
            // its own.
            ++i;
            continue;
        }
        // A caption that begins with a mark has nothing collected yet, and no empty run is added
        // for it.
        if (!run.isEmpty())
            runs.push_back({run, false});
        run.clear();
        if (i + 1 < text.size())
        {
            runs.push_back({QString(text[i + 1]), true});
            ++i;
        }
        else
            runs.push_back({QStringLiteral(" "), true});
    }
    if (!run.isEmpty())
        runs.push_back({run, false});
    return runs;
}

// Copies the cell's pixels that differ from the key colour; the rest of
// the picture stays as it is. Pixels outside either bitmap are left out.
void CopyKeyColorPixels(QImage& picture, const QImage& bitmap, const QRect& source,
                        const QPoint& at)
{
    // The key is the top left pixel of the whole bitmap, not of the cell, so the cells share one
    // key. Alpha is masked out here and in the comparison below. The bitmap must not be empty,
    // which DrawMainGlyph checks first.
    const QRgb key = bitmap.pixel(0, 0) & 0xFFFFFFu;
    for (int y = 0; y < source.height(); ++y)
    {
        const int sy = source.top() + y;
        const int dy = at.y() + y;
        // Rows are tested before their scan lines are fetched: a pressed glyph has a source that
        // starts at row -1, and a glyph may hang over the button's edge.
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
            // The alpha byte is set because pixels of an RGB32 picture are expected to carry 0xFF
            // there.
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
            // With the AND form a white pixel turns into the brush colour and a black one stays
            // black; a channel of 0xFF over a brush of 0xC0 gives 0xC0.
            to[dx] = (andWithBrush ? (from[sx] & brush) : from[sx]) | 0xFF000000u;
        }
    }
}

// Draws a one-pixel outline inside the rectangle. An empty rectangle draws nothing, which happens
// when the focus inset is larger than a small button.
void FrameRect(QPainter& painter, const QRect& rect, const QColor& color)
{
    if (rect.width() <= 0 || rect.height() <= 0)
        return;
    painter.setPen(color);
    painter.setBrush(Qt::NoBrush);
    // drawRect with a one-pixel pen covers one column and one row more than the size it is given,
    // so without the reduction the right and bottom lines would fall outside.
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
}
} // namespace

// The result is opaque and valid even for an invalid colour, so DrawPicture tests isValid before
// it calls this.
QColor LighterColor(const QColor& color)
{
    return QColor(Lighter(color.red()), Lighter(color.green()), Lighter(color.blue()));
}

QColor DarkerColor(const QColor& color)
{
    return QColor(Darker(color.red()), Darker(color.green()), Darker(color.blue()));
}

// The plain sum of the channels, 0 to 765, without weighting by hue.
int ColorBrightness(const QColor& color)
{
    return color.red() + color.green() + color.blue();
}

// The face colour and the alternative caption's font are copied once here, so later changes to the
// widget's palette or font do not reach them.
TDAzuzeButton::TDAzuzeButton(QWidget* parent)
    : QPushButton(parent), FButtonColor(palette().color(QPalette::Button))
{
    FAltCaptionFont = font();
    FPicture = QImage(size(), QImage::Format_RGB32);
    // Gives DrawPicture a defined corner pixel to fill with when there is no valid face colour
    // yet.
    FPicture.fill(Qt::white);
}

TDAzuzeButton::~TDAzuzeButton() = default;

// ---- setters: each acts only on a change ----

#define QV_SET_AND_UPDATE(field, value)                                                            \
    do                                                                                             \
    {                                                                                              \
        if (field == (value))                                                                      \
            return;                                                                                \
        field = (value);                                                                           \
        UpdateButton();                                                                            \
    } while (false)

// The macro returns from the setter itself when the value is unchanged, so code placed after it
// would be skipped in that case.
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
void TDAzuzeButton::SetCaptionHAlign(TIAHAlign align)
{
    QV_SET_AND_UPDATE(FCaptionHAlign, align);
}
void TDAzuzeButton::SetCaptionVAlign(TIAVAlign align)
{
    QV_SET_AND_UPDATE(FCaptionVAlign, align);
}
// Shows the glyph as pressed, while captions and bevel still follow the real button state.
void TDAzuzeButton::SetAltDown(bool down)
{
    QV_SET_AND_UPDATE(FAltDown, down);
}
// An invalid colour switches off the face and the bevel, and a disabled button then draws no
// captions, because it takes its text colour from here.
void TDAzuzeButton::SetButtonColor(const QColor& color)
{
    QV_SET_AND_UPDATE(FButtonColor, color);
}
// Decides how the glyph is laid over the face; the face itself is filled regardless of it.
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
void TDAzuzeButton::SetShowFocusRGN(bool show)
{
    QV_SET_AND_UPDATE(FShowFocusRGN, show);
}
// Leaves out glyph and captions; the bevel and the focus outline are still drawn.
void TDAzuzeButton::SetCustomDraw(bool custom)
{
    QV_SET_AND_UPDATE(FCustomDraw, custom);
}
void TDAzuzeButton::SetButtonKind(TIAButtonKind kind)
{
    QV_SET_AND_UPDATE(FButtonKind, kind);
}
void TDAzuzeButton::SetButton3DKind(TIA3DKind kind)
{
    QV_SET_AND_UPDATE(FButton3DKind, kind);
}
// The depth sets the width of the bevel band and also moves edge-aligned glyphs and captions and
// the focus outline inwards.
void TDAzuzeButton::SetButtonDepth(int depth)
{
    QV_SET_AND_UPDATE(FButtonDepth, depth);
}

#undef QV_SET_AND_UPDATE

// The coordinate counts just while the vertical alignment is vaNone, so a new value turns the
// alignment off. A later SetCaptionVAlign with another value puts the alignment back in charge.
void TDAzuzeButton::SetCaptionTop(int top)
{
    if (FCaptionTop == top)
        return;
    FCaptionTop = top;
    FCaptionVAlign = vaNone;
    UpdateButton();
}

void TDAzuzeButton::SetCaptionLeft(int left)
{
    if (FCaptionLeft == left)
        return;
    FCaptionLeft = left;
    FCaptionHAlign = haNone;
    UpdateButton();
}

// Works for the glyph as SetCaptionTop does for the caption.
void TDAzuzeButton::SetBitmapTop(int top)
{
    if (FBitmapTop == top)
        return;
    FBitmapTop = top;
    FBitmapVAlign = vaNone;
    UpdateButton();
}

void TDAzuzeButton::SetBitmapLeft(int left)
{
    if (FBitmapLeft == left)
        return;
    FBitmapLeft = left;
    FBitmapHAlign = haNone;
    UpdateButton();
}

// Recomposes even for an equal picture, as images are not compared. The stored form has no alpha
// channel; a picture with per-pixel alpha reaches DrawMainGlyph through OnGetMainBitmap. A null
// image removes the glyph.
void TDAzuzeButton::SetMainBitmap(const QImage& bitmap)
{
    FMainBitmap = bitmap.isNull() || bitmap.height() == 0
                      ? QImage()
                      : bitmap.convertToFormat(QImage::Format_RGB32);
    UpdateButton();
}

// The number of equal cells side by side in the bitmap: normal, disabled, hot or focused, pressed.
// Values outside 1..4 are ignored, which also keeps the division by it in DrawMainGlyph away from
// zero.
void TDAzuzeButton::SetMainBitmapGlyphs(int glyphs)
{
    if (glyphs < 1 || glyphs > 4 || glyphs == FMainBitmapGlyphs)
        return;
    FMainBitmapGlyphs = glyphs;
    UpdateButton();
}

// The composing happens within the call, while update merely schedules a paint; several setters in
// a row compose several times but can share one paint.
void TDAzuzeButton::UpdateButton()
{
    DrawPicture();
    update();
}

// A dialog's default button counts as active even without the keyboard focus, and so shows the
// focus outline too.
bool TDAzuzeButton::Active() const
{
    return hasFocus() || isDefault();
}

// ---- composing the picture ----

void TDAzuzeButton::DrawPicture()
{
    // OnGetMainBitmap is called while composing. A handler that uses a setter would come back here
    // through UpdateButton, and this stops the recursion.
    if (FDrawing)
        return;
    // There must be no return between this line and the reset at the end, or the button would stop
    // composing for good.
    FDrawing = true;
    const bool enabled = isEnabled();
    const bool pressed = isDown();
    // The state this picture is drawn for; paintEvent compares it with the current one. A new
    // state that influences the drawing needs a field here and a test there.
    FLastPressed = pressed;
    FLastHot = FHot;
    FLastEnabled = enabled;
    FLastActive = Active();
    FComposed = true;

    // A QImage without width or height is null and cannot be painted on, so at least one pixel is
    // kept.
    const QSize size = this->size().expandedTo(QSize(1, 1));
    const QColor face =
        FButtonColor.isValid() ? (enabled ? FButtonColor : LighterColor(FButtonColor)) : QColor();
    QImage picture(size, QImage::Format_RGB32);
    if (FCustomDraw || !face.isValid())
        picture.fill(FPicture.isNull() ? QColor(Qt::white) : QColor(FPicture.pixel(0, 0)));
    else
        picture.fill(face);
    // Stands for no glyph drawn, unless DrawMainGlyph sets a cell below.
    FLastCell = -1;
    if (!FCustomDraw)
    {
        // Comes before the painter is opened, since it writes into the scan lines or uses a
        // painter of its own, and an image takes one active painter at a time.
        DrawMainGlyph(picture, pressed || FAltDown);
        QPainter painter(&picture);
        DrawCaption(painter, text(), font(), FCaptionLeft, FCaptionTop, FCaptionHAlign,
                    FCaptionVAlign, pressed);
        // The alternative caption has no alignment and stands at its coordinates; it is drawn over
        // the main one where they overlap.
        DrawCaption(painter, FAltCaption, FAltCaptionFont, FAltCaptionLeft, FAltCaptionTop, haNone,
                    vaNone, pressed);
    }

    // The bevel of the rectangle: the outer band D wide (lit top and left,
    // shaded bottom and right), its frame and the focus outline.
    if (FButtonColor.isValid())
    {
        const QColor c = FButtonColor;
        // A grey of 120 sums to 360 and counts as dark, one of 121 sums to 363 and does not.
        const bool dark = ColorBrightness(c) < 361;
        const bool hot = FHot;
        const int depth = std::max(0, FButtonDepth);
        QPainter painter(&picture);
        const QRect outline(QPoint(0, 0), size);
        // Three kinds have the band at all times, the others just while the mouse is over the
        // button.
        const bool outerBand = FButton3DKind == dk3D || FButton3DKind == dk3dsimple ||
                               FButton3DKind == dk3dBorder || hot;
        if (outerBand && depth > 0)
        {
            // Pressing swaps the two colours, so the button seems to sink. Disabled, both start
            // from the lightened face: 192 gives 255 for the lit side and 192 for the shaded one.
            QColor lit = enabled ? (pressed ? DarkerColor(c) : LighterColor(c))
                                 : LighterColor(LighterColor(c));
            QColor shaded = enabled ? (pressed ? LighterColor(c) : DarkerColor(c))
                                    : DarkerColor(LighterColor(c));
            painter.fillRect(QRect(0, 0, size.width(), depth), lit);
            painter.fillRect(QRect(0, 0, depth, size.height()), lit);
            // The shaded sides are filled after the lit ones and so own the top right and bottom
            // left corners.
            painter.fillRect(QRect(0, size.height() - depth, size.width(), depth), shaded);
            painter.fillRect(QRect(size.width() - depth, 0, depth, size.height()), shaded);
        }
        // The frame moves away from the face colour to stay visible: enabled, a light 192 goes
        // down to 128 and a dark 96 goes up to 160.
        const QColor frame =
            enabled ? (dark ? LighterColor(LighterColor(c)) : DarkerColor(DarkerColor(c)))
                    : (dark ? LighterColor(LighterColor(LighterColor(c))) : DarkerColor(c));
        // The two flat kinds get their frame just while hot.
        const bool outerFrame =
            FButton3DKind == dk3D || FButton3DKind == dk3dBorder ||
            ((FButton3DKind == dkFlatten || FButton3DKind == dk3dBorderFlatten) && hot);
        if (outerFrame)
            FrameRect(painter, outline, frame);
        if (FLastActive && FShowFocusRGN)
        {
            const bool border = FButton3DKind == dk3dBorder || FButton3DKind == dk3dBorderFlatten;
            // With a depth of 2 the outline lies 6 pixels inside the edge, or 8 for the border
            // kinds.
            const int inset = (border ? 2 * depth : depth) + 4;
            FrameRect(painter, outline.adjusted(inset, inset, -inset, -inset), frame);
        }
    }
    // Replaced at the very end, because the old picture may have supplied the fill colour above.
    FPicture = std::move(picture);
    FDrawing = false;
}

// Finds the bitmap, brings it into a form the copy functions can read, places one cell by
// alignment or coordinates and picks the cell by the button's state. The caller passes pressed,
// which may also come from FAltDown.
void TDAzuzeButton::DrawMainGlyph(QImage& picture, bool pressed)
{
    const QImage* bitmap = &FMainBitmap;
    if (OnGetMainBitmap)
    {
        // A handler replaces the stored bitmap entirely: if it leaves the pointer null, no glyph
        // is drawn. The image it points to has to stay alive until this method returns.
        bitmap = nullptr;
        OnGetMainBitmap(this, bitmap);
    }
    // Declared out here because bitmap may point to it until the copying is done.
    QImage converted;
    if (bitmap != nullptr && !bitmap->isNull() && FTransparent == bttKeyColor)
    {
        if (bitmap->hasAlphaChannel())
        {
            // A picture with per-pixel alpha is keyed by its transparency:
            // what is mostly transparent becomes the key colour.
            const QImage source = bitmap->convertToFormat(QImage::Format_ARGB32);
            const QRgb corner = source.pixel(0, 0);
            // CopyKeyColorPixels reads its key from the top left pixel. A mostly transparent
            // corner becomes magenta and is the key; an opaque corner is the key with its own
            // colour. Other opaque pixels of the key colour are dropped as well.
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
    // Rounded down: 70 pixels with 4 cells give 17 each, and the last 2 columns are not used.
    const int cellWidth = bitmap->width() / glyphs;
    const int bitmapHeight = bitmap->height();
    const int depth = FButtonDepth;
    int x = 0;
    // Centred, a 16-pixel cell on a button 100 wide starts at 42. The result is negative when the
    // cell is wider than the button; the copying then cuts it off.
    switch (FBitmapHAlign)
    {
    case haLeft:
        x = depth;
        break;
    case haCenter:
        x = (width() - cellWidth) / 2;
        break;
    case haRight:
        x = width() - depth - cellWidth;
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
        y = (height() - bitmapHeight) / 2;
        break;
    case vaBottom:
        y = height() - depth - bitmapHeight;
        break;
    case vaNone:
        y = FBitmapTop;
        break;
    }
    int cell = 0;
    QPoint shift(0, 0);
    bool andWithBrush = false;
    // Disabled is decided first, so pressing and hovering do not matter then. A pressed button
    // with fewer than four cells shows cell 0 shifted, even if it has a hot cell.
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

    // The shift is made on the source side. Starting at column -1 skips the first step, so column
    // 0 lands one pixel further right, and the cell's last column and row are cut off.
    const QRect source(cell * cellWidth - shift.x(), -shift.y(), cellWidth, bitmapHeight);
    const QPoint at(x, y);
    switch (FTransparent)
    {
    case bttOpaque:
        // The brush form applies in this mode alone; the other two draw a disabled one-cell glyph
        // unchanged.
        CopyOpaquePixels(picture, *bitmap, source, at, andWithBrush, FButtonColor.rgb());
        break;
    case bttKeyColor:
        CopyKeyColorPixels(picture, *bitmap, source, at);
        break;
    case bttAlpha:
    {
        QPainter painter(&picture);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.drawImage(at, bitmap->convertToFormat(QImage::Format_ARGB32_Premultiplied), source);
        break;
    }
    }
}

// Draws a single line of text run by run. The coordinates passed in are used where the alignment
// is haNone or vaNone and replaced otherwise.
void TDAzuzeButton::DrawCaption(QPainter& painter, const QString& text, const QFont& font, int left,
                                int top, TIAHAlign hAlign, TIAVAlign vAlign, bool pressed)
{
    if (text.isEmpty())
        return;
    // Disabled text takes the button colour itself, which shows because the disabled face is one
    // step lighter: 192 on 224.
    const QColor color = isEnabled() ? palette().color(QPalette::ButtonText) : FButtonColor;
    if (!color.isValid())
        return;
    const std::vector<TCaptionRun> runs = CaptionRuns(text);
    const QFontMetrics metrics(font);
    // The runs are added up first, since right and centre alignment need the width of the whole
    // caption.
    int runsWidth = 0;
    for (const TCaptionRun& run : runs)
        runsWidth += metrics.horizontalAdvance(run.Text);
    const int runsHeight = metrics.height();
    const int depth = FButtonDepth;
    int x = left;
    switch (hAlign)
    {
    case haLeft:
        x = depth + 4;
        break;
    case haCenter:
        x = (width() - runsWidth) / 2;
        break;
    case haRight:
        // Keeps the same 4 pixels from the bevel as on the left: width 100, depth 2 and a text of
        // 40 give 54.
        x = width() - depth - runsWidth - 4;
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
        y = (height() - runsHeight) / 2;
        break;
    case vaBottom:
        y = height() - depth - runsHeight - 4;
        break;
    case vaNone:
        break;
    }
    // Moves the text by the same pixel as a shifted glyph, so both go down together.
    if (pressed)
    {
        ++x;
        ++y;
    }
    painter.setPen(color);
    for (const TCaptionRun& run : runs)
    {
        QFont runFont = font;
        runFont.setUnderline(run.Underlined);
        painter.setFont(runFont);
        // drawText expects the baseline, while y is the top of the line, hence the ascent.
        painter.drawText(QPoint(x, y + metrics.ascent()), run.Text);
        x += metrics.horizontalAdvance(run.Text);
    }
}

// ---- events ----

void TDAzuzeButton::paintEvent(QPaintEvent*)
{
    // Pressing and becoming the default button have no handler here that composes, so a change in
    // them is noticed by this comparison.
    if (!FComposed || FLastPressed != isDown() || FLastHot != FHot || FLastEnabled != isEnabled() ||
        FLastActive != Active() || FPicture.size() != size())
        DrawPicture();
    QPainter painter(this);
    painter.drawImage(0, 0, FPicture);
    // Draws on the widget over the copied picture; since FPicture does not keep it, the handler
    // runs again at each paint.
    if (OnPaint)
        OnPaint(this, painter);
}

void TDAzuzeButton::enterEvent(QEnterEvent* event)
{
    // Set before UpdateButton, because composing reads it for the band, the frame and the glyph
    // cell.
    FHot = true;
    UpdateButton();
    QPushButton::enterEvent(event);
}

void TDAzuzeButton::leaveEvent(QEvent* event)
{
    FHot = false;
    UpdateButton();
    QPushButton::leaveEvent(event);
}

// The main caption is measured with the widget's font, and the face, text and glyph cell depend on
// the enabled state, so both changes need a new picture.
void TDAzuzeButton::changeEvent(QEvent* event)
{
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::EnabledChange)
        UpdateButton();
}

// Focus affects the outline and, with three or more cells, the glyph as well.
void TDAzuzeButton::focusInEvent(QFocusEvent* event)
{
    QPushButton::focusInEvent(event);
    UpdateButton();
}

void TDAzuzeButton::focusOutEvent(QFocusEvent* event)
{
    QPushButton::focusOutEvent(event);
    UpdateButton();
}

// Composes for the new size right away, so the following paint finds a picture that fits.
void TDAzuzeButton::resizeEvent(QResizeEvent* event)
{
    QPushButton::resizeEvent(event);
    UpdateButton();
}

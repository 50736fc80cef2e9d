/*
 * Painting helpers built on QPainter: rectangle and colour arithmetic, images with a key colour or
 * alpha, recorded pictures, elided text and tool-button faces, plus a picture background for a
 * widget. The bitmap, picture and text routines check their arguments and painter first, while the
 * small fill helpers rely on the caller for that. A picture panel works through an event filter
 * that reads a caller-owned state object at every paint, so that state and the picture it points
 * to must stay alive and in place until the panel is removed. Buffered painting is only recorded
 * here, as settings in its own state object.
 */
#include "DrawTools.h"

#include "AssertionFailed.h"

#include <QEvent>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPicture>
#include <QTextOption>
#include <QToolBar>
#include <QToolButton>
#include <QWidget>

#include <algorithm>

namespace
{
const char* const DRAWTOOLS_MODULE = "DrawTools";

int Clamp255(int value)
{
    return std::clamp(value, 0, 255);
}

// A copy with alpha 0 wherever the bitmap has its transparent colour (a plain
// bitmap converts with alpha 255 everywhere else).
QImage KeyedImage(const QImage& bitmap)
{
    // The alpha byte is masked off on both sides, so a pixel matches by red, green and blue alone,
    // wherever it lies in the image and not just along the border.
    const QRgb key = BitmapTransparentColor(bitmap).rgb() & 0x00FFFFFF;
    // ARGB32 stores one QRgb per pixel, which is what makes the scanLine cast below valid. Writing
    // through scanLine detaches shared data, so the caller's bitmap keeps its pixels even if it
    // already had this format.
    QImage keyed = bitmap.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < keyed.height(); ++y)
    {
        auto* line = reinterpret_cast<QRgb*>(keyed.scanLine(y));
        for (int x = 0; x < keyed.width(); ++x)
            if ((line[x] & 0x00FFFFFF) == key)
                line[x] = 0u;
    }
    return keyed;
}

// Shared precondition of the bitmap routines. Modes other than the two named here are refused, and
// DrawImage relies on that: it treats whatever is not alpha as key colour.
bool CanDraw(QPainter* dc, const QImage* bitmap, int mode)
{
    if (mode != DRAW_BITMAP_KEY_COLOR && mode != DRAW_BITMAP_ALPHA)
        return false;
    return dc && dc->isActive() && bitmap && !bitmap->isNull();
}

void DrawImage(QPainter* dc, const QRect& target, const QImage& bitmap, int mode)
{
    if (mode == DRAW_BITMAP_ALPHA)
        dc->drawImage(target, bitmap);
    else
        dc->drawImage(target, KeyedImage(bitmap));
}

// Both corners are inclusive, so left == right fills one column. Inverted ranges draw nothing,
// which lets callers pass edges that have collapsed: Draw3DFrame on a rectangle one pixel high
// asks for rows t to t - 1.
void FillPixels(QPainter* dc, int left, int top, int right, int bottom, const QColor& color)
{
    if (right < left || bottom < top)
        return;
    dc->fillRect(QRect(QPoint(left, top), QPoint(right, bottom)), color);
}

// The system's edge: top row and left column in the first colour, bottom row
// and right column in the second.
void DrawEdge(QPainter* dc, const QRect& r, const QColor& topLeft, const QColor& bottomRight)
{
    FillPixels(dc, r.left(), r.top(), r.right(), r.top(), topLeft);
    FillPixels(dc, r.left(), r.top(), r.left(), r.bottom(), topLeft);
    // Painted after the first colour, so the shared top-right and bottom-left corners end up in
    // the second one.
    FillPixels(dc, r.left(), r.bottom(), r.right(), r.bottom(), bottomRight);
    FillPixels(dc, r.right(), r.top(), r.right(), r.bottom(), bottomRight);
}
} // namespace

// ---- rectangles and colours -------------------------------------------------

QRect RectRightPart(const QRect& rect, int width)
{
    QRect result = rect;
    result.setLeft(rect.right() - width);
    return result;
}

QRect RectLeftPart(const QRect& rect, int width)
{
    QRect result = rect;
    // QRect edges are inclusive: with left 10 and width 20 the result spans columns 10 to 30.
    result.setRight(rect.left() + width);
    return result;
}

QRect OffsetRectBy(const QRect& rect, const QPoint& point)
{
    return rect.translated(point);
}

// Subtracts the same amount from each channel and clamps, so (10, 100, 240) darkened by 20 gives
// (0, 80, 220). A negative amount lightens. The source's alpha is dropped and the result is
// opaque.
QColor DarkenColor(const QColor& color, int amount)
{
    const QColor rgb = color.toRgb();
    return QColor(Clamp255(rgb.red() - amount), Clamp255(rgb.green() - amount), Clamp255(rgb.blue() - amount));
}

void Draw3DFrame(QPainter* dc, const QRect& rect, const QColor& topLeft, const QColor& bottomRight)
{
    const int l = rect.left(), t = rect.top(), r = rect.right(), b = rect.bottom();
    // (l, b-1) -> (l, t) -> (r, t): (r, t) itself is the excluded last point.
    FillPixels(dc, l, t, l, b - 1, topLeft);
    FillPixels(dc, l, t, r - 1, t, topLeft);
    // (r, t) -> (r, b-1) -> (l, b-1): (l, b-1) is the excluded last point.
    FillPixels(dc, r, t, r, b - 1, bottomRight);
    FillPixels(dc, l + 1, b - 1, r, b - 1, bottomRight);
}

// ---- bitmaps and pictures ---------------------------------------------------

QColor BitmapTransparentColor(const QImage& bitmap)
{
    // A null image has no pixel to read and yields an invalid QColor; otherwise the bottom-left
    // pixel decides.
    if (bitmap.isNull())
        return QColor();
    return QColor::fromRgb(bitmap.pixel(0, bitmap.height() - 1) | 0xFF000000u);
}

bool DrawBitmapCentered(QPainter* dc, const QImage* bitmap, const QRect& rect, int mode)
{
    if (!CanDraw(dc, bitmap, mode))
        return false;
    // In points: a high-resolution bitmap covers its pixels divided by its ratio.
    const QSize size = bitmap->deviceIndependentSize().toSize();
    // A 64x64 bitmap with ratio 2 measures 32x32 points, so in a 100x40 rectangle it starts 34 to
    // the right and 4 down. A bitmap larger than the rectangle gets negative offsets and spills
    // over the sides, as no clipping is set.
    const QRect target(rect.left() + (rect.width() - size.width()) / 2,
                       rect.top() + (rect.height() - size.height()) / 2, size.width(), size.height());
    DrawImage(dc, target, *bitmap, mode);
    return true;
}

// Fills the whole rectangle without keeping proportions; callers that want them kept must pass a
// suitable rectangle.
bool DrawBitmapStretched(QPainter* dc, const QImage* bitmap, const QRect& rect, int mode)
{
    if (!CanDraw(dc, bitmap, mode) || rect.isEmpty())
        return false;
    DrawImage(dc, rect, *bitmap, mode);
    return true;
}

bool DrawMetafile(QPainter* dc, const QPicture* metafile, const QRect& rect)
{
    if (!dc || !dc->isActive() || !metafile || metafile->isNull() || rect.isEmpty())
        return false;
    const QRect bounds = metafile->boundingRect();
    // Also protects the divisions below from a zero width or height.
    if (bounds.isEmpty())
        return false;
    dc->save();
    // The transforms apply to picture points in reverse order: move the bounds to the origin,
    // scale, then move to the target. With bounds at (10, 20) sized 50x40 and a target at (0, 0)
    // sized 100x80, point (60, 60) becomes (50, 40) and then (100, 80). The save and restore pair
    // keeps this from leaking into the caller's later drawing.
    dc->translate(rect.topLeft());
    dc->scale(double(rect.width()) / bounds.width(), double(rect.height()) / bounds.height());
    dc->translate(-bounds.topLeft());
    dc->drawPicture(0, 0, *metafile);
    dc->restore();
    return true;
}

void ReplaceBitmapColor(QImage& bitmap, const QColor& oldColor, const QColor& newColor)
{
    if (bitmap.isNull())
        return;
    // Alpha takes no part in the match and is carried over to the new pixel: replacing red with
    // blue turns 0x80FF0000 into 0x800000FF.
    const QRgb from = oldColor.rgb() & 0x00FFFFFF;
    for (int y = 0; y < bitmap.height(); ++y)
        for (int x = 0; x < bitmap.width(); ++x)
        {
            const QRgb pixel = bitmap.pixel(x, y);
            if ((pixel & 0x00FFFFFF) == from)
                bitmap.setPixel(x, y, (pixel & 0xFF000000u) | (newColor.rgb() & 0x00FFFFFF));
        }
}

// ---- text -------------------------------------------------------------------

int TextInRectFlags(int alignment, bool rightToLeft)
{
    // Left is also the result for any alignment value that is neither centre nor right. In
    // right-to-left mode left and right swap, while centre stays.
    int horizontal = Qt::AlignLeft;
    if (alignment == TEXT_ALIGN_CENTER)
        horizontal = Qt::AlignHCenter;
    else if (alignment == TEXT_ALIGN_RIGHT)
        horizontal = Qt::AlignRight;
    if (rightToLeft && horizontal != Qt::AlignHCenter)
        horizontal = horizontal == Qt::AlignLeft ? Qt::AlignRight : Qt::AlignLeft;
    // AlignAbsolute: Qt would otherwise mirror left and right a second time.
    return horizontal | Qt::AlignVCenter | Qt::AlignAbsolute;
}

void DrawTextInRect(QPainter* dc, const QString& text, const QRect& rect, int alignment)
{
    if (!dc || !dc->isActive())
        return;
    const bool rightToLeft = QGuiApplication::isRightToLeft();
    QTextOption option(Qt::Alignment(TextInRectFlags(alignment, rightToLeft)));
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    // The text is shortened before drawing, using the painter's current font, so the font must be
    // set on the painter before the call.
    const QString elided = dc->fontMetrics().elidedText(text, Qt::ElideRight, rect.width());
    dc->drawText(QRectF(rect), elided, option);
}

// Height plus leading plus extra, so 16, 1 and 2 give 19. The default is returned as it is,
// without extra, when there is no active painter to measure with.
int GetTextLineHeight(QPainter* dc, int defaultHeight, int extra)
{
    if (!dc || !dc->isActive())
        return defaultHeight;
    const QFontMetrics metrics = dc->fontMetrics();
    return metrics.height() + metrics.leading() + extra;
}

void SetSystemMessageFont(QFont& font)
{
    // The system font lookup needs a running GUI application; without one a default-constructed
    // font is used.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    {
        font = QFont();
        return;
    }
    font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
}

// ---- tool-button faces --------------------------------------------------------

QRect DrawToolButtonFace(QPainter* dc, const TToolButtonFace& face)
{
    QRect rect = face.ButtonRect;
    const bool checked = (face.State & TOOL_BUTTON_CHECKED) != 0;
    // A checked button shifts its caption by one pixel right and down to look pressed. Only the
    // caption rectangle keeps the shift, because rect is moved back before the edge is drawn and
    // the image area is computed.
    if (checked)
        rect.translate(1, 1);
    QRect caption = rect;
    const int h = rect.height();
    if (face.HasImages)
    {
        // In list style the image takes a square as wide as the button is high, on the left or,
        // for right-to-left, on the right. With height 22 and left 0 the image spans columns 0 to
        // 21 and the caption starts at column 21. Otherwise the caption gets the lower half.
        if (!face.ListStyle)
            caption.setTop(rect.top() + h / 2);
        else if (face.RightToLeft)
            caption.setRight(rect.right() - h + 1);
        else
            caption.setLeft(rect.left() + h - 1);
    }

    const QPalette palette = QGuiApplication::palette();
    if (checked)
    {
        rect.translate(-1, -1);
        // The fill reaches the right and bottom edges, so DrawEdge has to come after it to remain
        // visible there. Checked also takes precedence over hot.
        FillPixels(dc, rect.left() + 2, rect.top() + 2, rect.right(), rect.bottom(),
                   DarkenColor(face.ToolBarColor, 20));
        DrawEdge(dc, rect, palette.color(QPalette::Dark), palette.color(QPalette::Light));
    }
    else if (face.State & TOOL_BUTTON_HOT)
        DrawEdge(dc, rect, palette.color(QPalette::Light), palette.color(QPalette::Dark));

    // Without captions the image may use the whole button; with them it is cut down to the part
    // the caption leaves. The caller draws the image itself in the returned rectangle.
    QRect image = rect;
    if (face.ShowCaptions)
    {
        if (!face.ListStyle)
            DrawTextInRect(dc, face.Caption, caption, TEXT_ALIGN_CENTER);
        else if (face.RightToLeft)
            DrawTextInRect(dc, face.Caption, caption.adjusted(0, 0, -2, 0), TEXT_ALIGN_RIGHT);
        else
            DrawTextInRect(dc, face.Caption, caption.adjusted(2, 0, 0, 0), TEXT_ALIGN_LEFT);
        if (!face.ListStyle)
            image.setBottom(rect.top() + h / 2);
        else if (face.RightToLeft)
            image.setLeft(rect.right() - h + 1);
        else
            image.setRight(rect.left() + h - 1);
    }
    return image;
}

// Collects the face from live widgets and hands it to the overload above. geometry() is relative
// to the button's parent, so the painter must use the parent's coordinates. Styles other than
// text-only, icon-only and text-beside-icon give an image above a caption.
QRect DrawToolButtonFace(QPainter* dc, QToolBar* toolBar, QToolButton* button, int state)
{
    TToolButtonFace face;
    face.ButtonRect = button->geometry();
    face.State = state;
    const Qt::ToolButtonStyle style = toolBar->toolButtonStyle();
    face.HasImages = style != Qt::ToolButtonTextOnly;
    face.ListStyle = style == Qt::ToolButtonTextBesideIcon;
    face.ShowCaptions = style != Qt::ToolButtonIconOnly;
    face.RightToLeft = toolBar->layoutDirection() == Qt::RightToLeft;
    face.Caption = button->text();
    face.ToolBarColor = toolBar->palette().color(QPalette::Button);
    return DrawToolButtonFace(dc, face);
}

// ---- buffered paint and picture panels ------------------------------------------

void InstallBufferedPaint(TBufferedPaintState& state, QWidget* control, bool updateRectOnly)
{
    QV_ASSERT(control != nullptr, DRAWTOOLS_MODULE);
    // Repeating the call for the same control keeps the UpdateRectOnly value of the first call,
    // whereas the blend settings below are reset each time.
    if (state.Control != control)
    {
        state.Control = control;
        state.UpdateRectOnly = updateRectOnly;
    }
    state.Blend = false;
    state.ConstantAlpha = 255;
}

void RemoveBufferedPaint(TBufferedPaintState& state)
{
    // Forgetting the control makes the next install count as new, so it takes its updateRectOnly
    // argument again.
    state.Control = nullptr;
}

// Largest centred square that leaves a margin of at least 2 pixels. A 100x60 client gives side 56
// at offset (22, 2). A client under 5 pixels in either direction gives side 0, an empty rectangle
// for which the drawing routines return false.
QRect PicturePanelSquare(const QRect& clientRect)
{
    const QRect inner = clientRect.adjusted(2, 2, -2, -2);
    const int side = std::max(0, std::min(inner.width(), inner.height()));
    return QRect(clientRect.left() + (clientRect.width() - side) / 2,
                 clientRect.top() + (clientRect.height() - side) / 2, side, side);
}

// Paints the colour and the picture before the panel paints itself; the
// panel's own background fill is turned off while installed so that the
// picture shows wherever the panel paints nothing.
class TPicturePanelFilter final : public QObject
{
public:
    // Being a child of the panel, the filter is destroyed with it at the latest. The auto-fill
    // setting is saved in the initialiser list, before the body turns it off, so that Detach can
    // put it back.
    TPicturePanelFilter(TPicturePanelState& state, QWidget* panel)
        : QObject(panel), FState(&state), FAutoFill(panel->autoFillBackground())
    {
        panel->setAutoFillBackground(false);
        panel->installEventFilter(this);
    }

    void Detach(QWidget* panel)
    {
        panel->removeEventFilter(this);
        panel->setAutoFillBackground(FAutoFill);
        FState = nullptr;
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!FState || !FState->Panel || watched != FState->Panel || event->type() != QEvent::Paint)
            return false;
        QWidget* panel = FState->Panel;
        // This painter is closed when the function returns, before the panel's own paint handler
        // runs; two painters must not be active on one widget at once.
        QPainter painter(panel);
        painter.fillRect(panel->rect(), FState->Color);
        const QRect square = PicturePanelSquare(panel->rect());
        if (FState->Bitmap)
            DrawBitmapStretched(&painter, FState->Bitmap, square, DRAW_BITMAP_KEY_COLOR);
        else if (FState->Metafile)
            DrawMetafile(&painter, FState->Metafile, square);
        return false; // the panel paints itself on top
    }

private:
    TPicturePanelState* FState;
    bool FAutoFill;
};

namespace
{
void InstallPicturePanelHook(TPicturePanelState& state, QWidget* panel)
{
    QV_ASSERT(panel != nullptr, DRAWTOOLS_MODULE);
    // Installing again on the same panel keeps the existing filter. A second one would paint twice
    // and would save the already disabled auto-fill as the value to restore.
    if (state.Panel != panel)
    {
        if (state.Panel)
            RemovePicturePanel(state);
        state.Panel = panel;
        state.Filter = new TPicturePanelFilter(state, panel);
    }
    panel->update();
}
} // namespace

void InstallPicturePanel(TPicturePanelState& state, QWidget* panel, const QImage* bitmap, const QColor& color)
{
    QV_ASSERT(panel != nullptr, DRAWTOOLS_MODULE);
    // Only the pointer is stored. Clearing the other picture kind matters because the filter tries
    // the bitmap first.
    state.Bitmap = bitmap;
    state.Metafile = nullptr;
    state.Color = color.toRgb();
    InstallPicturePanelHook(state, panel);
}

void InstallPicturePanel(TPicturePanelState& state, QWidget* panel, const QPicture* metafile, const QColor& color)
{
    QV_ASSERT(panel != nullptr, DRAWTOOLS_MODULE);
    state.Bitmap = nullptr;
    state.Metafile = metafile;
    state.Color = color.toRgb();
    InstallPicturePanelHook(state, panel);
}

void RemovePicturePanel(TPicturePanelState& state)
{
    if (state.Panel && state.Filter)
    {
        // The panel pointer is still needed here to unhook the filter, restore auto-fill and
        // request a repaint, so the fields are cleared afterwards. Calling this on a state with
        // nothing installed just clears it.
        state.Filter->Detach(state.Panel);
        delete state.Filter;
        state.Panel->update();
    }
    state.Filter = nullptr;
    state.Panel = nullptr;
    state.Bitmap = nullptr;
    state.Metafile = nullptr;
}

void InstallPicturePanelWithBufferedPaint(TPicturePanelWithBufferedPaintState& state, QWidget* panel,
                                          const QImage* bitmap, const QColor& color)
{
    InstallPicturePanel(state.PicturePanel, panel, bitmap, color);
    InstallBufferedPaint(state.BufferedPaint, panel, false);
}

// Undoes the two installs in reverse order; each half has its own state and can be removed
// independently.
void RemovePicturePanelWithBufferedPaint(TPicturePanelWithBufferedPaintState& state)
{
    RemoveBufferedPaint(state.BufferedPaint);
    RemovePicturePanel(state.PicturePanel);
}

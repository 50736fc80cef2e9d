#pragma once

// The shared toolbox for owner drawing: rectangle arithmetic, colour
// shading, bitmaps with per-pixel alpha or a key colour, one line of text in
// a rectangle that honours right-to-left layouts, the face of custom-drawn
// tool buttons, system fonts, and the picture-panel hook.
//
// A device context is a QPainter that is active on its device. Rectangles
// are inclusive: Left = left(), Right = right(), and the width is
// Right - Left + 1 = QRect::width().
//
// A plain ("key colour") bitmap is a QImage without alpha whose transparent
// colour is its bottom-left pixel; a bitmap with per-pixel alpha is a 32-bit
// QImage with an alpha channel. A null QImage is an empty bitmap.
//
// User-interface thread only (widgets and the application palette).

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QString>

class QFont;
class QImage;
class QPainter;
class QPicture;
class QToolBar;
class QToolButton;
class QWidget;

// ---- rectangles and colours -------------------------------------------------

// Copy with Left = Right - width.
QRect RectRightPart(const QRect& rect, int width);
// Copy with Right = Left + width.
QRect RectLeftPart(const QRect& rect, int width);
QRect OffsetRectBy(const QRect& rect, const QPoint& point);

// The amount subtracted from red, green and blue, each clamped to 0..255; a
// negative amount lightens. Alpha becomes opaque.
QColor DarkenColor(const QColor& color, int amount);

// Two one-pixel lines: from (Left, Bottom - 1) up to (Left, Top) and on to
// (Right, Top) in the first colour, from (Right, Top) down to
// (Right, Bottom - 1) and on to (Left, Bottom - 1) in the second; as with
// the system's polylines, the last point of each line is not drawn.
void Draw3DFrame(QPainter* dc, const QRect& rect, const QColor& topLeft, const QColor& bottomRight);

// ---- bitmaps and pictures ---------------------------------------------------

// The colour a plain bitmap is drawn transparent with: its bottom-left pixel.
QColor BitmapTransparentColor(const QImage& bitmap);

// Drawing modes of DrawBitmapCentered and DrawBitmapStretched.
constexpr int DRAW_BITMAP_KEY_COLOR = 0;
constexpr int DRAW_BITMAP_ALPHA = 1;

// At its own size, top-left at Left + (width - bitmap width) / 2,
// Top + (height - bitmap height) / 2 (rounded toward zero). Mode 1 blends
// with the per-pixel alpha, mode 0 leaves out the transparent colour; any
// other mode, an empty or missing bitmap or an inactive painter draw nothing
// and give false.
bool DrawBitmapCentered(QPainter* dc, const QImage* bitmap, const QRect& rect, int mode);
// The same modes, stretched over the whole rectangle.
bool DrawBitmapStretched(QPainter* dc, const QImage* bitmap, const QRect& rect, int mode);
// Plays the recorded picture scaled into the rectangle; false for an empty
// picture or an inactive painter.
bool DrawMetafile(QPainter* dc, const QPicture* metafile, const QRect& rect);

// Every pixel of the old colour becomes the new colour.
void ReplaceBitmapColor(QImage& bitmap, const QColor& oldColor, const QColor& newColor);

// ---- text -------------------------------------------------------------------

constexpr int TEXT_ALIGN_LEFT = 0;
constexpr int TEXT_ALIGN_CENTER = 1;
constexpr int TEXT_ALIGN_RIGHT = 2;

// The Qt alignment flags DrawTextInRect uses: vertically centred, left,
// centre or right, left and right swapped when right-to-left.
int TextInRectFlags(int alignment, bool rightToLeft);
// One line, vertically centred, "&" drawn as it is, an ellipsis at the end
// when it does not fit; right-to-left when the application's layout is.
void DrawTextInRect(QPainter* dc, const QString& text, const QRect& rect, int alignment);

// Text height plus leading plus extra of the painter's font, or the default
// without an active painter.
int GetTextLineHeight(QPainter* dc, int defaultHeight, int extra);

// The system's message font (the application's general font), or the
// default font when there is no application.
void SetSystemMessageFont(QFont& font);

// ---- tool-button faces --------------------------------------------------------

// State bits of DrawToolButtonFace.
constexpr int TOOL_BUTTON_CHECKED = 1;
constexpr int TOOL_BUTTON_HOT = 2;

// What the face of one button depends on.
struct TToolButtonFace
{
    QRect ButtonRect;       // in the tool bar's coordinates
    int State = 0;          // TOOL_BUTTON_* bits
    bool HasImages = false; // the tool bar shows images
    bool ListStyle = false; // captions beside the image, not below
    bool RightToLeft = false;
    bool ShowCaptions = false;
    QString Caption;
    QColor ToolBarColor;
};

// Paints the button's frame (checked: darkened fill and sunken edge; hot: a
// raised edge) and caption on a painter over the tool bar, and gives the
// rectangle where the caller draws the image.
QRect DrawToolButtonFace(QPainter* dc, const TToolButtonFace& face);
// The same for a button of a Qt tool bar.
QRect DrawToolButtonFace(QPainter* dc, QToolBar* toolBar, QToolButton* button, int state);

// ---- buffered paint and picture panels ------------------------------------------

// Qt widgets paint through an off-screen backing store and never erase
// before a paint, so the buffered-paint hook has nothing left to do: its
// state records the control and the settings callers give, and Install and
// Remove keep the calling order of the other hooks.
struct TBufferedPaintState
{
    QWidget* Control = nullptr;
    bool UpdateRectOnly = false;
    bool Blend = false;
    int ConstantAlpha = 255;
};

// Requires a control (assertion failure otherwise); installing again on the
// same control keeps the first installation; resets the blend settings.
void InstallBufferedPaint(TBufferedPaintState& state, QWidget* control, bool updateRectOnly);
void RemoveBufferedPaint(TBufferedPaintState& state);

class TPicturePanelFilter;

// A picture behind a panel's own painting: the picture in the centred square
// of the client area shrunk by 2, on the background colour; the panel's
// children and its own painting lie on top.
struct TPicturePanelState
{
    QWidget* Panel = nullptr;
    const QImage* Bitmap = nullptr;    // referenced, drawn with its key colour
    const QPicture* Metafile = nullptr; // referenced, used when there is no bitmap
    QColor Color;
    TPicturePanelFilter* Filter = nullptr; // owned by the panel while installed
};

// Requires a panel (assertion failure otherwise); installing again on the
// same panel keeps the first hook and takes the new picture and colour. The
// state must outlive the installation.
void InstallPicturePanel(TPicturePanelState& state, QWidget* panel, const QImage* bitmap, const QColor& color);
void InstallPicturePanel(TPicturePanelState& state, QWidget* panel, const QPicture* metafile, const QColor& color);
void RemovePicturePanel(TPicturePanelState& state);

struct TPicturePanelWithBufferedPaintState
{
    TBufferedPaintState BufferedPaint;
    TPicturePanelState PicturePanel;
};

void InstallPicturePanelWithBufferedPaint(TPicturePanelWithBufferedPaintState& state, QWidget* panel,
                                          const QImage* bitmap, const QColor& color);
void RemovePicturePanelWithBufferedPaint(TPicturePanelWithBufferedPaintState& state);

// The square a picture panel of this client rectangle draws its picture in.
QRect PicturePanelSquare(const QRect& clientRect);

#pragma once

// TDAzuzeButton: the program's own push button that composes its picture
// off screen and copies it onto the window on every paint. This build
// covers what the main window's phone keys use: the rectangle outline, a
// face in ButtonColor, a glyph bitmap of up to four state cells (0 normal,
// 1 disabled, 2 hot or focused, 3 pressed) drawn opaque or with a key
// colour, the main caption with its alignment and hot-key underline, a
// second caption at a place of its own, AltDown for a latched look and the
// focus outline. Turning, the other outlines, gradients and frame
// animations are not part of it yet: their properties keep their values
// and change nothing.
//
// Colours follow one rule set: L(x) gains 32 per channel below 224 (else
// 255), K(x) loses 32 per channel of 32 and more (else 0). User-interface
// thread only.

#include <QFont>
#include <QImage>
#include <QPushButton>

#include <functional>

class QPainter;

enum TIAButtonKind : int
{
    bkRect,
    bkRoundRect,
    bkElliptic,
    bkPoly,
    bkPolyStar,
    bkArc,
    bkDonut,
    bkUser,
    bkArrow,
    bkArrow1,
    bkArrow2,
    bkCross,
    bkCutRect,
    bkCross1,
    bkOval
};
enum TIA3DKind : int
{
    dk3D,
    dkFlatten,
    dk3dsimple,
    dkFlattenSimple,
    dk3dBorder,
    dk3dBorderFlatten,
    dkNone
};
enum TIAHAlign : int
{
    haLeft,
    haCenter,
    haRight,
    haNone
};
enum TIAVAlign : int
{
    vaTop,
    vaCenter,
    vaBottom,
    vaNone
};
enum TButtonTransparency : int
{
    bttOpaque,
    bttKeyColor,
    bttAlpha
};

QColor LighterColor(const QColor& color);
QColor DarkerColor(const QColor& color);
// Red + green + blue; below 361 a colour counts as dark.
int ColorBrightness(const QColor& color);

class TDAzuzeButton : public QPushButton
{
    Q_OBJECT

public:
    // Supplies the glyph bitmap for each redraw; its answer replaces
    // MainBitmap, and null means no glyph. The bitmap stays the caller's.
    using TOnGetBitmapEvent = std::function<void(TDAzuzeButton* sender, const QImage*& bitmap)>;
    // Raised after the picture is put on the control, with the control's
    // painter (the canvas).
    using TOnPaintEvent = std::function<void(TDAzuzeButton* sender, QPainter& canvas)>;

    explicit TDAzuzeButton(QWidget* parent = nullptr);
    ~TDAzuzeButton() override;

    // ---- captions ----
    QString AltCaption() const { return FAltCaption; }
    void SetAltCaption(const QString& caption);
    int AltCaptionTop() const { return FAltCaptionTop; }
    int AltCaptionLeft() const { return FAltCaptionLeft; }
    void SetAltCaptionTop(int top);
    void SetAltCaptionLeft(int left);
    const QFont& AltCaptionFont() const { return FAltCaptionFont; }
    void SetAltCaptionFont(const QFont& font);
    int CaptionTop() const { return FCaptionTop; }
    int CaptionLeft() const { return FCaptionLeft; }
    void SetCaptionTop(int top);
    void SetCaptionLeft(int left);
    TIAHAlign CaptionHAlign() const { return FCaptionHAlign; }
    TIAVAlign CaptionVAlign() const { return FCaptionVAlign; }
    void SetCaptionHAlign(TIAHAlign align);
    void SetCaptionVAlign(TIAVAlign align);

    // ---- face, bevel, state ----
    bool AltDown() const { return FAltDown; }
    void SetAltDown(bool down);
    QColor ButtonColor() const { return FButtonColor; }
    // An invalid colour is the no-colour value: no face, and no caption
    // while disabled.
    void SetButtonColor(const QColor& color);
    TIAButtonKind ButtonKind() const { return FButtonKind; }
    void SetButtonKind(TIAButtonKind kind);
    TIA3DKind Button3DKind() const { return FButton3DKind; }
    void SetButton3DKind(TIA3DKind kind);
    int ButtonDepth() const { return FButtonDepth; }
    void SetButtonDepth(int depth);
    bool ShowFocusRGN() const { return FShowFocusRGN; }
    void SetShowFocusRGN(bool show);
    bool CustomDraw() const { return FCustomDraw; }
    void SetCustomDraw(bool custom);

    // ---- glyph ----
    const QImage& MainBitmap() const { return FMainBitmap; }
    void SetMainBitmap(const QImage& bitmap);
    int MainBitmapGlyphs() const { return FMainBitmapGlyphs; }
    // Accepted 1 to 4.
    void SetMainBitmapGlyphs(int glyphs);
    TButtonTransparency Transparent() const { return FTransparent; }
    void SetTransparent(TButtonTransparency mode);
    TIAHAlign BitmapHAlign() const { return FBitmapHAlign; }
    TIAVAlign BitmapVAlign() const { return FBitmapVAlign; }
    void SetBitmapHAlign(TIAHAlign align);
    void SetBitmapVAlign(TIAVAlign align);
    int BitmapTop() const { return FBitmapTop; }
    int BitmapLeft() const { return FBitmapLeft; }
    // Switches BitmapVAlign (BitmapHAlign) to none.
    void SetBitmapTop(int top);
    void SetBitmapLeft(int left);

    TOnGetBitmapEvent OnGetMainBitmap;
    TOnPaintEvent OnPaint;

    // Recomposes the picture and repaints.
    void UpdateButton();
    // The composed picture, as the next paint copies it.
    const QImage& Picture() const { return FPicture; }
    // The state cell the glyph shows now (-1: none drawn).
    int GlyphCell() const { return FLastCell; }
    bool Hot() const { return FHot; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void DrawPicture();
    void DrawMainGlyph(QImage& picture, bool pressed);
    void DrawCaption(QPainter& painter, const QString& text, const QFont& font, int left, int top,
                     TIAHAlign hAlign, TIAVAlign vAlign, bool pressed);
    bool Active() const;

    QString FAltCaption;
    int FAltCaptionTop = 0;
    int FAltCaptionLeft = 0;
    QFont FAltCaptionFont;
    int FCaptionTop = 5;
    int FCaptionLeft = 5;
    TIAHAlign FCaptionHAlign = haCenter;
    TIAVAlign FCaptionVAlign = vaCenter;
    bool FAltDown = false;
    QColor FButtonColor;
    TIAButtonKind FButtonKind = bkRect;
    TIA3DKind FButton3DKind = dk3D;
    int FButtonDepth = 2;
    bool FShowFocusRGN = true;
    bool FCustomDraw = false;
    QImage FMainBitmap;
    int FMainBitmapGlyphs = 1;
    TButtonTransparency FTransparent = bttOpaque;
    TIAHAlign FBitmapHAlign = haLeft;
    TIAVAlign FBitmapVAlign = vaTop;
    int FBitmapTop = 5;
    int FBitmapLeft = 5;

    QImage FPicture;
    bool FHot = false;
    bool FDrawing = false;
    // The state at the last composition: a paint with another recomposes.
    bool FLastPressed = false;
    bool FLastHot = false;
    bool FLastEnabled = true;
    bool FLastActive = false;
    bool FComposed = false;
    int FLastCell = -1;
};

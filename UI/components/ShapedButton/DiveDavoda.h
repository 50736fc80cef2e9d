#pragma once

// TDAzuzeButton: the program's own push button with a window of any of
// fifteen outline shapes or a user region, a bevel, a turning angle (set,
// or animated by its rotation worker) and short frame animations on enter,
// exit and click. It composes its picture off screen and copies it onto the
// window on every paint; the window region (the widget's mask) is built
// from the outline geometry of DediDadiveDer and handed to the window at
// the next paint. The picture draws the face in ButtonColor, a glyph bitmap
// of up to four state cells (0 normal, 1 disabled, 2 hot or focused, 3
// pressed) opaque or with a key colour, the main caption with its
// alignment and hot-key underline, a second caption at a place of its own,
// AltDown for a latched look, the bevel bands and frames and the focus
// outline. Gradients, turned and embossed captions and the animation
// frames are not drawn yet: their properties keep their values.
//
// Widgets are built in code: the window that sets a button up calls
// Loaded() after its properties; from then on setting CaptionTop,
// CaptionLeft, BitmapTop or BitmapLeft switches the matching alignment to
// none. Without form files the stream defaults of RadiusRatio, ArcAngle,
// BitmapTop and BitmapLeft have no meaning and are left out.
//
// Angles are tenths of a degree, positive counter-clockwise on the screen.
// Colours follow one rule set: L(x) gains 32 per channel below 224 (else
// 255), K(x) loses 32 per channel of 32 and more (else 0). User-interface
// thread only.

#include "DediDadiveDer.h"
#include "EverRotateTimer.h"

#include <QFont>
#include <QImage>
#include <QPushButton>
#include <QRegion>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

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
enum TIAGradientKind : int
{
    gkNone,
    gkLinear,
    gkCircular
};
enum TIACaption3dKind : int
{
    ckSimple,
    ckEmbossed,
    ckPressed
};

QColor LighterColor(const QColor& color);
QColor DarkerColor(const QColor& color);
// Red + green + blue; below 361 a colour counts as dark.
int ColorBrightness(const QColor& color);
// Step k of n from c1 towards c2: each channel c1 + k * (c2 - c1) / n
// (truncated), modulo 256; c1 when n is 0.
QColor BlendColors(const QColor& c1, const QColor& c2, int n, int k);

// A caption cut at its hot-key marks: "&x" underlines x, "&&" is one "&",
// a "&" at the end underlines a blank.
struct TCaptionRun
{
    QString Text;
    bool Underlined = false;
    bool Appended = false; // the blank under a closing "&"
};
std::vector<TCaptionRun> CaptionRuns(const QString& text);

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
    using TMouseInOutEvent = std::function<void(TDAzuzeButton* sender)>;

    // The animations, each with its strip, frame count and interval.
    enum TAnimation : int
    {
        anEnter,
        anExit,
        anClick
    };

    explicit TDAzuzeButton(QWidget* parent = nullptr);
    // timers makes the animation timer and the rotation worker's timer
    // (tests give fakes).
    TDAzuzeButton(QWidget* parent, TControlTimerFactory timers);
    ~TDAzuzeButton() override;

    // ---- the properties, setters in their virtual slot order ----
    QString AltCaption() const { return FAltCaption; }
    virtual void SetAltCaption(const QString& caption);
    int AltCaptionTop() const { return FAltCaptionTop; }
    virtual void SetAltCaptionTop(int top);
    int AltCaptionLeft() const { return FAltCaptionLeft; }
    virtual void SetAltCaptionLeft(int left);
    int CaptionTop() const { return FCaptionTop; }
    // Once loaded, switches CaptionVAlign to none.
    virtual void SetCaptionTop(int top);
    int CaptionLeft() const { return FCaptionLeft; }
    // Once loaded, switches CaptionHAlign to none.
    virtual void SetCaptionLeft(int left);
    int CaptionAngle() const { return FCaptionAngle; }
    virtual void SetCaptionAngle(int angle);
    const QImage& GradientBitmap() const { return FGradientBitmap; }
    // Rebuilds the shape even when equal.
    virtual void SetGradientBitmap(const QImage& bitmap);
    int GradientBitmapLine() const { return FGradientBitmapLine; }
    // Negative ignored.
    virtual void SetGradientBitmapLine(int line);
    QColor ButtonColor() const { return FButtonColor; }
    // An invalid colour is the no-colour value: no face, and no caption
    // while disabled.
    virtual void SetButtonColor(const QColor& color);
    int ButtonDepth() const { return FButtonDepth; }
    virtual void SetButtonDepth(int depth);
    // Only for bkUser, and only a region other than the current user
    // region: the control takes the region over (region is emptied). In any
    // other case nothing happens and the caller keeps it.
    virtual void SetUserRegion(std::unique_ptr<QRegion>& region);
    TIAHAlign CaptionHAlign() const { return FCaptionHAlign; }
    virtual void SetCaptionHAlign(TIAHAlign align);
    TIAVAlign CaptionVAlign() const { return FCaptionVAlign; }
    virtual void SetCaptionVAlign(TIAVAlign align);
    const QImage& MainBitmap() const { return FMainBitmap; }
    virtual void SetMainBitmap(const QImage& bitmap);
    int MainBitmapGlyphs() const { return FMainBitmapGlyphs; }
    // Accepted 1 to 4.
    virtual void SetMainBitmapGlyphs(int glyphs);
    const QImage& OnEnterBitmap() const { return FAnimations[anEnter].Bitmap; }
    virtual void SetOnEnterBitmap(const QImage& bitmap);
    int OnEnterGlyphs() const { return FAnimations[anEnter].Glyphs; }
    // Accepted above 0.
    virtual void SetOnEnterGlyphs(int glyphs);
    int OnEnterInterval() const { return FAnimations[anEnter].Interval; }
    // Ignored while that animation runs.
    virtual void SetOnEnterInterval(int interval);
    const QImage& OnExitBitmap() const { return FAnimations[anExit].Bitmap; }
    virtual void SetOnExitBitmap(const QImage& bitmap);
    int OnExitGlyphs() const { return FAnimations[anExit].Glyphs; }
    virtual void SetOnExitGlyphs(int glyphs);
    int OnExitInterval() const { return FAnimations[anExit].Interval; }
    virtual void SetOnExitInterval(int interval);
    const QImage& OnClickBitmap() const { return FAnimations[anClick].Bitmap; }
    virtual void SetOnClickBitmap(const QImage& bitmap);
    int OnClickGlyphs() const { return FAnimations[anClick].Glyphs; }
    virtual void SetOnClickGlyphs(int glyphs);
    int OnClickInterval() const { return FAnimations[anClick].Interval; }
    virtual void SetOnClickInterval(int interval);
    TButtonTransparency Transparent() const { return FTransparent; }
    virtual void SetTransparent(TButtonTransparency mode);
    int PeaksNumber() const { return FPeaksNumber; }
    // Accepted 3 to 20.
    virtual void SetPeaksNumber(int peaks);
    int ButtonAngle() const { return FButtonAngle; }
    // Normalised into -1799..1800; turns the button about its fixed point.
    virtual void SetButtonAngle(int angle);
    int ButtonWidth() const { return FButtonWidth; }
    // The size of the unturned shape; negative ignored.
    virtual void SetButtonWidth(int width);
    int ButtonHeight() const { return FButtonHeight; }
    virtual void SetButtonHeight(int height);
    int BitmapTop() const { return FBitmapTop; }
    // Once loaded, switches BitmapVAlign to none.
    virtual void SetBitmapTop(int top);
    int BitmapLeft() const { return FBitmapLeft; }
    // Once loaded, switches BitmapHAlign to none.
    virtual void SetBitmapLeft(int left);
    TIAHAlign BitmapHAlign() const { return FBitmapHAlign; }
    virtual void SetBitmapHAlign(TIAHAlign align);
    TIAVAlign BitmapVAlign() const { return FBitmapVAlign; }
    virtual void SetBitmapVAlign(TIAVAlign align);
    QString StringButtonRegion() const { return FStringButtonRegion; }
    // Region data as text: 2n characters give n bytes; byte i is the code
    // of character 2i, or, when that is "!", the code of character 2i + 1
    // minus 128. The bytes are a 32-byte header and 16-byte rectangles;
    // empty text is the rectangle of the button.
    virtual void SetStringButtonRegion(const QString& text);
    bool UserRGNAUTO() const { return FUserRGNAUTO; }
    // A user region is traced into outlines (bevel and turning apply).
    virtual void SetUserRGNAUTO(bool automatic);
    int RotationPointX() const { return FRotationPointX; }
    // Setting either clears RotationCenterFixed.
    virtual void SetRotationPointX(int x);
    int RotationPointY() const { return FRotationPointY; }
    virtual void SetRotationPointY(int y);
    bool RotationCenterFixed() const { return FRotationCenterFixed; }
    // True: the fixed point of turning is the shape's centre.
    virtual void SetRotationCenterFixed(bool fixed);
    bool Rotated() const { return FRotated; }
    // Runs or pauses the rotation worker; before the button is first shown
    // the value takes effect when it is.
    virtual void SetRotated(bool rotated);
    int RotatedTime() const { return FRotatedTime; }
    // Milliseconds between ticks; negative ignored.
    virtual void SetRotatedTime(int time);
    int RotatedAngle() const { return FRotatedAngle; }
    // Added to ButtonAngle every tick; accepted -1799..1799.
    virtual void SetRotatedAngle(int angle);
    bool CaptionFixed() const { return FCaptionFixed; }
    // True: the main caption turns with the button.
    virtual void SetCaptionFixed(bool fixed);
    QColor ButtonColor1() const { return FButtonColor1; }
    virtual void SetButtonColor1(const QColor& color);
    TIAGradientKind GradientKind() const { return FGradientKind; }
    virtual void SetGradientKind(TIAGradientKind kind);
    int GradientAngle() const { return FGradientAngle; }
    virtual void SetGradientAngle(int angle);
    bool GradientFixed() const { return FGradientFixed; }
    // True: the gradient turns with the button.
    virtual void SetGradientFixed(bool fixed);
    TIACaption3dKind Caption3dKind() const { return FCaption3dKind; }
    virtual void SetCaption3dKind(TIACaption3dKind kind);
    double RadiusRatio() const { return FRadiusRatio; }
    // Accepted 0 to 1: the inner radius of bkDonut and bkArc.
    virtual void SetRadiusRatio(double ratio);
    double ArcAngle() const { return FArcAngle; }
    // Radians, accepted 0.01 to 2 pi: the opening of bkArc.
    virtual void SetArcAngle(double angle);

    // ---- not virtual ----
    const QFont& AltCaptionFont() const { return FAltCaptionFont; }
    void SetAltCaptionFont(const QFont& font);
    bool AltDown() const { return FAltDown; }
    void SetAltDown(bool down);
    TIAButtonKind ButtonKind() const { return FButtonKind; }
    void SetButtonKind(TIAButtonKind kind);
    TIA3DKind Button3DKind() const { return FButton3DKind; }
    void SetButton3DKind(TIA3DKind kind);
    bool ShowFocusRGN() const { return FShowFocusRGN; }
    void SetShowFocusRGN(bool show);
    bool CustomDraw() const { return FCustomDraw; }
    void SetCustomDraw(bool custom);

    TOnGetBitmapEvent OnGetMainBitmap;
    TOnPaintEvent OnPaint;
    TMouseInOutEvent onMouseEnter;
    TMouseInOutEvent onMouseExit;

    // Recomposes the picture and repaints.
    void UpdateButton();
    // BuildRegions, then repaints.
    void RebuildShape();
    // Called by the window that sets the button up, after its properties:
    // puts the button back where that window placed it, rebuilds the shape
    // and applies the once-loaded rules from then on.
    void Loaded();
    bool IsLoaded() const { return FLoaded; }

    // The outline set of ButtonKind in the button's own frame (0, 0) to
    // (ButtonWidth, ButtonHeight); bkArc sets ButtonHeight to its height.
    void ShapeOutline(TIAButtonKind kind, Tpoints& points, Tintegers& counts, Tintegers& depths);

    // The composed picture, as the next paint copies it.
    const QImage& Picture() const { return FPicture; }
    QSize PictureSize() const { return FPictureSize; }
    // The state cell the glyph shows now (-1: none drawn).
    int GlyphCell() const { return FLastCell; }
    bool Hot() const { return FHot; }
    bool SpaceHeld() const { return FSpaceHeld; }
    // The window region as last built, in window coordinates, and whether
    // it still waits for the next paint.
    const QRegion& WindowRegion() const { return FWindowRegion; }
    bool WindowRegionPending() const { return FWindowRegionPending; }
    bool AnimationRunning(TAnimation animation) const { return FAnimations[animation].Running; }
    // The frames an animation has drawn since it started.
    int AnimationFrame(TAnimation animation) const { return FAnimations[animation].Counter; }
    bool AnimationTimerExists() const { return FAnimationTimer != nullptr; }
    // The rotation worker; null until the button is first shown.
    const TiaRotateTimer* RotateTimer() const { return FRotateTimer.get(); }

protected:
    virtual void PaintButton(QPainter& canvas);
    virtual void DrawMainGlyph(QImage& picture, bool pressed);

    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    struct TAnimationState
    {
        QImage Bitmap;
        int Glyphs = 1;
        int Interval = 40;
        bool Running = false;
        int Counter = 0;
    };
    enum TUserRegionSource : int
    {
        ursNone,
        ursString,
        ursUser
    };

    void BuildRegions();
    QSize TurnedSize() const;
    void OutsideResize(const QSize& size);
    // A size set from outside whose notification has not arrived yet (a
    // hidden window gets it when shown) is taken as an outside resize now.
    void SyncSize();
    void MoveAndSize(const QPoint& position, const QSize& size);
    void UserSourceChanged();
    const std::optional<QRegion>& UserSource() const;
    void StartAnimation(TAnimation animation);
    void StopAnimation(TAnimation animation);
    void AnimationStep();
    void DrawAnimationFrame(const QImage& strip, int frames, int frame);
    void FocusChanged(bool gained);
    void RotateTick();
    void SetAnimationBitmap(TAnimation animation, const QImage& bitmap);

    void DrawPicture();
    void DrawBevel(QImage& picture);
    // Fills what the painter's clip allows with the gradient of
    // GradientKind. Tone shades colours read from GradientBitmap: -1 darker,
    // 0 as they are, 1 lighter, 2 lighter twice.
    void DrawGradient(QPainter& painter, const QColor& c1, const QColor& c2, int tone);
    QColor GradientColor(const QColor& c1, const QColor& c2, int n, int k, int tone) const;
    // The whole picture filled by DrawGradient, kept while its inputs stay
    // (the face and both band shades are asked for on every composition).
    const QImage& GradientImage(const QColor& c1, const QColor& c2, int tone);
    // The glyph bitmap premultiplied for the alpha blend, kept per source.
    const QImage& PremultipliedGlyph(const QImage& bitmap) const;
    void DrawCaption(QPainter& painter, const QString& text, const QFont& font, int left, int top,
                     TIAHAlign hAlign, TIAVAlign vAlign, bool pressed);
    // The relief passes of one caption starting at its text origin.
    void DrawCaptionText(QPainter& painter, const std::vector<TCaptionRun>& runs, const QFont& font,
                         const QPoint& at, bool pressed);
    // One run at CaptionAngle with the pen's top left at the point.
    void DrawCaptionSegment(QPainter& painter, const QString& text, const QFont& font,
                            bool underlined, const QColor& color, const QPoint& at);
    // The glyph or animation cell at a point of the picture in the mode of
    // Transparent.
    void DrawGlyphCell(QImage& picture, const QImage& bitmap, const QRect& source, const QPoint& at,
                       bool andWithBrush) const;
    // Where a cell of the width and height stands by the bitmap alignments.
    QPoint GlyphPosition(int cellWidth, int cellHeight) const;
    // The animation frame shown over the picture, painted on the window.
    void PaintAnimationFrame(QPainter& canvas) const;
    bool Active() const;

    TControlTimerFactory FTimers;

    QString FAltCaption;
    int FAltCaptionTop = 0;
    int FAltCaptionLeft = 0;
    QFont FAltCaptionFont;
    int FCaptionTop = 5;
    int FCaptionLeft = 5;
    int FCaptionAngle = 0;
    TIAHAlign FCaptionHAlign = haCenter;
    TIAVAlign FCaptionVAlign = vaCenter;
    bool FAltDown = false;
    QColor FButtonColor;
    QColor FButtonColor1;
    TIAButtonKind FButtonKind = bkRect;
    TIAButtonKind FPreviousButtonKind = bkRect;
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
    int FPeaksNumber = 6;
    int FButtonAngle = 0;
    int FButtonWidth = 0;
    int FButtonHeight = 0;
    QString FStringButtonRegion;
    bool FUserRGNAUTO = true;
    int FRotationPointX = 0;
    int FRotationPointY = 0;
    bool FRotationCenterFixed = false;
    bool FRotated = false;
    int FRotatedTime = 40;
    int FRotatedAngle = 40;
    bool FCaptionFixed = true;
    TIAGradientKind FGradientKind = gkNone;
    int FGradientAngle = 450;
    bool FGradientFixed = false;
    QImage FGradientBitmap;
    int FGradientBitmapLine = 0;
    TIACaption3dKind FCaption3dKind = ckSimple;
    double FRadiusRatio = 0.5;
    double FArcAngle;

    // The regions, in window coordinates.
    QRegion FWindowRegion;
    bool FWindowRegionPending = false;
    QRegion FOutlineRegion;
    QRegion FInnerRegion;
    QRegion FFocusRegion;
    QRegion FOuterLitRegion;
    QRegion FOuterShadedRegion;
    QRegion FInnerLitRegion;
    QRegion FInnerShadedRegion;
    // The one-pixel frames of the outline, inner and focus regions, made
    // with them.
    QRegion FOutlineFrame;
    QRegion FInnerFrame;
    QRegion FFocusFrame;
    std::optional<QRegion> FStringRegion;
    std::optional<QRegion> FUserRegion;
    TUserRegionSource FUserSource = ursNone;
    // The outline set traced from the user source, with its bounding box.
    Tpoints FUserPoints;
    Tintegers FUserCounts;
    Tintegers FUserDepths;
    QRect FUserBounds;

    // Turning: new minus old angle until the regions are rebuilt, and the
    // window position that keeps the fixed point in place.
    int FPendingAngle = 0;
    QPoint FNewPosition;
    QSize FPictureSize;

    TAnimationState FAnimations[3];
    // The frame an animation drew last: the window shows it over the
    // picture until the animation ends.
    struct TShownFrame
    {
        QImage Strip;
        int Frames = 0;
        int Frame = 0;
    };
    std::optional<TShownFrame> FShownFrame;
    std::unique_ptr<IControlTimer> FAnimationTimer;
    std::unique_ptr<TiaRotateTimer> FRotateTimer;

    QImage FPicture;
    bool FHot = false;
    bool FSpaceHeld = false;
    bool FDrawing = false;
    bool FApplyingRegion = false;
    bool FOwnGeometry = false;
    bool FLoaded = false;
    bool FMovedWhileLoading = false;
    QPoint FLoadingPosition;
    // Where the control last put itself: the move notification that
    // follows (at once, or when a hidden window is shown) is its own.
    std::optional<QPoint> FOwnPosition;
    std::unique_ptr<IControlTimer> FRetiredTimer;
    bool FFirstFocusChange = true;
    // The state at the last composition: a paint with another recomposes.
    bool FLastPressed = false;
    bool FLastHot = false;
    bool FLastEnabled = true;
    bool FLastActive = false;
    bool FComposed = false;
    int FLastCell = -1;

    // Gradient pictures by what they are drawn from; a handful at most
    // (face, lit and shaded bands, their disabled forms).
    struct TGradientEntry
    {
        QSize Size;
        QColor C1;
        QColor C2;
        int Tone = 0;
        TIAGradientKind Kind = gkNone;
        int Angle = 0;
        qint64 BitmapKey = 0;
        int BitmapLine = 0;
        QImage Image;
    };
    std::vector<TGradientEntry> FGradientCache;
    mutable qint64 FGlyphSourceKey = 0;
    mutable QImage FPremultipliedGlyph;
};

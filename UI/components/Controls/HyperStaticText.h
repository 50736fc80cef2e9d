#pragma once

// A label that behaves like a link: while the mouse is over it, it paints
// itself with a second font and colour and reports entering and leaving; a
// click is the ordinary click. It paints its text itself: one line ending
// in an ellipsis, or word-wrapped; at the top, centre or bottom; over its
// own colour or transparent; optionally drawn off-screen first and copied
// in one piece. Given a focus policy that takes Tab, Enter or Space while
// it has the focus is a click too. User-interface thread only.

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>

#include <functional>

enum TInMemoryPaint : int
{
    mpNone = 0,
    mpInMemory = 1
};

enum TTextLayout : int
{
    tlTop = 0,
    tlCenter = 1,
    tlBottom = 2
};

class THyperStaticText : public QLabel
{
public:
    explicit THyperStaticText(QWidget* parent = nullptr);
    THyperStaticText(const QString& caption, QWidget* parent);

    bool HotLink() const { return FHotLink; }
    void SetHotLink(bool value) { FHotLink = value; }
    // The font while hovered; its colour is HoverColor (invalid: the
    // label's text colour).
    const QFont& HoverFont() const { return FHoverFont; }
    void SetHoverFont(const QFont& font);
    QColor HoverColor() const { return FHoverColor; }
    void SetHoverColor(const QColor& color);
    TInMemoryPaint InMemoryPaint() const { return FInMemoryPaint; }
    void SetInMemoryPaint(TInMemoryPaint value);
    bool WordWrap() const { return FWordWrap; }
    void SetWordWrap(bool value);
    TTextLayout Layout() const { return FLayout; }
    void SetLayout(TTextLayout value);
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool value);
    // The background (unless transparent); invalid: the palette's window
    // colour.
    QColor Color() const;
    void SetColor(const QColor& color);
    // "&" marks an accelerator and tabs expand; without it "&" is plain.
    bool ShowAccelChar() const { return FShowAccelChar; }
    void SetShowAccelChar(bool value);
    bool Hovering() const { return FHovering; }

    std::function<void(QObject* sender)> OnMouseEnter;
    std::function<void(QObject* sender)> OnMouseLeave;
    std::function<void(QObject* sender)> OnClick;

    // What the next paint draws: font, colour, flags and the text as shown.
    QFont PaintFont() const;
    QColor PaintColor() const;
    int PaintFlags() const;
    QString PaintedText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Draw(QPainter& painter, bool fillBackground) const;

    bool FHotLink = true;
    QFont FHoverFont;
    QColor FHoverColor;
    TInMemoryPaint FInMemoryPaint = mpNone;
    bool FWordWrap = false;
    TTextLayout FLayout = tlTop;
    bool FTransparent = false;
    QColor FColor;
    bool FShowAccelChar = true;
    bool FHovering = false;
    bool FPressed = false;
};

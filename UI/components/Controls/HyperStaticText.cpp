/*
 * Paints a link-like label and turns mouse and key input into enter, leave and click callbacks.
 * The hover flag ties the two halves together: the first mouse move sets it, leaving clears it,
 * and the font and colour of the next paint depend on it. Draw combines font, colour, flags and
 * text, either straight on the widget or on an off-screen image. Setters only store a value and
 * schedule a repaint, so several changes in a row are cheap.
 */
#include "HyperStaticText.h"

#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QStyle>

THyperStaticText::THyperStaticText(QWidget* parent) : THyperStaticText(QString(), parent) {}

THyperStaticText::THyperStaticText(const QString& caption, QWidget* parent) : QLabel(caption, parent)
{
    // Hover follows the mouse moves.
    setMouseTracking(true);
    // It shows party and book names: plain text, never markup.
    setTextFormat(Qt::PlainText);
}

void THyperStaticText::SetHoverFont(const QFont& font)
{
    FHoverFont = font;
    update();
}

void THyperStaticText::SetHoverColor(const QColor& color)
{
    FHoverColor = color;
    update();
}

// Also called by SetTransparent, because the opaque attribute depends on both settings. That
// attribute promises Qt that every pixel gets painted, which a transparent label cannot keep.
void THyperStaticText::SetInMemoryPaint(TInMemoryPaint value)
{
    FInMemoryPaint = value;
    // The whole picture is copied: no background erasing first.
    setAttribute(Qt::WA_OpaquePaintEvent, value == mpInMemory && !FTransparent);
    update();
}

void THyperStaticText::SetWordWrap(bool value)
{
    FWordWrap = value;
    update();
}

void THyperStaticText::SetLayout(TTextLayout value)
{
    if (FLayout == value)
        return;
    FLayout = value;
    update();
}

void THyperStaticText::SetTransparent(bool value)
{
    if (FTransparent == value)
        return;
    FTransparent = value;
    // Sets the same mode again to recompute the opaque attribute; this schedules the repaint too.
    SetInMemoryPaint(FInMemoryPaint);
}

QColor THyperStaticText::Color() const
{
    return FColor.isValid() ? FColor : palette().color(QPalette::Window);
}

void THyperStaticText::SetColor(const QColor& color)
{
    FColor = color;
    update();
}

void THyperStaticText::SetShowAccelChar(bool value)
{
    FShowAccelChar = value;
    update();
}

QFont THyperStaticText::PaintFont() const
{
    return FHovering ? FHoverFont : font();
}

// Disabled wins over hovering. The Active group is named explicitly, so the colours stay the same
// when the window loses activation.
QColor THyperStaticText::PaintColor() const
{
    if (!isEnabled())
        return palette().color(QPalette::Active, QPalette::Dark); // the button shadow
    const QColor text = palette().color(QPalette::Active, QPalette::WindowText);
    if (FHovering && FHoverColor.isValid())
        return FHoverColor;
    return text;
}

// Alignments other than right and centre, such as justify, fall back to left. Word wrap starts at
// the top whatever FLayout says; the vertical layout counts for single lines only. For
// right-to-left, visualAlignment swaps left and right and marks the result absolute, so drawText
// does not swap it back.
int THyperStaticText::PaintFlags() const
{
    int flags = 0;
    if (FShowAccelChar)
        flags |= Qt::TextShowMnemonic | Qt::TextExpandTabs;
    const Qt::Alignment horizontal = alignment() & Qt::AlignHorizontal_Mask;
    if (horizontal & Qt::AlignRight)
        flags |= Qt::AlignRight;
    else if (horizontal & Qt::AlignHCenter)
        flags |= Qt::AlignHCenter;
    else
        flags |= Qt::AlignLeft;
    if (FWordWrap)
        flags |= Qt::TextWordWrap | Qt::AlignTop;
    else if (FLayout == tlCenter)
        flags |= Qt::AlignVCenter | Qt::TextSingleLine;
    else if (FLayout == tlBottom)
        flags |= Qt::AlignBottom | Qt::TextSingleLine;
    else
        flags |= Qt::AlignTop | Qt::TextSingleLine;
    // Mirrored for right-to-left.
    return static_cast<int>(QStyle::visualAlignment(layoutDirection(), Qt::Alignment(flags & Qt::AlignHorizontal_Mask))) |
           (flags & ~Qt::AlignHorizontal_Mask);
}

QString THyperStaticText::PaintedText() const
{
    QString caption = text();
    if (!FShowAccelChar)
        caption.replace(QLatin1Char('&'), QLatin1String("&&"));
    if (FWordWrap)
        return caption;
    // Measured with the font about to be painted, so a wider hover font may cut the text earlier
    // than the normal one.
    const QFontMetrics metrics(PaintFont());
    // Keeps the accelerator marks out of the measured width, since they are not drawn.
    const int flags = FShowAccelChar ? Qt::TextShowMnemonic : 0;
    return metrics.elidedText(caption, Qt::ElideRight, width(), flags);
}

void THyperStaticText::Draw(QPainter& painter, bool fillBackground) const
{
    const QRect area(0, 0, width(), height());
    if (fillBackground)
        painter.fillRect(area, Color());
    painter.setFont(PaintFont());
    painter.setPen(PaintColor());
    painter.setBackgroundMode(Qt::TransparentMode);
    painter.drawText(area, PaintFlags(), PaintedText());
}

void THyperStaticText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (FInMemoryPaint != mpInMemory)
    {
        Draw(painter, !FTransparent);
        return;
    }
    // Drawn off-screen, one pixel larger each way, and copied in one piece;
    // transparent, the unpainted pixels leave the screen as it is.
    QImage picture(width() + 1, height() + 1, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels; without this, a transparent label would copy garbage
    // around its text.
    picture.fill(Qt::transparent);
    {
        // The inner block ends this painter before the picture is copied.
        QPainter offscreen(&picture);
        Draw(offscreen, !FTransparent);
    }
    painter.drawImage(0, 0, picture);
}

// Entering is recognised by the first move while FHotLink is set; later moves return early, so
// OnMouseEnter runs once per visit. The flag is set before the callback, which therefore sees
// Hovering() as true.
void THyperStaticText::mouseMoveEvent(QMouseEvent* event)
{
    // Consumed: the label reports no mouse moves of its own.
    event->accept();
    if (!FHotLink || FHovering)
        return;
    FHovering = true;
    update();
    if (OnMouseEnter)
        OnMouseEnter(this);
}

// Does not look at FHotLink, so a visit that began is also ended when the link was switched off
// meanwhile.
void THyperStaticText::leaveEvent(QEvent* event)
{
    QLabel::leaveEvent(event);
    if (!FHovering)
        return;
    // Only schedules the paint, which normally runs after the flag below is cleared and so shows
    // the normal font. During OnMouseLeave, Hovering() is still true, and the handler must not
    // delete the label because the flag is written afterwards.
    update();
    if (OnMouseLeave)
        OnMouseLeave(this);
    FHovering = false;
}

void THyperStaticText::mousePressEvent(QMouseEvent* event)
{
    QLabel::mousePressEvent(event);
    if (event->button() == Qt::LeftButton)
        FPressed = true;
}

// A click needs the left button pressed on the label and released inside it; dragging out before
// releasing cancels it. FPressed is cleared before the callback, so a handler that runs a dialog
// does not leave the press pending.
void THyperStaticText::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    const bool click =
        event->button() == Qt::LeftButton && FPressed && rect().contains(event->position().toPoint());
    if (event->button() == Qt::LeftButton)
        FPressed = false;
    if (click && OnClick)
        OnClick(this);
}

void THyperStaticText::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    const bool activates = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
    // Keypad Enter carries the keypad flag; any other modifier is not a click.
    const bool plain = (event->modifiers().toInt() & ~int(Qt::KeypadModifier)) == 0;
    // Keys click only when the focus policy includes Tab. Everything else, such as Shift+Enter or
    // a missing OnClick, goes on to QLabel.
    const bool tabStop = (int(focusPolicy()) & int(Qt::TabFocus)) != 0;
    if (activates && plain && tabStop && OnClick)
    {
        event->accept();
        OnClick(this);
        return;
    }
    QLabel::keyPressEvent(event);
}

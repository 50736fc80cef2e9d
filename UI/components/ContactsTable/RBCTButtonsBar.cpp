/*
 * Lays out, paints and tracks a strip of letter buttons, and turns a click into a jump in the
 * attached table. Relayout works out the rectangles and captions together from the widget's size,
 * and painting and hit testing read that stored result. Setters that affect geometry go through
 * Refresh; the colour needs a repaint alone. A click passes through press, move and release, which
 * share FTracking, FTrackedButton and FPressedLook.
 */
#include "RBCTButtonsBar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <cmath>

TRBCTButtonsBar::TRBCTButtonsBar(QWidget* parent)
    : QWidget(parent)
{
    resize(60, 160);
    FButtonColor = palette().color(QPalette::Button);
    // Called here because Qt holds back the resize event of a hidden widget, so the bar would
    // otherwise have no buttons until it is shown.
    Relayout();
}

void TRBCTButtonsBar::SetBarAlignment(TRBCTBarAlignment value)
{
    FBarAlignment = value;
    Refresh();
}

void TRBCTButtonsBar::SetButtonWidth(int value)
{
    FButtonWidth = std::max(value, 6);
    Refresh();
}

void TRBCTButtonsBar::SetButtonHeight(int value)
{
    FButtonHeight = std::max(value, 6);
    Refresh();
}

void TRBCTButtonsBar::SetBorderWidth(int value)
{
    FBorderWidth = std::max(value, 0);
    Refresh();
}

void TRBCTButtonsBar::SetButtonColor(const QColor& value)
{
    FButtonColor = value;
    update();
}

void TRBCTButtonsBar::SetShow123Button(bool value)
{
    FShow123Button = value;
    Refresh();
}

void TRBCTButtonsBar::Refresh()
{
    Relayout();
    update();
}

// With the default height of 160, buttons of 20 and borders of 5, the loop places six buttons.
// With "123" first, the other five take 5.2 letters each: a-e, f-j, k-p, q-u, v-z. The cap of 27,
// or 26 without "123", keeps the step at one letter or more.
void TRBCTButtonsBar::Relayout()
{
    const int maximum = FShow123Button ? MaxButtons : MaxButtons - 1;
    const bool vertical = FBarAlignment == baVertical;
    const int extent = vertical ? height() : width();
    const int size = vertical ? FButtonHeight : FButtonWidth;
    int p = FBorderWidth;
    FButtonCount = 0;
    // At least two buttons, even when they do not fit.
    while ((extent > p + size + FBorderWidth && FButtonCount < maximum) || FButtonCount < 2)
    {
        FButtons[FButtonCount].Rect = vertical ? QRect(QPoint(FBorderWidth, p), QPoint(width() - FBorderWidth - 1, p + size - 1))
                                               : QRect(QPoint(p, FBorderWidth), QPoint(p + size - 1, height() - FBorderWidth - 1));
        p += size + FBorderWidth;
        ++FButtonCount;
    }
    int k = 0;
    // The step is single precision and rounds ties to even: with four
    // buttons 6.5 gives a-g, h-m, n-s, t-z.
    float step = 26.0f / static_cast<float>(FButtonCount);
    if (FShow123Button)
    {
        FButtons[0].Caption = QStringLiteral("123");
        k = 1;
        // The minimum of two buttons keeps this divisor at one or more.
        step = 26.0f / static_cast<float>(FButtonCount - 1);
    }
    for (int b = 0; b < FButtonCount - k; ++b)
    {
        const int first = static_cast<int>(std::lrint(static_cast<float>(b) * step + 97.0f));
        // One less than the rounded start of the next button, so neighbouring ranges neither
        // overlap nor leave a letter out.
        const int last = static_cast<int>(std::lrint(static_cast<float>(b + 1) * step + 97.0f)) - 1;
        QString caption{QChar(first)};
        if (last == first + 1)
            caption += QChar(last);
        else if (last == first + 2)
        {
            caption += QChar(first + 1);
            caption += QChar(last);
        }
        else if (last > first + 2)
        {
            caption += QLatin1Char('-');
            caption += QChar(last);
        }
        FButtons[b + k].Caption = caption;
    }
}

// Reads the two end characters of the caption, so "efg" and "e-g" give the same set: E to G and e
// to g. An empty caption gives an empty set, tested before front() and back(), which need a
// character.
TRBCharSet TRBCTButtonsBar::GetButtonChars(const QString& caption)
{
    TRBCharSet chars;
    if (caption == QLatin1String("123"))
    {
        for (char16_t c = u'0'; c <= u'9'; ++c)
            chars.insert(QChar(c));
        return chars;
    }
    if (caption.isEmpty())
        return chars;
    for (const QString& range : {caption.toUpper(), caption.toLower()})
        for (char16_t c = range.front().unicode(); c <= range.back().unicode(); ++c)
            chars.insert(QChar(c));
    return chars;
}

int TRBCTButtonsBar::ButtonAt(const QPoint& point) const
{
    for (int i = 0; i < FButtonCount; ++i)
        if (FButtons[i].Rect.contains(point))
            return i;
    return -1;
}

void TRBCTButtonsBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Relayout();
}

void TRBCTButtonsBar::DrawButton(QPainter& painter, int index, bool pressed)
{
    const QRect rect = FButtons[index].Rect;
    painter.setFont(font());
    painter.fillRect(rect, FButtonColor);
    const QColor light = palette().color(QPalette::Light);
    const QColor shadow = palette().color(QPalette::Dark);
    // QRect's right() and bottom() name the last pixel inside, so r and b lie one past it and the
    // bevel is drawn at r - 1 and b - 1.
    const int l = rect.left(), t = rect.top(), r = rect.right() + 1, b = rect.bottom() + 1;
    painter.setPen(pressed ? shadow : light);
    painter.drawLine(r - 1, t, l, t);
    painter.drawLine(l, t, l, b - 1);
    painter.setPen(pressed ? light : shadow);
    painter.drawLine(l, b - 1, r - 1, b - 1);
    painter.drawLine(r - 1, b - 1, r - 1, t);
    QRect text = rect.adjusted(2, 2, -2, -2);
    if (pressed)
        text.adjust(2, 2, 0, 0);
    painter.setPen(palette().color(QPalette::ButtonText));
    painter.drawText(text, Qt::AlignCenter | Qt::TextSingleLine, FButtons[index].Caption);
}

void TRBCTButtonsBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    for (int i = 0; i < FButtonCount; ++i)
        DrawButton(painter, i, FTracking && FPressedLook && i == FTrackedButton);
}

void TRBCTButtonsBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const int index = ButtonAt(event->position().toPoint());
    if (index < 0)
        return;
    FTracking = true;
    FTrackedButton = index;
    FPressedLook = true;
    update(FButtons[index].Rect);
}

void TRBCTButtonsBar::mouseMoveEvent(QMouseEvent* event)
{
    if (!FTracking)
        return;
    // Just the button first pressed is tested. Leaving it lifts it, and coming back presses it
    // again without a new click.
    const bool inside = FButtons[FTrackedButton].Rect.contains(event->position().toPoint());
    if (inside != FPressedLook)
    {
        FPressedLook = inside;
        update(FButtons[FTrackedButton].Rect);
    }
}

void TRBCTButtonsBar::mouseReleaseEvent(QMouseEvent*)
{
    if (!FTracking)
        return;
    FTracking = false;
    if (!FPressedLook)
        return;
    FPressedLook = false;
    const int index = FTrackedButton;
    // Copied before OnButtonClick runs: a handler that lays the bar out again changes the stored
    // captions, and the table must still jump to the letters that were clicked.
    const QString caption = FButtons[index].Caption;
    update(FButtons[index].Rect);
    if (OnButtonClick)
        OnButtonClick(this, index, caption);
    if (FContactsTable)
        FContactsTable->GoToChars(GetButtonChars(caption));
}

#pragma once

// The owner drawing and measuring of the presence menus' items. An item
// whose "ImageIndex" is below 0 is a header: the menu colour, its caption in
// bold in the menu text colour, and an etched line from the end of the text
// to the right edge at half the item's height, inset 4 pixels; it is as
// high as the bold caption plus 2 and as wide as the caption followed by
// four blanks. A presence item shows the presence picture in a square of
// the item's height at the left and its caption, without the hot-key mark,
// 1 + 4 pixels after it; it is as wide as the caption plus the picture
// width plus 7. User-interface thread only.

#include <QProxyStyle>

class QMenu;

class TPresenceMenuStyle final : public QProxyStyle
{
public:
    TPresenceMenuStyle();

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contentsSize,
                           const QWidget* widget) const override;
};

// Gives the menu the one shared presence-menu style.
void InstallPresenceMenuStyle(QMenu* menu);

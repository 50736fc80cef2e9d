#include "PresenceMenuStyle.h"

#include "QVUserGraphicRes.h"
#include "QtTestApplication.h"

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QStyleOptionMenuItem>

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
QStyleOptionMenuItem ItemOption(const QMenu& menu, const QString& text)
{
    QStyleOptionMenuItem option;
    option.initFrom(&menu);
    option.text = text;
    option.font = menu.font();
    option.menuItemType = QStyleOptionMenuItem::Normal;
    return option;
}
} // namespace

TEST(PresenceMenuStyle, HeadersAndPresenceItemsAreMeasuredByTheirCaptions)
{
    EnsureTestApplication();
    QMenu menu;
    InstallPresenceMenuStyle(&menu);
    QAction* header = menu.addAction(QStringLiteral("Global"));
    header->setProperty("ImageIndex", -1);
    QAction* available = menu.addAction(QStringLiteral("&Available"));
    available->setProperty("ImageIndex", 1);
    TPresenceMenuStyle style;

    QFont bold = menu.font();
    bold.setBold(true);
    const QFontMetrics boldMetrics(bold);
    const QStyleOptionMenuItem headerOption = ItemOption(menu, QStringLiteral("Global"));
    EXPECT_EQ(style.sizeFromContents(QStyle::CT_MenuItem, &headerOption, QSize(), &menu),
              QSize(boldMetrics.horizontalAdvance(QStringLiteral("Global    ")),
                    boldMetrics.height() + 2));

    int imageWidth = 0;
    int imageHeight = 0;
    GetPresenceImageSize(imageWidth, imageHeight);
    const QStyleOptionMenuItem itemOption = ItemOption(menu, QStringLiteral("&Available"));
    const QFontMetrics metrics(menu.font());
    const int pictureWidth = imageWidth > 0 ? imageWidth : 16;
    // A square of the row's height at the right end holds the current
    // presence's check mark.
    const int rowHeight = std::max(metrics.height() + 4, pictureWidth);
    EXPECT_EQ(style.sizeFromContents(QStyle::CT_MenuItem, &itemOption, QSize(), &menu),
              QSize(metrics.horizontalAdvance(QStringLiteral("Available")) + pictureWidth + 7 +
                        rowHeight,
                    rowHeight));
}

TEST(PresenceMenuStyle, AHeaderIsDrawnOnTheMenuColourWithItsCaption)
{
    EnsureTestApplication();
    QMenu menu;
    QAction* header = menu.addAction(QStringLiteral("Global"));
    header->setProperty("ImageIndex", -1);
    TPresenceMenuStyle style;
    QStyleOptionMenuItem option = ItemOption(menu, QStringLiteral("Global"));
    option.rect = QRect(0, 0, 120, 20);
    QImage image(120, 20, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    style.drawControl(QStyle::CE_MenuItem, &option, &painter, &menu);
    painter.end();
    // The far right stays the menu colour; the caption is drawn at the left.
    EXPECT_EQ(image.pixel(119, 2), menu.palette().color(QPalette::Window).rgb());
    bool text = false;
    for (int x = 4; x < 40 && !text; ++x)
        for (int y = 0; y < 20 && !text; ++y)
            text = image.pixel(x, y) != menu.palette().color(QPalette::Window).rgb();
    EXPECT_TRUE(text);
}

#include "DrawTools.h"

#include "AssertionFailed.h"
#include "QtTestApplication.h"

#include <QFont>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPicture>

#include <gtest/gtest.h>

namespace
{
QImage BlankCanvas(int width, int height, QRgb fill = 0xFFFFFFFF)
{
    QImage canvas(width, height, QImage::Format_RGB32);
    canvas.fill(fill);
    return canvas;
}

TEST(DrawTools, RectanglePartsAndOffsets)
{
    const QRect rect(QPoint(10, 5), QPoint(50, 25));
    EXPECT_EQ(RectRightPart(rect, 8), QRect(QPoint(42, 5), QPoint(50, 25)));
    EXPECT_EQ(RectLeftPart(rect, 8), QRect(QPoint(10, 5), QPoint(18, 25)));
    EXPECT_EQ(OffsetRectBy(rect, QPoint(-3, 4)), QRect(QPoint(7, 9), QPoint(47, 29)));
}

TEST(DrawTools, DarkenColorClampsEachComponent)
{
    struct Case
    {
        QColor color;
        int amount;
        QColor expected;
    } cases[] = {{QColor(255, 255, 255), 20, QColor(235, 235, 235)},
                 {QColor(10, 10, 10), 20, QColor(0, 0, 0)},
                 {QColor(250, 250, 250), -15, QColor(255, 255, 255)},
                 {QColor(100, 20, 200), 30, QColor(70, 0, 170)}};
    for (const Case& c : cases)
        EXPECT_EQ(DarkenColor(c.color, c.amount), c.expected) << c.color.name().toStdString();
}

TEST(DrawTools, Frame3DLeavesOutTheLastPointOfEachLine)
{
    QImage canvas = BlankCanvas(6, 6);
    {
        QPainter painter(&canvas);
        Draw3DFrame(&painter, QRect(QPoint(0, 0), QPoint(4, 4)), Qt::red, Qt::blue);
    }
    const QRgb red = 0xFFFF0000, blue = 0xFF0000FF, white = 0xFFFFFFFF;
    EXPECT_EQ(canvas.pixel(0, 3), red);  // (Left, Bottom - 1)
    EXPECT_EQ(canvas.pixel(0, 0), red);
    EXPECT_EQ(canvas.pixel(3, 0), red);
    EXPECT_EQ(canvas.pixel(4, 0), blue); // the first line's end, drawn by the second
    EXPECT_EQ(canvas.pixel(4, 3), blue);
    EXPECT_EQ(canvas.pixel(1, 3), blue);
    EXPECT_EQ(canvas.pixel(0, 4), white); // the bottom row itself stays
    EXPECT_EQ(canvas.pixel(2, 2), white);
}

TEST(DrawTools, BitmapsDrawCentredInTheirMode)
{
    QImage plain(4, 4, QImage::Format_RGB32);
    plain.fill(0xFF00FF00);
    plain.setPixel(0, 3, 0xFFFF00FF); // the key colour, also used elsewhere
    plain.setPixel(3, 0, 0xFFFF00FF);
    QImage canvas = BlankCanvas(9, 9);
    QPainter painter(&canvas);
    EXPECT_TRUE(DrawBitmapCentered(&painter, &plain, canvas.rect(), DRAW_BITMAP_KEY_COLOR));
    EXPECT_FALSE(DrawBitmapCentered(&painter, &plain, canvas.rect(), 2));
    const QImage empty;
    EXPECT_FALSE(DrawBitmapCentered(&painter, &empty, canvas.rect(), DRAW_BITMAP_ALPHA));
    EXPECT_FALSE(DrawBitmapCentered(&painter, nullptr, canvas.rect(), DRAW_BITMAP_ALPHA));
    painter.end();
    // Top-left at (9 - 4) / 2 = 2.
    EXPECT_EQ(canvas.pixel(2, 2), 0xFF00FF00u);
    EXPECT_EQ(canvas.pixel(5, 5), 0xFF00FF00u);
    EXPECT_EQ(canvas.pixel(2, 5), 0xFFFFFFFFu);
    EXPECT_EQ(canvas.pixel(5, 2), 0xFFFFFFFFu);
    EXPECT_EQ(canvas.pixel(1, 1), 0xFFFFFFFFu);
    EXPECT_EQ(canvas.pixel(6, 6), 0xFFFFFFFFu);
}

TEST(DrawTools, AlphaBitmapBlendsAndStretches)
{
    QImage alpha(2, 2, QImage::Format_ARGB32);
    alpha.fill(qRgba(0, 0, 0, 0));
    alpha.setPixel(0, 0, qRgba(0, 0, 255, 255));
    QImage canvas = BlankCanvas(8, 8);
    {
        QPainter painter(&canvas);
        EXPECT_TRUE(DrawBitmapStretched(&painter, &alpha, canvas.rect(), DRAW_BITMAP_ALPHA));
    }
    EXPECT_EQ(canvas.pixel(1, 1), 0xFF0000FFu);
    EXPECT_EQ(canvas.pixel(6, 6), 0xFFFFFFFFu);
}

TEST(DrawTools, ReplaceBitmapColorChangesOnlyThatColour)
{
    QImage bitmap = BlankCanvas(3, 1, 0xFF102030);
    bitmap.setPixel(1, 0, 0xFF000000);
    ReplaceBitmapColor(bitmap, QColor(0x10, 0x20, 0x30), QColor(1, 2, 3));
    EXPECT_EQ(bitmap.pixel(0, 0), 0xFF010203u);
    EXPECT_EQ(bitmap.pixel(1, 0), 0xFF000000u);
}

TEST(DrawTools, RightToLeftSwapsLeftAndRight)
{
    EXPECT_EQ(TextInRectFlags(TEXT_ALIGN_LEFT, false) & (Qt::AlignLeft | Qt::AlignRight | Qt::AlignHCenter), Qt::AlignLeft);
    EXPECT_EQ(TextInRectFlags(TEXT_ALIGN_LEFT, true) & (Qt::AlignLeft | Qt::AlignRight | Qt::AlignHCenter), Qt::AlignRight);
    EXPECT_EQ(TextInRectFlags(TEXT_ALIGN_RIGHT, true) & (Qt::AlignLeft | Qt::AlignRight | Qt::AlignHCenter), Qt::AlignLeft);
    EXPECT_EQ(TextInRectFlags(TEXT_ALIGN_CENTER, true) & (Qt::AlignLeft | Qt::AlignRight | Qt::AlignHCenter), Qt::AlignHCenter);
    EXPECT_TRUE(TextInRectFlags(TEXT_ALIGN_CENTER, false) & Qt::AlignVCenter);
}

// The leftmost and rightmost columns with ink.
std::pair<int, int> InkColumns(const QImage& image)
{
    int first = -1, last = -1;
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (image.pixel(x, y) != 0xFFFFFFFFu)
            {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
    return {first, last};
}

TEST(DrawTools, TextInRectHonoursTheLayoutDirection)
{
    EnsureTestApplication();
    const auto draw = [](int alignment) {
        QImage canvas = BlankCanvas(200, 20);
        QPainter painter(&canvas);
        painter.setPen(Qt::black);
        DrawTextInRect(&painter, "Hello", canvas.rect(), alignment);
        painter.end();
        return InkColumns(canvas);
    };
    EXPECT_LT(draw(TEXT_ALIGN_LEFT).first, 20);
    EXPECT_GT(draw(TEXT_ALIGN_RIGHT).second, 180);
    QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    const auto leftInRtl = draw(TEXT_ALIGN_LEFT);
    const auto rightInRtl = draw(TEXT_ALIGN_RIGHT);
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    EXPECT_GT(leftInRtl.second, 180);
    EXPECT_LT(rightInRtl.first, 20);
}

TEST(DrawTools, LongTextEndsWithAnEllipsisInsideTheRectangle)
{
    EnsureTestApplication();
    QImage canvas = BlankCanvas(60, 20);
    QPainter painter(&canvas);
    painter.setPen(Qt::black);
    DrawTextInRect(&painter, QString(80, QChar('W')), QRect(0, 0, 40, 20), TEXT_ALIGN_LEFT);
    painter.end();
    EXPECT_LT(InkColumns(canvas).second, 40);
}

TEST(DrawTools, LineHeightFallsBackToTheDefault)
{
    EnsureTestApplication();
    EXPECT_EQ(GetTextLineHeight(nullptr, 17, 3), 17);
    QImage canvas = BlankCanvas(10, 10);
    QPainter painter(&canvas);
    const QFontMetrics metrics = painter.fontMetrics();
    EXPECT_EQ(GetTextLineHeight(&painter, 17, 3), metrics.height() + metrics.leading() + 3);
}

TEST(DrawTools, CheckedToolButtonIsDarkenedAndGivesTheImageRect)
{
    EnsureTestApplication();
    QImage canvas = BlankCanvas(40, 40);
    TToolButtonFace face;
    face.ButtonRect = QRect(0, 0, 30, 30);
    face.State = TOOL_BUTTON_CHECKED;
    face.HasImages = true;
    face.ShowCaptions = true;
    face.ToolBarColor = QColor(200, 200, 200);
    QPainter painter(&canvas);
    const QRect image = DrawToolButtonFace(&painter, face);
    painter.end();
    EXPECT_EQ(canvas.pixel(10, 10), QColor(180, 180, 180).rgb());
    EXPECT_EQ(image, QRect(QPoint(0, 0), QPoint(29, 15))); // the upper half
    face.State = 0;
    face.ListStyle = true;
    QPainter again(&canvas);
    // Beside the caption: a square of the button's height at the left.
    EXPECT_EQ(DrawToolButtonFace(&again, face), QRect(0, 0, 30, 30));
}

TEST(DrawTools, HooksNeedAControl)
{
    TBufferedPaintState buffered;
    EXPECT_THROW(InstallBufferedPaint(buffered, nullptr, false), EAssertionFailed);
    TPicturePanelState panel;
    EXPECT_THROW(InstallPicturePanel(panel, nullptr, static_cast<const QImage*>(nullptr), Qt::white),
                 EAssertionFailed);
}

TEST(DrawTools, BufferedPaintKeepsTheFirstInstallation)
{
    EnsureTestApplication();
    QWidget control;
    TBufferedPaintState state;
    InstallBufferedPaint(state, &control, true);
    state.Blend = true;
    InstallBufferedPaint(state, &control, false);
    EXPECT_EQ(state.Control, &control);
    EXPECT_TRUE(state.UpdateRectOnly);
    EXPECT_FALSE(state.Blend);
    RemoveBufferedPaint(state);
    EXPECT_EQ(state.Control, nullptr);
}

TEST(DrawTools, PicturePanelShowsThePictureBehindItsPainting)
{
    EnsureTestApplication();
    EXPECT_EQ(PicturePanelSquare(QRect(0, 0, 40, 30)), QRect(7, 2, 26, 26));
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(0xFF0000FF);
    picture.setPixel(0, 3, 0xFFFF00FF);
    QWidget panel;
    panel.resize(40, 40);
    panel.setAutoFillBackground(true);
    TPicturePanelWithBufferedPaintState state;
    InstallPicturePanelWithBufferedPaint(state, &panel, &picture, QColor(0, 255, 0));
    const QImage shown = panel.grab().toImage();
    EXPECT_EQ(shown.pixel(20, 10), 0xFF0000FFu); // the picture, stretched into 36 by 36
    EXPECT_EQ(shown.pixel(0, 0), 0xFF00FF00u);   // the state colour around it
    EXPECT_EQ(shown.pixel(4, 36), 0xFF00FF00u);  // key colour of the picture left out
    RemovePicturePanelWithBufferedPaint(state);
    EXPECT_TRUE(panel.autoFillBackground());
    EXPECT_EQ(state.PicturePanel.Panel, nullptr);
    EXPECT_NE(panel.grab().toImage().pixel(20, 10), 0xFF0000FFu);
}
} // namespace

#include "CaptureSoundFrame.h"

#include "QtTestApplication.h"
#include "Tracker.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace
{
constexpr double SecondsPerDay = 24.0 * 3600.0;

TEST(CaptureSoundFrame, TheTimeTextShowsElapsedAndTotalWithoutZeroParts)
{
    EnsureTestApplication();
    TCaptureSoundInterface frame;
    frame.SetTotal(1200 / SecondsPerDay);
    frame.SetElapsed(65 / SecondsPerDay);
    EXPECT_EQ(frame.TimeText(), QStringLiteral("1 minute 5 seconds (20 minutes)"));
    frame.SetElapsed(0);
    EXPECT_EQ(frame.TimeText(), QStringLiteral("0 seconds (20 minutes)"));
    EXPECT_EQ(frame.Tracker()->Max(), 32767);
    EXPECT_EQ(frame.TitlePaintBox()->height(), 29);
}

TEST(CaptureSoundFrame, LitCellsShowTheGradientAndCellsBeyondTheLevelStayDark)
{
    EnsureTestApplication();
    // A gradient that is red on its left half and blue on its right.
    QImage gradient(240, 20, QImage::Format_ARGB32);
    gradient.fill(Qt::blue);
    {
        QPainter painter(&gradient);
        painter.fillRect(0, 0, 100, 20, Qt::red);
    }
    TCaptureSoundInterface frame;
    frame.SetPeakGradient(&gradient);
    frame.SetTitle(QStringLiteral("Recording"));
    frame.SetLevel(32767 / 4);
    const QImage shot = frame.grab().toImage();
    const QRect track = frame.Tracker()->geometry();
    const int y = track.center().y();
    int red = 0, blue = 0;
    for (int x = track.left(); x <= track.right(); ++x)
    {
        const QColor c = shot.pixelColor(x, y);
        red += c == QColor(Qt::red);
        blue += c == QColor(Qt::blue);
    }
    EXPECT_GT(red, 0) << "the lit cells near the start copy the gradient's start";
    EXPECT_EQ(blue, 0) << "nothing past a quarter is lit";
    frame.SetLevel(32767);
    const QImage full = frame.grab().toImage();
    blue = 0;
    for (int x = track.left(); x <= track.right(); ++x)
        blue += full.pixelColor(x, y) == QColor(Qt::blue);
    EXPECT_GT(blue, 0) << "the far cells copy the gradient's far end";
}
} // namespace

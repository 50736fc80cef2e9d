#include "CaptureSoundFrame.h"

#include "QVUserGraphicRes.h"
#include "QVUserResourcesLocal.h"
#include "Tracker.h"

#include <QFontMetrics>
#include <QPainter>

#include <cmath>
#include <functional>

namespace
{
// The title line: painted by its frame.
class TCaptureTitleBox final : public QWidget
{
public:
    TCaptureTitleBox(QWidget* parent, std::function<void(QPainter&)> paint)
        : QWidget(parent), FPaint(std::move(paint))
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter canvas(this);
        FPaint(canvas);
    }

private:
    std::function<void(QPainter&)> FPaint;
};

QString CaptureDurationText(TDateTime value)
{
    const double seconds = std::round(value * 24.0 * 3600.0);
    return IQVORDateTimeFormatter().DurationToStr(seconds <= 0 ? 0u
                                                               : static_cast<uint32_t>(seconds));
}
} // namespace

TCaptureSoundInterface::TCaptureSoundInterface(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("CaptureSoundInterface"));
    resize(265, 48);
    FTitlePaintBox =
        new TCaptureTitleBox(this, [this](QPainter& canvas) { TitlePaintBoxPaint(canvas); });
    FTitlePaintBox->setObjectName(QStringLiteral("TitlePaintBox"));
    FTitlePaintBox->setGeometry(0, 0, width(), 29);

    FTracker = new TTracker(this);
    FTracker->setObjectName(QStringLiteral("Tracker"));
    FTracker->setGeometry(8, 29, width() - 16, 12);
    FTracker->SetMin(0);
    FTracker->SetMax(32767);
    FTracker->SetPosition(0);
    FTracker->SetOrientation(jtbHorizontal);
    FTracker->SetAppearance(tapLED);
    FTracker->SetAsGauge(true);
    FTracker->SetShowCaption(false);
    FTracker->SetTrackHeight(8);
    FTracker->SetThumbHeight(16);
    FTracker->SetThumbWidth(0);
    FTracker->SetBorderWidth(0);
    const QColor face = palette().color(QPalette::Button);
    FTracker->SetBackColor(face);
    FTracker->SetThumbColor(face);
    FTracker->SetTrackColor(QColor(192, 192, 192));
    FTracker->SetPassedTrackColor(QColor(192, 192, 192));
    FTracker->SetTrackBorder(true);
    FTracker->OnDrawLED = [this](TTracker*, QPainter& canvas, const QRect& cell, int percent,
                                 bool beyond) { TrackerDrawLED(canvas, cell, percent, beyond); };
    FTracker->Loaded();
    UpdateTimeText();
}

void TCaptureSoundInterface::SetTitle(const QString& title)
{
    FTitle = title;
    FTitlePaintBox->update();
}

void TCaptureSoundInterface::SetElapsed(TDateTime elapsed)
{
    FElapsed = elapsed;
    UpdateTimeText();
}

void TCaptureSoundInterface::SetTotal(TDateTime total)
{
    FTotal = total;
    UpdateTimeText();
}

void TCaptureSoundInterface::SetLevel(int level)
{
    FTracker->SetPosition(level);
}

void TCaptureSoundInterface::UpdateTimeText()
{
    FTimeText =
        QStringLiteral("%1 (%2)").arg(CaptureDurationText(FElapsed), CaptureDurationText(FTotal));
    FTitlePaintBox->update();
}

void TCaptureSoundInterface::TitlePaintBoxPaint(QPainter& canvas)
{
    const QFontMetrics metrics(FTitlePaintBox->font());
    const int h = metrics.height() + metrics.leading();
    const int m = (FTitlePaintBox->height() - h) / 2;
    const QRect client = FTitlePaintBox->rect();
    const int timeWidth = metrics.horizontalAdvance(FTimeText);
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    canvas.setPen(FTitlePaintBox->palette().color(QPalette::WindowText));
    QRect time = client;
    time.setLeft(client.right() - timeWidth - m);
    canvas.drawText(time, flags, FTimeText);
    QRect title = client;
    title.setLeft(client.left() + m);
    title.setRight(client.right() - (timeWidth + 2 * m));
    canvas.drawText(title, flags,
                    metrics.elidedText(FTitle, Qt::ElideRight, std::max(0, title.width())));
}

void TCaptureSoundInterface::TrackerDrawLED(QPainter& canvas, const QRect& cell, int percent,
                                            bool beyond)
{
    if (beyond)
        return;
    const QImage* gradient = FGradient != nullptr ? FGradient : GetPeakGradientBitmap();
    if (gradient == nullptr || gradient->isNull())
        return;
    canvas.drawImage(cell.topLeft(), *gradient, QRect(2 * percent, 0, cell.width(), cell.height()));
}

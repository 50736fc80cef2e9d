#pragma once

// The recording meter of the recorder and the greetings dialog: a title
// line with the elapsed and the total time ("1 minute 5 seconds (20
// minutes)") at its right, and a LED level meter under it whose lit cells
// show the peak gradient picture. User-interface thread.

#include "Tools.h"

#include <QFrame>
#include <QString>

class QImage;
class QPainter;
class TTracker;

class TCaptureSoundInterface final : public QFrame
{
public:
    explicit TCaptureSoundInterface(QWidget* parent = nullptr);

    void SetTitle(const QString& title);
    // Date-time values: days.
    void SetElapsed(TDateTime elapsed);
    void SetTotal(TDateTime total);
    // 0..32767, the capture's peak.
    void SetLevel(int level);

    QString Title() const { return FTitle; }
    QString TimeText() const { return FTimeText; }
    QWidget* TitlePaintBox() const { return FTitlePaintBox; }
    TTracker* Tracker() const { return FTracker; }
    // The picture the lit cells are copied from (the graphic resources'
    // peak gradient unless a test set another; not owned).
    void SetPeakGradient(const QImage* gradient) { FGradient = gradient; }

    void TitlePaintBoxPaint(QPainter& canvas);

private:
    void UpdateTimeText();
    void TrackerDrawLED(QPainter& canvas, const QRect& cell, int percent, bool beyond);

    QWidget* FTitlePaintBox = nullptr;
    TTracker* FTracker = nullptr;
    QString FTitle;
    QString FTimeText;
    TDateTime FElapsed = 0;
    TDateTime FTotal = 0;
    const QImage* FGradient = nullptr;
};

/*
 * Waits one interval, sends the window a tick synchronously and then arms the next wait.
 * TiaRotateTimer keeps two flags: Resume undoes a pause, while a stop is final. The waiting is
 * done by an IControlTimer, which is a QTimer unless the caller's factory supplies another.
 */
#include "EverRotateTimer.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>

namespace
{
class TQtControlTimer final : public IControlTimer
{
public:
    TQtControlTimer()
    {
        QObject::connect(&FTimer, &QTimer::timeout,
                         [this]
                         {
                             if (OnTimer)
                                 OnTimer();
                         });
    }
    // A negative interval counts as 0, which fires as soon as the event loop is reached.
    void Start(int intervalMs) override { FTimer.start(std::max(0, intervalMs)); }
    void Stop() override { FTimer.stop(); }
    bool IsActive() const override { return FTimer.isActive(); }
    int Interval() const override { return FTimer.interval(); }
    void SetSingleShot(bool singleShot) override { FTimer.setSingleShot(singleShot); }

private:
    QTimer FTimer;
};
} // namespace

std::unique_ptr<IControlTimer> NewQtControlTimer()
{
    return std::make_unique<TQtControlTimer>();
}

TiaRotateTimer::TiaRotateTimer(QObject* window, int interval, const TControlTimerFactory& timers)
    : FWindow(window), FInterval(interval), FTimer(timers ? timers() : NewQtControlTimer())
{
    FTimer->SetSingleShot(true);
    FTimer->OnTimer = [this] { Tick(); };
}

TiaRotateTimer::~TiaRotateTimer()
{
    Stop();
}

void TiaRotateTimer::Pause()
{
    FPaused = true;
    FTimer->Stop();
}

void TiaRotateTimer::Resume()
{
    // Resuming a running worker must not restart the wait under way.
    if (FStopped || !FPaused)
        return;
    FPaused = false;
    FTimer->Start(FInterval);
}

void TiaRotateTimer::Stop()
{
    FStopped = true;
    FPaused = true;
    FTimer->Stop();
}

void TiaRotateTimer::Tick()
{
    // A timer that still fires after a pause or stop sends nothing.
    if (FPaused || FStopped)
        return;
    QEvent tick(static_cast<QEvent::Type>(CM_ROTATETICK));
    QCoreApplication::sendEvent(FWindow, &tick);
    // The handler may have paused or stopped the worker.
    if (!FPaused && !FStopped)
        FTimer->Start(FInterval);
}

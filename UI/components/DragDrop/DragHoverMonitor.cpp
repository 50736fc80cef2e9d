#include "DragHoverMonitor.h"

TDragHoverMonitor::TDragHoverMonitor(TOnHover onHover, TControlTimerFactory timers)
    : OnHover(std::move(onHover)),
      FTimers(timers ? std::move(timers) : [] { return NewQtControlTimer(); })
{
}

TDragHoverMonitor::~TDragHoverMonitor()
{
    Stop();
    FExpired.reset();
}

bool TDragHoverMonitor::Waiting() const
{
    return FTimer && FTimer->IsActive();
}

void TDragHoverMonitor::TrackPoint(const QPoint& point)
{
    if (!FTimer)
    {
        FTimer = FTimers();
        FTimer->SetSingleShot(true);
        FTimer->OnTimer = [this] { Hovered(); };
    }
    if (FTimer->IsActive() && FHoverRect.contains(point))
        return;
    // Both edges belong to the rectangle: W and H pixels each way.
    FHoverRect =
        QRect(QPoint(point.x() - SystemMouseHoverWidth, point.y() - SystemMouseHoverHeight),
              QPoint(point.x() + SystemMouseHoverWidth, point.y() + SystemMouseHoverHeight));
    FTimer->Stop();
    FTimer->Start(NextInterval != 0 ? NextInterval : SystemMouseHoverTime);
    NextInterval = 0;
}

void TDragHoverMonitor::Stop()
{
    FTimer.reset();
}

void TDragHoverMonitor::Hovered()
{
    // The timer goes after each hover; its expiry runs this call, so it is
    // kept aside until the next hover or the end.
    FExpired = std::move(FTimer);
    if (OnHover)
        OnHover(this);
}

#pragma once

// Tells its owner when a drag has rested over one spot for the hover time:
// the windows open tree nodes under a hovering drag with it and repeat
// their automatic scrolling (a one-shot NextInterval from the scroll
// helpers). User-interface thread only.

#include "EverRotateTimer.h"

#include <QPoint>
#include <QRect>

#include <functional>
#include <memory>

// The system's mouse-hover values; the desktop offers none, so the usual
// ones: 400 ms, 4 pixels each way.
inline constexpr int SystemMouseHoverTime = 400;
inline constexpr int SystemMouseHoverWidth = 4;
inline constexpr int SystemMouseHoverHeight = 4;

class TDragHoverMonitor final
{
public:
    using TOnHover = std::function<void(TDragHoverMonitor* sender)>;

    explicit TDragHoverMonitor(TOnHover onHover, TControlTimerFactory timers = {});
    ~TDragHoverMonitor();
    TDragHoverMonitor(const TDragHoverMonitor&) = delete;
    TDragHoverMonitor& operator=(const TDragHoverMonitor&) = delete;

    // A point inside the hover rectangle while the wait runs changes
    // nothing; any other starts the wait again around the point, with
    // NextInterval once when it is set, else the hover time.
    void TrackPoint(const QPoint& point);
    // Ends the wait; the next point starts a new one.
    void Stop();

    bool Waiting() const;
    QRect HoverRect() const { return FHoverRect; }

    TOnHover OnHover;
    // Milliseconds for the next wait only; 0 is the hover time.
    int NextInterval = 0;

private:
    void Hovered();

    TControlTimerFactory FTimers;
    std::unique_ptr<IControlTimer> FTimer;
    // The timer of the last hover, whose expiry may still be running;
    // freed at the next hover or with the monitor.
    std::unique_ptr<IControlTimer> FExpired;
    QRect FHoverRect;
};

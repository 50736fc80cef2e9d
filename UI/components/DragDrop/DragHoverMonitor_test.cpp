/*
 * Drives the hover monitor with hand-fired timers, so no test waits for real time. The factory
 * passed to the monitor makes fakes that enter themselves in a list owned by the test, and through
 * that list the test reads intervals and start counts and sets off the expiry. One test follows
 * the hover rectangle, the one-time interval and the restart after a hover or a stop; the other
 * tracks a point from inside the hover callback.
 */
#include "DragHoverMonitor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
// The list holds just the living fakes: each enters on construction and leaves on destruction, so
// it must outlive them.
class HoverMonitorFakeTimer final : public IControlTimer
{
public:
    explicit HoverMonitorFakeTimer(std::vector<HoverMonitorFakeTimer*>& all) : FAll(all)
    {
        FAll.push_back(this);
    }
    ~HoverMonitorFakeTimer() override { FAll.erase(std::find(FAll.begin(), FAll.end(), this)); }
    void Start(int intervalMs) override
    {
        FInterval = intervalMs;
        FActive = true;
        ++Starts;
    }
    void Stop() override { FActive = false; }
    bool IsActive() const override { return FActive; }
    int Interval() const override { return FInterval; }
    void SetSingleShot(bool singleShot) override { FSingleShot = singleShot; }
    void Fire()
    {
        // As with a real one-shot timer, the active state ends before the callback runs.
        if (FSingleShot)
            FActive = false;
        if (OnTimer)
            OnTimer();
    }
    int Starts = 0;

private:
    std::vector<HoverMonitorFakeTimer*>& FAll;
    bool FActive = false;
    bool FSingleShot = false;
    int FInterval = 0;
};
} // namespace

TEST(DragHoverMonitor, WaitsForTheHoverTimeWhileThePointStaysNear)
{
    // Declared before the monitor, so it is destroyed after it and the fake's destructor still
    // finds its list.
    std::vector<HoverMonitorFakeTimer*> timers;
    int hovers = 0;
    TDragHoverMonitor monitor([&hovers](TDragHoverMonitor*) { ++hovers; }, [&timers]
                              { return std::make_unique<HoverMonitorFakeTimer>(timers); });
    monitor.TrackPoint(QPoint(100, 100));
    ASSERT_EQ(timers.size(), 1u);
    HoverMonitorFakeTimer* timer = timers.front();
    EXPECT_EQ(timer->Interval(), 400);
    EXPECT_EQ(monitor.HoverRect(), QRect(QPoint(96, 96), QPoint(104, 104)));

    // Within 4 pixels each way the wait goes on; beyond, it starts again.
    monitor.TrackPoint(QPoint(104, 96));
    // (104, 96) is a corner of the rectangle, and the edges count as inside.
    EXPECT_EQ(timer->Starts, 1);
    // 105 is one past the right edge of 104, so the same timer starts a second time.
    monitor.TrackPoint(QPoint(105, 100));
    EXPECT_EQ(timer->Starts, 2);
    EXPECT_EQ(timer->Interval(), 400);
    EXPECT_EQ(monitor.HoverRect(), QRect(QPoint(101, 96), QPoint(109, 104)));

    // NextInterval shortens only the next wait.
    monitor.NextInterval = 100;
    // The point has to lie outside the rectangle: inside it the running wait would go on and
    // NextInterval would stay unused.
    monitor.TrackPoint(QPoint(200, 200));
    EXPECT_EQ(timer->Interval(), 100);
    EXPECT_EQ(monitor.NextInterval, 0);
    monitor.TrackPoint(QPoint(300, 300));
    EXPECT_EQ(timer->Interval(), 400);

    timer->Fire();
    EXPECT_EQ(hovers, 1);
    EXPECT_FALSE(monitor.Waiting());
    // After a hover the next point starts a new wait, even one nearby.
    monitor.TrackPoint(QPoint(300, 300));
    EXPECT_TRUE(monitor.Waiting());
    monitor.Stop();
    EXPECT_FALSE(monitor.Waiting());
    monitor.TrackPoint(QPoint(300, 300));
    EXPECT_TRUE(monitor.Waiting());
}

TEST(DragHoverMonitor, AHoverHandlerMayTrackTheNextPoint)
{
    std::vector<HoverMonitorFakeTimer*> timers;
    int hovers = 0;
    TDragHoverMonitor* self = nullptr;
    TDragHoverMonitor monitor(
        [&](TDragHoverMonitor* sender)
        {
            ++hovers;
            self = sender;
            sender->NextInterval = 100;
            // The expired timer is still running this callback, so the monitor must keep it alive
            // while a second one is made.
            sender->TrackPoint(QPoint(10, 10));
        },
        [&timers] { return std::make_unique<HoverMonitorFakeTimer>(timers); });
    monitor.TrackPoint(QPoint(10, 10));
    // The last entry is the newest timer: here the only one, after the hover the one made in the
    // callback.
    timers.back()->Fire();
    EXPECT_EQ(hovers, 1);
    EXPECT_EQ(self, &monitor);
    EXPECT_TRUE(monitor.Waiting());
    EXPECT_EQ(timers.back()->Interval(), 100);
}

#pragma once

// The rotation worker of a shaped button: it waits Interval milliseconds,
// then has the turn done on the user-interface thread by sending
// CM_ROTATETICK to Window synchronously, and waits again, until paused or
// stopped. It is a single-shot timer of the user-interface thread started
// again after each handled tick, so the ticks come every Interval plus the
// time the turn takes, and no second thread touches the control. It is
// created paused. User-interface thread only.

#include <QEvent>

#include <functional>
#include <memory>

class QObject;

// The control messages of the shaped button, as QEvent types.
inline constexpr unsigned CM_ROTATETICK = 0xB069;
inline constexpr unsigned CM_ANIMATIONDONE = 0xB065;

// A timer of the user-interface thread; tests give one that fires when they
// say so.
class IControlTimer
{
public:
    virtual ~IControlTimer() = default;
    virtual void Start(int intervalMs) = 0;
    virtual void Stop() = 0;
    virtual bool IsActive() const = 0;
    virtual int Interval() const = 0;
    // Single shot: the timer stops before OnTimer runs.
    virtual void SetSingleShot(bool singleShot) = 0;

    std::function<void()> OnTimer;
};
using TControlTimerFactory = std::function<std::unique_ptr<IControlTimer>()>;
// Timers over QTimer.
std::unique_ptr<IControlTimer> NewQtControlTimer();

class TiaRotateTimer final
{
public:
    TiaRotateTimer(QObject* window, int interval, const TControlTimerFactory& timers);
    ~TiaRotateTimer();
    TiaRotateTimer(const TiaRotateTimer&) = delete;
    TiaRotateTimer& operator=(const TiaRotateTimer&) = delete;

    int Interval() const { return FInterval; }
    // Takes effect at the next wait.
    void SetInterval(int interval) { FInterval = interval; }
    QObject* Window() const { return FWindow; }

    bool Paused() const { return FPaused; }
    void Pause();
    void Resume();
    // No tick after this; the worker stays stopped.
    void Stop();
    bool Stopped() const { return FStopped; }

private:
    void Tick();

    QObject* FWindow;
    int FInterval;
    std::unique_ptr<IControlTimer> FTimer;
    bool FPaused = true;
    bool FStopped = false;
};

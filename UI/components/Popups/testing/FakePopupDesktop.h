#pragma once

// For tests of the popups: a fixed work area and taskbar edge, fading on or
// off, timers that fire only when the test says so, and the addresses that
// would have been opened. Header only.

#include "PopupNotifier.h"

#include <algorithm>
#include <memory>
#include <vector>

class TFakePopupDesktop final : public IPopupDesktop
{
public:
    class TTimer final : public IPopupTimer
    {
    public:
        explicit TTimer(TFakePopupDesktop& desktop) : FDesktop(desktop) { FDesktop.FTimers.push_back(this); }
        ~TTimer() override
        {
            auto& timers = FDesktop.FTimers;
            timers.erase(std::remove(timers.begin(), timers.end(), this), timers.end());
        }
        void Start(int intervalMs) override
        {
            FInterval = intervalMs;
            FActive = true;
        }
        void Stop() override { FActive = false; }
        bool IsActive() const override { return FActive; }
        int Interval() const override { return FInterval; }
        // One expiry, when running.
        void Fire()
        {
            if (FActive && OnTimer)
                OnTimer();
        }

    private:
        TFakePopupDesktop& FDesktop;
        bool FActive = false;
        int FInterval = 0;
    };

    QRect WorkArea() const override { return Work; }
    int TaskbarEdge() const override { return Edge; }
    bool CanFade() const override { return Fade; }
    std::unique_ptr<IPopupTimer> NewTimer() override { return std::make_unique<TTimer>(*this); }
    void OpenURL(const QString& url) override { OpenedURLs.append(url); }

    // Every running timer of the interval expires once (those started by
    // the expiries wait for the next call).
    void Tick(int intervalMs = 25)
    {
        std::vector<TTimer*> due;
        for (TTimer* timer : FTimers)
            if (timer->IsActive() && timer->Interval() == intervalMs)
                due.push_back(timer);
        for (TTimer* timer : due)
            if (std::find(FTimers.begin(), FTimers.end(), timer) != FTimers.end())
                timer->Fire();
    }
    // The timer as a fake (the desktop made it).
    static TTimer& Fake(IPopupTimer& timer) { return static_cast<TTimer&>(timer); }

    QRect Work = QRect(0, 0, 1024, 768);
    int Edge = tbeBottom;
    bool Fade = false;
    QStringList OpenedURLs;

private:
    std::vector<TTimer*> FTimers;
};

// Installs a fake desktop for the notifiers created while it lives.
class TFakePopupDesktopScope final
{
public:
    explicit TFakePopupDesktopScope(TFakePopupDesktop& desktop) : FPrevious(SetPopupDesktop(&desktop)) {}
    ~TFakePopupDesktopScope() { SetPopupDesktop(FPrevious); }
    TFakePopupDesktopScope(const TFakePopupDesktopScope&) = delete;
    TFakePopupDesktopScope& operator=(const TFakePopupDesktopScope&) = delete;

private:
    IPopupDesktop* FPrevious;
};

#pragma once

// A fake clock that runs by itself, for tests of code that waits whole
// seconds of the engine's clock (a settle, a retry): a thread moves it 50 ms
// every real millisecond while the ticker lives.

#include <atomic>
#include <chrono>
#include <thread>

#include "KP_Fake_Clock.h"

namespace KP
{

class FakeClockTicker final
{
public:
    explicit FakeClockTicker(FakeClock& clock)
        : ticker_(
              [this, &clock]
              {
                  while (!done_)
                  {
                      clock.Advance(50);
                      std::this_thread::sleep_for(std::chrono::milliseconds(1));
                  }
              })
    {
    }
    ~FakeClockTicker()
    {
        done_ = true;
        ticker_.join();
    }
    FakeClockTicker(const FakeClockTicker&) = delete;
    FakeClockTicker& operator=(const FakeClockTicker&) = delete;

private:
    std::atomic<bool> done_{false};
    std::thread ticker_;
};

// A running fake clock installed as the engine's clock for its scope.
class RunningClock final
{
public:
    RunningClock() : scope_(clock_), ticker_(clock_) {}

private:
    FakeClock clock_;
    FakeClock::Scope scope_;
    FakeClockTicker ticker_;
};

} // namespace KP

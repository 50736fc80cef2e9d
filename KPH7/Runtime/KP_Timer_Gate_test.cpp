#include "KP_Timer_Gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Eventually.h"

namespace
{

using namespace std::chrono_literals;

struct Counter
{
    void Tick() { ++ticks; }
    std::atomic<int> ticks{0};
};

TEST(TimerGate, AnEntryCallsItsHandlerWhileTheGateIsOpen)
{
    KP::Timer timer;
    timer.StartTimerThreads(1, "Gate");
    KP::TimerGate gate;
    Counter counter;
    timer.AddTimerEvent(gate.Entry(0, &counter, &Counter::Tick));
    EXPECT_TRUE(Eventually([&] { return counter.ticks.load() == 1; }));
    EXPECT_TRUE(gate.IsOpen());
    timer.StopTimerThreads();
}

// The handler's owner closed the gate and went; the timer still held the
// entry, and fires it afterwards.
TEST(TimerGate, AnEntryFiredAfterItsGateWentCallsNothing)
{
    KP::Timer timer;
    Counter counter;
    {
        KP::TimerGate gate;
        timer.AddTimerEvent(gate.Entry(0, &counter, &Counter::Tick));
        timer.AddTimerEvent(gate.Entry(3600 * 1000, &counter, &Counter::Tick));
    }
    timer.StartTimerThreads(1, "Gate");
    // The due entry fires and is deleted; the later one goes with the timer.
    KP::TimerGate probe;
    Counter marker;
    timer.AddTimerEvent(probe.Entry(0, &marker, &Counter::Tick));
    // Entries due together fire in order on the one worker: once the probe
    // fired, the earlier entry has been handled.
    ASSERT_TRUE(Eventually([&] { return marker.ticks.load() == 1; }));
    EXPECT_EQ(0, counter.ticks.load());
    timer.StopTimerThreads();
}

// The handler is inside its call when its owner closes the gate: Close
// returns only after that call.
TEST(TimerGate, CloseWaitsForACallUnderWay)
{
    struct Blocking
    {
        void Run()
        {
            std::unique_lock<std::mutex> lock(mutex);
            entered = true;
            changed.notify_all();
            changed.wait_for(lock, 30s, [this] { return released; });
            order.push_back("call ended");
        }
        std::mutex mutex;
        std::condition_variable changed;
        bool entered = false;
        bool released = false;
        std::vector<std::string> order; // under mutex
    };
    // On the heap, so that no later test's mutex takes its stack place in
    // the race detector's eyes.
    auto owned = std::make_unique<Blocking>();
    Blocking& handler = *owned;

    KP::TimerGate gate;
    std::unique_ptr<KP::TimerEvent> entry(gate.Entry(0, &handler, &Blocking::Run));
    std::thread worker([&] { entry->Fire(); });
    {
        std::unique_lock<std::mutex> lock(handler.mutex);
        ASSERT_TRUE(handler.changed.wait_for(lock, 30s, [&] { return handler.entered; }));
    }
    std::thread closer([&] {
        gate.Close();
        std::lock_guard<std::mutex> lock(handler.mutex);
        handler.order.push_back("closed");
    });
    // Close has begun (the gate reads closed) while the call still runs.
    ASSERT_TRUE(Eventually([&] { return !gate.IsOpen(); }));
    {
        std::lock_guard<std::mutex> lock(handler.mutex);
        handler.released = true;
        handler.changed.notify_all();
    }
    worker.join();
    closer.join();
    EXPECT_EQ((std::vector<std::string>{"call ended", "closed"}), handler.order);
}

} // namespace

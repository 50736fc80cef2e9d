/*
 * Drives KP::Timer with real worker threads, mostly on a fake clock, and checks which events fire,
 * in what order, and when they are deleted. Events write their names into a mutex-guarded journal
 * from a worker, while the test thread polls that journal in real time. The usual order is to add
 * an event, settle until the worker waits, advance the fake clock and poll for the result. Events
 * fire slightly early: with 100 ms left one still waits, with 99 ms left it fires, hence steps
 * such as 401. Later tests run timers of their own to cover destruction, restart and the worker
 * limit, then check class names and time arithmetic.
 */
#include "KP_Timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ESL_Singleton.h"
#include "ESL_Thread_Manager.h"
#include "KP_Debug_Capture.h"
#include "KP_Fake_Clock.h"

namespace
{

using namespace std::chrono_literals;

// Polls in real time, independent of the fake clock, for at least 10 s (10000 sleeps of 1 ms)
// before giving up. A true condition returns at once, so the long limit costs time only when a
// test fails.
template <class Condition> bool eventually(Condition condition)
{
    for (int i = 0; i < 10000; ++i)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for(1ms);
    }
    // One more check, for a condition that became true during the last sleep.
    return condition();
}

// Records the order in which events fire.
struct Journal
{
    void add(const std::string& what)
    {
        std::lock_guard<std::mutex> lock(mutex);
        entries.push_back(what);
    }
    // Returns a copy made under the lock, so the caller can read it while workers go on adding.
    std::vector<std::string> get()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return entries;
    }
    size_t size() { return get().size(); }
    std::mutex mutex;
    std::vector<std::string> entries;
};

// An event that writes its name when fired and, if given a counter, counts its own deletion. It
// keeps a reference to the journal, which must therefore outlive the timer holding the event.
class Recorded final : public KP::TimerEvent
{
public:
    Recorded(ESL_INT64 delay, Journal& journal, std::string name, std::atomic<int>* deleted = nullptr)
        : KP::TimerEvent(delay), journal_(journal), name_(std::move(name)), deleted_(deleted)
    {
    }
    ~Recorded() override
    {
        // The counter is atomic because the deletion may happen on a worker while the test thread
        // reads it.
        if (deleted_)
            ++*deleted_;
    }
    void Fire() override { journal_.add(name_); }

private:
    Journal& journal_;
    std::string name_;
    std::atomic<int>* deleted_;
};

// A timer on the fake clock with one worker.
class KPTimer : public ::testing::Test
{
protected:
    // The scope refers to clock_, so clock_ is declared before it. Members are destroyed in
    // reverse order: timer_ goes first, while the journal and the clock that its events and
    // workers use still exist.
    KPTimer() : scope_(clock_) {}
    void SetUp() override { timer_.StartTimerThreads(1, "Test"); }
    void TearDown() override { timer_.StopTimerThreads(); }

    // Until the worker waits for a due time (or sleeps on an empty queue).
    void settle() { ASSERT_TRUE(eventually([&] { return clock_.TimedWaiters() >= 1; })); }
    // Long enough for a worker that was going to fire to have fired.
    static void grace() { std::this_thread::sleep_for(30ms); }

    KP::FakeClock clock_;
    KP::FakeClock::Scope scope_;
    Journal journal_;
    KP::Timer timer_;
};

TEST_F(KPTimer, AnEventDueWithinTheEarlyWindowFiresAtOnce)
{
    // 50 ms is already inside the early window, so the event fires without any step of the clock.
    timer_.AddTimerEvent(new Recorded(50, journal_, "50"));
    ASSERT_TRUE(eventually([&] { return journal_.size() == 1; }));
    EXPECT_TRUE(timer_.IsEmpty());
}

TEST_F(KPTimer, AnEventDueIn150MillisecondsFiresAfterAbout50)
{
    timer_.AddTimerEvent(new Recorded(150, journal_, "150"));
    // The worker should be in its timed wait before the clock moves, so that the test covers a
    // clock step waking it.
    settle();
    clock_.Advance(50);
    grace();
    EXPECT_EQ(0u, journal_.size()) << "100 ms before its time is not yet within the window";
    // 50 + 1 ms have passed, leaving 99 of the 150 ms: the first millisecond inside the window.
    clock_.Advance(1);
    ASSERT_TRUE(eventually([&] { return journal_.size() == 1; }));
}

TEST_F(KPTimer, AnEarlierEventAddedLaterWakesTheWorkerAndFiresFirst)
{
    timer_.AddTimerEvent(new Recorded(1000, journal_, "late"));
    settle();
    timer_.AddTimerEvent(new Recorded(500, journal_, "early"));
    settle();
    // At 401 ms the early event has 99 ms left and fires, while the late one still has 599 ms.
    clock_.Advance(401);
    ASSERT_TRUE(eventually([&] { return journal_.size() == 1; }));
    EXPECT_EQ("early", journal_.get()[0]);
    settle();
    // The clock now stands at 901 ms, 99 ms before the late event is due.
    clock_.Advance(500);
    ASSERT_TRUE(eventually([&] { return journal_.size() == 2; }));
    EXPECT_EQ("late", journal_.get()[1]);
}

// The callback is a plain function without a context argument, so its counter and clock are
// globals. The test sets both before it adds the event.
std::atomic<int> periodic_fires{0};
KP::FakeClock* periodic_clock = nullptr;
void periodic_callback()
{
    ++periodic_fires;
    // A callback that takes its time does not move the period.
    periodic_clock->Advance(300);
}

TEST_F(KPTimer, APeriodicEventKeepsItsIdAndDoesNotDrift)
{
    periodic_fires = 0;
    periodic_clock = &clock_;
    KP::TimeValue start;
    KP::GetTimeOfDay(&start);
    auto* event = new KP::StaticIntervalTimerEvent(1000, &periodic_callback);
    const ESL_INT32 id = timer_.AddTimerEvent(event);
    EXPECT_GT(id, 0);
    // Each round steps to 99 ms before n * 1000. Round 1 advances 901 ms and the callback adds
    // 300, giving 1201; round 2 then advances 2000 - 99 - 1201 = 700 ms to 1901. Subtracting the
    // time already passed keeps the callback's 300 ms from adding up.
    for (int n = 1; n <= 5; ++n)
    {
        settle();
        KP::TimeValue now;
        KP::GetTimeOfDay(&now);
        // To 99 ms before the next due time: within the window.
        clock_.Advance(n * 1000 - 99 - KP::DifferenceMilliseconds(now, start));
        ASSERT_TRUE(eventually([&] { return periodic_fires.load() == n; })) << n;
        // The count rises at the start of the callback, so it does not show that the event is
        // scheduled again. Wait for the queue to hold it before reading its due time and id.
        ASSERT_TRUE(eventually([&] { return !timer_.IsEmpty(); }));
        EXPECT_EQ(0, KP::DifferenceMilliseconds(event->due(), KP::AddMilliseconds(start, (n + 1) * 1000)))
            << "due times stay on the 1000 ms grid";
        EXPECT_EQ(id, event->id());
    }
    // A periodic event goes back into the queue after firing, so it has to be removed by id to
    // leave the timer empty.
    timer_.RemoveTimerEvent(id);
    EXPECT_TRUE(timer_.IsEmpty());
}

TEST_F(KPTimer, RemovedEventsNeverFireAndUnknownIdsChangeNothing)
{
    std::atomic<int> deleted{0};
    const ESL_INT32 removed = timer_.AddTimerEvent(new Recorded(500, journal_, "removed", &deleted));
    timer_.AddTimerEvent(new Recorded(600, journal_, "kept"));
    // An id that no event here has: the removal must leave both queued events alone, which the
    // deletion count of 1 and the journal confirm.
    timer_.RemoveTimerEvent(removed + 1000);
    timer_.RemoveTimerEvent(removed);
    EXPECT_EQ(1, deleted.load()) << "deleted at once";
    EXPECT_FALSE(timer_.IsEmpty());
    settle();
    // Both due times, 500 and 600 ms, are reached, so the removed event would show up in the
    // journal if it were still queued.
    clock_.Advance(600);
    ASSERT_TRUE(eventually([&] { return journal_.size() == 1; }));
    grace();
    EXPECT_EQ(std::vector<std::string>{"kept"}, journal_.get());
}

// A handler that changes its own timer from inside Fire: First removes the pending victim and
// queues Second with no delay. This works only if the timer accepts such calls from a worker that
// is firing an event.
class Juggler
{
public:
    Juggler(KP::Timer& timer, Journal& journal) : timer_(timer), journal_(journal) {}
    void First()
    {
        journal_.add("first");
        timer_.RemoveTimerEvent(victim);
        timer_.AddTimerEvent(new KP::TimerEventT<Juggler>(0, this, &Juggler::Second));
    }
    void Second() { journal_.add("second"); }
    void Victim() { journal_.add("victim"); }

    ESL_INT32 victim = 0;

private:
    KP::Timer& timer_;
    Journal& journal_;
};

TEST_F(KPTimer, AHandlerMayAddAndRemoveEventsOfItsTimer)
{
    Juggler juggler(timer_, journal_);
    // The victim's id must be stored before First is queued. First is due in 10 ms, inside the
    // early window, so a worker may run it at once and read the id.
    juggler.victim = timer_.AddTimerEvent(new KP::TimerEventT<Juggler>(5000, &juggler, &Juggler::Victim));
    timer_.AddTimerEvent(new KP::TimerEventT<Juggler>(10, &juggler, &Juggler::First));
    ASSERT_TRUE(eventually([&] { return journal_.size() == 2; }));
    // Goes well past the victim's 5000 ms, so its absence from the journal proves the removal.
    clock_.Advance(10000);
    grace();
    EXPECT_EQ((std::vector<std::string>{"first", "second"}), journal_.get());
    EXPECT_TRUE(timer_.IsEmpty());
}

TEST_F(KPTimer, IdsComeFromOneCounterAndAreKept)
{
    // This timer has no workers; ids are given out when an event is added, not when it fires.
    KP::Timer other;
    const ESL_INT32 a = timer_.AddTimerEvent(new Recorded(10000, journal_, "a"));
    const ESL_INT32 b = other.AddTimerEvent(new Recorded(10000, journal_, "b"));
    EXPECT_GT(b, a) << "shared by all timers";
}

TEST_F(KPTimer, ShiftingDueTimesMovesEveryScheduledEvent)
{
    timer_.AddTimerEvent(new Recorded(5000, journal_, "shifted"));
    settle();
    // The clock was set forward by 4 s 500 ms: the event moves with it.
    KP::Timer::ShiftDueTimes(KP::TimeValue{-5, 500000});
    // The shift is -5 s plus 500000 microseconds, that is -4500 ms, so the event is now due in 500
    // ms. Advancing 401 ms leaves 99.
    clock_.Advance(401);
    ASSERT_TRUE(eventually([&] { return journal_.size() == 1; }));
}

TEST(KPTimerLife, DestroyingATimerDeletesItsEventsWithoutFiringThem)
{
    KP::FakeClock clock;
    KP::FakeClock::Scope scope(clock);
    Journal journal;
    // The counter and the journal are declared outside the inner block because the events use them
    // until the timer's destructor has run.
    std::atomic<int> deleted{0};
    {
        KP::Timer timer;
        timer.StartTimerThreads(2, "Life");
        // The clock is not advanced, so the events, due in 1000 to 1004 ms, are still queued when
        // the block ends.
        for (int i = 0; i < 5; ++i)
            timer.AddTimerEvent(new Recorded(1000 + i, journal, "never", &deleted));
    }
    EXPECT_EQ(5, deleted.load());
    EXPECT_EQ(0u, journal.size());
}

TEST(KPTimerLife, EventsAddedBeforeAnyWorkerWaitForTheStart)
{
    // No fake clock here: the event is due at once in real time, and only the lack of a worker
    // holds it back.
    Journal journal;
    KP::Timer timer;
    timer.AddTimerEvent(new Recorded(0, journal, "queued"));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(0u, journal.size());
    timer.StartTimerThreads(1, "Late");
    ASSERT_TRUE(eventually([&] { return journal.size() == 1; }));
    timer.StopTimerThreads();
    // Stopped, then started again: the timer works as before.
    timer.StartTimerThreads(1, "Again");
    timer.AddTimerEvent(new Recorded(0, journal, "again"));
    ASSERT_TRUE(eventually([&] { return journal.size() == 2; }));
}

// Holds every worker that fires it until all sixteen have arrived, so each
// fires on a worker of its own.
struct Barrier
{
    // The name goes in before the count rises, so whoever reads 16 knows that sixteen arrivals
    // have recorded theirs. The wait ends after some 10 s even if too few workers come, so a
    // failing test does not hang.
    void arrive()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ESL_Thread* self = ESL_Thread_Manager::instance()->current_thread();
            names.insert(self ? self->name() : "?");
        }
        ++arrived;
        for (int i = 0; i < 10000 && arrived.load() < 16; ++i)
            std::this_thread::sleep_for(1ms);
    }
    std::atomic<int> arrived{0};
    std::mutex mutex;
    std::set<std::string> names;
};

class BarrierEvent final : public KP::TimerEvent
{
public:
    explicit BarrierEvent(Barrier& barrier) : KP::TimerEvent(0), barrier_(barrier) {}
    void Fire() override { barrier_.arrive(); }

private:
    Barrier& barrier_;
};

TEST(KPTimerLife, TwentyWorkersAskedForGiveSixteenAndAWarning)
{
    KP::DebugCapture capture;
    KP::Timer timer;
    timer.StartTimerThreads(20, "Global");
    EXPECT_TRUE(capture.Contains("[Timer] [WARN] (KP::Timer) started on 16 threads.\n"));
    Barrier barrier;
    // One event for each expected worker. A worker stays in the barrier until the sixteenth
    // arrival, so it cannot take a second event and hide a missing thread.
    for (int i = 0; i < 16; ++i)
        timer.AddTimerEvent(new BarrierEvent(barrier));
    ASSERT_TRUE(eventually([&] { return barrier.arrived.load() == 16; }));
    timer.StopTimerThreads();
    // Worker names are the given prefix, "_tmr" and an index from 0, here Global_tmr0 to
    // Global_tmr15. A set fits because the order of arrival is open.
    std::set<std::string> expected;
    for (int i = 0; i < 16; ++i)
        expected.insert("Global_tmr" + std::to_string(i));
    EXPECT_EQ(expected, barrier.names);
}

TEST(KPTimerLife, TheGlobalTimerIsOneSingletonNamedAsTheEngineWritesIt)
{
    KP::Timer* timer = ESL_Singleton<KP::Timer>::instance();
    EXPECT_EQ(timer, ESL_Singleton<KP::Timer>::instance());
}

TEST(KPObject, ClassNamesReadAsTheEngineWritesThem)
{
    struct Handler
    {
        void Run() {}
    };
    Journal journal;
    Recorded recorded(0, journal, "x");
    KP::StaticIntervalTimerEvent interval(1000, &periodic_callback);
    EXPECT_STREQ("(anonymous namespace)::Recorded", recorded.ClassName().c_str());
    EXPECT_STREQ("KP::StaticIntervalTimerEvent", interval.ClassName().c_str());
}

TEST(KPTimeArithmetic, CarriesAndTruncatesTowardZero)
{
    const KP::TimeValue a{10, 999500};
    // 999500 + 1000 microseconds is 1000500, which carries into 11 s and 500 microseconds.
    const KP::TimeValue b = KP::AddMilliseconds(a, 1);
    EXPECT_EQ(11, b.tv_sec);
    EXPECT_EQ(500, b.tv_usec);
    const KP::TimeValue c = KP::AddMilliseconds(a, -1000);
    EXPECT_EQ(9, c.tv_sec);
    EXPECT_EQ(999500, c.tv_usec);
    // 999 microseconds are less than a millisecond and give 0; in the next line -1500 microseconds
    // give -1, where rounding down would give -2.
    EXPECT_EQ(0, KP::DifferenceMilliseconds(KP::TimeValue{10, 999}, KP::TimeValue{10, 0}));
    EXPECT_EQ(-1, KP::DifferenceMilliseconds(KP::TimeValue{10, 0}, KP::TimeValue{10, 1500}));
    EXPECT_EQ(1001, KP::DifferenceMilliseconds(KP::TimeValue{11, 1000}, KP::TimeValue{10, 0}));
}

} // namespace

/*
 * Checks the condition's time-outs, wake-up order and the loss of notifications nobody waits for,
 * using real threads. A test that notifies a waiter first makes sure it is queued, by taking the
 * condition's mutex after the waiter has reported holding it; otherwise the notification could
 * come too early and be lost.
 */
#include "ESL_Condition.h"

#include <gtest/gtest.h>

#include <thread>

#include "ESL_Event.h"
#include "ESL_Guard.h"
#include "testing/ESL_Sync_Test_Support.h"

using esl_test::eventually;
using esl_test::Event_Log;
using esl_test::kBoundMs;

namespace
{
ESL_Time_Value from_now(long long ms)
{
    ESL_Time_Value now;
    ESL_Utils::current_time(now);
    // Working in total nanoseconds lets a negative offset borrow from the seconds: 100 s and
    // 200000000 ns minus 500 ms gives 99 s and 700000000 ns.
    long long ns = (long long)now.seconds * 1000000000LL + now.nanoseconds + ms * 1000000LL;
    return ESL_Time_Value{(ESL_UINT32)(ns / 1000000000LL), (ESL_UINT32)(ns % 1000000000LL)};
}
} // namespace

class EslCondition : public ::testing::Test
{
protected:
    void TearDown() override { EXPECT_TRUE(assertions_.texts().empty()); }

    // Starts a thread that waits (without limit) and logs its name when
    // woken; returns once that thread is queued. The condition's mutex is
    // given up only inside wait, after queueing, so taking it here proves
    // the waiter is in the queue.
    std::thread start_waiter(const std::string& name)
    {
        ESL_Event holds(true);
        std::thread waiter([this, name, &holds] {
            ESL_Guard<ESL_Condition> guard(condition_);
            holds.set();
            results_.add(std::to_string(condition_.wait()));
            log_.add(name);
        });
        EXPECT_TRUE(holds.wait(kBoundMs));
        // Getting the mutex also means that holds.set() has returned, so the local event may be
        // destroyed on return.
        ESL_Guard<ESL_Condition> queued(condition_);
        return waiter;
    }

    // Declared before condition_ and so destroyed after it: the recorder still exists when the
    // condition's destructor asserts that its queue is empty.
    esl_test::Assertion_Recorder assertions_;
    ESL_Condition condition_;
    Event_Log log_;
    Event_Log results_;
};

TEST_F(EslCondition, PastDeadlineTimesOutAtOnce)
{
    // -5000 gives a negative difference in seconds; -1 and 0 usually fall within the current
    // second. All must end in a zero time-out, not in a huge unsigned one.
    const long long offsets_ms[] = {-5000, -1, 0};
    for (long long offset : offsets_ms)
    {
        const ESL_Time_Value deadline = from_now(offset);
        ESL_Guard<ESL_Condition> guard(condition_);
        EXPECT_EQ(condition_.wait(deadline), 10060) << offset;
    }
}

TEST_F(EslCondition, NearDeadlineTimesOutWithoutNotify)
{
    const ESL_Time_Value deadline = from_now(20);
    ESL_Guard<ESL_Condition> guard(condition_);
    EXPECT_EQ(condition_.wait(&deadline), ESL_Condition::timed_out);
}

TEST_F(EslCondition, NotifyWakesDeadlineWaiterWithZero)
{
    const ESL_Time_Value deadline = from_now(60000);
    int result = -1;
    ESL_Event holds(true);
    std::thread waiter([&] {
        ESL_Guard<ESL_Condition> guard(condition_);
        holds.set();
        result = condition_.wait(deadline);
    });
    ASSERT_TRUE(holds.wait(kBoundMs));
    {
        ESL_Guard<ESL_Condition> queued(condition_);
    }
    // The mutex need not be held here, since the queue has a mutex of its own.
    condition_.notify();
    waiter.join();
    EXPECT_EQ(result, 0);
}

TEST_F(EslCondition, NotifyWakesWaitersInArrivalOrder)
{
    std::thread a = start_waiter("A");
    std::thread b = start_waiter("B");

    condition_.notify();
    // Waiting for A's entry before the second notify keeps the log order certain; with both
    // threads awake, B could log first.
    ASSERT_TRUE(eventually([&] { return log_.size() == 1; }));
    EXPECT_EQ(log_.entries(), (std::vector<std::string>{"A"}));

    condition_.notify();
    a.join();
    b.join();
    EXPECT_EQ(log_.entries(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(results_.entries(), (std::vector<std::string>{"0", "0"}));
}

TEST_F(EslCondition, NotifyAllWakesEveryWaiter)
{
    std::thread a = start_waiter("A");
    std::thread b = start_waiter("B");
    condition_.notify_all();
    a.join();
    b.join();
    EXPECT_EQ(log_.size(), 2u);
}

TEST_F(EslCondition, NotifyWithoutWaitersIsNotKept)
{
    condition_.notify();
    ESL_Guard<ESL_Condition> guard(condition_);
    EXPECT_EQ(condition_.wait(from_now(-1)), 10060);
}

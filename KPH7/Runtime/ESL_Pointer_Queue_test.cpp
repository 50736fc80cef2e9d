/*
 * Checks the pointer ring through its public calls: both ends, refusal when full, wrap-around,
 * clearing, and the stop on an empty pop. Elements are addresses of throwaway ints, compared but
 * never read through. Capacities of 2 and 3 make the indexes wrap after a few calls.
 */
#include "ESL_Pointer_Queue.h"

#include <gtest/gtest.h>

#include "qvplatform/win_debug.h"

namespace
{

int a, b, c;

TEST(EslPointerQueue, CapacityTwoRefusesAThirdAndEmptiesFromBothEnds)
{
    ESL_Pointer_Queue queue(2);
    EXPECT_TRUE(queue.empty());
    EXPECT_TRUE(queue.push(&a));
    EXPECT_TRUE(queue.push(&b));
    EXPECT_TRUE(queue.full());
    EXPECT_FALSE(queue.push(&c));
    EXPECT_FALSE(queue.push_front(&c));
    EXPECT_EQ(&a, queue.pop());
    EXPECT_EQ(&b, queue.pop_back());
    EXPECT_TRUE(queue.empty());
}

TEST(EslPointerQueue, PushFrontOnAnEmptyQueueIsPoppedNext)
{
    // Stored at index capacity - 1, just before the head at 0.
    ESL_Pointer_Queue queue(3);
    // head_ wraps from 0 to 2. The push after it moves tail_ from 2 to 0, so b follows a across
    // the end of the buffer.
    EXPECT_TRUE(queue.push_front(&a));
    EXPECT_TRUE(queue.push(&b));
    EXPECT_EQ(&a, queue.pop());
    EXPECT_EQ(&b, queue.pop());
}

TEST(EslPointerQueue, WrapsAroundAsARing)
{
    ESL_Pointer_Queue queue(3);
    int values[12];
    // Two in, then one in and one out each round: head and tail go round
    // the ring several times, from either end.
    ASSERT_TRUE(queue.push(&values[0]));
    ASSERT_TRUE(queue.push(&values[1]));
    for (int i = 2; i < 12; ++i)
    {
        ASSERT_TRUE(queue.push(&values[i]));
        // Each round goes from two elements to three and back, so the ring is full at every pop.
        // values[i] lands at index i % 3, and the last round leaves 10 and 11.
        ASSERT_EQ(&values[i - 2], queue.pop());
    }
    EXPECT_EQ(&values[11], queue.pop_back());
    EXPECT_EQ(&values[10], queue.pop_back());
    EXPECT_TRUE(queue.empty());
}

TEST(EslPointerQueue, ClearForgetsTheElements)
{
    ESL_Pointer_Queue queue(2);
    queue.push(&a);
    queue.push(&b);
    queue.clear();
    EXPECT_TRUE(queue.empty());
    // After clear, head_ is 0 and tail_ is 1; head_ steps back to 1, so the back pop finds c.
    EXPECT_TRUE(queue.push_front(&c));
    EXPECT_EQ(&c, queue.pop_back());
}

TEST(EslPointerQueueDeathTest, PoppingAnEmptyQueueStopsTheProcess)
{
    // This style runs the test binary afresh for the child process instead of only forking, which
    // suits programs with threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            QvSetMessageBoxHandler(nullptr, nullptr);
            ESL_Pointer_Queue queue(2);
            queue.pop();
        },
        "Condition: '!empty\\(\\)'(.|\n)*Memory check failed");
    // One push and two pops bring the count back to zero first, so this covers the guard in
    // pop_back after real use.
    EXPECT_DEATH(
        {
            QvSetMessageBoxHandler(nullptr, nullptr);
            ESL_Pointer_Queue queue(2);
            queue.push(&a);
            queue.pop();
            queue.pop_back();
        },
        "Condition: '!empty\\(\\)'(.|\n)*Memory check failed");
}

} // namespace

/*
 * Checks the interval list and the int list of the grid header against worked cases and a std::set
 * model. The interval tests turn a list into plain low and high pairs, or probe it value by value,
 * so a failure shows in what the list holds. Edits on one list build on each other within a test,
 * so the order of the steps is part of each expectation. Change notifications are counted through
 * OnChange beside the contents.
 */
#include "KovrinGrid.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace
{
using TKovrinGridIntervals = std::vector<std::pair<int, int>>;

// Bound(k, false) gives the low end and Bound(k, true) the high end, both inclusive. Comparing the
// result with a vector also checks the order and the number of intervals.
TKovrinGridIntervals KovrinGridIntervalsOf(const TIntervalsList& list)
{
    TKovrinGridIntervals intervals;
    for (int k = 0; k < list.IntervalCount(); ++k)
        intervals.emplace_back(list.Bound(k, false), list.Bound(k, true));
    return intervals;
}
} // namespace

TEST(KovrinGridIntervals, AddsMergeAndRemovesSplit)
{
    TIntervalsList list;
    int changes = 0;
    list.OnChange = [&changes, &list](TIntervalsList* sender)
    {
        EXPECT_EQ(sender, &list);
        ++changes;
    };
    list.Add(5);
    list.Add(7);
    // 5 and 7 stand apart until 6 touches both; the three values must then form the one interval 5
    // to 7.
    list.Add(6);
    EXPECT_EQ(KovrinGridIntervalsOf(list), (TKovrinGridIntervals{{5, 7}}));
    EXPECT_EQ(list.ItemCount(), 3);
    list.Remove(6);
    EXPECT_EQ(KovrinGridIntervalsOf(list), (TKovrinGridIntervals{{5, 5}, {7, 7}}));

    // None of the three calls changes the contents: a range whose high end is below its low end is
    // empty, 5 is present and 6 is absent. OnChange must stay silent for them.
    changes = 0;
    list.AddRange(3, 2);
    list.Add(5);    // already there
    list.Remove(6); // not there
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(KovrinGridIntervalsOf(list), (TKovrinGridIntervals{{5, 5}, {7, 7}}));

    // Each step starts from the list the step before it left, so no entry can be moved or dropped
    // without working out the later ones again.
    const struct
    {
        const char* Name;
        void (*Step)(TIntervalsList&);
        TKovrinGridIntervals Expected;
    } steps[] = {
        {"a range joins both", [](TIntervalsList& l) { l.AddRange(4, 8); }, {{4, 8}}},
        {"low bound removed", [](TIntervalsList& l) { l.Remove(4); }, {{5, 8}}},
        {"high bound removed", [](TIntervalsList& l) { l.Remove(8); }, {{5, 7}}},
        {"apart", [](TIntervalsList& l) { l.Add(10); }, {{5, 7}, {10, 10}}},
        {"extends low", [](TIntervalsList& l) { l.Add(9); }, {{5, 7}, {9, 10}}},
        {"closes the gap", [](TIntervalsList& l) { l.Add(8); }, {{5, 10}}},
        {"the ends of int",
         [](TIntervalsList& l)
         {
             // At the limits of int a neighbour test such as bound + 1 would overflow; neither
             // value may join the interval 5 to 10.
             l.Add(INT_MAX);
             l.Add(INT_MIN);
         },
         {{INT_MIN, INT_MIN}, {5, 10}, {INT_MAX, INT_MAX}}},
        {"single removed",
         [](TIntervalsList& l) { l.Remove(INT_MAX); },
         {{INT_MIN, INT_MIN}, {5, 10}}},
        {"cleared", [](TIntervalsList& l) { l.Clear(); }, {}},
        {"range on empty", [](TIntervalsList& l) { l.AddRange(-3, 1000000); }, {{-3, 1000000}}},
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.Name);
        s.Step(list);
        EXPECT_EQ(KovrinGridIntervalsOf(list), s.Expected);
    }
    // Both ends count: 1000000 - (-3) + 1 = 1000004.
    EXPECT_EQ(list.ItemCount(), 1000004);
}

// The position is twice an interval's index. For a value in a gap it names the next interval, so
// 13 gives 2, and past the last of three intervals it is 6.
TEST(KovrinGridIntervals, FindAnswersAnEvenPositionEitherWay)
{
    TIntervalsList list;
    list.AddRange(10, 12);
    list.Add(20);
    list.Add(30);
    const struct
    {
        int Value;
        bool Found;
        int Position;
    } cases[] = {{5, false, 0},  {10, true, 0}, {12, true, 0},  {13, false, 2},     {20, true, 2},
                 {25, false, 4}, {30, true, 4}, {31, false, 6}, {INT_MIN, false, 0}};
    for (const auto& c : cases)
    {
        // No case expects -1, so a position that Find() leaves unset fails the comparison.
        int position = -1;
        EXPECT_EQ(list.Find(c.Value, position), c.Found) << c.Value;
        EXPECT_EQ(position, c.Position) << c.Value;
        EXPECT_EQ(list.Contains(c.Value), c.Found) << c.Value;
    }
}

TEST(KovrinGridIntervals, RandomAddsAndRemovesAgreeWithASet)
{
    // The fixed seed repeats the same sequence on each run, so a reported step can be reached
    // again.
    std::mt19937 random(74);
    std::uniform_int_distribution<int> value(-20, 60);
    std::uniform_int_distribution<int> operation(0, 9);
    TIntervalsList list;
    std::set<int> expected;
    int changes = 0;
    list.OnChange = [&changes](TIntervalsList*) { ++changes; };
    for (int step = 0; step < 3000; ++step)
    {
        const int op = operation(random);
        const int v = value(random);
        const std::set<int> before = expected;
        const int changesBefore = changes;
        // Half of the steps add, four in ten remove and one in ten adds a range.
        if (op < 5)
        {
            list.Add(v);
            expected.insert(v);
        }
        else if (op < 9)
        {
            list.Remove(v);
            expected.erase(v);
        }
        else
        {
            // The high end runs from v - 2 to v + 7, so some ranges are reversed and must add
            // nothing, just as the loop below does.
            const int high = v + operation(random) - 2;
            list.AddRange(v, high);
            for (int k = v; k <= high; ++k)
                expected.insert(k);
        }
        ASSERT_EQ(list.ItemCount(), static_cast<std::int64_t>(expected.size())) << step;
        for (int k = -22; k <= 62; ++k)
            ASSERT_EQ(list.Contains(k), expected.count(k) == 1) << step << " " << k;
        // Neighbouring intervals need a gap of at least one value, otherwise they should have
        // merged. The sum is taken in 64 bits so that it cannot overflow.
        for (int k = 0; k + 1 < list.IntervalCount(); ++k)
            ASSERT_LT(std::int64_t{list.Bound(k, true)} + 1, list.Bound(k + 1, false)) << step;
        // Checked in one direction: a changed set needs at least one notification.
        if (expected != before)
        {
            ASSERT_GT(changes, changesBefore) << step;
        }
    }
}

TEST(KovrinGridIntList, ReadsInsertsDeletesAndFinds)
{
    TIntList list;
    list.Add(4);
    list.Add(6);
    list.Insert(1, 5);
    list.Insert(0, 3);
    EXPECT_EQ(list.Count(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(list.Item(i), 3 + i);
    list.SetItem(3, 9);
    EXPECT_EQ(list.IndexOf(9), 3);
    EXPECT_EQ(list.IndexOf(6), -1);
    list.Delete(0);
    EXPECT_EQ(list.Item(0), 4);
    // Three items are left, so index 3 is the first one out of range for reading.
    EXPECT_THROW(list.Item(3), std::out_of_range);
    EXPECT_THROW(list.Insert(5, 1), std::out_of_range);
    EXPECT_THROW(list.Delete(-1), std::out_of_range);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

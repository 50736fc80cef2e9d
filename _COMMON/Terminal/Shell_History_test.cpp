#include "Shell_History.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

TEST(ShellHistory, KeepsTheNewestTwentyOldestFirstAndNeverEmptyLines)
{
    Shell_History history;
    for (int i = 1; i <= 25; ++i)
    {
        history.Add(("line " + std::to_string(i)).c_str());
        history.Add("");
    }
    ASSERT_EQ(history.Count(), 20);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(std::string(history.Get(i)), "line " + std::to_string(i + 6));
}

TEST(ShellHistory, UpStopsAtTheOldestAndDownPastTheNewestIsEmpty)
{
    Shell_History history;
    history.Add("one");
    history.Add("two");
    EXPECT_STREQ(history.Prev(), "two");
    EXPECT_STREQ(history.Prev(), "one");
    EXPECT_STREQ(history.Prev(), "one");
    EXPECT_STREQ(history.Next(), "two");
    EXPECT_STREQ(history.Next(), "");
    EXPECT_STREQ(history.Next(), "");
    EXPECT_STREQ(history.Prev(), "two");
}

TEST(ShellHistory, AWrappedRingRecallsOnlyKeptLines)
{
    Shell_History history;
    for (int i = 1; i <= 23; ++i)
        history.Add(std::to_string(i).c_str());
    for (int i = 23; i >= 4; --i)
        EXPECT_EQ(std::string(history.Prev()), std::to_string(i));
    EXPECT_STREQ(history.Prev(), "4");
}

TEST(ShellHistory, EmptyHistoryRecallsNothing)
{
    Shell_History history;
    EXPECT_STREQ(history.Prev(), "");
    EXPECT_STREQ(history.Next(), "");
}

TEST(ShellHistory, LongLinesKeepTheirFirst255Characters)
{
    Shell_History history;
    history.Add(std::string(300, 'x').c_str());
    EXPECT_EQ(std::string(history.Get(0)), std::string(255, 'x'));
}

} // namespace

#include "Stand_In_Main.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A number is the whole text, decimal, within its bounds; a negative one is
// read as negative, never wrapped round into range.
TEST(StandInParseNumber, TakesOnlyAWholeDecimalWithinItsBounds)
{
    struct Case
    {
        const char* text;
        bool taken;
        long value;
    };
    const Case cases[] = {
        {"1", true, 1},
        {"65535", true, 65535},
        {"0", false, 0},
        {"65536", false, 0},
        {"-1", false, 0},
        {"-18446744073709551615", false, 0},
        {"18446744073709551617", false, 0},
        {"", false, 0},
        {"12x", false, 0},
    };
    for (const Case& c : cases)
    {
        long out = -42;
        EXPECT_EQ(c.taken, Stand_In_Parse_Number(c.text, 1, 65535, &out)) << '"' << c.text << '"';
        EXPECT_EQ(c.taken ? c.value : -42, out) << '"' << c.text << '"';
    }
}

TEST(StandInParseOptions, HandsOverEachPairAndStopsAtTheFirstRefusedOrUnpaired)
{
    std::vector<std::string> seen;
    auto take = [&](const std::string& name, const std::string& value) {
        seen.push_back(name + "=" + value);
        return name != "--bad";
    };
    std::vector<std::string> words = {"prog", "--a", "1", "--b", "two"};
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    EXPECT_TRUE(Stand_In_Parse_Options(static_cast<int>(argv.size()), argv.data(), take));
    EXPECT_EQ((std::vector<std::string>{"--a=1", "--b=two"}), seen);

    seen.clear();
    words = {"prog", "--bad", "x", "--c", "3"};
    argv.clear();
    for (std::string& w : words)
        argv.push_back(w.data());
    EXPECT_FALSE(Stand_In_Parse_Options(static_cast<int>(argv.size()), argv.data(), take));
    EXPECT_EQ((std::vector<std::string>{"--bad=x"}), seen);

    seen.clear();
    words = {"prog", "--a", "1", "--alone"};
    argv.clear();
    for (std::string& w : words)
        argv.push_back(w.data());
    EXPECT_FALSE(Stand_In_Parse_Options(static_cast<int>(argv.size()), argv.data(), take));
}

#include "DCX_Mode.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include "QVUILibU.h"

namespace
{
struct Case
{
    std::vector<std::string> arguments;
    bool active;
    ESL_INT32 value;
};
} // namespace

TEST(DCXMode, FirstArgumentBeginningWithDcxSwitchesItOnWithItsNumber)
{
    const Case cases[] = {
        {{}, false, 0},
        {{"u=pbx", "n=alice"}, false, 0},
        {{"DCX=25"}, true, 25},
        {{"dcx"}, true, 0},
        {{"dcx="}, true, 0},
        {{"dcx=abc"}, true, 0},
        {{"dcx= -7x"}, true, -7},
        {{"dcx:+12"}, true, 12},
        {{"Dcx=3", "dcx=4"}, true, 3},
        {{"u=pbx", "dcx=1"}, true, 1},
        {{"xdcx=5"}, false, 0},
        {{"dc=5"}, false, 0},
        {{"dcx=4294967297"}, true, 1},
    };
    for (const Case& c : cases)
    {
        ESL_INT32 value = 99;
        EXPECT_EQ(DCX_Mode::parse(c.arguments, &value), c.active)
            << ::testing::PrintToString(c.arguments);
        EXPECT_EQ(value, c.value) << ::testing::PrintToString(c.arguments);
    }
}

TEST(DCXMode, StateReadsTheCommandLineOnceAndKeepsItsAnswer)
{
    static int reads;
    static std::vector<std::string> arguments;
    reads = 0;
    arguments = {"n=alice", "dcx=12"};
    DCX_Mode_State state(
        []
        {
            ++reads;
            return arguments;
        });
    ESL_INT32 value = 0;
    EXPECT_TRUE(state.is_mode(&value));
    EXPECT_EQ(value, 12);
    arguments = {};
    EXPECT_TRUE(state.is_mode(&value));
    EXPECT_EQ(value, 12);
    EXPECT_EQ(reads, 1);
}

TEST(DCXMode, EarlierEnforcementWinsOverTheCommandLine)
{
    static int reads;
    reads = 0;
    DCX_Mode_State state(
        []
        {
            ++reads;
            return std::vector<std::string>{"dcx=3"};
        });
    state.enforce(-9);
    ESL_INT32 value = 0;
    EXPECT_TRUE(state.is_mode(&value));
    EXPECT_EQ(value, -9);
    EXPECT_EQ(reads, 0);
}

TEST(DCXMode, EnforcementAfterTheFirstQuestionStillWins)
{
    DCX_Mode_State state([] { return std::vector<std::string>{}; });
    ESL_INT32 value = 99;
    EXPECT_FALSE(state.is_mode(&value));
    EXPECT_EQ(value, 0);
    state.enforce(4);
    EXPECT_TRUE(state.is_mode(&value));
    EXPECT_EQ(value, 4);
}

// Run plain and, by a test of its own, with "x DCX=25 dcx=7" after the
// GoogleTest options and QV_TEST_EXPECT_DCX=25.
TEST(DCXMode, ExportReadsTheTestProgramsOwnCommandLine)
{
    const char* expected = getenv("QV_TEST_EXPECT_DCX");
    ESL_INT32 value = 99;
    if (expected == nullptr)
    {
        EXPECT_FALSE(CMN_Is_DCX_Mode(&value));
        EXPECT_EQ(value, 0);
        EXPECT_FALSE(CMN_Is_DCX_Mode(nullptr));
    }
    else
    {
        EXPECT_TRUE(CMN_Is_DCX_Mode(&value));
        EXPECT_EQ(value, atoi(expected));
    }
}

// After the test above: the process's answer changes from here on.
TEST(DCXMode, ExportEnforcementWins)
{
    CMN_Enforce_DCX_Mode(31);
    ESL_INT32 value = 0;
    EXPECT_TRUE(CMN_Is_DCX_Mode(&value));
    EXPECT_EQ(value, 31);
}

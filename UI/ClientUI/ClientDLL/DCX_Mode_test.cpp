#include "DCX_Mode.h"

#include <gtest/gtest.h>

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
        EXPECT_EQ(DCX_Mode::parse(c.arguments, &value), c.active) << ::testing::PrintToString(c.arguments);
        EXPECT_EQ(value, c.value) << ::testing::PrintToString(c.arguments);
    }
}

TEST(DCXMode, ExportReadsTheTestProgramsOwnCommandLine)
{
    // The test program is started without the switch.
    ESL_INT32 value = 99;
    EXPECT_FALSE(CMN_Is_DCX_Mode(&value));
    EXPECT_EQ(value, 0);
    EXPECT_FALSE(CMN_Is_DCX_Mode(nullptr));
}

#include "QVUILibU.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>

#include "testing/ClientDLL_Test_Support.h"

using ClientMemory = clientdll_test::Running_Library;

TEST_F(ClientMemory, ZeroSizeGivesNull)
{
    EXPECT_EQ(UDLL_XRPC_MemAlloc(0), nullptr);
}

TEST_F(ClientMemory, BlockIsWritableAndFreed)
{
    char* block = static_cast<char*>(UDLL_XRPC_MemAlloc(6));
    ASSERT_NE(block, nullptr);
    memcpy(block, "Cancel", 6);
    EXPECT_EQ(memcmp(block, "Cancel", 6), 0);
    UDLL_XRPC_MemFree(block);
    UDLL_XRPC_MemFree(nullptr);
}

namespace
{

// Local time two hours ahead of UTC for the test's duration.
class ClientTime : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* saved = getenv("TZ");
        had_zone_ = saved != nullptr;
        if (had_zone_)
            saved_zone_ = saved;
        setenv("TZ", "QVT-2", 1);
        tzset();
    }
    void TearDown() override
    {
        if (had_zone_)
            setenv("TZ", saved_zone_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool had_zone_ = false;
    std::string saved_zone_;
};

} // namespace

TEST_F(ClientTime, DecodesLocalTime)
{
    struct Case
    {
        ESL_INT32 t;
        ESL_INT32 year, month, day, hour, minute, second;
    };
    const Case cases[] = {
        {0, 1970, 1, 1, 2, 0, 0},
        {1072915200, 2004, 1, 1, 2, 0, 0},    // 2004-01-01 00:00:00 UTC
        {1078012799, 2004, 2, 29, 1, 59, 59}, // 2004-02-28 23:59:59 UTC
        {0x7FFFFFFF, 2038, 1, 19, 5, 14, 7},  // the last 32-bit second
    };
    for (const Case& c : cases)
    {
        ESL_INT32 year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
        ASSERT_TRUE(CMN_Decode_time_t(c.t, &year, &month, &day, &hour, &minute, &second)) << c.t;
        EXPECT_EQ(year, c.year) << c.t;
        EXPECT_EQ(month, c.month) << c.t;
        EXPECT_EQ(day, c.day) << c.t;
        EXPECT_EQ(hour, c.hour) << c.t;
        EXPECT_EQ(minute, c.minute) << c.t;
        EXPECT_EQ(second, c.second) << c.t;
    }
}

TEST_F(ClientTime, RefusesNegativeTimesAndWritesNothing)
{
    ESL_INT32 v[6] = {-7, -7, -7, -7, -7, -7};
    EXPECT_FALSE(CMN_Decode_time_t(-1, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]));
    EXPECT_FALSE(CMN_Decode_time_t(-2147483647 - 1, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]));
    for (ESL_INT32 x : v)
        EXPECT_EQ(x, -7);
}

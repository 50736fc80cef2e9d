#include "Request_Timeout.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include "testing/ClientDLL_Test_Support.h"
#include "Socket_Timeout.h"

namespace
{
// The per-thread store needs the running library.
using RequestTimeoutGuard = clientdll_test::Running_Library;
} // namespace

TEST(RequestTimeout, StandardValuesAndTestOverrides)
{
    unsetenv("QV_CLC_REQUEST_TIMEOUT_MS");
    unsetenv("QV_CLC_BLOCK_TIMEOUT_MS");
    unsetenv("QV_CLC_UPDATE_TIMEOUT_MS");
    unsetenv("QV_CLC_VOICE_FILE_TIMEOUT_MS");
    EXPECT_EQ(Request_Timeout_Ms(Request_Timeout::request), 60000);
    EXPECT_EQ(Request_Timeout_Ms(Request_Timeout::paged_block), 600000);
    EXPECT_EQ(Request_Timeout_Ms(Request_Timeout::update), 600000);
    EXPECT_EQ(Request_Timeout_Ms(Request_Timeout::voice_file), 600000);
    EXPECT_EQ(Request_Timeout_Ms(Request_Timeout::none), -1);

    struct Case
    {
        const char* text;
        int expected;
    };
    for (const Case& c : {Case{"250", 250}, Case{"0", 60000}, Case{"-5", 60000}, Case{"12x", 60000},
                          Case{"", 60000}, Case{"86400001", 60000}})
    {
        SCOPED_TRACE(c.text);
        setenv("QV_CLC_REQUEST_TIMEOUT_MS", c.text, 1);
        EXPECT_EQ(Request_Timeout_Ms(Request_Timeout::request), c.expected);
    }
    unsetenv("QV_CLC_REQUEST_TIMEOUT_MS");
}

TEST_F(RequestTimeoutGuard, SetsTheThreadTimeoutAndRestoresIt)
{
    unsetenv("QV_CLC_BLOCK_TIMEOUT_MS");
    Socket_Timeout::set(1234);
    {
        Request_Timeout_Guard block(Request_Timeout::paged_block);
        EXPECT_EQ(Socket_Timeout::get(), 600000);
        {
            Request_Timeout_Guard none(Request_Timeout::none);
            EXPECT_EQ(Socket_Timeout::get(), 600000);
        }
    }
    EXPECT_EQ(Socket_Timeout::get(), 1234);
    Socket_Timeout::set(-1);
}

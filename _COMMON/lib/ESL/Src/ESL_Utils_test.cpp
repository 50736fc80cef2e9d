/*
 * Checks the path and clock helpers against the running test program, a table of paths and the
 * standard clock.
 */
#include "ESL_Utils.h"

#include "testing/ESL_String_Test_Support.h"

#include <gtest/gtest.h>

#include <string.h>

#include <chrono>

namespace
{

class EslUtils : public ESL_String_Manager_Test
{
};

TEST_F(EslUtils, ModuleFileNameIsTheExecutablesFullPath)
{
    ESL_String name = ESL_Utils::module_file_name();
    ASSERT_GT(name.length(), 0u);
    EXPECT_EQ('/', name.c_str()[0]);
    // The name after the last slash, so the test binary must be called esl_tests.
    const char* base = strrchr(name.c_str(), '/') + 1;
    EXPECT_STREQ("esl_tests", base);
}

TEST_F(EslUtils, DirectoryOfEndsWithTheSeparator)
{
    struct Case
    {
        const char* path;
        const char* directory;
    };
    // Without a slash the result is empty; a path ending in one comes back whole.
    const Case cases[] = {
        {"/usr/lib/qv/QVUser", "/usr/lib/qv/"},
        {"/QVUser", "/"},
        {"QVUser", ""},
        {"dir/sub/", "dir/sub/"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ESL_String(c.directory), ESL_Utils::directory_of(c.path)) << c.path;
}

TEST_F(EslUtils, CurrentTimeIsUnixTime)
{
    ESL_Time_Value now;
    ESL_Utils::current_time(now);
    const long long reference = std::chrono::duration_cast<std::chrono::seconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count();
    // The clocks are read one after the other and a second may tick between, hence the tolerance.
    // Signed arithmetic allows a difference in either direction.
    EXPECT_LE(llabs(reference - (long long)now.seconds), 2);
    EXPECT_LT(now.nanoseconds, 1000000000u);
}

} // namespace

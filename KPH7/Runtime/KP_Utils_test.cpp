/*
 * Checks the KP helpers mainly with tables of inputs and expected results, where each failure
 * message names the input. The rest covers what a table cannot: environment variables, exceptions,
 * random bytes, the clock and the host's address. The time test puts a fake clock in place of the
 * engine's, while the address test depends on the machine and so checks only general properties.
 */
#include "KP_Utils.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include "ESL_Exception.h"
#include "ESL_String_List.h"
#include "KP_Fake_Clock.h"

namespace
{

TEST(KPUtils, TrimTable)
{
    // A given set replaces white space rather than adding to it: with ";" the text ";a; ;" loses
    // its outer semicolons but keeps the blank, giving "a; ".
    static const struct
    {
        const char* text;
        const char* set;
        const char* left;
        const char* right;
        const char* both;
    } cases[] = {
        {" \t\r\n\v\f ", nullptr, "", "", ""},
        {"  a b  ", nullptr, "a b  ", "  a b", "a b"},
        {"abc", nullptr, "abc", "abc", "abc"},
        {"", nullptr, "", "", ""},
        {"sip:x;;;", ";", "sip:x;;;", "sip:x", "sip:x"},
        {";a; ;", ";", "a; ;", ";a; ", "a; "},
        {"xxhixx", "x", "hixx", "xxhi", "hi"},
    };
    for (const auto& c : cases)
    {
        EXPECT_STREQ(c.left, KP::TrimLeft(c.text, c.set).c_str()) << c.text;
        EXPECT_STREQ(c.right, KP::TrimRight(c.text, c.set).c_str()) << c.text;
        EXPECT_STREQ(c.both, KP::Trim(c.text, c.set).c_str()) << c.text;
    }
}

TEST(KPUtils, SplitTable)
{
    // A limit counts cuts, not parts: "a,,b" with 1 gives "a" and ",b", and with 0 it stays whole.
    static const struct
    {
        const char* text;
        const char* delimiter;
        int max;
        std::vector<const char*> parts;
    } cases[] = {
        {"a,,b", ",", -1, {"a", "", "b"}},
        {"a,,b", ",", 1, {"a", ",b"}},
        {"a,,b", ",", 0, {"a,,b"}},
        {"abc", ",", -1, {"abc"}},
        {"", ",", -1, {""}},
        {",", ",", -1, {"", ""}},
        {"a::b::c", "::", -1, {"a", "b", "c"}},
        {"a:::b", "::", -1, {"a", ":b"}},
        {"SIP,Timer", ",", -1, {"SIP", "Timer"}},
    };
    for (const auto& c : cases)
    {
        ESL_String_List parts;
        // An entry from before the call must be gone afterwards, or the number of parts would be
        // one too high.
        parts.push_back("left over");
        EXPECT_EQ((int)c.parts.size(), KP::Split(c.text, parts, c.delimiter, c.max)) << c.text;
        // Stops the test on a wrong count, because the loop below indexes parts by the expected
        // size.
        ASSERT_EQ(c.parts.size(), parts.size()) << c.text;
        for (size_t i = 0; i < c.parts.size(); ++i)
            EXPECT_STREQ(c.parts[i], parts.at((ESL_UINT32)i).c_str()) << c.text << " part " << i;
    }
}

TEST(KPUtils, GetEnvTellsAnEmptyValueFromAnUnsetOne)
{
    // Clears any value inherited from the surrounding environment, which would defeat the fallback
    // checks.
    unsetenv("KP_UTILS_TEST");
    EXPECT_STREQ("fallback", KP::GetEnv("KP_UTILS_TEST", "fallback").c_str());
    EXPECT_STREQ("", KP::GetEnv("KP_UTILS_TEST", nullptr).c_str());
    setenv("KP_UTILS_TEST", "", 1);
    EXPECT_STREQ("", KP::GetEnv("KP_UTILS_TEST", "fallback").c_str());
    setenv("KP_UTILS_TEST", "value", 1);
    EXPECT_STREQ("value", KP::GetEnv("KP_UTILS_TEST", "fallback").c_str());
    unsetenv("KP_UTILS_TEST");
}

TEST(KPUtils, FormatTimeTable)
{
    struct tm morning = {};
    // tm_year counts from 1900 and tm_mon from 0, so 126, 2 and 7 mean 7 March 2026.
    morning.tm_year = 126;
    morning.tm_mon = 2;
    morning.tm_mday = 7;
    morning.tm_hour = 9;
    morning.tm_min = 5;
    struct tm noon = morning;
    noon.tm_hour = 12;
    struct tm night = morning;
    night.tm_hour = 23;
    // The result column holds strftime's count, taken before "%f" shrinks: "11:05 %f %f" has 11
    // characters, though the final text "11:05 p p" has 9.
    static const struct
    {
        const struct tm* time;
        const char* format;
        const char* text;
        size_t result;
    } cases[] = {
        {&morning, "%I:%M%f", "09:05a", 7},
        {&noon, "%I:%M%f", "12:05p", 7},
        {&night, "%I:%M %f %f", "11:05 p p", 11},
        {&morning, "%d.%m.%Y", "07.03.2026", 10},
        {&morning, "%f", "a", 2},
    };
    for (const auto& c : cases)
    {
        char buffer[64];
        // Filling the buffer with a letter exposes a terminator that was not moved along with the
        // text.
        memset(buffer, 'z', sizeof buffer);
        EXPECT_EQ(c.result, KP::FormatTime(buffer, sizeof buffer, c.format, c.time)) << c.format;
        EXPECT_STREQ(c.text, buffer) << c.format;
    }
    char small[4];
    // "07.03.2026" needs 11 bytes with its terminator, so 4 are too few.
    EXPECT_EQ(0u, KP::FormatTime(small, sizeof small, "%d.%m.%Y", &morning));
}

TEST(KPUtils, DtmfConversionsBothWays)
{
    // The position of each character is its event code, so one string serves both directions.
    const char digits[] = "0123456789*#ABCD";
    for (int event = 0; event < 16; ++event)
    {
        EXPECT_EQ(digits[event], KP::DtmfEventToChar(event)) << event;
        EXPECT_EQ(event, KP::DtmfCharToEvent(digits[event])) << digits[event];
    }
}

TEST(KPUtils, DtmfConversionsRefuseWhatIsNoDigit)
{
    // 16 and -1 lie just outside the valid range at either end.
    for (int event : {16, -1, 255})
    {
        try
        {
            KP::DtmfEventToChar(event);
            // Reached only when nothing was thrown.
            ADD_FAILURE() << event;
        }
        catch (const ESL_Exception& e)
        {
            EXPECT_EQ("unknown digit " + std::to_string(event), e.what());
        }
    }
    // 'E' follows the last letter and '/' comes just before '0' in ASCII; 'a' shows that lower
    // case is refused.
    for (char digit : {'a', 'E', ' ', '/'})
    {
        try
        {
            KP::DtmfCharToEvent(digit);
            ADD_FAILURE() << (int)digit;
        }
        catch (const ESL_Exception& e)
        {
            EXPECT_EQ(std::string("unknown dtmf '") + digit + "'", e.what());
        }
    }
}

TEST(KPUtils, RandomBytesFillsAndDiffers)
{
    unsigned char a[32] = {}, b[32] = {};
    EXPECT_TRUE(KP::RandomBytes(a, sizeof a));
    EXPECT_TRUE(KP::RandomBytes(b, sizeof b));
    // Two equal draws of 32 random bytes have a chance of 1 in 2^256, so equality means the
    // buffers were not filled at random.
    EXPECT_NE(0, memcmp(a, b, sizeof a));
    EXPECT_TRUE(KP::RandomBytes(nullptr, 0));
}

TEST(KPUtils, TimeOfDayComesFromTheEngineClockInWholeMilliseconds)
{
    KP::FakeClock clock(1772892309);
    // 42999 microseconds must come back as 42000: cut to whole milliseconds, not rounded up to
    // 43000.
    clock.AdvanceMicroseconds(42999);
    KP::FakeClock::Scope scope(clock);
    KP::TimeValue now;
    EXPECT_EQ(0, KP::GetTimeOfDay(&now));
    EXPECT_EQ(1772892309, now.tv_sec);
    EXPECT_EQ(42000, now.tv_usec);
}

TEST(KPUtils, LocalHostAddressIsAnIPv4AddressInHostOrder)
{
    const ESL_UINT32 address = KP::GetLocalHostAddress();
    EXPECT_NE(0u, address);
    EXPECT_NE(0u, address >> 24) << "host order puts the first octet on top";
}

} // namespace

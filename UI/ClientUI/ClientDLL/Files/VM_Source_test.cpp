#include "VM_Source.h"

#include <gtest/gtest.h>

#include "IPC_DBTypes.h"
#include "QVUILibU.h"

namespace
{

struct Source_Case
{
    const char* text;
    ESL_UINT32 box_id;
    ESL_INT32 db_id;
};

void expect_id(DB_ID* (*reader)(DB_ID*, const char*), const Source_Case& c)
{
    DB_ID id;
    id.boxID = 77;
    id.dbID = 77;
    EXPECT_EQ(reader(&id, c.text), &id);
    EXPECT_EQ(id.boxID, c.box_id) << (c.text ? c.text : "(null)");
    EXPECT_EQ(id.dbID, c.db_id) << (c.text ? c.text : "(null)");
}

// 12345678901234567890 = 0xAB54A98CEB1F0AD2
constexpr ESL_UINT32 twenty_digits_high = 0xAB54A98Cu;
constexpr ESL_INT32 twenty_digits_low = static_cast<ESL_INT32>(0xEB1F0AD2u);

} // namespace

TEST(VmSource, ClientIdFromUserPrefix)
{
    const Source_Case cases[] = {
        {"user:1f", 0, 31},
        {"user:1F", 0, 31},
        {"user:100000000", 1, 0},
        {"user:ffffffffffffffff", 0xFFFFFFFFu, -1},
        {"user:12345678901234567890", twenty_digits_high, twenty_digits_low},
        {"user:0", 0, -1},
        {"user:", 0, -1},
        {"User:1f", 0, -1},
        {"service:1f", 0, -1},
        {"1f", 0, -1},
        {"", 0, -1},
        {nullptr, 0, -1},
    };
    for (const Source_Case& c : cases)
        expect_id(&UDLL_GetClientIdFromVMSource, c);
}

TEST(VmSource, GroupIdFromServicePrefix)
{
    const Source_Case cases[] = {
        {"service:1f", 0, 31},
        {"service:100000000", 1, 0},
        {"service:12345678901234567890", twenty_digits_high, twenty_digits_low},
        {"service:0", 0, -1},
        {"service:", 0, -1},
        {"Service:1f", 0, -1},
        {"user:1f", 0, -1},
    };
    for (const Source_Case& c : cases)
        expect_id(&UDLL_GetGroupIdFromVMSource, c);
}

TEST(VmSource, NumberBaseFollowsLength)
{
    struct Case
    {
        const char* text;
        ESL_UINT64 value;
    };
    const Case cases[] = {
        {nullptr, 0},
        {"", 0},
        {"10", 0x10},
        {"aBc", 0xABC},
        {"1234567890123456789", 0x4567890123456789ull}, // 19: hexadecimal, wraps
        {"00000000000000000010", 10},                   // 20: decimal
        {"18446744073709551616", 0},                    // 2^64 wraps to 0
        {"18446744073709551617", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VM_Source_Number(c.text), c.value) << (c.text ? c.text : "(null)");
}

TEST(VmSource, NonDigitRepeatsTheLastDigit)
{
    // Each character shifts by one place; a non-digit adds the digit read
    // before it, 0 when there was none.
    EXPECT_EQ(VM_Source_Number("1x"), 0x11u);
    EXPECT_EQ(VM_Source_Number("x1"), 0x01u);
    EXPECT_EQ(VM_Source_Number("2-3"), 0x223u);
}

TEST(VmSource, UnknownCallerOnlyForTheTwoExactTexts)
{
    struct Case
    {
        const char* text;
        bool unknown;
    };
    const Case cases[] = {
        {"phone#: unknown", true},
        {"phone#unknown", true},
        {"Phone#: unknown", false},
        {"Phone#unknown", false},
        {"phone#: unknown ", false},
        {"phone#unknown ", false},
        {"phone#", false},
        {"", false},
        {nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UDLL_IsUnknownVMCaller(c.text), c.unknown) << (c.text ? c.text : "(null)");
}

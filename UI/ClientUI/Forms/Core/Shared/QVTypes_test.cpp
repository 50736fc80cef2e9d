/*
 * Tests the id and GUID functions, mostly through tables of inputs and expected results. The id
 * tests cover text forms, the null id, ordering and the array operations; the GUID tests cover the
 * round trip through text, refused texts and a source that fails. That last test swaps the
 * process-wide GUID source and must put the old one back, as other tests take GUIDs from it.
 */
#include "QVTypes.h"

#include <gtest/gtest.h>

namespace
{
TInt64Id Id(uint32_t lo, int32_t hi) { return TInt64Id{lo, hi}; }

// Each text is read, checked word by word and printed again; the printed form may differ from the
// input. Unreadable and overflowing texts all come out as the null id, and 9223372036854775808 is
// the first positive number too large. The high word starts at 4294967296, which gives 0 and 1.
TEST(QVTypesId, TextFormsReadAndPrintAsTheTableSays)
{
    struct Case
    {
        const char* text;
        uint32_t lo;
        int32_t hi;
        const char* printed;
    } cases[] = {
        {"-1", 0, -1, "-1"},
        {"", 0, -1, "-1"},
        {"abc", 0, -1, "-1"},
        {"12x", 0, -1, "-1"},
        {"-4294967296", 0, -1, "-1"},
        {"99999999999999999999", 0, -1, "-1"},
        {"9223372036854775808", 0, -1, "-1"},
        {"0", 0, 0, "0"},
        {"42", 42, 0, "42"},
        {" 7", 7, 0, "7"},
        {"4294967296", 0, 1, "4294967296"},
        {"-2", 0xFFFFFFFEu, -1, "-2"},
        {"9223372036854775807", 0xFFFFFFFFu, 0x7FFFFFFF, "9223372036854775807"},
        {"-9223372036854775808", 0, int32_t(0x80000000), "-9223372036854775808"},
    };
    for (const Case& c : cases)
    {
        const TInt64Id id = StrToId(QString::fromLatin1(c.text));
        EXPECT_EQ(id.Lo, c.lo) << c.text;
        EXPECT_EQ(id.Hi, c.hi) << c.text;
        EXPECT_EQ(IdToStr(id).toStdString(), c.printed) << c.text;
    }
}

TEST(QVTypesId, NullIdIsLowZeroHighMinusOne)
{
    EXPECT_TRUE(IsNullId(GetNullId()));
    EXPECT_EQ(IdToInt64(GetNullId()), -4294967296LL);
    EXPECT_FALSE(IsNullId(Id(0, 0)));
    EXPECT_EQ(IdToStr(Id(0xFFFFFFFFu, -1)), "-1"); // the value -1 prints like the null id
    EXPECT_TRUE(IsNullClientId(StrToClientId("-1")));
    EXPECT_TRUE(IsNullGroupId(GetNullGroupId()));
    EXPECT_TRUE(IsNullLocationId(GetNullLocationId()));
    EXPECT_TRUE(IsNullSpeedDialId(StrToSpeedDialId("")));
}

// The pairs sit at the word borders: 4294967295 is below 4294967296 although its low word is
// larger, and high word -2 is below the null id's -1. In the last pair, 1 is above -1, which
// comparing low words alone would get wrong.
TEST(QVTypesId, OrderingIsSignedSixtyFourBit)
{
    struct Case
    {
        TInt64Id a, b;
        int expected;
    } cases[] = {
        {GetNullId(), Id(0, 0), -1},
        {Id(0, 0), GetNullId(), 1},
        {Id(0xFFFFFFFFu, 0), Id(0, 1), -1},
        {Id(5, 3), Id(5, 3), 0},
        {Id(0, -2), GetNullId(), -1},
        {Id(1, 0), Id(0xFFFFFFFFu, -1), 1},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(CompareIds(c.a, c.b), c.expected);
        EXPECT_EQ(CompareClientIds(c.a, c.b), c.expected);
    }
}

TEST(QVTypesId, DeviceIdZeroMeansNoDevice)
{
    TDeviceId device = Id(3, 4);
    ClearDeviceId(device);
    EXPECT_TRUE(IsZeroId(device));
    EXPECT_FALSE(IsZeroId(GetNullId()));
    EXPECT_TRUE(SameDeviceId(device, Id(0, 0)));
}

// The source holds 5 twice, so the merge must also skip repeats it has just added itself. RemoveId
// takes only the first of two equal ids, which leaves 7, 5 in that order.
TEST(QVTypesId, ArrayOperations)
{
    const TGroupId five = Id(5, 0), seven = Id(7, 0), nine = Id(9, 0);
    TGroupIdDynArray merged;
    MergeIds(merged, TGroupIdDynArray{five, five, seven});
    ASSERT_EQ(merged.size(), 2);
    EXPECT_TRUE(SameGroupId(merged[0], five));
    EXPECT_TRUE(SameGroupId(merged[1], seven));

    TGroupIdDynArray list{five, seven, five};
    EXPECT_TRUE(RemoveId(list, five));
    ASSERT_EQ(list.size(), 2);
    EXPECT_TRUE(SameGroupId(list[0], seven));
    EXPECT_TRUE(SameGroupId(list[1], five));
    EXPECT_FALSE(RemoveId(list, nine));
    EXPECT_EQ(list.size(), 2);

    EXPECT_EQ(IndexOfId(TGroupIdDynArray{}, five), -1);
    EXPECT_EQ(IndexOfId(list, five), 1);
    EXPECT_FALSE(ContainsId(list, nine));
    AppendId(list, five);
    EXPECT_EQ(list.size(), 3);
}

TEST(QVTypesId, SystemNumbers)
{
    TSystemId system = 4;
    GetNullSystemId(system);
    EXPECT_EQ(system, -1);
    EXPECT_TRUE(SameSystemId(3, 3));
}

TEST(QVTypesGuid, TextRoundTripIsBracedUpperCase)
{
    TGUID guid;
    guid.D1 = 0x0EE9209D;
    guid.D2 = 0xC0B3;
    guid.D3 = 0x4AA9;
    const uint8_t tail[8] = {0xA1, 0x81, 0x83, 0xF0, 0x02, 0xE6, 0xBB, 0x95};
    std::copy(tail, tail + 8, guid.D4);
    EXPECT_EQ(GuidToStr(guid), "{0EE9209D-C0B3-4AA9-A181-83F002E6BB95}");

    // Lower-case input must give the same GUID as the upper-case text printed above.
    TGUID back;
    StrToGuid("{0ee9209d-c0b3-4aa9-a181-83f002e6bb95}", back);
    EXPECT_TRUE(SameGuid(back, guid));

    TGUID fresh;
    ASSERT_TRUE(NewGuid(fresh));
    EXPECT_FALSE(IsNullGuid(fresh));
    StrToGuid(GuidToStr(fresh), back);
    EXPECT_TRUE(SameGuid(back, fresh));
}

// In turn: empty, no braces, one digit short, a wrong character in a hyphen's place, and a letter
// beyond F. The message must quote the text unchanged.
TEST(QVTypesGuid, InvalidTextsRaiseConversionError)
{
    const char* texts[] = {"", "0EE9209D-C0B3-4AA9-A181-83F002E6BB95", "{0EE9209D-C0B3-4AA9-A181-83F002E6BB9}",
                           "{0EE9209D+C0B3-4AA9-A181-83F002E6BB95}", "{0EE9209D-C0B3-4AA9-A181-83F002E6BBG5}"};
    for (const char* text : texts)
    {
        TGUID guid;
        try
        {
            StrToGuid(QString::fromLatin1(text), guid);
            // Reached only when StrToGuid accepts the text; without it a missing exception would
            // pass unnoticed.
            ADD_FAILURE() << text;
        }
        catch (const EConvertError& e)
        {
            EXPECT_EQ(std::string(e.what()), "'" + std::string(text) + "' is not a valid GUID value");
        }
    }
}

TEST(QVTypesGuid, FailingSourceGivesFalseAndNullGuid)
{
    // The source writes a field before it reports failure, so the test shows that NewGuid clears
    // what a failed source left behind, not just the caller's old value of 5.
    const TGuidSource previous = SetGuidSource([](TGUID& g) {
        g.D1 = 77;
        return false;
    });
    TGUID guid;
    guid.D1 = 5;
    EXPECT_FALSE(NewSessionGuid(guid));
    EXPECT_TRUE(IsNullGuid(guid));
    // Restored before the last check, which needs a source that works.
    SetGuidSource(previous);
    EXPECT_TRUE(NewGuid(guid));
}
} // namespace

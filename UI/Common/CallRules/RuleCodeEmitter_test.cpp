#include "RuleCodeEmitter.h"

#include "CallHandlingCondition.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace
{
std::string Compiled(const TCallHandlingCondition& item)
{
    TRuleCodeEmitter target;
    item.Compile(target);
    return target.Code().toStdString();
}

std::string Bytes(std::initializer_list<int> values)
{
    std::string bytes;
    for (int value : values)
        bytes.push_back(static_cast<char>(value));
    return bytes;
}
} // namespace

TEST(RuleCodeEmitter, EveryItemEmitsItsSequence)
{
    TNoAnswerEvent noAnswer;
    noAnswer.RingsLong = 20;
    TCallFromRule oneCaller;
    oneCaller.ListFrom = QStringList{"#100"};
    TCallFromRule twoCallers;
    twoCallers.ListFrom = QStringList{"#1", "#2"};
    TDateSpanRule wrapping;
    wrapping.DateSpans = {{QDate(2007, 12, 1), QDate(2008, 1, 31), true, true}};
    // From on To's day is "at or after To": the span wraps over the year's
    // end (all year but the days between), unlike an ordinary span.
    TDateSpanRule sameDay;
    sameDay.DateSpans = {{QDate(2007, 12, 25), QDate(2008, 12, 25), true, true}};
    TDateSpanRule ordinary;
    ordinary.DateSpans = {{QDate(2007, 3, 1), QDate(2007, 3, 31), true, true}};
    TDateSpanRule upperOnly;
    upperOnly.DateSpans = {{QDate(2007, 3, 1), QDate(2007, 3, 31), false, true}};
    TTimeFrameRule office;
    office.TimeFrames = {{0x0900, 0x111E, true}};
    TTimeFrameRule night;
    night.TimeFrames = {{22 * 256, 6 * 256, true}};
    TTimeFrameRule twoOfThree;
    twoOfThree.TimeFrames = {{0x0100, 0x0200, false}, {0x0900, 0x111E, true}, {22 * 256, 6 * 256, true}};
    TWeekDaysRule workDays;
    workDays.Days = 62;
    const TBusyEvent busy;
    const TAnyCallEvent anyCall;
    const THolidaysRule holidays;
    const TPresenceRule presence;
    const TLocationRule location;
    const TCallHandlingAction action;
    TCallWaitingEvent waiting;
    waiting.MaxCalls = 3;

    const std::string officeCode = Bytes({6, 0x00, 0x09, 8, 0, 101, 6, 0x1E, 0x11, 8, 0, 102, 110});
    const std::string nightCode = Bytes({8, 0, 6, 0x00, 0x16, 102, 8, 0, 6, 0x00, 0x06, 101, 111});
    const struct
    {
        const char* Name;
        const TCallHandlingCondition& Item;
        std::string Code;
    } cases[] = {
        {"busy", busy, Bytes({8, 111})},
        {"no answer", noAnswer, Bytes({6, 20, 0, 160})},
        {"any call", anyCall, Bytes({7, 255})},
        {"call waiting", waiting, Bytes({8, 110, 6, 3, 0, 102})},
        {"one caller", oneCaller, Bytes({8, 101, 4, '#', '1', '0', '0', 0, 131})},
        {"two callers", twoCallers, Bytes({8, 101, 4, '#', '1', 0, 131, 8, 101, 4, '#', '2', 0, 131, 111})},
        {"1 December to 31 January", wrapping, Bytes({6, 0x01, 0x0C, 8, 1, 101, 6, 0x1F, 0x01, 8, 1, 102, 111})},
        {"25 December to 25 December", sameDay, Bytes({6, 0x19, 0x0C, 8, 1, 101, 6, 0x19, 0x0C, 8, 1, 102, 111})},
        {"within March", ordinary, Bytes({6, 0x01, 0x03, 8, 1, 101, 6, 0x1F, 0x03, 8, 1, 102, 110})},
        {"upper bound only", upperOnly, Bytes({6, 0x1F, 0x03, 8, 1, 102})},
        {"09:00 to 17:30", office, officeCode},
        {"22:00 to 06:00", night, nightCode},
        {"two enabled frames of three", twoOfThree, officeCode + nightCode + Bytes({111})},
        {"Monday to Friday", workDays, Bytes({7, 62, 8, 2, 120, 7, 0, 103})},
        {"holidays", holidays, Bytes({150})},
        {"presence", presence, ""},
        {"location", location, ""},
        {"action", action, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Compiled(c.Item), c.Code) << c.Name;
}

TEST(RuleCodeEmitter, OperandWidthsFollowTheOpcode)
{
    TRuleCodeEmitter target;
    target.Emit(2, {0x12345678});
    target.Emit(6, {-1});
    target.Emit(9, {0x01020304});
    target.Emit(7, {TRuleOperand::FromBool(true), TRuleOperand::FromByte(0xAB)});
    target.Emit(5, {QDate(2007, 12, 24)});
    target.Emit(4, {QStringLiteral("ab")});
    EXPECT_EQ(target.Code().toStdString(),
              Bytes({2, 0x78, 0x56, 6, 0xFF, 0xFF, 9, 0x04, 0x03, 0x02, 0x01, 7, 1, 0xAB, 5, 0xC8, 0x04, 0, 0, 4, 'a',
                     'b', 0}));
}

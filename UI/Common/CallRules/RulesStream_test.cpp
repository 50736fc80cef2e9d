#include "RulesStream.h"

#include "CallHandlingCondition.h"
#include "CallRule.h"
#include "testing/CallRulesTestSupport.h"

#include "IPC_SystemSettings.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
QString WrittenRule(const TConditionList& list)
{
    TRulesWriter writer;
    list.WriteRule(writer);
    return writer.Text();
}

// Reads a text as the loader does: the version group, then the sections.
struct TReadOutcome
{
    QString Rewritten;
    bool Complete = false;
    bool ConvertError = false;
};

TReadOutcome ReadRuleText(const QString& text)
{
    TReadOutcome outcome;
    TRulesReader reader(text);
    EXPECT_TRUE(ReadVersion(reader)) << text.toStdString();
    TConditionList read;
    try
    {
        outcome.Complete = read.ReadRule(reader);
    }
    catch (const ERulesConvertError&)
    {
        outcome.ConvertError = true;
    }
    outcome.Rewritten = WrittenRule(read);
    return outcome;
}

class RulesTextTest : public ::testing::Test
{
protected:
    TCallRulesTestScope Scope;
};
} // namespace

TEST_F(RulesTextTest, WritesTheStoredFormByteForByte)
{
    TConditionList list;
    list.CreateDefaults();
    CheckDefaultItem<TNoAnswerEvent>(list).RingsLong = 20;
    CheckDefaultItem<TPresenceRule>(list).Presence = Client_Busy;
    CheckDefaultItem<TWeekDaysRule>(list).Days = 62;
    list.GetAction()->ActionType = chrForward2VM;
    EXPECT_EQ(WrittenRule(list).toStdString(),
              "(Version 2 )(Triggers (NoAnswer 20 ))(Conditions (Presence 3 )(WeekDays 62 ))(Actions (ForwardToVM ))");

    TConditionList callers;
    callers.CreateDefaults();
    CheckDefaultItem<TCallFromRule>(callers).ListFrom = QStringList{"#100", "#200"};
    CheckDefaultItem<TLocationRule>(callers).LocationID = 7;
    callers.GetAction()->ActionType = chrForward2Address;
    callers.GetAction()->ForwardDestination = QStringLiteral("#300");
    EXPECT_EQ(WrittenRule(callers).toStdString(),
              "(Version 2 )(Triggers )(Conditions (CallFrom \"#100,#200\")(Location 7 ))(Actions (ForwardTo \"#300\" ))");
}

TEST_F(RulesTextTest, WriterFormsOfEveryValue)
{
    const struct
    {
        std::function<void(TRulesWriter&)> Write;
        const char* Text;
    } cases[] = {
        {[](TRulesWriter& w) { w.WriteDate(QDate(2007, 1, 2)); }, "1/2/2007 "},
        {[](TRulesWriter& w) { w.WriteDate(QDate(2099, 12, 31)); }, "12/31/2099 "},
        {[](TRulesWriter& w) { w.WriteTime(9 * 256); }, "9:0 "},
        {[](TRulesWriter& w) { w.WriteTime(17 * 256 + 30); }, "17:30 "},
        {[](TRulesWriter& w) { w.WriteBoolean(true); }, "-1 "},
        {[](TRulesWriter& w) { w.WriteBoolean(false); }, "0 "},
        {[](TRulesWriter& w) { w.WriteInteger(-12); }, "-12 "},
        {[](TRulesWriter& w) { w.WriteString(QStringLiteral("#1 a")); }, "\"#1 a\" "},
        {[](TRulesWriter& w) { w.OpenGroup(QStringLiteral("Triggers")); }, "(Triggers "},
        {[](TRulesWriter& w) { w.OpenList(); w.CloseList(); w.CloseGroup(); }, "())"},
        {[](TRulesWriter& w) { w.WriteRaw(QStringLiteral("\"x\"")); }, "\"x\""},
    };
    for (const auto& c : cases)
    {
        TRulesWriter writer;
        c.Write(writer);
        EXPECT_EQ(writer.Text().toStdString(), c.Text);
    }
}

TEST_F(RulesTextTest, ReaderEdgeCases)
{
    const QDate today = QDate::currentDate();
    const QString todayText = QStringLiteral("%1/%2/%3 ").arg(today.month()).arg(today.day()).arg(today.year());
    const struct
    {
        const char* Name;
        QString Text;
        QString Rewritten;
        bool Complete;
        bool ConvertError;
        const char* Error; // shown in the error dialog, or null
    } cases[] = {
        {"empty sections", "(Version 2 )(Triggers )(Conditions )(Actions (Reject ))",
         "(Version 2 )(Triggers )(Conditions )(Actions (Reject ))", true, false, nullptr},
        {"text before a parenthesis", "(Version 2 )ab(Triggers (Busy ))xy(Conditions )(Actions (Reject ))",
         "(Version 2 )(Triggers (Busy ))(Conditions )(Actions (Reject ))", true, false, nullptr},
        {"a condition among the triggers", "(Version 2 )(Triggers (Presence 2 ))(Conditions )(Actions (Reject ))",
         "(Version 2 )(Triggers )(Conditions (Presence 2 ))(Actions (Reject ))", true, false, nullptr},
        {"missing Actions", "(Version 2 )(Triggers (Busy ))(Conditions (Holidays ))",
         "(Version 2 )(Triggers (Busy ))(Conditions (Holidays ))(Actions )", false, false,
         "Error occured while reading a rule from DB!\r\nCould not find section Actions"},
        {"keywords in another case", "(Version 2 )(triggers (noanswer 7 ))(CONDITIONS )(Actions (forwardtovm ))",
         "(Version 2 )(Triggers (NoAnswer 7 ))(Conditions )(Actions (ForwardToVM ))", true, false, nullptr},
        {"an unknown action forwards", "(Version 2 )(Triggers )(Conditions )(Actions (Redirect \"#5\" ))",
         "(Version 2 )(Triggers )(Conditions )(Actions (ForwardTo \"#5\" ))", true, false, nullptr},
        {"seconds since 1970", "(Version 2 )(Triggers )(Conditions (DateRange (-1 0 1167609600 )))(Actions (Reject ))",
         "(Version 2 )(Triggers )(Conditions (DateRange (-1 0 1/1/2007 )))(Actions (Reject ))", true, false, nullptr},
        {"an impossible date is today", "(Version 2 )(Triggers )(Conditions (DateRange (0 -1 2/30/2007 )))(Actions (Reject ))",
         "(Version 2 )(Triggers )(Conditions (DateRange (0 -1 " + todayText + ")))(Actions (Reject ))", true, false,
         nullptr},
        {"four-digit and short times", "(Version 2 )(Triggers )(Conditions (TimeFrame (-1 1730 9:5 True 0:0 23:59 )))(Actions (Reject ))",
         "(Version 2 )(Triggers )(Conditions (TimeFrame (-1 17:30 9:5 -1 0:0 23:59 )))(Actions (Reject ))", true, false,
         nullptr},
        {"a bad boolean", "(Version 2 )(Triggers (Busy ))(Conditions (TimeFrame (maybe 9:0 17:0 )))(Actions (Reject ))",
         "(Version 2 )(Triggers (Busy ))(Conditions )(Actions )", false, true, nullptr},
        {"a bad date", "(Version 2 )(Triggers )(Conditions (DateRange (-1 0 May/5/2007 )))(Actions (Reject ))",
         "(Version 2 )(Triggers )(Conditions )(Actions )", false, true, nullptr},
        {"blanks and carriage returns", "(Version 2 )\r(Triggers  (NoAnswer \r 9 ) )(Conditions )(Actions (Reject ))",
         "(Version 2 )(Triggers (NoAnswer 9 ))(Conditions )(Actions (Reject ))", true, false, nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Name);
        Scope.Messages.Errors.clear();
        const TReadOutcome outcome = ReadRuleText(c.Text);
        EXPECT_EQ(outcome.Rewritten.toStdString(), c.Rewritten.toStdString());
        EXPECT_EQ(outcome.Complete, c.Complete);
        EXPECT_EQ(outcome.ConvertError, c.ConvertError);
        if (c.Error != nullptr)
        {
            ASSERT_EQ(Scope.Messages.Errors.size(), 1u);
            EXPECT_EQ(Scope.Messages.Errors.front().toStdString(), c.Error);
        }
        else
        {
            EXPECT_TRUE(Scope.Messages.Errors.empty()) << Scope.Messages.Errors.front().toStdString();
        }
    }
}

TEST_F(RulesTextTest, TokenReadersTable)
{
    TRulesReader dates(QStringLiteral("1/2/2007 1167609600 0/1/2007"));
    EXPECT_EQ(dates.ReadDate(), QDate(2007, 1, 2));
    EXPECT_EQ(dates.ReadDate(), QDate(2007, 1, 1));
    EXPECT_EQ(dates.ReadDate(), QDate::currentDate()) << "month 0 is no date";

    TRulesReader times(QStringLiteral("1730 9:5 0:0 23:59"));
    EXPECT_EQ(times.ReadTime(), 4382);
    EXPECT_EQ(times.ReadTime(), 9 * 256 + 5);
    EXPECT_EQ(times.ReadTime(), 0);
    EXPECT_EQ(times.ReadTime(), 23 * 256 + 59);

    TRulesReader booleans(QStringLiteral("-1 0 7 true FALSE"));
    EXPECT_TRUE(booleans.ReadBoolean());
    EXPECT_FALSE(booleans.ReadBoolean());
    EXPECT_TRUE(booleans.ReadBoolean());
    EXPECT_TRUE(booleans.ReadBoolean());
    EXPECT_FALSE(booleans.ReadBoolean());
    EXPECT_THROW(booleans.ReadBoolean(), ERulesConvertError) << "the end is no boolean";

    TRulesReader integers(QStringLiteral("12 x3 -4"));
    EXPECT_EQ(integers.ReadInteger(), 12);
    EXPECT_EQ(integers.ReadInteger(), 0);
    EXPECT_EQ(integers.ReadInteger(), -4);

    // Line feeds and tabs are no blanks; the opening parenthesis no
    // delimiter.
    TRulesReader tokens(QStringLiteral(" \r\n a(b.c"));
    EXPECT_EQ(tokens.ReadToken().toStdString(), "\n");
    EXPECT_EQ(tokens.ReadToken().toStdString(), "a(b");
    EXPECT_EQ(tokens.ReadToken().toStdString(), "") << "a delimiter ends an empty token";
    tokens.Advance();
    EXPECT_EQ(tokens.ReadToken().toStdString(), "c");
    EXPECT_TRUE(tokens.AtEnd());
    EXPECT_EQ(tokens.PeekChar(), QChar(0));
}

TEST_F(RulesTextTest, EachReaderMessageVerbatim)
{
    const struct
    {
        std::function<void(TRulesReader&)> Read;
        const char* Text;
        const char* Message;
    } cases[] = {
        {[](TRulesReader& r) { r.ReadString(); }, " \"abc", "'\"' was expected"},
        {[](TRulesReader& r) { r.ExpectOpen(); }, " -1 )", "\"(\" expected"},
        {[](TRulesReader& r) { r.ExpectClose(); }, " )", "\")\" expected"},
        {[](TRulesReader& r) { r.ReadSection(QStringLiteral("Triggers")); }, "(Conditions )",
         "Could not find section Triggers"},
        {[](TRulesReader& r) { r.ReadSection(QStringLiteral("Actions")); }, "no parenthesis",
         "Could not find section Actions"},
        {[](TRulesReader& r) { TConditionList l; ReadRuleSections(r, l); }, "(Triggers ( ))",
         "Section name was expected but not found"},
        {[](TRulesReader& r) { TConditionList l; ReadRuleSections(r, l); }, "(Triggers (Sometimes 3 ))",
         "Unknown condition/trigger\"Sometimes\""},
    };
    for (const auto& c : cases)
    {
        TRulesReader reader(QString::fromUtf8(c.Text));
        try
        {
            c.Read(reader);
            ADD_FAILURE() << c.Text << " read without error";
        }
        catch (const ERulesReaderException& error)
        {
            EXPECT_EQ(error.Message().toStdString(), c.Message);
        }
    }
}

TEST_F(RulesTextTest, CallerListsUseTheStandardCommaText)
{
    const struct
    {
        QStringList List;
        const char* Text;
    } cases[] = {
        {{}, ""},
        {{"#100"}, "#100"},
        {{"#100", "#200"}, "#100,#200"},
        {{"a b", "c,d", "e\"f"}, "\"a b\",\"c,d\",\"e\"\"f\""},
        {{"x", "", "y"}, "x,,y"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(ListToDelimitedText(c.List).toStdString(), c.Text);
        EXPECT_EQ(DelimitedTextToList(QString::fromUtf8(c.Text)), c.List) << c.Text;
    }
    // Unquoted blanks split entries; a trailing comma is an empty entry.
    EXPECT_EQ(DelimitedTextToList(QStringLiteral(" a b ,c,")), (QStringList{"a", "b", "c", ""}));
    EXPECT_EQ(DelimitedTextToList(QString(QChar(0)) + "a"), (QStringList{"", "a"}));
}

namespace
{
// Rules covering every item class of the keyword table, the three
// actions, empty and full lists and the value ranges of each item.
std::vector<std::function<void(TConditionList&)>> GeneratedRules()
{
    std::vector<std::function<void(TConditionList&)>> rules;
    for (int32_t action : {chrForward2Address, chrForward2VM, chrReject})
        rules.push_back([action](TConditionList& l) {
            l.GetAction()->ActionType = action;
            l.GetAction()->ForwardDestination = action == chrForward2Address ? QStringLiteral("#100") : QString();
        });
    rules.push_back([](TConditionList& l) {
        l.GetAction()->ActionType = chrForward2Address;
        l.GetAction()->ForwardDestination = QString();
    });
    for (int32_t seconds : {0, 1, 20, 60})
        rules.push_back([seconds](TConditionList& l) { CheckDefaultItem<TNoAnswerEvent>(l).RingsLong = seconds; });
    for (int presence = 0; presence <= 10; ++presence)
        rules.push_back([presence](TConditionList& l) {
            CheckDefaultItem<TPresenceRule>(l).Presence = static_cast<Client_Presence>(presence);
        });
    for (const QStringList& callers : {QStringList{}, QStringList{"#100"}, QStringList{"#1", "2002"},
                                       QStringList{"anna@pbx", "#1", "#2", "#3"}})
        rules.push_back([callers](TConditionList& l) { CheckDefaultItem<TCallFromRule>(l).ListFrom = callers; });
    const TDateSpanList spanLists[] = {
        {},
        {{QDate(2000, 1, 1), QDate(2099, 12, 31), true, true}},
        {{QDate(2007, 12, 1), QDate(), true, false}, {QDate(), QDate(2008, 1, 31), false, true},
         {QDate(), QDate(), false, false}},
    };
    for (const TDateSpanList& spans : spanLists)
        rules.push_back([spans](TConditionList& l) {
            TDateSpanList kept = spans;
            // A bound not in use reads back as today.
            for (TDateSpan& span : kept)
            {
                if (!span.HasFrom)
                    span.DateFrom = QDate::currentDate();
                if (!span.HasTo)
                    span.DateTo = QDate::currentDate();
            }
            CheckDefaultItem<TDateSpanRule>(l).DateSpans = kept;
        });
    const TTimeFrameList frameLists[] = {
        {},
        {{0, 23 * 256 + 59, true}},
        {{9 * 256, 17 * 256 + 30, true}, {22 * 256, 6 * 256, true}, {0, 0, false}},
    };
    for (const TTimeFrameList& frames : frameLists)
        rules.push_back([frames](TConditionList& l) { CheckDefaultItem<TTimeFrameRule>(l).TimeFrames = frames; });
    for (int days : {0, 1, 62, 64, 127})
        rules.push_back([days](TConditionList& l) { CheckDefaultItem<TWeekDaysRule>(l).Days = IntToWeekDays(days); });
    for (int32_t location : {0, 3, -1, 2147483647})
        rules.push_back([location](TConditionList& l) { CheckDefaultItem<TLocationRule>(l).LocationID = location; });
    // Every item at once.
    rules.push_back([](TConditionList& l) {
        CheckDefaultItem<TBusyEvent>(l);
        CheckDefaultItem<TNoAnswerEvent>(l).RingsLong = 15;
        CheckDefaultItem<TAnyCallEvent>(l);
        CheckDefaultItem<TPresenceRule>(l).Presence = Client_InAMeeting;
        CheckDefaultItem<TCallFromRule>(l).ListFrom = QStringList{"#100", "#200"};
        CheckDefaultItem<TDateSpanRule>(l).DateSpans = {{QDate(2007, 12, 1), QDate(2008, 1, 31), true, true}};
        CheckDefaultItem<TTimeFrameRule>(l).TimeFrames = {{9 * 256, 17 * 256 + 30, true}};
        CheckDefaultItem<TWeekDaysRule>(l).Days = 62;
        CheckDefaultItem<THolidaysRule>(l);
        CheckDefaultItem<TLocationRule>(l).LocationID = 2;
        l.GetAction()->ActionType = chrForward2Address;
        l.GetAction()->ForwardDestination = QStringLiteral("+49 (30) 1234");
    });
    return rules;
}
} // namespace

TEST_F(RulesTextTest, GeneratedRulesWriteReadAndWriteToTheSameBytes)
{
    int index = 0;
    for (const auto& build : GeneratedRules())
    {
        SCOPED_TRACE(index++);
        TCallRule rule;
        rule.Conditions.CreateDefaults();
        rule.Conditions.GetAction()->ActionType = chrReject;
        build(rule.Conditions);
        const QString first = WrittenRule(rule.Conditions);
        const TReadOutcome outcome = ReadRuleText(first);
        EXPECT_TRUE(outcome.Complete);
        EXPECT_EQ(outcome.Rewritten.toStdString(), first.toStdString());
        EXPECT_TRUE(RuleTextReadsBack(rule));
        // The read items merged into a rule's defaults write the same.
        TRulesReader reader(first);
        ReadVersion(reader);
        TConditionList read;
        read.ReadRule(reader);
        TConditionList merged;
        merged.MergeRead(read);
        EXPECT_EQ(WrittenRule(merged).toStdString(), first.toStdString());
    }
    EXPECT_TRUE(Scope.Messages.Errors.empty());
}

TEST_F(RulesTextTest, ValuesTheTextCannotCarryDoNotReadBack)
{
    const std::function<void(TConditionList&)> cases[] = {
        [](TConditionList& l) {
            l.GetAction()->ActionType = chrForward2Address;
            l.GetAction()->ForwardDestination = QStringLiteral("say \"hi\"");
        },
        [](TConditionList& l) { CheckDefaultItem<TCallFromRule>(l).ListFrom = QStringList{"#1 00"}; },
        [](TConditionList& l) { CheckDefaultItem<TCallFromRule>(l).ListFrom = QStringList{"#1,#2"}; },
        [](TConditionList& l) { CheckDefaultItem<TCallFromRule>(l).ListFrom = QStringList{"a\"b"}; },
    };
    for (const auto& build : cases)
    {
        TCallRule rule;
        rule.Conditions.CreateDefaults();
        build(rule.Conditions);
        EXPECT_FALSE(RuleTextReadsBack(rule)) << rule.RuleText().toStdString();
    }
}

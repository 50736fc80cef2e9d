#include "CallHandlingCondition.h"

#include "testing/CallRulesTestSupport.h"
#include "QVGroups.h"
#include "Singleton.h"

#include "IPC_ClientLists.h"
#include "IPC_SystemSettings.h"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

namespace
{
class CallRuleModelTest : public ::testing::Test
{
protected:
    TCallRulesTestScope Scope;
};

// Item dialogs that end with a chosen result after setting chosen values.
class TFakeItemDialogs final : public ICallRuleDialogs
{
public:
    int Result = mrOk;
    QString Number;
    int Presence = -1;
    QStringList Callers;
    TWeekDaysSet Days = 0;
    int32_t LocationId = 0;
    QString LocationName;
    int32_t Action = 0;
    QString Destination;
    // What the dialogs were opened with.
    QString ShownCaption;
    QString ShownText;
    int ShownSelection = -2;
    QVector<Client_Presence> ShownPresences;

    int InputNumber(const QString& caption, const QString& prompt, int minimum, int maximum, QString& text) override
    {
        ShownCaption = caption + "|" + prompt + "|" + QString::number(minimum) + ".." + QString::number(maximum);
        ShownText = text;
        text = Number;
        return Result;
    }
    int SelectPresence(const QVector<Client_Presence>& offered, int& selected) override
    {
        ShownPresences = offered;
        ShownSelection = selected;
        selected = Presence;
        return Result;
    }
    int EditCallFrom(QStringList& entries) override
    {
        ShownText = entries.join(",");
        entries = Callers;
        return Result;
    }
    int EditDateSpans(TDateSpanList& spans) override
    {
        spans.clear();
        return Result;
    }
    int EditTimeFrames(TTimeFrameList& frames) override
    {
        frames = {{0x0800, 0x0900, true}};
        return Result;
    }
    int EditWeekDays(TWeekDaysSet& days) override
    {
        days = Days;
        return Result;
    }
    int SelectLocation(int32_t& id, QString& name) override
    {
        id = LocationId;
        name = LocationName;
        return Result;
    }
    int EditAction(int32_t& type, QString& destination) override
    {
        ShownSelection = type;
        type = Action;
        destination = Destination;
        return Result;
    }
};
} // namespace

TEST_F(CallRuleModelTest, DefaultsHoldTheElevenItemsInTheirOrder)
{
    TConditionList list;
    list.CreateDefaults();
    const struct
    {
        const std::type_info& Class;
        const char* Prefix;
        const char* Middle;
        const char* Suffix;
        bool NeedsValue;
    } expected[] = {
        {typeid(TBusyEvent), "when I am using the phone", "", "", false},
        {typeid(TNoAnswerEvent), "when no answer ", "After (please, specify) seconds", "", true},
        {typeid(TAnyCallEvent), "for any incoming call", "", "", false},
        {typeid(TPresenceRule), "my presence is ", "Please, specify", "", true},
        {typeid(TCallFromRule), "call is from ", "Please, specify", "", true},
        {typeid(TDateSpanRule), "", "In Specific date span", "", true},
        {typeid(TTimeFrameRule), "", "Within specific time frame", "", true},
        {typeid(TWeekDaysRule), "on ", "Specific Days", "", true},
        {typeid(THolidaysRule), "holidays", "", "", false},
        {typeid(TLocationRule), "my location is ", "Please, specify", "", true},
        {typeid(TCallHandlingAction), "", "Select specific action", "", true},
    };
    ASSERT_EQ(list.Count(), 11);
    for (int index = 0; index < list.Count(); ++index)
    {
        const TCallHandlingCondition& item = *list.GetItem(index);
        SCOPED_TRACE(index);
        EXPECT_EQ(typeid(item), expected[index].Class);
        EXPECT_EQ(item.PrefixStr.toStdString(), expected[index].Prefix);
        EXPECT_EQ(item.MiddleStr.toStdString(), expected[index].Middle);
        EXPECT_EQ(item.SuffixStr.toStdString(), expected[index].Suffix);
        EXPECT_FALSE(item.GetDescription().contains('&'));
        EXPECT_EQ(item.NeedsValue, expected[index].NeedsValue);
        EXPECT_EQ(item.Checked, index == 10) << "only the action is checked";
        EXPECT_FALSE(item.Marked);
    }
    EXPECT_EQ(list.AnyCallIndex(), 2);
    EXPECT_EQ(list.GetAction(), list.GetItem(10));
    EXPECT_EQ(list.IndexOfClass(TWeekDaysRule()), 7);
    EXPECT_EQ(list.IndexOfClass(TCallWaitingEvent()), -1) << "no default list holds a call-waiting trigger";
}

TEST_F(CallRuleModelTest, SplitCaptionTable)
{
    const struct
    {
        const char* Caption;
        const char* Prefix;
        const char* Middle;
        const char* Suffix;
    } cases[] = {
        {"plain", "plain", "", ""},
        {"a &b& c", "a ", "b", " c"},
        {"one & only", "one ", "", " only"},
        {"&x&y&z", "", "x&y", "z"},
    };
    for (const auto& c : cases)
    {
        TBusyEvent item;
        item.CreateWithCaption(QString::fromUtf8(c.Caption));
        item.SplitCaption();
        EXPECT_EQ(item.PrefixStr.toStdString(), c.Prefix) << c.Caption;
        EXPECT_EQ(item.MiddleStr.toStdString(), c.Middle) << c.Caption;
        EXPECT_EQ(item.SuffixStr.toStdString(), c.Suffix) << c.Caption;
    }
}

TEST_F(CallRuleModelTest, MergeReadPutsTheFirstReadItemOfEachClassInItsPlace)
{
    TConditionList empty;
    TConditionList defaults;
    defaults.MergeRead(empty);
    ASSERT_EQ(defaults.Count(), 11);
    EXPECT_EQ(defaults.GetDescription().toStdString(), "Select specific action");

    TConditionList read;
    auto first = std::make_unique<TNoAnswerEvent>();
    first->RingsLong = 20;
    first->Checked = true;
    first->UpdateMiddleStr();
    auto second = std::make_unique<TNoAnswerEvent>();
    second->RingsLong = 40;
    second->Checked = true;
    auto action = std::make_unique<TCallHandlingAction>();
    action->ActionType = chrReject;
    action->Checked = true;
    action->UpdateMiddleStr();
    read.Add(std::move(first));
    read.Add(std::move(second));
    read.Add(std::move(action));

    TConditionList merged;
    merged.MergeRead(read);
    ASSERT_EQ(merged.Count(), 11);
    const auto* noAnswer = dynamic_cast<const TNoAnswerEvent*>(merged.GetItem(1));
    ASSERT_NE(noAnswer, nullptr);
    EXPECT_EQ(noAnswer->RingsLong, 20) << "the first of two items of a class is taken";
    EXPECT_EQ(merged.GetDescription().toStdString(), "when no answer after 20 second(s), Reject");
    EXPECT_EQ(read.Count(), 1) << "the second is left to the read list";
}

TEST_F(CallRuleModelTest, CopiesCarryValuesFlagsAndPhraseParts)
{
    TConditionList source;
    source.CreateDefaults();
    CheckDefaultItem<TNoAnswerEvent>(source).RingsLong = 33;
    CheckDefaultItem<TCallFromRule>(source).ListFrom = QStringList{"#7", "#8"};
    CheckDefaultItem<TDateSpanRule>(source).DateSpans = {{QDate(2007, 1, 2), QDate(2007, 3, 4), true, true}};
    CheckDefaultItem<TTimeFrameRule>(source).TimeFrames = {{0x0900, 0x111E, true}, {0, 0, false}};
    CheckDefaultItem<TWeekDaysRule>(source).Days = 65;
    TLocationRule& location = CheckDefaultItem<TLocationRule>(source);
    location.LocationID = 4;
    location.LocationName = QStringLiteral("Branch");
    source.GetAction()->ActionType = chrForward2Address;
    source.GetAction()->ForwardDestination = QStringLiteral("#9");
    for (int index = 0; index < source.Count(); ++index)
        source.GetItem(index)->UpdateMiddleStr();
    auto presence = std::make_unique<TPresenceRule>();
    presence->Presence = static_cast<Client_Presence>(11);
    presence->Checked = true;
    source.Add(std::move(presence));
    auto negative = std::make_unique<TPresenceRule>();
    negative->Presence = static_cast<Client_Presence>(-3);
    source.Add(std::move(negative));

    TConditionList copy;
    copy.CopyFrom(source);
    ASSERT_EQ(copy.Count(), source.Count());
    for (int index = 0; index < 11; ++index)
    {
        const TCallHandlingCondition& a = *source.GetItem(index);
        const TCallHandlingCondition& b = *copy.GetItem(index);
        EXPECT_EQ(typeid(a), typeid(b));
        EXPECT_EQ(a.Checked, b.Checked);
        EXPECT_EQ(a.NeedsValue, b.NeedsValue);
        EXPECT_EQ(a.GetDescription(), b.GetDescription());
    }
    EXPECT_EQ(dynamic_cast<TNoAnswerEvent&>(*copy.GetItem(1)).RingsLong, 33);
    EXPECT_EQ(dynamic_cast<TCallFromRule&>(*copy.GetItem(4)).ListFrom, (QStringList{"#7", "#8"}));
    EXPECT_EQ(dynamic_cast<TDateSpanRule&>(*copy.GetItem(5)).DateSpans,
              CheckDefaultItem<TDateSpanRule>(source).DateSpans);
    EXPECT_EQ(dynamic_cast<TTimeFrameRule&>(*copy.GetItem(6)).TimeFrames.size(), 2);
    EXPECT_EQ(dynamic_cast<TWeekDaysRule&>(*copy.GetItem(7)).Days, 65);
    EXPECT_EQ(dynamic_cast<TLocationRule&>(*copy.GetItem(9)).LocationID, 4);
    EXPECT_EQ(copy.GetAction()->ForwardDestination.toStdString(), "#9");
    // The copy applies the rule of streaming in: no presence beyond 0..10.
    EXPECT_EQ(dynamic_cast<TPresenceRule&>(*copy.GetItem(11)).Presence, Client_Avaliable);
    EXPECT_EQ(dynamic_cast<TPresenceRule&>(*copy.GetItem(12)).Presence, Client_Avaliable);
    EXPECT_TRUE(copy.GetItem(11)->Checked);
}

TEST_F(CallRuleModelTest, ValueTextsInTheLocale)
{
    const struct
    {
        TWeekDaysSet Days;
        const char* Locale;
        const char* Fixed;
    } days[] = {
        {0, "", ""},
        {62, "Mon-Fri", "Mo-Fr"},
        {WeekDayBit(Sunday) | WeekDayBit(Tuesday) | WeekDayBit(Thursday) | WeekDayBit(Friday) | WeekDayBit(Saturday),
         "Sun,Tue,Thu-Sat", "Su,Tu,Th-Sa"},
        {127, "Sun-Sat", "Su-Sa"},
        {WeekDayBit(Wednsday), "Wed", "We"},
    };
    for (const auto& c : days)
    {
        EXPECT_EQ(WeekDaysToStr(c.Days).toStdString(), c.Locale);
        EXPECT_EQ(WeekDaysToFixedStr(c.Days).toStdString(), c.Fixed);
    }
    EXPECT_EQ(WeekDaysToInt(IntToWeekDays(0x1FF)), 127) << "only bits 0..6 count";

    EXPECT_EQ(TimeFrameListToStr({{0x0900, 0x111E, true}, {0x0100, 0x0200, false}, {22 * 256, 6 * 256 + 5, true}})
                  .toStdString(),
              "from 9:00 AM to 5:30 PM, from 10:00 PM to 6:05 AM");
    EXPECT_EQ(DateSpanListToStr({{QDate(2007, 1, 2), QDate(2007, 3, 4), true, true},
                                 {QDate(), QDate(2008, 1, 31), false, true},
                                 {QDate(2009, 5, 6), QDate(), true, false}})
                  .toStdString(),
              "from 1/2/07  to 3/4/07, to 1/31/08,from 5/6/09 ");
}

TEST_F(CallRuleModelTest, ItemTextsAndLocationNames)
{
    TNoAnswerEvent noAnswer;
    noAnswer.RingsLong = 20;
    noAnswer.UpdateMiddleStr();
    EXPECT_EQ(noAnswer.MiddleStr.toStdString(), "after 20 second(s)");
    TCallWaitingEvent waiting;
    waiting.UpdateMiddleStr();
    EXPECT_EQ(waiting.MiddleStr.toStdString(), "2 incoming call(s)");
    TPresenceRule presence;
    presence.Presence = Client_InAMeeting;
    presence.UpdateMiddleStr();
    EXPECT_EQ(presence.MiddleStr.toStdString(), "In a Meeting");
    presence.Presence = static_cast<Client_Presence>(99);
    presence.UpdateMiddleStr();
    EXPECT_EQ(presence.MiddleStr.toStdString(), "99") << "a presence read from a newer text shows as its number";
    TCallFromRule callers;
    callers.ListFrom = QStringList{"#100", "#200"};
    callers.UpdateMiddleStr();
    EXPECT_EQ(callers.MiddleStr.toStdString(), "#100,#200");

    const struct
    {
        int32_t Type;
        const char* Text;
    } actions[] = {{chrForward2Address, "Forward to #5"}, {chrForward2VM, "Forward to Voice mail"},
                   {chrReject, "Reject"}, {chrForward2User, "unchanged"}};
    for (const auto& c : actions)
    {
        TCallHandlingAction action;
        action.MiddleStr = QStringLiteral("unchanged");
        action.ActionType = c.Type;
        action.ForwardDestination = QStringLiteral("#5");
        action.UpdateMiddleStr();
        EXPECT_EQ(action.MiddleStr.toStdString(), c.Text);
    }

    SingletonRegistryInitialize();
    char main[] = "Main";
    char branch[] = "Branch";
    t_QVGroups_item items[] = {{1, main}, {2, branch}};
    t_QVGroups_list list{};
    list.my_id = 1;
    list.items.count = 2;
    list.items.items = items;
    TQVGroups systems;
    systems.ApplyList(list);
    const TQVGroups* previous = SetCallRuleSystems(&systems);
    EXPECT_EQ(GetLocationName(2).toStdString(), "Branch");
    EXPECT_EQ(GetLocationName(3).toStdString(), "Unknown");
    TLocationRule location;
    location.LocationID = 1;
    location.LocationName = GetLocationName(location.LocationID);
    location.UpdateMiddleStr();
    EXPECT_EQ(location.MiddleStr.toStdString(), "Main");
    SetCallRuleSystems(previous);
    SingletonRegistryFinalize();
}

TEST_F(CallRuleModelTest, DialogsChangeAnItemOnlyWhenTheyEndWithOk)
{
    EXPECT_EQ(TNoAnswerEvent().CallDialog(), mrCancel) << "no dialogs installed";
    TFakeItemDialogs dialogs;
    ICallRuleDialogs* previous = SetCallRuleDialogs(&dialogs);

    TBusyEvent busy;
    EXPECT_EQ(busy.CallDialog(), mrOk);
    EXPECT_EQ(TAnyCallEvent().CallDialog(), mrOk);
    EXPECT_EQ(THolidaysRule().CallDialog(), mrCancel);

    const struct
    {
        const char* Typed;
        int Result;
        int Expected;
        int Returned;
    } numbers[] = {{"30", mrOk, 30, mrOk}, {"abc", mrOk, 0, mrOk}, {"", mrOk, 5, mrCancel}, {"40", mrCancel, 5, mrCancel}};
    for (const auto& c : numbers)
    {
        TNoAnswerEvent noAnswer;
        noAnswer.CreateWithCaption(QStringLiteral("x"));
        dialogs.Number = QString::fromUtf8(c.Typed);
        dialogs.Result = c.Result;
        EXPECT_EQ(noAnswer.CallDialog(), c.Returned) << c.Typed;
        EXPECT_EQ(noAnswer.RingsLong, c.Expected) << c.Typed;
        EXPECT_EQ(noAnswer.NeedsValue, c.Returned != mrOk) << c.Typed;
    }
    EXPECT_EQ(dialogs.ShownCaption.toStdString(), "No Answer Action|Time out in seconds:|0..60");
    EXPECT_EQ(dialogs.ShownText.toStdString(), "5");
    dialogs.Result = mrOk;
    dialogs.Number = QStringLiteral("4");
    TCallWaitingEvent waiting;
    EXPECT_EQ(waiting.CallDialog(), mrOk);
    EXPECT_EQ(waiting.MaxCalls, 4);
    EXPECT_EQ(dialogs.ShownCaption.toStdString(), "Call Waiting Action|Number of calls:|0..60");

    // Wrap Up and Active are not offered; a value not offered preselects
    // the first entry.
    TPresenceRule presence;
    presence.Presence = Client_WrapUp;
    dialogs.Presence = 8;
    EXPECT_EQ(presence.CallDialog(), mrOk);
    EXPECT_EQ(dialogs.ShownSelection, 0);
    EXPECT_EQ(dialogs.ShownPresences.size(), 9);
    EXPECT_FALSE(dialogs.ShownPresences.contains(Client_WrapUp));
    EXPECT_FALSE(dialogs.ShownPresences.contains(Client_Active));
    EXPECT_EQ(presence.Presence, Client_OnThePhone);
    EXPECT_EQ(presence.MiddleStr.toStdString(), "On the Phone");
    dialogs.Presence = -1;
    EXPECT_EQ(presence.CallDialog(), mrOk);
    EXPECT_EQ(dialogs.ShownSelection, 8);
    EXPECT_EQ(presence.Presence, Client_OnThePhone) << "OK with nothing selected keeps the value";

    TCallFromRule callers;
    callers.ListFrom = QStringList{"#1"};
    dialogs.Callers = QStringList{"#2", "#3"};
    dialogs.Result = mrCancel;
    EXPECT_EQ(callers.CallDialog(), mrCancel);
    EXPECT_EQ(callers.ListFrom, QStringList{"#1"});
    dialogs.Result = mrOk;
    EXPECT_EQ(callers.CallDialog(), mrOk);
    EXPECT_EQ(callers.ListFrom, (QStringList{"#2", "#3"}));

    TTimeFrameRule frames;
    EXPECT_EQ(frames.CallDialog(), mrOk);
    EXPECT_EQ(frames.TimeFrames, (TTimeFrameList{{0x0800, 0x0900, true}}));
    TWeekDaysRule days;
    dialogs.Days = 62;
    EXPECT_EQ(days.CallDialog(), mrOk);
    EXPECT_EQ(days.MiddleStr.toStdString(), "Mon-Fri");
    TLocationRule location;
    dialogs.LocationId = 2;
    dialogs.LocationName = QStringLiteral("Branch");
    EXPECT_EQ(location.CallDialog(), mrOk);
    EXPECT_EQ(location.LocationID, 2);
    EXPECT_EQ(location.MiddleStr.toStdString(), "Branch");
    TCallHandlingAction action;
    action.ActionType = chrReject;
    dialogs.Action = chrForward2Address;
    dialogs.Destination = QStringLiteral("#44");
    EXPECT_EQ(action.CallDialog(), mrOk);
    EXPECT_EQ(dialogs.ShownSelection, chrReject);
    EXPECT_EQ(action.MiddleStr.toStdString(), "Forward to #44");
    SetCallRuleDialogs(previous);
}

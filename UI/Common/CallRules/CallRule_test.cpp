#include "CallRule.h"

#include "testing/CallRulesTestSupport.h"
#include "ClientConnect.h"
#include "testing/ClientInterfaceFake.h"
#include "QVGroups.h"
#include "RulesStream.h"
#include "Singleton.h"

#include "IPC_SystemSettings.h"
#include "IPC_UserData.h"
#include "QVUILibU.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
char* RuleHeapText(const std::string& text)
{
    auto* copy = static_cast<char*>(UDLL_XRPC_MemAlloc(text.size() + 1));
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

struct TStoredRule
{
    uint32_t Id;
    int16_t Number;
    std::string Name;
    std::string Text;
    bool Enabled = true;
};

// The PBX's side of the rule requests: answers the list from its rules and
// journals what it is sent.
class TRulesInterface final : public TClientInterfaceFake
{
public:
    std::vector<TStoredRule> Rules;
    bool ListAlive = true;
    bool ListThrows = false;
    bool AddAlive = true;
    DB_Add_Result_Type AddType = dbadd_OK;
    uint32_t NextId = 100;
    bool SetAlive = true;
    int32_t SetResult = 0;
    bool DeleteAlive = true;
    std::vector<std::string> Journal;
    std::vector<CallHandlingRule> Sent; // strings not kept
    std::vector<std::string> SentTexts;

    void GetUserCallHandlingRuleList(IPC_UI_UILib::t_CallHandlingRuleList_res* r) override
    {
        Journal.push_back("GetUserCallHandlingRuleList");
        if (ListThrows)
            throw std::runtime_error("link down");
        r->alive = ListAlive;
        if (!ListAlive)
            return;
        r->value.List.count = static_cast<ESL_UINT32>(Rules.size());
        r->value.List.items = static_cast<CallHandlingRule*>(UDLL_XRPC_MemAlloc(sizeof(CallHandlingRule) * (Rules.size() + 1)));
        for (size_t index = 0; index < Rules.size(); ++index)
        {
            CallHandlingRule& item = r->value.List.items[index];
            item = CallHandlingRule{};
            item.Rule_ID.boxID = Rules[index].Id;
            item.Rule_ID.dbID = 0;
            item.Number = Rules[index].Number;
            item.Rule_Name = RuleHeapText(Rules[index].Name);
            item.Text_Rule = RuleHeapText(Rules[index].Text);
            item.Address = RuleHeapText("");
            item.Enabled = Rules[index].Enabled;
            item.Addressee.boxID = 9;
            item.Addressee.dbID = 0;
        }
    }
    void AddCallHandlingRule(IPC_UI_UILib::t_DB_Add_Result_res* r, const CallHandlingRuleInfo* rule) override
    {
        Journal.push_back(std::string("AddCallHandlingRule ") + rule->Rule_Name + " " + rule->Text_Rule);
        CallHandlingRule sent{};
        sent.Number = rule->Number;
        sent.Enabled = rule->Enabled;
        sent.Command = rule->Command;
        sent.Addressee = rule->Addressee;
        sent.SystemID = rule->SystemID;
        sent.Compiled_Rule = rule->Compiled_Rule;
        Sent.push_back(sent);
        SentTexts.push_back(rule->Address);
        r->alive = AddAlive;
        r->value.Type = AddType;
        if (AddType == dbadd_OK)
        {
            r->value.ID().boxID = NextId++;
            r->value.ID().dbID = 0;
        }
    }
    void SetCallHandlingRule(IPC_UI_UILib::t_long_res* r, const CallHandlingRule* rule) override
    {
        Journal.push_back("SetCallHandlingRule " + std::to_string(rule->Rule_ID.boxID) + " #" +
                          std::to_string(rule->Number) + " " + rule->Text_Rule);
        r->alive = SetAlive;
        r->value = SetResult;
    }
    void DeleteCallHandlingRule(IPC_UI_UILib::t_long_res* r, const UserAndCallHandlingRule* rule) override
    {
        Journal.push_back("DeleteCallHandlingRule " + std::to_string(rule->Rule_ID.boxID));
        r->alive = DeleteAlive;
        r->value = 0;
    }
};

const char* const RejectText = "(Version 2 )(Triggers (Busy ))(Conditions )(Actions (Reject ))";

class CallRuleStorageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SingletonRegistryInitialize();
        TClientConnection::Instance().SetInterfaceStub(&Pbx);
    }
    void TearDown() override
    {
        TClientConnection::Instance().SetInterfaceStub(nullptr);
        SingletonRegistryFinalize();
    }
    std::vector<std::string> Names(const TCallRuleList& rules) const
    {
        std::vector<std::string> names;
        for (int index = 0; index < rules.Count(); ++index)
            names.push_back(rules.GetItem(index)->Name.toStdString());
        return names;
    }
    std::vector<std::string> Errors() const
    {
        std::vector<std::string> texts;
        for (const QString& text : Scope.Messages.Errors)
            texts.push_back(text.toStdString());
        return texts;
    }

    TCallRulesTestScope Scope;
    TRulesInterface Pbx;
};

std::unique_ptr<TCallRule> NewRule(const char* name, int number)
{
    auto rule = std::make_unique<TCallRule>();
    rule->Name = QString::fromUtf8(name);
    rule->Number = number;
    rule->Enabled = true;
    rule->IsNew = true;
    rule->Conditions.CreateDefaults();
    CheckDefaultItem<TNoAnswerEvent>(rule->Conditions).RingsLong = 20;
    rule->Conditions.GetAction()->ActionType = chrForward2Address;
    rule->Conditions.GetAction()->ForwardDestination = QStringLiteral("#200");
    return rule;
}
} // namespace

TEST_F(CallRuleStorageTest, LoadsTheRulesSortedByNumber)
{
    Pbx.Rules = {{1, 2, "third", RejectText},
                 {2, 0, "first", "(Version 2 )(Triggers (NoAnswer 20 ))(Conditions (Presence 3 )(WeekDays 62 ))(Actions (ForwardToVM ))"},
                 {3, 1, "second", RejectText, false}};
    TCallRuleList rules;
    rules.Add(std::make_unique<TCallRule>());
    LoadRules(rules);
    EXPECT_EQ(Names(rules), (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_TRUE(Errors().empty());
    EXPECT_TRUE(Scope.Messages.Questions.empty());
    const TCallRule& first = *rules.GetItem(0);
    EXPECT_EQ(first.RuleID.Lo, 2u);
    EXPECT_EQ(first.RuleID.Hi, 0);
    EXPECT_EQ(first.Addressee.Lo, 9u);
    EXPECT_EQ(first.Number, 0);
    EXPECT_FALSE(first.PartlyRead());
    EXPECT_FALSE(rules.GetItem(1)->Enabled);
    EXPECT_EQ(first.Conditions.Count(), 11);
    EXPECT_EQ(first.Conditions.GetDescription().toStdString(),
              "when no answer after 20 second(s), my presence is Busy, on Mon-Fri, Forward to Voice mail");
    EXPECT_FALSE(first.IsNew || first.IsModified || first.IsDeleted);
}

TEST_F(CallRuleStorageTest, AFailedListRequestShowsItsErrorAndLeavesTheListEmpty)
{
    TCallRuleList rules;
    Pbx.Rules = {{1, 0, "one", RejectText}};
    Pbx.ListAlive = false;
    LoadRules(rules);
    EXPECT_EQ(rules.Count(), 0);
    EXPECT_EQ(Errors(), (std::vector<std::string>{"DB error occurred on GetUserCallHandlingRuleList"}));

    Scope.Messages.Errors.clear();
    Pbx.ListThrows = true;
    LoadRules(rules);
    EXPECT_EQ(rules.Count(), 0);
    EXPECT_EQ(Errors(), (std::vector<std::string>{"DB error occurred on GetUserCallHandlingRuleList\r\nError:\"link down\""}));

    Scope.Messages.Errors.clear();
    Pbx.ListThrows = false;
    Pbx.ListAlive = true;
    Pbx.Rules.clear();
    LoadRules(rules);
    EXPECT_EQ(rules.Count(), 0);
    EXPECT_TRUE(Errors().empty()) << "an empty list is no error";
}

TEST_F(CallRuleStorageTest, OldAndCorruptedRulesAskWhetherToDropThem)
{
    const std::string old = "(Version 1 )(Triggers (Busy ))(Conditions )(Actions (Reject ))";
    const std::string bare = "Version 1 (Triggers (AnyCall ))(Conditions )(Actions (Reject ))";
    const std::string corrupted = "(Version 2 )(Triggers (Busy ))(Conditions (TimeFrame (maybe )))(Actions (Reject ))";
    const std::string question = "Rule \"%1\" has incorrect version!\rWould you like to drop this rule?";
    const std::string corruptedQuestion =
        "Rule \"%1\" can not be restored from DB (corrupted rule format)!\rWould you like to drop this rule?";
    const struct
    {
        std::string Text;
        int Answer;
        bool Kept;
        bool Deleted;
        std::string Question;
        std::string Description;
    } cases[] = {
        {old, mrYes, false, true, question, ""},
        {old, mrNo, true, false, question, "when I am using the phone, Reject"},
        {old, mrCancel, false, false, question, ""},
        {bare, mrNo, true, false, question, "for any incoming call, Reject"},
        {"", mrNo, true, false, question, "Select specific action"},
        {corrupted, mrYes, false, true, corruptedQuestion, ""},
        {corrupted, mrNo, true, false, corruptedQuestion, "when I am using the phone, Select specific action"},
        {corrupted, mrCancel, false, false, corruptedQuestion, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Text + " answered " + std::to_string(c.Answer));
        Pbx.Rules = {{7, 0, "odd", c.Text}, {8, 1, "good", RejectText}};
        Pbx.Journal.clear();
        Scope.Messages.Questions.clear();
        Scope.Messages.Answers = {c.Answer};
        TCallRuleList rules;
        LoadRules(rules);
        ASSERT_EQ(Scope.Messages.Questions.size(), 1u);
        std::string expected = c.Question;
        expected.replace(expected.find("%1"), 2, "odd");
        EXPECT_EQ(Scope.Messages.Questions.front().toStdString(), expected);
        EXPECT_EQ(Names(rules), c.Kept ? (std::vector<std::string>{"odd", "good"}) : (std::vector<std::string>{"good"}));
        std::vector<std::string> journal = {"GetUserCallHandlingRuleList"};
        if (c.Deleted)
            journal.push_back("DeleteCallHandlingRule 7");
        EXPECT_EQ(Pbx.Journal, journal);
        if (c.Kept)
        {
            EXPECT_EQ(rules.GetItem(0)->Conditions.GetDescription().toStdString(), c.Description);
        }
    }
}

TEST_F(CallRuleStorageTest, APartlyReadRuleKeepsItsStoredTextUntilItsItemsAreEdited)
{
    const std::string partial = "(Version 2 )(Triggers (Busy ))(Conditions (Holidays ))";
    Pbx.Rules = {{5, 0, "partial", partial}};
    TCallRuleList rules;
    LoadRules(rules);
    ASSERT_EQ(rules.Count(), 1);
    EXPECT_EQ(Errors(), (std::vector<std::string>{"Error occured while reading a rule from DB!\r\nCould not find section Actions"}));
    TCallRule& rule = *rules.GetItem(0);
    EXPECT_TRUE(rule.PartlyRead());
    EXPECT_EQ(rule.Conditions.GetDescription().toStdString(), "when I am using the phone, holidays, Select specific action");

    // Renumbered: sent as it is stored.
    rule.Number = 3;
    rule.IsModified = true;
    Pbx.Journal.clear();
    SaveRules(rules);
    EXPECT_EQ(Pbx.Journal, (std::vector<std::string>{"SetCallHandlingRule 5 #3 " + partial}));

    // Edited: written from its items.
    rule.Conditions.GetAction()->ActionType = chrReject;
    rule.ItemsEdited();
    rule.IsModified = true;
    Pbx.Journal.clear();
    SaveRules(rules);
    EXPECT_EQ(Pbx.Journal, (std::vector<std::string>{
                               "SetCallHandlingRule 5 #3 (Version 2 )(Triggers (Busy ))(Conditions (Holidays ))(Actions (Reject ))"}));
}

TEST_F(CallRuleStorageTest, SavesNewChangedAndDeletedRules)
{
    TCallRuleList rules;
    rules.Add(NewRule("new", 0));
    auto changed = NewRule("changed", 1);
    changed->IsNew = false;
    changed->IsModified = true;
    changed->RuleID = TInt64Id{41, 0};
    rules.Add(std::move(changed));
    auto deleted = NewRule("deleted", 2);
    deleted->IsNew = false;
    deleted->IsDeleted = true;
    deleted->RuleID = TInt64Id{42, 0};
    rules.Add(std::move(deleted));
    auto never = NewRule("added and deleted", 3);
    never->IsDeleted = true;
    rules.Add(std::move(never));
    auto newChanged = NewRule("new and changed", 4);
    newChanged->IsModified = true;
    rules.Add(std::move(newChanged));
    auto unchanged = NewRule("unchanged", 5);
    unchanged->IsNew = false;
    unchanged->RuleID = TInt64Id{43, 0};
    rules.Add(std::move(unchanged));

    SaveRules(rules);
    const std::string text = "(Version 2 )(Triggers (NoAnswer 20 ))(Conditions )(Actions (ForwardTo \"#200\" ))";
    EXPECT_EQ(Pbx.Journal, (std::vector<std::string>{"AddCallHandlingRule new " + text, "SetCallHandlingRule 41 #1 " + text,
                                                     "DeleteCallHandlingRule 42",
                                                     "AddCallHandlingRule new and changed " + text}));
    EXPECT_TRUE(Errors().empty());
    EXPECT_EQ(Names(rules), (std::vector<std::string>{"new", "changed", "new and changed", "unchanged"}));
    EXPECT_EQ(rules.GetItem(0)->RuleID.Lo, 100u);
    EXPECT_EQ(rules.GetItem(2)->RuleID.Lo, 101u);
    for (int index = 0; index < rules.Count(); ++index)
        EXPECT_FALSE(rules.GetItem(index)->IsNew || rules.GetItem(index)->IsModified);
    ASSERT_EQ(Pbx.Sent.size(), 2u);
    EXPECT_EQ(Pbx.Sent[0].Command, chrForward2Address);
    EXPECT_EQ(Pbx.Sent[0].Number, 0);
    EXPECT_TRUE(Pbx.Sent[0].Enabled);
    EXPECT_EQ(Pbx.Sent[0].Compiled_Rule.length, 0u);
    EXPECT_EQ(Pbx.Sent[0].Compiled_Rule.data, nullptr);
    EXPECT_EQ(Pbx.Sent[0].SystemID, 0);
    EXPECT_EQ(Pbx.Sent[0].Addressee.dbID, -1) << "the null addressee of a new rule";
    EXPECT_EQ(Pbx.SentTexts[0], "#200");
    EXPECT_EQ(rules.GetItem(0)->Address.toStdString(), "#200");
}

TEST_F(CallRuleStorageTest, EachFailedRequestIsReportedAndTheOthersGoOn)
{
    TCallRuleList rules;
    rules.Add(NewRule("refused", 0));
    auto changed = NewRule("changed", 1);
    changed->IsNew = false;
    changed->IsModified = true;
    changed->RuleID = TInt64Id{41, 0};
    rules.Add(std::move(changed));
    auto deleted = NewRule("deleted", 2);
    deleted->IsNew = false;
    deleted->IsDeleted = true;
    deleted->RuleID = TInt64Id{42, 0};
    rules.Add(std::move(deleted));
    Pbx.AddType = dbadd_Err;
    Pbx.SetResult = -51;
    Pbx.DeleteAlive = false;
    SaveRules(rules);
    EXPECT_EQ(Errors(), (std::vector<std::string>{"DB error occured on AddCallHandlingRule",
                                                  "DB error occured on SetCallHandlingRule",
                                                  "DB error occured on DeleteCallHandlingRule"}));
    EXPECT_EQ(Pbx.Journal.size(), 3u);
    ASSERT_EQ(rules.Count(), 2);
    EXPECT_TRUE(IsNullId(rules.GetItem(0)->RuleID)) << "a rule whose add failed keeps the null id";
    EXPECT_FALSE(rules.GetItem(0)->IsNew);

    // Its later changes are not sent.
    rules.GetItem(0)->IsModified = true;
    Pbx.Journal.clear();
    Scope.Messages.Errors.clear();
    Pbx.AddType = dbadd_OK;
    Pbx.AddAlive = false;
    SaveRules(rules);
    EXPECT_TRUE(Pbx.Journal.empty());
    rules.GetItem(1)->IsNew = true;
    SaveRules(rules);
    EXPECT_EQ(Errors(), (std::vector<std::string>{"DB error occured on AddCallHandlingRule"}));
}

TEST_F(CallRuleStorageTest, ARuleWhoseTextWouldNotReadBackIsNotSent)
{
    TCallRuleList rules;
    auto quoted = NewRule("quoted", 0);
    quoted->Conditions.GetAction()->ForwardDestination = QStringLiteral("say \"hi\"");
    rules.Add(std::move(quoted));
    auto callers = NewRule("callers", 1);
    callers->IsNew = false;
    callers->IsModified = true;
    callers->RuleID = TInt64Id{41, 0};
    CheckDefaultItem<TCallFromRule>(callers->Conditions).ListFrom = QStringList{"#1 00"};
    rules.Add(std::move(callers));
    SaveRules(rules);
    EXPECT_TRUE(Pbx.Journal.empty());
    ASSERT_EQ(Errors().size(), 2u);
    EXPECT_NE(Errors()[0].find("Rule \"quoted\" was not saved"), std::string::npos) << Errors()[0];
    EXPECT_NE(Errors()[1].find("Rule \"callers\" was not saved"), std::string::npos) << Errors()[1];
    // Kept for a later save once mended.
    EXPECT_TRUE(rules.GetItem(0)->IsNew);
    EXPECT_TRUE(rules.GetItem(1)->IsModified);
    rules.GetItem(0)->Conditions.GetAction()->ForwardDestination = QStringLiteral("#5");
    SaveRules(rules);
    EXPECT_EQ(Pbx.Journal.size(), 1u);
}

TEST_F(CallRuleStorageTest, ARuleLongerThanItsRecordIsNotSent)
{
    // Each field past its bound in bytes: the text (many callers), the
    // forwarding address (256 letters of two bytes each), the name.
    TCallRuleList rules;
    auto callers = NewRule("callers", 0);
    QStringList many;
    for (int i = 0; i < 600; ++i)
        many << QStringLiteral("#%1").arg(1000000 + i);
    CheckDefaultItem<TCallFromRule>(callers->Conditions).ListFrom = many;
    rules.Add(std::move(callers));
    auto address = NewRule("address", 1);
    address->Conditions.GetAction()->ForwardDestination = QString(RuleAddressRecordBytes / 2 + 1, QChar(0x00E9));
    rules.Add(std::move(address));
    auto name = NewRule(QString(RuleNameRecordBytes / 2 + 1, QChar(0x00E9)).toStdString().c_str(), 2);
    rules.Add(std::move(name));
    SaveRules(rules);
    EXPECT_TRUE(Pbx.Journal.empty());
    ASSERT_EQ(Errors().size(), 3u);
    EXPECT_NE(Errors()[0].find("Rule \"callers\" was not saved: its description takes"), std::string::npos) << Errors()[0];
    EXPECT_NE(Errors()[0].find("at most 4096"), std::string::npos) << Errors()[0];
    EXPECT_NE(Errors()[1].find("its forwarding destination takes 258 bytes, and at most 256"), std::string::npos)
        << Errors()[1];
    EXPECT_NE(Errors()[2].find("its name takes 34 bytes, and at most 32"), std::string::npos) << Errors()[2];
    EXPECT_TRUE(rules.GetItem(0)->IsNew);
    // Within the bounds, it goes.
    CheckDefaultItem<TCallFromRule>(rules.GetItem(0)->Conditions).ListFrom = many.mid(0, 10);
    SaveRules(rules);
    EXPECT_EQ(Pbx.Journal.size(), 1u);
}

TEST_F(CallRuleStorageTest, LocationsOfARule)
{
    TCallRule rule;
    rule.Conditions.CreateDefaults();
    EXPECT_FALSE(HasLocation(rule));
    EXPECT_TRUE(MatchesLocation(rule, 5)) << "a rule without a location matches every one";
    TLocationRule& location = dynamic_cast<TLocationRule&>(*rule.Conditions.GetItem(9));
    location.LocationID = 5;
    EXPECT_FALSE(HasLocation(rule)) << "an unchecked location does not count";
    location.Checked = true;
    auto later = std::make_unique<TLocationRule>();
    later->LocationID = 6;
    later->Checked = true;
    rule.Conditions.Add(std::move(later));
    const struct
    {
        int32_t Id;
        bool Matches;
    } cases[] = {{5, true}, {6, false}, {-1, true}, {0, false}};
    for (const auto& c : cases)
        EXPECT_EQ(MatchesLocation(rule, c.Id), c.Matches) << c.Id;
    EXPECT_TRUE(HasLocation(rule));
}

TEST_F(CallRuleStorageTest, FillRecordCarriesTheRule)
{
    auto rule = NewRule("record", 7);
    rule->RuleID = TInt64Id{77, 1};
    rule->Addressee = TInt64Id{5, 0};
    rule->Enabled = false;
    CallHandlingRule record;
    TRuleRecordTexts texts;
    FillRecord(*rule, record, texts);
    EXPECT_EQ(record.Number, 7);
    EXPECT_STREQ(record.Rule_Name, "record");
    EXPECT_FALSE(record.Enabled);
    EXPECT_STREQ(record.Address, "#200");
    EXPECT_STREQ(record.Text_Rule, "(Version 2 )(Triggers (NoAnswer 20 ))(Conditions )(Actions (ForwardTo \"#200\" ))");
    EXPECT_EQ(record.Command, chrForward2Address);
    EXPECT_EQ(record.Addressee.boxID, 5u);
    EXPECT_EQ(record.Rule_ID.boxID, 77u);
    EXPECT_EQ(record.Rule_ID.dbID, 1);
    EXPECT_EQ(record.QVU_User_ID.dbID, -1) << "the connection writes the user's id";
}

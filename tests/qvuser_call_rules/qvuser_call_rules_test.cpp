// The client program run in this process, offscreen, logged on to the
// stand-in PBX as alice, whose rules earlier clients stored there. A script
// on a second thread loads and saves the rules on the program's thread as
// the rules window does, answers the rules' questions, and reads in the
// stand-in's journal what the PBX was sent: the rules sorted by their
// numbers, an old rule kept or dropped as answered, new, changed and
// deleted rules with their exact texts, a rule read only part-way sent with
// its stored text, and a failed list request reported.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CallHandlingCondition.h"
#include "CallRule.h"
#include "CallRuleHost.h"
#include "Eventually.h"
#include "IPC_ClientTypes.h"
#include "IPC_SystemSettings.h"
#include "MessageDialogs.h"
#include "QVUserInProcess.h"
#include "Stand_In_Pbx.h"

namespace
{
// What the rules would have shown, with the answers to give.
class TRulesMessages final : public ICallRuleMessages
{
public:
    std::vector<std::string> Errors;
    std::vector<std::string> Questions;
    std::vector<int> Answers;

    void ShowError(const QString& text) override { Errors.push_back(text.toStdString()); }
    int AskWarningYesNo(const QString& text) override
    {
        Questions.push_back(text.toStdString());
        if (Answers.empty())
            return mrNo;
        const int answer = Answers.front();
        Answers.erase(Answers.begin());
        return answer;
    }
};

// A rule text as the journal prints it: quotes and backslashes as \xHH.
std::string Printed(const std::string& text)
{
    std::string out = "\"";
    for (char c : text)
        out += c == '"' ? std::string("\\x22") : c == '\\' ? std::string("\\x5c") : std::string(1, c);
    return out + "\"";
}

struct TLoaded
{
    std::vector<std::string> Names;
    std::vector<int> Numbers;
};

// Program thread: what the list holds.
TLoaded Look(const TCallRuleList& rules)
{
    TLoaded loaded;
    for (int index = 0; index < rules.Count(); ++index)
    {
        loaded.Names.push_back(rules.GetItem(index)->Name.toStdString());
        loaded.Numbers.push_back(rules.GetItem(index)->Number);
    }
    return loaded;
}

TCallRule* Named(const TCallRuleList& rules, const char* name)
{
    for (int index = 0; index < rules.Count(); ++index)
        if (rules.GetItem(index)->Name == QLatin1String(name))
            return rules.GetItem(index);
    return nullptr;
}

const std::string OldQuestion = "Rule \"Old\" has incorrect version!\rWould you like to drop this rule?";
const std::string PartialError = "Error occured while reading a rule from DB!\r\nCould not find section Actions";
const std::string PartialText = "(Version 2 )(Triggers (Busy ))(Conditions (Holidays ))";
const std::string MeetingsText =
    "(Version 2 )(Triggers (NoAnswer 20 ))(Conditions (Presence 5 )(WeekDays 62 ))(Actions (ForwardToVM ))";
const std::string LunchText = "(Version 2 )(Triggers (NoAnswer 15 ))(Conditions (Presence 4 ))(Actions (Reject ))";

void RunScript(Stand_In_Pbx& pbx, TRulesMessages& messages, TCallRuleList& rules)
{
    ASSERT_TRUE(Eventually([] { return LoggedIn(); }, 60)) << "no main window on its logged-in page";
    OnProgramThread([&messages] {
        SetCallRuleMessages(&messages);
        return true;
    });

    // Loaded in the order of their numbers; the old rule kept as answered
    // No, the partly read one with its error; bob's rules are not alice's.
    messages.Answers = {mrNo};
    const std::optional<TLoaded> first = OnProgramThread([&rules] {
        LoadRules(rules);
        return Look(rules);
    });
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->Names, (std::vector<std::string>{"Busy", "Old", "Meetings", "Partial"}));
    EXPECT_EQ(first->Numbers, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(messages.Questions, std::vector<std::string>{OldQuestion});
    EXPECT_EQ(messages.Errors, std::vector<std::string>{PartialError});
    EXPECT_EQ(JournalCount(pbx, "ClientGate.GetUserCallHandlingRuleList"), 1u);
    EXPECT_EQ(JournalCount(pbx, "ClientGate.DeleteCallHandlingRule"), 0u) << "No keeps the old rule";

    // A new rule, a changed one, a deleted one and the partly read one
    // renumbered.
    const bool changed = OnProgramThread([&rules] {
                             auto lunch = std::make_unique<TCallRule>();
                             lunch->Name = QStringLiteral("Lunch");
                             lunch->Number = 4;
                             lunch->Enabled = true;
                             lunch->IsNew = true;
                             lunch->Conditions.CreateDefaults();
                             for (int index = 0; index < lunch->Conditions.Count(); ++index)
                             {
                                 TCallHandlingCondition* item = lunch->Conditions.GetItem(index);
                                 if (auto* noAnswer = dynamic_cast<TNoAnswerEvent*>(item))
                                 {
                                     noAnswer->RingsLong = 15;
                                     noAnswer->Checked = true;
                                 }
                                 if (auto* presence = dynamic_cast<TPresenceRule*>(item))
                                 {
                                     presence->Presence = Client_AtLunch;
                                     presence->Checked = true;
                                 }
                             }
                             lunch->Conditions.GetAction()->ActionType = chrReject;
                             rules.Add(std::move(lunch));
                             Named(rules, "Meetings")->Enabled = false;
                             Named(rules, "Meetings")->IsModified = true;
                             Named(rules, "Busy")->IsDeleted = true;
                             Named(rules, "Partial")->Number = 5;
                             Named(rules, "Partial")->IsModified = true;
                             SaveRules(rules);
                             return rules.Count() == 4 && Named(rules, "Busy") == nullptr;
                         }).value_or(false);
    EXPECT_TRUE(changed);
    EXPECT_EQ(messages.Errors, std::vector<std::string>{PartialError}) << "the save reported an error";
    const std::vector<std::string> added = JournalLines(pbx, "ClientGate.AddCallHandlingRule");
    ASSERT_EQ(added.size(), 1u);
    EXPECT_NE(added[0].find("Text_Rule=" + Printed(LunchText)), std::string::npos) << added[0];
    const std::vector<std::string> set = JournalLines(pbx, "ClientGate.SetCallHandlingRule");
    ASSERT_EQ(set.size(), 2u);
    EXPECT_NE(set[0].find("Text_Rule=" + Printed(MeetingsText)), std::string::npos) << set[0];
    EXPECT_NE(set[1].find("Text_Rule=" + Printed(PartialText)), std::string::npos)
        << "the partly read rule keeps its stored text: " << set[1];
    const std::vector<std::string> deleted = JournalLines(pbx, "ClientGate.DeleteCallHandlingRule");
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_NE(deleted[0].find("1001"), std::string::npos) << "Busy, the fixture's second rule: " << deleted[0];

    // Loaded again: the old rule dropped as answered Yes, the rest as saved.
    messages.Questions.clear();
    messages.Errors.clear();
    messages.Answers = {mrYes};
    const std::optional<TLoaded> second = OnProgramThread([&rules] {
        LoadRules(rules);
        return Look(rules);
    });
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->Names, (std::vector<std::string>{"Meetings", "Lunch", "Partial"}));
    EXPECT_EQ(second->Numbers, (std::vector<int>{2, 4, 5}));
    EXPECT_EQ(messages.Questions, std::vector<std::string>{OldQuestion});
    EXPECT_EQ(messages.Errors, std::vector<std::string>{PartialError});
    const std::vector<std::string> dropped = JournalLines(pbx, "ClientGate.DeleteCallHandlingRule");
    ASSERT_EQ(dropped.size(), 2u);
    EXPECT_NE(dropped[1].find("1002"), std::string::npos) << "Old, the fixture's third rule: " << dropped[1];
    EXPECT_EQ(OnProgramThread([&rules] { return Named(rules, "Meetings")->Enabled; }).value_or(true), false);

    // The list request fails: reported, and the list stays empty.
    messages.Errors.clear();
    ASSERT_EQ(pbx.command("rules fail"), "ok");
    const std::optional<int> count = OnProgramThread(
        [&rules] {
            LoadRules(rules);
            return rules.Count();
        },
        60000);
    ASSERT_TRUE(count.has_value());
    EXPECT_EQ(*count, 0);
    EXPECT_EQ(messages.Errors, std::vector<std::string>{"DB error occurred on GetUserCallHandlingRuleList"});
    EXPECT_EQ(JournalCount(pbx, "GetUserCallHandlingRuleList -> no answer (injected)"), 1u);
    OnProgramThread([] {
        SetCallRuleMessages(nullptr);
        return true;
    });
}
} // namespace

TEST(QVUserCallRules, RulesLoadSortedAskAboutOldOnesSaveTheirTextsAndReportAFailedList)
{
    TTestStandIn standIn(QV_PBX_FIXTURE);
    TRulesMessages messages;
    TCallRuleList rules;
    TQVUserRun run;
    run.InstallCalls = false;
    run.Script = [&] { RunScript(standIn.Pbx, messages, rules); };
    EXPECT_EQ(RunQVUserInProcess(run), 0);
}

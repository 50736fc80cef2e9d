// The call rules window of the client program run in this process,
// offscreen, logged on to the stand-in PBX as alice, shown on its own. The
// script makes a new rule through the editor and the item dialogs as the
// user would fill them (the dialogs run through the test's runner instead
// of their own event loops), applies it, moves it up, deletes it, and
// reads in the stand-in's journal what the PBX was sent each time; a PBX
// group that loses a system disables the rule tied to it.

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "CallHandlingCondition.h"
#include "CallRuleDialogs.h"
#include "CallRuleHost.h"
#include "CallRulesEditor.h"
#include "CallRulesWindow.h"
#include "Eventually.h"
#include "MessageDialogs.h"
#include "QVUserInProcess.h"
#include "RuleDescription.h"
#include "Stand_In_Pbx.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>

namespace
{
// The window's messages, with the answers to its questions.
class TWindowMessages final : public ICallRuleMessages
{
public:
    std::vector<std::string> Errors;
    std::vector<std::string> Questions;
    std::vector<std::string> Warnings;
    std::deque<int> Answers;

    void ShowError(const QString& text) override { Errors.push_back(text.toStdString()); }
    void ShowWarning(const QString& text) override { Warnings.push_back(text.toStdString()); }
    int AskWarningYesNo(const QString& text) override
    {
        Questions.push_back(text.toStdString());
        if (Answers.empty())
            return mrNo;
        const int answer = Answers.front();
        Answers.pop_front();
        return answer;
    }
};

std::string PrintedRuleText(const std::string& text)
{
    std::string out = "\"";
    for (char c : text)
        out += c == '"' ? std::string("\\x22") : c == '\\' ? std::string("\\x5c") : std::string(1, c);
    return out + "\"";
}

bool PressOk(QDialog& dialog)
{
    auto& ruleDialog = dynamic_cast<TCallRuleDialog&>(dialog);
    ruleDialog.setResult(QDialog::Rejected);
    ruleDialog.OkClick();
    return ruleDialog.result() == QDialog::Accepted;
}

void CheckLine(QListWidget* list, const QString& label)
{
    for (int row = 0; row < list->count(); ++row)
        if (list->item(row)->text() == label)
            list->item(row)->setCheckState(Qt::Checked);
}

// The item dialogs as the user fills them for "no answer 20 s, presence
// In a Meeting, Monday to Friday, forward to voice mail".
int FillItemDialog(QDialog& dialog)
{
    if (auto* box = dynamic_cast<TfrmCallRuleInputbox*>(&dialog))
        box->edValue->setText(QStringLiteral("20"));
    else if (auto* presence = dynamic_cast<TfrmCallRulePresence*>(&dialog))
        presence->cbPresence->setCurrentIndex(presence->cbPresence->findText(QStringLiteral("In a Meeting")));
    else if (auto* days = dynamic_cast<TfrmCallRuleDays*>(&dialog))
        days->Week->SetDays(62);
    else if (auto* action = dynamic_cast<TfrmCallRuleAction*>(&dialog))
        action->rbVoiceMail->setChecked(true);
    else
        return mrCancel;
    return PressOk(dialog) ? mrOk : mrCancel;
}

struct TWindowScript
{
    explicit TWindowScript(Stand_In_Pbx& pbx) : Pbx(pbx) {}
    Stand_In_Pbx& Pbx;
    TWindowMessages Messages;
    TfrmCallRules* Window = nullptr;
    bool EditorGrabbed = false;

    // Program thread: the editor filled through its lists and the links of
    // its description.
    int RunEditor(TfrmCallRulesEditor& editor)
    {
        CheckLine(editor.lbEvents, QStringLiteral("No answer"));
        CheckLine(editor.lbConditions, QStringLiteral("My presence"));
        CheckLine(editor.lbConditions, QStringLiteral("On days of week"));
        TFrameRuleDescription& description = *editor.Description;
        for (int row = 0; row < description.LineCount(); ++row)
            if (description.LineItem(row) != nullptr && description.LineItem(row)->NeedsValue)
            {
                description.SetHotIndex(row);
                description.Activate();
            }
        editor.resize(editor.minimumSize());
        EditorGrabbed = GrabNotBlank(&editor, QV_TEST_ARTIFACTS, "CallRulesEditor.png");
        editor.setResult(QDialog::Rejected);
        editor.OkClick();
        return editor.result() == QDialog::Accepted ? mrOk : mrCancel;
    }

    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (int row = 0; row < Window->lbRules->count(); ++row)
            names.push_back(Window->RuleOfLine(row)->Name.toStdString());
        return names;
    }

    void Run()
    {
        ASSERT_TRUE(Eventually([] { return LoggedIn(); }, 60)) << "no main window on its logged-in page";
        const std::optional<std::vector<std::string>> loaded = OnProgramThread([this] {
            SetCallRuleMessages(&Messages);
            SetCallRuleDialogRunner([this](QDialog& dialog) {
                if (auto* editor = dynamic_cast<TfrmCallRulesEditor*>(&dialog))
                    return RunEditor(*editor);
                return FillItemDialog(dialog);
            });
            Window = new TfrmCallRules;
            Window->setAttribute(Qt::WA_DeleteOnClose);
            Window->resize(560, 420);
            Window->show();
            Window->SelectLocation(0);
            return Names();
        });
        ASSERT_TRUE(loaded.has_value());
        EXPECT_EQ(*loaded, (std::vector<std::string>{"Busy", "Meetings", "Branch"}));
        EXPECT_EQ(OnProgramThread([this] { return Window->LocationPad->isVisible(); }).value_or(false), true)
            << "two systems in the PBX group";
        EXPECT_EQ(OnProgramThread([this] { return Window->windowTitle().toStdString(); }).value_or(""),
                  "Call Handling Rules: alice");

        // A new rule through the editor and its dialogs, applied. The
        // no-answer rule above it is questioned and saved as answered.
        Messages.Answers = {mrYes};
        const std::optional<std::vector<std::string>> added = OnProgramThread([this] {
            Window->aNewExecute();
            const bool applied = Window->ApplyChanges();
            std::vector<std::string> names = Names();
            names.push_back(applied ? "applied" : "not applied");
            return names;
        });
        ASSERT_TRUE(added.has_value());
        EXPECT_TRUE(EditorGrabbed) << "the editor's picture is blank";
        EXPECT_EQ(*added, (std::vector<std::string>{"Busy", "Meetings", "Branch", "New rule4", "applied"}));
        EXPECT_TRUE(Messages.Errors.empty()) << Messages.Errors.front();
        const std::string text =
            "(Version 2 )(Triggers (NoAnswer 20 ))(Conditions (Presence 5 )(WeekDays 62 ))(Actions (ForwardToVM ))";
        std::vector<std::string> adds = JournalLines(Pbx, "ClientGate.AddCallHandlingRule");
        ASSERT_EQ(adds.size(), 1u);
        EXPECT_NE(adds[0].find("Text_Rule=" + PrintedRuleText(text)), std::string::npos) << adds[0];
        EXPECT_NE(adds[0].find("Number=3"), std::string::npos) << adds[0];

        // Moved up: both rules that changed places get their new numbers.
        Messages.Answers = {mrYes};
        const std::optional<std::vector<std::string>> moved = OnProgramThread([this] {
            Window->lbRules->setCurrentRow(3);
            Window->aUpExecute();
            Window->ApplyChanges();
            return Names();
        });
        ASSERT_TRUE(moved.has_value());
        EXPECT_EQ(*moved, (std::vector<std::string>{"Busy", "Meetings", "New rule4", "Branch"}));
        const std::vector<std::string> sets = JournalLines(Pbx, "ClientGate.SetCallHandlingRule");
        ASSERT_EQ(sets.size(), 2u);
        bool newAtTwo = false;
        bool branchAtThree = false;
        for (const std::string& line : sets)
        {
            newAtTwo = newAtTwo || (line.find("\"New rule4\"") != std::string::npos && line.find("Number=2") != std::string::npos);
            branchAtThree = branchAtThree ||
                            (line.find("\"Branch\"") != std::string::npos && line.find("Number=3") != std::string::npos);
        }
        EXPECT_TRUE(newAtTwo && branchAtThree) << sets[0] << "\n" << sets[1];

        // Deleted.
        Messages.Answers = {mrYes};
        const std::optional<bool> deleted = OnProgramThread([this] {
            Window->lbRules->setCurrentRow(2);
            Window->aDeleteExecute();
            return Window->ApplyChanges() && !Window->IsModified();
        });
        EXPECT_EQ(deleted.value_or(false), true);
        EXPECT_EQ(JournalCount(Pbx, "ClientGate.DeleteCallHandlingRule"), 1u);
        EXPECT_EQ(OnProgramThread([this] { return Names(); }).value_or(std::vector<std::string>{}),
                  (std::vector<std::string>{"Busy", "Meetings", "Branch"}));

        // The PBX group loses the branch: its rule is disabled with its
        // location item unchecked, once, and saved so.
        const size_t setsBefore = JournalCount(Pbx, "ClientGate.SetCallHandlingRule");
        ASSERT_EQ(Pbx.command("push Client2UI QVGroupsUpdate @groups"), "ok");
        ASSERT_TRUE(Eventually([this] { return OnProgramThread([this] { return !Messages.Warnings.empty(); }).value_or(false); }, 30));
        const std::optional<bool> disabled = OnProgramThread([this] {
            const TCallRule* branch = Window->RuleOfLine(2);
            const bool shown = branch != nullptr && branch->Name == QLatin1String("Branch") && !branch->Enabled &&
                               !HasLocation(*branch) && Window->lbRules->item(2)->checkState() == Qt::Unchecked &&
                               !Window->LocationPad->isVisible();
            return Window->ApplyChanges() && shown;
        });
        EXPECT_EQ(disabled.value_or(false), true);
        EXPECT_EQ(Messages.Warnings.size(), 1u);
        const std::vector<std::string> after = JournalLines(Pbx, "ClientGate.SetCallHandlingRule");
        ASSERT_EQ(after.size(), setsBefore + 1);
        EXPECT_NE(after.back().find("Enabled=false"), std::string::npos) << after.back();
        EXPECT_NE(after.back().find(PrintedRuleText("(Version 2 )(Triggers (Busy ))(Conditions )(Actions (Reject ))")),
                  std::string::npos)
            << after.back();
        EXPECT_EQ(OnProgramThread([this] { return GrabNotBlank(Window, QV_TEST_ARTIFACTS, "CallRules.png"); }).value_or(false),
                  true)
            << "the window's picture is blank";
        OnProgramThread([this] {
            Window->close();
            SetCallRuleDialogRunner(nullptr);
            SetCallRuleMessages(nullptr);
            return true;
        });
    }
};
} // namespace

TEST(QVUserCallRulesWindow, ARuleMadeInTheEditorIsAddedMovedAndDeletedOnThePbx)
{
    TTestStandIn standIn(QV_PBX_WINDOW_FIXTURE);
    TWindowScript script(standIn.Pbx);
    TQVUserRun run;
    run.InstallCalls = false;
    run.Script = [&] { script.Run(); };
    EXPECT_EQ(RunQVUserInProcess(run), 0);
}

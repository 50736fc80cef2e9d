#include "CallRulesWindow.h"

#include "CallRule.h"
#include "CallRuleDialogs.h"
#include "CallRulesEditor.h"
#include "testing/CallRulesTestSupport.h"
#include "QVGroups.h"
#include "RuleDescription.h"
#include "Singleton.h"

#include "IPC_ClientLists.h"
#include "IPC_SystemSettings.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
// The PBX group's systems as a list answered them.
void ApplySystems(TQVGroups& systems, const std::vector<std::pair<int32_t, std::string>>& entries)
{
    std::vector<std::string> names;
    std::vector<t_QVGroups_item> items;
    names.reserve(entries.size());
    for (const auto& [id, name] : entries)
        names.push_back(name);
    for (size_t index = 0; index < entries.size(); ++index)
        items.push_back({entries[index].first, names[index].data()});
    t_QVGroups_list list{};
    list.my_id = 1;
    list.items.count = static_cast<uint32_t>(items.size());
    list.items.items = items.data();
    systems.ApplyList(list);
}

// A rule whose default items have the given ones checked and specified.
std::unique_ptr<TCallRule> MakeRule(const QString& name, int number, int32_t location = 0, bool noAnswer = false)
{
    auto rule = std::make_unique<TCallRule>();
    rule->Name = name;
    rule->Number = number;
    rule->Enabled = true;
    rule->Conditions.CreateDefaults();
    if (noAnswer)
        CheckDefaultItem<TNoAnswerEvent>(rule->Conditions).UpdateMiddleStr();
    else
        CheckDefaultItem<TBusyEvent>(rule->Conditions);
    if (location != 0)
    {
        auto& item = CheckDefaultItem<TLocationRule>(rule->Conditions);
        item.LocationID = location;
        item.LocationName = QStringLiteral("L%1").arg(location);
        item.UpdateMiddleStr();
    }
    auto* action = rule->Conditions.GetAction();
    action->ActionType = chrForward2VM;
    action->NeedsValue = false;
    action->UpdateMiddleStr();
    return rule;
}

// Item dialogs that answer OK and set a value.
class TAnsweringDialogs final : public ICallRuleDialogs
{
public:
    int InputNumber(const QString&, const QString&, int, int, QString& text) override
    {
        text = QStringLiteral("20");
        return mrOk;
    }
    int SelectPresence(const QVector<Client_Presence>&, int& selected) override
    {
        selected = 5;
        return mrOk;
    }
    int EditCallFrom(QStringList&) override { return mrCancel; }
    int EditDateSpans(TDateSpanList&) override { return mrCancel; }
    int EditTimeFrames(TTimeFrameList&) override { return mrCancel; }
    int EditWeekDays(TWeekDaysSet& days) override
    {
        days = 62;
        return mrOk;
    }
    int SelectLocation(int32_t&, QString&) override { return mrCancel; }
    int EditAction(int32_t& type, QString&) override
    {
        type = chrForward2VM;
        return mrOk;
    }
};

// The window over rules given by the test, with two systems of the PBX
// group, the dialogs answering and the editor run by the test.
struct TRulesWindowFixture
{
    TCallRulesTestScope Scope;
    TQVGroups Systems;
    const TQVGroups* PreviousSystems = nullptr;
    TAnsweringDialogs Dialogs;
    ICallRuleDialogs* PreviousDialogs = nullptr;
    TCallRuleDialogRunner PreviousRunner;
    std::function<int(TfrmCallRulesEditor&)> Editor;
    int EditorRuns = 0;
    std::vector<std::unique_ptr<TCallRule>> Stored;
    int Saves = 0;
    std::unique_ptr<TfrmCallRules> Window;

    TRulesWindowFixture()
    {
        SingletonRegistryInitialize();
        ApplySystems(Systems, {{1, "Main"}, {2, "Branch"}});
        PreviousSystems = SetCallRuleSystems(&Systems);
        PreviousDialogs = SetCallRuleDialogs(&Dialogs);
        PreviousRunner = SetCallRuleDialogRunner([this](QDialog& dialog) {
            ++EditorRuns;
            auto* editor = dynamic_cast<TfrmCallRulesEditor*>(&dialog);
            if (editor == nullptr || !Editor)
                return mrCancel;
            return Editor(*editor);
        });
    }
    ~TRulesWindowFixture()
    {
        Window.reset();
        SetCallRuleDialogRunner(PreviousRunner);
        SetCallRuleDialogs(PreviousDialogs);
        SetCallRuleSystems(PreviousSystems);
    }

    TfrmCallRules& Open()
    {
        Window = std::make_unique<TfrmCallRules>();
        Window->LoginName = [] { return QStringLiteral("alice"); };
        Window->Loader = [this](TCallRuleList& rules) {
            rules.Clear();
            for (auto& rule : Stored)
                rules.Add(std::move(rule));
            Stored.clear();
        };
        Window->Saver = [this](TCallRuleList& rules) {
            ++Saves;
            rules.RemoveDeleted();
        };
        Window->FormShow();
        return *Window;
    }

    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (int row = 0; row < Window->lbRules->count(); ++row)
            names.push_back(Window->RuleOfLine(row)->Name.toStdString());
        return names;
    }
};

int RowOf(QListWidget* list, const QString& label)
{
    for (int row = 0; row < list->count(); ++row)
        if (list->item(row)->text() == label)
            return row;
    return -1;
}

void PressKey(QWidget* widget, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
}
} // namespace

TEST(CallRulesWindow, ShowsTheRulesInOrderWithTheirNumbersAndLocations)
{
    TRulesWindowFixture fixture;
    fixture.Stored.push_back(MakeRule(QStringLiteral("Busy"), 0));
    fixture.Stored.push_back(MakeRule(QStringLiteral("Branch"), 1, 2));
    TfrmCallRules& window = fixture.Open();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Call Handling Rules: alice"));
    EXPECT_EQ(window.LineText(0).toStdString(),
              " 1. Busy [when I am using the phone, Forward to Voice mail]");
    EXPECT_FALSE(window.LocationPad->isHidden());
    EXPECT_EQ(window.cmLocations->count(), 3);
    EXPECT_EQ(window.cmLocations->itemText(0), QStringLiteral("All Locations"));
    EXPECT_EQ(window.cmLocations->currentIndex(), 1) << "the own system";
    EXPECT_EQ(fixture.Names(), (std::vector<std::string>{"Busy"})) << "a rule of another location is hidden";
    window.SelectLocation(2);
    EXPECT_EQ(fixture.Names(), (std::vector<std::string>{"Busy", "Branch"}));
    window.SelectLocation(0);
    EXPECT_EQ(window.lbRules->currentRow(), 0);
    EXPECT_TRUE(window.aEdit->isEnabled());
    EXPECT_FALSE(window.aUp->isEnabled());
    EXPECT_TRUE(window.aDown->isEnabled());
}

// With 16 rules New only says so; with three the editor offers "New
// rule4", and OK appends the rule enabled and new.
TEST(CallRulesWindow, NewRulesAreLimitedToSixteenAndNamedByTheirNumber)
{
    TRulesWindowFixture full;
    for (int number = 0; number < 16; ++number)
        full.Stored.push_back(MakeRule(QStringLiteral("R%1").arg(number), number));
    full.Open().aNewExecute();
    EXPECT_EQ(full.EditorRuns, 0);
    EXPECT_EQ(full.Scope.Messages.Errors,
              std::vector<QString>{QStringLiteral("You exceeded maximum number (16) of Call Handling Rules per user!")});
    EXPECT_FALSE(full.Window->IsModified());

    TRulesWindowFixture three;
    for (int number = 0; number < 3; ++number)
        three.Stored.push_back(MakeRule(QStringLiteral("R%1").arg(number), number));
    QString offered;
    three.Editor = [&offered](TfrmCallRulesEditor& editor) {
        offered = editor.edName->text();
        editor.lbEvents->item(0)->setCheckState(Qt::Checked);
        // The action is always checked and still to be specified.
        editor.RuleItems->GetAction()->NeedsValue = false;
        editor.setResult(QDialog::Rejected);
        editor.OkClick();
        return editor.result() == QDialog::Accepted ? mrOk : mrCancel;
    };
    int modified = 0;
    TfrmCallRules& window = three.Open();
    window.OnModified = [&modified] { ++modified; };
    window.aNewExecute();
    EXPECT_EQ(offered, QStringLiteral("New rule4"));
    EXPECT_EQ(three.Names(), (std::vector<std::string>{"R0", "R1", "R2", "New rule4"}));
    const TCallRule* added = window.RuleOfLine(3);
    EXPECT_TRUE(added->IsNew && added->Enabled);
    EXPECT_EQ(added->Number, 3);
    EXPECT_EQ(window.lbRules->currentRow(), 3);
    EXPECT_TRUE(window.IsModified());
    EXPECT_EQ(modified, 1);
}

TEST(CallRulesEditor, AnyIncomingCallDisablesTheEventsBeforeItWithoutUncheckingThem)
{
    TCallRulesTestScope scope;
    TConditionList items;
    TfrmCallRulesEditor editor;
    editor.RuleItems = &items;
    editor.edName->setText(QStringLiteral("Rule"));
    editor.FormShow();
    ASSERT_EQ(items.Count(), 11);
    ASSERT_EQ(editor.lbEvents->count(), 3);
    EXPECT_EQ(editor.lbConditions->count(), 6) << "no location with one system and none checked";
    editor.lbEvents->item(0)->setCheckState(Qt::Checked);
    editor.lbEvents->item(1)->setCheckState(Qt::Checked);
    editor.lbEvents->item(2)->setCheckState(Qt::Checked);
    for (int row : {0, 1})
    {
        EXPECT_FALSE(editor.lbEvents->item(row)->flags() & Qt::ItemIsEnabled);
        EXPECT_EQ(editor.lbEvents->item(row)->checkState(), Qt::Checked);
        EXPECT_FALSE(items.GetItem(row)->Checked);
    }
    EXPECT_TRUE(items.GetItem(2)->Checked);
    editor.lbEvents->item(1)->setCheckState(Qt::Unchecked);
    editor.lbEvents->item(2)->setCheckState(Qt::Unchecked);
    EXPECT_TRUE(editor.lbEvents->item(0)->flags() & Qt::ItemIsEnabled);
    EXPECT_TRUE(items.GetItem(0)->Checked);
    EXPECT_FALSE(items.GetItem(1)->Checked);
    EXPECT_FALSE(items.GetItem(2)->Checked);

    editor.edName->setText(QStringLiteral("  "));
    EXPECT_FALSE(editor.OkButton->isEnabled());
}

// OK with the presence checked but unspecified refuses with the mark on
// its line; specifying it takes the mark away; a rule without an event is
// refused too.
TEST(CallRulesEditor, AnUnspecifiedValueIsMarkedUntilItIsGiven)
{
    TCallRulesTestScope scope;
    TAnsweringDialogs dialogs;
    ICallRuleDialogs* previous = SetCallRuleDialogs(&dialogs);
    TConditionList items;
    TfrmCallRulesEditor editor;
    editor.RuleItems = &items;
    editor.edName->setText(QStringLiteral("Rule"));
    editor.FormShow();
    items.GetAction()->NeedsValue = false;
    editor.lbEvents->item(0)->setCheckState(Qt::Checked);
    editor.lbConditions->item(RowOf(editor.lbConditions, QStringLiteral("My presence")))->setCheckState(Qt::Checked);
    editor.setResult(QDialog::Rejected);
    editor.OkClick();
    EXPECT_EQ(editor.result(), QDialog::Rejected);
    EXPECT_EQ(scope.Messages.Errors,
              std::vector<QString>{QStringLiteral("Incomplete rule specification! \rPlease, provide values for all marked parameters.")});
    auto* presence = dynamic_cast<TPresenceRule*>(items.GetItem(3));
    ASSERT_NE(presence, nullptr);
    EXPECT_TRUE(presence->Marked);
    TFrameRuleDescription& description = *editor.Description;
    int line = -1;
    for (int row = 0; row < description.LineCount(); ++row)
        if (description.LineItem(row) == presence)
            line = row;
    ASSERT_GE(line, 0);
    description.SetHotIndex(line);
    description.Activate();
    EXPECT_FALSE(presence->Marked);
    EXPECT_EQ(presence->Presence, Client_InAMeeting);
    editor.OkClick();
    EXPECT_EQ(editor.result(), QDialog::Accepted);

    scope.Messages.Errors.clear();
    editor.lbEvents->item(0)->setCheckState(Qt::Unchecked);
    editor.setResult(QDialog::Rejected);
    editor.OkClick();
    EXPECT_EQ(editor.result(), QDialog::Rejected);
    EXPECT_EQ(scope.Messages.Errors,
              std::vector<QString>{QStringLiteral("The rule description has to have at least one event defined!\rPlease, complete rule description")});
    SetCallRuleDialogs(previous);
}

TEST(CallRulesEditor, ARuleLongerThanItsRecordIsRefusedWithAMessage)
{
    TCallRulesTestScope scope;
    TAnsweringDialogs dialogs;
    ICallRuleDialogs* previous = SetCallRuleDialogs(&dialogs);
    TConditionList items;
    TfrmCallRulesEditor editor;
    editor.RuleItems = &items;
    editor.edName->setText(QStringLiteral("Rule"));
    editor.FormShow();
    items.GetAction()->NeedsValue = false;
    items.GetAction()->ForwardDestination = QString(RuleAddressRecordBytes, QChar(0x00E9));
    editor.lbEvents->item(0)->setCheckState(Qt::Checked);
    editor.setResult(QDialog::Rejected);
    editor.OkClick();
    EXPECT_EQ(editor.result(), QDialog::Rejected);
    ASSERT_EQ(scope.Messages.Errors.size(), 1u);
    EXPECT_TRUE(scope.Messages.Errors[0].startsWith(QStringLiteral("The rule is too long to be stored on the PBX: "
                                                                   "its forwarding destination takes 512 bytes")))
        << scope.Messages.Errors[0].toStdString();
    items.GetAction()->ForwardDestination = QStringLiteral("#5");
    editor.OkClick();
    EXPECT_EQ(editor.result(), QDialog::Accepted);
    SetCallRuleDialogs(previous);
}

// Headings and the lines' forms; the down arrow passes over headings and
// lines without a value.
TEST(CallRulesEditor, TheDescriptionReadsAsSentencesAndTheArrowsPassHeadings)
{
    TCallRulesTestScope scope;
    TConditionList items;
    items.CreateDefaults();
    CheckDefaultItem<TBusyEvent>(items);
    CheckDefaultItem<TNoAnswerEvent>(items).UpdateMiddleStr();
    CheckDefaultItem<THolidaysRule>(items);
    auto& days = CheckDefaultItem<TWeekDaysRule>(items);
    days.Days = 62;
    days.UpdateMiddleStr();
    TFrameRuleDescription description;
    description.SetRuleItems(&items);
    std::vector<std::string> lines;
    for (int row = 0; row < description.LineCount(); ++row)
        lines.push_back(description.LineText(row).toStdString());
    EXPECT_EQ(lines, (std::vector<std::string>{"Apply this rule", "when I am using the phone",
                                               "or when no answer after 5 second(s)", "And when",
                                               "on Mon-Fri", "and holidays", "Action", "Select specific action"}));
    EXPECT_EQ(description.HotIndex(), -1);
    QWidget* list = description.lbDescription();
    const std::vector<int> expected = {2, 4, 7, 7};
    for (const int row : expected)
    {
        PressKey(list, Qt::Key_Down);
        EXPECT_EQ(description.HotIndex(), row);
    }
    PressKey(list, Qt::Key_Up);
    EXPECT_EQ(description.HotIndex(), 4);
}

TEST(CallRulesWindow, MovingPastRulesHiddenByTheLocationFilterWarnsUnlessBothHaveALocation)
{
    TRulesWindowFixture fixture;
    fixture.Stored.push_back(MakeRule(QStringLiteral("A"), 0, 1));
    fixture.Stored.push_back(MakeRule(QStringLiteral("B"), 1, 2));
    fixture.Stored.push_back(MakeRule(QStringLiteral("D"), 2, 1));
    fixture.Stored.push_back(MakeRule(QStringLiteral("E"), 3, 2));
    fixture.Stored.push_back(MakeRule(QStringLiteral("C"), 4));
    TfrmCallRules& window = fixture.Open();
    EXPECT_EQ(window.SelectedLocationId(), 1);
    EXPECT_EQ(fixture.Names(), (std::vector<std::string>{"A", "D", "C"}));
    window.lbRules->setCurrentRow(1);
    window.aUpExecute();
    EXPECT_EQ(fixture.Names(), (std::vector<std::string>{"D", "A", "C"}));
    EXPECT_TRUE(fixture.Scope.Messages.Warnings.empty()) << "both have a location";
    EXPECT_EQ(window.lbRules->currentRow(), 0);
    window.lbRules->setCurrentRow(2);
    window.aUpExecute();
    EXPECT_EQ(fixture.Names(), (std::vector<std::string>{"D", "C", "A"}));
    EXPECT_EQ(fixture.Scope.Messages.Warnings,
              std::vector<QString>{QStringLiteral("You just changed order of rules that are currently hidden with location filter.\rPlease check changes in \"All Locations\" mode!")});
    EXPECT_TRUE(window.IsModified());
    window.SelectLocation(0);
    EXPECT_EQ(fixture.Names(), (std::vector<std::string>{"D", "B", "C", "E", "A"}));
    for (int row = 0; row < 5; ++row)
        EXPECT_EQ(window.RuleOfLine(row)->Number, row);
    EXPECT_TRUE(window.ApplyChanges());
    EXPECT_EQ(fixture.Saves, 1);
    EXPECT_FALSE(window.IsModified());
}

TEST(CallRulesWindow, ARemovedSystemDisablesItsRulesOnceWithAWarning)
{
    TRulesWindowFixture fixture;
    fixture.Stored.push_back(MakeRule(QStringLiteral("Main"), 0, 1));
    fixture.Stored.push_back(MakeRule(QStringLiteral("Branch"), 1, 2));
    fixture.Stored.push_back(MakeRule(QStringLiteral("Any"), 2));
    TfrmCallRules& window = fixture.Open();
    window.SelectLocation(0);
    ApplySystems(fixture.Systems, {{1, "Main"}});
    EXPECT_EQ(fixture.Scope.Messages.Warnings,
              std::vector<QString>{QStringLiteral("Changes in QV Groups were detected. Some rules were disabled accordingly.\rPlease check location related rules before applying changes!")});
    EXPECT_TRUE(window.LocationPad->isHidden());
    const TCallRule* branch = window.RuleOfLine(1);
    ASSERT_EQ(branch->Name, QStringLiteral("Branch"));
    EXPECT_FALSE(branch->Enabled);
    EXPECT_EQ(window.lbRules->item(1)->checkState(), Qt::Unchecked);
    EXPECT_FALSE(HasLocation(*branch));
    EXPECT_TRUE(branch->IsModified);
    EXPECT_TRUE(window.RuleOfLine(0)->Enabled);
    EXPECT_TRUE(window.IsModified());
    ApplySystems(fixture.Systems, {{1, "Main"}, {3, "Third"}});
    EXPECT_EQ(fixture.Scope.Messages.Warnings.size(), 1u) << "nothing more to disable";
}

// A no-answer rule above enabled rules is saved only when the user agrees;
// modifying an enabled no-answer rule moves it to the end.
TEST(CallRulesWindow, AnUnconditionalNoAnswerRuleAboveOthersIsQuestionedAndMovedLastWhenEdited)
{
    TRulesWindowFixture fixture;
    fixture.Stored.push_back(MakeRule(QStringLiteral("Late"), 0, 0, true));
    fixture.Stored.push_back(MakeRule(QStringLiteral("Busy"), 1));
    TfrmCallRules& window = fixture.Open();
    window.lbRules->item(1)->setCheckState(Qt::Unchecked);
    window.lbRules->item(1)->setCheckState(Qt::Checked);
    fixture.Scope.Messages.Answers = {mrNo};
    EXPECT_FALSE(window.ApplyChanges());
    EXPECT_EQ(fixture.Scope.Messages.Questions.size(), 1u);
    EXPECT_TRUE(fixture.Scope.Messages.Questions.front().startsWith(QStringLiteral("Unconditional rule \"No Answer\" in \"Late\"")));
    EXPECT_EQ(fixture.Saves, 0);
    EXPECT_TRUE(window.IsModified());

    fixture.Editor = [](TfrmCallRulesEditor& editor) {
        editor.OkClick();
        return editor.result() == QDialog::Accepted ? mrOk : mrCancel;
    };
    window.lbRules->setCurrentRow(0);
    window.aEditExecute();
    EXPECT_EQ(fixture.Names(), (std::vector<std::string>{"Busy", "Late"}));
    EXPECT_TRUE(window.ApplyChanges());
    EXPECT_EQ(fixture.Saves, 1);

    window.lbRules->setCurrentRow(0);
    window.aDeleteExecute();
    EXPECT_EQ(fixture.Names(), (std::vector<std::string>{"Late"}));
    EXPECT_TRUE(window.IsModified());
}

// A rule read only part-way shows the warning picture on its line; editing
// its items lets it be written from them.
TEST(CallRulesWindow, APartlyReadRuleShowsTheWarningPictureUntilItsItemsAreEdited)
{
    const auto linePicture = [](bool partly) {
        TRulesWindowFixture fixture;
        fixture.Stored.push_back(MakeRule(QStringLiteral("Partial"), 0));
        fixture.Stored.back()->SetStoredText(QStringLiteral("(Version 2 )(Triggers (Busy ))"), partly);
        TfrmCallRules& window = fixture.Open();
        window.resize(500, 300);
        window.show();
        QCoreApplication::processEvents();
        window.lbRules->clearSelection();
        window.lbRules->setCurrentRow(-1);
        const QImage picture = window.lbRules->viewport()->grab().toImage();
        if (partly)
        {
            fixture.Editor = [](TfrmCallRulesEditor& editor) {
                editor.OkClick();
                return editor.result() == QDialog::Accepted ? mrOk : mrCancel;
            };
            window.lbRules->setCurrentRow(0);
            window.aEditExecute();
            EXPECT_FALSE(window.RuleOfLine(0)->PartlyRead());
        }
        return picture;
    };
    EXPECT_NE(linePicture(true), linePicture(false));
}

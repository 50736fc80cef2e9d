// The preferences dialog of the client program run in this process,
// offscreen, logged on to the stand-in PBX as alice. One Apply after
// changing the Not Available minutes, who sees her presence, her observers
// (Carol dropped from the directory) and a call rule on "Call Handling"
// sends the PBX her record with the new visibility, the new observer and
// the rule, and the local sections are there at the next run; every page
// is grabbed. When the PBX does not give her record, its controls are
// disabled and Apply sends it nothing.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDropEvent>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>

#include <memory>
#include <string>
#include <vector>

#include "AddressBook.h"
#include "AddressBookItemsList.h"
#include "CallHandlingCondition.h"
#include "CallRuleHost.h"
#include "CallRulesWindow.h"
#include "ClientState.h"
#include "DragObjectMimeData.h"
#include "Eventually.h"
#include "MessageDialogs.h"
#include "PreferencesCallRulesPage.h"
#include "QVUserInProcess.h"
#include "Stand_In_Pbx.h"
#include "UserPreferences.h"
#include "UserPreferencesViewForm.h"
#include "UserRoleGroupList.h"

namespace
{
TQVEntity DirectoryUser(int32_t id)
{
    return ClientIdToEntity(IdOfDbId(DB_ID{1, id}));
}

// The rules' and the program's messages, answered Yes / OK.
class TPreferencesMessages final : public ICallRuleMessages
{
public:
    std::vector<std::string> Shown;
    void ShowError(const QString& text) override { Shown.push_back(text.toStdString()); }
    int AskWarningYesNo(const QString& text) override
    {
        Shown.push_back(text.toStdString());
        return mrYes;
    }
};

struct TPreferencesScript
{
    TPreferencesMessages Messages;
    QPointer<TUserPreferencesViewForm> Form;
    TMessageDialogRunner PreviousRunner;

    // Program thread: the embedded call rules window (it has no meta
    // object of its own, so findChild cannot tell it).
    TfrmCallRules* Rules() const
    {
        if (Form == nullptr)
            return nullptr;
        for (QWidget* widget : Form->findChildren<QWidget*>())
            if (auto* rules = dynamic_cast<TfrmCallRules*>(widget))
                return rules;
        return nullptr;
    }

    // Program thread.
    template <class T> T* Find(const char* name) const
    {
        return Form != nullptr ? Form->findChild<T*>(QLatin1String(name)) : nullptr;
    }
    QStringList Observers() const
    {
        QStringList names;
        if (auto* list = Find<QListWidget>("lbObservers"))
            for (int i = 0; i < list->count(); ++i)
                names << list->item(i)->text();
        return names;
    }

    // Script thread: the dialog opened on "Presence" once the directory is
    // there, with the message boxes answered here.
    bool Open()
    {
        if (!Eventually(
                [] {
                    return OnProgramThread([] {
                               TAddressBookLockGuard lock;
                               return DirectoryBook() != nullptr && DirectoryBook()->FindEntry(DirectoryUser(103)) != nullptr;
                           })
                        .value_or(false);
                },
                60))
            return false;
        return OnProgramThread(
                   [this] {
                       SetCallRuleMessages(&Messages);
                       PreviousRunner = SetMessageDialogRunner([this](const QString& text, TMsgDlgType, TMsgDlgButtons) {
                           Messages.Shown.push_back(text.toStdString());
                           return mrOk;
                       });
                       Form = ShowUserPreferencesView(ProgramUserPreferencesEnvironment(), TUserPreferencesViewForm::pnPresence);
                       return Form != nullptr;
                   },
                   60000)
            .value_or(false);
    }

    void Close()
    {
        OnProgramThread([this] {
            if (Form != nullptr)
                Form->close();
            SetMessageDialogRunner(PreviousRunner);
            SetCallRuleMessages(nullptr);
            return true;
        });
    }

    // Program thread: carol's directory entry dragged onto the observers.
    bool DropCarol()
    {
        auto* list = Find<QListWidget>("lbObservers");
        TAddressBookEntry* carol = nullptr;
        {
            TAddressBookLockGuard lock;
            carol = DirectoryBook()->FindEntry(DirectoryUser(103));
        }
        if (list == nullptr || carol == nullptr)
            return false;
        auto dragged = std::make_shared<TAddressBookEntriesDragObject>();
        dragged->Items.Add(carol);
        TDragObjectMimeData data(dragged);
        const QPoint point(5, 5);
        QDragEnterEvent enter(point, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &enter);
        QDropEvent drop(QPointF(point), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &drop);
        return enter.isAccepted() && drop.isAccepted();
    }

    // Program thread: every page of the tree shown and grabbed with the
    // dialog; the names of those whose picture is blank.
    std::vector<std::string> BlankPages(const std::string& prefix)
    {
        std::vector<std::string> blank;
        auto* tree = Find<QTreeWidget>("TabsTree");
        for (QTreeWidgetItemIterator it(tree); *it != nullptr; ++it)
        {
            tree->setCurrentItem(*it);
            const std::string name = Form->CurrentPageName().toStdString();
            if (!GrabNotBlank(Form, QV_TEST_ARTIFACTS, prefix + name + ".png"))
                blank.push_back(name);
        }
        return blank;
    }
};

void ChangeAndApply(Stand_In_Pbx& pbx)
{
    ASSERT_TRUE(Eventually([] { return LoggedIn(); }, 120)) << "no main window on its logged-in page";
    TPreferencesScript script;
    ASSERT_TRUE(script.Open());
    EXPECT_EQ(OnProgramThread([&script] { return script.Observers(); }).value_or(QStringList{}),
              QStringList{"Bob Baker"});

    const std::optional<bool> changed = OnProgramThread([&script] {
        script.Find<QCheckBox>("cbNotAvailable")->setChecked(true);
        script.Find<QSpinBox>("sbNotAvailable")->setValue(42);
        script.Find<QCheckBox>("cbVisibleAll")->setChecked(false);
        script.Find<QCheckBox>("cbVisibleBuddies")->setChecked(true);
        script.Find<QCheckBox>("cbVisibleList")->setChecked(true);
        return script.DropCarol();
    });
    EXPECT_EQ(changed.value_or(false), true) << "carol's entry was not taken";
    EXPECT_EQ(OnProgramThread([&script] { return script.Observers(); }).value_or(QStringList{}),
              (QStringList{"Bob Baker", "Carol Clerk"}));

    // The rule turned off on "Call Handling", once its list is loaded.
    ASSERT_TRUE(OnProgramThread([&script] {
                    script.Form->SelectPage(TUserPreferencesViewForm::pnCallHandling);
                    return true;
                }).value_or(false));
    ASSERT_TRUE(Eventually([&script] {
        return OnProgramThread([&script] {
                   TfrmCallRules* rules = script.Rules();
                   return rules != nullptr && rules->lbRules->count() == 1;
               })
            .value_or(false);
    }));
    const std::optional<bool> applied = OnProgramThread(
        [&script] {
            script.Rules()->lbRules->item(0)->setCheckState(Qt::Unchecked);
            const bool enabled = script.Find<QPushButton>("bApply")->isEnabled();
            script.Find<QPushButton>("bApply")->click();
            return enabled && !script.Find<QPushButton>("bApply")->isEnabled();
        },
        60000);
    EXPECT_EQ(applied.value_or(false), true) << "Apply was not enabled by the changes, or not disabled after";

    const std::vector<std::string> sent = JournalLines(pbx, "call ClientGate.SetUserPreferences");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find("VisibleByAll_=false VisibleByProfile_=false VisibleByBuddies_=true "
                           "VisibleByObservers_=true"),
              std::string::npos)
        << sent[0];
    const std::vector<std::string> added = JournalLines(pbx, "call ClientGate.AddObserver");
    ASSERT_EQ(added.size(), 1u);
    EXPECT_NE(added[0].find("dbID=103"), std::string::npos) << added[0];
    EXPECT_EQ(JournalCount(pbx, "call ClientGate.DeleteObserver"), 0u);
    const std::vector<std::string> rules = JournalLines(pbx, "call ClientGate.SetCallHandlingRule");
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_NE(rules[0].find("Enabled=false"), std::string::npos) << rules[0];

    const std::optional<std::vector<std::string>> blank =
        OnProgramThread([&script] { return script.BlankPages("Preferences-"); });
    ASSERT_TRUE(blank.has_value());
    EXPECT_TRUE(blank->empty()) << "blank: " << blank->front();
    EXPECT_TRUE(script.Messages.Shown.empty()) << script.Messages.Shown.front();
    script.Close();
}

void FindApplied(Stand_In_Pbx& pbx)
{
    ASSERT_TRUE(Eventually([] { return LoggedIn(); }, 120)) << "no main window on its logged-in page";
    EXPECT_EQ(OnProgramThread([] {
                  const TPresenceViewPreferences& presence = TClientState::Instance().UserPreferences().PresenceView();
                  return presence.NotAvailableTimeoutActive && presence.NotAvailableTimeout == 42;
              }).value_or(false),
              true);
    TPreferencesScript script;
    ASSERT_TRUE(script.Open());
    EXPECT_EQ(OnProgramThread([&script] {
                  return script.Find<QSpinBox>("sbNotAvailable")->value() == 42 &&
                         script.Find<QCheckBox>("cbVisibleBuddies")->isChecked() &&
                         !script.Find<QCheckBox>("cbVisibleAll")->isChecked();
              }).value_or(false),
              true);
    EXPECT_EQ(OnProgramThread([&script] { return script.Observers(); }).value_or(QStringList{}),
              (QStringList{"Bob Baker", "Carol Clerk"}));
    EXPECT_EQ(JournalCount(pbx, "call ClientGate.SetUserPreferences"), 1u) << "nothing sent again";
    script.Close();
}

void WithoutTheRecord(Stand_In_Pbx& pbx)
{
    ASSERT_TRUE(Eventually([] { return LoggedIn(); }, 120)) << "no main window on its logged-in page";
    ASSERT_EQ(pbx.command("preferences fail"), "ok");
    TPreferencesScript script;
    ASSERT_TRUE(script.Open());
    EXPECT_EQ(JournalCount(pbx, "ClientGate.GetUserPreferences -> no answer (injected)"), 1u);
    const std::optional<bool> disabled = OnProgramThread([&script] {
        return script.Find<QWidget>("SheetPresence")->findChild<QLabel*>(QStringLiteral("lbServerPrefsNote"))->isVisible() &&
               !script.Find<QCheckBox>("cbVisibleAll")->isEnabled() &&
               !script.Find<QCheckBox>("cbVisibleBuddies")->isEnabled();
    });
    EXPECT_EQ(disabled.value_or(false), true);
    const std::optional<bool> applied = OnProgramThread(
        [&script] {
            script.Find<QSpinBox>("sbNotAvailable")->setValue(17);
            return script.Form->Apply();
        },
        60000);
    EXPECT_EQ(applied.value_or(false), true);
    EXPECT_EQ(JournalCount(pbx, "call ClientGate.SetUserPreferences"), 0u);
    EXPECT_EQ(JournalCount(pbx, "call ClientGate.AddObserver"), 0u);
    EXPECT_EQ(JournalCount(pbx, "call ClientGate.DeleteObserver"), 0u);
    EXPECT_EQ(OnProgramThread([] { return TClientState::Instance().UserPreferences().PresenceView().NotAvailableTimeout; })
                  .value_or(0),
              17);
    script.Close();
}
} // namespace

TEST(QVUserPreferences, OneApplySendsTheRecordObserversAndRuleAndKeepsTheLocalSectionsForTheNextRun)
{
    TTestStandIn standIn(QV_PBX_FIXTURE);
    TQVUserRun first;
    first.Prepare = [] { SetPreferencesCallRulesPageMaker(NewPreferencesCallRulesPage); };
    first.Script = [&] { ChangeAndApply(standIn.Pbx); };
    EXPECT_EQ(RunQVUserInProcess(first), 0);
    TQVUserRun second;
    second.Prepare = first.Prepare;
    second.Script = [&] { FindApplied(standIn.Pbx); };
    EXPECT_EQ(RunQVUserInProcess(second), 0);
    SetPreferencesCallRulesPageMaker({});
}

TEST(QVUserPreferences, WithoutTheUsersRecordItsControlsAreDisabledAndApplySendsItNothing)
{
    TTestStandIn standIn(QV_PBX_FIXTURE);
    TQVUserRun run;
    run.Script = [&] { WithoutTheRecord(standIn.Pbx); };
    EXPECT_EQ(RunQVUserInProcess(run), 0);
}

// The preferences dialog, offscreen over a fake environment: the tree of
// pages and their selection, the call log's limits and the enabling of
// "&Apply", and the embedded call rules page.

#include "UserPreferencesViewForm.h"

#include "QtTestApplication.h"
#include "SettingsContainer.h"
#include "Singleton.h"
#include "UserPreferences.h"

#include "qvplatform/win_registry.h"

#include <QCheckBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>

namespace
{
class TFakeCallRulesPage final : public IPreferencesCallRulesPage
{
public:
    explicit TFakeCallRulesPage(QWidget* parent) : FWidget(new QWidget(parent)) {}
    QWidget* Widget() override { return FWidget; }
    bool IsModified() const override { return Modified; }
    bool ApplyChanges() override
    {
        ++Applied;
        Modified = false;
        return true;
    }
    bool Modified = false;
    int Applied = 0;

private:
    QWidget* FWidget;
};

class TFakePreferencesEnvironment final : public IUserPreferencesViewEnvironment
{
public:
    TFakePreferencesEnvironment()
        : FStorage(HKEY_CURRENT_USER, QStringLiteral("\\Software\\Kovrin\\QVUser\\PrefsView%1\\")
                                          .arg(QUuid::createUuid().toString(QUuid::Id128)))
    {
        Prefs.SetDefaults();
    }
    TUserPreferences& Preferences() override { return Prefs; }
    TAbstractStorage& Storage() override { return FStorage; }
    bool OperatorRoleActive() override { return Operator; }
    bool SoftphoneBindable() override { return Softphone; }
    std::unique_ptr<IPreferencesCallRulesPage> NewCallRulesPage(QWidget* parent) override
    {
        auto page = std::make_unique<TFakeCallRulesPage>(parent);
        Rules = page.get();
        return page;
    }

    TUserPreferences Prefs;
    bool Operator = false;
    bool Softphone = false;
    TFakeCallRulesPage* Rules = nullptr;

private:
    TRegistryStorage FStorage;
};

class TUserPreferencesViewTest : public testing::Test
{
protected:
    void SetUp() override
    {
        EnsureTestApplication();
        SingletonRegistryInitialize();
    }
    void TearDown() override
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == QLatin1String(USER_PREFERENCES_FORM_NAME))
                delete widget;
        SingletonRegistryFinalize();
    }
    template <class T> T* Find(TUserPreferencesViewForm* form, const char* name)
    {
        T* found = form->findChild<T*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QStringList TopNodes(TUserPreferencesViewForm* form)
    {
        QStringList nodes;
        auto* tree = Find<QTreeWidget>(form, "TabsTree");
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            nodes << tree->topLevelItem(i)->text(0);
        return nodes;
    }

    TFakePreferencesEnvironment Environment;
};

TEST_F(TUserPreferencesViewTest, TheTreeShowsThePagesTheUserHas)
{
    TUserPreferencesViewForm* form = ShowUserPreferencesView(Environment, 0);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("User Preferences"));
    EXPECT_EQ(TopNodes(form), (QStringList{"Application", "Call Handling", "Call Log", "Calls", "Chat and IM",
                                           "Device Access Policy", "General", "Presence", "Sounds", "Voice Mail"}));
    // Without the operator role page 1 has no node: the first node is shown.
    form->SelectPage(1);
    EXPECT_EQ(form->CurrentPageName(), QStringLiteral("SheetApplication"));
    form->SelectPage(13);
    EXPECT_EQ(form->CurrentPageName(), QStringLiteral("SheetChatIMMessages"));
    form->SelectPage(4);
    EXPECT_EQ(form->CurrentPageName(), QStringLiteral("SheetApplication"));
    EXPECT_FALSE(form->findChild<QWidget*>(QStringLiteral("VoicemailNotifySheet"))->isEnabled());
    delete form;
    Environment.Operator = true;
    Environment.Softphone = true;
    form = ShowUserPreferencesView(Environment, 1);
    EXPECT_EQ(form->CurrentPageName(), QStringLiteral("SheetACD"));
    EXPECT_TRUE(TopNodes(form).contains(QStringLiteral("Softphone")));
}

TEST_F(TUserPreferencesViewTest, ShowingAgainBringsTheOpenDialogToThePage)
{
    TUserPreferencesViewForm* form = ShowUserPreferencesView(Environment, 10);
    EXPECT_EQ(form->CurrentPageNumber(), 10);
    EXPECT_EQ(ShowUserPreferencesView(Environment, 9), form);
    EXPECT_EQ(form->CurrentPageName(), QStringLiteral("SheetCallHandlingRules"));
    EXPECT_EQ(ShowUserPreferencesView(Environment, 0), form);
    EXPECT_EQ(form->CurrentPageNumber(), 9);
    // Closing keeps the page for the next opening.
    form->close();
    delete form;
    form = ShowUserPreferencesView(Environment, 0);
    EXPECT_EQ(form->CurrentPageNumber(), 9);
}

TEST_F(TUserPreferencesViewTest, CallLogLimitsKeepOneOnAndApplyFollowsTheDifference)
{
    Environment.Prefs.Log().Active = true;
    Environment.Prefs.Log().TimeActive = false;
    Environment.Prefs.Log().CountActive = true;
    Environment.Prefs.Log().CountValue = 100;
    TUserPreferencesViewForm* form = ShowUserPreferencesView(Environment, 10);
    auto* days = Find<QCheckBox>(form, "cbLogDays");
    auto* records = Find<QCheckBox>(form, "cbLogRecords");
    auto* apply = Find<QPushButton>(form, "bApply");
    EXPECT_FALSE(days->isChecked());
    EXPECT_FALSE(Find<QSpinBox>(form, "sbLogDays")->isEnabled());
    EXPECT_FALSE(apply->isEnabled());
    // Unchecking "Records" with "Days" off checks "Days".
    records->setChecked(false);
    EXPECT_TRUE(days->isChecked());
    EXPECT_TRUE(apply->isEnabled());
    records->setChecked(true);
    days->setChecked(false);
    EXPECT_FALSE(apply->isEnabled());
    // A number out of range is corrected.
    auto* count = Find<QSpinBox>(form, "sbLogRecords");
    count->setValue(40000);
    EXPECT_EQ(count->value(), 32767);
    EXPECT_TRUE(apply->isEnabled());
    Find<QCheckBox>(form, "cbShowLog")->setChecked(false);
    EXPECT_FALSE(records->isEnabled());
    apply->click();
    EXPECT_FALSE(apply->isEnabled());
    EXPECT_FALSE(Environment.Prefs.Log().Active);
    EXPECT_EQ(Environment.Prefs.Log().CountValue, 32767);
    // Saved to the user's settings.
    TUserPreferences reread;
    reread.Load(Environment.Storage());
    EXPECT_EQ(reread.Log().CountValue, 32767);
    EXPECT_FALSE(reread.Log().Active);
}

TEST_F(TUserPreferencesViewTest, ChangedCallRulesEnableApplyAndAreSaved)
{
    TUserPreferencesViewForm* form = ShowUserPreferencesView(Environment, 9);
    ASSERT_NE(Environment.Rules, nullptr);
    auto* apply = Find<QPushButton>(form, "bApply");
    EXPECT_FALSE(apply->isEnabled());
    Environment.Rules->Modified = true;
    Environment.Rules->OnModified();
    EXPECT_TRUE(apply->isEnabled());
    Find<QPushButton>(form, "bOK")->click();
    EXPECT_EQ(Environment.Rules->Applied, 1);
    EXPECT_FALSE(form->isVisible());
}
} // namespace

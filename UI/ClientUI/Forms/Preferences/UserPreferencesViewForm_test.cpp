// The preferences dialog, offscreen over a fake environment: the tree of
// pages and their selection, the call log's limits and the enabling of
// "&Apply", and the embedded call rules page.

#include "UserPreferencesViewForm.h"

#include "AppNotifications.h"
#include "ClientPresenceCommon.h"
#include "MessageDialogs.h"
#include "PreferencesSoftphonePage.h"
#include "QVUserColorScheme.h"
#include "QVUserResourcesLocal.h"
#include "ShellUtils.h"
#include "FakePreferencesEnvironment.h"
#include "QtTestApplication.h"
#include "Singleton.h"
#include "UserPreferences.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFontDatabase>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QToolBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace
{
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

// ---- General, Application, ACD and Operator, Calls and Softphone -------------------------------

template <class T> T* PrefsControl(TUserPreferencesViewForm* form, const char* name)
{
    T* found = form->findChild<T*>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

QAction* PrefsPresenceButton(TUserPreferencesViewForm* form, const char* toolbar, Client_Presence presence)
{
    for (QAction* button : PrefsControl<QToolBar>(form, toolbar)->actions())
        if (button->property("Tag").toInt() == presence)
            return button;
    ADD_FAILURE() << "no button " << presence << " on " << toolbar;
    return nullptr;
}

bool PrefsApplyEnabled(TUserPreferencesViewForm* form)
{
    return PrefsControl<QPushButton>(form, "bApply")->isEnabled();
}

// The installed scalable families as the font list offers them.
QStringList PrefsFontFamilies()
{
    QStringList families;
    for (const QString& family : QFontDatabase::families())
        if (QFontDatabase::isSmoothlyScalable(family) && !families.contains(family))
            families << family;
    families.sort(Qt::CaseInsensitive);
    return families;
}

// One row of the controls table: the store set to a value, the control
// showing it, the control changed, the store holding the change.
struct TPrefsRowCase
{
    const char* Row;
    std::function<void(TUserPreferences&)> Store;
    std::function<bool(TUserPreferencesViewForm*)> Shown;
    std::function<void(TUserPreferencesViewForm*)> Edit;
    std::function<bool(const TUserPreferences&)> Written;
};

template <class T> std::function<void(TUserPreferencesViewForm*)> PrefsClick(const char* name)
{
    return [name](TUserPreferencesViewForm* form) { PrefsControl<T>(form, name)->click(); };
}

std::function<bool(TUserPreferencesViewForm*)> PrefsChecked(const char* name, bool checked)
{
    return [name, checked](TUserPreferencesViewForm* form)
    { return PrefsControl<QAbstractButton>(form, name)->isChecked() == checked; };
}

std::vector<TPrefsRowCase> PrefsGeneralToSoftphoneRows(const QStringList& fonts)
{
    using TP = TUserPreferences;
    using TF = TUserPreferencesViewForm;
    const TClientPresenceSet allButBusy =
        static_cast<TClientPresenceSet>(PresenceToolbarPresences() & ~PresenceBit(Client_Busy));
    return {
        {"Use Windows font", [](TP& p) { p.GeneralAppearance().UseWindowsFont = true; },
         [](TF* f) { return PrefsChecked("rbWindowsFont", true)(f) && !PrefsControl<QComboBox>(f, "cbFontName")->isEnabled(); },
         PrefsClick<QRadioButton>("rbThisFont"), [](const TP& p) { return !p.GeneralAppearance().UseWindowsFont; }},
        {"font name",
         [fonts](TP& p) {
             p.GeneralAppearance().UseWindowsFont = false;
             p.GeneralAppearance().FontName = fonts.value(1);
         },
         [fonts](TF* f) { return PrefsControl<QComboBox>(f, "cbFontName")->currentText() == fonts.value(1); },
         [fonts](TF* f) {
             auto* names = PrefsControl<QComboBox>(f, "cbFontName");
             names->setCurrentIndex(names->findText(fonts.value(0)));
         },
         [fonts](const TP& p) { return p.GeneralAppearance().FontName == fonts.value(0); }},
        {"font size", [](TP& p) { p.GeneralAppearance().FontSize = 14; },
         [](TF* f) { return PrefsControl<QComboBox>(f, "cbFontSize")->currentText() == QStringLiteral("14"); },
         [](TF* f) { PrefsControl<QComboBox>(f, "cbFontSize")->setEditText(QStringLiteral("20")); },
         [](const TP& p) { return p.GeneralAppearance().FontSize == 20; }},
        {"colour scheme", [](TP& p) { p.GeneralAppearance().ColorScheme = COLOR_SCHEME_WINDOWS; },
         [](TF* f) { return PrefsControl<QComboBox>(f, "cbColorScheme")->currentText() == ColorSchemeName(COLOR_SCHEME_WINDOWS); },
         [](TF* f) { PrefsControl<QComboBox>(f, "cbColorScheme")->setCurrentIndex(0); },
         [](const TP& p) { return p.GeneralAppearance().ColorScheme == COLOR_SCHEME_QVOR_DEFAULT; }},
        {"show toolbar", [](TP& p) { p.PresenceToolbar().Show = false; },
         [](TF* f) { return PrefsChecked("cbShowToolbar", false)(f) && !PrefsControl<QComboBox>(f, "cbButtonAppearance")->isEnabled(); },
         PrefsClick<QCheckBox>("cbShowToolbar"), [](const TP& p) { return p.PresenceToolbar().Show; }},
        {"presence set", [](TP& p) { p.PresenceToolbar().ActiveSet = 1; },
         [](TF* f) { return PrefsControl<QComboBox>(f, "cbPresenceSet")->currentText() == QStringLiteral("Modern"); },
         [](TF* f) { PrefsControl<QComboBox>(f, "cbPresenceSet")->setCurrentIndex(0); },
         [](const TP& p) { return p.PresenceToolbar().ActiveSet == 0; }},
        {"toolbar buttons", [allButBusy](TP& p) { p.PresenceToolbar().ShownButtons = allButBusy; },
         [](TF* f) {
             return !PrefsPresenceButton(f, "tbPresenceButtons", Client_Busy)->isChecked() &&
                    PrefsPresenceButton(f, "tbPresenceButtons", Client_WrapUp)->isChecked() &&
                    PrefsChecked("rbShowSelectedButtons", true)(f);
         },
         [](TF* f) { PrefsPresenceButton(f, "tbPresenceButtons", Client_Busy)->trigger(); },
         [](const TP& p) { return p.PresenceToolbar().ShownButtons == PresenceToolbarPresences(); }},
        {"button appearance", [](TP& p) { p.PresenceToolbar().ButtonAppearance = pbaText; },
         [](TF* f) { return PrefsControl<QComboBox>(f, "cbButtonAppearance")->currentIndex() == 2; },
         [](TF* f) { PrefsControl<QComboBox>(f, "cbButtonAppearance")->setCurrentIndex(0); },
         [](const TP& p) { return p.PresenceToolbar().ButtonAppearance == pbaPicture; }},
        {"stay in tray", [](TP& p) { p.General().MinimizeToTray = false; }, PrefsChecked("cbMinimizeToTray", false),
         PrefsClick<QCheckBox>("cbMinimizeToTray"), [](const TP& p) { return p.General().MinimizeToTray; }},
        {"stay on top", [](TP& p) { p.General().StayOnTop = true; }, PrefsChecked("cbStayOnTop", true),
         PrefsClick<QCheckBox>("cbStayOnTop"), [](const TP& p) { return !p.General().StayOnTop; }},
        {"ACD wrap up time", [](TP& p) { p.AgentOperator().ACDWrapUpTime = 40; },
         [](TF* f) { return PrefsControl<QSpinBox>(f, "seACDWrapUpTime")->value() == 40; },
         [](TF* f) { PrefsControl<QSpinBox>(f, "seACDWrapUpTime")->setValue(255); },
         [](const TP& p) { return p.AgentOperator().ACDWrapUpTime == 255; }},
        // The long label toggles its box.
        {"busy as user", [](TP& p) { p.AgentOperator().UserIsNAWhenBusyAsAgentOperator = false; },
         PrefsChecked("cbBusyAsUser", false),
         [](TF* f) {
             QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                               Qt::NoModifier);
             QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton,
                                 Qt::NoButton, Qt::NoModifier);
             QLabel* label = PrefsControl<QLabel>(f, "lBusyAsUser");
             QApplication::sendEvent(label, &press);
             QApplication::sendEvent(label, &release);
         },
         [](const TP& p) { return p.AgentOperator().UserIsNAWhenBusyAsAgentOperator; }},
        {"not available presences", [](TP& p) { p.AgentOperator().NotAvailableOnUserPresences = PresenceBit(Client_Busy); },
         [](TF* f) {
             return PrefsPresenceButton(f, "tbNotAvailablePresences", Client_Busy)->isChecked() &&
                    !PrefsPresenceButton(f, "tbNotAvailablePresences", Client_AppearOffline)->isChecked() &&
                    PrefsChecked("rbSelectedPresences", true)(f);
         },
         PrefsClick<QRadioButton>("rbAllPresences"),
         [](const TP& p) { return p.AgentOperator().NotAvailableOnUserPresences == NotAvailableOnPresences(); }},
        {"restore on incoming call", [](TP& p) { p.Calls().RestoreApplicationOnIncomingCall = true; },
         PrefsChecked("cbRestoreOnIncomingCall", true), PrefsClick<QCheckBox>("cbRestoreOnIncomingCall"),
         [](const TP& p) { return !p.Calls().RestoreApplicationOnIncomingCall; }},
        {"session control buttons", [](TP& p) { p.SessionAppearance().ShowCtrlButtons = true; },
         PrefsChecked("cbShowCtrlButtons", true), PrefsClick<QCheckBox>("cbShowCtrlButtons"),
         [](const TP& p) { return !p.SessionAppearance().ShowCtrlButtons; }},
        {"large session icons", [](TP& p) { p.SessionAppearance().ShowSessionTypeImage = false; },
         PrefsChecked("cbLargeSessionIcons", false), PrefsClick<QCheckBox>("cbLargeSessionIcons"),
         [](const TP& p) { return p.SessionAppearance().ShowSessionTypeImage; }},
        {"codec", [](TP& p) { p.Softphone().PreferredCodec = scG729A; }, PrefsChecked("rbG729A", true),
         PrefsClick<QRadioButton>("rbG711A"), [](const TP& p) { return p.Softphone().PreferredCodec == scG711A; }},
        {"echo cancellation", [](TP& p) { p.Softphone().AEC = false; }, PrefsChecked("cbAEC", false),
         PrefsClick<QCheckBox>("cbAEC"), [](const TP& p) { return p.Softphone().AEC; }},
    };
}

// Rows [first, last) of the table, each over a dialog of its own.
void PrefsCheckRows(size_t first, size_t last)
{
    const QStringList fonts = PrefsFontFamilies();
    ASSERT_GE(fonts.size(), 2);
    const std::vector<TPrefsRowCase> rows = PrefsGeneralToSoftphoneRows(fonts);
    ASSERT_LE(last, rows.size());
    for (size_t i = first; i < last; ++i)
    {
        const TPrefsRowCase& row = rows[i];
        SCOPED_TRACE(row.Row);
        TFakePreferencesEnvironment environment;
        environment.Operator = true;
        environment.Softphone = true;
        row.Store(environment.Prefs);
        auto* form = new TUserPreferencesViewForm(environment);
        EXPECT_TRUE(row.Shown(form));
        EXPECT_FALSE(PrefsApplyEnabled(form));
        row.Edit(form);
        EXPECT_TRUE(PrefsApplyEnabled(form));
        PrefsControl<QPushButton>(form, "bApply")->click();
        EXPECT_FALSE(PrefsApplyEnabled(form));
        EXPECT_TRUE(row.Written(environment.Prefs));
        TUserPreferences reread;
        reread.Load(environment.Storage());
        EXPECT_TRUE(row.Written(reread));
        EXPECT_EQ(environment.ColorSchemesApplied, 1);
        delete form;
    }
}

// The General page's eight rows.
constexpr size_t PrefsGeneralRowCount = 8;

TEST_F(TUserPreferencesViewTest, EachRowOfTheGeneralPageIsFilledFromItsStoreAndWrittenBack)
{
    PrefsCheckRows(0, PrefsGeneralRowCount);
}

TEST_F(TUserPreferencesViewTest, EachRowOfApplicationToSoftphoneIsFilledFromItsStoreAndWrittenBack)
{
    PrefsCheckRows(PrefsGeneralRowCount, PrefsGeneralToSoftphoneRows(PrefsFontFamilies()).size());
}

TEST_F(TUserPreferencesViewTest, AFontOrPictureSetThisComputerLacksShowsTheFirstAndKeepsTheStoredOne)
{
    TGeneralAppearancePreferences& appearance = Environment.Prefs.GeneralAppearance();
    appearance.UseWindowsFont = false;
    appearance.FontName = QStringLiteral("No Such Font Family");
    appearance.FontSize = 12;
    Environment.Prefs.PresenceToolbar().ActiveSet = 7;
    TUserPreferencesViewForm* form = ShowUserPreferencesView(Environment, 11);
    auto* names = Find<QComboBox>(form, "cbFontName");
    auto* sets = Find<QComboBox>(form, "cbPresenceSet");
    auto* size = Find<QComboBox>(form, "cbFontSize");
    EXPECT_EQ(names->currentIndex(), 0);
    EXPECT_EQ(sets->currentIndex(), 0);
    EXPECT_FALSE(PrefsApplyEnabled(form));
    // A size that is no number keeps the stored size.
    size->setEditText(QStringLiteral("big"));
    EXPECT_FALSE(PrefsApplyEnabled(form));
    size->setEditText(QStringLiteral("16"));
    EXPECT_TRUE(PrefsApplyEnabled(form));
    size->setEditText(QStringLiteral("big"));
    Find<QCheckBox>(form, "cbStayOnTop")->click();
    form->Apply();
    EXPECT_EQ(appearance.FontName, QStringLiteral("No Such Font Family"));
    EXPECT_EQ(appearance.FontSize, 12);
    EXPECT_EQ(Environment.Prefs.PresenceToolbar().ActiveSet, 7);
    // Picking one is a change.
    sets->setCurrentIndex(1);
    names->setCurrentIndex(1);
    EXPECT_TRUE(PrefsApplyEnabled(form));
    form->Apply();
    EXPECT_EQ(Environment.Prefs.PresenceToolbar().ActiveSet, 1);
    EXPECT_EQ(appearance.FontName, names->itemText(1));
}

TEST_F(TUserPreferencesViewTest, GeneralPageEnablesItsListsAndKeepsTheButtonChoice)
{
    Environment.Prefs.GeneralAppearance().UseWindowsFont = true;
    TUserPreferencesViewForm* form = ShowUserPreferencesView(Environment, 11);
    auto* names = Find<QComboBox>(form, "cbFontName");
    auto* sets = Find<QComboBox>(form, "cbPresenceSet");
    auto* all = Find<QRadioButton>(form, "rbShowAllButtons");
    auto* toolbar = Find<QToolBar>(form, "tbPresenceButtons");
    EXPECT_FALSE(names->isEnabled());
    EXPECT_FALSE(Find<QComboBox>(form, "cbFontSize")->isEnabled());
    Find<QRadioButton>(form, "rbThisFont")->click();
    EXPECT_TRUE(names->isEnabled());
    EXPECT_TRUE(sets->isEnabled());
    EXPECT_TRUE(all->isChecked());
    EXPECT_EQ(toolbar->actions().size(), 8);
    // A button let up: "Selected"; all down again: "Show All".
    PrefsPresenceButton(form, "tbPresenceButtons", Client_AtLunch)->trigger();
    EXPECT_TRUE(Find<QRadioButton>(form, "rbShowSelectedButtons")->isChecked());
    // Another appearance draws the same choice anew.
    Find<QComboBox>(form, "cbButtonAppearance")->setCurrentIndex(2);
    EXPECT_EQ(toolbar->toolButtonStyle(), Qt::ToolButtonTextOnly);
    EXPECT_FALSE(PrefsPresenceButton(form, "tbPresenceButtons", Client_AtLunch)->isChecked());
    all->click();
    EXPECT_TRUE(PrefsPresenceButton(form, "tbPresenceButtons", Client_AtLunch)->isChecked());
    Find<QCheckBox>(form, "cbShowToolbar")->click();
    for (const char* name : {"cbPresenceSet", "cbButtonAppearance", "tbPresenceButtons", "rbShowAllButtons",
                             "rbShowSelectedButtons"})
        EXPECT_FALSE(Find<QWidget>(form, name)->isEnabled()) << name;
    delete form;
    // One picture set: nothing to choose.
    Environment.SetNames = {QStringLiteral("Classic")};
    form = ShowUserPreferencesView(Environment, 11);
    EXPECT_FALSE(Find<QComboBox>(form, "cbPresenceSet")->isEnabled());
}

TEST_F(TUserPreferencesViewTest, TheG729CodecsAreOfferedOnlyWhereTheSoftphoneSupportsThem)
{
    Environment.Softphone = true;
    Environment.G729 = false;
    Environment.Prefs.Softphone().PreferredCodec = scG729AB;
    TUserPreferencesViewForm* form = ShowUserPreferencesView(Environment, 14);
    EXPECT_TRUE(Find<QRadioButton>(form, "rbG711u")->isChecked());
    EXPECT_FALSE(Find<QRadioButton>(form, "rbG729A")->isEnabled());
    EXPECT_FALSE(Find<QRadioButton>(form, "rbG729AB")->isEnabled());
    EXPECT_TRUE(Find<QRadioButton>(form, "rbG711A")->isEnabled());
    EXPECT_FALSE(PrefsApplyEnabled(form));
    Find<QRadioButton>(form, "rbG711A")->click();
    EXPECT_TRUE(PrefsApplyEnabled(form));
    Find<QRadioButton>(form, "rbG711u")->click();
    EXPECT_TRUE(PrefsApplyEnabled(form));
    form->Apply();
    EXPECT_EQ(Environment.Prefs.Softphone().PreferredCodec, scG711u);
}

// The codec question's answers, with voice sessions and without.
TEST_F(TUserPreferencesViewTest, ACodecChangeDuringASoftphoneCallAnsweredCancelAppliesNothing)
{
    struct TQuestion
    {
        QString Text;
        TMsgDlgType Kind;
        TMsgDlgButtons Buttons;
    };
    std::vector<TQuestion> asked;
    int answer = mrCancel;
    const TMessageDialogRunner previous =
        SetMessageDialogRunner([&](const QString& text, TMsgDlgType kind, TMsgDlgButtons buttons) {
            asked.push_back({text, kind, buttons});
            return answer;
        });
    Environment.Softphone = true;
    Environment.BoundToSoftphone = true;
    Environment.VoiceSessions = 1;
    TUserPreferencesViewForm* form = ShowUserPreferencesView(Environment, 14);
    Find<QRadioButton>(form, "rbG711A")->click();
    Find<QCheckBox>(form, "cbLargeSessionIcons")->click();
    Find<QPushButton>(form, "bOK")->click();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].Text, SoftphoneCodecRestartQuestion());
    EXPECT_TRUE(asked[0].Text.startsWith(
        QStringLiteral("Changing Softphone codec requires restarting the Softphone.\r\nDo you want")));
    EXPECT_EQ(asked[0].Kind, mtConfirmation);
    EXPECT_EQ(asked[0].Buttons, mbYes | mbNo | mbCancel);
    // Nothing applied, the dialog still open with its changes.
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(PrefsApplyEnabled(form));
    EXPECT_EQ(Environment.Prefs.Softphone().PreferredCodec, scG711u);
    EXPECT_TRUE(Environment.Prefs.SessionAppearance().ShowSessionTypeImage);
    EXPECT_EQ(Environment.ColorSchemesApplied, 0);
    EXPECT_EQ(Environment.SoftphoneApplied, 0);
    // No: saved, the softphone keeps running as it is.
    answer = mrNo;
    EXPECT_TRUE(form->Apply());
    EXPECT_EQ(Environment.Prefs.Softphone().PreferredCodec, scG711A);
    EXPECT_EQ(Environment.SoftphoneApplied, 0);
    // Yes: the softphone restarts.
    answer = mrYes;
    Find<QRadioButton>(form, "rbG729A")->click();
    EXPECT_TRUE(form->Apply());
    EXPECT_EQ(Environment.SoftphoneApplied, 1);
    // Without a call there is nothing to drop: no question.
    Environment.VoiceSessions = 0;
    Find<QRadioButton>(form, "rbG711u")->click();
    EXPECT_TRUE(form->Apply());
    EXPECT_EQ(asked.size(), 3u);
    EXPECT_EQ(Environment.SoftphoneApplied, 2);
    // Echo cancelling alone reaches the softphone without a restart
    // question; unbound, a codec change waits for the next binding.
    Environment.VoiceSessions = 1;
    Find<QCheckBox>(form, "cbAEC")->click();
    EXPECT_TRUE(form->Apply());
    EXPECT_EQ(Environment.SoftphoneApplied, 3);
    Environment.BoundToSoftphone = false;
    Find<QRadioButton>(form, "rbG711A")->click();
    EXPECT_TRUE(form->Apply());
    EXPECT_EQ(asked.size(), 3u);
    EXPECT_EQ(Environment.SoftphoneApplied, 3);
    SetMessageDialogRunner(previous);
}

TEST_F(TUserPreferencesViewTest, LaunchAtStartupWritesAndRemovesTheAutostartEntry)
{
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    const QString entry = config.path() + QStringLiteral("/autostart/QVOR User.desktop");
    TUserPreferencesViewForm* form = ShowUserPreferencesView(Environment, 0);
    auto* box = Find<QCheckBox>(form, "cbLaunchAtStartup");
    EXPECT_EQ(box->text(), QStringLiteral("Launch at Windows startup"));
    EXPECT_FALSE(box->isChecked());
    box->click();
    EXPECT_TRUE(PrefsApplyEnabled(form));
    Find<QPushButton>(form, "bApply")->click();
    ASSERT_TRUE(QFile::exists(entry));
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    file.close();
    const QStringList exec = text.split(u'\n').filter(QRegularExpression(QStringLiteral("^Exec=")));
    ASSERT_EQ(exec.size(), 1);
    EXPECT_EQ(ParseDesktopExecLine(exec[0].mid(5)).mid(1), QStringList{QStringLiteral("new")});
    EXPECT_TRUE(box->isChecked());
    EXPECT_FALSE(PrefsApplyEnabled(form));
    delete form;
    // The next dialog finds it; unchecked and applied, it goes.
    form = ShowUserPreferencesView(Environment, 0);
    box = Find<QCheckBox>(form, "cbLaunchAtStartup");
    EXPECT_TRUE(box->isChecked());
    box->click();
    Find<QPushButton>(form, "bApply")->click();
    EXPECT_FALSE(QFile::exists(entry));
    EXPECT_FALSE(box->isChecked());
    if (previous.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", previous);
}

TEST_F(TUserPreferencesViewTest, TheOperatorPageComesAndGoesWithTheRole)
{
    TUserPreferencesViewForm* form = ShowUserPreferencesView(Environment, 11);
    EXPECT_FALSE(TopNodes(form).contains(QStringLiteral("ACD and Operator")));
    Environment.Operator = true;
    UI_Notification(KM_USER_ROLE_CHANGED);
    EXPECT_TRUE(TopNodes(form).contains(QStringLiteral("ACD and Operator")));
    EXPECT_EQ(form->CurrentPageName(), QStringLiteral("SheetGeneral"));
    form->SelectPage(1);
    EXPECT_EQ(form->CurrentPageName(), QStringLiteral("SheetACD"));
    // The language rebuilds the tree on the same page.
    UI_Notification(KM_LANGUAGE_CHANGED);
    EXPECT_EQ(form->CurrentPageName(), QStringLiteral("SheetACD"));
    Environment.Operator = false;
    UI_Notification(KM_USER_ROLE_CHANGED);
    EXPECT_FALSE(TopNodes(form).contains(QStringLiteral("ACD and Operator")));
    EXPECT_EQ(form->CurrentPageName(), QStringLiteral("SheetApplication"));
}

TEST_F(TUserPreferencesViewTest, ChangedStoredPreferencesRebuildTheOperatorPresenceButtons)
{
    Environment.Operator = true;
    TUserPreferencesViewForm* form = ShowUserPreferencesView(Environment, 1);
    EXPECT_FALSE(PrefsPresenceButton(form, "tbNotAvailablePresences", Client_Busy)->isChecked());
    EXPECT_EQ(Find<QToolBar>(form, "tbNotAvailablePresences")->actions().size(), 6);
    Environment.Prefs.AgentOperator().NotAvailableOnUserPresences = PresenceBit(Client_Busy);
    UI_Notification(KM_USER_PREFERENCES_CHANGED);
    EXPECT_TRUE(PrefsPresenceButton(form, "tbNotAvailablePresences", Client_Busy)->isChecked());
    EXPECT_FALSE(PrefsApplyEnabled(form));
}

// Each of these pages draws its controls: its grab holds more than the
// background.
TEST_F(TUserPreferencesViewTest, TheGeneralToSoftphonePagesAreNotBlank)
{
    Environment.Operator = true;
    Environment.Softphone = true;
    TUserPreferencesViewForm* form = ShowUserPreferencesView(Environment, 0);
    for (int page : {TUserPreferencesViewForm::pnGeneral, TUserPreferencesViewForm::pnNone,
                     TUserPreferencesViewForm::pnACD, TUserPreferencesViewForm::pnCalls,
                     TUserPreferencesViewForm::pnSoftphone})
    {
        if (page == TUserPreferencesViewForm::pnNone)
            form->findChild<QTreeWidget*>(QStringLiteral("TabsTree"))
                ->setCurrentItem(form->findChild<QTreeWidget*>(QStringLiteral("TabsTree"))
                                     ->findItems(QStringLiteral("Application"), Qt::MatchExactly)
                                     .value(0));
        else
            form->SelectPage(page);
        QWidget* shown = form->findChild<QWidget*>(form->CurrentPageName());
        ASSERT_NE(shown, nullptr);
        const QImage picture = shown->grab().toImage();
        ASSERT_FALSE(picture.isNull()) << page;
        const QRgb background = picture.pixel(0, 0);
        int differing = 0;
        for (int y = 0; y < picture.height(); y += 2)
            for (int x = 0; x < picture.width(); x += 2)
                differing += picture.pixel(x, y) != background ? 1 : 0;
        EXPECT_GT(differing, 100) << form->CurrentPageName().toStdString();
    }
}
} // namespace

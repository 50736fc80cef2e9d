// The preferences dialog, offscreen over a fake environment: the tree of
// pages and their selection, the call log's limits and the enabling of
// "&Apply", and the embedded call rules page.

#include "UserPreferencesViewForm.h"

#include "AppNotifications.h"
#include "BrowseForFolder.h"
#include "ClientPresenceCommon.h"
#include "MessageDialogs.h"
#include "PreferencesSoftphonePage.h"
#include "QVUserColorScheme.h"
#include "QVUserResourcesLocal.h"
#include "ShellUtils.h"
#include "testing/FakePreferencesEnvironment.h"
#include "QtTestApplication.h"
#include "Fake_Audio_Backend.h"
#include "KovrinGrid.h"
#include "MediaPlayer.h"
#include "NotificationCenter.h"
#include "PreferencesVMNotifyPage.h"
#include "QVUserGlobals.h"
#include "SoundFilePlayer.h"
#include "UserSoundsMediator.h"
#include "SettingsContainer.h"
#include "Singleton.h"
#include "UserPreferences.h"

#include <QAction>
#include <QScrollBar>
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
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QThread>
#include <QTimer>
#include <QPushButton>
#include <QPointer>
#include <QSpinBox>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <cstring>
#include <iterator>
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
        // A dialog's own top-level children go with it: held by guards.
        QList<QPointer<QWidget>> windows;
        for (QWidget* widget : QApplication::topLevelWidgets())
            windows << widget;
        for (const QPointer<QWidget>& widget : windows)
            if (widget != nullptr && widget->objectName() == QLatin1String(USER_PREFERENCES_FORM_NAME))
                delete widget.data();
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

// The preferences are stored before the call rules are saved: a rules save
// the user cancels leaves only the rules unsaved. The desktop's autostart
// entry and the colour scheme follow the stored preferences, the other
// windows are told of them, and "&Apply" stays enabled for the rules; OK
// does not close the dialog over them.
TEST_F(TUserPreferencesViewTest, ACancelledCallRulesSaveLeavesOnlyTheRulesUnsaved)
{
    struct TAnnouncements
    {
        void OnNotify(uint32_t, intptr_t, void*) { ++Count; }
        int Count = 0;
    } announcements;
    const TNotificationHandler handler = NotificationHandler<&TAnnouncements::OnNotify>(&announcements);
    TSingleton::Create<TNotificationCenter>().AddObserver(KM_USER_PREFERENCES_CHANGED, handler);
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    const QString entry = config.path() + QStringLiteral("/autostart/QVOR User.desktop");
    TUserPreferencesViewForm* form = ShowUserPreferencesView(Environment, 9);
    ASSERT_NE(Environment.Rules, nullptr);
    Find<QCheckBox>(form, "cbLaunchAtStartup")->setChecked(true);
    Environment.Rules->Modified = true;
    Environment.Rules->Accept = false;
    Environment.Rules->OnModified();
    auto* apply = Find<QPushButton>(form, "bApply");
    apply->click();
    EXPECT_EQ(Environment.Rules->Applied, 1);
    EXPECT_TRUE(QFile::exists(entry));
    EXPECT_EQ(Environment.ColorSchemesApplied, 1);
    EXPECT_EQ(announcements.Count, 1);
    EXPECT_TRUE(apply->isEnabled());
    Find<QPushButton>(form, "bOK")->click();
    EXPECT_EQ(Environment.Rules->Applied, 2);
    EXPECT_TRUE(form->isVisible());

    Environment.Rules->Accept = true;
    apply->click();
    EXPECT_EQ(Environment.Rules->Applied, 3);
    EXPECT_EQ(announcements.Count, 3);
    EXPECT_FALSE(apply->isEnabled());
    TSingleton::Create<TNotificationCenter>().RemoveObserver(KM_USER_PREFERENCES_CHANGED, handler);
    delete form;
    if (previous.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", previous);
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
// The grid's columns share the width the grid has on the screen: the check
// box square, the event and repeat columns within their shares, the file
// name the rest; every row shows without a scroll bar. The page is shown
// after another one, as the user comes to it, and a wider dialog lays the
// columns out again.
TEST_F(TUserPreferencesViewTest, TheSoundsColumnsShareTheGridsShownWidthAndEveryRowShows)
{
    TUserPreferencesViewForm* form = ShowUserPreferencesView(Environment, TUserPreferencesViewForm::pnPresence);
    QCoreApplication::processEvents();
    form->SelectPage(TUserPreferencesViewForm::pnSounds);
    auto* grid = Find<TKovrinGrid>(form, "SoundsGrid");
    ASSERT_NE(grid, nullptr);
    const auto width = [grid](int tag) { return grid->Columns().FindByTag(tag)->GetWidth(); };
    for (const int dialogWidth : {620, 900})
    {
        // The page as its first paint has it (a picture taken at once lays
        // it out so), then after the user widened the dialog.
        if (dialogWidth == 620)
            (void)form->grab();
        else
        {
            form->resize(dialogWidth, 440);
            QCoreApplication::processEvents();
        }
        ASSERT_TRUE(grid->isVisible());
        const int client = grid->ClientWidth();
        ASSERT_GT(client, 300) << dialogWidth;
        EXPECT_EQ(width(uscActive), grid->HeaderRowHeight()) << dialogWidth;
        EXPECT_LE(width(uscEvent), client * 3 / 7) << dialogWidth;
        EXPECT_LE(width(uscRepeat), client / 4) << dialogWidth;
        EXPECT_EQ(width(uscActive) + width(uscEvent) + width(uscRepeat) + width(uscFileName) +
                      4 * grid->GridLineWidth(),
                  client)
            << dialogWidth;
        EXPECT_FALSE(grid->horizontalScrollBar()->isVisible()) << dialogWidth;
        EXPECT_FALSE(grid->verticalScrollBar()->isVisible()) << dialogWidth;
        EXPECT_EQ(grid->viewport()->height(), grid->HeaderRowHeight() + TUserSounds::Count * grid->DefaultRowHeight() +
                                                  (TUserSounds::Count + 1) * grid->GridLineWidth())
            << dialogWidth;
    }
}

// ---- Sounds, Voice Mail, Confirmations, Voice Mail Notification ----------------------------

class TUserPreferencesViewPagesTest : public TUserPreferencesViewTest
{
protected:
    void SetUp() override
    {
        TUserPreferencesViewTest::SetUp();
        ASSERT_TRUE(Folder.isValid());
        FPreviousBackend = SetMediaAudioBackend(&Backend);
        FPreviousClock = SetMediaClock(&Clock);
        SetDefaultBeep([this] { ++Beeps; });
        FPreviousRunner = SetMessageDialogRunner([this](const QString& text, TMsgDlgType, TMsgDlgButtons) {
            Dialogs << text;
            return Answer;
        });
    }
    void TearDown() override
    {
        SetMessageDialogRunner(FPreviousRunner);
        SetDefaultBeep({});
        SetMediaClock(FPreviousClock);
        SetMediaAudioBackend(FPreviousBackend);
        if (!OtherUser.isEmpty())
            RegDeleteTreeA(HKEY_CURRENT_USER, (GetUsersRegistryKey() + OtherUser).toLocal8Bit().constData());
        TUserPreferencesViewTest::TearDown();
    }
    QString Path(const char* name) const { return Folder.filePath(QString::fromLatin1(name)); }
    // A folder with a file in it.
    QString FilledFolder(const char* name)
    {
        const QString path = Path(name);
        EXPECT_TRUE(QDir().mkpath(path));
        QFile file(path + QStringLiteral("/root"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return path;
    }
    // A mono 16-bit wave file of a second at 8000 Hz.
    QString WaveFile(const char* name)
    {
        QByteArray bytes("RIFF");
        auto dword = [&bytes](uint32_t v) {
            for (int i = 0; i < 4; ++i)
                bytes.append(static_cast<char>((v >> (8 * i)) & 0xFF));
        };
        auto word = [&bytes](uint16_t v) {
            bytes.append(static_cast<char>(v & 0xFF));
            bytes.append(static_cast<char>(v >> 8));
        };
        const uint32_t samples = 8000;
        dword(36 + 2 * samples);
        bytes.append("WAVEfmt ");
        dword(16);
        word(1);
        word(1);
        dword(8000);
        dword(16000);
        word(2);
        word(16);
        bytes.append("data");
        dword(2 * samples);
        bytes.append(QByteArray(2 * samples, '\x11'));
        const QString path = Path(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // Another user of this computer whose settings name the storage.
    void OtherUserUses(const QString& storage)
    {
        OtherUser = QStringLiteral("pr02cOther%1").arg(QUuid::createUuid().toString(QUuid::Id128));
        const QByteArray key =
            (GetUsersRegistryKey() + OtherUser + QStringLiteral("\\Settings\\VMPreferences")).toLocal8Bit();
        HKEY handle = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, key.constData(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &handle, nullptr),
                  ERROR_SUCCESS);
        const QByteArray value = storage.toUtf8();
        RegSetValueExA(handle, "StorageFileName", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.constData()),
                       static_cast<DWORD>(value.size() + 1));
        RegCloseKey(handle);
    }
    static void PagesKey(QWidget* widget, int key, const QString& text = QString())
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QApplication::sendEvent(widget, &release);
    }

    class TPagesFakeClock final : public IMediaClock
    {
    public:
        int64_t NowMs() override { return Now; }
        int64_t Now = 1000;
    };

    QTemporaryDir Folder;
    Fake_Audio_Backend Backend;
    TPagesFakeClock Clock;
    int Beeps = 0;
    QStringList Dialogs;
    int Answer = mrNo;
    QString OtherUser;

private:
    Audio_Backend* FPreviousBackend = nullptr;
    IMediaClock* FPreviousClock = nullptr;
    TMessageDialogRunner FPreviousRunner;
};

TEST_F(TUserPreferencesViewPagesTest, OneSoundChangedEnablesApplyAndUndoingItDisablesIt)
{
    TUserPreferencesViewForm* form = ShowUserPreferencesView(Environment, 5);
    auto* grid = Find<TKovrinGrid>(form, "SoundsGrid");
    auto* apply = Find<QPushButton>(form, "bApply");
    ASSERT_EQ(grid->GetDataRowCount(), 8);
    EXPECT_FALSE(apply->isEnabled());
    // The check box of the first sound, toggled with Space.
    // The grid edits only as the active window's focus.
    form->activateWindow();
    for (int i = 0; i < 200 && !form->isActiveWindow(); ++i)
        QCoreApplication::processEvents();
    grid->setFocus();
    QCoreApplication::processEvents();
    grid->SetCurrentDataRow(uskIM);
    grid->SetCol(uscEvent);
    grid->SetCol(uscActive);
    PagesKey(grid, Qt::Key_Space, QStringLiteral(" "));
    EXPECT_TRUE(static_cast<TUserSound*>(grid->GetRowObject(uskIM))->Active);
    EXPECT_TRUE(apply->isEnabled());
    PagesKey(grid, Qt::Key_Space, QStringLiteral(" "));
    EXPECT_FALSE(apply->isEnabled());
    // Written back on apply.
    PagesKey(grid, Qt::Key_Space, QStringLiteral(" "));
    apply->click();
    EXPECT_FALSE(apply->isEnabled());
    EXPECT_TRUE(Environment.Prefs.Sounds().Sounds.GetItem(uskIM).Active);
    TUserPreferences reread;
    reread.Load(Environment.Storage());
    EXPECT_TRUE(reread.Sounds().Sounds.GetItem(uskIM).Active);
}

TEST_F(TUserPreferencesViewPagesTest, PlayPlaysTheSelectedFileAndReadsStopUntilItEnds)
{
    TUserSound& sound = Environment.Prefs.Sounds().Sounds.GetItem(uskChat);
    sound.Active = true;
    sound.FileName = WaveFile("chat.wav");
    Environment.Prefs.Sounds().Sounds.GetItem(uskFailure).FileName = Path("gone.wav");
    Environment.Prefs.Sounds().Sounds.GetItem(uskFailure).Active = true;
    TUserPreferencesViewForm* form = ShowUserPreferencesView(Environment, 5);
    auto* grid = Find<TKovrinGrid>(form, "SoundsGrid");
    auto* play = Find<QPushButton>(form, "bPlaySound");
    auto* standard = Find<QPushButton>(form, "bDefaultSound");
    auto* player = Find<TMediaPlayer>(form, "SoundsMediaPlayer");
    // Off, or a file that is not there: nothing to play.
    grid->SetCurrentDataRow(uskIM);
    form->UpdateControls();
    EXPECT_FALSE(play->isEnabled());
    EXPECT_TRUE(standard->isEnabled());
    grid->SetCurrentDataRow(uskFailure);
    form->UpdateControls();
    EXPECT_FALSE(play->isEnabled());
    // On without a file: the default beep.
    grid->SetCurrentDataRow(uskIncomingCall);
    form->UpdateControls();
    ASSERT_TRUE(play->isEnabled());
    play->click();
    EXPECT_EQ(Beeps, 1);
    EXPECT_EQ(Backend.open_streams(), 0);

    grid->SetCurrentDataRow(uskChat);
    form->UpdateControls();
    ASSERT_TRUE(play->isEnabled());
    play->click();
    EXPECT_EQ(player->Mode(), mpPlaying);
    EXPECT_EQ(Backend.open_streams(), 1);
    EXPECT_EQ(play->text(), QStringLiteral("Stop"));
    Clock.Now += 400;
    player->Service();
    EXPECT_EQ(play->text(), QStringLiteral("Stop"));
    // Played to its end: the page's timer turns the button back.
    Clock.Now += 1000;
    player->Service();
    EXPECT_NE(player->Mode(), mpPlaying);
    QElapsedTimer waited;
    waited.start();
    while (play->text() != QStringLiteral("&Play") && waited.elapsed() < 10000)
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    EXPECT_EQ(play->text(), QStringLiteral("&Play"));
    EXPECT_EQ(Beeps, 1);

    // Stop while it plays.
    play->click();
    ASSERT_EQ(player->Mode(), mpPlaying);
    play->click();
    EXPECT_NE(player->Mode(), mpPlaying);
    EXPECT_EQ(play->text(), QStringLiteral("&Play"));
}

TEST_F(TUserPreferencesViewPagesTest, DefaultAndDeleteGiveTheSoundTheBeepBack)
{
    TUserSounds& sounds = Environment.Prefs.Sounds().Sounds;
    sounds.GetItem(uskIM).FileName = Path("im.wav");
    sounds.GetItem(uskChat).FileName = Path("chat.wav");
    TUserPreferencesViewForm* form = ShowUserPreferencesView(Environment, 5);
    auto* grid = Find<TKovrinGrid>(form, "SoundsGrid");
    auto row = [grid](int kind) { return static_cast<TUserSound*>(grid->GetRowObject(kind)); };
    grid->setFocus();
    grid->SetCurrentDataRow(uskIM);
    Find<QPushButton>(form, "bDefaultSound")->click();
    EXPECT_TRUE(row(uskIM)->FileName.isEmpty());
    EXPECT_TRUE(Find<QPushButton>(form, "bApply")->isEnabled());
    // Delete only in the file column.
    grid->SetCurrentDataRow(uskChat);
    grid->SetCol(uscEvent);
    PagesKey(grid, Qt::Key_Delete);
    EXPECT_FALSE(row(uskChat)->FileName.isEmpty());
    grid->SetCol(uscFileName);
    PagesKey(grid, Qt::Key_Delete);
    EXPECT_TRUE(row(uskChat)->FileName.isEmpty());
}

TEST_F(TUserPreferencesViewPagesTest, AStorageFolderInsideTheCurrentOneIsRefused)
{
    const QString current = FilledFolder("store");
    Environment.Prefs.VoiceMail().SetStorageFileName(current);
    TUserPreferencesViewForm* form = ShowUserPreferencesView(Environment, 2);
    auto* name = Find<QLineEdit>(form, "eVMStorageName");
    EXPECT_EQ(name->text(), current);
    const QString inside = FilledFolder("store/sub");
    name->setText(inside);
    EXPECT_TRUE(Find<QPushButton>(form, "bApply")->isEnabled());
    EXPECT_FALSE(form->Apply());
    EXPECT_EQ(Dialogs, (QStringList{QStringLiteral("Cannot use \"%1\" as voice mail storage. It is a subfolder of "
                                                   "the current voice mail storage.")
                                        .arg(inside)}));
    EXPECT_TRUE(Environment.StorageRequests.isEmpty());
    EXPECT_EQ(Environment.Prefs.VoiceMail().StorageFileName(), current);
    EXPECT_TRUE(Find<QPushButton>(form, "bApply")->isEnabled());

    // A name that is no file name; a new one gets the extension and is used.
    Dialogs.clear();
    name->setText(Path("bad|name"));
    EXPECT_FALSE(form->Apply());
    EXPECT_EQ(Dialogs, (QStringList{"File name you entered is not valid. Please correct it and try again."}));
    name->setText(Path("fresh"));
    EXPECT_TRUE(form->Apply());
    EXPECT_EQ(Environment.StorageRequests, (QStringList{"use " + Path("fresh.vm")}));
    EXPECT_EQ(name->text(), Path("fresh.vm"));
    EXPECT_EQ(Environment.Prefs.VoiceMail().StorageFileName(), Path("fresh.vm"));
    EXPECT_FALSE(Find<QPushButton>(form, "bApply")->isEnabled());
}

TEST_F(TUserPreferencesViewPagesTest, AFolderAnotherUserNamesAsksWhetherToShareIt)
{
    Environment.Prefs.VoiceMail().SetStorageFileName(Path("mine.vm"));
    const QString shared = FilledFolder("shared");
    OtherUserUses(shared);
    TUserPreferencesViewForm* form = ShowUserPreferencesView(Environment, 2);
    auto* name = Find<QLineEdit>(form, "eVMStorageName");
    name->setText(shared);
    Answer = mrNo;
    EXPECT_FALSE(form->Apply());
    EXPECT_EQ(Dialogs, (QStringList{QStringLiteral("The \"%1\" is already used as voice mail storage by other users. "
                                                   "Do you want to share it?")
                                        .arg(shared)}));
    EXPECT_TRUE(Environment.StorageRequests.isEmpty());
    Answer = mrYes;
    EXPECT_TRUE(form->Apply());
    EXPECT_EQ(Environment.StorageRequests, (QStringList{"use " + shared}));

    // A folder nobody else names; a switch that fails.
    Dialogs.clear();
    const QString other = FilledFolder("other");
    name->setText(other);
    Environment.StorageSwitches = false;
    EXPECT_FALSE(form->Apply());
    EXPECT_EQ(Dialogs,
              (QStringList{QStringLiteral("The storage \"%1\" already exists. Do you want to use it?").arg(other),
                           QStringLiteral("Cannot use \"%1\" as voice mail storage. It might be opened by another "
                                          "application. Close all other applications and try to select voice mail "
                                          "storage again.")
                               .arg(other)}));
    EXPECT_EQ(Environment.Prefs.VoiceMail().StorageFileName(), shared);
    // Saving as a new storage that fails.
    Dialogs.clear();
    name->setText(Path("copy.vm"));
    Find<QPushButton>(form, "bVMStorageSaveAs")->click();
    EXPECT_EQ(Environment.StorageRequests.constLast(), "save as " + Path("copy.vm"));
    EXPECT_EQ(Dialogs, (QStringList{"Unknown error encountered during voice mail storage save"}));
}

TEST_F(TUserPreferencesViewPagesTest, TheFolderBrowserChoosesAndTheCloseNotificationEndsIt)
{
    Environment.Prefs.VoiceMail().SetStorageFileName(Path("mine.vm"));
    TUserPreferencesViewForm* form = ShowUserPreferencesView(Environment, 2);
    const QString chosen = FilledFolder("picked");
    SetFolderBrowserRunner([&](const QString& title, const QString& start, QString& folder) {
        EXPECT_EQ(title, QStringLiteral("Voice Mail Storage Folder"));
        EXPECT_EQ(QDir(start).canonicalPath(), QDir(Folder.path()).canonicalPath());
        folder = chosen;
        return true;
    });
    Find<QPushButton>(form, "bVMStorageSelect")->click();
    auto* name = Find<QLineEdit>(form, "eVMStorageName");
    EXPECT_EQ(QDir(name->text()).canonicalPath(), QDir(chosen).canonicalPath());

    // The real browser, once it is up: the close notification ends it as
    // cancelled (accepted after 10 s otherwise, which would change the name).
    SetFolderBrowserRunner({});
    bool rejected = false;
    auto* watch = new QTimer(form);
    QObject::connect(watch, &QTimer::timeout, watch, [watch, &rejected]() {
        auto* browser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (browser == nullptr)
            return;
        watch->stop();
        QObject::connect(browser, &QDialog::rejected, browser, [&rejected]() { rejected = true; });
        QTimer::singleShot(10000, browser, [browser]() { static_cast<QDialog*>(browser)->done(QDialog::Accepted); });
        TSingleton::Create<TNotificationCenter>().Post(KM_CLOSE, 0, nullptr);
    });
    watch->start(10);
    name->setText(Path("mine.vm"));
    Find<QPushButton>(form, "bVMStorageSelect")->click();
    delete watch;
    EXPECT_TRUE(rejected);
    EXPECT_EQ(name->text(), Path("mine.vm"));

    // The sounds' file dialog too.
    rejected = false;
    Environment.RunDialog = [&](QDialog& dialog) {
        QTimer::singleShot(0, &dialog, []() { TSingleton::Create<TNotificationCenter>().Post(KM_CLOSE, 0, nullptr); });
        QTimer::singleShot(10000, &dialog, [&dialog]() { dialog.done(QDialog::Accepted); });
        const int result = dialog.exec();
        rejected = result == QDialog::Rejected;
        return result;
    };
    form->SelectPage(5);
    auto* grid = Find<TKovrinGrid>(form, "SoundsGrid");
    static_cast<TUserSoundsMediator*>(grid->Mediator())->EditButtonClick(grid, uscFileName, grid->GetRowObject(0));
    EXPECT_TRUE(rejected);
}

TEST_F(TUserPreferencesViewPagesTest, VoiceMailRowsAreFilledFromTheStoreAndWrittenBack)
{
    TVMPreferences& vm = Environment.Prefs.VoiceMail();
    const struct
    {
        const char* Control;
        bool* Stored;
    } rows[] = {
        {"cbDeleteBoxToTrash", &vm.BoxConfirmations().DeleteToTrash},
        {"cbDeleteMessageToTrash", &vm.MsgConfirmations().DeleteToTrash},
        {"cbConfirmCopyBox", &vm.BoxConfirmations().ConfirmCopy},
        {"cbConfirmMoveBox", &vm.BoxConfirmations().ConfirmMove},
        {"cbConfirmDeleteBox", &vm.BoxConfirmations().ConfirmDelete},
        {"cbConfirmDeleteEmptyBox", &vm.BoxConfirmations().ConfirmDeleteEmpty},
        {"cbConfirmCopyMessage", &vm.MsgConfirmations().ConfirmCopy},
        {"cbConfirmMoveMessage", &vm.MsgConfirmations().ConfirmMove},
        {"cbConfirmDeleteMessage", &vm.MsgConfirmations().ConfirmDelete},
    };
    // Every other one on, so a swapped pair shows.
    for (size_t i = 0; i < std::size(rows); ++i)
        *rows[i].Stored = i % 2 == 0;
    vm.SetStorageFileName(Path("mine.vm"));
    TUserPreferencesViewForm* form = ShowUserPreferencesView(Environment, 3);
    auto* apply = Find<QPushButton>(form, "bApply");
    for (size_t i = 0; i < std::size(rows); ++i)
    {
        auto* box = Find<QCheckBox>(form, rows[i].Control);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->isChecked(), i % 2 == 0) << rows[i].Control;
        box->toggle();
        EXPECT_TRUE(apply->isEnabled()) << rows[i].Control;
        box->toggle();
        EXPECT_FALSE(apply->isEnabled()) << rows[i].Control;
    }
    for (const auto& row : rows)
        Find<QCheckBox>(form, row.Control)->toggle();
    EXPECT_TRUE(form->Apply());
    EXPECT_TRUE(Environment.StorageRequests.isEmpty());
    for (size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(*rows[i].Stored, i % 2 != 0) << rows[i].Control;
    TUserPreferences reread;
    reread.Load(Environment.Storage());
    EXPECT_EQ(reread.VoiceMail().BoxConfirmations().ConfirmDeleteEmpty, true);
    EXPECT_EQ(reread.VoiceMail().MsgConfirmations().DeleteToTrash, true);
    EXPECT_EQ(reread.VoiceMail().StorageFileName(), Path("mine.vm"));
}

TEST_F(TUserPreferencesViewPagesTest, VoiceMailNotificationRowsFollowThePbxRecord)
{
    QWidget holder;
    TPreferencesDialogState state(Environment);
    state.ServerPrefsLoaded = true;
    UserVMPreferences& record = state.ServerPrefs.VMPreferences_;
    record.VMNotify = true;
    record.VMNtfByPhone = true;
    std::strcpy(record.VMNtfPhoneNo, "5551234");
    record.VMNtfByEMail = false;
    std::strcpy(record.VMNtfEMailAddr, "joe@example.com");
    record.VMNtfUrgentOnly = true;
    record.VMNtf1stTimeout = 5;
    record.VMNtfSubsTimeouts = 300; // beyond the range: shown as 255
    TPreferencesVMNotifyPage page(state, &holder);
    page.Fill();
    page.UpdateControls();
    auto* byPhone = holder.findChild<QCheckBox*>(QStringLiteral("cbVMNotifyByPhone"));
    auto* phone = holder.findChild<QLineEdit*>(QStringLiteral("eVMNotifyPhoneNo"));
    auto* address = holder.findChild<QLineEdit*>(QStringLiteral("eVMNotifyEMailAddr"));
    auto* urgent = holder.findChild<QCheckBox*>(QStringLiteral("cbVMNotifyUrgentOnly"));
    auto* first = holder.findChild<QSpinBox*>(QStringLiteral("sbVMNotifyFirstTimeout"));
    auto* next = holder.findChild<QSpinBox*>(QStringLiteral("sbVMNotifyNextTimeouts"));
    ASSERT_TRUE(byPhone && phone && address && urgent && first && next);
    EXPECT_TRUE(holder.findChild<QCheckBox*>(QStringLiteral("cbVMNotify"))->isChecked());
    EXPECT_EQ(phone->text(), QStringLiteral("5551234"));
    EXPECT_EQ(address->text(), QStringLiteral("joe@example.com"));
    EXPECT_EQ(first->value(), 5);
    EXPECT_EQ(next->value(), 255);
    EXPECT_EQ(phone->maxLength(), 31);
    EXPECT_EQ(address->maxLength(), 255);
    // The address is off; the number is what makes the rest count.
    EXPECT_TRUE(phone->isEnabled());
    EXPECT_FALSE(address->isEnabled());
    EXPECT_TRUE(urgent->isEnabled());
    EXPECT_TRUE(page.IsModified()) << "the interval was corrected";
    next->setValue(44);
    phone->setText(QStringLiteral("   "));
    page.UpdateControls();
    EXPECT_FALSE(urgent->isEnabled());
    EXPECT_FALSE(first->isEnabled());
    byPhone->setChecked(false);
    phone->setText(QStringLiteral("5559876"));
    page.UpdateControls();
    EXPECT_FALSE(phone->isEnabled());
    EXPECT_FALSE(urgent->isEnabled());
    page.Write();
    EXPECT_FALSE(record.VMNtfByPhone);
    EXPECT_STREQ(record.VMNtfPhoneNo, "5559876");
    EXPECT_EQ(record.VMNtfSubsTimeouts, 44);
    EXPECT_FALSE(page.IsModified());
    // Without the PBX record nothing is compared or written.
    state.ServerPrefsLoaded = false;
    phone->setText(QStringLiteral("1"));
    EXPECT_FALSE(page.IsModified());
    page.Write();
    EXPECT_STREQ(record.VMNtfPhoneNo, "5559876");
}

} // namespace

/*
 * Shows two general preferences and the state of the autostart entry as three check boxes. The
 * preferences go through Fill, IsModified and Write, but the entry lives outside them:
 * ReadStartupShortcut caches whether it exists, IsModified compares the box with that cache, and
 * Applied changes the entry. Applied therefore needs the cache from an earlier Fill.
 */
#include "PreferencesApplicationPage.h"

#include "LoginProcedure.h"
#include "ShellUtils.h"
#include "UserPreferences.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QSignalBlocker>
#include <QVBoxLayout>

// A const at namespace scope is local to its source file by default; the extern declaration in the
// included header makes this one visible to others.
const char* const PreferencesStartupShortcutName = "QVOR User";

namespace
{
// The dialog's translation context: its pages share it.
struct TPreferencesApplicationPageTexts
{
    Q_DECLARE_TR_FUNCTIONS(TUserPreferencesViewForm)
};
} // namespace

TPreferencesApplicationPage::TPreferencesApplicationPage(TPreferencesDialogState& state, QWidget* page)
    : TPreferencesPage(state, page)
{
    auto* layout = new QVBoxLayout(page);
    cbMinimizeToTray = new QCheckBox(TPreferencesApplicationPageTexts::tr("Stay in system t&ray"), page);
    cbMinimizeToTray->setObjectName(QStringLiteral("cbMinimizeToTray"));
    cbStayOnTop = new QCheckBox(TPreferencesApplicationPageTexts::tr("Stay on &top"), page);
    cbStayOnTop->setObjectName(QStringLiteral("cbStayOnTop"));
    // The caption names the system the product was first made for; the
    // entry it writes is the desktop session's autostart entry.
    cbLaunchAtStartup = new QCheckBox(TPreferencesApplicationPageTexts::tr("Launch at Windows startup"), page);
    cbLaunchAtStartup->setObjectName(QStringLiteral("cbLaunchAtStartup"));
    for (QCheckBox* box : {cbMinimizeToTray, cbStayOnTop, cbLaunchAtStartup})
    {
        layout->addWidget(box);
        QObject::connect(box, &QCheckBox::toggled, page, [this]() { Changed(); });
    }
    layout->addStretch(1);
}

void TPreferencesApplicationPage::ReadStartupShortcut()
{
    FStartupShortcut = IsInStartupFolder();
    // Setting the box from code would emit toggled and so call Changed; the blocker keeps a mere
    // refresh from being reported as an edit.
    const QSignalBlocker blocker(cbLaunchAtStartup);
    cbLaunchAtStartup->setChecked(FStartupShortcut);
}

void TPreferencesApplicationPage::Fill()
{
    const TGeneralPreferences& general = State.Preferences.General();
    cbMinimizeToTray->setChecked(general.MinimizeToTray);
    cbStayOnTop->setChecked(general.StayOnTop);
    ReadStartupShortcut();
}

bool TPreferencesApplicationPage::IsModified() const
{
    const TGeneralPreferences& general = State.Preferences.General();
    return general.MinimizeToTray != cbMinimizeToTray->isChecked() ||
           general.StayOnTop != cbStayOnTop->isChecked() || FStartupShortcut != cbLaunchAtStartup->isChecked();
}

// The autostart box is left out on purpose: it has no field in the preferences and is handled in
// Applied.
void TPreferencesApplicationPage::Write()
{
    TGeneralPreferences& general = State.Preferences.General();
    general.MinimizeToTray = cbMinimizeToTray->isChecked();
    general.StayOnTop = cbStayOnTop->isChecked();
}

void TPreferencesApplicationPage::Applied()
{
    // The entry is touched only when the box differs from the cached state. With no entry at fill
    // time and the box now checked, it is added; with both true or both false, nothing is written.
    if (cbLaunchAtStartup->isChecked() != FStartupShortcut)
    {
        if (cbLaunchAtStartup->isChecked())
        {
            // A new instance that logs on by itself: no server, name or
            // password on the entry's command line.
            const QStringList arguments = BuildCommandLine(QString(), QString(), true).split(u' ', Qt::SkipEmptyParts);
            AddToStartupFolder(QLatin1String(PreferencesStartupShortcutName), arguments, QString());
        }
        else
            RemoveFromStartupFolder();
    }
    // Reading back also renews the cache, so IsModified compares against the real state after this
    // apply.
    ReadStartupShortcut();
}

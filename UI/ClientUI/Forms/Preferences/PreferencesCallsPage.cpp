/*
 * Shows three yes/no preferences as check boxes. They come from two sections of the shared
 * preferences, one for calls and one for the look of sessions, and Fill, IsModified and Write each
 * have to cover the same three pairs of box and field. A toggle only calls Changed; the stored
 * values stay as they are until Write.
 */
#include "PreferencesCallsPage.h"

#include "UserPreferences.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QVBoxLayout>

namespace
{
// The dialog's translation context: its pages share it.
struct TPreferencesCallsPageTexts
{
    Q_DECLARE_TR_FUNCTIONS(TUserPreferencesViewForm)
};
} // namespace

TPreferencesCallsPage::TPreferencesCallsPage(TPreferencesDialogState& state, QWidget* page)
    : TPreferencesPage(state, page)
{
    auto* layout = new QVBoxLayout(page);
    cbRestoreOnIncomingCall =
        new QCheckBox(TPreferencesCallsPageTexts::tr("Restore minimized application on incoming call"), page);
    cbRestoreOnIncomingCall->setObjectName(QStringLiteral("cbRestoreOnIncomingCall"));
    cbShowCtrlButtons = new QCheckBox(TPreferencesCallsPageTexts::tr("Show session control &buttons"), page);
    cbShowCtrlButtons->setObjectName(QStringLiteral("cbShowCtrlButtons"));
    cbLargeSessionIcons = new QCheckBox(TPreferencesCallsPageTexts::tr("&Large session icons"), page);
    cbLargeSessionIcons->setObjectName(QStringLiteral("cbLargeSessionIcons"));
    // A box added to the page has to join this list, or it is neither laid out nor reported when
    // toggled.
    for (QCheckBox* box : {cbRestoreOnIncomingCall, cbShowCtrlButtons, cbLargeSessionIcons})
    {
        layout->addWidget(box);
        QObject::connect(box, &QCheckBox::toggled, page, [this]() { Changed(); });
    }
    layout->addStretch(1);
}

// The boxes' signals stay live here. A box that changes state calls Changed while later boxes may
// still hold old values, so IsModified is reliable only once all three are set.
void TPreferencesCallsPage::Fill()
{
    cbRestoreOnIncomingCall->setChecked(State.Preferences.Calls().RestoreApplicationOnIncomingCall);
    const TSessionAppearancePreferences& sessions = State.Preferences.SessionAppearance();
    cbShowCtrlButtons->setChecked(sessions.ShowCtrlButtons);
    cbLargeSessionIcons->setChecked(sessions.ShowSessionTypeImage);
}

bool TPreferencesCallsPage::IsModified() const
{
    const TSessionAppearancePreferences& sessions = State.Preferences.SessionAppearance();
    return State.Preferences.Calls().RestoreApplicationOnIncomingCall != cbRestoreOnIncomingCall->isChecked() ||
           sessions.ShowCtrlButtons != cbShowCtrlButtons->isChecked() ||
           sessions.ShowSessionTypeImage != cbLargeSessionIcons->isChecked();
}

void TPreferencesCallsPage::Write()
{
    State.Preferences.Calls().RestoreApplicationOnIncomingCall = cbRestoreOnIncomingCall->isChecked();
    // The reference is needed: assigning to a copy of the section would leave the stored
    // preferences unchanged.
    TSessionAppearancePreferences& sessions = State.Preferences.SessionAppearance();
    sessions.ShowCtrlButtons = cbShowCtrlButtons->isChecked();
    sessions.ShowSessionTypeImage = cbLargeSessionIcons->isChecked();
}

#pragma once

// "ACD and Operator" (shown with the operator or agent role): the wrap-up
// time after an ACD call, whether a call as agent or operator makes the
// user busy, and the user presences that make the agent Not Available
// (section "AgentOperatorPreferences").

#include "PreferencesPage.h"

#include "ClientPresenceCommon.h"

class QCheckBox;
class QRadioButton;
class QSpinBox;
class QToolBar;

class TPreferencesACDPage final : public TPreferencesPage
{
public:
    TPreferencesACDPage(TPreferencesDialogState& state, QWidget* page);

    void Fill() override;
    bool IsModified() const override;
    void Write() override;
    // The presence buttons from the stored preferences.
    void PreferencesChanged() override;

private:
    void BuildToolbar(TClientPresenceSet down);
    void ShowToolbarSelection();
    TClientPresenceSet ChosenPresences() const;

    QSpinBox* seACDWrapUpTime = nullptr;
    QCheckBox* cbBusyAsUser = nullptr;
    QToolBar* tbNotAvailablePresences = nullptr;
    QRadioButton* rbAllPresences = nullptr;
    QRadioButton* rbSelectedPresences = nullptr;
};

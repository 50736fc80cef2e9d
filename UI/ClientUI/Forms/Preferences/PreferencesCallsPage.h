#pragma once

// "Calls": whether an incoming call restores the minimised program
// (section "CallsPreferences") and how the session list draws its items
// (section "SessionAppearance").

#include "PreferencesPage.h"

class QCheckBox;

class TPreferencesCallsPage final : public TPreferencesPage
{
public:
    TPreferencesCallsPage(TPreferencesDialogState& state, QWidget* page);

    void Fill() override;
    bool IsModified() const override;
    void Write() override;

private:
    QCheckBox* cbRestoreOnIncomingCall = nullptr;
    QCheckBox* cbShowCtrlButtons = nullptr;
    QCheckBox* cbLargeSessionIcons = nullptr;
};

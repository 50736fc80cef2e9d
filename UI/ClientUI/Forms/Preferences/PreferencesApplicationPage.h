#pragma once

// "Application": whether closing the main window keeps the program in the
// tray and whether it stays on top (section "GeneralPreferences"), and
// whether the program starts with the desktop session: its autostart entry,
// written or removed only when the dialog applies.

#include "PreferencesPage.h"

class QCheckBox;

class TPreferencesApplicationPage final : public TPreferencesPage
{
public:
    TPreferencesApplicationPage(TPreferencesDialogState& state, QWidget* page);

    void Fill() override;
    bool IsModified() const override;
    void Write() override;
    // The autostart entry follows the box; then the box shows what the
    // autostart folder holds (so a failed write shows as unchecked).
    void Applied() override;

private:
    void ReadStartupShortcut();

    QCheckBox* cbMinimizeToTray = nullptr;
    QCheckBox* cbStayOnTop = nullptr;
    QCheckBox* cbLaunchAtStartup = nullptr;
    // The program's autostart entry existed when the box was filled.
    bool FStartupShortcut = false;
};

// The autostart entry's name ("QVOR User").
extern const char* const PreferencesStartupShortcutName;

#pragma once

// "Voice Mail": the local voice-mail storage (section "VMPreferences") and
// whether deleted boxes and messages go to the "Deleted" box. A name typed
// or chosen with "Select..." is switched to on applying; "Save as..."
// saves the current storage under the name and switches to it at once.
// Either way the name is checked first (ApplyStorageName), and a refused
// or failed switch stops the apply with every store as it was.
//
// User-interface thread only.

#include "PreferencesPage.h"

#include <QString>

class QCheckBox;
class QLineEdit;
class QPushButton;

class TPreferencesVoiceMailPage final : public TPreferencesPage
{
public:
    enum TStorageNameMode
    {
        snmUse,   // switch to the storage of the name
        snmSaveAs // save the current storage under the name, then switch
    };

    TPreferencesVoiceMailPage(TPreferencesDialogState& state, QWidget* page);

    void Fill() override;
    bool IsModified() const override;
    void Write() override;
    bool PrepareApply() override;

    // The edit's name checked, asked about and switched to; false (with
    // the user told) when refused or failed. On success the edit holds the
    // name as used.
    bool ApplyStorageName(TStorageNameMode mode);

private:
    void bSelectClick();
    void bSaveAsClick();

    QLineEdit* eStorageName = nullptr;
    QPushButton* bSelect = nullptr;
    QPushButton* bSaveAs = nullptr;
    QCheckBox* cbDeleteBoxToTrash = nullptr;
    QCheckBox* cbDeleteMessageToTrash = nullptr;
};

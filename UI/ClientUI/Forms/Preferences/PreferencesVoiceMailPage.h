#pragma once

// "Voice Mail": the local voice-mail storage (section "VMPreferences") and
// whether deleted boxes and messages go to the "Deleted" box. A name typed
// or chosen with "Select..." is switched to on applying; "Save as..."
// saves the current storage under the name and switches to it at once.
// Either way the name is checked first (ApplyStorageName), and a refused
// or failed switch stops the apply with every store as it was.
//
// The close notification closes an open folder browser. User-interface
// thread only.

#include "PreferencesPage.h"

#include <QPointer>
#include <QString>

#include <cstdint>

class QCheckBox;
class QFileDialog;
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
    ~TPreferencesVoiceMailPage() override;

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
    void OnNotify(uint32_t id, intptr_t parameter, void* data);

    QLineEdit* eStorageName = nullptr;
    QPushButton* bSelect = nullptr;
    QPushButton* bSaveAs = nullptr;
    QCheckBox* cbDeleteBoxToTrash = nullptr;
    QCheckBox* cbDeleteMessageToTrash = nullptr;
    QPointer<QFileDialog> FBrowser;
};

#pragma once

// "Confirmations": which box and message operations the voicemail window
// asks about first (the box and message confirmation sections of
// "VMPreferences").

#include "PreferencesPage.h"

#include <vector>

class QCheckBox;

class TPreferencesVMConfirmationsPage final : public TPreferencesPage
{
public:
    TPreferencesVMConfirmationsPage(TPreferencesDialogState& state, QWidget* page);

    void Fill() override;
    bool IsModified() const override;
    void Write() override;

private:
    // The stored flags in the order of the boxes: copy, move, delete and
    // delete empty box, then copy, move and delete message.
    std::vector<bool*> Flags() const;

    std::vector<QCheckBox*> FBoxes;
};

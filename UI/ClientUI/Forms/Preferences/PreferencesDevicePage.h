#pragma once

// "Device Access Policy": who may bind to the user's devices, who may log
// into them (a section kept hidden, its value kept as it is) and whether
// the calls of a bound device are managed here or on the phone. All three
// live in the user's record on the PBX; without it the page is disabled
// under a note.

#include "PreferencesPage.h"

class QButtonGroup;
class QGroupBox;

class TPreferencesDevicePage final : public TPreferencesPage
{
public:
    TPreferencesDevicePage(TPreferencesDialogState& state, QWidget* page);

    void Fill() override;
    bool IsModified() const override;
    void Write() override;

private:
    // Ids are the values of the record's enumerations.
    QButtonGroup* FBinding = nullptr;
    QButtonGroup* FDeviceLogin = nullptr;
    QButtonGroup* FSessionControl = nullptr;
    QGroupBox* gbDeviceLogin = nullptr;
};

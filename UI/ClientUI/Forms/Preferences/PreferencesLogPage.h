#pragma once

// "Call Log": whether the call log is shown and its two limits, of which
// one always stays on (section "LogPreferences").

#include "PreferencesPage.h"

class QCheckBox;
class QSpinBox;

class TPreferencesLogPage final : public TPreferencesPage
{
public:
    TPreferencesLogPage(TPreferencesDialogState& state, QWidget* page);

    void Fill() override;
    bool IsModified() const override;
    void Write() override;
    void UpdateControls() override;

private:
    QCheckBox* cbShowLog = nullptr;
    QCheckBox* cbLogDays = nullptr;
    QSpinBox* sbLogDays = nullptr;
    QCheckBox* cbLogRecords = nullptr;
    QSpinBox* sbLogRecords = nullptr;
};

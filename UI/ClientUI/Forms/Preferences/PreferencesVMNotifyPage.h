#pragma once

// "Voice Mail Notification": how the PBX tells the user of new voice mail
// (the PBX record's VMPreferences_): on or off, by a voice call to a
// number (at most 31 characters), by e-mail to an address (at most 255),
// for urgent mail only, and the minutes before the first and between
// later notifications (0..255). The dialog shows the page's values but
// keeps its section disabled; the page's own enabling rules still run.
// Without the PBX record nothing here is compared or written.

#include "PreferencesPage.h"

class QCheckBox;
class QLineEdit;
class QSpinBox;

class TPreferencesVMNotifyPage final : public TPreferencesPage
{
public:
    TPreferencesVMNotifyPage(TPreferencesDialogState& state, QWidget* page);

    void Fill() override;
    bool IsModified() const override;
    void Write() override;
    void UpdateControls() override;

private:
    // The stored record with the controls' values.
    UserVMPreferences Edited() const;

    QCheckBox* cbNotify = nullptr;
    QCheckBox* cbByPhone = nullptr;
    QLineEdit* ePhoneNumber = nullptr;
    QCheckBox* cbByEMail = nullptr;
    QLineEdit* eEMailAddress = nullptr;
    QCheckBox* cbUrgentOnly = nullptr;
    QSpinBox* sbFirstTimeout = nullptr;
    QSpinBox* sbNextTimeouts = nullptr;
};

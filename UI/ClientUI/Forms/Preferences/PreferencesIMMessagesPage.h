#pragma once

// "Chat and IM Messages": which key sends the text of a message (section
// "IMChatPreferences") and when instant messages are passed to the user's
// phone (the user's record on the PBX; disabled under a note without it).

#include "PreferencesPage.h"

class QButtonGroup;
class QGroupBox;

class TPreferencesIMMessagesPage final : public TPreferencesPage
{
public:
    TPreferencesIMMessagesPage(TPreferencesDialogState& state, QWidget* page);

    void Fill() override;
    bool IsModified() const override;
    void Write() override;

private:
    // Ids: TSendTextKey; AllowIM2Phone.
    QButtonGroup* FSendText = nullptr;
    QButtonGroup* FIMToPhone = nullptr;
};

#pragma once

// "Chat and IM": per kind (instant messages, chats) whether the date and
// time are shown, a notification pops up, the window comes to the front
// and sessions are saved; the date format, the history folder with its
// folder browser, how long history is kept and whether instant-message
// windows always dock (sections "IMPreferences", "ChatPreferences" and
// "IMChatPreferences").

#include "PreferencesPage.h"

struct TIMChatRecord;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

class TPreferencesIMChatPage final : public TPreferencesPage
{
public:
    TPreferencesIMChatPage(TPreferencesDialogState& state, QWidget* page);

    void Fill() override;
    bool IsModified() const override;
    void Write() override;
    void UpdateControls() override;

    // "Browse...": the folder browser, starting at the folder's text.
    void BrowseHistoryFolder();

private:
    // One column of boxes.
    struct TKindBoxes
    {
        QCheckBox* ShowDate = nullptr;
        QCheckBox* ShowTime = nullptr;
        QCheckBox* PopupNotify = nullptr;
        QCheckBox* BringToFront = nullptr;
        QCheckBox* SaveSessions = nullptr;

        void Fill(const TIMChatRecord& record) const;
        bool Differs(const TIMChatRecord& record) const;
        void Write(TIMChatRecord& record) const;
    };

    TKindBoxes FIM;
    TKindBoxes FChat;
    QRadioButton* rbLongDateFmt = nullptr;
    QRadioButton* rbShortDateFmt = nullptr;
    QLineEdit* edSaveSessionsTo = nullptr;
    QPushButton* bBrowseHistoryFolder = nullptr;
    QSpinBox* sbDeleteSessionsAfter = nullptr;
    QCheckBox* cbAlwaysDockIMs = nullptr;
};

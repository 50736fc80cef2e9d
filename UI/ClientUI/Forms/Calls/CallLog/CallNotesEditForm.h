#pragma once

// The editor in which the user writes a note on a call: the notes saved so
// far above, a memo of at most 253 characters below. OK sends the note
// with the user's own name; a lost connection disables the editor for
// good. One editor per call (its notable-call id), freed when closed.
// User-interface thread only.

#include "GenericClientWindowBehaviour.h"

#include <QString>
#include <QWidget>

#include <cstdint>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTextEdit;
class TCallNotesList;

class TCallNotesEditForm final : public QWidget
{
    Q_OBJECT

public:
    static constexpr const char* FormName = "CallNotesEditForm";
    static constexpr int NoteLength = 253;

    TCallNotesEditForm(int32_t notableCallId, const QString& caption, QWidget* owner = nullptr);
    ~TCallNotesEditForm() override;

    QWidget* ErrorsPanel = nullptr;
    QLabel* ErrorLabel = nullptr;
    QWidget* ViewPanel = nullptr;
    QTextEdit* SavedNotesRichEdit = nullptr;
    QPlainTextEdit* EditMemo = nullptr;
    QPushButton* bOK = nullptr;
    QPushButton* bCancel = nullptr;

    int32_t NotableCallId() const { return FNotableCallId; }
    bool Disabled() const { return FNotableCallId == -1; }
    // Shows the saved notes of the call (the session's, else the log's).
    void ShowSavedNotes(const TCallNotesList* notes);
    void UpdateOK();
    // Sends the note; false (and the editor stays) when it cannot be.
    bool Save();
    void bOKClick();
    void ShowError(const QString& text);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void OnNotify(uint32_t id, intptr_t param, void* data);
    void EditMemoChange();
    void ReloadSavedNotes();

    int32_t FNotableCallId;
    bool FModified = false;
    bool FErrorShown = false;
    bool FConnectionLost = false;
    TGenericClientWindowBehaviour FBehaviour;
};

// The notes list of the call with that id: the session's, else the call
// log row's; null when neither holds it.
const TCallNotesList* FindCallNotes(int32_t notableCallId);
// False when the list is missing or bound to no call, or when an editor
// for its call is open already (that one is activated); otherwise a new
// editor at the point, shown; true.
bool ShowCallNotesEditor(const TCallNotesList* notes, const QString& caption, const QPoint& screenPoint);

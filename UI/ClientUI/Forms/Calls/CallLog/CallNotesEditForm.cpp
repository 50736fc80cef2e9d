/*
 * Lets the user read the notes saved on a call and send a new one to the server.
 * ShowCallNotesEditor finds or creates the window for a call, and its OK button passes the trimmed
 * memo to the connection and closes the window on success. Saved notes are shown again when the
 * notification centre reports a change for the same call id. OK's state is recomputed in UpdateOK
 * from the error flag, the call id, the modified flag and the memo's text, so code that changes
 * one of these calls it afterwards. An id of -1 means that the window is disabled.
 */
#include "CallNotesEditForm.h"

#include "CallLog.h"
#include "CallsServices.h"
#include "LogCall.h"
#include "SessionBase.h"
#include "SessionList.h"

#include "AppNotifications.h"
#include "CallNotesList.h"
#include "ClientConnect.h"
#include "NotificationCenter.h"
#include "QVEntity.h"
#include "Tools.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTextEdit>
#include <QVBoxLayout>

namespace
{
// The constructor and the destructor both walk this list, so an id added here is registered and
// removed alike.
const uint32_t NotesEditorNotifications[] = {KM_CALL_NOTES_CHANGED, KM_CONNECTION_LOST, KM_CONNECTION_RESTORED};
constexpr int OwnNameLength = 47;

// Author, time and text are escaped before they enter the markup, so a note such as "<b>x</b>" is
// shown literally. Line feeds become <br> only after escaping, or the tags would be escaped too.
// Passing author and time in one arg call keeps a "%2" in a name from being taken for a
// placeholder.
QString NotesHtml(const TCallNotesList& notes)
{
    QString html;
    for (int i = 0; i < notes.GetCount(); ++i)
    {
        const TCallNoteEntry& note = notes.GetItem(i);
        html += QStringLiteral("<p style=\"margin-top:5px; margin-left:7px\"><b>%1, %2</b></p>")
                    .arg(note.FirstText.toHtmlEscaped(), LogDateTimeText(note.Time).toHtmlEscaped());
        html += QStringLiteral("<p style=\"margin-left:21px; margin-right:7px\">%1</p>")
                    .arg(note.SecondText.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")));
    }
    return html;
}
} // namespace

// The session is asked first, so its list wins when the log has a row for the same call. The
// result still belongs to the session or the row; callers here use it at once and do not keep it.
const TCallNotesList* FindCallNotes(int32_t notableCallId)
{
    TCallsServices* calls = InstalledCallsServices();
    if (calls == nullptr || notableCallId == -1)
        return nullptr;
    if (TSession* session = calls->Sessions().FindByNotableCallId(notableCallId))
        return session->GetCallNotes();
    if (TLogCall* call = calls->CallLog().FindCallByNotableId(notableCallId))
        return &call->CallNotes();
    return nullptr;
}

TCallNotesEditForm::TCallNotesEditForm(int32_t notableCallId, const QString& caption, QWidget* owner)
    : QWidget(owner, Qt::Window), FNotableCallId(notableCallId)
{
    setObjectName(QString::fromLatin1(FormName));
    // Closing frees the form, so nothing may use it after close() and nobody has to delete it.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(caption);
    resize(360, 300);

    auto* layout = new QVBoxLayout(this);
    ErrorsPanel = new QWidget(this);
    ErrorsPanel->setObjectName(QStringLiteral("ErrorsPanel"));
    auto* errors = new QVBoxLayout(ErrorsPanel);
    errors->setContentsMargins(2, 2, 2, 2);
    ErrorLabel = new QLabel(ErrorsPanel);
    ErrorLabel->setObjectName(QStringLiteral("ErrorLabel"));
    ErrorLabel->setTextFormat(Qt::PlainText);
    ErrorLabel->setWordWrap(true);
    QFont bold = ErrorLabel->font();
    bold.setBold(true);
    ErrorLabel->setFont(bold);
    ErrorLabel->setStyleSheet(QStringLiteral("color: red"));
    errors->addWidget(ErrorLabel);
    ErrorsPanel->hide();
    layout->addWidget(ErrorsPanel);

    ViewPanel = new QWidget(this);
    ViewPanel->setObjectName(QStringLiteral("ViewPanel"));
    auto* view = new QVBoxLayout(ViewPanel);
    view->setContentsMargins(0, 0, 0, 0);
    SavedNotesRichEdit = new QTextEdit(ViewPanel);
    SavedNotesRichEdit->setObjectName(QStringLiteral("SavedNotesRichEdit"));
    SavedNotesRichEdit->setReadOnly(true);
    view->addWidget(SavedNotesRichEdit, 2);
    EditMemo = new QPlainTextEdit(ViewPanel);
    EditMemo->setObjectName(QStringLiteral("EditMemo"));
    view->addWidget(EditMemo, 1);
    layout->addWidget(ViewPanel, 1);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    bOK = new QPushButton(tr("OK"), this);
    bOK->setObjectName(QStringLiteral("bOK"));
    bOK->setDefault(true);
    bCancel = new QPushButton(tr("Cancel"), this);
    bCancel->setObjectName(QStringLiteral("bCancel"));
    buttons->addWidget(bOK);
    buttons->addWidget(bCancel);
    layout->addLayout(buttons);

    connect(bOK, &QPushButton::clicked, this, [this] { bOKClick(); });
    connect(bCancel, &QPushButton::clicked, this, &QWidget::close);
    connect(EditMemo, &QPlainTextEdit::textChanged, this, [this] { EditMemoChange(); });

    InitGenericClientWindowBehaviour(FBehaviour, this);
    TNotificationCenter& centre = TSingleton::Create<TNotificationCenter>();
    for (uint32_t id : NotesEditorNotifications)
        centre.AddObserver(id, NotificationHandler<&TCallNotesEditForm::OnNotify>(this));
}

// Without this the centre would go on calling a form that has been freed.
TCallNotesEditForm::~TCallNotesEditForm()
{
    TNotificationCenter& centre = TSingleton::Create<TNotificationCenter>();
    for (uint32_t id : NotesEditorNotifications)
        centre.RemoveObserver(id, NotificationHandler<&TCallNotesEditForm::OnNotify>(this));
}

void TCallNotesEditForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for instance when a minimised window is
    // restored; resetting the memo then would lose what the user has typed.
    if (event->spontaneous())
        return;
    {
        // Keeps the prompt from running EditMemoChange and counting as a change by the user. The
        // prompt is selected so that the first key typed replaces it.
        const QSignalBlocker quiet(EditMemo);
        EditMemo->setPlainText(tr("Enter new notes here"));
        EditMemo->selectAll();
    }
    FModified = false;
    EditMemo->setFocus();
    UpdateOK();
}

void TCallNotesEditForm::ShowSavedNotes(const TCallNotesList* notes)
{
    SavedNotesRichEdit->clear();
    if (notes == nullptr || notes->GetCount() == 0)
        SavedNotesRichEdit->setPlainText(tr("No previously saved notes"));
    else
        SavedNotesRichEdit->setHtml(NotesHtml(*notes));
    // Scrolls to the end of the list, where the last notes are.
    SavedNotesRichEdit->moveCursor(QTextCursor::End);
}

void TCallNotesEditForm::ReloadSavedNotes()
{
    ShowSavedNotes(FindCallNotes(FNotableCallId));
}

void TCallNotesEditForm::EditMemoChange()
{
    // The memo keeps at most the note's length.
    const QString text = EditMemo->toPlainText();
    // Of 300 characters the first 253 stay. Signals are blocked so that setting the cut text does
    // not enter this method again, and the cursor is moved because setPlainText puts it back at
    // the start.
    if (text.size() > NoteLength)
    {
        const QSignalBlocker quiet(EditMemo);
        EditMemo->setPlainText(text.left(NoteLength));
        EditMemo->moveCursor(QTextCursor::End);
    }
    FModified = true;
    // Editing clears the error of a failed save and so allows another try. After a lost connection
    // the call id is -1, so that error stays.
    if (FErrorShown && !Disabled() && !FConnectionLost)
    {
        FErrorShown = false;
        ErrorsPanel->hide();
    }
    UpdateOK();
}

void TCallNotesEditForm::UpdateOK()
{
    // The prompt is not blank, so FModified is what keeps it from being sent as a note.
    bOK->setEnabled(!FErrorShown && !Disabled() && FModified && !EditMemo->toPlainText().trimmed().isEmpty());
}

void TCallNotesEditForm::ShowError(const QString& text)
{
    ErrorLabel->setText(text);
    ErrorsPanel->show();
    FErrorShown = true;
    UpdateOK();
}

bool TCallNotesEditForm::Save()
{
    const QString note = EditMemo->toPlainText().trimmed().left(NoteLength);
    // Refused silently, before the connection is touched; an error is shown only when a real note
    // could not be sent.
    if (Disabled() || note.isEmpty())
        return false;
    TClientConnection& connection = TClientConnection::Instance();
    const QString name = EntityDisplayName(connection.GetOwnEntity()).left(OwnNameLength);
    // SaveCallNotes is tried only while connected. Both failures end in the same error, with the
    // memo's text kept for another try.
    if (connection.IsConnected() && connection.SaveCallNotes(FNotableCallId, note, name))
        return true;
    ShowError(tr("Your notes can not be saved now.\r\n\r\nPlease, try to save them later."));
    return false;
}

void TCallNotesEditForm::bOKClick()
{
    if (Save())
        close();
}

void TCallNotesEditForm::OnNotify(uint32_t id, intptr_t, void* data)
{
    switch (id)
    {
    case KM_CALL_NOTES_CHANGED:
        // The notable-call id travels as the pointer parameter.
        if (static_cast<int32_t>(reinterpret_cast<intptr_t>(data)) == FNotableCallId)
            ReloadSavedNotes();
        return;
    case KM_CONNECTION_LOST:
        FConnectionLost = true;
        ShowError(tr("Connection with server was lost.") + QStringLiteral("\r\n\r\n") +
                  tr("Your note will not be saved.\r\n\r\nClose this window and try adding notes later."));
        // For good: the call is forgotten and the memo only shows.
        FNotableCallId = -1;
        EditMemo->setReadOnly(true);
        UpdateOK();
        return;
    case KM_CONNECTION_RESTORED:
        // Clears only the flag: the call id is still -1, so the editor stays disabled.
        FConnectionLost = false;
        UpdateOK();
        return;
    default: return;
    }
}

bool ShowCallNotesEditor(const TCallNotesList* notes, const QString& caption, const QPoint& screenPoint)
{
    if (notes == nullptr || !notes->IsBound())
        return false;
    // Open editors are found among the application's windows, so no separate list has to be kept.
    // An editor that lost its connection carries -1 and no longer matches its former call.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* editor = qobject_cast<TCallNotesEditForm*>(widget))
            if (editor->NotableCallId() == notes->NotableCallId)
            {
                ShowAndActivateForm(editor, true);
                return false;
            }
    auto* editor = new TCallNotesEditForm(notes->NotableCallId, caption, nullptr);
    // Filled before show(), whose show event then sets the prompt, the focus and the OK button.
    editor->ShowSavedNotes(notes);
    editor->move(screenPoint);
    editor->show();
    return true;
}

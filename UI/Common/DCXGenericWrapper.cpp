/*
 * Carries one companion request through the program and back. SetRequest lends the wrapper the two
 * records, a command method reads its name and parameter from the first, the SetResult methods
 * write the answer into the second, and Complete signals the waiting side. Answers must therefore
 * be written before Complete, which lets go of both records. The static helpers act on single
 * controls and report failure for a missing one, so callers can pass a lookup's result straight
 * in.
 */
#include "DCXGenericWrapper.h"

#include "DCXResident.h"
#include "DCX_Request_Block.h"
#include "IPC_DCX.h"

#include "qvplatform/win_kernel.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <cstring>

// A const at namespace scope is local to its source file by default; the extern declaration in the
// header makes this one visible to others.
const char* const DCX_ERROR_TEXT = "Error!!!";

namespace DCXGenericWrapperLocal
{
QString RecordText(const char* text)
{
    return text != nullptr ? QString::fromUtf8(text) : QString();
}

// A cancel button is marked by the dynamic property "Cancel" or by the
// reject role of a button box.
bool IsCancelButton(QAbstractButton* button)
{
    if (button->property("Cancel").toBool())
        return true;
    // The nearest button box above the button decides alone; without one the button is no cancel
    // button.
    for (QWidget* parent = button->parentWidget(); parent != nullptr;
         parent = parent->parentWidget())
        if (auto* box = qobject_cast<QDialogButtonBox*>(parent))
            return box->buttonRole(button) == QDialogButtonBox::RejectRole;
    return false;
}
} // namespace DCXGenericWrapperLocal

// ---- TDCXGenericWrapper ----------------------------------------------------------------

TDCXGenericWrapper::~TDCXGenericWrapper()
{
    // A waiter created for this wrapper must not outlive it.
    TModalFormWaiter::Discard(this);
}

void TDCXGenericWrapper::SetRequest(const IPC_DCX2UI::cparm* parameters, DCX_Request_Block* request)
{
    // Only the pointers are kept, so both records must stay valid until Complete. FCompleted is
    // not reset here, so a wrapper cannot be used for a second request.
    FParameters = parameters;
    FRequest = request;
}

QString TDCXGenericWrapper::CommandName() const
{
    return FParameters != nullptr ? DCXGenericWrapperLocal::RecordText(FParameters->text_1)
                                  : QString();
}

QString TDCXGenericWrapper::Parameter() const
{
    return FParameters != nullptr ? DCXGenericWrapperLocal::RecordText(FParameters->text_2)
                                  : QString();
}

void TDCXGenericWrapper::Complete()
{
    if (FCompleted)
        return;
    FCompleted = true;
    // The request is kept in a local because the members are cleared before the event is set;
    // after that no method here can reach the records.
    DCX_Request_Block* request = FRequest;
    FRequest = nullptr;
    FParameters = nullptr;
    TModalFormWaiter::Discard(this);
    // The library may free both records as soon as the event is set.
    if (request != nullptr)
        SetEvent(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(request->event)));
}

void TDCXGenericWrapper::SetResultNumber(int32_t value)
{
    if (!FCompleted && FRequest != nullptr)
        FRequest->number = value;
}

void TDCXGenericWrapper::SetResultWindow(HWND window)
{
    // Window handles of the platform stay below 2^31.
    SetResultNumber(window != nullptr ? static_cast<int32_t>(reinterpret_cast<uintptr_t>(window))
                                      : -1);
}

void TDCXGenericWrapper::SetResultYesNo(bool value)
{
    if (!FCompleted && FRequest != nullptr)
        FRequest->yes_no = value ? 1 : 0;
}

void TDCXGenericWrapper::SetResultText(const QString& text)
{
    if (FCompleted || FRequest == nullptr)
        return;
    QByteArray bytes = text.toUtf8();
    // When the text is too long, bytes[length] is the first byte left out. If the cut falls inside
    // C3 A9, that byte is A9, and A9 & C0 is 80, so the length drops by one; C3 does not match,
    // and the copy ends before the whole character.
    int length = std::min<int>(bytes.size(), DCX_TEXT_ANSWER_LIMIT);
    // Never half a character: back up over continuation bytes.
    if (length < bytes.size())
        while (length > 0 && (static_cast<unsigned char>(bytes[length]) & 0xC0) == 0x80)
            --length;
    // Clearing the whole field leaves nothing of an earlier, longer answer behind the new text.
    std::memset(FRequest->text, 0, sizeof(FRequest->text));
    std::memcpy(FRequest->text, bytes.constData(), static_cast<size_t>(length));
}

int32_t TDCXGenericWrapper::ExecuteCommand()
{
    const QString command = CommandName();
    if (command == QLatin1String("GetWndByClass"))
    {
        const QString className = Parameter();
        // Only class names in the registry are searched for, and the search goes on with the
        // registry's spelling, not the companion's.
        for (const TDCXFormClass& entry : DCXFormWrappers())
            if (entry.ClassName.compare(className, Qt::CaseInsensitive) == 0)
                return WindowOfVisibleForm(entry.ClassName);
        return -1;
    }
    if (command == QLatin1String("NetworkCableUnpluggedEmulation"))
    {
        NetworkCableUnpluggedEmulation();
        return 0;
    }
    return -1;
}

int32_t TDCXGenericWrapper::WindowOfVisibleForm(const QString& className)
{
    // The application's forms come in no fixed order: a visible one of the
    // class is taken before a hidden one.
    QWidget* found = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
    {
        if (!FormIsOfClass(widget, className) || FormWindowHandle(widget) == nullptr)
            continue;
        // The first match is replaced only while it is hidden or disabled and a usable one turns
        // up; a usable one is then kept.
        if (found == nullptr || (!FormVisibleAndEnabled(found) && FormVisibleAndEnabled(widget)))
            found = widget;
    }
    if (found == nullptr || !FormVisibleAndEnabled(found))
        return -1;
    return static_cast<int32_t>(reinterpret_cast<uintptr_t>(FormWindowHandle(found)));
}

bool TDCXGenericWrapper::SetEditText(QLineEdit* edit, const QString& text)
{
    if (edit == nullptr)
        return false;
    edit->setText(text);
    // Read back because the edit may alter the text: with a maximum length of 4, "12345" leaves
    // "1234" and the answer is false.
    return edit->text() == text;
}

bool TDCXGenericWrapper::SetComboText(QComboBox* combo, const QString& text)
{
    if (combo == nullptr)
        return false;
    // Looks for a whole entry, ignoring case. Free text is set only in an editable box; otherwise
    // the selection stays as it was.
    const int index = combo->findText(text, Qt::MatchFixedString);
    if (index >= 0)
        combo->setCurrentIndex(index);
    else if (combo->isEditable())
        combo->setEditText(text);
    // Qt runs the change handlers with the change (currentIndexChanged,
    // editTextChanged).
    return combo->currentText() == text;
}

int32_t TDCXGenericWrapper::ExecuteWithModalWaiter(QAction* action, const QString& className)
{
    if (action == nullptr || !action->isEnabled())
        return -1;
    // The waiter must exist before the trigger, because a modal dialog runs its own event loop and
    // trigger returns only after it has closed.
    if (TModalFormWaiter::Create(className, this) == nullptr)
        return -1;
    action->trigger();
    // Returned before the dialog was activated: the waiter is stale.
    TModalFormWaiter::Discard(this);
    // If the request was completed while the action ran, SetResultNumber ignores this -1.
    return -1;
}

int32_t TDCXGenericWrapper::ClickButton(QAbstractButton* button)
{
    if (button == nullptr || !button->isEnabled())
        return -1;
    // Moving the focus first makes an edit that had it finish its input, as a user's click would.
    // The 0 below says only that the button was clicked, not what its handler achieved.
    button->setFocus(Qt::OtherFocusReason);
    button->click();
    return 0;
}

int32_t TDCXGenericWrapper::CheckRadioButton(QRadioButton* button)
{
    if (button == nullptr || !button->isEnabled())
        return -1;
    button->setChecked(true);
    // Read back because a handler of the change may have set the button differently.
    return button->isChecked() ? 0 : -1;
}

int32_t TDCXGenericWrapper::SetCheckBox(QCheckBox* box, bool checked)
{
    if (box == nullptr || !box->isEnabled())
        return -1;
    box->setChecked(checked);
    return box->isChecked() == checked ? 0 : -1;
}

// ---- TDCXFormWrapper -------------------------------------------------------------------

int32_t TDCXFormWrapper::ExecuteCommand()
{
    // Unknown names end in -1 here and do not go on to TDCXGenericWrapper, so "GetWndByClass" is
    // not served by a form's wrapper. Once the form has gone, every name answers -1.
    const QString command = CommandName();
    QWidget* form = Form();
    if (form == nullptr)
        return -1;
    if (command == QLatin1String("Close"))
    {
        form->close();
        return 0;
    }
    if (command == QLatin1String("DefaultButton"))
        return ClickMarkedButton(false);
    if (command == QLatin1String("CancelButton"))
        return ClickMarkedButton(true);
    return -1;
}

int32_t TDCXFormWrapper::ClickMarkedButton(bool cancel) const
{
    QWidget* form = Form();
    if (form == nullptr)
        return -1;
    // Clicks the first enabled button that carries the mark and passes over disabled ones. Only a
    // QPushButton can be the default, while any kind of button can be the cancel button.
    for (QAbstractButton* button : form->findChildren<QAbstractButton*>())
    {
        if (!button->isEnabled())
            continue;
        auto* push = qobject_cast<QPushButton*>(button);
        const bool marked = cancel ? DCXGenericWrapperLocal::IsCancelButton(button)
                                   : push != nullptr && push->isDefault();
        if (marked)
            return ClickButton(button);
    }
    return -1;
}

QAction* TDCXFormWrapper::FormAction(const char* name) const
{
    QWidget* form = Form();
    return form != nullptr ? form->findChild<QAction*>(QString::fromLatin1(name)) : nullptr;
}

bool TDCXFormWrapper::ExecuteAction(const char* name) const
{
    QAction* action = FormAction(name);
    // Triggering a disabled action would do nothing without saying so; the check lets the caller
    // learn that it did not run.
    if (action == nullptr || !action->isEnabled())
        return false;
    action->trigger();
    return true;
}

#pragma once

// The wrappers through which the companion application's requests act on
// the program: one lives for one request, holds the request's parameter
// record and request block, and answers through them. TDCXGenericWrapper
// serves the commands that name no window ("GetWndByClass",
// "NetworkCableUnpluggedEmulation"); TDCXFormWrapper those every form
// understands ("Close", "DefaultButton", "CancelButton"), and each form's
// wrapper adds its own table in front of them.
//
// Answers of ExecuteCommand: 0 success; -1 failure, unknown command,
// disabled control or wrong page; a positive number is a window handle.
//
// User-interface thread only.

#include "qvplatform/win_types.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>

class QAbstractButton;
class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;
struct DCX_Request_Block;

namespace IPC_DCX2UI
{
struct cparm;
}

// The one-line answer for a request of kind 2 or 5 that a wrapper does not
// serve.
extern const char* const DCX_ERROR_TEXT;

class TDCXGenericWrapper
{
public:
    TDCXGenericWrapper() = default;
    virtual ~TDCXGenericWrapper();

    TDCXGenericWrapper(const TDCXGenericWrapper&) = delete;
    TDCXGenericWrapper& operator=(const TDCXGenericWrapper&) = delete;

    // The two records of the request; both stay the library's.
    void SetRequest(const IPC_DCX2UI::cparm* parameters, DCX_Request_Block* request);

    // The operations of the request kinds 0 to 6.
    virtual int32_t ExecuteCommand();
    virtual bool SetCommand() { return false; }
    virtual QString QueryCommand() { return QString::fromLatin1(DCX_ERROR_TEXT); }
    virtual bool SpareBool3() { return false; }
    virtual bool SpareBool4() { return false; }
    virtual QString SpareText5() { return QString::fromLatin1(DCX_ERROR_TEXT); }
    virtual bool SpareBool6() { return false; }

    // The command name and its parameter text (empty when missing).
    QString CommandName() const;
    QString Parameter() const;

    bool Completed() const { return FCompleted; }
    // Once only: marks the wrapper completed, forgets both records and
    // signals the request's event.
    void Complete();
    // Answer fields; nothing once completed.
    void SetResultNumber(int32_t value);
    void SetResultWindow(HWND window);
    void SetResultYesNo(bool value);
    // Cut to DCX_TEXT_ANSWER_LIMIT bytes of UTF-8 (never inside a character).
    void SetResultText(const QString& text);

    // ---- what the command tables use ----
    // The window of the first form of the class when it is visible and
    // enabled, else -1; -1 when there is none.
    static int32_t WindowOfVisibleForm(const QString& className);
    static bool SetEditText(QLineEdit* edit, const QString& text);
    static bool SetComboText(QComboBox* combo, const QString& text);
    // -1 when the action is missing or disabled; otherwise, when no waiter
    // exists, one for the class and this wrapper, then the action runs
    // (-1 when a waiter exists already). The waiter goes when the action
    // returns without the dialog having been activated.
    int32_t ExecuteWithModalWaiter(QAction* action, const QString& className);
    static int32_t ClickButton(QAbstractButton* button);
    static int32_t CheckRadioButton(QRadioButton* button);
    static int32_t SetCheckBox(QCheckBox* box, bool checked);

private:
    const IPC_DCX2UI::cparm* FParameters = nullptr;
    DCX_Request_Block* FRequest = nullptr;
    bool FCompleted = false;
};

class TDCXFormWrapper : public TDCXGenericWrapper
{
public:
    explicit TDCXFormWrapper(QWidget* form) : FForm(form) {}

    // The form commands; -1 for any other name.
    int32_t ExecuteCommand() override;

    // Null once the form has gone.
    QWidget* Form() const { return FForm.data(); }
    // The form's child of that object name and type; null when none.
    template <class T> T* Control(const char* name) const;
    // The action of that object name in the form; null when none.
    QAction* FormAction(const char* name) const;
    // Runs the action when it exists and is enabled; whether it ran.
    bool ExecuteAction(const char* name) const;

private:
    int32_t ClickMarkedButton(bool cancel) const;

    QPointer<QWidget> FForm;
};

template <class T> T* TDCXFormWrapper::Control(const char* name) const
{
    QWidget* form = Form();
    return form != nullptr ? form->findChild<T*>(QString::fromLatin1(name)) : nullptr;
}

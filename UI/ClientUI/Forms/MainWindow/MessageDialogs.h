#pragma once

// Every message box and yes/no question of the program goes through
// ShowMessageDialog. Under the companion application (DCX mode) nothing is
// shown and a fixed answer comes back at once, so automation never waits
// for a modal window. User-interface thread.

#include <QString>

#include <cstdint>
#include <functional>

// Dialog kinds.
enum TMsgDlgType : int
{
    mtWarning = 0,
    mtError = 1,
    mtInformation = 2,
    mtConfirmation = 3
};

// Button bits.
using TMsgDlgButtons = uint32_t;
constexpr TMsgDlgButtons mbYes = 1u << 0;
constexpr TMsgDlgButtons mbNo = 1u << 1;
constexpr TMsgDlgButtons mbOK = 1u << 2;
constexpr TMsgDlgButtons mbCancel = 1u << 3;
constexpr TMsgDlgButtons mbAll = 1u << 7;
constexpr TMsgDlgButtons mbYesToAll = 1u << 9;

// Modal results.
constexpr int mrNone = 0;
constexpr int mrOk = 1;
constexpr int mrCancel = 2;
constexpr int mrYes = 6;
constexpr int mrNo = 7;
constexpr int mrAll = 8;
constexpr int mrYesToAll = 10;

// The answer in DCX mode: Yes, else OK, else All, else Yes-to-all when the
// buttons hold it, else Cancel.
int DCXModeDialogResult(TMsgDlgButtons buttons);

// The modal dialog; its modal result. The override cursor is the same
// afterwards as before, also when showing raised.
int ShowMessageDialog(const QString& text, TMsgDlgType kind, TMsgDlgButtons buttons);

int ShowInformation(const QString& text, bool withCancel = false);
int ShowError(const QString& text);
int ShowWarning(const QString& text);
int AskWarningYesNo(const QString& text);
int AskConfirmation(const QString& text, bool withCancel = false);

// The text of a format (%1, %2 ...) with its arguments, taken one at a time:
// QString::arg(text, number) would read the number as a field width.
template <class... TArgs>
QString FormatDialogText(const QString& format, const TArgs&... arguments)
{
    QString text = format;
    ((text = text.arg(arguments)), ...);
    return text;
}

template <class... TArgs>
int ShowInformationFmt(const QString& format, const TArgs&... arguments)
{
    return ShowInformation(FormatDialogText(format, arguments...));
}
template <class... TArgs>
int ShowErrorFmt(const QString& format, const TArgs&... arguments)
{
    return ShowError(FormatDialogText(format, arguments...));
}
template <class... TArgs>
int AskWarningYesNoFmt(const QString& format, const TArgs&... arguments)
{
    return AskWarningYesNo(FormatDialogText(format, arguments...));
}
template <class... TArgs>
int AskConfirmationFmt(const QString& format, const TArgs&... arguments)
{
    return AskConfirmation(FormatDialogText(format, arguments...));
}

// Replaces the Qt dialog (not the DCX answers) for tests; returns the
// previous runner (empty: the Qt dialog).
using TMessageDialogRunner = std::function<int(const QString& text, TMsgDlgType kind, TMsgDlgButtons buttons)>;
TMessageDialogRunner SetMessageDialogRunner(TMessageDialogRunner runner);

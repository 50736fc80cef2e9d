#pragma once

// Every message box and yes/no question of the program goes through
// ShowMessageDialog. Under the companion application (DCX mode) nothing is
// shown and a fixed answer comes back at once, so automation never waits
// for a modal window. User-interface thread.

#include <QLabel>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>

class QTimer;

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

// The program's hint window: the tooltip of every control that has a hint
// of its own (its toolTip), shown by an application-wide filter of tooltip
// events instead of Qt's tooltip. Hints that a control draws itself (items
// of lists and tables) keep Qt's tooltip. The window has no parent, so it
// never moves with or raises the main window, and it never takes the focus.

class TQVUserHintWindow final : public QLabel
{
    Q_OBJECT
public:
    // Milliseconds since the system started; tests give their own.
    using TClock = std::function<int64_t()>;

    explicit TQVUserHintWindow(TClock clock = {});

    // Shows text in rect (screen coordinates; 4 pixels are added below),
    // kept on the screen, top-most, without activation; slides or fades in
    // for 100 ms when the system animates tooltips, the last activation is
    // more than 250 ms ago and the text is shorter than 100 characters.
    void ActivateHint(QRect rect, const QString& text);
    // The rectangle a hint of text at the pointer's point needs: the text
    // with 6 pixels more in width and 2 in height, below the pointer.
    QRect CalcHintRect(const QString& text, const QPoint& pointerPos) const;

    // Whether an activation now animates.
    bool ShouldAnimate(const QString& text) const;
    bool LastActivationAnimated() const { return FAnimated; }
    int64_t LastActivationTime() const { return FActivationTime; }

    // A new text outside an activation sizes the window to it.
    void SetHintText(const QString& text);

private:
    TClock FClock;
    bool FActivating = false;
    bool FAnimated = false;
    int64_t FActivationTime = 0;
    bool FActivated = false;
};

// Installed on the application at the program's start-up, removed at its
// end; the hint window is its own.
class TQVUserHintFilter final : public QObject
{
    Q_OBJECT
public:
    explicit TQVUserHintFilter(TQVUserHintWindow::TClock clock = {});
    ~TQVUserHintFilter() override;

    TQVUserHintWindow& Window() { return *FWindow; }
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Hide();

    TQVUserHintWindow* FWindow; // owned; a top-level window
    QPointer<QWidget> FControl; // whose hint is shown
    QTimer* FHidePause;
};

// The program's hint filter (null before and after the module's life).
void InstallQVUserHintWindow();
void RemoveQVUserHintWindow();
TQVUserHintFilter* QVUserHintFilter();

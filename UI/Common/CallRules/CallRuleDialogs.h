#pragma once

// The small modal dialogs in which a rule item edits its value: presence,
// days of the week, callers and one caller, a date span, time frames, the
// action, a number and the location. Each has OK (default) and Cancel
// (also Escape), is of fixed size and hands its values back only after OK;
// a refused OK shows its message through CallRuleMessages() and keeps the
// dialog open with what was entered. TCallRuleProgramDialogs opens them
// for the items' CallDialog. User-interface thread only.

#include "CallRuleHost.h"
#include "CallRuleValues.h"
#include "IPC_ClientTypes.h"

#include <QDialog>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>
#include <functional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTimeEdit;
class TQVGroups;

// Every character is a blank, "#", "(", ")", "*", ",", "-", "." or a digit;
// the empty text passes.
bool IsValidPhoneNumber(const QString& text);

// How a dialog is shown: exec() unless a runner is installed (tests fill
// the dialog and press its buttons). Returns mrOk or mrCancel.
using TCallRuleDialogRunner = std::function<int(QDialog& dialog)>;
TCallRuleDialogRunner SetCallRuleDialogRunner(TCallRuleDialogRunner runner);
int RunCallRuleDialog(QDialog& dialog);

// The user lookup in single selection with contact values (flags 5): the
// current text, and the chosen addresses; false when nothing was chosen.
// The program's own lookup unless another is installed; with none (an
// empty function) the lookup buttons are hidden.
using TCallRuleUserLookup = std::function<bool(int flags, const QString& text, QStringList& chosen)>;
TCallRuleUserLookup SetCallRuleUserLookup(TCallRuleUserLookup lookup);

// OK and Cancel under the dialog's own controls.
class TCallRuleDialog : public QDialog
{
public:
    explicit TCallRuleDialog(const QString& caption, QWidget* parent = nullptr);

    QPushButton* OkButton() const { return FOk; }
    // OK pressed: closes with Accepted when the values pass.
    void OkClick();

protected:
    // Adds the buttons below the content and fixes the size.
    void Finish(QWidget* content);
    virtual bool Validate() { return true; }

private:
    QPushButton* FOk = nullptr;
};

class TfrmCallRulePresence final : public TCallRuleDialog
{
public:
    TfrmCallRulePresence(const QVector<Client_Presence>& offered, int selected, QWidget* parent = nullptr);
    QComboBox* cbPresence = nullptr;
};

// The seven days, Sunday and Saturday in red.
class TFrameWeek final : public QWidget
{
public:
    explicit TFrameWeek(QWidget* parent = nullptr);
    void SetDays(TWeekDaysSet days);
    TWeekDaysSet Days() const;
    QCheckBox* Day(TWeekDays day) const { return FDays[day]; }
    std::function<void()> OnClick;

private:
    QCheckBox* FDays[7] = {};
};

class TfrmCallRuleDays final : public TCallRuleDialog
{
public:
    explicit TfrmCallRuleDays(TWeekDaysSet days, QWidget* parent = nullptr);
    TFrameWeek* Week = nullptr;
};

// One caller: a phone number or a user's address.
class TfrmCallFromSource final : public TCallRuleDialog
{
public:
    explicit TfrmCallFromSource(const QString& text, QWidget* parent = nullptr);
    QLineEdit* edNumber = nullptr;
    QPushButton* LookupButton = nullptr;
    // After OK: the address as typed, or "#" and the number.
    QString Result() const { return FResult; }
    void LookupClick();

protected:
    bool Validate() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString FResult;
};

class TfrmCallRuleFrom final : public TCallRuleDialog
{
public:
    explicit TfrmCallRuleFrom(const QStringList& entries, QWidget* parent = nullptr);
    QListWidget* lbFrom = nullptr;
    QPushButton* AddButton = nullptr;
    QPushButton* ModifyButton = nullptr;
    QPushButton* DeleteButton = nullptr;
    QStringList Entries() const { return FEntries; }
    void AddClick();
    void ModifyClick();
    void DeleteClick();

private:
    void Fill(int selected);
    void UpdateButtons();

    QStringList FEntries;
};

class TfrmCallRuleDateSpan final : public TCallRuleDialog
{
public:
    explicit TfrmCallRuleDateSpan(const TDateSpanList& spans, QWidget* parent = nullptr);
    QCheckBox* cbFrom = nullptr;
    QCheckBox* cbTo = nullptr;
    QDateEdit* dtFrom = nullptr;
    QDateEdit* dtTo = nullptr;
    TDateSpanList Spans() const { return FSpans; }

protected:
    bool Validate() override;

private:
    void UpdateControls();

    TDateSpanList FSpans;
};

// One "From" and "To" pair of the time-frame dialog.
class TFrameTimeFrame final : public QWidget
{
public:
    TFrameTimeFrame(const QString& heading, QWidget* parent = nullptr);
    QTimeEdit* dtFrom = nullptr;
    QTimeEdit* dtTo = nullptr;
};

// Works on three frames: a list with fewer gets disabled frames of 00:00
// to 12:00 appended (an empty one: three, the first enabled); frames after
// the third are handed back unchanged.
class TfrmCallRuleTimeFrame final : public TCallRuleDialog
{
public:
    explicit TfrmCallRuleTimeFrame(const TTimeFrameList& frames, QWidget* parent = nullptr);
    TFrameTimeFrame* Frames[3] = {};
    QPushButton* MoreButton = nullptr;
    QPushButton* LessButton = nullptr;
    bool FrameShown(int index) const { return FShown[index]; }
    TTimeFrameList TimeFrames() const { return FFrames; }
    void MoreClick();
    void LessClick();

protected:
    bool Validate() override;

private:
    void UpdateControls();

    TTimeFrameList FFrames;
    bool FShown[3] = {};
};

class TfrmCallRuleAction final : public TCallRuleDialog
{
public:
    TfrmCallRuleAction(int32_t actionType, const QString& destination, QWidget* parent = nullptr);
    QRadioButton* rbForward = nullptr;
    QRadioButton* rbVoiceMail = nullptr;
    QRadioButton* rbReject = nullptr;
    QLineEdit* edDestination = nullptr;
    QPushButton* LookupButton = nullptr;
    // 1 forward, 2 voice mail, 3 reject.
    int32_t ActionType() const;
    void LookupClick();

protected:
    bool Validate() override;

private:
    void UpdateControls();
};

class TfrmCallRuleInputbox final : public TCallRuleDialog
{
public:
    TfrmCallRuleInputbox(const QString& caption, const QString& prompt, int minimum, int maximum,
                         const QString& text, QWidget* parent = nullptr);
    QLabel* Prompt = nullptr;
    QLineEdit* edValue = nullptr;

protected:
    bool Validate() override;

private:
    int FMinimum;
    int FMaximum;
};

// The numeric input box: true and the edited text unless cancelled.
bool InputNumber(const QString& caption, const QString& prompt, int minimum, QString& text, int maximum);

class TfrmCallRuleLocation final : public TCallRuleDialog
{
public:
    TfrmCallRuleLocation(const TQVGroups& systems, int32_t locationId, QWidget* parent = nullptr);
    QComboBox* cmLocation = nullptr;
    int32_t LocationID() const;
    QString LocationName() const;

private:
    void UpdateControls();
};

// The dialogs above for the items' CallDialog.
class TCallRuleProgramDialogs final : public ICallRuleDialogs
{
public:
    int InputNumber(const QString& caption, const QString& prompt, int minimum, int maximum,
                    QString& text) override;
    int SelectPresence(const QVector<Client_Presence>& offered, int& selected) override;
    int EditCallFrom(QStringList& entries) override;
    int EditDateSpans(TDateSpanList& spans) override;
    int EditTimeFrames(TTimeFrameList& frames) override;
    int EditWeekDays(TWeekDaysSet& days) override;
    int SelectLocation(int32_t& locationId, QString& locationName) override;
    int EditAction(int32_t& actionType, QString& destination) override;
};

// Installs the program's dialogs unless others are installed.
void InstallProgramCallRuleDialogs();

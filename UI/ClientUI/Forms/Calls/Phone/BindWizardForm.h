#pragma once

// "Bind A Phone": the small wizard through which the user binds the client
// to a phone: a desk phone by its device id, a registered contact from the
// PBX's list, a phone found by calling a number the PBX hands out (with a
// countdown until the call comes), the internal softphone, or one of the
// recent bindings. It carries the binding out through the bound state and
// shows its success or the PBX's refusal. One window at a time, owned by
// the application, freed when it closes; it remembers the option last
// chosen ("BindWizard" "BindType") and its placement for the next opening.
//
// Pages of Notebook (the page number is the wizard position): 0 Selection,
// 1 DeviceID, 2 ContactList, 3 BindbyCall, 4 Success, 5 BindError. Page 4
// is final, page 3 never enters the back history.
//
// User-interface thread only.

#include "BoundState.h"
#include "GenericClientWindowBehaviour.h"
#include "Tools.h"
#include "WizardHelper.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class TAbstractStorage;
class TTabListBox;

// TimeoutTimer: a repeating timer of the user-interface thread.
class IBindWizardTimer
{
public:
    virtual ~IBindWizardTimer() = default;
    virtual void Start(int intervalMs) = 0;
    virtual void Stop() = 0;
    virtual bool IsActive() const = 0;
    virtual int Interval() const = 0;

    std::function<void()> OnTimer;
};

// What the wizard needs around it: the bound state it binds through, the
// user's settings, the softphone's start error and its timer. The
// program's is made over the calls service's bound state; tests give
// their own. It must outlive the wizard.
class IBindWizardEnvironment
{
public:
    virtual ~IBindWizardEnvironment() = default;
    virtual TBoundState& Bound() = 0;
    // Null while no user's settings are loaded.
    virtual TAbstractStorage* UserStorage() = 0;
    // Why the softphone did not start.
    virtual QString SoftphoneStartErrorText() = 0;
    // A stopped timer; the owner is its Qt parent where it has one.
    virtual std::unique_ptr<IBindWizardTimer> NewTimer(QObject* owner) = 0;
};

// The program's surroundings over this bound state: the client state's
// user storage, TSoftPhone and a Qt timer named "TimeoutTimer".
std::unique_ptr<IBindWizardEnvironment> NewProgramBindWizardEnvironment(TBoundState& bound);

class TBindWizardForm final : public QDialog
{
    // The companion application finds the wizard by its class name.
    Q_OBJECT

public:
    enum TPage : int
    {
        pgSelection = 0,
        pgDeviceID = 1,
        pgContactList = 2,
        pgBindByCall = 3,
        pgSuccess = 4,
        pgBindError = 5
    };
    // "BindWizard" "BindType".
    enum TBindType : int
    {
        btDeviceID = 0,
        btContact = 1,
        btCall = 2,
        btSoftPhone = 3,
        btRecent = 4
    };
    // The countdown's tick.
    static constexpr int TimeoutIntervalMs = 1000;

    TBindWizardForm(IBindWizardEnvironment& environment, QWidget* owner = nullptr);
    ~TBindWizardForm() override;

    const TWizardHelper& Wizard() const { return *FWizard; }
    int CurrentPage() const { return FWizard->CurrentPage(); }
    // A bind by a call waits for the phone's call.
    bool BindByCallRunning() const;
    int SecondsLeft() const { return FSecondsLeft; }
    const TBindByCallRequest& BindByCallRequest() const { return FBindByCallRequest; }

    // The buttons' handlers, as their clicks run them.
    void bNextClick();
    void bBackClick();
    void bCancelClick();

    // The form's messages: KM_BIND_CHANGED (answered 1) and
    // KM_BIND_BY_CALL_NOTIF_RECVD (WPARAM non-zero: the bind by a call
    // failed; else LPARAM is the UTF-8 device id of the phone that called,
    // valid during the call).
    LRESULT WindowProcedure(TMessage& message);

    // Escape answers as the Close button does.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildPages();
    void WizardChanging(int newPage);
    void WizardChanged();
    void UpdateControls();
    void CheckOptions();
    void FocusPageControl();
    void FillRecentList();
    void SelectStoredOption();
    void ReadContactList();
    QRadioButton* CheckedOption() const;
    void SetOptionChecked(QRadioButton* option, bool checked);
    int CheckedBindType() const;

    // The binding's outcome: page 4 on success, else page 5 naming what
    // was to be bound with the description.
    void ShowBindResult(int code, const QString& name);
    void BindDevice(const QString& deviceId);
    void ShowError(const QString& text, const QString& description);

    void StartBindByCall();
    void ShowCountdown();
    void TimeoutTimerTimer();
    void CancelBindByCallRequest();
    void BindCallNotification(bool failed, const QString& deviceId);

    IBindWizardEnvironment& FEnvironment;
    TGenericClientWindowBehaviour FBehaviour;
    std::unique_ptr<TWizardHelper> FWizard;
    std::unique_ptr<IBindWizardTimer> FTimeoutTimer;
    TUserContactDataArray FContacts;
    bool FContactsRead = false;
    TBindByCallRequest FBindByCallRequest;
    int FSecondsLeft = 0;
    bool FShown = false;
    // Entering page 3 starts the bind by a call once the page shows: a
    // failure goes on to page 5, which cannot happen inside the change.
    bool FStartBindByCall = false;
    std::vector<int> FRecentIndexes;

    QLabel* CurrentlyBoundLabel = nullptr;
    QStackedWidget* Notebook = nullptr;
    QButtonGroup* FOptions = nullptr;
    QRadioButton* rbBindByID = nullptr;
    QRadioButton* rbBindByContact = nullptr;
    QRadioButton* rbBindByCall = nullptr;
    QRadioButton* rbBindToSoftPhone = nullptr;
    QRadioButton* rbBindToRecent = nullptr;
    QComboBox* cbRecentBinds = nullptr;
    QLineEdit* eDeviceID = nullptr;
    QLabel* ContactListLabel = nullptr;
    TTabListBox* ContactList = nullptr;
    QLabel* BindByDialLabel = nullptr;
    QLabel* SuccessLabel = nullptr;
    QLabel* BindErrorLabel = nullptr;
    QLabel* BindErrorDescrLabel = nullptr;
    QPushButton* bBack = nullptr;
    QPushButton* bNext = nullptr;
    QPushButton* bCancel = nullptr;
    QPushButton* bHelp = nullptr;
};

// The window's object name, by which the one wizard is found.
extern const char* const BIND_WIZARD_FORM_NAME;

// Shows and activates the one bind wizard, creating it when none exists;
// null when it could not be created (the creation message was shown).
TBindWizardForm* ShowBindWizard(IBindWizardEnvironment& environment);
// The open wizard; null when none.
TBindWizardForm* FindBindWizard();

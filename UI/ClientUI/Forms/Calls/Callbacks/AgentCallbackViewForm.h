#pragma once

// "%s Callback": the window an ACD agent works a call-back request in. It
// shows the number the caller left, gives the agent 60 seconds to dial it
// (through the dial centre, tracked by a call identifier when the phone
// stub can place such calls), lets the agent record how the call went and,
// for Busy, No answer, Answering machine and Wrong person, when the PBX
// should offer the request again, and reports the result. A time-out
// reports "Timeout", cancelling or closing "Cancelled". A result the PBX
// did not take leaves the window open for another try. One window at a
// time, owned by the application, freed when it closes; its placement is
// kept under "AgentCallbackForm". User-interface thread only.

#include "GenericClientWindowBehaviour.h"
#include "QVTypes.h"

#include <QString>
#include <QWidget>

#include <cstdint>

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class TAbstractStorage;
class TUpDown;

// Call-back results as the PBX counts them.
enum TCallbackResult : int
{
    cbrNone = 0,
    cbrOK = 1,
    cbrBusy = 2,
    cbrNoAnswer = 3,
    cbrWrongNumber = 4,
    cbrNumberNotExists = 5,
    cbrFaxMachine = 6,
    cbrAnsweringMachine = 7,
    cbrWrongPerson = 8,
    cbrCancelled = 9,
    cbrTimeout = 10
};

// The result's text; codes outside 0..10 are an assertion failure and give
// the empty text.
QString CallbackResultText(int code);

// What the window reaches around it: the call-back in progress (the client
// state's), the dial centre, the session list and the user's storage. The
// program's answers over them; tests install their own.
class IAgentCallbackEnvironment
{
public:
    // The ACD group of the call-back in progress, null when none.
    virtual TGroupId CallbackGroup() = 0;
    virtual QString CallbackNumber() = 0;
    virtual bool IsCallbackInProgress() = 0;
    // The delay in seconds; false when the PBX did not take it.
    virtual bool SendCallbackResult(const QString& number, int code, uint32_t redialDelay) = 0;
    virtual QString ServiceName(const TGroupId& groupId) = 0;
    virtual bool CanConference() = 0;
    virtual bool CallbackCall(const QString& number, const TGroupId& groupId) = 0;
    virtual bool CallbackCallWithHandle(const QString& number, const TGroupId& groupId, const TGUID& callId) = 0;
    // A session with that GUID is in the list and the PBX no longer rings
    // the user's own phone first for it.
    virtual bool IsCallPlaced(const TGUID& callId) = 0;
    // Null while no user's settings are loaded.
    virtual TAbstractStorage* UserStorage() = 0;

protected:
    ~IAgentCallbackEnvironment() = default;
};

IAgentCallbackEnvironment& AgentCallbackEnvironment();
// Null restores the program's; returns the previous one.
IAgentCallbackEnvironment* SetAgentCallbackEnvironment(IAgentCallbackEnvironment* environment);

class TAgentCallbackViewForm final : public QWidget
{
    Q_OBJECT

public:
    static constexpr const char* FormName = "AgentCallbackViewForm";
    static constexpr int CountdownSeconds = 60;

    explicit TAgentCallbackViewForm(QWidget* owner = nullptr);
    ~TAgentCallbackViewForm() override;

    // ---- state ----
    int SecondsLeft() const { return FSecondsLeft; }
    bool ResultSent() const { return FResultSent; }
    bool Tracked() const { return FTracked; }
    bool Dialled() const { return FDialled; }
    const TGUID& CallId() const { return FCallId; }
    // The code of the chosen result, 0 when none.
    int SelectedResult() const;
    void SelectResult(int code);
    // 0 while the redial controls are disabled, else the count in seconds.
    uint32_t RedialDelay() const;

    // ---- what the buttons, the timer and the messages do ----
    void bDialClick();
    void bDoneClick();
    void bCancelClick();
    // One second of the countdown.
    void TimeoutTimerTimer();
    void UpdateControls();
    LRESULT WindowProcedure(TMessage& message);

    QLineEdit* eCallbackNumber = nullptr;
    QPushButton* bDial = nullptr;
    QGroupBox* rgCallbackResult = nullptr;
    QGroupBox* GroupBoxRedial = nullptr;
    QLabel* RedialInLabel = nullptr;
    QLineEdit* eRedial = nullptr;
    TUpDown* udRedial = nullptr;
    QComboBox* cbRedialInUnits = nullptr;
    QLabel* SecondsLeftLabel = nullptr;
    QPushButton* bDone = nullptr;
    QPushButton* bCancel = nullptr;
    QTimer* TimeoutTimer = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void ShowSecondsLeft();
    // Sends and answers whether the window may close now: sent, or no
    // call-back in progress. A refusal shows the error with the countdown
    // held, so the boxes of a failing "Timeout" never pile up.
    bool SendResultNow(int code, uint32_t redialDelay);
    void SendResult(int code, uint32_t redialDelay);

    IAgentCallbackEnvironment& FEnvironment;
    TGenericClientWindowBehaviour FBehaviour;
    QButtonGroup* FResults = nullptr;
    TGroupId FGroup;
    int FSecondsLeft = CountdownSeconds;
    bool FResultSent = false;
    bool FTracked = false;
    bool FDialled = false;
    bool FClosing = false;
    TGUID FCallId;
};

// Shows and activates the one window, making it when there is none; null
// when it cannot be made.
TAgentCallbackViewForm* ShowAgentCallbackView();

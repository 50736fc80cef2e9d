// The agent call-back window over surroundings of the test's own: a
// call-back of ACD group 5 ("Sales") to 5551234 in progress, a recorded
// dial centre and recorded error boxes. The countdown is ticked by the
// tests.

#include "AgentCallbackViewForm.h"

#include "testing/CallsTestSupport.h"
#include "UpDownControl.h"

#include "AppNotifications.h"
#include "MessageDialogs.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace
{
// Answers the form from plain fields the tests set, and records what it sends and dials. An
// accepted send clears InProgress, as the end of the call-back, so a close that follows finds
// nothing left to cancel. A refused send leaves it in progress.
class TFakeAgentCallbackEnvironment final : public IAgentCallbackEnvironment
{
public:
    bool InProgress = true;
    bool Conference = false;
    bool DialAnswer = true;
    // How many sends in a row the PBX refuses from now on.
    int SendFailures = 0;
    // Matches the form's call once a test copies CallId() here; until then IsCallPlaced answers
    // false for it.
    TGUID PlacedCall;
    QStringList Sent;  // "<number> <code> <delay>"
    QStringList Dials; // "call <number>" or "handle <number>"
    TGroupId Group{5, 0};

    // The null group once the call-back has ended, so the group and InProgress cannot contradict
    // each other.
    TGroupId CallbackGroup() override { return InProgress ? Group : GetNullGroupId(); }
    QString CallbackNumber() override { return QStringLiteral("5551234"); }
    bool IsCallbackInProgress() override { return InProgress; }
    bool SendCallbackResult(const QString& number, int code, uint32_t delay) override
    {
        // Recorded before the refusal below, so Sent lists attempts and not just accepted results.
        // With SendFailures at 2, three sends leave three entries.
        Sent << QStringLiteral("%1 %2 %3").arg(number).arg(code).arg(delay);
        if (SendFailures > 0)
        {
            --SendFailures;
            return false;
        }
        InProgress = false;
        return true;
    }
    QString ServiceName(const TGroupId& groupId) override
    {
        return SameGroupId(groupId, Group) ? QStringLiteral("Sales") : QString();
    }
    bool CanConference() override { return Conference; }
    bool CallbackCall(const QString& number, const TGroupId&) override
    {
        Dials << QStringLiteral("call ") + number;
        return DialAnswer;
    }
    // The prefix differs from CallbackCall's so that a test can tell whether the form dialled with
    // a call handle; the group and the handle themselves are not recorded.
    bool CallbackCallWithHandle(const QString& number, const TGroupId&, const TGUID&) override
    {
        Dials << QStringLiteral("handle ") + number;
        return DialAnswer;
    }
    bool IsCallPlaced(const TGUID& callId) override { return SameGuid(callId, PlacedCall); }
    TAbstractStorage* UserStorage() override { return nullptr; }
};

// Swaps in the fake environment and the recorded message boxes before a form exists, and takes
// them out after it is gone. FForm is a guarded pointer: it turns null when the form is deleted,
// which is how the tests see that a window went away.
class AgentCallbackViewTest : public TCallsTestBase
{
protected:
    void SetUp() override
    {
        TCallsTestBase::SetUp();
        FPrevious = SetAgentCallbackEnvironment(&FEnvironment);
        FPreviousRunner = SetMessageDialogRunner([this](const QString& text, TMsgDlgType, TMsgDlgButtons) {
            FErrors << text;
            // A box is modal: the countdown must not run under it.
            FTimerRanUnderBox = FTimerRanUnderBox || (FForm && FForm->TimeoutTimer->isActive());
            return mrOk;
        });
    }
    void TearDown() override
    {
        if (FForm)
        {
            // A test may leave its window open; with the call-back ended first, the deletion finds
            // none in progress.
            FEnvironment.InProgress = false;
            delete FForm.data();
        }
        SetMessageDialogRunner(FPreviousRunner);
        SetAgentCallbackEnvironment(FPrevious);
        TCallsTestBase::TearDown();
    }
    TAgentCallbackViewForm& Open()
    {
        // No owner holds the form: a closed one goes through a deferred delete, and TearDown
        // deletes one still open. Opening another before the first is gone would lose track of the
        // first.
        FForm = new TAgentCallbackViewForm();
        FForm->show();
        return *FForm;
    }
    // Runs the deletion a close scheduled: true when the window is gone.
    bool Gone()
    {
        // No event loop runs in these tests, so the deferred delete would stay queued. It is
        // delivered here by hand; the null receiver means whichever object has one waiting.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return FForm.isNull();
    }
    void Tick(int seconds)
    {
        // Calls the handler directly, so sixty seconds pass at once and it makes no difference
        // whether the timer is active. The loop ends early when the form is gone.
        for (int i = 0; i < seconds && FForm; ++i)
            FForm->TimeoutTimerTimer();
    }

    TFakeAgentCallbackEnvironment FEnvironment;
    QPointer<TAgentCallbackViewForm> FForm;
    QStringList FErrors;
    bool FTimerRanUnderBox = false;

private:
    IAgentCallbackEnvironment* FPrevious = nullptr;
    TMessageDialogRunner FPreviousRunner;
};

TEST_F(AgentCallbackViewTest, OpensWithTheNumberTheCountdownAndTheResultsOneToEight)
{
    TAgentCallbackViewForm& form = Open();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Sales Callback"));
    EXPECT_EQ(form.eCallbackNumber->text(), QStringLiteral("5551234"));
    EXPECT_EQ(form.eCallbackNumber->maxLength(), 31);
    EXPECT_TRUE(form.TimeoutTimer->isActive());
    EXPECT_EQ(form.TimeoutTimer->interval(), 1000);
    // Minutes and seconds: the full 60 seconds show as 01.00, and one tick later as 00.59.
    EXPECT_EQ(form.SecondsLeftLabel->text(), QStringLiteral("01.00"));
    EXPECT_EQ(form.SelectedResult(), cbrOK);
    EXPECT_TRUE(form.bDial->isDefault());
    EXPECT_FALSE(form.bDone->isDefault());
    QStringList texts;
    for (int code = 1; code <= 8; ++code)
    {
        auto* button = form.findChild<QRadioButton*>(QStringLiteral("rgCallbackResult%1").arg(code));
        ASSERT_NE(button, nullptr) << code;
        texts << button->text().remove(QLatin1Char('&'));
    }
    EXPECT_EQ(texts, (QStringList{"OK", "Busy", "No answer", "Wrong number", "Number does not exist",
                                  "Fax machine", "Answering machine", "Wrong person"}));
    EXPECT_EQ(form.cbRedialInUnits->count(), 3);
    EXPECT_EQ(form.cbRedialInUnits->itemText(0), QStringLiteral("minutes"));
    EXPECT_EQ(form.cbRedialInUnits->itemText(1), QStringLiteral("hours"));
    EXPECT_EQ(form.cbRedialInUnits->itemText(2), QStringLiteral("days"));
    Tick(1);
    EXPECT_EQ(form.SecondsLeftLabel->text(), QStringLiteral("00.59"));
}

TEST_F(AgentCallbackViewTest, ResultTextsOfEveryCode)
{
    // The index is the result code. 0 has no text; 9 and 10 are the cancel and timeout results,
    // which have no radio button.
    const char* const expected[] = {"",          "OK",          "Busy", "No answer", "Wrong number", "Number does not exist",
                                    "Fax machine", "Answering machine", "Wrong person", "Cancelled", "Timeout"};
    for (int code = 0; code <= 10; ++code)
        EXPECT_EQ(CallbackResultText(code), QString::fromLatin1(expected[code])) << code;
}

TEST_F(AgentCallbackViewTest, WithoutAnyActionSendsTimeoutAfterSixtySecondsAndCloses)
{
    Open();
    // 59 ticks leave one second, so nothing may be sent yet; the 60th sends code 10 with delay 0.
    Tick(59);
    EXPECT_TRUE(FEnvironment.Sent.isEmpty());
    EXPECT_FALSE(Gone());
    Tick(1);
    EXPECT_EQ(FEnvironment.Sent, QStringList{"5551234 10 0"});
    EXPECT_TRUE(Gone());
    EXPECT_TRUE(FErrors.isEmpty());
}

TEST_F(AgentCallbackViewTest, RedialControlsOnlyForBusyNoAnswerAnsweringMachineAndWrongPerson)
{
    TAgentCallbackViewForm& form = Open();
    for (int code = 1; code <= 8; ++code)
    {
        form.findChild<QRadioButton*>(QStringLiteral("rgCallbackResult%1").arg(code))->click();
        const bool redial = code == 2 || code == 3 || code == 7 || code == 8;
        EXPECT_EQ(form.GroupBoxRedial->isEnabled(), redial) << code;
        EXPECT_EQ(form.RedialInLabel->isEnabled(), redial) << code;
        EXPECT_EQ(form.cbRedialInUnits->isEnabled(), redial) << code;
        // 60 seconds is the untouched redial setting of 1 minute; the results without redial give
        // 0 for the same setting.
        EXPECT_EQ(form.RedialDelay(), redial ? 60u : 0u) << code;
        EXPECT_TRUE(form.bDone->isEnabled()) << code;
    }
}

TEST_F(AgentCallbackViewTest, DoneSendsTheChosenResultWithTheRedialDelay)
{
    struct TCase
    {
        int Code;
        int Count;
        int Unit;
        const char* Sent;
    };
    // The delay is the count times the unit in seconds: 2 hours are 2 * 3600 = 7200, 30 minutes
    // are 1800 and 1 day is 86400. A count of 0 gives 0, and OK ignores its 5 hours because it
    // allows no redial.
    const TCase cases[] = {
        {cbrBusy, 2, 1, "5551234 2 7200"},
        {cbrNoAnswer, 30, 0, "5551234 3 1800"},
        {cbrWrongPerson, 1, 2, "5551234 8 86400"},
        {cbrAnsweringMachine, 0, 1, "5551234 7 0"},
        {cbrOK, 5, 1, "5551234 1 0"},
    };
    for (const TCase& c : cases)
    {
        // The accepted send of the previous case ended the call-back; without this the next Done
        // would close without sending.
        FEnvironment.InProgress = true;
        FEnvironment.Sent.clear();
        TAgentCallbackViewForm& form = Open();
        form.SelectResult(c.Code);
        form.eRedial->setText(QString::number(c.Count));
        form.cbRedialInUnits->setCurrentIndex(c.Unit);
        form.bDone->click();
        EXPECT_EQ(FEnvironment.Sent, QStringList{QString::fromLatin1(c.Sent)}) << c.Sent;
        // Gone() also carries out the deletion, so the next case opens its form with none left
        // over.
        EXPECT_TRUE(Gone()) << c.Sent;
    }
}

TEST_F(AgentCallbackViewTest, RedialUpDownStepsWithinItsRange)
{
    TAgentCallbackViewForm& form = Open();
    form.SelectResult(cbrBusy);
    // The count starts at 1: the first step down reaches 0 and the second has to stay there.
    form.udRedial->Click(false);
    form.udRedial->Click(false);
    EXPECT_EQ(form.eRedial->text(), QStringLiteral("0"));
    form.eRedial->setText(QStringLiteral("32000"));
    form.udRedial->Click(true);
    EXPECT_EQ(form.eRedial->text(), QStringLiteral("32000"));
}

TEST_F(AgentCallbackViewTest, AStubThatCannotConferenceCountsAsDialledAtOnce)
{
    TAgentCallbackViewForm& form = Open();
    form.bDial->click();
    // Without conference ability the plain call is used, with no handle to follow, so a successful
    // dial is itself taken as dialled.
    EXPECT_EQ(FEnvironment.Dials, QStringList{"call 5551234"});
    EXPECT_TRUE(form.Dialled());
    EXPECT_FALSE(form.Tracked());
    EXPECT_FALSE(form.TimeoutTimer->isActive());
    EXPECT_TRUE(form.SecondsLeftLabel->isHidden());
    EXPECT_TRUE(form.bDone->isDefault());
    EXPECT_FALSE(form.bDial->isDefault());
}

TEST_F(AgentCallbackViewTest, ATrackedCallIsDialledOnceItsSessionIsPlaced)
{
    FEnvironment.Conference = true;
    TAgentCallbackViewForm& form = Open();
    form.bDial->click();
    EXPECT_EQ(FEnvironment.Dials, QStringList{"handle 5551234"});
    EXPECT_TRUE(form.Tracked());
    EXPECT_FALSE(form.Dialled());
    TMessage message{KM_SESSION_CHANGED, 0, 0};
    // PlacedCall does not hold the form's call yet: the message makes the form ask, and the answer
    // decides.
    form.WindowProcedure(message);
    EXPECT_FALSE(form.Dialled());
    FEnvironment.PlacedCall = form.CallId();
    form.WindowProcedure(message);
    EXPECT_TRUE(form.Dialled());
    EXPECT_TRUE(form.bDone->isDefault());
}

TEST_F(AgentCallbackViewTest, AFailedDialKeepsTheWindowUndialled)
{
    FEnvironment.DialAnswer = false;
    TAgentCallbackViewForm& form = Open();
    form.bDial->click();
    EXPECT_FALSE(form.Dialled());
    EXPECT_TRUE(form.bDial->isDefault());
    // The countdown stays stopped: only the dial button stops it.
    EXPECT_FALSE(form.TimeoutTimer->isActive());
}

TEST_F(AgentCallbackViewTest, TheEditedNumberIsTheOneDialledAndSent)
{
    TAgentCallbackViewForm& form = Open();
    form.eCallbackNumber->setText(QStringLiteral("5559999"));
    form.bDial->click();
    form.SelectResult(cbrOK);
    form.bDone->click();
    EXPECT_EQ(FEnvironment.Dials, QStringList{"call 5559999"});
    EXPECT_EQ(FEnvironment.Sent, QStringList{"5559999 1 0"});
}

TEST_F(AgentCallbackViewTest, CancelAndClosingSendCancelledOnce)
{
    Open().bCancel->click();
    // One entry proves that the close after the accepted cancel does not send a second 9.
    EXPECT_EQ(FEnvironment.Sent, QStringList{"5551234 9 0"});
    EXPECT_TRUE(Gone());

    FEnvironment.InProgress = true;
    FEnvironment.Sent.clear();
    Open().close();
    EXPECT_EQ(FEnvironment.Sent, QStringList{"5551234 9 0"});
    EXPECT_TRUE(Gone());
}

TEST_F(AgentCallbackViewTest, WithoutACallbackInProgressTheWindowClosesWithoutSending)
{
    TAgentCallbackViewForm& form = Open();
    // The call-back ends while the window is open, so Done has nothing left to answer.
    FEnvironment.InProgress = false;
    form.bDone->click();
    EXPECT_TRUE(FEnvironment.Sent.isEmpty());
    EXPECT_TRUE(Gone());
}

TEST_F(AgentCallbackViewTest, ARefusedResultShowsTheErrorAndKeepsTheWindowOpen)
{
    TAgentCallbackViewForm& form = Open();
    FEnvironment.SendFailures = 1;
    form.SelectResult(cbrBusy);
    form.bDone->click();
    EXPECT_EQ(FErrors, QStringList{"Failed to send callback result to QV. Please try again later."});
    EXPECT_FALSE(Gone());
    // Closing after a failed send sends no "Cancelled".
    form.close();
    // Sent holds refused attempts as well, so one entry means that the close did not even try. Its
    // 60 is the default redial of 1 minute.
    EXPECT_EQ(FEnvironment.Sent, QStringList{"5551234 2 60"});
    EXPECT_TRUE(Gone());
}

TEST_F(AgentCallbackViewTest, ARefusedTimeoutIsSentAgainEachSecondWithoutStackingBoxes)
{
    Open();
    // Ticks 60 and 61 are refused, with one box each, and tick 62 is accepted, which makes three
    // attempts and two boxes.
    FEnvironment.SendFailures = 2;
    Tick(60);
    EXPECT_EQ(FErrors.size(), 1);
    EXPECT_FALSE(FTimerRanUnderBox);
    // Asserted rather than expected, since the next line uses the form.
    ASSERT_FALSE(Gone());
    EXPECT_TRUE(FForm->TimeoutTimer->isActive());
    Tick(1);
    EXPECT_EQ(FErrors.size(), 2);
    ASSERT_FALSE(Gone());
    Tick(1);
    EXPECT_EQ(FEnvironment.Sent, (QStringList{"5551234 10 0", "5551234 10 0", "5551234 10 0"}));
    EXPECT_TRUE(Gone());
    EXPECT_FALSE(FTimerRanUnderBox);
}
} // namespace

#include "AgentCallbackViewForm.h"

#include "DialCenter.h"
#include "SessionBase.h"
#include "SessionList.h"
#include "UpDownControl.h"

#include "AgentCallback.h"
#include "AppNotifications.h"
#include "AssertionFailed.h"
#include "ClientState.h"
#include "MessageDialogs.h"
#include "QVUserGlobals.h"
#include "QVUserResourcesLocal.h"
#include "SettingsContainer.h"
#include "Tools.h"
#include "UserMode.h"
#include "UserNotification.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

namespace
{
const QString PlacementSection = QStringLiteral("AgentCallbackForm");
const QString PlacementValue = QStringLiteral("Placement");
constexpr int CallbackNumberLength = 31;
constexpr int RedialMaximum = 32000;
// Seconds of one count of each unit of cbRedialInUnits, in its order.
constexpr uint32_t UnitSeconds[] = {60, 3600, 86400};

struct TAgentCallbackViewFormTexts
{
    Q_DECLARE_TR_FUNCTIONS(AgentCallbackViewForm)
};

class TProgramAgentCallbackEnvironment final : public IAgentCallbackEnvironment
{
public:
    TGroupId CallbackGroup() override { return State().GetActiveGroupId(); }
    QString CallbackNumber() override { return State().GetPhoneToCall(); }
    bool IsCallbackInProgress() override { return State().IsCallbackInProgress(); }
    bool SendCallbackResult(const QString& number, int code, uint32_t redialDelay) override
    {
        return State().SendCallbackResult(number, static_cast<e_om_result>(code), redialDelay);
    }
    QString ServiceName(const TGroupId& groupId) override
    {
        return TClientState::Instance().UserMode().ModeName(groupId);
    }
    bool CanConference() override { return TDialCenter::Instance().CanConference(); }
    bool CallbackCall(const QString& number, const TGroupId& groupId) override
    {
        return TDialCenter::Instance().CallbackCall(number, groupId);
    }
    bool CallbackCallWithHandle(const QString& number, const TGroupId& groupId, const TGUID& callId) override
    {
        return TDialCenter::Instance().CallbackCallWithHandle(number, groupId, callId);
    }
    bool IsCallPlaced(const TGUID& callId) override
    {
        TSessionList* sessions = DialCenterEnvironment().Sessions();
        const TSession* session = sessions != nullptr ? sessions->FindByGuid(callId) : nullptr;
        return session != nullptr && !session->IsPbxOriginated();
    }
    TAbstractStorage* UserStorage() override
    {
        TClientState& state = TClientState::Instance();
        return state.Loaded() ? &state.UserStorage() : nullptr;
    }

private:
    static TAgentCallbackState& State() { return TClientState::Instance().AgentCallbackState(); }
};

IAgentCallbackEnvironment* InstalledEnvironment = nullptr;

bool TakesRedial(int code)
{
    return code == cbrBusy || code == cbrNoAnswer || code == cbrAnsweringMachine || code == cbrWrongPerson;
}
} // namespace

QString CallbackResultText(int code)
{
    switch (code)
    {
    case cbrNone: return QString();
    case cbrOK: return TAgentCallbackViewFormTexts::tr("OK");
    case cbrBusy: return TAgentCallbackViewFormTexts::tr("Busy");
    case cbrNoAnswer: return TAgentCallbackViewFormTexts::tr("No answer");
    case cbrWrongNumber: return TAgentCallbackViewFormTexts::tr("Wrong number");
    case cbrNumberNotExists: return TAgentCallbackViewFormTexts::tr("Number does not exist");
    case cbrFaxMachine: return TAgentCallbackViewFormTexts::tr("Fax machine");
    case cbrAnsweringMachine: return TAgentCallbackViewFormTexts::tr("Answering machine");
    case cbrWrongPerson: return TAgentCallbackViewFormTexts::tr("Wrong person");
    case cbrCancelled: return TAgentCallbackViewFormTexts::tr("Cancelled");
    case cbrTimeout: return TAgentCallbackViewFormTexts::tr("Timeout");
    default: QV_ASSERT(false, "AgentCallbackViewForm"); return QString();
    }
}

IAgentCallbackEnvironment& AgentCallbackEnvironment()
{
    static TProgramAgentCallbackEnvironment program;
    return InstalledEnvironment != nullptr ? *InstalledEnvironment : program;
}

IAgentCallbackEnvironment* SetAgentCallbackEnvironment(IAgentCallbackEnvironment* environment)
{
    IAgentCallbackEnvironment* previous = InstalledEnvironment;
    InstalledEnvironment = environment;
    return previous;
}

TAgentCallbackViewForm::TAgentCallbackViewForm(QWidget* owner)
    : QWidget(owner, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint),
      FEnvironment(AgentCallbackEnvironment())
{
    setObjectName(QString::fromLatin1(FormName));
    setAttribute(Qt::WA_DeleteOnClose);
    GetNullGuid(FCallId);

    auto* layout = new QVBoxLayout(this);
    auto* phone = new QGroupBox(tr("Phone"), this);
    phone->setObjectName(QStringLiteral("GroupBoxPhone"));
    auto* phoneRow = new QHBoxLayout(phone);
    auto* callbackLabel = new QLabel(tr("&Callback:"), phone);
    eCallbackNumber = new QLineEdit(phone);
    eCallbackNumber->setObjectName(QStringLiteral("eCallbackNumber"));
    eCallbackNumber->setMaxLength(CallbackNumberLength);
    callbackLabel->setBuddy(eCallbackNumber);
    bDial = new QPushButton(tr("&Dial"), phone);
    bDial->setObjectName(QStringLiteral("bDial"));
    phoneRow->addWidget(callbackLabel);
    phoneRow->addWidget(eCallbackNumber, 1);
    phoneRow->addWidget(bDial);
    layout->addWidget(phone);

    rgCallbackResult = new QGroupBox(tr(" Callback Result "), this);
    rgCallbackResult->setObjectName(QStringLiteral("rgCallbackResult"));
    rgCallbackResult->setFocusPolicy(Qt::TabFocus);
    auto* results = new QGridLayout(rgCallbackResult);
    FResults = new QButtonGroup(this);
    QStringList captions;
    for (int code = cbrOK; code <= cbrWrongPerson; ++code)
        captions << CallbackResultText(code);
    AddAccelerators(captions);
    // Two columns, filled top to bottom as a radio group fills them.
    const int rows = (captions.size() + 1) / 2;
    for (int i = 0; i < captions.size(); ++i)
    {
        auto* button = new QRadioButton(captions.at(i), rgCallbackResult);
        button->setObjectName(QStringLiteral("rgCallbackResult%1").arg(i + cbrOK));
        FResults->addButton(button, i + cbrOK);
        results->addWidget(button, i % rows, i / rows);
    }
    layout->addWidget(rgCallbackResult);

    GroupBoxRedial = new QGroupBox(tr(" Redial "), this);
    GroupBoxRedial->setObjectName(QStringLiteral("GroupBoxRedial"));
    auto* redialRow = new QHBoxLayout(GroupBoxRedial);
    RedialInLabel = new QLabel(tr("&Redial in"), GroupBoxRedial);
    RedialInLabel->setObjectName(QStringLiteral("RedialInLabel"));
    eRedial = new QLineEdit(QStringLiteral("1"), GroupBoxRedial);
    eRedial->setObjectName(QStringLiteral("eRedial"));
    RedialInLabel->setBuddy(eRedial);
    udRedial = new TUpDown(GroupBoxRedial);
    udRedial->setObjectName(QStringLiteral("udRedial"));
    udRedial->SetRange(0, RedialMaximum);
    udRedial->SetAssociate(eRedial);
    udRedial->SetPosition(1);
    cbRedialInUnits = new QComboBox(GroupBoxRedial);
    cbRedialInUnits->setObjectName(QStringLiteral("cbRedialInUnits"));
    redialRow->addWidget(RedialInLabel);
    redialRow->addWidget(eRedial);
    redialRow->addWidget(udRedial);
    redialRow->addWidget(cbRedialInUnits, 1);
    layout->addWidget(GroupBoxRedial);

    auto* bottom = new QHBoxLayout();
    SecondsLeftLabel = new QLabel(this);
    SecondsLeftLabel->setObjectName(QStringLiteral("SecondsLeftLabel"));
    QFont bold = SecondsLeftLabel->font();
    bold.setWeight(QFont::Bold);
    SecondsLeftLabel->setFont(bold);
    bDone = new QPushButton(tr("&Done"), this);
    bDone->setObjectName(QStringLiteral("bDone"));
    bCancel = new QPushButton(tr("Cancel"), this);
    bCancel->setObjectName(QStringLiteral("bCancel"));
    bottom->addWidget(SecondsLeftLabel);
    bottom->addStretch(1);
    bottom->addWidget(bDone);
    bottom->addWidget(bCancel);
    layout->addLayout(bottom);

    TimeoutTimer = new QTimer(this);
    TimeoutTimer->setObjectName(QStringLiteral("TimeoutTimer"));
    TimeoutTimer->setInterval(1000);

    connect(bDial, &QPushButton::clicked, this, [this] { bDialClick(); });
    connect(bDone, &QPushButton::clicked, this, [this] { bDoneClick(); });
    connect(bCancel, &QPushButton::clicked, this, [this] { bCancelClick(); });
    connect(FResults, &QButtonGroup::idClicked, this, [this](int) { UpdateControls(); });
    connect(TimeoutTimer, &QTimer::timeout, this, [this] { TimeoutTimerTimer(); });

    // FormCreate.
    InitGenericClientWindowBehaviour(FBehaviour, this);
    FBehaviour.SetPreviousProcedure([this](TMessage& message) { return WindowProcedure(message); });
    SelectResult(cbrOK);
    const IQVORDateTimeFormatter formatter;
    cbRedialInUnits->addItems({formatter.MinuteUnit(0), formatter.HourUnit(0), formatter.DayUnit(0)});
    cbRedialInUnits->setCurrentIndex(0);
    if (TAbstractStorage* storage = FEnvironment.UserStorage())
    {
        storage->SetSection(PlacementSection);
        storage->ReadPlacement(PlacementValue, this);
    }
    FSecondsLeft = CountdownSeconds;
    TimeoutTimer->start();
    ShowSecondsLeft();
    FGroup = FEnvironment.CallbackGroup();
    setWindowTitle(FormatPopupText(tr("%s Callback"), {FEnvironment.ServiceName(FGroup)}));
    eCallbackNumber->setText(FEnvironment.CallbackNumber());
    UpdateControls();
}

TAgentCallbackViewForm::~TAgentCallbackViewForm()
{
    FBehaviour.SetPreviousProcedure({});
}

int TAgentCallbackViewForm::SelectedResult() const
{
    const int code = FResults->checkedId();
    return code > 0 ? code : cbrNone;
}

void TAgentCallbackViewForm::SelectResult(int code)
{
    if (QAbstractButton* button = FResults->button(code))
        button->setChecked(true);
    UpdateControls();
}

uint32_t TAgentCallbackViewForm::RedialDelay() const
{
    if (!GroupBoxRedial->isEnabled())
        return 0;
    const int unit = std::clamp(cbRedialInUnits->currentIndex(), 0, 2);
    return static_cast<uint32_t>(udRedial->Position()) * UnitSeconds[unit];
}

void TAgentCallbackViewForm::UpdateControls()
{
    if (bDone == nullptr)
        return;
    bDial->setDefault(!FDialled);
    bDone->setDefault(FDialled);
    bDone->setEnabled(SelectedResult() != cbrNone);
    const bool redial = TakesRedial(SelectedResult());
    GroupBoxRedial->setEnabled(redial);
    RedialInLabel->setEnabled(redial);
    eRedial->setEnabled(redial);
    udRedial->setEnabled(redial);
    cbRedialInUnits->setEnabled(redial);
}

void TAgentCallbackViewForm::ShowSecondsLeft()
{
    const IQVORDateTimeFormatter formatter;
    SecondsLeftLabel->setText(formatter.ElapsedToStr(std::max(FSecondsLeft, 0) / 86400.0));
}

void TAgentCallbackViewForm::TimeoutTimerTimer()
{
    --FSecondsLeft;
    ShowSecondsLeft();
    if (FSecondsLeft <= 0)
        SendResult(cbrTimeout, 0);
}

void TAgentCallbackViewForm::bDialClick()
{
    TimeoutTimer->stop();
    SecondsLeftLabel->hide();
    TGUID callId;
    FTracked = FEnvironment.CanConference() && NewGuid(callId);
    const QString number = eCallbackNumber->text();
    if (FTracked)
    {
        // Dialled only once the session shows the call placed.
        FCallId = callId;
        if (FEnvironment.CallbackCallWithHandle(number, FGroup, FCallId))
            UpdateControls();
        return;
    }
    FDialled = FEnvironment.CallbackCall(number, FGroup);
    if (FDialled)
    {
        rgCallbackResult->setFocus();
        UpdateControls();
    }
}

void TAgentCallbackViewForm::bDoneClick()
{
    if (SelectedResult() != cbrNone)
        SendResult(SelectedResult(), RedialDelay());
}

void TAgentCallbackViewForm::bCancelClick()
{
    SendResult(cbrCancelled, 0);
}

bool TAgentCallbackViewForm::SendResultNow(int code, uint32_t redialDelay)
{
    FResultSent = true;
    if (!FEnvironment.IsCallbackInProgress())
        return true;
    if (FEnvironment.SendCallbackResult(eCallbackNumber->text(), code, redialDelay))
        return true;
    const bool counting = TimeoutTimer->isActive();
    TimeoutTimer->stop();
    ShowError(tr("Failed to send callback result to QV. Please try again later."));
    if (counting)
        TimeoutTimer->start();
    return false;
}

void TAgentCallbackViewForm::SendResult(int code, uint32_t redialDelay)
{
    if (SendResultNow(code, redialDelay))
        close();
}

void TAgentCallbackViewForm::closeEvent(QCloseEvent* event)
{
    if (!FResultSent && !SendResultNow(cbrCancelled, 0))
    {
        event->ignore();
        return;
    }
    TimeoutTimer->stop();
    if (TAbstractStorage* storage = FEnvironment.UserStorage())
    {
        storage->SetSection(PlacementSection);
        storage->WritePlacement(PlacementValue, this);
    }
    QWidget::closeEvent(event);
}

void TAgentCallbackViewForm::keyPressEvent(QKeyEvent* event)
{
    switch (event->key())
    {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    {
        QPushButton* button = FDialled ? bDone : bDial;
        if (button->isEnabled())
            button->click();
        return;
    }
    case Qt::Key_Escape: bCancel->click(); return;
    default: QWidget::keyPressEvent(event);
    }
}

LRESULT TAgentCallbackViewForm::WindowProcedure(TMessage& message)
{
    if (message.Msg == KM_SESSION_CHANGED && FTracked && !FDialled && FEnvironment.IsCallPlaced(FCallId))
    {
        FDialled = true;
        UpdateControls();
    }
    return 0;
}

TAgentCallbackViewForm* ShowAgentCallbackView()
{
    TAgentCallbackViewForm* form =
        CreateAppFormGuarded<TAgentCallbackViewForm>(QString::fromLatin1(TAgentCallbackViewForm::FormName));
    if (form != nullptr)
        ShowAndActivateForm(form, true);
    return form;
}

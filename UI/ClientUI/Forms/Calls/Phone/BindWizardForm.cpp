/*
 * Drives a dialog whose pages lead from choosing a way of binding to its outcome. The button
 * handlers ask the wizard helper for a page; WizardChanging prepares what that page needs, then
 * WizardChanged brings it to the front and, for a bind by a call, sends the request. Bindings go
 * through the environment's bound state, and the returned code ends in ShowBindResult or
 * ShowError. Control states are not stored: UpdateControls works them out from the widgets and the
 * current page after input, page changes and bind messages. The running timer doubles as the
 * record of a waiting call, so whatever ends the wait must stop it.
 */
#include "BindWizardForm.h"

#include "AppNotifications.h"
#include "AssertionFailed.h"
#include "ClientState.h"
#include "HelpModule.h"
#include "QVUserGlobals.h"
#include "QVUserResourcesLocal.h"
#include "SettingsContainer.h"
#include "SoftPhone.h"
#include "TabList.h"
#include "UserNotification.h"
#include "WaitCursor.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

const char* const BIND_WIZARD_FORM_NAME = "BindWizardForm";

namespace
{
// Supplies tr() with the fixed context "TBindWizardForm", under which the translations of this
// form's texts are looked up. Another context would leave the texts untranslated.
struct TBindWizardFormTexts
{
    Q_DECLARE_TR_FUNCTIONS(TBindWizardForm)
};

// SelectStoredOption reads and closeEvent writes under the same section and value, so the two must
// stay in step. The placement has a section of its own, which is why SetSection comes before each
// access.
const QString SettingsSection = QStringLiteral("BindWizard");
const QString BindTypeValue = QStringLiteral("BindType");
const QString BindWizardFormPlacementSection = QStringLiteral("BindWizardForm");
const QString BindWizardFormPlacementValue = QStringLiteral("Placement");
// Caps what can be typed on the device page. An id that arrives with a bind by a call goes
// straight to BindDevice and does not pass through this limit.
constexpr int DeviceIdLength = 32;

// Wraps a QTimer that has two possible owners: this object and the Qt parent given to the
// constructor. The QPointer settles which one deletes it: if the parent goes first the pointer
// turns null and the destructor does nothing, otherwise the destructor deletes the timer and Qt
// removes it from the parent's children.
class TQtBindWizardTimer final : public IBindWizardTimer
{
public:
    explicit TQtBindWizardTimer(QObject* owner) : FTimer(new QTimer(owner))
    {
        FTimer->setObjectName(QStringLiteral("TimeoutTimer"));
        // The timer is also the connection's context, so the connection ends with it. As the
        // destructor deletes the timer, the captured this is not used after the wrapper is gone.
        QObject::connect(FTimer, &QTimer::timeout, FTimer, [this]() {
            // An empty std::function throws when called, so a tick before OnTimer is assigned is
            // dropped.
            if (OnTimer)
                OnTimer();
        });
    }
    ~TQtBindWizardTimer() override
    {
        if (FTimer)
            delete FTimer.data();
    }
    void Start(int intervalMs) override { FTimer->start(intervalMs); }
    void Stop() override { FTimer->stop(); }
    bool IsActive() const override { return FTimer->isActive(); }
    int Interval() const override { return FTimer->interval(); }

private:
    QPointer<QTimer> FTimer;
};

// Holds the bound state by reference, so that state must outlive this object and the form using
// it.
class TProgramBindWizardEnvironment final : public IBindWizardEnvironment
{
public:
    explicit TProgramBindWizardEnvironment(TBoundState& bound) : FBound(bound) {}
    TBoundState& Bound() override { return FBound; }
    TAbstractStorage* UserStorage() override
    {
        // A failed assertion during the lookup becomes null, which lets the form test a pointer
        // and carry on without stored settings instead of handling an exception in its
        // constructor, on show and on close.
        try
        {
            return &TClientState::Instance().UserStorage();
        }
        catch (const EAssertionFailed&)
        {
            return nullptr;
        }
    }
    QString SoftphoneStartErrorText() override { return TSoftPhone::Instance().StartErrorText(); }
    std::unique_ptr<IBindWizardTimer> NewTimer(QObject* owner) override
    {
        return std::make_unique<TQtBindWizardTimer>(owner);
    }

private:
    TBoundState& FBound;
};

QLabel* NewLabel(const char* name, const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    // Device and contact names and the PBX's answers: never markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

QRadioButton* NewOption(const char* name, const QString& text, QWidget* parent)
{
    auto* option = new QRadioButton(text, parent);
    option->setObjectName(QLatin1String(name));
    return option;
}

// QStackedWidget numbers pages in the order they are added, and UpdateControls uses the wizard's
// page number directly as that index. BuildPages must therefore create the pages in the order of
// TPage; a page inserted in between would shift the ones after it.
QWidget* NewPage(const char* name, QStackedWidget* notebook)
{
    auto* page = new QWidget(notebook);
    page->setObjectName(QLatin1String(name));
    notebook->addWidget(page);
    return page;
}

// The list's background: the window colour when it is in use, another
// colour when it is not.
void SetBaseColour(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    // Without a colour group setColor changes the active, inactive and disabled groups together,
    // so the colour also holds while the widget is disabled.
    palette.setColor(QPalette::Base, colour);
    widget->setPalette(palette);
}
} // namespace

std::unique_ptr<IBindWizardEnvironment> NewProgramBindWizardEnvironment(TBoundState& bound)
{
    return std::make_unique<TProgramBindWizardEnvironment>(bound);
}

// ---- creation -------------------------------------------------------------------------------------------

TBindWizardForm::TBindWizardForm(IBindWizardEnvironment& environment, QWidget* owner)
    : QDialog(owner), FEnvironment(environment), FWizard(std::make_unique<TWizardHelper>(
                                                     std::initializer_list<int>{pgSuccess},
                                                     std::initializer_list<int>{pgBindByCall}))
{
    setObjectName(QLatin1String(BIND_WIZARD_FORM_NAME));
    // Closing frees the form, so a pointer to it must not be kept past close().
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(TBindWizardFormTexts::tr("Bind A Phone"));
    setFixedSize(420, 280);
    // The widgets have to exist before the first GoToPage below, because the page handlers work on
    // the notebook, the options and the buttons.
    BuildPages();
    InitGenericClientWindowBehaviour(FBehaviour, this);
    FBehaviour.SetPreviousProcedure([this](TMessage& message) { return WindowProcedure(message); });

    FTimeoutTimer = FEnvironment.NewTimer(this);
    FTimeoutTimer->OnTimer = [this]() { TimeoutTimerTimer(); };

    // Both handlers are set before the first page is requested, so that it is prepared and shown
    // in the same way as later ones.
    FWizard->OnChanging = [this](TWizardHelper*, int newPage, bool&) { WizardChanging(newPage); };
    FWizard->OnChange = [this](TWizardHelper*) { WizardChanged(); };
    FWizard->GoToPage(pgSelection);

    if (TAbstractStorage* storage = FEnvironment.UserStorage())
    {
        storage->SetSection(BindWizardFormPlacementSection);
        storage->ReadPlacement(BindWizardFormPlacementValue, this);
    }
}

TBindWizardForm::~TBindWizardForm() = default;

void TBindWizardForm::BuildPages()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 8, 8, 8);

    CurrentlyBoundLabel = NewLabel("CurrentlyBoundLabel", QString(), this);
    QFont bold = CurrentlyBoundLabel->font();
    bold.setBold(true);
    CurrentlyBoundLabel->setFont(bold);
    outer->addWidget(CurrentlyBoundLabel);

    Notebook = new QStackedWidget(this);
    Notebook->setObjectName(QStringLiteral("Notebook"));
    outer->addWidget(Notebook, 1);

    // 0: the ways to bind.
    QWidget* selection = NewPage("Selection", Notebook);
    auto* options = new QVBoxLayout(selection);
    rbBindByID = NewOption("rbBindByID", TBindWizardFormTexts::tr("Bind &device by ID"), selection);
    rbBindByContact = NewOption("rbBindByContact", TBindWizardFormTexts::tr("Bind registered &contact"), selection);
    rbBindByCall = NewOption("rbBindByCall", TBindWizardFormTexts::tr("Bind by a call &from the device"), selection);
    rbBindToSoftPhone = NewOption("rbBindToSoftPhone", TBindWizardFormTexts::tr("Bind to internal &Softphone"), selection);
    rbBindToRecent = NewOption("rbBindToRecent", TBindWizardFormTexts::tr("Bind &recent"), selection);
    cbRecentBinds = new QComboBox(selection);
    cbRecentBinds->setObjectName(QStringLiteral("cbRecentBinds"));
    // The group gives CheckedOption a single place to ask for the checked button, and lets
    // SetOptionChecked lift the exclusivity for a moment.
    FOptions = new QButtonGroup(this);
    for (QRadioButton* option : {rbBindByID, rbBindByContact, rbBindByCall, rbBindToSoftPhone, rbBindToRecent})
    {
        FOptions->addButton(option);
        options->addWidget(option);
        // The clicked signal comes from the user and not from setChecked, so the checks that
        // CheckOptions makes itself do not lead back into UpdateControls.
        connect(option, &QRadioButton::clicked, this, [this]() { UpdateControls(); });
    }
    auto* recentRow = new QHBoxLayout;
    recentRow->addSpacing(20);
    recentRow->addWidget(cbRecentBinds, 1);
    options->addLayout(recentRow);
    options->addStretch(1);
    // Unlike clicked, this signal also fires when code changes the list, which is why
    // FillRecentList blocks it.
    connect(cbRecentBinds, &QComboBox::currentIndexChanged, this, [this]() { UpdateControls(); });

    // 1: a device id.
    QWidget* deviceIdPage = NewPage("DeviceID", Notebook);
    auto* deviceIdLayout = new QVBoxLayout(deviceIdPage);
    QLabel* deviceIdLabel = NewLabel("DeviceIDLabel", TBindWizardFormTexts::tr("Device ID"), deviceIdPage);
    eDeviceID = new QLineEdit(deviceIdPage);
    eDeviceID->setObjectName(QStringLiteral("eDeviceID"));
    eDeviceID->setMaxLength(DeviceIdLength);
    deviceIdLabel->setBuddy(eDeviceID);
    deviceIdLayout->addWidget(deviceIdLabel);
    deviceIdLayout->addWidget(eDeviceID);
    deviceIdLayout->addStretch(1);
    connect(eDeviceID, &QLineEdit::textChanged, this, [this]() { UpdateControls(); });

    // 2: the user's registered contacts.
    QWidget* contactPage = NewPage("ContactList", Notebook);
    auto* contactLayout = new QVBoxLayout(contactPage);
    ContactListLabel = NewLabel("ContactListLabel", TBindWizardFormTexts::tr("Contact List"), contactPage);
    ContactList = new TTabListBox(contactPage);
    ContactList->setObjectName(QStringLiteral("ContactList"));
    ContactListLabel->setBuddy(ContactList);
    contactLayout->addWidget(ContactListLabel);
    contactLayout->addWidget(ContactList, 1);
    connect(ContactList, &QListWidget::itemSelectionChanged, this, [this]() { UpdateControls(); });

    // 3: the number to call from the phone.
    QWidget* callPage = NewPage("BindbyCall", Notebook);
    auto* callLayout = new QVBoxLayout(callPage);
    BindByDialLabel = NewLabel("BindByDialLabel", QString(), callPage);
    callLayout->addWidget(BindByDialLabel);
    callLayout->addStretch(1);

    // 4 and 5: the outcome.
    QWidget* successPage = NewPage("Success", Notebook);
    auto* successLayout = new QVBoxLayout(successPage);
    SuccessLabel = NewLabel("SuccessLabel", QString(), successPage);
    successLayout->addWidget(SuccessLabel);
    successLayout->addStretch(1);
    QWidget* errorPage = NewPage("BindError", Notebook);
    auto* errorLayout = new QVBoxLayout(errorPage);
    BindErrorLabel = NewLabel("BindErrorLabel", QString(), errorPage);
    BindErrorDescrLabel = NewLabel("BindErrorDescrLabel", QString(), errorPage);
    errorLayout->addWidget(BindErrorLabel);
    errorLayout->addWidget(BindErrorDescrLabel);
    errorLayout->addStretch(1);

    auto* buttons = new QHBoxLayout;
    bHelp = new QPushButton(TBindWizardFormTexts::tr("&Help"), this);
    bHelp->setObjectName(QStringLiteral("bHelp"));
    // Push buttons in a QDialog are auto-default, so a focused one would take the Enter key.
    // Switching that off here, and on Back and Close, leaves Enter in the device id field to Next.
    bHelp->setAutoDefault(false);
    bBack = new QPushButton(TBindWizardFormTexts::tr("<  &Back"), this);
    bBack->setObjectName(QStringLiteral("bBack"));
    bBack->setAutoDefault(false);
    bNext = new QPushButton(TBindWizardFormTexts::tr("&Next  >"), this);
    bNext->setObjectName(QStringLiteral("bNext"));
    bNext->setDefault(true);
    bCancel = new QPushButton(TBindWizardFormTexts::tr("Close"), this);
    bCancel->setObjectName(QStringLiteral("bCancel"));
    bCancel->setAutoDefault(false);
    buttons->addWidget(bHelp);
    buttons->addStretch(1);
    buttons->addWidget(bBack);
    buttons->addWidget(bNext);
    buttons->addSpacing(8);
    buttons->addWidget(bCancel);
    outer->addLayout(buttons);
    connect(bHelp, &QPushButton::clicked, this, []() { ShowHelpFile(); });
    connect(bBack, &QPushButton::clicked, this, [this]() { bBackClick(); });
    connect(bNext, &QPushButton::clicked, this, [this]() { bNextClick(); });
    connect(bCancel, &QPushButton::clicked, this, [this]() { bCancelClick(); });
}

void TBindWizardForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A window can be shown more than once in its life. The stored option is applied the first
    // time only, or a later show would overwrite what the user has chosen since.
    if (FShown)
        return;
    FShown = true;
    // The order matters: the recent option is enabled by the number of entries in its list, so the
    // list must be filled before a stored btRecent can be selected. UpdateControls then settles
    // the buttons, and the focus goes to the option finally checked.
    FillRecentList();
    SelectStoredOption();
    UpdateControls();
    FocusPageControl();
}

void TBindWizardForm::closeEvent(QCloseEvent* event)
{
    // Whichever way the window closes, a waiting bind by a call is
    // withdrawn at the PBX.
    if (BindByCallRunning())
        CancelBindByCallRequest();
    // The radio buttons keep their state while other pages are open, so the option is stored
    // correctly even when the window closes on the success page.
    if (TAbstractStorage* storage = FEnvironment.UserStorage())
    {
        storage->SetSection(SettingsSection);
        storage->WriteInteger(BindTypeValue, CheckedBindType());
        storage->SetSection(BindWizardFormPlacementSection);
        storage->WritePlacement(BindWizardFormPlacementValue, this);
    }
    // Not QDialog's close, which would reject, and so close, once more.
    event->accept();
}

void TBindWizardForm::reject()
{
    // Going through close() makes Escape run closeEvent, which withdraws a waiting call and saves
    // the settings.
    bCancelClick();
}

// ---- the options ------------------------------------------------------------------------------------

QRadioButton* TBindWizardForm::CheckedOption() const
{
    // Null when no option is checked, as qobject_cast passes a null pointer through.
    return qobject_cast<QRadioButton*>(FOptions->checkedButton());
}

void TBindWizardForm::SetOptionChecked(QRadioButton* option, bool checked)
{
    // The group would not let its checked button be unchecked.
    FOptions->setExclusive(false);
    option->setChecked(checked);
    FOptions->setExclusive(true);
}

// Inverse of the switch in SelectStoredOption; both must agree on the numbers, since they are what
// is stored. With nothing checked the answer is btDeviceID.
int TBindWizardForm::CheckedBindType() const
{
    if (rbBindByContact->isChecked())
        return btContact;
    if (rbBindByCall->isChecked())
        return btCall;
    if (rbBindToSoftPhone->isChecked())
        return btSoftPhone;
    if (rbBindToRecent->isChecked())
        return btRecent;
    return btDeviceID;
}

// The earlier choice is kept as a row number, not as a text. If row 2 was chosen, it is chosen
// again when at least three entries come back; with one or two entries row 0 is taken, and with
// none the list has no current row.
void TBindWizardForm::FillRecentList()
{
    const int previous = cbRecentBinds->currentIndex();
    QStringList texts;
    // Texts and FRecentIndexes run in parallel: the row chosen in the list is the position in
    // FRecentIndexes where bNextClick finds the history index.
    FEnvironment.Bound().GetHistory(texts, FRecentIndexes);
    {
        // Clearing the list would otherwise signal a change while it is empty, and CheckOptions
        // would then disable and uncheck the recent option. The callers refresh the controls
        // themselves once the list is complete.
        const QSignalBlocker blocker(cbRecentBinds);
        cbRecentBinds->clear();
        cbRecentBinds->addItems(texts);
        if (previous >= 0 && previous < cbRecentBinds->count())
            cbRecentBinds->setCurrentIndex(previous);
        else if (cbRecentBinds->count() > 0)
            cbRecentBinds->setCurrentIndex(0);
    }
}

void TBindWizardForm::SelectStoredOption()
{
    int stored = btDeviceID;
    if (TAbstractStorage* storage = FEnvironment.UserStorage())
    {
        storage->SetSection(SettingsSection);
        stored = storage->ReadInteger(BindTypeValue, btDeviceID);
    }
    // The enabling comes from the option check first.
    CheckOptions();
    QRadioButton* option = nullptr;
    switch (stored)
    {
    case btDeviceID: option = rbBindByID; break;
    case btContact: option = rbBindByContact; break;
    case btCall: option = rbBindByCall; break;
    case btSoftPhone: option = rbBindToSoftPhone; break;
    case btRecent: option = rbBindToRecent; break;
    // An unknown stored number keeps the option that CheckOptions has just picked.
    default: return;
    }
    // A stored option may no longer be possible, such as btRecent with an empty history. The
    // device id option that replaces it can be disabled too; the UpdateControls that follows in
    // showEvent then moves the check to the first enabled option.
    if (option->isEnabled())
        option->setChecked(true);
    else
        rbBindByID->setChecked(true);
}

void TBindWizardForm::CheckOptions()
{
    TBoundState& bound = FEnvironment.Bound();
    rbBindByID->setEnabled(bound.CanBindKind(bkDevice));
    // A bind by a call ends in BindDevice with the id of the calling phone, so it depends on the
    // same kind as the bind by id.
    rbBindByCall->setEnabled(bound.CanBindKind(bkDevice));
    rbBindByContact->setEnabled(bound.CanBindKind(bkContact));
    rbBindToSoftPhone->setEnabled(bound.CanBindKind(bkSoftphone));
    rbBindToRecent->setEnabled(cbRecentBinds->count() > 0);

    const std::initializer_list<QRadioButton*> order = {rbBindByID, rbBindByContact, rbBindByCall,
                                                        rbBindToSoftPhone, rbBindToRecent};
    // The options are exclusive, so at most one can be checked and the loop may stop at the first
    // hit. It has to be unchecked here, or the search below would see a checked button and not
    // look for a replacement.
    for (QRadioButton* option : order)
        if (option->isChecked() && !option->isEnabled())
        {
            SetOptionChecked(option, false);
            break;
        }
    QRadioButton* checked = CheckedOption();
    // The first enabled option in the listed order takes over. For example, when devices cannot be
    // bound but contacts can, the choice falls on the contact option. If none is enabled, Next is
    // disabled as well.
    if (checked == nullptr)
        for (QRadioButton* option : order)
            if (option->isEnabled())
            {
                option->setChecked(true);
                checked = option;
                break;
            }
    bNext->setEnabled(checked != nullptr);

    // The list is in use only with its option; a list not in use takes its
    // parent's colour.
    const bool recent = rbBindToRecent->isEnabled() && rbBindToRecent->isChecked();
    cbRecentBinds->setEnabled(recent);
    SetBaseColour(cbRecentBinds, recent ? palette().color(QPalette::Base)
                                        : cbRecentBinds->parentWidget()->palette().color(QPalette::Window));
}

// Sets the controls from the current state alone, so it can be called again at any time without
// harm to the user's choice of page. Page handlers rely on it to bring the new page to the front.
void TBindWizardForm::UpdateControls()
{
    const int page = FWizard->CurrentPage();
    Notebook->setCurrentIndex(page);
    bBack->setEnabled(FWizard->CanGoBack());
    switch (page)
    {
    case pgSelection: CheckOptions(); break;
    // Tests the same trimmed text that bNextClick binds, so an id of blanks alone cannot be sent
    // with the button.
    case pgDeviceID: bNext->setEnabled(!eDeviceID->text().trimmed().isEmpty()); break;
    case pgContactList:
        // bNextClick asserts a valid row on this page, so the button must stay disabled until a
        // row is current and selected.
        bNext->setEnabled(ContactList->count() > 0 && ContactList->currentRow() >= 0 &&
                          !ContactList->selectedItems().isEmpty());
        break;
    // Nothing here is for the user to confirm: the phone's notification, the timeout, Back or
    // closing ends this page.
    case pgBindByCall: bNext->setEnabled(false); break;
    default: bNext->setEnabled(true); break;
    }
    bNext->setText(FWizard->HasNextPage() ? TBindWizardFormTexts::tr("&Next  >") : TBindWizardFormTexts::tr("&Finish"));

    TBoundState& bound = FEnvironment.Bound();
    // Kind and target are joined into one argument, the kind in lower case: "Device" and "1001"
    // would read "device 1001".
    if (bound.IsBound())
        CurrentlyBoundLabel->setText(
            FormatPopupText(TBindWizardFormTexts::tr("Currently bound to %s"),
                            {bound.GetKindName().toLower() + QLatin1Char(' ') + bound.GetTarget()}));
    else
        CurrentlyBoundLabel->setText(TBindWizardFormTexts::tr("To initiate a call, you must first bind your QVOR to a device"));
}

// Called after UpdateControls has switched the notebook, so the focus goes to a control on the
// visible page.
void TBindWizardForm::FocusPageControl()
{
    switch (FWizard->CurrentPage())
    {
    case pgSelection:
        for (QRadioButton* option : {rbBindByID, rbBindByContact, rbBindByCall, rbBindToSoftPhone})
            if (option->isChecked())
            {
                option->setFocus();
                break;
            }
        break;
    case pgDeviceID: eDeviceID->setFocus(); break;
    case pgContactList: ContactList->setFocus(); break;
    default: break;
    }
}

// ---- page changes -----------------------------------------------------------------------------------------

void TBindWizardForm::WizardChanging(int newPage)
{
    // Runs before the change, so CurrentPage() is still the page being left while newPage is the
    // one to come. The contact case depends on this: the list is fetched when coming from the
    // selection, but coming back from the error page keeps the list and the chosen row.
    switch (newPage)
    {
    case pgSelection: FillRecentList(); break;
    case pgContactList:
        if (FWizard->CurrentPage() == pgSelection)
            ReadContactList();
        break;
    case pgBindByCall: FStartBindByCall = true; break;
    default: break;
    }
}

void TBindWizardForm::WizardChanged()
{
    // The page must be in front before the call request starts, since StartBindByCall paints its
    // waiting text and then blocks.
    UpdateControls();
    FocusPageControl();
    if (FStartBindByCall && FWizard->CurrentPage() == pgBindByCall)
    {
        // Cleared before the request, because a failure changes the page from inside
        // StartBindByCall and so enters this method again.
        FStartBindByCall = false;
        StartBindByCall();
    }
}

void TBindWizardForm::ReadContactList()
{
    {
        // The inner block ends the wait cursor as soon as the request returns, before the result
        // is shown. The binding calls below use the same pattern.
        const TWaitCursor wait;
        FContactsRead = FEnvironment.Bound().GetContacts(FContacts);
    }
    if (FContactsRead)
    {
        QStringList texts;
        for (const TUserContactData& contact : FContacts)
            texts << contact.Display;
        // An unchanged list is not rebuilt. Differing lengths end the comparison at once, which
        // also keeps item(i) within the existing rows.
        bool same = ContactList->count() == texts.size();
        for (int i = 0; same && i < texts.size(); ++i)
            same = ContactList->item(i)->text() == texts[i];
        if (!same)
        {
            ContactList->clear();
            // Row i of the list must stand for FContacts[i], as bNextClick picks the contact by
            // row number. Sorting or filtering the widget alone would bind the wrong one.
            ContactList->addItems(texts);
            ContactList->UpdateScrollWidth();
        }
        ContactListLabel->setText(texts.isEmpty() ? TBindWizardFormTexts::tr("The contact list is empty")
                                                  : TBindWizardFormTexts::tr("Contact List"));
        if (ContactList->count() > 0)
            ContactList->setCurrentRow(0);
    }
    else
    {
        // Contacts and rows are emptied together, so no row can refer to an old contact and Next
        // stays disabled.
        FContacts.clear();
        ContactList->clear();
        ContactListLabel->setText(TBindWizardFormTexts::tr("Unable to retrieve contact list. Please try again."));
    }
    // After a failed read only the label with its message remains. A list that was read but is
    // empty stays visible, in the window colour.
    ContactList->setVisible(FContactsRead);
    SetBaseColour(ContactList, ContactList->count() == 0 ? palette().color(QPalette::Window)
                                                         : palette().color(QPalette::Base));
}

// ---- the buttons ------------------------------------------------------------------------------------------

void TBindWizardForm::bNextClick()
{
    TBoundState& bound = FEnvironment.Bound();
    switch (FWizard->CurrentPage())
    {
    case pgSelection:
        if (rbBindByID->isChecked())
            FWizard->GoToPage(pgDeviceID);
        else if (rbBindByContact->isChecked())
            FWizard->GoToPage(pgContactList);
        else if (rbBindByCall->isChecked())
            FWizard->GoToPage(pgBindByCall);
        else if (rbBindToSoftPhone->isChecked())
        {
            int code = 0;
            {
                const TWaitCursor wait;
                code = bound.BindToSoftphone();
            }
            // A failure here is explained by the softphone's own start error, so it bypasses
            // ShowBindResult, which would look up a text for the code.
            if (code == Bind_Ok)
                ShowBindResult(code, QString());
            else
                ShowError(FormatPopupText(TBindWizardFormTexts::tr("%s has not been bound"), {TBindWizardFormTexts::tr("Softphone")}),
                          FEnvironment.SoftphoneStartErrorText());
        }
        else if (rbBindToRecent->isChecked())
        {
            // The row is translated into a history index: with FRecentIndexes holding 0, 2 and 3,
            // row 1 gives 2. A row outside the range, such as -1 for no selection, is passed on as
            // -1.
            const int selected = cbRecentBinds->currentIndex();
            const QString name = cbRecentBinds->currentText();
            const int index =
                selected >= 0 && selected < static_cast<int>(FRecentIndexes.size()) ? FRecentIndexes[selected] : -1;
            int code = 0;
            {
                const TWaitCursor wait;
                code = bound.BindToHistoryEntry(index);
            }
            ShowBindResult(code, name);
        }
        break;
    case pgDeviceID: BindDevice(eDeviceID->text().trimmed()); break;
    case pgContactList:
    {
        const int row = ContactList->currentRow();
        QV_ASSERT(row >= 0 && row < static_cast<int>(FContacts.size()), "BindWizard");
        const TUserContactData contact = FContacts[static_cast<size_t>(row)];
        int code = 0;
        {
            const TWaitCursor wait;
            code = bound.BindToContact(contact);
        }
        ShowBindResult(code, ContactList->item(row)->text());
        break;
    }
    // The button is disabled on this page, but the handler is public and can be called directly;
    // it then does nothing.
    case pgBindByCall: break;
    // Next works as Back here. As the call page stays out of the history, a failed bind by a call
    // does not lead back into a new request.
    case pgBindError: FWizard->GoBack(); break;
    case pgSuccess: close(); break;
    default: break;
    }
}

void TBindWizardForm::bBackClick()
{
    // The request is withdrawn before the page is left; a timer left running would later show the
    // timeout error over another page.
    if (FWizard->CurrentPage() == pgBindByCall && BindByCallRunning())
        CancelBindByCallRequest();
    if (FWizard->CanGoBack())
        FWizard->GoBack();
}

void TBindWizardForm::bCancelClick()
{
    // The close withdraws a waiting bind by a call.
    close();
}

// ---- binding ----------------------------------------------------------------------------------------------

void TBindWizardForm::BindDevice(const QString& deviceId)
{
    // Shared by the device page and the phone's notification, so both report their outcome through
    // the same pages.
    int code = 0;
    {
        const TWaitCursor wait;
        code = FEnvironment.Bound().BindToDevice(deviceId);
    }
    ShowBindResult(code, deviceId);
}

void TBindWizardForm::ShowBindResult(int code, const QString& name)
{
    if (code == Bind_Ok)
    {
        // On success the text comes from the bound state's new target, not from the name passed
        // in. Labels are filled before the page change so that the page appears complete.
        SuccessLabel->setText(
            FormatPopupText(TBindWizardFormTexts::tr("%s has been successfully bound"), {FEnvironment.Bound().GetTargetText()}));
        FWizard->GoToPage(pgSuccess);
        return;
    }
    QString description;
    try
    {
        description = TBoundState::BindResultText(code, name);
    }
    catch (const EAssertionFailed&)
    {
        // A code the PBX should not answer has no text.
    }
    ShowError(FormatPopupText(TBindWizardFormTexts::tr("%s has not been bound"), {name}), description);
}

void TBindWizardForm::ShowError(const QString& text, const QString& description)
{
    BindErrorLabel->setText(text);
    BindErrorDescrLabel->setText(description);
    FWizard->GoToPage(pgBindError);
}

// ---- the bind by a call -------------------------------------------------------------------------------------

bool TBindWizardForm::BindByCallRunning() const
{
    // There is no separate flag: the timer is started only after the request succeeded and is
    // stopped by CancelBindByCallRequest.
    return FTimeoutTimer->IsActive();
}

void TBindWizardForm::StartBindByCall()
{
    BindByDialLabel->setText(TBindWizardFormTexts::tr("Trying to get new binding address. Please wait..."));
    bNext->setEnabled(false);
    // The request below holds up the event loop, so the waiting text has to be painted now or it
    // would not appear until the answer is there.
    BindByDialLabel->repaint();
    int code = 0;
    {
        const TWaitCursor wait;
        // Starts from an empty request so that nothing from an earlier attempt is carried over.
        FBindByCallRequest = TBindByCallRequest();
        code = FEnvironment.Bound().BindByCall(FBindByCallRequest);
    }
    // The timer has not been started at this point, so nothing counts as waiting and a later close
    // has no request to withdraw.
    if (code != 0)
    {
        ShowError(TBindWizardFormTexts::tr("Failed to get new binding address"), QString());
        return;
    }
    // Milliseconds become whole seconds, rounded down: 90500 gives 90. Anything below 1000 gives
    // 0, and the first tick then ends the wait.
    FSecondsLeft = static_cast<int>(FBindByCallRequest.TimeAllowed / 1000);
    ShowCountdown();
    FTimeoutTimer->Start(TimeoutIntervalMs);
}

void TBindWizardForm::ShowCountdown()
{
    const IQVORDateTimeFormatter formatter;
    BindByDialLabel->setText(FormatPopupText(
        TBindWizardFormTexts::tr("Please, call number %s within %s"),
        {FBindByCallRequest.Number.trimmed(), formatter.DurationToStr(static_cast<uint32_t>(FSecondsLeft))}));
}

void TBindWizardForm::TimeoutTimerTimer()
{
    // With 3 seconds allowed the text shows 3, then 2 and 1, and the third tick reaches 0 and ends
    // the wait.
    --FSecondsLeft;
    if (FSecondsLeft > 0)
    {
        ShowCountdown();
        return;
    }
    // Also stops the repeating timer, which must happen before the error page opens or the ticks
    // would go on behind it.
    CancelBindByCallRequest();
    ShowError(TBindWizardFormTexts::tr("Timeout expired"), QString());
}

void TBindWizardForm::CancelBindByCallRequest()
{
    // The timer stops first, so whatever arrives while the bound state withdraws the request finds
    // no bind by a call running. The request itself is kept, as the withdrawal needs it.
    FTimeoutTimer->Stop();
    FSecondsLeft = 0;
    FEnvironment.Bound().CancelBindByCall(FBindByCallRequest);
}

void TBindWizardForm::BindCallNotification(bool failed, const QString& deviceId)
{
    // A notification that comes after the timeout, Back or another notification is ignored, so it
    // cannot replace the page the user is on.
    if (!BindByCallRunning())
        return;
    // Ends the wait for both outcomes and before any page change; otherwise the countdown could
    // run out over the result of the bind.
    CancelBindByCallRequest();
    if (failed)
        ShowError(TBindWizardFormTexts::tr("Bind request failed"), QString());
    else
        BindDevice(deviceId);
}

// ---- messages -----------------------------------------------------------------------------------------------

LRESULT TBindWizardForm::WindowProcedure(TMessage& message)
{
    switch (message.Msg)
    {
    // The binding can change while any page is open, so this refreshes the recent list and the
    // "Currently bound" line without changing the page.
    case KM_BIND_CHANGED:
        FillRecentList();
        UpdateControls();
        return 1;
    case KM_BIND_BY_CALL_NOTIF_RECVD:
    {
        // The text lives only during the message: copied first.
        const QString deviceId = message.WParam == 0 && message.LParam != 0
                                     ? QString::fromUtf8(reinterpret_cast<const char*>(message.LParam))
                                     : QString();
        BindCallNotification(message.WParam != 0, deviceId);
        return 0;
    }
    default: return 0;
    }
}

// ---- the one window -------------------------------------------------------------------------------------------

TBindWizardForm* FindBindWizard()
{
    // Null both when no form has the name and when the form found is of another class.
    return dynamic_cast<TBindWizardForm*>(FindFormByName(QLatin1String(BIND_WIZARD_FORM_NAME)));
}

TBindWizardForm* ShowBindWizard(IBindWizardEnvironment& environment)
{
    // The given environment is used only by this factory; a wizard that is already open keeps the
    // one it was created with.
    TBindWizardForm* form = CreateAppFormGuarded<TBindWizardForm>(
        QLatin1String(BIND_WIZARD_FORM_NAME),
        [&environment](QWidget* owner) { return new TBindWizardForm(environment, owner); });
    if (form == nullptr)
        return nullptr;
    ShowAndActivateForm(form, true);
    return form;
}

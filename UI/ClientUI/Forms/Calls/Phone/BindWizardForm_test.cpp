/*
 * Drives the bind wizard form through its buttons, fields and window messages, and checks the
 * pages, texts and PBX requests that come out. The bound state behind the form is real; the PBX,
 * the storage, the softphone and the countdown timer are fakes that the fixture owns. A test sets
 * up the fakes, opens the wizard with Open(), clicks through the pages, then reads the widgets and
 * the request log. SetUp loads the bound state and then empties that log, so requests made by
 * loading are not counted.
 */
#include "BindWizardForm.h"

#include "AppNotifications.h"
#include "testing/CallsTestSupport.h"
#include "SettingsContainer.h"
#include "TabList.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>

#include <gtest/gtest.h>

#include <memory>

namespace
{
// The countdown's timer, ticked by the test.
class TFakeWizardTimer final : public IBindWizardTimer
{
public:
    // Starts no real clock: time passes only when the test calls Tick(), so a three second
    // countdown runs at once and gives the same result on every run.
    void Start(int intervalMs) override
    {
        FActive = true;
        FInterval = intervalMs;
    }
    void Stop() override { FActive = false; }
    bool IsActive() const override { return FActive; }
    int Interval() const override { return FInterval; }
    // A stopped timer swallows the tick, so a tick that comes after Stop() cannot move the wizard
    // on.
    void Tick()
    {
        if (FActive && OnTimer)
            OnTimer();
    }

private:
    bool FActive = false;
    int FInterval = 0;
};

// Hands the wizard the fixture's bound state and storage by reference and pointer, so both have to
// outlive this object.
class TFakeWizardEnvironment final : public IBindWizardEnvironment
{
public:
    TFakeWizardEnvironment(TBoundState& bound, TAbstractStorage* storage) : FBound(bound), FStorage(storage) {}
    TBoundState& Bound() override { return FBound; }
    TAbstractStorage* UserStorage() override { return FStorage; }
    QString SoftphoneStartErrorText() override { return QStringLiteral("engine did not start"); }
    std::unique_ptr<IBindWizardTimer> NewTimer(QObject*) override
    {
        // Ownership goes to the caller while the raw pointer stays here for the test. Timer is
        // therefore valid only as long as the wizard keeps that timer, and a new wizard's timer
        // replaces it.
        auto timer = std::make_unique<TFakeWizardTimer>();
        Timer = timer.get();
        return timer;
    }
    TFakeWizardTimer* Timer = nullptr;

private:
    TBoundState& FBound;
    TAbstractStorage* FStorage;
};

// Public: the tables' lambdas work the fixture.
class BindWizardTest : public TCallsTestBase
{
public:
    void SetUp() override
    {
        TCallsTestBase::SetUp();
        // The number beside a device is the code its bind answers: 1001 and 1002 bind with 0,
        // while 2001 is refused with 4, shown later as out of service. A device that is not listed
        // gets the invalid id text.
        FPbx.Devices = {{"1001", 0}, {"1002", 0}, {"2001", 4}};
        FPbx.Contacts = {"alice@desk", "alice@laptop"};
        // The answer is code 0, a timeout of 3000 ms and a number with blanks around it. The
        // blanks let the tests tell the trimmed number on the label from the untouched one in the
        // cancel request.
        FPbx.BindByCallAnswer = {0, 3000, QStringLiteral(" 9100 ")};
        FBound = std::make_unique<TBoundState>(FPbx, FEnvironment);
        FBound->Load();
        FPbx.Requests.clear();
        FWizardEnvironment = std::make_unique<TFakeWizardEnvironment>(*FBound, FEnvironment.User.get());
    }
    void TearDown() override
    {
        // The form goes first because it works on the wizard environment and the bound state,
        // which in turn use the fakes.
        FForm.reset();
        TCallsTestBase::TearDown();
    }
    void StoreBindType(int type)
    {
        FEnvironment.User->SetSection(QStringLiteral("BindWizard"));
        FEnvironment.User->WriteInteger(QStringLiteral("BindType"), type);
    }
    int StoredBindType()
    {
        FEnvironment.User->SetSection(QStringLiteral("BindWizard"));
        // The default of -1 is not a type the tests store, so a value that was never written
        // cannot pass for a real choice.
        return FEnvironment.User->ReadInteger(QStringLiteral("BindType"), -1);
    }
    // A shown wizard, freed by the test (not on close).
    TBindWizardForm& Open()
    {
        FForm = std::make_unique<TBindWizardForm>(*FWizardEnvironment);
        // With delete on close the form would free itself while FForm still owns it, and it would
        // be deleted twice. Tests also ask a closed form whether it is visible.
        FForm->setAttribute(Qt::WA_DeleteOnClose, false);
        FForm->show();
        return *FForm;
    }
    template <class T> T* Find(const char* name) const
    {
        T* child = FForm->findChild<T*>(QLatin1String(name));
        // EXPECT and not ASSERT, because ASSERT needs a function returning void. The name in the
        // message tells which child is missing.
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    QRadioButton* Option(const char* name) const { return Find<QRadioButton>(name); }
    QPushButton* Button(const char* name) const { return Find<QPushButton>(name); }
    QString Text(const char* label) const { return Find<QLabel>(label)->text(); }
    QString PageName() const { return Find<QStackedWidget>("Notebook")->currentWidget()->objectName(); }
    void Next() { Button("bNext")->click(); }
    void Back() { Button("bBack")->click(); }
    LRESULT Send(uint32_t id, WPARAM wparam = 0, LPARAM lparam = 0)
    {
        // Calls the window procedure directly, so the wizard has finished with the message when
        // Send returns and the checks can follow at once.
        TMessage message{id, wparam, lparam};
        return FForm->WindowProcedure(message);
    }
    // Builds the message as TBoundState::OnBindCallResult does: wparam 0 for success and the
    // device id as a C string in lparam.
    void CallFrom(const char* deviceId) { Send(KM_BIND_BY_CALL_NOTIF_RECVD, 0, reinterpret_cast<LPARAM>(deviceId)); }
    // The binds the PBX was asked for, without the binds by a call.
    std::vector<std::string> Binds() const
    {
        std::vector<std::string> binds;
        for (const std::string& bind : FPbx.Binds())
            if (bind != "bind by call")
                binds.push_back(bind);
        return binds;
    }
    int Cancels() const
    {
        int count = 0;
        // The two blanks are meant: "cancel " is followed by " 9100 ", the number exactly as the
        // PBX gave it. A trimmed number in the request would not be counted.
        for (const std::string& request : FPbx.Requests)
            count += request == "cancel  9100 ";
        return count;
    }

    // The order of these members matters. They are destroyed from the last to the first, so the
    // form goes before the wizard environment, that before the bound state, and the fakes they
    // refer to go last.
    TFakeCallsPbx FPbx;
    TFakeBoundStateEnvironment FEnvironment;
    TNotificationRecorder FNotices;
    std::unique_ptr<TBoundState> FBound;
    std::unique_ptr<TFakeWizardEnvironment> FWizardEnvironment;
    std::unique_ptr<TBindWizardForm> FForm;
};
} // namespace

TEST_F(BindWizardTest, OffersTheWaysThatCanBeBoundNow)
{
    struct TCase
    {
        const char* Name;
        bool Softphone;
        bool History;
        int Stored;
        const char* Checked; // null: none
    };
    const TCase cases[] = {
        {"no engine: a stored softphone checks the device id", false, false, 3, "rbBindByID"},
        {"no history: a stored recent checks the device id", false, false, 4, "rbBindByID"},
        {"with the engine the stored softphone stays", true, false, 3, "rbBindToSoftPhone"},
        {"with a history the stored recent stays", false, true, 4, "rbBindToRecent"},
        {"a stored call", false, false, 2, "rbBindByCall"},
        {"a stored contact", false, false, 1, "rbBindByContact"},
        {"an unknown value checks the first option", false, false, 9, "rbBindByID"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.Name);
        FEnvironment.Softphone = c.Softphone;
        // Cancelling drops the bind left by the case before, and Reset drops its history. Without
        // both, the entry for 1002 would still be offered in a case that expects no history.
        FBound->CancelBindNow();
        FBound->Reset();
        if (c.History)
        {
            // A successful bind is what puts an entry in the history, so this gives the recent
            // list its single line and also makes 1002 the current device.
            ASSERT_EQ(FBound->BindToDevice(QStringLiteral("1002")), 0);
        }
        StoreBindType(c.Stored);
        TBindWizardForm& form = Open();
        EXPECT_EQ(form.CurrentPage(), TBindWizardForm::pgSelection);
        EXPECT_EQ(PageName(), QStringLiteral("Selection"));
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Bind A Phone"));
        EXPECT_TRUE(Option("rbBindByID")->isEnabled());
        EXPECT_TRUE(Option("rbBindByContact")->isEnabled());
        EXPECT_TRUE(Option("rbBindByCall")->isEnabled());
        EXPECT_EQ(Option("rbBindToSoftPhone")->isEnabled(), c.Softphone);
        EXPECT_EQ(Option("rbBindToRecent")->isEnabled(), c.History);
        // The list needs both conditions: an entry to offer and the recent option checked. A
        // history with another option checked would leave it disabled.
        EXPECT_EQ(Find<QComboBox>("cbRecentBinds")->isEnabled(), c.History && c.Stored == 4);
        EXPECT_EQ(Find<QComboBox>("cbRecentBinds")->count(), c.History ? 1 : 0);
        for (const char* name : {"rbBindByID", "rbBindByContact", "rbBindByCall", "rbBindToSoftPhone", "rbBindToRecent"})
        {
            // Compared as std::string, so that the characters count and not the addresses of the
            // two literals.
            EXPECT_EQ(Option(name)->isChecked(), std::string(name) == c.Checked) << name;
        }
        EXPECT_TRUE(Button("bNext")->isEnabled());
        EXPECT_EQ(Button("bNext")->text(), QStringLiteral("&Next  >"));
        EXPECT_FALSE(Button("bBack")->isEnabled());
        EXPECT_EQ(Button("bCancel")->text(), QStringLiteral("Close"));
        EXPECT_EQ(Text("CurrentlyBoundLabel"), c.History ? QStringLiteral("Currently bound to device 1002")
                                                         : QStringLiteral("To initiate a call, you must first bind "
                                                                          "your QVOR to a device"));
        // The stored type is read by a new wizard, so each case ends its own before the next one
        // stores another value.
        FForm.reset();
    }
}

TEST_F(BindWizardTest, BindsADeviceByItsIdAndRemembersTheChoice)
{
    // Starts from a stored call so that the device id found at the end must have been written by
    // this run.
    StoreBindType(2);
    Open();
    Option("rbBindByID")->click();
    Next();
    EXPECT_EQ(PageName(), QStringLiteral("DeviceID"));
    auto* edit = Find<QLineEdit>("eDeviceID");
    EXPECT_EQ(edit->maxLength(), 32);
    EXPECT_TRUE(Button("bBack")->isEnabled());
    // Blanks are no device id.
    EXPECT_FALSE(Button("bNext")->isEnabled());
    edit->setText(QStringLiteral("   "));
    EXPECT_FALSE(Button("bNext")->isEnabled());
    edit->setText(QStringLiteral(" 1001 "));
    EXPECT_TRUE(Button("bNext")->isEnabled());
    Next();
    // The field held " 1001 " but the request carries 1001, so the blanks are cut before the bind
    // is sent.
    EXPECT_EQ(Binds(), (std::vector<std::string>{"bind device 1001"}));
    EXPECT_EQ(PageName(), QStringLiteral("Success"));
    EXPECT_EQ(Text("SuccessLabel"), QStringLiteral("1001 has been successfully bound"));
    EXPECT_EQ(Button("bNext")->text(), QStringLiteral("&Finish"));
    // The bound state announces the change; the label follows.
    EXPECT_EQ(Send(KM_BIND_CHANGED), 1);
    EXPECT_EQ(Text("CurrentlyBoundLabel"), QStringLiteral("Currently bound to device 1001"));
    // On the success page the same button finishes the wizard: it closes the form, and the choice
    // is in the storage afterwards.
    Next();
    EXPECT_FALSE(FForm->isVisible());
    EXPECT_EQ(StoredBindType(), TBindWizardForm::btDeviceID);
}

TEST_F(BindWizardTest, AFailedBindNamesTheDeviceAndBackTriesAgain)
{
    Open();
    // No type has been stored, so the device id option is already checked and Next leads straight
    // to its page.
    Next();
    Find<QLineEdit>("eDeviceID")->setText(QStringLiteral("2001"));
    Next();
    EXPECT_EQ(PageName(), QStringLiteral("BindError"));
    EXPECT_EQ(Text("BindErrorLabel"), QStringLiteral("2001 has not been bound"));
    EXPECT_EQ(Text("BindErrorDescrLabel"), QStringLiteral("Device 2001 out of service"));
    EXPECT_TRUE(Button("bNext")->isEnabled());
    // Next on the error page goes back, as Back does.
    Next();
    EXPECT_EQ(PageName(), QStringLiteral("DeviceID"));
    Find<QLineEdit>("eDeviceID")->setText(QStringLiteral("3333"));
    Next();
    EXPECT_EQ(Text("BindErrorDescrLabel"), QStringLiteral("Invalid device ID: 3333"));
    // Two steps are enough even after two failed tries: the first leaves the error page, the
    // second the device page. The earlier error page has not piled up in the history.
    Back();
    Back();
    EXPECT_EQ(PageName(), QStringLiteral("Selection"));
    EXPECT_FALSE(Button("bBack")->isEnabled());
}

TEST_F(BindWizardTest, ReadsTheContactListOnlyWhenComingFromTheSelection)
{
    Open();
    Option("rbBindByContact")->click();
    Next();
    EXPECT_EQ(PageName(), QStringLiteral("ContactList"));
    auto* list = Find<TTabListBox>("ContactList");
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(1)->text(), QStringLiteral("alice@laptop"));
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_EQ(Text("ContactListLabel"), QStringLiteral("Contact List"));
    EXPECT_TRUE(Button("bNext")->isEnabled());

    // A bind the PBX cannot take; the list grows meanwhile.
    list->setCurrentRow(1);
    // With the PBX down the bind call itself fails, and the bound state then reports its general
    // failure code with the contact's name in the text.
    FPbx.Alive = false;
    Next();
    EXPECT_EQ(PageName(), QStringLiteral("BindError"));
    EXPECT_EQ(Text("BindErrorLabel"), QStringLiteral("alice@laptop has not been bound"));
    EXPECT_EQ(Text("BindErrorDescrLabel"), QStringLiteral("Bind alice@laptop failed"));
    FPbx.Alive = true;
    FPbx.Contacts.push_back("alice@phone");
    Back();
    EXPECT_EQ(PageName(), QStringLiteral("ContactList"));
    EXPECT_EQ(list->count(), 2) << "read again coming back from the error page";
    Back();
    Next();
    EXPECT_EQ(list->count(), 3) << "not read again coming from the selection";

    Next();
    // Reading the list again put the selection back on the first row. Row 1 had been chosen
    // before, yet contact 1, alice@desk, is the one that gets bound.
    EXPECT_EQ(Binds().back(), "bind contact 1");
    EXPECT_EQ(Text("SuccessLabel"), QStringLiteral("alice@desk has been successfully bound"));
    FForm->close();
    EXPECT_EQ(StoredBindType(), TBindWizardForm::btContact);
}

TEST_F(BindWizardTest, ShowsAnEmptyOrUnreadableContactList)
{
    FPbx.Contacts.clear();
    Open();
    Option("rbBindByContact")->click();
    Next();
    EXPECT_EQ(Text("ContactListLabel"), QStringLiteral("The contact list is empty"));
    EXPECT_FALSE(Button("bNext")->isEnabled());
    Back();
    // Back and Next make the wizard read the list again, this time without an answer. An empty
    // list and an unreadable one have different texts, and both keep Next disabled.
    FPbx.Alive = false;
    Next();
    EXPECT_EQ(Text("ContactListLabel"), QStringLiteral("Unable to retrieve contact list. Please try again."));
    EXPECT_FALSE(Find<TTabListBox>("ContactList")->isVisible());
    EXPECT_FALSE(Button("bNext")->isEnabled());
}

TEST_F(BindWizardTest, CountsDownTheBindByACallToItsTimeout)
{
    Open();
    Option("rbBindByCall")->click();
    Next();
    EXPECT_EQ(PageName(), QStringLiteral("BindbyCall"));
    EXPECT_TRUE(FForm->BindByCallRunning());
    // One tick stands for one second, so the 3000 ms from the PBX give the three texts below, the
    // last one in the singular.
    EXPECT_EQ(FWizardEnvironment->Timer->Interval(), 1000);
    EXPECT_FALSE(Button("bNext")->isEnabled());
    const char* const texts[] = {"Please, call number 9100 within 3 seconds",
                                 "Please, call number 9100 within 2 seconds",
                                 "Please, call number 9100 within 1 second"};
    for (const char* text : texts)
    {
        EXPECT_EQ(Text("BindByDialLabel"), QString::fromUtf8(text));
        // The label is read before each tick. The third tick uses up the last second and leads to
        // the error page, not to a text with 0 seconds.
        FWizardEnvironment->Timer->Tick();
    }
    EXPECT_FALSE(FForm->BindByCallRunning());
    EXPECT_EQ(PageName(), QStringLiteral("BindError"));
    EXPECT_EQ(Text("BindErrorLabel"), QStringLiteral("Timeout expired"));
    EXPECT_EQ(Text("BindErrorDescrLabel"), QString());
    EXPECT_EQ(Cancels(), 1);
    // The call page never enters the history.
    Back();
    EXPECT_EQ(PageName(), QStringLiteral("Selection"));
    EXPECT_FALSE(Button("bBack")->isEnabled());
    // A late call is no longer heard.
    CallFrom("1002");
    EXPECT_TRUE(Binds().empty());
}

TEST_F(BindWizardTest, ThePhoneThatCallsIsBound)
{
    Open();
    Option("rbBindByCall")->click();
    Next();
    CallFrom("2001");
    // The pending request is cancelled as soon as a phone has called; the device is then bound by
    // its id like one typed in, so it can be refused in the same way.
    EXPECT_EQ(Cancels(), 1);
    EXPECT_EQ(PageName(), QStringLiteral("BindError"));
    EXPECT_EQ(Text("BindErrorLabel"), QStringLiteral("2001 has not been bound"));
    EXPECT_EQ(Text("BindErrorDescrLabel"), QStringLiteral("Device 2001 out of service"));
    Back();
    Next();
    CallFrom("1002");
    EXPECT_EQ(Binds(), (std::vector<std::string>{"bind device 2001", "bind device 1002"}));
    EXPECT_EQ(PageName(), QStringLiteral("Success"));
    EXPECT_EQ(Text("SuccessLabel"), QStringLiteral("1002 has been successfully bound"));
    FForm->close();
    // One cancel for each of the two calls. Closing the wizard after a success adds none, because
    // no request is pending any more.
    EXPECT_EQ(Cancels(), 2);
    EXPECT_EQ(StoredBindType(), TBindWizardForm::btCall);
}

TEST_F(BindWizardTest, EveryWayOutOfTheCountdownCancelsIt)
{
    struct TCase
    {
        const char* Name;
        void (*Leave)(BindWizardTest& test);
        const char* Page; // null: closed
        const char* Error;
    };
    // The lambdas capture nothing, which is what lets them convert to the plain function pointer
    // in the table.
    const TCase cases[] = {
        {"Close", [](BindWizardTest& t) { t.Button("bCancel")->click(); }, nullptr, ""},
        {"Escape", [](BindWizardTest& t) { t.FForm->reject(); }, nullptr, ""},
        {"the window's close", [](BindWizardTest& t) { t.FForm->close(); }, nullptr, ""},
        {"Back", [](BindWizardTest& t) { t.Back(); }, "Selection", ""},
        {"the PBX's refusal", [](BindWizardTest& t) { t.Send(KM_BIND_BY_CALL_NOTIF_RECVD, 1, 0); }, "BindError",
         "Bind request failed"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.Name);
        // The log is emptied for each case, so the expected single cancel belongs to this way out
        // alone.
        FPbx.Requests.clear();
        Open();
        Option("rbBindByCall")->click();
        Next();
        // Stops the test when no countdown runs, since leaving would then show nothing about
        // cancelling.
        ASSERT_TRUE(FForm->BindByCallRunning());
        c.Leave(*this);
        EXPECT_FALSE(FForm->BindByCallRunning());
        EXPECT_EQ(Cancels(), 1);
        if (c.Page == nullptr)
        {
            EXPECT_FALSE(FForm->isVisible());
        }
        else
        {
            EXPECT_EQ(PageName(), QString::fromUtf8(c.Page));
            EXPECT_EQ(Text("BindErrorLabel"), QString::fromUtf8(c.Error));
        }
        FForm.reset();
    }
}

TEST_F(BindWizardTest, ANumberThePbxWillNotHandOutIsAnError)
{
    // Code 5 stands for a refusal: any number but 0 means that no number was handed out. No
    // countdown starts, so there is nothing to cancel.
    FPbx.BindByCallAnswer = {5, 0, QString()};
    Open();
    Option("rbBindByCall")->click();
    Next();
    EXPECT_FALSE(FForm->BindByCallRunning());
    EXPECT_EQ(PageName(), QStringLiteral("BindError"));
    EXPECT_EQ(Text("BindErrorLabel"), QStringLiteral("Failed to get new binding address"));
    EXPECT_EQ(Cancels(), 0);
    Back();
    EXPECT_EQ(PageName(), QStringLiteral("Selection"));
}

TEST_F(BindWizardTest, BindsARecentEntryOrTheSoftphoneAtOnce)
{
    // Only the first bind gets into the history. The second is refused with 4, and a failed bind
    // is not added, so the list below has one entry.
    ASSERT_EQ(FBound->BindToDevice(QStringLiteral("1001")), 0);
    ASSERT_EQ(FBound->BindToDevice(QStringLiteral("2001")), 4);
    FEnvironment.Softphone = true;
    Open();
    Option("rbBindToRecent")->click();
    auto* recent = Find<QComboBox>("cbRecentBinds");
    EXPECT_TRUE(recent->isEnabled());
    ASSERT_EQ(recent->count(), 1);
    EXPECT_EQ(recent->currentText(), QStringLiteral("Device 1001"));
    Next();
    EXPECT_EQ(Binds().back(), "bind device 1001");
    EXPECT_EQ(PageName(), QStringLiteral("Success"));
    EXPECT_EQ(Text("SuccessLabel"), QStringLiteral("1001 has been successfully bound"));
    Back();

    // The softphone's contact is not among the PBX's: it does not bind.
    Option("rbBindToSoftPhone")->click();
    Next();
    EXPECT_EQ(PageName(), QStringLiteral("BindError"));
    EXPECT_EQ(Text("BindErrorLabel"), QStringLiteral("Softphone has not been bound"));
    // The text comes from the wizard environment: a failed softphone bind is explained by the
    // engine's own error and not by the bind code.
    EXPECT_EQ(Text("BindErrorDescrLabel"), QStringLiteral("engine did not start"));
    Back();
    // Now a contact's display text equals the one the softphone reports, which is how the bound
    // state finds the contact to bind.
    FPbx.Contacts.push_back("softphone 7");
    Next();
    EXPECT_EQ(Text("SuccessLabel"), QStringLiteral("Softphone has been successfully bound"));
    FForm->close();
    EXPECT_EQ(StoredBindType(), TBindWizardForm::btSoftPhone);
}

TEST_F(BindWizardTest, ShowBindWizardKeepsOneWindow)
{
    TBindWizardForm* first = ShowBindWizard(*FWizardEnvironment);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->objectName(), QStringLiteral("BindWizardForm"));
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(ShowBindWizard(*FWizardEnvironment), first);
    EXPECT_EQ(FindBindWizard(), first);
    // This window is not held in FForm, so the test deletes it itself, while the environment it
    // refers to still exists. Afterwards the lookup must return null and not the old pointer.
    delete first;
    EXPECT_EQ(FindBindWizard(), nullptr);
}

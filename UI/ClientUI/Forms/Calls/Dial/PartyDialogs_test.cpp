// The dial and the transfer dialog over a fake address book (one directory
// user, Carol, at 301), fake directory information and a dial centre with
// surroundings of the test's own; the dialogs' modal runs are answered by
// the tests.

#include "DialDialog.h"
#include "TransferToDialog.h"

#include "DialCenter.h"
#include "testing/SessionTestSupport.h"

#include "AssertionFailed.h"
#include "ClientPresenceCommon.h"
#include "HyperStaticText.h"
#include "INeighbourAddressBook.h"
#include "MRUList.h"
#include "MessageDialogs.h"
#include "QVEntity.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>

#include <gtest/gtest.h>

namespace
{
// The id behind the number "301". The fake book and the fake directory both compare with it, so a
// lookup of "301" and the voice mail right meet in the same user.
const TClientId Carol{301, 0};

// The title and the display name differ so that a test can tell which one a text uses: the name
// label is expected to show "Carol Clerk", the voice mail refusal "Carol".
class TCarolEntry final : public IAddressBookEntry
{
public:
    QString GetCallAddress() const override { return QStringLiteral("301"); }
    QString GetBusinessPhone() const override { return QStringLiteral("301"); }
    QString GetTitle() const override { return QStringLiteral("Carol"); }
    QString GetDisplayName() const override { return QStringLiteral("Carol Clerk"); }
};

// Counts lookups, locks and unlocks, so a test can tell when a party was identified and whether
// the lock was given back as often as it was taken.
class TDirectoryBook final : public IAddressBookServices
{
public:
    TCarolEntry Entry;
    int Lookups = 0;
    int Locks = 0;
    int Unlocks = 0;
    void AfterSuccessLogin() override {}
    void SynchronousLoad() override {}
    void Save() override {}
    void Close() override {}
    void HandleAddressBookUpdate(const AddressBookUpdate&) override {}
    void HandleAddressBookListUpdate(const AddressBookListUpdate&) override {}
    void HandleSpeedDialUpdate(const SpeedDialUpdate&) override {}
    bool LockAddressBook() override
    {
        ++Locks;
        return true;
    }
    void UnlockAddressBook() override { ++Unlocks; }
    // Hands out a pointer to the member Entry, which stays good as long as the book does. For any
    // entity but Carol's, entry is left untouched.
    bool FindEntryByEntity(const TQVEntity& entity, const IAddressBookEntry*& entry) override
    {
        if (!SameEntity(entity, ClientIdToEntity(Carol)))
            return false;
        entry = &Entry;
        return true;
    }
    // Counted before the comparison, so misses count too. The number must match exactly: "3" or
    // "0170 301" finds nobody and leaves entity as it was.
    bool FindDirectoryEntryByNumber(const QString& number, TQVEntity& entity) override
    {
        ++Lookups;
        if (number != QStringLiteral("301"))
            return false;
        entity = ClientIdToEntity(Carol);
        return true;
    }
    // The list is the same for each entry. The menu is expected to put only the part after the
    // label into the address box: "Mobile: 0170 301" gives "0170 301".
    QStringList GetEntryCallList(const IAddressBookEntry&) override
    {
        return {QStringLiteral("Business: 301"), QStringLiteral("Mobile: 0170 301")};
    }
    void HandleBuddyObserverUpdate(const BuddyObserverUpdate&) override {}
    void RoamingDataDownload() override {}
    bool RoamingDataUpload() override { return true; }
    void AddToAddressBook(const QString&, const QString&) override {}
    void ShowAddressBookView() override {}
    bool LookupConferenceParties(QStringList&) override { return false; }
};

class TCarolDirectory final : public IEntityDirectoryInfo
{
public:
    // A test clears this to take Carol's voice mail away. It must do so before the dialog
    // identifies her, because the label's text is made from the answer.
    bool VoiceMail = true;
    bool UserCanReceiveVoiceMail(const TClientId& id) override { return VoiceMail && SameId(id, Carol); }
    bool UserCanChat(const TClientId&) override { return false; }
    bool UserCanSendIM(const TClientId&) override { return false; }
    bool GetPresence(const TQVEntity&, bool, t_client_presence& presence) override
    {
        presence.UserPresence = Client_Avaliable;
        return true;
    }
};

class TCallingStub final : public IPhoneStub
{
public:
    QStringList Requests;
    // Records the request as text instead of calling, "call 300" for the address "300", and
    // reports success.
    bool MakeCall(const QString& address, const TGroupId&, uint8_t) override
    {
        Requests << QStringLiteral("call ") + address;
        return true;
    }
};

class TDialSurroundings final : public IDialCenterEnvironment
{
public:
    TCallingStub Stub;
    // Not owned, and null until the fixture's SetUp points it at its own list.
    TSessionList* List = nullptr;
    IPhoneStub& CurrentPhoneStub() override { return Stub; }
    TSessionList* Sessions() override { return List; }
    bool IsBoundDeviceActive() override { return true; }
    void ShowBindPrompt(const QString&) override {}
    TGroupId ActiveGroupId() override { return TGroupId(); }
    bool OperatorOrAgentMode() override { return false; }
    void ShowPopup(const QString&, const QString& text, int, int) override { Popups << text; }
    void ShowStartConferencePopup(const QString&, const QString&, uint8_t) override {}
    void ClosePopup(const QString&) override {}
    TAbstractStorage* UserStorage() override { return nullptr; }
    bool OpenUrl(const QUrl&) override { return false; }
    QStringList Popups;
};

// Puts the fakes in place of the process-wide services for one test and restores the former ones
// afterwards. The fakes are members, so they outlive the time in which they are installed.
class PartyDialogs : public TSessionTestBase
{
protected:
    void SetUp() override
    {
        TSessionTestBase::SetUp();
        List = std::make_unique<TSessionList>();
        Dial.List = List.get();
        FPreviousDial = SetDialCenterEnvironment(&Dial);
        FPreviousBook = SetAddressBookServices(&Book);
        FPreviousDirectory = SetEntityDirectoryInfo(&Directory);
        FPreviousMessages = SetMessageDialogRunner([this](const QString& text, TMsgDlgType, TMsgDlgButtons) {
            Messages << text;
            return mrOk;
        });
    }
    void TearDown() override
    {
        // The runner goes first: a test's runner may hold references to locals of the test body,
        // which are gone by now.
        SetPartyDialogRunner({});
        SetMessageDialogRunner(FPreviousMessages);
        SetEntityDirectoryInfo(FPreviousDirectory);
        SetAddressBookServices(FPreviousBook);
        SetDialCenterEnvironment(FPreviousDial);
        // Freed only after the dial centre has its former surroundings back, so nothing reaches
        // the dead list through Dial.List, and before the base class takes down what the sessions
        // were built on.
        List.reset();
        TSessionTestBase::TearDown();
    }
    // Searches by object name at any depth and returns null when nothing matches. The tests use
    // the result unchecked, so the names set in the dialogs have to stay in step with the ones
    // used here.
    template <class T> static T* Child(QWidget& form, const char* name)
    {
        return form.findChild<T*>(QString::fromLatin1(name));
    }
    // Inserts at the cursor and replaces a selection, as typing does: "3" followed by "01" gives
    // "301". A setText would replace the whole text instead.
    static void Type(QWidget& form, const QString& text)
    {
        Child<QComboBox>(form, "cbAddress")->lineEdit()->insert(text);
    }
    // The keypad modifier sets the key apart from the same key on the main keyboard. sendEvent
    // delivers before it returns, so the event may live on the stack and its effect can be checked
    // at once.
    static void KeypadKey(QWidget& form, Qt::Key key, const QString& text)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::KeypadModifier, text);
        QCoreApplication::sendEvent(Child<QComboBox>(form, "cbAddress")->lineEdit(), &press);
    }
    // Adds from the oldest to the newest, because the entry added last leads the history: for
    // {"302", "303"} it adds "303", then "302". The history belongs to the dial centre's single
    // instance and outlives a test, hence the Clear. The index is signed, so an empty list ends
    // the loop at -1 straight away.
    static void History(const QStringList& newestFirst)
    {
        TMRUList& history = TDialCenter::Instance().DialHistory();
        history.Clear();
        for (qsizetype i = newestFirst.size() - 1; i >= 0; --i)
            history.Add(newestFirst[i]);
    }

    TDialSurroundings Dial;
    TDirectoryBook Book;
    TCarolDirectory Directory;
    std::unique_ptr<TSessionList> List;
    QStringList Messages;

private:
    IDialCenterEnvironment* FPreviousDial = nullptr;
    IAddressBookServices* FPreviousBook = nullptr;
    IEntityDirectoryInfo* FPreviousDirectory = nullptr;
    TMessageDialogRunner FPreviousMessages;
};
} // namespace

TEST_F(PartyDialogs, WithoutAnAddressTheDialDialogProposesTheNewestHistoryEntrySelected)
{
    History({QStringLiteral("302"), QStringLiteral("303")});
    TDialDialog form(QStringLiteral("Call"), QString(), nullptr);
    // Called directly, since the form is never shown here; showing it would run the same
    // activation.
    form.FormActivate();
    QComboBox* box = Child<QComboBox>(form, "cbAddress");
    EXPECT_EQ(box->currentText(), QStringLiteral("302"));
    EXPECT_EQ(box->lineEdit()->selectedText(), QStringLiteral("302")) << "typing replaces it";
    EXPECT_EQ(box->count(), 2);
    EXPECT_EQ(Child<QPushButton>(form, "bCall")->text(), QStringLiteral("Call"));
    EXPECT_TRUE(Child<QPushButton>(form, "bCall")->isEnabled());
    box->lineEdit()->clear();
    EXPECT_FALSE(Child<QPushButton>(form, "bCall")->isEnabled()) << "an empty address cannot be called";
    EXPECT_FALSE(Child<QPushButton>(form, "bContactLookup")->isEnabled()) << "no user lookup yet";

    // With an initial address it is taken as it stands.
    TDialDialog given(QStringLiteral("Call"), QStringLiteral("0170 5"), nullptr);
    given.FormActivate();
    EXPECT_EQ(Child<QComboBox>(given, "cbAddress")->currentText(), QStringLiteral("0170 5"));
    // "0170 5" has six characters, so position 6 is the end of the text and further typing appends
    // to the given address.
    EXPECT_EQ(Child<QComboBox>(given, "cbAddress")->lineEdit()->cursorPosition(), 6);
}

TEST_F(PartyDialogs, CancellingTheDialDialogAsksNothingAndAcceptingCallsThroughTheDialCentre)
{
    History({QStringLiteral("302")});
    // Stands in for the modal run: the form is neither shown nor waited for, and the cancelled
    // result is returned at once.
    SetPartyDialogRunner([](TPartyAddressForm&) { return static_cast<int>(QDialog::Rejected); });
    EXPECT_FALSE(ShowDialDialog(1, QPoint(10, 10), QString()));
    EXPECT_TRUE(Dial.Stub.Requests.isEmpty());

    SetPartyDialogRunner([](TPartyAddressForm& form) {
        // Showing activates the form, which proposes "302" from the history and selects it.
        form.show();
        // Replaces the selected proposal, so the address becomes "300". Without the selection the
        // two numbers would run together.
        Type(form, QStringLiteral("300"));
        Child<QPushButton>(form, "bCall")->click();
        return form.result();
    });
    EXPECT_TRUE(ShowDialDialog(1, QPoint(10, 10), QString()));
    EXPECT_EQ(Dial.Stub.Requests, QStringList{QStringLiteral("call 300")});
    // The dialled address has moved ahead of "302", the only entry before.
    EXPECT_EQ(TDialCenter::Instance().DialHistory().First(), QStringLiteral("300"));
    // An unsupported first argument has to raise an assertion, so it can't be mistaken for a
    // cancelled dialog, which returns false.
    EXPECT_THROW(ShowDialDialog(3, QPoint(), QString()), EAssertionFailed);
}

TEST_F(PartyDialogs, TheDialogsStayInsideTheScreensAvailableArea)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The first point leaves room for the form; the others lie on the last pixels at the right,
    // the bottom or both, where the form has to be moved back.
    const QPoint corners[] = {area.topLeft() + QPoint(5, 5), area.bottomRight(), QPoint(area.right(), area.top()),
                              QPoint(area.left(), area.bottom())};
    for (const QPoint& point : corners)
    {
        TDialDialog form(QStringLiteral("Call"), QString(), nullptr);
        form.PlaceAt(point);
        const QRect frame = form.frameGeometry();
        // Adds the width to x because QRect::right() is one less than that sum. In an area 1920
        // wide starting at 0, right() is 1919, and a frame 300 wide may start at 1620 at most.
        EXPECT_LE(frame.x() + frame.width(), area.x() + area.width()) << point.x() << "," << point.y();
        EXPECT_LE(frame.y() + frame.height(), area.y() + area.height()) << point.x() << "," << point.y();
        // The form may be moved only to the left and upwards, so it never starts beyond the point
        // asked for.
        EXPECT_LE(frame.x(), point.x());
        EXPECT_LE(frame.y(), point.y());
    }
}

TEST_F(PartyDialogs, TypingIdentifiesThePartyEvery300MsAndTheKeypadDecimalKeyTypesNothing)
{
    TDialDialog form(QStringLiteral("Call"), QString(), nullptr);
    form.FormActivate();
    // Activation may look up a party itself, so the later counts are taken relative to this one.
    const int atActivation = Book.Lookups;
    QTimer& timer = form.UserLookupTimer();
    EXPECT_EQ(timer.interval(), 300);
    EXPECT_FALSE(timer.isActive());
    Type(form, QStringLiteral("3"));
    ASSERT_TRUE(timer.isActive());
    // Starting a running QTimer again kills the timer and registers another. An unchanged id
    // therefore shows that the second keystroke left the first one's 300 ms running.
    const int running = timer.timerId();
    Type(form, QStringLiteral("01"));
    EXPECT_EQ(timer.timerId(), running) << "a keystroke restarted the running timer";
    EXPECT_EQ(Book.Lookups, atActivation) << "identified before the timer fired";
    // Runs the tick by hand instead of waiting. No event loop runs in this test, so the timer
    // can't fire in between and the counts are exact.
    form.UserLookupTimerTimer();
    EXPECT_FALSE(timer.isActive());
    // One lookup for the whole "301", although it was typed in two steps.
    EXPECT_EQ(Book.Lookups, atActivation + 1);
    // Each lock of the book has been given back, whatever the number of locks taken.
    EXPECT_EQ(Book.Locks, Book.Unlocks);
    EXPECT_TRUE(form.HasParty());
    EXPECT_EQ(Child<THyperStaticText>(form, "LabelUserName")->text(), QStringLiteral("Carol Clerk"));
    EXPECT_EQ(Child<QLabel>(form, "PresencePaintBox")->toolTip(), ClientPresenceToDisplayStr(Client_Avaliable));
    EXPECT_EQ(Child<QMenu>(form, "UserContactsPopup")->actions().size(), 2);
    // The second action is "Mobile: 0170 301"; choosing it replaces the typed "301" by the number
    // without its label.
    Child<QMenu>(form, "UserContactsPopup")->actions().at(1)->trigger();
    EXPECT_EQ(form.Address(), QStringLiteral("0170 301"));

    // The keypad's decimal key types nothing; keypad "+" at the start is
    // an international prefix, inside the number it identifies at once.
    KeypadKey(form, Qt::Key_Period, QStringLiteral("."));
    EXPECT_EQ(form.Address(), QStringLiteral("0170 301"));
    Child<QComboBox>(form, "cbAddress")->lineEdit()->setText(QStringLiteral("301"));
    // Identifies Carol again, because the menu's choice and the new text have changed the address
    // since the last tick.
    form.UserLookupTimerTimer();
    const int before = Book.Lookups;
    // Puts the cursor between "30" and "1", where a "+" can't be a prefix. The key is then
    // swallowed and causes one lookup without waiting for the timer.
    Child<QComboBox>(form, "cbAddress")->lineEdit()->setCursorPosition(2);
    KeypadKey(form, Qt::Key_Plus, QStringLiteral("+"));
    EXPECT_EQ(form.Address(), QStringLiteral("301"));
    EXPECT_EQ(Book.Lookups, before + 1);

    // Nobody behind the number.
    Child<QComboBox>(form, "cbAddress")->lineEdit()->setText(QStringLiteral("999"));
    // The failed lookup also has to clear what the earlier one left behind: the party, the name
    // and the menu's numbers.
    form.UserLookupTimerTimer();
    EXPECT_FALSE(form.HasParty());
    EXPECT_EQ(Child<THyperStaticText>(form, "LabelUserName")->text(), QStringLiteral("..."));
    EXPECT_TRUE(Child<QMenu>(form, "UserContactsPopup")->actions().isEmpty());
}

TEST_F(PartyDialogs, AnEmptyAddressDisablesTransferAndTheVoiceMailDialogShowsOnlyItsLink)
{
    struct TCase
    {
        int Mode;
        bool TransferLinkShown;
    };
    // Both modes share one course; only the "Enter" link differs, which the voice mail dialog
    // hides.
    for (const TCase c : {TCase{1, true}, TCase{2, false}})
    {
        SCOPED_TRACE(c.Mode);
        TTransferToDialog form(QStringLiteral("Transfer"), QString(), c.Mode, nullptr);
        // The form must be shown, because isVisible() is false for each child of a hidden window
        // and the link checks would mean nothing.
        form.show();
        auto* call = Child<QPushButton>(form, "bCall");
        auto* transfer = Child<THyperStaticText>(form, "LabelTransfer");
        auto* toVoiceMail = Child<THyperStaticText>(form, "LabelTransferToVM");
        EXPECT_FALSE(call->isEnabled());
        EXPECT_FALSE(transfer->isEnabled());
        EXPECT_FALSE(toVoiceMail->isEnabled());
        // A click on a disabled button has no effect, so the form must still be open afterwards.
        call->click();
        EXPECT_TRUE(form.isVisible()) << "an empty address was accepted";
        // Enables the controls at once, without a tick of the timer: they depend on the text
        // alone, not on an identified party.
        Type(form, QStringLiteral("301"));
        EXPECT_TRUE(call->isEnabled());
        EXPECT_TRUE(toVoiceMail->isEnabled());
        EXPECT_EQ(transfer->isVisible(), c.TransferLinkShown);
        EXPECT_TRUE(toVoiceMail->isVisible());
        EXPECT_EQ(transfer->text(), QStringLiteral("Press \"Enter\" to transfer"));
        EXPECT_EQ(toVoiceMail->text(), QStringLiteral("Press \"/\" to transfer to voice mail"));
        call->click();
        EXPECT_EQ(form.result(), QDialog::Accepted);
        // The call button accepts with the dialog's own mode, so mode 2 gives action 2.
        EXPECT_EQ(form.Action(), c.Mode);
    }
}

TEST_F(PartyDialogs, APartyWithoutVoiceMailIsMarkedAndItsRefusalKeepsTheDialogOpen)
{
    Directory.VoiceMail = false;
    TTransferToDialog form(QStringLiteral("To Voice Mail"), QStringLiteral("301"), 2, nullptr);
    // Showing identifies the initial address straight away, so the label can be checked without a
    // tick.
    form.show();
    EXPECT_EQ(Child<THyperStaticText>(form, "LabelUserName")->text(), QStringLiteral("Carol Clerk (no voicemail)"));
    // In this dialog "/" asks for the voice mail transfer. The refusal gives one message, keeps
    // the form open and leaves the box at "301".
    KeypadKey(form, Qt::Key_Slash, QStringLiteral("/"));
    EXPECT_EQ(Messages, QStringList{QStringLiteral("An Administrator has blocked user Carol ability to use the voicemail.")});
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.Address(), QStringLiteral("301")) << "the \"/\" was typed";
    // A plain transfer of the same party is fine.
    form.Accept(1);
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(form.Action(), 1);

    // In the transfer dialog the party is shown by its name alone; the
    // keypad's decimal key empties the box.
    TTransferToDialog transfer(QStringLiteral("Transfer"), QStringLiteral("301"), 1, nullptr);
    transfer.show();
    // Carol still has no voice mail here, so the missing remark comes from mode 1 and not from a
    // changed right.
    EXPECT_EQ(Child<THyperStaticText>(transfer, "LabelUserName")->text(), QStringLiteral("Carol Clerk"));
    KeypadKey(transfer, Qt::Key_Period, QStringLiteral("."));
    EXPECT_EQ(transfer.Address(), QString());
}

TEST_F(PartyDialogs, TheAcceptedAddressLeadsTheHistoryAndAnEndedSessionIsNotTransferred)
{
    History({QStringLiteral("302")});
    TSession* session = List->AddVoiceSession(1, NewLegSessionAddr(MakeLegId(1, 1)), Guid(1), 0, TGroupId(),
                                              MakeLogAddr(QString(), QStringLiteral("300"), QString()), TQVEntity());
    ASSERT_NE(session, nullptr);
    session->SetLegState(LS_ACTIVE);
    // Setting up the session may have left requests behind; only those of the transfer are to be
    // compared.
    Environment.Stub.Requests.clear();
    // Run between typing the address and the click. The runner holds it by reference, so assigning
    // it later changes what happens while the dialog is open without setting a new runner.
    std::function<void()> whileOpen;
    SetPartyDialogRunner([&whileOpen](TPartyAddressForm& form) {
        form.show();
        Child<QComboBox>(form, "cbAddress")->lineEdit()->setText(QStringLiteral("301"));
        if (whileOpen)
            whileOpen();
        Child<QPushButton>(form, "bCall")->click();
        return form.result();
    });
    ShowTransferDialog(session, QPoint(20, 20), QString());
    // The request names the target first and then the id of the session's address.
    EXPECT_EQ(Environment.Stub.Requests, QStringList{QStringLiteral("transfer 301 ") +
                                                     QString::number(session->GetAddress().GetId())});
    EXPECT_EQ(TDialCenter::Instance().DialHistory().Strings(),
              (QStringList{QStringLiteral("301"), QStringLiteral("302")}));

    // The voice-mail dialog hands the address over as the mailbox number.
    int action = 0;
    QString address;
    // Runs the dialog alone, without a session, so it shows what the caller is handed before
    // anything is sent.
    ASSERT_TRUE(RunTransferDialog(QStringLiteral("To Voice Mail"), QPoint(), QString(), 2, action, address));
    EXPECT_EQ(action, 2);
    EXPECT_EQ(address, QStringLiteral("301"));

    // The call ends while the dialog is open: nothing is sent.
    Environment.Stub.Requests.clear();
    // Clear takes the session out of the list while the dialog is open. The dialog is still
    // accepted, but the session is no longer found afterwards and the transfer stops there.
    whileOpen = [&] { List->Clear(); };
    ShowTransferDialog(session, QPoint(20, 20), QString());
    EXPECT_TRUE(Environment.Stub.Requests.isEmpty());
}

// The address book window over the model: which books the tree shows, the
// status line, the type-ahead and the search box, sub-item editing and the
// settings it keeps between two openings.

#include "AddressBookDlg.h"

#include "AddressBookEntryDlg.h"
#include "testing/AddressBookTestSupport.h"
#include "AddressBookTools.h"
#include "Buddies.h"
#include "AddressBookItemsList.h"
#include "DragObjectMimeData.h"
#include "ClientState.h"
#include "RoamingDataHolder.h"
#include "UserPreferences.h"
#include "AppNotifications.h"
#include "HistoryCombos.h"
#include "INeighbourVoicemail.h"
#include "ImportWizardForm.h"
#include "MessageDialogs.h"
#include "NeighbourServices.h"
#include "NotificationCenter.h"
#include "RBCTButtonsBar.h"
#include "RBContactsTable.h"
#include "SettingsContainer.h"
#include "UserRoleGroupList.h"

#include "IPC_UserData.h"

#include "qvplatform/win_messages.h"

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QUrl>
#include <QMenu>
#include <QMimeData>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace AddressBookDlgTests
{
// Settings in memory.
class TAbDlgStorage final : public TAbstractStorage
{
public:
    // Matters to code that builds paths through the storage; the map below joins key and name with
    // a slash of its own, so this delimiter can occur inside a key without being taken for the
    // seam.
    QString PathDelimiter() const override { return QStringLiteral("\\"); }
    // Keys are not kept apart from their values, so each one counts as present. A reader that asks
    // for the key first goes on to the value and gets its fallback when that is missing.
    bool KeyExists(const QString&) override { return true; }
    // Leaves the values under the key in the map; they go one at a time through DeleteKeyValue.
    void DeleteKey(const QString&) override {}
    bool ValueExists(const QString& key, const QString& name) override { return Values.count(key + "/" + name) > 0; }
    void DeleteKeyValue(const QString& key, const QString& name) override { Values.erase(key + "/" + name); }
    void Flush() override {}
    // The integer and bool reads end here too. A missing value gives the fallback, while a stored
    // empty text comes back as an empty text and not as the fallback.
    QString ReadKeyString(const QString& key, const QString& name, const QString& fallback) override
    {
        const auto found = Values.find(key + "/" + name);
        return found == Values.end() ? fallback : found->second;
    }
    void WriteKeyString(const QString& key, const QString& name, const QString& text) override
    {
        Values[key + "/" + name] = text;
    }
    // The fallback travels as text and back, so a missing value with fallback 177 becomes "177"
    // and then 177. A stored text that is no number gives 0, whatever the fallback is.
    int ReadKeyInteger(const QString& key, const QString& name, int fallback) override
    {
        return ReadKeyString(key, name, QString::number(fallback)).toInt();
    }
    void WriteKeyInteger(const QString& key, const QString& name, int value) override
    {
        WriteKeyString(key, name, QString::number(value));
    }
    // Bools are kept as the integers 1 and 0. Any other non-zero integer reads as true, but the
    // word "true" would read as false, because toInt gives 0 for it.
    bool ReadKeyBool(const QString& key, const QString& name, bool fallback) override
    {
        return ReadKeyInteger(key, name, fallback ? 1 : 0) != 0;
    }
    void WriteKeyBool(const QString& key, const QString& name, bool value) override
    {
        WriteKeyInteger(key, name, value ? 1 : 0);
    }
    // Maps "key/name" to the value as text for all three kinds. The map belongs to the fixture and
    // not to a window, which is how settings written by one window reach the next one opened in
    // the same test.
    std::map<QString, QString> Values;
};

// Drops debug text and the broadcasts to top-level windows, so a notification sent in a test does
// not go out through this output.
class TAbDlgQuietOutput final : public IUINotificationOutput
{
public:
    void DebugPrint(const QString&, int, const QString&) override {}
    void SendToTopLevelWindows(uint32_t, WPARAM, LPARAM) override {}
};

// Counts KM_ADDRESS_BOOK_CHANGED.
class TAbDlgAnnouncements final
{
public:
    // Looks at none of its arguments: the registration in SetUp decides which message is counted,
    // so adding it for a second message would mix the two counts.
    void OnNotify(uint32_t, intptr_t, void*) { ++Count; }
    int Count = 0;
};

// Holds all that a window is wired to: settings, clock, message answers and the model with one
// book, Friends. The window itself is built on the first call of Window(), so a test can fill the
// model before the window sees it, and close and reopen the window on the same settings.
class TAddressBookDlgTest : public TAddressBookModelTest
{
protected:
    // The base comes first, because Local() is used at the end. The previous output and message
    // runner are kept for TearDown, since both are set process-wide and would otherwise point into
    // a fixture that is gone.
    void SetUp() override
    {
        TAddressBookModelTest::SetUp();
        FPrevious = SetUINotificationOutput(&FOutput);
        // Stands in for the modal box: the text is recorded and the reply returned at once, so no
        // test waits for a user. Answer is read at the moment of the question, so a test can
        // change it between two commands.
        FPreviousRunner = SetMessageDialogRunner([this](const QString& text, TMsgDlgType, TMsgDlgButtons) {
            Messages << text;
            return Answer;
        });
        // The center is given the address of a fixture member. TearDown has to remove the observer
        // with the same message, method and object, or later notifications would call into a
        // destroyed fixture.
        TSingleton::Create<TNotificationCenter>().AddObserver(
            KM_ADDRESS_BOOK_CHANGED, NotificationHandler<&TAbDlgAnnouncements::OnNotify>(&Announced));
        Friends = Local().AddSubBook();
        Friends->SetCaption(QStringLiteral("Friends"));
    }
    // The window goes first, while the settings it writes on closing, the message runner and the
    // model are still in place. After that the hooks are taken off, and the model is torn down
    // last.
    void TearDown() override
    {
        CloseWindow();
        TSingleton::Create<TNotificationCenter>().RemoveObserver(
            KM_ADDRESS_BOOK_CHANGED, NotificationHandler<&TAbDlgAnnouncements::OnNotify>(&Announced));
        SetMessageDialogRunner(FPreviousRunner);
        SetUINotificationOutput(FPrevious);
        TAddressBookModelTest::TearDown();
    }
    // Returns the open window or builds a new one. FWindow turns null when the window is
    // destroyed, so the first call after CloseWindow is the reopening, and a reference kept from
    // before must not be used again.
    TAddressBookDlg& Window()
    {
        if (!FWindow)
        {
            // The window gets the address of the fixture's storage through the lambda, not a copy,
            // so what it writes can be read and changed by the test after it has closed.
            FWindow = new TAddressBookDlg(nullptr, [this] { return &Storage; });
            // Time stands still unless a test adds to Now, so the type-ahead pause is checked to
            // the tick and without sleeping.
            FWindow->SetTickSource([this] { return Now; });
            FWindow->SaveAddressBook = [this] { ++Saves; };
            // Comes last, so that settings, clock and save hook are in place when the window fills
            // itself from the model.
            FWindow->SetRootBook(&Root());
        }
        return *FWindow;
    }
    // Closes through close(), so that the window keeps its settings as it does for a user, and
    // then makes sure that the object is really gone. A second call finds a null pointer and
    // changes nothing, which lets the derived TearDowns call it before the base does.
    void CloseWindow()
    {
        if (FWindow)
            FWindow->close();
        // A window that deletes itself on closing does so by a posted event that waits for an
        // event loop, and none runs here. The null receiver delivers such events to whichever
        // objects have one pending.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Covers a window that close() left alive. If the deferred deletion has already run, the
        // pointer is null and deleting it does nothing.
        delete FWindow.data();
    }
    // Works on the model alone. When the book is already on show, the test sends
    // KM_ADDRESS_BOOK_CHANGED afterwards; when it is not, the following Select shows the entry.
    TAddressBookEntry* Contact(TGenericAddressBook& book, const QString& first, const QString& last)
    {
        TAddressBookEntry* entry = book.AppendEntry(book.NewEntry());
        entry->SetPropertyText(QStringLiteral("First Name"), first);
        entry->SetPropertyText(QStringLiteral("Last Name"), last);
        return entry;
    }
    // The same id gives the same entity each time, so User(5) put in the directory and User(5) put
    // in Friends are one user, and an expected text can be built from a fresh call.
    static TQVEntity User(int id) { return ClientIdToEntity(IdOfDbId(DB_ID{1, id})); }
    // Takes the captions of the outermost nodes and does not descend, so a sub-book such as
    // Friends does not appear in the list.
    QStringList TopLevelBooks()
    {
        QStringList names;
        for (int i = 0; i < Window().ABTree->topLevelItemCount(); ++i)
            names << Window().ABTree->topLevelItem(i)->text(0);
        return names;
    }
    // Checks that the window really took the book, since later expectations would otherwise be
    // about another one. A failed ASSERT leaves this helper but not the test that called it.
    void Select(TGenericAddressBook* book)
    {
        Window().SelectBookNode(book);
        ASSERT_EQ(Window().CurrentBook(), book);
    }
    // Gives a null text when there is no current entry, so a lost focus shows up as a failed
    // comparison and not as a crash.
    QString Focused() { return Window().CurrentEntry() ? Window().CurrentEntry()->GetDisplayName() : QString(); }

    TAbDlgStorage Storage;
    TAbDlgAnnouncements Announced;
    QStringList Messages;
    // Yes unless a test says otherwise, so a deletion goes through and the question it asked is
    // found in Messages.
    int Answer = mrYes;
    int64_t Now = 10000;
    int Saves = 0;
    // Made by Local() and left to the model, so the fixture does not delete it. A move can leave
    // the pointer without a book behind it; the drag tests therefore look moved books up again.
    TGenericAddressBook* Friends = nullptr;

private:
    // Does not own the window, but notices its destruction, whether that came from closing or from
    // the delete in CloseWindow. Window() relies on this to know when to build a new one.
    QPointer<TAddressBookDlg> FWindow;
    TAbDlgQuietOutput FOutput;
    IUINotificationOutput* FPrevious = nullptr;
    TMessageDialogRunner FPreviousRunner;
};

// The window is built by the first TopLevelBooks call, after the directory got its user and while
// speed dial is still empty, so both rules are seen on one tree: the directory is there and speed
// dial is left out.
TEST_F(TAddressBookDlgTest, AnEmptySpeedDialBookIsShownOnceItHoldsAnEntry)
{
    DirectoryBook()->AddSystemEntry(User(5), true);
    const QString speedDial = SpeedDialBook()->GetDisplayName();
    EXPECT_FALSE(TopLevelBooks().contains(speedDial));
    EXPECT_TRUE(TopLevelBooks().contains(DirectoryBook()->GetDisplayName()));

    // The entry goes straight into the model, past the open window, so the test announces the
    // change itself. The tree then has to grow a node it left out when it was built.
    SpeedDialBook()->AddSystemEntry(SpeedDialIdToEntity(IdOfDbId(DB_ID{1, 3})), true);
    UI_Notification(KM_ADDRESS_BOOK_CHANGED, 0, 0);
    EXPECT_TRUE(TopLevelBooks().contains(speedDial));
}

// Walks one window through the counts 1, 2 and 0, because each has its own form: "1 entry" in the
// singular, "2 entries" in the plural, and no text at all for an empty book.
TEST_F(TAddressBookDlgTest, TheStatusLineCountsTheEntriesAndAnEmptyBookClearsItAndHidesTheBar)
{
    // isVisible is false for a child of a hidden window, so the checks of the buttons bar mean
    // something only once the window is shown.
    Window().show();
    Contact(*Friends, QStringLiteral("Ann"), QStringLiteral("Smith"));
    UI_Notification(KM_ADDRESS_BOOK_CHANGED, 0, 0);
    Select(Friends);
    EXPECT_EQ(Window().StatusBar->currentMessage(), QStringLiteral("Friends: 1 entry"));
    EXPECT_TRUE(Window().ContactsButtonsBar->isVisible());

    // Friends stays selected this time. The notification alone has to bring both the status line
    // and the table from 1 to 2.
    Contact(*Friends, QStringLiteral("Bob"), QStringLiteral("Jones"));
    UI_Notification(KM_ADDRESS_BOOK_CHANGED, 0, 0);
    EXPECT_EQ(Window().StatusBar->currentMessage(), QStringLiteral("Friends: 2 entries"));
    EXPECT_EQ(Window().Contacts->Items().Count(), 2);

    // An empty book shows an empty status line and not "Empty: 0 entries". The window itself is
    // still visible, so a bar that is not visible has been hidden by its own state.
    TGenericAddressBook* empty = Local().AddSubBook();
    empty->SetCaption(QStringLiteral("Empty"));
    UI_Notification(KM_ADDRESS_BOOK_CHANGED, 0, 0);
    Select(empty);
    EXPECT_EQ(Window().StatusBar->currentMessage(), QString());
    EXPECT_FALSE(Window().ContactsButtonsBar->isVisible());
    EXPECT_EQ(Window().Contacts->Items().Count(), 0);
}

// Traces the text as s, sm, m, m. A gap of 100 ticks extends the text and one of 501 starts a new
// one, so the limit lies between the two. Both first and last names count as matches: s finds Sam
// Miller, and sm finds Bob Smith.
TEST_F(TAddressBookDlgTest, TypingFastExtendsTheTextAndAPauseStartsAfresh)
{
    Contact(*Friends, QStringLiteral("Martha"), QStringLiteral("Adams"));
    Contact(*Friends, QStringLiteral("Sam"), QStringLiteral("Miller"));
    Contact(*Friends, QStringLiteral("Bob"), QStringLiteral("Smith"));
    Select(Friends);

    Window().ContactsKeyPress(QLatin1Char('s'));
    EXPECT_EQ(Focused(), QStringLiteral("Sam Miller"));
    // The clock goes to 10100, 100 ticks after the first key, so m is added to s. Sam Miller no
    // longer fits sm, and the focus has to move on to Bob Smith.
    Now += 100;
    Window().ContactsKeyPress(QLatin1Char('m'));
    EXPECT_EQ(Window().TypeAheadText(), QStringLiteral("sm"));
    EXPECT_EQ(Focused(), QStringLiteral("Bob Smith"));

    // Now 10601, which is 501 ticks after the last key. The old text is dropped, and m alone is
    // looked for instead of smm, which would find nobody.
    Now += 501;
    Window().ContactsKeyPress(QLatin1Char('m'));
    EXPECT_EQ(Window().TypeAheadText(), QStringLiteral("m"));
    EXPECT_EQ(Focused(), QStringLiteral("Martha Adams"));

    // A character that finds nothing leaves the text as it was.
    Now += 10;
    // Only 10 ticks have passed, so this tries mq. No name begins with it, so the text falls back
    // to m and the focus stays, and the user can go on typing from the last text that matched.
    Window().ContactsKeyPress(QLatin1Char('q'));
    EXPECT_EQ(Window().TypeAheadText(), QStringLiteral("m"));
    EXPECT_EQ(Focused(), QStringLiteral("Martha Adams"));
}

// Looks at focus and recent searches together: a hit moves the focus and is remembered, a miss
// does neither.
TEST_F(TAddressBookDlgTest, EnterInTheSearchBoxFindsTheNextMatchAndAMissChangesNothing)
{
    Contact(*Friends, QStringLiteral("Ann"), QStringLiteral("Smith"));
    Contact(*Friends, QStringLiteral("Bob"), QStringLiteral("Smart"));
    Select(Friends);
    Window().show();
    THistoryCombo* search = Window().SearchCombo;
    search->setFocus();

    search->setEditText(QStringLiteral("sm"));
    QTest::keyClick(search->lineEdit(), Qt::Key_Return);
    // Both names fit sm, and which comes first depends on where the search starts, so either is
    // accepted. What counts is that the second Enter leaves this entry for the other one.
    const QString first = Focused();
    EXPECT_TRUE(first == QStringLiteral("Ann Smith") || first == QStringLiteral("Bob Smart")) << first.toStdString();
    QTest::keyClick(search->lineEdit(), Qt::Key_Return);
    EXPECT_NE(Focused(), first);
    // Two Enters with the same text leave one recent search, not two.
    EXPECT_EQ(search->Container().Recent(), QStringList{QStringLiteral("sm")});

    const QString before = Focused();
    // Nobody begins with zz. The focus has to stay where the second Enter put it, and zz must not
    // be added to the recent searches.
    search->setEditText(QStringLiteral("zz"));
    QTest::keyClick(search->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(Focused(), before);
    EXPECT_EQ(search->Container().Recent(), QStringList{QStringLiteral("sm")});
}

// Calls the table's callbacks directly, in the order in which an edit goes: name, permission,
// result. An edit that leaves the text at 100 must not announce a change, while one to 200
// announces exactly one.
TEST_F(TAddressBookDlgTest, EditingASubItemToTheSameTextAnnouncesNothing)
{
    TAddressBookEntry* ann = Contact(*Friends, QStringLiteral("Ann"), QStringLiteral("Smith"));
    ann->SetPropertyText(QStringLiteral("Business Phone"), QStringLiteral("100"));
    Select(Friends);
    TRBContactsTableItem* item = Window().ItemOfEntry(ann);
    ASSERT_NE(item, nullptr);
    // The position of a property among the sub-items depends on what the table shows, so it is
    // looked up by name. The -1 stays if it is not found, and the ASSERT stops the test before it
    // is used as an index.
    int line = -1;
    for (int i = 0; i < item->SubItems().size(); ++i)
        if (item->SubItemName(i) == QStringLiteral("Business Phone"))
            line = i;
    ASSERT_GE(line, 0);
    QString name;
    // The label is written into the last argument. The property Business Phone is shown shortened,
    // as "Business:", so label and property name are not interchangeable.
    Window().Contacts->OnGetSubItemName(Window().Contacts, item, line, name);
    EXPECT_EQ(name, QStringLiteral("Business:"));
    // Starts as the opposite of what is expected, so that the permission has to come from the
    // handler.
    bool canEdit = false;
    Window().Contacts->OnEditingSubItem(Window().Contacts, item, line, canEdit);
    EXPECT_TRUE(canEdit);

    // Taken only now, so that announcements from filling the book and selecting it do not count.
    // The checks below compare differences, not totals.
    const int before = Announced.Count;
    QString same = QStringLiteral("100");
    Window().Contacts->OnEditedSubItem(Window().Contacts, item, line, same);
    EXPECT_EQ(Announced.Count, before);

    QString other = QStringLiteral("200");
    Window().Contacts->OnEditedSubItem(Window().Contacts, item, line, other);
    EXPECT_EQ(Announced.Count, before + 1);
    EXPECT_EQ(ann->GetPropertyText(QStringLiteral("Business Phone")), QStringLiteral("200"));
}

// A user of the directory has Business Phone and Mobile Phone filled, and of the lines shown for
// him only the mobile number may be edited.
TEST_F(TAddressBookDlgTest, ASystemEntryKeepsThePropertiesOfTheDirectory)
{
    TAddressBookEntry* user = DirectoryBook()->AddSystemEntry(User(5), true);
    user->SetPropertyText(QStringLiteral("Business Phone"), QStringLiteral("105"));
    user->SetPropertyText(QStringLiteral("Mobile Phone"), QStringLiteral("0170"));
    Select(DirectoryBook());
    TRBContactsTableItem* item = Window().ItemOfEntry(user);
    ASSERT_NE(item, nullptr);
    for (int i = 0; i < item->SubItems().size(); ++i)
    {
        // Set to true again for each line, so that a refusal has to be written by the handler and
        // cannot be left over from the line before.
        bool canEdit = true;
        Window().Contacts->OnEditingSubItem(Window().Contacts, item, i, canEdit);
        EXPECT_EQ(canEdit, item->SubItemName(i) == QStringLiteral("Mobile Phone")) << item->SubItems()[i].toStdString();
    }
}

// Opens three windows on one model and one storage. The second has to come up as the first was
// left; the third is given a book path that leads nowhere. The books themselves live on, so their
// pointers can be compared across windows.
TEST_F(TAddressBookDlgTest, ReopeningRestoresTheLayoutTheCurrentBookAndTheExpandedBooks)
{
    TGenericAddressBook* inner = Friends->AddSubBook();
    inner->SetCaption(QStringLiteral("Inner"));
    Contact(*inner, QStringLiteral("Ann"), QStringLiteral("Smith"));
    Window().show();
    // Inner lies two levels down, in Friends inside Local(), so both have to be remembered as
    // expanded on their own.
    Window().ABTree->expandItem(Window().NodeOfBook(&Local()));
    Window().ABTree->expandItem(Window().NodeOfBook(Friends));
    Select(inner);
    Window().ShowBookTree(false);
    Window().Contacts->SetColumnWidth(177);
    CloseWindow();

    // This call builds the second window. Its current book, layout and status line are checked at
    // once, with no selection made by the test.
    EXPECT_EQ(Window().CurrentBook(), inner);
    EXPECT_FALSE(Window().BookTreeShown());
    // The second window is never shown, so isVisible would be false whatever the layout is.
    // isVisibleTo asks whether the panel would appear if the window did.
    EXPECT_FALSE(Window().TreePanel->isVisibleTo(&Window()));
    EXPECT_EQ(Window().Contacts->ColumnWidth(), 177);
    EXPECT_TRUE(Window().NodeOfBook(&Local())->isExpanded());
    EXPECT_TRUE(Window().NodeOfBook(Friends)->isExpanded());
    EXPECT_EQ(Window().StatusBar->currentMessage(), QStringLiteral("Inner: 1 entry"));
    CloseWindow();

    // Written after the window has closed, since closing stores the current book and would
    // overwrite it. WriteString puts the value under the section set here.
    Storage.SetSection(QStringLiteral("Address book"));
    Storage.WriteString(QStringLiteral("ActiveBook"), QStringLiteral("Nowhere\\Gone"));
    DirectoryBook()->AddSystemEntry(User(5), true);
    // With no book at the stored path the window does not stay empty but takes the directory.
    EXPECT_EQ(Window().CurrentBook(), DirectoryBook());
}

// Inner is removed through the model and not by a command of the window, so the window learns of
// it from the notification alone and has to leave a current book that is no longer there.
TEST_F(TAddressBookDlgTest, ABookGoneElsewhereFallsBackToItsParent)
{
    TGenericAddressBook* inner = Friends->AddSubBook();
    inner->SetCaption(QStringLiteral("Inner"));
    Select(inner);
    Friends->DeleteItem(inner);
    UI_Notification(KM_ADDRESS_BOOK_CHANGED, 0, 0);
    EXPECT_EQ(Window().CurrentBook(), Friends);
}

// Names are trimmed before they are judged: two blanks count as empty, and " Family " becomes
// Family. Friends, made in SetUp, is the duplicate.
TEST_F(TAddressBookDlgTest, CreatingABookRefusesEmptyAndDuplicateNames)
{
    Window();
    QTreeWidgetItem* local = Window().NodeOfBook(&Local());
    EXPECT_FALSE(Window().CreateBookIn(local, QStringLiteral("  "), nullptr));
    EXPECT_FALSE(Window().CreateBookIn(local, QStringLiteral("Friends"), nullptr));
    // Compares the whole list, so each refusal has to give exactly one message, in this order.
    EXPECT_EQ(Messages, (QStringList{QStringLiteral("Please specify a book name. The book name cannot be blank."),
                                     QStringLiteral("A book with this name already exists. Please specify a different name.")}));
    // Counted from after the two refusals, so the one announcement belongs to Family. The new book
    // also becomes the current one, and the tree is on show for it.
    const int before = Announced.Count;
    EXPECT_TRUE(Window().CreateBookIn(local, QStringLiteral(" Family "), nullptr));
    EXPECT_EQ(Announced.Count, before + 1);
    ASSERT_NE(Window().CurrentBook(), nullptr);
    EXPECT_EQ(Window().CurrentBook()->GetDisplayName(), QStringLiteral("Family"));
    EXPECT_TRUE(Window().BookTreeShown());
}

// Between the two notifications the window holds no book, no node and no item, so nothing of it
// refers to a model that is about to go. It still has to remember which book was current, since
// the opening brings Friends and its one entry back without a Select.
TEST_F(TAddressBookDlgTest, TheAddressBookClosingEmptiesTheWindowAndItsOpeningFindsTheBookAgain)
{
    Contact(*Friends, QStringLiteral("Ann"), QStringLiteral("Smith"));
    Select(Friends);
    UI_Notification(KM_ADDRESS_BOOK_CLOSING, 0, 0);
    EXPECT_EQ(Window().CurrentBook(), nullptr);
    EXPECT_EQ(Window().ABTree->topLevelItemCount(), 0);
    EXPECT_EQ(Window().Contacts->Items().Count(), 0);
    UI_Notification(KM_ADDRESS_BOOK_OPENED, 0, 0);
    EXPECT_EQ(Window().CurrentBook(), Friends);
    EXPECT_EQ(Window().Contacts->Items().Count(), 1);
}

// ---- the commands --------------------------------------------------------------------------

class TAbDlgBuddiesPbx final : public IBuddiesEnvironment
{
public:
    // Reports success and leaves the list as it was passed in, so the tests add their buddies
    // themselves.
    bool GetBuddyList(TBuddyArray&) override { return true; }
    // Grants the request and notes it as "add " with the entity's id, so a test can compare both
    // the kind and the order of the requests.
    bool AddBuddy(const TClientId& id) override
    {
        Requests << QStringLiteral("add ") + EntityIdToStr(ClientIdToEntity(id));
        return true;
    }
    bool DeleteBuddy(const TClientId& id) override
    {
        Requests << QStringLiteral("delete ") + EntityIdToStr(ClientIdToEntity(id));
        return true;
    }
    // A default entity, so none of the users made by the tests is meant to be the user's own.
    TQVEntity OwnEntity() const override { return TQVEntity(); }
    void ShowPopup(const QString&, const QString&) override {}
    QStringList Requests;
};

// Has no connection and refuses both directions, so the holder built on it neither loads stored
// data nor sends a change anywhere.
class TAbDlgNoChannel final : public IRoamingDataChannel
{
public:
    bool IsConnected() const override { return false; }
    bool Fetch(QByteArray&) override { return false; }
    bool Send(const QByteArray&, int32_t&) override { return false; }
};

// Adds what the commands need beyond the plain window: a buddy list over a recording environment,
// and confirmations in a known state.
class TAddressBookDlgActionsTest : public TAddressBookDlgTest
{
protected:
    // The raw pointer is taken before the environment is handed over to TBuddies, since the
    // unique_ptr is empty afterwards. Pbx is therefore good for as long as Buddies lives and must
    // not be used after its reset.
    void SetUp() override
    {
        TAddressBookDlgTest::SetUp();
        auto pbx = std::make_unique<TAbDlgBuddiesPbx>();
        Pbx = pbx.get();
        Buddies = std::make_unique<TBuddies>(Roaming, std::move(pbx));
        // The preferences are shared through the client state and outlast a test. Deleting an
        // empty book without a question and a filled one with it depends on these defaults.
        TConfirmations& confirm = TClientState::Instance().UserPreferences().AddressBook().Confirmations();
        confirm.SetDefaults();
    }
    // The window may hold on to the list that BuddiesSource gave it, so it is closed before the
    // list is destroyed.
    void TearDown() override
    {
        CloseWindow();
        Buddies.reset();
        TAddressBookDlgTest::TearDown();
    }
    // Wires the window that is open now. After a CloseWindow it has to be called again, because
    // the next window starts without these two hooks.
    TAddressBookDlg& Connected()
    {
        Window().IsConnected = [] { return true; };
        Window().BuddiesSource = [this] { return Buddies.get(); };
        return Window();
    }
    // Needs at least one entry, because the first takes the focus, and each has to be in the book
    // on show so that ItemOfEntry finds its item. The old selection is cleared first; the actions
    // are updated here so that their state can be read straight after.
    void SelectEntries(const std::vector<TAddressBookEntry*>& entries)
    {
        Window().Contacts->ClearSelection();
        for (TAddressBookEntry* entry : entries)
            Window().Contacts->SetItemSelected(Window().ItemOfEntry(entry), true);
        Window().Contacts->SetFocused(Window().ItemOfEntry(entries.front()));
        Window().UpdateActions();
    }

    // Declared before Buddies, which is built on it. Members are destroyed in reverse order, so
    // the list would still go before its holder.
    TRoamingDataHolder Roaming{std::make_unique<TAbDlgNoChannel>()};
    TAbDlgBuddiesPbx* Pbx = nullptr;
    std::unique_ptr<TBuddies> Buddies;
};

// Tries both ways for the table and for the tree: the action has to be disabled, and the method
// called past it has to refuse too. No message may appear, so the refusal comes before the
// question.
TEST_F(TAddressBookDlgActionsTest, TheDirectoryIsNeitherDeletedFromTheTableNorFromTheTree)
{
    TAddressBookEntry* user = DirectoryBook()->AddSystemEntry(User(5), true);
    Select(DirectoryBook());
    SelectEntries({user});
    EXPECT_FALSE(Window().actDelete->isEnabled());
    Window().DeleteSelectedEntries();
    EXPECT_EQ(DirectoryBook()->GetEntryCount(), 1);

    // With the tree focused, the same delete action stands for the current book and no longer for
    // the selected entries.
    Window().SetTreeFocused(true);
    EXPECT_FALSE(Window().actDelete->isEnabled());
    Window().DeleteCurrentBook();
    EXPECT_TRUE(IsBookInAddressBook(DirectoryBook()));
    EXPECT_TRUE(Messages.isEmpty());
}

// Both questions leave the book and its entry in place: the first because the reply is no, the
// second although the reply is yes.
TEST_F(TAddressBookDlgActionsTest, AConfirmationAnsweredNoOrOvertakenByTheCloseRequestChangesNothing)
{
    TAddressBookEntry* ann = Contact(*Friends, QStringLiteral("Ann"), QStringLiteral("Smith"));
    Select(Friends);
    SelectEntries({ann});
    ASSERT_TRUE(Window().actDelete->isEnabled());
    Answer = mrNo;
    Window().actDelete->trigger();
    EXPECT_EQ(Messages, QStringList{QStringLiteral("Are you sure you want to permanently delete the selected entry?")});
    EXPECT_EQ(Friends->GetEntryCount(), 1);

    // The application asks the window to close while the box is open.
    SetMessageDialogRunner([this](const QString& text, TMsgDlgType, TMsgDlgButtons) {
        Messages << text;
        // SendMessageA returns after the window has handled the close request, so the window is
        // already asked to go when the runner answers yes. Code that carries on after a question
        // has to check for this before it touches the book.
        SendMessageA(Window().Handle(), KM_CLOSE, 0, 0);
        return mrYes;
    });
    Window().SetTreeFocused(true);
    Window().actDelete->trigger();
    EXPECT_EQ(Messages.last(),
              QStringLiteral("Are you sure you want to permanently delete all the entries and sub directories in the Friends?"));
    EXPECT_TRUE(IsBookInAddressBook(Friends));
    EXPECT_EQ(Friends->GetEntryCount(), 1);
}

// Deletes two sub-books of Friends under the default confirmations. The empty one goes silently;
// the one with an entry asks and goes on the default yes. Each time the selection moves up to
// Friends.
TEST_F(TAddressBookDlgActionsTest, DeletingABookAsksAsTheConfirmationsSayAndSelectsItsParent)
{
    TGenericAddressBook* inner = Friends->AddSubBook();
    inner->SetCaption(QStringLiteral("Inner"));
    Contact(*inner, QStringLiteral("Ann"), QStringLiteral("Smith"));
    TGenericAddressBook* empty = Friends->AddSubBook();
    empty->SetCaption(QStringLiteral("Empty"));
    Select(empty);
    Window().SetTreeFocused(true);
    // The deletion has to be announced once, which also means that selecting the parent adds no
    // announcement of its own.
    const int before = Announced.Count;
    Window().actDelete->trigger();
    EXPECT_TRUE(Messages.isEmpty()) << "an empty book is deleted without a question by default";
    EXPECT_EQ(Window().CurrentBook(), Friends);
    EXPECT_EQ(Announced.Count, before + 1);

    Select(inner);
    Window().DeleteCurrentBook();
    EXPECT_EQ(Messages, QStringList{QStringLiteral(
                            "Are you sure you want to permanently delete all the entries and sub directories in the Inner?")});
    EXPECT_EQ(Friends->GetBookCount(), 0);
    EXPECT_EQ(Window().CurrentBook(), Friends);
}

// Two new books in one parent become "New book" and "New book'", the second made unique by an
// apostrophe. A rename is trimmed and then compared with the siblings.
TEST_F(TAddressBookDlgActionsTest, ANewBookIsNamedUniquelyAndARenameToASiblingsNameIsRefused)
{
    Select(Friends);
    Window().actNewBook->trigger();
    // Creating a book makes it the current one, so Friends is selected again; otherwise the second
    // book would go inside the first.
    Select(Friends);
    Window().actNewBook->trigger();
    ASSERT_EQ(Friends->GetBookCount(), 2);
    EXPECT_EQ(Friends->GetBook(0)->GetDisplayName(), QStringLiteral("New book"));
    EXPECT_EQ(Friends->GetBook(1)->GetDisplayName(), QStringLiteral("New book'"));
    EXPECT_TRUE(Window().BookTreeShown());

    QTreeWidgetItem* second = Window().NodeOfBook(Friends->GetBook(1));
    // Called as when a label edit in the tree ends. Trimmed, the text is the name of the first
    // book, so it is refused, and the node has to show its old name again instead of the typed
    // text.
    Window().BookLabelEdited(second, QStringLiteral(" New book "));
    EXPECT_EQ(Messages, QStringList{QStringLiteral("Cannot rename the address book. An address book with the name you "
                                                   "specified already exists. Please specify a different name.")});
    EXPECT_EQ(second->text(0), QStringLiteral("New book'"));
    Window().BookLabelEdited(second, QStringLiteral(" Family "));
    EXPECT_EQ(Friends->GetBook(1)->GetDisplayName(), QStringLiteral("Family"));
    EXPECT_EQ(second->text(0), QStringLiteral("Family"));
    // The fixed books keep their names.
    Select(&Local());
    // Local() is one of the fixed books, so the action is disabled for it as soon as it is
    // selected.
    EXPECT_FALSE(Window().actRenameBook->isEnabled());
}

// The first trigger makes Last Name the only key, ascending. The second finds it already the only
// key and turns it to descending. The check mark tells which key is in use and not its direction,
// so it stays.
TEST_F(TAddressBookDlgActionsTest, SortingByTheOnlyKeyReversesItAndAnotherKeyReplacesTheOrder)
{
    TAddressBookViewOrderBy& order = TClientState::Instance().UserPreferences().AddressBook().OrderBy();
    // The order lives in the shared preferences, so it is reset before the test, to start from a
    // known one, and after it, so that later tests do not inherit a descending order.
    order.SetDefaults();
    Window().actSortByLast->trigger();
    EXPECT_TRUE(order.IsOnlyKey(QStringLiteral("Last Name")));
    EXPECT_TRUE(order.IsAscending(0));
    EXPECT_TRUE(Window().actSortByLast->isChecked());
    EXPECT_FALSE(Window().actSortByFullName->isChecked());
    Window().actSortByLast->trigger();
    EXPECT_TRUE(order.IsOnlyKey(QStringLiteral("Last Name")));
    EXPECT_FALSE(order.IsAscending(0));
    EXPECT_TRUE(Window().actSortByLast->isChecked());
    order.SetDefaults();
}

// The action is a toggle over the whole selection: unchecked, it adds the selected users; checked,
// it removes them. One contact without a user in the selection is enough to hide it.
TEST_F(TAddressBookDlgActionsTest, BuddyIsOfferedForUsersOnlyAndAddsOrRemovesThem)
{
    TAddressBookEntry* sam = Friends->AddSystemEntry(User(5), true);
    TAddressBookEntry* tom = Friends->AddSystemEntry(User(6), true);
    TAddressBookEntry* own = Contact(*Friends, QStringLiteral("Ann"), QStringLiteral("Smith"));
    DirectoryBook()->AddSystemEntry(User(5), true);
    DirectoryBook()->AddSystemEntry(User(6), true);
    Connected();
    Select(Friends);
    SelectEntries({sam, own});
    EXPECT_FALSE(Window().actBuddy->isVisible()) << "a contact of the user's own is no buddy";
    SelectEntries({sam, tom});
    ASSERT_TRUE(Window().actBuddy->isVisible());
    EXPECT_FALSE(Window().actBuddy->isChecked());
    Window().actBuddy->trigger();
    // One request per selected user, in the order sam, tom. The full list is compared, so a
    // repeated request would fail.
    EXPECT_EQ(Pbx->Requests, (QStringList{QStringLiteral("add ") + EntityIdToStr(User(5)),
                                          QStringLiteral("add ") + EntityIdToStr(User(6))}));
    // Reads the buddy state afresh after the adding. Only a checked action makes the next trigger
    // a removal.
    Window().UpdateActions();
    EXPECT_TRUE(Window().actBuddy->isChecked());
    // Drops the two add requests, so that the count of 2 below is of deletions alone.
    Pbx->Requests.clear();
    Window().actBuddy->trigger();
    EXPECT_EQ(Pbx->Requests.size(), 2);
    EXPECT_TRUE(Pbx->Requests.first().startsWith(QStringLiteral("delete "))) << Pbx->Requests.join(',').toStdString();
}

// ---- drags inside the window ---------------------------------------------------------------

std::unique_ptr<QMimeData> AbDlgDragOf(TAddressBookItem* item)
{
    // The mime data shares ownership of the drag object, so the object outlives this function and
    // goes with the returned data. It carries the item itself, which must still exist when the
    // drag is dropped.
    auto dragged = std::make_shared<TAddressBookEntriesDragObject>();
    dragged->Items.Add(item);
    return std::make_unique<TDragObjectMimeData>(dragged);
}

// Over its own sub-book the book is refused while still dragged. Over itself the drag is taken,
// but the drop returns false and moves nothing, so Friends stays at index 0 with its one sub-book.
TEST_F(TAddressBookDlgActionsTest, ABookGoesNeitherIntoItsOwnSubBooksNorAnywhereWhenDroppedOnItself)
{
    TGenericAddressBook* inner = Friends->AddSubBook();
    inner->SetCaption(QStringLiteral("Inner"));
    // The points below come from the rectangles of the nodes. These need a laid-out tree, and a
    // node under a collapsed parent has no rectangle, hence the fixed size, the showing and
    // expandAll.
    Window().resize(600, 400);
    Window().show();
    Window().ABTree->expandAll();
    const std::unique_ptr<QMimeData> drag = AbDlgDragOf(Friends);
    const QPoint onInner = Window().ABTree->visualItemRect(Window().NodeOfBook(inner)).center();
    const QPoint onItself = Window().ABTree->visualItemRect(Window().NodeOfBook(Friends)).center();
    EXPECT_FALSE(Window().ABTreeDragOver(drag.get(), onInner));
    EXPECT_TRUE(Window().ABTreeDragOver(drag.get(), onItself));
    EXPECT_FALSE(Window().ABTreeDragDrop(drag.get(), onItself, false));
    EXPECT_EQ(Local().IndexOfBook(Friends), 0);
    EXPECT_EQ(Friends->GetBookCount(), 1);
}

// Both calls ask for a move; the last argument chooses between beside the target, true, and inside
// it, false. A read-only parent cannot give a book away, so there the move turns into a copy.
TEST_F(TAddressBookDlgActionsTest, ABookDroppedBesideANodeLandsNextToItAndOneOfAReadOnlyParentIsCopied)
{
    TGenericAddressBook* family = Local().AddSubBook();
    family->SetCaption(QStringLiteral("Family"));
    TGenericAddressBook* work = Local().AddSubBook();
    work->SetCaption(QStringLiteral("Work"));
    TGenericAddressBook* inner = Friends->AddSubBook();
    inner->SetCaption(QStringLiteral("Inner"));
    Window();
    // Before the call Local() holds Friends, Family and Work at 0, 1 and 2, and Inner has to land
    // at 1, right after Friends. From here on the test uses the returned book and not inner.
    TGenericAddressBook* made = Window().CopyOrMoveBook(inner, Friends, true, true);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(Local().IndexOfBook(made), Local().IndexOfBook(Friends) + 1);
    EXPECT_EQ(made->GetDisplayName(), QStringLiteral("Inner"));
    EXPECT_EQ(Friends->GetBookCount(), 0) << "a move leaves nothing behind";

    TGenericAddressBook* locked = Local().AddSubBook();
    locked->SetCaption(QStringLiteral("Locked"));
    TGenericAddressBook* kept = locked->AddSubBook();
    kept->SetCaption(QStringLiteral("Kept"));
    // Set after Kept is in place, so the preparation does not depend on whether a read-only book
    // takes new sub-books.
    locked->SetReadOnly(true);
    TGenericAddressBook* copy = Window().CopyOrMoveBook(kept, work, true, false);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Book(), work);
    EXPECT_EQ(locked->GetBookCount(), 1) << "out of a read-only parent a book is copied";
}

// Program thread: a drag of the data entering the viewport, moving over the
// point and dropped there, as Qt delivers a drop; whether it was taken.
bool AbDlgDropAt(QWidget* viewport, const QMimeData* data, const QPoint& point)
{
    // The events go to the viewport, which is where an item view receives its drags, and the point
    // is in its coordinates. All three are sent even if one is refused; the result is that of the
    // drop alone.
    QDragEnterEvent enter(point, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    QDragMoveEvent move(point, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    QDropEvent drop(QPointF(point), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    return drop.isAccepted();
}

// Program thread: the answers to a drag with the keys held that enters the
// control, moves over the point and, unless leave, is dropped there (Qt's
// order of events): each step's action, none where it was refused.
std::vector<Qt::DropAction> AbDlgDragAnswers(QWidget* control, const QMimeData* data, const QPoint& point,
                                             Qt::KeyboardModifiers keys, bool leave = false)
{
    // The drop action means something only on an accepted event, so a refusal is turned into
    // IgnoreAction. Enter and move events derive from QDropEvent, so one function reads all three.
    const auto answer = [](const QDropEvent& event) { return event.isAccepted() ? event.dropAction() : Qt::IgnoreAction; };
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(point, actions, data, Qt::LeftButton, keys);
    QApplication::sendEvent(control, &enter);
    QDragMoveEvent move(point, actions, data, Qt::LeftButton, keys);
    QApplication::sendEvent(control, &move);
    std::vector<Qt::DropAction> answers{answer(enter), answer(move)};
    // A drag that leaves gives two answers and a dropped one three. The callers compare whole
    // vectors, so the expected list has to have the matching length.
    if (leave)
    {
        QDragLeaveEvent left;
        QApplication::sendEvent(control, &left);
        return answers;
    }
    QDropEvent drop(QPointF(point), actions, data, Qt::LeftButton, keys);
    QApplication::sendEvent(control, &drop);
    answers.push_back(answer(drop));
    return answers;
}

// Drives real drag events through the tree, so the place under the pointer decides between beside
// and inside. Work has a sub-book of its own, since a node without children has no expand button.
TEST_F(TAddressBookDlgActionsTest, ABookDroppedOnTheExpandButtonOfANodeLandsBesideItAndOnItsCaptionInsideIt)
{
    TGenericAddressBook* inner = Friends->AddSubBook();
    inner->SetCaption(QStringLiteral("Inner"));
    TGenericAddressBook* work = Local().AddSubBook();
    work->SetCaption(QStringLiteral("Work"));
    work->AddSubBook()->SetCaption(QStringLiteral("Projects"));
    Window().resize(600, 400);
    Window().show();
    Window().ABTree->expandAll();
    // Searches the direct sub-books of a parent by caption. The moved book is looked up by name
    // because the pointer from before the move need not be the book that is there now.
    const auto named = [](TGenericAddressBook& parent, const char* name) -> TGenericAddressBook* {
        for (int i = 0; i < parent.GetBookCount(); ++i)
            if (parent.GetBook(i)->GetDisplayName() == QLatin1String(name))
                return parent.GetBook(i);
        return nullptr;
    };

    // The expand button of Work lies in the indent left of its caption.
    QTreeWidgetItem* node = Window().NodeOfBook(work);
    ASSERT_GT(node->childCount(), 0) << "Work shows no expand button";
    const QRect caption = Window().ABTree->visualItemRect(node);
    // Half an indent left of the caption is the middle of the button's column: with a caption
    // starting at 40 and an indent of 20, x is 30. The check below catches a layout in which the
    // point would fall outside the viewport.
    const QPoint onButton(caption.left() - Window().ABTree->indentation() / 2, caption.center().y());
    ASSERT_GE(onButton.x(), 0);
    std::unique_ptr<QMimeData> drag = AbDlgDragOf(inner);
    EXPECT_TRUE(AbDlgDropAt(Window().ABTree->viewport(), drag.get(), onButton));
    TGenericAddressBook* moved = named(Local(), "Inner");
    ASSERT_NE(moved, nullptr) << "not beside Work";
    EXPECT_EQ(Local().IndexOfBook(moved), Local().IndexOfBook(work) + 1);
    // Work still has Projects alone, so the book really went beside it and not inside.
    EXPECT_EQ(work->GetBookCount(), 1);
    EXPECT_EQ(Friends->GetBookCount(), 0) << "a move leaves nothing behind";

    // On the caption the book goes inside.
    Window().ABTree->expandAll();
    // A new drag is made for the book found after the move, since the first one carries the item
    // from before it. The tree is expanded again first, so that the node of Work has a rectangle
    // to aim at.
    drag = AbDlgDragOf(moved);
    EXPECT_TRUE(AbDlgDropAt(Window().ABTree->viewport(), drag.get(),
                            Window().ABTree->visualItemRect(Window().NodeOfBook(work)).center()));
    EXPECT_NE(named(*work, "Inner"), nullptr);
    EXPECT_EQ(named(Local(), "Inner"), nullptr);
}

// The calls service as far as the entry menu asks it.
class TAbDlgMenuCalls final : public TNeutralCallsServices
{
public:
    // What the user is allowed to do at all, granted unless a case takes it away.
    bool Voice = true, Chat = true, Message = true;
    // What is possible with an item, refused by default. The item itself is not looked at, so the
    // answer holds for whichever entry is selected.
    bool CanCall = false, CanChat = false, CanMessage = false;
    bool IsVoiceCallAllowed() const override { return Voice; }
    bool IsChatAllowed() const override { return Chat; }
    bool IsIMAllowed() const override { return Message; }
    bool CanCallItem(const TAddressBookItem*) const override { return CanCall; }
    bool CanChatWithItem(const TAddressBookItem*) const override { return CanChat; }
    bool CanSendIMToItem(const TAddressBookItem*) const override { return CanMessage; }
};

TEST_F(TAddressBookDlgActionsTest, CallChatAndMessageLeaveTheEntryMenuWhenNoneOfThemIsPossible)
{
    TAbDlgMenuCalls calls;
    // The service is a local object, so the previous one has to be put back before the test
    // returns. The body uses EXPECT and no ASSERT of its own, so a failed check still reaches that
    // line.
    ICallsServices* previous = SetCallsServices(&calls);
    TAddressBookEntry* ann = Contact(*Friends, QStringLiteral("Ann"), QStringLiteral("Smith"));
    Select(Friends);
    SelectEntries({ann});
    struct TCase
    {
        const char* Name;
        bool Voice, CanCall, CanChat, CanMessage;
        // Shown call, chat, message; then enabled.
        bool Shown[3];
        bool Enabled[3];
    };
    // Shows that possible and allowed act differently. One possible way, say chat, keeps all three
    // items on the menu with the other two disabled. A way that is not allowed loses its own item
    // even while the others stay.
    const TCase cases[] = {
        {"none possible", true, false, false, false, {false, false, false}, {false, false, false}},
        {"a chat possible", true, false, true, false, {true, true, true}, {false, true, false}},
        {"all possible", true, true, true, true, {true, true, true}, {true, true, true}},
        {"no voice calls for the user", false, false, true, true, {false, true, true}, {false, true, true}},
    };
    for (const TCase& test : cases)
    {
        calls.Voice = test.Voice;
        calls.CanCall = test.CanCall;
        calls.CanChat = test.CanChat;
        calls.CanMessage = test.CanMessage;
        // Lets the menu set up its items as it does on opening, without popping up a menu on the
        // screen.
        emit Window().PopupEntities->aboutToShow();
        const QAction* items[] = {Window().miCall->menuAction(), Window().actChat, Window().actInstantMessage};
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ(items[i]->isVisible(), test.Shown[i]) << test.Name << ": " << items[i]->text().toStdString();
            // The state of a hidden item is not part of the rule, so it is left unchecked.
            if (test.Shown[i])
            {
                EXPECT_EQ(items[i]->isEnabled(), test.Enabled[i]) << test.Name << ": " << items[i]->text().toStdString();
            }
        }
    }
    SetCallsServices(previous);
}

// With Ctrl, passed here as the true argument, a drop on the entry's own book is not idle but
// makes a second entry. Both the model and the table have to reach 2 without a notification from
// the test.
TEST_F(TAddressBookDlgActionsTest, EntriesDroppedWithCtrlOnTheirOwnBookAreCopied)
{
    TAddressBookEntry* ann = Contact(*Friends, QStringLiteral("Ann"), QStringLiteral("Smith"));
    Select(Friends);
    const std::unique_ptr<QMimeData> drag = AbDlgDragOf(ann);
    EXPECT_TRUE(Window().ContactsDragOver(drag.get(), QPoint(5, 5)));
    EXPECT_TRUE(Window().ContactsDragDrop(drag.get(), QPoint(5, 5), true, QPoint()));
    EXPECT_EQ(Friends->GetEntryCount(), 2);
    EXPECT_EQ(Window().Contacts->Items().Count(), 2);
}

// Entries dragged inside the window move, with Ctrl they copy, whatever
// the source proposes (Shift asks for a move, Ctrl for a copy); the source
// is told of a copy at the drop, the window makes the move itself. A drag
// the window takes nothing of is refused on the cards, the tree and the
// window alike.
TEST_F(TAddressBookDlgActionsTest, EntriesDraggedInsideTheWindowMoveOrWithCtrlCopyAndOtherDragsAreRefused)
{
    TAddressBookEntry* ann = Contact(*Friends, QStringLiteral("Ann"), QStringLiteral("Smith"));
    Contact(*Friends, QStringLiteral("Bob"), QStringLiteral("Brown"));
    TGenericAddressBook* work = Local().AddSubBook();
    work->SetCaption(QStringLiteral("Work"));
    Window().resize(700, 500);
    Window().show();
    Window().ABTree->expandAll();
    // Work is empty and current, so the point on the cards lies on free space and a drop there
    // goes into the book on show.
    Select(work);
    QWidget* cards = Window().Contacts->viewport();
    const QPoint onCards(5, 5);
    const std::vector<Qt::DropAction> shown{Qt::MoveAction, Qt::MoveAction};

    const QString name = ann->GetDisplayName();
    std::unique_ptr<QMimeData> drag = AbDlgDragOf(ann);
    // Enters and moves with Ctrl but leaves again, so the copy is merely offered. The counts after
    // the next drop would be off if this had changed anything.
    EXPECT_EQ(AbDlgDragAnswers(cards, drag.get(), onCards, Qt::ControlModifier, true),
              (std::vector<Qt::DropAction>{Qt::CopyAction, Qt::CopyAction}));
    EXPECT_EQ(AbDlgDragAnswers(cards, drag.get(), onCards, Qt::ShiftModifier),
              (std::vector<Qt::DropAction>{Qt::MoveAction, Qt::MoveAction, Qt::CopyAction}));
    // Friends goes from 2 to 1 and Work from 0 to 1, although the drop reported a copy to the
    // source.
    EXPECT_EQ(Friends->GetEntryCount(), 1) << "moved out of its book";
    ASSERT_EQ(work->GetEntryCount(), 1);
    // Fetched from Work for the next drag, instead of using ann, which is the entry from before
    // the move.
    TAddressBookEntry* moved = work->GetEntry(0);
    EXPECT_EQ(moved->GetDisplayName(), name);

    // Onto the Friends node of the tree with Ctrl: a copy.
    QWidget* tree = Window().ABTree->viewport();
    const QPoint onFriends = Window().ABTree->visualItemRect(Window().NodeOfBook(Friends)).center();
    drag = AbDlgDragOf(moved);
    EXPECT_EQ(AbDlgDragAnswers(tree, drag.get(), onFriends, Qt::ShiftModifier, true), shown);
    EXPECT_EQ(AbDlgDragAnswers(tree, drag.get(), onFriends, Qt::ControlModifier),
              (std::vector<Qt::DropAction>{Qt::CopyAction, Qt::CopyAction, Qt::CopyAction}));
    // Friends goes from 1 back to 2, while Work keeps its 1.
    EXPECT_EQ(Friends->GetEntryCount(), 2);
    EXPECT_EQ(work->GetEntryCount(), 1) << "copied: it stays";

    // Plain text carries no entries, files or voice messages, even though it spells the name of a
    // contact. Cards, tree and window have to refuse it at each of the three steps.
    QMimeData text;
    text.setText(QStringLiteral("Ann Smith"));
    for (QWidget* control : {cards, tree, static_cast<QWidget*>(&Window())})
        EXPECT_EQ(AbDlgDragAnswers(control, &text, QPoint(5, 5), Qt::ShiftModifier),
                  (std::vector<Qt::DropAction>{Qt::IgnoreAction, Qt::IgnoreAction, Qt::IgnoreAction}))
            << control->objectName().toStdString();
    EXPECT_EQ(Friends->GetEntryCount(), 2);
    EXPECT_EQ(work->GetEntryCount(), 1);
}

// ---- voice messages dropped from the voicemail window ----------------------------------------

// Voice messages are data with the format "x/vm"; forwards are recorded.
class TAbDlgVoicemail final : public IVoicemailServices
{
public:
    // Switched off by a test to play a user without a box to send from.
    bool CanSend = true;
    // One element per forward, in order, so the size tells how many drops got through.
    std::vector<TQVEntityDynArray> Forwarded;
    bool CreateCenter() override { return true; }
    void CloseCenter() override {}
    void HandleNotification(const IPC_Client2UI::CLNT_UI_Notification&) override {}
    void HandleInitResponse(const Vmclient_init_resp&) override {}
    int GetNewMessageCount() const override { return 0; }
    TMailIdDynArray GetNewMessageIds() const override { return {}; }
    void ShowVoiceMailView(bool) override {}
    // Says yes for the null group alone, so a window that asked about some other group would find
    // its drops refused.
    bool CanSendVoiceMailTo(const TGroupId& groupId) const override { return CanSend && IsNullGroupId(groupId); }
    bool HasDroppedVoiceMessages(const QMimeData* data) const override
    {
        return data != nullptr && data->hasFormat(QStringLiteral("x/vm"));
    }
    QString DroppedVoiceMessagesType() const override { return QStringLiteral("x/vm"); }
    // Records who would receive the messages and reports success; the dropped data and the group
    // are not looked at.
    bool ForwardDroppedVoiceMessages(const TQVEntityDynArray& recipients, const QMimeData*, const TGroupId&) override
    {
        Forwarded.push_back(recipients);
        return true;
    }
};

class TAddressBookDlgVoiceMessagesTest : public TAddressBookDlgActionsTest
{
protected:
    // Installed after the base SetUp and before any window is built. TAbDlgVoicemail judges a drag
    // by its format alone, so the eight bytes just give the format some data.
    void SetUp() override
    {
        TAddressBookDlgActionsTest::SetUp();
        FPreviousVoicemail = SetVoicemailServices(&Voicemail);
        Dropped.setData(QStringLiteral("x/vm"), QByteArray(8, '\1'));
    }
    // The window is closed while the test's service is still installed, so it does not change
    // services in mid-life.
    void TearDown() override
    {
        CloseWindow();
        SetVoicemailServices(FPreviousVoicemail);
        TAddressBookDlgActionsTest::TearDown();
    }
    // The middle of the entry's card. The entry has to be in the book on show, or there is no item
    // to take a rectangle from.
    QPoint PointOf(const TAddressBookEntry* entry) { return Window().Contacts->ItemRect(Window().ItemOfEntry(entry)).center(); }
    // The entity ids of a forward, in order.
    static QStringList Ids(const TQVEntityDynArray& entities)
    {
        // A contact of the user's own has a null entity. It is written as "-" so that its place in
        // the recipient list can be seen and compared.
        QStringList ids;
        for (const TQVEntity& entity : entities)
            ids << (IsNullEntity(entity) ? QStringLiteral("-") : EntityIdToStr(entity));
        return ids;
    }

    TAbDlgVoicemail Voicemail;
    QMimeData Dropped;

private:
    IVoicemailServices* FPreviousVoicemail = nullptr;
};

// Sam and Ann are selected, Tom is not. A card outside the selection stands for its user alone; a
// selected card, the free space and the tree all stand for the whole selection.
TEST_F(TAddressBookDlgVoiceMessagesTest, DroppedOnACardTheyGoToItsUserAndOnTheSelectionOrBesideTheCardsToTheSelection)
{
    TAddressBookEntry* sam = Friends->AddSystemEntry(User(5), true);
    TAddressBookEntry* tom = Friends->AddSystemEntry(User(6), true);
    TAddressBookEntry* ann = Contact(*Friends, QStringLiteral("Ann"), QStringLiteral("Smith"));
    Window().resize(700, 500);
    Window().show();
    Select(Friends);
    SelectEntries({sam, ann});
    // Two pixels in from the bottom right corner. The check that follows makes sure that three
    // cards do not reach that far at this window size.
    const QPoint offCards(Window().Contacts->viewport()->width() - 2, Window().Contacts->viewport()->height() - 2);
    ASSERT_EQ(Window().Contacts->GetItemAt(offCards.x(), offCards.y()), nullptr);
    const QPoint onTree(2, 2);

    EXPECT_TRUE(Window().VoiceMessagesOver(&Dropped, PointOf(tom), true));
    // The card under the drag is marked as the target, and the drop has to take the mark away
    // again.
    EXPECT_EQ(Window().Contacts->DropTarget(), Window().ItemOfEntry(tom));
    EXPECT_TRUE(Window().VoiceMessagesDrop(&Dropped, PointOf(tom), true));
    EXPECT_EQ(Window().Contacts->DropTarget(), nullptr);
    EXPECT_TRUE(Window().VoiceMessagesDrop(&Dropped, PointOf(sam), true));
    EXPECT_TRUE(Window().VoiceMessagesDrop(&Dropped, offCards, true));
    EXPECT_TRUE(Window().VoiceMessagesDrop(&Dropped, onTree, false));
    // Sam and then Ann, whose entity is null: she stays in the list of recipients and is not
    // filtered out before the forward.
    const QStringList selection{EntityIdToStr(User(5)), QStringLiteral("-")};
    // An ASSERT, because the four checks below index into the list.
    ASSERT_EQ(Voicemail.Forwarded.size(), 4u);
    EXPECT_EQ(Ids(Voicemail.Forwarded[0]), QStringList{EntityIdToStr(User(6))}) << "the card under the point";
    EXPECT_EQ(Ids(Voicemail.Forwarded[1]), selection) << "a selected card: the whole selection";
    EXPECT_EQ(Ids(Voicemail.Forwarded[2]), selection) << "beside the cards: the selection";
    EXPECT_EQ(Ids(Voicemail.Forwarded[3]), selection) << "on the tree: the selection";
}

// Each case breaks one condition and leaves the others met. In the first, Sam is selected, but the
// drop is on Ann, who has no user, so the selection does not step in for her.
TEST_F(TAddressBookDlgVoiceMessagesTest, NothingIsForwardedWithoutRecipientsABoxToSendFromOrVoiceMessages)
{
    TAddressBookEntry* sam = Friends->AddSystemEntry(User(5), true);
    TAddressBookEntry* ann = Contact(*Friends, QStringLiteral("Ann"), QStringLiteral("Smith"));
    Window().resize(700, 500);
    Window().show();
    Select(Friends);
    SelectEntries({sam});
    QMimeData other;
    other.setText(QStringLiteral("hello"));
    struct TCase
    {
        const char* Name;
        const QMimeData* Data;
        TAddressBookEntry* Over;
        bool CanSend;
    };
    const TCase cases[] = {
        {"an unselected card of a contact of the user's own", &Dropped, ann, true},
        {"no box to send from", &Dropped, sam, false},
        {"no voice messages", &other, sam, true},
    };
    for (const TCase& test : cases)
    {
        // Set anew for each case, so the refusal of the second does not carry over into the third.
        Voicemail.CanSend = test.CanSend;
        EXPECT_FALSE(Window().VoiceMessagesOver(test.Data, PointOf(test.Over), true)) << test.Name;
        EXPECT_FALSE(Window().VoiceMessagesDrop(test.Data, PointOf(test.Over), true)) << test.Name;
    }
    EXPECT_TRUE(Voicemail.Forwarded.empty());
    // A refused drag must not leave a card marked as its target.
    EXPECT_EQ(Window().Contacts->DropTarget(), nullptr);
}

// Voice messages dragged onto a card are a copy even when the source
// proposes a move (Shift), and go to its user; over the tree they go to
// the selection. Without a box to send from they are refused.
TEST_F(TAddressBookDlgVoiceMessagesTest, DraggedWithShiftOntoACardTheyAreACopyAndRefusedWithoutABox)
{
    TAddressBookEntry* sam = Friends->AddSystemEntry(User(5), true);
    TAddressBookEntry* tom = Friends->AddSystemEntry(User(6), true);
    Window().resize(700, 500);
    Window().show();
    Select(Friends);
    SelectEntries({sam});
    const std::vector<Qt::DropAction> copied{Qt::CopyAction, Qt::CopyAction, Qt::CopyAction};
    // Tom is not selected, so the messages go to him alone. Over the tree, two lines down, they go
    // to Sam, the one selected.
    EXPECT_EQ(AbDlgDragAnswers(Window().Contacts->viewport(), &Dropped, PointOf(tom), Qt::ShiftModifier), copied);
    EXPECT_EQ(Window().Contacts->DropTarget(), nullptr);
    EXPECT_EQ(AbDlgDragAnswers(Window().ABTree->viewport(), &Dropped, QPoint(2, 2), Qt::ShiftModifier), copied);
    ASSERT_EQ(Voicemail.Forwarded.size(), 2u);
    EXPECT_EQ(Ids(Voicemail.Forwarded[0]), QStringList{EntityIdToStr(User(6))});
    EXPECT_EQ(Ids(Voicemail.Forwarded[1]), QStringList{EntityIdToStr(User(5))});

    Voicemail.CanSend = false;
    EXPECT_EQ(AbDlgDragAnswers(Window().Contacts->viewport(), &Dropped, PointOf(tom), Qt::ShiftModifier),
              (std::vector<Qt::DropAction>{Qt::IgnoreAction, Qt::IgnoreAction, Qt::IgnoreAction}));
    // Still the two from before: the refused drop has forwarded nothing.
    EXPECT_EQ(Voicemail.Forwarded.size(), 2u);
}

// ---- the import: the action and files dropped from the desktop -------------------------------

class TAddressBookDlgImportTest : public TAddressBookDlgActionsTest
{
protected:
    // The wizard is a single shared instance and would be found by the next test, which expects
    // none at its start. It is deleted before the window and the book it was opened for; if none
    // was opened, the pointer is null and nothing happens.
    void TearDown() override
    {
        delete TImportWizardForm::Instance();
        CloseWindow();
        TAddressBookDlgActionsTest::TearDown();
    }
    // Puts the addresses in as a URL list, the form in which a desktop hands over dragged files.
    static std::unique_ptr<QMimeData> UrlsOf(const QList<QUrl>& urls)
    {
        auto data = std::make_unique<QMimeData>();
        data->setUrls(urls);
        return data;
    }
};

// Goes from a read-only book to a writable one in the same window, so the action has to follow the
// selection in both directions.
TEST_F(TAddressBookDlgImportTest, ImportIsOfferedForAWritableBookAndOpensTheWizardForIt)
{
    TGenericAddressBook* locked = Local().AddSubBook();
    locked->SetCaption(QStringLiteral("Locked"));
    locked->SetReadOnly(true);
    Select(locked);
    Window().UpdateActions();
    EXPECT_FALSE(Window().actImportBook->isEnabled());
    // Triggered although the action is disabled: no wizard may exist afterwards.
    Window().actImportBook->trigger();
    EXPECT_EQ(TImportWizardForm::Instance(), nullptr);
    Select(Friends);
    Window().UpdateActions();
    ASSERT_TRUE(Window().actImportBook->isEnabled());
    Window().actImportBook->trigger();
    ASSERT_NE(TImportWizardForm::Instance(), nullptr);
    // The wizard has to import into the book that was current when the action was triggered, not
    // into Locked from the step before.
    EXPECT_EQ(TImportWizardForm::Instance()->Book(), Friends);
}

// A web address alone is refused both while dragged and when dropped. In a mixed list it is passed
// over, and the first local file counts.
TEST_F(TAddressBookDlgImportTest, OfTwoDroppedFilesTheFirstIsImportedAndOtherThanLocalFilesAreRefused)
{
    Select(Friends);
    const auto remote = UrlsOf({QUrl(QStringLiteral("https://example.com/contacts.csv"))});
    EXPECT_FALSE(Window().FilesOver(remote.get()));
    EXPECT_FALSE(Window().FilesDrop(remote.get()));
    EXPECT_EQ(TImportWizardForm::Instance(), nullptr);

    // The remote address stands first on purpose: taking the first URL instead of the first local
    // file would fail. The files are names only, as the test creates neither of them.
    const auto two = UrlsOf({QUrl(QStringLiteral("https://example.com/a.csv")), QUrl::fromLocalFile(QStringLiteral("/tmp/first.csv")),
                             QUrl::fromLocalFile(QStringLiteral("/tmp/second.csv"))});
    EXPECT_TRUE(Window().FilesOver(two.get()));
    EXPECT_TRUE(Window().FilesDrop(two.get()));
    TImportWizardForm* wizard = TImportWizardForm::Instance();
    ASSERT_NE(wizard, nullptr);
    EXPECT_EQ(wizard->Book(), Friends);
    // The wizard stops at the page for the source file with the name already filled in, so the
    // user can still look at the choice before anything is read.
    EXPECT_EQ(wizard->CurrentPage(), TImportWizardForm::pgSourceFile);
    const auto* fileName = wizard->findChild<QLineEdit*>(QStringLiteral("eFileName"));
    ASSERT_NE(fileName, nullptr);
    EXPECT_EQ(fileName->text(), QStringLiteral("/tmp/first.csv"));
}
// Files dragged onto the window itself (its tool bar, say) with Shift are a
// copy and open the import for the current book.
TEST_F(TAddressBookDlgImportTest, FilesDraggedOntoTheWindowWithShiftAreACopyAndOpenTheImport)
{
    Window().resize(700, 500);
    Window().show();
    Select(Friends);
    const auto file = UrlsOf({QUrl::fromLocalFile(QStringLiteral("/tmp/first.csv"))});
    // Sent to the window and not to a viewport, so it is the window's own handling that answers.
    // Shift would propose a move, which for a file could mean its removal by the source; hence a
    // copy at all three steps.
    EXPECT_EQ(AbDlgDragAnswers(&Window(), file.get(), QPoint(5, 5), Qt::ShiftModifier),
              (std::vector<Qt::DropAction>{Qt::CopyAction, Qt::CopyAction, Qt::CopyAction}));
    ASSERT_NE(TImportWizardForm::Instance(), nullptr);
    EXPECT_EQ(TImportWizardForm::Instance()->Book(), Friends);
}
} // namespace AddressBookDlgTests

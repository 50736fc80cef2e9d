// The entry dialog: what it asks before it drops or keeps edits, new
// entries that join the book only when saved, deleting, the header and the
// merge of outside changes into the fields the user left alone.

#include "AddressBookEntryDlg.h"

#include "testing/AddressBookTestSupport.h"
#include "AddressBookTools.h"
#include "AppNotifications.h"
#include "ClientState.h"
#include "MessageDialogs.h"
#include "UserPreferences.h"
#include "UserRoleGroupList.h"

#include "IPC_UserData.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <vector>

namespace AddressBookEntryDlgTests
{
// Both methods are empty, so whatever is sent through this output while a test runs is neither
// printed nor passed on to other windows.
class TEntryDlgQuietOutput final : public IUINotificationOutput
{
public:
    void DebugPrint(const QString&, int, const QString&) override {}
    void SendToTopLevelWindows(uint32_t, WPARAM, LPARAM) override {}
};

// Runs the dialog without a user: message boxes are replaced by a runner that notes the question
// in Questions and returns Answer. What SetUp installs, TearDown puts back, so other fixtures find
// the earlier output and runner again.
class TAddressBookEntryDlgTest : public TAddressBookModelTest
{
protected:
    void SetUp() override
    {
        TAddressBookModelTest::SetUp();
        FPrevious = SetUINotificationOutput(&FOutput);
        // Answer is read at the moment of the question, so a test can change it between two
        // clicks. The lambda holds this, so it must not stay installed longer than the fixture
        // lives.
        FPreviousRunner = SetMessageDialogRunner([this](const QString& text, TMsgDlgType, TMsgDlgButtons) {
            Questions << text;
            return Answer;
        });
        // The preferences belong to the TClientState instance and not to the fixture, so the value
        // is set for each test rather than taken as found.
        TClientState::Instance().UserPreferences().AddressBook().Confirmations().OnDeleteEntry = false;
        Friends = Local().AddSubBook();
        Friends->SetCaption(QStringLiteral("Friends"));
        Owner = std::make_unique<QWidget>();
    }
    void TearDown() override
    {
        // Closing may still ask about edits a test left behind, so this has to come while the test
        // runner is installed. Should Answer be mrCancel, the dialog stays and goes with Owner
        // below.
        if (Dialog)
            Dialog->close();
        // A dialog that deletes itself on close is only queued for deletion, and no event loop
        // runs here to deliver that. The queue is flushed by hand while Owner still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Owner.reset();
        SetMessageDialogRunner(FPreviousRunner);
        SetUINotificationOutput(FPrevious);
        TAddressBookModelTest::TearDown();
    }
    // The properties are set on the pointer AppendEntry returns, that is, on the entry as the book
    // has it. First and last name are stored apart; the dialog shows them joined, as "Ann Smith".
    TAddressBookEntry* Contact(TGenericAddressBook& book, const QString& first, const QString& last)
    {
        TAddressBookEntry* entry = book.AppendEntry(book.NewEntry());
        entry->SetPropertyText(QStringLiteral("First Name"), first);
        entry->SetPropertyText(QStringLiteral("Last Name"), last);
        return entry;
    }
    // A null entry opens the dialog for a new one. The method returns void because ASSERT_TRUE
    // needs that; on failure it leaves this helper, not the calling test.
    void Show(TGenericAddressBook* book, TAddressBookEntry* entry)
    {
        Dialog = ShowEntryDialog(Owner.get(), book, entry);
        ASSERT_TRUE(Dialog);
    }
    // The dialog closed (and was freed).
    bool Closed()
    {
        // The pending deletion is delivered first, which turns the QPointer null. A dialog that
        // refused to close survives this and is still visible, so the result is then false.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !Dialog || !Dialog->isVisible();
    }
    // The same number gives the same user, so a test can file one user in two books by calling
    // this twice with, say, 5.
    static TQVEntity User(int id) { return ClientIdToEntity(IdOfDbId(DB_ID{1, id})); }

    std::unique_ptr<QWidget> Owner;
    // A QPointer, because the dialog frees itself on close and the tests look at it afterwards.
    QPointer<TAddressBookEntryDlg> Dialog;
    QStringList Questions;
    // The reply to the next question: mrYes saves the edits, mrNo drops them, mrCancel leaves the
    // dialog open with them.
    int Answer = mrYes;
    // Owned by the local address book, under which SetUp makes it.
    TGenericAddressBook* Friends = nullptr;

private:
    TEntryDlgQuietOutput FOutput;
    IUINotificationOutput* FPrevious = nullptr;
    TMessageDialogRunner FPreviousRunner;
};

// Showing the entry already shown skips the question about pending edits and loads the fields
// afresh, so "Acme" is gone although nobody was asked.
TEST_F(TAddressBookEntryDlgTest, OpeningItAgainForTheShownEntryDropsTheEdits)
{
    TAddressBookEntry* ann = Contact(*Friends, QStringLiteral("Ann"), QStringLiteral("Smith"));
    Show(Friends, ann);
    EXPECT_EQ(Dialog->EditName->text(), QStringLiteral("Ann Smith"));
    Dialog->Edit2->setText(QStringLiteral("Acme"));
    EXPECT_TRUE(Dialog->Modified());
    Show(Friends, ann);
    EXPECT_TRUE(Questions.isEmpty());
    EXPECT_EQ(Dialog->Edit2->text(), QString());
    EXPECT_FALSE(Dialog->Modified());
    EXPECT_EQ(Dialog->CounterLabel->text(), QStringLiteral("1 of 1"));
    EXPECT_EQ(Dialog->BookLabel->text(), QStringLiteral("Friends"));
}

// Covers three closings: OK without an edit, Cancel with an edit where the user backs out, and the
// same again where the user agrees to save.
TEST_F(TAddressBookEntryDlgTest, SaveAndCloseWithoutChangesAsksNothingAndCloseOnAnEditAsks)
{
    TAddressBookEntry* ann = Contact(*Friends, QStringLiteral("Ann"), QStringLiteral("Smith"));
    Show(Friends, ann);
    Dialog->bOK->click();
    EXPECT_TRUE(Closed());
    EXPECT_TRUE(Questions.isEmpty());

    Show(Friends, ann);
    Dialog->Edit3->setText(QStringLiteral("123"));
    Answer = mrCancel;
    Dialog->bCancel->click();
    EXPECT_EQ(Questions, QStringList{QStringLiteral("Do you want to save your changes?")});
    EXPECT_FALSE(Closed());
    EXPECT_EQ(Dialog->Edit3->text(), QStringLiteral("123"));

    // The edit outlived the refused close, so the second click asks again, and this time "123"
    // ends up in the entry.
    Answer = mrYes;
    Dialog->bCancel->click();
    EXPECT_TRUE(Closed());
    EXPECT_EQ(ann->GetPropertyText(QStringLiteral("Business Phone")), QStringLiteral("123"));
}

// Takes a new entry down three paths: walking away from it, closing the dialog, and OK. The count
// of entries in the book shows which of them added it.
TEST_F(TAddressBookEntryDlgTest, ANewEntryJoinsTheBookOnlyWhenSaved)
{
    Contact(*Friends, QStringLiteral("Ann"), QStringLiteral("Smith"));
    Show(Friends, nullptr);
    EXPECT_TRUE(Dialog->IsNewEntry());
    EXPECT_EQ(Dialog->CounterLabel->text(), QStringLiteral("New entry"));
    Dialog->EditName->setText(QStringLiteral("Carl Young"));
    // This answer holds to the end of the test. Going back from the new entry therefore drops
    // "Carl Young" and lands on Ann, the one entry in the book.
    Answer = mrNo;
    Dialog->bPrevClick();
    EXPECT_EQ(Friends->GetEntryCount(), 1);
    EXPECT_EQ(Dialog->EditName->text(), QStringLiteral("Ann Smith"));

    Dialog->bNewClick();
    Dialog->EditName->setText(QStringLiteral("Dora Zane"));
    Dialog->close();
    EXPECT_TRUE(Closed());
    EXPECT_EQ(Friends->GetEntryCount(), 1);

    Show(Friends, nullptr);
    Dialog->EditName->setText(QStringLiteral("Eve Best"));
    // Answer is still mrNo, so the entry turning up in the book shows that OK saves without
    // leaving the decision to the question.
    Dialog->bOK->click();
    EXPECT_TRUE(Closed());
    ASSERT_EQ(Friends->GetEntryCount(), 2);
    EXPECT_NE(FindEntryWithName(*Friends, QStringLiteral("Best")), nullptr);
}

TEST_F(TAddressBookEntryDlgTest, DeletingTheLastEntryShowsTheNewLastAndTheOnlyOneCloses)
{
    Contact(*Friends, QStringLiteral("Ann"), QStringLiteral("Adams"));
    Contact(*Friends, QStringLiteral("Bob"), QStringLiteral("Brown"));
    // Taken by index and not from Contact, so the test holds wherever the book places an appended
    // entry.
    TAddressBookEntry* last = Friends->GetEntry(Friends->GetEntryCount() - 1);
    Show(Friends, last);
    // The entry at position 1 of two goes. That position no longer exists, so the dialog moves to
    // position 0 instead of closing.
    Dialog->bDel->click();
    ASSERT_EQ(Friends->GetEntryCount(), 1);
    EXPECT_FALSE(Closed());
    EXPECT_EQ(Dialog->Entry(), Friends->GetEntry(0));
    Dialog->bDel->click();
    EXPECT_EQ(Friends->GetEntryCount(), 0);
    EXPECT_TRUE(Closed());
}

TEST_F(TAddressBookEntryDlgTest, AnOutsideChangeReachesOnlyTheFieldsTheUserLeftAlone)
{
    TAddressBookEntry* ann = Contact(*Friends, QStringLiteral("Ann"), QStringLiteral("Smith"));
    ann->SetPropertyText(QStringLiteral("Business Phone"), QStringLiteral("100"));
    ann->SetPropertyText(QStringLiteral("Mobile Phone"), QStringLiteral("0170"));
    Show(Friends, ann);
    // Edit3 shows the business phone and now differs from what was loaded; Edit5, the mobile
    // phone, is left as it was.
    Dialog->Edit3->setText(QStringLiteral("mine"));
    ann->SetPropertyText(QStringLiteral("Business Phone"), QStringLiteral("200"));
    ann->SetPropertyText(QStringLiteral("Mobile Phone"), QStringLiteral("0171"));
    // The dialog merges on this announcement. The business phone went from 100 to 200 but keeps
    // "mine"; the mobile phone follows from 0170 to 0171.
    UI_Notification(KM_ADDRESS_BOOK_CHANGED, 0, 0);
    EXPECT_EQ(Dialog->Edit3->text(), QStringLiteral("mine"));
    EXPECT_EQ(Dialog->Edit5->text(), QStringLiteral("0171"));
    EXPECT_TRUE(Dialog->Modified());
}

// The same user stands in the directory and, as a link, in Friends. The directory entry has a
// business phone and no mobile phone, and in the link the first is read-only while the second can
// be edited.
TEST_F(TAddressBookEntryDlgTest, ADirectoryUserFiledInAPersonalBookSaysSo)
{
    TAddressBookEntry* user = DirectoryBook()->AddSystemEntry(User(5), true);
    user->SetPropertyText(QStringLiteral("First Name"), QStringLiteral("Sam"));
    user->SetPropertyText(QStringLiteral("Business Phone"), QStringLiteral("105"));
    TAddressBookEntry* link = Friends->AddSystemEntry(User(5), true);
    Show(Friends, link);
    EXPECT_EQ(Dialog->BookLabel->text(), QStringLiteral("Friends (QV Directory Entry)"));
    EXPECT_TRUE(Dialog->Edit3->isReadOnly());
    EXPECT_FALSE(Dialog->Edit5->isReadOnly());
    Show(DirectoryBook(), user);
    EXPECT_EQ(Dialog->BookLabel->text().contains(QStringLiteral("(QV Directory Entry)")), false);
}

// The name "Somebody" is ignored because the entry already has one. The number goes to the empty
// business phone even though a mobile phone is present.
TEST_F(TAddressBookEntryDlgTest, EditingWithANumberFillsOnlyAnEmptyBusinessPhone)
{
    TAddressBookEntry* ann = Contact(*Friends, QStringLiteral("Ann"), QStringLiteral("Smith"));
    ann->SetPropertyText(QStringLiteral("Mobile Phone"), QStringLiteral("0170"));
    ASSERT_TRUE(EditEntry(Owner.get(), Friends, ann, QStringLiteral("Somebody"), QStringLiteral("555")));
    // EditEntry returns just a bool, so the dialog is looked up among the children of Owner.
    // Keeping it in Dialog also lets TearDown close it.
    Dialog = qobject_cast<TAddressBookEntryDlg*>(Owner->findChild<TAddressBookEntryDlg*>());
    ASSERT_TRUE(Dialog);
    EXPECT_EQ(Dialog->EditName->text(), QStringLiteral("Ann Smith"));
    EXPECT_EQ(Dialog->Edit3->text(), QStringLiteral("555"));
    EXPECT_EQ(Dialog->Edit5->text(), QStringLiteral("0170"));
    Dialog->bOK->click();
    EXPECT_EQ(ann->GetPropertyText(QStringLiteral("Business Phone")), QStringLiteral("555"));
    EXPECT_EQ(ann->GetPropertyText(QStringLiteral("Mobile Phone")), QStringLiteral("0170"));
}

// The book is one level below Friends so that its parent can delete it while the dialog shows one
// of its entries.
TEST_F(TAddressBookEntryDlgTest, TheDialogClosesWhenItsBookGoes)
{
    TGenericAddressBook* inner = Friends->AddSubBook();
    inner->SetCaption(QStringLiteral("Inner"));
    TAddressBookEntry* ann = Contact(*inner, QStringLiteral("Ann"), QStringLiteral("Smith"));
    Show(inner, ann);
    // From here on inner and ann point to freed objects and must not be used. The dialog's own
    // pointers are in the same state until the announcement makes it check them.
    Friends->DeleteItem(inner);
    UI_Notification(KM_ADDRESS_BOOK_CHANGED, 0, 0);
    EXPECT_TRUE(Closed());
}
// The nine fields show what the entry holds, take an outside change to a
// field left alone, and write back what was typed or cleared, for entries
// from empty to full.
TEST_F(TAddressBookEntryDlgTest, TheFieldsShowAndSaveWhatTheEntryHoldsFromEmptyToFull)
{
    // In the order of the dialog's fields, so names[i] belongs to Field(i): 0 is the full name, 6
    // the fax number, 8 the second e-mail.
    const char* const names[TAddressBookEntryDlg::FieldCount] = {
        "FullName",   "Company Name", "Business Phone", "Mobile Phone", "Home Phone",
        "SIP Address", "Fax Number",  "Email 1",        "Email 2"};
    using TTexts = std::array<const char*, TAddressBookEntryDlg::FieldCount>;
    // Each row gives the texts the entry starts with, the fields typed into by index, and the
    // texts expected afterwards. The fax is "9" in each saved row because the outside change sets
    // it, even over the "300" of the last row.
    const struct
    {
        const char* what;
        TTexts held;
        // An empty text clears the field. The blanks around " z@y " are there to be cut off: "z@y"
        // is what must be saved.
        std::vector<std::pair<int, const char*>> typed;
        TTexts saved;
    } cases[] = {
        {"empty", {"", "", "", "", "", "", "", "", ""}, {{0, "Cy Doe"}, {8, " z@y "}},
         {"Cy Doe", "", "", "", "", "", "9", "", "z@y"}},
        {"one phone", {"", "", "", "555", "", "", "", "", ""}, {{3, ""}, {1, "Acme"}},
         {"", "Acme", "", "", "", "", "9", "", ""}},
        {"all nine",
         {"Ann Lee", "Kovrin", "100", "0170", "200", "ann@pbx", "300", "ann@example.org", "a@b"},
         {{0, "Ann Marie Lee"}, {5, ""}, {7, "ann@kovrin.org"}},
         {"Ann Marie Lee", "Kovrin", "100", "0170", "200", "", "9", "ann@kovrin.org", "a@b"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        TAddressBookEntry* entry = Friends->AppendEntry(Friends->NewEntry());
        // Empty texts are skipped, so those properties stay unset instead of being set to an empty
        // string.
        for (int i = 0; i < TAddressBookEntryDlg::FieldCount; ++i)
            if (c.held[i][0] != '\0')
                entry->SetPropertyText(QString::fromLatin1(names[i]), QString::fromLatin1(c.held[i]));
        Show(Friends, entry);
        for (int i = 0; i < TAddressBookEntryDlg::FieldCount; ++i)
        {
            EXPECT_EQ(Dialog->Field(i)->text(), QString::fromLatin1(c.held[i])) << i;
            EXPECT_FALSE(Dialog->Field(i)->isReadOnly()) << i;
        }
        // The fax field is left alone: a change from outside reaches it.
        entry->SetPropertyText(QStringLiteral("Fax Number"), QStringLiteral("9"));
        UI_Notification(KM_ADDRESS_BOOK_CHANGED, 0, 0);
        EXPECT_EQ(Dialog->Field(6)->text(), QStringLiteral("9"));
        for (const auto& [field, text] : c.typed)
            Dialog->Field(field)->setText(QString::fromLatin1(text));
        EXPECT_TRUE(Dialog->Modified());
        Dialog->bOK->click();
        EXPECT_TRUE(Closed());
        for (int i = 0; i < TAddressBookEntryDlg::FieldCount; ++i)
            EXPECT_EQ(entry->GetPropertyText(QString::fromLatin1(names[i])), QString::fromLatin1(c.saved[i]))
                << names[i];
        EXPECT_TRUE(entry->IsModified());

        // Opens a fresh dialog on the same entry, so the texts now come from the saved properties
        // and not from the old fields. Loading them must not count as an edit.
        Show(Friends, entry);
        for (int i = 0; i < TAddressBookEntryDlg::FieldCount; ++i)
            EXPECT_EQ(Dialog->Field(i)->text(), QString::fromLatin1(c.saved[i])) << i;
        EXPECT_FALSE(Dialog->Modified());
        Dialog->close();
        // Without this the closed dialog would still be a child of Owner when the next row calls
        // Show.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
} // namespace AddressBookEntryDlgTests

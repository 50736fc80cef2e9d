// The user lookup, offscreen: picks in each mode, the filter, type-ahead on
// a fake clock, recipients added once, removed and dropped, the flags that
// hide users, and the voice-mail recipients' entry point.

#include "UserLookup.h"

#include "AddressBookDirectoryMerge.h"
#include "AddressBookTools.h"
#include "testing/AddressBookTestSupport.h"
#include "AppNotifications.h"
#include "ClientState.h"
#include "MessageDialogs.h"
#include "NeighbourServices.h"
#include "QVGroups.h"
#include "UserRoleGroupList.h"

#include "IPC_ClientLists.h"
#include "IPC_UserData.h"

#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{
// The test users differ in the second number of the database id alone, so LookupUser(4) names the
// same entity in the set-up, in the voice-mail fake and in the expectations.
TQVEntity LookupUser(int32_t id)
{
    return ClientIdToEntity(IdOfDbId(DB_ID{1, id}));
}

// Both methods do nothing, so the notifications raised while a case changes the books reach
// neither a debug log nor the windows of other programs.
class TLookupQuietOutput final : public IUINotificationOutput
{
public:
    void DebugPrint(const QString&, int, const QString&) override {}
    void SendToTopLevelWindows(uint32_t, WPARAM, LPARAM) override {}
};

// Voice mail may go to everybody but user 4; the sender asked about is kept.
class TLookupCalls final : public TNeutralCallsServices
{
public:
    // Keeps the identity of the latest question and then refuses user 4. The static_cast checks
    // nothing: it holds as long as the item passed in is an entry and not a book.
    bool CanSendVoiceMailToItem(const TGroupId& groupId, const TAddressBookItem* entry) const override
    {
        Sender = groupId;
        const auto* item = static_cast<const TAddressBookEntry*>(entry);
        return !SameEntity(item->Entity(), LookupUser(4));
    }
    // Mutable because the interface's method is const and still has to record who was asked about.
    mutable TGroupId Sender;
};

// Replaces the notification output, the calls service, the clock and the message dialogs for the
// length of a test. Each setter hands back what was installed before, and the fixture keeps that
// for TearDown.
class TUserLookupTest : public TAddressBookModelTest
{
protected:
    void SetUp() override
    {
        TAddressBookModelTest::SetUp();
        FPreviousOutput = SetUINotificationOutput(&FOutput);
        FPreviousCalls = SetCallsServices(&FCalls);
        // The clock reads FTick at the moment of the call, so a case moves time by assigning to
        // that field.
        FPreviousTicks = SetUserLookupTickSource([this] { return FTick; });
        // Messages are recorded and answered with OK at once; a real message box would wait for a
        // user and stop the offscreen run.
        FPreviousRunner = SetMessageDialogRunner([this](const QString& text, TMsgDlgType, TMsgDlgButtons) {
            Messages << text;
            return mrOk;
        });
        // Directory order: Far, Hill, Lee, Leeds; Dee Far is of system 5.
        User(1, "Ann", "Lee", "100", 3);
        User(2, "Bob", "Hill", "200", 3);
        User(3, "Cy", "Leeds", "300", 3);
        User(4, "Dee", "Far", "400", 5);
        // The own system becomes 3, the home system of users 1 to 3. User 4 lives on system 5 and
        // is therefore the one that the local-users flag has to hide.
        t_QVGroups_list systems{};
        systems.my_id = 3;
        TClientState::Instance().QVGroups().ApplyList(systems);
        // Two contacts of the local book: one has a mobile number and no business number, the
        // other a name and nothing to call. They serve the two contact cases at the end of the
        // table.
        TAddressBookEntry* mobile = Local().AppendEntry(Local().NewEntry());
        mobile->SetPropertyText("FullName", "Mo Bile");
        mobile->SetPropertyText("Mobile Phone", "555 0100");
        Local().AppendEntry(Local().NewEntry())->SetPropertyText("FullName", "No Numbers");
        // AppendEntry neither sorts nor notifies, so the change is announced once, after both
        // contacts have been filled in.
        NotifyBooksChanged(Root());
    }
    void TearDown() override
    {
        // Put back in the reverse order of SetUp and before the base class tears down. The clock
        // and the message runner hold this fixture's pointer and must not stay installed after it
        // is gone.
        SetMessageDialogRunner(FPreviousRunner);
        SetUserLookupTickSource(FPreviousTicks);
        SetCallsServices(FPreviousCalls);
        SetUINotificationOutput(FPreviousOutput);
        TAddressBookModelTest::TearDown();
    }
    // Feeds a user through the directory merge instead of building an entry by hand. User(1,
    // "Ann", "Lee", "100", 3) gets the SIP address "ann@pbx" and the business number "100".
    void User(int32_t id, const char* first, const char* last, const char* phone, int32_t home)
    {
        UserClientInfo info{};
        // A named variable, because info keeps a bare pointer to its characters until the merge
        // has run.
        const QByteArray sip = QByteArray(first).toLower() + "@pbx";
        info.First_Name = const_cast<char*>(first);
        info.Last_Name = const_cast<char*>(last);
        info.SIPAddress = const_cast<char*>(sip.constData());
        info.BusinessPhone = const_cast<char*>(phone);
        info.HomeSystem = home;
        MergeDirectoryUser(LookupUser(id), info, false);
    }

    // The fake clock in milliseconds. TLookupDriver::Tick refers to this field, and the time set
    // by one case of the table is still there in the next.
    uint32_t FTick = 5000;
    QStringList Messages;
    TLookupQuietOutput FOutput;
    TLookupCalls FCalls;
    IUINotificationOutput* FPreviousOutput = nullptr;
    ICallsServices* FPreviousCalls = nullptr;
    TUserLookupTickSource FPreviousTicks;
    TMessageDialogRunner FPreviousRunner;
};

// What a case does with the open dialog.
struct TLookupDriver
{
    // Both members are references: the driver is usable as long as the dialog and the fixture
    // live, and setting Tick changes the fixture's clock.
    TfrmUserLookup& Dialog;
    uint32_t& Tick;
    // Looks a widget up by its object name and type. A wrong name gives null, which the callers
    // dereference without a check, so the names here must follow those set in the dialog.
    template <class T> T* Child(const char* name) const { return Dialog.findChild<T*>(QString::fromLatin1(name)); }
    QListWidget* Users() const { return Child<QListWidget>("lbUsers"); }
    QStringList Listed() const
    {
        QStringList names;
        for (int i = 0; i < Users()->count(); ++i)
            names << Users()->item(i)->text();
        return names;
    }
    // Goes through the whole list, so the last of several equal names would win. A name that is
    // not listed leaves the current row as it was.
    void Select(const QString& name) const
    {
        for (int i = 0; i < Users()->count(); ++i)
            if (Users()->item(i)->text() == name)
                Users()->setCurrentRow(i);
    }
    void Key(Qt::Key key, QWidget* to = nullptr) const { QTest::keyClick(to != nullptr ? to : Users(), key); }
    void Type(char letter, uint32_t at) const
    {
        // The clock is set before the key goes out: QTest delivers the key directly, and the
        // dialog has handled it by the time keyClicks returns.
        Tick = at;
        QTest::keyClicks(Users(), QString(QLatin1Char(letter)));
    }
    // Enters the address with Return in the edit field. The button's handler is called directly in
    // the voice-mail test, so both ways in are used.
    void Outside(const QString& text) const
    {
        Child<QLineEdit>("eExternalContact")->setText(text);
        Key(Qt::Key_Return, Child<QLineEdit>("eExternalContact"));
    }
};

using TLookupAct = std::function<void(const TLookupDriver&)>;
} // namespace

TEST_F(TUserLookupTest, PicksFiltersAndRecipientsFollowTheModes)
{
    // Sorted by last name: Far, Hill, Lee, Leeds. Cases that hide nothing expect exactly this
    // list.
    const QStringList directory{"Dee Far", "Bob Hill", "Ann Lee", "Cy Leeds"};
    // One row is one dialog: how it is set up, what the user does, and what must then be listed,
    // chosen, accepted and reported. Recipients are the texts in the caller's vector, not those in
    // the widget.
    const struct
    {
        const char* Name;
        TUserLookupModes Modes;
        bool LocalUsersOnly;
        bool LocalBook;
        TUserLookupRecipients Initial;
        TLookupAct Act;
        QStringList Listed;
        QStringList Recipients;
        bool Accepted;
        QStringList Messages;
    } cases[] = {
        {"a double click picks the first contact value and closes", uslSingleSelect | uslContactInfo, false, false,
         {},
         [](const TLookupDriver& d) {
             d.Select("Ann Lee");
             const QRect row = d.Users()->visualItemRect(d.Users()->currentItem());
             // The view reports a double click only on the item that was pressed before, hence the
             // single click first. Both go to the viewport, the widget in which an item view
             // receives its mouse events.
             QTest::mouseClick(d.Users()->viewport(), Qt::LeftButton, {}, row.center());
             QTest::mouseDClick(d.Users()->viewport(), Qt::LeftButton, {}, row.center());
         },
         directory, {"100"}, true, {}},
        {"single select empties the caller's list", uslSingleSelect | uslContactInfo, false, false,
         {{"old", nullptr}}, [](const TLookupDriver&) {}, directory, {}, false, {}},
        {"the filter matches anywhere, any case", uslMultipleSelect, false, false, {},
         [](const TLookupDriver& d) { d.Child<QLineEdit>("edFilter")->setText(" LEE "); }, {"Ann Lee", "Cy Leeds"},
         {}, false, {}},
        {"type-ahead within a second, then anew after a pause", uslMultipleSelect, false, false, {},
         [](const TLookupDriver& d) {
             // The 900 ms up to 'l' are within the second and continue the text. The 1100 ms
             // before 'n' are not; continued as "iln" the text would match none of the four names.
             d.Type('i', 10000);
             d.Type('l', 10900); // "il": Bob Hill
             d.Key(Qt::Key_Return);
             d.Type('n', 12000); // a new text, "n": Ann Lee
             d.Key(Qt::Key_Return);
         },
         directory, {"Bob Hill", "Ann Lee"}, false, {}},
        {"an entry and an outside address picked twice are listed once", uslMultipleSelect, false, false, {},
         [](const TLookupDriver& d) {
             d.Select("Ann Lee");
             d.Key(Qt::Key_Return);
             d.Key(Qt::Key_Return);
             // The two spellings differ in the blanks around them and must end up as one
             // recipient, "555 1234".
             d.Outside("  555 1234 ");
             d.Outside("555 1234");
             d.Child<QPushButton>("btOK")->click();
         },
         directory, {"Ann Lee", "555 1234"}, true, {}},
        {"local users only hides another system's users", uslMultipleSelect, true, false, {},
         [](const TLookupDriver&) {}, {"Bob Hill", "Ann Lee", "Cy Leeds"}, {}, false, {}},
        {"OK in multiple select needs a recipient", uslMultipleSelect, false, false, {},
         [](const TLookupDriver& d) { d.Child<QPushButton>("btOK")->click(); }, directory, {}, false, {}},
        {"Del removes the selected recipient", uslMultipleSelect, false, false, {{"x", nullptr}, {"y", nullptr}},
         [](const TLookupDriver& d) {
             auto* recipients = d.Child<QListWidget>("lbRecipients");
             recipients->setCurrentRow(0);
             recipients->setFocus();
             d.Key(Qt::Key_Delete, recipients);
         },
         directory, {"y"}, false, {}},
        {"selected entries dropped on the recipients are added in list order", uslMultipleSelect, false, false, {},
         [](const TLookupDriver& d) {
             // Ann is selected before Bob, yet Bob is expected first: the order of the list
             // counts, not the order of selecting. mimeData gets no items, so the drop can find
             // the two entries only through the list's selection.
             d.Users()->clearSelection();
             d.Users()->item(2)->setSelected(true); // Ann Lee
             d.Users()->item(1)->setSelected(true); // Bob Hill
             std::unique_ptr<QMimeData> ours(static_cast<TUserLookupList*>(d.Users())->mimeData({}));
             // A drag with plain text stands for one from elsewhere. The drop handler is called in
             // spite of the refusal and must add nothing either.
             QMimeData other;
             other.setText("Cy Leeds");
             EXPECT_FALSE(d.Dialog.lbRecipientsDragOver(&other));
             d.Dialog.lbRecipientsDragDrop(&other);
             EXPECT_TRUE(d.Dialog.lbRecipientsDragOver(ours.get()));
             d.Dialog.lbRecipientsDragDrop(ours.get());
         },
         directory, {"Bob Hill", "Ann Lee"}, false, {}},
        {"a contact without the first number gives the next one", uslSingleSelect | uslContactInfo | uslFixedBook,
         false, true, {},
         [](const TLookupDriver& d) {
             d.Select("Mo Bile");
             d.Key(Qt::Key_Return);
         },
         {"Mo Bile", "No Numbers"}, {"555 0100"}, true, {}},
        {"a contact without numbers is named in a message", uslSingleSelect | uslContactInfo | uslFixedBook, false,
         true, {},
         [](const TLookupDriver& d) {
             d.Select("No Numbers");
             d.Child<QPushButton>("btOK")->click();
         },
         {"Mo Bile", "No Numbers"}, {}, false, {"This user does not have Business!"}},
        // Last: it takes Ann out of the directory.
        {"a recipient whose user left the book goes, an outside address stays", uslMultipleSelect, false, false, {},
         [](const TLookupDriver& d) {
             // RemoveItem frees Ann's entry while a recipient still points to it; the notification
             // is what makes the dialog let go of that pointer. The outside address has a null
             // Entry and is not affected.
             d.Select("Ann Lee");
             d.Key(Qt::Key_Return);
             d.Outside("ann@home");
             DirectoryBook()->RemoveItem(EntryOfEntity(LookupUser(1)));
             NotifyAddressBookChanged(nullptr);
         },
         {"Dee Far", "Bob Hill", "Cy Leeds"}, {"ann@home"}, false, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Name);
        Messages.clear();
        // A copy for the dialog to change in place, declared before the dialog so that it outlives
        // it.
        TUserLookupRecipients recipients = c.Initial;
        TfrmUserLookup dialog;
        dialog.SetModes(c.Modes);
        dialog.SetBook(c.LocalBook ? &Local() : nullptr);
        dialog.SetLocalUsersOnly(c.LocalUsersOnly);
        dialog.SetRecipients(&recipients);
        dialog.show();
        dialog.activateWindow();
        // Key presses and focus changes need an active window, so the case starts once the window
        // has become active.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
        const TLookupDriver driver{dialog, FTick};
        c.Act(driver);
        EXPECT_EQ(driver.Listed(), c.Listed);
        QStringList texts;
        for (const TUserLookupRecipient& r : recipients)
            texts << r.Text;
        EXPECT_EQ(texts, c.Recipients);
        // The dialog is shown and not run, and its result stays Rejected until something accepts
        // it. A dialog still open therefore counts as not accepted.
        EXPECT_EQ(dialog.result() == QDialog::Accepted, c.Accepted);
        EXPECT_EQ(Messages, c.Messages);
    }
}

TEST_F(TUserLookupTest, TheFixedBookHasNoChooserAndTheChooserListsTheShownBooks)
{
    TUserLookupRecipients recipients;
    TfrmUserLookup fixed;
    fixed.SetModes(uslMultipleSelect | uslFixedBook);
    fixed.SetBook(&Local());
    fixed.SetRecipients(&recipients);
    fixed.show();
    EXPECT_TRUE(fixed.findChild<QComboBox*>("cbGroup")->isHidden());
    EXPECT_EQ(fixed.findChild<QLabel*>("GroupLabel")->text(), "Local Address Book");
    EXPECT_TRUE(fixed.findChild<QWidget*>("pnContacts")->isHidden());

    TGenericAddressBook* work = Root().AddSubBook();
    work->SetCaption("Work");
    work->AddSubBook()->SetCaption("Team");
    TfrmUserLookup chooser;
    chooser.SetModes(uslSingleSelect | uslContactInfo);
    chooser.SetRecipients(&recipients);
    chooser.show();
    auto* books = chooser.findChild<QComboBox*>("cbGroup");
    // An indented caption is marked with a slash after trimming, so "Team" with blanks in front
    // becomes "Team/" and the level in the tree can be checked without the number of blanks.
    QStringList captions;
    for (int i = 0; i < books->count(); ++i)
        captions << books->itemText(i).trimmed() + (books->itemText(i).startsWith(' ') ? "/" : "");
    // The empty speed-dial book is not shown; Team is indented below Work.
    EXPECT_TRUE(captions.contains("Work") && captions.contains("Team/") && captions.contains("QV Directory"));
    EXPECT_FALSE(captions.contains("Speed Dial"));
    EXPECT_EQ(books->currentText(), "QV Directory");
    EXPECT_TRUE(chooser.findChild<QWidget*>("pnToList")->isHidden());
    books->setCurrentIndex(books->findText("Work"));
    // The index was set by the program, so the handler is called directly to list the new book.
    // "Work" has a sub-book but no entries of its own, hence the count of 0.
    chooser.cbGroupClick();
    EXPECT_EQ(chooser.findChild<QListWidget*>("lbUsers")->count(), 0);
}

TEST_F(TUserLookupTest, VoiceMailRecipientsStartFromTheEntitiesAndComeBackAsSystemEntriesInListOrder)
{
    TQVEntityDynArray entities{LookupUser(1), LookupUser(2), LookupUser(99)}; // 99 has no entry
    QStringList listed, shown;
    // SelectVoiceMailRecipients does not return before its dialog closes. The timer fires inside
    // that dialog's event loop and plays the user's part there; btOKClick at the end lets the call
    // return.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<TfrmUserLookup*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        auto* recipients = dialog->findChild<QListWidget*>("lbRecipients");
        for (int i = 0; i < recipients->count(); ++i)
            shown << recipients->item(i)->text();
        auto* users = dialog->findChild<QListWidget*>("lbUsers");
        for (int i = 0; i < users->count(); ++i)
            listed << users->item(i)->text();
        recipients->setCurrentRow(0);
        dialog->aDeleteExecute(); // Ann
        for (int i = 0; i < users->count(); ++i)
            if (users->item(i)->text() == "Cy Leeds")
                users->setCurrentRow(i);
        dialog->AddSelectedUser();
        // An outside address has no entity, so it may be in the dialog's list but must be missing
        // from the entities returned.
        dialog->findChild<QLineEdit*>("eExternalContact")->setText("outside@mail");
        dialog->bAddExternalContactClick();
        dialog->btOKClick();
    });
    const TGroupId sender{7, 0};
    ASSERT_TRUE(SelectVoiceMailRecipients(entities, true, true, sender));
    EXPECT_EQ(shown, (QStringList{"Ann Lee", "Bob Hill"}));
    // Dee Far is foreign and may not get voice mail.
    EXPECT_EQ(listed, (QStringList{"Bob Hill", "Ann Lee", "Cy Leeds"}));
    EXPECT_TRUE(SameId(FCalls.Sender, sender));
    // Of Ann, Bob, Cy and the outside address, Ann was deleted and the address has no entity: Bob
    // and Cy remain, in the order of the list.
    ASSERT_EQ(entities.size(), 2);
    EXPECT_TRUE(SameEntity(entities[0], LookupUser(2)));
    EXPECT_TRUE(SameEntity(entities[1], LookupUser(3)));
}

// The buddy list's tree: its order, the selection when the selected item
// goes, the expanded groups kept in the settings, and the announcements it
// follows.

#include "BuddyListFrame.h"

#include "AddressBookDirectoryMerge.h"
#include "AddressBookItemsList.h"
#include "AddressBookTools.h"
#include "DragObjectMimeData.h"
#include "testing/FakeUserMainEnvironment.h"
#include "Buddies.h"
#include "testing/AddressBookTestSupport.h"
#include "AppNotifications.h"
#include "testing/ClientLibraryTestSupport.h"
#include "INeighbourVoicemail.h"
#include "MessageDialogs.h"
#include "PresenceAlerts.h"
#include "QVEntityPresenceAlert.h"
#include "ClientConnect.h"
#include "ClientState.h"
#include "testing/ConnectionLibraryFake.h"
#include "RoamingDataHolder.h"
#include "SettingsContainer.h"
#include "UserRoleGroupList.h"

#include "IPC_UserData.h"

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace
{
// Settings in memory.
class TBuddyListStorage final : public TAbstractStorage
{
public:
    QString PathDelimiter() const override { return QStringLiteral("\\"); }
    // Keys have no existence of their own in this map: a key is just the front part of the
    // entries' names, so each one counts as present and DeleteKey leaves the values stored under
    // it alone.
    bool KeyExists(const QString&) override { return true; }
    void DeleteKey(const QString&) override {}
    // Key and name are joined with "/", so key "Buddies" and name "ExpandedBooks" become
    // "Buddies/ExpandedBooks". Tests that look into Values directly must write the name in that
    // form.
    bool ValueExists(const QString& key, const QString& name) override { return Values.count(key + "/" + name) > 0; }
    void DeleteKeyValue(const QString& key, const QString& name) override { Values.erase(key + "/" + name); }
    void Flush() override {}
    QString ReadKeyString(const QString& key, const QString& name, const QString& fallback) override
    {
        // Looked up with find, as the map's index operator would insert an empty text for a
        // missing value and ValueExists would answer true from then on.
        const auto found = Values.find(key + "/" + name);
        return found == Values.end() ? fallback : found->second;
    }
    void WriteKeyString(const QString& key, const QString& name, const QString& text) override
    {
        Values[key + "/" + name] = text;
    }
    int ReadKeyInteger(const QString& key, const QString& name, int fallback) override
    {
        // Numbers are kept as text, so the fallback takes the same way: 5 becomes "5" and is read
        // back as 5. A stored text that is no number reads as 0, not as the fallback.
        return ReadKeyString(key, name, QString::number(fallback)).toInt();
    }
    void WriteKeyInteger(const QString& key, const QString& name, int value) override
    {
        WriteKeyString(key, name, QString::number(value));
    }
    bool ReadKeyBool(const QString& key, const QString& name, bool fallback) override
    {
        // A bool is stored as the integer 1 or 0, which in turn is stored as text; when read, any
        // number but 0 counts as true.
        return ReadKeyInteger(key, name, fallback ? 1 : 0) != 0;
    }
    void WriteKeyBool(const QString& key, const QString& name, bool value) override
    {
        WriteKeyInteger(key, name, value ? 1 : 0);
    }
    // Public, so that a test can put a stored setting in place before the frame exists and see
    // what SaveSettings wrote.
    std::map<QString, QString> Values;
};

class TBuddyListQuietOutput final : public IUINotificationOutput
{
public:
    void DebugPrint(const QString&, int, const QString&) override {}
    void SendToTopLevelWindows(uint32_t, WPARAM, LPARAM) override {}
};

// Stands in for the server side of the buddy list. Additions and deletions are written down and
// reported as successful, but nothing is sent or announced, so a test checks the request itself.
class TBuddyListPbx final : public IBuddiesEnvironment
{
public:
    // "AddBuddy <id>", "DeleteBuddy <id>".
    QStringList Requests;
    // Reports success and leaves the array as the caller passed it.
    bool GetBuddyList(TBuddyArray&) override { return true; }
    bool AddBuddy(const TClientId& id) override
    {
        // The id is written as a decimal 64-bit number. Expected texts have to be made with the
        // same IdToInt64, not with the small number given to DirectoryUser.
        Requests << QStringLiteral("AddBuddy %1").arg(IdToInt64(id));
        return true;
    }
    bool DeleteBuddy(const TClientId& id) override
    {
        Requests << QStringLiteral("DeleteBuddy %1").arg(IdToInt64(id));
        return true;
    }
    // The own user has number 99 in database 1, apart from the 102 and 103 the tests give to
    // directory users.
    TQVEntity OwnEntity() const override { return ClientIdToEntity(IdOfDbId(DB_ID{1, 99})); }
    void ShowPopup(const QString&, const QString&) override {}
};

// A channel that is never connected and fails each transfer, so the roaming data holder of the
// fixture works without a server. Send does not set its result code.
class TBuddyListNoChannel final : public IRoamingDataChannel
{
public:
    bool IsConnected() const override { return false; }
    bool Fetch(QByteArray&) override { return false; }
    bool Send(const QByteArray&, int32_t&) override { return false; }
};

// The dial centre's answers as the test sets them, and what was asked of it.
class TBuddyMenuCalls final : public TNeutralCallsServices
{
public:
    // These three are the rights of the user as a whole, independent of the selected entry; the
    // menu test shows that taking one away hides the item, while an entry that just can't be
    // called leaves it visible but disabled.
    bool Voice = true, ChatAllowed = true, IM = true;
    // Answers about the particular entry or selection. The defaults allow a call, a chat and an
    // instant message and nothing more, so a test changes only the flags it is about.
    bool Callable = true, Chattable = true, Messageable = true, Conferenceable = false, Mailable = false,
         VoiceMailable = false;
    mutable QStringList Requests;

    bool IsVoiceCallAllowed() const override { return Voice; }
    bool IsChatAllowed() const override { return ChatAllowed; }
    bool IsIMAllowed() const override { return IM; }
    // Without an item the answer is no whatever the flag says; the other methods here that ask
    // about a single item do the same.
    bool CanCallItem(const TAddressBookItem* item) const override { return item != nullptr && Callable; }
    bool CanChatWithItem(const TAddressBookItem* item) const override { return item != nullptr && Chattable; }
    bool CanSendIMToItems(const TAddressBookItemsList* items) const override
    {
        // An empty list is refused like a missing one, so Messageable matters only when something
        // is selected.
        return items != nullptr && items->GetCount() > 0 && Messageable;
    }
    // The flag alone decides here; the list is not looked at, not even for being empty.
    bool CanConferenceItems(const TAddressBookItemsList*) const override { return Conferenceable; }
    bool CanSendEMailToItem(const TAddressBookItem* item) const override { return item != nullptr && Mailable; }
    bool CanSendVoiceMailToItem(const TGroupId&, const TAddressBookItem* item) const override
    {
        return item != nullptr && VoiceMailable;
    }
    bool StartChat(const QString& address) override
    {
        Requests << QStringLiteral("chat ") + address;
        return true;
    }
    bool SendIMToItem(TAddressBookItem* item) override
    {
        // Recorded by name, whereas SendIMToItems records only the number of entries. The
        // different texts let a test tell a double click ("im Bob Tester") from the menu command
        // ("im 1 entries").
        Requests << QStringLiteral("im ") + item->GetDisplayName();
        return true;
    }
    bool SendIMToItems(const TAddressBookItemsList& items) override
    {
        Requests << QStringLiteral("im %1 entries").arg(items.GetCount());
        return true;
    }
    bool BlindTransfer(ISession* session, const QString& number) override
    {
        // The transfer to a plain address, which the list uses for a call dropped without Ctrl.
        Requests << QStringLiteral("transfer %1 to %2").arg(session->DisplayName(), number);
        return true;
    }
    bool TransferToEntry(const TAddressBookEntry* entry, ISession* session, bool offerNumbers,
                         const QPoint&) override
    {
        // The three values go in with a single arg call, which replaces all places in one pass; a
        // "%1" inside a name would therefore stay as it is. The third is empty unless the numbers
        // are to be offered.
        Requests << QStringLiteral("transfer %1 to entry %2%3")
                        .arg(session->DisplayName(), entry->GetDisplayName(),
                             offerNumbers ? QStringLiteral(" with numbers") : QString());
        return true;
    }
};

// Gives each test a buddy list frame over the model of the base fixture, with the settings, the
// server and the dial centre replaced by the recording classes above. Tests fill the book through
// Contact, Group and DirectoryUser, then look at the tree through the frame.
class TBuddyListFrameTest : public TAddressBookModelTest
{
protected:
    void SetUp() override
    {
        TAddressBookModelTest::SetUp();
        // Both setters return what was installed before. It is kept and put back in TearDown,
        // since these services are shared by the whole process and the fakes die with the fixture.
        FPrevious = SetUINotificationOutput(&FOutput);
        FPreviousCalls = SetCallsServices(&Calls);
    }
    void TearDown() override
    {
        // The frame goes first, while the fakes are still installed and the model of the base
        // fixture still stands: its nodes point at address-book items they do not own.
        FFrame.reset();
        SetCallsServices(FPreviousCalls);
        SetUINotificationOutput(FPrevious);
        TAddressBookModelTest::TearDown();
    }
    // Creates the frame on the first call, so a test can fill the book and the settings beforehand
    // and find them in the tree at once. Tests that add items later call RebuildTree or send a
    // notification before they look.
    TBuddyListFrame& Frame()
    {
        if (!FFrame)
            FFrame = std::make_unique<TBuddyListFrame>(
                nullptr, [this] { return &FStorage; }, [this] { return &FBuddies; });
        return *FFrame;
    }
    TAddressBookEntry* Contact(TGenericAddressBook& book, const QString& name)
    {
        // The pointer to go on with is the one AppendEntry returns. The entry gets a name but no
        // entity, which makes it a local contact and not a buddy known to the server.
        TAddressBookEntry* entry = book.AppendEntry(book.NewEntry());
        entry->SetPropertyText("FullName", name);
        return entry;
    }
    TGenericAddressBook* Group(const QString& caption)
    {
        // The group belongs to the buddies book; callers only borrow the pointer.
        TGenericAddressBook* group = BuddyBook()->AddSubBook();
        group->SetCaption(caption);
        return group;
    }
    // Reads the texts from the tree's nodes and not from the book, so it shows whether the tree
    // has really followed a change.
    QStringList TopLevel()
    {
        QStringList texts;
        for (int i = 0; i < Frame().Tree()->topLevelItemCount(); ++i)
            texts << Frame().Tree()->topLevelItem(i)->text(0);
        return texts;
    }
    QString Selected()
    {
        const TAddressBookItem* item = Frame().SelectedItem();
        // The marker keeps "nothing selected" apart from an item with an empty name.
        return item != nullptr ? item->GetDisplayName() : QStringLiteral("<none>");
    }

    // A directory user.
    TAddressBookEntry* DirectoryUser(int32_t id, const char* first)
    {
        return DirectoryUser(ClientIdToEntity(IdOfDbId(DB_ID{1, id})), first);
    }
    TAddressBookEntry* DirectoryUser(const TQVEntity& entity, const char* first)
    {
        UserClientInfo info{};
        // The record holds bare pointers into these two arrays, so they must live until the merge
        // is done. The address is the name in lower case: "Bob" gets "bob@pbx", the text the chat
        // and transfer tests expect.
        QByteArray name(first), sip = name.toLower() + "@pbx";
        info.First_Name = name.data();
        info.Last_Name = const_cast<char*>("Tester");
        info.SIPAddress = sip.data();
        info.BusinessPhone = const_cast<char*>("202");
        // Lets others see this user's presence.
        info.PresencePolicy_.VisibleByAll_ = true;
        MergeDirectoryUser(entity, info, false);
        // The merge puts the user into the directory only; the entry is then looked up by its
        // entity. To make a buddy of it a test still has to call AddSystemEntry on the buddies
        // book, which gives a second entry with the same entity.
        return EntryOfEntity(entity);
    }
    // The visible and enabled items of the popup, as it opens.
    QStringList ShownMenu()
    {
        // Goes through the popup's opening step without showing the menu. The step has to run each
        // time, as it works out visibility and enabling anew for the current selection and flags.
        Frame().BuddyPopupPopup();
        QStringList shown;
        // Separators and hidden items are left out and a disabled item gets a suffix, so
        // "miVoicemail(off)" means shown but not available. The order is that of the menu.
        for (QAction* action : Frame().BuddyPopup()->actions())
            if (!action->isSeparator() && action->isVisible())
                shown << action->objectName() + (action->isEnabled() ? QString() : QStringLiteral("(off)"));
        return shown;
    }
    // In a tree widget the current item also becomes the selected one. The item needs a node
    // already, so entries added after the frame was made call for a rebuild first.
    void Select(const TAddressBookItem* item) { Frame().Tree()->setCurrentItem(Frame().NodeOfItem(item)); }
    // A point of the item's row, or of the empty space below the rows.
    QPoint PointOf(const TAddressBookItem* item)
    {
        // Null stands for the empty space, taken 3 pixels above the lower edge. This holds only
        // while the rows end above that point, which is why the drag tests give the frame a height
        // of 400.
        if (item == nullptr)
            return QPoint(5, Frame().Tree()->viewport()->height() - 3);
        // An item inside a collapsed group has no visible row and so no usable point; its group
        // must be expanded first.
        return Frame().Tree()->visualItemRect(Frame().NodeOfItem(item)).center();
    }
    // The answers to a drag with the keys held that enters the tree, moves
    // over the point and is dropped there (Qt's order of events): each
    // step's action, none where it was refused.
    std::vector<Qt::DropAction> DragAnswers(const QMimeData* data, const QPoint& point, Qt::KeyboardModifiers keys)
    {
        // A refused event may still carry the proposed action, so acceptance is asked first and a
        // refusal reported as IgnoreAction.
        const auto answer = [](const QDropEvent& event)
        { return event.isAccepted() ? event.dropAction() : Qt::IgnoreAction; };
        QWidget* viewport = Frame().Tree()->viewport();
        // Copy and move are both offered, and Qt derives the proposed action from the keys held.
        // Whatever else comes back was chosen by the list.
        const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
        QDragEnterEvent enter(point, actions, data, Qt::LeftButton, keys);
        // The drag events of an item view arrive at its viewport, not at the tree. sendEvent
        // returns after the handling, so the answer can be read from the event afterwards. All
        // three steps are sent even after a refusal, so each must refuse by itself.
        QApplication::sendEvent(viewport, &enter);
        QDragMoveEvent move(point, actions, data, Qt::LeftButton, keys);
        QApplication::sendEvent(viewport, &move);
        QDropEvent drop(QPointF(point), actions, data, Qt::LeftButton, keys);
        QApplication::sendEvent(viewport, &drop);
        return {answer(enter), answer(move), answer(drop)};
    }
    // Entries as they are dragged. Data shares Object, so items a test adds to the object
    // afterwards are part of the drag. Object must stay declared first, because Data is
    // initialised from it.
    struct TEntriesDrag
    {
        std::shared_ptr<TAddressBookEntriesDragObject> Object = std::make_shared<TAddressBookEntriesDragObject>();
        TDragObjectMimeData Data{Object};
    };

    TBuddyMenuCalls Calls;
    ICallsServices* FPreviousCalls = nullptr;
    TFakeClientLibrary FLibrary;
    // Installs the fake library for the fixture's lifetime. Declared after the library, it is
    // destroyed before it.
    TFakeClientLibraryScope FLibraryScope{FLibrary};
    TBuddyListQuietOutput FOutput;
    IUINotificationOutput* FPrevious = nullptr;
    TBuddyListStorage FStorage;
    TRoamingDataHolder FRoaming{std::make_unique<TBuddyListNoChannel>()};
    // Owned by FBuddies, which takes it over in the next line; this pointer is kept to read the
    // requests. It has to be declared before FBuddies, whose initialiser uses it.
    TBuddyListPbx* FPbx = new TBuddyListPbx;
    // Built on FRoaming, so the holder must stay declared above it.
    TBuddies FBuddies{FRoaming, std::unique_ptr<IBuddiesEnvironment>(FPbx)};
    std::unique_ptr<TBuddyListFrame> FFrame;
};
} // namespace

// The items are added in neither order. Sorting all four by name would give Alpha, Amy Able, beta,
// Zoe Zed; the expected order has both entries first and then both groups, each part sorted by
// itself.
TEST_F(TBuddyListFrameTest, GroupsComeAfterEveryEntryInTheUsersLocaleOrder)
{
    Group("beta");
    Contact(*Group("Alpha"), "Gus Grant");
    Contact(*BuddyBook(), "Zoe Zed");
    Contact(*BuddyBook(), "Amy Able");
    EXPECT_EQ(TopLevel(), (QStringList{"Amy Able", "Zoe Zed", "Alpha", "beta"}));
    // Row 2 is "Alpha", the first group after the two entries, and its member hangs below it.
    EXPECT_EQ(Frame().Tree()->topLevelItem(2)->child(0)->text(0), "Gus Grant");
    EXPECT_EQ(Frame().objectName(), "BuddyList");
    EXPECT_NE(Frame().findChild<QLabel*>("HeaderLabel"), nullptr);
    EXPECT_EQ(Frame().findChild<QLabel*>("HeaderLabel")->text(), " Buddies");
}

// Bob goes from the middle, so the next sibling, Cy, takes the selection. Then Cy goes from the
// end, where there is no next one, and it falls back to Amy.
TEST_F(TBuddyListFrameTest, WhenTheSelectedItemGoesTheNextThenThePreviousSiblingIsSelected)
{
    Contact(*BuddyBook(), "Amy Able");
    TAddressBookEntry* bob = Contact(*BuddyBook(), "Bob Baker");
    TAddressBookEntry* cy = Contact(*BuddyBook(), "Cy Cole");
    Frame().Tree()->setCurrentItem(Frame().NodeOfItem(bob));
    BuddyBook()->RemoveItem(bob);
    Frame().RebuildTree();
    EXPECT_EQ(Selected(), "Cy Cole");
    BuddyBook()->RemoveItem(cy);
    Frame().RebuildTree();
    EXPECT_EQ(Selected(), "Amy Able");
    // A rebuild keeps the selected item where it is.
    Contact(*BuddyBook(), "Abe Aaron");
    Frame().RebuildTree();
    // Abe sorts before Amy, whose row moves from 0 to 1. The selection follows the item and not
    // the row number.
    EXPECT_EQ(Selected(), "Amy Able");
}

// Three groups, of which the stored text names two. Their order in that text has no meaning: "Team
// B" is named first but stands last in the tree.
TEST_F(TBuddyListFrameTest, TheStoredExpandedGroupsAreAppliedOnceAndSavedBack)
{
    Contact(*Group("Team B"), "Gus Grant");
    Contact(*Group("Alpha"), "Hal Hart");
    Contact(*Group("Closed"), "Ida Ives");
    // Must be set before the first call of Frame, since the stored groups are applied only once,
    // by an early rebuild. "Team B" is in quotes because an unquoted path would end at the blank.
    FStorage.Values["Buddies/ExpandedBooks"] = "\"Team B\",Alpha";
    QTreeWidget* tree = Frame().Tree();
    ASSERT_EQ(TopLevel(), (QStringList{"Alpha", "Closed", "Team B"}));
    EXPECT_TRUE(tree->topLevelItem(0)->isExpanded());
    EXPECT_FALSE(tree->topLevelItem(1)->isExpanded());
    EXPECT_TRUE(tree->topLevelItem(2)->isExpanded());

    // Applied once: the user's collapse survives the next rebuild.
    tree->topLevelItem(0)->setExpanded(false);
    // The settings still name Alpha at this point, so applying them a second time would open it
    // again.
    Frame().RebuildTree();
    EXPECT_FALSE(tree->topLevelItem(0)->isExpanded());
    EXPECT_TRUE(tree->topLevelItem(2)->isExpanded());
    Frame().SaveSettings();
    // Saving writes what is expanded now: Alpha was collapsed and is gone from the text, Team B
    // remains with its quotes.
    EXPECT_EQ(FStorage.Values["Buddies/ExpandedBooks"], "\"Team B\"");
}

// Each row is checked in both directions, joining and splitting. In the third, the blank and the
// quotes force the enclosing quotes and each inner quote is doubled. The last two keep one empty
// path, written as two quotes, apart from no path at all, written as nothing.
TEST_F(TBuddyListFrameTest, ExpandedPathsAreJoinedWithCommasAndQuotedWhereNeeded)
{
    const struct
    {
        QStringList Paths;
        QString Text;
    } cases[] = {
        {{"Alpha", "Beta"}, "Alpha,Beta"},
        {{"Team B", "x,y"}, "\"Team B\",\"x,y\""},
        {{"say \"hi\""}, "\"say \"\"hi\"\"\""},
        {{""}, "\"\""},
        {{}, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Text.toStdString());
        EXPECT_EQ(TBuddyListFrame::JoinExpandedPaths(c.Paths), c.Text);
        EXPECT_EQ(TBuddyListFrame::SplitExpandedPaths(c.Text), c.Paths);
    }
    // Unquoted, a blank ends a path.
    EXPECT_EQ(TBuddyListFrame::SplitExpandedPaths("Alpha Beta,Gamma"), (QStringList{"Alpha", "Gamma"}));
}

// The same user is entered twice, as a buddy and filed in a group, to show that the book decides
// and not the person. Nothing logs on in this test, so the list is disconnected throughout.
TEST_F(TBuddyListFrameTest, ASystemBuddyCannotBeDeletedWhileDisconnectedALocalContactAndAGroupEntryCan)
{
    UserClientInfo info{};
    info.First_Name = const_cast<char*>("Bob");
    info.Last_Name = const_cast<char*>("Baker");
    info.SIPAddress = const_cast<char*>("");
    info.BusinessPhone = const_cast<char*>("202");
    const TQVEntity bob = ClientIdToEntity(IdOfDbId(DB_ID{1, 102}));
    MergeDirectoryUser(bob, info, false);
    TAddressBookEntry* buddy = BuddyBook()->AddSystemEntry(bob, false);
    TAddressBookEntry* contact = Contact(*BuddyBook(), "Cy Cole");
    TAddressBookEntry* filed = Group("Team")->AddSystemEntry(bob, false);
    Frame().RebuildTree();
    // Goes through the selection, because CanDeleteSelected takes no item.
    const auto canDelete = [this](const TAddressBookItem* item) {
        Frame().Tree()->setCurrentItem(Frame().NodeOfItem(item));
        return Frame().CanDeleteSelected();
    };
    EXPECT_FALSE(canDelete(buddy));
    EXPECT_TRUE(canDelete(contact));
    EXPECT_TRUE(canDelete(filed));
    EXPECT_TRUE(canDelete(filed->Book()));
    // clearSelection leaves the tree's current item in place, so the refusal must come from the
    // missing selection.
    Frame().Tree()->clearSelection();
    EXPECT_FALSE(Frame().CanDeleteSelected());
}

// Closing empties the tree and shows the label instead, so no node points at an item while the
// book is being replaced. Bob, added in between, appears only with the opening.
TEST_F(TBuddyListFrameTest, AReloadShowsUpdatingAndTheReopenedBookIsShownAgain)
{
    Contact(*BuddyBook(), "Amy Able");
    Frame().show();
    UI_Notification(KM_ADDRESS_BOOK_CLOSING);
    EXPECT_TRUE(Frame().Updating());
    EXPECT_TRUE(Frame().Tree()->isHidden());
    EXPECT_FALSE(Frame().findChild<QLabel*>("UpdatingLabel")->isHidden());
    EXPECT_EQ(Frame().Tree()->topLevelItemCount(), 0);
    Contact(*BuddyBook(), "Bob Baker");
    UI_Notification(KM_ADDRESS_BOOK_OPENED);
    EXPECT_FALSE(Frame().Updating());
    EXPECT_FALSE(Frame().Tree()->isHidden());
    EXPECT_EQ(TopLevel(), (QStringList{"Amy Able", "Bob Baker"}));
    Contact(*BuddyBook(), "Cy Cole");
    // A changed buddy state must also rebuild the tree, and before UI_Notification returns: the
    // count is read right after it, with no events processed.
    UI_Notification(KM_BUDDY_STATE_CHANGED);
    EXPECT_EQ(TopLevel().size(), 3);
}

TEST_F(TBuddyListFrameTest, ANewGroupBesideNewBookGetsOneApostropheAndItsLabelIsEdited)
{
    Group("New book");
    Frame().show();
    // Brings the enabling up to date, as triggering a disabled action does nothing.
    Frame().UpdateMenu();
    QAction* create = Frame().BuddyPopup()->findChild<QAction*>("miNewGroup");
    ASSERT_NE(create, nullptr);
    EXPECT_TRUE(create->isEnabled());
    create->trigger();
    // The name was taken, so an apostrophe is added: "New book" gives "New book'". The new group
    // is also the selected one.
    EXPECT_EQ(TopLevel(), (QStringList{"New book", "New book'"}));
    EXPECT_EQ(Selected(), "New book'");
    EXPECT_NE(Frame().Tree()->findChild<QLineEdit*>(), nullptr); // the label's editor
}

TEST_F(TBuddyListFrameTest, ARenameToAnotherGroupsNameIsRefusedAndBlanksAroundANameAreTrimmed)
{
    Group("Alpha");
    TGenericAddressBook* beta = Group("Beta");
    int errors = 0;
    // Takes the place of the modal message box, which would wait for a user: it counts the message
    // and answers OK at once. It refers to the local counter, so it has to be removed before the
    // test ends.
    SetMessageDialogRunner([&errors](const QString&, TMsgDlgType, TMsgDlgButtons) {
        ++errors;
        return mrOk;
    });
    QTreeWidgetItem* node = Frame().NodeOfItem(beta);
    ASSERT_NE(node, nullptr);
    // Setting a node's text reports a change of the item just as finished label editing does. The
    // refused name must be undone in two places, the group's caption and the node's text.
    node->setText(0, "Alpha");
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(beta->Caption(), "Beta");
    EXPECT_EQ(node->text(0), "Beta");
    node->setText(0, "   ");
    EXPECT_EQ(beta->Caption(), "Beta"); // an empty name keeps the old one silently
    // Trimmed to "Gamma", which no other group has, so it is taken. The counter stays at 1, for
    // the one refusal above.
    node->setText(0, "  Gamma  ");
    EXPECT_EQ(beta->Caption(), "Gamma");
    EXPECT_EQ(errors, 1);
    // Lets work queued by the rename finish before the tree is read. The node is not used after
    // this, since a rebuild makes new ones.
    QCoreApplication::processEvents();
    EXPECT_EQ(TopLevel(), (QStringList{"Alpha", "Gamma"}));
    SetMessageDialogRunner({});
}

// The key goes the way of the menu's delete item and asks the same rule. The local contact
// disappears at once, without a question; the buddy stays, as there is no connection.
TEST_F(TBuddyListFrameTest, TheDeleteKeyDeletesWhatMayBeDeletedAndNothingElse)
{
    const TQVEntity bob = ClientIdToEntity(IdOfDbId(DB_ID{1, 102}));
    UserClientInfo info{};
    info.First_Name = const_cast<char*>("Bob");
    info.Last_Name = const_cast<char*>("Baker");
    info.SIPAddress = const_cast<char*>("");
    info.BusinessPhone = const_cast<char*>("202");
    MergeDirectoryUser(bob, info, false);
    TAddressBookEntry* buddy = BuddyBook()->AddSystemEntry(bob, false);
    TAddressBookEntry* contact = Contact(*BuddyBook(), "Cy Cole");
    Frame().RebuildTree();
    Frame().Tree()->setCurrentItem(Frame().NodeOfItem(contact));
    QTest::keyClick(Frame().Tree(), Qt::Key_Delete);
    EXPECT_EQ(TopLevel(), QStringList{"Bob Baker"});
    // Disconnected: a buddy stays.
    Frame().Tree()->setCurrentItem(Frame().NodeOfItem(buddy));
    // The menu's state belongs to the selection it was last worked out for, so it is refreshed
    // after selecting the buddy.
    Frame().UpdateMenu();
    EXPECT_FALSE(Frame().BuddyPopup()->findChild<QAction*>("miDelete")->isEnabled());
    QTest::keyClick(Frame().Tree(), Qt::Key_Delete);
    EXPECT_EQ(TopLevel(), QStringList{"Bob Baker"});
}

TEST_F(TBuddyListFrameTest, TheHintOverABuddysPresenceSquareTellsItsPresence)
{
    const TQVEntity bob = ClientIdToEntity(IdOfDbId(DB_ID{1, 102}));
    UserClientInfo info{};
    info.First_Name = const_cast<char*>("Bob");
    info.Last_Name = const_cast<char*>("Baker");
    info.SIPAddress = const_cast<char*>("");
    info.BusinessPhone = const_cast<char*>("202");
    info.PresencePolicy_.VisibleByAll_ = true;
    MergeDirectoryUser(bob, info, false);
    TAddressBookEntry* buddy = BuddyBook()->AddSystemEntry(bob, false);
    TAddressBookEntry* contact = Contact(*BuddyBook(), "Cy Cole");
    Contact(*Group("Team"), "Di Dale");
    // The points below come from the rows' rectangles, so the frame needs a real size and must be
    // shown.
    Frame().resize(300, 300);
    Frame().show();
    Frame().RebuildTree();
    QTreeWidget* tree = Frame().Tree();
    const QRect bobRow = tree->visualItemRect(Frame().NodeOfItem(buddy));
    // Two pixels from the row's left end lies over the presence square or the indent before it,
    // both of which give the hint; near the right end is the name, which gives none.
    const QString hint = Frame().PresenceHintAt(QPoint(bobRow.left() + 2, bobRow.center().y()));
    EXPECT_FALSE(hint.isEmpty());
    // Over the name, over a contact without presence, over a group: none.
    EXPECT_EQ(Frame().PresenceHintAt(QPoint(bobRow.right() - 2, bobRow.center().y())), "");
    const QRect cyRow = tree->visualItemRect(Frame().NodeOfItem(contact));
    EXPECT_EQ(Frame().PresenceHintAt(QPoint(cyRow.left() + 2, cyRow.center().y())), "");
    // Row 2 is the group: Bob Baker and Cy Cole come before it as entries.
    const QRect teamRow = tree->visualItemRect(tree->topLevelItem(2));
    EXPECT_EQ(Frame().PresenceHintAt(QPoint(teamRow.left() + 2, teamRow.center().y())), "");
}

// Each case changes one side of the dial centre's answers. Call, chat and instant message stay
// visible as long as one of them is possible, so without calls only "miCall" is off, while with
// none of them possible all three vanish. A missing right hides its own item, and a possible
// e-mail brings the voice-mail item along, disabled.
TEST_F(TBuddyListFrameTest, TheMenuOffersWhatTheDialCentreAllowsForTheSelection)
{
    TAddressBookEntry* contact = Contact(*BuddyBook(), "Amy Able");
    Frame().RebuildTree();
    Select(contact);
    const struct
    {
        const char* Name;
        std::function<void(TBuddyMenuCalls&)> Set;
        QStringList Shown;
    } cases[] = {
        {"everything possible", [](TBuddyMenuCalls&) {},
         {"miCall", "miChat", "miInstantMessage", "miNewGroup", "miDelete"}},
        {"no call now", [](TBuddyMenuCalls& c) { c.Callable = false; },
         {"miCall(off)", "miChat", "miInstantMessage", "miNewGroup", "miDelete"}},
        {"nothing of the three: all three hidden",
         [](TBuddyMenuCalls& c) { c.Callable = c.Chattable = c.Messageable = false; }, {"miNewGroup", "miDelete"}},
        {"no chat in the profile", [](TBuddyMenuCalls& c) { c.ChatAllowed = false; },
         {"miCall", "miInstantMessage", "miNewGroup", "miDelete"}},
        {"a conference", [](TBuddyMenuCalls& c) { c.Conferenceable = true; },
         {"miCall", "miChat", "miInstantMessage", "miConference", "miNewGroup", "miDelete"}},
        {"e-mail only: voice mail shown disabled", [](TBuddyMenuCalls& c) { c.Mailable = true; },
         {"miCall", "miChat", "miInstantMessage", "miEmail", "miVoicemail(off)", "miNewGroup", "miDelete"}},
    };
    for (const auto& c : cases)
    {
        // New flags for each case, so no change carries over to the next. The fixture's object is
        // installed again before this one goes out of scope.
        TBuddyMenuCalls fresh;
        c.Set(fresh);
        SetCallsServices(&fresh);
        EXPECT_EQ(ShownMenu(), c.Shown) << c.Name;
        SetCallsServices(&Calls);
    }
}

TEST_F(TBuddyListFrameTest, CommandsAskTheirRuleAgainAndADoubleClickSendsAnInstantMessage)
{
    TAddressBookEntry* bob = DirectoryUser(102, "Bob");
    TAddressBookEntry* buddy = BuddyBook()->AddSystemEntry(bob->Entity(), false);
    Frame().RebuildTree();
    Select(buddy);
    Frame().BuddyPopup()->findChild<QAction*>("miChat")->trigger();
    Frame().BuddyPopup()->findChild<QAction*>("miInstantMessage")->trigger();
    // The chat is opened with the user's address, while the instant message goes out for the
    // selection as a list, here of one entry.
    EXPECT_EQ(Calls.Requests, (QStringList{"chat bob@pbx", "im 1 entries"}));
    // The rights changed while the menu was open: nothing.
    Calls.Requests.clear();
    // The flags change without a new UpdateMenu, so the actions are still enabled and do fire; it
    // is the commands that have to refuse.
    Calls.Chattable = Calls.Messageable = false;
    Frame().BuddyPopup()->findChild<QAction*>("miChat")->trigger();
    Frame().BuddyPopup()->findChild<QAction*>("miInstantMessage")->trigger();
    EXPECT_TRUE(Calls.Requests.isEmpty());
    // The double click hands the node's item straight to SendIMToItem, which the fake records
    // without looking at Messageable.
    Frame().TreeDoubleClicked(Frame().NodeOfItem(buddy));
    EXPECT_EQ(Calls.Requests, QStringList{"im Bob Tester"});
}

TEST_F(TBuddyListFrameTest, AlertItemsAreHiddenForTheOwnEntryAndCancelShowsForAnAlert)
{
    // Logged on through the fake library, whose user is 1234.
    TFakeConnectionLibrary library;
    IConnectionLibrary* previousLibrary = SetConnectionLibrary(&library);
    int32_t code = 0;
    // The connection must be open before the log-on, and the log-on is what makes 1234 the own
    // user, as the assertion on IsOwnEntity confirms.
    ASSERT_TRUE(TClientConnection::Instance().Open(QStringLiteral("pbx")));
    ASSERT_TRUE(TClientConnection::Instance().Login(QStringLiteral("anna"), QStringLiteral("pw"), code));
    const TQVEntity own = ClientIdToEntity(Int64ToId(1234));
    ASSERT_TRUE(IsOwnEntity(own));
    TAddressBookEntry* self = BuddyBook()->AddSystemEntry(DirectoryUser(own, "Anna")->Entity(), false);
    TAddressBookEntry* bob = DirectoryUser(102, "Bob");
    TAddressBookEntry* buddy = BuddyBook()->AddSystemEntry(bob->Entity(), false);
    Frame().RebuildTree();
    Select(self);
    ASSERT_EQ(Frame().SelectedItem(), self);
    // Makes sure the own entry does have presence; otherwise the alert item could be hidden for
    // that reason and the check would say nothing about the own entry.
    ASSERT_TRUE(self->HasPresence());
    EXPECT_FALSE(ShownMenu().contains("miChangeAlert")) << "offered for the user's own entry";
    Select(buddy);
    EXPECT_TRUE(ShownMenu().contains("miChangeAlert"));
    EXPECT_FALSE(ShownMenu().contains("miCancelAlert"));
    std::unique_ptr<TQVEntityPresenceAlert> alert = CreateEntryAlert(buddy);
    ASSERT_NE(alert, nullptr);
    // The list of alerts takes over ownership. The menu finds the alert there when it opens the
    // next time, and cancelling removes it again, so this shared list keeps nothing for later
    // tests.
    TClientState::Instance().PresenceAlerts().Add(std::move(alert));
    EXPECT_TRUE(ShownMenu().contains("miCancelAlert"));
    Frame().BuddyPopup()->findChild<QAction*>("miCancelAlert")->trigger();
    EXPECT_FALSE(ShownMenu().contains("miCancelAlert"));
    // Closed while the fake library is still installed, as the connection outlives this test and
    // the library does not.
    TClientConnection::Instance().Close();
    SetConnectionLibrary(previousLibrary);
}

TEST_F(TBuddyListFrameTest, GroupsGoOnlyToTheTopLevelAndBuddiesMoveOrWithCtrlCopyIntoGroups)
{
    TAddressBookEntry* bob = DirectoryUser(102, "Bob");
    TAddressBookEntry* buddy = BuddyBook()->AddSystemEntry(bob->Entity(), false);
    TGenericAddressBook* team = Group("Team");
    Contact(*team, "Cy Cole");
    TGenericAddressBook* later = Group("Later");
    TAddressBookEntry* filed = Contact(*later, "Di Dale");
    Frame().resize(300, 400);
    Frame().show();
    Frame().RebuildTree();
    // The entry inside "Later" needs a visible row to be pointed at.
    Frame().Tree()->expandAll();

    TEntriesDrag group;
    group.Object->Items.Add(team);
    // The target of a drop on an entry is that entry's book. For the filed contact this is the
    // group "Later", which cannot take another group; for the top-level buddy below it is the
    // buddies book, which can.
    EXPECT_FALSE(Frame().TreeDragOver(&group.Data, PointOf(filed))) << "onto an entry inside another group";
    EXPECT_TRUE(Frame().TreeDragOver(&group.Data, PointOf(nullptr))) << "onto empty space";
    EXPECT_TRUE(Frame().TreeDragOver(&group.Data, PointOf(buddy))) << "onto a top-level buddy";

    TEntriesDrag copied;
    copied.Object->Items.Add(buddy);
    // With Ctrl the group gets a second entry, one more than Cy Cole, and the buddy keeps its
    // place, so the server is asked for nothing.
    EXPECT_TRUE(Frame().TreeDragDrop(&copied.Data, PointOf(team), true));
    EXPECT_EQ(team->GetEntryCount(), 2);
    EXPECT_EQ(BuddyBook()->IndexOfEntry(buddy), 0) << "copied: it stays";
    EXPECT_TRUE(FPbx->Requests.isEmpty());

    Frame().RebuildTree();
    TEntriesDrag moved;
    moved.Object->Items.Add(buddy);
    EXPECT_TRUE(Frame().TreeDragDrop(&moved.Data, PointOf(later), false));
    EXPECT_EQ(later->GetEntryCount(), 2);
    // Moving files the user in the group and asks the server to end the buddy. The id comes from
    // the directory's entry, which the move does not touch, while the buddy's own entry may be
    // gone by now.
    EXPECT_EQ(FPbx->Requests, QStringList{"DeleteBuddy " + QString::number(IdToInt64(bob->Entity().Id))});
}

// Dragged within the list a buddy moves into a group, with Ctrl it is
// copied, whatever the source proposes (Shift asks for a move); the source
// is told of a copy, the list makes the move itself. A call shows as a
// move and is transferred. Text is refused.
TEST_F(TBuddyListFrameTest, ABuddyDraggedIntoAGroupMovesOrWithCtrlCopiesAndTextIsRefused)
{
    TAddressBookEntry* bob = DirectoryUser(102, "Bob");
    TAddressBookEntry* buddy = BuddyBook()->AddSystemEntry(bob->Entity(), false);
    TGenericAddressBook* team = Group("Team");
    TGenericAddressBook* later = Group("Later");
    Frame().resize(300, 400);
    Frame().show();
    Frame().RebuildTree();
    // The actions at entering, moving and dropping. A move is reported as a copy at the last step,
    // as the list has then already moved the entry and the source has nothing left to remove.
    const std::vector<Qt::DropAction> moved{Qt::MoveAction, Qt::MoveAction, Qt::CopyAction};
    const std::vector<Qt::DropAction> copied{Qt::CopyAction, Qt::CopyAction, Qt::CopyAction};
    const std::vector<Qt::DropAction> refused{Qt::IgnoreAction, Qt::IgnoreAction, Qt::IgnoreAction};

    TEntriesDrag copy;
    copy.Object->Items.Add(buddy);
    EXPECT_EQ(DragAnswers(&copy.Data, PointOf(team), Qt::ControlModifier), copied);
    EXPECT_EQ(team->GetEntryCount(), 1);
    EXPECT_TRUE(FPbx->Requests.isEmpty()) << "copied: it stays a buddy";

    TFakeMainSessionList sessions;
    TFakeMainSession* call = sessions.Add(QStringLiteral("Carl"), SessionCmdBit(Transfer));
    TDragObjectMimeData dragged(std::make_shared<TSessionDragObject>(call, &sessions));
    // A call is shown as a move too, though what happens is a transfer to the buddy's address.
    EXPECT_EQ(DragAnswers(&dragged, PointOf(buddy), Qt::ShiftModifier), moved);
    EXPECT_EQ(Calls.Requests, QStringList{"transfer Carl to bob@pbx"});

    Frame().RebuildTree();
    TEntriesDrag move;
    move.Object->Items.Add(buddy);
    EXPECT_EQ(DragAnswers(&move.Data, PointOf(later), Qt::ShiftModifier), moved);
    EXPECT_EQ(later->GetEntryCount(), 1);
    EXPECT_EQ(FPbx->Requests, QStringList{"DeleteBuddy " + QString::number(IdToInt64(bob->Entity().Id))});

    Frame().RebuildTree();
    QMimeData text;
    text.setText(QStringLiteral("Bob"));
    // Plain text is refused at each of the three steps, and the group still has only the copied
    // buddy.
    EXPECT_EQ(DragAnswers(&text, PointOf(team), Qt::ShiftModifier), refused);
    EXPECT_EQ(team->GetEntryCount(), 1);
}

// Where a user is dropped decides what becomes of it: the empty space means the buddies book and
// asks the server for a new buddy, a group only files an entry. The directory's entry stays in
// both cases.
TEST_F(TBuddyListFrameTest, ADirectoryUserDroppedOnEmptySpaceBecomesABuddyAndOnAGroupIsOnlyFiled)
{
    TAddressBookEntry* bob = DirectoryUser(102, "Bob");
    TAddressBookEntry* cleo = DirectoryUser(103, "Cleo");
    TGenericAddressBook* team = Group("Team");
    Frame().resize(300, 400);
    Frame().show();
    Frame().RebuildTree();
    TEntriesDrag user;
    user.Object->Items.Add(bob);
    EXPECT_TRUE(Frame().TreeDragDrop(&user.Data, PointOf(nullptr), false));
    EXPECT_EQ(FPbx->Requests, QStringList{"AddBuddy " + QString::number(IdToInt64(bob->Entity().Id))});
    EXPECT_EQ(EntryOfEntity(bob->Entity()), bob) << "the directory keeps its entry";
    Frame().RebuildTree();
    TEntriesDrag other;
    other.Object->Items.Add(cleo);
    EXPECT_TRUE(Frame().TreeDragDrop(&other.Data, PointOf(team), false));
    EXPECT_EQ(team->GetEntryCount(), 1);
    EXPECT_EQ(FPbx->Requests.size(), 1) << "filed in a group, no buddy";
}

TEST_F(TBuddyListFrameTest, ACallDroppedOnABuddyIsTransferredAndOnAGroupDoesNothing)
{
    TAddressBookEntry* bob = DirectoryUser(102, "Bob");
    TAddressBookEntry* buddy = BuddyBook()->AddSystemEntry(bob->Entity(), false);
    TGenericAddressBook* team = Group("Team");
    Frame().resize(300, 400);
    Frame().show();
    Frame().RebuildTree();
    TFakeMainSessionList sessions;
    TFakeMainSession* call = sessions.Add(QStringLiteral("Carl"), SessionCmdBit(Transfer));
    TDragObjectMimeData data(std::make_shared<TSessionDragObject>(call, &sessions));

    // While hovering, a group counts as a target, but the drop on it is refused, since a call can
    // only go to an entry. The refused drop must still clear the marked row.
    EXPECT_TRUE(Frame().TreeDragOver(&data, PointOf(team))) << "shown as accepted over a group";
    EXPECT_EQ(Frame().DropTarget(), team);
    EXPECT_FALSE(Frame().TreeDragOver(&data, PointOf(nullptr)));
    EXPECT_FALSE(Frame().TreeDragDrop(&data, PointOf(team), false));
    EXPECT_EQ(Frame().DropTarget(), nullptr);
    EXPECT_TRUE(Frame().TreeDragDrop(&data, PointOf(buddy), false));
    // The last argument is Ctrl: without it the call goes straight to the address, with it the
    // entry is handed over with its numbers on offer.
    EXPECT_TRUE(Frame().TreeDragDrop(&data, PointOf(buddy), true));
    EXPECT_EQ(Calls.Requests,
              (QStringList{"transfer Carl to bob@pbx", "transfer Carl to entry Bob Tester with numbers"}));
    // A call that ended during the drag.
    sessions.Clear();
    // The drag object was made with the list of calls as well as the call, so the drop can notice
    // that the call is no longer in it. No further transfer is recorded.
    EXPECT_FALSE(Frame().TreeDragDrop(&data, PointOf(buddy), false));
    EXPECT_EQ(Calls.Requests.size(), 2);
}

TEST_F(TBuddyListFrameTest, TheDragOfTheSelectionCarriesItsItems)
{
    TGenericAddressBook* team = Group("Team");
    Contact(*team, "Di Dale");
    Frame().RebuildTree();
    EXPECT_EQ(Frame().TreeStartDrag(), nullptr);
    Select(team);
    const std::unique_ptr<QMimeData> data = Frame().TreeStartDrag();
    const TAddressBookEntriesDragObject* dragged = TDragObjectMimeData::EntriesObjectOf(data.get());
    ASSERT_NE(dragged, nullptr);
    // The group travels as itself. The count alone would not tell, as the group's single member
    // would also count as one.
    EXPECT_TRUE(dragged->Items.IsSingleBook());
    EXPECT_EQ(dragged->Items.GetCount(), 1);
}

namespace
{
// Voice messages are data with the format "x/vm"; forwards are recorded.
class TBuddyVoicemail final : public IVoicemailServices
{
public:
    bool CanSend = true;
    // One element for each forward, holding its recipients.
    std::vector<TQVEntityDynArray> Forwarded;
    bool CreateCenter() override { return true; }
    void CloseCenter() override {}
    void HandleNotification(const IPC_Client2UI::CLNT_UI_Notification&) override {}
    void HandleInitResponse(const Vmclient_init_resp&) override {}
    int GetNewMessageCount() const override { return 0; }
    TMailIdDynArray GetNewMessageIds() const override { return {}; }
    void ShowVoiceMailView(bool) override {}
    // Only the null group id is accepted, which stands for the user's own box rather than a
    // group's.
    bool CanSendVoiceMailTo(const TGroupId& groupId) const override { return CanSend && IsNullGroupId(groupId); }
    bool HasDroppedVoiceMessages(const QMimeData* data) const override
    {
        return data != nullptr && data->hasFormat(QStringLiteral("x/vm"));
    }
    QString DroppedVoiceMessagesType() const override { return QStringLiteral("x/vm"); }
    bool ForwardDroppedVoiceMessages(const TQVEntityDynArray& recipients, const QMimeData*,
                                     const TGroupId&) override
    {
        // Only the recipients are kept; the messages and the group id are not recorded.
        Forwarded.push_back(recipients);
        return true;
    }
};
} // namespace

TEST_F(TBuddyListFrameTest, VoiceMessagesDroppedOnAnEntryAreForwardedToIt)
{
    TBuddyVoicemail voicemail;
    IVoicemailServices* previous = SetVoicemailServices(&voicemail);
    TAddressBookEntry* bob = DirectoryUser(102, "Bob");
    TAddressBookEntry* buddy = BuddyBook()->AddSystemEntry(bob->Entity(), false);
    TAddressBookEntry* contact = Contact(*BuddyBook(), "Cy Cole");
    TGenericAddressBook* team = Group("Team");
    Frame().resize(300, 400);
    Frame().show();
    Frame().RebuildTree();
    QMimeData messages;
    // The fake goes by the format alone, so the bytes have no meaning here.
    messages.setData(QStringLiteral("x/vm"), QByteArray(8, '\1'));

    EXPECT_TRUE(Frame().TreeVoiceMessagesOver(&messages, PointOf(buddy)));
    EXPECT_EQ(Frame().DropTarget(), buddy);
    // Hovering marks a row, but a group gives no recipient, so the drop is refused and the mark
    // removed all the same.
    EXPECT_FALSE(Frame().TreeVoiceMessagesDrop(&messages, PointOf(team))) << "a group is no recipient";
    EXPECT_EQ(Frame().DropTarget(), nullptr);
    EXPECT_TRUE(Frame().TreeVoiceMessagesDrop(&messages, PointOf(buddy)));
    EXPECT_TRUE(Frame().TreeVoiceMessagesDrop(&messages, PointOf(contact)));
    ASSERT_EQ(voicemail.Forwarded.size(), 2u);
    ASSERT_EQ(voicemail.Forwarded[0].size(), 1);
    EXPECT_TRUE(SameEntity(voicemail.Forwarded[0][0], bob->Entity()));
    // A local contact has no entity of its own, so the forward still takes place, with an empty
    // entity as its recipient.
    EXPECT_TRUE(IsNullEntity(voicemail.Forwarded[1][0])) << "a local contact: its empty entity";
    // Without a box to send from, nothing is accepted.
    voicemail.CanSend = false;
    EXPECT_FALSE(Frame().TreeVoiceMessagesOver(&messages, PointOf(buddy)));
    EXPECT_FALSE(Frame().TreeVoiceMessagesDrop(&messages, PointOf(buddy)));
    SetVoicemailServices(previous);
}

// Voice messages dragged onto a buddy are a copy even when the source
// proposes a move (Shift), and are forwarded to it; without a box to send
// from they are refused.
TEST_F(TBuddyListFrameTest, VoiceMessagesDraggedWithShiftOntoABuddyAreACopyAndRefusedWithoutABox)
{
    TBuddyVoicemail voicemail;
    IVoicemailServices* previous = SetVoicemailServices(&voicemail);
    TAddressBookEntry* bob = DirectoryUser(102, "Bob");
    TAddressBookEntry* buddy = BuddyBook()->AddSystemEntry(bob->Entity(), false);
    Frame().resize(300, 400);
    Frame().show();
    Frame().RebuildTree();
    QMimeData messages;
    messages.setData(QStringLiteral("x/vm"), QByteArray(8, '\1'));

    // Unlike a dragged call, which shows as a move, the messages stay with the source, so all
    // three steps answer with a copy although Shift proposes a move.
    EXPECT_EQ(DragAnswers(&messages, PointOf(buddy), Qt::ShiftModifier),
              (std::vector<Qt::DropAction>{Qt::CopyAction, Qt::CopyAction, Qt::CopyAction}));
    ASSERT_EQ(voicemail.Forwarded.size(), 1u);
    // value(0) gives an empty entity if the list has no recipient, so the check fails instead of
    // reading past the end.
    EXPECT_TRUE(SameEntity(voicemail.Forwarded[0].value(0), bob->Entity()));
    EXPECT_EQ(Frame().DropTarget(), nullptr);
    voicemail.CanSend = false;
    EXPECT_EQ(DragAnswers(&messages, PointOf(buddy), Qt::ShiftModifier),
              (std::vector<Qt::DropAction>{Qt::IgnoreAction, Qt::IgnoreAction, Qt::IgnoreAction}));
    // Still the one forward from the first drag: the refused drop sent nothing.
    EXPECT_EQ(voicemail.Forwarded.size(), 1u);
    SetVoicemailServices(previous);
}

// The item list that dragged entries and group requests carry, its drop
// tests, the entity list, and the session drag object.

#include "AddressBookItemsList.h"

#include "AddressBookDirectoryMerge.h"
#include "testing/AddressBookTestSupport.h"
#include "AddressBookTools.h"
#include "testing/ClientLibraryTestSupport.h"
#include "testing/ConnectionLibraryFake.h"
#include "DragObjectMimeData.h"
#include "testing/FakeUserMainEnvironment.h"
#include "INeighbourAddressBook.h"
#include "UserRoleGroupList.h"

#include "IPC_UserData.h"

#include <gtest/gtest.h>

// The tests stand in this namespace beside their helpers: behind a using
// directive the helpers would meet those of the same name in the test files
// after this one in a unity batch, and an overload could be taken for theirs.
namespace ItemsListTests
{
// The first part of the id is fixed, so the same number gives an equal entity each time; the tests
// count on that for duplicates and shared entries.
TQVEntity User(int32_t id)
{
    return ClientIdToEntity(IdOfDbId(DB_ID{1, id}));
}

// Entities as texts, for comparing arrays.
QStringList Texts(const TQVEntityDynArray& entities)
{
    // Order and repeats are kept, so comparing two such lists checks both. The kind is part of the
    // text, so equal ids of different kinds stay apart.
    QStringList texts;
    for (const TQVEntity& entity : entities)
        texts << EntityKindToStr(entity.Kind) + EntityIdToStr(entity);
    return texts;
}

// The logged-on user of the fake connection library.
TQVEntity OwnUser()
{
    // The number has to be the id under which the fake library logs on; SetUp asserts that
    // IsOwnEntity agrees.
    return ClientIdToEntity(Int64ToId(1234));
}

// Entity names as the program reads them: from the model's system books.
class TNamesFromModel final : public IAddressBookServices
{
public:
    // Only the lock pair and the lookup by entity do real work, by passing on to the model's
    // functions. The other overrides are empty or answer a fixed value, just enough to satisfy the
    // interface.
    void AfterSuccessLogin() override {}
    void SynchronousLoad() override {}
    void Save() override {}
    void Close() override {}
    void HandleAddressBookUpdate(const AddressBookUpdate&) override {}
    void HandleAddressBookListUpdate(const AddressBookListUpdate&) override {}
    void HandleSpeedDialUpdate(const SpeedDialUpdate&) override {}
    // The leading :: is needed: without it the name would find this member and the call would
    // recurse endlessly.
    bool LockAddressBook() override { return ::LockAddressBook(); }
    void UnlockAddressBook() override { ::UnlockAddressBook(); }
    bool FindEntryByEntity(const TQVEntity& entity, const IAddressBookEntry*& entry) override
    {
        // The model's function fills a reference to a TAddressBookEntry pointer, which cannot bind
        // to the interface pointer, so a local takes the result. It starts as null and is handed
        // over even when the lookup fails.
        TAddressBookEntry* found = nullptr;
        const bool ok = ::FindEntryByEntity(entity, found);
        entry = found;
        return ok;
    }
    void HandleBuddyObserverUpdate(const BuddyObserverUpdate&) override {}
    void RoamingDataDownload() override {}
    bool RoamingDataUpload() override { return true; }
    void AddToAddressBook(const QString&, const QString&) override {}
    void ShowAddressBookView() override {}
    bool LookupConferenceParties(QStringList&) override { return false; }
};

// Gives each test the model with a name service reading from it and a logged-on user, so that the
// difference between the own entity and others can be tested. What SetUp replaces, TearDown puts
// back.
class TItemsListTest : public TAddressBookModelTest
{
protected:
    void SetUp() override
    {
        TAddressBookModelTest::SetUp();
        // The services and the library in place before are kept for TearDown, so that later tests
        // do not meet pointers to members of a destroyed fixture.
        FPrevious = SetAddressBookServices(&FNames);
        FPreviousLibrary = SetConnectionLibrary(&FConnectionLibrary);
        int32_t code = 0;
        ASSERT_TRUE(TClientConnection::Instance().Open(QStringLiteral("pbx")));
        ASSERT_TRUE(TClientConnection::Instance().Login(QStringLiteral("anna"),
                                                        QStringLiteral("pw"), code));
        // The cases with an own entry would mean nothing if this entity were not recognised, so
        // the test stops here instead.
        ASSERT_TRUE(IsOwnEntity(OwnUser()));
    }
    void TearDown() override
    {
        // Closed while the fake library is still installed; the steps then undo SetUp in reverse
        // order.
        TClientConnection::Instance().Close();
        SetConnectionLibrary(FPreviousLibrary);
        SetAddressBookServices(FPrevious);
        TAddressBookModelTest::TearDown();
    }
    TAddressBookEntry* Contact(TGenericAddressBook& book, const QString& name)
    {
        // An entry made this way has a name but no system entity, so it sets neither of the list's
        // entity flags.
        TAddressBookEntry* entry = book.AppendEntry(book.NewEntry());
        entry->SetPropertyText("FullName", name);
        return entry;
    }
    TGenericAddressBook* Book(TGenericAddressBook& parent, const QString& caption)
    {
        TGenericAddressBook* book = parent.AddSubBook();
        book->SetCaption(caption);
        return book;
    }
    // A directory user with a SIP address; its entry.
    TAddressBookEntry* DirectoryUser(const TQVEntity& entity, const char* first, const char* last)
    {
        // The info structure holds bare pointers into these arrays, so they have to live until the
        // merge has returned. The SIP address is derived from the first name: "Bob" gives
        // "bob@pbx".
        QByteArray firstName(first), lastName(last), sip = firstName.toLower() + "@pbx",
                                                     phone("100");
        UserClientInfo info{};
        info.First_Name = firstName.data();
        info.Last_Name = lastName.data();
        info.SIPAddress = sip.data();
        info.BusinessPhone = phone.data();
        info.PresencePolicy_.VisibleByAll_ = true;
        MergeDirectoryUser(entity, info, false);
        // The merge's result is picked up by looking the entity up again, so this can be null; the
        // tests that use the entry first assert that it is not.
        return EntryOfEntity(entity);
    }
    // Object comes before Data because members are initialised in that order and Data is built
    // from it. Both share one drag object, so items added through Object later are seen by the
    // drop tests through Data.
    struct TDrag
    {
        std::shared_ptr<TAddressBookEntriesDragObject> Object =
            std::make_shared<TAddressBookEntriesDragObject>();
        TDragObjectMimeData Data{Object};
    };

    TNamesFromModel FNames;
    IAddressBookServices* FPrevious = nullptr;
    TFakeClientLibrary FLibrary;
    // Declared after FLibrary, which it refers to, and so destroyed before it.
    TFakeClientLibraryScope FScope{FLibrary};
    TFakeConnectionLibrary FConnectionLibrary;
    IConnectionLibrary* FPreviousLibrary = nullptr;
};

TEST_F(TItemsListTest, AnEmptyListAcceptsNothingAndStandsForTheRoot)
{
    TAddressBookItemsList list;
    // Adding nothing still runs a rebuild, which must cope with having no sources.
    list.AddList({});
    list.AddEntries({});
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.Book(), nullptr);
    EXPECT_EQ(list.GetBook(), &Root());
    EXPECT_FALSE(list.AcceptsDrop(0));
    EXPECT_FALSE(list.AcceptsDrop(1));
    EXPECT_TRUE(list.GetEntities().isEmpty());
    EXPECT_TRUE(list.Caption().isEmpty());
}

TEST_F(TItemsListTest, DropTestsDecideByWhatTheEntriesStandFor)
{
    TAddressBookEntry* own = DirectoryUser(OwnUser(), "Olga", "Own");
    TAddressBookEntry* bob = DirectoryUser(User(7), "Bob", "Brown");
    TAddressBookEntry* local = Contact(Local(), "Lou Local");
    ASSERT_NE(own, nullptr);
    ASSERT_NE(bob, nullptr);

    // The columns after the entries are the expected answers for any drop, call, voice mail,
    // observer and chat. The own entry is refused for a call only when alone: with the local
    // contact the list has two entries. An observer needs an entity other than the user's own, so
    // both rows with the own entry expect false there.
    const struct
    {
        const char* Name;
        std::vector<TAddressBookEntry*> Entries;
        bool Entries0, Call, VoiceMail, Observer, Chat;
    } cases[] = {
        {"own entry alone", {own}, true, false, true, false, false},
        {"local contact", {local}, true, true, false, false, false},
        {"other user", {bob}, true, true, true, true, true},
        {"own entry and a local contact", {own, local}, true, true, true, false, false},
        {"nothing", {}, false, false, false, false, false},
    };
    for (const auto& c : cases)
    {
        // A new drag for each case, as a list only ever grows.
        TDrag drag;
        drag.Object->Items.AddEntries(c.Entries);
        // The replacing tests overwrite whatever accept held.
        for (bool start : {false, true})
        {
            // Starting from both values shows that the result comes from the entries: a test that
            // merely raised accept would fail for the expected false when started with true.
            bool accept = start;
            AcceptEntriesDrop(&drag.Data, accept);
            EXPECT_EQ(accept, c.Entries0) << c.Name;
            accept = start;
            AcceptEntriesDropForCall(&drag.Data, accept);
            EXPECT_EQ(accept, c.Call) << c.Name;
            accept = start;
            AcceptVoiceMailDrop(&drag.Data, accept);
            EXPECT_EQ(accept, c.VoiceMail) << c.Name;
            accept = start;
            AcceptObserverDrop(&drag.Data, accept);
            EXPECT_EQ(accept, c.Observer) << c.Name;
        }
        // The raising ones never lower it, and ask the profile first.
        bool accept = false;
        AcceptChatDrop(&drag.Data, accept, true);
        EXPECT_EQ(accept, c.Chat) << c.Name;
        accept = false;
        // The Chat column serves here as well, as each row expects the same answer for instant
        // messages.
        AcceptIMDrop(&drag.Data, accept, true);
        EXPECT_EQ(accept, c.Chat) << c.Name;
        accept = false;
        // Both calls share one variable, so a true from either would show, even for the user who
        // can chat.
        AcceptChatDrop(&drag.Data, accept, false);
        AcceptIMDrop(&drag.Data, accept, false);
        EXPECT_FALSE(accept) << c.Name;
        accept = true;
        // Rows whose entries cannot chat matter here: asking them would turn accept to false, and
        // only the loop's check of accept prevents that.
        AcceptChatDrop(&drag.Data, accept, true);
        EXPECT_TRUE(accept) << c.Name;
    }

    // Data of another kind leaves accept alone.
    QMimeData foreign;
    // All five calls run on the same variable. Start values of true and false together reveal a
    // write in either direction.
    for (bool start : {false, true})
    {
        bool accept = start;
        AcceptEntriesDrop(&foreign, accept);
        AcceptEntriesDropForCall(&foreign, accept);
        AcceptVoiceMailDrop(&foreign, accept);
        AcceptObserverDrop(&foreign, accept);
        AcceptChatDrop(&foreign, accept, true);
        EXPECT_EQ(accept, start);
    }
}

TEST_F(TItemsListTest, EntitiesOfTheEntriesSkipLocalContactsAndRepeatSharedOnes)
{
    TAddressBookEntry* bob = DirectoryUser(User(7), "Bob", "Brown");
    TGenericAddressBook* friends = Book(Root(), "Friends");
    // A second entry for the same user in another book, so two separate entries carry one entity.
    TAddressBookEntry* link = friends->AddSystemEntry(User(7), false);
    TAddressBookEntry* local = Contact(*friends, "Lou Local");
    TAddressBookItemsList list(std::vector<TAddressBookEntry*>{bob, local, link});
    // The local contact in the middle drops out and the user appears twice, once for each entry.
    EXPECT_EQ(Texts(list.GetEntities()), Texts(TQVEntityDynArray{User(7), User(7)}));
    EXPECT_TRUE(list.HasSystemEntries(false));
    EXPECT_TRUE(list.HasSystemEntries(true));
}

TEST_F(TItemsListTest, BooksFlattenToTheirOwnEntries)
{
    TGenericAddressBook* friends = Book(Root(), "Friends");
    TAddressBookEntry* ann = Contact(*friends, "Ann Lee");
    TAddressBookEntry* cy = Contact(*friends, "Cy Dow");
    TGenericAddressBook* inner = Book(*friends, "Inner");
    // This entry must appear in none of the lists below, since flattening a book stops at its
    // direct entries.
    Contact(*inner, "Ida Inner");
    TAddressBookEntry* other = Contact(Local(), "Oz Other");

    TAddressBookItemsList single(friends);
    EXPECT_TRUE(single.IsSingleBook());
    EXPECT_TRUE(single.ContainsBook());
    EXPECT_EQ(single.Caption(), "Friends");
    // For a lone book the common book is the book itself, not the root that holds it.
    EXPECT_EQ(single.Book(), friends);
    EXPECT_EQ(single.Entries(), (std::vector<TAddressBookEntry*>{ann, cy}));

    TAddressBookItemsList mixed;
    // A book next to an entry: the book is replaced by its entries at its own position, so ann and
    // cy come before other, and both the caption and the common book are lost.
    mixed.AddList({friends, other});
    EXPECT_FALSE(mixed.IsSingleBook());
    EXPECT_TRUE(mixed.Caption().isEmpty());
    EXPECT_EQ(mixed.Book(), nullptr);
    EXPECT_EQ(mixed.GetBook(), &Root());
    EXPECT_EQ(mixed.Entries(), (std::vector<TAddressBookEntry*>{ann, cy, other}));

    // Entries of one book share it; entries of two books share none.
    TAddressBookItemsList sameBook(std::vector<TAddressBookEntry*>{cy, ann});
    // The entries were given as cy, ann; their order has no influence on the common book.
    EXPECT_EQ(sameBook.Book(), friends);
    EXPECT_FALSE(sameBook.ContainsBook());
    TAddressBookItemsList twoBooks(std::vector<TAddressBookEntry*>{cy, other});
    EXPECT_EQ(twoBooks.Book(), nullptr);
}

TEST_F(TItemsListTest, AnItemIsASourceOnceButAnEntryAndItsBookListItTwice)
{
    TGenericAddressBook* friends = Book(Root(), "Friends");
    TAddressBookEntry* ann = Contact(*friends, "Ann Lee");

    TAddressBookItemsList list(std::vector<TAddressBookEntry*>{ann, ann});
    // Through the constructor, Add and AddEntries the same pointer is offered four times, and one
    // source remains.
    list.Add(ann);
    list.AddEntries({ann});
    EXPECT_EQ(list.GetSourceCount(), 1);
    EXPECT_EQ(list.GetCount(), 1);

    // The book is a new source although its only entry is already listed. Duplicates are removed
    // among sources, not among the flattened entries, so ann is there twice.
    list.Add(friends);
    EXPECT_EQ(list.GetSourceCount(), 2);
    EXPECT_EQ(list.Entries(), (std::vector<TAddressBookEntry*>{ann, ann}));
}

TEST_F(TItemsListTest, EntriesDeletedDuringADragAreNoLongerLive)
{
    TGenericAddressBook* friends = Book(Root(), "Friends");
    TAddressBookEntry* ann = Contact(*friends, "Ann Lee");
    TAddressBookEntry* cy = Contact(*friends, "Cy Dow");
    TAddressBookEntry* lou = Contact(Local(), "Lou Local");

    TAddressBookItemsList list(std::vector<TAddressBookEntry*>{ann, cy});
    EXPECT_EQ(list.GetLiveEntry(0), ann);
    // The list is not told about the deletion and still holds the old pointer at index 0; only the
    // search in the tree makes the entry null. The index of cy therefore stays 1.
    ASSERT_TRUE(friends->DeleteItem(ann));
    EXPECT_EQ(list.GetLiveEntry(0), nullptr);
    EXPECT_EQ(list.GetLiveEntry(1), cy);
    EXPECT_EQ(list.LiveEntries(), (TAddressBookEntries{cy}));

    // Without a common book the entry is looked for anywhere below the root.
    TAddressBookItemsList spread(std::vector<TAddressBookEntry*>{cy, lou});
    // The two lists lose cy in different ways: list finds that its common book is no longer in the
    // tree, while spread has no common book and searches from the root, where cy is gone but lou
    // remains.
    ASSERT_TRUE(Root().DeleteItem(friends));
    EXPECT_EQ(list.GetLiveEntry(1), nullptr); // its book went with it
    EXPECT_EQ(spread.GetLiveEntry(0), nullptr);
    EXPECT_EQ(spread.GetLiveEntry(1), lou);
}

TEST_F(TItemsListTest, EntityListIsASetSortedByTheNamesBytes)
{
    // The first letters are chosen for their bytes: A is 0x41, Z 0x5A, b 0x62 and É starts with
    // 0xC3. A sort that ignored case would put bea before Zed.
    DirectoryUser(User(1), "bea", "");
    DirectoryUser(User(2), "Zed", "");
    DirectoryUser(User(3), "\xc3\x89mile", ""); // É sorts after every ASCII letter
    DirectoryUser(User(4), "Amy", "");

    TQVEntityList list;
    // The repeated user 1 is dropped, leaving three. User 4 makes four, and adding user 2 again
    // changes nothing.
    list.AddArray({User(1), User(2), User(3), User(1)});
    list.Add(User(4));
    list.Add(User(2));
    EXPECT_EQ(list.GetCount(), 4);
    list.Remove(User(9));
    EXPECT_EQ(list.GetCount(), 4);
    list.SortByName();
    EXPECT_EQ(Texts(list.Items()), Texts(TQVEntityDynArray{User(4), User(2), User(1), User(3)}));
    EXPECT_EQ(list.GetDisplayName(0), "Amy");
    EXPECT_LT(CompareEntityNames(User(2), User(1)), 0); // case-sensitive: 'Z' before 'b'
    EXPECT_EQ(CompareEntityNames(User(1), User(1)), 0);

    TQVEntityList fewer;
    fewer.AddArray({User(4), User(2)});
    // Every entity of fewer is also in list, so only the comparison of the counts, 2 against 4,
    // can tell them apart in this direction.
    EXPECT_FALSE(fewer.IsSame(list));
    EXPECT_FALSE(list.IsSame(fewer));
    // Taking out users 1 and 3 leaves 4 and 2, which makes the sets equal; the sorted order of the
    // rest survives the removals.
    list.Remove(User(1));
    list.Remove(User(3));
    EXPECT_TRUE(fewer.IsSame(list));
    EXPECT_EQ(Texts(list.Items()), Texts(TQVEntityDynArray{User(4), User(2)}));
    TQVEntityList copy;
    copy.Assign(list);
    EXPECT_TRUE(copy.IsSame(fewer));
    copy.Clear();
    EXPECT_EQ(copy.GetCount(), 0);
}

TEST(SessionDragObject, ACallEndedDuringTheDragIsGoneButStillADraggedSession)
{
    TFakeMainCalls calls;
    // Only Hold is enabled for this session, so the same drag can show both an accepted command
    // and, with Transfer, a refused one.
    TFakeMainSession* call = calls.Sessions.Add(QStringLiteral("Bob"), SessionCmdBit(Hold));
    TDragObjectMimeData data(std::make_shared<TSessionDragObject>(call, &calls.Sessions));
    const TSessionDragObject* dragged = TDragObjectMimeData::SessionObjectOf(&data);
    ASSERT_NE(dragged, nullptr);
    EXPECT_EQ(dragged->GetSession(), call);
    bool accept = false;
    AcceptSessionDropForCommands(&data, accept, SessionCmdBit(Hold), calls);
    EXPECT_TRUE(accept);
    accept = false;
    AcceptSessionDropForCommands(&data, accept, SessionCmdBit(Transfer), calls);
    EXPECT_FALSE(accept);

    // The drag object outlives the call: from here on GetSession answers null while the mime data
    // still carries the object.
    calls.Sessions.Remove(call);
    EXPECT_EQ(dragged->GetSession(), nullptr);
    // With no session to ask, the command test must leave accept alone, which only shows when both
    // start values are tried.
    for (bool start : {false, true})
    {
        accept = start;
        AcceptSessionDropForCommands(&data, accept, SessionCmdBit(Hold), calls);
        EXPECT_EQ(accept, start);
    }
    accept = false;
    // The plain test asks only whether a session object is being dragged, so the ended call still
    // raises accept.
    AcceptSessionDrop(&data, accept);
    EXPECT_TRUE(accept);
    QMimeData foreign;
    accept = false;
    AcceptSessionDrop(&foreign, accept);
    EXPECT_FALSE(accept);
}

TEST(QVORDragObject, CtrlMakesAnAcceptedDragACopy)
{
    EXPECT_EQ(TQVORDragObject::GetDragCursor(true, true), Qt::DragCopyCursor);
    EXPECT_EQ(TQVORDragObject::GetDragCursor(true, false), Qt::DragMoveCursor);
    // A refused drag shows the no-drop cursor even with Ctrl down.
    EXPECT_EQ(TQVORDragObject::GetDragCursor(false, true), Qt::ForbiddenCursor);
}

} // namespace ItemsListTests

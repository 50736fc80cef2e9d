/*
 * Pins the address book tree: its entries and books, their order and file form, and how the whole
 * is locked, started and shut down. The TAddressBookTest cases share a tree reached through Root,
 * Local, DirectoryBook, SpeedDialBook and BuddyBook, while the TAddressBookModule cases build and
 * free theirs, with the singleton registry and property classes set up first and taken down last.
 * Much rests on links: an entry in a user's book that names a user shows the data of the directory
 * entry for that user. The last test runs entries from empty to full through reading, saving and
 * cloning and compares text profiles of them.
 */
#include "AddressBook.h"

#include "AddressBookPropertyName.h"
#include "AddressBookServices.h"
#include "testing/AddressBookTestSupport.h"
#include "AddressBookTools.h"
#include "AppNotifications.h"
#include "InvalidCast.h"
#include "NotificationCenter.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
// User, Group and SpeedDialEntity with the same number are different entities: an index that holds
// User(9) finds nothing for Group(9).
TQVEntity User(uint32_t id)
{
    return ClientIdToEntity(TClientId{id, 0});
}

TQVEntity Group(uint32_t id)
{
    return GroupIdToEntity(TGroupId{id, 0});
}

TQVEntity SpeedDialEntity(uint32_t id)
{
    return SpeedDialIdToEntity(TSpeedDialId{id, 0});
}

// The sub-books' stored names (captions for the user's books).
std::vector<QString> BookNames(const TGenericAddressBook& book)
{
    std::vector<QString> names;
    for (int i = 0; i < book.GetBookCount(); ++i)
        names.push_back(book.GetBook(i)->GetStoredName());
    return names;
}

// The tests reach these books by position as well, 0 to 3 in this order, with the user's own books
// from 4 on.
const std::vector<QString> StandardOrder = {QStringLiteral("QV Directory"), QStringLiteral("Speed Dial"),
                                            QStringLiteral("Buddies"), QStringLiteral("Local Address Book")};

class TAddressBookTest : public TAddressBookModelTest
{
protected:
    // A directory entry for the user with the name and the business phone.
    TAddressBookEntry* DirectoryUser(uint32_t id, const QString& name, const QString& business)
    {
        TAddressBookEntry* entry = DirectoryBook()->AddSystemEntry(User(id), false);
        // Setting FullName splits the text into the parts of the name: "Ann Lee" is saved as First
        // Name Ann and Last Name Lee.
        entry->SetPropertyText(QStringLiteral("FullName"), name);
        entry->SetPropertyText(QStringLiteral("Business Phone"), business);
        return entry;
    }
    // Replaces the tree below the root by plain books of these captions.
    void PlainBooks(const std::vector<QString>& captions)
    {
        // The built-in books go too. A test that needs them calls EnsureStandardBooks afterwards.
        Root().Clear();
        for (const QString& caption : captions)
            Root().AddSubBook()->SetCaption(caption);
    }
};
} // namespace

TEST_F(TAddressBookTest, ANewEntryHasNineEmptyPropertiesAndIsSavedByWritingIt)
{
    // The new entry already names Local as its book but is not in the book's list; it gets there
    // only when AppendEntry takes it over.
    std::unique_ptr<TAddressBookEntry> entry = Local().NewEntry();
    EXPECT_FALSE(entry->IsSystemEntry());
    EXPECT_TRUE(entry->OwnsData());
    const std::vector<QString> ids = {
        QStringLiteral("First Name"), QStringLiteral("Company Name"), QStringLiteral("Business Phone"),
        QStringLiteral("Mobile Phone"), QStringLiteral("Home Phone"), QStringLiteral("SIP Address"),
        QStringLiteral("Fax Number"), QStringLiteral("Email 1"), QStringLiteral("Email 2")};
    // The nine are listed although none has a text. Last Name and FullName are missing here
    // because they are parts of the First Name property.
    ASSERT_EQ(entry->Properties().GetCount(), 9);
    for (int i = 0; i < 9; ++i)
    {
        EXPECT_EQ(entry->Properties().GetItem(i)->GetClassId(), ids[static_cast<size_t>(i)]);
        EXPECT_EQ(entry->Properties().GetItem(i)->GetText(), QString());
    }

    TAddressBookTestDocument document;
    entry->SaveToXML(*document.Save()->AddChild(QStringLiteral("Entry")));
    EXPECT_EQ(document.Text(), QStringLiteral("<Doc/>")); // nothing to write
    // A new entry counts as modified. Saving clears that even when, as here, nothing was written.
    EXPECT_FALSE(entry->IsModified());
    // Two of these names, Last Name and FullName, reach the entry through its First Name property.
    // The save at the end of a round clears the flag, so the next round sees only its own change.
    for (const QString& name : {QStringLiteral("Mobile Phone"), QStringLiteral("Last Name"),
                                QStringLiteral("FullName"), QStringLiteral("Email 2")})
    {
        entry->SetPropertyText(name, QStringLiteral("1"));
        EXPECT_TRUE(entry->IsModified()) << name.toStdString();
        entry->SaveToXML(*document.Save()->AddChild(QStringLiteral("Entry")));
        EXPECT_FALSE(entry->IsModified()) << name.toStdString();
    }
    // The entity counts as content too: a change of it alone makes the entry modified.
    entry->SetEntity(User(3));
    EXPECT_TRUE(entry->IsModified());
}

TEST_F(TAddressBookTest, AnEntryReadsAnUnknownElementNotAndANewRegisteredOneAfterTheNine)
{
    TAddressBookTestDocument document;
    QDomElement element = document.Add(document.Root, QStringLiteral("Entry"));
    document.Add(element, QStringLiteral("First Name"), QStringLiteral("Ann"));
    document.Add(element, QStringLiteral("Last Name"), QStringLiteral("Lee"));
    document.Add(element, QStringLiteral("Pager"), QStringLiteral("9"));
    document.Add(element, QStringLiteral("Name Nick"), QStringLiteral("Annie"));
    document.Add(element, QStringLiteral("Mobile Phone"), QStringLiteral("555"));

    std::unique_ptr<TAddressBookEntry> entry = Local().NewEntry();
    TAB_LoadContext_XML context = document.Load(element);
    entry->LoadFromXML(context);
    // Five elements give ten properties: Last Name is merged into the First Name property, Pager
    // has no registered class and is dropped, and Name Nick is put behind the nine.
    ASSERT_EQ(entry->Properties().GetCount(), 10);
    EXPECT_EQ(entry->Properties().GetItem(9)->GetClassId(), QStringLiteral("Name Nick"));
    // Property names are looked up without regard to case.
    EXPECT_EQ(entry->GetPropertyText(QStringLiteral("name nick")), QStringLiteral("Annie"));
    EXPECT_EQ(entry->GetPropertyText(QStringLiteral("FullName")), QStringLiteral("Ann Lee"));
    EXPECT_EQ(entry->GetPropertyText(QStringLiteral("Mobile Phone")), QStringLiteral("555"));
    EXPECT_FALSE(entry->HasProperty(QStringLiteral("Pager")));
    EXPECT_FALSE(entry->IsModified());
}

TEST_F(TAddressBookTest, EntryFileFormCarriesTheEntityAndOnlyOwnedData)
{
    TAddressBookEntry* directory = DirectoryUser(7, QStringLiteral("Ann Lee"), QStringLiteral("100"));
    // The link names the same user as the directory entry and holds no texts of its own, so only
    // its id is expected in the file form.
    TAddressBookEntry* link = Local().AddSystemEntry(User(7), true);
    TAddressBookEntry* group = DirectoryBook()->AddSystemEntry(Group(8), true);
    group->SetPropertyText(QStringLiteral("FullName"), QStringLiteral("Sales"));

    const struct
    {
        TAddressBookEntry* entry;
        const char* xml;
    } cases[] = {
        {link, "<Doc><Entry id=\"7\"/></Doc>"},
        {directory, "<Doc><Entry id=\"7\"><First Name>Ann</First Name><Last Name>Lee</Last Name>"
                    "<Business Phone>100</Business Phone></Entry></Doc>"},
        {group, "<Doc><Entry group_id=\"8\"><First Name>Sales</First Name></Entry></Doc>"},
    };
    for (const auto& c : cases)
    {
        TAddressBookTestDocument document;
        c.entry->SaveToXML(*document.Save()->AddChild(QStringLiteral("Entry")));
        EXPECT_EQ(document.Text(), QString::fromLatin1(c.xml));

        // Made by the same book as the original, since the book matters: an entry of user 7 in
        // Local shows the directory's texts, while the one in the directory brings its own.
        std::unique_ptr<TAddressBookEntry> read = c.entry->Book()->NewEntry();
        TAB_LoadContext_XML context = document.Load(document.Root.firstChildElement());
        read->LoadFromXML(context);
        EXPECT_TRUE(SameEntity(read->Entity(), c.entry->Entity()));
        EXPECT_EQ(read->GetDisplayName(), c.entry->GetDisplayName());
        EXPECT_FALSE(read->IsModified());
    }
    // A link shows and is edited through its system entry.
    EXPECT_FALSE(link->OwnsData());
    // The very same object and not an equal copy, so the change made to the directory entry below
    // shows at once through the link.
    EXPECT_EQ(&link->GetProperties(), &directory->Properties());
    EXPECT_EQ(link->GetDisplayName(), QStringLiteral("Ann Lee"));
    EXPECT_EQ(link->GetCallAddress(), QStringLiteral("100"));
    directory->SetPropertyText(QStringLiteral("SIP Address"), QStringLiteral("ann@pbx"));
    // For this user the SIP address goes before the business phone 100. A plain contact with both,
    // as in the full case of EntriesShowListWriteAndCopyWhatTheyHold, answers with its business
    // phone instead.
    EXPECT_EQ(link->GetCallAddress(), QStringLiteral("ann@pbx"));
}

TEST_F(TAddressBookTest, DeleteEntryKeepsOwnDataAsAPlainContactAndDropsTheRest)
{
    TAddressBookEntry* mobileUser = DirectoryUser(1, QStringLiteral("Ann Lee"), QStringLiteral("100"));
    mobileUser->SetPropertyText(QStringLiteral("Mobile Phone"), QStringLiteral("555"));
    DirectoryUser(2, QStringLiteral("Bob Hill"), QStringLiteral("200"));
    TAddressBookEntry* extraUser = DirectoryUser(3, QStringLiteral("Cy Dow"), QStringLiteral("300"));
    // The property has no text. That the entry has it at all is enough for user 3 to be kept.
    extraUser->Properties().Add(CreatePropertyByClassId(QStringLiteral("Name Nick")));

    // What decides is whether there is anything beyond the system properties: the name and
    // business phone of user 2 are system properties, so the link goes, while the mobile phone of
    // user 1 is not, so a contact stays.
    const struct
    {
        uint32_t user;
        bool kept;
        const char* mobile;
    } cases[] = {{1, true, "555"}, {2, false, ""}, {3, true, ""}};
    for (const auto& c : cases)
    {
        TAddressBookEntry* link = Local().AddSystemEntry(User(c.user), true);
        // Read before the deletion, because afterwards the entry no longer takes its name from the
        // directory.
        const QString shown = link->GetDisplayName();
        EXPECT_TRUE(Local().DeleteEntry(link)) << c.user;
        EXPECT_EQ(Local().FindEntry(User(c.user)), nullptr) << c.user;
        if (!c.kept)
        {
            EXPECT_LT(Local().IndexOfEntry(link), 0) << c.user;
            continue;
        }
        // DeleteEntry has answered true, yet the same entry object is still in the list: it has
        // lost its entity, which is why FindEntry no longer finds it, and has become a contact.
        ASSERT_GE(Local().IndexOfEntry(link), 0) << c.user;
        EXPECT_FALSE(link->IsSystemEntry());
        EXPECT_EQ(link->GetDisplayName(), shown);
        EXPECT_EQ(link->GetPropertyText(QStringLiteral("Mobile Phone")), QString::fromLatin1(c.mobile));
        // Its own copy: the directory entry is not shared any more.
        EXPECT_NE(&link->GetProperties(), &EntryOfEntity(User(c.user))->Properties());
    }

    // A plain contact is not touched; in the directory an entry just goes.
    TAddressBookEntry* contact = Local().AppendEntry(Local().NewEntry());
    contact->SetPropertyText(QStringLiteral("FullName"), QStringLiteral("Dee"));
    // False means that nothing was done: a book of the user lets go of a plain contact through
    // DeleteItem or RemoveItem, not through DeleteEntry.
    EXPECT_FALSE(Local().DeleteEntry(contact));
    EXPECT_GE(Local().IndexOfEntry(contact), 0);
    // This user has a mobile phone, which would keep a link in Local as a contact. In the
    // directory that does not count.
    EXPECT_TRUE(DirectoryBook()->DeleteEntry(mobileUser));
    EXPECT_EQ(EntryOfEntity(User(1)), nullptr);
}

TEST_F(TAddressBookTest, ReadOnlyRules)
{
    TAddressBookEntry* group = Local().AddSystemEntry(Group(4), false);
    TAddressBookEntry* user = Local().AddSystemEntry(User(4), false);
    TAddressBookEntry* directoryUser = DirectoryBook()->AddSystemEntry(User(5), false);
    TGenericAddressBook* child = Local().AddSubBook();
    TGenericAddressBook* grandChild = child->AddSubBook();
    // Comes after the sub-books are made, since a read-only book refuses new ones, as the end of
    // the test shows.
    Local().SetReadOnly(true);

    // The state of a book reaches its direct sub-books and no further, and it does not reach its
    // entries. A group entry is read-only by its kind, even in a book that is not.
    const struct
    {
        const TAddressBookItem* item;
        bool readOnly;
        const char* what;
    } cases[] = {
        {group, true, "a group entry"},
        {user, false, "an entry of a read-only book"},
        {directoryUser, false, "an entry of the directory"},
        {DirectoryBook(), true, "the directory"},
        {SpeedDialBook(), true, "speed dial"},
        {child, true, "a book in a read-only book"},
        {grandChild, false, "a book two levels below"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.item->IsReadOnly(), c.readOnly) << c.what;
    // An entry also has a flag of its own, which works whatever book it is in.
    directoryUser->SetReadOnly(true);
    EXPECT_TRUE(directoryUser->IsReadOnly());
    EXPECT_FALSE(Local().CanAddSubBook());
    // The refusal is a null pointer, so callers that chain on AddSubBook have to know that the
    // book is writable.
    EXPECT_EQ(Local().AddSubBook(), nullptr);
}

TEST_F(TAddressBookTest, EnsureStandardBooksOrdersTheBuiltInBooksFirst)
{
    // Missing built-in books are made and existing ones moved to the front, while the other books
    // keep their order: from Work, Local Address Book, Home the local book is taken to index 3,
    // with Work and Home after it.
    const struct
    {
        std::vector<QString> before;
        std::vector<QString> after;
    } cases[] = {
        {{}, StandardOrder},
        {{QStringLiteral("Work"), QStringLiteral("Local Address Book"), QStringLiteral("Home")},
         {QStringLiteral("QV Directory"), QStringLiteral("Speed Dial"), QStringLiteral("Buddies"),
          QStringLiteral("Local Address Book"), QStringLiteral("Work"), QStringLiteral("Home")}},
        // The directory of an older address book is renamed and taken.
        {{QStringLiteral("QV9000 Directory"), QStringLiteral("Work")},
         {QStringLiteral("QV Directory"), QStringLiteral("Speed Dial"), QStringLiteral("Buddies"),
          QStringLiteral("Local Address Book"), QStringLiteral("Work")}},
        // Empty plain books named like the buddies and speed-dial books go.
        {{QStringLiteral("Buddies"), QStringLiteral("Speed Dial"), QStringLiteral("Work")},
         {QStringLiteral("QV Directory"), QStringLiteral("Speed Dial"), QStringLiteral("Buddies"),
          QStringLiteral("Local Address Book"), QStringLiteral("Work")}},
    };
    for (const auto& c : cases)
    {
        PlainBooks(c.before);
        EnsureStandardBooks();
        EXPECT_EQ(BookNames(Root()), c.after);
        // The name alone would not tell a plain book from the real one. The class shows that the
        // empty plain Buddies book was replaced and not just moved.
        EXPECT_NE(dynamic_cast<TBuddyBook*>(Root().GetBook(2)), nullptr);
        EXPECT_EQ(Root().GetBook(2), BuddyBook());
        EXPECT_EQ(Root().GetBook(1), SpeedDialBook());
        EXPECT_EQ(Root().GetBook(0), DirectoryBook());
        EXPECT_TRUE(DirectoryBook()->ReadOnly());
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(Root().GetBook(i)->BuiltIn());
        // Again: nothing moves.
        EnsureStandardBooks();
        // A second run has to find its own books again; one that failed to would add them twice.
        EXPECT_EQ(BookNames(Root()), c.after);
    }
    EXPECT_EQ(Root().GetDisplayName(), QStringLiteral("Address Book"));
    EXPECT_EQ(Root().StoredName(), QStringLiteral("Address Book"));
}

TEST_F(TAddressBookTest, APlainBuddiesBookWithContentsIsKeptUnderACaptionOfItsOwn)
{
    // The second caption is there to get in the way: Buddies goes to the built-in book and
    // Buddies' is in use, so the old book ends up with two apostrophes.
    PlainBooks({QStringLiteral("Buddies"), QStringLiteral("Buddies'")});
    TGenericAddressBook* old = Root().GetBook(0);
    // One contact is enough for the book to be kept. An empty plain book of this name is dropped,
    // as the test before shows.
    old->AppendEntry(old->NewEntry())->SetPropertyText(QStringLiteral("FullName"), QStringLiteral("Ann"));
    EnsureStandardBooks();
    EXPECT_EQ(BookNames(Root()),
              (std::vector<QString>{QStringLiteral("QV Directory"), QStringLiteral("Speed Dial"),
                                    QStringLiteral("Buddies"), QStringLiteral("Local Address Book"),
                                    QStringLiteral("Buddies''"), QStringLiteral("Buddies'")}));
    // The same object has been renamed and moved, not copied, and comes right behind the four
    // built-in books.
    EXPECT_EQ(Root().GetBook(4), old);
    EXPECT_EQ(old->GetEntryCount(), 1);
    EXPECT_FALSE(old->BuiltIn());
    EXPECT_EQ(BuddyBook()->GetEntryCount(), 0);

    // A user's book named like a built-in one is not taken for it.
    Root().GetBook(4)->SetCaption(QStringLiteral("Local Address Book"));
    // In the test before, a plain book of this caption was taken as the local one because there
    // was no other. Here the built-in one exists already, so the user's book stays as it is.
    EnsureStandardBooks();
    EXPECT_EQ(Root().GetBook(4), old);
    EXPECT_EQ(old->GetEntryCount(), 1);
}

TEST_F(TAddressBookTest, TwoEntriesOfOneEntityIndexTheLaterAndRemovingEitherDropsTheNode)
{
    // Removes the first entry in one round and the second in the other, since only the second is
    // the one the index points to.
    for (int removed = 0; removed < 2; ++removed)
    {
        Local().Clear();
        TAddressBookEntry* entries[2] = {Local().AddSystemEntry(User(9), false),
                                         Local().AddSystemEntry(User(9), false)};
        Local().AppendEntry(Local().NewEntry()); // not indexed
        // The index holds one entry for an entity, and adding a second puts the newer one in its
        // place. The plain contact has no entity and does not count.
        EXPECT_EQ(Local().FindEntry(User(9)), entries[1]);
        EXPECT_EQ(Local().Entries().IndexedCount(), 1);
        EXPECT_TRUE(Local().RemoveItem(entries[removed]));
        // The entity is looked up by value on removal, so the index loses it even when the entry
        // removed is the one it did not point to. Of the three entries two are left in the list,
        // one of them still for user 9, but FindEntry does not see it.
        EXPECT_EQ(Local().FindEntry(User(9)), nullptr) << removed;
        EXPECT_EQ(Local().GetEntryCount(), 2);
    }
    // Kinds are kept apart.
    TAddressBookEntry* user = Local().AddSystemEntry(User(9), false);
    TAddressBookEntry* dial = Local().AddSystemEntry(SpeedDialEntity(9), false);
    EXPECT_EQ(Local().FindEntry(User(9)), user);
    EXPECT_EQ(Local().FindEntry(SpeedDialEntity(9)), dial);
    EXPECT_EQ(Local().FindEntry(Group(9)), nullptr);
}

TEST_F(TAddressBookTest, AssignRefusesOtherClassesWithTheirNames)
{
    std::unique_ptr<TAddressBookEntry> entry = Local().NewEntry();
    // A book without a parent. It is local to the test and does not become part of the tree.
    TAddressBook book(nullptr);
    // The message is put together from the class names of source and target, with "nil" for a null
    // source. The buddies book reports its own class and not that of its base.
    const struct
    {
        TAddressBookItem* target;
        const TAddressBookItem* source;
        const char* text;
    } cases[] = {
        {entry.get(), nullptr, "Cannot assign a nil to a TAddressBookEntry"},
        {entry.get(), &book, "Cannot assign a TAddressBook to a TAddressBookEntry"},
        {&book, entry.get(), "Cannot assign a TAddressBookEntry to a TAddressBook"},
        {BuddyBook(), nullptr, "Cannot assign a nil to a TBuddyBook"},
    };
    for (const auto& c : cases)
    {
        try
        {
            c.target->Assign(c.source);
            // Reached only if Assign returns without throwing, which would otherwise pass
            // unnoticed.
            ADD_FAILURE() << c.text;
        }
        catch (const EInvalidCast& error)
        {
            EXPECT_STREQ(error.what(), c.text);
        }
    }
    EXPECT_EQ(entry->Book(), &Local()); // a refused assignment changes nothing
}

TEST_F(TAddressBookTest, CloneOfABookCopiesItsTreeButNotItsStoredName)
{
    TGenericAddressBook* work = Local().AddSubBook();
    work->SetCaption(QStringLiteral("Work"));
    work->AddSubBook()->SetCaption(QStringLiteral("Team"));
    TAddressBookEntry* contact = work->AppendEntry(work->NewEntry());
    contact->SetPropertyText(QStringLiteral("FullName"), QStringLiteral("Ann Lee"));
    work->AddSystemEntry(User(4), true);

    std::unique_ptr<TAddressBookItem> clone = Local().Clone();
    auto* copy = dynamic_cast<TAddressBook*>(clone.get());
    ASSERT_NE(copy, nullptr);
    // The stored name stays empty although the shown name is copied, so the clone of a built-in
    // book differs from the original by its stored name.
    EXPECT_EQ(copy->StoredName(), QString());
    EXPECT_EQ(copy->GetDisplayName(), Local().GetDisplayName());
    ASSERT_EQ(copy->GetBookCount(), 1);
    TGenericAddressBook* workCopy = copy->GetBook(0);
    // The copied sub-book has to point to the copy as its parent. A pointer left on the original
    // would tie the clone to the other tree.
    EXPECT_EQ(workCopy->Book(), copy);
    EXPECT_EQ(BookNames(*workCopy), (std::vector<QString>{QStringLiteral("Team")}));
    ASSERT_EQ(workCopy->GetEntryCount(), 2);
    // Sorted: the contact (kind none) before the user.
    EXPECT_EQ(workCopy->GetEntry(0)->GetDisplayName(), QStringLiteral("Ann Lee"));
    // The entries are copied as well: the clone owns an object of its own, with the same texts.
    EXPECT_NE(workCopy->GetEntry(0), contact);
    EXPECT_NE(workCopy->FindEntry(User(4)), nullptr);
    // The clone takes over the parent of the original, so it counts as inside the root although
    // the root does not own it. A book is not inside itself.
    EXPECT_TRUE(copy->IsInside(&Root()));
    EXPECT_TRUE(workCopy->IsInside(copy));
    EXPECT_FALSE(Root().IsInside(&Root()));
}

TEST_F(TAddressBookTest, BooksSortEntriesByKindThenLastThenFirstName)
{
    // The mix of upper and lower case shows that case does not count: the three called Lee come
    // out as Al, ann, Cy, and Zane follows.
    const char* names[] = {"Bob Zane", "ann Lee", "Cy Lee", "Al lee"};
    for (const char* name : names)
        Local().AppendEntry(Local().NewEntry())->SetPropertyText(QStringLiteral("FullName"), QString::fromLatin1(name));
    // By name this user would come first. He ends up last because the kind is compared before the
    // name and contacts go before users.
    DirectoryUser(3, QStringLiteral("Aaron Aaronson"), QString());
    Local().AddSystemEntry(User(3), false);
    // The names were set after the entries had been appended, so the book is told of the change
    // before its order is read.
    Local().Changed(nullptr);
    std::vector<QString> order;
    for (int i = 0; i < Local().GetEntryCount(); ++i)
        order.push_back(Local().GetEntry(i)->GetDisplayName());
    EXPECT_EQ(order, (std::vector<QString>{QStringLiteral("Al lee"), QStringLiteral("ann Lee"),
                                           QStringLiteral("Cy Lee"), QStringLiteral("Bob Zane"),
                                           QStringLiteral("Aaron Aaronson")}));
}

TEST_F(TAddressBookTest, BookModificationFollowsCountsNamesAndChildren)
{
    TAddressBookTestDocument document;
    TGenericAddressBook* work = Local().AddSubBook();
    work->SetCaption(QStringLiteral("Work"));
    TAddressBookEntry* contact = work->AppendEntry(work->NewEntry());
    contact->SetPropertyText(QStringLiteral("FullName"), QStringLiteral("Ann"));
    // The change was made two books further down, so the root finds it through its children.
    EXPECT_TRUE(Root().IsModified());
    // Saving the root clears the state of the books and entries below it as well. Without that the
    // checks after the changes would prove nothing.
    Root().SaveToXML(*document.Save()->AddChild(QStringLiteral("Book")));
    EXPECT_FALSE(Root().IsModified());

    // One change per step, at different depths: a text of an entry, a caption, a new entry, and
    // new sub-books on two levels. Adding counts through the number of items, even if the new item
    // is empty.
    const std::vector<std::function<void()>> changes = {
        [&] { contact->SetPropertyText(QStringLiteral("Home Phone"), QStringLiteral("1")); },
        [&] { work->SetCaption(QStringLiteral("Office")); },
        [&] { work->AppendEntry(work->NewEntry()); },
        [&] { work->AddSubBook(); },
        [&] { Local().AddSubBook(); },
    };
    for (size_t i = 0; i < changes.size(); ++i)
    {
        changes[i]();
        EXPECT_TRUE(Root().IsModified()) << i;
        // A fresh document for this save, which is only needed to clear the state before the next
        // change.
        TAddressBookTestDocument again;
        Root().SaveToXML(*again.Save()->AddChild(QStringLiteral("Book")));
        EXPECT_FALSE(Root().IsModified()) << i;
    }
    // The buddies book is not written: its changes do not count.
    BuddyBook()->AddSystemEntry(User(2), true);
    EXPECT_FALSE(Root().IsModified());
}

TEST_F(TAddressBookTest, BooksRoundTripThroughTheirFileForm)
{
    TGenericAddressBook* work = Local().AddSubBook();
    work->SetCaption(QStringLiteral("Work"));
    work->AppendEntry(work->NewEntry())->SetPropertyText(QStringLiteral("FullName"), QStringLiteral("Ann Lee"));
    // The link is made before the directory has an entry for user 4. It finds its data when asked,
    // so the order of the two does not matter.
    work->AddSystemEntry(User(4), true);
    DirectoryUser(4, QStringLiteral("Bob Hill"), QStringLiteral("400"));
    BuddyBook()->AddSystemEntry(User(4), true);

    TAddressBookTestDocument document;
    Root().SaveToXML(*document.Save()->AddChild(QStringLiteral("Book")));
    const QString written = document.Text();
    // Neither the speed dial book nor the buddies book is in the text, although the buddies book
    // has an entry. In Work user 4 is just an id, as the name and phone are written once, in the
    // directory.
    EXPECT_EQ(written, QStringLiteral("<Doc><Book title=\"Address Book\">"
                                      "<Book title=\"QV Directory\"><Entries><Entry id=\"4\">"
                                      "<First Name>Bob</First Name><Last Name>Hill</Last Name>"
                                      "<Business Phone>400</Business Phone></Entry></Entries></Book>"
                                      "<Book title=\"Local Address Book\"><Book title=\"Work\"><Entries><Entry>"
                                      "<First Name>Ann</First Name><Last Name>Lee</Last Name></Entry>"
                                      "<Entry id=\"4\"/></Entries></Book></Book></Book></Doc>"));

    Root().Clear();
    // The built-in books have to exist before loading: the books in the file are matched to them
    // by title. The standard order below shows that no second directory or local book came in.
    EnsureStandardBooks();
    TAB_LoadContext_XML context = document.Load(document.Root.firstChildElement());
    Root().LoadFromXML(context);
    EXPECT_FALSE(Root().IsModified());
    EXPECT_EQ(BookNames(Root()), StandardOrder);
    ASSERT_EQ(Local().GetBookCount(), 1);
    TGenericAddressBook* read = Local().GetBook(0);
    EXPECT_EQ(read->GetDisplayName(), QStringLiteral("Work"));
    ASSERT_EQ(read->GetEntryCount(), 2);
    // The link was read as a bare id and gets its name from the directory entry that came from the
    // same file.
    EXPECT_EQ(read->FindEntry(User(4))->GetDisplayName(), QStringLiteral("Bob Hill"));
    EXPECT_EQ(EntryOfEntity(User(4))->GetBusinessPhone(), QStringLiteral("400"));
    TAddressBookTestDocument again;
    Root().SaveToXML(*again.Save()->AddChild(QStringLiteral("Book")));
    // Writing the tree again gives the same text, so nothing was lost or added on the way.
    EXPECT_EQ(again.Text(), written);
}

TEST_F(TAddressBookTest, StandardPropertyTable)
{
    // The index is the row of the table, or -1 for a name that is not in it. The column for system
    // properties holds for the entry of a user; "middle name" is in small letters to show that the
    // lookup ignores case.
    const struct
    {
        const char* name;
        int index;
        const char* caption;
        bool system;
        bool derived;
    } cases[] = {
        {"First Name", 0, "First", true, false},       {"middle name", 1, "Middle", true, false},
        {"Last Name", 2, "Last", true, false},         {"FullName", 3, "Full Name", true, false},
        {"Company Name", 4, "Company", false, false},  {"Business Phone", 5, "Business", true, false},
        {"Mobile Phone", 6, "Mobile", false, false},   {"Home Phone", 7, "Home", false, false},
        {"SIP Address", 8, "SIP", true, false},        {"Fax Number", 9, "Fax", false, false},
        {"Email 1", 10, "E-mail", false, false},       {"Email 2", 11, "E-mail 2", false, false},
        {"HomeSys", 12, "Home QV", true, true},        {"Pager", -1, "", false, false},
    };
    TAddressBookEntry* system = Local().AddSystemEntry(User(1), false);
    std::unique_ptr<TAddressBookEntry> contact = Local().NewEntry();
    EXPECT_EQ(StdPropCount(), 13);
    for (const auto& c : cases)
    {
        const QString name = QString::fromLatin1(c.name);
        EXPECT_EQ(StdPropIndex(name), c.index) << c.name;
        EXPECT_EQ(IsStdProp(name), c.index >= 0);
        EXPECT_EQ(StdPropCaption(name), QString::fromLatin1(c.caption)) << c.name;
        // Whether a property belongs to the system depends on the entry: for a plain contact none
        // of these names does, and without an entry each of them does, even the unknown Pager.
        EXPECT_EQ(IsSystemProp(system, name), c.system) << c.name;
        EXPECT_FALSE(IsSystemProp(contact.get(), name));
        EXPECT_TRUE(IsSystemProp(nullptr, name));
        EXPECT_EQ(IsDerivedProp(name), c.derived) << c.name;
        if (c.index >= 0)
        {
            // StdPropName gives the spelling of the table, which may differ in case from the name
            // asked for, as with "middle name".
            EXPECT_EQ(StdPropName(c.index).compare(name, Qt::CaseInsensitive), 0);
            EXPECT_EQ(StdPropNameByCaption(QString::fromLatin1(c.caption)), StdPropName(c.index));
        }
    }
    // "Full Name" is the caption of one row only.
    EXPECT_EQ(StdPropNameByCaption(QStringLiteral("full name")), QString());
    // "HomeSys" is matched exactly: another spelling names no property.
    EXPECT_TRUE(contact->HasProperty(QStringLiteral("HomeSys")));
    // HasProperty only says that the name is known. The text can still be empty, as it is for this
    // contact.
    EXPECT_EQ(contact->GetPropertyText(QStringLiteral("HomeSys")), QString());
    EXPECT_EQ(system->GetPropertyText(QStringLiteral("homesys")), QString());
    EXPECT_TRUE(contact->HasProperty(QStringLiteral("last name")));
    EXPECT_FALSE(contact->HasProperty(QStringLiteral("Pager")));
}

TEST_F(TAddressBookTest, CallListsAndAddressesOfEntries)
{
    TAddressBookEntry* contact = Local().AppendEntry(Local().NewEntry());
    contact->SetPropertyText(QStringLiteral("FullName"), QStringLiteral("Ann Lee"));
    // A name is not an address, so this entry has nothing to call yet.
    EXPECT_TRUE(EntryHasNoAddresses(contact));
    EXPECT_FALSE(contact->CanCall());
    EXPECT_EQ(contact->GetCallAddress(), QString());

    auto* mobile = dynamic_cast<TAB_PropertyPhone*>(contact->Properties().FindByClassId(QStringLiteral("Mobile Phone")));
    ASSERT_NE(mobile, nullptr);
    // The country is set apart from the number and put in front when the text is asked for: 49 and
    // 555 become "+49 555".
    mobile->SetCountry(QStringLiteral("49"));
    mobile->SetNumber(QStringLiteral("555"));
    contact->SetPropertyText(QStringLiteral("Email 1"), QStringLiteral("ann@example.org"));
    // Only properties with a text make an item, each built from the caption, a colon and the text,
    // in the order of the entry's properties.
    EXPECT_EQ(GetEntryCallList(contact),
              (QStringList{QStringLiteral("Mobile: +49 555"), QStringLiteral("E-mail: ann@example.org")}));
    EXPECT_EQ(contact->GetCallAddress(), QStringLiteral("+49 555"));
    EXPECT_TRUE(contact->CanCall());
    EXPECT_TRUE(contact->CanSendEMail());
    EXPECT_FALSE(contact->CanSendVoiceMail());

    // Outside the address book an entry has nothing to call.
    std::unique_ptr<TAddressBookEntry> loose = Local().NewEntry();
    loose->SetPropertyText(QStringLiteral("Home Phone"), QStringLiteral("1"));
    EXPECT_EQ(GetEntryCallList(loose.get()), QStringList());
    EXPECT_TRUE(EntryHasNoAddresses(loose.get()));

    // The number is what follows the first colon, with blanks trimmed, so the second colon in "
    // a:b " survives. Without a colon the whole item is taken.
    const struct
    {
        const char* item;
        const char* number;
    } items[] = {{"Mobile: +49 555", "+49 555"}, {"no colon", "no colon"}, {"SIP:  a:b ", "a:b"}};
    for (const auto& c : items)
        EXPECT_EQ(ExtractCallListNumber(QString::fromLatin1(c.item)), QString::fromLatin1(c.number));
}

TEST_F(TAddressBookTest, ServicesFindSystemEntriesUnderTheLock)
{
    TAddressBookServices services;
    DirectoryUser(6, QStringLiteral("Ann Lee"), QStringLiteral("600"));
    TAddressBookEntry* dial = SpeedDialBook()->AddSystemEntry(SpeedDialEntity(6), true);
    dial->SetPropertyText(QStringLiteral("FullName"), QStringLiteral("Pizza"));
    Local().AddSystemEntry(User(7), true); // a link only: not found

    // The services hand out pointers into the tree, so the lookups and the use of what they find
    // stand between locking and unlocking.
    ASSERT_TRUE(services.LockAddressBook());
    // A null title stands for an entity that must not be found. User 7 has only a link, and number
    // 6 is a user and a speed dial but not a group.
    const struct
    {
        TQVEntity entity;
        const char* title;
    } cases[] = {{User(6), "Ann Lee"}, {SpeedDialEntity(6), "Pizza"}, {User(7), nullptr}, {Group(6), nullptr},
                 {NullEntity(), nullptr}};
    for (const auto& c : cases)
    {
        // Starts as null in each round, so that a failed lookup has to leave it null and not the
        // entry of the round before.
        const IAddressBookEntry* entry = nullptr;
        EXPECT_EQ(services.FindEntryByEntity(c.entity, entry), c.title != nullptr);
        if (c.title != nullptr)
        {
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(entry->GetTitle(), QString::fromLatin1(c.title));
        }
        else
            EXPECT_EQ(entry, nullptr);
    }
    const IAddressBookEntry* entry = nullptr;
    ASSERT_TRUE(services.FindEntryByEntity(User(6), entry));
    EXPECT_EQ(entry->GetCallAddress(), QStringLiteral("600"));
    EXPECT_EQ(entry->GetBusinessPhone(), QStringLiteral("600"));
    EXPECT_EQ(services.GetEntryCallList(*entry), QStringList{QStringLiteral("Business: 600")});
    services.UnlockAddressBook();
}

TEST_F(TAddressBookTest, ALanguageChangeRenamesTheBuiltInBooksBetweenClosingAndOpening)
{
    // Takes down the ids of the messages to the windows in the order they are sent and leaves
    // debug output aside.
    class TRecording final : public IUINotificationOutput
    {
    public:
        void DebugPrint(const QString&, int, const QString&) override {}
        void SendToTopLevelWindows(uint32_t id, WPARAM, LPARAM) override { Ids.push_back(id); }
        std::vector<uint32_t> Ids;
    } recording;
    // The former output is kept and put back, because the recording object ends with this test.
    IUINotificationOutput* previous = SetUINotificationOutput(&recording);
    // A caption that no language would give shows that the book was really renamed.
    BuddyBook()->SetCaption(QStringLiteral("old"));
    TSingleton::Create<TNotificationCenter>().Post(KM_LANGUAGE_CHANGED, 0, nullptr);
    // Put back before anything is checked. The two messages have to be sent within Post, or they
    // would be missing from the record.
    SetUINotificationOutput(previous);
    EXPECT_EQ(recording.Ids, (std::vector<uint32_t>{KM_ADDRESS_BOOK_CLOSING, KM_ADDRESS_BOOK_OPENED}));
    EXPECT_EQ(BuddyBook()->GetDisplayName(), QStringLiteral("Buddies"));
}

TEST(TAddressBookModule, ShutDownWaitsAtMostTwoHundredChecksForRunningSaves)
{
    // These steps replace the fixture. The registry and the property classes have to be there
    // before the root and are taken down after it, in reverse order.
    EnsureTestApplication();
    SingletonRegistryInitialize();
    InitPropertyClasses();
    for (const int saves : {0, 1})
    {
        InitAddressBookRoot();
        EXPECT_TRUE(AddressBook::Exists());
        // The save is started and not ended, so the shutdown finds it running at every check and
        // has to give up in the end.
        for (int i = 0; i < saves; ++i)
            AddressBookSaveStarted();
        int sleeps = 0;
        // Takes the place of the real sleep: 200 checks of 50 milliseconds would hold the test up
        // for ten seconds.
        FreeAddressBookRoot([&sleeps](int milliseconds) {
            EXPECT_EQ(milliseconds, 50);
            ++sleeps;
        });
        // Without a running save there is no wait at all, not even one round.
        EXPECT_EQ(sleeps, saves == 0 ? 0 : 200);
        // The root goes even though a save still counts as running: the wait is limited and does
        // not block the shutdown.
        EXPECT_FALSE(AddressBook::Exists());
        EXPECT_EQ(DirectoryBook(), nullptr);
        // Without a root there is nothing to lock, so the caller gets false and must not go on to
        // the books.
        EXPECT_FALSE(LockAddressBook());
        // Ends what was started above. The count outlives the root and would otherwise hold up the
        // next shutdown.
        for (int i = 0; i < saves; ++i)
            AddressBookSaveEnded();
    }
    EXPECT_EQ(RunningAddressBookSaves(), 0);
    FreePropertyClasses();
    SingletonRegistryFinalize();
}

TEST_F(TAddressBookTest, BooksAreInsertedAndMovedAfterASiblingAndFoundAtAnyDepth)
{
    PlainBooks({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    TGenericAddressBook* a = Root().GetBook(0);
    TGenericAddressBook* b = Root().GetBook(1);
    TGenericAddressBook* c = Root().GetBook(2);
    // The steps work on one tree, each starting from the order the one before has left, so they
    // cannot be swapped or left out. In the third, A at 0 goes after B at 2: once A is out, index
    // 3 lies behind C, which gives N, B, C, A, L.
    const struct
    {
        std::function<void()> step;
        std::vector<QString> order;
    } cases[] = {
        {[&] { Root().InsertBookAfter(std::make_unique<TAddressBook>(nullptr), a)->SetCaption(QStringLiteral("N")); },
         {QStringLiteral("A"), QStringLiteral("N"), QStringLiteral("B"), QStringLiteral("C")}},
        // After the last one, or after no sub-book: appended.
        {[&] { Root().InsertBookAfter(std::make_unique<TAddressBook>(nullptr), c)->SetCaption(QStringLiteral("L")); },
         {QStringLiteral("A"), QStringLiteral("N"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("L")}},
        // A sub-book is taken out, then put at one above the index the
        // other had before: from in front of it, that is one further on.
        {[&] { Root().InsertBookAfter(a, b); },
         {QStringLiteral("N"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("A"), QStringLiteral("L")}},
        {[&] { Root().InsertBookAfter(c, Root().GetBook(4)); },
         {QStringLiteral("N"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("A"), QStringLiteral("L")}},
        {[&] { Root().MoveBook(c, 0); },
         {QStringLiteral("C"), QStringLiteral("N"), QStringLiteral("B"), QStringLiteral("A"), QStringLiteral("L")}},
        // From behind it: right after it.
        {[&] { Root().InsertBookAfter(a, c); },
         {QStringLiteral("C"), QStringLiteral("A"), QStringLiteral("N"), QStringLiteral("B"), QStringLiteral("L")}},
    };
    // In the fourth step C should go after the last book, L at index 4. Index 5 lies past the end
    // of the five books, and the order stays as it was.
    for (const auto& item : cases)
    {
        item.step();
        EXPECT_EQ(BookNames(Root()), item.order);
    }
    // The two new books were made without a parent. Inserting has to set it, and moving must not
    // lose it.
    for (int i = 0; i < Root().GetBookCount(); ++i)
        EXPECT_EQ(Root().GetBook(i)->Book(), &Root());

    // Two levels below the root, so the checks that follow have to search the sub-books and not
    // just the root's own list.
    TGenericAddressBook* inner = b->AddSubBook();
    TAddressBookEntry* entry = inner->AppendEntry(inner->NewEntry());
    std::unique_ptr<TAddressBookEntry> loose = inner->NewEntry();
    EXPECT_TRUE(Root().ContainsBook(inner));
    EXPECT_FALSE(a->ContainsBook(inner));
    // A book contains itself in the sense of this function, and a null book contains nothing.
    // IsInside answers differently for a book and itself.
    EXPECT_TRUE(BookContainsBook(b, b));
    EXPECT_FALSE(BookContainsBook(nullptr, b));
    EXPECT_TRUE(BookContainsEntry(b, entry));
    EXPECT_FALSE(BookContainsEntry(a, entry));
    EXPECT_TRUE(IsItemInAddressBook(entry));
    EXPECT_TRUE(IsItemInAddressBook(inner));
    EXPECT_FALSE(IsItemInAddressBook(loose.get()));
    // An apostrophe is added while another sub-book has the caption. The book given as second
    // argument is left out of the comparison, so A may keep its own name.
    EXPECT_EQ(MakeUniqueBookCaption(Root(), nullptr, QStringLiteral("A")), QStringLiteral("A'"));
    EXPECT_EQ(MakeUniqueBookCaption(Root(), a, QStringLiteral("A")), QStringLiteral("A"));

    // Removing a book frees it with what it holds.
    EXPECT_FALSE(Root().RemoveItem(loose.get()));
    // RemoveItem looks only at direct children, although ContainsBook finds this book.
    EXPECT_FALSE(Root().RemoveItem(inner)); // not a direct sub-book
    // Takes the inner book and its entry along, so those pointers are finished from here on.
    EXPECT_TRUE(Root().DeleteItem(b));
    EXPECT_FALSE(Root().ContainsBook(b));
}

TEST_F(TAddressBookTest, TheBuddiesBookAsksItsHooksBeforeAddingOrDeleting)
{
    // The return value and passOn work together: with passOn false the book does nothing itself
    // and hands on the hook's answer; with passOn true it goes on as usual and the hook's answer
    // is ignored.
    class THooks final : public IBuddyBookHooks
    {
    public:
        bool BeforeAddEntry(TAddressBookEntry&, bool& passOn) override
        {
            ++Adds;
            passOn = PassOn;
            // Answers false while the other hook answers true, so the checks below can tell the
            // hook's answer from the result of the book.
            return false;
        }
        bool BeforeDeleteItem(TAddressBookItem&, bool& passOn) override
        {
            ++Deletes;
            passOn = PassOn;
            return true;
        }
        bool PassOn = false;
        int Adds = 0;
        int Deletes = 0;
    } hooks;
    // Without hooks the book adds and removes as any book does.
    EXPECT_TRUE(BuddyBook()->AddEntry(BuddyBook()->NewEntry()));
    // Here the plain contact really goes. DeleteEntry on a book of the user would have left it.
    EXPECT_TRUE(BuddyBook()->DeleteItem(BuddyBook()->GetEntry(0)));

    IBuddyBookHooks* previous = SetBuddyBookHooks(&hooks);
    EXPECT_FALSE(BuddyBook()->AddEntry(BuddyBook()->NewEntry())); // refused, freed
    EXPECT_EQ(BuddyBook()->GetEntryCount(), 0);
    hooks.PassOn = true;
    // The hook says false, but the book was told to go on and reports its own success.
    EXPECT_TRUE(BuddyBook()->AddEntry(BuddyBook()->NewEntry()));
    ASSERT_EQ(BuddyBook()->GetEntryCount(), 1);
    hooks.PassOn = false;
    // True although the entry is still there: the hook has taken the deletion on itself, and the
    // book leaves its list alone.
    EXPECT_TRUE(BuddyBook()->DeleteItem(BuddyBook()->GetEntry(0)));
    EXPECT_EQ(BuddyBook()->GetEntryCount(), 1); // the hooks answered for it
    // Only the calls made while the hooks were set are counted; the pair at the start went past
    // them.
    EXPECT_EQ(hooks.Adds, 2);
    EXPECT_EQ(hooks.Deletes, 1);
    // The hooks object is local, so the book must not keep it beyond this test.
    SetBuddyBookHooks(previous);

    // Its sub-books are buddy groups; plain removal of a vanished entry.
    EXPECT_NE(dynamic_cast<TBuddyGroup*>(BuddyBook()->AddSubBook()), nullptr);
    // Unlike a book of the user, the buddies book removes a plain contact through DeleteEntry too.
    EXPECT_TRUE(BuddyBook()->DeleteEntry(BuddyBook()->GetEntry(0)));
    EXPECT_EQ(BuddyBook()->GetEntryCount(), 0);
}

TEST(TAddressBookModule, TheModuleInstallsTheServicesOverTheRootAndTakesThemOutAgain)
{
    EnsureTestApplication();
    SingletonRegistryInitialize();
    InitPropertyClasses();
    // The services that answer while no module is installed. The address is kept to show that
    // exactly these come back at the end.
    IAddressBookServices* neutral = &AddressBookServices();
    InitAddressBookModule();
    EXPECT_NE(dynamic_cast<TAddressBookServices*>(&AddressBookServices()), nullptr);
    EXPECT_TRUE(AddressBook::Exists());
    ASSERT_TRUE(AddressBookServices().LockAddressBook());
    // The same thread may lock again, through the services or directly, but each lock needs its
    // own unlock: here the inner one is given back first.
    EXPECT_TRUE(TryLockAddressBook()); // the same lock, re-entered
    EXPECT_TRUE(UnlockAddressBook());
    AddressBookServices().UnlockAddressBook();
    AddressBookServices().Close();
    FinalizeAddressBookModule();
    // The services go back to the neutral ones, so a caller that still asks for them gets an
    // object and not a null reference.
    EXPECT_EQ(&AddressBookServices(), neutral);
    EXPECT_FALSE(AddressBook::Exists());
    FreePropertyClasses();
    SingletonRegistryFinalize();
}

TEST(TAddressBookModule, AnEndingProcessGetsTheTreeTakenOutUnfreedAndAFreshRootCanFollow)
{
    EnsureTestApplication();
    SingletonRegistryInitialize();
    InitPropertyClasses();
    IAddressBookServices* neutral = &AddressBookServices();
    // Two rounds, because the tree of the first is left in memory: the second shows that the new
    // root does not pick it up.
    for (int round = 0; round < 2; ++round)
    {
        InitAddressBookModule();
        ASSERT_NE(DirectoryBook(), nullptr);
        // In the second round this would be 1 if the entry added in the first could still be
        // reached.
        EXPECT_EQ(DirectoryBook()->GetEntryCount(), 0) << round;
        DirectoryBook()->AddSystemEntry(ClientIdToEntity(TClientId{4, 0}), false);
        // True stands for a process that is ending: the tree is taken out of reach but not freed.
        // The books answer null just as after a normal shutdown.
        FinalizeAddressBookModule(true);
        EXPECT_EQ(&AddressBookServices(), neutral);
        EXPECT_FALSE(AddressBook::Exists());
        EXPECT_EQ(DirectoryBook(), nullptr);
        EXPECT_EQ(SpeedDialBook(), nullptr);
        EXPECT_EQ(BuddyBook(), nullptr);
    }
    FreePropertyClasses();
    SingletonRegistryFinalize();
}

TEST_F(TAddressBookTest, ALastNameElementCountsOnlyBesideANameElement)
{
    const struct
    {
        // Whether a First Name element stands beside the last name. It has no text in either case,
        // so its presence alone decides.
        bool nameElement;
        const char* last;
    } cases[] = {{true, "Lee"}, {false, ""}};
    for (const auto& c : cases)
    {
        TAddressBookTestDocument document;
        QDomElement element = document.Add(document.Root, QStringLiteral("Entry"));
        if (c.nameElement)
            document.Add(element, QStringLiteral("First Name"));
        document.Add(element, QStringLiteral("Last Name"), QStringLiteral("Lee"));
        std::unique_ptr<TAddressBookEntry> entry = Local().NewEntry();
        TAB_LoadContext_XML context = document.Load(element);
        entry->LoadFromXML(context);
        EXPECT_EQ(entry->GetPropertyText(QStringLiteral("Last Name")), QString::fromLatin1(c.last));
        // The first name stays empty in both cases: the last name is neither moved into it nor
        // takes its place.
        EXPECT_EQ(entry->GetPropertyText(QStringLiteral("First Name")), QString());
    }
}

namespace
{
// Everything a reader of an entry sees: the standard properties that have
// a text, what a few names answer (and whether the entry has them), the
// titles and items of its call menus, its shown name and call address,
// how many properties it lists and whether it counts as changed.
QString EntryProfile(const TAddressBookEntry& entry)
{
    QStringList profile;
    // Empty texts are left out, so a profile shows only what is filled in.
    for (int i = 0; i < StdPropCount(); ++i)
        if (const QString text = entry.GetPropertyText(StdPropName(i)); !text.isEmpty())
            profile << StdPropName(i) + u'=' + text;
    // Chosen for their answers: two are registered but not standard, Pager is unknown, "fax
    // number" differs in case, and Email 2 is an ordinary one. The profile tells "has it, but
    // empty" from "does not have it".
    for (const char* name : {"Name Nick", "Name Title", "Pager", "fax number", "Email 2"})
    {
        const QString id = QString::fromLatin1(name);
        profile << id + (entry.HasProperty(id) ? QStringLiteral(" (has)=") : QStringLiteral(" (none)=")) +
                       entry.GetPropertyText(id);
    }
    profile << QStringLiteral("titles: ") + GetEntryAddressTitles(&entry).join(u',');
    profile << QStringLiteral("calls: ") + GetEntryCallList(&entry).join(u',');
    profile << QStringLiteral("shown: ") + entry.GetDisplayName() + QStringLiteral(" / ") + entry.GetCallAddress();
    const IAB_PropertyComposite& properties = entry.GetProperties();
    QStringList ids;
    for (int i = 0; i < properties.GetCount(); ++i)
        ids << properties.GetItem(i)->GetClassId();
    profile << QStringLiteral("listed: ") + ids.join(u',');
    profile << (entry.IsModified() ? QStringLiteral("modified") : QStringLiteral("unmodified"));
    return profile.join(u'\n');
}

// The element names a save walks, in the order a file's vocabulary codes
// them (whether or not anything is written under them).
QString WalkedNames(TAddressBookEntry& entry)
{
    // Made without reserved names, which is enough because the walk starts inside the entry and
    // does not meet Book, Entries or Entry.
    TAB_Vocabluary_XML vocabulary;
    TAB_VocabluaryCollector collector(vocabulary);
    entry.SaveToXML(collector);
    return vocabulary.Names().join(u',');
}

// Saving clears the modified state of the entry, so this is more than a look at it: take the
// profile first if that state matters.
QString EntryXml(TAddressBookEntry& entry)
{
    TAddressBookTestDocument document;
    entry.SaveToXML(*document.Save()->AddChild(QStringLiteral("Entry")));
    return document.Text();
}

} // namespace

// What an entry shows, lists, writes and walks, pinned for entries from
// empty to full, with unknown and extra elements, cleared texts and empty
// writes; its file form read back and its clone show the same.
TEST_F(TAddressBookTest, EntriesShowListWriteAndCopyWhatTheyHold)
{
    // Used for its side effect: the text is dropped, and what counts is that the entry is
    // unmodified afterwards.
    const auto save = [](TAddressBookEntry& entry) { EntryXml(entry); };
    // Elements named as the test document names them (with blanks) are
    // read from the document, not from its text.
    const auto load = [](TAddressBookEntry& entry, TAddressBookTestDocument& document) {
        // An empty entry leaves no Entry element, and then a null element is loaded. The entry has
        // to come out empty and unmodified all the same.
        TAB_LoadContext_XML context = document.Load(document.Root.firstChildElement(QStringLiteral("Entry")));
        entry.LoadFromXML(context);
    };
    const struct
    {
        const char* what;
        bool directory;
        std::function<void(TAddressBookEntry&)> fill;
        // The properties made, once filled and read, and in the copy read
        // from its file form.
        int held;
        // Lower than the first count where a text was cleared: the emptied property is still held,
        // but it is not written and so is not there after reading.
        int heldRead;
        const char* profile;
        // Title, suffix and nickname of the name are walked even when empty, while Middle Name and
        // Last Name turn up only if they have a text.
        const char* walked;
        const char* xml;
    } cases[] = {
        {"empty", false, [](TAddressBookEntry&) {},
         0, 0,
         "Name Nick (none)=\n"
         "Name Title (none)=\n"
         "Pager (none)=\n"
         "fax number (has)=\n"
         "Email 2 (has)=\n"
         "titles: Business,Mobile,Home,SIP,Fax,E-mail,E-mail 2\n"
         "calls: \n"
         "shown:  / \n"
         "listed: First Name,Company Name,Business Phone,Mobile Phone,Home Phone,SIP Address,Fax Number,Email 1,Email 2\n"
         "modified",
         "First Name,Name Title,Name Suffix,Name Nick,Company Name,Business Phone,Mobile Phone,Home Phone,SIP Address,Fax Number,Email 1,Email 2",
         "<Doc/>"},
        {"one phone", false,
         [](TAddressBookEntry& e) { e.SetPropertyText(QStringLiteral("Mobile Phone"), QStringLiteral(" 555 ")); },
         1, 1,
         "Mobile Phone=555\n"
         "Name Nick (none)=\n"
         "Name Title (none)=\n"
         "Pager (none)=\n"
         "fax number (has)=\n"
         "Email 2 (has)=\n"
         "titles: Business,Mobile,Home,SIP,Fax,E-mail,E-mail 2\n"
         "calls: Mobile: 555\n"
         "shown:  / 555\n"
         "listed: First Name,Company Name,Business Phone,Mobile Phone,Home Phone,SIP Address,Fax Number,Email 1,Email 2\n"
         "modified",
         "First Name,Name Title,Name Suffix,Name Nick,Company Name,Business Phone,Mobile Phone,Home Phone,SIP Address,Fax Number,Email 1,Email 2",
         "<Doc><Entry><Mobile Phone>555</Mobile Phone></Entry></Doc>"},
        {"all nine with the name's parts and a phone's area", false,
         [](TAddressBookEntry& e) {
             // Three words go to first, middle and last name. Title and suffix are set on the
             // property itself, and FullName then answers with them around the name.
             e.SetPropertyText(QStringLiteral("FullName"), QStringLiteral("Ann Marie Lee"));
             auto* name = dynamic_cast<TAB_PropertyName*>(e.Properties().FindByClassId(QStringLiteral("First Name")));
             ASSERT_NE(name, nullptr);
             // Title and suffix are written inside the First Name element, whereas middle and last
             // name stand beside it.
             name->SetTitle(QStringLiteral("Dr."));
             name->SetSuffix(QStringLiteral("Jr."));
             auto* business =
                 dynamic_cast<TAB_PropertyPhone*>(e.Properties().FindByClassId(QStringLiteral("Business Phone")));
             ASSERT_NE(business, nullptr);
             // One attribute: a document orders several by hash.
             business->SetArea(QStringLiteral("30"));
             // The area set before survives the new text, which replaces only the number: 30 and
             // 100 give "(30) 100". The blanks around the SIP address are trimmed.
             const char* values[][2] = {{"Company Name", "Kovrin"},       {"Business Phone", "100"},
                                        {"Mobile Phone", "0170"},         {"Home Phone", "200"},
                                        {"SIP Address", " ann@pbx "},     {"Fax Number", "300"},
                                        {"Email 1", "ann@example.org"}, {"Email 2", "a@b"}};
             for (const auto& value : values)
                 e.SetPropertyText(QString::fromLatin1(value[0]), QString::fromLatin1(value[1]));
         },
         9, 9,
         "First Name=Ann\n"
         "Middle Name=Marie\n"
         "Last Name=Lee\n"
         "FullName=Dr. Ann Marie Lee Jr.\n"
         "Company Name=Kovrin\n"
         "Business Phone=(30) 100\n"
         "Mobile Phone=0170\n"
         "Home Phone=200\n"
         "SIP Address=ann@pbx\n"
         "Fax Number=300\n"
         "Email 1=ann@example.org\n"
         "Email 2=a@b\n"
         "Name Nick (none)=\n"
         "Name Title (none)=\n"
         "Pager (none)=\n"
         "fax number (has)=300\n"
         "Email 2 (has)=a@b\n"
         "titles: Business,Mobile,Home,SIP,Fax,E-mail,E-mail 2\n"
         "calls: Business: (30) 100,Mobile: 0170,Home: 200,SIP: ann@pbx,Fax: 300,E-mail: ann@example.org,E-mail 2: a@b\n"
         "shown: Dr. Ann Marie Lee Jr. / (30) 100\n"
         "listed: First Name,Company Name,Business Phone,Mobile Phone,Home Phone,SIP Address,Fax Number,Email 1,Email 2\n"
         "modified",
         "First Name,Middle Name,Last Name,Name Title,Name Suffix,Name Nick,Company Name,Business Phone,Mobile Phone,Home Phone,SIP Address,Fax Number,Email 1,Email 2",
         "<Doc><Entry><First Name>Ann<Name Title>Dr.</Name Title><Name Suffix>Jr.</Name Suffix></First Name><Middle Name>Marie</Middle Name><Last Name>Lee</Last Name><Company Name>Kovrin</Company Name><Business Phone A=\"30\">100</Business Phone><Mobile Phone>0170</Mobile Phone><Home Phone>200</Home Phone><SIP Address>ann@pbx</SIP Address><Fax Number>300</Fax Number><Email 1>ann@example.org</Email 1><Email 2>a@b</Email 2></Entry></Doc>"},
        {"read with an unknown element and a registered one that is no standard property", false,
         [&load](TAddressBookEntry& e) {
             // The elements are in an order of their own. When saved again they follow the order
             // of the properties, First Name, Email 2, Name Nick, and the unknown Pager is gone.
             TAddressBookTestDocument document;
             QDomElement element = document.Add(document.Root, QStringLiteral("Entry"));
             document.Add(element, QStringLiteral("Email 2"), QStringLiteral("z@y"));
             document.Add(element, QStringLiteral("Pager"), QStringLiteral("9"));
             document.Add(element, QStringLiteral("Name Nick"), QStringLiteral("Annie"));
             document.Add(element, QStringLiteral("First Name"), QStringLiteral("Ann"));
             load(e, document);
         },
         3, 3,
         "First Name=Ann\n"
         "FullName=Ann\n"
         "Email 2=z@y\n"
         "Name Nick (has)=Annie\n"
         "Name Title (none)=\n"
         "Pager (none)=\n"
         "fax number (has)=\n"
         "Email 2 (has)=z@y\n"
         "titles: Business,Mobile,Home,SIP,Fax,E-mail,E-mail 2\n"
         "calls: E-mail 2: z@y\n"
         "shown: Ann / z@y\n"
         "listed: First Name,Company Name,Business Phone,Mobile Phone,Home Phone,SIP Address,Fax Number,Email 1,Email 2,Name Nick\n"
         "unmodified",
         "First Name,Name Title,Name Suffix,Name Nick,Company Name,Business Phone,Mobile Phone,Home Phone,SIP Address,Fax Number,Email 1,Email 2",
         "<Doc><Entry><First Name>Ann</First Name><Email 2>z@y</Email 2><Name Nick>Annie</Name Nick></Entry></Doc>"},
        {"a text cleared after a save", false,
         [&save](TAddressBookEntry& e) {
             e.SetPropertyText(QStringLiteral("Company Name"), QStringLiteral("Acme"));
             e.SetPropertyText(QStringLiteral("Home Phone"), QStringLiteral("7"));
             // Clears the modified state, so that only the emptied text after it can make the
             // entry count as changed.
             save(e);
             // The property stays with an empty text: two are held, but only Home Phone is
             // written.
             e.SetPropertyText(QStringLiteral("Company Name"), QString());
         },
         2, 1,
         "Home Phone=7\n"
         "Name Nick (none)=\n"
         "Name Title (none)=\n"
         "Pager (none)=\n"
         "fax number (has)=\n"
         "Email 2 (has)=\n"
         "titles: Business,Mobile,Home,SIP,Fax,E-mail,E-mail 2\n"
         "calls: Home: 7\n"
         "shown:  / 7\n"
         "listed: First Name,Company Name,Business Phone,Mobile Phone,Home Phone,SIP Address,Fax Number,Email 1,Email 2\n"
         "modified",
         "First Name,Name Title,Name Suffix,Name Nick,Company Name,Business Phone,Mobile Phone,Home Phone,SIP Address,Fax Number,Email 1,Email 2",
         "<Doc><Entry><Home Phone>7</Home Phone></Entry></Doc>"},
        {"empty texts written after a save", false,
         [&save](TAddressBookEntry& e) {
             e.SetPropertyText(QStringLiteral("Email 1"), QStringLiteral("x@y"));
             save(e);
             // Writing nothing to a property that is not there neither makes it nor counts as a
             // change: one property is held as before, and the entry stays unmodified.
             for (const char* name : {"SIP Address", "First Name", "Last Name", "FullName", "Fax Number"})
                 e.SetPropertyText(QString::fromLatin1(name), QString());
         },
         1, 1,
         "Email 1=x@y\n"
         "Name Nick (none)=\n"
         "Name Title (none)=\n"
         "Pager (none)=\n"
         "fax number (has)=\n"
         "Email 2 (has)=\n"
         "titles: Business,Mobile,Home,SIP,Fax,E-mail,E-mail 2\n"
         "calls: E-mail: x@y\n"
         "shown:  / x@y\n"
         "listed: First Name,Company Name,Business Phone,Mobile Phone,Home Phone,SIP Address,Fax Number,Email 1,Email 2\n"
         "unmodified",
         "First Name,Name Title,Name Suffix,Name Nick,Company Name,Business Phone,Mobile Phone,Home Phone,SIP Address,Fax Number,Email 1,Email 2",
         "<Doc><Entry><Email 1>x@y</Email 1></Entry></Doc>"},
        {"a directory user as the directory fills it", true,
         [&save](TAddressBookEntry& e) {
             // Fills the entry twice, the second time with the business phone empty. The emptied
             // phone stays held beside the name, which makes two, while the empty SIP address does
             // not make a property.
             for (const char* value : {"109", ""})
             {
                 e.SetPropertyText(QStringLiteral("First Name"), QStringLiteral("Bob"));
                 e.SetPropertyText(QStringLiteral("Last Name"), QStringLiteral("Hill"));
                 e.SetPropertyText(QStringLiteral("SIP Address"), QString());
                 e.SetPropertyText(QStringLiteral("Business Phone"), QString::fromLatin1(value));
                 save(e);
             }
         },
         2, 1,
         "First Name=Bob\n"
         "Last Name=Hill\n"
         "FullName=Bob Hill\n"
         "Name Nick (none)=\n"
         "Name Title (none)=\n"
         "Pager (none)=\n"
         "fax number (has)=\n"
         "Email 2 (has)=\n"
         "titles: Business,Mobile,Home,SIP,Fax,E-mail,E-mail 2\n"
         "calls: \n"
         "shown: Bob Hill / \n"
         "listed: First Name,Company Name,Business Phone,Mobile Phone,Home Phone,SIP Address,Fax Number,Email 1,Email 2\n"
         "unmodified",
         "First Name,Last Name,Name Title,Name Suffix,Name Nick,Company Name,Business Phone,Mobile Phone,Home Phone,SIP Address,Fax Number,Email 1,Email 2",
         "<Doc><Entry id=\"21\"><First Name>Bob</First Name><Last Name>Hill</Last Name></Entry></Doc>"},
    };
    // Raised before use, so the directory case gets user 21, the id its expected text names.
    // Another directory case placed before it would shift that number.
    uint32_t user = 20;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        TGenericAddressBook& book = c.directory ? *DirectoryBook() : Local();
        TAddressBookEntry* entry = c.directory ? book.AddSystemEntry(User(++user), false)
                                               : book.AppendEntry(book.NewEntry());
        c.fill(*entry);
        // Taken before the walks and saves below, as a save clears the modified state that the
        // profile records.
        const QString profile = EntryProfile(*entry);
        EXPECT_EQ(profile, QString::fromUtf8(c.profile));
        // Counted after the profile has asked for all the names, so this also shows that looking
        // does not make properties.
        EXPECT_EQ(entry->HeldPropertyCount(), c.held);
        EXPECT_EQ(WalkedNames(*entry), QString::fromUtf8(c.walked));
        TAddressBookTestDocument written;
        entry->SaveToXML(*written.Save()->AddChild(QStringLiteral("Entry")));
        const QString xml = written.Text();
        EXPECT_EQ(xml, QString::fromUtf8(c.xml));
        EXPECT_FALSE(entry->IsModified());

        // The file form read into a new entry shows the same and writes
        // the same again.
        TAddressBookEntry* read = book.AppendEntry(book.NewEntry());
        // The document still holds the elements in memory, and the entry read from them stands in
        // the same book as the original.
        load(*read, written);
        // Compared with a new profile and not the one from above: the original has been saved by
        // now, so both entries are unmodified.
        EXPECT_EQ(EntryProfile(*read), EntryProfile(*entry));
        EXPECT_EQ(EntryXml(*read), xml);
        EXPECT_EQ(read->HeldPropertyCount(), c.heldRead);
        // In the directory case this entry has the same user as the original. It goes before the
        // clone is put into the book.
        book.DeleteItem(read);

        // A clone shows the same, writes the same and counts as changed
        // until it is written.
        std::unique_ptr<TAddressBookItem> clone = entry->Clone();
        // Clone returns the base type, so the pointer is released and wrapped again for
        // AppendEntry, which takes ownership. The cast holds because the clone of an entry is an
        // entry.
        TAddressBookEntry* copy = book.AppendEntry(std::unique_ptr<TAddressBookEntry>(
            static_cast<TAddressBookEntry*>(clone.release())));
        const QString copied = EntryProfile(*copy);
        // A clone has not been written yet and counts as modified even if its original does not.
        // Profiles that already say modified contain nothing to replace.
        EXPECT_EQ(copied, QString(profile).replace(QStringLiteral("unmodified"), QStringLiteral("modified")))
            << copied.toStdString();
        EXPECT_EQ(EntryXml(*copy), xml);
        book.DeleteItem(copy);
    }
}

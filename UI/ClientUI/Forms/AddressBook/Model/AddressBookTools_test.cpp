// The address-book tools: searches, book paths, copying, orderings, and the
// merge of the PBX's directory, speed-dial and service changes.

#include "AddressBookTools.h"

#include "AddressBookDirectoryMerge.h"
#include "AddressBookPreferences.h"
#include "testing/AddressBookTestSupport.h"
#include "AppNotifications.h"
#include "AssertionFailed.h"
#include "ClientState.h"
#include "DrawTools.h"
#include "PresenceAlerts.h"
#include "QVDirectoryInfo.h"
#include "QVGroups.h"
#include "QVUserGraphicRes.h"
#include "UserRoleGroupList.h"

#include "IPC_ClientLists.h"
#include "IPC_SpeedDial.h"
#include "IPC_SystemSettings.h"
#include "IPC_UserData.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

namespace
{
// The 1 is the same first part that the update records below put in their DB_ID, so ToolsUser(1)
// and DB_ID{1, 1} name the same user.
TQVEntity ToolsUser(int32_t id)
{
    return ClientIdToEntity(IdOfDbId(DB_ID{1, id}));
}

// Counts what reaches the windows.
class TToolsNotifications final : public IUINotificationOutput
{
public:
    void DebugPrint(const QString&, int, const QString&) override {}
    // Other messages pass uncounted, so the exact numbers the tests expect depend on address-book
    // announcements alone.
    void SendToTopLevelWindows(uint32_t id, WPARAM, LPARAM) override
    {
        if (id == KM_ADDRESS_BOOK_CHANGED)
            ++Changed;
    }
    // Starts at 0 for each test, because the framework builds a new fixture object every time. A
    // test whose preparation may announce something sets it back to 0 before the step it measures.
    int Changed = 0;
};

// A user record whose texts live as long as it does.
struct TToolsUserInfo
{
    QByteArray First, Last, Sip, Phone;
    UserClientInfo Info{};
    // The SIP address is derived: the first name in lower case plus "@pbx", so "Eve" gets
    // "eve@pbx", which the number look-ups below count on. Info holds pointers taken with data(),
    // so the arrays must not be changed afterwards, or the pointers could be left behind.
    TToolsUserInfo(const char* first, const char* last, const char* phone)
        : First(first), Last(last), Sip(QByteArray(first).toLower() + "@pbx"), Phone(phone)
    {
        Info.First_Name = First.data();
        Info.Last_Name = Last.data();
        Info.SIPAddress = Sip.data();
        Info.BusinessPhone = Phone.data();
        // Visible to everybody by default; the presence fixture overrides this per user to get a
        // hidden one.
        Info.PresencePolicy_.VisibleByAll_ = true;
    }
};

class TAddressBookToolsTest : public TAddressBookModelTest
{
protected:
    // The base goes first, so the counter is in place only once the base is ready. TearDown undoes
    // both in reverse order: the counter is a member of the fixture and must not stay installed
    // after the fixture is gone.
    void SetUp() override
    {
        TAddressBookModelTest::SetUp();
        FPrevious = SetUINotificationOutput(&FNotifications);
    }
    void TearDown() override
    {
        SetUINotificationOutput(FPrevious);
        TAddressBookModelTest::TearDown();
    }
    // Only "FullName" is set, and the searches then find its parts: "Ann Lee" answers to the last
    // name "Lee" and the first name "Ann".
    TAddressBookEntry* Contact(TGenericAddressBook& book, const QString& name)
    {
        TAddressBookEntry* entry = book.AppendEntry(book.NewEntry());
        entry->SetPropertyText("FullName", name);
        return entry;
    }
    // The parent holds the new book; the pointer is only for use while the book is there, and a
    // test that drops the book does so through the parent's DeleteItem.
    TGenericAddressBook* Book(TGenericAddressBook& parent, const QString& caption)
    {
        TGenericAddressBook* book = parent.AddSubBook();
        book->SetCaption(caption);
        return book;
    }
    // The record's texts die when this returns, so the merge must take over what it needs and keep
    // no pointer into them.
    void MergeUser(int32_t id, const char* first, const char* last, const char* phone)
    {
        const TToolsUserInfo info(first, last, phone);
        MergeDirectoryUser(ToolsUser(id), info.Info, false);
    }

    TToolsNotifications FNotifications;
    IUINotificationOutput* FPrevious = nullptr;
};
} // namespace

TEST_F(TAddressBookToolsTest, SearchesByNameWrapAndTellMiddleNamesApart)
{
    TAddressBookEntry* ann = Contact(Local(), "Ann Lee");
    TAddressBookEntry* bob = Contact(Local(), "Bob Lang");
    TAddressBookEntry* cy = Contact(Local(), "Cy Dow");
    Local().SortEntries(); // Dow, Lang, Lee
    ASSERT_EQ(Local().GetEntry(2), ann);

    // The search starts behind Lee at index 2, wraps to Dow at 0, where neither name starts with
    // "l", and ends at Lang at 1.
    EXPECT_EQ(FindNextEntryStartingWith(Local(), ann, "l"), bob);  // wraps from the last entry
    EXPECT_EQ(FindNextEntryStartingWith(Local(), bob, "L"), ann);
    EXPECT_EQ(FindNextEntryStartingWith(Local(), cy, "c"), cy);   // by first name, wrapping to itself
    // Without a current entry the search starts at index 0, which is Dow and matches at once.
    EXPECT_EQ(FindNextEntryStartingWith(Local(), nullptr, "d"), cy);
    EXPECT_EQ(FindNextEntryStartingWith(Local(), ann, "x"), nullptr);
    // The whole name must be equal here, though not its case: "LANG" finds Lang, while "La" is
    // only a beginning and finds nobody.
    EXPECT_EQ(FindEntryWithName(Local(), "LANG"), bob);
    EXPECT_EQ(FindEntryWithName(Local(), "La"), nullptr);

    const struct
    {
        const char* Name;
        bool Duplicate;
    } cases[] = {{"ann lee", true}, {"ANN LEE", true}, {"Ann Marie Lee", false}, {"Ann Lees", false}};
    for (const auto& c : cases)
    {
        // The candidate goes into a book of its own, so a match can only be the entry in the local
        // book. The book is deleted after each round, so the next "Other" starts empty.
        TGenericAddressBook* other = Book(Root(), "Other");
        TAddressBookEntry* candidate = Contact(*other, c.Name);
        EXPECT_EQ(FindDuplicateEntry(Local(), *candidate) == ann, c.Duplicate) << c.Name;
        Root().DeleteItem(other);
    }
}

TEST_F(TAddressBookToolsTest, BookCaptionsAndPathsSurviveAReloadAndStopAtAMissingBook)
{
    TGenericAddressBook* work = Book(Root(), "Work");
    Book(Root(), "Work'");
    // "Work" is taken and so is "Work'", so a second apostrophe is added before the caption is
    // free.
    EXPECT_EQ(MakeUniqueBookCaption(Root(), nullptr, "Work"), "Work''");
    // The book being named is left out of the comparison; otherwise giving a book the caption it
    // already has would add an apostrophe each time.
    EXPECT_EQ(MakeUniqueBookCaption(Root(), work, "Work"), "Work");

    // The caption holds a blank, the path separator and the quote character, so the path can only
    // be read back if the quoting is right.
    TGenericAddressBook* team = Book(*work, "Team 1 \\ %");
    const QString path = GetBookPath(*team);
    // "Address Book" and the team's caption are quoted, "Work" is not. The percent sign inside the
    // caption is doubled and the closing quote follows, which makes the three at the end.
    EXPECT_EQ(path, "%Address Book%\\Work\\%Team 1 \\ %%%");
    EXPECT_EQ(FindBookByPath(path), team);
    EXPECT_EQ(FindBookByPath(GetBookPath(Local())), &Local());
    // With the team gone, the walk gets as far as "Work" and answers that book instead of null. A
    // caller that needs the exact book must therefore check what it got.
    work->DeleteItem(team);
    EXPECT_EQ(FindBookByPath(path), work);
    // A path that names only the root never gets below it, which counts as not found.
    EXPECT_EQ(FindBookByPath("%Address Book%"), nullptr);

    EXPECT_FALSE(IsEditableBook(&Local()));
    EXPECT_TRUE(IsEditableBook(work));
    // The directory is still empty, so it is hidden; the single user merged next is enough to show
    // it.
    EXPECT_FALSE(IsBookVisible(DirectoryBook()));
    MergeUser(5, "Eve", "Ng", "500");
    EXPECT_TRUE(IsBookVisible(DirectoryBook()));
    EXPECT_EQ(FindSubBookByName(Root(), "Local Address Book"), &Local());
}

TEST_F(TAddressBookToolsTest, NumbersResolveToNamesAsPhoneNumbers)
{
    TAddressBookEntry* ann = Contact(Local(), "Ann Lee");
    // Stored with parentheses and a blank. Both sides are stripped before comparing, so this and
    // "555-0100" both become "5550100".
    ann->SetPropertyText("Mobile Phone", "(555) 0100");
    MergeUser(5, "Eve", "Ng", "500");

    EXPECT_EQ(ResolveNumberToName("555-0100"), "Ann Lee");
    // Nobody has the number, so the text comes back as it was given, dots included, and not in its
    // stripped form.
    EXPECT_EQ(ResolveNumberToName("555.0101"), "555.0101");
    EXPECT_EQ(ResolveNumberToName(""), "");
    EXPECT_EQ(FindBookEntryByNumber(Local(), "5550100"), ann);
    TAddressBookEntry* found = nullptr;
    // "5-00" is stripped to "500" and meets the business phone. The call address "eve@pbx" below
    // is matched as it stands.
    ASSERT_TRUE(FindDirectoryEntryByNumber("5-00", found));
    EXPECT_EQ(found->GetDisplayName(), "Eve Ng");
    EXPECT_TRUE(FindDirectoryEntryByNumber("eve@pbx", found));
    // Ann has this number, but she is in the local book, and this look-up reads the directory
    // only.
    EXPECT_FALSE(FindDirectoryEntryByNumber("555-0100", found));

    const QStringList calls = GetEntryCallList(ann);
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(ExtractCallListNumber(calls[0]), "(555) 0100");
    EXPECT_EQ(ExtractCallListNumber("no colon"), "no colon");
    // The titles cover all seven address properties of a contact, filled or not, while the call
    // list above holds just the one with a text.
    EXPECT_EQ(GetEntryAddressTitles(ann).size(), 7);
}

TEST(AddressBookSipAddressForms, GivesTheBareAddressThenTheNumber)
{
    struct Case
    {
        const char* address;
        QStringList forms;
    };
    const Case cases[] = {
        {"250@127.0.0.1:26060", {"250@127.0.0.1", "250"}},
        {"sip:bob@pbx.test", {"bob@pbx.test"}},
        {"\"Bob\" <sips:Bob@pbx.test:5061;transport=tls>", {"Bob@pbx.test"}},
        {"sip:+49 (30) 1234@gw;user=phone", {"+49 (30) 1234@gw", "+49 (30) 1234"}},
        {"bob@pbx.test", {}},
        {"sip:7000@[::1]:5060", {"7000@[::1]", "7000"}},
        {"250", {}},
        {"bob", {}},
        {"", {}},
        {"@pbx.test", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SipAddressForms(QString::fromUtf8(c.address)), c.forms) << c.address;
}

TEST_F(TAddressBookToolsTest, SipAddressesResolveToTheEntryOfTheirAddressOrNumber)
{
    // The SIP address "eve@pbx", the extension 500.
    MergeUser(5, "Eve", "Ng", "500");
    TAddressBookEntry* ann = Contact(Local(), "Ann Lee");
    ann->SetPropertyText("Mobile Phone", "(555) 0100");

    // The full text matches nobody; stripped of scheme and port it becomes "eve@pbx", Eve's own
    // address.
    EXPECT_EQ(ResolveNumberToName("sip:eve@pbx:5060"), "Eve Ng");
    EXPECT_EQ(ResolveNumberToName("500@127.0.0.1:26060"), "Eve Ng");
    EXPECT_EQ(ResolveNumberToName("sip:5550100@gw"), "Ann Lee");
    // Neither the text nor "zoe@pbx" is known, and "zoe" is no number, so the original text is
    // returned with its scheme.
    EXPECT_EQ(ResolveNumberToName("sip:zoe@pbx"), "sip:zoe@pbx");
    TAddressBookEntry* found = nullptr;
    ASSERT_TRUE(FindDirectoryEntryByNumber("sip:eve@pbx", found));
    EXPECT_EQ(found->GetDisplayName(), "Eve Ng");
    ASSERT_TRUE(FindDirectoryEntryByNumber("500@10.0.0.1:5060", found));
    EXPECT_EQ(found->GetDisplayName(), "Eve Ng");
    EXPECT_FALSE(FindDirectoryEntryByNumber("sip:5550100@gw", found)) << "a personal contact is no directory user";
    EXPECT_FALSE(FindDirectoryEntryByNumber("", found));
}

TEST_F(TAddressBookToolsTest, AViewMixesUsersWithContactsAndPutsGroupsAfterThem)
{
    TAddressBookEntry* adams = Contact(Local(), "Al Adams");
    TAddressBookEntry* young = Contact(Local(), "Yo Young");
    MergeUser(5, "Mia", "Miller", "500");
    TAddressBookEntry* miller = Local().AddSystemEntry(ToolsUser(5), false);
    TAddressBookEntry* group = Local().AddSystemEntry(GroupIdToEntity(IdOfDbId(DB_ID{1, 9})), false);
    // Nothing in the group's names speaks for the last place: the first name starts with "Aaa" and
    // no last name is set here. Its place at the end shows that the kind is compared before the
    // keys.
    group->Properties().FindByClassId("First Name")->SetText("Aaa group");

    TAddressBookViewOrderBy order;
    // Cleared first, so that the last name is the only key that can decide.
    order.ClearKeys();
    order.SetKey("Last Name", true);
    std::vector<TAddressBookEntry*> entries{group, young, miller, adams};
    // The comparison answers a signed number, while std::sort needs a strict "comes before"; with
    // "<= 0" equal entries would each precede the other, which std::sort does not allow.
    std::sort(entries.begin(), entries.end(), [&order](const TAddressBookEntry* a, const TAddressBookEntry* b) {
        return CompareItemsForView(*a, *b, order) < 0;
    });
    EXPECT_EQ(entries, (std::vector<TAddressBookEntry*>{adams, miller, young, group}));
    // The same key set again with false turns the direction round, so Adams now comes after Young.
    order.SetKey("Last Name", false);
    EXPECT_GT(CompareItemsForView(*adams, *young, order), 0);
}

TEST_F(TAddressBookToolsTest, CopyingRefusesABookIntoItselfAndMovingOutOfAReadOnlyBookCopies)
{
    TGenericAddressBook* work = Book(Root(), "Work");
    TGenericAddressBook* team = Book(*work, "Team");
    Contact(*team, "Cy Dow");
    EXPECT_FALSE(CopyBookToBook(*work, *work));
    EXPECT_FALSE(CopyBookToBook(*work, *team));
    // Copying a book into its own parent is allowed, since the parent is not below it. "Team" is
    // taken there, so the copy becomes "Team'" and sits last, at index 1, with its contact.
    ASSERT_TRUE(CopyBookToBook(*team, *work));
    ASSERT_EQ(work->GetBookCount(), 2);
    EXPECT_EQ(work->GetBook(1)->GetDisplayName(), "Team'");
    EXPECT_EQ(work->GetBook(1)->GetEntry(0)->GetDisplayName(), "Cy Dow");

    MergeUser(5, "Eve", "Ng", "500");
    TAddressBookEntry* eve = DirectoryBook()->FindEntry(ToolsUser(5));
    // Merging Eve may have been announced already; only the copy is to be counted.
    FNotifications.Changed = 0;
    ASSERT_TRUE(CopyItemsToBook(Local(), {eve}, true));
    EXPECT_EQ(DirectoryBook()->FindEntry(ToolsUser(5)), eve); // read-only parent: copied
    ASSERT_NE(Local().FindEntry(ToolsUser(5)), nullptr);
    EXPECT_EQ(FNotifications.Changed, 1);
    ASSERT_TRUE(CopyItemsToBook(Local(), {eve}, false)); // the same entity: assigned, not added twice
    EXPECT_EQ(Local().GetEntryCount(), 1);

    // Cy's book can be changed, so this move really takes the entry out: the team ends up empty
    // and the local book holds Eve's link and Cy.
    TAddressBookEntry* cy = team->GetEntry(0);
    ASSERT_TRUE(CopyItemsToBook(Local(), {cy}, true));
    EXPECT_EQ(team->GetEntryCount(), 0);
    EXPECT_EQ(Local().GetEntryCount(), 2);
    EXPECT_FALSE(CopyItemsToBook(*DirectoryBook(), {Local().GetEntry(0)}, false));
}

TEST_F(TAddressBookToolsTest, DirectoryChangesReachTheLinksAndARemovedUserKeepsOwnData)
{
    MergeUser(1, "Ann", "Lee", "100");
    MergeUser(2, "Bob", "Hill", "200");
    // This number is set on the directory entry by hand and not by the PBX record. It is what
    // later decides that Ann's links outlive her directory entry.
    DirectoryBook()->FindEntry(ToolsUser(1))->SetPropertyText("Mobile Phone", "555");
    TGenericAddressBook* friends = Book(Root(), "Friends");
    TAddressBookEntry* annLocal = Local().AddSystemEntry(ToolsUser(1), true);
    TAddressBookEntry* annFriend = friends->AddSystemEntry(ToolsUser(1), true);
    friends->AddSystemEntry(ToolsUser(2), true);
    FNotifications.Changed = 0;

    AddressBookUpdate rename{};
    rename._UpdateType = utUpdate;
    rename.User_ID = DB_ID{1, 1};
    const TToolsUserInfo renamed("Anna", "Lee-Smith", "101");
    rename._entry = renamed.Info;
    ApplyAddressBookUpdate(rename);
    // The directory entry and both links change, yet one update makes one announcement.
    EXPECT_EQ(FNotifications.Changed, 1);
    EXPECT_EQ(DirectoryBook()->FindEntry(ToolsUser(1))->GetDisplayName(), "Anna Lee-Smith");
    EXPECT_EQ(annLocal->GetDisplayName(), "Anna Lee-Smith");
    EXPECT_EQ(annFriend->GetBusinessPhone(), "101");

    // The same data again: nothing changes, nothing is announced.
    AddressBookEntry same{};
    same.User_ID = DB_ID{1, 1};
    same.Info_ = renamed.Info;
    AddressBookListUpdate list{};
    list.upd_.List.count = 1;
    // The list holds only a count and a pointer, so the record it points at must live until the
    // call is over.
    list.upd_.List.items = &same;
    ApplyAddressBookListUpdate(list);
    EXPECT_EQ(FNotifications.Changed, 1);

    // Ann has a mobile number of the user's own: her links stay as contacts.
    AddressBookUpdate removal{};
    removal._UpdateType = utDelete;
    removal.User_ID = DB_ID{1, 1};
    ApplyAddressBookUpdate(removal);
    EXPECT_EQ(FNotifications.Changed, 2);
    EXPECT_EQ(DirectoryBook()->FindEntry(ToolsUser(1)), nullptr);
    // The entry object itself stays in the book and merely stops being a system entry, so a
    // pointer to it remains usable. It keeps the last names the PBX sent and the user's own
    // number.
    ASSERT_GE(Local().IndexOfEntry(annLocal), 0);
    EXPECT_FALSE(annLocal->IsSystemEntry());
    EXPECT_EQ(annLocal->GetPropertyText("Mobile Phone"), "555");
    EXPECT_EQ(annLocal->GetDisplayName(), "Anna Lee-Smith");

    // Bob has none: his link goes with his directory entry.
    DB_ID bob{1, 2};
    AddressBookListUpdate deletion{};
    deletion.del_.List.count = 1;
    deletion.del_.List.items = &bob;
    ApplyAddressBookListUpdate(deletion);
    EXPECT_EQ(FNotifications.Changed, 3);
    EXPECT_EQ(DirectoryBook()->GetEntryCount(), 0);
    // Friends held links to Ann and to Bob. Bob's is gone, and the one left is Ann's, now a plain
    // contact.
    ASSERT_EQ(friends->GetEntryCount(), 1);
    EXPECT_FALSE(friends->GetEntry(0)->IsSystemEntry());
}

TEST_F(TAddressBookToolsTest, ASpeedDialAddDoesNotReSortAndADeletionReSortsTheBooksThatHeldIt)
{
    // The record's fields are writable char pointers, hence the casts; the literals behind them
    // must never be written to. They last for the whole program, so the record can be returned by
    // value.
    auto speedDial = [](int32_t id, const char* name, const char* phone) {
        SpeedDialUpdate update{};
        update._UpdateType = utAdd;
        update._entry.ID = DB_ID{1, id};
        update._entry.Name = const_cast<char*>(name);
        update._entry.Phone = const_cast<char*>(phone);
        update._entry.SIP_Address = const_cast<char*>("");
        return update;
    };
    ApplySpeedDialUpdate(speedDial(1, "Zed", "1"));
    ApplySpeedDialUpdate(speedDial(2, "Abe", "2"));
    ASSERT_EQ(SpeedDialBook()->GetEntryCount(), 2);
    EXPECT_EQ(SpeedDialBook()->GetEntry(0)->GetDisplayName(), "Zed"); // in the order they came
    EXPECT_EQ(FNotifications.Changed, 2);

    SpeedDialUpdate removal = speedDial(1, "Zed", "1");
    removal._UpdateType = utDelete;
    ApplySpeedDialUpdate(removal);
    ASSERT_EQ(SpeedDialBook()->GetEntryCount(), 1);
    EXPECT_EQ(SpeedDialBook()->GetEntry(0)->GetDisplayName(), "Abe");
    // A deletion that finds nothing must not be announced: the count stays at 3, two additions and
    // one removal.
    ApplySpeedDialUpdate(removal); // nothing left to remove
    EXPECT_EQ(FNotifications.Changed, 3);
}

TEST_F(TAddressBookToolsTest, ServicesWithAPresenceBecomeGroupEntries)
{
    TClient_ServiceChanged changes[2]{};
    changes[0].Type = SCT_ServiceAdded;
    // The reference leads into the change record itself, so filling it in fills the array that the
    // list points at below.
    TServiceInfo& acd = changes[0].NewServiceInfo();
    acd.ServiceID = DB_ID{1, 30};
    std::strcpy(acd.ServiceName, "Sales");
    acd.ServiceType = stACD;
    std::strcpy(acd.Extension, "300");
    changes[1].Type = SCT_ServiceAdded;
    TServiceInfo& park = changes[1].NewServiceInfo();
    park.ServiceID = DB_ID{1, 31};
    std::strcpy(park.ServiceName, "Park");
    // A park server gets no directory entry, so of the two services added only the ACD group
    // arrives.
    park.ServiceType = stParkServer;
    TClient_ServicesChanged list{};
    list.Services.count = 2;
    list.Services.items = changes;
    ApplyServiceChanges(list);
    ASSERT_EQ(DirectoryBook()->GetEntryCount(), 1);
    EXPECT_EQ(DirectoryBook()->GetEntry(0)->Entity().Kind, QVE_GROUP);
    EXPECT_EQ(DirectoryBook()->GetEntry(0)->GetDisplayName(), "Sales");
    EXPECT_EQ(DirectoryBook()->GetEntry(0)->GetBusinessPhone(), "300");
    // Both changes travel in one list and are announced once, after the whole list and not per
    // service.
    EXPECT_EQ(FNotifications.Changed, 1);
}

TEST_F(TAddressBookToolsTest, StaleSystemEntriesGoAndEntitiesAreCollectedByKind)
{
    MergeUser(1, "Ann", "Lee", "100");
    MergeUser(2, "Bob", "Hill", "200");
    TGenericAddressBook* friends = Book(Root(), "Friends");
    TAddressBookEntry* ann = friends->AddSystemEntry(ToolsUser(1), true);
    TAddressBookEntry* bob = friends->AddSystemEntry(ToolsUser(2), true);
    // This group was never merged into the directory, so its link has no entry behind it and
    // counts as stale in the purge below.
    TAddressBookEntry* group = friends->AddSystemEntry(GroupIdToEntity(IdOfDbId(DB_ID{1, 9})), true);
    TAddressBookEntry* contact = Contact(*friends, "Cy Dow");

    const std::vector<const TAddressBookEntry*> entries{ann, bob, group, contact};
    // Three of the four: the contact is a plain entry and has no entity to give.
    EXPECT_EQ(CollectEntryEntities(Root(), entries).size(), 3);
    // The set is a bit mask by kind, so this one bit leaves out both users.
    const TQVEntityDynArray groups = CollectEntryEntities(Root(), entries, 1u << QVE_GROUP);
    ASSERT_EQ(groups.size(), 1);
    EXPECT_TRUE(SameEntity(groups[0], group->Entity()));
    EXPECT_TRUE(CollectEntryEntities(Local(), entries).isEmpty()); // not in that book
    EXPECT_EQ(GetEntryEntityArray(contact).size(), 0);
    EXPECT_EQ(GetEntryEntityArray(ann).size(), 1);

    // Bob and the group are gone from the directory: Bob's link goes, the
    // group's too; Ann's and the contact stay.
    DirectoryBook()->RemoveItem(DirectoryBook()->FindEntry(ToolsUser(2)));
    PurgeStaleSystemEntries(Root());
    ASSERT_EQ(friends->GetEntryCount(), 2);
    EXPECT_GE(friends->IndexOfEntry(ann), 0);
    EXPECT_GE(friends->IndexOfEntry(contact), 0);
}

namespace
{
// An alert listed under the key it is given.
class TToolsKeyedAlert final : public TPersistentPresenceAlert
{
public:
    explicit TToolsKeyedAlert(QString key) : FAlertKey(std::move(key)) {}
    // A new alert must carry the same key, or it would no longer be found for its entity.
    std::unique_ptr<IPresenceAlert> Create() const override { return std::make_unique<TToolsKeyedAlert>(FAlertKey); }
    QString AlertType() const override { return QStringLiteral("ToolsKeyedAlert"); }
    const char* ClassName() const override { return "TToolsKeyedAlert"; }
    QString Key() const override { return FAlertKey; }
    QString Title() const override { return FAlertKey; }
    bool IsObsolete() const override { return false; }
    // The alert never triggers; the drawing depends only on one being listed under the key.
    bool Check() override { return false; }
    void Fire() override {}

private:
    QString FAlertKey;
};

// What a row's presence square shows, drawn on a white square of 32.
QImage ToolsSquare(const std::function<void(QPainter*, const QRect&)>& draw)
{
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    draw(&painter, image.rect());
    return image;
}

// A negative presence asks for the not-known picture. The mark is drawn last, because the presence
// picture would otherwise cover it.
QImage ToolsPresencePicture(int presence, bool mark)
{
    return ToolsSquare([presence, mark](QPainter* painter, const QRect& rect) {
        if (presence < 0)
            DrawPresenceUnknownImage(painter, rect);
        else
            DrawPresenceImage(painter, rect, presence, true);
        if (mark)
            DrawResourceBitmap(painter, GetPresenceAlertImage(), RectLeftPart(rect, GetPresenceAlertImage()->width()));
    });
}

class TAddressBookPresenceTest : public TAddressBookToolsTest
{
protected:
    // The pictures must be loaded before anything is painted; they are released before the base
    // fixture is taken down.
    void SetUp() override
    {
        TAddressBookToolsTest::SetUp();
        InitQVUserGraphicRes();
    }
    void TearDown() override
    {
        FinalizeQVUserGraphicRes();
        TAddressBookToolsTest::TearDown();
    }
    // Users 1 to 3 in the directory; only user 1 lets everybody see
    // his presence. Each user's home system is the given one.
    void MergeUsers(std::initializer_list<int32_t> homeSystems)
    {
        int32_t id = 0;
        for (int32_t home : homeSystems)
        {
            // The number's text is a temporary that lasts only to the end of this statement; that
            // is enough, as the record copies it into its own array.
            TToolsUserInfo info("U", QByteArray::number(++id).constData(), "100");
            info.Info.PresencePolicy_.VisibleByAll_ = id == 1;
            info.Info.HomeSystem = home;
            MergeDirectoryUser(ToolsUser(id), info.Info, false);
        }
    }
    // Hands the report straight to the directory information. The list points at a local record,
    // so it is good for this one call only.
    void Report(int32_t id, Client_Presence user, Client_Presence agent)
    {
        t_presence_update_info info{};
        info.ClientId = DB_ID{1, id};
        info.Presence.UserPresence = user;
        info.Presence.AgentPresence = agent;
        info.CurrentSystem = 1;
        t_presence_update_info_list list{};
        list.Info.count = 1;
        list.Info.items = &info;
        TClientState::Instance().QVDirectoryInfo().ApplyPresenceUpdate(list);
    }
};
} // namespace

TEST_F(TAddressBookPresenceTest, AlertKeysNameTheEntityKindAndId)
{
    EXPECT_EQ(EntityAlertKey(ClientIdToEntity(TInt64Id{42, 0})), "QVEntityPresenceAlertclient_id42");
    EXPECT_EQ(EntityAlertKey(GroupIdToEntity(TInt64Id{7, 0})), "QVEntityPresenceAlertgroup_id7");
    EXPECT_EQ(EntityAlertKey(SpeedDialIdToEntity(TInt64Id{3, 0})), "QVEntityPresenceAlertspeed_dial_id3");
    EXPECT_EQ(EntityAlertKey(NullEntity()), "");
    // Without separators, writing both parts of an id one after the other would give "42" for {42,
    // 0} followed by nothing and for {4, 2} alike; such ids must still get different keys.
    EXPECT_NE(EntityAlertKey(ClientIdToEntity(TInt64Id{42, 0})), EntityAlertKey(ClientIdToEntity(TInt64Id{4, 2})));
}

TEST_F(TAddressBookPresenceTest, RowsShowThePresenceTheUserMaySeeAndTheAlertMark)
{
    MergeUsers({1, 1});
    // User and agent presence differ for both users, so a picture also tells which of the two
    // fields was drawn.
    Report(1, Client_Busy, Client_AtLunch);
    Report(2, Client_InAMeeting, Client_WrapUp);
    TAddressBookEntry* seen = DirectoryBook()->FindEntry(ToolsUser(1));
    TAddressBookEntry* hidden = DirectoryBook()->FindEntry(ToolsUser(2));
    TAddressBookEntry* contact = Contact(Local(), "Cy Dow");
    // The alert is tied to the user by its key alone, so it has to be the very text that the
    // drawing code builds for the entity.
    TClientState::Instance().PresenceAlerts().Add(std::make_unique<TToolsKeyedAlert>(EntityAlertKey(seen->Entity())));
    // The pictures must tell the cases apart for the table to mean anything.
    ASSERT_NE(ToolsPresencePicture(Client_Busy, false), ToolsPresencePicture(-1, false));
    ASSERT_NE(ToolsPresencePicture(Client_Busy, false), ToolsPresencePicture(Client_AtLunch, false));
    ASSERT_NE(ToolsPresencePicture(Client_Busy, false), ToolsPresencePicture(Client_Busy, true));

    using TDraw = std::function<void(QPainter*, const QRect&)>;
    const struct
    {
        const char* Name;
        TDraw Draw;
        QImage Expected;
    } cases[] = {
        {"seen, with alert", [&](QPainter* p, const QRect& r) { DrawEntryPresence(p, r, seen); },
         ToolsPresencePicture(Client_Busy, true)},
        {"not to be seen", [&](QPainter* p, const QRect& r) { DrawEntryPresence(p, r, hidden); },
         ToolsPresencePicture(-1, false)},
        {"unchecked, user presence", [&](QPainter* p, const QRect& r) { DrawEntryPresenceEx(p, r, hidden, true); },
         ToolsPresencePicture(Client_InAMeeting, false)},
        {"unchecked, user presence with alert",
         [&](QPainter* p, const QRect& r) { DrawEntryPresenceEx(p, r, seen, true); },
         ToolsPresencePicture(Client_Busy, true)},
        {"unchecked, agent presence: no mark",
         [&](QPainter* p, const QRect& r) { DrawEntryPresenceEx(p, r, seen, false); },
         ToolsPresencePicture(Client_AtLunch, false)},
        {"a personal contact", [&](QPainter* p, const QRect& r) { DrawEntryPresence(p, r, contact); },
         ToolsSquare([](QPainter*, const QRect&) {})},
        {"a book", [&](QPainter* p, const QRect& r) { DrawEntryPresenceEx(p, r, &Local(), true); },
         ToolsSquare([](QPainter*, const QRect&) {})},
        {"nothing", [&](QPainter* p, const QRect& r) { DrawEntryPresence(p, r, nullptr); },
         ToolsSquare([](QPainter*, const QRect&) {})},
    };
    // The rows without a presence expect an untouched white square, so even a stray background
    // fill would show up.
    for (const auto& c : cases)
        EXPECT_EQ(ToolsSquare(c.Draw), c.Expected) << c.Name;

    QImage image(8, 8, QImage::Format_ARGB32);
    QPainter painter(&image);
    // Unlike DrawEntryPresence, which draws nothing for null, this one demands an item.
    EXPECT_THROW(DrawEntryPresenceEx(&painter, image.rect(), nullptr, true), EAssertionFailed);
}

TEST_F(TAddressBookPresenceTest, UsersOfAnotherSystemAreForeign)
{
    // Users 1, 2 and 3 get the home systems 3, 5 and 0; the own system is set to 3 below.
    MergeUsers({3, 5, 0});
    t_QVGroups_list systems{};
    systems.my_id = 3;
    TClientState::Instance().QVGroups().ApplyList(systems);
    TAddressBookEntry* group = Local().AddSystemEntry(GroupIdToEntity(IdOfDbId(DB_ID{1, 9})), false);
    // The group gets a directory record as well, so that its answer does not come merely from
    // having none.
    TClientState::Instance().QVDirectoryInfo().SetDirectoryInfo(group->Entity(), TQVDirectoryUserData{});
    // User 3 is the case to watch: home system 0 differs from the own system 3 and still does not
    // count as foreign. A link in the local book is judged by the user it stands for, so it is
    // foreign like the directory entry.
    const struct
    {
        const char* Name;
        const TAddressBookItem* Item;
        bool Foreign;
    } cases[] = {
        {"own system", DirectoryBook()->FindEntry(ToolsUser(1)), false},
        {"another system", DirectoryBook()->FindEntry(ToolsUser(2)), true},
        {"a link to that user", Local().AddSystemEntry(ToolsUser(2), false), true},
        {"system 0", DirectoryBook()->FindEntry(ToolsUser(3)), false},
        {"a group", group, false},
        {"a personal contact", Contact(Local(), "Cy Dow"), false},
        {"a book", &Local(), false},
        {"nothing", nullptr, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsForeignEntry(c.Item), c.Foreign) << c.Name;
}

TEST_F(TAddressBookPresenceTest, BuddiesAndObserversReachTheDirectoryInformation)
{
    MergeUsers({1});
    UserBuddiesObserversInfo lists{};
    // The count serves as the index and is raised in the same step, so it always equals the number
    // of ids filled in.
    lists.Buddies[lists.nBuddies++] = DB_ID{1, 2};
    lists.Observers[lists.nObservers++] = DB_ID{1, 3};
    lists.Observers[lists.nObservers++] = DB_ID{1, 4};
    StoreBuddiesObservers(ToolsUser(1), lists);
    const TQVDirectoryRecord* record = TClientState::Instance().QVDirectoryInfo().FindRecord(ToolsUser(1));
    // Checked with an assertion that ends the test, since the lines below read through the
    // pointer.
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->Lists->nBuddies, 1u);
    EXPECT_EQ(record->Lists->Buddies[0].dbID, 2);
    ASSERT_EQ(record->Lists->nObservers, 2u);
    EXPECT_EQ(record->Lists->Observers[1].dbID, 4);

    // A list longer than the PBX keeps is refused whole.
    UserBuddiesObserversInfo tooLong = lists;
    // Only the count is raised, one past the limit; no further ids are filled in. The count must
    // therefore be checked before any id is read, and the stored list keeps its one buddy instead
    // of being cut to the limit.
    tooLong.nBuddies = TQVDirectoryInfo::MaxListIds + 1;
    StoreBuddiesObservers(ToolsUser(1), tooLong);
    EXPECT_EQ(record->Lists->nBuddies, 1u);
}

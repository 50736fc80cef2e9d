/*
 * Checks the entity functions: equality and null rules, text form, sorting, array operations,
 * hashing, and the questions that need data from elsewhere. Most tests work on plain values alone.
 * The test of the questions installs a fake calls service and a fake address book, both locals of
 * the test, through the two Set functions and takes them out again at its end. Ids are mostly made
 * from small numbers, so the fakes can tell the entities they know by comparing a number.
 */
#include "QVEntity.h"

#include "NeighbourServices.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// The id goes through Int64ToId, the counterpart of the IdToInt64 that the fakes use to recognise
// it.
TQVEntity Make(TQVEntityKind kind, int64_t id)
{
    TQVEntity entity;
    entity.Kind = kind;
    entity.Id = Int64ToId(id);
    return entity;
}

// Gives CompareEntities the shape of the callback SortEntities takes. The last parameter is not
// needed, so the tests pass nullptr for it.
int ByEntity(const TQVEntity& a, const TQVEntity& b, void*)
{
    return CompareEntities(a, b);
}
} // namespace

TEST(QVEntity, EqualityAndNullEntities)
{
    TQVEntity a;
    TQVEntity b;
    // The two entities now differ in their ids only. Both still have the default kind, and for
    // that kind the id does not count.
    b.Id = TInt64Id{5, 7};
    EXPECT_TRUE(SameEntity(a, b));
    // The number 4 in two kinds names two different entities.
    EXPECT_FALSE(SameEntity(Make(QVE_CLIENT, 4), Make(QVE_GROUP, 4)));
    EXPECT_TRUE(IsNullEntity(ClientIdToEntity(GetNullId())));
    EXPECT_EQ(EntityIdToStr(ClientIdToEntity(GetNullId())), QString());
    // Text that is no number still gives a client entity, with a null id that is written as "-1".
    // The null entity above is written as an empty string instead.
    EXPECT_EQ(EntityIdToStr(StrToEntity(QStringLiteral("client_id"), QStringLiteral("x"))),
              QStringLiteral("-1"));
}

TEST(QVEntity, TextForm)
{
    const TQVEntity group = StrToEntity(QStringLiteral("group_id"), QStringLiteral("42"));
    EXPECT_EQ(group.Kind, QVE_GROUP);
    EXPECT_EQ(IdToInt64(group.Id), 42);
    // Kind names are matched with case. "Group_Id" names no kind, so the result is the null entity
    // although 42 is a good number.
    EXPECT_TRUE(IsNullEntity(StrToEntity(QStringLiteral("Group_Id"), QStringLiteral("42"))));
    const TQVEntity client = StrToEntity(QStringLiteral("client_id"), QStringLiteral("no number"));
    // A bad number loses only the id: the kind named by the first text is kept.
    EXPECT_EQ(client.Kind, QVE_CLIENT);
    EXPECT_TRUE(IsNullClientId(client.Id));
    EXPECT_EQ(EntityKindToStr(QVE_SPEED_DIAL), QStringLiteral("speed_dial_id"));
    EXPECT_EQ(StrToEntityKind(QString()), QVE_NONE);
}

TEST(QVEntity, SortPutsSpeedDialThenGroupsThenUsers)
{
    // The numbers are chosen so that the kind must decide first. By id alone client 2 and client 5
    // would come before group 7; the expected order has group 7 ahead of them, and the ids order
    // only the two clients.
    TQVEntityDynArray array{Make(QVE_CLIENT, 5), Make(QVE_GROUP, 7), Make(QVE_SPEED_DIAL, 1),
                            Make(QVE_CLIENT, 2)};
    SortEntities(array, &ByEntity, nullptr);
    const TQVEntityDynArray expected{Make(QVE_SPEED_DIAL, 1), Make(QVE_GROUP, 7),
                                     Make(QVE_CLIENT, 2), Make(QVE_CLIENT, 5)};
    // An assertion, because the loop below indexes both arrays by the size of the sorted one.
    ASSERT_EQ(array.size(), expected.size());
    for (int i = 0; i < array.size(); ++i)
        EXPECT_TRUE(SameEntity(array[i], expected[i])) << i;
    TQVEntityDynArray empty;
    SortEntities(empty, &ByEntity, nullptr);
    EXPECT_TRUE(empty.isEmpty());
}

TEST(QVEntity, ArrayOperations)
{
    TQVEntityDynArray array = EntityToArray(Make(QVE_CLIENT, 1));
    AppendEntity(array, Make(QVE_GROUP, 2));
    // Appending does not look for duplicates: the array is now client 1, group 2, client 1.
    AppendEntity(array, Make(QVE_CLIENT, 1));
    EXPECT_EQ(IndexOfEntity(array, Make(QVE_CLIENT, 1)), 0);
    // One call removes one match, the first. Three entries become two, group 2 moves to index 0
    // and the later client 1 stays.
    RemoveEntity(array, Make(QVE_CLIENT, 1));
    EXPECT_EQ(array.size(), 2);
    EXPECT_TRUE(SameEntity(array[0], Make(QVE_GROUP, 2)));
    // Removing an entity that is not in the array leaves it as it was.
    RemoveEntity(array, Make(QVE_SPEED_DIAL, 9));
    EXPECT_EQ(array.size(), 2);
    EXPECT_FALSE(ContainsEntity(array, Make(QVE_SPEED_DIAL, 9)));
}

namespace
{
// A PBX with two services: group 7 is a park server, group 8 an ACD group, and any other id is
// unknown.
class TFakeCalls final : public TNeutralCallsServices
{
public:
    static TServiceInfo Service(const char* name, const char* extension, SystemServiceType type)
    {
        TServiceInfo info{};
        qstrncpy(info.ServiceName, name, sizeof(info.ServiceName));
        qstrncpy(info.Extension, extension, sizeof(info.Extension));
        info.ServiceType = type;
        return info;
    }
    // The holders are members because FindServiceById hands out pointers to them, which stay good
    // as long as the fake lives.
    TServiceInfoHolder Park{Service("Park", "700", stParkServer)};
    TServiceInfoHolder Acd{Service("Sales", "800", stACD)};
    const TServiceInfoHolder* FindServiceById(const TGroupId& id) const override
    {
        return IdToInt64(id) == 7 ? &Park : IdToInt64(id) == 8 ? &Acd : nullptr;
    }
    QString GetServiceName(const TGroupId& id) const override
    {
        const TServiceInfoHolder* service = FindServiceById(id);
        return service ? service->GetName() : QStringLiteral("Unknown service");
    }
    bool IsChatAllowed() const override { return true; }
    bool IsIMAllowed() const override { return true; }
    bool CanCallNow() const override { return true; }
};

class TEntry final : public IAddressBookEntry
{
public:
    QString GetCallAddress() const override { return QStringLiteral("sip:anna@pbx"); }
    // 40 digits, longer than the contact record can hold, so that copying has to cut the number.
    QString GetBusinessPhone() const override { return QString(40, QLatin1Char('5')); }
    QString GetTitle() const override { return QStringLiteral("Anna"); }
};

class TFakeAddressBook final : public IAddressBookServices
{
public:
    // The test compares the two counters at its end to see that locks and unlocks balance.
    int Locks = 0;
    int Unlocks = 0;
    TEntry Entry;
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
    // Client 1 is the one entity in the book. A miss sets the entry to null as well as returning
    // false.
    bool FindEntryByEntity(const TQVEntity& entity, const IAddressBookEntry*& entry) override
    {
        entry = entity.Kind == QVE_CLIENT && IdToInt64(entity.Id) == 1 ? &Entry : nullptr;
        return entry != nullptr;
    }
    void HandleBuddyObserverUpdate(const BuddyObserverUpdate&) override {}
    void RoamingDataDownload() override {}
    bool RoamingDataUpload() override { return true; }
    void AddToAddressBook(const QString&, const QString&) override {}
    void ShowAddressBookView() override {}
    bool LookupConferenceParties(QStringList&) override { return false; }
};
} // namespace

TEST(QVEntity, QuestionsGoToTheNeighbourServices)
{
    TFakeCalls calls;
    TFakeAddressBook book;
    SetCallsServices(&calls);
    SetAddressBookServices(&book);

    // Of the three groups only the ACD group has presence: 7 is found but is a park server, and 9
    // is not found at all.
    EXPECT_FALSE(EntityHasPresence(Make(QVE_GROUP, 7)));
    EXPECT_TRUE(EntityHasPresence(Make(QVE_GROUP, 8)));
    EXPECT_FALSE(EntityHasPresence(Make(QVE_GROUP, 9)));
    EXPECT_EQ(GetEntityCallAddress(Make(QVE_GROUP, 8)), QStringLiteral("800"));
    // The text for an unknown service comes from the calls service and is passed on. The unknown
    // client 2 below has an empty name instead.
    EXPECT_EQ(EntityDisplayName(Make(QVE_GROUP, 9)), QStringLiteral("Unknown service"));

    EXPECT_EQ(GetEntityCallAddress(Make(QVE_CLIENT, 1)), QStringLiteral("sip:anna@pbx"));
    EXPECT_EQ(EntityDisplayName(Make(QVE_CLIENT, 2)), QString());
    TChatContactRecord contact;
    ASSERT_TRUE(GetEntityContact(Make(QVE_CLIENT, 1), contact));
    EXPECT_STREQ(contact.Title, "Anna");
    // The 40 digits are cut to 32, and strlen can count them because the cut text is still
    // terminated.
    EXPECT_EQ(std::strlen(contact.BusinessPhone), 32u);
    // This covers the lookup of client 2 too, which found no entry.
    EXPECT_EQ(book.Locks, book.Unlocks);

    EXPECT_TRUE(CanReceiveVoiceMail(Make(QVE_GROUP, 9)));
    EXPECT_FALSE(CanReceiveVoiceMail(Make(QVE_SPEED_DIAL, 1)));
    EXPECT_EQ(FilterVoiceMailRecipients({Make(QVE_CLIENT, 1), Make(QVE_GROUP, 3)}).size(), 1);

    // The installed pointers refer to locals of this test, so they are taken out before those
    // locals end.
    SetAddressBookServices(nullptr);
    SetCallsServices(nullptr);
}

// A hash container needs equal keys to have equal hashes, and here equality must also mean that
// CompareEntities gives 0.
TEST(QVEntity, TheLookUpHashAndEqualityAgreeWithCompareEntities)
{
    // Two entities of no kind with different ids count as one key, so the hash must not depend on
    // the id for this kind.
    const TQVEntity none{QVE_NONE, {5, 7}};
    const TQVEntity otherNone{QVE_NONE, {0, 0}};
    const TQVEntity user{QVE_CLIENT, {101, 1}};
    const TQVEntity sameUser{QVE_CLIENT, {101, 1}};
    const TQVEntity group{QVE_GROUP, {101, 1}};
    // Differs from user in the second number of the id only.
    const TQVEntity otherSystem{QVE_CLIENT, {101, 2}};
    const TQVEntity entities[] = {none, otherNone, user, sameUser, group, otherSystem};
    // Six entities give 36 ordered pairs, so each is compared with itself and each pair in both
    // directions.
    for (const TQVEntity& a : entities)
        for (const TQVEntity& b : entities)
        {
            const bool equal = TQVEntityEqual()(a, b);
            EXPECT_EQ(equal, CompareEntities(a, b) == 0);
            if (equal)
            {
                // Checked for equal pairs only, since different entities may share a hash.
                EXPECT_EQ(TQVEntityHash()(a), TQVEntityHash()(b));
            }
        }
    EXPECT_TRUE(TQVEntityEqual()(none, otherNone));
    EXPECT_FALSE(TQVEntityEqual()(user, group));
}

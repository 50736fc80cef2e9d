// The buddy list kept in step with the PBX: the limit of 32, what is no
// buddy, the rebuild after log-on from the roaming copy and the PBX's list,
// and the PBX's reports of changes made elsewhere.

#include "Buddies.h"

#include "AddressBookDirectoryMerge.h"
#include "testing/AddressBookTestSupport.h"
#include "AppNotifications.h"
#include "testing/ClientLibraryTestSupport.h"
#include "RoamingDataHolder.h"
#include "UserRoleGroupList.h"

#include "IPC_UserData.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <vector>

namespace
{
TQVEntity BuddyUser(int32_t id)
{
    return ClientIdToEntity(IdOfDbId(DB_ID{1, id}));
}

class TBuddiesFakeEnvironment final : public IBuddiesEnvironment
{
public:
    bool GetBuddyList(TBuddyArray& buddies) override
    {
        for (int32_t id : PbxList)
            buddies.append(IdOfDbId(DB_ID{1, id}));
        return ListAnswers;
    }
    bool AddBuddy(const TClientId& buddy) override
    {
        Requests.push_back("add " + std::to_string(DbIdOfId(buddy).dbID));
        return AddAnswers;
    }
    bool DeleteBuddy(const TClientId& buddy) override
    {
        Requests.push_back("delete " + std::to_string(DbIdOfId(buddy).dbID));
        return DeleteAnswers;
    }
    TQVEntity OwnEntity() const override { return BuddyUser(99); }
    void ShowPopup(const QString& key, const QString& text) override
    {
        Keys.insert(key);
        Popups << text;
    }

    std::vector<int32_t> PbxList;
    bool ListAnswers = true;
    bool AddAnswers = true;
    bool DeleteAnswers = true;
    std::vector<std::string> Requests;
    QStringList Popups;
    std::set<QString> Keys;
};

class TBuddiesRoamingChannel final : public IRoamingDataChannel
{
public:
    bool IsConnected() const override { return true; }
    bool Fetch(QByteArray& packed) override
    {
        packed = Stored;
        return true;
    }
    bool Send(const QByteArray& packed, int32_t& result) override
    {
        Stored = packed;
        result = 0;
        return true;
    }
    QByteArray Stored;
};

class TBuddiesNotifications final : public IUINotificationOutput
{
public:
    void DebugPrint(const QString&, int, const QString&) override {}
    void SendToTopLevelWindows(uint32_t id, WPARAM, LPARAM) override { ++Sent[id]; }
    std::map<uint32_t, int> Sent;
};

// A user record whose texts live as long as it does.
struct TBuddiesUserInfo
{
    QByteArray First, Last;
    UserClientInfo Info{};
    TBuddiesUserInfo(const QByteArray& first, const QByteArray& last) : First(first), Last(last)
    {
        Info.First_Name = First.data();
        Info.Last_Name = Last.data();
        Info.SIPAddress = const_cast<char*>("");
        Info.BusinessPhone = const_cast<char*>("");
        Info.PresencePolicy_.VisibleByAll_ = true;
    }
};

class TBuddiesTest : public TAddressBookModelTest
{
protected:
    void SetUp() override
    {
        TAddressBookModelTest::SetUp();
        FPrevious = SetUINotificationOutput(&FNotifications);
        auto channel = std::make_unique<TBuddiesRoamingChannel>();
        FChannel = channel.get();
        FRoaming = std::make_unique<TRoamingDataHolder>(std::move(channel));
        auto environment = std::make_unique<TBuddiesFakeEnvironment>();
        FPbx = environment.get();
        FBuddies = std::make_unique<TBuddies>(*FRoaming, std::move(environment));
        for (int32_t id = 1; id <= 40; ++id)
            DirectoryUser(id);
        DirectoryUser(99);
    }
    void TearDown() override
    {
        FBuddies.reset();
        SetUINotificationOutput(FPrevious);
        TAddressBookModelTest::TearDown();
    }
    void DirectoryUser(int32_t id)
    {
        const TBuddiesUserInfo info("User", QByteArray::number(id));
        MergeDirectoryUser(BuddyUser(id), info.Info, false);
    }
    // Buddies 1..count, as the PBX accepted them.
    void MakeBuddies(int count)
    {
        for (int32_t id = 1; id <= count; ++id)
            FBuddies->AddFromDirectory(BuddyUser(id));
    }
    int Changes() { return FNotifications.Sent[KM_BUDDY_STATE_CHANGED]; }
    static BuddyObserverUpdate Update(int32_t owner, int32_t buddy, t_buddy_observer_update_type change,
                                      BuddyOrObserver kind, BuddyOrObserverChangeOrigin origin)
    {
        BuddyObserverUpdate update{};
        update._User_ID = DB_ID{1, owner};
        update._Buddy = DB_ID{1, buddy};
        update.change_ = change;
        update.buddyOrObserver_ = kind;
        update.origin_ = origin;
        return update;
    }

    TFakeClientLibrary FLibrary;
    TFakeClientLibraryScope FLibraryScope{FLibrary};
    TBuddiesNotifications FNotifications;
    IUINotificationOutput* FPrevious = nullptr;
    TBuddiesRoamingChannel* FChannel = nullptr;
    std::unique_ptr<TRoamingDataHolder> FRoaming;
    TBuddiesFakeEnvironment* FPbx = nullptr;
    std::unique_ptr<TBuddies> FBuddies;
};
} // namespace

TEST_F(TBuddiesTest, WithThirtyOneBuddiesAddingThreeAddsOneAndShowsTheLimitOnce)
{
    MakeBuddies(31);
    FBuddies->AddBuddies({BuddyUser(32), BuddyUser(33), BuddyUser(34)});
    EXPECT_EQ(FBuddies->BuddyCount(), 32);
    EXPECT_EQ(FPbx->Requests, std::vector<std::string>{"add 32"});
    EXPECT_EQ(FPbx->Popups, QStringList{"You are not allowed to have more than 32 buddies"});
    EXPECT_EQ(Changes(), 1);

    // Through the book (a drop): refused at the limit, the entry not added.
    TAddressBookEntry* directoryEntry = DirectoryBook()->FindEntry(BuddyUser(35));
    std::unique_ptr<TAddressBookItem> clone = directoryEntry->Clone();
    EXPECT_FALSE(BuddyBook()->AddEntry(
        std::unique_ptr<TAddressBookEntry>(static_cast<TAddressBookEntry*>(clone.release()))));
    EXPECT_EQ(FBuddies->BuddyCount(), 32);
    EXPECT_EQ(FPbx->Popups.size(), 2);
    EXPECT_EQ(FPbx->Keys.size(), 1u); // one key: the newer popup replaces the older
}

TEST_F(TBuddiesTest, TheOwnUserAGroupAndABuddyAddNothingAndShowNothing)
{
    MakeBuddies(1);
    FBuddies->AddBuddies({BuddyUser(99), GroupIdToEntity(IdOfDbId(DB_ID{1, 7})), BuddyUser(1)});
    EXPECT_TRUE(FPbx->Requests.empty());
    EXPECT_TRUE(FPbx->Popups.isEmpty());
    EXPECT_EQ(Changes(), 0);
    EXPECT_EQ(FBuddies->BuddyCount(), 1);

    // Dropping an existing buddy onto the book updates its entry.
    auto copyOf = [](int32_t id) {
        std::unique_ptr<TAddressBookItem> clone = DirectoryBook()->FindEntry(BuddyUser(id))->Clone();
        return std::unique_ptr<TAddressBookEntry>(static_cast<TAddressBookEntry*>(clone.release()));
    };
    std::unique_ptr<TAddressBookEntry> again = copyOf(1);
    again->SetPropertyText("Mobile Phone", "555 0101");
    EXPECT_FALSE(BuddyBook()->AddEntry(std::move(again)));
    EXPECT_EQ(FBuddies->BuddyCount(), 1);
    EXPECT_EQ(FBuddies->FindBuddy(BuddyUser(1))->GetPropertyText("Mobile Phone"), "555 0101");
    EXPECT_FALSE(BuddyBook()->AddEntry(copyOf(99)));
    EXPECT_TRUE(FPbx->Requests.empty());
    EXPECT_TRUE(FPbx->Popups.isEmpty());

    // A plain contact passes as in any book; a new user is asked for.
    std::unique_ptr<TAddressBookEntry> contact = BuddyBook()->NewEntry();
    contact->SetPropertyText("FullName", "Cy Dow");
    EXPECT_TRUE(BuddyBook()->AddEntry(std::move(contact)));
    EXPECT_TRUE(BuddyBook()->AddEntry(copyOf(2)));
    EXPECT_EQ(FPbx->Requests, std::vector<std::string>{"add 2"});
    EXPECT_EQ(FBuddies->BuddyCount(), 2);
}

TEST_F(TBuddiesTest, AnEntryInABuddyGroupIsNoBuddyAndSurvivesTheCleanUp)
{
    TGenericAddressBook* group = BuddyBook()->AddSubBook();
    group->SetCaption("Team");
    group->AddSystemEntry(BuddyUser(5), true);
    EXPECT_EQ(FBuddies->BuddyCount(), 0);
    EXPECT_EQ(FBuddies->FindBuddy(BuddyUser(5)), nullptr);
    TQVEntity entity;
    EXPECT_FALSE(FBuddies->GetBuddyEntity(group->GetEntry(0), entity));
    EXPECT_TRUE(FBuddies->IsInBuddyBook(group->GetEntry(0)));
    EXPECT_TRUE(FBuddies->IsInBuddyBook(group));
    EXPECT_FALSE(FBuddies->IsInBuddyBook(&Local()));

    ASSERT_TRUE(FBuddies->ReadBuddyList()); // the roaming copy is empty: the book is rebuilt
    group = BuddyBook()->AddSubBook();
    group->AddSystemEntry(BuddyUser(5), true);
    FBuddies->CleanBuddyList();
    ASSERT_EQ(BuddyBook()->GetBookCount(), 1);
    EXPECT_EQ(BuddyBook()->GetBook(0)->GetEntryCount(), 1);
    EXPECT_TRUE(FPbx->Requests.empty());

    // Deleting it from the group asks the PBX nothing.
    EXPECT_TRUE(FBuddies->DeleteBuddyItem(BuddyBook()->GetBook(0)->GetEntry(0)));
    EXPECT_TRUE(FPbx->Requests.empty());
    EXPECT_EQ(BuddyBook()->GetBook(0)->GetEntryCount(), 0);
}

TEST_F(TBuddiesTest, TheLogOnRebuildTakesTheCopyAddsWhatThePbxListsAndDropsWhatItDoesNot)
{
    // The copy a log-on elsewhere left: buddies 1 and 2, a group with 3, a contact.
    MakeBuddies(2);
    TGenericAddressBook* group = BuddyBook()->AddSubBook();
    group->SetCaption("Team");
    group->AddSystemEntry(BuddyUser(3), true);
    BuddyBook()->AppendEntry(BuddyBook()->NewEntry())->SetPropertyText("FullName", "Cy Dow");
    ASSERT_TRUE(FRoaming->Pack(*BuddyBook()));
    FChannel->Stored = FRoaming->Packed();
    FRoaming->ReleaseDocument();
    BuddyBook()->Clear();
    ASSERT_TRUE(FRoaming->Load());

    // The PBX lists 1 and 4: 2 was deleted elsewhere, 4 added elsewhere.
    FPbx->PbxList = {1, 4};
    ASSERT_TRUE(FBuddies->ReadBuddyList());
    EXPECT_EQ(FRoaming->Document(), nullptr);
    EXPECT_EQ(FBuddies->BuddyCount(), 3);
    FBuddies->CleanBuddyList();
    EXPECT_NE(FBuddies->FindBuddy(BuddyUser(1)), nullptr);
    EXPECT_EQ(FBuddies->FindBuddy(BuddyUser(2)), nullptr);
    EXPECT_NE(FBuddies->FindBuddy(BuddyUser(4)), nullptr);
    EXPECT_EQ(FBuddies->BuddyCount(), 2);
    ASSERT_EQ(BuddyBook()->GetBookCount(), 1);
    EXPECT_EQ(BuddyBook()->GetBook(0)->Caption(), "Team");
    EXPECT_EQ(BuddyBook()->GetBook(0)->GetEntryCount(), 1);
    EXPECT_EQ(BuddyBook()->GetEntryCount(), 3); // the contact stays
    EXPECT_EQ(Changes(), 1);
    EXPECT_TRUE(FPbx->Requests.empty());

    // A buddy the PBX lists whom the directory lacks is not added.
    FRoaming->Load();
    FPbx->PbxList = {1, 77};
    ASSERT_TRUE(FBuddies->ReadBuddyList());
    EXPECT_EQ(FBuddies->FindBuddy(BuddyUser(77)), nullptr);

    // A failed list request leaves the book as the copy gave it.
    FRoaming->Load();
    FPbx->ListAnswers = false;
    EXPECT_FALSE(FBuddies->ReadBuddyList());
    EXPECT_NE(FBuddies->FindBuddy(BuddyUser(2)), nullptr);
}

TEST_F(TBuddiesTest, OnlyExternalChangesOfTheOwnBuddyListChangeTheBook)
{
    MakeBuddies(1);
    const struct
    {
        const char* Name;
        BuddyObserverUpdate Update;
        int Buddies;
        int Changes;
    } cases[] = {
        {"internal add", Update(99, 2, bout_Add, bo_Buddy, co_Internal), 1, 0},
        {"another user's list", Update(50, 2, bout_Add, bo_Buddy, co_External), 1, 0},
        {"an observer", Update(99, 2, bout_Add, bo_Observer, co_External), 1, 0},
        {"internal delete", Update(99, 1, bout_Delete, bo_Buddy, co_Internal), 1, 0},
        {"external add", Update(99, 2, bout_Add, bo_Buddy, co_External), 2, 1},
        {"external add of a buddy", Update(99, 2, bout_Add, bo_Buddy, co_External), 2, 1},
        {"external add of a user not in the directory", Update(99, 77, bout_Add, bo_Buddy, co_External), 2, 2},
        {"external delete", Update(99, 1, bout_Delete, bo_Buddy, co_External), 1, 3},
        {"external delete of no buddy", Update(99, 1, bout_Delete, bo_Buddy, co_External), 1, 3},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Name);
        FBuddies->OnBuddyNotification(c.Update);
        EXPECT_EQ(FBuddies->BuddyCount(), c.Buddies);
        EXPECT_EQ(Changes(), c.Changes);
    }
    EXPECT_TRUE(FPbx->Requests.empty());
}

TEST_F(TBuddiesTest, RefusedRequestsShowTheirPopupAndAFailedDeleteStillTakesTheEntryOut)
{
    MakeBuddies(2);
    FPbx->AddAnswers = false;
    FBuddies->AddBuddies({BuddyUser(3), BuddyUser(4)});
    EXPECT_EQ(FPbx->Popups, QStringList{"Unable to add buddy"});
    EXPECT_EQ(FBuddies->BuddyCount(), 2);
    EXPECT_EQ(Changes(), 0);

    FPbx->DeleteAnswers = false;
    FBuddies->DeleteBuddies({BuddyUser(1)});
    EXPECT_NE(FBuddies->FindBuddy(BuddyUser(1)), nullptr);
    EXPECT_EQ(FPbx->Popups.last(), "Unable to delete buddy");
    EXPECT_EQ(Changes(), 0);
    EXPECT_TRUE(FBuddies->DeleteBuddyItem(FBuddies->FindBuddy(BuddyUser(1))));
    EXPECT_EQ(FBuddies->FindBuddy(BuddyUser(1)), nullptr);
    EXPECT_EQ(Changes(), 1);

    FPbx->DeleteAnswers = true;
    EXPECT_TRUE(BuddyBook()->DeleteItem(FBuddies->FindBuddy(BuddyUser(2))));
    EXPECT_EQ(FBuddies->BuddyCount(), 0);
    EXPECT_EQ(FPbx->Requests.back(), "delete 2");
    EXPECT_FALSE(FBuddies->DeleteBuddyItem(nullptr));
    EXPECT_TRUE(FBuddies->AreAllBuddies({}) == false);
}

TEST_F(TBuddiesTest, APbxBuddyTheDirectoryLackedAtTheFirstReadIsAddedAfterTheRefresh)
{
    FPbx->PbxList = {1, 60};
    ASSERT_TRUE(FBuddies->ReadBuddyList());
    EXPECT_EQ(FBuddies->FindBuddy(BuddyUser(60)), nullptr);
    DirectoryUser(60); // the refresh brings the user
    FBuddies->CleanBuddyList();
    EXPECT_NE(FBuddies->FindBuddy(BuddyUser(60)), nullptr);
    EXPECT_EQ(FBuddies->BuddyCount(), 2);
}

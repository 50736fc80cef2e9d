// The directory refresh after log-on: paging by the number of elements
// received, and a purge only after complete listings.

#include "RefreshQVDirectoryThread.h"

#include "AddressBookDirectoryMerge.h"
#include "testing/AddressBookTestSupport.h"
#include "testing/ClientLibraryTestSupport.h"
#include "testing/DirectoryBlocksFake.h"
#include "UserRoleGroupList.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
TQVEntity RefreshUser(int32_t id)
{
    return ClientIdToEntity(IdOfDbId(DB_ID{1, id}));
}

TQVEntity RefreshGroup(int32_t id)
{
    return GroupIdToEntity(IdOfDbId(DB_ID{1, id}));
}

class TRefreshQVDirectoryTest : public TAddressBookModelTest
{
protected:
    void Run(const TQVEntityDynArray& serviceGroups = {})
    {
        TRefreshQVDirectoryThread thread(Root(), FBlocks, serviceGroups);
        thread.Start();
        thread.WaitForServingSentMessages();
        thread.WaitFor();
        FDirectoryComplete = thread.DirectoryComplete();
        FSpeedDialComplete = thread.SpeedDialComplete();
    }
    void Users(int32_t count)
    {
        for (int32_t id = 1; id <= count; ++id)
            FBlocks.Users.push_back({id, "User", std::to_string(id), std::to_string(1000 + id), {}});
    }
    // The address book as an earlier refresh left it: users 1 and 2 and
    // two groups in the directory, a speed-dial number, and their links in
    // the local book (Ann with a mobile number of the user's own).
    void EarlierState()
    {
        TDirectoryBlocksFake earlier;
        earlier.Users = {{1, "Ann", "Lee", "101", {}}, {2, "Bob", "Hill", "102", {}}};
        earlier.SpeedDials = {{77, "Taxi", "555 0177"}};
        TRefreshQVDirectoryThread thread(Root(), earlier, {});
        thread.Start();
        thread.WaitFor();
        const TAddressBookLockGuard lock;
        DirectoryBook()->AddSystemEntry(RefreshGroup(8), true);
        DirectoryBook()->AddSystemEntry(RefreshGroup(9), true);
        DirectoryBook()->AppendEntry(DirectoryBook()->NewEntry())->SetPropertyText("FullName", "By Hand");
        Local().AddSystemEntry(RefreshUser(1), true)->SetPropertyText("Mobile Phone", "555 0101");
        Local().AddSystemEntry(RefreshUser(2), true);
        Local().AddSystemEntry(RefreshGroup(8), true);
        Local().AddSystemEntry(SpeedDialIdToEntity(IdOfDbId(DB_ID{1, 77})), true);
    }

    TFakeClientLibrary FLibrary;
    TFakeClientLibraryScope FLibraryScope{FLibrary};
    TDirectoryBlocksFake FBlocks;
    bool FDirectoryComplete = false;
    bool FSpeedDialComplete = false;
};
} // namespace

TEST_F(TRefreshQVDirectoryTest, TwoHundredFiftyUsersComeInBlocksAskedByTheElementsReceived)
{
    Users(250);
    FBlocks.SpeedDials = {{1, "Taxi", "555"}, {2, "Pizza", "556"}};
    Run();
    EXPECT_EQ(FBlocks.DirectoryIndexes, (std::vector<int>{0, 100, 200, 250}));
    EXPECT_EQ(FBlocks.SpeedDialIndexes, (std::vector<int>{0, 2}));
    EXPECT_TRUE(FDirectoryComplete);
    EXPECT_TRUE(FSpeedDialComplete);
    EXPECT_EQ(DirectoryBook()->GetEntryCount(), 250);
    EXPECT_EQ(SpeedDialBook()->GetEntryCount(), 2);
    ASSERT_NE(DirectoryBook()->FindEntry(RefreshUser(250)), nullptr);
    EXPECT_EQ(DirectoryBook()->FindEntry(RefreshUser(250))->GetBusinessPhone(), "1250");

    // A PBX whose blocks are smaller is paged the same way.
    FBlocks.BlockSize = 30;
    FBlocks.DirectoryIndexes.clear();
    Run();
    EXPECT_EQ(FBlocks.DirectoryIndexes.size(), 10u);
    EXPECT_EQ(FBlocks.DirectoryIndexes.back(), 250);
    EXPECT_EQ(DirectoryBook()->GetEntryCount(), 250);
}

TEST_F(TRefreshQVDirectoryTest, AnEmptyFirstBlockPurgesTheUsersKeepsOwnDataAndTheServiceGroups)
{
    EarlierState();
    FBlocks.SpeedDials = {{77, "Taxi", "555 0177"}};
    Run({RefreshGroup(8)});
    ASSERT_EQ(DirectoryBook()->GetEntryCount(), 1); // group 8; no users, no hand-made entry
    EXPECT_TRUE(SameEntity(DirectoryBook()->GetEntry(0)->Entity(), RefreshGroup(8)));
    ASSERT_EQ(Local().GetEntryCount(), 3);
    bool annAsContact = false;
    for (int i = 0; i < Local().GetEntryCount(); ++i)
    {
        const TAddressBookEntry* entry = Local().GetEntry(i);
        EXPECT_FALSE(SameEntity(entry->Entity(), RefreshUser(2)));
        if (!entry->IsSystemEntry() && entry->GetPropertyText("Mobile Phone") == "555 0101")
            annAsContact = entry->GetDisplayName() == "Ann Lee";
    }
    EXPECT_TRUE(annAsContact);
    EXPECT_EQ(SpeedDialBook()->GetEntryCount(), 1);
}

TEST_F(TRefreshQVDirectoryTest, AFailedBlockPurgesNothingAndASpeedDialFailureKeepsTheSpeedDialEntries)
{
    EarlierState();
    const int localBefore = Local().GetEntryCount();
    Users(150); // Ann and Bob are users 1 and 2 again, renamed
    FBlocks.DirectoryFailsAt = 100;
    Run();
    EXPECT_FALSE(FDirectoryComplete);
    EXPECT_TRUE(FBlocks.SpeedDialIndexes.empty());
    EXPECT_EQ(Local().GetEntryCount(), localBefore);
    EXPECT_EQ(DirectoryBook()->GetEntryCount(), 100 + 3); // the first block, the groups, the hand-made entry
    EXPECT_EQ(DirectoryBook()->FindEntry(RefreshUser(1))->GetDisplayName(), "User 1");

    // Complete directory, failed speed dial: users and groups are judged,
    // speed-dial entries are not.
    FBlocks.DirectoryFailsAt = -1;
    FBlocks.Users.erase(FBlocks.Users.begin() + 1); // Bob left
    FBlocks.SpeedDialFailsAt = 0;
    Run({RefreshGroup(8)});
    EXPECT_TRUE(FDirectoryComplete);
    EXPECT_FALSE(FSpeedDialComplete);
    EXPECT_EQ(DirectoryBook()->GetEntryCount(), 149 + 1);
    EXPECT_EQ(DirectoryBook()->FindEntry(RefreshUser(2)), nullptr);
    EXPECT_EQ(SpeedDialBook()->GetEntryCount(), 1);
    EXPECT_EQ(Local().GetEntryCount(), localBefore - 1); // Bob's link

    // Both complete: the speed-dial number the PBX deleted goes.
    FBlocks.SpeedDialFailsAt = -1;
    Run({RefreshGroup(8)});
    EXPECT_EQ(SpeedDialBook()->GetEntryCount(), 0);
    EXPECT_EQ(Local().GetEntryCount(), localBefore - 2);
}

TEST_F(TRefreshQVDirectoryTest, ARenamedUserIsRenamedInEveryBookLinkingItAndTheBooksResort)
{
    EarlierState();
    TGenericAddressBook* nested = nullptr;
    {
        const TAddressBookLockGuard lock;
        nested = Local().AddSubBook();
        ASSERT_NE(nested, nullptr);
        nested->AddSystemEntry(RefreshUser(1), false);
        nested->AddSystemEntry(RefreshUser(2), false);
    }
    // Bob Hill (before Ann Lee) becomes Bob zed (after her): the case of a
    // name does not decide its place.
    FBlocks.Users = {{1, "Ann", "Lee", "101", {}}, {2, "Bob", "zed", "202", {}}};
    FBlocks.SpeedDials = {{77, "Taxi", "555 0177"}};
    Run({RefreshGroup(8)});
    for (TGenericAddressBook* book : {DirectoryBook(), &Local(), nested})
    {
        const TAddressBookEntry* ann = book->FindEntry(RefreshUser(1));
        const TAddressBookEntry* bob = book->FindEntry(RefreshUser(2));
        ASSERT_NE(ann, nullptr);
        ASSERT_NE(bob, nullptr);
        EXPECT_EQ(bob->GetDisplayName(), "Bob zed");
        EXPECT_EQ(bob->GetBusinessPhone(), "202");
        EXPECT_LT(book->IndexOfEntry(ann), book->IndexOfEntry(bob));
    }
}

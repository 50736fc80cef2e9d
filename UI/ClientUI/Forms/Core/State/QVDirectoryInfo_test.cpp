/*
 * Runs the directory of users' and groups' presence against a fixture's user mode, output recorder
 * and PBX stub, and checks who may be seen, what a group shows, and which changes are announced.
 * The helpers build the structures the PBX would send; the tests store them through the
 * directory's setters or its update handlers and read back through GetPresence, FindRecord and the
 * entity questions. One own user, 1234 with profile 70, is stored before each test, and visibility
 * is judged against it. Announcements are read from the fixture's FOutput, which tests clear just
 * before the step they count. The fixture puts the services list in place before it creates the
 * directory and takes both away in the opposite order.
 */
#include "QVDirectoryInfo.h"

#include "NeighbourServices.h"
#include "testing/PresenceTestFixture.h"
#include "ServiceInfoHolder.h"
#include "UserProfiles.h"

#include "IPC_GroupParkNotify.h"
#include "IPC_NotifyTypes.h"
#include "IPC_SystemSettings.h"
#include "IPC_UserProfiles.h"

#include <map>

namespace
{
constexpr int Own = 1234; // the fake connection's logged-on user

// The tests undo this conversion with IdToInt64(IdOfDbId(...)), so an id given as 5 is compared as
// 5 again.
DB_ID DirectoryDb(int id)
{
    return DbIdOfId(Int64ToId(id));
}

TQVEntity DirectoryUser(int id)
{
    return ClientIdToEntity(Int64ToId(id));
}

// The groups of the fixture as services of the services list.
class TServicesCalls final : public TNeutralCallsServices
{
public:
    // Keyed by the 64-bit value of the group id. The map owns the holders, so a pointer from
    // FindServiceById stays valid while other services are added, but not once the same id is
    // added again, which replaces its holder.
    std::map<int64_t, std::unique_ptr<TServiceInfoHolder>> Services;
    void Add(const TGroupId& id, SystemServiceType type)
    {
        TServiceInfo info{};
        info.ServiceID = DbIdOfId(id);
        info.ServiceType = type;
        Services[IdToInt64(id)] = std::make_unique<TServiceInfoHolder>(info);
    }
    const TServiceInfoHolder* FindServiceById(const TGroupId& id) const override
    {
        const auto found = Services.find(IdToInt64(id));
        // An id that was never added answers null, not an empty service.
        return found == Services.end() ? nullptr : found->second.get();
    }
};

// The home system and the two other profile ids stay zero. The own record is built here too, so
// users made this way share its home system, 0, until a test sets another; the voice mail test
// relies on that.
TQVDirectoryUserData Data(int profile, bool all, bool byProfile, bool byBuddies, bool byObservers)
{
    TQVDirectoryUserData data;
    data.ProfileId = Int64ToId(profile);
    data.PresencePolicy.VisibleByAll_ = all;
    data.PresencePolicy.VisibleByProfile_ = byProfile;
    data.PresencePolicy.VisibleByBuddies_ = byBuddies;
    data.PresencePolicy.VisibleByObservers_ = byObservers;
    return data;
}

// Each id is written at the current count, which then grows, so the given order is kept: {9, 1234}
// gives Buddies[0] = 9, Buddies[1] = 1234 and nBuddies = 2. The arrays hold 32 ids and nothing
// here checks that, so callers pass at most 32 for each list.
UserBuddiesObserversInfo Lists(std::vector<int> buddies, std::vector<int> observers)
{
    UserBuddiesObserversInfo lists{};
    for (int id : buddies)
        lists.Buddies[lists.nBuddies++] = DirectoryDb(id);
    for (int id : observers)
        lists.Observers[lists.nObservers++] = DirectoryDb(id);
    return lists;
}

// _Buddy carries the id for either list; buddyOrObserver_ alone says which list it is added to or
// deleted from.
BuddyObserverUpdate BuddyChange(int user, int buddy, t_buddy_observer_update_type change,
                                BuddyOrObserver list = bo_Buddy)
{
    BuddyObserverUpdate update{};
    update._User_ID = DirectoryDb(user);
    update._Buddy = DirectoryDb(buddy);
    update.change_ = change;
    update.buddyOrObserver_ = list;
    return update;
}

// A presence update of (user, user presence, agent presence) items, system 1.
class TUpdate
{
public:
    // Fields not named in an item stay zero. Each item is copied into the vector, so the
    // initializer list need not outlive the constructor.
    TUpdate(std::initializer_list<std::tuple<int, Client_Presence, Client_Presence>> items)
    {
        for (const auto& [user, presence, agent] : items)
        {
            t_presence_update_info info{};
            info.ClientId = DirectoryDb(user);
            info.Presence.UserPresence = presence;
            info.Presence.AgentPresence = agent;
            info.CurrentSystem = 1;
            FItems.push_back(info);
        }
        // The list only points into FItems, so it is set after the last push_back: a growing
        // vector moves its items and would leave an earlier pointer dangling.
        FList.Info.count = static_cast<ESL_UINT32>(FItems.size());
        FList.Info.items = FItems.data();
    }
    // The reference and the items behind it live as long as this object. Tests pass it from a
    // temporary, which lasts until the end of the full expression and so through the whole call;
    // storing the result for later would not work.
    const t_presence_update_info_list& Get() const { return FList; }

private:
    std::vector<t_presence_update_info> FItems;
    t_presence_update_info_list FList{};
};

// The directory holds plain pointers to FMode and FProfiles, so both must outlive FInfo.
class TQVDirectoryInfoTest : public TPresenceFixture
{
protected:
    void SetUp() override
    {
        TPresenceFixture::SetUp();
        // The previous services are kept so that TearDown can put them back; otherwise a pointer
        // to this fixture's member would remain after the test object is gone.
        FPreviousServices = SetCallsServices(&FServices);
        for (int group : {OperatorGroup, AcdGroup, SecondAcdGroup})
            FServices.Add(PresenceTestGroup(group), group == OperatorGroup ? stOperator : stACD);
        // The base fixture is set up first because the directory registers with the notification
        // centre when it is created.
        FInfo = std::make_unique<TQVDirectoryInfo>();
        FInfo->SetUserMode(FMode.get());
        FInfo->SetUserProfiles(&FProfiles);
        // The own record: profile 70, visible to all.
        FInfo->SetDirectoryInfo(DirectoryUser(Own), Data(70, true, false, false, false));
    }
    void TearDown() override
    {
        // The directory goes first, while the services, the user mode and the notification centre
        // it works with still exist.
        FInfo.reset();
        SetCallsServices(FPreviousServices);
        TPresenceFixture::TearDown();
    }

    // Members join the ACD group through the PBX's group notification.
    void AddMembers(int group, std::vector<int> users)
    {
        // The notification's array points into this vector, which therefore has to stay alive and
        // unchanged until OnGroupNotification returns.
        std::vector<DB_ID> ids;
        for (int user : users)
            ids.push_back(DirectoryDb(user));
        IPC_Client2UI::CLNT_UI_ACDGroup_Notification notification{};
        notification.GroupID = DB_ID{1, group};
        notification.Body.Type = URM_AddNewGroupMembers;
        notification.Body.AddNew() = IPC_Array<DB_ID>{static_cast<ESL_UINT32>(ids.size()), ids.data()};
        FMode->OnGroupNotification(notification);
    }
    // Asks the checked question and drops the presence. True does not prove that a record exists,
    // since a user never stored also answers true, as logged out.
    bool Visible(int user)
    {
        t_client_presence presence{};
        return FInfo->GetPresence(DirectoryUser(user), presence);
    }

    TServicesCalls FServices;
    ICallsServices* FPreviousServices = nullptr;
    TUserProfiles FProfiles;
    std::unique_ptr<TQVDirectoryInfo> FInfo;
};
} // namespace

// Each row stores a presence, a policy and lists for a fresh user, then compares the checked
// answer, the unchecked one and the two free entity functions.
TEST_F(TQVDirectoryInfoTest, VisibilityFollowsThePolicyTheProfileAndTheLists)
{
    struct TCase
    {
        const char* Name;
        TQVDirectoryUserData Data;
        UserBuddiesObserversInfo Lists;
        bool Visible;
    };
    // The own user is 1234 with profile 70. A list counts only together with its own policy flag:
    // buddies {9, 1234} with buddies let is visible, while buddies {1234} with only observers let
    // is hidden. Likewise profile 70 counts only when the policy shows by profile.
    const TCase cases[] = {
        {"by all", Data(71, true, false, false, false), Lists({}, {}), true},
        {"same profile", Data(70, false, true, false, false), Lists({}, {}), true},
        {"other profile", Data(71, false, true, false, false), Lists({}, {}), false},
        {"same profile, not shown by profile", Data(70, false, false, false, false), Lists({}, {}), false},
        {"own user a buddy", Data(71, false, false, true, false), Lists({9, Own}, {}), true},
        {"own user a buddy, buddies not let", Data(71, false, false, false, true), Lists({Own}, {}), false},
        {"own user an observer", Data(71, false, false, false, true), Lists({}, {Own}), true},
        {"observers let, own user not one", Data(71, false, false, true, true), Lists({9}, {8}), false},
    };
    int user = 500;
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.Name);
        // Users 501 to 508, one for each row, so no row sees what an earlier one stored.
        ++user;
        // The presence comes before the directory data and the lists, so the checks below also
        // prove that storing those two keeps the presence already in the record.
        FInfo->OnPresenceUpdate(TUpdate({{user, Client_Busy, Client_LoggedOut}}).Get());
        FInfo->SetDirectoryInfo(DirectoryUser(user), c.Data);
        FInfo->SetBuddiesObservers(DirectoryUser(user), c.Lists);
        t_client_presence presence{};
        EXPECT_EQ(FInfo->GetPresence(DirectoryUser(user), presence), c.Visible);
        if (c.Visible)
        {
            EXPECT_EQ(presence.UserPresence, Client_Busy);
        }
        t_client_presence unchecked{};
        // A hidden user's presence is still stored; the policy decides only whether the checked
        // question gives it out.
        ASSERT_TRUE(FInfo->GetPresenceUnchecked(DirectoryUser(user), unchecked));
        EXPECT_EQ(unchecked.UserPresence, Client_Busy);
        // The same answer reaches the entity questions.
        EXPECT_EQ(GetEntityPresence(DirectoryUser(user), presence), c.Visible);
        EXPECT_TRUE(GetEntityPresenceUnchecked(DirectoryUser(user), presence));
    }
}

// Covers the answers that do not come from a user's policy: the own user, an entity without a
// record, groups, and kinds that have no presence.
TEST_F(TQVDirectoryInfoTest, OwnUserNeverReportedUserGroupsAndSpeedDialEntries)
{
    // The own user sees itself whatever its policy says.
    FInfo->SetDirectoryInfo(DirectoryUser(Own), Data(70, false, false, false, false));
    EXPECT_TRUE(Visible(Own));
    ASSERT_TRUE(FInfo->HasOwnRecord());
    // The new data replaced the policy but kept profile 70, and the separate copy of the own
    // record is filled as well.
    EXPECT_EQ(IdToInt64(FInfo->OwnRecord().ProfileId), 70);

    // A user the PBX never reported shows as logged out.
    t_client_presence presence{};
    // Starts from a value other than the expected one, so that logged out below can only have been
    // written by GetPresence.
    presence.UserPresence = Client_Busy;
    ASSERT_TRUE(FInfo->GetPresence(DirectoryUser(777), presence));
    EXPECT_EQ(presence.UserPresence, Client_LoggedOut);
    EXPECT_EQ(presence.AgentPresence, Client_LoggedOut);
    EXPECT_TRUE(IsNullId(IdOfDbId(presence.AgentServiceId)));

    // Groups: visible while the user is active in them.
    LogOn(true, true);
    const TQVEntity acd = GroupIdToEntity(PresenceTestGroup(AcdGroup));
    // The first store creates the record, which counts as a change even with default data; the
    // second finds the same data and answers false.
    EXPECT_TRUE(FInfo->SetDirectoryInfo(acd, {}));
    EXPECT_FALSE(FInfo->SetDirectoryInfo(acd, {}));
    EXPECT_TRUE(FInfo->GetPresence(acd, presence));
    // Logged out of every group at the PBX: the role change is announced.
    FStub.ServicesAnswer.len = 0;
    // Nothing is called on the directory between the two questions, so the changed answer shows
    // that it took the new state from the announcement alone.
    FMode->UpdateActiveGroups();
    EXPECT_FALSE(FInfo->GetPresence(acd, presence));
    // Skipping the check lets users through, not groups one is not active in.
    EXPECT_FALSE(FInfo->GetPresenceUnchecked(acd, presence));

    // A speed-dial entry and the none entity have no presence.
    const TQVEntity speedDial = SpeedDialIdToEntity(Int64ToId(3));
    // No record is created for this kind, which is why its system below is -1, while the stored
    // group answers 0.
    EXPECT_FALSE(FInfo->SetDirectoryInfo(speedDial, {}));
    EXPECT_FALSE(FInfo->GetPresenceUnchecked(speedDial, presence));
    EXPECT_FALSE(FInfo->GetPresenceUnchecked(NullEntity(), presence));
    EXPECT_EQ(FInfo->GetSystemId(speedDial), -1);
    EXPECT_EQ(FInfo->GetSystemId(acd), 0);
    EXPECT_EQ(FInfo->GetSystemId(NullEntity()), -1);

    // An entity of an unknown kind is a programming error.
    TQVEntity odd = DirectoryUser(5);
    // The cast makes a kind outside the known ones, which a caller could not get from the entity
    // helpers used here.
    odd.Kind = static_cast<TQVEntityKind>(7);
    EXPECT_THROW(FInfo->GetPresence(odd, presence), EAssertionFailed);
}

// Follows one group through its members' reports: nobody reported, two working, both logged out,
// and a repeated report.
TEST_F(TQVDirectoryInfoTest, GroupPresenceIsTheMembersAgentPresenceThatSortsFirst)
{
    LogOn(true, true);
    const TQVEntity acd = GroupIdToEntity(PresenceTestGroup(AcdGroup));
    FInfo->SetDirectoryInfo(acd, {});
    // None of the three members has been reported yet, so the group starts as logged out. Member
    // 23 is never reported and stays so throughout.
    AddMembers(AcdGroup, {21, 22, 23});
    t_client_presence presence{};
    ASSERT_TRUE(FInfo->GetPresence(acd, presence));
    EXPECT_EQ(presence.UserPresence, Client_LoggedOut);

    FOutput.Ids.clear();
    // The members' own policy does not hide them from the group.
    FInfo->OnPresenceUpdate(TUpdate({{21, Client_Avaliable, Client_NotAvaliable},
                                     {22, Client_Busy, Client_WrapUp}})
                                .Get());
    // The update changes two users and their group, yet it is announced once, after the whole list
    // is applied.
    EXPECT_EQ(FOutput.Count(KM_CLIENT_PRESENCE_ARRIVED), 1);
    ASSERT_TRUE(FInfo->GetPresence(acd, presence));
    // Only the agent presences 22: Client_WrapUp and 21: Client_NotAvaliable compete, and wrap-up
    // sorts first. The members' user presences, Client_Avaliable and Client_Busy, play no part.
    // The group shows the winner as both its user and its agent presence.
    EXPECT_EQ(presence.UserPresence, Client_WrapUp);
    EXPECT_EQ(presence.AgentPresence, Client_WrapUp);
    // A group's presence names the group itself as the agent service.
    EXPECT_TRUE(SameId(IdOfDbId(presence.AgentServiceId), PresenceTestGroup(AcdGroup)));
    // Only the profile's group with a record was touched.
    EXPECT_EQ(FInfo->FindRecord(GroupIdToEntity(PresenceTestGroup(OperatorGroup))), nullptr);

    FInfo->OnPresenceUpdate(TUpdate({{21, Client_LoggedOut, Client_LoggedOut},
                                     {22, Client_LoggedOut, Client_LoggedOut}})
                                .Get());
    ASSERT_TRUE(FInfo->GetPresence(acd, presence));
    EXPECT_EQ(presence.AgentPresence, Client_LoggedOut);

    // The same report again changes nothing and announces nothing.
    FOutput.Ids.clear();
    // User 21 is already logged out in both presences, so neither its record nor the group's
    // changes.
    FInfo->OnPresenceUpdate(TUpdate({{21, Client_LoggedOut, Client_LoggedOut}}).Get());
    EXPECT_EQ(FOutput.Count(KM_CLIENT_PRESENCE_ARRIVED), 0);
}

// The lists are held only while they name anyone: emptied and filled
// again, by whole lists or by single changes, they read as they should,
// and the own record's copy carries them.
TEST_F(TQVDirectoryInfoTest, ListsEmptiedAndFilledAgainReadAsTheyAre)
{
    // One step of a case. When IsWhole is set only Whole is read, otherwise only Change, Id and
    // List, so the two lambdas below fill the unused fields with placeholders.
    struct TStep
    {
        // A whole list pair when IsWhole, else a change of Id.
        bool IsWhole;
        UserBuddiesObserversInfo Whole;
        t_buddy_observer_update_type Change;
        int Id;
        BuddyOrObserver List;
    };
    const auto whole = [](std::vector<int> buddies, std::vector<int> observers) {
        return TStep{true, Lists(std::move(buddies), std::move(observers)), bout_Add, 0, bo_Buddy};
    };
    const auto change = [](t_buddy_observer_update_type kind, int id, BuddyOrObserver list) {
        return TStep{false, UserBuddiesObserversInfo{}, kind, id, list};
    };
    // Users 41 to 47 have one case each. For user 44 the lists go from {5} and {6} to {} and {6},
    // then to both empty, and the last step must start again from nothing and end with buddies
    // {1234}. User 45 is emptied by a whole pair instead and filled through the observers.
    const struct
    {
        const char* Name;
        int User;
        std::vector<TStep> Steps;
        std::vector<int> Buddies, Observers;
        bool Visible;
    } cases[] = {
        {"never given any", 41, {}, {}, {}, false},
        {"given empty lists", 42, {whole({}, {})}, {}, {}, false},
        {"the last buddy deleted", 43, {whole({5}, {}), change(bout_Delete, 5, bo_Buddy)}, {}, {}, false},
        {"emptied, then added to", 44,
         {whole({5}, {6}), change(bout_Delete, 5, bo_Buddy), change(bout_Delete, 6, bo_Observer),
          change(bout_Add, Own, bo_Buddy)},
         {Own}, {}, true},
        {"emptied whole, then an observer added", 45,
         {whole({Own}, {Own}), whole({}, {}), change(bout_Add, Own, bo_Observer)}, {}, {Own}, true},
        {"added to without lists before", 46, {change(bout_Add, 7, bo_Observer), change(bout_Add, Own, bo_Buddy)},
         {Own}, {7}, true},
        {"a delete of an id not held", 47, {change(bout_Delete, 8, bo_Buddy)}, {}, {}, false},
        {"the own user's lists", Own, {whole({9, 10}, {11})}, {9, 10}, {11}, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Name);
        // The own user keeps the data from SetUp. The others get a policy that lets buddies and
        // observers but neither everyone nor the same profile, so only the lists can make them
        // visible.
        if (c.User != Own)
            FInfo->SetDirectoryInfo(DirectoryUser(c.User), Data(71, false, false, true, true));
        for (const TStep& step : c.Steps)
            if (step.IsWhole)
                FInfo->SetBuddiesObservers(DirectoryUser(c.User), step.Whole);
            else
                FInfo->ApplyBuddyObserverUpdate(BuddyChange(c.User, step.Id, step.Change, step.List));
        // Even the user without steps has a record, created by its directory data, so its lists
        // can be read as empty.
        const TQVDirectoryRecord* record = FInfo->FindRecord(DirectoryUser(c.User));
        ASSERT_NE(record, nullptr);
        // For the own user this reads the stored record and then the separate copy; for the others
        // the same record is simply read twice.
        for (const TQVDirectoryRecord* r : {record, c.User == Own ? &FInfo->OwnRecord() : record})
        {
            const auto ids = [](const DB_ID* list, uint32_t count) {
                std::vector<int> read;
                for (uint32_t i = 0; i < count; ++i)
                    read.push_back(int(IdToInt64(IdOfDbId(list[i]))));
                return read;
            };
            EXPECT_EQ(ids(r->Lists->Buddies, r->Lists->nBuddies), c.Buddies);
            EXPECT_EQ(ids(r->Lists->Observers, r->Lists->nObservers), c.Observers);
        }
        // With the policy above, a user other than the own one is visible exactly when 1234 ended
        // up on one of its lists.
        EXPECT_EQ(Visible(c.User), c.Visible);
    }
}

// User 40 carries the order and duplicate checks, user 41 the full list.
TEST_F(TQVDirectoryInfoTest, BuddyAndObserverListsKeepTheirOrderAndAtMost32Ids)
{
    FInfo->SetDirectoryInfo(DirectoryUser(40), Data(71, false, false, true, true));
    std::vector<int> many;
    for (int i = 0; i < 33; ++i)
        many.push_back(100 + i);
    UserBuddiesObserversInfo tooMany{};
    // Only the count is set, as the array has no room for a 33rd id. The call must refuse on the
    // count before it reads the ids.
    tooMany.nBuddies = 33;
    EXPECT_FALSE(FInfo->SetBuddiesObservers(DirectoryUser(40), tooMany));

    EXPECT_TRUE(FInfo->SetBuddiesObservers(DirectoryUser(40), Lists({1, 2, 3}, {})));
    // The same ids in another order: no change, and the new order is kept.
    EXPECT_FALSE(FInfo->SetBuddiesObservers(DirectoryUser(40), Lists({3, 1, 2}, {})));
    // The policy lets buddies, but the list holds 3, 1, 2 and not the own user.
    EXPECT_FALSE(Visible(40));

    FOutput.Ids.clear();
    // The new id goes to the end, giving 3, 1, 2, 1234. This handler announces the change;
    // ApplyBuddyObserverUpdate, used below, only reports it in its result.
    FInfo->OnBuddyObserverUpdate(BuddyChange(40, Own, bout_Add));
    EXPECT_EQ(FOutput.Count(KM_CLIENT_PRESENCE_ARRIVED), 1);
    EXPECT_TRUE(Visible(40));
    // An id already on the list is not added twice, and that is no change.
    EXPECT_FALSE(FInfo->ApplyBuddyObserverUpdate(BuddyChange(40, Own, bout_Add)));

    // Deleting the first (3, 1, 2, own) keeps the others in their order.
    EXPECT_TRUE(FInfo->ApplyBuddyObserverUpdate(BuddyChange(40, 3, bout_Delete)));
    const TQVDirectoryRecord* record = FInfo->FindRecord(DirectoryUser(40));
    ASSERT_NE(record, nullptr);
    // The count dropped from 4 to 3 and the later ids moved up by one. Finding 1 and 2 in front
    // also proves that the reordered list was stored although storing it reported no change.
    ASSERT_EQ(record->Lists->nBuddies, 3u);
    EXPECT_EQ(IdToInt64(IdOfDbId(record->Lists->Buddies[0])), 1);
    EXPECT_EQ(IdToInt64(IdOfDbId(record->Lists->Buddies[1])), 2);
    EXPECT_EQ(IdToInt64(IdOfDbId(record->Lists->Buddies[2])), Own);
    EXPECT_FALSE(FInfo->ApplyBuddyObserverUpdate(BuddyChange(40, 3, bout_Delete)));
    EXPECT_TRUE(FInfo->ApplyBuddyObserverUpdate(BuddyChange(40, Own, bout_Delete)));
    EXPECT_FALSE(Visible(40));

    // A 33rd buddy changes nothing.
    FInfo->SetBuddiesObservers(DirectoryUser(41), Lists(std::vector<int>(many.begin(), many.begin() + 32), {}));
    EXPECT_FALSE(FInfo->ApplyBuddyObserverUpdate(BuddyChange(41, Own, bout_Add)));
    EXPECT_EQ(FInfo->FindRecord(DirectoryUser(41))->Lists->nBuddies, 32u);

    // Observers take the same way.
    EXPECT_TRUE(FInfo->ApplyBuddyObserverUpdate(BuddyChange(40, Own, bout_Add, bo_Observer)));
    EXPECT_TRUE(Visible(40));
    // A list value that is neither buddies nor observers is a programming error, not an update to
    // ignore.
    EXPECT_THROW(FInfo->ApplyBuddyObserverUpdate(BuddyChange(40, Own, bout_Add, static_cast<BuddyOrObserver>(2))),
                 EAssertionFailed);
}

TEST_F(TQVDirectoryInfoTest, StoringAnnouncesDirectoryChangesAndProfileChangesReannounce)
{
    FOutput.Ids.clear();
    EXPECT_TRUE(FInfo->SetDirectoryInfoAndNotify(DirectoryUser(60), Data(71, false, false, false, false)));
    // The order matters to this check: the directory change is announced before the presence.
    ASSERT_EQ(FOutput.Ids, (std::vector<uint32_t>{KM_QVDIRECTORY_INFO_CHANGED, KM_CLIENT_PRESENCE_ARRIVED}));
    EXPECT_FALSE(FInfo->SetDirectoryInfoAndNotify(DirectoryUser(60), Data(71, false, false, false, false)));
    TQVDirectoryUserData moved = Data(71, false, false, false, false);
    moved.HomeSystem = 4;
    // The home system alone is enough to count as a change. This setter does not announce, so the
    // two ids recorded above are still the only ones at the end of the block.
    EXPECT_TRUE(FInfo->SetDirectoryInfo(DirectoryUser(60), moved));
    EXPECT_EQ(FInfo->GetSystemId(DirectoryUser(60)), 4);
    EXPECT_EQ(FOutput.Ids.size(), 2u);

    // A change of profiles can change who is visible without touching a record, so both
    // announcements are repeated. The counts of 2 include the pair from the first store, as the
    // output was not cleared.
    UI_Notification(KM_USER_PROFILES_CHANGED);
    EXPECT_EQ(FOutput.Count(KM_QVDIRECTORY_INFO_CHANGED), 2);
    EXPECT_EQ(FOutput.Count(KM_CLIENT_PRESENCE_ARRIVED), 2);

    FOutput.Ids.clear();
    FInfo->GetOthersPresence();
    EXPECT_EQ(FOutput.Count(KM_CLIENT_PRESENCE_ARRIVED), 1);
    // Clearing drops the separate copy of the own record together with the table.
    FInfo->Clear();
    EXPECT_EQ(FInfo->Count(), 0);
    EXPECT_FALSE(FInfo->HasOwnRecord());
}

// At the process's end the records are left rather than freed: the directory
// is empty as after Clear, and records can still be stored.
TEST_F(TQVDirectoryInfoTest, AbandonedRecordsLeaveAnEmptyDirectory)
{
    // Taken from the directory because SetUp has already stored the own user.
    const int before = FInfo->Count();
    for (int id = 60; id < 70; ++id)
        FInfo->SetDirectoryInfo(DirectoryUser(id), Data(71, false, false, false, false));
    ASSERT_EQ(FInfo->Count(), before + 10);
    FInfo->AbandonRecords();
    EXPECT_EQ(FInfo->Count(), 0);
    EXPECT_FALSE(FInfo->HasOwnRecord());
    // User 60 was stored before the records were abandoned; true here means it was created anew,
    // not found.
    EXPECT_TRUE(FInfo->SetDirectoryInfo(DirectoryUser(60), Data(71, false, false, false, false)));
    EXPECT_EQ(FInfo->Count(), 1);
}

// Users 61 and 62 differ in their profile: 71 is in the cache, 72 is not.
TEST_F(TQVDirectoryInfoTest, VoiceMailChatAndInstantMessagesFollowTheCachedProfile)
{
    UserProfile profile{};
    profile.Profile_ID = DirectoryDb(71);
    // The cast is needed because the field is a plain char pointer; a string literal must not be
    // written through it.
    profile.info.Profile_Name = const_cast<char*>("Sales");
    profile.info.VM_Enable = true;
    // This flag is a prohibition, so true turns chat off while instant messages, whose settings
    // stay zero, remain allowed.
    profile.info.Disable_Chat = true;
    FProfiles.AddOrUpdate(profile);
    FInfo->SetDirectoryInfo(DirectoryUser(61), Data(71, true, false, false, false));
    FInfo->SetDirectoryInfo(DirectoryUser(62), Data(72, true, false, false, false));
    EXPECT_TRUE(FInfo->IsVoiceMailAllowed(DirectoryUser(61)));
    EXPECT_TRUE(CanReceiveVoiceMail(DirectoryUser(61)));
    EXPECT_FALSE(FInfo->IsChatAllowed(DirectoryUser(61)));
    EXPECT_TRUE(FInfo->IsIMAllowed(DirectoryUser(61)));
    // No cached profile: nothing.
    EXPECT_FALSE(FInfo->IsVoiceMailAllowed(DirectoryUser(62)));
    EXPECT_FALSE(FInfo->IsIMAllowed(DirectoryUser(62)));
    // User 63 has no record at all, and so no profile to look up.
    EXPECT_FALSE(FInfo->IsVoiceMailAllowed(DirectoryUser(63)));
    // Another home system than the own user's: no voice mail.
    TQVDirectoryUserData foreign = Data(71, true, false, false, false);
    // The own user's home system is 0. Only the system differs from the first store of user 61, so
    // the refusal cannot come from the profile.
    foreign.HomeSystem = 9;
    FInfo->SetDirectoryInfo(DirectoryUser(61), foreign);
    EXPECT_FALSE(FInfo->IsVoiceMailAllowed(DirectoryUser(61)));
    // This general answer depends on neither a user nor a profile, so it holds even after the
    // refusal above.
    EXPECT_TRUE(FInfo->IsVoiceMailAvailable());
}

// Each entity has a record of its own, found by the entity alone, whatever
// part of it tells it from another (kind, high or low half of the id, the
// sign of either), also after the table has grown many times over and
// after a record changed.
TEST_F(TQVDirectoryInfoTest, EveryEntityFindsItsOwnRecordAmongThousands)
{
    // The first number is the unsigned low half, the second the signed high half. {5, 0}, {5, 1}
    // and {5, -1} share the low half but mean 5, 4294967301 and -4294967291; {0x80000005, 0} must
    // stay positive, 2147483653. The groups repeat two client ids, so only the kind tells them
    // apart.
    const TQVEntity entities[] = {
        ClientIdToEntity(TInt64Id{5, 0}),          ClientIdToEntity(TInt64Id{5, 1}),
        ClientIdToEntity(TInt64Id{5, -1}),         ClientIdToEntity(TInt64Id{0x80000005u, 0}),
        ClientIdToEntity(TInt64Id{6, 0}),          ClientIdToEntity(TInt64Id{0, 5}),
        ClientIdToEntity(TInt64Id{0xFFFFFFFFu, -1}), GroupIdToEntity(TInt64Id{5, 0}),
        GroupIdToEntity(TInt64Id{5, -1}),
    };
    const int before = FInfo->Count();
    int system = 0;
    for (const TQVEntity& entity : entities)
    {
        TQVDirectoryUserData data = Data(71, true, false, false, false);
        // The home system, 1 to 9 in array order, serves as a label that shows later whose record
        // was found.
        data.HomeSystem = ++system;
        EXPECT_TRUE(FInfo->SetDirectoryInfo(entity, data));
    }
    // Ids 100000 to 119999 clash with none of the entities above and make the table grow
    // repeatedly after those were stored.
    constexpr int Others = 20000;
    for (int id = 100000; id < 100000 + Others; ++id)
        FInfo->SetDirectoryInfo(DirectoryUser(id), Data(71, false, false, false, false));
    ASSERT_EQ(FInfo->Count(), before + static_cast<int>(std::size(entities)) + Others);
    system = 0;
    for (const TQVEntity& entity : entities)
    {
        ++system;
        SCOPED_TRACE(system);
        const TQVDirectoryRecord* record = FInfo->FindRecord(entity);
        ASSERT_NE(record, nullptr);
        EXPECT_TRUE(SameEntity(record->Entity, entity));
        // A group answers 0 although 8 or 9 was stored for it; for the groups SameEntity above is
        // the check.
        EXPECT_EQ(FInfo->GetSystemId(entity), entity.Kind == QVE_CLIENT ? system : 0);
    }
    // A record changed in place stays where it is found, and is the only one.
    TQVDirectoryUserData moved = Data(71, true, false, false, false);
    moved.HomeSystem = 77;
    // The system changes from 3 to 77, and the second call finds nothing left to change.
    EXPECT_TRUE(FInfo->SetDirectoryInfo(entities[2], moved));
    EXPECT_FALSE(FInfo->SetDirectoryInfo(entities[2], moved));
    EXPECT_EQ(FInfo->GetSystemId(entities[2]), 77);
    // This entity has the same low half, 5, as the changed one and must keep its own system.
    EXPECT_EQ(FInfo->GetSystemId(entities[0]), 1);
    EXPECT_EQ(FInfo->Count(), before + static_cast<int>(std::size(entities)) + Others);
    EXPECT_EQ(FInfo->FindRecord(ClientIdToEntity(TInt64Id{7, 0})), nullptr);
    // Client 6 is stored but group 6 is not, so the lookup must not match on the id alone.
    EXPECT_EQ(FInfo->GetSystemId(GroupIdToEntity(TInt64Id{6, 0})), -1);
}

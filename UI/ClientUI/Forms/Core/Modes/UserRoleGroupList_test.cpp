/*
 * Drives TGroupList through its public calls and checks the returned changed flag, the members of
 * a group and the cached groups of a user. Small helpers turn plain numbers into ids and build
 * notification bodies, which Apply sends to a list made by TwoGroups. One test covers the profile
 * groups and one runs a table of notifications, each row on a fresh list. The others follow a
 * removal while logged in, unknown and deleted groups, and a type out of range.
 */
#include "UserRoleGroupList.h"

#include "AssertionFailed.h"
#include "testing/ClientLibraryTestSupport.h"

#include "IPC_GroupParkNotify.h"
#include "IPC_SystemSettings.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
DB_ID Db(int id)
{
    // The number goes into the second field, which IdOfDbId must deliver as Hi: the tests expect
    // user 42 back as Id.Hi == 42.
    return DB_ID{1, id};
}

TInt64Id GroupInt64Id(int id)
{
    return IdOfDbId(Db(id));
}

TQVEntity User(int id)
{
    return ClientIdToEntity(GroupInt64Id(id));
}

// A body of the given type whose member list (or status) names the users.
class TBody
{
public:
    // A member list is only a count and a pointer into FIds, so FIds is filled first and not
    // touched afterwards, and the body is usable only while this object lives. A temporary passed
    // to Apply lasts until the call has returned, which is enough.
    TBody(TURM_GroupNotifyInfoType type, std::vector<int> users, bool loggedIn = false)
    {
        for (int user : users)
            FIds.push_back(Db(user));
        FBody.Type = type;
        const IPC_Array<DB_ID> list{static_cast<ESL_UINT32>(FIds.size()), FIds.empty() ? nullptr : FIds.data()};
        switch (type)
        {
        case URM_AddNewGroupMembers: FBody.AddNew() = list; break;
        case URM_UpdateGroupMembers: FBody.Update() = list; break;
        case URM_DeleteGroupMembers: FBody.Delete() = list; break;
        case URM_UpdateMemberStatus: FBody.SUpdate() = list; break;
        // A status change carries one user instead of a list; at(0) throws when the caller names
        // none.
        case URM_ChangeMemberStatus:
            FBody.SChange().UserID = FIds.at(0);
            FBody.SChange().LoggedIn = loggedIn;
            break;
        default: break;
        }
    }
    const TURM_GroupNotifyInfoBody& Get() const { return FBody; }

private:
    std::vector<DB_ID> FIds;
    TURM_GroupNotifyInfoBody FBody{};
};

bool Apply(TGroupList& list, int group, const TBody& body)
{
    return list.ApplyGroupNotification(Db(group), body.Get());
}

// Neither group has members and the cache starts empty, so a user gets into both only through
// notifications.
TGroupList TwoGroups()
{
    TGroupList list;
    list.AddOrUpdateGroup(GroupInt64Id(5), stACD, QStringLiteral("Sales"));
    list.AddOrUpdateGroup(GroupInt64Id(6), stOperator, QStringLiteral("Reception"));
    return list;
}
} // namespace

TEST(TGroupList, ProfileGroupsAreKeptByIdSortedByNameWithTheirKind)
{
    TGroupList list;
    list.AddOrUpdateGroup(GroupInt64Id(5), stACD, QStringLiteral("b"));
    list.AddOrUpdateGroup(GroupInt64Id(6), stHuntGroup, QStringLiteral("c"));
    list.AddOrUpdateGroup(GroupInt64Id(7), stOperator, QStringLiteral("a"));
    list.AddOrUpdateGroup(GroupInt64Id(5), stOperator, QStringLiteral("d")); // the same id: updated
    list.SortByName();
    // Id 5 was renamed from b to d, so three entries remain, sorted as a (7), c (6), d (5). The
    // kind lookups below go by id and don't depend on that order.
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.GetGroup(0).Name(), QStringLiteral("a"));
    EXPECT_EQ(list.GetGroup(2).Name(), QStringLiteral("d"));
    TGroupKind kind = gkOperator;
    ASSERT_TRUE(list.GetGroupKind(GroupInt64Id(6), kind));
    EXPECT_EQ(kind, gkACDAgent); // hunt groups are agent groups
    ASSERT_TRUE(list.GetGroupKind(GroupInt64Id(5), kind));
    EXPECT_EQ(kind, gkOperator);
    EXPECT_FALSE(list.GetGroupKind(GroupInt64Id(8), kind));
    // Another service type is an assertion failure, reported, and kept as
    // an operator group.
    TFakeClientLibrary library;
    // In place before the next call, so that the failure for type 7 lands in DebugLines, where it
    // is counted.
    TFakeClientLibraryScope scope(library);
    list.AddOrUpdateGroup(GroupInt64Id(9), 7, QStringLiteral("park"));
    ASSERT_TRUE(list.GetGroupKind(GroupInt64Id(9), kind));
    EXPECT_EQ(kind, gkOperator);
    ASSERT_EQ(library.DebugLines.size(), 1u);
    EXPECT_NE(library.DebugLines[0].find("UserRoleGroupList"), std::string::npos) << library.DebugLines[0];
}

TEST(TGroupList, NotificationTypesChangeMembersAndCache)
{
    // The changed flag is not the same as a changed membership. An update naming 42, already in
    // group 5, reports true with the same members. Deleting 42 drops group 5 from the cache at
    // once, though the logged-in member stays. The status list {43, 99} counts because of 43; {99}
    // alone does not, although the logged-in 42 is missing from it.
    const struct
    {
        TURM_GroupNotifyInfoType Type;
        std::vector<int> Users;
        bool LoggedIn;
        bool Changed;
        std::vector<int> MembersAfter; // of group 5, which starts with 42 logged in and 43
        std::vector<int> GroupsOf42;   // cached, starting with 5 and 6
    } cases[] = {
        {URM_AddNewGroupMembers, {44}, false, true, {42, 43, 44}, {5, 6}},
        {URM_UpdateGroupMembers, {42}, false, true, {42, 43}, {5, 6}},   // listed: a change
        {URM_AddNewGroupMembers, {}, false, false, {42, 43}, {5, 6}},
        {URM_DeleteGroupMembers, {43}, false, true, {42}, {5, 6}},
        {URM_DeleteGroupMembers, {42}, false, true, {42, 43}, {6}},      // logged in: stays
        {URM_DeleteGroupMembers, {99}, false, false, {42, 43}, {5, 6}},
        {URM_ChangeMemberStatus, {43}, true, true, {42, 43}, {5, 6}},
        {URM_ChangeMemberStatus, {99}, true, false, {42, 43}, {5, 6}},
        {URM_UpdateMemberStatus, {43, 99}, false, true, {42, 43}, {5, 6}},
        {URM_UpdateMemberStatus, {99}, false, false, {42, 43}, {5, 6}},
        {URM_AddNewGroup, {}, false, false, {42, 43}, {5, 6}},
        {URM_UnknownGrouped, {}, false, false, {42, 43}, {5, 6}},
    };
    for (const auto& each : cases)
    {
        TGroupList list = TwoGroups();
        // The order of these steps matters: 42 joins group 5 before group 6, which gives the
        // cached order {5, 6}, and must be a member before the status change can log it in.
        ASSERT_TRUE(Apply(list, 5, TBody(URM_AddNewGroupMembers, {42, 43})));
        ASSERT_TRUE(Apply(list, 6, TBody(URM_AddNewGroupMembers, {42})));
        ASSERT_TRUE(Apply(list, 5, TBody(URM_ChangeMemberStatus, {42}, true)));

        EXPECT_EQ(Apply(list, 5, TBody(each.Type, each.Users, each.LoggedIn)), each.Changed) << each.Type;
        const TGroupDescription* group = list.FindGroup(GroupInt64Id(5));
        ASSERT_NE(group, nullptr);
        std::vector<int> members;
        for (int i = 0; i < group->MemberCount(); ++i)
            members.push_back(group->GetMember(i).Entity().Id.Hi);
        // Vectors are compared in order, so this also checks that a new member such as 44 goes to
        // the end.
        EXPECT_EQ(members, each.MembersAfter) << each.Type;
        std::vector<int> groups;
        for (const TGroupId& id : list.GetUserGroups(GroupInt64Id(42)))
            groups.push_back(id.Hi);
        EXPECT_EQ(groups, each.GroupsOf42) << each.Type;
    }
}

TEST(TGroupList, ALoggedInMemberRemovedStaysUntilLoggedOut)
{
    TGroupList list = TwoGroups();
    Apply(list, 5, TBody(URM_AddNewGroupMembers, {42}));
    // The status list logs 42 in, so the deletion that follows marks the member instead of
    // removing it.
    Apply(list, 5, TBody(URM_UpdateMemberStatus, {42}));
    EXPECT_TRUE(Apply(list, 5, TBody(URM_DeleteGroupMembers, {42})));
    TACDGroupMember* member = list.FindGroup(GroupInt64Id(5))->FindMember(User(42));
    ASSERT_NE(member, nullptr);
    EXPECT_TRUE(member->PendingRemoval());
    // Added again before logging out: it stays for good.
    Apply(list, 5, TBody(URM_UpdateGroupMembers, {42}));
    // The pointer from before is still good, because the list holds its members by unique_ptr and
    // adding 42 again reuses the existing object.
    EXPECT_FALSE(member->PendingRemoval());
    Apply(list, 5, TBody(URM_DeleteGroupMembers, {42}));
    // The second deletion set the mark again, so this logout removes the member and reports a
    // change.
    EXPECT_TRUE(Apply(list, 5, TBody(URM_ChangeMemberStatus, {42}, false)));
    // Looked up afresh, since the old pointer dangles once the member is gone.
    EXPECT_EQ(list.FindGroup(GroupInt64Id(5))->FindMember(User(42)), nullptr);
}

TEST(TGroupList, UnknownGroupsAreIgnoredAndDeletedGroupsLeaveTheCache)
{
    TGroupList list = TwoGroups();
    EXPECT_FALSE(Apply(list, 77, TBody(URM_AddNewGroupMembers, {42})));
    // Being ignored includes the cache: a user named only for group 77 gets no entry.
    EXPECT_TRUE(list.GetUserGroups(GroupInt64Id(42)).isEmpty());
    EXPECT_FALSE(Apply(list, 77, TBody(URM_DeleteGroup, {})));

    Apply(list, 5, TBody(URM_AddNewGroupMembers, {42}));
    Apply(list, 6, TBody(URM_AddNewGroupMembers, {42}));
    // Deleting group 5 takes it out of the groups of 42 as well, which go from {5, 6} to {6}.
    EXPECT_TRUE(Apply(list, 5, TBody(URM_DeleteGroup, {})));
    EXPECT_EQ(list.FindGroup(GroupInt64Id(5)), nullptr);
    EXPECT_EQ(list.Count(), 1);
    ASSERT_EQ(list.GetUserGroups(GroupInt64Id(42)).size(), 1);
    EXPECT_EQ(list.GetUserGroups(GroupInt64Id(42)).first().Hi, 6);

    // ClearGroups keeps the cache, ClearAll drops it too.
    list.ClearGroups();
    EXPECT_EQ(list.CachedUserCount(), 1);
    list.ClearAll();
    EXPECT_EQ(list.CachedUserCount(), 0);
}

TEST(TGroupList, ATypeAboveSevenIsAnAssertionFailureAndChangesNothing)
{
    TGroupList list = TwoGroups();
    TURM_GroupNotifyInfoBody body{};
    // 8 is the first value past the accepted range; the cast is needed to put it into the enum.
    body.Type = static_cast<TURM_GroupNotifyInfoType>(8);
    EXPECT_THROW(list.ApplyGroupNotification(Db(5), body), EAssertionFailed);
    // Checked after the throw, to show that the type is tested before anything is altered.
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.FindGroup(GroupInt64Id(5))->MemberCount(), 0);
}

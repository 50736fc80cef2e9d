/*
 * Keeps a list of operator and ACD groups with their members and, separately, a cache of the
 * groups each user belongs to. AddOrUpdateGroup fills the list; ApplyGroupNotification then brings
 * members and cache in line with what the PBX reports and tells the caller whether that counts as
 * a change. Groups and members are held by unique_ptr, so the plain pointers handed out survive
 * sorting and growth of the lists and stay valid until the entry itself is removed.
 */
#include "UserRoleGroupList.h"

#include "AssertionFailed.h"
#include "QVUserGlobals.h"

#include "IPC_GroupParkNotify.h"
#include "IPC_SystemSettings.h"

#include <algorithm>

namespace
{
constexpr const char* UserRoleGroupListModule = "UserRoleGroupList";

// ACD and hunt groups share one kind, so code that must tell them apart needs the service type.
// Any other type raises EAssertionFailed, which CheckedKind turns into a usable kind.
TGroupKind KindOfServiceType(int serviceType)
{
    switch (serviceType)
    {
    case stOperator:
        return gkOperator;
    case stACD:
    case stHuntGroup:
        return gkACDAgent;
    default:
        RaiseAssertionFailed(UserRoleGroupListModule, __LINE__);
    }
}

TGroupKind CheckedKind(int serviceType)
{
    try
    {
        return KindOfServiceType(serviceType);
    }
    catch (const EAssertionFailed& failure)
    {
        // Reported, and the group stays as an operator group so the
        // profile's other groups still load.
        DebugPrint(QStringLiteral("user_role"), 2,
                   QString::fromUtf8(failure.what()) + QStringLiteral(" ") + QString::fromUtf8(UserRoleGroupListModule) +
                       QStringLiteral(" ") + QString::number(failure.Line()));
        return gkOperator;
    }
}

TQVEntity UserEntity(const DB_ID& id)
{
    return ClientIdToEntity(IdOfDbId(id));
}

// The accessor has to match body.Type. A type without its own case gets SUpdate, so this is meant
// for types that carry a user list.
const IPC_Array<DB_ID>& ListedUsers(const TURM_GroupNotifyInfoBody& body)
{
    switch (body.Type)
    {
    case URM_AddNewGroupMembers:
        return body.AddNew();
    case URM_UpdateGroupMembers:
        return body.Update();
    case URM_DeleteGroupMembers:
        return body.Delete();
    default:
        return body.SUpdate();
    }
}
} // namespace

// Maps boxID to Lo and dbID to Hi; DbIdOfId is the way back. The cast keeps the low 32 bits of
// boxID.
TInt64Id IdOfDbId(const DB_ID& id)
{
    TInt64Id result;
    result.Lo = static_cast<uint32_t>(id.boxID);
    result.Hi = id.dbID;
    return result;
}

DB_ID DbIdOfId(const TInt64Id& id)
{
    DB_ID result{};
    result.boxID = static_cast<decltype(result.boxID)>(id.Lo);
    result.dbID = id.Hi;
    return result;
}

// ---- TGroupDescription ----------------------------------------------------------

TGroupDescription::TGroupDescription(const TGroupId& id, int serviceType, const QString& name)
    : FId(id), FServiceType(serviceType), FKind(CheckedKind(serviceType)), FName(name)
{
}

// The id and the members stay. The kind is derived from the service type, so the two must be set
// together.
void TGroupDescription::Update(int serviceType, const QString& name)
{
    FServiceType = serviceType;
    FKind = CheckedKind(serviceType);
    FName = name;
}

TACDGroupMember* TGroupDescription::FindMember(const TQVEntity& entity) const
{
    for (const auto& member : FMembers)
        if (SameEntity(member->Entity(), entity))
            return member.get();
    return nullptr;
}

// Does not look for duplicates; ApplyGroupNotification calls FindMember first to keep members
// unique.
TACDGroupMember& TGroupDescription::AddMember(const TQVEntity& entity)
{
    FMembers.push_back(std::make_unique<TACDGroupMember>(entity));
    return *FMembers.back();
}

bool TGroupDescription::RemoveMember(const TQVEntity& entity)
{
    for (auto it = FMembers.begin(); it != FMembers.end(); ++it)
        if (SameEntity((*it)->Entity(), entity))
        {
            // Erasing invalidates the iterator, hence the immediate return. Pointers to this
            // member dangle from here on.
            FMembers.erase(it);
            return true;
        }
    return false;
}

// ---- TGroupList -----------------------------------------------------------------

TGroupDescription* TGroupList::FindGroup(const TGroupId& id) const
{
    for (const auto& group : FGroups)
        if (SameGroupId(group->Id(), id))
            return group.get();
    return nullptr;
}

bool TGroupList::GetGroupKind(const TGroupId& id, TGroupKind& kind) const
{
    const TGroupDescription* group = FindGroup(id);
    if (group == nullptr)
        return false;
    // Reached for a known group; otherwise kind keeps the caller's value.
    kind = group->Kind();
    return true;
}

const TGroupIdDynArray& TGroupList::GetUserGroups(const TClientId& userId) const
{
    // Shared by users without a cache entry, so that a reference can be returned in that case too.
    static const TGroupIdDynArray none;
    const auto found = FCache.find(IdToInt64(userId));
    return found != FCache.end() ? found->second.Groups : none;
}

void TGroupList::ClearGroups()
{
    // The user cache is kept, unlike in ClearAll, so GetUserGroups may still name groups that
    // FindGroup no longer finds.
    FGroups.clear();
}

void TGroupList::ClearAll()
{
    FGroups.clear();
    FCache.clear();
}

void TGroupList::AddOrUpdateGroup(const TGroupId& id, int serviceType, const QString& name)
{
    // A known group keeps its place and its members. A new one goes to the end, so sorting by name
    // is a separate step.
    if (TGroupDescription* existing = FindGroup(id))
        existing->Update(serviceType, name);
    else
        FGroups.push_back(std::make_unique<TGroupDescription>(id, serviceType, name));
}

void TGroupList::SortByName()
{
    // Groups with equal names keep their relative order.
    std::stable_sort(FGroups.begin(), FGroups.end(), [](const auto& a, const auto& b) {
        return QString::localeAwareCompare(a->Name(), b->Name()) < 0;
    });
}

bool TGroupList::CacheAdd(const TClientId& userId, const TGroupId& groupId)
{
    // Creates the entry on the user's first group. The result is true when the group was added and
    // false when it was already listed.
    TUserGroupsCacheInfo& info = FCache[IdToInt64(userId)];
    info.UserId = userId;
    if (ContainsId(info.Groups, groupId))
        return false;
    AppendId(info.Groups, groupId);
    return true;
}

bool TGroupList::CacheRemove(const TClientId& userId, const TGroupId& groupId)
{
    // An entry whose last group is removed stays in the cache with an empty list, which reads the
    // same as an unknown user.
    const auto found = FCache.find(IdToInt64(userId));
    return found != FCache.end() && RemoveId(found->second.Groups, groupId);
}

bool TGroupList::ApplyGroupNotification(const DB_ID& groupIdOnWire, const TURM_GroupNotifyInfoBody& body)
{
    const TGroupId groupId = IdOfDbId(groupIdOnWire);
    TGroupDescription* group = FindGroup(groupId);
    // Notifications for groups outside the list leave the cache alone as well.
    if (group == nullptr)
        return false;
    QV_ASSERT(body.Type >= URM_UnknownGrouped && body.Type <= URM_DeleteGroup, UserRoleGroupListModule);

    bool cacheChanged = false;
    bool changed = false;
    switch (body.Type)
    {
    case URM_AddNewGroupMembers:
    case URM_UpdateGroupMembers:
    {
        const IPC_Array<DB_ID>& users = ListedUsers(body);
        for (ESL_UINT32 i = 0; i < users.count; ++i)
        {
            const TQVEntity entity = UserEntity(users.items[i]);
            // Adding a member again cancels a removal that was waiting for its log-out.
            if (TACDGroupMember* member = group->FindMember(entity))
                member->SetPendingRemoval(false);
            else
                group->AddMember(entity);
            // CacheAdd stands on the left of the || so that it runs for each user, even after an
            // earlier one has set the flag.
            cacheChanged = CacheAdd(IdOfDbId(users.items[i]), groupId) || cacheChanged;
        }
        // A non-empty list counts as a change even if its users were members before; an empty one
        // does not.
        changed = users.count > 0;
        break;
    }
    case URM_DeleteGroupMembers:
    {
        const IPC_Array<DB_ID>& users = ListedUsers(body);
        for (ESL_UINT32 i = 0; i < users.count; ++i)
        {
            const TQVEntity entity = UserEntity(users.items[i]);
            if (TACDGroupMember* member = group->FindMember(entity))
            {
                // Set for a delayed removal too, although the member is still in the group then.
                changed = true;
                // A member still taking calls stays until the PBX reports it
                // logged out.
                if (member->LoggedIn())
                    member->SetPendingRemoval(true);
                else
                    group->RemoveMember(entity);
            }
            // Done at once and also for users who are not members. While a removal is pending, the
            // member is therefore still in the group but the user's cached groups no longer
            // include it.
            cacheChanged = CacheRemove(IdOfDbId(users.items[i]), groupId) || cacheChanged;
        }
        break;
    }
    case URM_ChangeMemberStatus:
    {
        const TQVEntity entity = UserEntity(body.SChange().UserID);
        if (TACDGroupMember* member = group->FindMember(entity))
        {
            changed = true;
            // The new status comes first, because the check after it completes a pending removal:
            // a member deleted while logged in goes when LoggedIn arrives as false.
            member->SetLoggedIn(body.SChange().LoggedIn);
            if (!member->LoggedIn() && member->PendingRemoval())
                group->RemoveMember(entity);
        }
        break;
    }
    case URM_UpdateMemberStatus:
    {
        const IPC_Array<DB_ID>& users = body.SUpdate();
        for (ESL_UINT32 i = 0; i < users.count; ++i)
            if (TACDGroupMember* member = group->FindMember(UserEntity(users.items[i])))
            {
                // The list names members who are logged in; those not listed keep their status.
                member->SetLoggedIn(true);
                changed = true;
            }
        break;
    }
    case URM_DeleteGroup:
        // Removes the group from the cached list of each user, including users who are not among
        // its members.
        for (auto& entry : FCache)
            cacheChanged = RemoveId(entry.second.Groups, groupId) || cacheChanged;
        // FindGroup returned this pointer from the same list, so the search finds it and erase
        // does not get end(). The group is destroyed here and must not be used afterwards.
        FGroups.erase(std::find_if(FGroups.begin(), FGroups.end(),
                                   [group](const auto& g) { return g.get() == group; }));
        changed = true;
        break;
    default: // URM_UnknownGrouped, URM_AddNewGroup
        break;
    }
    return cacheChanged || changed;
}

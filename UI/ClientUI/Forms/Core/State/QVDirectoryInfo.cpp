/*
 * Keeps a table of what is known about other users and groups (profile ids, home system, presence,
 * buddy and observer lists) and answers from it whether the user at this client may see, call or
 * message them. Incoming user data, list changes and presence updates go into one record per
 * entity, and the storing calls report whether anything changed so that callers know when to
 * notify the UI. Group presence is derived from the members' records, so members are stored before
 * their groups are recomputed. A copy of the own user's record is kept beside the table for
 * comparisons, and every change to a user's policy or lists has to be followed by a visibility
 * update.
 */
#include "QVDirectoryInfo.h"

#include "AppNotifications.h"
#include "AssertionFailed.h"
#include "ClientConnect.h"
#include "ClientPresenceCommon.h"
#include "INeighbourCalls.h"
#include "NotificationCenter.h"
#include "QVGroups.h"
#include "ServiceInfoHolder.h"
#include "UserMode.h"
#include "UserProfiles.h"
#include "UserRoleGroupList.h"

#include "IPC_NotifyTypes.h"

#include <algorithm>
#include <vector>

namespace
{
constexpr const char* QVDirectoryInfoModule = "OthersPresence";

// The constructor and destructor both walk this array, so registration and removal stay in step. A
// new id also needs a case in OnNotify, where unlisted ids are dropped.
const uint32_t ObservedIds[] = {KM_USER_PROFILES_CHANGED, KM_USER_ROLE_CHANGED, KM_ACD_GROUP_CHANGED,
                                KM_SERVICES_CHANGED};

// QVE_SPEED_DIAL is the highest kind accepted, so a kind added after it in the enumeration would
// trip this check in every method that calls it.
void CheckKind(const TQVEntity& entity)
{
    if (entity.Kind > QVE_SPEED_DIAL)
        RaiseAssertionFailed(QVDirectoryInfoModule, __LINE__);
}

// The answer for an entity that has no record: logged out as user and as agent, with the null id
// as its service.
t_client_presence DefaultPresence()
{
    t_client_presence presence{};
    presence.UserPresence = Client_LoggedOut;
    presence.AgentPresence = Client_LoggedOut;
    presence.AgentServiceId = DbIdOfId(GetNullId());
    return presence;
}

// The service id is compared in both halves, boxID and dbID, so the same dbID on another box
// counts as a different presence.
bool SamePresence(const t_client_presence& a, const t_client_presence& b)
{
    return a.UserPresence == b.UserPresence && a.AgentPresence == b.AgentPresence &&
           a.AgentServiceId.boxID == b.AgentServiceId.boxID && a.AgentServiceId.dbID == b.AgentServiceId.dbID;
}

bool SamePolicy(const UserPresenceAccessPolicy& a, const UserPresenceAccessPolicy& b)
{
    return a.VisibleByAll_ == b.VisibleByAll_ && a.VisibleByProfile_ == b.VisibleByProfile_ &&
           a.VisibleByBuddies_ == b.VisibleByBuddies_ && a.VisibleByObservers_ == b.VisibleByObservers_;
}

bool ListHolds(const DB_ID* ids, uint32_t count, const TInt64Id& id)
{
    for (uint32_t i = 0; i < count; ++i)
        if (SameId(IdOfDbId(ids[i]), id))
            return true;
    return false;
}

// Same count and every id of one list in the other (order does not matter).
bool SameList(const DB_ID* a, uint32_t countA, const DB_ID* b, uint32_t countB)
{
    if (countA != countB)
        return false;
    for (uint32_t i = 0; i < countA; ++i)
        if (!ListHolds(b, countB, IdOfDbId(a[i])))
            return false;
    // The second pass is needed because ids may repeat: {1, 1} and {1, 2} have equal counts and
    // the first pass finds every 1, but here 2 is missing from the first list.
    for (uint32_t i = 0; i < countB; ++i)
        if (!ListHolds(a, countA, IdOfDbId(b[i])))
            return false;
    return true;
}
} // namespace

// ---- buddy and observer lists ---------------------------------------------------------

const UserBuddiesObserversInfo& TQVDirectoryLists::Empty()
{
    static const UserBuddiesObserversInfo empty{};
    return empty;
}

// Empty lists are stored as a null pointer, so only users who really have buddies or observers
// take up the memory for the arrays.
void TQVDirectoryLists::Set(const UserBuddiesObserversInfo& lists)
{
    if (IsEmpty(lists))
        FLists.reset();
    else
        Edit() = lists;
}

// Allocates on first use, so after a caller has edited the lists it should call Release to drop an
// allocation that ended up empty.
UserBuddiesObserversInfo& TQVDirectoryLists::Edit()
{
    if (!FLists)
        FLists = std::make_unique<UserBuddiesObserversInfo>();
    return *FLists;
}

void TQVDirectoryLists::Release()
{
    if (FLists && IsEmpty(*FLists))
        FLists.reset();
}

// Converts the database form of the ids to the form the records use; the result can be passed to
// SetDirectoryInfo.
TQVDirectoryUserData DirectoryUserDataOf(const UserClientInfo& info)
{
    TQVDirectoryUserData data;
    data.ProfileId = IdOfDbId(info.Profile_ID);
    data.AdmProfileId = IdOfDbId(info.AdmProfile_ID);
    data.OpProfileId = IdOfDbId(info.OpProfile_ID);
    data.HomeSystem = info.HomeSystem;
    data.PresencePolicy = info.PresencePolicy_;
    return data;
}

TQVDirectoryInfo::TQVDirectoryInfo()
{
    TNotificationCenter& centre = TSingleton::Create<TNotificationCenter>();
    for (uint32_t id : ObservedIds)
        centre.AddObserver(id, NotificationHandler<&TQVDirectoryInfo::OnNotify>(this));
    // The provider that was set before is remembered and put back by the destructor, so
    // overlapping instances must be destroyed in the reverse order of their creation.
    FPreviousEntityInfo = SetEntityDirectoryInfo(this);
}

TQVDirectoryInfo::~TQVDirectoryInfo()
{
    SetEntityDirectoryInfo(FPreviousEntityInfo);
    TNotificationCenter& centre = TSingleton::Create<TNotificationCenter>();
    for (uint32_t id : ObservedIds)
        centre.RemoveObserver(id, NotificationHandler<&TQVDirectoryInfo::OnNotify>(this));
}

// ---- records ---------------------------------------------------------------------------

// A record's entity is its key and is never changed; everything else in it
// may be, so the table's elements are written through a cast.
TQVDirectoryRecord& TQVDirectoryInfo::Obtain(const TQVEntity& entity, bool& created)
{
    auto found = FRecords.find(entity);
    created = found == FRecords.end();
    if (created)
    {
        // The entity must be set before the insert, because it decides the record's place in the
        // table.
        TQVDirectoryRecord record;
        record.Entity = entity;
        found = FRecords.insert(std::move(record)).first;
    }
    return const_cast<TQVDirectoryRecord&>(*found);
}

TQVDirectoryRecord* TQVDirectoryInfo::Find(const TQVEntity& entity)
{
    const auto found = FRecords.find(entity);
    return found == FRecords.end() ? nullptr : const_cast<TQVDirectoryRecord*>(&*found);
}

const TQVDirectoryRecord* TQVDirectoryInfo::FindRecord(const TQVEntity& entity) const
{
    const auto found = FRecords.find(entity);
    return found == FRecords.end() ? nullptr : &*found;
}

// The copy of the own record goes together with the table. With FHasOwn false, the same-profile
// rule in IsVisible grants nothing until the own user is stored again.
void TQVDirectoryInfo::Clear()
{
    FRecords.clear();
    FOwn = TQVDirectoryRecord();
    FHasOwn = false;
}

void TQVDirectoryInfo::AbandonRecords()
{
    // The holding vector is allocated once and never deleted, so the records moved into it are not
    // destroyed, not even at program exit.
    static auto* abandoned = new std::vector<decltype(FRecords)>;
    abandoned->push_back(std::move(FRecords));
    // A moved-from container has no guaranteed content, so it is cleared explicitly, along with
    // the own copy.
    Clear();
}

// Works out once whether the record's user has the own user among their buddies or observers, so
// IsVisible need not scan the lists for each question. The lists are those of the record's user,
// and each counts only if its policy flag is set: being a listed observer gives nothing while
// VisibleByObservers_ is off.
void TQVDirectoryInfo::UpdateVisibility(TQVDirectoryRecord& record)
{
    if (record.Entity.Kind != QVE_CLIENT)
        return;
    const TClientId own = TClientConnection::Instance().OwnClientId();
    const UserBuddiesObserversInfo& lists = *record.Lists;
    record.VisibleByLists =
        (record.PresencePolicy.VisibleByBuddies_ && ListHolds(lists.Buddies, lists.nBuddies, own)) ||
        (record.PresencePolicy.VisibleByObservers_ && ListHolds(lists.Observers, lists.nObservers, own));
    // FOwn is a copy and not a reference, so it goes stale unless this runs after each write to
    // the own record.
    if (SameId(record.Entity.Id, own))
    {
        FOwn = record;
        FHasOwn = true;
    }
}

bool TQVDirectoryInfo::IsGroupActive(const TGroupId& groupId) const
{
    return FUserMode != nullptr && FUserMode->IsModeActive(groupId);
}

// For a group, CurrentSystem serves as an active flag, 1 or 0, which IsVisible reads. A group
// without a record is left alone and reported as unchanged.
bool TQVDirectoryInfo::StoreGroupActive(const TGroupId& groupId)
{
    TQVDirectoryRecord* record = Find(GroupIdToEntity(groupId));
    if (record == nullptr)
        return false;
    const int32_t active = IsGroupActive(groupId) ? 1 : 0;
    const bool changed = record->CurrentSystem != active;
    record->CurrentSystem = active;
    return changed;
}

// ---- storing ---------------------------------------------------------------------------

bool TQVDirectoryInfo::SetDirectoryInfo(const TQVEntity& entity, const TQVDirectoryUserData& data)
{
    CheckKind(entity);
    switch (entity.Kind)
    {
    case QVE_CLIENT:
    {
        bool created = false;
        TQVDirectoryRecord& record = Obtain(entity, created);
        // The comparison has to come before the assignments below, which overwrite the old values.
        const bool changed = created || !SameValue64(record.ProfileId, data.ProfileId) ||
                             !SameValue64(record.AdmProfileId, data.AdmProfileId) ||
                             !SameValue64(record.OpProfileId, data.OpProfileId) ||
                             record.HomeSystem != data.HomeSystem ||
                             !SamePolicy(record.PresencePolicy, data.PresencePolicy);
        record.ProfileId = data.ProfileId;
        record.AdmProfileId = data.AdmProfileId;
        record.OpProfileId = data.OpProfileId;
        record.HomeSystem = data.HomeSystem;
        record.PresencePolicy = data.PresencePolicy;
        // The policy may have changed, and with it the result cached from the lists.
        UpdateVisibility(record);
        return changed;
    }
    case QVE_GROUP:
    {
        bool created = false;
        TQVDirectoryRecord& record = Obtain(entity, created);
        // None of the user data applies to a group; its state comes from the active modes alone.
        record.CurrentSystem = IsGroupActive(entity.Id) ? 1 : 0;
        return created;
    }
    default:
        return false;
    }
}

bool TQVDirectoryInfo::SetDirectoryInfoAndNotify(const TQVEntity& entity, const TQVDirectoryUserData& data)
{
    if (!SetDirectoryInfo(entity, data))
        return false;
    NotifyChanged();
    return true;
}

// Sends two notifications, as a change in directory data can also alter whose presence is visible.
void TQVDirectoryInfo::NotifyChanged()
{
    UI_Notification(KM_QVDIRECTORY_INFO_CHANGED);
    UI_Notification(KM_CLIENT_PRESENCE_ARRIVED);
}

bool TQVDirectoryInfo::SetBuddiesObservers(const TQVEntity& entity, const UserBuddiesObserversInfo& lists)
{
    CheckKind(entity);
    // Oversized lists are refused before Obtain, so a rejected call leaves no new record behind.
    if (lists.nBuddies > MaxListIds || lists.nObservers > MaxListIds)
        return false;
    bool created = false;
    TQVDirectoryRecord& record = Obtain(entity, created);
    const UserBuddiesObserversInfo& held = *record.Lists;
    // Compared before Set, which overwrites or frees the lists held so far.
    const bool changed = created || !SameList(held.Buddies, held.nBuddies, lists.Buddies, lists.nBuddies) ||
                         !SameList(held.Observers, held.nObservers, lists.Observers, lists.nObservers);
    record.Lists.Set(lists);
    UpdateVisibility(record);
    return changed;
}

// Applies a single addition or removal to the lists of the user in _User_ID. The record is created
// if the user is not known yet, even for a removal, and that alone counts as a change.
bool TQVDirectoryInfo::ApplyBuddyObserverUpdate(const BuddyObserverUpdate& update)
{
    DB_ID* ids = nullptr;
    uint32_t* count = nullptr;
    bool created = false;
    TQVDirectoryRecord& record = Obtain(ClientIdToEntity(IdOfDbId(update._User_ID)), created);
    // Edit makes sure there are real arrays for ids and count to point into. Both pointers are
    // good only until Release below, which may free them.
    UserBuddiesObserversInfo& lists = record.Lists.Edit();
    switch (update.buddyOrObserver_)
    {
    case bo_Buddy:
        ids = lists.Buddies;
        count = &lists.nBuddies;
        break;
    case bo_Observer:
        ids = lists.Observers;
        count = &lists.nObservers;
        break;
    default:
        RaiseAssertionFailed(QVDirectoryInfoModule, __LINE__);
    }
    const TInt64Id buddy = IdOfDbId(update._Buddy);
    bool changed = false;
    // A count beyond the array (never stored here) is read as full.
    const uint32_t held = std::min(*count, MaxListIds);
    if (update.change_ == bout_Add)
    {
        // A full list or an id already present leaves the list as it is, so repeated additions do
        // no harm.
        if (held < MaxListIds && !ListHolds(ids, held, buddy))
        {
            ids[held] = update._Buddy;
            *count = held + 1;
            changed = true;
        }
    }
    else if (update.change_ == bout_Delete)
    {
        for (uint32_t i = 0; i < held; ++i)
            if (SameId(IdOfDbId(ids[i]), buddy))
            {
                // Closes the gap and keeps the order: removing B from A, B, C, D (held 4, i 1)
                // gives A, C, D, D, then the last slot is blanked and the count becomes 3.
                std::copy(ids + i + 1, ids + held, ids + i);
                ids[held - 1] = DB_ID{};
                *count = held - 1;
                changed = true;
                break;
            }
    }
    // Takes back the allocation made by Edit if the list is empty after all, for instance once the
    // last buddy is removed.
    record.Lists.Release();
    UpdateVisibility(record);
    return changed || created;
}

void TQVDirectoryInfo::OnBuddyObserverUpdate(const BuddyObserverUpdate& update)
{
    if (ApplyBuddyObserverUpdate(update))
        UI_Notification(KM_CLIENT_PRESENCE_ARRIVED);
}

// Works in two steps: all user records are written first, and only then is each affected group
// recomputed, once and from the final state of its members.
bool TQVDirectoryInfo::ApplyPresenceUpdate(const t_presence_update_info_list& update)
{
    bool changed = false;
    std::vector<TGroupId> groups;
    std::vector<int64_t> seen;
    const TClientId own = TClientConnection::Instance().OwnClientId();
    for (ESL_UINT32 i = 0; i < update.Info.count; ++i)
    {
        const t_presence_update_info& item = update.Info.items[i];
        const TClientId userId = IdOfDbId(item.ClientId);
        bool created = false;
        TQVDirectoryRecord& record = Obtain(ClientIdToEntity(userId), created);
        // An unchanged user is skipped entirely, so their groups are not collected for recomputing
        // either.
        if (!created && SamePresence(record.Presence, item.Presence) && record.CurrentSystem == item.CurrentSystem)
            continue;
        record.Presence = item.Presence;
        record.CurrentSystem = item.CurrentSystem;
        // Presence does not affect visibility; this call is here to refresh the FOwn copy.
        if (SameId(userId, own))
            UpdateVisibility(record);
        changed = true;
        // Each group once: a large update names the profile's few groups
        // many times over, so a flat scan of their values is cheapest.
        if (FUserMode != nullptr)
            for (const TGroupId& groupId : FUserMode->GroupList().GetUserGroups(userId))
            {
                const int64_t value = TEntityLess::Value(groupId);
                if (std::find(seen.begin(), seen.end(), value) == seen.end())
                {
                    seen.push_back(value);
                    groups.push_back(groupId);
                }
            }
    }
    for (const TGroupId& groupId : groups)
        changed = UpdateGroupPresence(groupId) || changed;
    return changed;
}

void TQVDirectoryInfo::OnPresenceUpdate(const t_presence_update_info_list& update)
{
    if (ApplyPresenceUpdate(update))
        UI_Notification(KM_CLIENT_PRESENCE_ARRIVED);
}

// A group takes the foremost agent presence among its members, as ranked by CompareClientPresence,
// where a negative result puts the first argument ahead. It starts from logged out, which is also
// the result for a group without members.
bool TQVDirectoryInfo::UpdateGroupPresence(const TGroupId& groupId)
{
    if (FUserMode == nullptr)
        return false;
    const TGroupDescription* group = FUserMode->GroupList().FindGroup(groupId);
    if (group == nullptr)
        return false;
    Client_Presence result = Client_LoggedOut;
    for (int i = 0; i < group->MemberCount(); ++i)
    {
        const TQVEntity& entity = group->GetMember(i).Entity();
        Client_Presence agent = Client_LoggedOut;
        if (entity.Kind == QVE_CLIENT)
        {
            // A user's presence without the check: a member never reported
            // is logged out.
            const TQVDirectoryRecord* record = FindRecord(entity);
            if (record != nullptr)
                agent = record->Presence.AgentPresence;
        }
        else
        {
            // A member that is not a user, such as a nested group, contributes the presence stored
            // for it and is not recomputed here. One that has no visible presence, for example an
            // inactive group, is passed over.
            t_client_presence member{};
            if (!GetPresenceOf(entity, false, member))
                continue;
            agent = member.AgentPresence;
        }
        if (CompareClientPresence(agent, result) < 0)
            result = agent;
    }
    // The result is kept only for a group that already has a record; none is created here.
    TQVDirectoryRecord* record = Find(GroupIdToEntity(groupId));
    if (record == nullptr)
        return false;
    t_client_presence presence{};
    presence.UserPresence = result;
    presence.AgentPresence = result;
    // The group's own id stands as the service id, so it is part of the comparison that follows.
    presence.AgentServiceId = DbIdOfId(groupId);
    if (SamePresence(record->Presence, presence))
        return false;
    record->Presence = presence;
    return true;
}

void TQVDirectoryInfo::GetOthersPresence()
{
    TClientConnection::Instance().GetOthersPresence();
    UI_Notification(KM_CLIENT_PRESENCE_ARRIVED);
}

// ---- asking ----------------------------------------------------------------------------

bool TQVDirectoryInfo::IsVisible(const TQVDirectoryRecord& record, bool checked) const
{
    switch (record.Entity.Kind)
    {
    case QVE_GROUP: return record.CurrentSystem != 0;
    case QVE_CLIENT:
        return !checked || record.PresencePolicy.VisibleByAll_ ||
               SameId(record.Entity.Id, TClientConnection::Instance().OwnClientId()) || record.VisibleByLists ||
               (record.PresencePolicy.VisibleByProfile_ && FHasOwn && SameValue64(record.ProfileId, FOwn.ProfileId));
    default: return false;
    }
}

// When it returns false, presence is left untouched, so callers must test the result before
// reading it.
bool TQVDirectoryInfo::GetPresenceOf(const TQVEntity& entity, bool checked, t_client_presence& presence) const
{
    CheckKind(entity);
    if (entity.Kind == QVE_NONE || !EntityHasPresence(entity))
        return false;
    const TQVDirectoryRecord* record = FindRecord(entity);
    // An entity not yet reported counts as logged out and the call succeeds, even with the check
    // on, because there is no policy to apply.
    if (record == nullptr)
    {
        presence = DefaultPresence();
        return true;
    }
    if (!IsVisible(*record, checked))
        return false;
    presence = record->Presence;
    return true;
}

bool TQVDirectoryInfo::GetPresence(const TQVEntity& entity, t_client_presence& presence) const
{
    return GetPresenceOf(entity, true, presence);
}

bool TQVDirectoryInfo::GetPresenceUnchecked(const TQVEntity& entity, t_client_presence& presence) const
{
    return GetPresenceOf(entity, false, presence);
}

bool TQVDirectoryInfo::GetPresence(const TQVEntity& entity, bool checked, t_client_presence& presence)
{
    return GetPresenceOf(entity, checked, presence);
}

bool TQVDirectoryInfo::UserCanReceiveVoiceMail(const TClientId& id)
{
    return IsVoiceMailAllowed(ClientIdToEntity(id));
}

// Needs a record and, when the groups are available, an own home system that is local. A user must
// also have a known profile that allows voice mail and share the own home system, while a group
// passes without further conditions.
bool TQVDirectoryInfo::IsVoiceMailAllowed(const TQVEntity& entity) const
{
    CheckKind(entity);
    if (entity.Kind == QVE_NONE)
        return false;
    const TQVDirectoryRecord* record = FindRecord(entity);
    if (record == nullptr)
        return false;
    if (FGroups != nullptr && !FGroups->IsLocalSystem(FOwn.HomeSystem))
        return false;
    switch (entity.Kind)
    {
    case QVE_CLIENT:
    {
        TUserProfileBufferedInfo profile;
        return FProfiles != nullptr && FProfiles->Find(record->ProfileId, profile) && profile.VoiceMailAllowed &&
               record->HomeSystem == FOwn.HomeSystem;
    }
    case QVE_GROUP: return true;
    default: return false;
    }
}

// Applies to users only. Without a record, a profile store or a matching profile the answer is no;
// otherwise the profile's DisableIM flag decides.
bool TQVDirectoryInfo::IsIMAllowed(const TQVEntity& entity) const
{
    CheckKind(entity);
    const TQVDirectoryRecord* record = entity.Kind == QVE_CLIENT ? FindRecord(entity) : nullptr;
    TUserProfileBufferedInfo profile;
    return record != nullptr && FProfiles != nullptr && FProfiles->Find(record->ProfileId, profile) &&
           !profile.DisableIM;
}

// Follows the same path as IsIMAllowed, but with the DisableChat flag.
bool TQVDirectoryInfo::IsChatAllowed(const TQVEntity& entity) const
{
    CheckKind(entity);
    const TQVDirectoryRecord* record = entity.Kind == QVE_CLIENT ? FindRecord(entity) : nullptr;
    TUserProfileBufferedInfo profile;
    return record != nullptr && FProfiles != nullptr && FProfiles->Find(record->ProfileId, profile) &&
           !profile.DisableChat;
}

// Returns -1 when nothing is known about the entity and 0 for a known one that is not a user,
// since HomeSystem is filled in for users only.
TSystemId TQVDirectoryInfo::GetSystemId(const TQVEntity& entity) const
{
    CheckKind(entity);
    const TQVDirectoryRecord* record = entity.Kind == QVE_NONE ? nullptr : FindRecord(entity);
    if (record == nullptr)
        return -1;
    return entity.Kind == QVE_CLIENT ? record->HomeSystem : 0;
}

// ---- notifications ---------------------------------------------------------------------

void TQVDirectoryInfo::OnNotify(uint32_t id, intptr_t, void* data)
{
    switch (id)
    {
    // StoreGroupActive writes to records in place and never inserts or removes any, so it can be
    // called while looping over the table.
    case KM_USER_ROLE_CHANGED:
    case KM_SERVICES_CHANGED:
        // Every group record whose service the services list holds.
        for (const TQVDirectoryRecord& record : FRecords)
            if (record.Entity.Kind == QVE_GROUP && CallsServices().FindServiceById(record.Entity.Id) != nullptr)
                StoreGroupActive(record.Entity.Id);
        return;
    case KM_ACD_GROUP_CHANGED:
        // The payload is optional: without it there is no group id, and nothing is recomputed.
        if (data != nullptr)
            UpdateGroupPresence(IdOfDbId(static_cast<const IPC_Client2UI::CLNT_UI_ACDGroup_Notification*>(data)->GroupID));
        return;
    // Records hold only profile ids, and the permissions are looked up in FProfiles at each
    // question, so there is nothing to update here beyond telling the UI to ask again.
    case KM_USER_PROFILES_CHANGED:
        NotifyChanged();
        return;
    default:
        return;
    }
}

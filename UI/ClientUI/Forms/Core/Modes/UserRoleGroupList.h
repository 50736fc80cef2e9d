#pragma once

// The groups of the user's operator/agent profile with their members, and
// a per-user cache of the groups each user belongs to (which the others'
// presence reads to know which groups a presence change touches). Kept
// current from the PBX's group notifications.
//
// Owned by the user mode; user-interface thread only.

#include "QVEntity.h"
#include "QVTypes.h"

#include <QString>

#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

struct TURM_GroupNotifyInfoBody;
struct DB_ID;

enum TGroupKind : int
{
    gkOperator = 0,  // stOperator
    gkACDAgent = 1,  // stACD and stHuntGroup
};

class TACDGroupMember final
{
public:
    explicit TACDGroupMember(const TQVEntity& entity) : FEntity(entity) {}

    const TQVEntity& Entity() const { return FEntity; }
    bool LoggedIn() const { return FLoggedIn; }
    void SetLoggedIn(bool value) { FLoggedIn = value; }
    // A logged-in member the PBX removed: it goes once it logs out.
    bool PendingRemoval() const { return FPendingRemoval; }
    void SetPendingRemoval(bool value) { FPendingRemoval = value; }

private:
    TQVEntity FEntity;
    bool FLoggedIn = false;
    bool FPendingRemoval = false;
};

class TGroupDescription final
{
public:
    // A service type other than operator (0), ACD (3) or hunt group (9) is
    // an assertion failure; the group is then kept as an operator group.
    TGroupDescription(const TGroupId& id, int serviceType, const QString& name);

    const TGroupId& Id() const { return FId; }
    const QString& Name() const { return FName; }
    int ServiceType() const { return FServiceType; }
    TGroupKind Kind() const { return FKind; }
    // Replaces name, service type and kind (with the same check).
    void Update(int serviceType, const QString& name);

    int MemberCount() const { return static_cast<int>(FMembers.size()); }
    TACDGroupMember& GetMember(int index) const { return *FMembers.at(static_cast<size_t>(index)); }
    TACDGroupMember* FindMember(const TQVEntity& entity) const;
    // A new member, not logged in.
    TACDGroupMember& AddMember(const TQVEntity& entity);
    bool RemoveMember(const TQVEntity& entity);

private:
    TGroupId FId;
    int FServiceType = 0;
    TGroupKind FKind = gkOperator;
    QString FName;
    std::vector<std::unique_ptr<TACDGroupMember>> FMembers;
};

struct TUserGroupsCacheInfo
{
    TClientId UserId;
    TGroupIdDynArray Groups;
};

class TGroupList final
{
public:
    int Count() const { return static_cast<int>(FGroups.size()); }
    TGroupDescription& GetGroup(int index) const { return *FGroups.at(static_cast<size_t>(index)); }
    TGroupDescription* FindGroup(const TGroupId& id) const;
    bool GetGroupKind(const TGroupId& id, TGroupKind& kind) const;
    // Empty when the user is not cached. The reference stays valid until
    // the user's groups change.
    const TGroupIdDynArray& GetUserGroups(const TClientId& userId) const;
    int CachedUserCount() const { return static_cast<int>(FCache.size()); }

    void ClearGroups();
    void ClearAll();
    // A group of the profile: an entry with that id takes the new name and
    // type, another one is appended.
    void AddOrUpdateGroup(const TGroupId& id, int serviceType, const QString& name);
    // Locale-aware, case-sensitive.
    void SortByName();

    // The PBX's group notification; true when the group's members or the
    // cache changed. Groups not in the list are ignored. A type above 7 is
    // an assertion failure and changes nothing.
    bool ApplyGroupNotification(const DB_ID& groupId, const TURM_GroupNotifyInfoBody& body);

private:
    bool CacheAdd(const TClientId& userId, const TGroupId& groupId);
    bool CacheRemove(const TClientId& userId, const TGroupId& groupId);

    std::vector<std::unique_ptr<TGroupDescription>> FGroups;
    std::unordered_map<int64_t, TUserGroupsCacheInfo> FCache; // by user id; asked on every presence update
};

// The PBX's DB_ID as the program's 64-bit id, and back.
TInt64Id IdOfDbId(const DB_ID& id);
DB_ID DbIdOfId(const TInt64Id& id);

#pragma once

// TQVDirectoryInfo: what the client knows about other users and groups:
// each one's presence as the PBX last reported it, the directory data that
// decide whether the logged-on user may see that presence, and the buddy
// and observer lists the PBX keeps per user. It computes the presence of
// the operator and ACD groups of the user's profile from their members and
// answers the entity questions of QVEntity (presence, voice mail).
//
// The client state creates it at start and feeds it from the PBX's
// presence and buddy-observer notifications; the directory stores its
// entries through SetDirectoryInfo. Registers with the notification centre
// for KM_USER_PROFILES_CHANGED, KM_USER_ROLE_CHANGED, KM_ACD_GROUP_CHANGED
// and KM_SERVICES_CHANGED while it lives (needs the singleton registry).
//
// User-interface thread only; no lock.

#include "QVEntity.h"
#include "QVTypes.h"

#include "IPC_ClientTypes.h"
#include "IPC_UserData.h"

#include <map>
#include <memory>
#include <unordered_set>

class TQVGroups;
class TUserMode;
class TUserProfiles;

// A user's buddy and observer lists as the PBX sends them (two arrays of
// 32 ids: half a kilobyte), held only while one of them names anyone: most
// records of a large directory have none. Reads as empty lists otherwise.
class TQVDirectoryLists
{
public:
    TQVDirectoryLists() = default;
    TQVDirectoryLists(const TQVDirectoryLists& other) { Set(*other); }
    TQVDirectoryLists& operator=(const TQVDirectoryLists& other)
    {
        if (this != &other)
            Set(*other);
        return *this;
    }
    TQVDirectoryLists(TQVDirectoryLists&&) noexcept = default;
    TQVDirectoryLists& operator=(TQVDirectoryLists&&) noexcept = default;

    const UserBuddiesObserversInfo& operator*() const { return FLists ? *FLists : Empty(); }
    const UserBuddiesObserversInfo* operator->() const { return &**this; }
    void Set(const UserBuddiesObserversInfo& lists);
    // The lists to change in place; Release afterwards gives their storage
    // back if they are both empty then.
    UserBuddiesObserversInfo& Edit();
    void Release();

private:
    static const UserBuddiesObserversInfo& Empty();
    static bool IsEmpty(const UserBuddiesObserversInfo& lists) { return lists.nBuddies == 0 && lists.nObservers == 0; }

    std::unique_ptr<UserBuddiesObserversInfo> FLists;
};

// One entity's record, zero-filled when first stored.
struct TQVDirectoryRecord
{
    TQVEntity Entity;
    t_client_presence Presence{};
    // A user: the system of the last presence update. A group: 1 when the
    // logged-on user is active in it.
    int32_t CurrentSystem = 0;
    TInt64Id ProfileId{0, 0};
    TInt64Id AdmProfileId{0, 0};
    TInt64Id OpProfileId{0, 0};
    int32_t HomeSystem = 0;
    UserPresenceAccessPolicy PresencePolicy{};
    // The logged-on user is on this user's buddy list (and the user lets
    // buddies see) or on its observer list (and observers may see).
    bool VisibleByLists = false;
    TQVDirectoryLists Lists;
};

// The directory's data of a user that the record keeps.
struct TQVDirectoryUserData
{
    TInt64Id ProfileId{0, 0};
    TInt64Id AdmProfileId{0, 0};
    TInt64Id OpProfileId{0, 0};
    int32_t HomeSystem = 0;
    UserPresenceAccessPolicy PresencePolicy{};
};

TQVDirectoryUserData DirectoryUserDataOf(const UserClientInfo& info);

class TQVDirectoryInfo final : public IEntityDirectoryInfo
{
public:
    static constexpr uint32_t MaxListIds = 32;

    TQVDirectoryInfo();
    ~TQVDirectoryInfo();
    TQVDirectoryInfo(const TQVDirectoryInfo&) = delete;
    TQVDirectoryInfo& operator=(const TQVDirectoryInfo&) = delete;

    // What the answers read (not owned; each may be null: no groups, no
    // profile cache, every system local).
    void SetUserMode(const TUserMode* mode) { FUserMode = mode; }
    void SetUserProfiles(const TUserProfiles* profiles) { FProfiles = profiles; }
    void SetQVGroups(const TQVGroups* groups) { FGroups = groups; }

    // ---- storing; each answers whether anything changed ----
    bool SetDirectoryInfo(const TQVEntity& entity, const TQVDirectoryUserData& data);
    // On a change also KM_QVDIRECTORY_INFO_CHANGED, then KM_CLIENT_PRESENCE_ARRIVED.
    bool SetDirectoryInfoAndNotify(const TQVEntity& entity, const TQVDirectoryUserData& data);
    // Refused whole when a count is above 32.
    bool SetBuddiesObservers(const TQVEntity& entity, const UserBuddiesObserversInfo& lists);
    bool ApplyBuddyObserverUpdate(const BuddyObserverUpdate& update);
    // ApplyBuddyObserverUpdate, then KM_CLIENT_PRESENCE_ARRIVED on a change.
    void OnBuddyObserverUpdate(const BuddyObserverUpdate& update);
    bool ApplyPresenceUpdate(const t_presence_update_info_list& update);
    // ApplyPresenceUpdate, then KM_CLIENT_PRESENCE_ARRIVED on a change.
    void OnPresenceUpdate(const t_presence_update_info_list& update);
    // The one-way request after which the PBX reports every presence, then
    // KM_CLIENT_PRESENCE_ARRIVED.
    void GetOthersPresence();
    void Clear();
    // Clear for a process that ends next: the records are left to it, held
    // from a pointer never freed (leak checkers see them reachable), rather
    // than freed one by one (tens of milliseconds for 50,000 users).
    void AbandonRecords();

    // ---- asking ----
    // False for the none entity and entities without presence; the default
    // record (logged out) for an entity never stored; false when the
    // logged-on user may not see it.
    bool GetPresence(const TQVEntity& entity, t_client_presence& presence) const;
    bool GetPresenceUnchecked(const TQVEntity& entity, t_client_presence& presence) const;
    bool IsVoiceMailAllowed(const TQVEntity& entity) const;
    bool IsIMAllowed(const TQVEntity& entity) const;
    bool IsChatAllowed(const TQVEntity& entity) const;
    bool IsVoiceMailAvailable() const { return true; }
    // The user's home system; 0 for a stored group or speed-dial entry; -1
    // without a record.
    TSystemId GetSystemId(const TQVEntity& entity) const;

    const TQVDirectoryRecord* FindRecord(const TQVEntity& entity) const;
    int Count() const { return static_cast<int>(FRecords.size()); }
    bool HasOwnRecord() const { return FHasOwn; }
    const TQVDirectoryRecord& OwnRecord() const { return FOwn; }

    // IEntityDirectoryInfo
    bool UserCanReceiveVoiceMail(const TClientId& id) override;
    bool UserCanChat(const TClientId& id) override { return IsChatAllowed(ClientIdToEntity(id)); }
    bool UserCanSendIM(const TClientId& id) override { return IsIMAllowed(ClientIdToEntity(id)); }
    bool GetPresence(const TQVEntity& entity, bool checked, t_client_presence& presence) override;

private:
    // The order of CompareEntities (kinds descending, then the signed
    // 64-bit id), inline: every presence update looks up thousands of
    // records.
    struct TEntityLess
    {
        static int64_t Value(const TInt64Id& id)
        {
            return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(id.Hi)) << 32) | id.Lo);
        }
        bool operator()(const TQVEntity& a, const TQVEntity& b) const
        {
            if (a.Kind != b.Kind)
                return a.Kind > b.Kind;
            return Value(a.Id) < Value(b.Id);
        }
    };
    // The records are looked up by entity on every presence update (each
    // user, then every member of each group the update touched); nothing
    // walks them in order, so a hash table keeps that to one probe each.
    // The table holds the records themselves, keyed by their own entity (a
    // directory of 50,000 users would keep a second copy of each entity
    // otherwise), and is found by an entity alone; the hash cannot throw,
    // so the table recomputes it instead of storing it in every node.
    struct TEntityHash
    {
        using is_transparent = void;
        size_t operator()(const TQVEntity& e) const noexcept
        {
            return std::hash<int64_t>()(TEntityLess::Value(e.Id)) ^ (static_cast<size_t>(e.Kind) << 1);
        }
        size_t operator()(const TQVDirectoryRecord& r) const noexcept { return (*this)(r.Entity); }
    };
    struct TEntityEqual
    {
        using is_transparent = void;
        static const TQVEntity& EntityOf(const TQVEntity& e) { return e; }
        static const TQVEntity& EntityOf(const TQVDirectoryRecord& r) { return r.Entity; }
        template <class A, class B>
        bool operator()(const A& a, const B& b) const noexcept
        {
            const TQVEntity& x = EntityOf(a);
            const TQVEntity& y = EntityOf(b);
            return x.Kind == y.Kind && TEntityLess::Value(x.Id) == TEntityLess::Value(y.Id);
        }
    };
    using TRecords = std::unordered_set<TQVDirectoryRecord, TEntityHash, TEntityEqual>;

    TQVDirectoryRecord& Obtain(const TQVEntity& entity, bool& created);
    TQVDirectoryRecord* Find(const TQVEntity& entity);
    bool GetPresenceOf(const TQVEntity& entity, bool checked, t_client_presence& presence) const;
    bool IsVisible(const TQVDirectoryRecord& record, bool checked) const;
    void UpdateVisibility(TQVDirectoryRecord& record);
    bool UpdateGroupPresence(const TGroupId& groupId);
    bool StoreGroupActive(const TGroupId& groupId);
    bool IsGroupActive(const TGroupId& groupId) const;
    void NotifyChanged();
    void OnNotify(uint32_t id, intptr_t param, void* data);

    const TUserMode* FUserMode = nullptr;
    const TUserProfiles* FProfiles = nullptr;
    const TQVGroups* FGroups = nullptr;
    TRecords FRecords;
    TQVDirectoryRecord FOwn;
    bool FHasOwn = false;
    IEntityDirectoryInfo* FPreviousEntityInfo = nullptr;
};

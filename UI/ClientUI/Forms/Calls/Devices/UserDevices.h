#pragma once

// The devices (desk phones, softphones) that concern the logged-on user:
// those assigned to the user, and for each who else is assigned to it,
// bound to it, logged into it or logged into it as an ACD agent. Changed
// only by the PBX's notifications, handed over by the client state on the
// user-interface thread; the devices window reads it. The lock guards the
// list and every device; the handlers take it themselves and release it
// before they announce KM_DEIVCES_CHANGED, so windows that read the model
// on that notice can take it again.

#include "QVEntity.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

struct TURM_ChangeDevState;
struct TChangeAssignInfo;
struct TDeviceListChange;

// One relation of one device: the other users who have it, and whether the
// logged-on user has it too.
class TDeviceUserList final
{
public:
    TQVEntity GetUser(int index) const { return FUsers.at(index); }
    int Count() const { return FUsers.size(); }
    bool Contains(const TQVEntity& entity) const { return ContainsEntity(FUsers, entity); }
    // True when appended / removed (later users move down).
    bool Add(const TQVEntity& entity);
    bool Remove(const TQVEntity& entity);
    void Assign(const TDeviceUserList& other);
    // By display name, case-insensitively in the locale's order.
    void SortByName();

    bool OwnRelation() const { return FOwnRelation; }
    void SetOwnRelation(bool own) { FOwnRelation = own; }

private:
    TQVEntityDynArray FUsers;
    bool FOwnRelation = false;
};

class TDevice final
{
public:
    // Device states.
    static constexpr uint8_t StateActive = 0;
    static constexpr uint8_t StateInactive = 1;
    static constexpr uint8_t StateUnknown = 2;

    explicit TDevice(const TDeviceId& id) : FId(id) {}

    const TDeviceId& Id() const { return FId; }
    const QString& Name() const { return FName; }
    void SetName(const QString& name) { FName = name; }
    uint8_t State() const { return FState; }
    void SetState(uint8_t state) { FState = state; }

    // Relations 1 assigned, 2 bound, 3 logged in, 4 ACD logged in; -1..-4
    // (the relation's end) give the same lists. Any other value is an
    // assertion failure.
    TDeviceUserList& GetRelationList(int relation);
    const TDeviceUserList& GetRelationList(int relation) const;

    bool IsAssigned() const { return FRelations[0].OwnRelation(); }
    bool IsBound() const { return FRelations[1].OwnRelation(); }
    bool IsLoggedIn() const { return FRelations[2].OwnRelation(); }
    bool IsACDLoggedIn() const { return FRelations[3].OwnRelation(); }
    bool HasOwnRelation() const;

private:
    TDeviceId FId;
    QString FName;
    uint8_t FState = StateUnknown;
    TDeviceUserList FRelations[4];
};

class TUserDevices final
{
public:
    // isOwn: whether an entity is the logged-on user (default: the client
    // connection's own entity).
    explicit TUserDevices(std::function<bool(const TQVEntity&)> isOwn = {});

    // Readers hold the lock around every read.
    void Lock() { FLock.lock(); }
    void Unlock() { FLock.unlock(); }
    int Count() const { return static_cast<int>(FDevices.size()); }
    TDevice* GetDevice(int index) const { return FDevices.at(static_cast<size_t>(index)).get(); }
    TDevice* FindDevice(const TDeviceId& id) const;

    void OnDeviceStateChange(const TURM_ChangeDevState& change);
    void OnAssignChange(const TChangeAssignInfo& change);
    void OnDeviceListChange(const TDeviceListChange& change);

private:
    bool DeviceStateChanged(const TURM_ChangeDevState& change);
    bool AssignChanged(const TChangeAssignInfo& change);
    bool DeviceListChanged(const TDeviceListChange& change);

    std::function<bool(const TQVEntity&)> FIsOwn;
    std::vector<std::unique_ptr<TDevice>> FDevices;
    std::recursive_mutex FLock;
};
